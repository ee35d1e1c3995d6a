// The old bass AGC through the console program: loud bass is brought down
// to its soft-knee gain while the mids pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

constexpr int kRate = 44100;

TEST(BassAgcProgram, LoudBassComesOutAtTheSoftKneeGainAndTheMidsPass) {
    TempDir dir("quendra_bass_agc");
    const std::string home = dir.path();
    const std::string exported = resetSettings(home);
    ASSERT_FALSE(exported.empty());
    const std::string s = editSettings(exported, {{"[Pre Compressor Bass]", "Enabled", "1"}});
    writeFile(dir / "bass.bvp", std::vector<uint8_t>(s.begin(), s.end()));

    const double root2 = std::sqrt(2.0);
    const int frames = 20 * kRate;
    std::vector<int16_t> in(2 * static_cast<size_t>(frames));
    for (int t = 0; t < frames; ++t) {
        const double v = 20000.0 * root2 * std::sin(2.0 * std::numbers::pi * 60.0 * t / kRate) +
                         3000.0 * root2 * std::sin(2.0 * std::numbers::pi * 1000.0 * t / kRate);
        in[2 * static_cast<size_t>(t)] = in[2 * static_cast<size_t>(t) + 1] =
            static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
    }
    writeFile(dir / "in.wav", makeWav(in));
    const RunResult r = runQuendra({"-q", "-s", dir / "bass.bvp", dir / "in.wav", dir / "out.wav"}, home);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto out = audioOf(readFile(dir / "out.wav"));
    ASSERT_EQ(out.size(), in.size());

    // The Agc's level is 3.2998314 x the RMS of a stereo sub-block; the
    // target is the main AGC's 35,000 times the relative 1.2.
    const double x = std::trunc(35000.0 * 1.2f) / (2.0 * 3.2998314 * 20000.0);
    const double gain = x * (2.0 - x);
    for (int c = 0; c < 2; ++c) {
        const double bass = toneAmplitude(out, c, kRate, 60.0, 12.0, 19.0) / (20000.0 * root2);
        const double mid = toneAmplitude(out, c, kRate, 1000.0, 12.0, 19.0) / (3000.0 * root2);
        EXPECT_NEAR(20.0 * std::log10(bass / gain), 0.0, 1.0) << "channel " << c;
        EXPECT_NEAR(20.0 * std::log10(mid), 0.0, 0.2) << "channel " << c;
    }
    // The input really is that loud in the bass.
    EXPECT_NEAR(toneAmplitude(in, 0, kRate, 60.0, 12.0, 19.0), 20000.0 * root2, 30.0);
}

}  // namespace
}  // namespace brevant::testing
