// The arc tangent of a float as the same bits in every build: argument
// reduction and an odd polynomial in plain double arithmetic (round to
// nearest, no fused multiply-add, no excess precision), rounded once to
// float.  The C library's atanf differs between the x86-64 build and the
// 32-bit one (x87 code) in the last bit of some results.
#pragma once

#include <array>
#include <cstddef>

namespace brevant {

namespace portable_atan_detail {

// (-1)^n / (2n + 1), n = 0 .. 22, each rounded once by the compiler.
constexpr std::array<double, 23> kTerms = [] {
    std::array<double, 23> c{};
    for (int n = 0; n < 23; ++n) c[static_cast<std::size_t>(n)] = (n % 2 == 0 ? 1.0 : -1.0) / (2 * n + 1);
    return c;
}();

}  // namespace portable_atan_detail

inline float portableAtan(float x) {
    if (x != x || x == 0.0f) return x;  // NaN, and zero with its sign
    constexpr double kQuarterPi = 0.78539816339744830962, kHalfPi = 1.57079632679489661923;
    constexpr double kTanEighthPi = 0.41421356237309504880;
    const bool negative = x < 0.0f;
    double t = negative ? -static_cast<double>(x) : static_cast<double>(x);
    const bool inverted = t > 1.0;  // atan(t) = pi/2 - atan(1/t)
    if (inverted) t = 1.0 / t;
    double base = 0.0;
    if (t > kTanEighthPi) {  // atan(t) = pi/4 + atan((t - 1) / (t + 1))
        t = (t - 1.0) / (t + 1.0);
        base = kQuarterPi;
    }
    // t (1 - z/3 + z^2/5 - ...), z = t^2 <= 0.1716: the first term left out
    // is below 2^-58 of the sum.
    const double z = t * t;
    double p = 0.0;
    for (int n = 22; n >= 0; --n) p = portable_atan_detail::kTerms[static_cast<std::size_t>(n)] + z * p;
    double r = base + t * p;
    if (inverted) r = kHalfPi - r;
    return static_cast<float>(negative ? -r : r);
}

}  // namespace brevant
