// The declipper's vector loops, and the spectral limit it shares with the
// dequantizer, against the plain loops they replace, bit for bit: random
// spectra and blocks of every length around the vector width, with zeros of
// both signs, bins at the threshold, infinities and non-numbers among them.
#include "dsp/restoration/declip_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dsp/restoration/spectral_limiter.h"

namespace brevant {
namespace {

void plainSoftThreshold(float* X, int bins, float t, float norm, float G) {
    for (int k = 0; k < bins; ++k) {
        const float re = X[2 * k], im = X[2 * k + 1];
        const float m = std::max(std::sqrt(re * re + im * im), 1e-10f);
        const float g = std::min(std::max(1e-10f, m - t) / m / norm, G);
        X[2 * k] = re * g;
        X[2 * k + 1] = im * g;
    }
}

void plainExtremes(const float* x, int from, int to, float& maximum, float& minimum) {
    maximum = 0.0f;
    minimum = 0.0f;
    for (int i = from; i < to; ++i) {
        maximum = std::max(maximum, x[i]);
        minimum = std::min(minimum, x[i]);
    }
}

void plainEnvelopeLimit(float* S, const float* R, int N, float f) {
    for (int k = 0; k <= N / 2; ++k) {
        const float sr = S[2 * k], si = S[2 * k + 1];
        const float m = std::sqrt(sr * sr + si * si);
        if (m == 0.0f) continue;
        const float rr = R[2 * k], ri = R[2 * k + 1];
        const float g = f * std::sqrt(rr * rr + ri * ri) / m;
        if (g < 1.0f) {
            S[2 * k] = sr * g;
            S[2 * k + 1] = si * g;
        }
    }
}

uint32_t bits(float v) {
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// Values of `kind`: 0 programme-like, 1 all at or below 0, 2 special values
// mixed in (signed zeros, tiny, huge, infinities, non-numbers), 3 the
// largest and smallest values early and non-numbers eight places after
// them, and after those (a search must pass over them, not restart).
std::vector<float> values(size_t n, int kind, std::mt19937& rng) {
    std::normal_distribution<float> normal(0.0f, 3000.0f);
    const float special[] = {0.0f,
                             -0.0f,
                             1e-10f,
                             -1e-10f,
                             1e-30f,
                             3e38f,
                             -3e38f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::denorm_min()};
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) {
        x[i] = normal(rng);
        if (kind == 1) x[i] = -std::fabs(x[i]);
        if (kind == 2 && rng() % 5 == 0) x[i] = special[rng() % std::size(special)];
        if (kind == 3 && i >= 8 && (i % 8 == 1 || i % 8 == 2)) x[i] = std::numeric_limits<float>::quiet_NaN();
    }
    if (kind == 3 && n > 2) {
        x[1] = 1e5f;
        x[2] = -1e5f;
    }
    return x;
}

TEST(DeclipKernels, SoftThresholdGivesThePlainLoopsBits) {
    std::mt19937 rng(11);
    struct Case {
        float t, norm, G;
    };
    // A threshold of 0, one near the bins' size, one above every bin; gain
    // caps that bind and that do not.
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f}, {2500.0f, 0.7f, 4.0f}, {1e6f, 0.5f, 1.0f}, {300.0f, 0.95f, 1e9f}};
    for (const int bins : {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 33, 129, 2049}) {
        for (int kind = 0; kind < 4; ++kind) {
            for (const Case& c : cases) {
                SCOPED_TRACE(::testing::Message() << bins << " bins, kind " << kind << ", t " << c.t);
                const std::vector<float> in = values(2 * static_cast<size_t>(bins) + 1, kind, rng);
                std::vector<float> want = in, got = in;
                plainSoftThreshold(want.data(), bins, c.t, c.norm, c.G);
                softThresholdBins(got.data(), bins, c.t, c.norm, c.G);
                for (size_t i = 0; i < in.size(); ++i)
                    ASSERT_EQ(bits(got[i]), bits(want[i])) << "value " << i;
            }
        }
    }
}

TEST(DeclipKernels, EnvelopeLimitGivesThePlainLoopsBits) {
    std::mt19937 rng(13);
    // Spectra of N = 2 to 4096 points (N / 2 + 1 bins); factors that limit
    // most bins, few, and a negative one (every gain below 1).
    for (const int N : {2, 4, 6, 8, 14, 256, 4096}) {
        for (int kind = 0; kind < 4; ++kind) {
            for (const float f : {0.5f, 1.0f, 4.0f, -1.0f}) {
                SCOPED_TRACE(::testing::Message() << N << " points, kind " << kind << ", factor " << f);
                const std::vector<float> in = values(static_cast<size_t>(N) + 3, kind, rng);
                const std::vector<float> ref = values(static_cast<size_t>(N) + 3, kind, rng);
                std::vector<float> want = in, got = in;
                plainEnvelopeLimit(want.data(), ref.data(), N, f);
                limit_to_envelope(got.data(), ref.data(), N, f);
                for (size_t i = 0; i < in.size(); ++i)
                    ASSERT_EQ(bits(got[i]), bits(want[i])) << "value " << i;
            }
        }
    }
}

TEST(DeclipKernels, ExtremesGiveThePlainLoopsBits) {
    std::mt19937 rng(12);
    for (const int n : {0, 1, 7, 8, 9, 15, 16, 17, 64, 4096}) {
        for (int kind = 0; kind < 4; ++kind) {
            for (const int from : {0, 1, 3}) {
                SCOPED_TRACE(::testing::Message() << n << " samples from " << from << ", kind " << kind);
                const std::vector<float> x = values(static_cast<size_t>(n + from + 3), kind, rng);
                float wantMax, wantMin, gotMax, gotMin;
                plainExtremes(x.data(), from, from + n, wantMax, wantMin);
                rangeExtremes(x.data(), from, from + n, gotMax, gotMin);
                EXPECT_EQ(bits(gotMax), bits(wantMax));
                EXPECT_EQ(bits(gotMin), bits(wantMin));
            }
        }
    }
    // An empty or reversed range gives 0 and 0.
    const float one = 1.0f;
    float mx = 5.0f, mn = 5.0f;
    rangeExtremes(&one, 1, 0, mx, mn);
    EXPECT_EQ(bits(mx), bits(0.0f));
    EXPECT_EQ(bits(mn), bits(0.0f));
}

}  // namespace
}  // namespace brevant
