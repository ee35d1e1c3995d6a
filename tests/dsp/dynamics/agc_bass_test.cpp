#include "dsp/dynamics/agc_bass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/dsp/dynamics/interleaved_bench.h"

namespace brevant {
namespace {

using testing::InterleavedBench;
using testing::Planar;

struct BassRun {
    AgcBassSettings settings;
    AgcBass stage{&settings};
    InterleavedBench bench;

    Planar run(const Planar& in) {
        Planar out(in.frames);
        bench.run(in, out,
                  [&](StageContext& ctx, BlockDesc& desc, float*& block, float* spectrum, float* work) {
                      stage.process(ctx, work, desc, spectrum, block);
                  });
        return out;
    }
};

TEST(AgcBass, BassBelowTheTargetPassesUnchanged) {
    BassRun r;
    const Planar in = testing::tones(48000, {{3000.0, 60.0}, {2000.0, 1000.0}, {1000.0, 7000.0}}, true);
    const Planar out = r.run(in);
    const Planar ref = r.bench.passThrough(in);
    for (int c = 0; c < 2; ++c)
        EXPECT_LT(testing::max_difference(out.ch(c), ref.ch(c), 0, in.frames), 1e-4 * 32768.0) << c;
}

TEST(AgcBass, LoudBassComesOutAtTheSoftKneeGainAndTheRestIsKept) {
    // The Agc measures 3.2998314 x the RMS of a stereo sub-block against the
    // target; below the knee the gain is x (2 - x).
    BassRun r;
    r.stage.referenceLevel = 35000.0f;
    r.settings.relativeTarget = 1.2f;
    const double x = std::trunc(35000.0 * 1.2f) / (2.0 * 3.2998314 * 20000.0);
    const double gain = x * (2.0 - x);
    const double root2 = std::sqrt(2.0);
    const Planar in = testing::tones(6 * 48000, {{20000.0 * root2, 60.0}, {3000.0 * root2, 1000.0}});
    const Planar out = r.run(in);
    const int from = 5 * 48000 - 8192, to = 6 * 48000 - 8192;
    for (int c = 0; c < 2; ++c) {
        const double bass = testing::measure_tone(out.ch(c), from, to, 60.0, testing::kBenchRate).amplitude;
        const double mid = testing::measure_tone(out.ch(c), from, to, 1000.0, testing::kBenchRate).amplitude;
        EXPECT_NEAR(testing::db(bass / (20000.0 * root2)), testing::db(gain), 1.0) << c;
        EXPECT_NEAR(testing::db(mid / (3000.0 * root2)), 0.0, 0.2) << c;
    }
    EXPECT_EQ(r.bench.allocations, 0);
}

// A peak ceiling below 0 (outside its range 1 to 5) acts as 0, bit for
// bit: the stage may only lower the bass, and -1 raised a 60 Hz tone by
// about 14 dB, clipped it and put its harmonics over the mid tone.
TEST(AgcBass, PeakCeilingBelowZeroActsAsZero) {
    const Planar in = testing::tones(2 * 48000, {{8000.0, 60.0}, {3000.0, 1000.0}}, true);
    auto run = [&](float ceiling) {
        BassRun r;
        r.settings.relativeTarget = 0.5f;
        r.settings.peakCeiling = ceiling;
        return r.run(in);
    };
    const Planar none = run(0.0f);
    for (float ceiling : {-1.0f, -0.001f, -1e30f}) {
        const Planar out = run(ceiling);
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE(std::equal(out.ch(c), out.ch(c) + in.frames, none.ch(c))) << ceiling << " " << c;
    }
    // And 0 takes the bass out, leaving the mid tone.
    const int from = 48000 / 2, to = 2 * 48000 - 8192;
    EXPECT_LT(testing::measure_tone(none.ch(0), from, to, 60.0, testing::kBenchRate).amplitude, 8.0);
    EXPECT_NEAR(testing::measure_tone(none.ch(0), from, to, 1000.0, testing::kBenchRate).amplitude, 3000.0,
                30.0);
}

// Bit for bit: the clipper after the stage turns the least difference
// between the channels into distortion in the side signal.
TEST(AgcBass, MonoStaysMonoBitForBit) {
    BassRun r;
    r.stage.referenceLevel = 20000.0f;
    const Planar in = testing::tones(3 * 48000, {{25000.0, 60.0}, {3000.0, 900.0}});
    const Planar out = r.run(in);
    EXPECT_EQ(testing::max_difference(out.ch(0), out.ch(1), 0, in.frames), 0.0);
    EXPECT_GT(testing::max_difference(out.ch(0), in.ch(0), 0, in.frames), 1000.0);
}

TEST(AgcBass, ResetKeepsTheAgcState) {
    BassRun r;
    r.stage.referenceLevel = 5000.0f;
    r.stage.ratio = 3.0f;
    r.stage.reset();
    EXPECT_EQ(r.stage.referenceLevel, 32768.0f);
    EXPECT_EQ(r.stage.ratio, 1000.0f);
    EXPECT_EQ(r.stage.channelSeparation, 1.0f);
    EXPECT_FALSE(r.stage.dbStyle);
}

// The target is the reference level times the relative target: halving the
// relative target moves the bass by what the soft knee gives for half the
// target (the measure's own offset cancels in the difference).
TEST(AgcBass, TheTargetIsTheReferenceTimesTheRelativeTarget) {
    const double root2 = std::sqrt(2.0);
    const Planar in = testing::tones(6 * 48000, {{20000.0 * root2, 60.0}, {3000.0 * root2, 1000.0}});
    const int from = 5 * 48000 - 8192, to = 6 * 48000 - 8192;
    double measured[2], expected[2];
    const float relative[2] = {1.2f, 0.6f};
    for (int k = 0; k < 2; ++k) {
        BassRun r;
        r.stage.referenceLevel = 35000.0f;
        r.settings.relativeTarget = relative[k];
        const Planar out = r.run(in);
        const double x = std::trunc(35000.0f * relative[k]) / (2.0 * 3.2998314 * 20000.0);
        expected[k] = testing::db(x * (2.0 - x));
        measured[k] =
            testing::db(testing::measure_tone(out.ch(0), from, to, 60.0, testing::kBenchRate).amplitude /
                        (20000.0 * root2));
    }
    EXPECT_NEAR(measured[0] - measured[1], expected[0] - expected[1], 0.2);
}

// The chain's channel separation reaches the Agc: apart, a quiet right bass
// beside a loud left one passes; linked, it is turned down with the left.
TEST(AgcBass, ChannelSeparationLinksTheBassGains) {
    struct Case {
        float separation;
        double lowestDb, highestDb;  // the right bass's gain
    };
    for (const Case k : {Case{1.0f, -0.1, 0.1}, Case{0.0f, -20.0, -3.0}}) {
        BassRun r;
        r.stage.referenceLevel = 20000.0f;
        r.stage.channelSeparation = k.separation;
        Planar in = testing::tones(4 * 48000, {{20000.0, 60.0}, {3000.0, 1000.0}});
        for (int i = 0; i < in.frames; ++i) in.ch(1)[i] *= 0.1f;
        const Planar out = r.run(in);
        const int from = 3 * 48000 - 8192, to = 4 * 48000 - 8192;
        const double left = testing::measure_tone(out.ch(0), from, to, 60.0, testing::kBenchRate).amplitude;
        const double right = testing::measure_tone(out.ch(1), from, to, 60.0, testing::kBenchRate).amplitude;
        EXPECT_LT(testing::db(left / 20000.0), -3.0) << k.separation;
        EXPECT_GT(testing::db(right / 2000.0), k.lowestDb) << k.separation;
        EXPECT_LT(testing::db(right / 2000.0), k.highestDb) << k.separation;
    }
}

// The chain's ratio and dB style reach the Agc: from the plain gain g of a
// loud bass, ratio 3 (mix 1/3) gives g (1 - mix) + mix, or with the dB style
// 1 / ((1 - mix) / g + mix).
TEST(AgcBass, RatioAndDbStyleMapThePlainGain) {
    const double root2 = std::sqrt(2.0);
    const Planar in = testing::tones(6 * 48000, {{20000.0 * root2, 60.0}, {3000.0 * root2, 1000.0}});
    auto bassGain = [&](float ratio, bool dbStyle) {
        BassRun r;
        r.stage.referenceLevel = 35000.0f;
        r.stage.ratio = ratio;
        r.stage.dbStyle = dbStyle;
        const Planar out = r.run(in);
        const int from = 5 * 48000 - 8192, to = 6 * 48000 - 8192;
        return testing::measure_tone(out.ch(0), from, to, 60.0, testing::kBenchRate).amplitude /
               (20000.0 * root2);
    };
    const double g = bassGain(1000.0f, false), mix = 1.0 / 3.0;
    ASSERT_LT(testing::db(g), -3.0);
    EXPECT_NEAR(testing::db(bassGain(3.0f, false)), testing::db(g * (1.0 - mix) + mix), 0.1);
    EXPECT_NEAR(testing::db(bassGain(3.0f, true)), testing::db(1.0 / ((1.0 - mix) / g + mix)), 0.1);
}

// The split is a ramp from 150 to 250 Hz: a tone below it is levelled with
// the bass, one above it kept, one inside it levelled in part.
TEST(AgcBass, TheSplitRampsFrom150To250Hz) {
    BassRun r;
    r.stage.referenceLevel = 35000.0f;
    const double hz[] = {60.0, 140.0, 200.0, 260.0};
    const Planar in = testing::tones(
        6 * 48000, {{20000.0, hz[0]}, {3000.0, hz[1]}, {3000.0, hz[2]}, {3000.0, hz[3]}, {3000.0, 1000.0}});
    const Planar out = r.run(in);
    const int from = 5 * 48000 - 8192, to = 6 * 48000 - 8192;
    double gain[4];
    for (int k = 0; k < 4; ++k)
        gain[k] =
            testing::db(testing::measure_tone(out.ch(0), from, to, hz[k], testing::kBenchRate).amplitude /
                        testing::measure_tone(in.ch(0), from, to, hz[k], testing::kBenchRate).amplitude);
    ASSERT_LT(gain[0], -2.0);  // the bass is levelled
    EXPECT_NEAR(gain[1], gain[0], 0.1);
    EXPECT_NEAR(gain[3], 0.0, 0.05);
    EXPECT_LT(gain[2], -0.5);
    EXPECT_GT(gain[2], gain[0] + 0.5);
}

// After a loud bass falls 20 dB (below the target) the gain comes back at
// the slow up speed: in the next second the quiet bass is still turned down.
TEST(AgcBass, TheGainRecoversAtTheUpSpeed) {
    BassRun r;
    r.stage.referenceLevel = 35000.0f;
    Planar in = testing::tones(6 * 48000, {{20000.0, 60.0}, {3000.0, 1000.0}});
    const Planar bass = testing::tones(6 * 48000, {{20000.0, 60.0}});
    for (int c = 0; c < 2; ++c)
        for (int i = 3 * 48000; i < in.frames; ++i) in.ch(c)[i] -= 0.9f * bass.ch(c)[i];
    const Planar out = r.run(in);
    auto gainDb = [&](int from, int to) {
        return testing::db(testing::measure_tone(out.ch(0), from, to, 60.0, testing::kBenchRate).amplitude /
                           2000.0);
    };
    EXPECT_LT(gainDb(3 * 48000 + 4800, 4 * 48000), -0.5);
    EXPECT_GT(gainDb(5 * 48000, 6 * 48000 - 8192), -0.1);  // and it does come back
}

}  // namespace
}  // namespace brevant
