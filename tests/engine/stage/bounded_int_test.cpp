#include "engine/stage/bounded_int.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/stage/finite_or.h"

namespace brevant {
namespace {

// Inside the bounds the plain conversion clamped; outside them and for a
// NaN the defined answers, with no conversion of an out-of-range float.
TEST(BoundedInt, TruncatesInsideAndBoundsTheRest) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float v;
        int expected;
    };
    const Case cases[] = {{0.0f, 0},     {-0.0f, 0},    {0.99f, 0},    {-0.99f, 0},       {1.0f, 1},
                          {-1.5f, -1},   {511.9f, 511}, {512.0f, 512}, {-512.9f, -512},   {-513.0f, -512},
                          {700.0f, 512}, {1e30f, 512},  {inf, 512},    {-1e30f, -512},    {-inf, -512},
                          {3e9f, 512},   {-3e9f, -512}, {1e-40f, 0},   {std::nanf(""), 7}};
    for (const Case& c : cases) EXPECT_EQ(bounded_int(c.v, -512, 512, 7), c.expected) << c.v;
    for (float v = -600.0f; v <= 600.0f; v += 0.37f)
        ASSERT_EQ(bounded_int(v, -512, 512, 7), std::clamp(static_cast<int>(v), -512, 512)) << v;
}

// Non-numbers and infinities take the fallback; a setting held to 0 .. top.
TEST(FiniteOr, FallbackAndHeldRange) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    struct Case {
        float v, finite, held;
    };
    const Case cases[] = {{0.5f, 0.5f, 0.5f}, {-2.0f, -2.0f, 0.0f},    {3.0f, 3.0f, 2.0f},
                          {2.0f, 2.0f, 2.0f}, {inf, 9.0f, 2.0f},       {-inf, 9.0f, 0.0f},
                          {nan, 9.0f, 0.0f},  {1e-40f, 1e-40f, 1e-40f}};
    for (const Case& c : cases) {
        EXPECT_EQ(finiteOr(c.v, 9.0f), c.finite) << c.v;
        EXPECT_EQ(heldUpTo(c.v, 2.0f), c.held) << c.v;
    }
}

}  // namespace
}  // namespace brevant
