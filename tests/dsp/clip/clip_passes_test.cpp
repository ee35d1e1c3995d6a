/*
 * Runs a part's chain of clip passes on a sum of sines and checks that a block with nothing to
 * clip comes out as it went in. The fixture lends the part its buffers and sets clip levels of 1
 * and ceilings of 1e12, far above any bin of the signal. Each test first calls programme, which
 * sets order and rate, loads work block 0 and returns a copy of the input; runPasses then returns
 * the index of the work block holding the result. Guard values past the used range reveal stray
 * writes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/clip/clip.h"
#include "engine/settings/clip_settings.h"
#include "engine/stage/stage_context.h"
#include "engine/stage/windows.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

constexpr float kGuard = 12345.0f;

struct Passes : ::testing::Test {
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
    void SetUp() override {
        clip = std::make_unique<Clip>(&settings, Clip::kChainJob);
        p = &clip->parts[0];
        p->attachBlock(owned.context());
        scratch.assign(4104, 0.0f);
        levels.assign(4096, 1.0f);
        gap.assign(4104 + 64, kGuard);
        // The part gets bare pointers into the fixture's vectors, so a test may refill these in
        // place but must not let them reallocate.
        p->clipLevels = levels.data();
        p->highsGapBuffer = gap.data();
        for (auto [w, L] : {std::pair{p->segmentWindow256, 256}, std::pair{p->segmentWindow1024, 1024}}) {
            make_normalized_window(w, L, L / 2, false);
            // With the square root, applying the window once before and once after the spectral
            // step multiplies back to the normalized window.
            for (int i = 0; i < L; ++i) w[i] = std::sqrt(w[i]);
        }
        std::fill(std::begin(p->segmentCeilings256), std::end(p->segmentCeilings256), 1e12f);
        std::fill(std::begin(p->segmentCeilings1024), std::end(p->segmentCeilings1024), 1e12f);
    }
    // Tones below 16 kHz, the sum peaking 10 dB under full scale.
    std::vector<float> programme(int order, float rate) {
        p->setFftOrder(order);
        p->sampleRate = rate;
        const int N = 1 << order;
        std::vector<float> x(N);
        const double tones[] = {110.0, 730.0, 2900.0, 7300.0, 15100.0};
        double peak = 0;
        for (int i = 0; i < N; ++i) {
            double s = 0;
            for (double f : tones) {
                // At 8 kHz the bound is 3600 Hz and only the three lowest tones remain; at 48 kHz
                // it is 21600 Hz and all five stay.
                if (f < 0.45 * rate) s += std::sin(2 * std::numbers::pi * f * i / rate + f);
            }
            x[i] = static_cast<float>(s);
            peak = std::max(peak, std::abs(s));
        }
        const double scale = 32768.0 * std::pow(10.0, -10.0 / 20) / peak;
        for (float& v : x) v = static_cast<float>(v * scale);
        // The guard goes in before the copy, so everything from sample N on still holds -kGuard
        // when the passes start.
        std::fill(std::begin(p->workBlocks[0]), std::end(p->workBlocks[0]), -kGuard);
        std::copy(x.begin(), x.end(), p->workBlocks[0]);
        std::fill(std::begin(p->spectralCeiling), std::end(p->spectralCeiling), 1e12f);
        return x;
    }
    ClipSettings settings;
    std::unique_ptr<Clip> clip;
    Clip1Ch* p = nullptr;
    OwnedStageContext owned{false};
    std::vector<float> scratch, levels, gap;
};

TEST_F(Passes, ProgrammeUnderTheClipLevelNulls) {
    struct Case {
        bool strict, oversampling;
        int gapCycles;
        float reflection;
    };
    const Case cases[] = {
        {false, false, 0, 0.0f}, {false, true, 0, 0.0f}, {true, false, 1, 0.5f},
        {true, true, 2, 0.5f},   {false, true, 3, 0.3f}, {true, true, 0, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.strict << c.oversampling << c.gapCycles);
        const std::vector<float> x = programme(12, 48000.0f);
        p->strictClip = c.strict;
        p->highsGapCount = c.gapCycles;
        p->reflectionStrength = c.reflection;
        p->mediumFilteringSteps = 4;
        const int k = p->runPasses(scratch.data(), c.oversampling, 128, 512, 6, 1, 4, 0.0f, true);
        ASSERT_TRUE(k == 0 || k == 1);
        double err = 0, power = 0;
        for (int i = 0; i < 4096; ++i) {
            const double d = static_cast<double>(p->workBlocks[k][i]) - x[i];
            err += d * d;
            power += static_cast<double>(x[i]) * x[i];
        }
        EXPECT_LT(10 * std::log10(err / power), -60.0);
    }
}

TEST_F(Passes, PrePassesAtALowRateStayInsideTheSpectrum) {
    for (float rate : {8000.0f, 48000.0f}) {
        SCOPED_TRACE(rate);
        const std::vector<float> x = programme(10, rate);
        // The run at the previous rate has written here, so the guard must be renewed.
        std::fill(gap.begin(), gap.end(), kGuard);
        p->highsGapCount = 2;
        p->strictClip = 0;
        const int k = p->runPasses(scratch.data(), false, 128, 512, 3, 1, 0, 0.0f, true);
        EXPECT_EQ(k, 0);
        // A half spectrum of 1024 points takes 513 bins of two floats, 1026 in all; the work block
        // below is allowed 8 floats past its 1024 samples.
        for (size_t j = 1024 + 2; j < gap.size(); ++j) ASSERT_EQ(gap[j], kGuard) << j;
        for (int j = 1024 + 8; j < 4096; ++j) ASSERT_EQ(p->workBlocks[0][j], -kGuard) << j;
    }
}

TEST_F(Passes, NoPassesLeaveTheBlock) {
    const std::vector<float> x = programme(11, 48000.0f);
    p->highsGapCount = 0;
    EXPECT_EQ(p->runPasses(scratch.data(), true, 128, 512, 0, 1, 4, 0.0f, true), 0);
    EXPECT_TRUE(std::equal(x.begin(), x.end(), p->workBlocks[0]));
}

}  // namespace
}  // namespace brevant
