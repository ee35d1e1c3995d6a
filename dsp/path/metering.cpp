/*
 * Keeps a sliding sum of squared samples, so the level can be read without a pass over the ring.
 * addSample gathers a sub-block, then swaps its energy for the oldest ring entry in the running
 * total, and readLevel turns total and count into an RMS. A rate that changes the ring length
 * restarts the measurement.
 */
#include "dsp/path/metering.h"

#include <algorithm>
#include <cmath>

namespace brevant {

Metering::Metering() {
    Metering::clear();
}

void Metering::clear() {
    total_.store(0, std::memory_order_relaxed);
    entries_.store(0, std::memory_order_relaxed);
    filled_.store(0, std::memory_order_relaxed);
    index_ = 0;
    sampleIndex_ = 0;
    sum_ = 0.0f;
}

void Metering::addSample(float x) {
    const float a = std::isnan(x) ? 0.0f : std::clamp(x, -32768.0f, 32767.0f);
    const float s = sum_ + a * a;
    sampleIndex_ = (sampleIndex_ + 1) % kSubBlock;
    if (sampleIndex_ != 0) {
        sum_ = s;
        return;
    }
    const double r = static_cast<double>(rate.load(std::memory_order_relaxed));
    // The 512 rounds to the nearest sub-block: 48000 gives 2813, 192000 gives 11250.5 and is
    // capped at 11250, and the unset rate of -1 gives 0.
    const double wanted = std::min(static_cast<double>(kMaxEntries), (r * 60.0 + 512.0) / kSubBlock);
    const int32_t n = wanted > 0.0 ? static_cast<int32_t>(wanted) : 0;
    if (n != entries_.load(std::memory_order_relaxed)) {
        clear();
        entries_.store(n, std::memory_order_relaxed);
        // The running total subtracts whatever an entry holds, so values left behind by clear
        // would corrupt it.
        std::fill(ring_.begin(), ring_.begin() + n, int64_t{0});
    }
    sum_ = 0.0f;
    if (n <= 0) return;  // no rate yet: nothing to measure against
    const int64_t value = static_cast<int64_t>(s);
    int64_t& entry = ring_[static_cast<size_t>(index_)];
    total_.store(total_.load(std::memory_order_relaxed) - entry + value, std::memory_order_relaxed);
    entry = value;
    if (++index_ >= n) index_ = 0;
    filled_.store(std::min(filled_.load(std::memory_order_relaxed) + 1, n), std::memory_order_relaxed);
}

float Metering::readLevel(float& fill) const {
    const double sum = static_cast<double>(total());
    const int32_t count = filled();
    fill = static_cast<float>(count) / static_cast<float>(std::max(1, entries()));
    return static_cast<float>(std::sqrt(sum / (std::max(1, count) * static_cast<double>(kSubBlock))) *
                              1.70362e-4);
}

}  // namespace brevant
