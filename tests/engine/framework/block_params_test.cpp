// The geometry the settings application derives, and what the framework
// accepts of it.
#include "engine/framework/block_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brevant {
namespace {

// Checks how computeBlockParams() turns a host rate into factors and matching block lengths, and
// how normalizeBlockParams() forces a hand-altered geometry back into the buffer limits or refuses
// it. The tests compare relations between fields as well as fixed values, because lengths,
// overlaps and rates have to stay consistent with each other.
TEST(BlockParams, FactorsFromTheHostRate) {
    const struct {
        float rate;
        // In the table, 125000 and 126000 Hz sit on either side of the step from 2 to 4.
        int F;
        int M;  // multiplex on
    } cases[] = {{22050.0f, 1, 1},  {32000.0f, 1, 4},  {44100.0f, 1, 4}, {48000.0f, 1, 4},
                 {60000.0f, 1, 2},  {62999.0f, 1, 2},  {88200.0f, 2, 4}, {96000.0f, 2, 4},
                 {125000.0f, 2, 4}, {126000.0f, 4, 4}, {192000.0f, 4, 4}};
    for (const auto& c : cases) {
        const BlockParams on = computeBlockParams(12, 1.0, c.rate, 0.0f, true);
        const BlockParams off = computeBlockParams(12, 1.0, c.rate, 0.0f, false);
        EXPECT_EQ(on.factor, c.F) << c.rate;
        EXPECT_EQ(on.multiplexFactor, c.M) << c.rate;
        EXPECT_EQ(off.multiplexFactor, c.F) << c.rate;
        EXPECT_FLOAT_EQ(on.chainRate * on.factor, c.rate);
        EXPECT_EQ(on.hostLength, on.chainLength * on.factor);
    }
}

TEST(BlockParams, OverlapsKeepEveryRateOnWholeFrames) {
    for (double q : {0.2, 0.5, 0.75, 1.0}) {
        for (float proc : {0.0f, 32000.0f}) {
            const BlockParams p = computeBlockParams(11, q, 48000.0f, proc);
            EXPECT_EQ(p.processingOverlap % 16, 0);
            // The chain block and the processing block cover the same span.
            EXPECT_EQ(static_cast<int64_t>(p.chainOverlap) * p.processingLength,
                      static_cast<int64_t>(p.processingOverlap) * p.chainLength);
            // Example: 2048 frames at 32000 Hz and 3072 frames at 48000 Hz both last 64 ms, so
            // 3072 x 32000 = 2048 x 48000.
            EXPECT_EQ(p.chainLength * p.processingRate, p.processingLength * p.chainRate);
        }
    }
    EXPECT_EQ(computeBlockParams(12, 1.0, 48000.0f).processingOverlap, 2048);
}

TEST(BlockParams, NormalisedToTheBuffers) {
    BlockParams p = computeBlockParams(12, 1.0, 192000.0f);
    p.channels = 40;
    p.exponent = 20;
    p.chainLength = 1 << 20;
    p.chainOverlap = -5;
    p.factor = 3;
    ASSERT_TRUE(normalizeBlockParams(p));
    EXPECT_EQ(p.channels, kMaxChannels);
    EXPECT_EQ(p.exponent, kMaxBlockExponent);
    EXPECT_EQ(p.processingLength, 1 << kMaxBlockExponent);
    EXPECT_LE(p.chainLength, kMaxChainLength);
    EXPECT_LE(p.hostLength, kMaxHostLength);
    EXPECT_EQ(p.chainOverlap, 0);
    EXPECT_EQ(p.hostLength, p.chainLength * p.factor);

    BlockParams small = computeBlockParams(12, 1.0, 96000.0f);
    ASSERT_TRUE(normalizeBlockParams(small, 1024));
    // At factor 2 a host limit of 1024 leaves at most 512 chain frames, so both lengths have to
    // shrink together.
    EXPECT_LE(small.hostLength, 1024);
    EXPECT_EQ(small.hostLength, small.chainLength * small.factor);

    BlockParams bad = computeBlockParams(12, 1.0, 48000.0f);
    const BlockParams before = bad;
    // NaN fails every ordered comparison, so a plain test for rate <= 0 would let it pass.
    bad.hostRate = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(normalizeBlockParams(bad));
    // Restores the good host rate so that the zero processing rate alone has to cause the refusal.
    bad.hostRate = before.hostRate;
    bad.processingRate = 0.0f;
    EXPECT_FALSE(normalizeBlockParams(bad));
}

}  // namespace
}  // namespace brevant
