// Block statistics: one point per 1024 base-rate samples for every time
// graph of the history set, and the small measures it uses.  Audio thread.
#pragma once

#include <cstdint>

#include "core/history_set.h"
#include "core/host/ring_probe.h"
#include "platform/threads/block_timer.h"

namespace brevant {

struct ThreadLoad {
    float load = 0.0f;
    float median = 0.0f;
};

// Over the timer's 128 periods (those with busy or idle time): busy share,
// and the share built from the histogram medians of busy and idle.  Returns
// the number of counted periods.  Reads the timer only (its owner thread
// keeps writing it).
int measureThreadLoad(const BlockTimer& timer, ThreadLoad& out);

// x limited to 0..1; type 1: floor + (1 - floor) x; type 2:
// 1 / (floor + (1 - floor) / x); else x.
float displayScale(int type, float floor, float x);

// Where the graphs this interface writes sit in the history set's table
// (the stage graphs come before them, the chain's two counters after).
struct StatisticsLayout {
    static constexpr int kPeakTracks = 6;
    static constexpr int kLoadTracks = 11;  // 7 workers of B, 2 of A, timer B, timer A
    static constexpr int kTailTracks = 2;
    static constexpr int kLoadFirst = HistorySet::kTracks - kTailTracks - kLoadTracks;
    static constexpr int kPeakFirst = kLoadFirst - 5 - kPeakTracks;  // MPX peaks, meter and hiss between
};

struct StatisticsInputs {
    float rateMultiplier = 1.0f;                      // D
    float baseRate = 0.0f;                            // F
    ThreadLoad loads[StatisticsLayout::kLoadTracks];  // timer A is measured here
    const BlockTimer* timerA = nullptr;
    AnalysisSet* analysis = nullptr;
    RingProbeTable* probes = nullptr;
    float outputScale = 1.0f;  // framework B's first value
    float zoom = 1.0f;
};

// Advances the tick by frames / D; at 1024 appends one point to each track
// it owns.  True when a point was appended.
bool blockStatistics(HistorySet& history, int frames, StatisticsInputs& in);

}  // namespace brevant
