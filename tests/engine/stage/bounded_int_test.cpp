#include "engine/stage/bounded_int.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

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

}  // namespace
}  // namespace brevant
