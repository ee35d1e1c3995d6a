// The chain of the second framework instance: three progress slots, no
// wait at the end, never an incoming copy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/chain/processing_chain.h"
#include "engine/framework/block_params.h"
#include "engine/settings/stage_settings.h"
#include "platform/fft/fft.h"
#include "tests/core/chain/block_settings_support.h"
#include "tests/engine/framework/framework_test_support.h"

namespace brevant {
namespace {

using Clock = std::chrono::steady_clock;

int64_t msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

ChainShape shapeOf(bool instanceA, int timeoutMs) {
    ChainShape s = instanceA ? ChainShape::instanceA() : ChainShape::instanceB();
    s.timeoutMs = timeoutMs;
    return s;
}

// A block run by hand, as a framework worker runs it; the framework's
// blockFinished comes separately.
struct DirectBlock {
    DirectBlock() : pool(SampleSetPool::create()) {}
    ~DirectBlock() { SampleSetPool::destroy(pool); }
    void runChain(ProcessingChain& chain, int64_t sequence) {
        reset_ss(pool);
        block.number = sequence;
        block.sequence = sequence;
        block.marker = static_cast<int>(sequence % chain.progress().slots());
        block.pool = pool;
        block.location = &location;
        chain.prepareWorker(block);
        chain.runInputChain(block);
        chain.runProcessingChain(block);
        chain.chainFinished(block);
    }
    SampleSetPool* pool;
    WorkerBlock block;
    LocationSlot location{""};
};

// Block 0 runs its chain; then block 1.  Both shapes start with the last
// slot finished, so block 0 waits for nothing.  Instance B's block 1 waits
// at the end for block 0's finish (the framework's, not yet come); instance
// A's does not wait and marks itself finished, its predecessor's slot free.
TEST(InstanceAChain, TheEndDoesNotWaitForThePreviousBlock) {
    struct Case {
        bool instanceA;
        int slots;
        int markAfterChain;  // block 0's, before the framework finishes it
        int64_t timeouts;    // of block 1
        int previousMark;    // block 0's after block 1's chain
    } cases[] = {
        {true, 3, ChainProgress::kFinished, 0, 0},
        {false, 8, 26, 1, 26},
    };
    const int timeoutMs = 300;
    for (const Case& c : cases) {
        auto settings = std::make_unique<StageSettings>();
        ProcessingChain chain(ChainEnvironment{nullptr, settings.get(), nullptr},
                              shapeOf(c.instanceA, timeoutMs));
        EXPECT_EQ(chain.progress().slots(), c.slots);
        DirectBlock b0, b1;
        auto t = Clock::now();
        b0.runChain(chain, 0);
        EXPECT_LT(msSince(t), timeoutMs) << c.instanceA;
        EXPECT_EQ(chain.progress().timeouts(), 0) << c.instanceA;
        EXPECT_EQ(chain.progress().mark(0), c.markAfterChain) << c.instanceA;
        t = Clock::now();
        b1.runChain(chain, 1);
        const int64_t waited = msSince(t);
        EXPECT_EQ(chain.progress().timeouts(), c.timeouts) << c.instanceA;
        if (c.timeouts == 0) {
            EXPECT_LT(waited, timeoutMs) << c.instanceA;
            EXPECT_EQ(chain.progress().mark(1), ChainProgress::kFinished);
        } else {
            EXPECT_GE(waited, timeoutMs - 1);
        }
        EXPECT_EQ(chain.progress().mark(0), c.previousMark) << c.instanceA;
        EXPECT_EQ(chain.unbalancedClaims(), 0);
        chain.blockFinished(b0.block);
        chain.blockFinished(b1.block);
    }
}

class CopyTrace : public ChainTrace {
public:
    void labelStored(int, int64_t, const char* label) override {
        if (std::strcmp(label, "Chain_HQ PC ICN3") == 0) icn3.fetch_add(1);
    }
    void copyReleased(const WorkerBlock&, const float*) override { copies.fetch_add(1); }
    std::atomic<int> icn3{0};
    std::atomic<int> copies{0};
};

// Every stage that wants the incoming copy on, blocks of exponent 11 and
// the copy allowed on every worker: instance B keeps it, instance A never.
TEST(InstanceAChain, NeverKeepsTheIncomingCopy) {
    ASSERT_TRUE(init_fft());
    struct Case {
        bool instanceA;
        bool kept;
    } cases[] = {{true, false}, {false, true}};
    for (const Case& c : cases) {
        auto settings = std::make_unique<StageSettings>();
        testing::BlockSettingsSource source;
        ProcessingChain chain(ChainEnvironment{nullptr, settings.get(), nullptr, source.snaps.get()},
                              shapeOf(c.instanceA, 2000));
        ChainSettings cs;
        cs.multiband2On = cs.multiband3On = cs.multiband5On = cs.bassProtectionOn = cs.agcOn = 1;
        for (int w = 0; w < ChainSettings::kWorkers; ++w) {
            cs.blockExponent[w] = 11;
            cs.icnDisabled[w] = 0;
        }
        CopyTrace trace;
        chain.setTrace(&trace);
        testing::PlainFilters filters;
        {
            Framework fw(c.instanceA ? FrameworkConfig::instanceA() : FrameworkConfig::instanceB(), &filters,
                         &chain);
            const BlockParams p = computeBlockParams(11, 1.0, 48000.0f, 0.0f, true, 2);
            ASSERT_TRUE(fw.prepareGeometry(p));
            fw.setBlockParams(p);
            fw.setWorkerCount(2);
            fw.setSettingsTag(source.publish(*settings, cs, &fw));
            const auto in = testing::sines(16 * p.hostLength, 2, p.hostRate, 0.4f * p.processingRate, 3);
            (void)testing::run(fw, in, 2);
            fw.stop();
        }
        chain.setTrace(nullptr);
        EXPECT_EQ(trace.copies.load() > 0, c.kept) << c.instanceA;
        EXPECT_EQ(trace.icn3.load() > 0, c.kept) << c.instanceA;
        EXPECT_EQ(chain.unbalancedClaims(), 0);
        EXPECT_EQ(chain.progress().timeouts(), 0);
        (void)chain.stop_threads();
    }
}

// Teardown while instance A's worker waits in a group for a block that
// never comes: it returns at once, not at the time-out, and every mark is 99.
TEST(InstanceAChain, StopReleasesAWorkerWaitingInAGroup) {
    auto settings = std::make_unique<StageSettings>();
    ProcessingChain chain(ChainEnvironment{nullptr, settings.get(), nullptr}, shapeOf(true, 60000));
    DirectBlock b;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        b.runChain(chain, 4);  // slot 1: block 3 in slot 0 never posts
        done.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    const auto t = Clock::now();
    chain.stopRequested();
    worker.join();
    EXPECT_LT(msSince(t), 5000);  // far below the 60 s wait
    EXPECT_TRUE(chain.stop_threads());
    for (int s = 0; s < 3; ++s) EXPECT_EQ(chain.progress().mark(s), ChainProgress::kFinished) << s;
}

}  // namespace
}  // namespace brevant
