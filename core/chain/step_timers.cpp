/*
 * Charges each worker's time between clock reads to the row it left, in flat per-worker tables
 * that the readers sum over all workers.
 */
#include "core/chain/step_timers.h"

#include <chrono>

namespace brevant {

StepTimers::StepTimers(size_t rows)
    : rows_(rows),
      ns_(std::make_unique<std::atomic<int64_t>[]>(rows * kMaxWorkers)),
      entries_(std::make_unique<std::atomic<int64_t>[]>(rows * kMaxWorkers)) {
    reset();
}

void StepTimers::markTimed(int worker, size_t row) {
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    Clock& c = clocks_[static_cast<size_t>(worker)];
    // kNone is the largest size_t, so a first mark after close fails this test and only starts the
    // clock.
    if (c.row < rows_) {
        // With 10 rows, worker 2 leaving row 3 charges cell 23.
        const size_t at = static_cast<size_t>(worker) * rows_ + c.row;
        // A plain load and store will do because no other worker adds to this cell.
        ns_[at].store(ns_[at].load(std::memory_order_relaxed) + (now - c.last), std::memory_order_relaxed);
        entries_[at].store(entries_[at].load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    c.last = now;
    c.row = row;
}

int64_t StepTimers::nanoseconds(size_t row) const {
    int64_t sum = 0;
    for (size_t w = 0; w < static_cast<size_t>(kMaxWorkers); ++w)
        sum += ns_[w * rows_ + row].load(std::memory_order_relaxed);
    return sum;
}

// A stay counts when the row is left, so one still running is not included.
int64_t StepTimers::entries(size_t row) const {
    int64_t sum = 0;
    for (size_t w = 0; w < static_cast<size_t>(kMaxWorkers); ++w)
        sum += entries_[w * rows_ + row].load(std::memory_order_relaxed);
    return sum;
}

void StepTimers::reset() {
    for (size_t i = 0; i < rows_ * kMaxWorkers; ++i) {
        ns_[i].store(0, std::memory_order_relaxed);
        entries_[i].store(0, std::memory_order_relaxed);
    }
}

}  // namespace brevant
