// Crashes and teardown: a throwing chain step, a dying collect thread, and
// stopping with blocks in flight.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/framework/framework.h"
#include "platform/fft/fft.h"
#include "platform/log/error_state.h"
#include "platform/threads/thread.h"
#include "tests/engine/framework/framework_test_support.h"

namespace brevant::testing {
namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The crash ends the block, not the worker's thread: the blocks after it run
// on the same thread, and no thread is created for them.  A front that runs
// the blocks itself (one worker, a file run) reports the crash alike, and
// every block runs on the front's thread.
TEST(FrameworkCrash, ThrowingStepIsReportedAndTheNextBlockRunsOnTheSameThread) {
    ASSERT_TRUE(init_fft());
    for (const bool onFront : {false, true}) {
        SCOPED_TRACE(onFront ? "blocks on the front's thread" : "blocks on the worker's thread");
        reset_error_state();
        PlainFilters filters;
        PassChain chain;
        chain.throwAtBlock.store(6);
        FrameworkConfig config = FrameworkConfig::instanceB();
        config.blocksOnFrontThread = onFront;
        Framework fw(config, &filters, &chain);
        const BlockParams p = computeBlockParams(9, 1.0, 48000.0f);
        fw.setBlockParams(p);
        const int H = p.hostHop(), D = latencyFrames(p, 1);
        const int frames = 30 * H;
        const auto in = testing::noise(frames, 2, 21);
        const int64_t threadsBefore = thread_starts();
        const auto out = testing::run(fw, in, 2);
        const int64_t threadsStarted = thread_starts() - threadsBefore;
        // Read before the stop: a thread slow to end on a loaded machine adds
        // its own message there.  The blocks after the crash ran on the new
        // thread, so the crash is recorded by now.
        const std::string message = last_message();
        const int32_t errors = error_state().errorCount.load();
        fw.stop();

        EXPECT_TRUE(
            startsWith(message, "Chain_HQ PC TEST (Exception 0xe06d7363 at address 0x0). Offset-info: 0x0"))
            << message;
        EXPECT_TRUE(error_state().messagePending.load());
        EXPECT_EQ(errors, 1);
        EXPECT_FALSE(error_state().fatalError.load());
        EXPECT_EQ(fw.workerCrashCount(0), 1);
        EXPECT_EQ(chain.abandoned.load(), 1);
        EXPECT_EQ(fw.bypassedBlocks(), 0);
        for (int k = 1; k < 28; ++k)
            EXPECT_EQ(chain.entry(k).thread.load(), chain.entry(0).thread.load()) << k;
        EXPECT_EQ(chain.entry(0).thread.load() == currentThreadTag(), onFront);
        EXPECT_EQ(threadsStarted, 0);
        // Block 6 became silence: the two output hops it shares with blocks 5
        // and 7 are faded, the rest is the input.
        const int badFrom = (6 + 1) * H - 1, badTo = (6 + 3) * H - 1;
        EXPECT_LT(delayedError(in, out, 2, D, 0, badFrom), 1e-6);
        EXPECT_GT(delayedError(in, out, 2, D, badFrom, badTo), 0.1);
        EXPECT_LT(delayedError(in, out, 2, D, badTo, frames), 1e-6);
    }
}

// Throws on block 6 while the worker takes its input (before the input is
// free again) or after it took its outputs (the collect thread has freed
// them).
class ThrowOnBlockSix : public PassChain {
public:
    explicit ThrowOnBlockSix(bool taking) : taking_(taking) {}
    bool windowOption() override {
        if (taking_ && calls.fetch_add(1) == 6) throw std::runtime_error("taking the block failed");
        return false;
    }
    void blockFinished(WorkerBlock& block) override {
        if (!taking_ && block.number == 6) throw std::runtime_error("finishing the block failed");
    }
    std::atomic<int> calls{0};

private:
    const bool taking_;
};

// A crash on either side of the chain keeps the rotation: nothing waits out
// a time-out, the block becomes silence in its turn and the rest is
// processed.
TEST(FrameworkCrash, ThrowBeforeOrAfterTheChainKeepsTheRotation) {
    ASSERT_TRUE(init_fft());
    for (const bool taking : {true, false})
        for (const bool onFront : {false, true}) {
            SCOPED_TRACE(taking ? "taking the input" : "after the outputs were taken");
            SCOPED_TRACE(onFront ? "blocks on the front's thread" : "blocks on the worker's thread");
            reset_error_state();
            PlainFilters filters;
            ThrowOnBlockSix chain(taking);
            FrameworkConfig config = FrameworkConfig::instanceB();
            config.handOffTimeoutMs = 500;
            config.blocksOnFrontThread = onFront;
            Framework fw(config, &filters, &chain);
            const BlockParams p = computeBlockParams(9, 1.0, 48000.0f);
            fw.setBlockParams(p);
            const int H = p.hostHop(), D = latencyFrames(p, 1);
            const int frames = 30 * H;
            const auto in = testing::noise(frames, 2, 22);
            const auto out = testing::run(fw, in, 2);
            const int32_t errors = error_state().errorCount.load();
            fw.stop();

            EXPECT_EQ(fw.workerCrashCount(0), 1);
            EXPECT_EQ(errors, 1);
            EXPECT_EQ(chain.abandoned.load(), 1);
            EXPECT_EQ(fw.bypassedBlocks(), 0);
            EXPECT_EQ(chain.blocksRun.load(), taking ? 29 : 30);  // of 30 blocks
            const int badFrom = (6 + 1) * H - 1, badTo = (6 + 3) * H - 1;
            EXPECT_LT(delayedError(in, out, 2, D, 0, badFrom), 1e-6);
            EXPECT_GT(delayedError(in, out, 2, D, badFrom, badTo), 0.1);
            EXPECT_LT(delayedError(in, out, 2, D, badTo, frames), 1e-6);
        }
}

class ThrowingFeeds : public FrameworkFeeds {
public:
    void collected(const CollectedBlock& block) override {
        if (block.number == 4) throw std::runtime_error("feed failed");
    }
};

// A dead collect thread must not hang the host: after the hand-off time-out
// the input passes through at the same latency; a front without time-out (a
// file run) passes once it sees the collect thread ended.  One worker alone
// collects its own blocks: a throw there ends the collecting alike.
TEST(FrameworkCrash, DeadCollectThreadLeavesTheInputPassingThrough) {
    ASSERT_TRUE(init_fft());
    for (const int timeout : {500, kNoHandOffTimeout})
        for (const int workers : {2, 1}) {
            SCOPED_TRACE(::testing::Message() << workers << " workers, time-out " << timeout);
            reset_error_state();
            PlainFilters filters;
            PassChain chain;
            ThrowingFeeds feeds;
            FrameworkConfig config = FrameworkConfig::instanceB();
            config.handOffTimeoutMs = timeout;
            Framework fw(config, &filters, &chain, &feeds);
            fw.setWorkerCount(workers);
            const BlockParams p = computeBlockParams(9, 1.0, 48000.0f);
            fw.setBlockParams(p);
            const int H = p.hostHop(), D = latencyFrames(p, workers);
            const int frames = 40 * H;
            const auto in = testing::noise(frames, 2, 31);
            const auto started = std::chrono::steady_clock::now();
            const auto out = testing::run(fw, in, 2);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            // The collect thread marks its end after its report; read that before
            // the stop, which may add a message of its own on a loaded machine.
            const bool ended = fw.collectEnded();
            const std::string message = last_message();
            fw.stop();

            EXPECT_TRUE(ended);
            EXPECT_TRUE(startsWith(message, "Framework<VAVI>::Collect thread (Exception 0xe06d7363"))
                << message;
            EXPECT_TRUE(error_state().fatalError.load());
            EXPECT_GT(fw.bypassedBlocks(), 30);
            EXPECT_LT(seconds, 10.0);  // one hand-off wait, not one per block (over 15 s)
            // Processed up to block 4, passed through from block 5 on: the same stream.
            EXPECT_LT(delayedError(in, out, 2, D, 0, frames), 1e-6);
        }
}

// Every block slower than the front's hop; block 6 far past the hand-off
// time-out.
class LateChain : public PassChain {
public:
    ChainOutputs runProcessingChain(WorkerBlock& block) override {
        if (block.number == 6) std::this_thread::sleep_for(std::chrono::milliseconds(600));
        const ChainOutputs out = PassChain::runProcessingChain(block);
        if (block.number == 6) lateDone.store(true);
        return out;
    }
    std::atomic<bool> lateDone{false};
};

// A worker late once: the front passes the hops it cannot wait for, and
// once the blocks in flight then are collected it waits for its workers
// again, though no block is ever ready the moment it looks.
TEST(FrameworkCrash, FrontWaitsAgainAfterALateBlock) {
    ASSERT_TRUE(init_fft());
    reset_error_state();
    PlainFilters filters;
    LateChain chain;
    chain.sleepMs.store(3);
    FrameworkConfig config = FrameworkConfig::instanceB();
    config.handOffTimeoutMs = 100;
    Framework fw(config, &filters, &chain);
    fw.setWorkerCount(2);
    const BlockParams p = computeBlockParams(9, 1.0, 48000.0f);
    fw.setBlockParams(p);
    const int H = p.hostHop();
    const auto in = testing::noise(H, 2, 51);
    // One hop a millisecond: two workers of 3 ms a block keep up only when
    // the front waits for them.  The hops go on until 20 after the late
    // block ended; the last 40 are counted.
    constexpr int kCounted = 40;
    int after = -1;
    int64_t bypassedBefore = 0;
    for (int h = 0; h < 4000 && after < 20 + kCounted; ++h) {
        for (int t = 0; t < H; ++t) {
            float frame[2] = {in[2 * static_cast<size_t>(t)], in[2 * static_cast<size_t>(t) + 1]};
            fw.processFrame(frame);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (after >= 0 || chain.lateDone.load()) ++after;
        if (after == 20) bypassedBefore = fw.bypassedBlocks();
    }
    const int64_t bypassed = fw.bypassedBlocks();
    fw.stop();
    ASSERT_EQ(after, 20 + kCounted);
    EXPECT_GT(bypassedBefore, 0);             // the late block was not waited for
    EXPECT_LE(bypassed - bypassedBefore, 4);  // and later ones are
}

// Block 4 waits until the test opens its gate (5 s at most).
class GatedChain : public PassChain {
public:
    ChainOutputs runProcessingChain(WorkerBlock& block) override {
        if (block.number == 4)
            for (int i = 0; i < 5000 && !open.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return PassChain::runProcessingChain(block);
    }
    std::atomic<bool> open{false};
};

class LastCollected : public FrameworkFeeds {
public:
    void collected(const CollectedBlock& block) override { last.store(block.number); }
    std::atomic<int64_t> last{-1};
};

// One worker held on block 4: the front waits out one time-out, then passes
// the hops without waiting while the block is still held, and waits again
// (nothing more passed through) once the blocks in flight are collected.
TEST(FrameworkCrash, OneTimeOutPerHeldBlockAndWaitsAgainOnceCollected) {
    ASSERT_TRUE(init_fft());
    constexpr int kTimeOutMs = 200;
    const struct {
        const char* name;
        int heldHops;  // hops fed after the time-out while block 4 is held
    } cases[] = {{"released at once", 0}, {"two more hops held", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_error_state();
        PlainFilters filters;
        GatedChain chain;
        LastCollected feeds;
        FrameworkConfig config = FrameworkConfig::instanceB();
        config.handOffTimeoutMs = kTimeOutMs;
        Framework fw(config, &filters, &chain, &feeds);
        const BlockParams p = computeBlockParams(9, 1.0, 48000.0f);
        fw.setBlockParams(p);
        const int H = p.hostHop();
        const auto in = testing::noise(H, 2, 61);
        // One hop; the longest processFrame call in it, in ms.
        auto hop = [&] {
            double longest = 0.0;
            for (int t = 0; t < H; ++t) {
                float frame[2] = {in[2 * static_cast<size_t>(t)], in[2 * static_cast<size_t>(t) + 1]};
                const auto from = std::chrono::steady_clock::now();
                fw.processFrame(frame);
                longest = std::max(longest, std::chrono::duration<double, std::milli>(
                                                std::chrono::steady_clock::now() - from)
                                                .count());
            }
            return longest;
        };
        // Hands blocks 0..4 (up to and with the one held) and times out on it.
        int hops = 0;
        while (fw.bypassedBlocks() == 0 && hops < 50) {
            hop();
            ++hops;
        }
        ASSERT_EQ(fw.bypassedBlocks(), 1);
        for (int h = 0; h < c.heldHops; ++h) EXPECT_LT(hop(), kTimeOutMs / 2.0) << "held hop " << h;
        const int64_t bypassedHeld = fw.bypassedBlocks();
        const int64_t lastHanded = c.heldHops > 0 ? 5 : 4;  // block 5 went in at the first held hop
        chain.open.store(true);
        for (int i = 0; i < 5000 && feeds.last.load() < lastHanded; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(feeds.last.load(), lastHanded);
        for (int h = 0; h < 10; ++h) hop();
        EXPECT_EQ(fw.bypassedBlocks(), bypassedHeld);
        fw.stop();
    }
}

// The stop lets a block handed to a busy worker run before the threads end.
TEST(FrameworkCrash, TeardownLetsAHandedBlockRunFirst) {
    ASSERT_TRUE(init_fft());
    reset_error_state();
    PlainFilters filters;
    PassChain chain;
    chain.sleepMs.store(150);
    FrameworkConfig config = FrameworkConfig::instanceB();
    config.handOffTimeoutMs = 10;
    Framework fw(config, &filters, &chain);
    const BlockParams p = computeBlockParams(9, 1.0, 48000.0f);
    fw.setBlockParams(p);
    // Block 0 times out on the front, block 1 is handed while block 0 runs.
    auto signal = testing::noise(2 * p.hostHop(), 2, 42);
    for (size_t t = 0; t < signal.size() / 2; ++t) fw.processFrame(signal.data() + 2 * t);
    ASSERT_EQ(chain.blocksRun.load(), 0);
    fw.stop();
    EXPECT_EQ(chain.blocksRun.load(), 2);
}

TEST(FrameworkCrash, TeardownWithBlocksInFlightIsBounded) {
    ASSERT_TRUE(init_fft());
    PlainFilters filters;
    PassChain chain;
    chain.sleepMs.store(150);
    // Far above a slow machine's teardown: reaching it means a thread was waited out.
    FrameworkConfig config = FrameworkConfig::instanceB();
    config.teardownJoinMs = 20000;
    auto fw = std::make_unique<Framework>(config, &filters, &chain);
    fw->setWorkerCount(3);
    const BlockParams p = computeBlockParams(9, 1.0, 48000.0f);
    fw->setBlockParams(p);
    auto signal = testing::noise(3 * p.hostHop(), 2, 41);
    for (size_t t = 0; t < signal.size() / 2; ++t) fw->processFrame(signal.data() + 2 * t);
    const auto started = std::chrono::steady_clock::now();
    fw.reset();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, config.teardownJoinMs / 1000.0);
    EXPECT_EQ(chain.blocksRun.load(), 3);  // the blocks in flight finished their chain
}

}  // namespace
}  // namespace brevant::testing
