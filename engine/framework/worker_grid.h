// The auxiliary worker grid: per framework worker row, columns
// 1..columns-1 (at most 7) each have a thread that sleeps on its start event, runs one job on its column
// when woken and signals done.  Column 0 is the row's worker itself.  A stage
// hands its channels to the grid by job code; the code names the job through
// GridJobs, which the chain implements.
//
// A cell runs its jobs at the scheduling its row's worker asked for
// (set_current_thread_scheduling), applied when it changes.
//
// Threads: dispatch, startRow and restartCrashedColumns run on the row's
// worker thread only; requestStop on any thread; stop after the row workers
// have ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/framework/crash_history.h"
#include "platform/threads/affinity.h"
#include "platform/threads/events.h"
#include "platform/threads/location.h"
#include "platform/threads/thread.h"

namespace brevant {

constexpr int kGridColumns = 8;
constexpr int kGridTeardownMs = 2000;

class GridJobs {
public:
    virtual ~GridJobs() = default;
    // Runs job `code` on `column` of worker row `row`.  False when the code
    // names no job (the cell then signals done at once).
    virtual bool runGridJob(int code, int row, int column) = 0;
};

class WorkerGrid {
public:
    // `columns` (1..kGridColumns): the row's worker and its auxiliary
    // threads; a job's columns past them run on the row's worker.
    WorkerGrid(int rows, GridJobs& jobs, int columns = kGridColumns);
    ~WorkerGrid();  // stop()
    WorkerGrid(const WorkerGrid&) = delete;
    WorkerGrid& operator=(const WorkerGrid&) = delete;

    int rows() const;
    int columns() const;

    // CPU placement (packed code and mask) of a cell's thread, applied by
    // the thread itself when it starts and before a job when it changed.
    void setPlacement(int row, int column, int64_t packedSetting);

    // Creates the threads of columns 1..columns-1 of `row` (allocates: when the
    // row's worker stages are created).
    void startRow(int row);
    bool rowStarted(int row) const;

    // Before each block of the row: the columns below `channels` whose job
    // crashed are handed jobs again (their threads live on; no allocation).
    void restartCrashedColumns(int row, int channels);

    // Hands job `code` to columns 1..columns-1, runs column 0 on the calling
    // thread and waits for the others.  A column whose job crashed during
    // this block is left out; a column without a thread runs on the caller.
    // With multicore off every column runs on the caller, in ascending order
    // when `toggle` is 0 and descending otherwise; `toggle` is then inverted.
    // The wait for a column is bounded only by its job: a job that never
    // returns holds the row.
    void dispatch(int row, int code, int columns, bool multicore, uint8_t& toggle);

    // With stealing on, dispatch runs a handed job on the caller when its
    // cell has not taken it by the time the caller's own column is done (a
    // cell asleep or not scheduled): the job is the column's all the same,
    // and a throw counts as the cell's crash.  Off unless set.
    void setStealing(bool on);
    // Jobs the callers ran for their cells so far.
    int64_t stolenJobs() const;

    // Sets the stop flag and wakes every cell (any thread, no wait).
    void requestStop();
    // requestStop, then joins every thread (kGridTeardownMs bound each; a
    // thread that does not end keeps the grid's state, which is then leaked).
    void stop();

    bool cellCrashed(int row, int column) const;
    int crashCount(int row, int column) const;
    const LocationSlot& location(int row) const;

    struct State;

private:
    std::unique_ptr<State> state_;
    bool leakState_ = false;  // a thread outlived the teardown bound
};

}  // namespace brevant
