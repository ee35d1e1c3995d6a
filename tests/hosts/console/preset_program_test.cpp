// The console's -p option and its start-up preset, through the quendra
// program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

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
          "  " + us + "/Station sound 002-23 (75 \xb5s) (no data yet)\n"},
         {"BS412", "EUROPE", "  " + us + "/\n", "/@"}},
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
        {{"-p", "75/Station sound 002-23 (75 \xb5s) (no data yet)", "-x", "out.ini"},
         0,
         {"\nusing preset " + us + "/Station sound 002-23 (75 \xb5s)\n",
          "Note: this preset has no data yet; only its category settings are applied.\n"},
         {}},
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

}  // namespace
}  // namespace brevant::testing
