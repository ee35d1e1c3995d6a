// The small measures the statistics tracks share: the display scale and
// the median of a band's gain histogram.
#pragma once

#include <array>
#include <cstdint>

namespace brevant {

// x limited to 0..1; type 1: floor + (1 - floor) x; type 2:
// 1 / (floor + (1 - floor) / x); else x.
float displayScale(int type, float floor, float x);

// One column's gain-position histogram of a compressor band (Compressor and
// Compressor2 bands keep it in different places; both use this).
struct BandHistogram {
    static constexpr int kBins = 128;
    std::array<int64_t, kBins> bins{};
    int64_t total = 0;
    int32_t counter = 0;  // 0..8: the median is recomputed when it is 0
    float median = 0.0f;
};
// The bins up to the one where the running sum reaches half the total, / 128.
float bandMedian(BandHistogram& histogram);

}  // namespace brevant
