/*
 * Checks the measuring helpers on finite, NaN and infinite samples. A table drives the peak and
 * difference measures through both their vector and pointer-range forms, which must agree. A
 * second test folds values one at a time through worse_of. A NaN has to come out as infinity, so
 * it cannot slip past an upper bound.
 */
#include "tests/support/signal_measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace brevant {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(SignalMeasure, PeaksAndDifferencesSeeEveryValue) {
    struct Case {
        const char* name;
        std::vector<float> a, b;
        double peak, difference;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Equal infinities count as no difference although inf - inf is NaN, so a bare subtraction
    // would not give the 0.0 expected here.
    const std::vector<Case> cases = {
        {"finite", {0.5f, -3.0f, 2.0f}, {0.5f, -1.0f, 2.25f}, 3.0, 2.0},
        {"silence", {0.0f, 0.0f}, {0.0f, 0.0f}, 0.0, 0.0},
        {"one NaN after the largest value", {-32768.0f, kNan, 1.0f}, {-32768.0f, 0.0f, 1.0f}, inf, inf},
        {"all NaN", {kNan, kNan, kNan}, {kNan, kNan, kNan}, inf, inf},
        {"equal infinities", {kInf, -kInf, 1.0f}, {kInf, -kInf, 1.0f}, inf, 0.0},
        {"opposite infinities", {kInf, 0.0f}, {-kInf, 0.0f}, inf, inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto n = static_cast<std::ptrdiff_t>(c.a.size());
        EXPECT_EQ(testing::peak_abs(c.a), c.peak);
        EXPECT_EQ(testing::peak_abs(c.a.data(), 0, n), c.peak);
        EXPECT_EQ(testing::max_abs_difference(c.a.data(), c.b.data(), 0, n), c.difference);
        EXPECT_EQ(testing::max_abs_difference(c.a, c.b), c.difference);
        // A bound checked on the measure fails on garbage output.
        if (std::isinf(c.difference)) {
            EXPECT_FALSE(testing::max_abs_difference(c.a.data(), c.b.data(), 0, n) < 1e-4);
        }
    }
    // Signals of different lengths never measure as alike.
    EXPECT_EQ(testing::max_abs_difference(std::vector<float>{1.0f, 2.0f}, std::vector<float>{1.0f}), inf);
}

TEST(SignalMeasure, AWorstValueKeepsANanFromAnyPlace) {
    for (int at = 0; at < 4; ++at) {
        SCOPED_TRACE(at);
        double worst = 0.0;
        float peak = 0.0f;
        for (int i = 0; i < 4; ++i) {
            // The NaN visits each position in turn because a plain std::max fold depends on order:
            // std::max(worst, NaN) returns worst and loses it. With at = 0, the later 0.25, 0.5
            // and 0.75 must not replace the infinity.
            const double v = i == at ? std::nan("") : 0.25 * i;
            worst = testing::worse_of(worst, v);
            peak = testing::worse_of(peak, i == at ? kNan : float(i));
        }
        EXPECT_TRUE(std::isinf(worst));
        EXPECT_TRUE(std::isinf(peak));
    }
}

}  // namespace
}  // namespace brevant
