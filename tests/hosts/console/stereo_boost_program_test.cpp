// The stereo boost through the quendra program: a settings file that turns
// it on widens a tone's side by the ratio of the width stage's two gain
// computers and leaves its mid.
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

// Amplitude of the `hz` component of channel `c` (interleaved stereo words)
// over whole periods in [from, to).
double toneAmplitude(const std::vector<double>& x, int from, int to, double hz) {
    const double periods = std::floor((to - from) * hz / kRate);
    to = from + static_cast<int>(std::lround(periods * kRate / hz));
    double s = 0.0, c = 0.0;
    for (int t = from; t < to; ++t) {
        const double a = 2 * std::numbers::pi * hz * t / kRate;
        s += x[static_cast<size_t>(t)] * std::sin(a);
        c += x[static_cast<size_t>(t)] * std::cos(a);
    }
    return 2.0 * std::hypot(s, c) / (to - from);
}

struct MidSide {
    double mid, side;
};

MidSide midSide(const std::vector<int16_t>& words, int from, int to, double hz) {
    const size_t frames = words.size() / 2;
    std::vector<double> mid(frames), side(frames);
    for (size_t i = 0; i < frames; ++i) {
        mid[i] = 0.5 * (double(words[2 * i]) + words[2 * i + 1]);
        side[i] = 0.5 * (double(words[2 * i]) - words[2 * i + 1]);
    }
    return {toneAmplitude(mid, from, to, hz), toneAmplitude(side, from, to, hz)};
}

TEST(StereoBoostProgram, ATonesSideComesOutWiderAndItsMidStays) {
    TempDir dir("quendra");
    ASSERT_TRUE(dir.ok());
    const std::string exported = resetSettings(dir.path());
    ASSERT_FALSE(exported.empty());
    // Mid 8,000 and side 800 at 950 Hz: in the flat part of the five-band
    // stage's band 3, whose level is the sum of the ten-band record's
    // levels of its bands 5 and 6.
    const int frames = 4 * kRate;
    const double hz = 950.0;
    std::vector<int16_t> in(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double s = std::sin(2 * std::numbers::pi * hz * i / kRate);
        in[2 * static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(8800.0 * s));
        in[2 * static_cast<size_t>(i) + 1] = static_cast<int16_t>(std::lround(7200.0 * s));
    }
    writeFile(dir / "in.wav", makeWav(in));
    const int from = frames / 2, to = frames - kRate / 4;
    const MidSide original = midSide(in, from, to, hz);
    for (bool boost : {false, true}) {
        std::vector<SettingsEdit> edits = {{"[Stereo]", "Enabled=", "1"}};
        if (boost) edits.push_back({"[Stereo]", "Stereo Boost Enabled=", "1"});
        const std::string s = editSettings(exported, edits);
        writeFile(dir / "boost.bvp", std::vector<uint8_t>(s.begin(), s.end()));
        const RunResult r =
            runQuendra({"-q", "-s", dir / "boost.bvp", dir / "in.wav", dir / "out.wav"}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto out = audioOf(readFile(dir / "out.wav"));
        ASSERT_EQ(out.size(), in.size());
        const MidSide m = midSide(out, from, to, hz);
        EXPECT_NEAR(20.0 * std::log10(m.mid / original.mid), 0.0, 0.5) << boost;
        const double widening = m.side / original.side;
        if (boost) {
            // The gain computers settle at (32768 + T) / (32768 r + T) = 2.72
            // for T = 13,900 and r = 0.1.
            EXPECT_GE(widening, 2.0);
            EXPECT_LE(widening, 3.1);
        } else {
            EXPECT_NEAR(widening, 1.0, 0.01);
        }
    }
}

}  // namespace
}  // namespace brevant::testing
