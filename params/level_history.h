// LevelHistory: a level history kept by the engine's history set and read by
// the meter displays.  The engine writes entries and the current value; each
// display keeps its per-observer read position here.  Every field is a
// relaxed atomic: a torn entry only disturbs one repaint.
#pragma once

#include <cstdint>

#include "params/observer_flags.h"
#include "platform/threads/relaxed.h"

namespace brevant {

struct LevelHistory {
    static constexpr int kEntries = 2400;

    Relaxed<float> series[3][kEntries];  // level, second and third value at the same instants
    Relaxed<int32_t> writeIndex{0};      // next entry to be written
    Relaxed<int32_t> readPositions[kObserverSlots];
    Relaxed<float> entryDuration{0.01f};  // seconds per entry; negative: only the newest counts
    Relaxed<float> current{0.0f};
    Relaxed<uint8_t> flag{0};

    // Writer side: one entry of the three series.
    void push(float a, float b, float c) {
        const int32_t i = wrap(writeIndex);
        series[0][i] = a;
        series[1][i] = b;
        series[2][i] = c;
        writeIndex = wrap(i + 1);
    }

    static int32_t wrap(int64_t i) {
        const int64_t r = i % kEntries;
        return static_cast<int32_t>(r < 0 ? r + kEntries : r);
    }
};

}  // namespace brevant
