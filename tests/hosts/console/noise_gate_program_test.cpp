// The noise gate's thresholds through the console program: a settings file
// turns the gate on, and the verbose report shows what the passes derived;
// an export after the load keeps one Hear switch on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"

namespace brevant::testing {
namespace {

// Each test writes a settings file into a temporary home, runs the console program on it and
// requires exit code 0 before it looks at any result. The threshold test then reads the captured
// error text, and the Hear test reads the exported file back. Of the two text helpers, this one
// returns the rest of the line from the first match, without its newline, or "" when the text is
// absent, so a missing report line fails the comparison.
std::string lineAfter(const std::string& text, const std::string& start) {
    const size_t at = text.find(start);
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
}

// The search resumes one character after each match, so overlapping matches count too.
int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// For band 7 in the second case, 327.68 x 2 x 1 / 8 = 81.92; a total of 0 gives 0, which the floor
// raises to 0.1.
TEST(NoiseGateProgram, VerboseReportShowsTheDerivedThresholds) {
    TempHome home;
    ASSERT_FALSE(home.path.empty());
    struct Case {
        const char* name;
        std::string levels;
        std::string thresholds;
    };
    // max(0.1, 327.68 x total x band / 8)
    const Case cases[] = {
        {"total 1, bands 0.5", "Noise level=1\r\n", "20.48 20.48 20.48 20.48 20.48 20.48 20.48"},
        {"total 2, bands 0.5 and 1", "Noise level=2\r\nRelative noise gate level - Band 7=1\r\n",
         "40.96 40.96 40.96 40.96 40.96 40.96 81.92"},
        {"total 0", "Noise level=0\r\n", "0.10 0.10 0.10 0.10 0.10 0.10 0.10"},
    };
    for (const Case& c : cases) {
        std::string file = "[Noise Gate]\r\nEnabled=1\r\n" + c.levels;
        for (int b = 1; b <= 6; ++b)
            file += "Relative noise gate level - Band " + std::to_string(b) + "=0.5\r\n";
        // Band 7 gets the default only when the case has not set it, so the key appears once in
        // the file.
        if (c.levels.find("Band 7") == std::string::npos)
            file += "Relative noise gate level - Band 7=0.5\r\n";
        writeFile(home.path + "/gate.bvp", std::vector<uint8_t>(file.begin(), file.end()));
        const RunResult r =
            runQuendra({"-q", "-v", "-s", home.path + "/gate.bvp", "-x", home.path + "/out.bvp"}, home.path);
        ASSERT_EQ(r.exitCode, 0) << c.name << "\n" << r.err;
        // Comparing the whole line also catches a missing, extra or reordered band.
        EXPECT_EQ(lineAfter(r.err, "NOISE GATE THRESHOLDS:"), "NOISE GATE THRESHOLDS: " + c.thresholds)
            << c.name << "\n"
            << r.err;
    }
    // With the gate off there is no such line.
    const std::string off = "[Noise Gate]\r\nEnabled=0\r\n";
    writeFile(home.path + "/off.bvp", std::vector<uint8_t>(off.begin(), off.end()));
    const RunResult r =
        runQuendra({"-q", "-v", "-s", home.path + "/off.bvp", "-x", home.path + "/out.bvp"}, home.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("NOISE GATE THRESHOLDS"), std::string::npos) << r.err;
}

TEST(NoiseGateProgram, ExportAfterALoadKeepsOneHearSwitchOn) {
    TempHome home;
    ASSERT_FALSE(home.path.empty());
    const std::string file =
        "[Noise Gate]\r\nHear=1\r\n[Pre Compressor]\r\nHear=1\r\n[Equalizer]\r\nHear=1\r\n";
    writeFile(home.path + "/hear.bvp", std::vector<uint8_t>(file.begin(), file.end()));
    const RunResult r =
        runQuendra({"-q", "-s", home.path + "/hear.bvp", "-x", home.path + "/out.bvp"}, home.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> bytes = readFile(home.path + "/out.bvp");
    const std::string exported(bytes.begin(), bytes.end());
    // The leading newline ties the match to the start of a line, so a longer key ending in Hear is
    // not counted. Which section keeps its switch is left open.
    EXPECT_EQ(countOf(exported, "\nHear=1"), 1) << exported.substr(0, 2000);
}

}  // namespace
}  // namespace brevant::testing
