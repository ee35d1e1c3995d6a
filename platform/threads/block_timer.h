// Busy and idle time of a measured thread, one entry per processed block, in
// std::chrono::steady_clock ticks.
//
// Glossary:
//   startCounter  clock at the start of the current block
//   endCounter    clock at the end of the last block
//   idleTicks     time between the last block's end and this block's start
//   busy[i]       ring: time spent in block i (end - start)
//   idle[i]       ring: idle time before block i
//   index         next ring entry to write, 0 .. kRingSize - 1
//   loadArea      scratch for the load statistics
//
// start() and stop() are called by the measured thread only, so the counters
// are plain.  The rings, the index and loadArea are atomics (relaxed) so
// statistics may read them from other threads; a reader may see an entry of
// the previous round next to one of the current round.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace brevant {

class BlockTimer {
public:
    static constexpr int kRingSize = 128;
    static constexpr int kLoadAreaSize = 256;

    // Clears the rings and the index; startCounter = endCounter = now.
    BlockTimer();
    BlockTimer(const BlockTimer&) = delete;
    BlockTimer& operator=(const BlockTimer&) = delete;

    // Block start: startCounter = now, idleTicks = startCounter - endCounter.
    void start();
    // Block end: endCounter = now, busy = endCounter - startCounter; when busy
    // and idleTicks are both >= 0 they go into the rings at `index`, which
    // then advances (mod kRingSize); otherwise nothing is stored.
    void stop();

    static int64_t now_ticks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
    static constexpr double kTicksPerSecond =
        static_cast<double>(std::chrono::steady_clock::period::den) / std::chrono::steady_clock::period::num;

    int64_t startCounter = 0;
    int64_t endCounter = 0;
    float idleTicks = 0.0f;
    std::array<std::atomic<float>, kRingSize> busy;
    std::array<std::atomic<float>, kRingSize> idle;
    std::atomic<int32_t> index{0};
    std::array<std::atomic<int32_t>, kLoadAreaSize> loadArea;
};

}  // namespace brevant
