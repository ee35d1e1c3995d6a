/*
 * Computes a histogram median, refreshed on one call in nine and cached between, and maps a
 * clamped value onto a display scale.
 */
#include "core/track_helpers.h"

#include <algorithm>

namespace brevant {

float bandMedian(BandHistogram& h) {
    const bool recompute = h.counter == 0;
    h.counter = (h.counter + 1) % 9;
    if (!recompute) return h.median;
    const int64_t half = h.total / 2;
    if (half <= 0) {
        h.median = 0.0f;
        return h.median;
    }
    int64_t sum = 0;
    int i = 0;
    while (i < BandHistogram::kBins && sum < half) sum += h.bins[static_cast<size_t>(i++)];
    // i is one past the bin reaching half: bins 2, 2, 3 of total 10 give 3 * 0.0078125.
    h.median = static_cast<float>(i) * 0.0078125f;
    return h.median;
}

float displayScale(int type, float floor, float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    if (type == 1) return floor + (1.0f - floor) * x;
    if (type == 2) return 1.0f / (floor + (1.0f - floor) / x);
    return x;
}

}  // namespace brevant
