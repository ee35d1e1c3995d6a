// The stand-alone program's low-latency chain: instance A's shape without
// the stages it leaves out, on a grid of two columns; and the identity of
// both chains with every stage off.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <memory>
#include <thread>
#include <vector>

#include "core/chain/processing_chain.h"
#include "core/core_values.h"
#include "dsp/clip/clip.h"
#include "engine/framework/block_params.h"
#include "engine/settings/stage_settings.h"
#include "platform/fft/fft.h"
#include "platform/threads/affinity.h"
#include "tests/core/chain/block_settings_support.h"
#include "tests/engine/framework/framework_test_support.h"

namespace brevant {
namespace {

int threadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
        closedir(d);
    }
    return n;
}

struct Fixture {
    std::unique_ptr<StageSettings> settings = std::make_unique<StageSettings>();
    testing::BlockSettingsSource source;
    ChainEnvironment env() { return ChainEnvironment{nullptr, settings.get(), nullptr, source.snaps.get()}; }
};

// Every object but the absent ones is made, none of those even when asked
// for; worker 0 has its hard limiters but no clip; its grid row has one
// thread beside the worker where instance B's has seven.
TEST(LowLatencyChain, LeavesOutItsAbsentStagesAndRunsTwoColumns) {
    struct Case {
        ChainShape shape;
        int columns;
    } cases[] = {{ChainShape::instanceB(), kGridColumns}, {ChainShape::lowLatency(), 2}};
    int made[2] = {};
    // A sanitizer's runtime starts a thread of its own at the first thread
    // made: before the counts.
    std::thread([] {}).join();
    for (const Case& c : cases) {
        Fixture f;
        const int before = threadCount();
        ProcessingChain chain(f.env(), c.shape);
        made[&c - cases] = threadCount() - before;
        EXPECT_EQ(chain.grid().columns(), c.columns);
        chain.ensureStages(~ObjectSet{});
        int absent = 0;
        for (const ChainObjectRow& o : chainObjects()) {
            const bool left = (c.shape.absent & objectBit(o.object)) != 0;
            absent += left ? 1 : 0;
            EXPECT_EQ(chain.object(o.object) != nullptr, o.exists && !left) << objectNumber(o.object);
            EXPECT_EQ(chain.present(o.object), !left);
        }
        const bool low = c.shape.absent != 0;
        EXPECT_EQ(absent, low ? 11 : 0);
        ASSERT_TRUE(chain.hasWorkerStages(0));
        EXPECT_EQ(chain.workerStages(0)->clip != nullptr, !low);
        EXPECT_EQ(chain.hasPassClip(), !low);
        for (const auto& h : chain.workerStages(0)->hardLimits) EXPECT_NE(h, nullptr);
        EXPECT_EQ(chain.bs412Limiter() != nullptr, !low);
        EXPECT_TRUE(chain.stop_threads());
    }
    // Row 0's auxiliary threads (the chain's other threads alike in both).
    EXPECT_EQ(made[0] - made[1], kGridColumns - 2);
    EXPECT_LE(made[1], 2);
}

// Each low-latency worker runs on its own place of the affinity table
// (places 56 and 57: 4107 and 4111 of the settings), its grid column too.
TEST(LowLatencyChain, WorkersTakeTheirOwnPlacesOfTheAffinityTable) {
    const cpu_set_t allowed = process_cpu_set();
    int last = -1;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed)) last = c;
    if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "one CPU";
    CpuAffinityTable table;
    table.entries[57] = AffinitySetting{last, -1}.packed();
    Fixture f;
    ChainEnvironment env = f.env();
    env.affinity = &table;
    ProcessingChain chain(env, ChainShape::lowLatency());
    chain.workerAllocated(1);
    for (const int worker : {0, 1}) {
        int cpus = 0;
        bool onLast = false;
        std::thread t([&] {
            SampleSetPool* pool = SampleSetPool::create();
            LocationSlot location{""};
            WorkerBlock b;
            b.worker = worker;
            b.pool = pool;
            b.location = &location;
            chain.prepareWorker(b);
            cpu_set_t now;
            CPU_ZERO(&now);
            if (sched_getaffinity(0, sizeof(now), &now) == 0) {
                cpus = CPU_COUNT(&now);
                onLast = CPU_ISSET(last, &now);
            }
            chain.blockAbandoned(b);
            SampleSetPool::destroy(pool);
        });
        t.join();
        EXPECT_EQ(cpus, worker == 1 ? 1 : CPU_COUNT(&allowed)) << worker;
        EXPECT_TRUE(onLast) << worker;
    }
    EXPECT_TRUE(chain.stop_threads());
}

struct ChainRun {
    std::vector<float> out;
    BlockParams p;
    int delay = 0;
};

// A sine pair through the chain on its framework (two workers) with the
// switches of `cs` and the finalLimiter switch `finalClipper`.
ChainRun runChain(const ChainShape& shape, const FrameworkConfig& config, const ChainSettings& cs,
                  bool finalClipper, const std::vector<float>& in, int exponent) {
    Fixture f;
    f.settings->finalLimiter.enabled = finalClipper ? 1 : 0;
    ChainShape s = shape;
    s.onDemand = true;
    ProcessingChain chain(f.env(), s);
    testing::PlainFilters filters;
    ChainRun r;
    {
        Framework fw(config, &filters, &chain);
        r.p = computeBlockParams(exponent, 1.0, 48000.0f, 0.0f, false, 2);
        EXPECT_TRUE(fw.prepareGeometry(r.p));
        fw.setBlockParams(r.p);
        fw.setWorkerCount(2);
        fw.setSettingsTag(f.source.publish(*f.settings, cs, &fw));
        r.out = testing::run(fw, in, 2);
        r.delay = testing::latencyFrames(r.p, 2);
        fw.stop();
    }
    EXPECT_EQ(chain.unbalancedClaims(), 0);
    EXPECT_EQ(chain.progress().timeouts(), 0);
    EXPECT_TRUE(chain.stop_threads());
    return r;
}

// With every stage off both chains give the input back, delayed by their
// framework; the low-latency chain with its absent stages' switches on
// gives the same bytes (their steps pass the block).
TEST(LowLatencyChain, BothChainsPassTheInputWithEveryStageOff) {
    ASSERT_TRUE(init_fft());
    struct Case {
        const char* name;
        ChainShape shape;
        FrameworkConfig config;
        int exponent;
    } cases[] = {
        {"normal", ChainShape::instanceB(), FrameworkConfig::instanceB(), 11},
        {"normal, two columns",
         [] {
             ChainShape s = ChainShape::instanceB();
             s.gridColumns = kStandaloneGridColumns;
             return s;
         }(),
         FrameworkConfig::instanceB(), 11},
        {"low latency", ChainShape::lowLatency(), FrameworkConfig::instanceA(), 7},
    };
    for (const Case& c : cases) {
        const int frames = 40 * (1 << c.exponent);
        const auto in = testing::sines(frames, 2, 48000.0f, 0.4f * 48000.0f, 11);
        const ChainRun off = runChain(c.shape, c.config, ChainSettings{}, false, in, c.exponent);
        EXPECT_LT(testing::delayedError(in, off.out, 2, off.delay, off.delay + 4 * off.p.hostLength, frames),
                  1e-5)
            << c.name;
        if (c.shape.absent == 0) continue;
        ChainSettings on;
        on.delossifierOn = on.phaseRotatorIirOn = on.phaseRotatorEarlyOn = on.bassBoostOn = on.bs412On =
            on.bassProtectionOn = 1;
        const ChainRun absentOn = runChain(c.shape, c.config, on, true, in, c.exponent);
        EXPECT_EQ(absentOn.out, off.out) << c.name;
    }
}

}  // namespace
}  // namespace brevant
