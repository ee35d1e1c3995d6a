// The core's full reset on a running core: the multiplex stage starts its
// stream again at the next multiplex block (no overlap from before), and the
// output meter measures from the next collected block on, exactly once for
// any number of resets posted before that block.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "core/chain/processing_chain.h"
#include "core/host/host_interface.h"
#include "core/reset_request.h"
#include "dsp/mpx/mpx.h"
#include "dsp/path/metering.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

// Counts the multiplex blocks whose worker copy starts from a silent stream:
// no previous block's composite and no overlap carried in, as the first
// block of a fresh core.
class FreshStreamTrace : public ChainTrace {
public:
    void chainEnds(const WorkerBlock& b) override {
        if (!b.multiplexSwitches[0] || b.processingMpx == nullptr) return;
        const Mpx& m = chain->workerStages(b.worker)->mpx;
        const int n = std::min(b.processingMpx->length, Mpx::kMaxLength);
        const int e = std::clamp(b.processingMpx->overlap, 0, n);
        float previous = 0.0f, head = 0.0f, now = 0.0f;
        for (int i = 0; i < n; ++i) previous = testing::worse_of(previous, std::fabs(m.compositePrevious[i]));
        for (int i = 0; i < e; ++i) head = testing::worse_of(head, std::fabs(m.composite[i]));
        for (int i = e; i < n; ++i) now = testing::worse_of(now, std::fabs(m.composite[i]));
        multiplexBlocks.fetch_add(1);
        // The pilot at 9 % of full scale.
        if (now > 0.08f * 32767.0f) carrying.fetch_add(1);
        if (previous == 0.0f && head == 0.0f) fresh.fetch_add(1);
    }
    ProcessingChain* chain = nullptr;
    std::atomic<int> multiplexBlocks{0};
    std::atomic<int> carrying{0};  // blocks with the pilot on
    std::atomic<int> fresh{0};
};

struct RunningCore {
    explicit RunningCore(int threads) {
        CoreOptions o;
        o.chain = processingChainFactory();
        core = ProcessorCore::create(o);
        chain = dynamic_cast<ProcessingChain*>(core->chain());
        trace.chain = chain;
        if (chain != nullptr) chain->setTrace(&trace);
        host = std::make_unique<HostInterface>(*core);
        HostSettings hs;
        hs.threads = threads;
        hs.latencyExponent = 11;
        hs.fmOn = true;
        hs.stereoEncoder = true;
        host->publishSettings(hs);
    }
    ~RunningCore() {
        core->frameworkB().stop();
        if (chain != nullptr) chain->setTrace(nullptr);
    }
    // Host blocks of a 1 kHz sine at -10 dBFS, then a pause that lets the
    // workers and the collect thread finish what they were given.
    void run(int blocks) {
        constexpr int kFrames = 512;
        std::vector<float> in(2 * kFrames), out(in.size());
        for (int k = 0; k < blocks; ++k) {
            for (int i = 0; i < kFrames; ++i) {
                const double t = static_cast<double>(frame_++) / 48000.0;
                in[2 * i] = in[2 * i + 1] =
                    static_cast<float>(0.316 * std::sin(2.0 * 3.141592653589793 * 1000.0 * t));
            }
            host->Modify_samples(in.data(), out.data(), kFrames, 32, 2, 48000);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    float level(float& fill) const { return core->metering->readLevel(fill); }

    CorePtr core;
    ProcessingChain* chain = nullptr;
    FreshStreamTrace trace;
    std::unique_ptr<HostInterface> host;
    int64_t frame_ = 0;
};

TEST(CoreResetThreads, RunningStagesRestartOnceAtTheirNextBlock) {
    struct Case {
        int threads;
        int resets;  // posted back to back before the next block
    };
    for (const Case c : {Case{1, 1}, Case{1, 3}, Case{3, 1}, Case{3, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.threads << " workers, " << c.resets << " resets");
        constexpr int kBlocks = 60;
        RunningCore fresh(c.threads);
        ASSERT_NE(fresh.chain, nullptr);
        fresh.run(kBlocks);
        float freshFill = 0.0f;
        const float freshLevel = fresh.level(freshFill);

        RunningCore reset(c.threads);
        reset.run(kBlocks);
        float before = 0.0f;
        ASSERT_GT(reset.level(before), 0.0f);
        ASSERT_EQ(reset.trace.fresh.load(), 1);  // the first multiplex block only
        ASSERT_GT(reset.trace.carrying.load(), 10);
        for (int r = 0; r < c.resets; ++r) reset.core->resetAll(false);
        reset.run(kBlocks);
        float after = 0.0f;
        const float level = reset.level(after);

        // The meter holds the blocks since the reset: what a fresh core's
        // meter holds after as many blocks (a block of latency either way),
        // not the minute since the start.
        EXPECT_GT(freshFill, 0.0f);
        EXPECT_NEAR(after, freshFill, 0.2f * freshFill);
        EXPECT_LT(after, 1.5f * before);
        EXPECT_NEAR(level, freshLevel, 0.05f * freshLevel);
        // One restart of the multiplex stream, however many resets came.
        EXPECT_EQ(reset.trace.fresh.load(), 2);
        EXPECT_EQ(fresh.trace.fresh.load(), 1);
        EXPECT_GT(reset.trace.multiplexBlocks.load(), fresh.trace.multiplexBlocks.load());
    }
}

// A reset posted between blocks is carried out by the next take alone.
TEST(CoreReset, RequestsPostedBeforeATakeAreServedOnce) {
    ResetRequest r;
    EXPECT_FALSE(r.pending());
    EXPECT_FALSE(r.take());
    r.post();
    r.post();
    EXPECT_TRUE(r.pending());
    EXPECT_TRUE(r.take());
    EXPECT_FALSE(r.take());
    r.post();
    EXPECT_TRUE(r.take());
    EXPECT_FALSE(r.pending());
}

// A core without a chain runs no multiplex step: the reset clears the
// stage at once.
TEST(CoreReset, WithoutAChainTheMultiplexStageIsClearedAtOnce) {
    CorePtr core = ProcessorCore::create();
    Mpx& m = *core->mpx;
    ASSERT_TRUE(m.makeBuffers());  // as a chain makes them once FM is on
    m.subPrevious[5] = 1.0f;
    m.composite[7] = 2.0f;
    m.pilot = 0.5f;
    core->resetAll(false);
    EXPECT_EQ(m.subPrevious[5], 0.0f);
    EXPECT_EQ(m.composite[7], 0.0f);
    EXPECT_EQ(m.pilot, 0.0f);
}

}  // namespace
}  // namespace brevant
