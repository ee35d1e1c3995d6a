// The multiplex power limiter's step before the clipper on the stage bench.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "dsp/dynamics/bs412.h"
#include "tests/dsp/dynamics/interleaved_bench.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

using testing::InterleavedBench;
using testing::Planar;

constexpr double kZeroDbr = 5869.854;

// The derived fields as the settings step gives them for the default
// parameters (target 0 dB, dynamics 2.75 dB, thresholds 1 dB, headroom 0.15).
void deriveDefaults(BS412Settings& s) {
    const double a = std::pow(10.0, 2.75 / 20.0), e = std::pow(10.0, 1.0 / 20.0);
    const double h = std::sqrt(1.0 - 0.1 * 0.15);
    s.referenceLevel = static_cast<float>(kZeroDbr);
    s.audioTarget = static_cast<float>(kZeroDbr * h);
    s.mainTarget = static_cast<float>(kZeroDbr * h * a);
    s.deEsserFactor = static_cast<float>(e / a * h);
    s.deBasserFactor = s.deEsserFactor;
}

struct Bs412Run {
    explicit Bs412Run(int exponent = 12, bool history = true) : stage(&settings, history), bench(exponent) {
        deriveDefaults(settings);
        emphasis.mode = 1;  // 75 us
    }

    Planar run(const Planar& in) {
        Planar out(in.frames);
        bench.run(in, out,
                  [&](StageContext& ctx, BlockDesc& desc, float*& block, float* spectrum, float* work) {
                      if (failClaim >= 0) desc.pool->failAtClaim = desc.pool->claimCount + failClaim;
                      stage.process(ctx, work, desc, spectrum, block, pre, de);
                      desc.pool->failAtClaim = -1;
                      ++blocks;
                      if (blocks == 1) firstTarget = stage.history(0, stage.historyIndex());
                  });
        return out;
    }

    BS412Settings settings;
    BS412 stage;
    CurveSettings emphasis;
    Emphasis pre{true, &emphasis};
    Emphasis de{false, &emphasis};
    InterleavedBench bench;
    int blocks = 0;
    float firstTarget = 0.0f;
    int failClaim = -1;  // >= 0: that claim of every call fails
};

// Loud programme-like material: bass, mids and strong highs.
Planar loudMono(int frames) {
    return testing::tones(frames, {{12000.0, 120.0}, {6000.0, 1000.0}, {5000.0, 7000.0}});
}

TEST(BS412Audio, MonoStaysMonoWithTheDeEsser) {
    struct Case {
        int exponent;
        bool compat;  // the de-basser measures through the complement filter
    };
    for (const Case c : {Case{9, false}, Case{12, false}, Case{10, true}, Case{12, true}}) {
        SCOPED_TRACE(::testing::Message()
                     << "N = " << (1 << c.exponent) << (c.compat ? ", compatibility" : ""));
        Bs412Run r(c.exponent);
        r.settings.deBasserCompat = c.compat;
        r.stage.deEsserOn = 1;
        const Planar in = loudMono(3 * 48000);
        const Planar out = r.run(in);
        double peak = 0.0;
        for (int i = 0; i < in.frames; ++i)
            peak = testing::worse_of(peak, std::fabs(static_cast<double>(out.ch(0)[i])));
        ASSERT_GT(peak, 1000.0);
        EXPECT_LT(testing::max_difference(out.ch(0), out.ch(1), 0, in.frames), 1e-5 * peak);
        EXPECT_EQ(r.bench.allocations, 0);
        // The de-esser ran and its share of the pre-emphasised copy stays in [0, 1].
        const int slot = r.stage.historyIndex();
        EXPECT_GE(r.stage.history(5, slot), 0.0f);
        EXPECT_LE(r.stage.history(6, slot), 1.0f);
        EXPECT_GT(r.pre.rebuilds, 0);
        // The loudness weighting measures the bass unless the complement filter does.
        EXPECT_EQ(r.stage.weighting->rebuilds == 0, c.compat);
    }
}

// A limiter whose owner makes the history later computes the same bytes
// without it; the history has no data until it is made, then fills.
TEST(BS412Audio, TheHistoryMadeLaterChangesNoSample) {
    const Planar in = loudMono(2 * 48000);
    Bs412Run with;
    Bs412Run without(12, false);
    EXPECT_FALSE(without.stage.hasHistory());
    const Planar a = with.run(in);
    const Planar b = without.run(in);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(std::memcmp(a.ch(c), b.ch(c), sizeof(float) * static_cast<size_t>(in.frames)), 0) << c;
    const int slot = without.stage.historyIndex();
    EXPECT_EQ(slot, with.stage.historyIndex());
    ASSERT_GT(slot, 1);
    EXPECT_GT(with.stage.history(0, slot - 1), 0.0f);
    EXPECT_EQ(without.stage.history(0, slot - 1), -1.0f);
    ASSERT_TRUE(without.stage.makeHistory());
    EXPECT_TRUE(without.stage.makeHistory());  // once
    EXPECT_EQ(without.stage.history(0, slot - 1), -1.0f);
    EXPECT_EQ(without.run(loudMono(48000)).frames, 48000);
    EXPECT_GT(without.stage.history(0, without.stage.historyIndex() - 1), 0.0f);
}

TEST(BS412Audio, WithoutTheDeEsserNoEmphasisRuns) {
    Bs412Run r;
    const Planar in = loudMono(2 * 48000);
    r.run(in);
    EXPECT_EQ(r.pre.rebuilds, 0);
    EXPECT_EQ(r.de.rebuilds, 0);
    // Closed slots of the de-esser's arrays keep their fresh values.
    const int slot = r.stage.historyIndex();
    ASSERT_GT(slot, 1);
    for (int k : {slot - 1, slot}) {
        EXPECT_EQ(r.stage.history(5, k), 100.0f) << k;
        EXPECT_EQ(r.stage.history(6, k), 0.0f) << k;
    }
    // The de-basser's ratio was recorded.
    EXPECT_GT(r.stage.history(7, slot), 0.0f);
    EXPECT_LT(r.stage.history(7, slot), 100.0f);
}

TEST(BS412Audio, TargetFactorFollowsTheLongTermGainAndThePowerRatio) {
    struct Case {
        float longTermGain, powerRatio;
        double expected;
    };
    const double g6 = std::pow(0.9, 6.0);
    const Case cases[] = {
        {1.0f, 0.5f, 1.0},       {0.9f, 0.9f, g6},        {0.9f, 0.95f, g6},  {0.9f, 0.975f, g6 - 0.01},
        {0.9f, 1.0f, g6 - 0.02}, {0.9f, 1.5f, g6 - 0.02}, {0.1f, 1.2f, 1e-4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.longTermGain << " " << c.powerRatio);
        Bs412Run r;
        r.stage.longTermGain = c.longTermGain;
        r.stage.powerRatio = c.powerRatio;
        r.run(loudMono(4096));
        ASSERT_GE(r.blocks, 1);
        EXPECT_NEAR(r.firstTarget, c.expected, 1e-5);
    }
}

TEST(BS412Audio, HistorySlotClosesEveryQuarterSecond) {
    Bs412Run r;
    const Planar in = loudMono(5 * 48000);
    r.run(in);
    // Every block adds its hop of 2,048 frames; a slot lasts 12,000.
    EXPECT_EQ(r.stage.historyIndex(), r.blocks * 2048 / 12000);
}

TEST(BS412Audio, InputAmplificationRaisesAQuietSignalOnlyByItsFactor) {
    // Far below the compressors' thresholds the step is the amplification:
    // twice the input amplification into the main compressor, whose gain
    // rests at one half (its meter's 1.0).
    struct Case {
        float amplification;
    };
    for (const Case c : {Case{1.0f}, Case{0.5f}, Case{1.5f}}) {
        SCOPED_TRACE(c.amplification);
        Bs412Run r;
        r.settings.inputAmplification = c.amplification;
        const Planar in = testing::tones(3 * 48000, {{30.0, 1000.0}});
        const Planar out = r.run(in);
        const int from = 48000, to = 3 * 48000 - 8192;
        const double a = testing::measure_tone(out.ch(0), from, to, 1000.0, testing::kBenchRate).amplitude;
        EXPECT_NEAR(testing::db(a / (30.0 * c.amplification)), 0.0, 0.1);
        EXPECT_NEAR(r.stage.history(3, r.stage.historyIndex()), 1.0f, 1e-3);
    }
}

// An amplification past 2, its range's top, acts as 2 byte for byte, and one
// past -2 as -2: at 1e20 or 1e30 the powers left the float range and the step
// wrote silence.  A quiet tone comes out raised by 2, inverted below zero.
TEST(BS412Audio, AnInputAmplificationPastItsRangeActsAsItsTop) {
    const Planar in = testing::tones(2 * 48000, {{30.0, 1000.0}});
    auto run = [&](float amplification) {
        Bs412Run r;
        r.settings.inputAmplification = amplification;
        return r.run(in);
    };
    const Planar top = run(2.0f), bottom = run(-2.0f);
    const int from = 48000, to = 2 * 48000 - 8192;
    struct Case {
        float amplification;
        const Planar& acts;
        double phase;
    };
    for (const Case c : {Case{2.5f, top, 0.0}, Case{1e20f, top, 0.0}, Case{1e30f, top, 0.0},
                         Case{-1e30f, bottom, testing::kPi}}) {
        SCOPED_TRACE(c.amplification);
        const Planar out = run(c.amplification);
        const testing::Tone t = testing::measure_tone(out.ch(0), from, to, 1000.0, testing::kBenchRate);
        const testing::Tone t0 = testing::measure_tone(in.ch(0), from, to, 1000.0, testing::kBenchRate);
        EXPECT_NEAR(testing::db(t.amplitude / (30.0 * 2.0)), 0.0, 0.1);
        EXPECT_NEAR(std::remainder(t.phase - t0.phase - c.phase, 2.0 * testing::kPi), 0.0, 0.1);
        EXPECT_EQ(out.data, c.acts.data);
    }
}

// The de-basser's pumping share past 0 .. 1 and the volume dropping shape
// past 1 .. 5, their ranges, act as their nearest ends byte for byte: a
// share of +-1e30 cancelled the programme to nothing or sent it far past full
// scale, and a shape of 5e6 took a long-term gain of 0.9 to the target's
// floor (-80 dB).
TEST(BS412Audio, APumpingShareOrDroppingShapePastItsRangeActsAsItsEnd) {
    const Planar in = loudMono(48000);
    auto run = [&](float pumping, float shape) {
        Bs412Run r;
        r.settings.deBasserPumping = pumping;
        r.settings.dropShape = shape;
        r.stage.longTermGain = 0.9f;
        return r.run(in);
    };
    struct Case {
        float pumping, shape, actsPumping, actsShape;
    };
    for (const Case c :
         {Case{1e30f, 3.0f, 1.0f, 3.0f}, Case{-1e30f, 3.0f, 0.0f, 3.0f}, Case{2.0f, 3.0f, 1.0f, 3.0f},
          Case{0.0f, 5e6f, 0.0f, 5.0f}, Case{0.0f, 1e30f, 0.0f, 5.0f}, Case{0.0f, -1e30f, 0.0f, 1.0f}}) {
        SCOPED_TRACE(::testing::Message() << "pumping " << c.pumping << ", shape " << c.shape);
        const Planar acts = run(c.actsPumping, c.actsShape);
        // The 1 kHz tone (6000) comes through.
        ASSERT_GT(
            testing::measure_tone(acts.ch(0), 24000, 48000 - 8192, 1000.0, testing::kBenchRate).amplitude,
            1000.0);
        EXPECT_EQ(run(c.pumping, c.shape).data, acts.data);
    }
}

TEST(BS412Audio, AFailedClaimLeavesTheToneBalanceAsWithoutLimiting) {
    // Far below every threshold the step is flat; with one claim of every
    // call failing in turn (the de-basser's or the de-esser's) it stays
    // flat: the highs are not de-emphasised, the output finite.
    const Planar in = testing::tones(2 * 48000, {{30.0, 1000.0}, {30.0, 10000.0}});
    const int from = 48000, to = 2 * 48000 - 8192;
    for (int fail = -1; fail < 10; ++fail) {
        SCOPED_TRACE(::testing::Message() << "claim " << fail);
        Bs412Run r;
        r.stage.deEsserOn = 1;
        r.failClaim = fail;
        const Planar out = r.run(in);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < in.frames; ++i)
                ASSERT_TRUE(std::isfinite(out.ch(c)[i])) << "channel " << c << " sample " << i;
        for (const double hz : {1000.0, 10000.0}) {
            const double a = testing::measure_tone(out.ch(0), from, to, hz, testing::kBenchRate).amplitude;
            EXPECT_NEAR(testing::db(a / 30.0), 0.0, 0.5) << hz << " Hz";
        }
    }
}

}  // namespace
}  // namespace brevant
