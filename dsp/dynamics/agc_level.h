// A level setting as the Agc's integer target.
#pragma once

#include <cstdint>

namespace brevant {

// NaN and values out of range are taken to the nearest representable level.
inline int32_t agcTargetLevel(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 2147483520.0f) return 2147483520;
    return static_cast<int32_t>(v);
}

}  // namespace brevant
