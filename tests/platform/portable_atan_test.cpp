// portableAtan against the C library's double atan rounded to float (the
// reference: within one double ulp, so its rounding is the float nearest
// the arc tangent but where that lies within 1e-16 of a midpoint).
#include "platform/maths/portable_atan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <vector>

namespace brevant {
namespace {

// Distance in float steps, both of one sign or zero.
int64_t ulpsApart(float a, float b) {
    auto ordered = [](float v) {
        const auto bits = static_cast<int64_t>(std::bit_cast<uint32_t>(v));
        return bits & 0x80000000 ? -(bits & 0x7fffffff) : bits;
    };
    const int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

// Arguments of every size: every 997th float from 1e-30 to 1e30 (both signs),
// every float in [0.40, 0.43] (about tan(pi/8), where the reduction
// changes) and in [0.99, 1.01].
std::vector<float> arguments() {
    std::vector<float> v;
    for (uint32_t b = std::bit_cast<uint32_t>(1e-30f); b <= std::bit_cast<uint32_t>(1e30f); b += 997) {
        v.push_back(std::bit_cast<float>(b));
        v.push_back(-std::bit_cast<float>(b));
    }
    for (float lo : {0.40f, 0.99f})
        for (float x = lo; x <= lo + 0.03f; x = std::nextafter(x, 2.0f)) v.push_back(x);
    return v;
}

TEST(PortableAtan, WithinOneStepOfTheRoundedArcTangentAndMostlyEqual) {
    const std::vector<float> xs = arguments();
    int64_t worst = 0, differing = 0, worstLibrary = 0, differingLibrary = 0;
    for (float x : xs) {
        const auto reference = static_cast<float>(std::atan(static_cast<double>(x)));
        const int64_t d = ulpsApart(portableAtan(x), reference);
        worst = std::max(worst, d);
        differing += d != 0;
        const int64_t l = ulpsApart(std::atan(x), reference);  // the library's atanf
        worstLibrary = std::max(worstLibrary, l);
        differingLibrary += l != 0;
    }
    std::printf(
        "%zu arguments: %lld differ from the reference (at most %lld step); atanf: %lld (at most %lld)\n",
        xs.size(), static_cast<long long>(differing), static_cast<long long>(worst),
        static_cast<long long>(differingLibrary), static_cast<long long>(worstLibrary));
    EXPECT_LE(worst, 1);
    // Double arithmetic leaves a wrong rounding only next to a midpoint.
    EXPECT_LE(differing * 1000000, static_cast<int64_t>(xs.size()));
}

TEST(PortableAtan, OddAndMonotoneWithItsLimits) {
    const std::vector<float> xs = arguments();
    for (float x : xs)
        ASSERT_EQ(std::bit_cast<uint32_t>(portableAtan(-x)), std::bit_cast<uint32_t>(-portableAtan(x))) << x;
    float previous = 0.0f;
    for (uint32_t b = std::bit_cast<uint32_t>(1e-30f); b <= std::bit_cast<uint32_t>(1e30f); b += 997) {
        const float y = portableAtan(std::bit_cast<float>(b));
        ASSERT_GE(y, previous) << std::bit_cast<float>(b);
        previous = y;
    }
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const auto halfPi = static_cast<float>(std::numbers::pi / 2);
    EXPECT_EQ(portableAtan(kInf), halfPi);
    EXPECT_EQ(portableAtan(-kInf), -halfPi);
    EXPECT_EQ(portableAtan(1.0f), static_cast<float>(std::numbers::pi / 4));
    EXPECT_EQ(std::bit_cast<uint32_t>(portableAtan(0.0f)), 0u);
    EXPECT_EQ(std::bit_cast<uint32_t>(portableAtan(-0.0f)), 0x80000000u);
    EXPECT_TRUE(std::isnan(portableAtan(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(portableAtan(1e-30f), 1e-30f);  // atan x = x where x^3/3 is below half a step
}

}  // namespace
}  // namespace brevant
