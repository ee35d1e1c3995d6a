/*
 * Runs the spectral step of a clip part on noise blocks and checks the block it leaves in the
 * part's work blocks. A fixture builds the part with its windows and with ceilings too high to
 * limit, then each test fills work block 0, sets the part's fields and calls the step. The step
 * returns the index of the work block holding the result. One test compares magnitudes bin by bin
 * against random ceilings; the other lifts the ceilings and expects the input back.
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

struct PassStep : ::testing::Test {
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
    void SetUp() override {
        clip = std::make_unique<Clip>(&settings, Clip::kChainJob);
        p = &clip->parts[0];
        p->attachBlock(owned.context());
        p->sampleRate = 48000.0f;
        scratch.assign(4104, 0.0f);
        // The square root lets two applications of a window multiply to the normalised one, whose
        // neighbours sum to one at hop L / 2.
        for (auto [w, L] : {std::pair{p->segmentWindow256, 256}, std::pair{p->segmentWindow1024, 1024}}) {
            make_normalized_window(w, L, L / 2, false);
            for (int i = 0; i < L; ++i) w[i] = std::sqrt(w[i]);
        }
        // Replaces the -1 and 0 a chain clip's part starts with, so segment steps pass the signal
        // unless a test lowers a row.
        std::fill(std::begin(p->segmentCeilings256), std::end(p->segmentCeilings256), 1e12f);
        std::fill(std::begin(p->segmentCeilings1024), std::end(p->segmentCeilings1024), 1e12f);
    }
    // Sets the order before filling the 1 << order samples; a fixed seed gives the same noise on
    // each run.
    void block(int order, unsigned seed) {
        p->setFftOrder(order);
        std::mt19937 rng(seed);
        std::normal_distribution<double> g(0.0, 3000.0);
        for (int i = 0; i < (1 << order); ++i) p->workBlocks[0][i] = static_cast<float>(g(rng));
    }
    ClipSettings settings;
    std::unique_ptr<Clip> clip;
    Clip1Ch* p = nullptr;
    OwnedStageContext owned{false};
    std::vector<float> scratch;
};

using testing::dftMagnitudes;

TEST_F(PassStep, EveryBinEndsAtOrBelowItsCeilingTimesTheFactor) {
    struct Case {
        int i, n;
        bool efficiency;
        double factor;
    };
    const Case cases[] = {
        {0, 4, false, 1.0}, {2, 4, true, 1.05}, {3, 4, true, 1.2}, {1, 4, true, 1.0}, {20, 24, false, 1.03}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.i);
        block(10, 7);
        const int N = 1024;
        const std::vector<double> before = dftMagnitudes(p->workBlocks[0], N);
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> u(0.3, 1.2);
        for (int k = 0; k <= N / 2; ++k) {
            // Both floats of a bin's pair get the same ceiling, 0.3 to 1.2 times its magnitude, so
            // some bins need limiting and others do not.
            p->spectralCeiling[2 * k] = p->spectralCeiling[2 * k + 1] =
                static_cast<float>(u(rng) * before[k]);
        }
        p->efficiencyActive = c.efficiency;
        // With zero segment passes the result stays in block 0.
        const int k = p->passSpectralStep(scratch.data(), c.i, 0, c.n, 512, 128, 0, false, 0.0f, true);
        EXPECT_EQ(k, 0);
        const std::vector<double> after = dftMagnitudes(p->workBlocks[0], N);
        int limited = 0;
        for (int b = 1; b <= N / 2; ++b) {
            const double limit = p->spectralCeiling[2 * b] * c.factor;
            EXPECT_LE(after[b], limit * (1 + std::ldexp(1.0, -11)) + 1e-3) << b;
            limited += before[b] > limit;
        }
        // Guards against an empty check: at factor 1.2 a bin exceeds its limit when the draw is
        // below 0.833, about 300 of 512 bins.
        EXPECT_GT(limited, 50);
        // The DC bin is kept.
        EXPECT_NEAR(after[0], before[0], 1e-3 * before[0] + 1e-2);
    }
}

TEST_F(PassStep, SegmentStepsRunAtTheirOrdersAndAlternateTheBlocks) {
    struct Case {
        int order, i, segmentPasses, mediumSteps;
        bool small, final;
        int result;
    };
    const Case cases[] = {
        {10, 0, 4, 4, false, false, 0},  // no segments at order 10
        {10, 0, 4, 4, true, false, 1},   // unless asked
        {11, 0, 4, 4, false, false, 1},  // 256-point only
        {12, 0, 4, 4, false, false, 0},  // both
        {12, 2, 4, 2, false, false, 1},  // past the medium steps
        {12, 4, 4, 8, false, false, 0},  // past the segment passes
        {12, 0, 4, 4, false, true, 0},   // final step: only the last segment pass limits
        {12, 3, 4, 4, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.order << " " << c.i << " " << c.final);
        block(c.order, 5);
        const int N = 1 << c.order;
        std::fill(std::begin(p->spectralCeiling), std::end(p->spectralCeiling), 1e12f);
        p->smallFilter1024 = c.small;
        p->finalClipperStep = c.final;
        p->mediumFilteringSteps = c.mediumSteps;
        // Copied first, as the step may overwrite block 0.
        const std::vector<float> x(p->workBlocks[0], p->workBlocks[0] + N);
        // One segment step leaves the result in block 1 and two bring it back to block 0, so a 0
        // can mean none or both.
        const int k =
            p->passSpectralStep(scratch.data(), c.i, 0, 8, 512, 128, c.segmentPasses, false, 0.0f, true);
        EXPECT_EQ(k, c.result);
        // Unlimited ceilings: every step passes the block through.
        double err = 0, power = 0;
        for (int j = 0; j < N; ++j) {
            const double d = static_cast<double>(p->workBlocks[k][j]) - x[j];
            err += d * d;
            power += static_cast<double>(x[j]) * x[j];
        }
        // -100 dB is an error power of 1e-10 of the input's, an RMS ratio of 1e-5.
        EXPECT_LT(10 * std::log10(err / power), -100.0);
    }
}

}  // namespace
}  // namespace brevant
