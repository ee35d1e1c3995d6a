#include "engine/framework/framework.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "platform/fft/fft.h"
#include "tests/engine/framework/framework_test_support.h"

namespace brevant::testing {
namespace {

struct Geometry {
    int exponent;
    double quality;
    float hostRate;
    float processingRate;  // 0: the chain rate
    double tolerance = 1e-5;
};

// One framework runs every worker count (raised one by one) with every
// geometry: once a change has settled, the output is the input delayed by
// the latency.
void expectIdentity(const std::vector<Geometry>& geometries) {
    ASSERT_TRUE(init_fft());
    PlainFilters filters;
    PassChain chain;
    Framework fw(FrameworkConfig::instanceB(), &filters, &chain);
    bool first = true;
    for (int n = 1; n <= kMaxWorkers; ++n) {
        fw.setWorkerCount(n);
        for (const Geometry& g : geometries) {
            const BlockParams p =
                computeBlockParams(g.exponent, g.quality, g.hostRate, g.processingRate, true, 2);
            ASSERT_TRUE(fw.prepareGeometry(p));
            fw.setBlockParams(p);
            const int D = latencyFrames(p, n);
            const int frames = D + 6 * p.hostLength;
            const float limit = 0.4f * std::min(p.chainRate, p.processingRate);
            const auto in = testing::sines(frames, 2, p.hostRate, limit, 1000 + n);
            const auto out = testing::run(fw, in, 2);
            const double error = delayedError(in, out, 2, D, D + 3 * p.hostLength, frames);
            EXPECT_LT(error, g.tolerance)
                << "workers " << n << " exponent " << g.exponent << " rate " << g.hostRate << " P/L "
                << p.processingLength << "/" << p.chainLength << " host overlap " << p.hostOverlap;
            // The collect thread's trim: 0.99 while the processing block is shorter.
            EXPECT_EQ(fw.outputTrim(), p.processingLength == p.chainLength ? 1.0f : 0.99f);
            // Until the first block comes back the output is silent.
            if (first) {
                EXPECT_EQ(delayedError(in, out, 2, D, 0, D - p.hostOverlap), 0.0);
            }
            first = false;
        }
    }
}

TEST(FrameworkIdentity, HostRatesBelow63kHz) {
    expectIdentity({{12, 1.0, 48000.0f, 0.0f},
                    {9, 0.2, 44100.0f, 0.0f},
                    {10, 0.5, 48000.0f, 0.0f},
                    {11, 1.0, 48000.0f, 32000.0f}});  // reduced processing rate: L = 1.5 P, DFT path
}

TEST(FrameworkIdentity, HostRatesAbove63kHzDecimate) {
    expectIdentity({{12, 1.0, 192000.0f, 0.0f},  // F = 4
                    {11, 0.5, 96000.0f, 0.0f},   // F = 2
                    // A 48-sample taper leaks past the decimation cut-off: -80 dB.
                    {9, 0.2, 88200.0f, 0.0f, 1e-4},
                    {10, 0.5, 96000.0f, 32000.0f}});  // F = 2 and L = 1.5 P
}

// The longest blocks (host 24,576 frames, L = 1.5 P at F = 4) with every
// channel of a frame, and a single channel.
TEST(FrameworkIdentity, LongestBlockAndChannelCounts) {
    ASSERT_TRUE(init_fft());
    PlainFilters filters;
    PassChain chain;
    for (const BlockParams& p : {computeBlockParams(12, 1.0, 192000.0f, 32000.0f, true, 8),
                                 computeBlockParams(9, 0.5, 96000.0f, 0.0f, true, 1)}) {
        Framework fw(FrameworkConfig::instanceB(), &filters, &chain);
        ASSERT_TRUE(fw.prepareGeometry(p));
        fw.setBlockParams(p);
        ASSERT_EQ(fw.activeParams(), p);
        const int D = latencyFrames(p, 1);
        const int frames = D + 6 * p.hostLength;
        const auto in = testing::sines(frames, p.channels, p.hostRate, 0.4f * p.processingRate, 77);
        const auto out = testing::run(fw, in, p.channels);
        EXPECT_LT(delayedError(in, out, p.channels, D, D + 3 * p.hostLength, frames), 1e-5)
            << p.channels << " channels, host block " << p.hostLength;
    }
}

// A framework made for stereo blocks: ring frames of two floats, the
// identity of one made for eight channels bit for bit (at 48 kHz and with
// decimation), and a block asking for more channels holds two.
TEST(FrameworkIdentity, AStereoFrameworkGivesTheBytesOfOneForEightChannels) {
    ASSERT_TRUE(init_fft());
    PlainFilters filters;
    struct Probe : FrameworkFeeds {
        void collected(const CollectedBlock& cb) override { frameFloats.store(cb.frameFloats); }
        std::atomic<int> frameFloats{-1};
    };
    for (const BlockParams& p : {computeBlockParams(11, 1.0, 48000.0f, 32000.0f, true, 2),
                                 computeBlockParams(10, 0.5, 192000.0f, 0.0f, true, 2)}) {
        std::vector<float> outs[2];
        const int D = latencyFrames(p, 1);
        const int frames = D + 6 * p.hostLength;
        const auto in = testing::sines(frames, 2, p.hostRate, 0.4f * p.processingRate, 91);
        for (int k = 0; k < 2; ++k) {
            PassChain chain;
            Probe probe;
            FrameworkConfig config = FrameworkConfig::instanceB();
            if (k == 1) config.channels = 2;
            Framework fw(config, &filters, &chain, &probe);
            ASSERT_TRUE(fw.prepareGeometry(p));
            fw.setBlockParams(p);
            outs[k] = testing::run(fw, in, 2);
            EXPECT_EQ(probe.frameFloats.load(), k == 0 ? kFrameFloats : 2);
            EXPECT_LT(delayedError(in, outs[k], 2, D, D + 3 * p.hostLength, frames), 1e-5);
            if (k == 1) {
                BlockParams wide = p;
                wide.channels = 8;
                fw.setBlockParams(wide);
                EXPECT_EQ(fw.pendingParams().channels, 2);
            }
        }
        EXPECT_EQ(outs[0], outs[1]) << "host rate " << p.hostRate;
    }
}

}  // namespace
}  // namespace brevant::testing
