// The front's contract: output modes, when a new geometry and a new worker
// count take effect, the second instance, and no allocation in steady state.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/framework/dft_plans.h"
#include "engine/framework/downsample_block.h"
#include "engine/framework/framework.h"
#include "platform/fft/fft.h"
#include "platform/fft/real_dft.h"
#include "platform/threads/affinity.h"
#include "platform/threads/thread.h"
#include "tests/engine/framework/framework_test_support.h"
#include "tests/support/alloc_counter.h"

namespace brevant::testing {
namespace {

void feed(Framework& fw, std::vector<float>& signal, int channels, int from, int count) {
    for (int t = from; t < from + count; ++t)
        fw.processFrame(signal.data() + static_cast<size_t>(t) * channels);
}

// Runs a stereo signal through in stretches, each at its worker count (set
// before its first frame) up to its end frame.
struct Stretch {
    int workers;
    int end;
};
void feedStretches(Framework& fw, std::vector<float>& signal, std::initializer_list<Stretch> stretches) {
    int from = 0;
    for (const Stretch& s : stretches) {
        fw.setWorkerCount(s.workers);
        feed(fw, signal, 2, from, s.end - from);
        from = s.end;
    }
}

TEST(FrameworkFront, OutputModes) {
    ASSERT_TRUE(init_fft());
    PlainFilters filters;
    PassChain chain;
    Framework fw(FrameworkConfig::instanceB(), &filters, &chain);
    const BlockParams p = computeBlockParams(9, 1.0, 48000.0f);
    fw.setBlockParams(p);
    const int frames = 8 * p.hostLength;
    const auto in = testing::noise(frames, 2, 7);
    for (int mode : {1, 0, 3}) {
        fw.setOutputMode(mode);
        const auto out = testing::run(fw, in, 2);
        if (mode == 1) {
            for (float v : out) ASSERT_EQ(v, 0.0f);
        } else {
            EXPECT_EQ(out, in) << "mode " << mode;
        }
    }
    fw.setOutputMode(2);
    fw.setOutputGain(0.5f);
    const auto out = testing::run(fw, in, 2);
    // The stream went on underneath: 3 x frames earlier input, now at half gain.
    const int D = latencyFrames(p, 1);
    for (int t = D; t < frames; ++t) ASSERT_NEAR(out[2 * t], 0.5f * in[2 * (t - D)], 0.05f) << t;
}

TEST(FrameworkFront, NewGeometryAppliesToABlockWithNoFrameYet) {
    ASSERT_TRUE(init_fft());
    PlainFilters filters;
    PassChain chain;
    Framework fw(FrameworkConfig::instanceB(), &filters, &chain);
    const BlockParams small = computeBlockParams(9, 1.0, 48000.0f);
    const BlockParams large = computeBlockParams(10, 1.0, 48000.0f);
    fw.setBlockParams(small);
    auto signal = testing::noise(8 * large.hostLength, 2, 3);
    int t = 0;
    feed(fw, signal, 2, t, small.hostHop());  // block 0 handed, no frame of block 1 yet
    t += small.hostHop();
    fw.setBlockParams(large);
    EXPECT_EQ(fw.activeParams(), large);
    feed(fw, signal, 2, t, large.hostHop() + 1);  // block 1 handed, 1 frame of block 2
    t += large.hostHop() + 1;
    fw.setBlockParams(small);
    EXPECT_EQ(fw.activeParams(), large);
    EXPECT_EQ(fw.pendingParams(), small);
    feed(fw, signal, 2, t, large.hostHop() - 1 + small.hostHop());
    fw.stop();
    EXPECT_EQ(chain.entry(0).hostLength.load(), small.hostLength);
    EXPECT_EQ(chain.entry(1).hostLength.load(), large.hostLength);
    EXPECT_EQ(chain.entry(2).hostLength.load(), large.hostLength);
    EXPECT_EQ(chain.entry(3).hostLength.load(), small.hostLength);
}

// A change to a longer overlap adds the new block only onto the frames the
// block before wrote: the ring's older frames (a lap earlier) stay out of
// the output, which is silent once the input has been.
TEST(FrameworkFront, ALongerOverlapBringsBackNothingFromAnEarlierLap) {
    ASSERT_TRUE(init_fft());
    PlainFilters filters;
    PassChain chain;
    const FrameworkConfig config = FrameworkConfig::instanceB();
    Framework fw(config, &filters, &chain);
    const BlockParams small = computeBlockParams(9, 1.0, 48000.0f);
    const BlockParams large = computeBlockParams(12, 1.0, 48000.0f);
    ASSERT_GT(large.hostOverlap, small.hostOverlap);
    fw.setBlockParams(small);
    const int loud = config.ringFrames + 20000;
    auto signal = testing::noise(loud, 2, 5);
    feed(fw, signal, 2, 0, loud);
    std::vector<float> silence(2 * 50000, 0.0f);
    feed(fw, silence, 2, 0, 50000);  // the loud output has left
    fw.setBlockParams(large);
    float peak = 0.0f;
    float frame[2];
    for (int t = 0; t < 40000; ++t) {
        frame[0] = frame[1] = 0.0f;
        fw.processFrame(frame);
        peak = std::max({peak, std::fabs(frame[0]), std::fabs(frame[1])});
    }
    fw.stop();
    EXPECT_EQ(peak, 0.0f);
}

// Raising the worker count mid-rotation: it takes effect when the rotation
// returns to worker 0, two hops of silence make room for the two added
// workers, and no sample is lost.  Lowering it keeps the latency.  A front
// that runs a lone worker's blocks itself does so from the lowering on, once
// the worker's thread has ended the block of the larger rotation (each block
// takes a millisecond: it is still running when the front gets there).
// Counts the blocks of one worker that ran at once.
class OverlapChain : public PassChain {
public:
    ChainOutputs runProcessingChain(WorkerBlock& block) override {
        std::atomic<int>& running = running_[std::clamp(block.worker, 0, kMaxWorkers - 1)];
        if (running.fetch_add(1) != 0) overlaps.fetch_add(1);
        const ChainOutputs outs = PassChain::runProcessingChain(block);
        running.fetch_sub(1);
        return outs;
    }
    std::atomic<int> overlaps{0};

private:
    std::atomic<int> running_[kMaxWorkers] = {};
};

TEST(FrameworkFront, WorkerCountChangesAtWorkerZeroAndLosesNoSample) {
    ASSERT_TRUE(init_fft());
    for (const bool onFront : {false, true}) {
        SCOPED_TRACE(onFront ? "blocks on the front's thread" : "blocks on the workers' threads");
        PlainFilters filters;
        OverlapChain chain;
        chain.sleepMs.store(onFront ? 1 : 0);
        FrameworkConfig config = FrameworkConfig::instanceB();
        config.blocksOnFrontThread = onFront;
        Framework fw(config, &filters, &chain);
        const BlockParams p = computeBlockParams(9, 1.0, 48000.0f);
        fw.setBlockParams(p);
        const int H = p.hostHop();
        const int frames = 60 * H;
        const auto in = testing::noise(frames, 2, 11);
        std::vector<float> out(in);
        // Blocks 0..8 (block 9 goes to worker 1), then up to block 29.
        feedStretches(fw, out, {{2, 9 * H + 5}, {4, 30 * H + 5}, {1, frames}});
        EXPECT_EQ(fw.blocksInFlight(), 4);  // the lowering kept them
        fw.stop();
        EXPECT_EQ(chain.overlaps.load(), 0);

        for (int k = 0; k <= 9; ++k) EXPECT_EQ(chain.entry(k).worker.load(), k % 2) << "block " << k;
        for (int k = 10; k <= 30; ++k) EXPECT_EQ(chain.entry(k).worker.load(), (k - 10) % 4) << "block " << k;
        for (int k = 32; k < 59; ++k) {
            EXPECT_EQ(chain.entry(k).worker.load(), 0) << "block " << k;
            EXPECT_EQ(chain.entry(k).thread.load() == currentThreadTag(), onFront) << "block " << k;
        }
        for (int k = 0; k < 59; ++k) {
            EXPECT_EQ(chain.entry(k).number.load(), k);
            EXPECT_EQ(chain.entry(k).marker.load(), k % 8);
        }

        const int D2 = latencyFrames(p, 2), D4 = latencyFrames(p, 4);
        const int gapStart = 11 * H - 1;  // the hop after block 10's hand-off
        EXPECT_LT(delayedError(in, out, 2, D2, 0, gapStart), 1e-6);
        for (int t = gapStart; t < gapStart + 2 * H; ++t) ASSERT_EQ(out[2 * t], 0.0f) << t;
        EXPECT_EQ(D4 - D2, 2 * H);
        EXPECT_LT(delayedError(in, out, 2, D4, gapStart + 2 * H, frames), 1e-6);
    }
}

// Records which thread overlap-added each block.
class CollectingThreads : public FrameworkFeeds {
public:
    void collected(const CollectedBlock& block) override {
        thread[block.number % PassChain::kLog].store(currentThreadTag());
    }
    std::atomic<uint64_t> thread[PassChain::kLog] = {};
};

// Alone in the rotation the worker collects its own blocks; a raise hands
// the collecting back to the collect thread and a lowering takes it again,
// in block order and with the latencies of the collect thread's path.
TEST(FrameworkFront, OneWorkerCollectsItsOwnBlocksAcrossWorkerCountChanges) {
    ASSERT_TRUE(init_fft());
    PlainFilters filters;
    PassChain chain;
    CollectingThreads feeds;
    Framework fw(FrameworkConfig::instanceB(), &filters, &chain, &feeds);
    const BlockParams p = computeBlockParams(9, 1.0, 48000.0f);
    fw.setBlockParams(p);
    const int H = p.hostHop();
    const int frames = 70 * H;
    const auto in = testing::noise(frames, 2, 12);
    std::vector<float> out(in);
    // Blocks 0..19 on worker 0 alone, 20..39 in a rotation of three.
    feedStretches(fw, out, {{1, 20 * H + 5}, {3, 40 * H + 5}, {1, frames}});
    fw.stop();

    for (int k = 0; k < 69; ++k) ASSERT_EQ(chain.entry(k).number.load(), k);
    // The first blocks may meet the collect thread before its first wait.
    int own = 0;
    for (int k = 2; k < 20; ++k) own += feeds.thread[k].load() == chain.entry(k).thread.load();
    EXPECT_GT(own, 12);
    for (int k = 21; k <= 40; ++k) {
        EXPECT_NE(feeds.thread[k].load(), chain.entry(k).thread.load()) << "block " << k;
        EXPECT_NE(feeds.thread[k].load(), 0u) << "block " << k;
    }
    own = 0;
    for (int k = 45; k < 69; ++k) own += feeds.thread[k].load() == chain.entry(k).thread.load();
    EXPECT_GT(own, 18);

    const int D1 = latencyFrames(p, 1), D3 = latencyFrames(p, 3);
    const int gapStart = 21 * H - 1;  // the hop after block 20's hand-off
    EXPECT_LT(delayedError(in, out, 2, D1, 0, gapStart), 1e-6);
    for (int t = gapStart; t < gapStart + 2 * H; ++t) ASSERT_EQ(out[2 * t], 0.0f) << t;
    EXPECT_EQ(D3 - D1, 2 * H);
    EXPECT_LT(delayedError(in, out, 2, D3, gapStart + 2 * H, frames), 1e-6);
}

// Checks, on the collecting thread, that the final region of every block
// follows the last one's without gap or overlap and holds the block's first
// hop of input (the pass chain gives the input back; noise of 20,000 at
// most, 1e-6 of it allowed).
class RegionChecker : public FrameworkFeeds {
public:
    explicit RegionChecker(int hop) : hop_(hop) {}
    void collected(const CollectedBlock& block) override {
        const RingRegion& r = block.rings[kHostOutputRing];
        const RingRegion& m = block.rings[kMeterRing];
        bool ok = r.present && m.present && r.hop == hop_ && m.hop == hop_ && r.position == m.position;
        if (next_ >= 0) ok = ok && r.position == next_;
        next_ = (r.position + r.hop) % block.ringFrames;
        for (int j = 0; ok && j < r.hop; ++j) {
            const float* got = block.ring[kHostOutputRing] +
                               static_cast<size_t>(kFrameFloats) * ((r.position + j) % block.ringFrames);
            const float* want = block.inputRing + static_cast<size_t>(kFrameFloats) *
                                                      ((block.bypassReadPos + j) % block.ringFrames);
            for (int c = 0; c < block.channels; ++c) ok = ok && std::fabs(got[c] - want[c]) < 0.02f;
        }
        (ok ? good : bad).fetch_add(1);
    }
    std::atomic<int> good{0}, bad{0};

private:
    const int hop_;
    int32_t next_ = -1;
};

TEST(FrameworkFront, CollectedRegionsTileTheRingsHopByHop) {
    ASSERT_TRUE(init_fft());
    for (const int workers : {1, 3}) {
        SCOPED_TRACE(::testing::Message() << workers << " workers");
        PlainFilters filters;
        PassChain chain;
        const BlockParams p = computeBlockParams(9, 1.0, 48000.0f);
        RegionChecker feeds(p.hostHop());
        Framework fw(FrameworkConfig::instanceB(), &filters, &chain, &feeds);
        fw.setWorkerCount(workers);
        fw.setBlockParams(p);
        const auto in = testing::noise(30 * p.hostHop(), 2, 13);
        (void)testing::run(fw, in, 2);
        fw.stop();
        EXPECT_EQ(feeds.bad.load(), 0);
        EXPECT_GT(feeds.good.load(), 25);
    }
}

// Records per block the subcarrier values it carried: count, first, last.
class SubcarrierChain : public PassChain {
public:
    ChainOutputs runProcessingChain(WorkerBlock& block) override {
        Seen& s = seen[block.number % kLog];
        s.count.store(block.subcarrierCount);
        s.first.store(block.subcarrierCount > 0 ? block.subcarrier[0] : -1.0f);
        s.last.store(block.subcarrierCount > 0 ? block.subcarrier[block.subcarrierCount - 1] : -1.0f);
        return PassChain::runProcessingChain(block);
    }
    struct Seen {
        std::atomic<int> count{-1};
        std::atomic<float> first{0.0f}, last{0.0f};
    };
    Seen seen[kLog];
};

// Each block carries the subcarrier values appended over its hop, in order;
// values past the block's room are dropped, and the next block starts empty.
TEST(FrameworkFront, SubcarrierValuesTravelWithTheirHop) {
    ASSERT_TRUE(init_fft());
    PlainFilters filters;
    SubcarrierChain chain;
    Framework fw(FrameworkConfig::instanceB(), &filters, &chain);
    const BlockParams p = computeBlockParams(9, 1.0, 48000.0f);
    fw.setBlockParams(p);
    const int H = p.hostHop();
    constexpr int kFullHop = 3;
    std::vector<float> full(kSubcarrierFloats + 10);
    for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<float>(i);
    float frame[2] = {0.0f, 0.0f};
    for (int t = 0; t < 8 * H; ++t) {
        if (t == kFullHop * H) fw.appendSubcarrier(full.data(), static_cast<int>(full.size()));
        const float v[2] = {static_cast<float>(2 * t), static_cast<float>(2 * t + 1)};
        fw.appendSubcarrier(v, 2);
        fw.processFrame(frame);
    }
    fw.stop();
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        const auto& s = chain.seen[k];
        if (k == kFullHop) {
            EXPECT_EQ(s.count.load(), kSubcarrierFloats);
            EXPECT_EQ(s.first.load(), 0.0f);
            EXPECT_EQ(s.last.load(), static_cast<float>(kSubcarrierFloats - 1));
        } else {
            EXPECT_EQ(s.count.load(), 2 * H);
            EXPECT_EQ(s.first.load(), static_cast<float>(2 * k * H));
            EXPECT_EQ(s.last.load(), static_cast<float>(2 * (k + 1) * H - 1));
        }
    }
}

// Records the markers the front marks the input histories with, in order,
// and the worker display feed of each block.
class MarkerFeeds : public FrameworkFeeds {
public:
    void markInputHistories(int marker) override { marks[count++ % PassChain::kLog] = marker; }
    void workerDisplays(const WorkerBlock& block) override {
        displayed[block.number % PassChain::kLog].store(block.marker);
    }
    int marks[PassChain::kLog] = {};
    int count = 0;  // front's thread only
    std::atomic<int> displayed[PassChain::kLog] = {};
};

// Every handed block marks the input histories with its own marker (block
// k: k modulo 8) and feeds the worker displays once with it.
TEST(FrameworkFront, DisplayFeedsTakeEachBlocksMarker) {
    ASSERT_TRUE(init_fft());
    PlainFilters filters;
    PassChain chain;
    MarkerFeeds feeds;
    for (int k = 0; k < PassChain::kLog; ++k) feeds.displayed[k].store(-1);
    Framework fw(FrameworkConfig::instanceB(), &filters, &chain, &feeds);
    fw.setWorkerCount(3);
    const BlockParams p = computeBlockParams(9, 1.0, 48000.0f);
    fw.setBlockParams(p);
    const auto in = testing::noise(20 * p.hostHop(), 2, 14);
    (void)testing::run(fw, in, 2);
    fw.stop();
    ASSERT_EQ(feeds.count, 20);
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(feeds.marks[k], k % 8) << k;
        EXPECT_EQ(feeds.displayed[k].load(), k % 8) << k;
    }
}

TEST(FrameworkFront, SecondInstanceRunsTwoWorkersOnItsSmallRing) {
    ASSERT_TRUE(init_fft());
    PlainFilters filters;
    PassChain chain;
    Framework fw(FrameworkConfig::instanceA(), &filters, &chain);
    EXPECT_FALSE(fw.workerAllocated(0));
    fw.setWorkerCount(7);
    EXPECT_EQ(fw.requestedWorkers(), 2);
    EXPECT_FALSE(fw.workerAllocated(2));
    // A geometry too long for the 2,048-frame ring is shortened.
    fw.setBlockParams(computeBlockParams(12, 1.0, 48000.0f));
    const BlockParams p = fw.activeParams();
    EXPECT_LE(p.hostLength, 1024);
    const int D = latencyFrames(p, 2);
    const int frames = D + 40 * p.hostHop();
    const auto in = testing::noise(frames, 2, 5);
    const auto out = testing::run(fw, in, 2);
    fw.stop();
    EXPECT_LT(delayedError(in, out, 2, D, 0, frames), 1e-6);
    for (int k = 0; k < 30; ++k) {
        EXPECT_EQ(chain.entry(k).worker.load(), k % 2);
        EXPECT_EQ(chain.entry(k).marker.load(), k % 3);
    }
    // Host output only: the monitor and meter rings stay silent.
    for (int ring = 0; ring < 3; ++ring)
        for (int i = 0; i < 2048 * kFrameFloats; ++i) ASSERT_EQ(fw.outputRing(ring)[i], 0.0f);
}

std::atomic<int> gSetups{0};
std::atomic<int> gSetupsOffThePlanner{0};

bool offThePlanner() {
    return std::strcmp(current_thread_name(), kDftPlannerThreadName) != 0;
}

void countSetup(int) {
    gSetups.fetch_add(1);
    if (offThePlanner()) gSetupsOffThePlanner.fetch_add(1);
}

// Once warmed up, the pipeline allocates nothing and creates no thread, not
// across changes of rate, latency and quality (whose DFT set-ups the
// planner makes meanwhile, never a worker or the host's thread) and not
// across a crashing chain step.
TEST(FrameworkFront, NoAllocationAfterWarmUp) {
    ASSERT_TRUE(init_fft());
    gSetups.store(0);
    gSetupsOffThePlanner.store(0);
    observe_real_dft_setups(countSetup);
    PlainFilters filters;
    PassChain chain;
    Framework fw(FrameworkConfig::instanceB(), &filters, &chain);
    fw.setWorkerCount(3);
    const BlockParams warm = computeBlockParams(10, 0.5, 96000.0f);
    const BlockParams changes[] = {
        computeBlockParams(10, 0.5, 48000.0f, 32000.0f),        // rate, reduced processing rate
        computeBlockParams(11, 0.5, 48000.0f, 32000.0f),        // latency
        computeBlockParams(11, 1.0, 48000.0f, 32000.0f),        // quality
        computeBlockParams(10, 1.0, 96000.0f, 32000.0f, true),  // rate: F = 2, M = 4
        computeBlockParams(11, 1.0, 44100.0f, 40320.0f),        // another reduced length
    };
    auto signal = testing::noise(kMaxHostLength * 4, 2, 9);
    int pos = 0;
    int64_t blocks = 0;
    // One block: the active geometry's hop (the front is at a hand-off).
    auto block = [&] {
        const int hop = fw.activeParams().hostHop();
        if (pos + hop > kMaxHostLength * 4) pos = 0;
        feed(fw, signal, 2, pos, hop);
        pos += hop;
        ++blocks;
    };
    fw.setBlockParams(warm);
    for (int k = 0; k < 10; ++k) block();  // window tables made, every worker started

    chain.throwAtBlock.store(blocks + 14);  // a block of the second change
    const int64_t threadsBefore = thread_starts();
    int64_t allocations = -1;
    bool allActive = true;
    {
        // The planner allocates while it plans; nothing else may.
        testing::AllocationScope scope(offThePlanner);
        for (const BlockParams& p : changes) {
            fw.setBlockParams(p);
            // The old geometry goes on until the planner has made the set-ups.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!(fw.activeParams() == p) && std::chrono::steady_clock::now() < deadline) block();
            allActive = allActive && fw.activeParams() == p;
            for (int k = 0; k < 8; ++k) block();
        }
        allocations = scope.count();
    }
    const int64_t threadsStarted = thread_starts() - threadsBefore;
    fw.stop();
    observe_real_dft_setups(nullptr);

    EXPECT_TRUE(allActive);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(threadsStarted, 0);
    EXPECT_GT(gSetups.load(), 0);
    EXPECT_EQ(gSetupsOffThePlanner.load(), 0);
    EXPECT_EQ(fw.workerCrashCount(0) + fw.workerCrashCount(1) + fw.workerCrashCount(2), 1);
    EXPECT_EQ(chain.abandoned.load(), 1);
    // The last change reached the workers.
    EXPECT_EQ(chain.entry(blocks - 4).hostLength.load(), changes[4].hostLength);
}

// Instance A allocates no worker until its count is set: its blocks pass
// through unprocessed meanwhile, and the front allocates nothing for them.
TEST(FrameworkFront, SecondInstanceWithoutWorkersPassesThroughAndAllocatesNothing) {
    ASSERT_TRUE(init_fft());
    PlainFilters filters;
    PassChain chain;
    Framework fw(FrameworkConfig::instanceA(), &filters, &chain);
    const BlockParams p = computeBlockParams(9, 1.0, 48000.0f);
    fw.setBlockParams(p);
    const int frames = 20 * p.hostHop();
    const auto in = testing::noise(frames, 2, 23);
    std::vector<float> out(in);
    const int64_t threadsBefore = thread_starts();
    int64_t allocations = -1;
    {
        testing::AllocationScope scope;
        feed(fw, out, 2, 0, frames);
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(thread_starts(), threadsBefore);
    EXPECT_FALSE(fw.workerAllocated(0));
    EXPECT_EQ(chain.blocksRun.load(), 0);
    EXPECT_LT(delayedError(in, out, 2, latencyFrames(p, 1), 0, frames), 1e-6);
}

TEST(FrameworkFront, FrameCountResetRestartsTheBlock) {
    ASSERT_TRUE(init_fft());
    PlainFilters filters;
    PassChain chain;
    Framework fw(FrameworkConfig::instanceB(), &filters, &chain);
    const BlockParams p = computeBlockParams(9, 1.0, 48000.0f);
    fw.setBlockParams(p);
    auto signal = testing::noise(4 * p.hostHop(), 2, 13);
    feed(fw, signal, 2, 0, 100);
    fw.requestFrameCountReset();
    feed(fw, signal, 2, 100, p.hostHop() - 1);
    EXPECT_EQ(chain.entry(0).number.load(), -1);  // 100 + hop - 1 frames: no block yet
    feed(fw, signal, 2, 100 + p.hostHop() - 1, 1);
    fw.stop();
    EXPECT_EQ(chain.entry(0).number.load(), 0);
}

// The thread that calls processFrame is placed at each hand-off; after a
// single CPU, the any-CPU code gives it every CPU back.
TEST(FrameworkFront, FrontPlacementFollowsItsSetting) {
    ASSERT_TRUE(init_fft());
    PlainFilters filters;
    Framework fw(FrameworkConfig::instanceB(), &filters);
    const BlockParams p = computeBlockParams(9, 1.0, 48000.0f);
    fw.setBlockParams(p);
    auto signal = testing::noise(4 * p.hostHop(), 2, 17);
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    fw.setFrontAffinity(AffinitySetting{first, -1}.packed());
    feed(fw, signal, 2, 0, p.hostHop());
    cpu_set_t placed;
    ASSERT_EQ(sched_getaffinity(0, sizeof(placed), &placed), 0);
    EXPECT_EQ(CPU_COUNT(&placed), 1);
    EXPECT_TRUE(CPU_ISSET(first, &placed));
    fw.setFrontAffinity(AffinitySetting{}.packed());
    feed(fw, signal, 2, p.hostHop(), p.hostHop());
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof(after), &after), 0);
    EXPECT_EQ(CPU_COUNT(&after), CPU_COUNT(&before));
    sched_setaffinity(0, sizeof(before), &before);
}

// The front and the collect thread place themselves once per setting, not
// once per hop: 1,000 hops with one placement cost one call on each, and a
// change one more.
TEST(FrameworkFront, PlacementsAreAppliedOnlyWhenTheyChange) {
    ASSERT_TRUE(init_fft());
    PlainFilters filters;
    Framework fw(FrameworkConfig::instanceB(), &filters);
    // Two workers: one alone collects its own blocks and the collect thread sleeps.
    fw.setWorkerCount(2);
    const BlockParams p = computeBlockParams(6, 1.0, 48000.0f);
    fw.setBlockParams(p);
    const int H = p.hostHop();
    auto signal = testing::noise(2001 * H, 2, 19);
    cpu_set_t start;
    ASSERT_EQ(sched_getaffinity(0, sizeof(start), &start), 0);
    int first = 0;
    while (!CPU_ISSET(first, &start)) ++first;
    int64_t calls[2] = {-1, -1};
    std::thread host([&] {
        fw.setFrontAffinity(AffinitySetting{first, -1}.packed());
        fw.setCollectAffinity(AffinitySetting{first, -1}.packed());
        int64_t before = thread_affinity_calls();
        feed(fw, signal, 2, 0, 1000 * H);
        calls[0] = thread_affinity_calls() - before;
        fw.setFrontAffinity(AffinitySetting{}.packed());
        fw.setCollectAffinity(AffinitySetting{}.packed());
        before = thread_affinity_calls();
        feed(fw, signal, 2, 1000 * H, 1000 * H);
        calls[1] = thread_affinity_calls() - before;
    });
    host.join();
    fw.stop();
    // The front reads each block's output after the collect thread placed
    // itself for it, so both calls are counted by then.
    EXPECT_EQ(calls[0], 2);
    EXPECT_EQ(calls[1], 2);
}

// Workers follow the host thread's scheduling: SCHED_FIFO one step below a
// real-time host thread (where permitted), normal below a normal one.
struct PriorityCase {
    const char* name;
    int hostFifo;  // the host thread's SCHED_FIFO priority; 0: normal
    int policy;    // the workers'
    int priority;
};

class WorkerPriority : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(WorkerPriority, FollowsTheHostThread) {
    const PriorityCase& c = GetParam();
    ASSERT_TRUE(init_fft());
    PlainFilters filters;
    PassChain chain;
    Framework fw(FrameworkConfig::instanceB(), &filters, &chain);
    fw.setWorkerCount(2);
    const BlockParams p = computeBlockParams(9, 1.0, 48000.0f);
    fw.setBlockParams(p);
    const int blocks = 12;
    auto signal = testing::noise(blocks * p.hostHop(), 2, 29);
    bool permitted = true;
    std::thread host([&] {
        if (c.hostFifo > 0) {
            sched_param param{};
            param.sched_priority = c.hostFifo;
            permitted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
            if (!permitted) return;
        }
        feed(fw, signal, 2, 0, blocks * p.hostHop());
    });
    host.join();
    fw.stop();
    if (!permitted) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    for (int k = 0; k < blocks - 2; ++k) {
        EXPECT_EQ(chain.entry(k).policy.load(), c.policy) << "block " << k;
        EXPECT_EQ(chain.entry(k).priority.load(), c.priority) << "block " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Host, WorkerPriority,
    ::testing::Values(PriorityCase{"NormalHostKeepsWorkersNormal", 0, SCHED_OTHER, 0},
                      PriorityCase{"FifoHostPutsWorkersOneStepBelow", 20, SCHED_FIFO, 19},
                      PriorityCase{"LowestFifoHostSharesItsPriority", 1, SCHED_FIFO, 1}),
    [](const ::testing::TestParamInfo<PriorityCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevant::testing
