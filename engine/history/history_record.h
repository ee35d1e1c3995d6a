// HistoryRecord: one value history of the engine's history set.  The block
// statistics append a point of three columns every tick (audio thread); the
// time graphs and the meter displays read it on their own threads, each
// display keeping its observer slot's read position here.  Every field is a
// relaxed atomic: a reader may see a point of the previous round next to one
// of the current round, a torn point only disturbs one repaint.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/threads/relaxed.h"

namespace brevant {

struct HistoryRecord {
    static constexpr int kPoints = 2400;
    static constexpr int kEntries = kPoints;
    static constexpr int kColumns = 3;
    static constexpr int kFields = 21;
    static constexpr int kReaders = 19;  // observer slots 0..18

    // values[c][i]: column c of point i; -1 marks a column the graph does not use.
    std::array<std::array<std::atomic<float>, kPoints>, kColumns> values{};
    std::atomic<int32_t> writeIndex{0};  // next point, wraps from 2399 to 0
    // The graph's own counters and scales (meanings belong to their writers).
    std::array<std::atomic<int32_t>, kFields> fields{};
    std::atomic<float> tickSeconds{-1.0f};  // duration of the tick that wrote the last point; -1: none yet
    std::atomic<uint8_t> updated{0};        // set by some writers for the painters
    std::atomic<int64_t> appended{0};       // points appended since the record was made
    // The meters' side: a read position per observer slot, the seconds one
    // point stands for (negative: only the newest point counts), the newest
    // level and the overload flag.
    Relaxed<int32_t> readPositions[kReaders] = {};
    Relaxed<float> entryDuration{0.01f};
    Relaxed<float> current{-1.0f};
    Relaxed<uint8_t> flag{0};

    HistoryRecord() = default;
    HistoryRecord(const HistoryRecord&) = delete;
    HistoryRecord& operator=(const HistoryRecord&) = delete;

    float value(int column, int32_t i) const {
        return values[static_cast<size_t>(column)][static_cast<size_t>(wrap(i))].load(
            std::memory_order_relaxed);
    }

    // The statistics' writer: one point at writeIndex; the tick's duration
    // (when known) becomes the meters' entry duration, the first column the
    // current level.
    void append(float a, float b, float c, float tick) {
        store(a, b, c);
        tickSeconds.store(tick, std::memory_order_relaxed);
        if (tick > 0.0f) entryDuration = tick;
        current = a;
        appended.store(appended.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    // A writer of levels alone: one point, nothing else.
    void push(float a, float b, float c) { store(a, b, c); }

    static int32_t wrap(int64_t i) {
        const int64_t r = i % kPoints;
        return static_cast<int32_t>(r < 0 ? r + kPoints : r);
    }

private:
    void store(float a, float b, float c) {
        int32_t i = writeIndex.load(std::memory_order_relaxed);
        if (i < 0 || i >= kPoints) i = 0;
        values[0][static_cast<size_t>(i)].store(a, std::memory_order_relaxed);
        values[1][static_cast<size_t>(i)].store(b, std::memory_order_relaxed);
        values[2][static_cast<size_t>(i)].store(c, std::memory_order_relaxed);
        writeIndex.store(i + 1 == kPoints ? 0 : i + 1, std::memory_order_relaxed);
    }
};

}  // namespace brevant
