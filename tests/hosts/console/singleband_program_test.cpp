// The single-band compressor's follower through the console program: a tone
// whose peaks stay below the threshold is raised to the maximum volume.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

constexpr int kRate = 44100;

TEST(SinglebandProgram, ToneBelowTheThresholdRisesToTheMaximumVolume) {
    TempDir dir("quendra_singleband");
    const std::string home = dir.path();
    const std::string exported = resetSettings(home);
    ASSERT_FALSE(exported.empty());
    const std::string s = editSettings(exported, {{"[Singleband Compressor]", "Enabled", "1"},
                                                  {"[Singleband Compressor]", "Maximum volume", "2.5"}});
    writeFile(dir / "sb.bvp", std::vector<uint8_t>(s.begin(), s.end()));

    // 4,000 RMS: at 2.5 times the peaks are still below the threshold 32767.
    const double root2 = std::sqrt(2.0);
    const int frames = 20 * kRate;
    std::vector<int16_t> in(2 * static_cast<size_t>(frames));
    for (int t = 0; t < frames; ++t) {
        const double v = 4000.0 * root2 * std::sin(2.0 * std::numbers::pi * 1000.0 * t / kRate);
        in[2 * static_cast<size_t>(t)] = in[2 * static_cast<size_t>(t) + 1] =
            static_cast<int16_t>(std::lround(v));
    }
    writeFile(dir / "in.wav", makeWav(in));
    const RunResult r = runQuendra({"-q", "-s", dir / "sb.bvp", dir / "in.wav", dir / "out.wav"}, home);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto out = audioOf(readFile(dir / "out.wav"));
    ASSERT_EQ(out.size(), in.size());

    for (int c = 0; c < 2; ++c) {
        // Below the threshold the gain settles at the maximum volume.
        const double gain = toneAmplitude(out, c, kRate, 1000.0, 12.0, 19.0) / (4000.0 * root2);
        EXPECT_NEAR(20.0 * std::log10(gain / 2.5), 0.0, 0.2) << "channel " << c;
    }
}

}  // namespace
}  // namespace brevant::testing
