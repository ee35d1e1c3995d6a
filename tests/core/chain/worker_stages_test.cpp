// A worker's own stages and places: its work buffers and column contexts,
// and the CPU placements of the worker and its grid cells.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "core/chain/processing_chain.h"
#include "core/core_values.h"
#include "engine/settings/stage_settings.h"
#include "platform/threads/affinity.h"

namespace brevant {
namespace {

TEST(WorkerStages, WorkBuffersAndColumnContextsAreTheWorkersOwn) {
    auto settings = std::make_unique<StageSettings>();
    auto a = std::make_unique<WorkerStages>(*settings);
    auto b = std::make_unique<WorkerStages>(*settings);
    const size_t bytes[3] = {147456, 262144, 262144};
    std::set<const void*> work;
    for (WorkerStages* w : {a.get(), b.get()}) {
        for (size_t i = 0; i < 3; ++i) {
            ASSERT_EQ(w->scratch[i].size() * sizeof(float), bytes[i]) << i;
            const size_t n = w->scratch[i].size();
            for (size_t k = 0; k < n; ++k) {
                const float expected = i == 0 && k == n - 1 ? WorkerStages::kScratchMark : 0.0f;
                ASSERT_EQ(w->scratch[i][k], expected) << i << " " << k;
            }
        }
        for (const StageContext& c : w->columns) {
            EXPECT_EQ(c.blockBuffer, nullptr);
            ASSERT_NE(c.fftWork, nullptr);
            work.insert(c.fftWork);
        }
    }
    EXPECT_EQ(work.size(), 2u * kGridColumns);  // no column shares a buffer
}

int firstProcessCpu() {
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &process_cpu_set())) return c;
    return 0;
}

// Placement calls until `count` or `ms`.
int64_t waitForCalls(int64_t count, int ms = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (thread_affinity_calls() < count && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return thread_affinity_calls();
}

// Row 1 of the affinity table (entries 8 to 15) places worker 1 and its
// seven grid cells: the cells when the worker is allocated, the worker at
// its blocks, each only when its entry changes.
TEST(WorkerStages, PlacementsComeFromTheWorkersRowOfTheAffinityTable) {
    const int cpu = firstProcessCpu();
    CpuAffinityTable table;
    for (int l = 0; l < kGridColumns; ++l)
        table.entries[static_cast<size_t>(8 + l)] = AffinitySetting{cpu, 0}.packed();
    auto settings = std::make_unique<StageSettings>();
    const int64_t before = thread_affinity_calls();
    ProcessingChain chain(ChainEnvironment{&table, settings.get(), nullptr});
    EXPECT_EQ(waitForCalls(before + 1, 300), before);  // row 0 keeps every CPU: no call
    chain.workerAllocated(1);
    const int64_t cells = waitForCalls(before + 7);
    EXPECT_EQ(cells, before + 7);

    SampleSetPool* pool = SampleSetPool::create();
    LocationSlot location{""};
    int64_t calls[3] = {};
    // One worker thread: a thread the site has not placed yet is placed anew.
    std::thread worker([&] {
        for (int64_t n = 0; n < 3; ++n) {
            if (n == 2) table.entries[8] = AffinitySetting{}.packed();  // back to every CPU
            WorkerBlock b;
            b.worker = 1;
            b.number = b.sequence = n;
            b.marker = static_cast<int>(n % 8);
            b.pool = pool;
            b.location = &location;
            reset_ss(pool);
            chain.prepareWorker(b);
            chain.runInputChain(b);
            chain.runProcessingChain(b);
            chain.chainFinished(b);
            chain.blockFinished(b);
            calls[n] = thread_affinity_calls();
        }
    });
    worker.join();
    EXPECT_EQ(calls[0], cells + 1);  // the worker thread, once
    EXPECT_EQ(calls[1], cells + 1);  // unchanged: no call
    EXPECT_EQ(calls[2], cells + 2);  // changed
    SampleSetPool::destroy(pool);
    (void)chain.stop_threads();
}

}  // namespace
}  // namespace brevant
