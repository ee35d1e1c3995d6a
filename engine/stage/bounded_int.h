// A float made an index or a count without undefined behaviour, or held to
// a range with a NaN as a given value: converting
// a float outside the range of int (a NaN, an infinity, a huge sample) is
// undefined, and x86 gives INT_MIN, which a later clamp of the int may not
// catch (its negation overflows again).
#pragma once

namespace brevant {

// v truncated toward zero and bounded to [lo, hi]; a NaN gives `nan`.
// Otherwise it is std::clamp(static_cast<int>(v), lo, hi) (for bounds a
// float holds exactly, as every int within +-2^24).
constexpr int bounded_int(float v, int lo, int hi, int nan) {
    if (v >= static_cast<float>(hi)) return hi;
    if (v <= static_cast<float>(lo)) return lo;
    if (v != v) return nan;
    return static_cast<int>(v);
}

// v bounded to [lo, hi]; a NaN gives `nan`.
constexpr float bounded_float(float v, float lo, float hi, float nan) {
    return v != v ? nan : (v < lo ? lo : (hi < v ? hi : v));
}

}  // namespace brevant
