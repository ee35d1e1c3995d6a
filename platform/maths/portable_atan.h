// The arc tangent of a float as the same bits in every build: argument
// reduction and an odd polynomial in plain double arithmetic (round to
// nearest, no fused multiply-add, no excess precision), rounded once to
// float.  The C library's atanf differs between the x86-64 build and the
// 32-bit one (x87 code) in the last bit of some results.
#pragma once

namespace brevant {

inline float portableAtan(float x) {
    if (x != x || x == 0.0f) return x;  // NaN, and zero with its sign
    constexpr double kHalfPi = 1.5707963267948966;
    // atan(k / 8), k = 0 .. 8.
    constexpr double kAtanOfEighths[9] = {0.0,
                                          0.12435499454676144,
                                          0.24497866312686414,
                                          0.35877067027057225,
                                          0.4636476090008061,
                                          0.5585993153435624,
                                          0.6435011087932844,
                                          0.7188299996216245,
                                          0.7853981633974483};
    const bool negative = x < 0.0f;
    double t = negative ? -static_cast<double>(x) : static_cast<double>(x);
    const bool inverted = t > 1.0;  // atan(t) = pi/2 - atan(1/t)
    if (inverted) t = 1.0 / t;
    // atan(t) = atan(c) + atan(u), c = k/8 next to t, u = (t - c) / (1 + t c),
    // |u| <= 1/16 (t - c is exact).
    const int k = static_cast<int>(t * 8.0 + 0.5);
    const double c = k * 0.125;
    const double u = (t - c) / (1.0 + t * c);
    // u (1 - z/3 + z^2/5 - ... - z^7/15), z = u^2 <= 2^-8: the first term
    // left out is below 2^-60 of the sum.
    const double z = u * u;
    constexpr double c1 = -1.0 / 3, c2 = 1.0 / 5, c3 = -1.0 / 7, c4 = 1.0 / 9, c5 = -1.0 / 11, c6 = 1.0 / 13,
                     c7 = -1.0 / 15;
    const double p = u + u * z * (c1 + z * (c2 + z * (c3 + z * (c4 + z * (c5 + z * (c6 + z * c7))))));
    double r = kAtanOfEighths[k] + p;
    if (inverted) r = kHalfPi - r;
    return static_cast<float>(negative ? -r : r);
}

}  // namespace brevant
