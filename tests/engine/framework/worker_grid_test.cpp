// The auxiliary grid with test job codes.
#include "engine/framework/worker_grid.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/framework/crash_history.h"
#include "platform/log/error_state.h"
#include "platform/threads/thread.h"
#include "tests/engine/framework/framework_test_support.h"

namespace brevant {
namespace {

using testing::currentThreadTag;

class TestJobs : public GridJobs {
public:
    static constexpr int kFill = 5;   // a recursion over the column's samples
    static constexpr int kThrow = 6;  // throws on `throwColumn`, else fills
    static constexpr int kSamples = 20000;

    bool runGridJob(int code, int row, int column) override {
        if (code != kFill && code != kThrow) return false;
        if (column == 0 && quickCaller.load()) return true;
        runs[column].fetch_add(1);
        thread[column].store(currentThreadTag());
        sched_param param{};
        policy[column].store(sched_getscheduler(0));
        priority[column].store(sched_getparam(0, &param) == 0 ? param.sched_priority : -1);
        order[orderCount.fetch_add(1) % 64] = column;
        if (code == kThrow && column == throwColumn.load()) throw std::runtime_error("job failed");
        float x = 0.1f * static_cast<float>(column + 1) + static_cast<float>(row);
        for (int i = 0; i < kSamples; ++i) {
            x = 3.7f * x * (1.0f - x);  // chaotic: any difference in order or operands shows
            data[column][i] = x;
        }
        return true;
    }

    void clear() {
        std::memset(data, 0, sizeof(data));
        for (auto& r : runs) r.store(0);
        orderCount.store(0);
    }

    float data[kGridColumns][kSamples] = {};
    std::atomic<int> runs[kGridColumns] = {};
    std::atomic<uint64_t> thread[kGridColumns] = {};
    std::atomic<int> policy[kGridColumns] = {};
    std::atomic<int> priority[kGridColumns] = {};
    std::atomic<int> throwColumn{-1};
    std::atomic<bool> quickCaller{false};  // column 0 returns at once
    int order[64] = {};
    std::atomic<int> orderCount{0};
};

TEST(WorkerGrid, SplitJobMatchesTheSingleThreadRun) {
    TestJobs jobs;
    WorkerGrid grid(2, jobs);
    grid.startRow(1);
    uint8_t toggle = 0;
    grid.dispatch(1, TestJobs::kFill, 8, false, toggle);
    static float single[kGridColumns][TestJobs::kSamples];
    std::memcpy(single, jobs.data, sizeof(single));
    jobs.clear();

    grid.dispatch(1, TestJobs::kFill, 8, true, toggle);
    EXPECT_EQ(std::memcmp(single, jobs.data, sizeof(single)), 0);
    const uint64_t caller = currentThreadTag();
    EXPECT_EQ(jobs.thread[0].load(), caller);
    for (int c = 1; c < kGridColumns; ++c) {
        EXPECT_EQ(jobs.runs[c].load(), 1) << c;
        EXPECT_NE(jobs.thread[c].load(), caller) << c;
        for (int d = 1; d < c; ++d) EXPECT_NE(jobs.thread[c].load(), jobs.thread[d].load());
    }
}

// A grid of two columns (the stand-alone program's): one thread per row
// beside its worker; the other columns of a job run on the worker, the
// same bits as the single-thread run.
TEST(WorkerGrid, ATwoColumnGridRunsTheOtherColumnsOnTheWorker) {
    TestJobs jobs;
    WorkerGrid grid(2, jobs, 2);
    EXPECT_EQ(grid.columns(), 2);
    grid.startRow(1);
    uint8_t toggle = 0;
    grid.dispatch(1, TestJobs::kFill, 8, false, toggle);
    static float single[kGridColumns][TestJobs::kSamples];
    std::memcpy(single, jobs.data, sizeof(single));
    jobs.clear();
    grid.dispatch(1, TestJobs::kFill, 8, true, toggle);
    EXPECT_EQ(std::memcmp(single, jobs.data, sizeof(single)), 0);
    const uint64_t caller = currentThreadTag();
    EXPECT_NE(jobs.thread[1].load(), caller);
    for (int c = 0; c < kGridColumns; ++c) {
        EXPECT_EQ(jobs.runs[c].load(), 1) << c;
        if (c != 1) {
            EXPECT_EQ(jobs.thread[c].load(), caller) << c;
        }
    }
}

TEST(WorkerGrid, ColumnsBeyondTheChannelsAndUnknownCodesDoNothing) {
    TestJobs jobs;
    WorkerGrid grid(1, jobs);
    grid.startRow(0);
    uint8_t toggle = 0;
    grid.dispatch(0, TestJobs::kFill, 3, true, toggle);
    for (int c = 0; c < kGridColumns; ++c) EXPECT_EQ(jobs.runs[c].load(), c < 3 ? 1 : 0) << c;
    jobs.clear();
    grid.dispatch(0, 99, 8, true, toggle);  // the cells answer at once
    grid.dispatch(0, TestJobs::kFill, 1, true, toggle);
    EXPECT_EQ(jobs.runs[0].load(), 1);
    for (int c = 1; c < kGridColumns; ++c) EXPECT_EQ(jobs.runs[c].load(), 0) << c;
}

TEST(WorkerGrid, MulticoreOffAlternatesTheColumnOrder) {
    TestJobs jobs;
    WorkerGrid grid(1, jobs);
    uint8_t toggle = 0;
    grid.dispatch(0, TestJobs::kFill, 4, false, toggle);
    grid.dispatch(0, TestJobs::kFill, 4, false, toggle);
    const int expected[8] = {0, 1, 2, 3, 3, 2, 1, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(jobs.order[i], expected[i]) << i;
    EXPECT_EQ(toggle, 0);
}

// A cell runs at the scheduling its row's worker asked for, real-time or
// normal.
TEST(WorkerGrid, CellsRunAtTheirWorkersScheduling) {
    TestJobs jobs;
    WorkerGrid grid(1, jobs);
    grid.startRow(0);
    bool permitted = false;
    int fifo[kGridColumns] = {}, fifoPriority[kGridColumns] = {}, normal[kGridColumns] = {};
    std::thread worker([&] {
        uint8_t toggle = 0;
        permitted = set_current_thread_scheduling({SCHED_FIFO, 12});
        grid.dispatch(0, TestJobs::kFill, 8, true, toggle);
        for (int c = 0; c < kGridColumns; ++c) {
            fifo[c] = jobs.policy[c].load();
            fifoPriority[c] = jobs.priority[c].load();
        }
        set_current_thread_scheduling({});
        grid.dispatch(0, TestJobs::kFill, 8, true, toggle);
        for (int c = 0; c < kGridColumns; ++c) normal[c] = jobs.policy[c].load();
    });
    worker.join();
    for (int c = 1; c < kGridColumns; ++c) EXPECT_EQ(normal[c], SCHED_OTHER) << c;
    if (!permitted) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    for (int c = 1; c < kGridColumns; ++c) {
        EXPECT_EQ(fifo[c], SCHED_FIFO) << c;
        EXPECT_EQ(fifoPriority[c], 12) << c;
    }
}

TEST(WorkerGrid, CrashingJobIsReportedAndTheBlockGoesOn) {
    reset_error_state();
    TestJobs jobs;
    WorkerGrid grid(1, jobs);
    grid.startRow(0);
    jobs.throwColumn.store(3);
    uint8_t toggle = 0;
    grid.dispatch(0, TestJobs::kThrow, 8, true, toggle);
    const std::string message = last_message();
    EXPECT_EQ(
        message.rfind("ProcessingChain Thread (Exception 0xe06d7363 at address 0x0). Offset-info: 0x0", 0),
        0u)
        << message;
    EXPECT_EQ(error_state().errorCount.load(), 1);
    EXPECT_FALSE(error_state().fatalError.load());
    EXPECT_TRUE(grid.cellCrashed(0, 3));
    for (int c = 0; c < kGridColumns; ++c) EXPECT_EQ(jobs.runs[c].load(), 1) << c;
    const uint64_t crashedThread = jobs.thread[3].load();

    // The rest of this block goes on without column 3.
    jobs.clear();
    jobs.throwColumn.store(-1);
    grid.dispatch(0, TestJobs::kFill, 8, true, toggle);
    EXPECT_EQ(jobs.runs[3].load(), 0);
    EXPECT_EQ(jobs.runs[4].load(), 1);

    // The next block takes it back, on the thread it had: no thread is
    // created.
    const int64_t threadsBefore = thread_starts();
    grid.restartCrashedColumns(0, 8);
    jobs.clear();
    grid.dispatch(0, TestJobs::kFill, 8, true, toggle);
    EXPECT_EQ(jobs.runs[3].load(), 1);
    EXPECT_EQ(jobs.thread[3].load(), crashedThread);
    EXPECT_FALSE(grid.cellCrashed(0, 3));
    EXPECT_EQ(thread_starts(), threadsBefore);
}

TEST(WorkerGrid, TheTenthCrashWithinTenMinutesIsSerious) {
    reset_error_state();
    TestJobs jobs;
    WorkerGrid grid(1, jobs);
    grid.startRow(0);
    jobs.throwColumn.store(2);
    uint8_t toggle = 0;
    for (int i = 1; i <= 10; ++i) {
        grid.dispatch(0, TestJobs::kThrow, 3, true, toggle);
        EXPECT_EQ(grid.crashCount(0, 2), i);
        EXPECT_EQ(error_state().fatalError.load(), i == 10) << "crash " << i;
        grid.restartCrashedColumns(0, 3);
    }
    EXPECT_EQ(error_state().errorCount.load(), 9);
}

TEST(WorkerGrid, StopEndsIdleThreadsAtOnce) {
    TestJobs jobs;
    WorkerGrid grid(7, jobs);
    for (int r = 0; r < 7; ++r) grid.startRow(r);
    const auto started = std::chrono::steady_clock::now();
    grid.stop();
    // A thread left waiting would hold the stop for its whole join bound.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
              kGridTeardownMs / 1000.0);
    uint8_t toggle = 0;
    grid.dispatch(0, TestJobs::kFill, 2, true, toggle);  // no thread left: the caller runs every column
    EXPECT_EQ(jobs.runs[1].load(), 1);
}

// Jobs at gaps the cells poll through and at gaps they sleep through (and a
// column whose job outlasts the caller's by far): every column runs once a
// block on its own cell with the single thread's bytes, and a stop right
// after a burst of close jobs ends the polling cells at once.
TEST(WorkerGrid, JobsAtEveryGapRunOnceWithTheSingleThreadBytes) {
    TestJobs jobs;
    WorkerGrid grid(1, jobs);
    grid.startRow(0);
    uint8_t toggle = 0;
    grid.dispatch(0, TestJobs::kFill, 8, false, toggle);
    static float single[kGridColumns][TestJobs::kSamples];
    std::memcpy(single, jobs.data, sizeof(single));
    const uint64_t caller = currentThreadTag();
    const int gapsUs[] = {0, 50, 300, 0, 2500, 20, 800, 0, 1500, 100};
    for (int round = 0; round < 3; ++round) {
        jobs.quickCaller.store(round == 1);  // the cells' jobs outlast the caller's
        for (int gap : gapsUs) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(gap);
            while (std::chrono::steady_clock::now() < until) {
            }
            jobs.clear();
            grid.dispatch(0, TestJobs::kFill, 8, true, toggle);
            for (int c = 1; c < kGridColumns; ++c) {
                ASSERT_EQ(jobs.runs[c].load(), 1) << c << " after " << gap;
                ASSERT_NE(jobs.thread[c].load(), caller) << c;
            }
            ASSERT_EQ(
                std::memcmp(single[1], jobs.data[1], sizeof(float) * (kGridColumns - 1) * TestJobs::kSamples),
                0)
                << gap;
        }
    }
    const auto started = std::chrono::steady_clock::now();
    grid.stop();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
              kGridTeardownMs / 1000.0);
}

// With stealing on, the caller runs the jobs of cells that have not woken
// by the time its own column is done: every column still runs once, with
// the single thread's bytes.
TEST(WorkerGrid, StolenJobsGiveTheSingleThreadRun) {
    TestJobs jobs;
    WorkerGrid grid(1, jobs);
    grid.startRow(0);
    uint8_t toggle = 0;
    grid.dispatch(0, TestJobs::kFill, 8, false, toggle);
    static float single[kGridColumns][TestJobs::kSamples];
    std::memcpy(single, jobs.data, sizeof(single));
    grid.setStealing(true);
    jobs.quickCaller.store(true);
    for (int i = 0; i < 40; ++i) {
        // The cells fall asleep between the blocks.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        jobs.clear();
        grid.dispatch(0, TestJobs::kFill, 8, true, toggle);
        for (int c = 1; c < kGridColumns; ++c) ASSERT_EQ(jobs.runs[c].load(), 1) << c << " at " << i;
        ASSERT_EQ(
            std::memcmp(single[1], jobs.data[1], sizeof(float) * (kGridColumns - 1) * TestJobs::kSamples), 0)
            << i;
    }
    EXPECT_GT(grid.stolenJobs(), 0);
    // A cell that wakes for a job taken from it runs it no more.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int c = 1; c < kGridColumns; ++c) EXPECT_EQ(jobs.runs[c].load(), 1) << c;
}

// A throw in a job is the cell's crash whether the cell or the caller ran it.
TEST(WorkerGrid, AStolenJobThatThrowsIsTheCellsCrash) {
    reset_error_state();
    TestJobs jobs;
    WorkerGrid grid(1, jobs);
    grid.startRow(0);
    grid.setStealing(true);
    jobs.quickCaller.store(true);
    jobs.throwColumn.store(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    uint8_t toggle = 0;
    grid.dispatch(0, TestJobs::kThrow, 8, true, toggle);
    EXPECT_TRUE(grid.cellCrashed(0, 3));
    EXPECT_EQ(grid.crashCount(0, 3), 1);
    EXPECT_EQ(error_state().errorCount.load(), 1);
    EXPECT_FALSE(error_state().fatalError.load());
    for (int c = 1; c < kGridColumns; ++c) EXPECT_EQ(jobs.runs[c].load(), 1) << c;
    EXPECT_EQ(last_message().rfind("ProcessingChain Thread (Exception 0xe06d7363", 0), 0u) << last_message();
}

// A throw on the caller's own column still waits for the cells it handed
// the job to, so the next dispatch finds them idle: no job is lost and none
// runs past the dispatch that posted it.
TEST(WorkerGrid, AThrowOnTheCallersColumnWaitsForTheHandedCells) {
    struct SlowCells : GridJobs {
        std::atomic<int> runs{0}, running{0}, throwOnce{0};
        bool runGridJob(int code, int, int column) override {
            if (code != 1) return false;
            if (column == 0) {
                if (throwOnce.exchange(0) != 0) throw std::runtime_error("caller's column failed");
                return true;
            }
            running.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            runs.fetch_add(1);
            running.fetch_sub(1);
            return true;
        }
    };
    for (bool stealing : {false, true}) {
        SlowCells jobs;
        WorkerGrid grid(1, jobs);
        grid.startRow(0);
        grid.setStealing(stealing);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        uint8_t toggle = 0;
        jobs.throwOnce.store(1);
        EXPECT_THROW(grid.dispatch(0, 1, 2, true, toggle), std::runtime_error);
        EXPECT_EQ(jobs.running.load(), 0) << stealing;
        for (int i = 0; i < 4; ++i) {
            grid.dispatch(0, 1, 2, true, toggle);
            EXPECT_EQ(jobs.running.load(), 0) << stealing << " " << i;
        }
        EXPECT_EQ(jobs.runs.load(), 5) << stealing;
        grid.stop();
    }
}

// Ten crashes make a serious report only when they fall within ten minutes.
TEST(CrashHistory, SpanOfTheLastTenCrashes) {
    CrashHistory history;
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(history.record(70000LL * i));
    EXPECT_FALSE(history.record(70000LL * 9));         // ten crashes over 630 s
    EXPECT_TRUE(history.record(70000LL * 9 + 10000));  // the last ten over 570 s
    EXPECT_FALSE(history.record(70000LL * 9 + 10000 + 700000));

    // Exactly at the bound: 599,999 ms is within ten minutes, 600,000 is not.
    for (const int64_t span : {599999LL, 600000LL}) {
        CrashHistory edge;
        for (int i = 0; i < 9; ++i) EXPECT_FALSE(edge.record(1000 + i));
        EXPECT_EQ(edge.record(1000 + span), span < 600000) << span;
    }
}

}  // namespace
}  // namespace brevant
