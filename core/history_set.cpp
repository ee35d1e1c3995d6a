#include "core/history_set.h"

namespace brevant {

void HistoryTrack::append(float a, float b, float c, float tick) {
    int32_t i = writeIndex.load(std::memory_order_relaxed);
    if (i < 0 || i >= kPoints) i = 0;
    values[0][static_cast<size_t>(i)].store(a, std::memory_order_relaxed);
    values[1][static_cast<size_t>(i)].store(b, std::memory_order_relaxed);
    values[2][static_cast<size_t>(i)].store(c, std::memory_order_relaxed);
    writeIndex.store(i + 1 == kPoints ? 0 : i + 1, std::memory_order_relaxed);
    tickSeconds.store(tick, std::memory_order_relaxed);
}

// The tracks live on the heap: 185 x 28.9 KB.  Atomics value-initialise to 0.
HistorySet::HistorySet(bool kept)
    : tracks(std::make_unique<HistoryTrack[]>(kept ? kTracks : 1)), kept_(kept) {}

}  // namespace brevant
