/*
 * Sets the feed rate of each history ring and measures a peak over 1024 strided values from a
 * ring. setRingRates stores stride times rate in the probe, and peakProbe later turns that product
 * into a distance behind the write position. A stride changed afterwards needs another
 * setRingRates call, or the stored product is stale.
 */
#include "core/host/ring_probe.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace brevant {

namespace {

// The remainder keeps the sign of p in C++, so -3 in a ring of 10 has to be lifted to 7.
int64_t wrap(int64_t p, int64_t length) {
    p %= length;
    return p < 0 ? p + length : p;
}

}  // namespace

void setRingRates(AnalysisSet& analysis, RingProbeTable& probes, float a, float b, float c, float d) {
    for (int i = 0; i < AnalysisSet::kRings; ++i) {
        float rate = b;
        if (i == 10 || i == 11)
            rate = d;
        else if (i >= 16 && i <= 18)
            rate = c;
        else if (i == 19)
            rate = a;
        analysis.ring(i).setRate(rate);
        RingProbe& p = probes[static_cast<size_t>(i)];
        p.strideRate.store(static_cast<float>(p.stride.load(std::memory_order_relaxed)) * rate,
                           std::memory_order_relaxed);
    }
}

float peakProbe(OldSamples& ring, const RingProbe& probe, float zoom, bool noClamp) {
    // A ring no reader is attached to stores nothing: it has no peak.
    if (ring.readers() <= 0) return 0.0f;
    OldSamples::ReadScope scope(ring, kStatisticsReaderSlot);
    const int64_t length = scope.length();
    if (length <= 0) return 0.0f;
    int32_t stride = probe.stride.load(std::memory_order_relaxed);
    // The mask that aligns the start below works only for powers of two; 6, for example, falls
    // back to 1.
    if (stride < 1 || (stride & (stride - 1)) != 0) stride = 1;
    const float z = std::max(1.0f, zoom);
    // Rounds to whole steps: strideRate 40 at zoom 3 gives 13, and with stride 4 the probe starts
    // 13 * 1024 + 256 * 4 = 14336 samples back.
    const float steps = std::trunc(probe.strideRate.load(std::memory_order_relaxed) / z + 0.5f);
    const int64_t back =
        (std::isfinite(steps) ? static_cast<int64_t>(std::clamp(steps, 0.0f, 1e9f)) : 0) * 1024 +
        256 * static_cast<int64_t>(stride);
    int64_t start = (static_cast<int64_t>(ring.writePosition()) - back) & ~static_cast<int64_t>(stride - 1);
    start = wrap(start, length);
    const int64_t distance = wrap(probe.referencePosition.load(std::memory_order_relaxed) - start, length);
    const bool clamp =
        !noClamp && distance / stride <= probe.spanLimit.load(std::memory_order_relaxed) && stride != 1;
    float peak = 0.0f;
    if (stride == 1 && length >= 1024) {
        // Consecutive values: one copy, wrapping like the steps do.
        int16_t values[1024];
        scope.copyBefore(start + 1024, values, 1024);
        for (const int16_t s : values) peak = std::max(peak, std::fabs(2.0f * static_cast<float>(s)));
    } else {
        for (int i = 0; i < 1024; ++i) {
            const float v = std::fabs(2.0f * static_cast<float>(scope.sample(start)));
            if (v >= peak) peak = v;
            start += stride;
            if (start >= length) start = 0;
        }
    }
    // Scaled by the stride: a sample of 20000 at stride 2 gives 80000, or 32767 when clamped.
    float result = static_cast<float>(stride) * peak;
    if (clamp) result = std::clamp(result, -32768.0f, 32767.0f);
    return result;
}

}  // namespace brevant
