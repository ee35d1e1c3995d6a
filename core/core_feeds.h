// The core's own collect-thread feeds of framework B: the multiplex power
// measurement of the chain's limiter and the output power meter.
// Everything else goes on to the owner's feeds (may be null).
#pragma once

#include <atomic>

#include "engine/framework/framework_feeds.h"

namespace brevant {

class BS412;
class Metering;

class CoreFeeds : public FrameworkFeeds {
public:
    explicit CoreFeeds(FrameworkFeeds* next) : next_(next) {}

    // Before the collect thread starts.
    void setLimiter(BS412* limiter) { limiter_ = limiter; }
    void setMetering(Metering* metering) { metering_ = metering; }
    // Settings thread, at every apply: the output power meter runs.
    void setMeteringOn(bool on) { meteringOn_.store(on, std::memory_order_relaxed); }
    // Settings thread, at every apply.
    void setBs412Feed(bool meterOn, bool atMeterRing, bool stereo);

    void markInputHistories(int marker) override;
    void workerDisplays(const WorkerBlock& b) override;
    void collected(const CollectedBlock& cb) override;

private:
    void feedMeters(const CollectedBlock& cb);

    FrameworkFeeds* next_;
    BS412* limiter_ = nullptr;
    Metering* metering_ = nullptr;
    std::atomic<bool> meteringOn_{false};
    std::atomic<bool> meterOn_{false};
    std::atomic<bool> atMeterRing_{false};
    std::atomic<bool> stereo_{false};
};

}  // namespace brevant
