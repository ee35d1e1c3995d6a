#include "core/core_feeds.h"

#include <algorithm>
#include <cstring>

#include "core/analysis_set.h"
#include "core/core_chain.h"
#include "dsp/dynamics/bs412.h"
#include "dsp/path/metering.h"

namespace brevant {

namespace {

// Calls f(left, right) for every frame of a ring region (channel 0 and
// channel `right`), wrapping at the ring's end.
template <typename F>
void forEachFrame(const CollectedBlock& cb, int ring, int right, F f) {
    const RingRegion& r = cb.rings[ring];
    const float* data = cb.ring[ring];
    if (data == nullptr || cb.ringFrames <= 0 || r.hop <= 0) return;
    int32_t p = ((r.position % cb.ringFrames) + cb.ringFrames) % cb.ringFrames;
    for (int32_t i = 0; i < r.hop; ++i) {
        const float* frame = data + static_cast<size_t>(p) * kFrameFloats;
        f(frame[0], frame[right]);
        if (++p == cb.ringFrames) p = 0;
    }
}

}  // namespace

CoreFeeds::CoreFeeds(FrameworkFeeds* next) : next_(next) {
    for (WorkerActivity& w : activity_)
        for (ActivitySlot& s : w.slots) s.values.allocate(static_cast<size_t>(kPlaneStride));
}

void CoreFeeds::setBs412Feed(bool meterOn, bool atMeterRing, bool stereo) {
    meterOn_.store(meterOn, std::memory_order_relaxed);
    atMeterRing_.store(atMeterRing, std::memory_order_relaxed);
    stereo_.store(stereo, std::memory_order_relaxed);
}

void CoreFeeds::markInputHistories(int marker) {
    if (next_) next_->markInputHistories(marker);
}

void CoreFeeds::workerDisplays(const WorkerBlock& b) {
    if (analysis_ != nullptr && b.worker >= 0 && b.worker < kMaxWorkers && b.processing != nullptr) {
        // The processing block's hop from half its overlap on: the stage's
        // activity where it ran at the chain's length, else zeros.
        const int P = b.processing->length, Q = b.processing->overlap;
        const int count = P - Q;
        if (count > 0 && Q >= 0 && Q / 2 + count <= kPlaneStride) {
            WorkerActivity& w = activity_[static_cast<size_t>(b.worker)];
            ActivitySlot& slot = w.slots[static_cast<size_t>(w.next)];
            w.next = (w.next + 1) % kActivitySlots;
            const float* a = chain_ != nullptr ? chain_->declipActivity(b.worker) : nullptr;
            const bool shown = a != nullptr && b.chain != nullptr && P == b.chain->length;
            if (shown)
                std::memcpy(slot.values.data(), a + Q / 2, sizeof(float) * static_cast<size_t>(count));
            else
                std::fill(slot.values.data(), slot.values.data() + count, 0.0f);
            slot.count = count;
            slot.number.store(b.number, std::memory_order_release);
        }
    }
    if (next_) next_->workerDisplays(b);
}

void CoreFeeds::appendActivity(const CollectedBlock& cb) {
    if (analysis_ == nullptr || cb.worker < 0 || cb.worker >= kMaxWorkers) return;
    for (ActivitySlot& slot : activity_[static_cast<size_t>(cb.worker)].slots)
        if (slot.number.load(std::memory_order_acquire) == cb.number) {
            analysis_->ring(AnalysisSet::kDeclipActivity)
                .appendBlock(slot.values.data(), slot.count, cb.marker);
            return;
        }
}

void CoreFeeds::collected(const CollectedBlock& cb) {
    appendActivity(cb);
    if (!cb.failed) feedMeters(cb);
    if (next_) next_->collected(cb);
}

void CoreFeeds::feedMeters(const CollectedBlock& cb) {
    BS412* limiter = limiter_;
    Metering* metering = metering_;
    const bool meterOn = limiter != nullptr && meterOn_.load(std::memory_order_relaxed);
    const bool meteringOn = meteringOn_.load(std::memory_order_relaxed);
    const bool atMeterRing = atMeterRing_.load(std::memory_order_relaxed);
    bool stereo = stereo_.load(std::memory_order_relaxed);
    const int n = std::clamp(cb.channels, 1, kFrameFloats);
    bool fed = false;
    bool deferred = false;
    if (cb.rings[kMonitorRing].present) {
        // While the output meter is off the limiter takes the stereo estimate.
        if (!meteringOn) stereo = meterOn;
        if (meterOn && !stereo) {
            forEachFrame(cb, kMonitorRing, 0, [&](float l, float) { limiter->accumulateMpx(l); });
            fed = true;
        } else if (meterOn && !atMeterRing) {
            forEachFrame(cb, kMonitorRing, std::min(1, n - 1),
                         [&](float l, float r) { limiter->accumulateMpxStereo(l, r); });
            fed = true;
        }
        if (metering != nullptr) {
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
