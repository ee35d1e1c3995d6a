// The chain's per-step timers: each worker reads the clock once per step
// row it reaches and charges the time since its previous read to the row it
// left, so a row's time includes its checks and, for a group row, the wait
// for the block before.  Off by default: then a row costs one relaxed load.
//
// Threads: mark and close on the worker that runs the block (each worker
// has its own clock); enable, reset and the readers on any thread, the
// readers' figures exact once the workers are idle.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/framework/framework.h"

namespace brevant {

class StepTimers {
public:
    explicit StepTimers(size_t rows);

    void enable(bool on) { on_.store(on, std::memory_order_relaxed); }
    bool enabled() const { return on_.load(std::memory_order_relaxed); }
    // Worker `worker` reached `row`.
    void mark(int worker, size_t row) {
        if (on_.load(std::memory_order_relaxed)) markTimed(worker, row);
    }
    // The worker's run of rows ended: the row it is in takes the time up to
    // now, and the next mark starts afresh.
    void close(int worker) {
        Clock& c = clocks_[static_cast<size_t>(worker)];
        if (c.row != kNone && on_.load(std::memory_order_relaxed)) markTimed(worker, kNone);
        c.row = kNone;
    }

    size_t rows() const { return rows_; }
    // Summed over the workers.
    int64_t nanoseconds(size_t row) const;
    int64_t entries(size_t row) const;
    void reset();

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    struct alignas(64) Clock {
        int64_t last = 0;
        size_t row = kNone;
    };
    void markTimed(int worker, size_t row);

    std::atomic<bool> on_{false};
    size_t rows_;
    std::array<Clock, kMaxWorkers> clocks_{};
    // [worker * rows + row]; written by the worker alone.
    std::unique_ptr<std::atomic<int64_t>[]> ns_;
    std::unique_ptr<std::atomic<int64_t>[]> entries_;
};

}  // namespace brevant
