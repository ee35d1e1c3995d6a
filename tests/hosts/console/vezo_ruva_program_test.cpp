// The bass harmonics generator through the program: two bass tones gain
// their difference tone below them, and with neither path on the output is
// the same as with the stage off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"

namespace brevant {
namespace {

using namespace brevant::testing;

constexpr int kRate = 44100;
constexpr double kTone = 6000.0;

// in.wav through quendra with the reset settings and `edits`.
std::vector<int16_t> runWith(const TempHome& home, const std::string& reset,
                             const std::vector<SettingsEdit>& edits) {
    const std::string text = editSettings(reset, edits);
    writeFile(home.path + "/edited.bvp", std::vector<uint8_t>(text.begin(), text.end()));
    const RunResult r = runQuendra(
        {"-q", "-s", home.path + "/edited.bvp", home.path + "/in.wav", home.path + "/out.wav"}, home.path);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return audioOf(readFile(home.path + "/out.wav"));
}

TEST(VezoRuvaProgram, BassTonesGainTheirDifferenceTone) {
    TempHome home;
    const std::string reset = resetSettings(home.path);
    ASSERT_FALSE(reset.empty());
    std::vector<int16_t> in;
    for (int i = 0; i < 8 * kRate; ++i) {
        const double x = kTone * std::sin(2 * M_PI * 100.0 * i / kRate) +
                         kTone * std::sin(2 * M_PI * 150.0 * i / kRate + 0.4);
        in.push_back(static_cast<int16_t>(std::lround(x)));
        in.push_back(static_cast<int16_t>(std::lround(x)));
    }
    writeFile(home.path + "/in.wav", makeWav(in));
    auto run = [&](const char* stage, const char* path1) {
        return runWith(home, reset,
                       {{"[Vezo Ruva]", "Enabled=", stage},
                        {"[Vezo Ruva]", "Enabled 1=", path1},
                        {"[Vezo Ruva]", "Enabled 2=", "0"},
                        {"[Vezo Ruva]", "Peak frequency 1=", "50"},
                        {"[Vezo Ruva]", "Voice start freq 1=", "300"},
                        {"[Vezo Ruva]", "Allow voice rumble 1=", "1"}});
    };
    const std::vector<int16_t> off = run("0", "1");
    const std::vector<int16_t> on = run("1", "1");
    const std::vector<int16_t> none = run("1", "0");
    ASSERT_EQ(off.size(), in.size());
    ASSERT_EQ(on.size(), in.size());
    EXPECT_EQ(none, off);
    for (int c = 0; c < 2; ++c) {
        const double before = toneAmplitude(off, c, kRate, 50.0, 2.0, 7.0);
        const double after = toneAmplitude(on, c, kRate, 50.0, 2.0, 7.0);
        EXPECT_LT(20 * std::log10(before / kTone + 1e-12), -60.0) << c;
        EXPECT_GT(20 * std::log10(after / kTone), -40.0) << c;
    }
}

// "All bass/highs effects Enabled" off: the bass harmonics, the treble
// enhancement and the bass boost all stand still, whatever their own switches.
TEST(VezoRuvaProgram, TheBassAndHighsMasterSwitchStopsItsStages) {
    TempHome home;
    const std::string reset = resetSettings(home.path);
    ASSERT_FALSE(reset.empty());
    std::vector<int16_t> in;
    for (int i = 0; i < 6 * kRate; ++i) {
        const double x = kTone * std::sin(2 * M_PI * 100.0 * i / kRate) +
                         kTone * std::sin(2 * M_PI * 150.0 * i / kRate + 0.4) +
                         0.3 * kTone * std::sin(2 * M_PI * 5000.0 * i / kRate);
        in.push_back(static_cast<int16_t>(std::lround(x)));
        in.push_back(static_cast<int16_t>(std::lround(x)));
    }
    writeFile(home.path + "/in.wav", makeWav(in));
    auto run = [&](const char* master, const char* stages) {
        return runWith(home, reset,
                       {{"[Vezo Ruva]", "All bass/highs effects Enabled=", master},
                        {"[Vezo Ruva]", "Enabled=", stages},
                        {"[Vezo Ruva]", "Enabled 1=", stages},
                        {"[Zodudiro Vevad]", "Highs On=", stages},
                        {"[Bass Boost]", "Enabled=", stages},
                        {"[Bass Boost]", "Strength=", "1"}});
    };
    const std::vector<int16_t> off = run("1", "0");
    const std::vector<int16_t> on = run("1", "1");
    const std::vector<int16_t> masterOff = run("0", "1");
    ASSERT_EQ(off.size(), in.size());
    EXPECT_NE(on, off);
    EXPECT_EQ(masterOff, off);
}

}  // namespace
}  // namespace brevant
