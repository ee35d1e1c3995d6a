/*
 * Learns the noise in a run of collected blocks as three curves per channel and bin, then lowers
 * each bin of later blocks by a gain drawn from those curves. The audio thread fills a frame store
 * in process() and passes it back and forth with a background thread through storeState_, whose
 * value says which of the two may touch the store. The background thread sorts each bin's
 * magnitudes over the frames and publishes the resulting profile through a sequence lock; profiles
 * loaded by control threads take the same road, with publishMutex_ keeping the writers apart.
 * adopt() switches a publication in at a block boundary, and until then blocks pass untouched
 * after a collection.
 */
#include "dsp/restoration/pnr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/stage/finite_or.h"
#include "engine/stage/stage_context.h"
#include "platform/log/assert_log.h"
#include "platform/threads/relaxed_field.h"

namespace brevant {

namespace {

// Looks only at the channels and bins the profile's own geometry declares, with both counts
// clamped so that a bad header cannot index outside the curves.
bool hasNegative(const PnrProfile& p) {
    const int channels = std::clamp(p.channelCount, 0, PnrProfile::kChannels);
    const int bins = std::clamp(p.blockSize / 2 + 1, 0, PnrProfile::kBins);
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < bins; ++k)
            if (p.minimumCurve[c][k] < 0.0f || p.averageCurve[c][k] < 0.0f || p.sigmaCurve[c][k] < 0.0f)
                return true;
    return false;
}

}  // namespace

// Both records and the sort buffers are allocated here, so adopt() only has to copy and swap
// pointers on the audio thread.
Pnr::Pnr(PnrSettings* liveRecord, bool lowLatencyPath)
    : settings(liveRecord),
      live(liveRecord),
      slot(lowLatencyPath ? 1 : 0),
      active_(std::make_unique<Published>()),
      spare_(std::make_unique<Published>()),
      sortBuffer_(std::make_unique<float[]>(kFrames)),
      sortScratch_(std::make_unique<float[]>(kFrames)) {
    // From a record on the heap: the empty profile never passes the stack.
    published_ = std::make_unique<SeqLock<Published>>(*active_);
    // The initial empty record counts as already adopted; otherwise busy() would report work until
    // the first block ran.
    adoptedVersion_.store(published_->version(), std::memory_order_relaxed);
    Pnr::reset();
    // Started last, since the loop uses the members set up above.
    thread_.start(lowLatencyPath ? "Pnr profile (monitor)" : "Pnr profile", [this] { backgroundLoop(); });
}

// The flag is set before the wake, so the loop sees it as soon as its wait ends. The join lets a
// running computation finish before the buffers it uses are destroyed.
Pnr::~Pnr() {
    stop_.store(true, std::memory_order_release);
    wake_.set();
    thread_.join();
}

void Pnr::reset() {
    Audio::reset();
    frameCount = 0;
    // -1 differs from the frame count of 0, so the next block that does not collect hands over
    // zero frames and an empty profile replaces the old one.
    computedCount = -1;
    if (live != nullptr) {
        relaxedStore(live->profileReady, false);
        relaxedStore(live->restartRequest[static_cast<size_t>(slot)], uint8_t{0});
    }
}

// Gain of one bin: the smaller of two subtractions, divided by the magnitude. With minimum 2,
// average 4, sigma 1, M = J = 1, K = 3 and L = 0.5, s is 3. Magnitude 10 gives e = 6, t = 1, y1 =
// 6, y2 = 8 and a gain of 0.6; magnitude 4 gives e = 0, y1 = 1.5, y2 = 2 and 0.375; magnitude 1
// gives t = -1, y1 = 0 and silence.
float Pnr::binGain(float magnitude, float minimum, float average, float sigma, float M, float J, float K,
                   float L) {
    // The small offset keeps the final division defined for a silent bin.
    const float A = magnitude + 1e-7f;
    const float s = K * sigma;
    const float e = A - J * average;
    // The knee is at least 1 wide, so a sigma of zero does not divide by zero.
    const float t = std::clamp(e / std::max(1.0f, s), -1.0f, 1.0f);
    const float y1 = std::max(0.0f, e + L * s * (1.0f - t));
    const float y2 = std::max(0.0f, A - M * minimum);
    // With a minimum and M that are not negative, y2 cannot exceed A, which holds the gain at or
    // below 1.
    return std::min(y1, y2) / A;
}

// ---- control threads --------------------------------------------------------

void Pnr::publishProfile(const PnrProfile& profile) {
    bool ready = false;
    {
        std::lock_guard<std::mutex> lock(publishMutex_);
        if (!result_) result_ = std::make_unique<Published>();
        // Counted under the lock that computeProfile() holds while it compares, so a computation
        // handed over before this load gives way to it.
        loads_.fetch_add(1, std::memory_order_release);
        // Marks the record as loaded: adopt() raises profileReady only for computed ones, and for
        // this one it is set below.
        result_->computed = 0;
        result_->profile = profile;
        result_->profile.geometryMatches = false;
        // A negative value would raise bins: such a profile counts as none.
        if (hasNegative(result_->profile)) {
            result_->profile.blockSize = 0;
            result_->profile.overlap = result_->profile.channelCount = 0;
        }
        result_->serial = ++serial_;
        published_->store(*result_);
        ready = result_->profile.blockSize > 0;
    }
    // Raised only after the record is stored, because process() answers the resync request once it
    // has adopted the newest version.
    if (live != nullptr) {
        relaxedStore(live->profileReady, ready);
        std::atomic_ref<uint8_t>(live->resyncRequest[static_cast<size_t>(slot)])
            .store(1, std::memory_order_release);
    }
}

void Pnr::currentProfile(PnrProfile& out) const {
    // The newest publication is the record it was stored from.
    std::lock_guard<std::mutex> lock(publishMutex_);
    if (result_) {
        out = result_->profile;
        return;
    }
    // Nothing published yet: the caller gets an empty profile, not whatever the record held
    // before.
    out.blockSize = out.overlap = out.channelCount = 0;
    out.geometryMatches = false;
    for (PnrProfile::Curves* curves : {&out.minimumCurve, &out.averageCurve, &out.sigmaCurve})
        for (auto& channel : *curves) channel.fill(0.0f);
}

// Stays true after the background work ends until a block adopts the result, so without running
// audio a new publication keeps it true.
bool Pnr::busy() const {
    const int s = storeState_.load(std::memory_order_acquire);
    return s == kWanted || s == kCompute ||
           published_->version() != adoptedVersion_.load(std::memory_order_acquire);
}

// ---- background thread ------------------------------------------------------

void Pnr::backgroundLoop() {
    while (!stop_.load(std::memory_order_acquire)) {
        (void)wake_.wait_for(100);
        // The state, not the wake, decides what is done; a wait that merely times out finds
        // nothing to do.
        const int s = storeState_.load(std::memory_order_acquire);
        if (s == kWanted)
            allocateStore();
        else if (s == kCompute)
            computeProfile();
    }
}

// Runs while the state is kWanted, when the audio thread leaves the store alone. An array of the
// same bin and channel counts is kept.
void Pnr::allocateStore() {
    const int N = wantLength_;
    const int channels = wantChannels_;
    const int bins = N / 2 + 1;
    if (!store_ || storeBins_ != bins || storeChannels_ != channels) {
        // The old array goes first, so the two never take up memory together, and the zeroed sizes
        // keep a failed allocation from passing for a usable store.
        store_.reset();
        storeBins_ = storeChannels_ = storeLength_ = 0;
        store_.reset(new (std::nothrow) float[static_cast<size_t>(kFrames) * channels * bins]);
        if (!store_) {
            assertLog(false, "Pnr: no memory for the noise profile frames, collection stopped");
            // process() answers this state by ending the collection and going back to kNone, from
            // which a later collection can ask again.
            storeState_.store(kFailed, std::memory_order_release);
            return;
        }
        storeBins_ = bins;
        storeChannels_ = channels;
    }
    storeLength_ = N;
    storeState_.store(kReady, std::memory_order_release);
}

void Pnr::computeProfile() {
    const int n = computeFrames_;
    const int N = computeGeometry_[0];
    const int channels = std::clamp(computeGeometry_[2], 0, kChannels);
    const int bins = std::min(N / 2 + 1, PnrProfile::kBins);
    // Ranks D to E - 1 of the sorted values enter the mean and deviation. With 100 frames and both
    // trims at 0.1, D is 10 and E is 90, so the 80 middle values count.
    const int D = static_cast<int>(computeLowTrim_ * static_cast<float>(n) + 0.5f);
    const int E = static_cast<int>((1.0f - computeHighTrim_) * static_cast<float>(n) + 0.5f);
    {
        // Held until the result is stored, so no load can slip in between the check below and the
        // publication; loads and profile reads wait meanwhile.
        std::lock_guard<std::mutex> lock(publishMutex_);
        // A profile loaded since the frames were handed over stands.
        if (loads_.load(std::memory_order_relaxed) != computeLoads_) {
            storeState_.store(store_ ? kReady : kNone, std::memory_order_release);
            return;
        }
        if (!result_) result_.reset(new (std::nothrow) Published());
        if (!result_) {
            // Blocks pass until a load or the next collection's profile.
            assertLog(false, "Pnr: no memory for the noise profile, none computed");
            storeState_.store(store_ ? kReady : kNone, std::memory_order_release);
            return;
        }
        PnrProfile& P = result_->profile;
        result_->computed = 1;
        P.geometryMatches = false;
        // Fails for zero frames, and also when the trims leave nothing: at 0.5 each, 100 frames
        // give D = E = 50, which would divide by zero below.
        if (E > D && n > 0 && store_ && storeChannels_ >= channels && storeBins_ >= bins) {
            float* v = sortBuffer_.get();
            // Nearest rank of the percentile: 100 frames at 0.1 give 9.9 + 0.5, cut to rank 10.
            const int at = static_cast<int>(std::max(n - 1, 0) * computePercentile_ + 0.5f);
            for (int c = 0; c < channels; ++c) {
                for (int k = 0; k < bins; ++k) {
                    // The store is laid out by frame, then channel, then bin; this gathers one
                    // bin's value from each frame.
                    for (int j = 0; j < n; ++j)
                        v[j] = store_[(static_cast<size_t>(j) * storeChannels_ + c) * storeBins_ + k];
                    sortFloatsAscending(v, sortScratch_.get(), n);
                    P.minimumCurve[c][k] = v[std::clamp(at, 0, n - 1)];
                    float sum = 0.0f;
                    for (int j = D; j < E; ++j) sum += v[j];
                    const float m = sum / static_cast<float>(E - D);
                    float squares = 0.0f;
                    // The spread is taken around the trimmed mean and over the same ranks, so
                    // outliers widen neither.
                    for (int j = D; j < E; ++j) squares += (m - v[j]) * (m - v[j]);
                    P.averageCurve[c][k] = m;
                    P.sigmaCurve[c][k] = std::sqrt(squares / static_cast<float>(E - D));
                }
            }
            P.blockSize = N;
            P.overlap = computeGeometry_[1];
            P.channelCount = computeGeometry_[2];
        } else {
            // A block size of 0 marks an empty profile, which process() never applies.
            P.blockSize = 0;
            P.overlap = computeGeometry_[1];
            P.channelCount = computeGeometry_[2];
            for (int c = 0; c < kChannels; ++c) {
                std::fill(P.minimumCurve[c].begin(), P.minimumCurve[c].end(), 0.0f);
                std::fill(P.averageCurve[c].begin(), P.averageCurve[c].end(), 0.0f);
                std::fill(P.sigmaCurve[c].begin(), P.sigmaCurve[c].end(), 0.0f);
            }
        }
        result_->serial = ++serial_;
        published_->store(*result_);
    }
    // Gives the store back to the audio thread, after the last read of it.
    storeState_.store(store_ ? kReady : kNone, std::memory_order_release);
}

// ---- audio thread -----------------------------------------------------------

void Pnr::requestStore(int N, int channels) {
    // Written before the release store below, which makes both values visible to the background
    // thread along with the new state.
    wantLength_ = N;
    wantChannels_ = channels;
    storeState_.store(kWanted, std::memory_order_release);
    wake_.set();
}

void Pnr::adopt() {
    const uint32_t v = published_->version();
    // An odd version means a write is in progress. The old profile then stays for this block and
    // the next one tries again, so the audio thread never waits.
    if (v == adoptedVersion_.load(std::memory_order_relaxed) || (v & 1u)) return;
    if (!published_->tryLoadInto(*spare_)) return;
    std::swap(active_, spare_);
    // A loaded profile replaces the one being computed as well: either ends
    // the wait (the computed one may have been published just before it).
    awaiting_ = false;
    if (active_->computed && active_->profile.blockSize > 0) relaxedStore(live->profileReady, true);
    // This is the version read before the copy: if a newer record was published in between, the
    // versions still differ and the next block adopts once more.
    adoptedVersion_.store(v, std::memory_order_release);
}

void Pnr::process(const StageContext& context, const BlockDesc& block, float* scratch, float* samples,
                  int channels, bool descending) {
    attachBlock(context);
    if (live == nullptr || settings == nullptr || samples == nullptr || scratch == nullptr) return;
    if (block.exponent < 1 || block.exponent > kMaxOrder) return;
    if (block.exponent != order) setBlockBits(block.exponent);
    channels = std::clamp(channels, 0, kChannels);
    const int N = length;
    const int bins = N / 2 + 1;
    const int g[3] = {N, block.overlap, channels};
    PnrSettings& rec = *live;
    const size_t p = static_cast<size_t>(slot);

    // A publication (loaded or computed) is switched in at the block boundary.
    adopt();
    PnrProfile& P = active_->profile;

    // Resync after a load: the loaded geometry is known, its curves stay.
    if (std::atomic_ref<uint8_t>(rec.resyncRequest[p]).load(std::memory_order_acquire) != 0 &&
        published_->version() == adoptedVersion_.load(std::memory_order_relaxed)) {
        // Waits until the loaded record is the active one, so its geometry is what gets
        // remembered. Setting both counts to 0 makes them equal, so no computation starts that
        // would replace the loaded profile.
        knownGeometry[0] = P.blockSize;
        knownGeometry[1] = P.overlap;
        knownGeometry[2] = P.channelCount;
        relaxedStore(rec.resyncRequest[p], uint8_t{0});
        frameCount = 0;
        computedCount = 0;
    }

    bool collect = relaxedLoad(rec.collect);
    if (collect) {
        // Frames of different geometries cannot share a profile, so a change of length, overlap or
        // channel count starts the collection over.
        if (g[0] != knownGeometry[0] || g[1] != knownGeometry[1] || g[2] != knownGeometry[2])
            relaxedStore(rec.restartRequest[p], uint8_t{1});
        P.blockSize = knownGeometry[0] = g[0];
        P.overlap = knownGeometry[1] = g[1];
        P.channelCount = knownGeometry[2] = g[2];
    }
    if (relaxedLoad(rec.restartRequest[p]) != 0) {
        relaxedStore(rec.restartRequest[p], uint8_t{0});
        frameCount = 0;
        // As in reset(), -1 forces a handover even if no frame follows, so a restart without
        // collecting publishes an empty profile.
        computedCount = -1;
    }
    // The curves are indexed by bin and channel of one geometry, so they apply only when all three
    // values agree.
    const bool matches = g[0] == P.blockSize && g[1] == P.overlap && g[2] == P.channelCount;
    relaxedStore(P.geometryMatches, matches);
    relaxedStore(rec.profiles[p].geometryMatches, matches);

    auto forChannels = [&](auto&& f) {
        for (int i = 0; i < channels; ++i) f(descending ? channels - 1 - i : i);
    };

    if (collect) {
        int state = storeState_.load(std::memory_order_acquire);
        if (state == kFailed) {
            // No memory for the frames: collection ends (reported by the allocator).
            relaxedStore(rec.collect, false);
            storeState_.store(kNone, std::memory_order_release);
            collect = false;
        } else if (frameCount >= kFrames - 1 && slot == 0) {
            // Slot 0 ends the collection one frame short of the store's capacity; slot 1 does not
            // clear the flag here but fills the last frame and then takes no more.
            relaxedStore(rec.collect, false);
            collect = false;
        } else if (frameCount < kFrames) {
            // Blocks that arrive before a fitting store is ready are not collected. While the
            // background thread owns the store, no request is made either.
            const bool fits = state == kReady && storeLength_ == N && storeChannels_ == channels;
            if (!fits && (state == kNone || state == kReady)) requestStore(N, channels);
            if (fits) {
                bool finite = true;
                forChannels([&](int c) {
                    const float* x = samples + static_cast<size_t>(kPlaneStride) * c;
                    fftForward(x, scratch, order);
                    float* m = &store_[(static_cast<size_t>(frameCount) * storeChannels_ + c) * storeBins_];
                    for (int k = 0; k < bins; ++k) {
                        m[k] = std::sqrt(scratch[2 * k] * scratch[2 * k] +
                                         scratch[2 * k + 1] * scratch[2 * k + 1]);
                        finite = finite && std::isfinite(m[k]);
                    }
                });
                // A frame with a NaN or infinity would make the profile NaN
                // (every later block of the channel silent): the next frame
                // takes its place.
                if (finite) ++frameCount;
            }
        }
    }

    if (!collect && frameCount != computedCount) {
        const int state = storeState_.load(std::memory_order_acquire);
        // Frames may be handed over only while this thread owns the store; zero frames need no
        // store. Otherwise computedCount stays as it is and the next block tries again.
        const bool owned = state == kReady || (frameCount == 0 && (state == kNone || state == kFailed));
        if (owned) {
            if (state == kFailed) storeState_.store(kNone, std::memory_order_release);
            computedCount = frameCount;
            computeFrames_ = frameCount;
            computeGeometry_[0] = g[0];
            computeGeometry_[1] = g[1];
            computeGeometry_[2] = g[2];
            // Settings are copied at the handover, so later changes do not reach a running
            // computation. Trims of at most 0.5 keep the two cuts from crossing.
            computeLowTrim_ = std::clamp(finiteOr(settings->lowTrim, 0.1f), 0.0f, 0.5f);
            computeHighTrim_ = std::clamp(finiteOr(settings->highTrim, 0.1f), 0.0f, 0.5f);
            computePercentile_ = std::clamp(finiteOr(settings->percentile, 0.1f), 0.0f, 1.0f);
            // Lets computeProfile() notice a load made after this point; it then drops its result,
            // and adopting the loaded profile ends the wait instead.
            computeLoads_ = loads_.load(std::memory_order_acquire);
            awaiting_ = true;
            storeState_.store(kCompute, std::memory_order_release);
            wake_.set();
        }
    }

    // Until the profile of the frames just collected is switched in, blocks
    // pass untouched.
    if (collect || awaiting_ || !relaxedLoad(rec.profileReady) || !matches || P.blockSize <= 0) return;
    const float M = finiteOr(settings->percentileFactor, 1.0f);
    const float J = finiteOr(settings->meanFactor, 1.0f);
    const float K = finiteOr(settings->sigmaFactor, 3.0f);
    const float L = finiteOr(settings->sigmaSteepness, 0.5f);
    forChannels([&](int c) {
        float* x = samples + static_cast<size_t>(kPlaneStride) * c;
        fftForward(x, scratch, order);
        const float* mn = P.minimumCurve[static_cast<size_t>(c)].data();
        const float* av = P.averageCurve[static_cast<size_t>(c)].data();
        const float* sg = P.sigmaCurve[static_cast<size_t>(c)].data();
        for (int k = 0; k < bins; ++k) {
            const float re = scratch[2 * k], im = scratch[2 * k + 1];
            const float gain = binGain(std::sqrt(re * re + im * im), mn[k], av[k], sg[k], M, J, K, L);
            // One real gain on both parts changes the bin's magnitude and leaves its phase.
            scratch[2 * k] = re * gain;
            scratch[2 * k + 1] = im * gain;
        }
        fftInverseTo(scratch, x, order);
    });
}

}  // namespace brevant
