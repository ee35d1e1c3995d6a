#include "core/chain/final_clipper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace brevant {
namespace {

BlockDesc blockOf(int exponent) {
    BlockDesc d;
    d.exponent = exponent;
    d.length = 1 << exponent;
    d.overlap = d.length / 2;
    d.rate = 48000.0f;
    return d;
}

FinalClipperSettings limiterOn(float level, float preAmp) {
    FinalClipperSettings s;
    s.enabled = true;
    s.preLimiterOn = true;
    s.preLimiterLevel = level;
    s.preAmp = preAmp;
    return s;
}

// Planar stereo block: channel c at kPlaneStride c.
std::vector<float> planes() {
    return std::vector<float>(2 * static_cast<size_t>(kPlaneStride), 0.0f);
}

TEST(FinalClipper, LoudNoiseNeverPassesTheClipLevel) {
    // Drive f = level / e; the output keeps |x| <= 32767 k with k = f e.
    for (float preAmp : {1.0f, 0.5f}) {
        SCOPED_TRACE(preAmp);
        const FinalClipperSettings s = limiterOn(1.2f, preAmp);
        FinalClipper clipper(&s);
        const float f = s.preLimiterLevel / preAmp, k = f * preAmp;
        const BlockDesc d = blockOf(12);
        std::mt19937 rng(9);
        std::normal_distribution<float> noise(0.0f, 3.0f * 32767.0f * f / 3.0f);
        bool toggle = false;
        float loudestIn = 0.0f, loudestOut = 0.0f;
        for (int b = 0; b < 40; ++b) {
            std::vector<float> x = planes();
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < d.length; ++i) {
                    float& v = x[static_cast<size_t>(c * kPlaneStride + i)];
                    v = std::clamp(noise(rng), -3.0f * 32767.0f * f, 3.0f * 32767.0f * f);
                    loudestIn = std::max(loudestIn, std::fabs(v));
                }
            clipper.process(d, x.data(), 2, toggle);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < d.length; ++i)
                    loudestOut =
                        std::max(loudestOut, std::fabs(x[static_cast<size_t>(c * kPlaneStride + i)]));
        }
        EXPECT_GT(loudestIn, 2.5f * 32767.0f * f);
        EXPECT_LE(loudestOut, 32767.0f * k * (1.0f + 1.0f / 4096.0f));
        EXPECT_GT(loudestOut, 0.9f * 32767.0f * k);
        EXPECT_LT(clipper.minGainA[0].load(), 0.6f);
    }
}

TEST(FinalClipper, ASinglePeakMeetsHalfGain) {
    const FinalClipperSettings s = limiterOn(1.0f, 1.0f);
    FinalClipper clipper(&s);
    const BlockDesc d = blockOf(12);
    std::vector<float> x = planes();
    const int at = 2048;
    x[at] = 65534.0f;
    bool toggle = false;
    clipper.process(d, x.data(), 1, toggle);
    EXPECT_NEAR(x[at], 32767.0f, 32767.0f / 4096.0f);
    for (int i = 0; i < d.length; ++i) {
        if (i == at) continue;
        ASSERT_EQ(x[static_cast<size_t>(i)], 0.0f) << i;
    }
    EXPECT_NEAR(clipper.minGainA[0].load(), 0.5f, 1e-3f);
}

struct QuietCase {
    int exponent;
    bool bs412On;
};

TEST(FinalClipper, ABlockBelowTheClipLevelComesOutTimesThePreAmp) {
    for (const QuietCase c :
         {QuietCase{9, false}, QuietCase{10, false}, QuietCase{12, false}, QuietCase{12, true}}) {
        SCOPED_TRACE(::testing::Message()
                     << "N = " << (1 << c.exponent) << (c.bs412On ? ", power limiter" : ""));
        const FinalClipperSettings s = limiterOn(1.5f, 0.8f);
        FinalClipper clipper(&s);
        clipper.bs412On = c.bs412On;
        const BlockDesc d = blockOf(c.exponent);
        const float e = c.bs412On ? 1.0f : 0.8f;
        bool toggle = false;
        for (int b = 0; b < 3; ++b) {
            std::vector<float> x = planes();
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < d.length; ++i)
                    x[static_cast<size_t>(ch * kPlaneStride + i)] =
                        20000.0f * std::sin(0.01f * static_cast<float>(i + 37 * ch));
            const std::vector<float> in = x;
            clipper.process(d, x.data(), 2, toggle);
            for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(x[i], in[i] * e, 0.02f) << i;
        }
        EXPECT_FLOAT_EQ(clipper.outputGain, 0.8f);
    }
}

TEST(FinalClipper, ResetLeavesUnityGainAndNoLimiting) {
    const FinalClipperSettings s = limiterOn(1.0f, 0.7f);
    FinalClipper clipper(&s);
    EXPECT_EQ(clipper.outputGain, 1.0f);
    EXPECT_EQ(clipper.limiting, 0);
    std::vector<float> x = planes();
    bool toggle = false;
    clipper.process(blockOf(10), x.data(), 2, toggle);
    EXPECT_EQ(clipper.limiting, 1);
    clipper.reset();
    EXPECT_EQ(clipper.outputGain, 1.0f);
    EXPECT_EQ(clipper.limiting, 0);
}

TEST(FinalClipper, BlockPathMatchesThePerSampleReferenceBitForBit) {
    struct Case {
        int exponent;
        bool reducedCpu;
        float level, preAmp;
    };
    const Case cases[] = {{9, false, 1.2f, 1.0f},
                          {10, false, 1.0f, 0.5f},
                          {11, true, 1.0f, 1.0f},
                          {12, false, 1.75f, 0.8f},
                          {12, true, 1.2f, 0.7f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "N = " << (1 << c.exponent) << (c.reducedCpu ? ", reduced CPU" : ""));
        FinalClipperSettings s = limiterOn(c.level, c.preAmp);
        s.reducedCpu = c.reducedCpu;
        FinalClipper fast(&s), reference(&s);
        reference.referencePath = true;
        const BlockDesc d = blockOf(c.exponent);
        std::mt19937 rng(21);
        std::normal_distribution<float> noise(0.0f, 30000.0f);
        bool toggleFast = false, toggleReference = false;
        for (int b = 0; b < 30; ++b) {
            std::vector<float> x = planes();
            const float loud = b % 3 == 0 ? 3.0f : 0.5f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < d.length; ++i)
                    x[static_cast<size_t>(ch * kPlaneStride + i)] = loud * noise(rng);
            std::vector<float> y = x;
            fast.process(d, x.data(), 2, toggleFast);
            reference.process(d, y.data(), 2, toggleReference);
            ASSERT_EQ(x, y) << "block " << b;
            ASSERT_EQ(fast.core.excess, reference.core.excess);
            ASSERT_EQ(fast.minGainA[0].load(), reference.minGainA[0].load());
            ASSERT_EQ(fast.minGainB[1].load(), reference.minGainB[1].load());
        }
    }
}

TEST(FinalClipper, ANonFiniteSampleLeavesTheLaterBlocksLimited) {
    // One clipper meets a non-finite sample, the other a 0 in its place; the
    // blocks after it (a sine twice the clip level) must come out the same.
    const float bad[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
    for (const float v : bad) {
        SCOPED_TRACE(v);
        const FinalClipperSettings s = limiterOn(1.0f, 1.0f);
        FinalClipper hit(&s), clean(&s);
        const BlockDesc d = blockOf(12);
        bool toggleHit = false, toggleClean = false;
        std::vector<float> x = planes();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < d.length; ++i)
                x[static_cast<size_t>(c * kPlaneStride + i)] =
                    20000.0f * std::sin(0.003f * static_cast<float>(i));
        std::vector<float> y = x;
        x[1500] = v;
        y[1500] = 0.0f;
        hit.process(d, x.data(), 2, toggleHit);
        clean.process(d, y.data(), 2, toggleClean);
        for (int b = 0; b < 6; ++b) {
            std::vector<float> p = planes();
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < d.length; ++i)
                    p[static_cast<size_t>(c * kPlaneStride + i)] =
                        65534.0f * std::sin(0.05f * static_cast<float>(i + b * d.length + 11 * c));
            std::vector<float> q = p;
            hit.process(d, p.data(), 2, toggleHit);
            clean.process(d, q.data(), 2, toggleClean);
            float loudest = 0.0f;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < d.length; ++i) {
                    const size_t at = static_cast<size_t>(c * kPlaneStride + i);
                    ASSERT_TRUE(std::isfinite(p[at])) << "block " << b << ", sample " << i;
                    loudest = std::max(loudest, std::fabs(p[at]));
                }
            EXPECT_LE(loudest, 32767.0f * (1.0f + 1.0f / 4096.0f)) << "block " << b;
            EXPECT_GT(loudest, 0.9f * 32767.0f) << "block " << b;
            ASSERT_EQ(p, q) << "block " << b;
        }
    }
}

}  // namespace
}  // namespace brevant
