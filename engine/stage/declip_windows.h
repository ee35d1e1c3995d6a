// Analysis windows and empty caches of one declipping channel part, built
// once with their owner.
#pragma once

#include <cstdint>

namespace brevant {

struct Declip1ChWindows {
    static constexpr int kCacheFloats = 4112;
    static constexpr int kSlots = 3;
    static constexpr int kSlotFloats = 1024;

    float firstCache[kCacheFloats];
    float betweenCaches[2];
    float secondCache[kCacheFloats];
    // Slot k: sine window of N = 256 << k points, sin(pi (i + 0.5) / N).
    float windows[kSlots][kSlotFloats];
    float windowSums[kSlots];
    int32_t cacheIndex[kSlots];
    float cacheValue[kSlots];

    void buildWindows();
};

}  // namespace brevant
