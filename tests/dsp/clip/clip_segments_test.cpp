/*
 * Checks buildSegmentCeilings, which cuts the part's clean block into overlapping windowed
 * segments and writes one row of per-bin ceilings for each. setBlock supplies the noise and
 * windowFor the window; both must run before the build, and a test may then alter the block in
 * place. The tests cover the number and ends of the rows, the weighting of each bin against a
 * double-precision DFT, the spread above a tone and the bass floor. The row area starts at -1,
 * which no magnitude can be, so untouched floats stay recognizable.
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

namespace brevant {
namespace {

struct SegmentCeilings : ::testing::Test {
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
    void SetUp() override {
        clip = std::make_unique<Clip>(&settings, Clip::kChainJob);
        p = &clip->parts[0];
        p->attachBlock(owned.context());
        area.assign(static_cast<size_t>(Clip1Ch::kRows) * Clip1Ch::kRowFloats, -1.0f);
        spectrum.assign(4104, 0.0f);
        // A weight or gain of 1 leaves a bin's magnitude as it is; 2049 entries are enough for the
        // half spectrum of 4096 points.
        ones.assign(2049, 1.0f);
    }
    void setBlock(int order, float rate, unsigned seed) {
        p->setFftOrder(order);
        p->sampleRate = rate;
        std::mt19937 rng(seed);
        std::normal_distribution<double> g(0.0, 4000.0);
        clean.assign(static_cast<size_t>(1) << order, 0.0f);
        for (float& x : clean) x = static_cast<float>(g(rng));
        // The part keeps only this pointer, so clean must not be resized except through here,
        // where the pointer is set again.
        p->cleanBlock = clean.data();
    }
    void windowFor(int L, int overlap) {
        window.assign(L, 0.0f);
        make_normalized_window(window.data(), L, overlap, false);
        for (float& w : window) w = std::sqrt(w);
    }
    // The stride depends on L, so L has to be the length the area was built with; the default fits
    // only rows of 256.
    const float* row(int s, int L = 256) const {
        return area.data() + static_cast<size_t>(Clip1Ch::rowFloats(L)) * s;
    }
    ClipSettings settings;
    std::unique_ptr<Clip> clip;
    Clip1Ch* p = nullptr;
    OwnedStageContext owned{false};
    std::vector<float> area, spectrum, ones, clean, window;
};

TEST_F(SegmentCeilings, SegmentsCoverTheBlockAndEndAtZero) {
    struct Case {
        int order, L, overlap, segments;
    };
    // The segment count is (N - L) / (L - overlap) + 1: for order 10, L = 256 and overlap 64 that
    // is 768 / 192 + 1 = 5.
    const Case cases[] = {
        {10, 256, 128, 7}, {10, 256, 64, 5}, {12, 256, 128, 31}, {12, 1024, 512, 7}, {10, 1024, 512, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.L);
        SCOPED_TRACE(c.overlap);
        setBlock(c.order, 48000.0f, 5);
        windowFor(c.L, c.overlap);
        std::fill(area.begin(), area.end(), -1.0f);
        const int order = c.L == 256 ? 8 : 10;
        p->buildSegmentCeilings(spectrum.data(), order, c.L, c.overlap, window.data(), area.data(),
                                ones.data(), ones.data(), 1.0f, false, 1.0f);
        for (int s = 0; s < c.segments; ++s) {
            EXPECT_GT(row(s, c.L)[0], 0.0f) << s;
            // Floats L and L + 1 are the pair of the top bin, L / 2, whose ceiling is zero.
            EXPECT_EQ(row(s, c.L)[c.L], 0.0f) << s;
            EXPECT_EQ(row(s, c.L)[c.L + 1], 0.0f) << s;
        }
        // The row after the last segment must still hold the fill value.
        EXPECT_EQ(row(c.segments, c.L)[0], -1.0f);
    }
}

// |DFT| of the windowed segment at p, in double.
std::vector<double> segment_magnitudes(const std::vector<float>& x, int p, int L, int overlap,
                                       const float* w) {
    const int N = static_cast<int>(x.size());
    std::vector<double> seg(L);
    for (int i = 0; i < L; ++i) {
        double v = x[p + i];
        // The fades apply only where a neighbouring segment overlaps: the block's first segment
        // has no fade in and its last no fade out. The middle of the window is not applied at all.
        if (i < overlap && p > 0) v *= w[i];
        if (i >= L - overlap && p < N - L) v *= w[i];
        seg[i] = v;
    }
    std::vector<double> m(L / 2 + 1);
    for (int k = 0; k <= L / 2; ++k) {
        std::complex<double> s = 0;
        for (int i = 0; i < L; ++i) s += seg[i] * std::polar(1.0, -2 * std::numbers::pi * k * i / L);
        m[k] = std::abs(s);
    }
    return m;
}

TEST_F(SegmentCeilings, WithoutSpreadEachBinIsItsWeightedMagnitude) {
    setBlock(10, 48000.0f, 9);
    const int L = 256, overlap = 128;
    windowFor(L, overlap);
    p->dirtyBass = 0.5f;
    p->dirtyMids = 0.2f;
    std::vector<float> dirty(129), gains(129);
    // The bass and mids amounts must be set before this call, which works them into the weights;
    // 0.3 is the amount for the highs.
    p->buildDirtyWeights(dirty.data(), L, 0.3f);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(0.5f, 1.5f);
    // Gains that differ from bin to bin expose a gain that is skipped or taken from the wrong bin.
    for (float& g : gains) g = u(rng);
    for (bool final : {false, true}) {
        SCOPED_TRACE(final);
        p->finalClipperStep = final;
        const double F = final ? 2.0 : 1.5;
        p->buildSegmentCeilings(spectrum.data(), 8, L, overlap, window.data(), area.data(), dirty.data(),
                                gains.data(), static_cast<float>(F), false, 0.0f);
        // The first, a middle and the last of the 7 segments, so both block edges with their
        // missing fades are covered.
        for (int s : {0, 3, 6}) {
            const std::vector<double> m =
                segment_magnitudes(clean, s * (L - overlap), L, overlap, window.data());
            const double top = *std::max_element(m.begin(), m.end());
            for (int k = 0; k < L / 2; ++k) {
                const double f = k * 48000.0 / L;
                // Low, mid and high shares cross over linearly and sum to 1. Bin 1 lies at 187.5
                // Hz: low is 162.5 * 0.005 = 0.8125, mid 0.1875, high 0, so the weight is 1 +
                // 0.40625 + 0.0375 = 1.44375.
                const double low = f < 150 ? 1 : f < 350 ? (350 - f) * 0.005 : 0;
                const double mid = f < 150    ? 0
                                   : f < 350  ? 1 - low
                                   : f < 3000 ? 1
                                   : f < 5000 ? (5000 - f) * 0.0005
                                              : 0;
                const double high = 1 - low - mid;
                const double weight = 1 + 0.5 * low + 0.2 * mid + 0.3 * high;
                // In the final step weights and gains drop out and just the factor 2 remains.
                // Otherwise the factor scales only the part of the weight above 1: for bin 1,
                // 0.44375 * 1.5 + 1 = 1.665625 times gain and magnitude.
                const double want = final ? F * m[k] : ((weight - 1) * F + 1) * gains[k] * m[k];
                // The tolerance follows the segment's strongest bin, since rounding in a float FFT
                // spreads from it into weak bins.
                EXPECT_NEAR(row(s)[2 * k], want, 1e-5 * top * F) << s << " " << k;
                EXPECT_EQ(row(s)[2 * k + 1], row(s)[2 * k]);
            }
        }
    }
}

// The upward walk carries a tone's ceiling to the bins above it; below the
// part limit the downward walk, which starts at the limit, takes that spread
// back off.
TEST_F(SegmentCeilings, SpreadAboveAToneStopsBelowThePartLimit) {
    setBlock(10, 48000.0f, 9);
    const int L = 256, overlap = 128, P = 120;
    windowFor(L, overlap);
    // The noise falls to about 40 rms under a tone of 8000. Bin 120 is 22500 Hz and makes 60 whole
    // cycles per hop of 128, so the tone sits on a bin centre with the same phase in every
    // segment.
    for (size_t i = 0; i < clean.size(); ++i)
        clean[i] =
            0.01f * clean[i] +
            static_cast<float>(8000.0 * std::sin(2 * std::numbers::pi * P * static_cast<double>(i) / L));
    p->partLimitOn = 1;
    float above[2] = {};
    for (int c = 0; c < 2; ++c) {
        p->partLimit = c == 0 ? 20000 : 23500;  // bin 106, below the tone; bin 125, above it
        std::fill(area.begin(), area.end(), -1.0f);
        p->buildSegmentCeilings(spectrum.data(), 8, L, overlap, window.data(), area.data(), ones.data(),
                                ones.data(), 1.0f, false, 1.0f);
        const float* r = row(3);
        EXPECT_EQ(*std::max_element(r + 2 * 100, r + 2 * 128), r[2 * P]);
        // Bin 122 lies above the limit in the first case and below it in the second, so only the
        // first keeps the spread.
        above[c] = r[2 * (P + 2)];
        if (c == 0) {
            // The upward walk passes on at least 121 / 256, about 0.47, of the ceiling one bin
            // below.
            EXPECT_GE(above[c], 1.0f * (static_cast<float>(P + 1) * (1.0f / L)) * r[2 * (P + 1)]);
        }
        EXPECT_GT(r[2 * 127], 0.0f);
    }
    EXPECT_LT(above[1], 0.5f * above[0]);
}

TEST_F(SegmentCeilings, BassFloorStaysInsideTheSegment) {
    // An 8 kHz chain rate: the harmonics of the floor reach past the segment's top bin.
    struct Case {
        float harmonic;
        int order;
    };
    for (const Case& c : {Case{400.0f, 10}, Case{0.0f, 10}, Case{0.0f, 8}, Case{150.0f, 8}}) {
        SCOPED_TRACE(c.harmonic);
        SCOPED_TRACE(c.order);
        const float harmonic = c.harmonic;
        setBlock(c.order, 8000.0f, 2);
        // Order 10 gives 7 segments and order 8 a single one; with several segments the floor may
        // reach one bin further.
        const int segments = ((1 << c.order) - 256) / 128 + 1, more = c.order > 8 ? 1 : 0;
        const int L = 256;
        windowFor(L, 128);
        p->bassShapeStrength = 1.0f;
        p->bassShapeMaxHarmonic = harmonic;
        p->buildSegmentCeilings(spectrum.data(), 8, L, 128, window.data(), area.data(), ones.data(),
                                ones.data(), 1.0f, false, 0.5f);
        // The second build overwrites the same rows, so the result without the floor is copied
        // first. Only the flag differs between the two calls, hence any change comes from the
        // floor.
        const std::vector<float> plain(area.begin(), area.begin() + segments * Clip1Ch::rowFloats(L));
        p->buildSegmentCeilings(spectrum.data(), 8, L, 128, window.data(), area.data(), ones.data(),
                                ones.data(), 1.0f, true, 0.5f);
        // The last bin of the floor. For 400 Hz the added width is 0 and 400 * 256 / 8000 = 12.8
        // gives 12 + 1 = 13; for 150 Hz it is 25 Hz and 175 * 256 / 8000 = 5.6 gives 5.
        const int J =
            std::min(static_cast<int>(
                         (harmonic + std::min(40.0f * std::max(0.0f, 1.0f - 0.0025f * harmonic), harmonic)) *
                         L / 8000.0f) +
                         more,
                     128);
        for (int s = 0; s < segments; ++s) {
            for (int k = 0; k <= 128; ++k) {
                const float got = row(s)[2 * k],
                            was = plain[static_cast<size_t>(Clip1Ch::rowFloats(L)) * s + 2 * k];
                ASSERT_TRUE(std::isfinite(got)) << s << " " << k;
                EXPECT_GE(got, was) << s << " " << k;
                // Seven bins past J may still change; for 400 Hz everything above bin 20 must
                // match the plain build exactly.
                if (k > std::min(J + 7, 128)) {
                    EXPECT_EQ(got, was) << s << " " << k;
                }
            }
            // Past the row's top bin nothing is written.
            EXPECT_EQ(row(s)[258], -1.0f);
        }
    }
}

}  // namespace
}  // namespace brevant
