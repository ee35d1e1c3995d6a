// Settings tags: every handed block carries the tag set before its
// hand-over and holds it until the chain is done with it, on every path a
// block can end by: finished, thrown, stalled, stopped.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/framework/framework.h"
#include "platform/fft/fft.h"
#include "platform/log/error_state.h"
#include "tests/engine/framework/framework_test_support.h"
#include "tests/support/signal_measure.h"

namespace brevant::testing {
namespace {

// Records each block's tag and sequence and checks that the block holds
// its tag while the chain has it; sleeps in one chosen block; can keep
// blocks in the chain until stop.
class TagChain : public PassChain {
public:
    ChainOutputs runProcessingChain(WorkerBlock& block) override {
        Seen& s = seen[block.number % kLog];
        s.tag.store(block.settingsTag);
        s.sequence.store(block.sequence);
        s.marker.store(block.marker);
        checkHeld(block);
        entered.fetch_add(1);
        if (block.number == slowBlock.load()) std::this_thread::sleep_for(std::chrono::milliseconds(slowMs));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (gateClosed.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return PassChain::runProcessingChain(block);
    }
    void blockFinished(WorkerBlock& block) override { checkHeld(block); }
    void stopRequested() override { gateClosed.store(false); }
    void checkHeld(const WorkerBlock& block) {
        if (block.settingsTag >= 0 && fw->blocksHolding(block.settingsTag) < 1) notHeld.fetch_add(1);
    }
    struct Seen {
        std::atomic<int32_t> tag{-2};
        std::atomic<int64_t> sequence{-1};
        std::atomic<int> marker{-1};
    };
    Seen seen[kLog];
    std::atomic<int64_t> slowBlock{-1};
    int slowMs = 0;
    std::atomic<bool> gateClosed{false};
    std::atomic<int> entered{0};
    std::atomic<int> notHeld{0};
    const Framework* fw = nullptr;
};

struct Rig {
    explicit Rig(int workers, FrameworkConfig config = FrameworkConfig::instanceB())
        : fw(std::make_unique<Framework>(config, &filters, &chain)) {
        chain.fw = fw.get();
        fw->setWorkerCount(workers);
        EXPECT_TRUE(fw->prepareGeometry(p));
        fw->setBlockParams(p);
    }
    void hops(int n) {
        std::vector<float> frame(2);
        for (int i = 0; i < n * p.hostHop(); ++i) {
            frame[0] = frame[1] = static_cast<float>(i % 100);
            fw->processFrame(frame.data());
        }
    }
    int holding() const {
        int n = 0;
        for (int t = 0; t < kSettingsTags; ++t) n += fw->blocksHolding(t);
        return n;
    }
    PlainFilters filters;
    TagChain chain;
    BlockParams p = computeBlockParams(9, 1.0, 48000.0f);
    std::unique_ptr<Framework> fw;
};

// A tag is free once the blocks stamped with it were collected: the front
// reads a block's output only after its worker released the tag.
TEST(FrameworkTags, BlocksCarryTheTagSetBeforeTheirHandOverUntilTheyFinish) {
    ASSERT_TRUE(init_fft());
    for (const int workers : {1, 3, 7}) {
        Rig rig(workers);
        rig.fw->setSettingsTag(3);
        rig.hops(12);
        EXPECT_LE(rig.fw->blocksHolding(3), 2 * workers) << workers;
        rig.fw->setSettingsTag(5);
        rig.hops(workers + 3);
        EXPECT_EQ(rig.fw->blocksHolding(3), 0) << workers;
        rig.fw->setSettingsTag(kSettingsTags);  // out of range: none
        rig.hops(workers + 3);
        EXPECT_EQ(rig.holding(), 0) << workers;
        const int64_t run = rig.chain.blocksRun.load();
        rig.fw->stop();
        EXPECT_EQ(rig.holding(), 0);
        // Each block saw the tag of its hand-over; sequences count handed blocks.
        int32_t last = 3;
        for (int64_t k = 0; k < run; ++k) {
            const auto& s = rig.chain.seen[k];
            const int32_t tag = s.tag.load();
            if (tag == -2) continue;  // never reached the chain (start-up)
            EXPECT_TRUE(tag == last || (last == 3 && tag == 5) || (last == 5 && tag == -1)) << k;
            last = tag;
            EXPECT_EQ(s.marker.load(), s.sequence.load() % 8) << k;
        }
        EXPECT_EQ(last, -1);
        EXPECT_GT(run, 10);
        EXPECT_EQ(rig.chain.notHeld.load(), 0);
    }
}

TEST(FrameworkTags, AThrownBlockReleasesItsTag) {
    ASSERT_TRUE(init_fft());
    reset_error_state();
    Rig rig(2);
    rig.chain.throwAtBlock.store(6);
    rig.fw->setSettingsTag(1);
    rig.hops(5);
    rig.fw->setSettingsTag(2);  // the thrown block among them
    rig.hops(3);
    rig.fw->setSettingsTag(4);
    rig.hops(8);
    EXPECT_EQ(rig.chain.abandoned.load(), 1);
    EXPECT_EQ(rig.chain.seen[6].tag.load(), 2);
    EXPECT_EQ(rig.fw->blocksHolding(1), 0);
    EXPECT_EQ(rig.fw->blocksHolding(2), 0);
    EXPECT_EQ(rig.chain.notHeld.load(), 0);
    rig.fw->stop();
    EXPECT_EQ(rig.holding(), 0);
}

// A worker that does not answer within the hand-off time-out: the front
// passes blocks through unstamped (they never reach a worker), and the slow
// block still releases its tag when it ends.
TEST(FrameworkTags, StalledBlocksHoldNothing) {
    ASSERT_TRUE(init_fft());
    reset_error_state();
    FrameworkConfig config = FrameworkConfig::instanceB();
    config.handOffTimeoutMs = 20;
    Rig rig(1, config);
    rig.chain.slowBlock.store(4);
    rig.chain.slowMs = 300;  // many time-outs long
    rig.fw->setSettingsTag(6);
    rig.hops(10);
    EXPECT_GT(rig.fw->bypassedBlocks(), 0);
    EXPECT_LE(rig.fw->blocksHolding(6), 2);
    rig.fw->setSettingsTag(7);
    // Blocks go on until the slow one has ended (a loaded machine or a
    // sanitizer can stretch its sleep and the blocks after it).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::this_thread::sleep_for(std::chrono::milliseconds(rig.chain.slowMs));
    rig.hops(6);
    while (rig.fw->blocksHolding(6) != 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        rig.hops(1);
    }
    EXPECT_EQ(rig.fw->blocksHolding(6), 0);
    rig.fw->stop();
    EXPECT_EQ(rig.holding(), 0);
}

// Stopped with a block in its chain and the next one handed but not taken:
// both release.
TEST(FrameworkTags, StopReleasesBlocksInFlight) {
    ASSERT_TRUE(init_fft());
    reset_error_state();
    FrameworkConfig config = FrameworkConfig::instanceB();
    config.teardownDrainMs = 0;
    config.handOffTimeoutMs = 20;
    Rig rig(1, config);
    rig.chain.gateClosed.store(true);  // until stop
    rig.fw->setSettingsTag(8);
    rig.hops(4);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (rig.chain.entered.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(rig.fw->blocksHolding(8), 1);
    rig.fw->stop();
    EXPECT_EQ(rig.holding(), 0);
}

// A crash after the worker took its input: the block handed to it next
// still holds its tag, and the stop releases it even while the crashed
// worker waits for its outputs to be collected.
TEST(FrameworkTags, ACrashKeepsTheNextHandedBlocksTagForTheStop) {
    ASSERT_TRUE(init_fft());
    reset_error_state();
    struct LateThrow : PassChain {
        ChainOutputs runProcessingChain(WorkerBlock& b) override {
            if (b.number != 3) return PassChain::runProcessingChain(b);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            throw std::runtime_error("block failed");
        }
    };
    struct SlowCollect : FrameworkFeeds {
        void collected(const CollectedBlock& b) override {
            if (b.number == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
    };
    // On one CPU (the threads inherit it) the front hands the next block
    // before the crash, as on a loaded machine.
    cpu_set_t before, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
    CPU_ZERO(&one);
    CPU_SET(std::max(sched_getcpu(), 0), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    PlainFilters filters;
    LateThrow chain;
    SlowCollect feeds;
    FrameworkConfig config = FrameworkConfig::instanceB();
    config.handOffTimeoutMs = 50;
    Framework fw(config, &filters, &chain, &feeds);
    fw.setWorkerCount(2);
    const BlockParams p = computeBlockParams(9, 1.0, 48000.0f);
    fw.setBlockParams(p);
    fw.setSettingsTag(3);
    std::vector<float> frame(2, 0.0f);
    for (int k = 0; k < 8 * p.hostHop(); ++k) fw.processFrame(frame.data());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    fw.stop();
    sched_setaffinity(0, sizeof(before), &before);
    EXPECT_EQ(fw.blocksHolding(3), 0);
}

// Records the allocation calls and whether each worker's first block came
// after its own.
class AllocationChain : public PassChain {
public:
    void workerAllocated(int w) override {
        calls[w].fetch_add(1);
        callThread[w].store(currentThreadTag());
    }
    void prepareWorker(WorkerBlock& b) override {
        if (calls[b.worker].load() != 1) early.fetch_add(1);
    }
    std::atomic<int> calls[kMaxWorkers] = {};
    std::atomic<uint64_t> callThread[kMaxWorkers] = {};
    std::atomic<int> early{0};
};

TEST(FrameworkWorkers, EachWorkerIsAnnouncedOnceOnTheAllocatingThreadBeforeItsFirstBlock) {
    ASSERT_TRUE(init_fft());
    PlainFilters filters;
    AllocationChain chain;
    Framework fw(FrameworkConfig::instanceB(), &filters, &chain);
    EXPECT_EQ(chain.calls[0].load(), 1);  // at construction
    EXPECT_EQ(chain.calls[1].load(), 0);
    std::atomic<uint64_t> settingsThread{0};
    std::thread settings([&] {
        settingsThread.store(currentThreadTag());
        fw.setWorkerCount(4);
        fw.setWorkerCount(2);
        fw.setWorkerCount(4);
    });
    settings.join();
    for (int w = 0; w < kMaxWorkers; ++w) EXPECT_EQ(chain.calls[w].load(), w < 4 ? 1 : 0) << w;
    for (int w = 1; w < 4; ++w) EXPECT_EQ(chain.callThread[w].load(), settingsThread.load()) << w;
    const BlockParams p = computeBlockParams(9, 1.0, 48000.0f);
    ASSERT_TRUE(fw.prepareGeometry(p));
    fw.setBlockParams(p);
    testing::run(fw, testing::noise(20 * p.hostHop(), 2, 5), 2);
    fw.stop();
    EXPECT_GT(chain.blocksRun.load(), 0);
    EXPECT_EQ(chain.early.load(), 0);
    for (int w = 0; w < kMaxWorkers; ++w) EXPECT_EQ(chain.calls[w].load(), w < 4 ? 1 : 0) << w;
}

// Asks for the monitor output when either of the block's monitor switches is
// set and records per block number the switches it saw; some blocks take
// longer, so with several workers they finish out of order.
class MonitorChain : public PassChain {
public:
    ChainOutputs runProcessingChain(WorkerBlock& block) override {
        Seen& s = seen[block.number % kLog];
        s.fm.store(block.monitorSwitches[0]);
        s.am.store(block.monitorSwitches[1]);
        if (block.number % 5 == 2) std::this_thread::sleep_for(std::chrono::milliseconds(3));
        return PassChain::runProcessingChain(block);
    }
    MonitorRequest monitorOutput(WorkerBlock& block) override {
        MonitorRequest m;
        m.wanted = block.monitorSwitches[0] || block.monitorSwitches[1];
        return m;
    }
    struct Seen {
        std::atomic<int> fm{-1}, am{-1};
    };
    Seen seen[kLog];
};

// What the collect thread handed on, in its order.
class MonitorFeeds : public FrameworkFeeds {
public:
    void collected(const CollectedBlock& b) override {
        const int k = count.load();
        if (k >= kMax) return;
        numbers[k] = b.number;
        monitor[k] = b.rings[kMonitorRing].present && b.rings[kMonitorRing].hop > 0;
        hostOutput[k] = b.rings[kHostOutputRing].present;
        count.store(k + 1);
    }
    static constexpr int kMax = 4096;
    int64_t numbers[kMax] = {};
    bool monitor[kMax] = {};
    bool hostOutput[kMax] = {};
    std::atomic<int> count{0};
};

// The monitor switches travel with each block from its hand-over: the
// monitor ring is written for exactly the blocks handed while a switch was
// on, and every block is collected once, in order, with 1 and 7 workers.
TEST(FrameworkMonitor, MonitorRingFollowsEachBlocksSwitchesWithoutRepeatOrGap) {
    ASSERT_TRUE(init_fft());
    for (const int workers : {1, 7}) {
        PlainFilters filters;
        MonitorChain chain;
        MonitorFeeds feeds;
        const BlockParams p = computeBlockParams(9, 1.0, 48000.0f);
        {
            Framework fw(FrameworkConfig::instanceB(), &filters, &chain, &feeds);
            fw.setWorkerCount(workers);
            ASSERT_TRUE(fw.prepareGeometry(p));
            fw.setBlockParams(p);
            // Hop j hands block j: its switches are set before its frames.
            std::vector<float> frame(2);
            for (int j = 0; j < 60; ++j) {
                const uint8_t switches[kMonitorSwitches] = {static_cast<uint8_t>((j / 3) % 2),
                                                            static_cast<uint8_t>((j / 7) % 2)};
                fw.setMonitorSwitches(switches);
                for (int i = 0; i < p.hostHop(); ++i) {
                    frame[0] = frame[1] = static_cast<float>((i % 50) * 100);
                    fw.processFrame(frame.data());
                }
            }
            fw.stop();
        }
        const int n = feeds.count.load();
        EXPECT_GT(n, 40) << workers;
        for (int k = 0; k < n; ++k) {
            const int64_t b = feeds.numbers[k];
            ASSERT_EQ(b, k) << workers << " workers: collected out of turn";
            const auto& seen = chain.seen[b % MonitorChain::kLog];
            const bool fm = (b / 3) % 2 != 0, am = (b / 7) % 2 != 0;
            EXPECT_EQ(seen.fm.load(), fm ? 1 : 0) << workers << " block " << b;
            EXPECT_EQ(seen.am.load(), am ? 1 : 0) << workers << " block " << b;
            EXPECT_EQ(feeds.monitor[k], fm || am) << workers << " block " << b;
            EXPECT_TRUE(feeds.hostOutput[k]) << workers << " block " << b;
        }
    }
}

// The final part of each block's monitor region (channel 0), and the
// frames the monitor and the host output got.
class MonitorRegions : public FrameworkFeeds {
public:
    void collected(const CollectedBlock& b) override {
        host += b.rings[kHostOutputRing].hop;
        const RingRegion& r = b.rings[kMonitorRing];
        if (!r.present) return;
        monitor += r.hop;
        std::vector<float>& v = regions[b.number];
        for (int j = 0; j < r.hop; ++j)
            v.push_back(
                b.ring[kMonitorRing][static_cast<size_t>(kFrameFloats) * ((r.position + j) % b.ringFrames)]);
    }
    std::map<int64_t, std::vector<float>> regions;
    int64_t monitor = 0, host = 0;
};

// A monitor that comes back after blocks without one carries nothing of
// the last monitored block's tail; a block lost to a crash while the
// monitor runs keeps its place in the monitor, so the blocks after it land
// where they belong.  Loud noise first, then a tone of 1000.
TEST(FrameworkMonitor, TheMonitorComesBackCleanAndACrashedBlockKeepsItsPlace) {
    ASSERT_TRUE(init_fft());
    const BlockParams p = computeBlockParams(9, 1.0, 48000.0f, 0.0f, true);
    const int H = p.hostHop(), hops = 45;
    const std::vector<float> loud = noise(hops * H, 2, 7);
    std::vector<float> in(loud.size());
    for (int t = 0; t < hops * H; ++t)
        for (int c = 0; c < 2; ++c)
            in[2 * static_cast<size_t>(t) + c] =
                t < 20 * H ? loud[2 * static_cast<size_t>(t) + c]
                           : static_cast<float>(1000.0 * std::sin(2.0 * M_PI * 1000.0 * t / 48000.0));
    // Monitor off for blocks [off, on), a crash at `crash`.
    const auto runWith = [&](int off, int on, int crash, MonitorRegions& feeds) {
        PlainFilters filters;
        MonitorChain chain;
        chain.throwAtBlock.store(crash);
        Framework fw(FrameworkConfig::instanceB(), &filters, &chain, &feeds);
        ASSERT_TRUE(fw.prepareGeometry(p));
        fw.setBlockParams(p);
        for (int j = 0; j < hops; ++j) {
            const uint8_t switches[kMonitorSwitches] = {static_cast<uint8_t>(j >= off && j < on ? 0 : 1), 0};
            fw.setMonitorSwitches(switches);
            for (int i = 0; i < H; ++i) fw.processFrame(in.data() + 2 * (static_cast<size_t>(j) * H + i));
        }
        fw.stop();
    };
    const auto peak = [](const std::vector<float>& v) { return float(testing::peak_abs(v)); };
    MonitorRegions gap, crashed;
    runWith(10, 35, -1, gap);
    runWith(hops, hops, 38, crashed);
    ASSERT_EQ(gap.regions.count(35), 1u);
    EXPECT_LT(peak(gap.regions[35]), 1001.5f);
    EXPECT_EQ(crashed.monitor, crashed.host * p.multiplexFactor);
    for (const int b : {40, 41}) {
        ASSERT_EQ(crashed.regions.count(b), 1u);
        EXPECT_NEAR(peak(crashed.regions[b]), 1000.0f, 2.0f) << "block " << b;
    }
}

// Monitor rings made when the monitor is about to start (before the hop
// whose block first asks for it) carry the same monitor, bit for bit, as
// rings made at construction; never made, no block is collected into them
// and the host output stays the same.  Noise, then the monitor from block 12.
TEST(FrameworkMonitor, MonitorRingsMadeOnDemandCarryTheSameMonitor) {
    ASSERT_TRUE(init_fft());
    const BlockParams p = computeBlockParams(9, 1.0, 48000.0f, 0.0f, true);
    const int H = p.hostHop(), hops = 40, from = 12;
    const std::vector<float> in = noise(hops * H, 2, 11);
    struct Run {
        MonitorRegions feeds;
        std::vector<float> out;
    };
    const auto runWith = [&](bool onDemand, bool made, Run& r) {
        PlainFilters filters;
        MonitorChain chain;
        FrameworkConfig config = FrameworkConfig::instanceB();
        config.monitorRingsOnDemand = onDemand;
        Framework fw(config, &filters, &chain, &r.feeds);
        ASSERT_TRUE(fw.prepareGeometry(p));
        fw.setBlockParams(p);
        r.out = in;
        for (int j = 0; j < hops; ++j) {
            if (j == from && made) fw.ensureMonitorRings();
            const uint8_t switches[kMonitorSwitches] = {static_cast<uint8_t>(j >= from ? 1 : 0), 0};
            fw.setMonitorSwitches(switches);
            for (int i = 0; i < H; ++i) fw.processFrame(r.out.data() + 2 * (static_cast<size_t>(j) * H + i));
        }
        fw.stop();
    };
    Run atStart, onDemand, never;
    runWith(false, false, atStart);
    runWith(true, true, onDemand);
    runWith(true, false, never);
    ASSERT_GT(atStart.feeds.regions.size(), 20u);
    EXPECT_EQ(atStart.feeds.regions.begin()->first, from);
    EXPECT_GT(testing::peak_abs(atStart.feeds.regions.rbegin()->second), 1000.0);
    EXPECT_EQ(onDemand.feeds.regions, atStart.feeds.regions);
    EXPECT_TRUE(never.feeds.regions.empty());
    EXPECT_EQ(onDemand.out, atStart.out);
    EXPECT_EQ(never.out, atStart.out);
}

// The host-rate and the oversampled block's window tables left for later
// hold no page until prepareGeometry asks for a factor of 2 (host) or a
// multiplex factor of 4 (at factor 1 those blocks read the chain's
// tables), and the workers' block areas only multiplex factor 1's until
// then; a record of that factor set before waits for them (the active
// one goes on).  Switched to it then, the host output and the monitor are
// those, bit for bit, of tables made at construction.  Noise; the second
// record from hop 12.
TEST(FrameworkMonitor, HostWindowsMadeOnDemandCarryTheSameOutput) {
    ASSERT_TRUE(init_fft());
    struct Case {
        const char* name;
        BlockParams first, second;
        int descriptor;
        int BlockParams::*factor;  // the field the second record raises
        int made;                  // its tables' values on demand, L x factor
        int areas;                 // the block areas' points on demand for the first record
    };
    const Case cases[] = {
        {"96 kHz", computeBlockParams(9, 1.0, 48000.0f, 0.0f, true),
         computeBlockParams(9, 1.0, 96000.0f, 0.0f, true), 2, &BlockParams::factor, 2 * 2 * 512,
         kBlockAreaPoints},
        {"multiplex on", computeBlockParams(9, 1.0, 48000.0f),
         computeBlockParams(9, 1.0, 48000.0f, 0.0f, true), 4, &BlockParams::multiplexFactor, 4 * 2 * 512,
         16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.first.*c.factor, 1);
        ASSERT_GT(c.second.*c.factor, 1);
        const int from = 12, hops = 40;
        const int frames = from * c.first.hostHop() + (hops - from) * c.second.hostHop();
        const std::vector<float> in = noise(frames, 2, 13);
        struct Run {
            MonitorRegions feeds;
            std::vector<float> out;
        };
        const auto runWith = [&](bool onDemand, Run& r) {
            PlainFilters filters;
            MonitorChain chain;
            FrameworkConfig config = FrameworkConfig::instanceB();
            config.hostWindowsOnDemand = onDemand;
            Framework fw(config, &filters, &chain, &r.feeds);
            ASSERT_TRUE(fw.prepareGeometry(c.first));
            fw.setBlockParams(c.first);
            EXPECT_EQ(fw.windowsCommitted(0, c.descriptor), onDemand ? 0 : 6144);
            // The block areas: at multiplex factor 1 twice 8192 points on demand.
            EXPECT_EQ(fw.blockAreaCommitted(0), onDemand ? c.areas : kBlockAreaPoints);
            r.out = in;
            const uint8_t on[kMonitorSwitches] = {1, 0};
            fw.setMonitorSwitches(on);
            size_t at = 0;
            for (int j = 0; j < hops; ++j) {
                if (j == from) {
                    if (onDemand) {
                        // Unprepared, the record waits and nothing is made.
                        fw.setBlockParams(c.second);
                        EXPECT_EQ(fw.windowsCommitted(0, c.descriptor), 0);
                        EXPECT_EQ(fw.activeParams().*c.factor, 1);
                    }
                    ASSERT_TRUE(fw.prepareGeometry(c.second));
                    // Exponent 9's on demand, else the 6144 made at construction.
                    EXPECT_EQ(fw.windowsCommitted(0, c.descriptor), onDemand ? c.made : 6144);
                    EXPECT_EQ(fw.blockAreaCommitted(0), kBlockAreaPoints);
                    fw.setBlockParams(c.second);
                    EXPECT_EQ(fw.activeParams().*c.factor, c.second.*c.factor);
                }
                const int H = fw.activeParams().hostHop();
                for (int i = 0; i < H; ++i, ++at) fw.processFrame(r.out.data() + 2 * at);
            }
            EXPECT_EQ(fw.blockAreaPagesPastCommit(0), 0);
            fw.stop();
        };
        Run atStart, onDemand;
        runWith(false, atStart);
        runWith(true, onDemand);
        ASSERT_GT(atStart.feeds.regions.size(), 20u);
        EXPECT_GT(testing::peak_abs(atStart.feeds.regions.rbegin()->second), 1000.0);
        EXPECT_EQ(onDemand.feeds.regions, atStart.feeds.regions);
        EXPECT_EQ(onDemand.out, atStart.out);
    }
}

}  // namespace
}  // namespace brevant::testing
