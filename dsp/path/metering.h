// Metering: the output power of the last 60 seconds, measured by the
// collect thread in sub-blocks of 1,024 samples.  Only the collect thread
// writes it; readers on other threads take the totals as relaxed atomics.
//
// Glossary:
//   entries   sub-blocks of the last minute at the current rate (0 while unset)
//   filled    valid entries, at most `entries`
//   total     sum of the valid entries' truncated sums of squares
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/stage/audio.h"

namespace brevant {

class Metering : public Audio {
public:
    static constexpr int kSubBlock = 1024;
    static constexpr int kMaxEntries = 11250;  // 60 s at 192 kHz

    Metering();
    void reset() override { clear(); }
    // Empties the meter; the ring is cleared when its length is next set.
    void clear();
    // One output sample (collect thread).
    void addSample(float x);
    // RMS of the minute as a share of full scale (sqrt(total / (filled 1,024))
    // times 1.70362e-4), and how much of the minute it covers.
    float readLevel(float& fill) const;

    // Samples per second of the fed signal; -1 until the engine sets it.
    std::atomic<float> rate{-1.0f};

    int64_t total() const { return total_.load(std::memory_order_relaxed); }
    int32_t entries() const { return entries_.load(std::memory_order_relaxed); }
    int32_t filled() const { return filled_.load(std::memory_order_relaxed); }

private:
    std::array<int64_t, kMaxEntries> ring_{};
    std::atomic<int64_t> total_{0};
    std::atomic<int32_t> entries_{0};
    std::atomic<int32_t> filled_{0};
    int32_t index_ = 0;
    int32_t sampleIndex_ = 0;
    float sum_ = 0.0f;
};

}  // namespace brevant
