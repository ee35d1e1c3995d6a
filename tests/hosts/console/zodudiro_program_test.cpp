// The absolute highs through the console program: pink noise cut at 10 kHz
// comes out with new content in the octave above, the band below unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/fft/fft.h"
#include "tests/hosts/console/console_support.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// One period of 65,536 frames of pink noise from 20 Hz to 10 kHz, nothing
// above, at about -24 dBFS RMS: built bin by bin in double precision.
std::vector<double> pinkBelow10k(unsigned seed) {
    const int N = 65536;
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * kPi);
    std::vector<double> re(N / 2, 0.0), im(N / 2, 0.0);
    double power = 0.0;
    for (int k = 1; k < N / 2; ++k) {
        const double f = static_cast<double>(k) * kRate / N;
        if (f < 20.0 || f > 10000.0) continue;
        const double a = std::sqrt(1000.0 / f), p = phase(gen);
        re[k] = a * std::cos(p);
        im[k] = a * std::sin(p);
        power += a * a / 2.0;
    }
    // Inverse transform through the FFT layer in float, scaled to the level.
    std::vector<float> bins(N + 2, 0.0f), x(N);
    for (int k = 0; k < N / 2; ++k) {
        bins[2 * k] = static_cast<float>(re[k] * N / 2.0);
        bins[2 * k + 1] = static_cast<float>(im[k] * N / 2.0);
    }
    fft_inverse(16, bins.data(), x.data());
    const double gain = 32767.0 * 0.063 / std::sqrt(power);
    std::vector<double> out(N);
    for (int i = 0; i < N; ++i) out[i] = x[i] * gain;
    return out;
}

// Mean power per bin over [lo, hi] Hz of one channel from `fromS` on:
// Hann-windowed 4,096-point segments at hop 2,048.
double density(const std::vector<int16_t>& x, int channel, double fromS, int frames, double lo, double hi) {
    const int N = 4096;
    std::vector<float> seg(N + 2);
    double sum = 0.0;
    int count = 0;
    const int start = static_cast<int>(fromS * kRate);
    for (int s = start; s + N <= start + frames; s += N / 2) {
        for (int i = 0; i < N; ++i)
            seg[i] = static_cast<float>(x[2 * static_cast<size_t>(s + i) + channel] *
                                        (0.5 - 0.5 * std::cos(2.0 * kPi * i / N)));
        fft_forward_inplace(12, seg.data());
        for (int k = 0; k <= N / 2; ++k) {
            const double f = static_cast<double>(k) * kRate / N;
            if (f < lo || f > hi) continue;
            sum += static_cast<double>(seg[2 * k]) * seg[2 * k] +
                   static_cast<double>(seg[2 * k + 1]) * seg[2 * k + 1];
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

double dB(double ratio) {
    return 10.0 * std::log10(std::max(ratio, 1e-30));
}

TEST(ZodudiroVevadProgram, PinkNoiseCutAt10kHzGainsTheOctaveAbove) {
    ASSERT_TRUE(init_fft());
    TempDir dir{"quendra_zvev"};
    const std::string home = dir.path();
    const std::string exported = resetSettings(home);
    ASSERT_FALSE(exported.empty());
    const std::string settings = editSettings(
        exported, {{"[Zodudiro Vevad]", "Highs On=", "1"}, {"[Zodudiro Vevad]", "Threshold (gate)=", "0"}});
    writeFile(dir / "zvev.bvp", std::vector<uint8_t>(settings.begin(), settings.end()));

    const int frames = 6 * kRate;
    const auto left = pinkBelow10k(1), right = pinkBelow10k(2);
    std::vector<int16_t> in(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        in[2 * static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(left[i % left.size()]));
        in[2 * static_cast<size_t>(i) + 1] = static_cast<int16_t>(std::lround(right[i % right.size()]));
    }
    writeFile(dir / "in.wav", makeWav(in));
    const RunResult r = runQuendra({"-q", "-s", dir / "zvev.bvp", dir / "in.wav", dir / "out.wav"}, home);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto out = audioOf(readFile(dir / "out.wav"));
    ASSERT_EQ(out.size(), in.size());

    const int span = 3 * kRate;
    for (int c = 0; c < 2; ++c) {
        const double reference = density(in, c, 2.0, span, 5000.0, 10000.0);
        EXPECT_LT(dB(density(in, c, 2.0, span, 12000.0, 16000.0) / reference), -60.0);
        const double highs = dB(density(out, c, 2.0, span, 12000.0, 16000.0) / reference);
        EXPECT_GE(highs, -25.0) << "channel " << c;
        EXPECT_LE(highs, 0.0) << "channel " << c;
        EXPECT_NEAR(dB(density(out, c, 2.0, span, 100.0, 8000.0) / density(in, c, 2.0, span, 100.0, 8000.0)),
                    0.0, 0.1)
            << "channel " << c;
    }
}

}  // namespace
}  // namespace brevant::testing
