// The program's output emphasis: with the FM or AM pre-emphasis on, the
// output is flat when the transmitter takes flat audio and keeps the
// pre-emphasis when the output is meant to carry it ("Output is
// pre-emphasized", the stereo encoder, "Pre-emphasized AM output"), also
// with the composite forced.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/support/emphasis_response.h"

namespace brevant {
namespace {

using namespace brevant::testing;

TEST(OutputEmphasisProgram, TheOutputKeepsThePreemphasisWhenItIsMeantTo) {
    TempHome home;
    const std::string reset = resetSettings(home.path);
    ASSERT_FALSE(reset.empty());
    constexpr int kRate = 44100;
    constexpr double kAmplitude = 3000.0;
    std::vector<int16_t> in;
    for (int i = 0; i < 2 * kRate; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const auto v = static_cast<int16_t>(
            std::lround(kAmplitude * (std::sin(2 * M_PI * 1000 * t) + std::sin(2 * M_PI * 10000 * t))));
        in.push_back(v);
        in.push_back(v);
    }
    writeFile(home.path + "/in.wav", makeWav(in));
    const char* fm = "[FM Transmitter]";
    const char* am = "[AM Transmitter]";
    const double nrscPoleUs = 1e6 / (2 * M_PI * 8700.0);
    struct Case {
        const char* what;
        std::vector<SettingsEdit> edits;
        double zeroUs, poleUs;  // the output's emphasis (0: flat)
    };
    const Case cases[] = {
        {"FM to a transmitter", {{fm, "Enabled=", "1"}, {fm, "Pre-emphasize=", "1"}}, 0, 0},
        // The console has no output to send to: a forced composite does not
        // route the output by the signal selection.
        {"FM to a transmitter, composite forced",
         {{fm, "Enabled=", "1"},
          {fm, "Pre-emphasize=", "1"},
          {fm, "Calculate FM signal even if no FM high samplerate output is generated=", "1"}},
         0,
         0},
        {"FM, output pre-emphasized",
         {{fm, "Enabled=", "1"}, {fm, "Pre-emphasize=", "1"}, {fm, "Output is pre-emphasized=", "1"}},
         50,
         0},
        {"FM 75 us, stereo encoder",
         {{fm, "Enabled=", "1"},
          {fm, "Pre-emphasize=", "1"},
          {fm, "Pre-emphasis time=", "75"},
          {fm, "Stereo encoder enabled=", "1"}},
         75,
         0},
        {"AM NRSC to a transmitter",
         {{am, "AM Enabled=", "1"},
          {am, "AM modified 75us Pre-emphasis=", "1"},
          {am, "AM lowpass enabled=", "0"},
          {am, "Pre-emphasized AM output=", "0"}},
         0,
         0},
        {"AM NRSC, output pre-emphasized",
         {{am, "AM Enabled=", "1"},
          {am, "AM modified 75us Pre-emphasis=", "1"},
          {am, "AM lowpass enabled=", "0"},
          {am, "Pre-emphasized AM output=", "1"}},
         75,
         nrscPoleUs},
    };
    for (const Case& c : cases) {
        const std::vector<int16_t> out = runOnInput(home.path, editSettings(reset, c.edits));
        ASSERT_EQ(out.size(), in.size()) << c.what;
        for (double hz : {1000.0, 10000.0}) {
            const double level = 20.0 * std::log10(toneAmplitude(out, 0, kRate, hz, 0.5, 1.9) / kAmplitude);
            const double want = c.zeroUs > 0 ? emphasisDb(hz, c.zeroUs, c.poleUs) : 0.0;
            EXPECT_NEAR(level, want, 0.15) << c.what << ", " << hz << " Hz";
        }
    }
}

}  // namespace
}  // namespace brevant
