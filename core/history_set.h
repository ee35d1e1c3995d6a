// The statistics histories of the user interface: one HistoryTrack per time
// graph, 2400 points of three columns each.  The block statistics append a
// point every 1024 samples at the base rate on the audio thread; painters
// and the web remote read the tracks on their own threads, so every field
// is atomic (relaxed: a reader may see a point of the previous round next to
// one of the current round).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/history/history_record.h"
#include "platform/threads/relaxed.h"

namespace brevant {

class SoundcardSet;
class BlockTimer;

// A track is one history record; its append records the tick duration.
using HistoryTrack = HistoryRecord;

// Header and tracks.  The grouping of the tracks into the graphs' arrays
// belongs to the block statistics; here they are one table.
struct HistorySet {
    static constexpr int kTracks = 185;

    // Header: written by the per-sample entry before each statistics call.
    Relaxed<float> processingMultiplier{-1.0f};
    Relaxed<float> rateMultiplier{-1.0f};
    Relaxed<uint8_t> boostPath{0};
    Relaxed<uint8_t> fmOn{0};
    // The switches the stage tracks choose their sources by: FM
    // pre-emphasis, AM alone, the NRSC AM pre-emphasis and the single-band
    // compressor's RMS style (its AGC in place of the follower).
    Relaxed<uint8_t> fmPreemphasis{0};
    Relaxed<uint8_t> amOnly{0};
    Relaxed<uint8_t> nrscPreemphasis{0};
    Relaxed<uint8_t> rmsStyle{0};
    Relaxed<float> baseRate{0.0f};
    const SoundcardSet* soundcards = nullptr;
    const BlockTimer* timer = nullptr;
    const void* rings = nullptr;
    Relaxed<int32_t> tickCounter{0};

    Relaxed<int32_t> tail[4] = {0, 0, 0, 0};

    // `kept` false: no one reads the tracks yet (a file run, a plug-in
    // without its window); every track is one scratch track that takes the
    // points, until keepTracks.
    explicit HistorySet(bool kept = true);
    HistorySet(const HistorySet&) = delete;
    HistorySet& operator=(const HistorySet&) = delete;

    // Makes the tracks a reader needs (not on the audio thread; once): the
    // points from then on go to their own tracks, which start empty.  False
    // when out of memory (the scratch track stays).
    bool keepTracks();
    bool kept() const { return kept_.load(std::memory_order_acquire) != nullptr; }

    HistoryTrack& track(int i) {
        HistoryTrack* k = kept_.load(std::memory_order_acquire);
        return k != nullptr ? k[i] : *scratch_;
    }
    const HistoryTrack& track(int i) const {
        const HistoryTrack* k = kept_.load(std::memory_order_acquire);
        return k != nullptr ? k[i] : *scratch_;
    }

private:
    std::unique_ptr<HistoryTrack[]> tracks_;
    std::unique_ptr<HistoryTrack> scratch_;
    std::atomic<HistoryTrack*> kept_{nullptr};
    std::mutex making_;
};

}  // namespace brevant
