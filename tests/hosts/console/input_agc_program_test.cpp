// The input AGC through the console program: a tone that drops by 20 dB and
// comes back leaves at the AGC's target level.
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

double rmsOf(const std::vector<int16_t>& x, int channel, double fromS, double toS) {
    const size_t from = static_cast<size_t>(fromS * kRate), to = static_cast<size_t>(toS * kRate);
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += double(x[2 * i + channel]) * x[2 * i + channel];
    return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(InputAgcProgram, ToneComesOutAtTheTargetBeforeAndAfterALevelDrop) {
    TempDir dir("quendra_agc");
    const std::string home = dir.path();
    const std::string exported = resetSettings(home);
    ASSERT_FALSE(exported.empty());
    const std::string s = editSettings(exported, {{"[Pre Compressor]", "Enabled", "1"},
                                                  {"[Pre Compressor]", "Number of AGC bands", "1"},
                                                  {"[Pre Compressor]", "Drive", "10"},
                                                  {"[Pre Compressor]", "Allow louder female voices", "0"}});
    ASSERT_NE(s.find("Number of AGC bands=1"), std::string::npos);
    writeFile(dir / "agc.bvp", std::vector<uint8_t>(s.begin(), s.end()));

    // 10 s at 16,400 RMS, 60 s at 1,640, 10 s at 16,400.
    const int frames = 80 * kRate;
    std::vector<int16_t> in(2 * static_cast<size_t>(frames));
    for (int t = 0; t < frames; ++t) {
        const double rms = (t < 10 * kRate || t >= 70 * kRate) ? 16400.0 : 1640.0;
        const double v = rms * std::sqrt(2.0) * std::sin(2.0 * std::numbers::pi * 1000.0 * t / kRate);
        in[2 * static_cast<size_t>(t)] = in[2 * static_cast<size_t>(t) + 1] =
            static_cast<int16_t>(std::lround(v));
    }
    writeFile(dir / "in.wav", makeWav(in));
    const RunResult r = runQuendra({"-q", "-s", dir / "agc.bvp", dir / "in.wav", dir / "out.wav"}, home);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto out = audioOf(readFile(dir / "out.wav"));
    ASSERT_EQ(out.size(), in.size());

    // The band AGC's target: 1.2 x "Maximum volume - Band 1" (35,000) over
    // the level factor of its detector.
    const double target = 1.2 * 35000.0 / 3.2998314;
    const double spans[][2] = {{5.0, 10.0}, {62.0, 70.0}, {75.0, 80.0}};
    for (const auto& span : spans) {
        for (int c = 0; c < 2; ++c) {
            const double db = 20.0 * std::log10(rmsOf(out, c, span[0], span[1]) / target);
            EXPECT_GE(db, -1.0) << span[0] << " .. " << span[1] << " s, channel " << c;
            EXPECT_LE(db, 1.5) << span[0] << " .. " << span[1] << " s, channel " << c;
        }
    }
    // Off, the tone passes at its own level.
    EXPECT_NEAR(rmsOf(in, 0, 62.0, 70.0), 1640.0, 5.0);
}

}  // namespace
}  // namespace brevant::testing
