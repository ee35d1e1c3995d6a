// Pnr: the noise remover.  While "Collect Data" is on it stores the magnitude
// spectrum of every block; when collection ends, a background thread derives
// per channel and bin a percentile, a trimmed mean and a trimmed deviation
// of the stored magnitudes, and from the block after the result is switched
// in every block is reduced bin by bin by a subtraction rule built from them.
//
// Threads:
//  - process runs on one worker at a time, in block order.  It reads its
//    factors from the block's settings copy (`settings`) and keeps the fields
//    it writes (collect, profileReady, the request bytes, geometryMatches) in
//    the live record (`live`) through std::atomic_ref.  It allocates nothing,
//    takes no lock and never waits: the frame store and the statistics
//    belong to the background thread, handed over through `storeState_`.
//  - The background thread allocates the frame store for the geometry in
//    use and computes profiles; a loaded profile comes from a control thread
//    (publishProfile).  Both publish through a SeqLock; process adopts the
//    newest at its next block (a failed try keeps the previous profile).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/settings/restore_settings.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"
#include "platform/threads/events.h"
#include "platform/threads/seqlock.h"
#include "platform/threads/thread.h"

namespace brevant {

// Sorts values[0 .. n-1] ascending: a top-down merge sort that keeps equal
// values in order, through scratch[0 .. n-1].
void sortFloatsAscending(float* values, float* scratch, int n);

class Pnr : public Audio {
public:
    static constexpr int kFrames = 2048;
    static constexpr int kChannels = PnrProfile::kChannels;
    static constexpr int kMaxBins = 2336;  // N up to 4,096
    static constexpr int kMaxOrder = 12;

    // A profile as it is published: `computed` when the background thread
    // made it (adopting it makes the profile ready unless it is empty).
    struct Published {
        uint32_t serial = 0;
        uint8_t computed = 0;
        PnrProfile profile;
    };

    // `live`: the record the stage writes back into (not owned); slot 1 for
    // the low-latency monitoring path.  Starts the background thread.
    Pnr(PnrSettings* live, bool lowLatencyPath);
    ~Pnr() override;
    void reset() override;

    // The block entry: `scratch` N + 2 floats, `samples` channel c from c x
    // kPlaneStride; `descending` visits the channels last to first.
    void process(const StageContext& context, const BlockDesc& block, float* scratch, float* samples,
                 int channels, bool descending);

    // One bin of the reduction rule: the gain min(y1, y2) / A for a bin of
    // magnitude |X| against the profile values (min, avg, sig).
    static float binGain(float magnitude, float minimum, float average, float sigma, float M, float J,
                         float K, float L);

    // ---- control threads ----------------------------------------------------
    // A loaded profile for this slot: adopted at the next block, which takes
    // its geometry as known.  Sets profileReady and the resync request.
    void publishProfile(const PnrProfile& profile);
    // The slot's newest profile (empty: block size 0) into `out`; waits
    // while one is being computed.
    void currentProfile(PnrProfile& out) const;
    // True while a frame store is being allocated or a profile computed and
    // not yet adopted.
    bool busy() const;

    const PnrSettings* settings = nullptr;  // the block's copy: trims, percentile, factors
    PnrSettings* live = nullptr;            // write-back fields
    int slot = 0;
    int frameCount = 0;
    int computedCount = -1;
    int knownGeometry[3] = {0, 0, 0};

private:
    enum StoreState : int { kNone, kWanted, kReady, kCompute, kFailed };

    void backgroundLoop();
    void allocateStore();
    void computeProfile();
    void adopt();
    void requestStore(int N, int channels);

    // Profile in use and the spare a publication is read into.
    std::unique_ptr<Published> active_;
    std::unique_ptr<Published> spare_;
    std::atomic<uint32_t> adoptedVersion_{0};
    bool awaiting_ = false;  // frames handed over, their profile not yet adopted
    std::unique_ptr<SeqLock<Published>> published_;
    mutable std::mutex publishMutex_;  // control threads and the background thread
    uint32_t serial_ = 0;              // under publishMutex_

    // Frame store: kFrames x channels x (N/2 + 1) magnitudes, owned by the
    // audio thread in kReady, by the background thread in kWanted and kCompute.
    std::atomic<int> storeState_{kNone};
    std::unique_ptr<float[]> store_;
    int storeBins_ = 0;
    int storeChannels_ = 0;
    int storeLength_ = 0;
    // The request of the state change (written before it, read after it).
    int wantLength_ = 0;
    int wantChannels_ = 0;
    int computeFrames_ = 0;
    int computeGeometry_[3] = {0, 0, 0};
    uint32_t computeLoads_ = 0;       // loads_ when the computation was asked for
    std::atomic<uint32_t> loads_{0};  // profiles published by publishProfile
    float computeLowTrim_ = 0.1f, computeHighTrim_ = 0.1f, computePercentile_ = 0.1f;

    // The newest publication (under publishMutex_), made by the first one;
    // until then the empty profile.
    std::unique_ptr<Published> result_;
    std::unique_ptr<float[]> sortBuffer_;
    std::unique_ptr<float[]> sortScratch_;
    AutoResetEvent wake_;
    std::atomic<bool> stop_{false};
    Thread thread_;
};

}  // namespace brevant
