#include "core/history_set.h"

#include <new>

namespace brevant {

void HistoryTrack::append(float a, float b, float c, float tick) {
    int32_t i = writeIndex.load(std::memory_order_relaxed);
    if (i < 0 || i >= kPoints) i = 0;
    values[0][static_cast<size_t>(i)].store(a, std::memory_order_relaxed);
    values[1][static_cast<size_t>(i)].store(b, std::memory_order_relaxed);
    values[2][static_cast<size_t>(i)].store(c, std::memory_order_relaxed);
    writeIndex.store(i + 1 == kPoints ? 0 : i + 1, std::memory_order_relaxed);
    tickSeconds.store(tick, std::memory_order_relaxed);
    appended.store(appended.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// The tracks live on the heap: 185 x 28.9 KB.  Atomics value-initialise to 0.
HistorySet::HistorySet(bool kept) {
    if (kept) {
        tracks_ = std::make_unique<HistoryTrack[]>(kTracks);
        kept_.store(tracks_.get(), std::memory_order_release);
    } else {
        scratch_ = std::make_unique<HistoryTrack>();
    }
}

bool HistorySet::keepTracks() {
    std::lock_guard<std::mutex> lock(making_);
    if (kept()) return true;
    tracks_.reset(new (std::nothrow) HistoryTrack[kTracks]);
    if (!tracks_) return false;
    kept_.store(tracks_.get(), std::memory_order_release);
    return true;
}

}  // namespace brevant
