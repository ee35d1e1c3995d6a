/*
 * Drives the final clipper with noise, sines and single peaks and checks the level that comes out,
 * the gain it reports and the state it carries from block to block. Most tests fill a planar block
 * by hand and let process change it in place; the last two send a longer signal through
 * StageBench, which hands the clipper its blocks. Several tests run two clippers side by side, the
 * block path against the per-sample reference or a disturbed one against an undisturbed one, and
 * ask for identical floats. As the clipper and its toggle carry state, each clipper keeps its own
 * toggle through all its blocks, in order.
 */
#include "core/chain/final_clipper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/dsp/path/path_test_util.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

// The length is two to the exponent and the overlap half of it: exponent 12 gives 4096 and 2048.
// The other fields keep their defaults.
BlockDesc blockOf(int exponent) {
    BlockDesc d;
    d.exponent = exponent;
    d.length = 1 << exponent;
    d.overlap = d.length / 2;
    d.rate = 48000.0f;
    return d;
}

// Both the stage and its pre-limiter are on. Tests that need the limiter off or reduced CPU change
// the returned copy before they build a clipper from it.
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
    // Full planes, zeroed, whatever the block length: the values behind d.length stay 0, and tests
    // that loop over x.size() also see that nothing was written there.
    return std::vector<float>(2 * static_cast<size_t>(kPlaneStride), 0.0f);
}

TEST(FinalClipper, LoudNoiseNeverPassesTheClipLevel) {
    // Drive f = level / e; the output keeps |x| <= 32767 k with k = f e.
    for (float preAmp : {1.0f, 0.5f}) {
        SCOPED_TRACE(preAmp);
        const FinalClipperSettings s = limiterOn(1.2f, preAmp);
        FinalClipper clipper(&s);
        // With level 1.2 and pre-amp 0.5 the drive f is 2.4 and k is 1.2: input counts as too loud
        // above 32767 x 2.4 = 78,641, and output ends at 32767 x 1.2 = 39,320. With pre-amp 1 both
        // are 1.2, so the output limit is the same.
        const float f = s.preLimiterLevel / preAmp, k = f * preAmp;
        const BlockDesc d = blockOf(12);
        std::mt19937 rng(9);
        // The deviation equals the input's clip level 32767 f, so about a third of the samples lie
        // over it. The clamp below cuts at three times that level, which bounds the limiting
        // needed to a gain of about a third.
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
                    loudestOut = testing::worse_of(loudestOut,
                                                   std::fabs(x[static_cast<size_t>(c * kPlaneStride + i)]));
        }
        // Proves that the input was loud enough for the limit to mean something. The lower bound
        // on the output does the same from the other side: a clipper that mutes or turns down too
        // far would meet the upper limit as well.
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
    // Twice the clip level at level 1 and pre-amp 1, so the gain has to be 0.5 and the peak comes
    // out at 32767, give or take 8.
    x[at] = 65534.0f;
    bool toggle = false;
    clipper.process(d, x.data(), 1, toggle);
    EXPECT_NEAR(x[at], 32767.0f, 32767.0f / 4096.0f);
    for (int i = 0; i < d.length; ++i) {
        if (i == at) continue;
        // Exact zero, not nearly zero: the limiter may only scale samples, and a scaled 0 stays 0.
        // Anything added around the peak would show here.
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
        // The factor the samples really take: the pre-amp, or 1 when bs412On replaces it. The clip
        // level at the input is then 32767 x 1.5 / 0.8 = 61,438 or 32767 x 1.5 = 49,150, and the
        // sine of 20,000 stays below both.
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
        // The reported gain is the pre-amp in both cases, also with bs412On, where the samples
        // themselves are not scaled by it.
        EXPECT_FLOAT_EQ(clipper.outputGain, 0.8f);
    }
}

// Without the pre-limiter the block only takes the pre-amp, which the power
// limiter's own gain replaces; a full-scale sine passes unclipped.
// A clip level of zero (outside its range 1 .. 3, as a stored file may hold
// it), far too small or large, or not a number runs as the range's lowest: a
// sine twice the clip level (after the drive) comes out as with level 1,
// limited to half, on both paths, instead of NaN in every value.
TEST(FinalClipper, AClipLevelOfZeroOrNaNRunsAsTheLowestLevel) {
    const BlockDesc d = blockOf(11);
    for (const bool perSample : {false, true})
        for (const float level : {0.0f, -0.0f, 1e-30f, std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity()}) {
            SCOPED_TRACE(::testing::Message() << "level " << level << (perSample ? ", per sample" : ""));
            // `lowest` is the same setting with level 1, the value each bad level has to act as.
            // Everything else is equal, so the outputs may not differ in a single bit.
            const FinalClipperSettings bad = limiterOn(level, 0.8f), lowest = limiterOn(1.0f, 0.8f);
            FinalClipper a(&bad), b(&lowest);
            a.referencePath = b.referencePath = perSample;
            bool ta = false, tb = false;
            for (int blk = 0; blk < 4; ++blk) {
                // The peak is 2.5 x 32767, and the pre-amp of 0.8 makes it twice the clip level of
                // 1. That calls for a gain of 0.5, which the limits of 0.4 and 0.6 after the loop
                // enclose. The phase runs on across blocks through blk * d.length.
                std::vector<float> x = planes();
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < d.length; ++i)
                        x[static_cast<size_t>(ch * kPlaneStride + i)] =
                            2.5f * 32767.0f *
                            static_cast<float>(
                                std::sin(2.0 * M_PI * 1000.0 * (blk * d.length + i) / 48000.0));
                std::vector<float> y = x;
                a.process(d, x.data(), 2, ta);
                b.process(d, y.data(), 2, tb);
                // NaN never equals itself, so this comparison also fails when both outputs hold
                // NaN at the same place.
                ASSERT_EQ(x, y) << "block " << blk;
            }
            EXPECT_GT(a.minGainA[0].load(), 0.4f);
            EXPECT_LT(a.minGainA[0].load(), 0.6f);
        }
}

// A pre-amp of 1.5 lifts the full-scale sine to 49,150, over the clip level of 1, and it has to
// come out unlimited. With bs412On the factor is 1 and the block stays as it was, while outputGain
// still reports 1.5.
TEST(FinalClipper, WithoutThePreLimiterTheBlockTakesOnlyThePreAmp) {
    for (const bool bs412On : {false, true}) {
        FinalClipperSettings s = limiterOn(1.0f, 1.5f);
        s.preLimiterOn = false;
        FinalClipper clipper(&s);
        clipper.bs412On = bs412On;
        const BlockDesc d = blockOf(11);
        std::vector<float> x = planes();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < d.length; ++i)
                x[static_cast<size_t>(ch * kPlaneStride + i)] =
                    32767.0f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * (i + 11 * ch) / 48000.0));
        const std::vector<float> in = x;
        bool toggle = false;
        clipper.process(d, x.data(), 2, toggle);
        const double g = bs412On ? 1.0 : 1.5;
        for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(x[i], in[i] * g, 0.01) << bs412On << " " << i;
        EXPECT_FLOAT_EQ(clipper.outputGain, 1.5f);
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
    // The block was silent, so limiting tells that the pre-limiter ran, not that it turned
    // anything down.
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
        // Each clipper needs its own state and toggle, or one path would go on from what the other
        // left behind.
        FinalClipper fast(&s), reference(&s);
        reference.referencePath = true;
        const BlockDesc d = blockOf(c.exponent);
        std::mt19937 rng(21);
        std::normal_distribution<float> noise(0.0f, 30000.0f);
        bool toggleFast = false, toggleReference = false;
        for (int b = 0; b < 30; ++b) {
            std::vector<float> x = planes();
            // Every third block is six times louder than the others (deviation 90,000 against
            // 15,000), so the gain has to fall and recover again and again, and both paths must
            // agree in the transitions too.
            const float loud = b % 3 == 0 ? 3.0f : 0.5f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < d.length; ++i)
                    x[static_cast<size_t>(ch * kPlaneStride + i)] = loud * noise(rng);
            // The copy is taken before the first call, because process overwrites its input.
            std::vector<float> y = x;
            fast.process(d, x.data(), 2, toggleFast);
            reference.process(d, y.data(), 2, toggleReference);
            ASSERT_EQ(x, y) << "block " << b;
            // The inner state is compared as well as the output: a deviation that has not reached
            // a sample yet is reported at the block where it arises.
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
        // Only the first channel is hit. This block's own output is not compared, as the two
        // inputs differ in it; what counts is that nothing of the value is left in the state for
        // the six blocks that follow.
        x[1500] = v;
        y[1500] = 0.0f;
        hit.process(d, x.data(), 2, toggleHit);
        clean.process(d, y.data(), 2, toggleClean);
        for (int b = 0; b < 6; ++b) {
            // A sine at twice the clip level, running on across the blocks, with the second
            // channel 11 samples ahead. Each block needs limiting, so a gain stuck at 0, at 1 or
            // at NaN would break one of the checks below.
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
                    loudest = testing::worse_of(loudest, std::fabs(p[at]));
                }
            EXPECT_LE(loudest, 32767.0f * (1.0f + 1.0f / 4096.0f)) << "block " << b;
            EXPECT_GT(loudest, 0.9f * 32767.0f) << "block " << b;
            ASSERT_EQ(p, q) << "block " << b;
        }
    }
}

// Level of the component at `hz` over x[from, from + n), Blackman-Harris
// weighted (leakage far below -100 dB a few dozen bins away).
double weightedLevel(const float* x, int from, int n, double hz, double rate) {
    // Correlates the weighted signal with a sine and a cosine at `hz`; hypot joins the two, so the
    // phase does not matter. A sine of amplitude A gives about A x sum / 2, which the factor 2 /
    // sum turns back into A. `n` must be at least 2, as the window divides by n - 1.
    double s = 0.0, c = 0.0, sum = 0.0;
    for (int t = 0; t < n; ++t) {
        const double u = 2 * testing::kPi * t / (n - 1);
        const double w =
            0.35875 - 0.48829 * std::cos(u) + 0.14128 * std::cos(2 * u) - 0.01168 * std::cos(3 * u);
        const double a = 2 * testing::kPi * hz * (from + t) / rate;
        s += w * x[from + t] * std::sin(a);
        c += w * x[from + t] * std::cos(a);
        sum += w;
    }
    return 2.0 * std::hypot(s, c) / sum;
}

// A steady tone over the clip level must be held by a steady gain: the
// framework's blocks arrive windowed, and a gain measured on the windowed
// values swings with the window at the block hop (sidebands at the tone
// +- rate / hop some 25 dB down, peaks 1.6 dB over the clip level).
TEST(FinalClipper, ASteadyToneOverTheClipLevelComesOutSteadyAtTheClipLevel) {
    struct Case {
        int exponent, overlap;
        float rate;
        double hz, overDb;
    };
    const Case cases[] = {{12, 2048, 48000.0f, 1000.0, 12.0},
                          {12, 2048, 44100.0f, 5000.0, 6.0},
                          {11, 1024, 48000.0f, 1000.0, 3.0},
                          {9, 256, 48000.0f, 1000.0, 6.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.hz << " Hz, " << c.overDb << " dB over, block "
                                          << (1 << c.exponent) << " at " << c.rate);
        const FinalClipperSettings s = limiterOn(1.0f, 1.0f);
        // The middle 65,536 of 131,072 frames are measured, which leaves 32,768 at each end for
        // the start and the run-out. Bins are then 0.73 Hz wide at 48 kHz, and the nearest
        // sideband of the first case, 23.4 Hz off, lies 32 bins from the tone, clear of the
        // window's leakage.
        const int frames = 1 << 17, span = 1 << 16, from = (frames - span) / 2;
        testing::Planar in(frames, 1), out(frames, 1), reference(frames, 1);
        testing::fill_sine(in.ch(0), frames, 32767.0 * std::pow(10.0, c.overDb / 20.0), c.hz, c.rate);
        for (const bool perSample : {false, true}) {
            // Clipper, bench and toggle start anew for each path, so both see the same blocks from
            // the same state and the results can be compared bit for bit.
            FinalClipper clipper(&s);
            clipper.referencePath = perSample;
            testing::StageBench bench(c.exponent, c.overlap, c.rate, 1);
            bool toggle = false;
            bench.run(
                in.data.data(), (perSample ? reference : out).data.data(), frames,
                [&](StageContext&, BlockDesc& d, float* p, int ch) { clipper.process(d, p, ch, toggle); });
        }
        ASSERT_EQ(out.data, reference.data);
        const double tone = weightedLevel(out.ch(0), from, span, c.hz, c.rate);
        EXPECT_NEAR(testing::db(tone / 32767.0), 0.0, 0.1);
        // Blocks follow each other every length - overlap samples, so a gain that swings with them
        // repeats at this rate: 48,000 / 2048 = 23.4 Hz for the first case, 187.5 Hz for the last.
        // The loop checks the first two sidebands on either side.
        const double hop = c.rate / ((1 << c.exponent) - c.overlap);
        for (const double f : {c.hz - 2 * hop, c.hz - hop, c.hz + hop, c.hz + 2 * hop})
            EXPECT_LT(testing::db(weightedLevel(out.ch(0), from, span, f, c.rate) / tone), -60.0)
                << f << " Hz";
        float peak = 0.0f;
        for (int t = from; t < from + span; ++t) peak = testing::worse_of(peak, std::fabs(out.ch(0)[t]));
        EXPECT_LE(peak, 32767.0f * 1.002f);
    }
}

// Stages before the limiter leave small residues that the window does not
// shape (here 0.5 % of full scale on every value); unwindowed exactly they
// would read as peaks far over the clip level at the block's edges.
TEST(FinalClipper, AResidueAtTheBlockEdgesDoesNotReadAsAPeak) {
    const FinalClipperSettings limited = limiterOn(1.0f, 1.0f);
    FinalClipperSettings plain = limited;
    plain.preLimiterOn = false;  // gain only
    const int frames = 1 << 15;
    testing::Planar in(frames, 1), out(frames, 1), reference(frames, 1);
    testing::fill_sine(in.ch(0), frames, 0.5 * 32767.0, 1000.0, 48000.0);
    // The cast gives both pointers one type; without it the list would mix const and non-const
    // pointers and not compile.
    for (const FinalClipperSettings* settings :
         {&limited, static_cast<const FinalClipperSettings*>(&plain)}) {
        FinalClipper clipper(settings);
        testing::StageBench bench(12, 2048, 48000.0f, 1);
        bool toggle = false;
        bench.run(in.data.data(), (settings == &limited ? out : reference).data.data(), frames,
                  [&](StageContext&, BlockDesc& d, float* p, int ch) {
                      // Adds 164 to every value of the windowed block, before the clipper sees it.
                      // The sine peaks at 16,383, so even with the residue it stays near half the
                      // clip level and the limiter has no reason to act.
                      for (int i = 0; i < d.length; ++i) p[i] += 0.005f * 32767.0f;
                      clipper.process(d, p, ch, toggle);
                  });
    }
    // Both runs carry the same residue and a gain of 1, so it cancels and only the limiter's own
    // action remains. One block length at each end is left out.
    EXPECT_LT(testing::max_difference(out.ch(0), reference.ch(0), 4096, frames - 4096), 1.0);
}

}  // namespace
}  // namespace brevant
