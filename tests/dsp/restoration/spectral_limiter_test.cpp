/*
 * Checks two limiters that hold each bin of a signal to a factor times the magnitude of the same
 * bin in a reference: limit_to_envelope works in place on one packed spectrum,
 * limitSpectrumShortTime on time signals. Expected values come from the double-precision DFT of
 * the test utilities, independent of the platform FFT. The noise is seeded, so each run compares
 * the same bins.
 */
#include "dsp/restoration/spectral_limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/stage/declip_windows.h"
#include "platform/fft/fft.h"
#include "tests/dsp/restoration/restoration_test_util.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

std::vector<float> noise(int n, double amplitude, unsigned seed) {
    std::vector<float> x(n, 0.0f);
    testing::add_noise(x, amplitude, seed);
    return x;
}

// Packed spectrum from a naive DFT.
std::vector<float> packed(const std::vector<std::complex<double>>& X) {
    // Real and imaginary parts alternate, bin k at 2k and 2k + 1: for N = 512 the 257 bins take
    // 514 floats.
    std::vector<float> s(2 * X.size());
    for (size_t k = 0; k < X.size(); ++k) {
        s[2 * k] = static_cast<float>(X[k].real());
        s[2 * k + 1] = static_cast<float>(X[k].imag());
    }
    return s;
}

TEST(BinLimiter, HoldsEveryBinBelowTheReferenceAndLeavesTheOthers) {
    const int N = 512;
    const float f = 0.8f;
    auto x = noise(N, 1000.0, 1), r = noise(N, 1000.0, 2);
    const auto X = testing::naive_dft(x.data(), N);
    const auto R = testing::naive_dft(r.data(), N);
    auto S = packed(X);
    S[2 * 17] = S[2 * 17 + 1] = 0.0f;  // an empty bin stays empty
    auto ref = packed(R);
    ref[2 * 5] = ref[2 * 5 + 1] = 0.0f;  // an empty reference bin removes the signal's
    limit_to_envelope(S.data(), ref.data(), N, f);
    int limited = 0;
    for (int k = 0; k <= N / 2; ++k) {
        // X still holds what bin 17 had before it was cleared in S, so its input magnitude is
        // forced to 0.
        const double in = k == 17 ? 0.0 : std::abs(X[k]);
        const double cap = k == 5 ? 0.0 : f * std::abs(R[k]);
        const double out = std::hypot(S[2 * k], S[2 * k + 1]);
        // A quotient of 0 by 0 would leave NaN here, which fails the exact comparison too.
        if (k == 17) {
            EXPECT_EQ(out, 0.0);
            continue;
        }
        if (in > cap) {
            ++limited;
            EXPECT_NEAR(out, cap, 1e-3 * in + 1e-3) << k;
            // The phase stays.
            if (out > 1.0) {
                EXPECT_NEAR(std::arg(std::complex<double>(S[2 * k], S[2 * k + 1])), std::arg(X[k]), 1e-3);
            }
        } else {
            EXPECT_NEAR(S[2 * k], X[k].real(), 1e-2 + 1e-5 * in) << k;
            EXPECT_NEAR(S[2 * k + 1], X[k].imag(), 1e-2 + 1e-5 * in) << k;
        }
    }
    // Bins 0 .. N/2 take part, Nyquist included.
    EXPECT_GT(limited, 50);
    // With bin 17 skipped, 256 bins are compared; at most 255 may be limited, so the branch for
    // untouched bins runs as well.
    EXPECT_LT(limited, N / 2);
}

struct ShortTime {
    Declip1ChWindows windows;
    std::vector<float> frames = std::vector<float>(4608);
    std::vector<float> work = std::vector<float>(65538);
    ShortTime() {
        EXPECT_TRUE(init_fft());
        windows.buildWindows();
    }
    // `fill` is what the output holds beforehand, so a test can tell written samples from
    // untouched ones.
    std::vector<float> run(int N, const std::vector<float>& p, const std::vector<float>& q, float f,
                           float fill = 0) {
        std::vector<float> out(N, fill);
        limitSpectrumShortTime(frames.data(), N, p.data(), q.data(), out.data(), f, windows.windows[0],
                               work.data());
        return out;
    }
};

TEST(ShortTimeLimiter, WithNothingLimitedGivesTheSignalBack) {
    ShortTime st;
    for (int N : {256, 512, 4096}) {
        auto p = noise(N, 32768.0, 3), q = noise(N, 32768.0, 4);
        // A factor of 1e9 lifts the caps far above the signal's bins, leaving the error of framing
        // and resynthesis, at most about 3.28, edges included.
        auto out = st.run(N, p, q, 1e9f);
        const double worst = testing::max_abs_difference(out.data(), p.data(), 0, N);
        EXPECT_LT(worst, 1e-4 * 32768.0) << N;
    }
}

TEST(ShortTimeLimiter, OneFrameOf256IsOneBinLimit) {
    ShortTime st;
    const int N = 256;
    const float f = 0.5f;
    auto p = noise(N, 1000.0, 5), q = noise(N, 1000.0, 6);
    auto out = st.run(N, p, q, f);
    auto P = testing::naive_dft(p.data(), N);
    const auto Q = testing::naive_dft(q.data(), N);
    for (int k = 0; k <= N / 2; ++k) {
        const double cap = f * std::abs(Q[k]);
        // The real scale keeps the phase, and a magnitude above a cap of 0 or more cannot be a
        // zero divisor.
        if (std::abs(P[k]) > cap) P[k] *= cap / std::abs(P[k]);
    }
    const auto expected = testing::naive_idft(P, N);
    for (int i = 0; i < N; ++i) EXPECT_NEAR(out[i], expected[i], 0.05) << i;
}

TEST(ShortTimeLimiter, BelowOneFrameLeavesTheOutput) {
    ShortTime st;
    auto p = noise(128, 1000.0, 7);
    // A factor of 0 would wipe processed samples, so a surviving 3.0 shows that 128 samples, half
    // a frame, are left alone.
    auto out = st.run(128, p, p, 0.0f, 3.0f);
    for (float v : out) ASSERT_EQ(v, 3.0f);
}

TEST(ShortTimeLimiter, ZeroFactorRemovesTheSignal) {
    ShortTime st;
    const int N = 1024;
    auto p = noise(N, 1000.0, 8);
    auto out = st.run(N, p, p, 0.0f);
    for (float v : out) ASSERT_NEAR(v, 0.0f, 1e-3f);
}

}  // namespace
}  // namespace brevant
