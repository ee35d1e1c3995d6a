// The North American region (pre-emphasis 75 us) in a settings file, through
// the program and through dump_catalogue --load: the alternative frequencies
// keep their options on the 10 kHz raster, and the programme types are the
// RBDS ones.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dsp/mpx/programme_types.h"
#include "tests/hosts/console/console_support.h"
#include "tests/hosts/console/rds_receiver.h"

namespace brevant {
namespace {

using namespace brevant::testing;
using namespace brevant::testing::rds_receiver;

// AF entries: medium wave on the 10 kHz raster (1600 and 1720 kHz are none
// of the 9 kHz list), FM, both long-wave runs, and the list's ends.
const std::vector<std::pair<std::string, std::string>> kEntries = {
    {"RDS Alternative frequency 1", "1600"}, {"RDS Alternative frequency 2", "98.5"},
    {"RDS Alternative frequency 3", "L153"}, {"RDS Alternative frequency 4", "1720"},
    {"RDS Alternative frequency 5", "279"},  {"RDS Alternative frequency 6", "530"},
    {"RDS Alternative frequency 7", "107.9"}};

// Only the pre-emphasis time and the kEntries keys are set, all under one section header. Lines
// end in CR LF; valueOf strips the CR again when it reads an export.
std::string settingsText() {
    std::string t = "[FM Transmitter]\r\nPre-emphasis time=75\r\n";
    for (const auto& [key, value] : kEntries) t += key + "=" + value + "\r\n";
    return t;
}

// The value of `key` in `text` (a settings file), or "(none)".
std::string valueOf(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The "=" is part of the match, so a key ending in 1 does not also find one ending in 10.
        // Section headers are not looked at, and the first matching line wins.
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return "(none)";
}

std::vector<std::string> split(const std::string& s, char by) {
    std::vector<std::string> out;
    std::string cell;
    std::istringstream in(s);
    while (std::getline(in, cell, by)) out.push_back(cell);
    // getline yields nothing after a final separator, so "a|b|" would give two cells; this adds
    // the empty third one. An empty string gives no cells at all.
    if (!s.empty() && s.back() == by) out.emplace_back();
    return out;
}

std::string lower(std::string s) {
    // The cast is needed because std::tolower is undefined for negative values other than EOF,
    // which a signed char can hold.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(RbdsSettingsProgram, ExportKeepsTheAlternativeFrequenciesOfThe10KhzRaster) {
    TempHome home;
    ASSERT_FALSE(home.path.empty());
    // Silence is enough here, as only the exported settings are examined and not the rendered
    // audio.
    std::vector<int16_t> samples(2 * 4410, 0);
    writeFile(home.path + "/in.wav", makeWav(samples));
    const std::string text = settingsText();
    writeFile(home.path + "/rbds.bvp", std::vector<uint8_t>(text.begin(), text.end()));
    // The settings go in with -s and come back out with -X in one run, so each value has to
    // survive both the reading and the writing.
    const RunResult r = runQuendra({"-q", home.path + "/in.wav", home.path + "/out.wav", "-s",
                                    home.path + "/rbds.bvp", "-X", home.path + "/export.bvp"},
                                   home.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> bytes = readFile(home.path + "/export.bvp");
    const std::string exported(bytes.begin(), bytes.end());
    EXPECT_EQ(valueOf(exported, "Pre-emphasis time"), "75");
    // The comparison is of text, not of numbers: "98.5" must return in the same spelling, "L153"
    // with its prefix and "279" without one.
    for (const auto& [key, value] : kEntries) EXPECT_EQ(valueOf(exported, key), value) << key;
}

TEST(RbdsSettingsProgram, DumpCatalogueLoadShowsTheRbdsProgrammeTypes) {
    TempHome home;
    ASSERT_FALSE(home.path.empty());
    const std::string file = home.path + "/rbds.bvp", out = home.path + "/dump.tsv";
    const std::string text = settingsText();
    writeFile(file, std::vector<uint8_t>(text.begin(), text.end()));
    // DUMP_CATALOGUE_PATH is a string literal joined to its neighbours at compile time; the single
    // quotes keep paths with spaces whole in the shell.
    ASSERT_EQ(runShell("'" DUMP_CATALOGUE_PATH "' console --load '" + file + "' > '" + out + "'", home.path),
              0);
    std::ifstream in(out);
    std::string line;
    std::string ptyOptions, values;
    std::vector<std::string> afValues;
    while (std::getline(in, line)) {
        const std::vector<std::string> cells = split(line, '\t');
        // Cell 14 is the highest one read below, so shorter rows are skipped. A row whose last
        // cell is empty still counts as full, because split keeps that cell.
        if (cells.size() < 15) continue;
        if (cells[1] == "117") ptyOptions = cells[14];
        // Entry k sits in the row numbered 127 + k, so the seven entries take 127 to 133. Values
        // are collected in the order of the rows, which must therefore be ascending for the
        // comparison with kEntries at the end.
        for (size_t k = 0; k < kEntries.size(); ++k)
            if (cells[1] == std::to_string(127 + k)) afValues.push_back(cells[13]);
    }
    const std::vector<std::string> names = split(ptyOptions, '|');
    // This guards the indexing below. If row 117 was not found, ptyOptions is still empty, split
    // returns no names and the test stops here.
    ASSERT_EQ(names.size(), 32u) << ptyOptions;
    for (size_t i = 0; i < 32; ++i) {
        // The unassigned codes carry their number.
        const std::string suffix = " (" + std::to_string(i) + ")";
        std::string name = names[i];
        // Only the code's own number is cut: at i = 24 a name ending in " (24)" loses those five
        // characters, while one ending in another number keeps them and fails the comparison. A
        // name that is nothing but the suffix stays as it is.
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            name.resize(name.size() - suffix.size());
        EXPECT_EQ(lower(name), lower(kRbdsProgrammeTypes[i])) << i;
    }
    ASSERT_EQ(afValues.size(), kEntries.size());
    for (size_t k = 0; k < kEntries.size(); ++k) EXPECT_EQ(afValues[k], kEntries[k].second) << k;
}

// On air through mpx_render: a medium-wave entry of the 10 kHz raster and
// a long-wave one go out as the LF/MF codes of the frequencies their
// captions show (code 16 + (f - 530) / 10 and 1 + (f - 153) / 9).
TEST(RbdsSettingsProgram, AlternativeFrequenciesGoOnAirAsTheirCaptions) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    constexpr int kRate = 48000, kSeconds = 4;
    std::vector<int16_t> samples;
    for (int i = 0; i < kSeconds * kRate; ++i) {
        const auto v = static_cast<int16_t>(std::lround(6000.0 * std::sin(2.0 * kPi * 440.0 * i / kRate)));
        // Each value is stored twice, once for the left and once for the right channel, so 4 s at
        // 48 kHz make 384000 samples.
        samples.push_back(v);
        samples.push_back(v);
    }
    WavLayout layout;
    layout.rate = kRate;
    writeFile(home.path + "/in.wav", makeWav(samples, layout));
    const std::string text =
        editSettings(exported, {{"[FM Transmitter]", "Enabled", "1"},
                                {"[FM Transmitter]", "Stereo encoder enabled", "1"},
                                {"[FM Transmitter]", "RDS encoder enabled", "1"},
                                {"[FM Transmitter]", "RDS ClockTime Enabled", "0"},
                                {"[FM Transmitter]", "Pre-emphasis time=", "75"},
                                {"[FM Transmitter]", "RDS Alternative frequency 1=", "1600"},
                                {"[FM Transmitter]", "RDS Alternative frequency 2=", "279"}});
    const std::string settings = home.path + "/af.bvp", out = home.path + "/out.wav";
    writeFile(settings, std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_EQ(runShell("'" MPX_RENDER_PATH "' -s '" + settings + "' '" + home.path + "/in.wav' '" + out +
                           "' 2>/dev/null",
                       home.path),
              0);
    // floatsOf leaves the rate untouched when the file is too short or no WAVE file, so starting
    // from 0 makes the check below fail in that case. The expected rate is four times the input's.
    uint32_t rate = 0;
    const std::vector<float> x = floatsOf(readFile(out), rate);
    ASSERT_EQ(rate, 192000u);
    const Received r = receive(x, rate, 0);
    std::vector<int> af;
    for (const auto& g : r.groups)
        if ((g[1] >> 11) == 0) {
            // Block 3 of a 0A group holds two codes, high byte first; appending them group by
            // group restores the order of transmission.
            af.push_back(g[2] >> 8);
            af.push_back(g[2] & 0xFF);
        }
    ASSERT_GE(af.size(), 12u);
    // 1600 kHz gives 16 + 107 = 123 and 279 kHz gives 1 + 14 = 15. 226 announces two frequencies,
    // 250 comes before each LF/MF code and 205 fills the last pair, so one round takes three
    // groups.
    const std::vector<int> list = {226, 250, 16 + (1600 - 530) / 10, 250, 1 + (279 - 153) / 9, 205};
    // Reception may begin in the middle of the list, so the comparison starts at the first 226. If
    // there is none, start reaches the end and the next assertion fails.
    size_t start = 0;
    while (start < af.size() && af[start] != 226) ++start;
    ASSERT_LT(start + list.size(), af.size());
    // The list has to repeat without a gap to the end: a group dropped by the receiver would shift
    // the later codes by two and show up here.
    for (size_t i = start; i < af.size(); ++i) EXPECT_EQ(af[i], list[(i - start) % list.size()]) << i;
}

}  // namespace
}  // namespace brevant
