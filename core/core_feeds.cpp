/*
 * Takes each finished block of the framework and spreads it to the loudness limiter's measurement,
 * the output meter, the display histories and the sound cards. Workers leave their declipping
 * activity and display delay in small per-worker slots; the collect thread later picks the slot up
 * by block number. On the collect thread, collected() runs pending resets first, then the
 * activity, the meters and the outputs, and last the owner's feeds. The output sections share the
 * block's one staging buffer, so each must be pushed or stored before the next overwrites it.
 * Settings arrive from other threads through atomics.
 */
#include "core/core_feeds.h"

#include <algorithm>
#include <cstring>

#include "core/analysis_set.h"
#include "core/core_chain.h"
#include "core/soundcard_set.h"
#include "dsp/dynamics/bs412.h"
#include "dsp/path/metering.h"
#include "dsp/path/tilt.h"
#include "engine/framework/frame_stride.h"

namespace brevant {

namespace {

// Calls f(left, right) for every frame of a ring region (channel 0 and
// channel `right`), wrapping at the ring's end.
template <typename F>
void forEachFrame(const CollectedBlock& cb, int ring, int right, F f) {
    // A ring without data, an empty hop or a ring length of zero leaves f uncalled. Passing 0 for
    // `right` hands channel 0 to both arguments, which the composite callers use.
    const RingRegion& r = cb.rings[ring];
    const float* data = cb.ring[ring];
    if (data == nullptr || cb.ringFrames <= 0 || r.hop <= 0) return;
    // C++ remainders keep the sign of the dividend, so the length is added and the remainder taken
    // again: position -3 in a ring of 8 gives -3, then 5, then 5.
    int32_t p = ((r.position % cb.ringFrames) + cb.ringFrames) % cb.ringFrames;
    for (int32_t i = 0; i < r.hop; ++i) {
        const float* frame = data + static_cast<size_t>(p) * cb.frameFloats;
        f(frame[0], frame[right]);
        if (++p == cb.ringFrames) p = 0;
    }
}

// The composite display buffer takes channel 0 of the monitor's hop where
// it is the multiplex, silence where the monitor carries the channels; its
// newest sample is the readers' position.  Nothing is stored (only the
// positions move) while no reader is attached.
void storeComposite(OldSamples& h, const float* multiplex, int32_t count, float rate, bool carried,
                    int marker) {
    // The rate is set only when it differs from the history's. With a gain of 0 the samples still
    // go through storeSamples, so silence advances the buffer by `count` just as a real composite
    // would.
    if (h.rate() != rate) h.setRate(rate);
    h.storeSamples(multiplex, count, carried ? 0.5f : 0.0f);
    h.setMarker(marker);
    h.setReadPosition(marker);
}

}  // namespace

// Without the on-demand option the slots are allocated here, so the first block can already store
// its activity.
CoreFeeds::CoreFeeds(FrameworkFeeds* next, bool activityOnDemand) : next_(next) {
    if (!activityOnDemand) ensureActivitySlots();
}

// May be called repeatedly and from several threads: the mutex lets one caller allocate and the
// rest return at the flag. The flag is raised with release order after the last allocation, and
// workerDisplays reads it with acquire, so a worker that sees it set also sees the finished
// arrays.
void CoreFeeds::ensureActivitySlots() {
    const std::lock_guard<std::mutex> lock(activityMutex_);
    if (activityMade_.load(std::memory_order_relaxed)) return;
    for (WorkerActivity& w : activity_)
        for (ActivitySlot& s : w.slots) s.values.allocate(static_cast<size_t>(kPlaneStride));
    activityMade_.store(true, std::memory_order_release);
}

// The three flags are stored separately, so a block collected during this call may combine old and
// new ones. feedMeters loads each into a local once, which keeps a value fixed for the whole
// block.
void CoreFeeds::setBs412Feed(bool meterOn, bool atMeterRing, bool stereo) {
    meterOn_.store(meterOn, std::memory_order_relaxed);
    atMeterRing_.store(atMeterRing, std::memory_order_relaxed);
    stereo_.store(stereo, std::memory_order_relaxed);
}

void CoreFeeds::setDisplayValues(bool captureTilt, bool displayMirror, bool rfSpectrumOn) {
    captureTilt_.store(captureTilt, std::memory_order_relaxed);
    displayMirror_.store(displayMirror, std::memory_order_relaxed);
    rfSpectrumOn_.store(rfSpectrumOn, std::memory_order_relaxed);
}

void CoreFeeds::markInputHistories(int marker) {
    if (AnalysisSet* a = inputHistories_)
        for (int h = 0; h <= 5; ++h) a->ring(h).setMarker(marker);
    if (next_) next_->markInputHistories(marker);
}

// Runs on the worker that made the block. It writes the next slot in rotation (0, 1, 2, 0, ...)
// and publishes the block number last; nothing in the slot may be written after that store. A
// block with a worker index out of range leaves no slot but is still passed on.
void CoreFeeds::workerDisplays(const WorkerBlock& b) {
    if (b.worker >= 0 && b.worker < kMaxWorkers && b.processing != nullptr) {
        WorkerActivity& w = activity_[static_cast<size_t>(b.worker)];
        ActivitySlot& slot = w.slots[static_cast<size_t>(w.next)];
        w.next = (w.next + 1) % kActivitySlots;
        slot.displayDelay = chain_ != nullptr ? chain_->displayDelaySamples(b) : 0;
        // Stays -1 when no history is attached or the block's sizes don't fit; appendActivity then
        // leaves the history alone but still returns the display delay.
        slot.count = -1;
        // The processing block's hop from half its overlap on: the stage's
        // activity where it ran at the chain's length, else zeros.
        const int P = b.processing->length, Q = b.processing->overlap;
        // The new samples of the block: a length of 4096 with an overlap of 1024 gives 3072
        // values, copied from index 512. The limit below keeps index 512 + 3072 = 3584 within
        // kPlaneStride, the size each slot was allocated with.
        const int count = P - Q;
        if (analysis_ != nullptr && count > 0 && Q >= 0 && Q / 2 + count <= kPlaneStride) {
            const float* a = chain_ != nullptr ? chain_->declipActivity(b.worker) : nullptr;
            const bool shown = a != nullptr && b.chain != nullptr && P == b.chain->length;
            // Copied only for a reader of the history.
            slot.filled = activityMade_.load(std::memory_order_acquire) &&
                          analysis_->ring(AnalysisSet::kDeclipActivity).readers() > 0;
            if (slot.filled && shown)
                std::memcpy(slot.values.data(), a + Q / 2, sizeof(float) * static_cast<size_t>(count));
            else if (slot.filled)
                std::fill(slot.values.data(), slot.values.data() + count, 0.0f);
            slot.count = count;
        }
        // Release order pairs with the acquire load in appendActivity: once the collect thread
        // sees this number, the count, delay and values written above are visible too.
        slot.number.store(b.number, std::memory_order_release);
    }
    if (next_) next_->workerDisplays(b);
}

// Searches the worker's slots for the collected block's number. With no match, or a worker index
// out of range, the history stays as it is and the display delay is 0.
int32_t CoreFeeds::appendActivity(const CollectedBlock& cb) {
    if (cb.worker < 0 || cb.worker >= kMaxWorkers) return 0;
    for (ActivitySlot& slot : activity_[static_cast<size_t>(cb.worker)].slots)
        if (slot.number.load(std::memory_order_acquire) == cb.number) {
            if (analysis_ != nullptr && slot.count >= 0) {
                OldSamples& h = analysis_->ring(AnalysisSet::kDeclipActivity);
                if (slot.filled) {
                    h.appendBlock(slot.values.data(), slot.count, cb.marker);
                } else {
                    // The values were not copied, but the history's position must still advance by
                    // the same count, or it would fall behind the other histories.
                    h.moveOn(slot.count);
                    h.setMarker(cb.marker);
                }
            }
            return slot.displayDelay;
        }
    return 0;
}

// Resets come first so that the block is measured from a clean state. A failed block is kept out
// of the meters, yet the limiter is still told its number and the outputs still run.
void CoreFeeds::collected(const CollectedBlock& cb) {
    if (stageReset_.take()) {
        if (metering_ != nullptr) metering_->reset();
        if (Rf* rf = analysis_ != nullptr ? analysis_->madeRf() : nullptr) rf->reset();
    }
    const int32_t displayDelay = appendActivity(cb);
    if (!cb.failed) feedMeters(cb);
    if (limiter_ != nullptr) limiter_->blockMeasured(cb.number);
    feedOutputs(cb, displayDelay);
    if (next_) next_->collected(cb);
}

// Turns interleaved ring frames into one plane per channel, `stagingStride` floats apart. The
// caller keeps `hop` within that stride and makes sure the ring length isn't zero, since the
// position is reduced by it.
void CoreFeeds::stage(const CollectedBlock& cb, const float* ring, int32_t position, int32_t hop,
                      float gain) {
    const int n = std::clamp(cb.channels, 1, cb.frameFloats);
    const int32_t R = cb.ringFrames;
    int32_t p = ((position % R) + R) % R;
    const size_t stride = static_cast<size_t>(cb.stagingStride);
    if (n == 2) {
        // Stretches up to the ring's end, both planes in one pass.
        float* left = cb.stagingBuffer;
        float* right = cb.stagingBuffer + stride;
        for (int32_t i = 0; i < hop;) {
            // Each stretch ends at the hop's or the ring's end, whichever is nearer. With R =
            // 1000, p = 900 and a hop of 256, the first pass copies 100 frames, then p returns to
            // 0 and the second copies 156.
            const int32_t m = std::min(hop - i, R - p);
            const float* frame = ring + static_cast<size_t>(p) * static_cast<size_t>(cb.frameFloats);
            with_frame_stride(static_cast<size_t>(cb.frameFloats), [&](auto s) {
                for (int32_t k = 0; k < m; ++k) {
                    left[i + k] = frame[s * k] * gain;
                    right[i + k] = frame[s * k + 1] * gain;
                }
            });
            i += m;
            p = p + m == R ? 0 : p + m;
        }
        return;
    }
    for (int32_t i = 0; i < hop; ++i) {
        const float* frame = ring + static_cast<size_t>(p) * cb.frameFloats;
        for (int c = 0; c < n; ++c)
            cb.stagingBuffer[static_cast<size_t>(c) * stride + static_cast<size_t>(i)] = frame[c] * gain;
        if (++p == R) p = 0;
    }
}

// Mode 2 stages the processed ring and mode 1 silence; other modes stage the unprocessed input
// from the bypass position, or silence if there is no input ring. It is static because
// InstanceAFeeds uses it too.
int32_t CoreFeeds::stageHostOutput(const CollectedBlock& cb) {
    const int n = std::clamp(cb.channels, 1, cb.frameFloats);
    const size_t stride = static_cast<size_t>(cb.stagingStride);
    float* staging = cb.stagingBuffer;
    const RingRegion& host = cb.rings[kHostOutputRing];
    // Limits the frames to one plane; a longer hop would run into the next channel's plane.
    const int32_t count = std::clamp(host.hop, 0, cb.stagingStride);
    if (cb.outputMode == 2) {
        if (cb.ring[kHostOutputRing] != nullptr)
            stage(cb, cb.ring[kHostOutputRing], host.position, count, cb.outputGain);
    } else if (cb.outputMode == 1 || cb.inputRing == nullptr) {
        for (int c = 0; c < n; ++c)
            std::fill(staging + static_cast<size_t>(c) * stride,
                      staging + static_cast<size_t>(c) * stride + count, 0.0f);
    } else {
        stage(cb, cb.inputRing, cb.bypassReadPos, count, cb.outputGain);
    }
    return count;
}

// Plays the host output only, and does nothing unless slot 1 is active and the planes have the
// spacing the card set expects.
void InstanceAFeeds::collected(const CollectedBlock& cb) {
    SoundcardSet* cards = cards_;
    if (cards == nullptr || cb.stagingBuffer == nullptr || cb.ringFrames <= 0 ||
        cb.stagingStride != SoundcardSet::kPlaneFrames || !cards->active[1])
        return;
    cards->trackOutputFill(1);
    const int32_t count = CoreFeeds::stageHostOutput(cb);
    cards->pushOutput(1, std::clamp(cb.channels, 1, cb.frameFloats), cb.stagingBuffer, count, cb.outputTrim);
    cards->waitOutputSpace(1);
    cards->submitOutput(1);
}

// Works in a fixed order on the one staging buffer: monitor, host output, meter ring, then the
// card hand-off. Histories take at most two channels, while the cards get all n.
void CoreFeeds::feedOutputs(const CollectedBlock& cb, int32_t displayDelay) {
    if (cb.stagingBuffer == nullptr || cb.ringFrames <= 0 || cb.stagingStride <= 0) return;
    const int n = std::clamp(cb.channels, 1, cb.frameFloats);
    const int two = std::min(n, 2);
    const int m = cb.marker;
    const size_t stride = static_cast<size_t>(cb.stagingStride);
    float* staging = cb.stagingBuffer;
    AnalysisSet* a = analysis_;
    SoundcardSet* cards = cards_;
    // The sound-card set takes planes a fixed distance apart.
    const bool planesFit = stride == static_cast<size_t>(SoundcardSet::kPlaneFrames);
    // Both answers are taken once, so a slot whose fill is tracked at the start is also waited for
    // and submitted at the end, even if `active` changes meanwhile.
    const bool s0 = cards != nullptr && planesFit && cards->active[0];
    const bool s4 = cards != nullptr && planesFit && cards->active[4];
    const float trim = cb.outputTrim;
    if (s0) cards->trackOutputFill(0);
    if (s4) cards->trackOutputFill(4);

    // Monitor section: only a block with monitor data (the full output).
    const RingRegion& mon = cb.rings[kMonitorRing];
    const bool fullOutput = mon.present && cb.ring[kMonitorRing] != nullptr;
    if (fullOutput) {
        const int32_t H0 = std::clamp(mon.hop, 0, cb.stagingStride);
        stage(cb, cb.ring[kMonitorRing], mon.position, H0, 1.0f);
        if (a != nullptr) {
            for (int c = 0; c < two; ++c)
                a->ring(kMonitorHistory + c).appendBlock(staging + static_cast<size_t>(c) * stride, H0, m);
            a->ring(kMonitorMono).appendBlock(staging, H0, m);
            storeComposite(a->compositeDisplay(), staging, H0, mon.rate, !cb.monitorAudio, m);
            Rf* rf = a->madeRf();
            if (rf != nullptr && rfSpectrumOn_.load(std::memory_order_relaxed)) {
                rf->sampleRate = mon.rate;
                for (int32_t i = 0; i < H0; ++i) rf->addSample(staging[i]);
            }
        }
        // Overwrites the staged monitor only after the histories, the composite display and the RF
        // analyser have taken it. From here on the tilt, its captures and card slot 0 work on the
        // alternate signal, for the monitor's frame count.
        const RingRegion& alt = cb.rings[kAlternateMonitorRing];
        if (cb.alternateMonitor && cb.ring[kAlternateMonitorRing] != nullptr && alt.present)
            stage(cb, cb.ring[kAlternateMonitorRing], alt.position, H0, 1.0f);
        if (captureTilt_.load(std::memory_order_relaxed) && tilt_ != nullptr) {
            Tilt& t = *tilt_;
            t.sampleRate = mon.rate;
            t.updateCoefficients();
            // The captures follow the level of card slot 0: a level of 0.8 stores them at 0.4, and
            // without a card set the factor is 0.5.
            const float k = cards != nullptr ? 0.5f * cards->level[0].load() : 0.5f;
            if (a != nullptr) a->ring(kPreTiltCapture).storeSamples(staging, H0, k);
            // Filtered in place, so the capture before the tilt has to be stored above this loop
            // and the one after it below. Only channel 0 is captured; the loop further down
            // filters the other channels, each under its own channel index.
            for (int32_t i = 0; i < H0; ++i) staging[i] = t.filterSample(staging[i], 0);
            if (a != nullptr) {
                a->ring(kPostTiltCapture).storeSamples(staging, H0, k);
                a->ring(kPreTiltCapture).setMarker(m);
                a->ring(kPostTiltCapture).setMarker(m);
            }
            for (int c = 1; c < n; ++c) {
                float* x = staging + static_cast<size_t>(c) * stride;
                for (int32_t i = 0; i < H0; ++i) x[i] = t.filterSample(x[i], c);
            }
        }
        // Must happen before the host-output section, which reuses the staging planes.
        if (s0) cards->pushOutput(0, n, staging, H0, trim);
    }

    // Host-output section: the processed output, silence, or the input,
    // staged only for a reader or a sound card (plain histories with no
    // reader need only their positions moved).
    bool hostRead = s4 || a == nullptr;
    for (int c = 0; c < two && !hostRead; ++c) {
        hostRead = a->ring(kHostHistory + c).readers() > 0;
        // Without a full output the monitor histories are filled from the host output, so their
        // readers, or a history in mode 2 or above, also call for staging.
        if (!fullOutput) {
            const OldSamples& h = a->ring(kMonitorHistory + c);
            hostRead = hostRead || h.readers() > 0 || h.mode() >= 2;
        }
    }
    if (!hostRead) {
        const int32_t count = std::clamp(cb.rings[kHostOutputRing].hop, 0, cb.stagingStride);
        for (int c = 0; c < two; ++c) {
            OldSamples& h = a->ring(kHostHistory + c);
            h.moveOn(count);
            h.setMarker(m);
            if (!fullOutput) {
                OldSamples& mh = a->ring(kMonitorHistory + c);
                mh.moveOn(count);
                mh.setMarker(m);
            }
        }
    }
    // A count of 0 can't reach card slot 4 through the skipped path, because an active slot 4
    // makes hostRead true.
    const int32_t count = hostRead ? stageHostOutput(cb) : 0;
    if (a != nullptr && hostRead) {
        for (int c = 0; c < two; ++c) {
            OldSamples& h = a->ring(kHostHistory + c);
            h.storeSamples(staging + static_cast<size_t>(c) * stride, count, 0.5f);
            h.setMarker(m);
        }
        if (!fullOutput)
            for (int c = 0; c < two; ++c)
                a->ring(kMonitorHistory + c).appendBlock(staging + static_cast<size_t>(c) * stride, count, m);
    }
    if (s4) cards->pushOutput(4, n, staging, count, trim);

    // Meter section.
    const RingRegion& meter = cb.rings[kMeterRing];
    if (a != nullptr && meter.present && cb.ring[kMeterRing] != nullptr) {
        const int32_t H2 = std::clamp(meter.hop, 0, cb.stagingStride);
        // Staged only for the histories: with no reader their positions move on.
        bool read = false;
        for (int c = 0; c < two; ++c) read = read || a->ring(kMeterHistory + c).readers() > 0;
        // The cards' samples have already been pushed, so the planes can be overwritten here.
        if (read) stage(cb, cb.ring[kMeterRing], meter.position, H2, 1.0f);
        for (int c = 0; c < two; ++c) {
            OldSamples& h = a->ring(kMeterHistory + c);
            if (read)
                h.storeSamples(staging + static_cast<size_t>(c) * stride, H2, 0.5f);
            else
                h.moveOn(H2);
            h.setMarker(m);
        }
    }

    // Sound-card hand-off: every wait before any submission.
    if (s0) cards->waitOutputSpace(0);
    if (s4) cards->waitOutputSpace(4);
    if (s0) cards->submitOutput(0);
    if (s4) cards->submitOutput(4);

    // Display alignment.
    samplesSinceAlign_ += cb.chainMpxLength;
    if (a != nullptr && displayMirror_.load(std::memory_order_relaxed)) {
        const int32_t extra = displayDelay;
        // The floor of 1 avoids dividing by a zero rate. With a delay of 480 samples, an overlap
        // of 960 and a rate of 48000, the two offsets are 1440 / 48000 = 0.03 s and 960 / 48000 =
        // 0.02 s.
        const float r = std::max(1.0f, cb.chainRate);
        const int32_t O2 = cb.chainOverlap;
        a->alignDisplays(static_cast<float>(extra + O2) / r, static_cast<float>(extra + O2 / 2) / r, m);
        samplesSinceAlign_ = 0;
    }
}

// Chooses one source per block for the limiter, so its power isn't counted twice: `fed` records
// that the monitor ring was used, and the meter ring serves only if it wasn't. `deferred` likewise
// moves the output meter to the meter ring.
void CoreFeeds::feedMeters(const CollectedBlock& cb) {
    BS412* limiter = limiter_;
    Metering* metering = metering_;
    const bool meterOn = limiter != nullptr && meterOn_.load(std::memory_order_relaxed);
    const bool meteringOn = meteringOn_.load(std::memory_order_relaxed);
    const bool atMeterRing = atMeterRing_.load(std::memory_order_relaxed);
    bool stereo = stereo_.load(std::memory_order_relaxed);
    const int n = std::clamp(cb.channels, 1, cb.frameFloats);
    bool fed = false;
    bool deferred = false;
    if (cb.rings[kMonitorRing].present) {
        // While the output meter is off the limiter takes the stereo estimate.
        if (!meteringOn) stereo = meterOn;
        // Channel 0 is the composite only where the block made its multiplex;
        // a monitor of the channels themselves is measured from both.
        if (cb.monitorAudio) stereo = meterOn;
        // Three cases: composite from channel 0; stereo estimate from the monitor's first two
        // channels; or, for stereo with atMeterRing set, nothing yet, which leaves the block to
        // the meter ring below. A mono block passes channel 0 as both sides.
        if (meterOn && !stereo) {
            forEachFrame(cb, kMonitorRing, 0, [&](float l, float) { limiter->accumulateMpx(l); });
            fed = true;
        } else if (meterOn && !atMeterRing) {
            forEachFrame(cb, kMonitorRing, std::min(1, n - 1),
                         [&](float l, float r) { limiter->accumulateMpxStereo(l, r); });
            fed = true;
        }
        if (metering != nullptr) {
            // Cleared at each such block while the meter is off, so switching it on starts without
            // old samples.
            if (!meteringOn)
                metering->clear();
            else if (atMeterRing)
                deferred = true;
            else
                forEachFrame(cb, kMonitorRing, 0, [&](float l, float) { metering->addSample(l); });
        }
    }
    if (cb.rings[kMeterRing].present) {
        if (meterOn && !fed)
            forEachFrame(cb, kMeterRing, n - 1,
                         [&](float l, float r) { limiter->accumulateMpxStereo(l, r); });
        if (deferred) forEachFrame(cb, kMeterRing, 0, [&](float l, float) { metering->addSample(l); });
    }
}

}  // namespace brevant
