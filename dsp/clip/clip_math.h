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

}  // namespace brevant
