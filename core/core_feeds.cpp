#include "core/core_feeds.h"

#include <algorithm>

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

void CoreFeeds::setBs412Feed(bool meterOn, bool atMeterRing, bool stereo) {
    meterOn_.store(meterOn, std::memory_order_relaxed);
    atMeterRing_.store(atMeterRing, std::memory_order_relaxed);
    stereo_.store(stereo, std::memory_order_relaxed);
}

void CoreFeeds::markInputHistories(int marker) {
    if (next_) next_->markInputHistories(marker);
}

void CoreFeeds::workerDisplays(const WorkerBlock& b) {
    if (next_) next_->workerDisplays(b);
}

void CoreFeeds::collected(const CollectedBlock& cb) {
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
