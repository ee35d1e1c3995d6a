// A level setting as the Agc's integer target, and the window settings' range top.
#pragma once

#include <cstdint>

namespace brevant {

// The top of the "Window" settings (dB): far above it the window range
// overflows and the gains and targets it divides fall to nothing.
constexpr float kMaxWindowDb = 5.0f;

// NaN and values out of range are taken to the nearest representable level.
inline int32_t agcTargetLevel(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 2147483520.0f) return 2147483520;
    return static_cast<int32_t>(v);
}

}  // namespace brevant
