/*
 * Prepares the RF model's state: caches filled with -1, buffers zeroed, a sine table and the
 * lengths derived from the block length.
 */
#include "dsp/mpx/rf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace brevant {

Rf::Rf(const StageContext& context, const void* src) {
    attachBlock(context);
    source = src;
    setFftOrder(12);
    std::fill(std::begin(cacheIndices), std::end(cacheIndices), -1);
    std::fill(std::begin(cacheLevels), std::end(cacheLevels), -1.0f);
    std::memset(fm, 0, sizeof fm);
    std::memset(excess, 0, sizeof excess);
    std::memset(counters, 0, sizeof counters);
    const float step = 2.0f * 3.14159265358979f / static_cast<float>(kSineLength);
    // Entry i is the sine of i/4096 of a turn, so the peak is at entry 1024.
    for (int i = 0; i < kSineLength; ++i) sineTable[i] = std::sin(static_cast<float>(i) * step);
    blockCounter = 0;
    reset();
}

// Only raises a flag; no buffer is cleared here.
void Rf::reset() {
    resetPending = 1;
}

void Rf::setFftOrder(int n) {
    setBlockBits(n);
    threeQuarterLength = 3 * length / 4;
    quadrupleLength = 4 * length;
}

}  // namespace brevant
