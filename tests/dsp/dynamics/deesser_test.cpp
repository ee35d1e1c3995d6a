/*
 * Runs synthetic signals through the two de-essers block by block and measures the rebuilt output.
 * DeesserRun and SmartRun each join a stage to its settings and an InterleavedBench, whose
 * callback hands over the block pointer by reference so that a stage may swap in another sample
 * set. A test first writes the settings and stage fields, then calls run once on a fresh object,
 * so no state leaks from one case to the next. Results are judged by tone amplitudes, by the
 * difference from the bench's own reconstruction, and by values the stage keeps, such as its
 * target levels and smallest blend.
 */
#include "dsp/dynamics/deesser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/dsp/dynamics/interleaved_bench.h"

namespace brevant {
namespace {

using testing::InterleavedBench;
using testing::Planar;

// Peak over RMS of a sine: multiplied in when a tone is built from an RMS value, divided out when
// a measured amplitude is compared with one.
constexpr double kRoot2 = 1.4142135623730951;
constexpr double kRmsToLevel = 3.2998314;  // the Agc's level per RMS of a sub-block

// The stage holds the address of `settings`, so that member is declared first and a DeesserRun
// must not be copied: the copy's stage would still point at the old settings.
struct DeesserRun {
    AgcDeesserSettings settings;
    AgcDeesser stage{&settings};
    InterleavedBench bench;
    // Counts the blocks for which the stage left the pointer as it was; 0 after a run means each
    // block came back in another set.
    int sameBuffer = 0;

    Planar run(const Planar& in) {
        Planar out(in.frames);
        bench.run(in, out,
                  [&](StageContext& ctx, BlockDesc& desc, float*& block, float* spectrum, float* work) {
                      const float* before = block;
                      stage.process(ctx, work, desc, spectrum, block);
                      sameBuffer += block == before;
                  });
        return out;
    }
};

TEST(AgcDeesser, HighsBelowTheLimitPassInAnotherBuffer) {
    DeesserRun r;
    // The 10 kHz tone has an RMS of 2000 / 1.414 = 1414, a level of about 4667 by kRmsToLevel, far
    // below this limit.
    r.settings.limit = 30000.0f;
    const Planar in = testing::tones(48000, {{3000.0, 1000.0}, {2000.0, 10000.0}}, true);
    const Planar out = r.run(in);
    // The reference is the bench's reconstruction, not `in`, so effects of the block windowing
    // itself do not count as a difference.
    const Planar ref = r.bench.passThrough(in);
    for (int c = 0; c < 2; ++c)
        EXPECT_LT(testing::max_difference(out.ch(c), ref.ch(c), 0, in.frames), 1e-4 * 32768.0) << c;
    EXPECT_EQ(r.sameBuffer, 0);
    EXPECT_EQ(r.bench.allocations, 0);
}

// The limit is the setting divided by 1 + the divisor the chain writes.
TEST(AgcDeesser, LoudHighsAreLimitedAndTheMidsKept) {
    struct Case {
        float limit, divisor;
    };
    // Both cases come to the same limit, 10000 / (1 + 0) and 20000 / (1 + 1), so one expected
    // level serves both.
    for (const Case k : {Case{10000.0f, 0.0f}, Case{20000.0f, 1.0f}}) {
        DeesserRun r;
        r.settings.limit = k.limit;
        r.stage.limitDivisor = k.divisor;
        // The limit of 10000 is an RMS of about 3030. The 10 kHz tone is built 10 dB above it, at
        // an RMS of about 9583 or an amplitude of about 13553.
        const double limitRms = 10000.0 / kRmsToLevel;
        const double highRms = limitRms * std::pow(10.0, 10.0 / 20.0);
        const Planar in = testing::tones(
            3 * 48000, {{highRms * kRoot2, 10000.0}, {3000.0 * kRoot2, 1000.0}, {1000.0 * kRoot2, 3500.0}});
        const Planar out = r.run(in);
        // The first second is left out so the gain can settle, and the last 8192 frames so the end
        // of the run does not enter the measurement.
        const int from = 48000, to = 3 * 48000 - 8192;
        for (int c = 0; c < 2; ++c) {
            const double high =
                testing::measure_tone(out.ch(c), from, to, 10000.0, testing::kBenchRate).amplitude;
            const double mid =
                testing::measure_tone(out.ch(c), from, to, 1000.0, testing::kBenchRate).amplitude;
            EXPECT_NEAR(testing::db(high / kRoot2 / limitRms), 0.0, 1.0) << k.divisor << " " << c;
            // Below the ramp's start at 4 kHz the block is kept.
            const double upper =
                testing::measure_tone(out.ch(c), from, to, 3500.0, testing::kBenchRate).amplitude;
            EXPECT_NEAR(testing::db(mid / (3000.0 * kRoot2)), 0.0, 0.1) << k.divisor << " " << c;
            EXPECT_NEAR(testing::db(upper / (1000.0 * kRoot2)), 0.0, 0.1) << k.divisor << " " << c;
        }
        EXPECT_LT(testing::max_difference(out.ch(0), out.ch(1), 0, in.frames), 1e-6 * 32768.0);
    }
}

// A mono block leaves mono bit for bit, limited or not: the clipper after
// the de-esser turns the least difference between the channels into
// distortion in the side signal.
TEST(AgcDeesser, AMonoBlockStaysMonoBitForBit) {
    for (float limit : {30000.0f, 4000.0f}) {
        DeesserRun r;
        r.settings.limit = limit;
        Planar in(3 * 48000);
        testing::fill_noise(in.ch(0), in.frames, 12000.0, 5);
        std::copy(in.ch(0), in.ch(0) + in.frames, in.ch(1));
        const Planar out = r.run(in);
        // Compared with exactly 0.0, unlike the small tolerance for mono input in the other tests.
        EXPECT_EQ(testing::max_difference(out.ch(0), out.ch(1), 0, in.frames), 0.0) << limit;
        if (limit < 10000.0f) {
            EXPECT_GT(testing::max_difference(out.ch(0), in.ch(0), 0, in.frames), 1000.0);
        }
    }
}

TEST(SmartDeesser, BlendFollowsTheSlope) {
    struct Case {
        float slope, f, h;
    };
    // With slope 0 the result is f, capped at 1 (1.4 gives 1). The slope is no plain factor on f:
    // at 0.25 an f of 0.5 stays 0.5 while 0.8 rises to 0.85.
    const Case cases[] = {
        {0.0f, 0.3f, 0.3f}, {0.0f, 0.99f, 0.99f}, {0.0f, 1.0f, 1.0f},  {0.0f, 1.4f, 1.0f},
        {1.0f, 0.2f, 0.4f}, {1.0f, 0.5f, 1.0f},   {0.25f, 0.5f, 0.5f}, {0.25f, 0.8f, 0.85f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(SmartDeesser::blend(c.f, c.slope), c.h, 1e-6) << c.slope << " " << c.f;
}

struct SmartRun {
    SmartDeesserSettings settings;
    SmartDeesser stage{&settings};
    CurveSettings emphasisSettings;
    Emphasis de{false, &emphasisSettings};
    InterleavedBench bench;

    Planar run(const Planar& in) {
        Planar out(in.frames);
        bench.run(in, out, [&](StageContext& ctx, BlockDesc& desc, float*& block, float* spectrum, float*) {
            stage.process(ctx, desc, spectrum, block, de);
        });
        return out;
    }
};

TEST(SmartDeesser, LowTargetIsRaisedAndMonoStaysMono) {
    SmartRun r;
    // 500 / (1 + 0) gives a target of 500, which the stage raises to 1000 for both of its inner
    // Agcs.
    r.stage.levelNumerator = 500.0f;
    r.stage.levelDivisor = 0.0f;
    const Planar in = testing::tones(2 * 48000, {{3000.0, 1000.0}, {6000.0, 9000.0}});
    const Planar out = r.run(in);
    EXPECT_EQ(r.stage.agcNormal->targetLevel[0], 1000);
    EXPECT_EQ(r.stage.agcPreemp->targetLevel[1], 1000);
    EXPECT_EQ(r.stage.agcPreemp->peakCeiling[0], r.stage.agcPreemp->peakCeiling[1]);
    EXPECT_LT(testing::max_difference(out.ch(0), out.ch(1), 0, in.frames), 1e-6 * 32768.0);
    // takeMinBlend returns the smallest blend so far and sets it back to 1, so the order of these
    // two calls matters and an extra read before them would break the first check.
    EXPECT_LT(r.stage.takeMinBlend(), 1.0f);
    EXPECT_EQ(r.stage.takeMinBlend(), 1.0f);
    EXPECT_EQ(r.bench.allocations, 0);
}

// Far below the target neither copy is limited, so the blend keeps the
// block itself (not its de-emphasised copy); the target is the level over
// 1 + the divisor.
TEST(SmartDeesser, ABlockBelowTheTargetPassesUnchanged) {
    struct Case {
        float numerator, divisor;
    };
    // 20000 / (1 + 0) and 60000 / (1 + 2) both give the target of 20000 checked below.
    for (const Case k : {Case{20000.0f, 0.0f}, Case{60000.0f, 2.0f}}) {
        SmartRun r;
        r.stage.levelNumerator = k.numerator;
        r.stage.levelDivisor = k.divisor;
        const Planar in = testing::tones(2 * 48000, {{1000.0, 1000.0}, {1000.0, 9000.0}});
        const Planar out = r.run(in);
        const Planar ref = r.bench.passThrough(in);
        EXPECT_EQ(r.stage.agcNormal->targetLevel[0], 20000) << k.divisor;
        EXPECT_EQ(r.stage.agcPreemp->targetLevel[1], 20000) << k.divisor;
        for (int c = 0; c < 2; ++c)
            EXPECT_LT(testing::max_difference(out.ch(c), ref.ch(c), 0, in.frames), 0.01) << k.divisor;
        EXPECT_EQ(r.stage.takeMinBlend(), 1.0f);
    }
}

// Loud highs the pre-emphasised copy limits much harder: with slope 0 the
// blend is the gain ratio f, with slope 1 it is 2 f (the ratio stays below
// 0.5 here), so the smallest blend doubles and more of the highs are kept.
TEST(SmartDeesser, TheSlopeSteepensTheBlend) {
    double lowest[2], highs[2];
    const float slopes[2] = {0.0f, 1.0f};
    for (int k = 0; k < 2; ++k) {
        SmartRun r;
        r.settings.slope = slopes[k];
        r.stage.levelNumerator = 6000.0f;
        const Planar in = testing::tones(2 * 48000, {{2000.0, 1000.0}, {12000.0, 9000.0}});
        const Planar out = r.run(in);
        highs[k] =
            testing::measure_tone(out.ch(0), 48000, 2 * 48000 - 8192, 9000.0, testing::kBenchRate).amplitude;
        // One read after the run yields the smallest blend over all of its blocks.
        lowest[k] = r.stage.takeMinBlend();
    }
    // The doubling holds only below 0.5, since the blend is capped at 1: an f of 0.6 would give 1,
    // not 1.2. The test therefore stops here if the signal was not limited hard enough.
    ASSERT_LT(lowest[0], 0.5);
    EXPECT_NEAR(lowest[1], 2.0 * lowest[0], 1e-4);
    EXPECT_GT(testing::db(highs[1] / highs[0]), 1.0);
}

}  // namespace
}  // namespace brevant
