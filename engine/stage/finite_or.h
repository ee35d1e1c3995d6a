// A setting or sample that is not a number, or is infinite, replaced by a
// value the caller names.
#pragma once

#include <cmath>

namespace brevant {

// v when finite, else `fallback`.
inline float finiteOr(float v, float fallback) {
    return std::isfinite(v) ? v : fallback;
}

}  // namespace brevant
