// Small numeric helpers of the clipper.
#pragma once

#include <cmath>
#include <limits>

namespace brevant {

// Square root from the reciprocal square root and one Newton step:
// x r (3 - x r^2) / 2, and 0 below the smallest normal float.
inline float newton_sqrt(float x) {
    if (std::fabs(x) < std::numeric_limits<float>::min()) return 0.0f;
    const float r = 1.0f / std::sqrt(x);
    return x * r * (3.0f - x * r * r) * 0.5f;
}

// v rounded up to a multiple of 8 (v >= 0).
inline int up8(int v) {
    return (v + 7) / 8 * 8;
}

inline float sumSquares(const float* x, int n) {
    float s = 0.0f;
    for (int i = 0; i < n; ++i) s += x[i] * x[i];
    return s;
}

}  // namespace brevant
