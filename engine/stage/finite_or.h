// A setting or sample that is not a number, or is infinite, replaced by a
// value the caller names; a setting held to its range 0 .. top.
#pragma once

#include <cmath>

namespace brevant {

// v when finite, else `fallback`.
inline float finiteOr(float v, float fallback) {
    return std::isfinite(v) ? v : fallback;
}

// v held to 0 .. `top`; below 0, and NaN, is 0.
inline float heldUpTo(float v, float top) {
    return v >= 0.0f ? (v < top ? v : top) : 0.0f;
}

}  // namespace brevant
