/*
 * Compares the SSE helpers with their scalar counterparts, four lanes at a time; without SSE2 no
 * test is built.
 */
#include "engine/stage/sse_lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace brevant {
namespace {

#if defined(__SSE2__)

// Compares representations, since == would call 0.0f and -0.0f equal and a NaN unequal to itself.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Lane by lane the scalar expressions, non-numbers and signed zeros included.
TEST(SseLanes, MatchTheScalarExpressions) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Operand order decides these pairs: std::max(1, NaN) is 1 but std::max(NaN, 1) is NaN, and
    // for 0.0f against -0.0f the first argument comes back with its sign.
    const float as[] = {1.0f, nan, 0.0f, -0.0f, -3.0f, 2.0f, nan, 5.0f};
    const float bs[] = {nan, 1.0f, -0.0f, 0.0f, 2.0f, -3.0f, nan, 5.0f};
    for (int g = 0; g < 8; g += 4) {
        const __m128 a = _mm_loadu_ps(as + g), b = _mm_loadu_ps(bs + g);
        float mx[4], mn[4], pk[4];
        _mm_storeu_ps(mx, vmax(a, b));
        _mm_storeu_ps(mn, vmin(a, b));
        _mm_storeu_ps(pk, pick(_mm_cmplt_ps(a, b), a, b));
        for (int i = 0; i < 4; ++i) {
            const float x = as[g + i], y = bs[g + i];
            EXPECT_TRUE(sameBits(mx[i], std::max(x, y))) << g + i;
            EXPECT_TRUE(sameBits(mn[i], std::min(x, y))) << g + i;
            EXPECT_TRUE(sameBits(pk[i], x < y ? x : y)) << g + i;
        }
    }
    const float re[4] = {3.0f, -1.0f, 0.0f, 1e-3f}, im[4] = {4.0f, 1.0f, -2.0f, 0.0f};
    // Bins are interleaved as re, im, so each vector carries two; the first bin, 3 and 4, gives 5.
    // The comparison below allows a few units of rounding.
    const float ab[8] = {re[0], im[0], re[1], im[1], re[2], im[2], re[3], im[3]};
    float m[4];
    _mm_storeu_ps(m, binMagnitudes(_mm_loadu_ps(ab), _mm_loadu_ps(ab + 4)));
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(m[i], std::sqrt(re[i] * re[i] + im[i] * im[i])) << i;
}

#endif

}  // namespace
}  // namespace brevant
