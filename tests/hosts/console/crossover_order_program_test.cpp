// Crossed crossovers and filter corners in a settings file through the
// console program: the export holds them ordered and the verbose report
// shows the ordered values the engine runs with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"

namespace brevant::testing {
namespace {

// Gives the program a settings file whose frequencies fall where they should rise, then looks for
// the ordered numbers in two places: the exported file, searched with valueIn, and the report on
// standard error, searched with lineAfter. Both helpers return an empty string when the text is
// absent, so a missing entry shows up as a failed comparison.
std::string lineAfter(const std::string& text, const std::string& start) {
    const size_t at = text.find(start);
    if (at == std::string::npos) return "";
    return text.substr(at, text.find_first_of("\r\n", at) - at);
}

// The value of `key` in `section` of a settings text; "" when absent.
std::string valueIn(const std::string& text, const std::string& section, const std::string& key) {
    const size_t head = text.find("[" + section + "]");
    if (head == std::string::npos) return "";
    const size_t end = text.find("\n[", head);
    // The leading newline and the "=" make the whole key match, so "band 1" cannot hit "band 10".
    // A match past the next line that starts with "[" belongs to a later section and counts as
    // absent.
    const size_t at = text.find("\n" + key + "=", head);
    if (at == std::string::npos || (end != std::string::npos && at > end)) return "";
    const size_t from = at + key.size() + 2;
    return text.substr(from, text.find_first_of("\r\n", from) - from);
}

TEST(CrossoverOrderProgram, CrossedValuesAreExportedAndRunOrdered) {
    TempHome home;
    ASSERT_FALSE(home.path.empty());
    const std::string file =
        "[Multiband Compressor 3]\r\nEnabled=1\r\nNumber of bands=5\r\nCenter frequency band 1=500\r\n"
        "Center frequency band 2=150\r\nCenter frequency band 3=860\r\n"
        "[Stereo Delay]\r\nEnabled=1\r\nHighpass start frequency=300\r\nHighpass stop frequency=100\r\n";
    writeFile(home.path + "/crossed.bvp", std::vector<uint8_t>(file.begin(), file.end()));
    const RunResult r =
        runQuendra({"-q", "-v", "-s", home.path + "/crossed.bvp", "-x", home.path + "/out.bvp"}, home.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> bytes = readFile(home.path + "/out.bvp");
    const std::string exported(bytes.begin(), bytes.end());
    // The earlier value is lowered to the later one, not exchanged with it: 500, 150, 860 becomes
    // 150, 150, 860, where a swap would leave 500 in band 2.
    EXPECT_EQ(valueIn(exported, "Multiband Compressor 3", "Center frequency band 1"), "150");
    EXPECT_EQ(valueIn(exported, "Multiband Compressor 3", "Center frequency band 2"), "150");
    EXPECT_EQ(valueIn(exported, "Multiband Compressor 3", "Center frequency band 3"), "860");
    EXPECT_EQ(valueIn(exported, "Stereo Delay", "Highpass start frequency"), "100");
    EXPECT_EQ(valueIn(exported, "Stereo Delay", "Highpass stop frequency"), "100");
    const std::string crossovers = lineAfter(r.err, "MULTIBAND 3 CROSSOVERS:");
    EXPECT_EQ(crossovers.substr(0, std::string("MULTIBAND 3 CROSSOVERS: 150 150 860").size()),
              "MULTIBAND 3 CROSSOVERS: 150 150 860")
        << r.err;
    // 46 is the length of the expected text, so the two must change together.
    EXPECT_EQ(lineAfter(r.err, "STEREO DELAY BANDPASS:").substr(0, 46),
              "STEREO DELAY BANDPASS: highpass 100-100 Hz, lo")
        << r.err;
}

}  // namespace
}  // namespace brevant::testing
