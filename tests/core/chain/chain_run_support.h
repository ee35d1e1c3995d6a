// Tests: a fresh processing chain on framework B, fed interleaved frames
// with the settings published the way the host interface does it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/chain/processing_chain.h"
#include "engine/framework/block_params.h"
#include "engine/settings/stage_settings.h"
#include "tests/core/chain/block_settings_support.h"
#include "tests/engine/framework/framework_test_support.h"

namespace brevant::testing {

struct ChainRun {
    int workers = 1;
    int channels = 2;
    int hostChannels = 8;  // the chain's environment's
    int exponent = 11;
    float rate = 48000.0f;
    ChainTrace* trace = nullptr;
    int failingClaim = -1;
    ProcessingChain** made = nullptr;  // the chain while it runs
    // The chain makes its on-demand objects only when ensureStages asks.
    bool onDemand = false;
    // With the step timers on: each row's nanoseconds at the end (null: off).
    std::vector<int64_t>* stepNanoseconds = nullptr;
    // Called before the frames of each hop with the number of the block
    // they complete (null: none), e.g. to publish new settings.
    std::function<void(Framework&, int)> beforeHop;
};

// Runs `in` (interleaved, `run.channels` per frame) through a chain built on
// `settings`; returns the output, and its latency in frames.
inline std::vector<float> runChainOn(StageSettings& settings, BlockSettingsSource& source,
                                     const ChainSettings& cs, const std::vector<float>& in,
                                     const ChainRun& run, int& latency) {
    // A slow block (sanitizers, a loaded machine) is waited for, not passed:
    // the runs compare bytes.
    constexpr int kPatientMs = 120000;
    ChainShape shape = ChainShape::instanceB();
    shape.timeoutMs = kPatientMs;
    shape.onDemand = run.onDemand;
    ChainEnvironment env{nullptr, &settings, nullptr, source.snaps.get()};
    env.hostChannels = run.hostChannels;
    ProcessingChain chain(env, shape);
    if (run.made != nullptr) *run.made = &chain;
    chain.setTrace(run.trace);
    chain.setFailingClaim(run.failingClaim);
    chain.stepTimers().enable(run.stepNanoseconds != nullptr);
    PlainFilters filters;
    std::vector<float> out;
    {
        // ... and must end before the chain goes.
        FrameworkConfig config = FrameworkConfig::instanceB();
        config.handOffTimeoutMs = kPatientMs;
        config.teardownJoinMs = kPatientMs;
        Framework fw(config, &filters, &chain);
        const BlockParams p = computeBlockParams(run.exponent, 1.0, run.rate, 0.0f, true, run.channels);
        EXPECT_TRUE(fw.prepareGeometry(p));
        fw.setBlockParams(p);
        fw.setWorkerCount(run.workers);
        fw.setSettingsTag(source.publish(settings, cs, &fw));
        latency = latencyFrames(p, run.workers);
        if (run.beforeHop) {
            out = in;
            const int hop = p.hostHop();
            const size_t frames = in.size() / static_cast<size_t>(run.channels);
            for (size_t t = 0; t < frames; ++t) {
                if (t % static_cast<size_t>(hop) == 0) run.beforeHop(fw, static_cast<int>(t / hop));
                fw.processFrame(out.data() + t * static_cast<size_t>(run.channels));
            }
        } else {
            out = testing::run(fw, in, run.channels);
        }
        EXPECT_EQ(fw.bypassedBlocks(), 0);
        fw.stop();
    }
    EXPECT_EQ(chain.unbalancedClaims(), 0);
    EXPECT_EQ(chain.progress().timeouts(), 0);
    if (run.stepNanoseconds != nullptr) {
        run.stepNanoseconds->clear();
        for (size_t r = 0; r < chain.stepTimers().rows(); ++r)
            run.stepNanoseconds->push_back(chain.stepTimers().nanoseconds(r));
    }
    (void)chain.stop_threads();
    return out;
}

// Ratio 4 over `threshold`, hard knee, no feedback, gate or limiter.
inline void plainBand(BandSettings& b, float threshold) {
    b.threshold = threshold;
    b.ratio = 4.0f;
    b.knee = 0.0f;
    b.feedbackMix = 0.0f;
    b.gateHigh = 0.0f;
    b.peakCeiling = 2.5e6f;
    b.mode = 0;
}

// Level of the `hz` component of channel 0 of interleaved stereo `x` over
// frames [from, to): least-squares fit of a sine and a cosine, amplitude in
// dB relative to `reference`.
inline double toneLevelDb(const std::vector<float>& x, double hz, double rate, int from, int to,
                          double reference) {
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (int i = from; i < to; ++i) {
        const double s = std::sin(2.0 * M_PI * hz * i / rate), c = std::cos(2.0 * M_PI * hz * i / rate);
        const double v = x[2 * static_cast<size_t>(i)];
        ss += s * s, sc += s * c, cc += c * c, xs += v * s, xc += v * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    return 20.0 * std::log10(std::sqrt(a * a + b * b) / reference);
}

}  // namespace brevant::testing
