#include "core/history_set.h"

#include <new>

namespace brevant {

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
