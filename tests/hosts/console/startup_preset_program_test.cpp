// The start-up preset through the quendra program: without a settings file
// the program runs with the generic start-up preset's values, and its menu
// entries apply data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/processor_core.h"
#include "hosts/console/console_settings.h"
#include "params/param_list.h"
#include "params/params.h"
#include "params/registry_ids.h"
#include "tests/hosts/console/console_support.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

// Copies the file's bytes into a string unchanged, line ends included. The two parsers in this
// document therefore strip a carriage return before the newline themselves. The string is built
// from a range and not from a C string, so a zero byte would not cut it short.
std::string readText(const std::string& path) {
    const auto bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The lines "key=value" of one section, in file order.
std::vector<std::pair<std::string, std::string>> sectionOf(const std::string& text,
                                                           const std::string& section) {
    // A vector of pairs and not a map, because order and duplicates both matter to the callers:
    // valueIn counts repeated keys with n, and curvePoint counts curve points by their position. A
    // map would merge the first and reorder the second.
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream in(text);
    std::string line;
    // Starts false, so lines that stand before the first heading belong to no section and are
    // dropped. A section that is absent leaves the result empty, which valueIn turns into an empty
    // string and curvePoint into NAN.
    bool inside = false;
    while (std::getline(in, line)) {
        // getline splits at the newline only, so with CRLF line ends the carriage return is still
        // there. Left in place it would make the heading comparison below fail, and it would stick
        // to the end of each value. The empty test comes first because back() needs at least one
        // character.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            // The whole line has to equal the name, brackets included. "[Multiband Compressor]"
            // therefore does not pick up the lines of "[Multiband Compressor 3]". A different
            // heading sets the flag back to false, and a heading that comes a second time would
            // add its lines to the same result.
            inside = line == section;
            // A heading is done with here, so one that happened to contain '=' would not be taken
            // for a key and its value.
            continue;
        }
        const size_t eq = line.find('=');
        // Splits at the first '=', so a value may contain further ones: "a=b=c" gives key "a" and
        // value "b=c". Nothing is trimmed, so blanks around the sign would become part of the key
        // or the value. Lines without '=' are passed over.
        if (inside && eq != std::string::npos) out.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return out;
}

// The n-th value (from 0) of `key` in `section`: some sections hold a key twice.
std::string valueIn(const std::string& text, const std::string& section, const std::string& key, int n = 0) {
    // The order of the two conditions does the counting: n goes down only when the key matches.
    // With n = 1 the first match compares 1 with 0, fails and leaves n at 0, and the second match
    // is returned. With n = 0 the first match is taken.
    for (const auto& [k, v] : sectionOf(text, section))
        if (k == key && n-- == 0) return v;
    // A key that is not there and a key with an empty value look the same to the caller. strtof
    // would turn this empty text into 0, so callers that expect a number of 0 must rule the empty
    // string out first, as sameValue does.
    return "";
}

// An exported value against a stated one: numbers as 32-bit floats, other
// texts (choices) as they stand.
bool sameValue(const std::string& got, const char* want) {
    // The stated text decides how the comparison is made. If strtof uses up all of it, as with
    // "0.92", both sides are compared as floats. If it uses none, as with "RMS (improved)", or
    // stops before the end, the two texts must be identical.
    char* end = nullptr;
    const float number = std::strtof(want, &end);
    if (end == want || *end != '\0') return got == want;
    // The empty test is needed because strtof gives 0 for an empty string, which would make an
    // absent key equal to a stated "0". The float comparison has no tolerance: "0.92499995" and
    // "0.925" are neighbouring 32-bit values and do not match, while "1" and "1.000000" do.
    return !got.empty() && std::strtof(got.c_str(), nullptr) == number;
}

// Point j of the curve whose point keys begin with "PEQ " in `section`.
float curvePoint(const std::string& text, const std::string& section, int j) {
    // rfind with start position 0 can match at the very beginning only, so it serves as a
    // starts-with test. As in valueIn, j goes down only on a matching key, so it is the position
    // among the "PEQ " lines of the section and not a frequency. The key "PEQ 47 Hz" says nothing
    // about its j.
    for (const auto& [k, v] : sectionOf(text, section))
        if (k.rfind("PEQ ", 0) == 0 && j-- == 0) return std::strtof(v.c_str(), nullptr);
    // NAN is unequal to every number and fails both sides of a range check, so a curve with too
    // few points fails an EXPECT_EQ or a bounds test instead of passing as 0. It does count as
    // different from 0, which an EXPECT_NE on a point has to allow for.
    return NAN;
}

// The fixture supplies a directory of the test's own and the path that is handed to each program
// run as its home. Googletest builds a new fixture object for every TEST_F, so the files that one
// test exports under a fixed name do not meet those of another.
class StartupPresetProgramTest : public ::testing::Test {
protected:
    TempDir dir{"quendra-startup"};
    // Passed as the second argument of every runQuendra call here, so the runs of one test share
    // one directory for their home and for the files they export. No test puts a settings file
    // there before its runs.
    std::string home() const { return dir.path(); }

    // Runs the program with an export option and no "-p", so no menu entry is chosen and the
    // export shows what the program starts with. The result is the text of the exported file,
    // which three tests then take apart with the helpers above.
    std::string startSettings() {
        const RunResult r = runQuendra({"-x", dir / "start.ini"}, home());
        // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and so
        // do not compile in a function that returns a string. A failed run is reported here with
        // the program's error output, and the caller's own checks on the text follow.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return readText(dir / "start.ini");
    }
};

// One row of the table below. Either text is set and the export must match it character by
// character, or text is null and number is compared as a float. The member that is not used holds
// a placeholder: 0 for number, nullptr for text.
struct Fact {
    const char* section;
    const char* key;
    // Handed to valueIn as n, so 0 means the first line with this key in the section.
    int occurrence;
    const char* text;  // the exported text, or null for a number
    float number;
};

// Values the start-up preset states, read back from the program's export.
const Fact kFacts[] = {
    // The generic start keeps the declipper as the preset sets it; the soft
    // entry's fix-ups set the final limiter, post amplifier and phase rotator.
    {"[Declipper]", "Enabled", 0, "1", 0},
    {"[Declipper]", "MP3 margin", 0, nullptr, 0.925f},
    {"[Declipper]", "Declip if (type)", 0, "3", 0},
    {"[Declipper]", "MP3 input", 0, "1", 0},
    {"[Final Limiter]", "Pre-amp", 0, nullptr, 0.4f},
    {"[Common]", "Post amplifier", 0, nullptr, 0.92f},
    {"[Phase Rotator]", "Enabled", 0, "0", 0},
    {"[Dequantizer]", "Block sizes", 0, "All", 0},
    {"[Noise Gate]", "Enabled", 0, "1", 0},
    {"[Noise Gate]", "Noise level", 0, nullptr, 0.072215624f},
    {"[Noise Gate]", "Relative noise gate level - Band 7", 0, nullptr, 8.600145f},
    // Ravodud Urudezor 2 is off, its nine bands assigned beyond its seven.
    {"[Ravodud Urudezor 2]", "Enabled", 0, "0", 0},
    {"[Ravodud Urudezor 2]", "Number of bands", 0, "7", 0},
    {"[Ravodud Urudezor 2]", "Center frequency band 8", 0, nullptr, 18000.0f},
    {"[Ravodud Urudezor 2]", "Center frequency band 9", 0, nullptr, 21000.0f},
    {"[Ravodud Urudezor 2]", "Punch rise time - band 1", 0, nullptr, 0.0157f},
    {"[Ravodud Urudezor 2]", "Smooth time Left (dB/ms) - band 1", 0, nullptr, 0.20208298f},
    // Values the FM list of the same preset states for this area.
    {"[Ravodud Urudezor 2]", "Band coupling - First band freedom", 0, nullptr, 0.6f},
    {"[Ravodud Urudezor 2]", "Follow speed - band 6", 0, nullptr, 1.062e-05f},
    {"[Ravodud Urudezor 2]", "Punch Multiplier - band 3", 0, nullptr, 1.05f},
    // Outside its element's range on purpose, and kept.
    {"[Pre Compressor]", "New style highs AGC - highs frequency", 0, nullptr, 300.0f},
    {"[Pre Compressor]", "Gating level", 0, nullptr, 26342.48f},
    // "RMS" is the compatibility option, not the one shown as "RMS".
    {"[Post Agc Compressor]", "Detection type", 0, "RMS", 0},
    {"[Post Agc Compressor]", "Ratio", 0, nullptr, 1000.0f},
    {"[Multiband Compressor 3]", "Number of bands", 0, "7", 0},
    {"[Multiband Compressor 3]", "Fast Attack band 8", 0, nullptr, 2.7e-08f},
    {"[Multiband Compressor 3]", "Attack (time to drop 86% in ms) band 8", 0, nullptr, 1.4956e-05f},
    {"[Multiband Compressor 5]", "Release Gate Slowdown band 8", 0, nullptr, 4060.0046f},
    {"[Multiband Compressor 5]", "Release Gate Slowdown band 9", 0, nullptr, 3199.6797f},
    {"[Multiband Compressor 5]", "Flat Frequency Response compatibility mode (bad)", 0, "1", 0},
    {"[Common]", "Extra loudness - Pre-limiter bands", 0, "16", 0},
    {"[Vezo Ruva]", "Before Multibands", 0, "Before Multibands", 0},
    {"[Vezo Ruva]", "Volume 1", 0, nullptr, 0.75f},
};

// Spot checks with readable names. The later test that rebuilds the whole export from the preset's
// data file covers all keys but depends on that file being read correctly, while the values here
// are written out by hand.
TEST_F(StartupPresetProgramTest, ExportHoldsThePresetsStatedValues) {
    const std::string text = startSettings();
    for (const Fact& f : kFacts) {
        const std::string v = valueIn(text, f.section, f.key, f.occurrence);
        // Stops at a key that is absent. Without this a row that expects the number 0 would pass
        // on an empty string, and a misspelt section or key would be reported as a wrong value
        // instead of as something not found.
        ASSERT_FALSE(v.empty()) << f.section << " " << f.key;
        // Choices and switches are compared as text, so "1" would not match "1.0". Numbers go
        // through strtof and must be equal to the last bit of a 32-bit float, so the export has to
        // print enough digits for 0.072215624 to come back as the same value.
        if (f.text)
            EXPECT_EQ(v, f.text) << f.section << " " << f.key;
        else
            EXPECT_EQ(std::strtof(v.c_str(), nullptr), f.number) << f.section << " " << f.key << " = " << v;
    }
}

// The curves' edge points: single zeros between steep neighbours, the two
// neighbouring float values of the phase curve, the 64-point curve at 0.
TEST_F(StartupPresetProgramTest, CurvesKeepTheirEdgePoints) {
    const std::string text = startSettings();
    // A single curve point: the section that holds the curve, the position counted from 0 in file
    // order, and the exact float that is expected there.
    struct Point {
        const char* section;
        int j;
        float value;
    };
    // Points chosen where a rounding or an off-by-one would show. Points 86 to 88 of the phase
    // curve differ by about 1e-7, which an exact comparison keeps apart and a tolerance would
    // swallow. A lone 0 at 212 between 7.43 at 211 and 7.27 at 213 would move to the wrong place
    // if the positions slipped by one.
    const Point points[] = {
        {"[Phase Equalizer]", 0, 12.448979f},
        {"[Phase Equalizer]", 86, 0.2040803f},
        {"[Phase Equalizer]", 87, 0.2040804f},
        {"[Phase Equalizer]", 88, 0.2040803f},
        {"[Phase Equalizer]", 255, 0.0f},
        {"[Pre Compressor]", 211, 7.4285717f},
        {"[Pre Compressor]", 212, 0.0f},
        {"[Pre Compressor]", 213, 7.265306f},
        {"[Post Agc Compressor]", 212, 0.0f},
        {"[Post Agc Compressor]", 254, -5.7142854f},
        {"[Post Agc Compressor]", 255, -12.0f},
        {"[Equalizer]", 0, -0.2448975f},
        {"[Equalizer]", 51, 5.693877f},
        {"[Equalizer]", 211, 0.6122451f},
        {"[Equalizer]", 212, 0.0f},
        {"[Singleband Compressor 2]", 10, -11.999999f},
        {"[Singleband Compressor 2]", 42, -11.918368f},
        {"[Singleband Compressor 2]", 46, -11.918366f},
        {"[Singleband Compressor 2]", 78, -11.265306f},
        {"[Singleband Compressor 2]", 211, -7.183674f},
        {"[Singleband Compressor 2]", 212, 0.0f},
        {"[Singleband Compressor 2]", 227, 0.0f},
        {"[Singleband Compressor 2]", 228, -8.571428f},
    };
    for (const Point& p : points)
        EXPECT_EQ(curvePoint(text, p.section, p.j), p.value) << p.section << " point " << p.j;
    // Every point lies within the bounds the preset gives each curve.
    struct Bounds {
        // The smallest and the largest value the curve may take, both allowed. The bounds are
        // themselves points of the curve in several cases: 12.448979 is the phase curve's point 0
        // and its upper bound.
        const char* section;
        float lo, hi;
    };
    const Bounds bounds[] = {{"[Phase Equalizer]", 0.0f, 12.448979f},
                             {"[Pre Compressor]", -12.0f, 8.081633f},
                             {"[Post Agc Compressor]", -12.0f, 2.7755103f},
                             {"[Equalizer]", -0.2448975f, 5.693877f},
                             {"[Singleband Compressor 2]", -12.0f, 0.0f}};
    // Covers the 253 or so points per curve that the table above does not name. A curve with fewer
    // than 256 points fails as well, because curvePoint returns NAN past the end and NAN is
    // neither above nor below a bound.
    for (const Bounds& b : bounds)
        for (int j = 0; j < 256; ++j) {
            // Parses the whole export again for every point, 5 curves times 256 points. That keeps
            // the helper simple, at the price of 1280 passes over the text.
            const float v = curvePoint(text, b.section, j);
            EXPECT_TRUE(v >= b.lo && v <= b.hi) << b.section << " point " << j << " = " << v;
        }
}

// Every "section/key" line of a settings file, in file order.
std::map<std::string, std::string> allKeys(const std::string& text) {
    // Keyed by heading and key run together without a separator, as in "[Common]Pre amplifier".
    // The map sorts by that text, so two files can be compared key by key even if their sections
    // came in a different order.
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            // The heading stays in force for the lines after it until the next one. Lines before
            // the first heading would get an empty prefix, so they would still be collected,
            // unlike in sectionOf.
            section = line;
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Repeated keys are kept apart by quote marks: the first stays as it is, the second gets
        // one mark, a third would get two. The mark depends on the order within the file, so two
        // files agree only if they write the repeated lines in the same order.
        std::string key = section + line.substr(0, eq);
        while (out.count(key) != 0) key += "'";  // a key a section holds twice
        out[key] = line.substr(eq + 1);
    }
    return out;
}

// The start-up preset's data file, each line as the text a setter hands to
// the element: "1"/"0", the number with "%.9f", or the quoted text.
struct DataLine {
    // One setting as the test hands it to a parameter: the number that ParamList::find takes, the
    // index for valueFromText, and the text. Values that have no index in the file carry index 0.
    int32_t id;
    int32_t point;
    std::string text;
};
// Reads the preset's source data independently of the program, so the test has a second way to the
// same settings. The lines come back in file order, and the test applies them in that order, so a
// later line for the same id and index would win.
std::vector<DataLine> readStartPreset() {
    std::vector<DataLine> out;
    // PRESET_SOURCE_DATA has to be defined by the build as a string literal that names the
    // directory of the data. If the file cannot be opened, the loop below does not run and the
    // result is empty. The caller's check on the number of lines catches that.
    std::ifstream in(std::string(PRESET_SOURCE_DATA) + "/preset_1_7.txt");
    std::string line;
    while (std::getline(in, line)) {
        // A data line begins with a digit. Everything else, such as blank lines or text, is passed
        // over without a message, so the line count in the test is what guards against data lost
        // here.
        if (line.empty() || line[0] < '0' || line[0] > '9') continue;
        DataLine d{0, 0, ""};
        std::istringstream w(line);
        std::string key, value;
        w >> key;
        // The first word is either "id" or "id[index]". atoi stops at the first character that is
        // not a digit, so for "12[3]" it gives 12 here. The next line starts one past the bracket
        // and gives 3, stopping at the closing one.
        d.id = std::atoi(key.c_str());
        if (const size_t b = key.find('['); b != std::string::npos) d.point = std::atoi(key.c_str() + b + 1);
        // The value begins after the first blank. The position is taken from the raw line and not
        // from the word stream, because a quoted value may itself contain blanks and extraction
        // with >> would end at the first of them.
        const size_t at = line.find(' ') + 1;
        if (line[at] == '"') {
            // Takes what lies between the two quotes. For 5 "After Multibands" the opening quote
            // is at 2 and the closing one at 19, so the text starts at 3 and is 19 - 2 - 1 = 16
            // characters long.
            d.text = line.substr(at + 1, line.find('"', at + 1) - at - 1);
        } else {
            w >> value;
            // The file writes switches as words, while the parameters are given "1" or "0". This
            // must be tested before the number branch, because strtof would read both words as 0.
            if (value == "on" || value == "off") {
                d.text = value == "on" ? "1" : "0";
            } else {
                // 64 characters are enough for the largest float: 39 digits before the point, the
                // point, nine decimals, a sign and the end mark make 51.
                char b[64];
                // The text is first rounded to a 32-bit float and then printed with nine decimals,
                // so 0.92 becomes 0.920000017. Small values lose digits in the same step:
                // 1.062e-05 becomes 0.000010620. Going straight from the file's text to the
                // parameter would skip both effects and could give a different stored value.
                std::snprintf(b, sizeof b, "%.9f", static_cast<double>(std::strtof(value.c_str(), nullptr)));
                d.text = b;
            }
        }
        out.push_back(d);
    }
    return out;
}

// Without a settings file the export is the reset, the start-up preset's
// file read here line by line, and the generic entry's fix-ups, key by key.
TEST_F(StartupPresetProgramTest, ExportIsTheResetThePresetFileAndTheFixUps) {
    // The strictest test of the start-up state. It builds the expected settings in this process
    // from the reset and the data file, saves them, and compares the result with the program's
    // export, so a key that no other test names is covered too.
    const std::string text = startSettings();
    const std::vector<DataLine> lines = readStartPreset();
    // Guards the reader as much as the data. A file that was not found or a line format that was
    // no longer recognised would shrink the list, and the comparison below would then report
    // thousands of differences instead of this one number. A change to the data file has to change
    // the count here.
    ASSERT_EQ(lines.size(), 3092u);

    // Declared before the settings object, which is built on a reference to it. Locals are
    // destroyed in reverse order, so the core is still there while the settings object goes away.
    CorePtr core = ProcessorCore::create();
    console::ConsoleSettings settings(*core);
    ParamList& list = settings.list();
    // An ASSERT inside a lambda leaves the lambda only. An unknown id is therefore reported and
    // its null pointer is not used, but the test goes on with the next setting and the comparison
    // at the end still runs.
    auto set = [&](int32_t id, int32_t j, const std::string& t) {
        Param* p = list.find(id);
        ASSERT_NE(p, nullptr) << id;
        p->valueFromText(j, t.c_str());
    };
    // The order of the four stages is the point of the test: reset, three fixed values, the data
    // lines, then the closing steps. The reset has to come first because it supplies the values of
    // the parameters that the later stages do not mention. A later stage overwrites an earlier one
    // where both set the same id.
    list.resetScope(kScopeAllAudio, settings.engine(), kResetSecond, false);
    set(109, 0, "0");   // FM transmitter
    set(2787, 0, "0");  // AM transmitter
    set(263, 0, "4096");
    // Goes through the same text route as the fixed values, one call for each of the 3092 lines.
    // Curve points use the index in d.point, plain settings have 0 there. The list of closing
    // values below must stay after this loop, or the preset's own values for those ids would
    // replace them.
    for (const DataLine& d : lines) set(d.id, d.point, d.text);
    // The generic entry's fix-ups: post amplifier, hard limit, advanced
    // clipper, lossy clipping, phase rotator, simple clipper and its level.
    for (const auto& [id, t] : std::vector<std::pair<int32_t, const char*>>{
             {7, "0.92"}, {10, "0"}, {539, "0"}, {278, "0"}, {257, "0"}, {105, "1"}, {107, "0.4"}})
        set(id, 0, t);
    // The built settings take the detour over a file so that both sides have been through a
    // settings writer. Numbers are then formatted alike, and the loop below can compare plain text
    // without converting anything.
    const std::string expectedPath = dir / "expected.ini";
    // Saved with kScopeAllAudioFm, while the reset above used kScopeAllAudio. The number of keys
    // written here has to equal that of the program's export, which the size check below verifies.
    ASSERT_TRUE(list.saveSettings(expectedPath, kScopeAllAudioFm, false, settings.engine()));

    const auto expected = allKeys(readText(expectedPath));
    const auto exported = allKeys(text);
    // Two nearly empty files would agree with each other, so a minimum size is required before the
    // comparison means anything.
    ASSERT_GT(expected.size(), 3000u);
    // The loop below walks through the expected keys and would not notice a key that the export
    // has in addition. The equal size, together with the check that each expected key is found,
    // closes that gap.
    EXPECT_EQ(exported.size(), expected.size());
    // Counts the differing values, but not the keys that are absent from the export. Those are
    // reported one by one in the loop without a limit.
    int differ = 0;
    for (const auto& [key, v] : expected) {
        auto it = exported.find(key);
        if (it == exported.end()) {
            // Tested first, so that the end iterator is not dereferenced in the branch that
            // follows.
            ADD_FAILURE() << key << " missing from the export";
        } else if (it->second != v && ++differ <= 40) {
            // The counter goes up for every differing value, since the comparison of the two texts
            // stands before it in the condition. The message is written for the first 40 only,
            // which keeps a wholesale mismatch readable. The check after the loop then shows the
            // full number.
            ADD_FAILURE() << key << ": exported " << it->second << ", built " << v;
        }
    }
    EXPECT_EQ(differ, 0);
}

// The menu entries of the presets with data apply it; the web entries keep
// the preset's own phase rotation and post amplifier.
TEST_F(StartupPresetProgramTest, MenuEntriesApplyTheirData) {
    // One row per menu entry with six fields that tell the presets and the groups apart. The
    // rotator state is compared as text, the rest as exact floats.
    struct Case {
        // The text for "-p" in the form group, slash, full name of the entry, with the "(soft)"
        // ending that the generic names carry here. Other tests pass the number code alone after
        // the slash.
        const char* entry;
        const char* rotator;
        float post;
        float noise;
        float riseBand1;  // beyond its element's range in 039-06
        float highs;      // 300 lies below its element's range
    };
    // The rows come in pairs that share the preset's own values and differ in what the group sets.
    // For 001-07 the generic row has rotator 0 and 0.92, the web row 1 and 0.95, with the same
    // noise level in both. In the last two names \xb5 is the micro sign as one Latin-1 byte. The
    // escape ends there because the next character, s, is no hex digit.
    const Case cases[] = {
        {"generic/Station sound 001-07 (soft)", "0", 0.92f, 0.072215624f, 0.20208298f, 300.0f},
        {"web/Station sound 001-07", "1", 0.95f, 0.072215624f, 0.20208298f, 300.0f},
        {"generic/Station sound 039-06 (soft)", "0", 0.92f, 0.119011134f, 10.0f, 300.0f},
        {"web/Station sound 039-06", "1", 1.0f, 0.119011134f, 10.0f, 300.0f},
        {"generic/Station sound 040-02 (soft)", "0", 0.92f, 1.0f, 0.20208298f, 6000.0f},
        {"web/Station sound 040-02", "1", 0.95f, 1.0f, 0.20208298f, 6000.0f},
        {"generic/Microphone voice processing", "0", 1.0f, 0.20038708f, 0.15f, 4000.0f},
        {"generic/Station sound 002-23 (soft)", "0", 0.92f, 0.13252243f, 0.15f, 300.0f},
        {"web/Station sound 002-23", "0", 0.95f, 0.13252243f, 0.15f, 300.0f},
        {"50/Station sound 001-07 (50 \xb5s)", "1", 1.0f, 0.072215624f, 0.20208298f, 300.0f},
        {"75/Station sound 001-07 (75 \xb5s)", "1", 1.0f, 0.072215624f, 0.20208298f, 300.0f}};
    for (const Case& c : cases) {
        // Every run writes to the same p.ini. The check of the exit code that follows is an
        // ASSERT, so a failed run ends the test before the file of the previous entry could be
        // read as if it were the new one.
        const RunResult r = runQuendra({"-p", c.entry, "-x", dir / "p.ini"}, home());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // An entry without data is announced on the error stream, and the run may still succeed
        // and export something. The exit code alone would not show it, so the text is searched for
        // the notice as well.
        EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << c.entry << "\n" << r.err;
        const std::string text = readText(dir / "p.ini");
        EXPECT_EQ(valueIn(text, "[Phase Rotator]", "Enabled"), c.rotator) << c.entry;
        EXPECT_EQ(std::strtof(valueIn(text, "[Common]", "Post amplifier").c_str(), nullptr), c.post)
            << c.entry;
        EXPECT_EQ(std::strtof(valueIn(text, "[Noise Gate]", "Noise level").c_str(), nullptr), c.noise)
            << c.entry;
        // 10 for 039-06 lies beyond the range of the parameter and has to arrive unclamped, as
        // does the 300 checked next. If a loader began to clamp to the range, these two
        // comparisons would be the ones to fail in this test.
        const std::string rise = valueIn(text, "[Ravodud Urudezor 2]", "Smooth time Left (dB/ms) - band 1");
        EXPECT_EQ(std::strtof(rise.c_str(), nullptr), c.riseBand1) << c.entry;
        const std::string highs = valueIn(text, "[Pre Compressor]", "New style highs AGC - highs frequency");
        EXPECT_EQ(std::strtof(highs.c_str(), nullptr), c.highs) << c.entry;
    }
}

// The exact generic/web lists of the 008, 034, 033 and 032 presets: each
// entry of both groups lists with data, exports without the notice, and the
// export holds values its list states (numbers compared as 32-bit floats).
TEST_F(StartupPresetProgramTest, ExactGenericAndWebListsExportTheirValues) {
    struct Value {
        const char* section;
        const char* key;
        const char* text;  // a choice's text, or a number
    };
    // One list with what its entries export. The last three members have defaults, so a row names
    // them only when it departs from the usual. Since they are filled in by position, a row that
    // sets generic has to write out webPost and web before it.
    struct Case {
        const char* code;
        // Compared for the generic entry only. Rows with generic set to false carry a number here
        // that no check reads, such as the 0.0f of 026-01.
        float preAmp;  // "Final Limiter" "Pre-amp" of the generic entry
        std::vector<Value> values;
        const char* webPost = "0.95";  // "Post amplifier" of the web entry
        // Cleared when the web entry of the same code runs a different list, so that this row's
        // values are not demanded of it. generic is the counterpart for the other group, and a row
        // with both cleared would check nothing.
        bool web = true;               // the web entry runs this list too
        bool generic = true;           // the generic entry runs this list too
    };
    // The code 012-04 has two rows because its generic and web entries run different lists: the
    // first row has web cleared, the second generic. Their values do not agree, for example the
    // limiter pre-amp, which is 0.4 in the generic export and 0.6 in the web one. Apart from such
    // splits a row is checked in both groups.
    const Case cases[] = {
        {"008-06",
         0.8f,
         {{"[Common]", "Pre amplifier", "10"},
          {"[Ravodud Urudezor 2]", "Number of bands", "5"},
          {"[Pre Compressor]", "Maximum volume - Band 1", "34685.95"},
          {"[Multiband Compressor 3]", "Drive", "31.640766"},
          {"[Multiband Compressor 5]", "Drive", "9.1733"},
          {"[Multiband Compressor 5]", "Detection type band 1", "RMS (improved)"},
          {"[Multiband Compressor 5]", "Detection type band 5", "RMS (improved)"},
          {"[Post Agc Compressor]", "Detection type", "RMS"}}},
        {"008-07",
         0.8f,
         {{"[Pre Compressor]", "Maximum volume - Band 1", "15493.854"},
          {"[Multiband Compressor 5]", "Drive", "8.412122"},
          {"[Vezo Ruva]", "Before Multibands", "Before Multibands"},
          {"[Zodudiro Vevad]", "Before Multibands", "Between Multibands"}}},
        {"008-04",
         0.7f,
         {{"[Multiband Compressor 3]", "Drive", "8.945517"},
          {"[Multiband Compressor 3]", "Number of bands", "9"},
          {"[Pre Compressor]", "Maximum volume - Band 1", "34675.945"}}},
        {"034-01",
         0.55f,
         {{"[Multiband Compressor 3]", "Max Attack Speed band 1", "100"},
          {"[Multiband Compressor 3]", "Max Release Speed band 9", "100"},
          {"[Pre Compressor]", "Matrix mode L+R to L-R channel mix", "-1"},
          {"[Multiband Compressor 3]", "Drive", "3.3494258"}}},
        {"034-03",
         0.55f,
         {{"[Declipper]", "MP3 margin", "0.92499995"},
          {"[Multiband Compressor 3]", "Drive", "7.9465094"},
          {"[Pre Compressor]", "Maximum volume - Band 1", "43674.957"}}},
        {"034-02",
         0.55f,
         {{"[Common]", "Pre amplifier", "9.999"},
          {"[Common]", "Extra loudness", "1.1"},
          {"[Pre Compressor]", "Maximum volume - Band 1", "43664.305"},
          {"[Declipper]", "MP3 margin", "0.925"}}},
        {"034-04",
         0.55f,
         {{"[Common]", "Pre amplifier", "12.583"},
          {"[Multiband Compressor 3]", "Drive", "12.594242"},
          {"[Common]", "Extra loudness - Highs priority", "1"},
          {"[Lossy compression output optimization]", "Enabled FM", "0"},
          {"[Lossy compression output optimization]", "Spike Protation pre-emphasis time FM", "0"}}},
        {"034-05",
         0.64f,
         {{"[Common]", "Pre amplifier", "12.594"}, {"[Multiband Compressor 3]", "Drive", "12.582217"}},
         "0.92"},
        {"033-01",
         0.7f,
         {{"[Multiband Compressor 3]", "Drive", "1.9952623"},
          {"[Pre Compressor]", "Maximum volume - Band 1", "21888.23"},
          {"[Ravodud Urudezor 2]", "Punch rise time - band 1", "0.015699999"},
          {"[Ravodud Urudezor 2]", "Punch rise time - band 9", "0.0018"}}},
        {"032-02",
         0.5f,
         {{"[Common]", "Pre amplifier", "3.163"},
          {"[Multiband Compressor 3]", "Drive", "9.339642"},
          {"[Declipper]", "Declip if (type)", "3"},
          {"[Common]", "Extra loudness - Pre-limiter bands", "2048"}}},
        {"002-01",
         0.6f,
         {{"[Common]", "Pre amplifier", "10"},
          {"[Ravodud Urudezor 2]", "Global multiplier", "0.49990827"},
          {"[Multiband Compressor 3]", "Number of bands", "7"},
          {"[Output Filter]", "Lowpass filter", "18670"}}},
        {"012-06",
         1.1f,
         {{"[Pre Compressor]", "Matrix mode L+R to L-R channel mix", "-1"},
          {"[Multiband Compressor 3]", "Max Attack Speed band 1", "100"},
          {"[Multiband Compressor 3]", "Max Release Speed band 9", "100"},
          {"[Multiband Compressor 3]", "Drive", "19.629665"},
          {"[Multiband Compressor 5]", "Output level", "0.07"},
          {"[Common]", "Extra loudness - Pre-limiter bands", "2048"},
          {"[Ravodud Urudezor 2]", "Punch rise time - band 1", "0.015699999"}}},
        {"012-05",
         0.4f,
         {{"[Multiband Compressor 5]", "Flat Frequency Response compatibility mode (bad)", "1"},
          {"[Pre Compressor]", "Matrix mode L+R to L-R channel mix", "-1"},
          {"[Multiband Compressor 3]", "Max Release Speed band 9", "100"},
          {"[Common]", "Pre amplifier", "15.854"},
          {"[Multiband Compressor 3]", "Drive", "5.9540224"},
          {"[Multiband Compressor 5]", "Ratio band 9", "1000"},
          {"[Post Agc Compressor]", "Compressor Type", "New"}}},
        {"012-04",
         0.4f,
         {{"[Multiband Compressor 5]", "Flat Frequency Response compatibility mode (bad)", "0"},
          {"[Pre Compressor]", "Matrix mode L+R to L-R channel mix", "-1"},
          {"[Common]", "Pre amplifier", "3.983"},
          {"[Post Agc Compressor]", "Compressor Type", "Old"},
          {"[Multiband Compressor 5]", "Flat band tops", "1"},
          {"[Multiband Compressor 5]", "Ratio band 9", "3"}},
         "0.95",
         false},
        {"012-04",
         0.4f,
         {{"[Multiband Compressor 3]", "Max Attack Speed band 1", "100"},
          {"[Multiband Compressor 3]", "Max Release Speed band 1", "100"},
          {"[Pre Compressor]", "Matrix mode L+R to L-R channel mix", "-1"},
          {"[Multiband Compressor 5]", "Release (time to rise 10 dB in ms) band 1", "363.63544"},
          {"[Multiband Compressor 3]", "Output level", "0.31"},
          {"[Final Limiter]", "Pre-amp", "0.6"},
          {"[Common]", "Extra loudness", "0.7"}},
         "0.95",
         true,
         false},
        {"026-01",
         0.0f,  // no generic entry
         {{"[Ravodud Urudezor 2]", "Number of bands", "9"},
          {"[Noise Gate]", "Noise level", "0.15427707"},
          {"[Common]", "Pre amplifier", "10"},
          {"[Multiband Compressor 3]", "Number of bands", "7"},
          {"[Multiband Compressor 3]", "Band 1 coupling to band 2", "0.025967777"},
          {"[Multiband Compressor 3]", "Threshold level band 1", "1339.0447"},
          {"[Ravodud Urudezor 2]", "Punch rise time - band 1", "0.015699999"},
          {"[Post Agc Compressor]", "Limit level", "2097152"},
          {"[Post Agc Compressor]", "Compressor Type", "Old"},
          {"[Singleband Compressor 2]", "Ratio", "1000"},
          {"[Output Filter]", "Lowpass filter", "15600"},
          {"[Declipper]", "MP3 input", "1"},
          {"[Multiband Compressor 5]", "Band 1 coupling to band 1", "1"},
          {"[Common]", "Extra loudness - Pre-limiter bands", "128"},
          {"[FM Transmitter]", "Enabled", "0"},
          {"[Common]", "Latency (samples)", "4096"}},
         "0.95",
         true,
         false},
        {"010-06",
         0.35f,
         {{"[Multiband Compressor 3]", "Number of bands", "2"},
          {"[Multiband Compressor 3]", "Center frequency band 3", "16125"},
          {"[Multiband Compressor 3]", "Center frequency band 9", "22875"},
          {"[Multiband Compressor 5]", "Center frequency band 6", "16800"},
          {"[Ravodud Urudezor 2]", "Number of bands", "9"},
          {"[Vezo Ruva]", "Before Multibands", "Before Multibands"}}},
        {"017-01",
         0.35f,
         {{"[Common]", "Pre amplifier", "30.08"},
          {"[Post Agc Compressor]", "Detection type", "RMS"},
          {"[Ravodud Urudezor 2]", "Number of bands", "7"},
          {"[Multiband Compressor 3]", "Number of bands", "7"},
          {"[Multiband Compressor 5]", "Number of bands", "7"},
          {"[Pre Compressor]", "Number of AGC bands", "2"},
          {"[Output Filter]", "Highpass filter linearity", "Auto"}}},
        {"009-01",
         0.5f,
         {{"[Multiband Compressor 3]", "Number of bands", "9"},
          {"[Multiband Compressor 3]", "Center frequency band 1", "40"},
          {"[Multiband Compressor 3]", "Center frequency band 9", "15000"},
          {"[Pre Compressor]", "Number of AGC bands", "3"},
          {"[Pre Compressor]", "Decay speed - Band 3", "0.000000054"}}},
        {"013-01",
         0.9f,
         {{"[Noise Gate]", "Noise level", "0.99874103"},
          {"[Multiband Compressor 3]", "Number of bands", "5"},
          {"[Multiband Compressor 3]", "Center frequency band 1", "60"},
          {"[Multiband Compressor 3]", "Limiter attack distortion band 1", "0.0025000002"},
          {"[Ravodud Urudezor 2]", "Detection type band 1", "RMS"},
          {"[Ravodud Urudezor 2]", "Punch rise time - band 1", "0.015699999"}}},
        {"007-01",
         0.9f,
         {{"[Multiband Compressor 3]", "Drive", "52.4"},
          {"[Multiband Compressor 3]", "Number of bands", "6"},
          {"[Multiband Compressor 3]", "Center frequency band 1", "60"},
          {"[Multiband Compressor 3]", "Center frequency band 2", "150"},
          {"[Multiband Compressor 3]", "Center frequency band 3", "500"},
          {"[Multiband Compressor 3]", "Center frequency band 4", "2000"},
          {"[Multiband Compressor 3]", "Center frequency band 5", "5915.3555"},
          {"[Multiband Compressor 3]", "Center frequency band 6", "16855.967"},
          {"[Multiband Compressor 3]", "Center frequency band 7", "16855.967"},
          {"[Multiband Compressor 3]", "Center frequency band 8", "20000"},
          {"[Multiband Compressor 3]", "Center frequency band 9", "22000"},
          {"[Output Filter]", "Lowpass filter", "17219"},
          {"[FM Transmitter]", "Enabled", "0"}}},
        {"003-02",
         0.45f,
         {{"[Channel Delay]", "Left Delay", "-0.028"},
          {"[Multiband Compressor 3]", "Peak smoothing band 1", "3"},
          {"[Multiband Compressor 3]", "Peak smoothing band 2", "1.5678"},
          {"[Multiband Compressor 3]", "Peak smoothing band 9", "1.5678"},
          {"[Multiband Compressor 3]", "Peak bass detection band 1", "200"},
          {"[Common]", "Extra loudness - Controlled Distortion Enabled", "1"},
          {"[Common]", "PER 10 Hz", "2.8872178"}}},
        {"003-04",
         0.54f,
         {{"[Common]", "Pre amplifier", "26.494"},
          {"[Pre Compressor]", "New style bass AGC - bass frequency", "60.3"},
          {"[Multiband Compressor 3]", "Center frequency band 7", "14437.072"},
          {"[Multiband Compressor 3]", "Detection type band 2", "RMS (improved)"},
          {"[Output Filter]", "Non-phase-linear highpass filter order", "8"},
          {"[Pre Compressor]", "PEQ 14 Hz", "-11.999999"}}},
        {"029-03",
         0.35f,
         {{"[Common]", "Pre amplifier", "10.066"},
          {"[Ravodud Urudezor 2]", "Number of bands", "4"},
          {"[Ravodud Urudezor 2]", "Global multiplier", "0.36884955"},
          {"[Phase Rotator]", "Start frequency", "150"},
          {"[Pre Compressor]", "Maximum volume - Band 1", "21872.527"},
          {"[Multiband Compressor 3]", "Number of bands", "6"},
          {"[Multiband Compressor 3]", "Drive", "10.467771"},
          {"[Multiband Compressor 5]", "Number of bands", "4"},
          {"[Multiband Compressor 5]", "Drive", "1.1533598"},
          {"[Common]", "Extra loudness - Pre-limiter bands", "256"},
          {"[Multiband Compressor 5]", "Flat Frequency Response compatibility mode (bad)", "1"}}},
        {"029-01",
         0.35f,
         {{"[Common]", "Pre amplifier", "7.594"},
          {"[Ravodud Urudezor 2]", "Number of bands", "7"},
          {"[Ravodud Urudezor 2]", "Global multiplier", "0.31972805"},
          {"[Multiband Compressor 3]", "Drive", "19.84467"},
          {"[Multiband Compressor 5]", "Drive", "1"}}},
        {"043-01",
         0.15f,
         {{"[Common]", "Pre amplifier", "10.09"},
          {"[Ravodud Urudezor 2]", "Number of bands", "9"},
          {"[Ravodud Urudezor 2]", "Global multiplier", "1"},
          {"[Phase Rotator]", "Start frequency", "700"},
          {"[Pre Compressor]", "Maximum volume - Band 1", "61293.727"},
          {"[Multiband Compressor 3]", "Drive", "9.880151"},
          {"[Multiband Compressor 5]", "Number of bands", "6"},
          {"[Common]", "Extra loudness - Pre-limiter bands", "128"}},
         "0.92"},
        {"003-09",
         0.75f,
         {{"[Common]", "Pre amplifier", "15.865"},
          {"[Ravodud Urudezor 2]", "Global multiplier", "0.6287411"},
          {"[Phase Rotator]", "Start frequency", "70"},
          {"[Pre Compressor]", "Maximum volume - Band 1", "29354.4"},
          {"[Multiband Compressor 3]", "Drive", "17.780752"},
          {"[Common]", "Extra loudness - Pre-limiter bands", "2048"}}},
        {"025-02",
         1.0f,
         {{"[Common]", "Pre amplifier", "23.051"},
          {"[Ravodud Urudezor 2]", "Global multiplier", "0.61622494"},
          {"[Pre Compressor]", "Maximum volume - Band 1", "51392.645"},
          {"[Multiband Compressor 3]", "Compressor Type", "Old"},
          {"[Multiband Compressor 3]", "Number of bands", "8"},
          {"[Multiband Compressor 3]", "Drive", "4.5435743"},
          {"[Multiband Compressor 3]", "Threshold level band 9", "1"},
          {"[Multiband Compressor 5]", "Number of bands", "7"},
          {"[Common]", "Extra loudness - Pre-limiter bands", "64"}},
         "0.95",
         true,
         false},
        {"176-02",
         1.1f,
         {{"[Multiband Compressor 3]", "Drive", "25.526613"},
          {"[Common]", "Pre amplifier", "0.53"},
          {"[Pre Compressor]", "Maximum volume - Band 1", "9455.56"},
          {"[Multiband Compressor 5]", "Number of bands", "7"},
          {"[Common]", "Extra loudness - Pre-limiter bands", "128"}},
         "1"},
        {"029-04",
         0.4f,
         {{"[Multiband Compressor 3]", "Drive", "25.865416"},
          {"[Ravodud Urudezor 2]", "Global multiplier", "0.2964831"},
          {"[Common]", "Extra loudness - Pre-limiter bands", "32"},
          {"[FM Transmitter]", "Enabled", "0"}}},
        {"041-01",
         0.6f,
         {{"[Ravodud Urudezor 2]", "Number of bands", "7"},
          {"[Ravodud Urudezor 2]", "Global multiplier", "1.7777779"},
          {"[Common]", "Pre amplifier", "10"},
          {"[Ravodud Urudezor 2]", "Punch rise time - band 1", "0.015699999"}},
         "1"},
        {"003-03",
         0.54f,
         {{"[Ravodud Urudezor 2]", "Number of bands", "9"},
          {"[Multiband Compressor 3]", "Number of bands", "6"},
          {"[Singleband Compressor 2]", "Limit level", "2097152"},
          {"[Multiband Compressor 3]", "Limit level band 1", "620622.5"},
          {"[Bass Boost]", "Clip level", "2.45"},
          {"[Pre Compressor]", "PEQ 16 Hz", "11.428571"},
          {"[Pre Compressor]", "PEQ 18.4 Hz", "11.428571"}}},
        {"003-10",
         0.7f,
         {{"[Common]", "Pre amplifier", "6.239"},
          {"[Ravodud Urudezor 2]", "Global multiplier", "0.49990827"},
          {"[Multiband Compressor 5]", "Number of bands", "6"},
          {"[Multiband Compressor 5]", "Drive", "4.997736"},
          {"[Stereo Delay]", "Delay", "10"},
          {"[Ravodud Urudezor 2]", "Punch rise time - band 1", "0.015699999"},
          {"[Dequantizer]", "Block sizes", "All"},
          {"[Common]", "Extra loudness - Pre-limiter bands", "16"},
          {"[Phase Equalizer]", "PEQ 22 Hz", "42.857143"},
          {"[Phase Equalizer]", "PEQ 23.4 Hz", "42.857143"},
          {"[Pre Compressor]", "PEQ 23281 Hz", "-11.918367"},
          {"[FM Transmitter]", "Enabled", "0"}}},
        {"032-01",
         0.75f,
         {{"[Ravodud Urudezor 2]", "Global multiplier", "0.40769225"},
          {"[Multiband Compressor 3]", "Drive", "3.162733"},
          {"[Multiband Compressor 5]", "Drive", "10.0021515"},
          {"[Common]", "Extra loudness - Pre-limiter bands", "8"}}},
        {"003-01",
         0.7f,
         {{"[Common]", "Pre amplifier", "12.91"},
          {"[Ravodud Urudezor 2]", "Global multiplier", "0.40322492"},
          {"[Multiband Compressor 3]", "Flat frequency response new", "0.75"},
          {"[Multiband Compressor 3]", "Detection type band 1", "RMS (improved)"},
          {"[Multiband Compressor 3]", "Detection type band 6", "RMS (improved)"},
          {"[Multiband Compressor 3]", "Detection type band 7", "Peak"},
          {"[Final Limiter]", "Pre-limiter enabled", "1"},
          {"[Equalizer]", "PEQ 10 Hz", "-9"},
          {"[Equalizer]", "PEQ 46 Hz", "-9"},
          {"[Equalizer]", "PEQ 47 Hz", "4.469388"}}},
        {"003-06",
         0.8f,
         {{"[Channel Delay]", "Fake Stereo Enabled", "1"},
          {"[Post Agc Compressor]", "Aggressiveness", "10"},
          {"[Multiband Compressor 3]", "Limiter Maximum Release (time to rise 10 dB in ms) band 1", "500"},
          {"[Multiband Compressor 3]", "Limiter Maximum Release (time to rise 10 dB in ms) band 3", "500"},
          {"[Common]", "Extra loudness - Pre-limiter bands", "64"},
          {"[Singleband Compressor 2]", "Detection type", "RMS (improved)"}}},
        {"035-01",
         0.6f,
         {{"[Multiband Compressor 3]", "Number of bands", "6"},
          {"[Common]", "Pre amplifier", "12.588"},
          {"[Noise Gate]", "Noise level", "0.3507757"},
          {"[Multiband Compressor 5]", "Number of bands", "5"},
          {"[Multiband Compressor 5]", "Ratio band 9", "1000"},
          {"[Vezo Ruva]", "Before Multibands", "Before Multibands"},
          {"[Common]", "Extra loudness - Pre-limiter bands", "64"},
          {"[FM Transmitter]", "Enabled", "0"}}},
        {"015-01",
         0.6f,
         {{"[Pre Compressor]", "Number of AGC bands", "2"},
          {"[Ravodud Urudezor 2]", "Number of bands", "9"},
          {"[Multiband Compressor 3]", "Number of bands", "7"},
          {"[Common]", "Pre amplifier", "22.4"},
          {"[Ravodud Urudezor 2]", "Punch rise time - band 1", "0.015699999"},
          {"[Multiband Compressor 3]", "Detection type band 1", "RMS (improved)"},
          {"[Multiband Compressor 3]", "Center frequency band 9", "22000"},
          {"[Multiband Compressor 5]", "Number of bands", "7"},
          {"[FM Transmitter]", "Enabled", "0"}}}};
    for (const char* group : {"generic", "web"}) {
        // With a group name and no entry, "-p" prints the entries of the group. The text is read
        // from the error stream. One listing per group serves all rows, while each entry needs a
        // run of its own further down.
        const RunResult list = runQuendra({"-p", group}, home());
        for (const Case& c : cases) {
            // Passes over a row that is not meant for this group before the listing is searched,
            // because the group need not have an entry of that code at all.
            if (!c.web && std::string(group) == "web") continue;
            if (!c.generic && std::string(group) == "generic") continue;
            const std::string name = std::string("Station sound ") + c.code;
            // Looks for the name without its ending, so "Station sound 012-04" is also found in a
            // generic line that goes on with "(soft)". The first hit is used.
            const size_t at = list.err.find(name);
            ASSERT_NE(at, std::string::npos) << group << " " << name << "\n" << list.err;
            // Cuts out the one line of this entry, so that the notice on another entry's line does
            // not count against it. If the entry is on the last line and no newline follows, find
            // gives npos, the length becomes very large, and substr stops at the end of the text.
            const std::string line = list.err.substr(at, list.err.find('\n', at) - at);
            EXPECT_EQ(line.find("no data yet"), std::string::npos) << line;

            // The number code alone stands after the slash here, as in "web/034-01". The test
            // thereby also relies on the program finding an entry by a part of its name.
            const std::string entry = std::string(group) + "/" + c.code;
            // Group and code are both in the file name, so the exports of a run stay side by side.
            // The reload check after the loops needs "web034-01.bvp" from here, so a change to
            // this pattern has to be made there too.
            const std::string path = dir / (std::string(group) + c.code + ".bvp");
            const RunResult r = runQuendra({"-p", entry, "-X", path}, home());
            ASSERT_EQ(r.exitCode, 0) << entry << "\n" << r.err;
            EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << entry << "\n" << r.err;
            const std::string text = readText(path);
            // EXPECT lets the loop go on, so one run shows all the values of a list that are off
            // and not just the first. The message prints what was found next to what the table
            // states.
            for (const Value& v : c.values)
                EXPECT_TRUE(sameValue(valueIn(text, v.section, v.key), v.text))
                    << entry << " " << v.section << " " << v.key << " = " << valueIn(text, v.section, v.key)
                    << ", stated " << v.text;
            const bool generic = std::string(group) == "generic";
            // The post amplifier is not a value of the list but a step of the group: 0.92 for the
            // generic entries, and 0.95 for web unless the row says otherwise, as "0.92" does for
            // 034-05.
            EXPECT_TRUE(sameValue(valueIn(text, "[Common]", "Post amplifier"), generic ? "0.92" : c.webPost))
                << entry;
            // The web entry's pre-amp is not checked here, because the column holds the generic
            // group's number. Where a web list states a pre-amp of its own, as in the second
            // 012-04 row, it stands among the values.
            if (generic) {
                EXPECT_EQ(std::strtof(valueIn(text, "[Final Limiter]", "Pre-amp").c_str(), nullptr), c.preAmp)
                    << entry;
            }
        }
    }
    // Values beyond their element's range stay so through a load of the export.
    const std::string again = dir / "again.bvp";
    // Loads the web export of 034-01 with "-s" and exports it again. That list holds values such
    // as -1 for the matrix mix and 100 for the attack speed, so clamping on load would change the
    // second file. The two files are compared byte by byte, which covers the keys that no table
    // names.
    ASSERT_EQ(runQuendra({"-s", dir / "web034-01.bvp", "-X", again}, home()).exitCode, 0);
    EXPECT_EQ(readFile(dir / "web034-01.bvp"), readFile(again));
}

// The slot-list presets' generic entries: after the list the generic steps
// switch the final limiter on and the extra loudness off, where the web
// entries keep the list's own switches.
TEST_F(StartupPresetProgramTest, SlotListGenericEntriesTakeTheirSteps) {
    // What one key must be after the entry has run, in either group. A null in the web column
    // means that the web value is not stated, and the run for it is left out.
    struct Step {
        const char* code;
        const char* section;
        const char* key;
        const char* generic;
        const char* web;
    };
    // The two switches go in opposite directions: the generic steps turn the final limiter on and
    // the extra loudness off, while the web export shows 0 and 1. Checking both groups shows that
    // the difference comes from the steps and not from the list they share.
    const Step steps[] = {
        {"032-01", "[Final Limiter]", "Enabled", "1", "0"},
        {"032-01", "[Common]", "Extra loudness - Enabled", "0", "1"},
        {"032-01", "[Final Limiter]", "Pre-amp", "0.75", nullptr},
        {"032-03", "[Final Limiter]", "Enabled", "1", "0"},
        {"032-03", "[Common]", "Extra loudness - Enabled", "0", "1"},
    };
    // Each row starts its own run in each group, so the five rows make nine runs: the pre-amp row
    // has no web value. Rows with the same code write the same file again, with the same entry
    // behind it.
    for (const Step& s : steps) {
        for (const char* group : {"generic", "web"}) {
            // The group is compared as a std::string, because == on two const char pointers would
            // compare addresses and not text.
            const char* want = std::string(group) == "generic" ? s.generic : s.web;
            if (want == nullptr) continue;
            const std::string entry = std::string(group) + "/" + s.code;
            const std::string path = dir / (std::string("steps-") + group + s.code + ".bvp");
            const RunResult r = runQuendra({"-p", entry, "-X", path}, home());
            ASSERT_EQ(r.exitCode, 0) << entry << "\n" << r.err;
            EXPECT_TRUE(sameValue(valueIn(readText(path), s.section, s.key), want))
                << entry << " " << s.section << " " << s.key;
        }
    }
}

// Family-3 lists, and 029-03 and 029-01: the web entry keeps the list's
// output switches and pre-amp, the generic entry takes its own steps.
TEST_F(StartupPresetProgramTest, FamilyThreeShortListsTakeTheirCategorySteps) {
    struct Step {
        const char* section;
        const char* key;
        const char* generic;
        const char* web;
    };
    // What the groups leave behind for the lists of this test. The web column is the common case.
    // The rotator and the lossy switch can be replaced per list by the members of the struct
    // below, and the FM transmitter is off in both groups.
    const std::vector<Step> shared = {{"[Common]", "Hard limit output", "0", "1"},
                                      {"[Common]", "Extra loudness - Enabled", "0", "1"},
                                      {"[Lossy compression output optimization]", "Enabled", "0", "1"},
                                      {"[Phase Rotator]", "Enabled", "0", "1"},
                                      {"[Final Limiter]", "Enabled", "1", "0"},
                                      {"[Common]", "Post amplifier", "0.92", "0.95"},
                                      {"[FM Transmitter]", "Enabled", "0", "0"}};
    // The defaults describe most web entries, and a row names a member only to depart from them.
    // The members are filled by position: in the row of 003-10 the "1" is the web pre-amp and the
    // "0" the web rotator, and in that of 003-06 the last "0" is the lossy switch.
    const struct {
        const char* code;
        const char* preAmp;
        const char* webPreAmp = "0.9971428";  // the list's own
        const char* webRotator = "1";
        const char* webLossy = "1";
    } lists[] = {{"003-02", "0.45"},          {"003-04", "0.54"},       {"003-03", "0.54"},
                 {"003-10", "0.7", "1", "0"}, {"003-01", "0.7", "1.5"}, {"003-06", "0.8", "1", "1", "0"},
                 {"029-03", "0.35", "1"},     {"029-01", "0.35", "1"}};
    // Eight lists in two groups make 16 runs. Each export is checked against the seven shared rows
    // and then for its pre-amp.
    for (const auto& l : lists) {
        for (const char* group : {"generic", "web"}) {
            const bool generic = std::string(group) == "generic";
            const std::string entry = std::string(group) + "/" + l.code;
            const std::string path = dir / (std::string("steps-") + group + l.code + ".bvp");
            const RunResult r = runQuendra({"-p", entry, "-X", path}, home());
            ASSERT_EQ(r.exitCode, 0) << entry << "\n" << r.err;
            const std::string text = readText(path);
            for (const Step& s : shared) {
                const std::string v = valueIn(text, s.section, s.key);
                // The row is recognised by its section alone. That works as long as the shared
                // table has one row for each of these two sections. A second row there would have
                // its web value replaced by the same member.
                const bool rotator = std::string(s.section) == "[Phase Rotator]";
                const bool lossy = std::string(s.section) == "[Lossy compression output optimization]";
                // The generic column is taken first and is the same for all the lists. For web the
                // two sections with a value per list come next, and the remaining rows fall
                // through to the shared web column. For 003-06 in web the lossy switch is
                // therefore expected to be 0 and not the table's 1.
                EXPECT_TRUE(sameValue(v, generic   ? s.generic
                                         : rotator ? l.webRotator
                                         : lossy   ? l.webLossy
                                                   : s.web))
                    << entry << " " << s.key << " = " << v;
            }
            // Kept out of the shared table because it differs from list to list in both groups:
            // 0.45 and 0.9971428 for 003-02, but 0.7 and 1.5 for 003-01.
            const std::string pre = valueIn(text, "[Final Limiter]", "Pre-amp");
            EXPECT_TRUE(sameValue(pre, generic ? l.preAmp : l.webPreAmp)) << entry << " Pre-amp = " << pre;
        }
    }
}

// The station-sound lists 025-04, 025-05 and 005-01 (all four groups) and
// 038-01 (generic and web): each entry lists with data, exports without the
// notice, and the export holds the list's values and its group's steps
// (numbers compared as 32-bit floats).
TEST_F(StartupPresetProgramTest, StationSoundListsExportTheirValuesInEveryGroup) {
    struct Value {
        const char* section;
        const char* key;
        const char* text;  // a choice's text, or a number
    };
    // A set of values for one code, either for a single group or, with a null group, for all the
    // groups that list the code. Several rows may apply to one entry, and their values add up.
    struct Case {
        const char* code;
        const char* group;  // null: every group of the code
        std::vector<Value> values;
    };
    // A code begins with the values that its list states and goes on with what each group makes of
    // them. For 025-04 the entry "50" is checked against the twelve common values and the five of
    // its own row.
    const Case cases[] = {
        {"025-04",
         nullptr,
         {{"[Multiband Compressor 3]", "Drive", "14.126389"},
          {"[Multiband Compressor 3]", "Output level", "0.28"},
          {"[Pre Compressor]", "Maximum volume - Band 1", "18418.908"},
          {"[Pre Compressor]", "Ratio", "10.006331"},
          {"[Multiband Compressor 5]", "Drive", "1.8417122"},
          {"[Multiband Compressor 5]", "Number of bands", "6"},
          {"[Common]", "Extra loudness - Highs clipping level", "1.39"},
          {"[FM Transmitter]", "FM lowpass frequency", "15900"},
          {"[BS412]", "Compposite clipping - Extra loudness", "1.15"},
          {"[BS412]", "Max MPX deviation", "75"},
          {"[BS412]", "Headroom", "0.15"},
          {"[Common]", "Extra loudness - Highs priority", "0.05"}}},
        {"025-04",
         "generic",
         {{"[Common]", "Post amplifier", "0.92"},
          {"[Common]", "Extra loudness", "1.06"},
          {"[Final Limiter]", "Enabled", "1"},
          {"[Final Limiter]", "Pre-amp", "0.5"},
          {"[Common]", "Hard limit output", "0"},
          {"[Common]", "Extra loudness - Enabled", "0"},
          {"[Lossy compression output optimization]", "Enabled", "0"},
          {"[Phase Rotator]", "Enabled", "0"},
          {"[FM Transmitter]", "Enabled", "0"}}},
        {"025-04",
         "web",
         {{"[Common]", "Post amplifier", "0.92"},
          {"[Common]", "Extra loudness", "1.06"},
          {"[FM Transmitter]", "Enabled", "0"}}},
        {"025-04",
         "50",
         {{"[Common]", "Post amplifier", "1"},
          {"[Common]", "Extra loudness", "1.06"},
          {"[BS412]", "Input amplification", "0.36"},
          {"[FM Transmitter]", "Enabled", "1"},
          {"[FM Transmitter]", "Pre-emphasis time", "50"}}},
        // No US adaptation for this type: 8 and 443 stay as the list gives them.
        {"025-04",
         "75",
         {{"[Common]", "Post amplifier", "1"},
          {"[Common]", "Extra loudness", "1.06"},
          {"[BS412]", "Input amplification", "0.36"},
          {"[FM Transmitter]", "Enabled", "1"},
          {"[FM Transmitter]", "Pre-emphasis time", "75"}}},
        {"025-05",
         nullptr,
         {{"[Multiband Compressor 3]", "Drive", "5.6256757"},
          {"[Multiband Compressor 3]", "Output level", "0.63"},
          {"[Common]", "Pre amplifier", "3.164"}}},
        {"025-05", "generic", {{"[Common]", "Post amplifier", "0.92"}}},
        {"025-05", "web", {{"[Common]", "Post amplifier", "0.92"}}},
        {"025-05", "50", {{"[Common]", "Post amplifier", "1"}}},
        {"025-05", "75", {{"[Common]", "Post amplifier", "1"}}},
        {"005-01",
         nullptr,
         {{"[Common]", "Pre amplifier", "18.013"},
          {"[Pre Compressor]", "Maximum volume - Band 1", "54954.906"},
          {"[BS412]", "Headroom", "0.15"},
          {"[Declipper]", "Tilt minimum level", "-0.25"},
          {"[BS412]", "Composite clipping - Extra loudness - Clipping strictness", "15"},
          {"[Multiband Compressor 3]", "Number of bands", "6"},
          {"[Pre Compressor]", "Attack speed - Band 3", "2.096e-06"},
          {"[Ravodud Urudezor 2]", "Punch rise time - band 9", "0.0018"}}},
        {"005-01",
         "generic",
         {{"[Common]", "Post amplifier", "0.92"}, {"[Final Limiter]", "Pre-amp", "0.7"}}},
        {"005-01", "web", {{"[Common]", "Post amplifier", "0.95"}}},
        {"005-01",
         "50",
         {{"[Common]", "Post amplifier", "1"},
          {"[BS412]", "Input amplification", "0.75"},
          {"[Common]", "Extra loudness", "1.35"},
          {"[Common]", "Extra loudness - Highs priority", "0.05"}}},
        {"005-01", "75", {{"[Common]", "Post amplifier", "1"}, {"[BS412]", "Input amplification", "0.75"}}},
        {"038-01",
         nullptr,
         {{"[Pre Compressor]", "Maximum volume - Band 1", "21767.898"},
          {"[Multiband Compressor 3]", "Drive", "9.9996195"},
          {"[Post Agc Compressor]", "Compressor Type", "Old"},
          {"[Multiband Compressor 3]", "Compressor Type", "Old"},
          {"[Post Agc Compressor]", "Detection type", "RMS"},
          {"[Ravodud Urudezor 2]", "Detection type band 3", "RMS (improved)"},
          {"[Ravodud Urudezor 2]", "Detection type band 9", "RMS (improved)"}}},
        {"038-01",
         "generic",
         {{"[Common]", "Post amplifier", "0.92"}, {"[Final Limiter]", "Pre-amp", "0.55"}}},
        {"038-01", "web", {{"[Common]", "Post amplifier", "0.95"}}},
        {"024-01",
         nullptr,
         {{"[Common]", "Pre amplifier", "7.946"},
          {"[Ravodud Urudezor 2]", "Global multiplier", "0.9995288"}}},
        {"024-01",
         "web",
         {{"[Common]", "Post amplifier", "0.95"},
          {"[Noise Gate]", "Noise level", "0.26572692"},
          {"[Ravodud Urudezor 2]", "Number of bands", "9"},
          {"[Multiband Compressor 3]", "Number of bands", "7"},
          {"[Output Filter]", "Lowpass filter", "24000"}}},
        // No US adaptation for this type; the list's own post amplifier.
        {"024-01",
         "50",
         {{"[BS412]", "Input amplification", "0.75"},
          {"[FM Transmitter]", "Enabled", "1"},
          {"[FM Transmitter]", "Pre-emphasis time", "50"},
          {"[Common]", "Post amplifier", "1"},
          {"[Common]", "Extra loudness", "0.85"}}},
        {"024-01",
         "75",
         {{"[BS412]", "Input amplification", "0.75"},
          {"[FM Transmitter]", "Enabled", "1"},
          {"[FM Transmitter]", "Pre-emphasis time", "75"},
          {"[Common]", "Post amplifier", "1"},
          {"[Common]", "Extra loudness", "0.85"},
          {"[Common]", "Extra loudness - Highs priority", "0.05"}}},
        {"024-01",
         "generic",
         {{"[Common]", "Post amplifier", "0.92"},
          {"[Common]", "Hard limit output", "0"},
          {"[Final Limiter]", "Enabled", "1"},
          {"[Final Limiter]", "Pre-amp", "0.9"},
          {"[Common]", "Extra loudness - Enabled", "0"},
          {"[Lossy compression output optimization]", "Enabled", "0"},
          {"[Phase Rotator]", "Enabled", "0"}}},
        {"032-03",
         nullptr,
         {{"[Pre Compressor]", "Ratio", "309.52005"},
          {"[Post Agc Compressor]", "Ratio", "6.0091157"},
          {"[Common]", "Extra loudness", "2.47"},
          {"[Common]", "Extra loudness - Pre-limiter bands", "2048"},
          {"[BS412]", "De-basser compatibility mode (no ITU.1770)", "0"}}},
        {"032-03",
         "generic",
         {{"[Common]", "Post amplifier", "0.92"}, {"[Final Limiter]", "Pre-amp", "1.5"}}},
        {"032-03", "web", {{"[Common]", "Post amplifier", "0.95"}, {"[Final Limiter]", "Pre-amp", "1"}}},
        // no US adaptation: the FM entries differ only in the pre-emphasis
        {"032-03",
         "50",
         {{"[Common]", "Post amplifier", "1"},
          {"[BS412]", "Input amplification", "1.1"},
          {"[FM Transmitter]", "Pre-emphasis time", "50"}}},
        {"032-03",
         "75",
         {{"[Common]", "Post amplifier", "1"},
          {"[BS412]", "Input amplification", "1.1"},
          {"[FM Transmitter]", "Pre-emphasis time", "75"}}},
    };
    // Says which groups must offer which code. The listing is searched for these pairs, so a code
    // that vanished from one group fails even if its values in the other groups are right. 038-01
    // has no FM entries.
    const struct {
        const char* code;
        std::vector<const char*> groups;
    } entries[] = {{"032-03", {"generic", "web", "50", "75"}},
                   {"025-04", {"generic", "web", "50", "75"}},
                   {"025-05", {"generic", "web", "50", "75"}},
                   {"005-01", {"generic", "web", "50", "75"}},
                   {"038-01", {"generic", "web"}},
                   {"024-01", {"generic", "web", "50", "75"}}};
    // Builds the file name in one place, because the same files are written in the loop and read
    // again by the curve and adaptation checks at the end of the test.
    const auto exported = [&](const std::string& group, const char* code) {
        return dir / ("station" + group + code + ".bvp");
    };
    for (const char* group : {"generic", "web", "50", "75"}) {
        const RunResult list = runQuendra({"-p", group}, home());
        for (const auto& e : entries) {
            // The search compares as text: the pointers in the vector and the loop variable need
            // not be the same even for equal literals. A code that the group does not list is
            // passed over without a check.
            if (std::find_if(e.groups.begin(), e.groups.end(),
                             [&](const char* g) { return std::string(g) == group; }) == e.groups.end())
                continue;
            const std::string name = std::string("Station sound ") + e.code;
            const size_t at = list.err.find(name);
            ASSERT_NE(at, std::string::npos) << group << " " << name << "\n" << list.err;
            const std::string line = list.err.substr(at, list.err.find('\n', at) - at);
            EXPECT_EQ(line.find("no data yet"), std::string::npos) << line;

            const std::string entry = std::string(group) + "/" + e.code;
            const RunResult r = runQuendra({"-p", entry, "-X", exported(group, e.code)}, home());
            ASSERT_EQ(r.exitCode, 0) << entry << "\n" << r.err;
            EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << entry << "\n" << r.err;
            const std::string text = readText(exported(group, e.code));
            // Counts the comparisons made for this entry. A code that is misspelt in one of the
            // two tables would match no row, and the entry would pass without having been looked
            // at. The check after the loop turns that into a failure.
            int checked = 0;
            for (const Case& c : cases) {
                // A row applies when its code is that of the entry and its group is null or the
                // current one. The null test must come before the std::string is built from the
                // pointer.
                if (std::string(c.code) != e.code || (c.group != nullptr && std::string(c.group) != group))
                    continue;
                for (const Value& v : c.values) {
                    EXPECT_TRUE(sameValue(valueIn(text, v.section, v.key), v.text))
                        << entry << " " << v.section << " " << v.key << " = "
                        << valueIn(text, v.section, v.key) << ", stated " << v.text;
                    ++checked;
                }
            }
            EXPECT_GT(checked, 1) << entry;
        }
    }

    // The AGC's side-chain curve of 038-01 at its ends.
    for (const char* group : {"generic", "web"}) {
        // Reads the files that the loop above exported, so this part has to stay behind it. The
        // first and last of the 256 points are enough to show a curve that was cut short or
        // shifted.
        const std::string text = readText(exported(group, "038-01"));
        EXPECT_EQ(curvePoint(text, "[Pre Compressor]", 0), std::strtof("-10.938775063", nullptr)) << group;
        EXPECT_EQ(curvePoint(text, "[Pre Compressor]", 255), std::strtof("0.408163488", nullptr)) << group;
    }
    // 005-01's US adaptation of the European entry's clipper drive and highs
    // priority, as 32-bit floats.
    const std::string europe = readText(exported("50", "005-01"));
    const std::string us = readText(exported("75", "005-01"));
    const float drive = std::strtof(valueIn(europe, "[Common]", "Extra loudness").c_str(), nullptr);
    const float highs =
        std::strtof(valueIn(europe, "[Common]", "Extra loudness - Highs priority").c_str(), nullptr);
    // The loudness of 1.35 in the European entry becomes about 1.1739 in the US one. Both factors
    // are 32-bit floats and the product is compared exactly, so a program that computed in double
    // or with fewer digits of the factor could miss it by a step.
    EXPECT_EQ(std::strtof(valueIn(us, "[Common]", "Extra loudness").c_str(), nullptr), drive * 0.86956525f);
    // Half as much again, but capped at 1.15 and not below the value it started from. 0.05 gives
    // min(0.075, 1.15) = 0.075. A value of 1.2 would be capped to 1.15 first and then stay at 1.2
    // through the max.
    EXPECT_EQ(std::strtof(valueIn(us, "[Common]", "Extra loudness - Highs priority").c_str(), nullptr),
              std::max(highs, std::min(1.5f * highs, 1.15f)));
    // The formula above would also hold if the value stayed as it was, for instance at 0 on both
    // sides. This makes sure that it was really raised for this list.
    EXPECT_GT(std::strtof(valueIn(us, "[Common]", "Extra loudness - Highs priority").c_str(), nullptr),
              highs);
}

// The generic and web lists 002-19, 002-11, 002-07, 002-06 and 002-05: each
// entry lists with data, exports without the notice, and the export holds
// the list's values, what the closing calls of 002-11 and 002-07 leave, and
// the generic group's engine steps (numbers compared as 32-bit floats).
TEST_F(StartupPresetProgramTest, FamilyTwoGenericAndWebListsExportTheirValues) {
    struct Value {
        const char* section;
        const char* key;
        const char* text;  // a choice's text, or a number
    };
    struct Case {
        const char* code;
        const char* group;  // null: both groups
        std::vector<Value> values;
    };
    // The stated values are those of the finished export, after the list and its closing call. For
    // 002-07 the distortions of bands 1 to 6 follow from six centre frequencies divided by 16000
    // and held at 0.04: 40 gives 0.0025, 160 gives 0.01, 490 gives 0.030625, and 1530 would give
    // 0.0956 and becomes 0.04.
    const Case cases[] = {
        {"002-19",
         nullptr,
         {{"[Common]", "Pre amplifier", "12.91"},
          {"[Ravodud Urudezor 2]", "Number of bands", "9"},
          {"[Ravodud Urudezor 2]", "Global multiplier", "0.4013322"},
          {"[Pre Compressor]", "Maximum volume - Band 1", "43664"},
          {"[Pre Compressor]", "Gating level", "40462.48"},
          {"[Ravodud Urudezor 2]", "Smooth time Left (dB/ms) - band 1", "10"},
          {"[Ravodud Urudezor 2]", "Smooth time Left (dB/ms) - band 2", "10"},
          {"[Ravodud Urudezor 2]", "Smooth time Left (dB/ms) - band 3", "10"},
          {"[Ravodud Urudezor 2]", "Smooth time Left (dB/ms) - band 4", "10"},
          {"[Ravodud Urudezor 2]", "Smooth time Left (dB/ms) - band 5", "10"},
          {"[Ravodud Urudezor 2]", "Smooth time Left (dB/ms) - band 6", "10"},
          {"[Ravodud Urudezor 2]", "Smooth time Left (dB/ms) - band 7", "10"},
          {"[Ravodud Urudezor 2]", "Smooth time Left (dB/ms) - band 8", "10"},
          {"[Ravodud Urudezor 2]", "Smooth time Left (dB/ms) - band 9", "10"},
          {"[Pre Compressor]", "New style highs AGC - highs frequency", "300"},
          {"[Ravodud Urudezor 2]", "Punch rise time - band 1", "0.03"},
          {"[Pre Compressor]", "AGC block size", "Follow latency"},
          {"[Dequantizer]", "Block sizes", "All"},
          {"[PNR]", "Enabled", "0"}}},
        {"002-11",
         nullptr,
         {{"[Common]", "Pre amplifier", "23.037"},
          {"[Pre Compressor]", "Maximum volume - Band 1", "61688.754"},
          {"[Multiband Compressor 3]", "Drive", "6.30898"},
          {"[Multiband Compressor 3]", "Detection type band 6", "RMS (improved)"},
          {"[Multiband Compressor 3]", "Threshold level band 6", "10963.694"},
          {"[Multiband Compressor 3]", "Number of bands", "6"},
          {"[Multiband Compressor 3]", "Center frequency band 1", "44.730263"},
          {"[Multiband Compressor 3]", "Center frequency band 2", "95.965965"},
          {"[Multiband Compressor 3]", "Center frequency band 3", "272.66922"},
          {"[Multiband Compressor 3]", "Center frequency band 4", "942.81"},
          {"[Multiband Compressor 3]", "Center frequency band 5", "3366.3362"},
          {"[Multiband Compressor 3]", "Center frequency band 6", "12001.019"},
          {"[Post Agc Compressor]", "Limit level", "2097152"}}},
        {"002-07",
         nullptr,
         {{"[Common]", "Pre amplifier", "21.361"},
          {"[Declipper]", "MP3 margin", "0.925"},
          {"[Declipper]", "Not clipped if below (absolute)", "4090"},
          {"[Singleband Compressor 2]", "Inertia", "8"},
          {"[Multiband Compressor 3]", "Drive", "10.002509"},
          // the closing call's values, not the listed 0.05, 0.05, 0.04, 0.01, 0.01, 0.01
          {"[Multiband Compressor 3]", "Limiter attack distortion band 1", "0.0025000002"},
          {"[Multiband Compressor 3]", "Limiter attack distortion band 2", "0.010000001"},
          {"[Multiband Compressor 3]", "Limiter attack distortion band 3", "0.030625"},
          {"[Multiband Compressor 3]", "Limiter attack distortion band 4", "0.04"},
          {"[Multiband Compressor 3]", "Limiter attack distortion band 5", "0.04"},
          {"[Multiband Compressor 3]", "Limiter attack distortion band 6", "0.04"}}},
        {"002-06",
         nullptr,
         {{"[Ravodud Urudezor 2]", "Number of bands", "7"},
          {"[Ravodud Urudezor 2]", "Global multiplier", "0.6399999"},
          {"[Multiband Compressor 3]", "Number of bands", "7"},
          {"[Ravodud Urudezor 2]", "Center frequency band 8", "18000"},
          {"[Ravodud Urudezor 2]", "Center frequency band 9", "21000"},
          {"[Multiband Compressor 3]", "Threshold level band 8", "1"},
          {"[Multiband Compressor 3]", "Threshold level band 9", "1"},
          {"[Pre Compressor]", "AGC block size", "2048"},
          {"[Multiband Compressor 3]", "Detection type band 2", "RMS (improved)"}}},
        {"002-05",
         nullptr,
         {{"[Pre Compressor]", "AGC block size", "Follow latency"},
          {"[Multiband Compressor 3]", "Drive", "16.439682"},
          {"[Multiband Compressor 3]", "Center frequency band 1", "45.819046"},
          {"[Multiband Compressor 3]", "Center frequency band 2", "86.37641"},
          {"[Multiband Compressor 3]", "Center frequency band 7", "12149.699"}}},
    };
    // Post amplifier, then the six elements the generic group writes into
    // the engine (hard limit, extra loudness, lossy output, phase rotator,
    // final limiter and its pre-amp); web keeps the list's six values.
    const struct {
        // The code and the two pre-amps are what varies between the lists. The other six values of
        // the closing steps are the same for the five codes and are written out where the expected
        // values are put together.
        const char* code;
        const char* genericPreAmp;
        const char* webPreAmp;
    } steps[] = {{"002-19", "0.6", "1"},
                 {"002-11", "0.54", "1"},
                 {"002-07", "0.6", "1"},
                 {"002-06", "0.6", "0.9971428"},
                 {"002-05", "0.65", "0.9971428"}};
    const auto exported = [&](const std::string& group, const char* code) {
        return dir / ("family" + group + code + ".bvp");
    };
    for (const char* group : {"generic", "web"}) {
        const bool generic = std::string(group) == "generic";
        const RunResult list = runQuendra({"-p", group}, home());
        // The outer table is steps and not cases, so a code has to be in both. One that stood in
        // cases alone would not be run.
        for (const auto& s : steps) {
            const std::string name = std::string("Station sound ") + s.code;
            const size_t at = list.err.find(name);
            ASSERT_NE(at, std::string::npos) << group << " " << name << "\n" << list.err;
            const std::string line = list.err.substr(at, list.err.find('\n', at) - at);
            EXPECT_EQ(line.find("no data yet"), std::string::npos) << line;

            const std::string entry = std::string(group) + "/" + s.code;
            const RunResult r = runQuendra({"-p", entry, "-X", exported(group, s.code)}, home());
            ASSERT_EQ(r.exitCode, 0) << entry << "\n" << r.err;
            EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << entry << "\n" << r.err;
            const std::string text = readText(exported(group, s.code));
            // Starts with the seven values that depend on the group and then adds the list's own
            // rows, so that one loop checks them together with the same message. Apart from the
            // pre-amp, the choice between the two groups is the same for the five codes.
            std::vector<Value> values = {
                {"[Common]", "Post amplifier", generic ? "0.92" : "0.95"},
                {"[Common]", "Hard limit output", generic ? "0" : "1"},
                {"[Common]", "Extra loudness - Enabled", generic ? "0" : "1"},
                {"[Lossy compression output optimization]", "Enabled", generic ? "0" : "1"},
                {"[Phase Rotator]", "Enabled", generic ? "0" : "1"},
                {"[Final Limiter]", "Enabled", generic ? "1" : "0"},
                {"[Final Limiter]", "Pre-amp", generic ? s.genericPreAmp : s.webPreAmp}};
            for (const Case& c : cases)
                if (std::string(c.code) == s.code && (c.group == nullptr || std::string(c.group) == group))
                    values.insert(values.end(), c.values.begin(), c.values.end());
            for (const Value& v : values)
                EXPECT_TRUE(sameValue(valueIn(text, v.section, v.key), v.text))
                    << entry << " " << v.section << " " << v.key << " = " << valueIn(text, v.section, v.key)
                    << ", stated " << v.text;
        }

        // 002-11's closing call: RMS block sizes from the six-band table,
        // given to three decimals.
        const std::string eleven = readText(exported(group, "002-11"));
        // These agree with the formula in the 007-01 test further down, 1000 h / f + 2 with h the
        // fifth root of 300, about 3.1291. For 160 Hz that is 19.557 + 2 = 21.557. For 40 Hz it
        // would be about 80.2, which is held at 40.
        const double blocks[] = {40, 21.557, 8.386, 4.045, 2.652, 2.209, 2.181, 2.160, 2.144};
        for (int b = 0; b < 9; ++b) {
            const std::string key = "RMS block size band " + std::to_string(b + 1);
            const std::string got = valueIn(eleven, "[Multiband Compressor 3]", key);
            // An absent key would read as 0 below. It would fail there too, but with a number that
            // hides the cause.
            ASSERT_FALSE(got.empty()) << key;
            // The table has three decimals, so half a unit of the last one is the widest error
            // that its rounding can bring in.
            EXPECT_NEAR(std::strtod(got.c_str(), nullptr), blocks[b], 0.0005) << group << " " << key;
        }
        // 002-07's phase curve: two points, zeros elsewhere; 002-05's
        // equalizer points 98 to 107 replaced by zeros.
        const std::string seven = readText(exported(group, "002-07"));
        for (int j = 0; j < 256; ++j) {
            // Two neighbouring points carry a value and the other 254 must be exactly 0. Checking
            // the whole curve also shows that nothing from the start-up preset's phase curve,
            // which is not 0 at point 0, is left behind.
            const float want = j == 48 ? 7.619047f : j == 49 ? 7.5510206f : 0.0f;
            EXPECT_EQ(curvePoint(seven, "[Phase Equalizer]", j), want) << group << " point " << j;
        }
        const std::string five = readText(exported(group, "002-05"));
        // Both ends belong to the range, ten points in all. The loop does not look at the points
        // on either side, so it says nothing about where the zeros stop.
        for (int j = 98; j <= 107; ++j)
            EXPECT_EQ(curvePoint(five, "[Equalizer]", j), 0.0f) << group << " point " << j;
    }
}

// The station sound lists 031-01, 003-11, 030-01, 004-04, 004-03 and 004-01:
// each entry that runs them lists with data, exports without the notice, and
// the export holds values their lists state and those their group sets after
// the list (numbers compared as 32-bit floats).
TEST_F(StartupPresetProgramTest, The031003030And004ListsExportTheirValues) {
    struct Value {
        const char* section;
        const char* key;
        const char* text;  // a choice's text, or a number
    };
    struct Case {
        const char* code;
        // The groups that offer this code, in the order in which they are run. "50" has to come
        // before "75", because the US check compares with numbers kept from the European run.
        std::vector<const char*> groups;
        const char* preAmp;         // "Final Limiter" "Pre-amp" of the generic entry
        std::vector<Value> values;  // from every entry
        // Empty for codes without FM entries. The values are added for the groups "50" and "75"
        // only, after those that hold for the whole code.
        std::vector<Value> fm;      // from both FM entries
    };
    const char* mc3 = "[Multiband Compressor 3]";
    // Several values lie outside the range of their parameter or at its end and have to come
    // through as stated, such as 10 for the smooth times of 030-01. The couplings of 0.000000001
    // in 003-11 would turn into 0 if the export printed too few digits.
    const Case cases[] = {
        {"031-01",
         {"generic", "web"},
         "0.4",
         {{mc3, "Number of bands", "9"},
          {"[Pre Compressor]", "Number of AGC bands", "1"},
          {"[Post Agc Compressor]", "Limit level", "2097152"},
          {"[Pre Compressor]", "Maximum volume - Band 1", "48337.25"},
          {mc3, "Band 1 coupling to band 9", "0.000001707"},
          {"[Output Filter]", "Non-phase-linear highpass filter order", "8"},
          {"[Common]", "Extra loudness - Pre-limiter bands", "256"}},
         {}},
        {"003-11",
         {"generic", "web"},
         "1",
         {{mc3, "Number of bands", "5"},
          {"[Pre Compressor]", "Maximum volume - Band 1", "29354.4"},
          {mc3, "Drive", "9.995393"},
          {"[Post Agc Compressor]", "Aggressiveness", "10"},
          {mc3, "Center frequency band 6", "24000"},
          {mc3, "Center frequency band 7", "24000"},
          {mc3, "Center frequency band 8", "24000"},
          {mc3, "Center frequency band 9", "24000"},
          {mc3, "Band 4 coupling to band 1", "0.000000001"},
          {mc3, "Band 5 coupling to band 2", "0.000000001"},
          {"[Common]", "Extra loudness - Pre-limiter bands", "32"}},
         {}},
        {"030-01",
         {"generic", "web", "50", "75"},
         "0.85",
         {{"[Declipper]", "Quality", "39.999996"},
          {"[Phase Rotator]", "Start frequency", "700.00006"},
          {"[Stereo Delay]", "Switch off if too much stereo speed", "0.000000434"},
          {"[FM Transmitter]", "FM lowpass frequency", "16400"},
          {"[BS412]", "Max MPX deviation", "75"},
          {"[Ravodud Urudezor 2]", "Smooth time Left (dB/ms) - band 1", "10"},
          {"[Ravodud Urudezor 2]", "Smooth time Left (dB/ms) - band 5", "10"},
          {"[Ravodud Urudezor 2]", "Smooth time Left (dB/ms) - band 9", "10"},
          {"[Pre Compressor]", "Remove remaining peaks above (relative to maximum volume)", "99"}},
         {{"[Common]", "Post amplifier", "0.95"}, {"[BS412]", "Input amplification", "0.67"}}},
        {"004-04",
         {"generic", "web"},
         "0.52",
         {{"[Declipper]", "Probably clipped if below (relative)", "0.775"},
          {mc3, "Limit level band 1", "64664.17"},
          {"[Pre Compressor]", "Attack speed - Band 3", "0.000001345"},
          {mc3, "Center frequency band 7", "17250"},
          {mc3, "Center frequency band 8", "19500"},
          {mc3, "Center frequency band 9", "21750"}},
         {}},
        {"004-03",
         {"generic", "web", "50", "75"},
         "0.5",
         {{"[Common]", "Pre amplifier", "12.749"},
          {mc3, "Drive", "23.774769"},
          {mc3, "Limit level band 1", "113717.195"},
          {"[BS412]", "Compposite clipping - Clip demodulated peaks at", "1.2"},
          {"[BS412]", "Composite clipping - Extra loudness - Clipping strictness", "15"},
          {"[Pre Compressor]", "Attack speed - Band 3", "0.000001345"},
          {"[BS412]", "Composite clipper - Single sideband type", "Hilbert"},
          {"[Output Filter]", "Highpass filter linearity", "No"}},
         {{"[Common]", "Post amplifier", "1"}, {"[BS412]", "Input amplification", "0.4"}}},
        {"004-01",
         {"generic", "web"},
         "0.5",
         {{mc3, "Fast Attack Ratio band 9", "0"},
          {mc3, "Fast Attack enabled band 9", "1"},
          {"[Post Agc Compressor]", "Limit level", "250926.67"},
          {"[Common]", "Extra loudness - Clipping strictness", "20"},
          {"[Common]", "Extra loudness - Pre-limiter bands", "1024"}},
         {}},
    };
    const auto number = [](const std::string& text) { return std::strtof(text.c_str(), nullptr); };
    // Filled on demand, so a group is listed once although several codes ask for it. References
    // into a std::map stay valid when further groups are added.
    std::map<std::string, std::string> listings;  // each group's listing
    for (const Case& c : cases) {
        // Declared inside the loop over the codes, so the numbers of one list cannot be compared
        // with those of another. NAN as the start value makes the US comparison fail if the
        // European entry has not been run before it.
        float loudness50 = NAN, highs50 = NAN;
        for (const char* group : c.groups) {
            const std::string name = std::string("Station sound ") + c.code;
            std::string& list = listings[group];
            // Empty means not listed yet, because indexing the map creates an empty string for a
            // new group.
            if (list.empty()) list = runQuendra({"-p", group}, home()).err;
            const size_t at = list.find(name);
            ASSERT_NE(at, std::string::npos) << group << " " << name << "\n" << list;
            const std::string line = list.substr(at, list.find('\n', at) - at);
            EXPECT_EQ(line.find("no data yet"), std::string::npos) << line;

            const std::string entry = std::string(group) + "/" + c.code;
            const std::string path = dir / (std::string(group) + c.code + ".bvp");
            const RunResult r = runQuendra({"-p", entry, "-X", path}, home());
            ASSERT_EQ(r.exitCode, 0) << entry << "\n" << r.err;
            EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << entry << "\n" << r.err;
            const std::string text = readText(path);
            const bool generic = std::string(group) == "generic", web = std::string(group) == "web";
            std::vector<Value> expected = c.values;
            if (generic) {
                // What the generic group sets after the list: five switches, its own post
                // amplifier, and a pre-amp that depends on the list. The web entry is checked for
                // its post amplifier alone in this test.
                expected.insert(expected.end(), {{"[Common]", "Post amplifier", "0.92"},
                                                 {"[Final Limiter]", "Pre-amp", c.preAmp},
                                                 {"[Final Limiter]", "Enabled", "1"},
                                                 {"[Common]", "Hard limit output", "0"},
                                                 {"[Common]", "Extra loudness - Enabled", "0"},
                                                 {"[Lossy compression output optimization]", "Enabled", "0"},
                                                 {"[Phase Rotator]", "Enabled", "0"}});
            } else if (web) {
                expected.push_back({"[Common]", "Post amplifier", "0.95"});
            } else {
                expected.insert(expected.end(), c.fm.begin(), c.fm.end());
                expected.push_back({"[FM Transmitter]", "Enabled", "1"});
                // The group is named after its pre-emphasis time, so the name itself is the
                // expected value.
                expected.push_back({"[FM Transmitter]", "Pre-emphasis time", group});
            }
            for (const Value& v : expected)
                EXPECT_TRUE(sameValue(valueIn(text, v.section, v.key), v.text))
                    << entry << " " << v.section << " " << v.key << " = " << valueIn(text, v.section, v.key)
                    << ", expected " << v.text;

            const float loudness = number(valueIn(text, "[Common]", "Extra loudness"));
            const float highs = number(valueIn(text, "[Common]", "Extra loudness - Highs priority"));
            if (std::string(group) == "50") {
                // Kept for the US entry of the same code, which comes later in the list of groups.
                loudness50 = loudness;
                highs50 = highs;
            }
            if (std::string(c.code) == "004-03" && std::string(group) == "75") {
                // The US entry scales the list's loudness and raises its highs priority.
                EXPECT_EQ(loudness, loudness50 * 0.86956525f) << entry;
                // The same cap and floor as in the test of 005-01: at most 1.15, and not below the
                // starting value. The next check demands a change, since the formula alone would
                // accept a value that was left as it is.
                EXPECT_EQ(highs, std::max(highs50, std::min(1.5f * highs50, 1.15f))) << entry;
                EXPECT_NE(highs, highs50) << entry;
            } else if (std::string(group) == "75") {
                // 030-01 is the other code here with FM entries, and its US entry takes the list's
                // loudness and highs priority as they are. An adaptation applied to all US entries
                // alike would fail at this point.
                EXPECT_EQ(loudness, loudness50) << entry;
                EXPECT_EQ(highs, highs50) << entry;
            }
            if (std::string(c.code) == "004-04") {
                // 5.9999995 is the float just below 6, and point 81 holds exactly 6. The pair
                // shows that the curve is carried over without rounding to fewer digits, which
                // would make the two equal.
                for (int j : {83, 84, 85, 96})
                    EXPECT_EQ(curvePoint(text, "[Equalizer]", j), 5.9999995f) << entry << " " << j;
                EXPECT_EQ(curvePoint(text, "[Equalizer]", 81), 6.0f) << entry;
            }
        }
    }
    // Values beyond their element's range stay so through a load of the export.
    for (const char* f : {"web030-01.bvp", "web004-01.bvp"}) {
        const std::string again = dir / (std::string("again-") + f);
        ASSERT_EQ(runQuendra({"-s", dir / f, "-X", again}, home()).exitCode, 0) << f;
        EXPECT_EQ(readFile(dir / f), readFile(again)) << f;
    }
}

// The soft station-sound list 037-02 in the generic and web groups: it lists
// with data, exports without the notice, and the export holds the list's
// values (integers, values at a range end, choices by their text, both
// stages left off with their curve written) and the groups' steps after it.
TEST_F(StartupPresetProgramTest, SoftStationSoundListExportsItsValues) {
    struct Value {
        const char* section;
        const char* key;
        const char* text;  // a choice's text, or a number
    };
    // Values of the list itself, the same in both groups, so the table stands outside the loop. A
    // pre-amp or a switch that the generic group changes does not belong here. Those are added per
    // group below.
    const std::vector<Value> listed = {
        {"[Pre Compressor]", "Ratio", "1000"},
        {"[Pre Compressor]", "Maximum volume - Band 1", "34822.24"},
        {"[Pre Compressor]", "Number of AGC bands", "2"},
        {"[Pre Compressor]", "Gating level", "0"},
        {"[Multiband Compressor 3]", "Drive", "9.746145"},
        {"[Multiband Compressor 3]", "Number of bands", "5"},
        {"[Multiband Compressor 3]", "Compressor Type", "New"},
        {"[Ravodud Urudezor 2]", "Number of bands", "5"},
        {"[Post Agc Compressor]", "Limit level", "2097152"},
        {"[Stereo Delay]", "Do nothing if smaller than", "0.1"},
        {"[Zodudiro Vevad]", "Highs - Shape width", "32"},
        {"[Zodudiro Vevad]", "Before Multibands", "After Multibands"},
        {"[Zodudiro Vevad]", "Highs On", "0"},
        {"[Singleband Compressor 2]", "Compressor Type", "Old"},
        {"[Common]", "Extra loudness - Pre-limiter bands", "128"},
        {"[Equalizer]", "Enabled", "0"},
    };
    for (const char* group : {"generic", "web"}) {
        const bool generic = std::string(group) == "generic";
        const RunResult list = runQuendra({"-p", group}, home());
        const size_t at = list.err.find("Station sound 037-02");
        // The whole name is a literal, as the test deals with a single code. The generic and the
        // web line both contain it, whatever ending follows.
        ASSERT_NE(at, std::string::npos) << group << "\n" << list.err;
        const std::string line = list.err.substr(at, list.err.find('\n', at) - at);
        EXPECT_EQ(line.find("no data yet"), std::string::npos) << line;

        const std::string entry = std::string(group) + "/037-02";
        const auto out = dir / (std::string("soft") + group + ".bvp");
        const RunResult r = runQuendra({"-p", entry, "-X", out}, home());
        ASSERT_EQ(r.exitCode, 0) << entry << "\n" << r.err;
        EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << entry << "\n" << r.err;
        const std::string text = readText(out);
        // A copy, because the group's values are added to it and the second pass of the loop must
        // begin with the plain list again.
        std::vector<Value> values = listed;
        // The post amplifier, then what the generic group writes into the
        // engine; web keeps the list's values.
        values.insert(values.end(),
                      {{"[Common]", "Post amplifier", generic ? "0.92" : "0.95"},
                       {"[Common]", "Hard limit output", generic ? "0" : "1"},
                       {"[Common]", "Extra loudness - Enabled", generic ? "0" : "1"},
                       {"[Lossy compression output optimization]", "Enabled", generic ? "0" : "1"},
                       {"[Phase Rotator]", "Enabled", generic ? "0" : "1"},
                       {"[Final Limiter]", "Enabled", generic ? "1" : "0"},
                       {"[Final Limiter]", "Pre-amp", generic ? "0.3" : "1"}});
        for (const Value& v : values)
            EXPECT_TRUE(sameValue(valueIn(text, v.section, v.key), v.text))
                << entry << " " << v.section << " " << v.key << " = " << valueIn(text, v.section, v.key)
                << ", stated " << v.text;
        // The switched-off equalizer's curve is written all the same; the
        // phase curve holds zeros from point 96 up.
        EXPECT_EQ(curvePoint(text, "[Equalizer]", 0), -0.6734694f) << group;
        EXPECT_EQ(curvePoint(text, "[Equalizer]", 233), 1.0408162f) << group;
        EXPECT_EQ(curvePoint(text, "[Phase Equalizer]", 0), 53.469387f) << group;
        // 160 points from 96 to 255. The first point is far from 0, so a curve that had not been
        // written at all would be caught by the check before.
        for (int j = 96; j < 256; ++j)
            EXPECT_EQ(curvePoint(text, "[Phase Equalizer]", j), 0.0f) << group << " " << j;
    }
}

// The sister lists 037-03 and 037-01 in the generic and web groups: they
// list with data, export without the notice, and the export holds their own
// values, 0x25002's where they state none, and the groups' steps after them.
TEST_F(StartupPresetProgramTest, SoftStationSisterListsExportTheirValues) {
    struct Value {
        const char* section;
        const char* key;
        const char* text;
    };
    // Each list is stated with numbers of its own next to some that it shares with 037-02, such as
    // 34822.24 for the maximum volume, which both rows contain. The shared ones show that the base
    // list is still in force under the sister's changes.
    const struct {
        const char* code;
        std::vector<Value> values;
    } cases[] = {
        {"037-03",
         {{"[Ravodud Urudezor 2]", "Multiplier - band 1", "0.7323315"},
          {"[Ravodud Urudezor 2]", "Multiplier - band 2", "1.2676786"},
          {"[Ravodud Urudezor 2]", "Multiplier - band 3", "0.82821196"},
          {"[Ravodud Urudezor 2]", "Multiplier - band 4", "0.4581563"},
          {"[Ravodud Urudezor 2]", "Multiplier - band 5", "0.37234965"},
          {"[Stereo Delay]", "Lowpass start frequency", "2500"},
          {"[Stereo Delay]", "Lowpass stop frequency", "2500"},
          {"[Stereo Delay]", "Highpass start frequency", "0"},
          {"[Stereo Delay]", "Highpass stop frequency", "0"},
          {"[Stereo Delay]", "Lowpass end level", "1"},
          {"[Multiband Compressor 3]", "Number of bands", "4"},
          {"[Multiband Compressor 3]", "Center frequency band 5", "16500"},
          {"[Pre Compressor]", "Maximum volume - Band 1", "34822.24"}}},
        {"037-01",
         {{"[Multiband Compressor 3]", "Drive", "12.145447"},
          {"[Multiband Compressor 3]", "Center frequency band 1", "144.25246"},
          {"[Multiband Compressor 5]", "Drive", "1.5906363"},
          {"[Multiband Compressor 3]", "Number of bands", "5"},
          {"[Ravodud Urudezor 2]", "Multiplier - band 1", "0.8730432"},
          {"[Pre Compressor]", "Ratio", "1000"},
          {"[Pre Compressor]", "Maximum volume - Band 1", "34822.24"},
          {"[Post Agc Compressor]", "Limit level", "2097152"},
          {"[Zodudiro Vevad]", "Before Multibands", "After Multibands"},
          {"[Singleband Compressor 2]", "Compressor Type", "Old"}}},
    };
    for (const char* group : {"generic", "web"}) {
        const bool generic = std::string(group) == "generic";
        const RunResult list = runQuendra({"-p", group}, home());
        // Two codes in two groups, four exports. The listing is fetched once per group before this
        // loop and used for both codes.
        for (const auto& c : cases) {
            const std::string name = std::string("Station sound ") + c.code;
            const size_t at = list.err.find(name);
            ASSERT_NE(at, std::string::npos) << group << " " << name << "\n" << list.err;
            const std::string line = list.err.substr(at, list.err.find('\n', at) - at);
            EXPECT_EQ(line.find("no data yet"), std::string::npos) << line;

            const std::string entry = std::string(group) + "/" + c.code;
            const auto out = dir / (std::string("sister") + group + c.code + ".bvp");
            const RunResult r = runQuendra({"-p", entry, "-X", out}, home());
            ASSERT_EQ(r.exitCode, 0) << entry << "\n" << r.err;
            EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << entry << "\n" << r.err;
            const std::string text = readText(out);
            std::vector<Value> values = c.values;
            // Three of the group's closing values are enough here. The full set of switches is
            // checked in the test of 037-02. The pre-amp of 0.25 differs from the 0.3 of that
            // list, so a step taken over from the wrong list would show.
            values.insert(values.end(), {{"[Common]", "Post amplifier", generic ? "0.92" : "0.95"},
                                         {"[Final Limiter]", "Enabled", generic ? "1" : "0"},
                                         {"[Final Limiter]", "Pre-amp", generic ? "0.25" : "1"}});
            for (const Value& v : values)
                EXPECT_TRUE(sameValue(valueIn(text, v.section, v.key), v.text))
                    << entry << " " << v.section << " " << v.key << " = " << valueIn(text, v.section, v.key)
                    << ", stated " << v.text;
        }
    }
}

// The FM station lists of family 0x27 in all four groups that list them, and
// the FM lists of 0x2007, 0x2005 and 0x2003 in their two FM groups: each
// lists with data and exports without the notice; the export holds the
// list's values (BS412 off with its values written, integers, a value just
// below 1, a curve point held at 0) and each group's steps after it.
TEST_F(StartupPresetProgramTest, FmStationListsExportTheirValuesFromEveryGroup) {
    struct Value {
        const char* section;
        const char* key;
        const char* text;
    };
    // What one group leaves in the export after the list has run. The members are in the order in
    // which they are written in the table rows, so a new member in the middle would shift the
    // numbers of all rows without a message from the compiler.
    struct Group {
        const char* name;
        const char* post;       // post amplifier after the group's steps
        const char* clipper;    // final limiter pre-amp, the generic group's constant
        const char* bs412Gain;  // BS412 input amplification, the FM groups' constant
        const char* fm;         // FM transmitter
        // Stated for the entries without FM output as well. The generic and web rows expect "50"
        // while the transmitter is off, so the setting has to be in the export in either case.
        const char* emphasis;   // pre-emphasis time
    };
    // The values hold for every group in the row's list, and the groups bring what differs. For
    // 039-05 the input amplification is 0.52 in generic and web but 0.66 in the two FM groups, so
    // it cannot stand among the values.
    const struct {
        const char* code;
        std::vector<Value> values;
        std::vector<Group> groups;
        int zeroPoint;  // a point of the detector curve held at 0
    } cases[] = {
        {"039-05",
         {{"[BS412]", "Enabled", "0"},
          {"[BS412]", "Target maximum level (dB)", "0"},
          {"[BS412]", "Max MPX deviation", "75"},
          {"[BS412]", "Allowed dynamics (dB)", "2.75"},
          {"[BS412]", "Headroom", "0.15"},
          {"[BS412]", "Use composite clipping", "1"},
          {"[BS412]", "Multipath clipper - level", "1.5"},
          {"[BS412]", "Composite clipping - Allow L-R asymmetry - Extra steps", "3"},
          {"[Singleband Compressor]", "BS412 Remove remaining peaks above", "1.5"},
          {"[Multiband Compressor 5]", "Number of bands", "6"},
          {"[Multiband Compressor 3]", "Number of bands", "7"},
          {"[Multiband Compressor 3]", "Density drive band 5", "0.9999999"},
          {"[Multiband Compressor]", "Attack speed - Band -1", "0.00005"},
          {"[Multiband Compressor]", "Attack speed - Band 8", "0.00005"},
          {"[Ravodud Urudezor 2]", "Number of bands", "8"},
          {"[Common]", "Extra loudness - Vezizoraze - Allow some overshoots", "1"}},
         {{"generic", "0.92", "0.6", "0.52", "0", "50"},
          {"web", "1", "1", "0.52", "0", "50"},
          {"europe", "1", "1", "0.66", "1", "50"},
          {"75", "1", "1", "0.66", "1", "75"}},
         212},
        {"002-07",
         {{"[Common]", "Pre amplifier", "21.361"},
          {"[Common]", "Extra loudness", "1.09"},
          {"[Common]", "Post amplifier - Limit at 0 dB", "0"},
          {"[Singleband Compressor 2]", "Inertia", "8"},
          {"[Singleband Compressor 2]", "Enabled", "0"},
          {"[Multiband Compressor 3]", "Threshold level band 8", "1"},
          {"[Multiband Compressor 3]", "Number of bands", "6"},
          {"[Ravodud Urudezor 2]", "Number of bands", "9"},
          {"[BS412]", "Enabled", "0"},
          {"[BS412]", "Use composite clipping", "1"},
          {"[BS412]", "Max MPX deviation", "75"},
          {"[FM Transmitter]", "Pilot signal volume", "8.99"}},
         {{"europe", "1", "1", "0.39", "1", "50"}, {"75", "1", "1", "0.39", "1", "75"}},
         149},
        {"002-05",
         {{"[Common]", "Pre amplifier", "26.65"},
          {"[Common]", "Extra loudness", "1.18"},
          {"[Multiband Compressor 3]", "Number of bands", "7"},
          {"[Multiband Compressor 3]", "Detection type band 2", "RMS (improved)"},
          {"[Ravodud Urudezor 2]", "Number of bands", "7"},
          {"[BS412]", "Compposite clipping - Extra loudness", "1.2"}},
         {{"europe", "1", "0.9971428", "0.57", "1", "50"}, {"75", "1", "0.9971428", "0.57", "1", "75"}},
         143},
        {"002-03",
         {{"[Common]", "Pre amplifier", "12.919"},
          {"[Common]", "Extra loudness - Vezizoraze - CPU - audio quality", "2"},
          {"[Common]", "Extra loudness - Vezizoraze - Allow some overshoots", "1"},
          {"[BS412]", "Composite clipper - Single sideband type", "Standard"}},
         {{"europe", "1", "1", "0.34", "1", "50"}, {"75", "1", "1", "0.34", "1", "75"}},
         109},
        {"044-01",
         {{"[Singleband Compressor]", "BS412 Attack speed", "0.000022565"},
          {"[Declipper]", "MP3 margin", "0.925"},
          {"[PNR]", "Enabled", "0"},
          {"[Common]", "Pre amplifier", "7.71"},
          {"[Common]", "Extra loudness - Pre-limiter bands", "16"},
          {"[Pre Compressor]", "New style highs AGC - highs frequency", "300"},
          {"[Vezo Ruva]", "Volume 1", "1.72"},
          {"[Multiband Compressor 3]", "Number of bands", "5"},
          {"[Multiband Compressor 5]", "Number of bands", "5"}},
         {{"web", "0.95", "1.1", "1", "0", "50"}},
         212},
        {"042-01",
         {{"[Common]", "Pre amplifier", "26.494"},
          {"[Ravodud Urudezor 2]", "Number of bands", "7"},
          {"[Ravodud Urudezor 2]", "Punch rise time - band 1", "0.015699999"},
          {"[Multiband Compressor 3]", "Number of bands", "7"},
          {"[Multiband Compressor 3]", "Detection type band 2", "RMS (improved)"},
          {"[Multiband Compressor 5]", "Number of bands", "2"},
          {"[Common]", "Extra loudness - Pre-limiter bands", "128"},
          {"[Output Filter]", "Lowpass filter", "18000"},
          {"[Final Limiter]", "Enabled", "0"}},
         {{"web", "0.92", "1", "0.31", "0", "50"}},
         212},
        {"039-01",
         {{"[BS412]", "Enabled", "0"},
          {"[BS412]", "Multipath clipper - level", "2"},
          {"[BS412]", "Composite clipping - Allow L-R asymmetry - Extra steps", "6"},
          {"[BS412]", "Composite clipping - Allow L-R asymmetry - Maximum level", "1"},
          {"[FM Transmitter]", "FM overdrive volume", "1.02"},
          {"[Common]", "Extra loudness - Vezizoraze - Allow some overshoots", "1.19"},
          {"[Multiband Compressor 5]", "Number of bands", "6"},
          {"[Multiband Compressor 3]", "Number of bands", "5"},
          {"[Multiband Compressor 3]", "Detection type band 1", "RMS (improved)"},
          {"[Multiband Compressor]", "Attack speed - Band -1", "0.00005"},
          {"[Multiband Compressor 3]", "Fast Attack Ratio band 1", "1.1"},
          {"[Ravodud Urudezor 2]", "Number of bands", "9"},
          {"[Phase Rotator]", "All Phase effects Enabled", "1"},
          {"[Stereo]", "Enabled", "1"}},
         {{"generic", "0.92", "0.5", "0.26", "0", "50"},
          {"web", "1", "0.9971428", "0.26", "0", "50"},
          {"europe", "1", "0.9971428", "0.47", "1", "50"},
          {"75", "1", "0.9971428", "0.47", "1", "75"}},
         212},
    };
    for (const auto& c : cases) {
        for (const Group& g : c.groups) {
            // The listing is fetched anew for each pair of code and group. Other tests keep it in
            // a map. Here each of the 16 entries costs two runs of the program.
            const RunResult list = runQuendra({"-p", g.name}, home());
            const std::string name = std::string("Station sound ") + c.code;
            const size_t at = list.err.find(name);
            ASSERT_NE(at, std::string::npos) << g.name << " " << name << "\n" << list.err;
            const std::string line = list.err.substr(at, list.err.find('\n', at) - at);
            EXPECT_EQ(line.find("no data yet"), std::string::npos) << line;

            const std::string entry = std::string(g.name) + "/" + c.code;
            const auto out = dir / (std::string("fmstation") + g.name + c.code + ".bvp");
            const RunResult r = runQuendra({"-p", entry, "-X", out}, home());
            ASSERT_EQ(r.exitCode, 0) << entry << "\n" << r.err;
            EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << entry << "\n" << r.err;
            const std::string text = readText(out);
            // The list's values are copied and the five of the group added, so that one loop
            // checks both. If a key stood in both parts with different numbers, one of the two
            // checks would have to fail.
            std::vector<Value> values = c.values;
            values.insert(values.end(), {{"[Common]", "Post amplifier", g.post},
                                         {"[Final Limiter]", "Pre-amp", g.clipper},
                                         {"[BS412]", "Input amplification", g.bs412Gain},
                                         {"[FM Transmitter]", "Enabled", g.fm},
                                         {"[FM Transmitter]", "Pre-emphasis time", g.emphasis}});
            for (const Value& v : values)
                EXPECT_TRUE(sameValue(valueIn(text, v.section, v.key), v.text))
                    << entry << " " << v.section << " " << v.key << " = " << valueIn(text, v.section, v.key)
                    << ", stated " << v.text;
            // The curve dips to exactly 0 at one point, and its position is given per list.
            // Comparing for equality with 0 is intended, since the list states the 0 and it is not
            // the result of a calculation.
            EXPECT_EQ(curvePoint(text, "[Singleband Compressor 2]", c.zeroPoint), 0.0f) << entry;
            // Shows that the 0 is a single dip and that the curve is not flat there. NAN would
            // also count as unequal to 0, but the check before has already shown that the later
            // point exists, so this earlier one does too.
            EXPECT_NE(curvePoint(text, "[Singleband Compressor 2]", c.zeroPoint - 1), 0.0f) << entry;
        }
    }
}

// The FM list of 0x2002 from its two FM groups: each lists with data and
// exports without the notice; the export holds the list's values (the FM
// lowpass, a threshold beyond its range, a choice text), the groups' BS412
// input amplification and post amplifier, and the pre-emphasis time the list
// leaves to the group.
TEST_F(StartupPresetProgramTest, FmList2002ExportsItsValuesFromBothFmGroups) {
    // The two FM groups run the same list, so the pre-emphasis time is the one expected number
    // that changes with the group.
    const struct {
        const char* group;
        const char* emphasis;
    } groups[] = {{"europe", "50"}, {"75", "75"}};
    for (const auto& g : groups) {
        const RunResult list = runQuendra({"-p", g.group}, home());
        const size_t at = list.err.find("Station sound 002-02");
        ASSERT_NE(at, std::string::npos) << g.group << "\n" << list.err;
        const std::string line = list.err.substr(at, list.err.find('\n', at) - at);
        EXPECT_EQ(line.find("no data yet"), std::string::npos) << line;
        const std::string entry = std::string(g.group) + "/002-02";
        const auto out = dir / (std::string("fm2002") + g.group + ".bvp");
        const RunResult r = runQuendra({"-p", entry, "-X", out}, home());
        ASSERT_EQ(r.exitCode, 0) << entry << "\n" << r.err;
        EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << entry << "\n" << r.err;
        const std::string text = readText(out);
        // Defined inside the loop because one row takes its text from the current group. The other
        // rows are the same in both passes.
        const struct {
            const char* section;
            const char* key;
            const char* text;
        } values[] = {{"[BS412]", "Input amplification", "0.39"},
                      {"[Common]", "Post amplifier", "1"},
                      {"[FM Transmitter]", "Pre-emphasis time", g.emphasis},
                      {"[FM Transmitter]", "Enabled", "1"},
                      {"[FM Transmitter]", "FM lowpass frequency", "15600"},
                      {"[Common]", "Pre amplifier", "10"},
                      {"[Common]", "Extra loudness - Pre-limiter bands", "32"},
                      {"[BS412]", "Compposite clipping - Extra loudness", "1.2"},
                      {"[Multiband Compressor 3]", "Number of bands", "7"},
                      {"[Multiband Compressor 3]", "Threshold level band 9", "1"},
                      {"[Output Filter]", "Lowpass filter", "18500"}};
        for (const auto& v : values)
            EXPECT_TRUE(sameValue(valueIn(text, v.section, v.key), v.text))
                << entry << " " << v.section << " " << v.key << " = " << valueIn(text, v.section, v.key)
                << ", stated " << v.text;
    }
}

// The web list of 0x2009: it lists with data and exports without the notice;
// the export holds the post amplifier of the web entry, the FM transmitter
// off, the list's values (its BS412 settings, seven bands, a centre the
// closing call keeps) and the RMS block size and limiter distortion that the
// closing call computes for the seven-band table.
TEST_F(StartupPresetProgramTest, WebList2009ExportsItsValuesAndItsClosingCallsBands) {
    // The web group lists this code and runs it in one go, so there is no loop over groups. The
    // steps are the same as elsewhere: find the line in the listing, check it for the notice,
    // export, then read the file.
    const RunResult list = runQuendra({"-p", "web"}, home());
    const size_t at = list.err.find("Station sound 002-09");
    ASSERT_NE(at, std::string::npos) << list.err;
    const std::string line = list.err.substr(at, list.err.find('\n', at) - at);
    EXPECT_EQ(line.find("no data yet"), std::string::npos) << line;
    const auto out = dir / "web002-09.bvp";
    const RunResult r = runQuendra({"-p", "web/002-09", "-X", out}, home());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << r.err;
    const std::string text = readText(out);
    // Values from three sources: the group's post amplifier, the list's settings, and results of
    // the closing call. The distortion of band 2 is one of the last, 130 / 16000 = 0.008125,
    // compared here as the float next to it that the calculation leaves.
    const struct {
        const char* section;
        const char* key;
        const char* text;
    } values[] = {{"[Common]", "Post amplifier", "0.95"},
                  {"[FM Transmitter]", "Enabled", "0"},
                  {"[Multiband Compressor 3]", "Number of bands", "7"},
                  {"[Multiband Compressor 3]", "Center frequency band 1", "44.34043"},
                  {"[Multiband Compressor 3]", "Limiter attack distortion band 2", "0.008125001"},
                  {"[Common]", "Pre amplifier", "25.689"},
                  {"[BS412]", "Enabled", "0"},
                  {"[BS412]", "Use composite clipping", "1"},
                  {"[BS412]", "Composite clipping - Extra loudness - Clipping strictness", "14"},
                  {"[BS412]", "Composite clipper - Single sideband type", "Steep Optimal"},
                  {"[Ravodud Urudezor 2]", "Punch rise time - band 1", "0.015699999"}};
    for (const auto& v : values)
        EXPECT_TRUE(sameValue(valueIn(text, v.section, v.key), v.text))
            << v.section << " " << v.key << " = " << valueIn(text, v.section, v.key) << ", stated " << v.text;
    // 1000 r / 130 + 2 with r the sixth root of 300, in 32-bit steps: within a float step of 21.902617
    const double rms =
        std::strtod(valueIn(text, "[Multiband Compressor 3]", "RMS block size band 2").c_str(), nullptr);
    // Floats between 16 and 32 are about 1.9e-6 apart, so the tolerance allows roughly two steps
    // to either side.
    EXPECT_NEAR(rms, 21.902617, 4e-6);
}

// 0x2004's two FM lists, one per FM group: each entry lists with data and
// exports without the notice; the export holds the list's values, the
// Delossifier switch and the reduce-bass-for-highs value of its own list and
// the group's pre-emphasis time.
TEST_F(StartupPresetProgramTest, FmLists2004ExportTheirOwnVariant) {
    // Three texts per group. The first two come from the list that the group runs, the third from
    // the group itself. If both groups ran the same list, one of them would fail on the first two.
    const struct {
        const char* group;
        const char* delossifier;
        const char* highs;
        const char* emphasis;
    } cases[] = {{"europe", "0", "0.8", "50"}, {"75", "1", "0.5", "75"}};
    for (const auto& c : cases) {
        const RunResult list = runQuendra({"-p", c.group}, home());
        const size_t at = list.err.find("Station sound 002-04");
        ASSERT_NE(at, std::string::npos) << c.group << "\n" << list.err;
        const std::string line = list.err.substr(at, list.err.find('\n', at) - at);
        EXPECT_EQ(line.find("no data yet"), std::string::npos) << line;
        const std::string entry = std::string(c.group) + "/002-04";
        const auto out = dir / (std::string("fm2004") + c.group + ".bvp");
        const RunResult r = runQuendra({"-p", entry, "-X", out}, home());
        ASSERT_EQ(r.exitCode, 0) << entry << "\n" << r.err;
        EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << entry << "\n" << r.err;
        const std::string text = readText(out);
        // The first three rows take their text from the case, the last five are the same for both
        // lists. These show that the two variants agree in the rest of what is checked.
        const struct {
            const char* section;
            const char* key;
            const char* text;
        } values[] = {
            {"[Delossifier]", "Enabled", c.delossifier},
            {"[Common]", "Extra loudness - Non constant sound vibrations - Relative highs sensitivity (new)",
             c.highs},
            {"[FM Transmitter]", "Pre-emphasis time", c.emphasis},
            {"[BS412]", "Input amplification", "0.49"},
            {"[Common]", "Post amplifier", "1"},
            {"[Common]", "Pre amplifier", "14.13"},
            {"[Multiband Compressor 3]", "Drive", "27.923565"},
            {"[Output Filter]", "Non-phase-linear highpass filter order", "6"},
        };
        for (const auto& v : values)
            EXPECT_TRUE(sameValue(valueIn(text, v.section, v.key), v.text))
                << entry << " " << v.section << " " << v.key << " = " << valueIn(text, v.section, v.key)
                << ", stated " << v.text;
    }
}

// The five BS412 block lists: each FM Europe entry lists with data and
// exports without the notice, holding the head the lists state, their
// output filter texts, the block's fix-ups and the fallback level derived
// from the exported ceiling; the FM US group has none of them.
TEST_F(StartupPresetProgramTest, Bs412BlockListsExportTheirValues) {
    struct Case {
        const char* entry;
        const char* linearity;
        const char* order;
        // Not all of the five entries take these steps. Where it is false the input amplification
        // and the two switches are not looked at, and the 0.0f in the next column is a
        // placeholder.
        bool fixUps;  // input amplification set, limiter and preparation on
        float input;
        bool fallback;  // the fallback clipping level derived after the list
    };
    // The names are given in full with their ending, because they are searched in the listing and
    // passed to "-p" as they stand. The columns do not depend on each other: 002-16 has the extra
    // steps but no derived level, 001-05 the reverse, and 021-01 has neither.
    const Case cases[] = {
        {"Station sound 001-05 (BS412)", "Yes", "6", false, 0.0f, true},
        {"Station sound 002-16 (BS412)", "Yes", "8", true, 0.6f, false},
        {"Station sound 002-17 (BS412)", "No", "8", true, 0.62f, true},
        {"Station sound 021-01 (BS412)", "Yes", "6", false, 0.0f, false},
        {"Station sound 022-01 (BS412)", "Auto", "6", false, 0.0f, true},
    };
    const std::string fallbackKey =
        "Extra loudness - New Bass Protection - Delay clipping - Fallback clipping level";
    const std::string ceilingKey =
        "Extra loudness - New Bass Protection - Strict clipping - Never dynamically raise bass level above";
    // Both listings are fetched once ahead of the loop, since the five entries belong to the same
    // group and are looked up in both texts.
    const RunResult europe = runQuendra({"-p", "europe"}, home());
    const RunResult us = runQuendra({"-p", "75"}, home());
    // The loop below demands that the US listing does not contain the five names. An empty or
    // failed listing would satisfy that, so a name that must be there is looked for first.
    ASSERT_NE(us.err.find("Station sound 001-07"), std::string::npos) << us.err;
    for (const Case& c : cases) {
        const size_t at = europe.err.find(c.entry);
        ASSERT_NE(at, std::string::npos) << c.entry << "\n" << europe.err;
        const std::string line = europe.err.substr(at, europe.err.find('\n', at) - at);
        EXPECT_EQ(line.find("no data yet"), std::string::npos) << line;
        // A BS412 entry in the US group would be an error even if the European one works. The full
        // name with its ending is used, so an entry with the same number and no BS412 ending would
        // not count.
        EXPECT_EQ(us.err.find(c.entry), std::string::npos) << c.entry;

        // One file name for the five entries. Each run writes it again, and the ASSERT on the exit
        // code keeps a failed run from being judged by the file of the one before.
        const std::string path = dir / "bs412.bvp";
        const RunResult r = runQuendra({"-p", std::string("europe/") + c.entry, "-X", path}, home());
        ASSERT_EQ(r.exitCode, 0) << c.entry << "\n" << r.err;
        EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << c.entry << "\n" << r.err;
        const std::string text = readText(path);
        // These checks hold for all five entries: the group's pre-emphasis, a post amplifier of 1
        // and the declipper type. The two output filter texts after them are the list's own, and
        // are compared as text because one of them is a choice such as "Auto".
        EXPECT_EQ(valueIn(text, "[FM Transmitter]", "Pre-emphasis time"), "50") << c.entry;
        EXPECT_EQ(std::strtof(valueIn(text, "[Common]", "Post amplifier").c_str(), nullptr), 1.0f) << c.entry;
        EXPECT_EQ(valueIn(text, "[Declipper]", "Declip if (type)"), "3") << c.entry;
        EXPECT_EQ(valueIn(text, "[Output Filter]", "Highpass filter linearity"), c.linearity) << c.entry;
        EXPECT_EQ(valueIn(text, "[Output Filter]", "Non-phase-linear highpass filter order"), c.order)
            << c.entry;
        if (std::string(c.entry) == "Station sound 021-01 (BS412)") {
            EXPECT_EQ(valueIn(text, "[Post Agc Compressor]", "Detection type"), "RMS");
        }
        if (c.fixUps) {
            EXPECT_EQ(std::strtof(valueIn(text, "[BS412]", "Input amplification").c_str(), nullptr), c.input)
                << c.entry;
            EXPECT_EQ(valueIn(text, "[BS412]", "Enabled"), "1") << c.entry;
            EXPECT_EQ(valueIn(text, "[Pre Compressor]", "Prepare for BS412"), "1") << c.entry;
        }
        if (c.fallback) {
            // The level is not a constant of the list but is worked out from another exported
            // value, so the test reads that value from the same export. The keys are long, which
            // is why they have names of their own above.
            const float ceiling = std::strtof(valueIn(text, "[Common]", ceilingKey).c_str(), nullptr);
            // Halfway between 1 and the ceiling: a ceiling of 1.2 would give 1.1. EXPECT_FLOAT_EQ
            // leaves room for a few float steps, unlike the exact comparisons elsewhere. If both
            // keys were absent, the sides would be 0 and 0.5 and the check would fail.
            EXPECT_FLOAT_EQ(std::strtof(valueIn(text, "[Common]", fallbackKey).c_str(), nullptr),
                            (1.0f + ceiling) * 0.5f)
                << c.entry;
        }
    }
}

// 002-04 in the generic and web groups: both entries list with data, export
// without the notice, and the export holds the list's values with each
// group's closing steps (numbers compared as 32-bit floats).
TEST_F(StartupPresetProgramTest, StationSound00204ExportsItsValuesInBothGroups) {
    // The expected text for each group stands side by side, web first and then generic. The loop
    // below runs the groups in the other order, so a new row has to follow the order of the
    // members and not that of the loop.
    struct Value {
        const char* section;
        const char* key;
        const char* web;
        const char* generic;
    };
    // In the first nine rows both columns agree, since those values come from the list that both
    // groups run. In the last seven they differ, and there the group's closing steps show. The
    // limiter is the one switch that generic turns on and web leaves off.
    const Value values[] = {
        {"[Common]", "Pre amplifier", "14.13", "14.13"},
        {"[Noise Gate]", "Noise level", "0.029095307", "0.029095307"},
        {"[Ravodud Urudezor 2]", "Global multiplier", "0.40073544", "0.40073544"},
        {"[Ravodud Urudezor 2]", "Number of bands", "7", "7"},
        {"[Ravodud Urudezor 2]", "Multiplier - band 1", "0.9132167", "0.9132167"},
        {"[Ravodud Urudezor 2]", "Multiplier - band 9", "0.82233995", "0.82233995"},
        {"[Multiband Compressor 3]", "Number of bands", "6", "6"},
        {"[Multiband Compressor 3]", "Threshold level band 9", "1", "1"},
        {"[Output Filter]", "Lowpass filter", "19000", "19000"},
        {"[Common]", "Post amplifier", "0.95", "0.92"},
        {"[Common]", "Hard limit output", "1", "0"},
        {"[Common]", "Extra loudness - Enabled", "1", "0"},
        {"[Lossy compression output optimization]", "Enabled", "1", "0"},
        {"[Phase Rotator]", "Enabled", "1", "0"},
        {"[Final Limiter]", "Enabled", "0", "1"},
        {"[Final Limiter]", "Pre-amp", "1", "0.6"},
    };
    for (const char* group : {"generic", "web"}) {
        const bool generic = std::string(group) == "generic";
        const RunResult list = runQuendra({"-p", group}, home());
        const size_t at = list.err.find("Station sound 002-04");
        ASSERT_NE(at, std::string::npos) << group << "\n" << list.err;
        const std::string line = list.err.substr(at, list.err.find('\n', at) - at);
        EXPECT_EQ(line.find("no data yet"), std::string::npos) << line;

        const std::string entry = std::string(group) + "/002-04";
        const auto out = dir / (std::string("s00204") + group + ".bvp");
        const RunResult r = runQuendra({"-p", entry, "-X", out}, home());
        ASSERT_EQ(r.exitCode, 0) << entry << "\n" << r.err;
        EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << entry << "\n" << r.err;
        const std::string text = readText(out);
        for (const Value& v : values) {
            // The column is chosen by group once and used for both the comparison and the message,
            // so the text printed on failure is the one that was demanded.
            const char* want = generic ? v.generic : v.web;
            EXPECT_TRUE(sameValue(valueIn(text, v.section, v.key), want))
                << entry << " " << v.section << " " << v.key << " = " << valueIn(text, v.section, v.key)
                << ", stated " << want;
        }
        // The pre-compressor curve's stated ends and its filled low run.
        EXPECT_EQ(curvePoint(text, "[Pre Compressor]", 0), -12.0f) << entry;
        EXPECT_EQ(curvePoint(text, "[Pre Compressor]", 255), 0.8163267f) << entry;
        EXPECT_EQ(curvePoint(text, "[Equalizer]", 53), 4.0408163f) << entry;
        EXPECT_EQ(curvePoint(text, "[Equalizer]", 52), 4.102041f) << entry;
    }
}

// 002-03 in the generic and web groups: both entries list with data, export
// without the notice, and the export holds the list's values with each
// group's closing steps (numbers compared as 32-bit floats).
TEST_F(StartupPresetProgramTest, StationSound00203ExportsItsValuesInBothGroups) {
    struct Value {
        const char* section;
        const char* key;
        const char* web;
        const char* generic;
    };
    // Five values that are equal in both groups, then the seven that the closing steps decide.
    // Apart from the generic pre-amp, 0.5 here against 0.6 for 002-04, those seven are the same as
    // in the test before.
    const Value values[] = {
        {"[Common]", "Pre amplifier", "12.919", "12.919"},
        {"[Ravodud Urudezor 2]", "Global multiplier", "0.36040848", "0.36040848"},
        {"[Multiband Compressor 3]", "Number of bands", "6", "6"},
        {"[Stereo Delay]", "Enabled", "1", "1"},
        {"[Stereo Delay]", "Delay", "10", "10"},
        {"[Common]", "Post amplifier", "0.95", "0.92"},
        {"[Common]", "Hard limit output", "1", "0"},
        {"[Common]", "Extra loudness - Enabled", "1", "0"},
        {"[Lossy compression output optimization]", "Enabled", "1", "0"},
        {"[Phase Rotator]", "Enabled", "1", "0"},
        {"[Final Limiter]", "Enabled", "0", "1"},
        {"[Final Limiter]", "Pre-amp", "1", "0.5"},
    };
    for (const char* group : {"generic", "web"}) {
        const bool generic = std::string(group) == "generic";
        const RunResult list = runQuendra({"-p", group}, home());
        const size_t at = list.err.find("Station sound 002-03");
        ASSERT_NE(at, std::string::npos) << group << "\n" << list.err;
        const std::string line = list.err.substr(at, list.err.find('\n', at) - at);
        EXPECT_EQ(line.find("no data yet"), std::string::npos) << line;

        const std::string entry = std::string(group) + "/002-03";
        const auto out = dir / (std::string("s00203") + group + ".bvp");
        const RunResult r = runQuendra({"-p", entry, "-X", out}, home());
        ASSERT_EQ(r.exitCode, 0) << entry << "\n" << r.err;
        EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << entry << "\n" << r.err;
        const std::string text = readText(out);
        // Works as in the test of 002-04: the column for the current group is picked, compared
        // through sameValue, and printed next to the exported text if they differ.
        for (const Value& v : values) {
            const char* want = generic ? v.generic : v.web;
            EXPECT_TRUE(sameValue(valueIn(text, v.section, v.key), want))
                << entry << " " << v.section << " " << v.key << " = " << valueIn(text, v.section, v.key)
                << ", stated " << want;
        }
        // One point inside the pre-compressor's curve and the last point of the post-AGC curve.
        // The position 255 exists only if the curve has its full 256 points, as curvePoint would
        // give NAN otherwise.
        EXPECT_EQ(curvePoint(text, "[Pre Compressor]", 29), -11.346939f) << entry;
        EXPECT_EQ(curvePoint(text, "[Post Agc Compressor]", 255), -12.0f) << entry;
    }
}

// The FM station-sound lists of family 4 in the FM groups: each entry lists
// with data, exports without the notice, and the export holds values its
// list states with the group's closing steps (numbers as 32-bit floats).
TEST_F(StartupPresetProgramTest, FmFamilyFourListsExportTheirValuesInTheirGroups) {
    struct Value {
        const char* section;
        const char* key;
        const char* text;
    };
    struct Case {
        // One entry in one group with the complete set of what is checked for it. The name is
        // passed to the program in full, because one of the names ends in "(BS412)" and is a
        // separate entry.
        const char* group;  // as the program's -p takes it
        const char* entry;
        std::vector<Value> values;
    };
    // Shared by three entries: 004-01 in both FM groups and 004-07. They run the same list, so the
    // rows below add nothing but the pre-emphasis time and whether BS412 is on.
    const std::vector<Value> common4001 = {
        {"[Common]", "Pre amplifier", "14.172"},
        {"[Common]", "Post amplifier", "1"},
        {"[Multiband Compressor 3]", "Number of bands", "9"},
        {"[Multiband Compressor 3]", "Fast Attack Ratio band 9", "0"},
        {"[Ravodud Urudezor 2]", "Number of bands", "4"},
        {"[Output Filter]", "Highpass filter linearity", "No"},
        {"[BS412]", "Input amplification", "0.37"},
    };
    // Shared by the two entries of 004-09. BS412 is stated as off here and not per entry, since no
    // BS412 variant of this list is among the cases.
    const std::vector<Value> common4009 = {
        {"[Common]", "Latency (samples)", "1024"},
        {"[Common]", "Pre amplifier", "27.251"},
        {"[Common]", "Post amplifier", "1"},
        {"[Multiband Compressor 3]", "Number of bands", "8"},
        {"[Multiband Compressor 5]", "Number of bands", "7"},
        {"[Ravodud Urudezor 2]", "Number of bands", "7"},
        {"[BS412]", "Enabled", "0"},
        {"[BS412]", "Input amplification", "0.22"},
    };
    // 0x2017: the highs frequency and the rise speeds kept beyond their ranges
    const std::vector<Value> common2017 = {
        {"[Pre Compressor]", "New style highs AGC - highs frequency", "300"},
        {"[Ravodud Urudezor 2]", "Smooth time Left (dB/ms) - band 1", "10"},
        {"[Ravodud Urudezor 2]", "Number of bands", "9"},
        {"[Multiband Compressor 3]", "Number of bands", "7"},
        {"[Multiband Compressor 5]", "Number of bands", "3"},
        {"[Common]", "Pre amplifier", "10"},
        {"[Common]", "Post amplifier", "1"},
        {"[BS412]", "Enabled", "0"},
        {"[BS412]", "Input amplification", "0.48"},
    };
    // Takes both lists by value, so the shared list is copied and stays as it is for the next row.
    // For 004-01 the seven common rows and the two of the entry make nine.
    auto with = [](std::vector<Value> v, std::vector<Value> more) {
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    // For 004-01 and 004-07 in the European group the expected values differ in one row, BS412 off
    // or on. The entries of 004-10 and 004-08 are written out in full, and their US rows state
    // fewer values than the European ones.
    const Case cases[] = {
        {"europe", "Station sound 004-01",
         with(common4001, {{"[FM Transmitter]", "Pre-emphasis time", "50"}, {"[BS412]", "Enabled", "0"}})},
        {"75", "Station sound 004-01",
         with(common4001, {{"[FM Transmitter]", "Pre-emphasis time", "75"}, {"[BS412]", "Enabled", "0"}})},
        {"europe", "Station sound 004-07 (BS412)",
         with(common4001, {{"[FM Transmitter]", "Pre-emphasis time", "50"}, {"[BS412]", "Enabled", "1"}})},
        {"europe", "Station sound 004-09",
         with(common4009, {{"[FM Transmitter]", "Pre-emphasis time", "50"}})},
        {"75", "Station sound 004-09", with(common4009, {{"[FM Transmitter]", "Pre-emphasis time", "75"}})},
        {"europe",
         "Station sound 004-10",
         {{"[Common]", "Latency (samples)", "1024"},
          {"[Common]", "Pre amplifier", "24.67"},
          {"[FM Transmitter]", "FM lowpass frequency", "16000"},
          {"[FM Transmitter]", "Pre-emphasis time", "50"},
          {"[Delossifier]", "Enabled", "1"},
          {"[BS412]", "Input amplification", "0.22"}}},
        {"75",
         "Station sound 004-10",
         {{"[Common]", "Latency (samples)", "1024"},
          {"[FM Transmitter]", "Pre-emphasis time", "75"},
          {"[BS412]", "Input amplification", "0.22"}}},
        {"europe",
         "Station sound 004-08",
         {{"[Common]", "Latency (samples)", "1024"},
          {"[Multiband Compressor 3]", "Number of bands", "7"},
          {"[FM Transmitter]", "Pre-emphasis time", "50"},
          {"[BS412]", "Input amplification", "0.37"}}},
        {"75",
         "Station sound 004-08",
         {{"[Multiband Compressor 3]", "Number of bands", "7"},
          {"[FM Transmitter]", "Pre-emphasis time", "75"},
          {"[BS412]", "Input amplification", "0.37"}}},
        {"europe", "Station sound 002-23",
         with(common2017, {{"[FM Transmitter]", "Pre-emphasis time", "50"}})},
        {"75", "Station sound 002-23", with(common2017, {{"[FM Transmitter]", "Pre-emphasis time", "75"}})},
    };
    std::map<std::string, std::string> listings;
    for (const Case& c : cases) {
        // The presence of the key decides, so a group is listed once. The eleven cases need two
        // listings, and the reference taken next is to the stored text and not to a copy.
        if (listings.count(c.group) == 0) listings[c.group] = runQuendra({"-p", c.group}, home()).err;
        const std::string& listing = listings[c.group];
        const size_t at = listing.find(c.entry);
        ASSERT_NE(at, std::string::npos) << c.group << " " << c.entry << "\n" << listing;
        const std::string line = listing.substr(at, listing.find('\n', at) - at);
        EXPECT_EQ(line.find("no data yet"), std::string::npos) << line;

        const std::string entry = std::string(c.group) + "/" + c.entry;
        // The same name for each case. The next run replaces the file, and a run that fails ends
        // the test before the file is read.
        const std::string path = dir / "fm4.bvp";
        const RunResult r = runQuendra({"-p", entry, "-X", path}, home());
        ASSERT_EQ(r.exitCode, 0) << entry << "\n" << r.err;
        EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << entry << "\n" << r.err;
        const std::string text = readText(path);
        for (const Value& v : c.values)
            EXPECT_TRUE(sameValue(valueIn(text, v.section, v.key), v.text))
                << entry << " " << v.section << " " << v.key << " = " << valueIn(text, v.section, v.key)
                << ", stated " << v.text;
    }
}

// The FM lists of the start-up list's set (0x5003, 0x1008, 0x1009, 0x28001, 0x20001) in the FM Europe and FM
// US groups: each entry lists with data, exports without the notice, and the export holds the list's values
// and each group's steps after it (numbers compared as 32-bit floats).
TEST_F(StartupPresetProgramTest, FmStartUpSetListsExportTheirValuesInBothGroups) {
    struct Value {
        const char* section;
        const char* key;
        const char* text;  // a choice's text, or a number
    };
    struct Case {
        const char* code;
        std::vector<Value> values;  // from both groups
    };
    const char* mc3 = "[Multiband Compressor 3]";
    // The values hold in both FM groups, so no row names a group. What the groups add is put in by
    // the loop. No US scaling of the loudness is stated for these lists, and the table has no row
    // for it.
    const Case cases[] = {
        {"001-08",
         {{"[BS412]", "Input amplification", "0.39"},
          {"[BS412]", "Enabled", "0"},
          {"[Common]", "Pre amplifier", "10"},
          {"[FM Transmitter]", "FM lowpass frequency", "15600"},
          {mc3, "Number of bands", "7"},
          {mc3, "Threshold level band 8", "1"},
          {mc3, "Threshold level band 9", "1"},
          {mc3, "Density drive band 1", "1.1234635"},
          {mc3, "Density drive band 2", "1"},
          {"[Multiband Compressor 5]", "Release Gate Slowdown band 8", "512"},
          {"[Pre Compressor]", "Number of AGC bands", "1"}}},
        {"001-09",
         {{"[BS412]", "Input amplification", "0.43"},
          {"[BS412]", "Enabled", "0"},
          {"[Common]", "Pre amplifier", "12.91"},
          {"[Ravodud Urudezor 2]", "Smooth time Left (dB/ms) - band 1", "10"},
          {"[Pre Compressor]", "New style highs AGC - highs frequency", "300"},
          {"[Pre Compressor]", "Number of AGC bands", "1"},
          {mc3, "Number of bands", "6"}}},
        {"032-01",
         {{"[BS412]", "Input amplification", "0.32"},
          {"[BS412]", "Enabled", "0"},
          {"[FM Transmitter]", "Pilot signal volume", "9"},
          {"[FM Transmitter]", "RDS signal volume", "4.5"},
          {"[Pre Compressor]", "Number of AGC bands", "2"},
          {mc3, "Number of bands", "5"}}},
        {"040-01",
         {{"[BS412]", "Input amplification", "0.39"},
          {"[BS412]", "Enabled", "0"},
          {"[Pre Compressor]", "Number of AGC bands", "3"},
          {"[Post Agc Compressor]", "Relative threshold level", "0"},
          {"[Common]", "Pre amplifier", "15.858"},
          {mc3, "Threshold level band 8", "1"}}},
        {"005-03",
         {{"[BS412]", "Input amplification", "0.47"},
          {"[BS412]", "Enabled", "0"},
          {"[Common]", "Pre amplifier", "16.026"},
          {"[FM Transmitter]", "FM overdrive volume", "1.03"},
          {"[Pre Compressor]", "Number of AGC bands", "1"},
          {mc3, "Center frequency band 9", "24000"}}},
    };
    std::map<std::string, std::string> listings;
    for (const Case& c : cases) {
        // These names serve as key of the listing, as the group part of the entry, as part of the
        // file name and as the expected pre-emphasis time. A group with another name would need
        // its time stated separately.
        for (const char* group : {"50", "75"}) {
            const std::string name = std::string("Station sound ") + c.code;
            std::string& list = listings[group];
            // The European listing is requested as "europe" but stored under "50", while the
            // entries further down are run as "50/...". The test thus uses both names of the same
            // group.
            if (list.empty())
                list = runQuendra({"-p", group == std::string("50") ? "europe" : "75"}, home()).err;
            const size_t at = list.find(name);
            ASSERT_NE(at, std::string::npos) << group << " " << name << "\n" << list;
            const std::string line = list.substr(at, list.find('\n', at) - at);
            EXPECT_EQ(line.find("no data yet"), std::string::npos) << line;

            const std::string entry = std::string(group) + "/" + c.code;
            const std::string path = dir / (std::string("fm2-") + group + c.code + ".bvp");
            const RunResult r = runQuendra({"-p", entry, "-X", path}, home());
            ASSERT_EQ(r.exitCode, 0) << entry << "\n" << r.err;
            EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << entry << "\n" << r.err;
            const std::string text = readText(path);
            std::vector<Value> expected = c.values;
            // The steps that follow the list in both groups. The last row differs between them and
            // takes its text from the group's name, "50" or "75".
            expected.insert(expected.end(), {{"[Common]", "Post amplifier", "1"},
                                             {"[Pre Compressor]", "AGC block size", "Follow latency"},
                                             {"[FM Transmitter]", "Enabled", "1"},
                                             {"[FM Transmitter]", "Pre-emphasize", "1"},
                                             {"[FM Transmitter]", "Pre-emphasis time", group}});
            for (const Value& v : expected)
                EXPECT_TRUE(sameValue(valueIn(text, v.section, v.key), v.text))
                    << entry << " " << v.section << " " << v.key << " = " << valueIn(text, v.section, v.key)
                    << ", stated " << v.text;
        }
    }
    // 0x5004 runs the same list from the European group's BS412 heading and
    // ends with the limiter on; the US group has no such entry.
    const std::string bs412 = "Station sound 005-04 (BS412)";
    // The listings were filled by the loop above, which also found the five codes in both of them.
    // The US text is therefore known not to be empty when the next line demands that the name is
    // not in it.
    ASSERT_NE(listings["50"].find(bs412), std::string::npos) << listings["50"];
    EXPECT_EQ(listings["75"].find(bs412), std::string::npos);
    const std::string path = dir / "fm2-00504.bvp";
    const RunResult r = runQuendra({"-p", "europe/" + bs412, "-X", path}, home());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << r.err;
    const std::string text = readText(path);
    // The switch is the difference to 005-03, where the table above expects 0. The next two lines
    // repeat that list's 0.47 and 16.026, which shows that the same list was run.
    EXPECT_EQ(valueIn(text, "[BS412]", "Enabled"), "1");
    EXPECT_TRUE(sameValue(valueIn(text, "[BS412]", "Input amplification"), "0.47"));
    EXPECT_TRUE(sameValue(valueIn(text, "[Common]", "Pre amplifier"), "16.026"));
    EXPECT_EQ(valueIn(text, "[FM Transmitter]", "Pre-emphasis time"), "50");
}

// The FM lists of family 2 in each group that lists them: each entry lists
// with data and exports without the notice; the export holds the list's
// values, the entry's BS412 steps and the group's pre-emphasis time.
TEST_F(StartupPresetProgramTest, FamilyTwoFmListsExportTheirValuesInEveryGroup) {
    struct Value {
        const char* section;
        const char* key;
        const char* text;
    };
    // A row says in which groups the code is listed and what BS412 state its entry ends with. The
    // two rows with BS412 on, 002-20 and 002-18, are offered in Europe alone. They carry the same
    // input amplification as 002-19 and 002-01, which are the rows before them.
    const struct {
        const char* code;
        std::vector<const char*> groups;
        const char* bs412;      // BS412 enabled after the entry's steps
        const char* bs412Gain;  // BS412 input amplification, the type's constant
        std::vector<Value> values;
    } cases[] = {
        {"002-21",
         {"europe", "75"},
         "0",
         "0.54",
         {{"[Ravodud Urudezor 2]", "Smooth time Left (dB/ms) - band 1", "10"},
          {"[Ravodud Urudezor 2]", "Punch rise time - band 1", "0.03"},
          {"[BS412]", "Composite clipping - Multipath clipper", "1"},
          {"[BS412]", "Composite clipper - Single sideband type", "Standard"},
          {"[Multiband Compressor 3]", "Number of bands", "6"},
          {"[Multiband Compressor 3]", "Compressor Type", "New"},
          {"[Multiband Compressor 3]", "Drive", "7.9586334"},
          {"[Multiband Compressor 5]", "Number of bands", "2"},
          {"[Common]", "Extra loudness - Vezizoraze - CPU - use area", "0.75"},
          {"[Common]", "Post amplifier", "1"}}},
        {"002-19",
         {"europe", "75"},
         "0",
         "0.46",
         {{"[Stereo]", "Enabled", "1"},
          {"[Ravodud Urudezor 2]", "Smooth time Left (dB/ms) - band 9", "10"},
          {"[Multiband Compressor 3]", "Compressor Type", "Old"},
          {"[Multiband Compressor 3]", "Release Gate Stop", "2097152"},
          {"[Multiband Compressor 5]", "Center frequency band 9", "22875"},
          {"[Common]", "Extra loudness - Vezizoraze - CPU - audio quality", "2"}}},
        {"002-20",
         {"europe"},
         "1",
         "0.46",
         {{"[Stereo]", "Enabled", "1"},
          {"[Multiband Compressor 3]", "Compressor Type", "Old"},
          {"[Pre Compressor]", "Prepare for BS412", "1"},
          {"[Common]", "Extra loudness - Vezizoraze - CPU - audio quality", "2"}}},
        {"002-11",
         {"europe", "75"},
         "0",
         "0.51",
         {{"[Multiband Compressor 3]", "Compressor Type", "Old"},
          {"[Multiband Compressor 3]", "Detection type band 6", "RMS (improved)"},
          {"[Output Filter]", "Non-phase-linear highpass filter order", "4"},
          {"[Common]", "Extra loudness - Pre-limiter bands", "128"},
          {"[Common]", "Extra loudness - Vezizoraze - Allow some overshoots", "1"},
          {"[Lossy compression output optimization]", "Enabled FM", "0"},
          {"[Ravodud Urudezor 2]", "Enabled", "0"}}},
        {"002-09",
         {"europe", "75"},
         "0",
         "0.51",
         {{"[Multiband Compressor 3]", "Number of bands", "7"},
          {"[Multiband Compressor 3]", "Drive", "31.606195"},
          {"[Multiband Compressor 3]", "Center frequency band 3", "313.08017"},
          {"[Multiband Compressor 3]", "Limiter attack distortion band 3", "0.020625"},
          {"[Common]", "Extra loudness", "0.99"},
          {"[Output Filter]", "Highpass filter linearity", "Yes"},
          {"[Declipper]", "Enabled", "1"}}},
        {"002-08",
         {"europe", "75"},
         "0",
         "0.39",
         {{"[Multiband Compressor 3]", "Number of bands", "6"},
          {"[Multiband Compressor 3]", "Drive", "10.144212"},
          {"[Multiband Compressor 3]", "Limiter attack distortion band 3", "0.030625"},
          {"[Common]", "Extra loudness", "1.09"},
          {"[Output Filter]", "Highpass filter linearity", "No"},
          {"[Declipper]", "Enabled", "0"}}},
        {"002-01",
         {"europe", "75"},
         "0",
         "0.47",
         {{"[Ravodud Urudezor 2]", "Number of bands", "7"},
          {"[Ravodud Urudezor 2]", "Global multiplier", "0.50190914"},
          {"[Post Agc Compressor]", "Detection type", "RMS"},
          {"[Multiband Compressor 3]", "Drive", "20.547932"},
          {"[Output Filter]", "Lowpass filter", "18500"},
          {"[Common]", "Extra loudness - Pre-limiter bands", "32"},
          {"[Common]", "Pre amplifier", "10"},
          {"[Common]", "Extra loudness - Vezizoraze - CPU - audio quality", "2"}}},
        {"002-18",
         {"europe"},
         "1",
         "0.47",
         {{"[Ravodud Urudezor 2]", "Number of bands", "7"},
          {"[Pre Compressor]", "Prepare for BS412", "1"},
          {"[BS412]", "Use composite clipping", "1"},
          {"[Common]", "Extra loudness - Vezizoraze - CPU - audio quality", "2"}}},
        {"002-13",
         {"europe", "75"},
         "0",
         "0.35",
         {{"[Multiband Compressor 3]", "Center frequency band 1", "40.46779"},
          {"[Multiband Compressor 3]", "Center frequency band 7", "12393.43"},
          {"[Multiband Compressor 3]", "Number of bands", "7"},
          {"[Multiband Compressor 3]", "Drive", "1.2629921"},
          {"[Multiband Compressor 3]", "RMS block size band 1", "40"},
          {"[Singleband Compressor 2]", "Ratio", "1000"},
          {"[FM Transmitter]", "RDS signal volume", "4.55"},
          {"[Common]", "Pre amplifier", "39.788"}}},
    };
    for (const auto& c : cases) {
        // Goes through the groups of the row and not through a fixed pair, so the BS412 entries
        // are not looked for in the US listing, where the table does not place them.
        for (const char* group : c.groups) {
            const RunResult list = runQuendra({"-p", group}, home());
            const std::string name = std::string("Station sound ") + c.code;
            const size_t at = list.err.find(name);
            ASSERT_NE(at, std::string::npos) << group << " " << name << "\n" << list.err;
            const std::string line = list.err.substr(at, list.err.find('\n', at) - at);
            EXPECT_EQ(line.find("no data yet"), std::string::npos) << line;

            const std::string entry = std::string(group) + "/" + c.code;
            const auto out = dir / (std::string("fm2") + group + c.code + ".bvp");
            const RunResult r = runQuendra({"-p", entry, "-X", out}, home());
            ASSERT_EQ(r.exitCode, 0) << entry << "\n" << r.err;
            EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << entry << "\n" << r.err;
            const std::string text = readText(out);
            std::vector<Value> values = c.values;
            // BS412 state and input amplification come from the row, the pre-emphasis time from
            // the group. The time is computed here because a row is used for both groups and
            // cannot hold it.
            values.insert(values.end(), {{"[BS412]", "Enabled", c.bs412},
                                         {"[BS412]", "Input amplification", c.bs412Gain},
                                         {"[FM Transmitter]", "Pre-emphasis time",
                                          std::string(group) == "75" ? "75" : "50"}});
            for (const Value& v : values)
                EXPECT_TRUE(sameValue(valueIn(text, v.section, v.key), v.text))
                    << entry << " " << v.section << " " << v.key << " = " << valueIn(text, v.section, v.key)
                    << ", stated " << v.text;
        }
    }
}

// The FM station-sound tables of types 0x3005, 0x12001, 0x15002, 0x3001,
// 0x3007, 0x300a, 0x8005 and 0x24001 from each FM group that lists them:
// each lists with data and exports without the notice; the export holds
// the table's values, the table's BS412 input amplification and the group's
// emphasis and US adaptation.
TEST_F(StartupPresetProgramTest, FmStationSoundTablesExportTheirValuesFromEachFmGroup) {
    struct Value {
        const char* section;
        const char* key;
        const char* text;  // a choice's text, or a number
    };
    // One row per code and group, so the same code may have a full set for Europe and a short one
    // for the US. What is stated in just one of the rows is checked in that group alone.
    struct Case {
        const char* code;
        const char* group;  // "europe" or "75"
        std::vector<Value> values;
    };
    // The US rows show which types are adapted. 003-05 goes from 1.7 to 1.478261 in loudness and
    // from 0.075 to 0.1125 in highs priority. For 008-05 both rows state 1 and 0.059, so an
    // adaptation applied there by mistake would fail. The numbers are written as the floats that
    // the products round to.
    const Case cases[] = {
        {"003-05",
         "europe",
         {{"[BS412]", "Input amplification", "0.63"},
          {"[Common]", "Extra loudness", "1.7"},
          {"[Common]", "Extra loudness - Highs priority", "0.075"},
          {"[FM Transmitter]", "Pre-emphasis time", "50"},
          {"[Singleband Compressor 2]", "Detection type", "RMS"},
          {"[Singleband Compressor 2]", "Threshold level", "16384"},
          {"[Multiband Compressor 3]", "Number of bands", "6"},
          {"[Multiband Compressor 3]", "Center frequency band 6", "16930.48"},
          {"[Multiband Compressor 3]", "RMS block size band 1", "40"},
          {"[Multiband Compressor 3]", "Limiter attack distortion band 6", "0.04"},
          {"[Common]", "Post amplifier", "1"}}},
        {"003-05",
         "75",
         {{"[BS412]", "Input amplification", "0.63"},
          // 1.7 x 0.86956525 and 0.075 x 1.5 in float arithmetic
          {"[Common]", "Extra loudness", "1.478261"},
          {"[Common]", "Extra loudness - Highs priority", "0.112500004"},
          {"[FM Transmitter]", "Pre-emphasis time", "75"},
          {"[FM Transmitter]", "Enabled", "1"},
          {"[Output Filter]", "Highpass filter linearity", "Yes"}}},
        {"018-01",
         "europe",
         {{"[BS412]", "Input amplification", "0.43"},
          {"[Multiband Compressor 3]", "Detection type band 6", "RMS (improved)"},
          {"[Multiband Compressor 3]", "Threshold level band 6", "11497.375"},
          {"[Multiband Compressor 3]", "Detection type band 5", "Peak"},
          {"[Pre Compressor]", "Matrix mode L+R to L-R channel mix", "0"},
          {"[FM Transmitter]", "Pre-emphasis time", "50"},
          {"[Common]", "Pre amplifier", "23.037"}}},
        // No US adaptation for this type.
        {"018-01",
         "75",
         {{"[BS412]", "Input amplification", "0.43"},
          {"[FM Transmitter]", "Pre-emphasis time", "75"},
          {"[Common]", "Extra loudness", "1.33"},
          {"[Common]", "Extra loudness - Highs priority", "0.04"}}},
        {"003-01",
         "europe",
         {{"[BS412]", "Input amplification", "0.53"},
          {"[BS412]", "Enabled", "0"},
          {"[BS412]", "Composite clipper - Single sideband type", "Steep Optimal"},
          {"[FM Transmitter]", "Pre-emphasis time", "50"},
          {"[Common]", "Extra loudness", "1.02"},
          {"[Common]", "Extra loudness - Highs priority", "0.03"},
          {"[Multiband Compressor 3]", "Threshold level band 9", "1"}}},
        // 1.02 x 0.86956525 and 0.03 x 1.5 in float arithmetic
        {"003-01",
         "75",
         {{"[BS412]", "Input amplification", "0.53"},
          {"[FM Transmitter]", "Pre-emphasis time", "75"},
          {"[Common]", "Extra loudness", "0.8869565"},
          {"[Common]", "Extra loudness - Highs priority", "0.044999998"}}},
        // The BS412 entry runs the same table and switches BS412 on after it.
        {"003-07 (BS412)",
         "europe",
         {{"[BS412]", "Enabled", "1"},
          {"[BS412]", "Input amplification", "0.53"},
          {"[Common]", "Pre amplifier", "12.91"},
          {"[Multiband Compressor 3]", "Threshold level band 9", "1"}}},
        // The applier's post amplifier 1 and input amplification 0.35 over
        // the table's 0.988 and 1; the table's "75" gives way in FM Europe.
        {"008-05",
         "europe",
         {{"[BS412]", "Input amplification", "0.35"},
          {"[Common]", "Post amplifier", "1"},
          {"[FM Transmitter]", "Pre-emphasis time", "50"},
          {"[Common]", "Extra loudness", "1"},
          {"[Common]", "Extra loudness - Highs priority", "0.059"},
          {"[Common]", "Pre amplifier", "10"},
          {"[Multiband Compressor 3]", "Number of bands", "9"},
          {"[Multiband Compressor 3]", "Detection type band 1", "RMS (improved)"},
          {"[Multiband Compressor 5]", "Number of bands", "3"},
          {"[Singleband Compressor 2]", "Threshold level", "8234.789"},
          {"[Equalizer]", "PEQ 6299 Hz", "0"},
          {"[Equalizer]", "PEQ 6493 Hz", "2.7463555"},
          {"[Common]", "Extra loudness - Vezizoraze - CPU - use area", "0.75"}}},
        // No US adaptation for this type.
        {"008-05",
         "75",
         {{"[BS412]", "Input amplification", "0.35"},
          {"[Common]", "Post amplifier", "1"},
          {"[FM Transmitter]", "Pre-emphasis time", "75"},
          {"[Common]", "Extra loudness", "1"},
          {"[Common]", "Extra loudness - Highs priority", "0.059"},
          {"[Output Filter]", "Highpass filter linearity", "Yes"}}},
        // The RDS test programme goes into the export with the encoder off.
        {"021-02",
         "europe",
         {{"[BS412]", "Input amplification", "0.75"},
          {"[FM Transmitter]", "RDS PI", "53344"},
          {"[FM Transmitter]", "RDS PS text", "TestFM"},
          {"[FM Transmitter]", "RDS encoder enabled", "0"},
          {"[FM Transmitter]", "RDS PTY", "10"},
          {"[FM Transmitter]", "Pre-emphasis time", "50"},
          {"[Common]", "Extra loudness", "1"},
          {"[Common]", "Extra loudness - Highs priority", "0.05"},
          {"[Multiband Compressor 3]", "Number of bands", "4"}}},
        // 1 x 0.86956525 and 0.05 x 1.5 in float arithmetic
        {"021-02",
         "75",
         {{"[BS412]", "Input amplification", "0.75"},
          {"[FM Transmitter]", "RDS PI", "53344"},
          {"[FM Transmitter]", "RDS PS text", "TestFM"},
          {"[FM Transmitter]", "RDS encoder enabled", "0"},
          {"[FM Transmitter]", "Pre-emphasis time", "75"},
          {"[Common]", "Extra loudness", "0.86956525"},
          {"[Common]", "Extra loudness - Highs priority", "0.075"}}},
        // Peak removal beyond its range; the applier's 0.5 and 0.95.
        {"003-10",
         "europe",
         {{"[BS412]", "Input amplification", "0.5"},
          {"[Pre Compressor]", "Remove remaining peaks above (relative to maximum volume)", "99"},
          {"[Common]", "Post amplifier", "0.95"},
          {"[FM Transmitter]", "Pre-emphasis time", "50"},
          {"[Multiband Compressor 3]", "Threshold level band 8", "1"}}},
        // No US adaptation for this type.
        {"003-10",
         "75",
         {{"[BS412]", "Input amplification", "0.5"},
          {"[Pre Compressor]", "Remove remaining peaks above (relative to maximum volume)", "99"},
          {"[Common]", "Post amplifier", "0.95"},
          {"[FM Transmitter]", "Pre-emphasis time", "75"},
          {"[Common]", "Extra loudness", "1"},
          {"[Common]", "Extra loudness - Highs priority", "0.05"}}},
        // The applier's 0.39 over the table's 0.68; the table's own post
        // amplifier; nine Ravodud bands; the isolated equalizer point.
        {"036-01",
         "europe",
         {{"[BS412]", "Input amplification", "0.39"},
          {"[Common]", "Post amplifier", "0.572"},
          {"[Common]", "Pre amplifier", "6.311"},
          {"[FM Transmitter]", "Pre-emphasis time", "50"},
          {"[FM Transmitter]", "FM lowpass frequency", "15500"},
          {"[Ravodud Urudezor 2]", "Number of bands", "9"},
          {"[Ravodud Urudezor 2]", "Look-ahead time band 1", "4"},
          {"[Ravodud Urudezor 2]", "Detection type band 9", "Peak"},
          {"[Post Agc Compressor]", "Detection type", "RMS"},
          {"[Multiband Compressor 3]", "Detection type band 1", "RMS (improved)"},
          {"[Multiband Compressor 5]", "Number of bands", "5"},
          {"[Vezo Ruva]", "Peak frequency 2", "85"},
          {"[Output Filter]", "Highpass filter linearity", "No"},
          {"[Equalizer]", "PEQ 47 Hz", "0.5510201"},
          {"[Common]", "Relative loudness for non-FM", "1"},
          {"[Common]", "Extra loudness - Vezizoraze - Allow some overshoots", "1.77"}}},
        // No US adaptation for this type.
        {"036-01",
         "75",
         {{"[BS412]", "Input amplification", "0.39"},
          {"[Common]", "Post amplifier", "0.572"},
          {"[FM Transmitter]", "Pre-emphasis time", "75"},
          {"[Common]", "Extra loudness", "1.19"},
          {"[Common]", "Extra loudness - Highs priority", "0"}}},
        // The table's de-basser compatibility mode stands; its 424 is the
        // applier's 1 too; a precision beyond its range kept.
        {"176-02",
         "europe",
         {{"[BS412]", "Input amplification", "1"},
          {"[BS412]", "De-basser compatibility mode (no ITU.1770)", "1"},
          {"[FM Transmitter]", "Pre-emphasis time", "50"},
          {"[Declipper]", "Reduction precision", "0.99"},
          {"[Multiband Compressor 3]", "Number of bands", "4"},
          {"[Multiband Compressor 5]", "Number of bands", "7"},
          {"[Vezo Ruva]", "Before Multibands", "After Multibands"},
          {"[Common]", "Extra loudness", "2.38"}}},
        {"176-02",
         "75",
         {{"[BS412]", "Input amplification", "1"},
          {"[BS412]", "De-basser compatibility mode (no ITU.1770)", "1"},
          {"[FM Transmitter]", "Pre-emphasis time", "75"},
          {"[Multiband Compressor 3]", "Limit level band 9", "2097152"}}},
        // The table's 75 us pre-emphasis gives way to the Europe group's 50;
        // its 424 of 0.49 to the applier's 0.36.
        {"028-01",
         "europe",
         {{"[BS412]", "Input amplification", "0.36"},
          {"[FM Transmitter]", "Pre-emphasis time", "50"},
          {"[Ravodud Urudezor 2]", "Number of bands", "9"},
          {"[Ravodud Urudezor 2]", "Global multiplier", "0.51616555"},
          {"[Common]", "Pre amplifier", "39.788"},
          {"[Multiband Compressor 3]", "Number of bands", "7"}}},
        {"028-01",
         "75",
         {{"[BS412]", "Input amplification", "0.36"},
          {"[FM Transmitter]", "Pre-emphasis time", "75"},
          {"[Common]", "Post amplifier", "0.866"},
          {"[Noise Gate]", "Noise level", "0.15427707"}}},
        // The table writes 50 us and 1.1; the group's emphasis and the
        // applier's 0.92 win. Its closing call leaves the limiter distortion.
        {"019-01",
         "75",
         {{"[BS412]", "Input amplification", "0.92"},
          {"[FM Transmitter]", "Pre-emphasis time", "75"},
          {"[FM Transmitter]", "FM overdrive volume", "1.05"},
          {"[Common]", "Pre amplifier", "4"},
          {"[Common]", "Extra loudness", "1.78"},
          {"[Multiband Compressor 3]", "Number of bands", "5"},
          {"[Multiband Compressor 3]", "Center frequency band 9", "21750"},
          {"[Multiband Compressor 3]", "Limiter attack distortion band 3", "0.04"},
          {"[FM Hiss]", "Difference", "1"}}},
        {"019-01",
         "europe",
         {{"[BS412]", "Input amplification", "0.92"},
          {"[FM Transmitter]", "Pre-emphasis time", "50"},
          {"[Multiband Compressor 3]", "RMS block size band 2", "21.818054"}}},
        // The list writes 75 us and leaves 424 to the applier's 0.94; the
        // applier's low-pass wins over the list's 17219.
        {"007-01",
         "europe",
         {{"[BS412]", "Input amplification", "0.94"},
          {"[FM Transmitter]", "Pre-emphasis time", "50"},
          {"[FM Transmitter]", "Enabled", "1"},
          {"[Output Filter]", "Lowpass filter", "16400"},
          {"[Common]", "Post amplifier", "1"},
          {"[Multiband Compressor 3]", "Drive", "52.4"},
          {"[Multiband Compressor 3]", "Number of bands", "6"}}},
        {"007-01",
         "75",
         {{"[BS412]", "Input amplification", "0.94"},
          {"[FM Transmitter]", "Pre-emphasis time", "75"},
          {"[FM Transmitter]", "Enabled", "1"},
          {"[Output Filter]", "Lowpass filter", "16400"},
          {"[Multiband Compressor 3]", "Center frequency band 6", "16855.967"}}},
    };
    // Keeps the error output of one listing per group. The rows alternate between the two groups,
    // and without it each row would start the program a second time.
    std::map<std::string, std::string> listed;
    for (const Case& c : cases) {
        if (listed.count(c.group) == 0) listed[c.group] = runQuendra({"-p", c.group}, home()).err;
        const std::string& list = listed[c.group];
        // For the BS412 row the code includes its ending, so the full name is looked up and later
        // run. For the other rows the name ends with the number, and the first line that contains
        // it is used.
        const std::string name = std::string("Station sound ") + c.code;
        const size_t at = list.find(name);
        ASSERT_NE(at, std::string::npos) << c.group << " " << name << "\n" << list;
        const std::string line = list.substr(at, list.find('\n', at) - at);
        EXPECT_EQ(line.find("no data yet"), std::string::npos) << line;

        const std::string entry = std::string(c.group) + "/" + c.code;
        // The name has its own prefix, the group and the code, so each row leaves a file of its
        // own in the test's directory.
        const auto out = dir / (std::string("fmsound") + c.group + c.code + ".bvp");
        const RunResult r = runQuendra({"-p", entry, "-X", out}, home());
        ASSERT_EQ(r.exitCode, 0) << entry << "\n" << r.err;
        EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << entry << "\n" << r.err;
        const std::string text = readText(out);
        for (const Value& v : c.values)
            EXPECT_TRUE(sameValue(valueIn(text, v.section, v.key), v.text))
                << entry << " " << v.section << " " << v.key << " = " << valueIn(text, v.section, v.key)
                << ", stated " << v.text;
    }
}

// 007-01 in all four groups: the export holds the RMS block sizes and the
// limiter distortions of bands 1-6 that the list's closing crossover call
// derives from the six-band table (40, 160, 490, 1530, 4800, 15000 Hz, then
// 2250 Hz steps; h the fifth root of 15000 / 50), whatever the group.
TEST_F(StartupPresetProgramTest, StationSound00701ExportsItsClosingCallsBandValuesInEveryGroup) {
    // Not the centre frequencies that the list exports, which are 60, 150, 500 and so on in the
    // earlier test. The block sizes follow this table: for band 2 the 160 here gives 21.56, while
    // 150 would give 22.86. From band 7 on the entries rise by 2250 from 15000.
    const double table[9] = {40, 160, 490, 1530, 4800, 15000, 17250, 19500, 21750};
    // The ratio between neighbouring bands if six of them were spread evenly on a logarithmic
    // scale from 50 to 15000 Hz: five steps, about 3.1291 each.
    const double h = std::pow(15000.0 / 50.0, 1.0 / 5.0);
    // All four groups must give the same numbers, so the expected values do not depend on the loop
    // variable. The listing is not checked here, since other tests do that for this code.
    for (const char* group : {"generic", "web", "europe", "75"}) {
        const std::string entry = std::string(group) + "/007-01";
        const auto out = dir / (std::string("bands") + group + "00701.bvp");
        const RunResult r = runQuendra({"-p", entry, "-X", out}, home());
        ASSERT_EQ(r.exitCode, 0) << entry << "\n" << r.err;
        EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << entry << "\n" << r.err;
        const std::string text = readText(out);
        // Bands are counted from 1 in the key names and from 0 in the table, hence the b - 1
        // below.
        for (int b = 1; b <= 9; ++b) {
            const std::string band = std::to_string(b);
            const double rms = std::strtod(
                valueIn(text, "[Multiband Compressor 3]", "RMS block size band " + band).c_str(), nullptr);
            // Band 1 would come to about 80.2 and is held at 40. Band 2 is 1000 * 3.1291 / 160 + 2
            // = 21.557, and band 9 is 2.144. The 2 is the floor that the value approaches for high
            // frequencies.
            const double want = std::min(40.0, 1000.0 * h / table[b - 1] + 2.0);
            // The tolerance grows with the value, 0.0004 for 40 and 0.00002 for 2. The expected
            // number is worked out in double here, so exact equality with an exported float cannot
            // be asked for.
            EXPECT_NEAR(rms, want, want * 1e-5) << entry << " RMS block size band " << b;
            // The distortion is stated for the six bands in use. The block sizes are checked for
            // all nine, so the loop goes on after this instead of ending at 6.
            if (b > 6) continue;
            const double distortion = std::strtod(
                valueIn(text, "[Multiband Compressor 3]", "Limiter attack distortion band " + band).c_str(),
                nullptr);
            // Proportional to the frequency between two limits: 40 gives 0.0025, 160 gives 0.01,
            // 490 gives 0.030625, and from 1530 on the upper limit of 0.04 holds. The lower limit
            // would take effect below 32 Hz, which no band of this table reaches.
            const double limit = std::clamp(table[b - 1] / 16000.0, 0.002, 0.04);
            EXPECT_NEAR(distortion, limit, limit * 1e-6) << entry << " Limiter attack distortion band " << b;
        }
    }
}

// The FM lists of 0x23001: the US entry runs the 75 us table, the Europe
// entry its twin with ten other numbers; both end with the entry's BS412
// input amplification and the group's pre-emphasis.
TEST_F(StartupPresetProgramTest, FmLists23001ExportTheirOwnTableInEachFmGroup) {
    struct Value {
        const char* section;
        const char* key;
        const char* text;
    };
    struct Case {
        const char* group;  // "europe" or "75"
        std::vector<Value> values;
    };
    // The two tables agree in the noise level and the pre-amplifier and differ in the numbers that
    // tell them apart. The US loudness of 1.16 is a value of its own table: scaling the European
    // 1.18 by 0.86956525, as other US entries do, would give about 1.026.
    const Case cases[] = {
        {"europe",
         {{"[BS412]", "Input amplification", "0.46"},
          {"[Noise Gate]", "Noise level", "0.3507757"},
          {"[Common]", "Pre amplifier", "12.588"},
          {"[Common]", "Post amplifier", "1"},
          {"[FM Transmitter]", "Pre-emphasis time", "50"},
          {"[FM Transmitter]", "FM lowpass frequency", "16050"},
          {"[Common]", "Extra loudness", "1.18"},
          {"[Common]", "Extra loudness - De-esser limit", "120072"},
          {"[Singleband Compressor 2]", "Ratio", "1.3510022"},
          {"[Multiband Compressor 3]", "Release multiplier", "1.9882846"},
          {"[Ravodud Urudezor 2]", "Global multiplier", "0.27912688"}}},
        {"75",
         {{"[BS412]", "Input amplification", "0.46"},
          {"[Noise Gate]", "Noise level", "0.3507757"},
          {"[Common]", "Pre amplifier", "12.588"},
          {"[FM Transmitter]", "Pre-emphasis time", "75"},
          {"[FM Transmitter]", "Enabled", "1"},
          {"[Common]", "Extra loudness", "1.16"},
          {"[Common]", "Extra loudness - De-esser limit", "109972"},
          {"[Singleband Compressor 2]", "Ratio", "1.5009799"},
          {"[Multiband Compressor 3]", "Release multiplier", "1.8520188"},
          {"[Ravodud Urudezor 2]", "Global multiplier", "0.28337514"}}},
    };
    for (const Case& c : cases) {
        const std::string list = runQuendra({"-p", c.group}, home()).err;
        // Both groups show the entry under the same name, although different tables stand behind
        // it. The listing therefore cannot tell which one is run, and the values have to.
        const std::string name = "Station sound 035-01";
        const size_t at = list.find(name);
        ASSERT_NE(at, std::string::npos) << c.group << " " << name << "\n" << list;
        const std::string line = list.substr(at, list.find('\n', at) - at);
        EXPECT_EQ(line.find("no data yet"), std::string::npos) << line;

        const std::string entry = std::string(c.group) + "/035-01";
        const auto out = dir / (std::string("fm23001") + c.group + ".bvp");
        const RunResult r = runQuendra({"-p", entry, "-X", out}, home());
        ASSERT_EQ(r.exitCode, 0) << entry << "\n" << r.err;
        EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << entry << "\n" << r.err;
        const std::string text = readText(out);
        for (const Value& v : c.values)
            EXPECT_TRUE(sameValue(valueIn(text, v.section, v.key), v.text))
                << entry << " " << v.section << " " << v.key << " = " << valueIn(text, v.section, v.key)
                << ", stated " << v.text;
    }
}

// The FM list of 0x2016 from both FM groups: the same table, the entry's BS412
// input amplification and post amplifier after it, the group's pre-emphasis.
TEST_F(StartupPresetProgramTest, FmList2016ExportsItsValuesFromBothFmGroups) {
    // The group changes one expected value, the pre-emphasis time. The rest of the table is the
    // same in both passes because both groups run the same list.
    for (const char* group : {"europe", "75"}) {
        const std::string list = runQuendra({"-p", group}, home()).err;
        const size_t at = list.find("Station sound 002-22");
        ASSERT_NE(at, std::string::npos) << group << "\n" << list;
        // The cut-out line is searched for the notice directly. The ASSERT before it is needed
        // first, since substr throws if the position is npos.
        EXPECT_EQ(list.substr(at, list.find('\n', at) - at).find("no data yet"), std::string::npos);
        const std::string entry = std::string(group) + "/002-22";
        const auto out = dir / (std::string("fm2016") + group + ".bvp");
        const RunResult r = runQuendra({"-p", entry, "-X", out}, home());
        ASSERT_EQ(r.exitCode, 0) << entry << "\n" << r.err;
        EXPECT_EQ(r.err.find("no data yet"), std::string::npos) << entry << "\n" << r.err;
        const std::string text = readText(out);
        // Mixes what the entry sets after the list, such as the input amplification, with values
        // of the list. 10 for the smooth time and 300 for the highs frequency are stated beyond
        // their ranges in other tests too, and must come out of the export as they are.
        const struct {
            const char* section;
            const char* key;
            const char* text;
        } values[] = {
            {"[BS412]", "Input amplification", "0.52"},
            {"[Common]", "Post amplifier", "1"},
            {"[Common]", "Pre amplifier", "10"},
            {"[FM Transmitter]", "Pre-emphasis time", std::string(group) == "75" ? "75" : "50"},
            {"[Vezo Ruva]", "Before Multibands", "Between Multibands"},
            {"[Noise Gate]", "Noise level", "0.06562853"},
            {"[Ravodud Urudezor 2]", "Smooth time Left (dB/ms) - band 1", "10"},
            {"[Pre Compressor]", "New style highs AGC - highs frequency", "300"},
            {"[Multiband Compressor 5]", "Number of bands", "2"},
        };
        for (const auto& v : values)
            EXPECT_TRUE(sameValue(valueIn(text, v.section, v.key), v.text))
                << entry << " " << v.section << " " << v.key << " = " << valueIn(text, v.section, v.key)
                << ", stated " << v.text;
    }
}

}  // namespace
}  // namespace brevant::testing
