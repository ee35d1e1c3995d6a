#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include "dsp/mpx/mpx.h"
#include "engine/stage/block_geometry.h"
#include "engine/stage/sample_pool.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

struct Correction : ::testing::Test {
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
    void SetUp() override {
        mpx = std::make_unique<Mpx>();
        mpx->setFftOrder(12);
        mpx->sampleRate = 192000.0f;
        desc.length = 4096;
        desc.exponent = 12;
        desc.windows = nullptr;
    }
    // A correction signal on a bin far below the cut-off, different per block.
    void fill(int block) {
        for (int i = 0; i < 4096; ++i)
            mpx->correction[i] =
                100.0f * std::sin(2.0f * 3.14159265f * 10.0f * static_cast<float>(i) / 4096.0f +
                                  static_cast<float>(block));
    }
    std::unique_ptr<Mpx> mpx;
    BlockDesc desc;
};

TEST_F(Correction, WithoutOverlapTheOutputIsTheLowPassedSignal) {
    desc.overlap = 0;
    fill(0);
    std::vector<float> before(mpx->correction, mpx->correction + 4096);
    mpx->overlapCorrection(desc);
    double e = 0, s = 0;
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(mpx->correctionOutput[i], mpx->correction[i]) << i;
        e += std::pow(mpx->correction[i] - before[i], 2);
        s += before[i] * before[i];
    }
    // The signal lies far below 16 kHz: the low-pass keeps it.
    EXPECT_LT(10 * std::log10(e / s), -60.0);
}

// Tones on bin centres around the 16 kHz cut-off: the bins below the cut-off
// bin (16,000 Hz over the bin width, plus 4, down to a multiple of 8: bin 344,
// 16,125 Hz) fall over their last 20 by the fourth root of a linear ramp;
// from the cut-off bin on nothing passes.
TEST_F(Correction, LowPassTapersTheLastBinsBelowTheCutOff) {
    desc.overlap = 0;
    const int bins[] = {200, 323, 324, 330, 337, 343, 344, 350, 600};
    for (int i = 0; i < 4096; ++i) {
        double v = 0.0;
        for (int k : bins) v += 100.0 * std::sin(2.0 * M_PI * k * i / 4096.0);
        mpx->correction[i] = static_cast<float>(v);
    }
    mpx->overlapCorrection(desc);
    for (int k : bins) {
        SCOPED_TRACE(k);
        const double expected = k < 324 ? 1.0 : k >= 344 ? 0.0 : std::pow(1.0 - (k - 323) / 21.0, 0.25);
        double s = 0.0, c = 0.0;
        for (int i = 0; i < 4096; ++i) {
            s += mpx->correctionOutput[i] * std::sin(2.0 * M_PI * k * i / 4096.0);
            c += mpx->correctionOutput[i] * std::cos(2.0 * M_PI * k * i / 4096.0);
        }
        EXPECT_NEAR(std::hypot(s, c) * 2.0 / 4096.0, 100.0 * expected, 0.01);
    }
}

TEST_F(Correction, TheOverlapAddsThePreviousTail) {
    desc.overlap = 256;
    const int V = 256, L = 4096;
    fill(0);
    mpx->overlapCorrection(desc);
    std::vector<float> tail(mpx->correction + L - V, mpx->correction + L);
    fill(1);
    mpx->overlapCorrection(desc);
    for (int i = 0; i < V; ++i) ASSERT_FLOAT_EQ(mpx->correctionOutput[i], tail[i] + mpx->correction[i]) << i;
    for (int i = V; i < L; ++i) ASSERT_EQ(mpx->correctionOutput[i], mpx->correction[i]) << i;
}

// With the block's window tables: a steady correction signal that carries
// the block window in every block comes out steady across the overlap (the
// previous tail and this head joined by the crossfade), and the tail is
// held through the inverse window until the next block.
TEST_F(Correction, CrossfadeJoinsTheTailAndTheHeadWithTheBlockWindows) {
    SampleSetPool* pool = SampleSetPool::create();
    BlockWindows windows(true, 1, false);
    BlockDesc d(&windows, pool);
    const int L = 4096, V = 1024;
    d.set(12, L, V, 2.0f * V / L, 192000.0f, false);
    const float* window = windows.plain(0);
    for (int b = 0; b < 3; ++b) {
        for (int i = 0; i < L; ++i) mpx->correction[i] = 100.0f * window[i];
        mpx->overlapCorrection(d);
    }
    const float* inverse = windows.plain(2);
    for (int i = 0; i < L - V; ++i) ASSERT_NEAR(mpx->correctionOutput[i], 100.0f, 0.02) << i;
    for (int i = L - V; i < L; ++i)
        ASSERT_NEAR(mpx->correctionOutput[i], 100.0f * window[i] * inverse[i], 0.02) << i;
    SampleSetPool::destroy(pool);
}

// A tail kept for another block geometry is not carried into a block of
// this one.
TEST_F(Correction, ATailOfAnotherOverlapIsNotCarried) {
    auto keeper = std::make_unique<Mpx>();
    BlockDesc other = desc;
    other.overlap = 512;
    mpx->quadDesc = &other;
    fill(0);
    mpx->compositeUsed = 1;
    mpx->overlapCorrection(other);
    ASSERT_TRUE(mpx->carryCorrection(*keeper));
    desc.overlap = 256;
    mpx->quadDesc = &desc;
    mpx->compositeUsed = 0;
    EXPECT_FALSE(mpx->carryCorrection(*keeper));
}

// A stream's blocks spread over three stages in turn, the tail kept by a
// fourth (the core's): each block's output is that of the one stage that
// sees every block, bit for bit.  The blocks: tones, silence, a full-scale
// tone, and a block whose clipping built no correction (it carries the
// previous tail alone, and the block after it starts from no tail).
TEST_F(Correction, StagesCarryingTheTailThroughAKeeperGiveOneStagesOutput) {
    desc.overlap = 512;
    const int L = 4096;
    enum Kind { kTone, kSilence, kFullScale, kNone };
    const Kind blocks[] = {kTone, kTone, kSilence, kTone, kFullScale, kNone,
                           kTone, kTone, kNone,    kNone, kTone};
    std::unique_ptr<Mpx> stages[3], keeper = std::make_unique<Mpx>();
    for (auto& m : stages) {
        m = std::make_unique<Mpx>();
        m->setFftOrder(12);
        m->sampleRate = 192000.0f;
        m->quadDesc = &desc;
    }
    Mpx& one = *mpx;
    for (int b = 0; b < static_cast<int>(std::size(blocks)); ++b) {
        SCOPED_TRACE(b);
        fill(b);
        std::vector<float> signal(mpx->correction, mpx->correction + L);
        for (float& v : signal) {
            if (blocks[b] == kSilence || blocks[b] == kNone) v = 0.0f;
            if (blocks[b] == kFullScale) v *= 32767.0f / 100.0f;
        }
        Mpx& stage = *stages[b % 3];
        std::copy(signal.begin(), signal.end(), one.correction);
        one.overlapCorrection(desc);
        std::copy(signal.begin(), signal.end(), stage.correction);
        stage.compositeUsed = blocks[b] == kNone ? 0 : 1;
        // The clipping's own step; the stage's own tail is some older block's.
        if (blocks[b] != kNone) stage.overlapCorrection(desc);
        const bool carried = stage.carryCorrection(*keeper);
        EXPECT_EQ(carried, stage.correctionReady != 0);
        if (!carried) {
            // Nothing built and nothing to carry: the reference is zero too.
            for (int i = 0; i < L; ++i) ASSERT_EQ(one.correctionOutput[i], 0.0f) << i;
            continue;
        }
        for (int i = 0; i < L; ++i) ASSERT_EQ(stage.correctionOutput[i], one.correctionOutput[i]) << i;
    }
}

}  // namespace
}  // namespace brevant
