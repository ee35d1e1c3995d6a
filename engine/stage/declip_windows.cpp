/*
 * Builds symmetric windows of 256, 512 and 1024 points with their sums, and fills the caches with
 * -1 as the empty mark.
 */
#include "engine/stage/declip_windows.h"

#include <cmath>

#include "engine/stage/windows.h"

namespace brevant {

void Declip1ChWindows::buildWindows() {
    for (int k = 0; k < kSlots; ++k) {
        const int N = 256 << k;
        float sum = 0.0f;
        for (int i = 0; i < N / 2; ++i) {
            const float v = std::sqrt(raised_cosine_value(1.0f, i, N));
            windows[k][i] = v;
            // Mirroring the first half makes both ends match exactly and fills all N points.
            windows[k][N - 1 - i] = v;
        }
        for (int i = 0; i < N; ++i) sum += windows[k][i];
        windowSums[k] = sum;
        cacheIndex[k] = -1;
        cacheValue[k] = -1.0f;
    }
    for (int i = 0; i < kCacheFloats; ++i) firstCache[i] = secondCache[i] = -1.0f;
    betweenCaches[0] = betweenCaches[1] = 0.0f;
}

}  // namespace brevant
