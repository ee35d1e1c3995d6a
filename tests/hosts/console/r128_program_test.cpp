// Two-pass loudness through the program with the FM chain on (stereo
// encoder, RDS, composite clipping with extra loudness, the multiband
// compressor): the written output at the target, measured by libebur128.
#include <ebur128.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/hosts/console/whole_chain_support.h"

namespace brevant {
namespace {

using namespace brevant::testing;

double integratedLoudness(const std::vector<int16_t>& x, int rate) {
    ebur128_state* st = ebur128_init(2, static_cast<unsigned>(rate), EBUR128_MODE_I);
    ebur128_add_frames_short(st, x.data(), x.size() / 2);
    double l = 0.0;
    ebur128_loudness_global(st, &l);
    ebur128_destroy(&st);
    return l;
}

// Over a neutral path, or the defaults with the AGC as well.
class R128Program : public ::testing::TestWithParam<bool> {};

TEST_P(R128Program, TheFmChainComesOutAtTheTarget) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    const std::vector<SettingsEdit> neutral = {{"[FM Transmitter]", "Enabled=", "1"},
                                               {"[FM Transmitter]", "Stereo encoder enabled=", "1"},
                                               {"[FM Transmitter]", "RDS encoder enabled=", "1"},
                                               {"[BS412]", "Use composite clipping=", "1"},
                                               {"[Common]", "Extra loudness - Enabled=", "1"},
                                               {"[Multiband Compressor 3]", "Enabled=", "1"}};
    std::string text;
    if (GetParam())
        text = changeSettings(exported, fmChain());
    else
        text = editSettings(exported, neutral);
    writeFile(home.path + "/fm.bvp", std::vector<uint8_t>(text.begin(), text.end()));
    constexpr int kRate = 44100;
    // Programme-like noise: bursts and pauses of speech-like level, a tone.
    std::mt19937 rng(17);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<int16_t> in;
    for (int i = 0; i < 10 * kRate; ++i) {
        const double a = (i / (kRate / 4)) % 3 == 0 ? 600.0 : 3000.0;
        const double tone = 1500.0 * std::sin(2.0 * M_PI * 220.0 * i / kRate);
        for (int c = 0; c < 2; ++c)
            in.push_back(
                static_cast<int16_t>(std::lround(std::clamp(a * noise(rng) + tone, -32767.0, 32767.0))));
    }
    writeFile(home.path + "/in.wav", makeWav(in));
    const RunResult r = runQuendra(
        {"-1", "-q", "-s", home.path + "/fm.bvp", home.path + "/in.wav", home.path + "/out.wav"}, home.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<int16_t> out = audioOf(readFile(home.path + "/out.wav"));
    ASSERT_EQ(out.size(), in.size());
    // The default precision is 0.1 dB; the dither adds a little.
    EXPECT_NEAR(integratedLoudness(out, kRate), -23.0, 0.12) << r.err;
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutAgc, R128Program, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "DefaultsWithAgc" : "NeutralPath";
                         });

}  // namespace
}  // namespace brevant
