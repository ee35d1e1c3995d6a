#include "platform/threads/block_timer.h"

namespace brevant {

BlockTimer::BlockTimer() {
    for (int i = 0; i < kRingSize; ++i) {
        busy[i].store(0.0f, std::memory_order_relaxed);
        idle[i].store(0.0f, std::memory_order_relaxed);
    }
    for (auto& entry : loadArea) {
        entry.store(0, std::memory_order_relaxed);
    }
    index.store(0, std::memory_order_relaxed);
    startCounter = now_ticks();
    endCounter = startCounter;
}

void BlockTimer::start() {
    startCounter = now_ticks();
    idleTicks = static_cast<float>(startCounter - endCounter);
}

void BlockTimer::stop() {
    endCounter = now_ticks();
    const auto busyTicks = static_cast<float>(endCounter - startCounter);
    if (busyTicks >= 0.0f && idleTicks >= 0.0f) {
        int32_t at = index.load(std::memory_order_relaxed);
        if (at < 0 || at >= kRingSize) {
            at = 0;
        }
        busy[at].store(busyTicks, std::memory_order_relaxed);
        idle[at].store(idleTicks, std::memory_order_relaxed);
        index.store((at + 1) % kRingSize, std::memory_order_relaxed);
    }
}

}  // namespace brevant
