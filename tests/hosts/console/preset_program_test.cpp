// The console's -p option and its start-up preset, through the quendra
// program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/console/preset_option.h"
#include "presets/preset_application.h"
#include "presets/preset_library.h"
#include "presets/preset_menu.h"
#include "tests/hosts/console/console_support.h"
#include "tests/hosts/console/whole_chain_support.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

// The value of `key` in `section` of a settings text; "" when missing.
std::string valueIn(const std::string& text, const std::string& section, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inside = line == section;
            continue;
        }
        if (inside && line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    }
    return "";
}

float floatIn(const std::string& text, const std::string& section, const std::string& key) {
    return std::strtof(valueIn(text, section, key).c_str(), nullptr);
}

std::string readText(const std::string& path) {
    const auto bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// An entry whose list its library lacks (here a library without lists):
// the listing marks it, and the listed line with the mark chooses it as its
// own text does; with the built-in data the same entry carries no mark.
TEST(PresetOption, AnEntryWithoutDataIsListedMarkedAndChosenByThatLine) {
    const std::string web = "WEB/DAB/HD RADIO STATIONS";
    const std::string entry = "Station sound 001-07";
    const PresetLibrary noLists;
    PresetMenu menu(false);
    int group = -1, item = -1;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(console::readPresetOption(menu, "-p", "web", group, item), 1);
    std::string listing = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(listing.find("  " + web + "/" + entry + "\n"), std::string::npos) << listing;

    menu.library = &noLists;
    group = item = -1;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(console::readPresetOption(menu, "-p", "web", group, item), 1);
    listing = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(listing.find("  " + web + "/" + entry + console::kNoDataMark + "\n"), std::string::npos)
        << listing;
    for (const std::string& typed :
         {web + "/" + entry + console::kNoDataMark, "web/" + entry + console::kNoDataMark, "web/" + entry}) {
        group = item = -1;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(console::readPresetOption(menu, "-p", typed.c_str(), group, item), -1) << typed;
        const std::string said = ::testing::internal::GetCapturedStderr();
        ASSERT_GE(group, 0) << typed << "\n" << said;
        ASSERT_GE(item, 0) << typed << "\n" << said;
        EXPECT_EQ(menu.group(group)->name, web);
        EXPECT_EQ(menu.item(group, item)->text, entry) << typed;
        EXPECT_TRUE(presetDataMissing(menu, group, item));
    }
}

class PresetProgramTest : public ::testing::Test {
protected:
    TempDir dir{"quendra-presets"};
    std::string home() const { return dir.path(); }
};

TEST_F(PresetProgramTest, SelectionListingsAndStops) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const std::string us = "FM RADIO STATIONS - US (75 \xb5s)";
    const Case cases[] = {
        {{"-p"},
         1,
         {"-p: No preset name specified, listing all preset categories.\n\n  GENERIC PRESETS/\n",
          "  AM RADIO STATIONS/\n\nTo select a preset", "FM Transmitter Extreme (US, Stereo)\n"},
         {}},
        {{"-p", "-q"}, 1, {"listing all preset categories"}, {}},
        {{"--preset", "/"},
         1,
         {"--preset: No preset name specified", "  AM RADIO STATIONS/\n"},
         {"To select a preset"}},
        {{"-p", "75"},
         1,
         {"Preset name not specified; listing all presets in category.\n",
          "  " + us + "/Station sound 007-01 (75 \xb5s)\n"},
         {"BS412", "EUROPE", "  " + us + "/\n", "/@", "(no data yet)"}},
        {{"-p", "am"},
         1,
         {"  AM RADIO STATIONS/AM Transmitter - Europe\n"},
         {"(no data yet)", "/@", "REDUCED"}},
        {{"-p", "fm/x"},
         1,
         {"Category name is ambiguous. Use -p without arguments to get a list of\navailable presets.\n"
          "Match: FM RADIO STATIONS - EUROPE (50 \xb5s)\nMatch: " +
          us + " - Aborting\n"},
         {}},
        {{"-p", "75/002-23", "-p", "75/002-23"},
         1,
         {"Match: " + us + "\nMatch: " + us + " - Aborting\n"},
         {}},
        {{"-p", "am/transmitter - europe"},
         1,
         {"Category AM RADIO STATIONS:\nPreset name is ambiguous.",
          "Match: AM Transmitter - Europe\nMatch: AM Transmitter - Europe - More bass - Aborting\n"},
         {}},
        // A whole entry text chooses it even where it lies inside others;
        // the listed text with its mark does too.
        {{"-p", "am/am transmitter - europe", "-x", "out.ini"},
         0,
         {"\nusing preset AM RADIO STATIONS/AM Transmitter - Europe\n"},
         {"ambiguous"}},
        {{"-q", "-p", "75/002-23", "-x", "out.ini"}, 0, {}, {"no data yet", "using preset"}},
        // A listed line given back whole, where the group's name holds "/".
        {{"-p", "WEB/DAB/HD RADIO STATIONS/Station sound 001-07", "-x", "out.ini"},
         0,
         {"\nusing preset WEB/DAB/HD RADIO STATIONS/Station sound 001-07\n"},
         {"using settings from"}},
        {{"-p", "web/dab/hd radio stations/"},
         1,
         {"Preset name not specified;", "  WEB/DAB/HD RADIO STATIONS/Station sound 001-07\n"},
         {"GENERIC"}},
        // A name that chooses nothing stops: running on other settings would pass for success.
        {{"-p", "nosuchgroup/x", "-x", "out.ini"},
         1,
         {"Error: -p: No preset matches nosuchgroup/x\nUse -p without arguments"},
         {"using settings from", "using preset"}},
        {{"-q", "-p", "75/no such preset", "-x", "out.ini"},
         1,
         {"Error: -p: No preset matches 75/no such preset\n"},
         {"using settings from", "using preset"}},
        // Accented letters match exactly; the micro sign typed in UTF-8 is not the names' byte.
        {{"-p", "é/x", "-x", "out.ini"}, 1, {"Error: -p: No preset matches"}, {"using preset"}},
        {{"-p", "75/Station sound 002-23 (75 \xc2\xb5s)", "-x", "out.ini"},
         1,
         {"Error: -p: No preset matches"},
         {"using preset"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        for (auto& a : args)
            if (a == "out.ini") a = dir / "out.ini";
        const RunResult r = runQuendra(args, home());
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(r.exitCode, c.code) << line << "\n" << r.err;
        for (const auto& t : c.present) EXPECT_NE(r.err.find(t), std::string::npos) << line << "\n" << r.err;
        for (const auto& t : c.absent) EXPECT_EQ(r.err.find(t), std::string::npos) << line << "\n" << r.err;
    }
}

// Without a settings file the program starts from the generic preset: its
// category baseline and the soft closing values.
TEST_F(PresetProgramTest, StartsFromTheGenericPresetWithoutSettings) {
    const RunResult r = runQuendra({"-x", dir / "start.ini"}, home());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string text = readText(dir / "start.ini");
    EXPECT_FLOAT_EQ(floatIn(text, "[Common]", "Post amplifier"), 0.92f);
    EXPECT_EQ(valueIn(text, "[Final Limiter]", "Enabled"), "1");
    EXPECT_FLOAT_EQ(floatIn(text, "[Final Limiter]", "Pre-amp"), 0.4f);
    EXPECT_EQ(valueIn(text, "[Common]", "Hard limit output"), "0");
    EXPECT_EQ(valueIn(text, "[Phase Rotator]", "Enabled"), "0");
    EXPECT_EQ(valueIn(text, "[FM Transmitter]", "Enabled"), "0");
}

// A chosen preset's engine values arrive in the settings the program runs
// with: the AM transmitter entries' output filter and transmitter switches.
TEST_F(PresetProgramTest, AmPresetsReachTheSettings) {
    struct Case {
        std::string entry;
        float lowpass;
        const char* am;
    };
    const Case cases[] = {{"am/AM Transmitter - Europe", 4500.0f, "1"},
                          {"am/AM Transmitter - North America", 10000.0f, "1"},
                          {"am/Soft AM Transmitter - Europe", 4500.0f, "0"}};
    for (const Case& c : cases) {
        const RunResult r = runQuendra({"-q", "-p", c.entry, "-x", dir / "am.ini"}, home());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string text = readText(dir / "am.ini");
        EXPECT_FLOAT_EQ(floatIn(text, "[Output Filter]", "Lowpass filter"), c.lowpass) << c.entry;
        EXPECT_EQ(valueIn(text, "[Output Filter]", "Enabled"), "1") << c.entry;
        EXPECT_EQ(valueIn(text, "[AM Transmitter]", "AM Enabled"), c.am) << c.entry;
        EXPECT_FLOAT_EQ(floatIn(text, "[Common]", "Pre amplifier"), 40.0f) << c.entry;
    }
}

// An FM US entry turns the transmitter and its 75 us pre-emphasis on.
TEST_F(PresetProgramTest, FmUsPresetSetsThePreEmphasis) {
    const RunResult r = runQuendra({"-q", "-p", "75/001-07", "-x", dir / "fm.ini"}, home());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string text = readText(dir / "fm.ini");
    EXPECT_EQ(valueIn(text, "[FM Transmitter]", "Enabled"), "1");
    EXPECT_EQ(valueIn(text, "[FM Transmitter]", "Pre-emphasize"), "1");
    EXPECT_EQ(valueIn(text, "[FM Transmitter]", "Pre-emphasis time"), "75");
    EXPECT_FLOAT_EQ(floatIn(text, "[BS412]", "Input amplification"), 0.31f);

    // Its exported settings sound the same as the preset: the pre-emphasis
    // runs at 75 us from the file as well.
    writeFile(dir / "in.wav", makeWav(programme(44100, 1.0)));
    const RunResult p = runQuendra({"-q", "-p", "75/001-07", dir / "in.wav", dir / "p.wav"}, home());
    const RunResult s = runQuendra({"-q", "-s", dir / "fm.ini", dir / "in.wav", dir / "s.wav"}, home());
    ASSERT_EQ(p.exitCode, 0) << p.err;
    ASSERT_EQ(s.exitCode, 0) << s.err;
    EXPECT_TRUE(readFile(dir / "p.wav") == readFile(dir / "s.wav"));
}

// Every entry that carries preset data, on mono noise, a hard-clipped sine
// and a left-only tone: both channels sound and stay in phase and in balance,
// no long run sticks at full scale, and the left-only tone stays left, or
// reaches both channels alike where the entry downmixes to mono.  ("Stereo
// Delay" adds the delayed side inverted to the right channel, so a hard-left
// tone shows there some 16 dB down until its width switch-off has run.)
TEST_F(PresetProgramTest, PresetsWithDataKeepTheirChannels) {
    constexpr int kRate = 44100;
    constexpr double kPi = 3.14159265358979323846;
    const int seg = kRate * 3 / 2;
    std::vector<int16_t> in;
    uint32_t noise = 12345;
    auto white = [&] {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<double>(noise >> 8) / double(1u << 24) * 2.0 - 1.0;
    };
    // White noise at -20 dBFS RMS (uniform: RMS = peak / sqrt 3).
    const double noisePeak = 0.1 * std::sqrt(3.0) * 32767.0;
    for (int i = 0; i < seg; ++i) {
        const auto v = static_cast<int16_t>(std::lround(noisePeak * white()));
        in.push_back(v);
        in.push_back(v);
    }
    const double clipAt = 32767.0 * std::pow(10.0, -6.0 / 20.0);
    for (int i = 0; i < seg; ++i) {
        const double x = std::clamp(32767.0 * std::sin(2.0 * kPi * 440.0 * i / kRate), -clipAt, clipAt);
        const auto v = static_cast<int16_t>(std::lround(x));
        in.push_back(v);
        in.push_back(v);
    }
    for (int i = 0; i < seg; ++i) {
        in.push_back(static_cast<int16_t>(
            std::lround(0.1 * std::sqrt(2.0) * 32767.0 * std::sin(2.0 * kPi * 1000.0 * i / kRate))));
        in.push_back(0);
    }
    writeFile(dir / "in.wav", makeWav(in));

    struct Case {
        const char* entry;
        bool mono;
    };
    const Case cases[] = {
        {"generic/Constant volume, increased stereo", false},
        {"generic/Same but reduced noise", false},
        {"generic/Microphone voice processing", false},
        {"generic/002-23", false},
        {"generic/001-07", false},
        {"generic/040-02", false},
        {"generic/039-06", false},
        {"web/002-23", false},
        {"web/001-07", false},
        {"web/040-02", false},
        {"web/039-06", false},
        {"50/001-07", false},
        {"75/001-07", false},
        {"am/AM Transmitter - Europe", true},
        {"am/AM Transmitter - Europe - More bass", true},
        {"am/AM Transmitter - North America", true},
        {"am/AM Transmitter - North America - More bass", true},
        {"am/Soft AM Transmitter - Europe", false},
        {"am/Soft AM Transmitter - North America", true},
    };
    auto db = [](double v) { return 20.0 * std::log10(std::max(v, 1e-9)); };
    for (const Case& c : cases) {
        const RunResult r = runQuendra({"-q", "-p", c.entry, dir / "in.wav", dir / "out.wav"}, home());
        ASSERT_EQ(r.exitCode, 0) << c.entry << "\n" << r.err;
        const std::vector<int16_t> y = audioOf(readFile(dir / "out.wav"));
        ASSERT_EQ(y.size(), in.size()) << c.entry;

        // The second half of the noise.
        double el = 0, er = 0, elr = 0;
        for (int i = seg / 2; i < seg; ++i) {
            const double l = y[2 * size_t(i)], rr = y[2 * size_t(i) + 1];
            el += l * l;
            er += rr * rr;
            elr += l * rr;
        }
        const double n = seg - seg / 2;
        const double lDb = db(std::sqrt(el / n) / 32768.0), rDb = db(std::sqrt(er / n) / 32768.0);
        EXPECT_GT(lDb, -50.0) << c.entry;
        EXPECT_GT(rDb, -50.0) << c.entry;
        EXPECT_NEAR(lDb, rDb, 1.0) << c.entry;
        EXPECT_GT(elr / std::sqrt(el * er + 1e-30), 0.9) << c.entry;

        size_t run = 0, longest = 0;
        for (const int16_t v : y) {
            run = (v >= 32766 || v <= -32767) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        EXPECT_LE(longest, 8u) << c.entry;

        // The last second of the left-only tone.
        const double left = toneAmplitude(y, 0, kRate, 1000.0, 3.5, 4.5);
        const double right = toneAmplitude(y, 1, kRate, 1000.0, 3.5, 4.5);
        EXPECT_GT(db(left / 32768.0), -50.0) << c.entry;
        if (c.mono)
            EXPECT_NEAR(db(right / left), 0.0, 0.1) << c.entry;
        else
            EXPECT_LT(db(right / left), -10.0) << c.entry;
    }
}

}  // namespace
}  // namespace brevant::testing
