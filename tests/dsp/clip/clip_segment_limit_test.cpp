/*
 * Checks the two steps that hold a spectrum under its ceilings: segmentLimit, which limits a block
 * in overlapping windowed segments and writes the rebuilt signal, and spreadCeiling, which widens
 * peaks of the part's spectral ceiling in place. Ceilings are stored as two equal floats per bin,
 * matching the real and imaginary parts. The tests compare against magnitudes from a separate DFT,
 * against the input itself, or against a copy of the ceiling taken before the call. The FFT order
 * has to be set before either step runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/clip/clip.h"
#include "engine/settings/clip_settings.h"
#include "engine/stage/stage_context.h"
#include "engine/stage/windows.h"
#include "platform/fft/fft.h"
#include "tests/dsp/clip/dft_magnitudes.h"

namespace brevant {
namespace {

struct SegmentLimit : ::testing::Test {
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
    void SetUp() override {
        clip = std::make_unique<Clip>(&settings, Clip::kChainJob);
        p = &clip->parts[0];
        p->attachBlock(owned.context());
        p->sampleRate = 48000.0f;
        ceilings.assign(static_cast<size_t>(Clip1Ch::kRows) * Clip1Ch::kRowFloats, 1e12f);
        scratch.assign(4104, 0.0f);
    }
    std::vector<float> noise(int n, unsigned seed) {
        std::mt19937 rng(seed);
        std::normal_distribution<double> g(0.0, 3000.0);
        // The 8 extra floats stay zero and lie outside the block of n samples.
        std::vector<float> v(n + 8, 0.0f);
        for (int i = 0; i < n; ++i) v[i] = static_cast<float>(g(rng));
        return v;
    }
    // Each overlap is windowed twice, before and after limiting, so the root makes the two passes
    // multiply back to the normalized window and neighbouring segments add up to the input.
    std::vector<float> sqrtWindow(int L, int overlap) {
        std::vector<float> w(L);
        make_normalized_window(w.data(), L, overlap, false);
        for (float& x : w) x = std::sqrt(x);
        return w;
    }
    ClipSettings settings;
    std::unique_ptr<Clip> clip;
    Clip1Ch* p = nullptr;
    OwnedStageContext owned{false};
    std::vector<float> ceilings, scratch;
};

using testing::dftMagnitudes;

TEST_F(SegmentLimit, OneSegmentEndsAtOrBelowItsCeiling) {
    // Order 8 gives a block of 256 samples, exactly one segment. It has no neighbour to fade into,
    // which is why the magnitudes of the unwindowed input can serve as reference.
    p->setFftOrder(8);
    const std::vector<float> x = noise(256, 1);
    const std::vector<double> before = dftMagnitudes(x.data(), 256);
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(0.2, 1.5);
    // With the factor 1.1 the effective limits run from 0.22 to 1.65 times a bin's own magnitude,
    // so some bins must be cut and others left alone. A bin of 1000 with a draw of 0.5 gets the
    // ceiling 500 and may end at 550.
    for (int k = 0; k <= 128; ++k)
        ceilings[2 * k] = ceilings[2 * k + 1] = static_cast<float>(u(rng) * before[k]);
    const float factor = 1.1f;
    std::vector<float> y(256 + 8, 0.0f);
    const std::vector<float> w = sqrtWindow(256, 128);
    p->segmentLimit(scratch.data(), 8, 256, 128, x.data(), y.data(), factor, w.data(), ceilings.data());
    const std::vector<double> after = dftMagnitudes(y.data(), 256);
    for (int k = 0; k <= 128; ++k) {
        const double limit = static_cast<double>(ceilings[2 * k]) * factor;
        // The slack is 1/2048 of the limit, about 0.05 percent, plus a small absolute term for
        // bins near zero.
        EXPECT_LE(after[k], limit * (1 + std::ldexp(1.0, -11)) + 1e-3) << k;
        // Bins under their limit keep their magnitude.
        if (before[k] < 0.99 * limit) {
            EXPECT_NEAR(after[k], before[k], 1e-3 * before[k] + 1e-2) << k;
        }
    }
}

TEST_F(SegmentLimit, OverlappingSegmentsRebuildTheBlockOrScaleIt) {
    struct Case {
        int order, L, overlap;
    };
    // The hop L - overlap divides N - L in each case, so the last segment ends with the block: 7
    // segments, then 3840 / 192 + 1 = 21, then 7.
    for (const Case& c : {Case{10, 256, 128}, Case{12, 256, 64}, Case{12, 1024, 512}}) {
        SCOPED_TRACE(c.L);
        SCOPED_TRACE(c.overlap);
        p->setFftOrder(c.order);
        const int N = 1 << c.order;
        const std::vector<float> x = noise(N, 3);
        const std::vector<float> w = sqrtWindow(c.L, c.overlap);
        std::vector<float> y(N + 8, 0.0f);
        std::fill(ceilings.begin(), ceilings.end(), 1e12f);
        p->segmentLimit(scratch.data(), c.L == 256 ? 8 : 10, c.L, c.overlap, x.data(), y.data(), 1.0f,
                        w.data(), ceilings.data());
        double err = 0, power = 0;
        for (int i = 0; i < N; ++i) {
            err += (static_cast<double>(y[i]) - x[i]) * (static_cast<double>(y[i]) - x[i]);
            power += static_cast<double>(x[i]) * x[i];
        }
        EXPECT_LT(10 * std::log10(err / power), -100.0);
        // Ceilings far below the programme take every bin down to them.
        std::fill(ceilings.begin(), ceilings.end(), 100.0f);
        // y still holds the rebuilt noise of about 3000 rms, so the bound below also fails if
        // segmentLimit adds to its output instead of replacing it.
        p->segmentLimit(scratch.data(), c.L == 256 ? 8 : 10, c.L, c.overlap, x.data(), y.data(), 1.0f,
                        w.data(), ceilings.data());
        double out = 0;
        for (int i = 0; i < N; ++i) out += static_cast<double>(y[i]) * y[i];
        // Per segment at most sqrt(L/2 + 1) x 100 / L rms, windowed twice over the overlap.
        EXPECT_LT(std::sqrt(out / N), 2.0 * 100.0 * std::sqrt(c.L / 2.0 + 1) / c.L);
    }
}

TEST_F(SegmentLimit, CeilingSpreadOnlyRaisesAndOnlyWhereAsked) {
    p->setFftOrder(12);
    auto fill = [&] {
        // The two peaks lie on either side of 3000 Hz: bins are 11.72 Hz apart, so bin 1000 is
        // near 11.7 kHz and bin 40 near 470 Hz.
        std::fill(std::begin(p->spectralCeiling), std::end(p->spectralCeiling), 100.0f);
        p->spectralCeiling[2 * 1000] = p->spectralCeiling[2 * 1000 + 1] = 1e6f;
        p->spectralCeiling[2 * 40] = p->spectralCeiling[2 * 40 + 1] = 1e6f;
    };
    struct Case {
        int pass;
        bool early;
        bool changes;
        bool lowsChange;
    };
    const Case cases[] = {{0, true, false, false}, {3, true, false, false},  {2, false, false, false},
                          {2, true, true, false},  {4, true, true, false},   {11, false, true, true},
                          {13, true, true, true},  {14, false, false, false}};
    // The first bin of the highs, rounded to a multiple of 8: 256 + 4 = 260, and 260 / 8 * 8 =
    // 256, which is 3000 Hz.
    const int e = ((3000 * 4096 / 48000 + 4) / 8) * 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pass);
        // The spread works in place, so each case needs the flat ceiling with its two peaks again.
        fill();
        const std::vector<float> before(std::begin(p->spectralCeiling), std::end(p->spectralCeiling));
        p->smoothHighsEarly = c.early;
        p->spreadCeiling(c.pass);
        bool changed = false, lowsChanged = false;
        for (int b = 0; b <= 2048; ++b) {
            const float now = p->spectralCeiling[2 * b];
            EXPECT_GE(now, before[2 * b]) << b;
            EXPECT_EQ(p->spectralCeiling[2 * b + 1], now) << b;
            changed |= now != before[2 * b];
            // Where only the highs may spread, the peak at bin 40 has to stay a single bin even
            // though the one at bin 1000 widens.
            if (b < e) lowsChanged |= now != before[2 * b];
        }
        EXPECT_EQ(changed, c.changes);
        EXPECT_EQ(lowsChanged, c.lowsChange);
        if (c.changes) {
            // A peak spreads to its neighbours, falling away from it.
            EXPECT_GT(p->spectralCeiling[2 * 1001], 100.0f);
            EXPECT_LT(p->spectralCeiling[2 * 1001], 1e6f);
            EXPECT_GE(p->spectralCeiling[2 * 1001], p->spectralCeiling[2 * 1010]);
        }
    }
}

}  // namespace
}  // namespace brevant
