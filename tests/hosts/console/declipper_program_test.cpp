// The declipper through the console program: clipped tones in, their peaks
// rebuilt in the output file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

TEST(DeclipperProgram, ClippedTonesComeOutWithTheirPeaksRebuilt) {
    TempDir dir{"quendra_declip"};
    const std::string home = dir.path();
    const std::string exported = resetSettings(home);
    ASSERT_FALSE(exported.empty());
    const std::string settings = editSettings(exported, {{"[Declipper]", "Enabled=", "1"}});
    writeFile(dir / "declip.bvp", std::vector<uint8_t>(settings.begin(), settings.end()));

    // 441 Hz left, 997 Hz right, at -3 dBFS, clipped at -6 dBFS.
    const int frames = 4 * kRate;
    const double peak = 32767.0 * std::pow(10.0, -3.0 / 20.0);
    const double clip = 32767.0 * std::pow(10.0, -6.0 / 20.0);
    const double hz[2] = {441.0, 997.0};
    std::vector<double> clean(2 * static_cast<size_t>(frames));
    std::vector<int16_t> in(clean.size());
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            const double v = peak * std::sin(2.0 * kPi * hz[c] * i / kRate);
            clean[2 * static_cast<size_t>(i) + c] = v;
            in[2 * static_cast<size_t>(i) + c] =
                static_cast<int16_t>(std::lround(std::clamp(v, -clip, clip)));
        }
    writeFile(dir / "in.wav", makeWav(in));
    const RunResult r = runQuendra({"-q", "-s", dir / "declip.bvp", dir / "in.wav", dir / "out.wav"}, home);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto out = audioOf(readFile(dir / "out.wav"));
    ASSERT_EQ(out.size(), in.size());

    for (int c = 0; c < 2; ++c) {
        double before = 0.0, after = 0.0;
        int top = 0;
        for (int i = kRate / 2; i < frames - kRate / 2; ++i) {
            const size_t k = 2 * static_cast<size_t>(i) + c;
            if (std::fabs(clean[k]) <= clip) continue;
            before += (in[k] - clean[k]) * (in[k] - clean[k]);
            after += (out[k] - clean[k]) * (out[k] - clean[k]);
            top = std::max(top, std::abs(static_cast<int>(out[k])));
        }
        ASSERT_GT(before, 0.0);
        EXPECT_LE(10.0 * std::log10(std::max(after, 1e-9) / before), -6.0) << "channel " << c;
        EXPECT_GE(top, 1.2 * clip) << "channel " << c;
    }
}

}  // namespace
}  // namespace brevant::testing
