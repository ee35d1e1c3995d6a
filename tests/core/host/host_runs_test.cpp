// The run entry on a file host's core (the chain, no hooks, no history
// reader) against one processSample call per sample: the same output bits,
// the same delay and the same positions, for assorted runs and rates on
// noise, full scale and silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/chain/processing_chain.h"
#include "core/host/host_interface.h"

namespace brevant {
namespace {

constexpr int kApplyEvery = 2048;

enum class Signal { Noise, FullScale, Silence };

// A file host's core: the chain, stereo host blocks, no display.
struct FileCore {
    FileCore(int hostChannels, float balance) {
        CoreOptions o;
        o.chain = processingChainFactory();
        o.frameworkB.handOffTimeoutMs = kNoHandOffTimeout;
        o.frameworkB.setupWaitMs = -1;
        o.displayHistories = false;
        o.receivedMultiplex = false;
        o.frameworkB.monitorRingsOnDemand = true;
        o.hostChannels = hostChannels;
        core = ProcessorCore::create(o);
        if (core->analysis) core->analysis->detachReaders();
        host = std::make_unique<HostInterface>(*core);
        HostSettings s;
        s.latencyExponent = 11;
        s.balance = balance;
        host->publishSettings(s);
    }
    ~FileCore() { core->frameworkB().stop(); }
    CorePtr core;
    std::unique_ptr<HostInterface> host;
};

std::vector<float> signal(Signal kind, int samples) {
    std::vector<float> v(static_cast<size_t>(samples), 0.0f);
    uint32_t r = 2024;
    for (int i = 0; i < samples; ++i) {
        r = r * 1664525u + 1013904223u;
        const auto word = static_cast<int16_t>(r >> 16);
        if (kind == Signal::Noise) v[static_cast<size_t>(i)] = static_cast<float>(word / 4);
        // Both ends of 16 bits, the channels in opposite phase.
        if (kind == Signal::FullScale)
            v[static_cast<size_t>(i)] = ((i / 2 / 37) & 1) == (i & 1) ? 32767.0f : -32768.0f;
    }
    return v;
}

TEST(HostRuns, RunsMatchOneCallPerSampleOnAFileHostsCore) {
    struct Case {
        const char* name;
        float rate;
        int hostChannels;
        Signal signal;
        float balance;          // 1: none; else the channels' input gains differ
        std::vector<int> runs;  // lengths in samples, repeated
    };
    const Case cases[] = {
        {"noise, whole apply spans, 48 kHz", 48000.0f, 2, Signal::Noise, 1.0f, {2048}},
        {"noise, odd runs, a balance, 44.1 kHz", 44100.0f, 2, Signal::Noise, 1.5f, {1, 2047, 333, 1715, 7}},
        {"full scale, right-channel starts, 96 kHz", 96000.0f, 2, Signal::FullScale, 1.0f, {3, 5, 2041, 999}},
        {"full scale, eight-value ring frames, 32 kHz",
         32000.0f,
         8,
         Signal::FullScale,
         1.0f,
         {1, 1, 4095, 3, 600}},
        {"silence, single samples and long runs, 48 kHz",
         48000.0f,
         2,
         Signal::Silence,
         1.0f,
         {1, 1, 4095, 6000}},
    };
    const int samples = 2 * 30000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileCore single(c.hostChannels, c.balance), runs(c.hostChannels, c.balance);
        const std::vector<float> in = signal(c.signal, samples);
        std::vector<float> a = in, b = in;
        for (int i = 0; i < samples; ++i)
            single.host->processSample(&a[static_cast<size_t>(i)], c.rate, i % kApplyEvery == 0, i & 1);
        for (int i = 0, k = 0; i < samples; ++k) {
            // A run never crosses an apply point: the apply goes with its first sample.
            const int toApply = kApplyEvery - i % kApplyEvery;
            const int n = std::min({c.runs[static_cast<size_t>(k) % c.runs.size()], toApply, samples - i});
            runs.host->processSamples(b.data() + i, n, c.rate, i % kApplyEvery == 0, i & 1);
            i += n;
        }
        // The per-sample entry moves the histories on at the next apply or run: an empty run.
        single.host->processSamples(a.data(), 0, c.rate, false, 0);
        EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0);
        // The input came through, delayed: its energy is the output's (a
        // square wave's top harmonics stay above a 96 kHz host's processing band).
        const int delay = 2 * (single.host->latencyFrames() + 1);
        ASSERT_GT(delay, 2);
        double inEnergy = 0.0, outEnergy = 0.0;
        for (int i = 0; i + delay < samples; ++i) {
            inEnergy += double(in[static_cast<size_t>(i)]) * in[static_cast<size_t>(i)];
            outEnergy += double(a[static_cast<size_t>(i + delay)]) * a[static_cast<size_t>(i + delay)];
        }
        if (c.signal == Signal::Silence)
            EXPECT_LT(outEnergy, 1e-6);
        else if (c.balance == 1.0f)
            EXPECT_NEAR(outEnergy / inEnergy, 1.0, 0.03);
        else
            EXPECT_GT(outEnergy / inEnergy, 0.1);
        // The bookkeeping the hosts read.
        const HostInterface& x = *single.host;
        const HostInterface& y = *runs.host;
        EXPECT_EQ(y.latencyFrames(), x.latencyFrames());
        EXPECT_EQ(y.reportedLatency(), x.reportedLatency());
        EXPECT_EQ(y.processingLatency(), x.processingLatency());
        EXPECT_EQ(y.stageDelayFrames(), x.stageDelayFrames());
        EXPECT_EQ(y.driver().applyCount, x.driver().applyCount);
        const Framework& fx = single.core->frameworkB();
        const Framework& fy = runs.core->frameworkB();
        EXPECT_TRUE(fy.activeParams() == fx.activeParams());
        EXPECT_EQ(fy.blocksInFlight(), fx.blocksInFlight());
        EXPECT_EQ(fy.bypassedBlocks(), 0);
        EXPECT_EQ(fx.bypassedBlocks(), 0);
        EXPECT_EQ(single.core->random().state(), runs.core->random().state());
        for (int ring : AnalysisSet::kHostRingSlots)
            EXPECT_EQ(runs.core->analysis->ring(ring).writePosition(),
                      single.core->analysis->ring(ring).writePosition())
                << ring;
    }
}

}  // namespace
}  // namespace brevant
