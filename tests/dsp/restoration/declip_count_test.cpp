#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/restoration/declip.h"

namespace brevant {
namespace {

// The count by its definition: the last spectral threshold, maxDistortion x
// stepReduction^n, ends near 0.1 x 0.825^q of the peak (q the quality as an
// even integer).
int expectedDeclipCount(double quality, double maxDistortion, double stepReduction) {
    int d = 2 * static_cast<int>(quality / 2);
    // Each factor 0.825^2 between maxDistortion and 0.1 moves d by 2.
    double D = maxDistortion;
    if (D > 0.1) {
        while (D > 0.1) D *= 0.825 * 0.825, d += 2;
    } else {
        while (D < 0.1) D /= 0.825 * 0.825, d -= 2;
    }
    const int n = static_cast<int>(std::trunc(d * std::log(0.825) / std::log(stepReduction) + 0.5));
    return std::max(n, 8);
}

TEST(DeclipCount, FollowsQualityDistortionAndStep) {
    struct Case {
        float quality, maxDistortion, stepReduction;
        double q, d, s;  // what the count is taken from
    } cases[] = {
        {25.0f, 0.11f, 0.87f, 25, 0.11, 0.87},                                        // the start values: 36
        {25.0f, 0.05f, 0.87f, 25, 0.05, 0.87},                                        // d four lower
        {25.0f, 0.11f, 1.0f, 25, 0.11, 0.99},                                         // 1.0 counts as 0.99
        {40.0f, 0.2f, 0.5f, 40, 0.2, 0.5},     {1e6f, 0.11f, 0.87f, 40, 0.11, 0.87},  // clamped to 40
        {0.0f, 0.11f, 0.87f, 1, 0.11, 0.87},                                          // and to 1
        {25.0f, 5.0f, 0.87f, 25, 0.25, 0.87},  // maxDistortion at most 0.25
        {25.0f, 0.0f, 0.87f, 25, 0.01, 0.87},  // and at least 0.01
        {25.0f, 0.11f, 7.0f, 25, 0.11, 0.99},  // stepReduction at most 0.99
    };
    for (const Case& c : cases) {
        DeclipSettings s;
        s.quality = c.quality;
        s.maxDistortion = c.maxDistortion;
        s.stepReduction = c.stepReduction;
        EXPECT_EQ(Declip::declipIterations(s), expectedDeclipCount(c.q, c.d, c.s))
            << c.quality << " " << c.maxDistortion << " " << c.stepReduction;
    }
    DeclipSettings defaults;
    EXPECT_EQ(Declip::declipIterations(defaults), 36);
    DeclipSettings fine = defaults;
    fine.maxDistortion = 0.05f;
    // Two factors bring 0.05 to 0.108: d = 24 - 4.
    EXPECT_EQ(Declip::declipIterations(fine), expectedDeclipCount(20, 0.1, 0.87));
    DeclipSettings broken = defaults;
    broken.quality = std::numeric_limits<float>::quiet_NaN();
    broken.stepReduction = std::numeric_limits<float>::infinity();
    const int n = Declip::declipIterations(broken);
    EXPECT_GE(n, 8);
    EXPECT_LE(n, 2000);
}

// The geometric series of the shrink steps: quality sets how far the step
// may fall, stepReduction the ratio.
TEST(DequantizerCount, StopsWhereTheStepFallsBelowOneMinusQuality) {
    struct Case {
        float quality, stepReduction;
    } cases[] = {{0.8f, 0.71f}, {1.0f, 0.71f}, {0.0f, 0.71f}, {0.5f, 0.9f}, {0.95f, 0.3f}, {2.0f, 5.0f}};
    for (const Case& c : cases) {
        const double B = std::clamp<double>(c.stepReduction, 0.0, 0.99);
        const double T = 1.0 - std::clamp<double>(c.quality, 0.0, 1.0);
        int n = 0;
        double F = 1.0 + B;
        for (double C = B * B; B > T && n < 40; C *= B) {
            ++n;
            F += C;
            if (C <= T) break;
        }
        DequantizerSettings s;
        s.quality = c.quality;
        s.stepReduction = c.stepReduction;
        float got = 0.0f;
        EXPECT_EQ(Declip::dequantizeIterations(s, &got), n) << c.quality << " " << c.stepReduction;
        EXPECT_NEAR(got, F, 1e-4) << c.quality << " " << c.stepReduction;
    }
    DequantizerSettings defaults;
    float F = 0.0f;
    EXPECT_EQ(Declip::dequantizeIterations(defaults, &F), 4);
    EXPECT_NEAR(F, 3.0065, 1e-4);
}

}  // namespace
}  // namespace brevant
