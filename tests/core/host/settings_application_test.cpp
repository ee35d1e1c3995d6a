// The derived rates, geometry, latency, multiplex budget and output
// switches of the settings application, and the run flags, as tables.
#include "core/host/settings_application.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "core/host/run_flags.h"

namespace brevant {
namespace {

// Checks the numbers and switches derived from a host's settings against tables worked out by
// hand. Data runs one way: HostSettings goes through deriveRunFlags, whose flags then feed
// deriveSettings, so the flags must be derived first. Flags, state and outputs travel together
// because an apply also reads what the one before it left, such as the output rate, the main
// channel gain and the processing ratio. Many tests use the two-pass helper; those that need a
// seeded latch, an unusual input or a single extra pass call the derive functions themselves. The
// last part tests the flags mostly on their own, feeding in by hand the values a former apply
// would supply.
struct Applied {
    RunFlags flags;
    ApplyState state;
    AppliedSettings out;
};

// Two applies, as the engine does (the second sees the first's output rate).
Applied apply(const HostSettings& s, float rate, bool slot0 = false) {
    Applied a;
    RunFlagInputs in;
    in.slot0Wanted = slot0;
    ApplyInputs ai;
    ai.hostRate = rate;
    for (int i = 0; i < 2; ++i) {
        // The first pass reads the defaults of AppliedSettings here, the second what the first
        // pass wrote. At 44,100 Hz with FM on and slot 0 wanted, the output rate of 176,400
        // therefore reaches deriveRunFlags only on the second pass.
        in.outputRate = a.out.outputRate;
        // False on the first pass, as if FM had just been switched on; from the second pass on it
        // equals the setting.
        in.fmOnBefore = i > 0 && s.fmOn;
        in.latencyExponent = a.out.latencyExponent;
        in.mainChannelGain = a.out.mainChannelGain;
        deriveRunFlags(s, in, a.flags);
        // State and outputs are both read and written, so the same two objects must go through
        // both passes. Fresh ones in the second pass would make it a first apply again.
        deriveSettings(s, a.flags, ai, a.state, a.out);
    }
    return a;
}

// The expected columns hang together, which helps when adding a row: F = x / D, I = O * D, and M =
// B = x * O = I * F. For 96,000 Hz with FM: F = 96,000 / 2 = 48,000, I = 2 * 2 = 4 and M = 96,000
// * 2 = 192,000.
struct RateCase {
    float x;
    bool fm;
    int O, D;
    float F;
    int I;
    float M, B;
};

// The rows sit on both sides of the steps in D: 62,999 gives 1, 63,000 gives 2, 125,999 still 2
// and 126,000 gives 4. With FM on, oversampling fills D up to a product of 4, except at 22,050 Hz,
// where it stays at 1.
TEST(SettingsApplication, RatesOfTheHostRateTable) {
    const RateCase cases[] = {
        {44100, true, 4, 1, 44100, 4, 176400, 176400},
        {96000, true, 2, 2, 48000, 4, 192000, 192000},
        {192000, true, 1, 4, 48000, 4, 192000, 192000},
        {32000, true, 4, 1, 32000, 4, 128000, 128000},
        {22050, true, 1, 1, 22050, 1, 22050, 22050},
        {48000, true, 4, 1, 48000, 4, 192000, 192000},
        {44100, false, 1, 1, 44100, 1, 44100, 44100},
        {96000, false, 1, 2, 48000, 2, 96000, 96000},
        {176400, false, 1, 4, 44100, 4, 176400, 176400},
        {62999, false, 1, 1, 62999, 1, 62999, 62999},
        {63000, false, 1, 2, 31500, 2, 63000, 63000},
        {126000, false, 1, 4, 31500, 4, 126000, 126000},
        // The multiplex factor also makes the block four times the base rate.
        {120000, true, 2, 2, 60000, 4, 240000, 240000},
        {125999, true, 2, 2, 62999.5f, 4, 251998, 251998},
        {62000, true, 4, 1, 62000, 4, 248000, 248000},
        {126000, true, 1, 4, 31500, 4, 126000, 126000},
    };
    for (const RateCase& c : cases) {
        HostSettings s;
        s.fmOn = c.fm;
        // Slot 0 has to be wanted, or the oversampling stays at 1 and the FM rows that expect 2 or
        // 4 fail.
        const Applied a = apply(s, c.x, /*slot0=*/true);
        SCOPED_TRACE(::testing::Message() << c.x << " Hz fm " << c.fm);
        EXPECT_EQ(a.out.mpxOversampling, c.O);
        EXPECT_EQ(a.out.rateMultiplier, c.D);
        EXPECT_FLOAT_EQ(a.out.baseRate, c.F);
        EXPECT_EQ(a.out.processingMultiplier, c.I);
        // Computed from two columns instead of having its own, so it also ties them together: 4 *
        // 62,999.5 = 251,998 in the 125,999 Hz row.
        EXPECT_FLOAT_EQ(a.out.processingRate, c.I * c.F);
        EXPECT_FLOAT_EQ(a.out.mpxRate, c.M);
        EXPECT_FLOAT_EQ(a.out.outputRate, c.B);
        EXPECT_FLOAT_EQ(a.out.hostRateInverse, 1.0f / c.x);
        EXPECT_FLOAT_EQ(a.out.outputRateInverse, 1.0f / c.B);
        // The parameter block carries its own copies of the two multipliers, and they must agree
        // with the fields checked above.
        EXPECT_EQ(a.out.params.multiplexFactor, c.I);
        EXPECT_EQ(a.out.params.factor, c.D);
    }
}

// The ratio is the RDS rate over the host rate, reduced by the common divisor: 144,000 / 192,000
// share 48,000 and give 3 / 4, and 195,000 / 192,000 share 3,000 and give 65 / 64. A zero on
// either side gives 1 / 1, and so does 100,000 / 196,611, which has no common factor and would
// need huge terms.
TEST(SettingsApplication, RdsTrackerRatioInLowestTerms) {
    struct Case {
        float rds, host;
        int m, d;
    };
    const Case cases[] = {{192000.0f, 192000.0f, 1, 1}, {384000.0f, 192000.0f, 2, 1},
                          {144000.0f, 192000.0f, 3, 4}, {176400.0f, 132300.0f, 4, 3},
                          {96000.0f, 192000.0f, 1, 2},  {0.0f, 192000.0f, 1, 1},
                          {192000.0f, 0.0f, 1, 1},      {100000.0f, 3.0f * 65537.0f, 1, 1},
                          {3000.0f, 192000.0f, 1, 64},  {195000.0f, 192000.0f, 65, 64}};
    for (const Case& c : cases) {
        const RateRatio r = rdsTrackerRatio(c.rds, c.host);
        EXPECT_EQ(r.multiplier, c.m) << c.rds << " / " << c.host;
        EXPECT_EQ(r.divisor, c.d) << c.rds << " / " << c.host;
    }
}

// FM alone does not bring oversampling: the same 44,100 Hz gives 4 in the rate table, where slot 0
// is wanted, and 1 here.
TEST(SettingsApplication, NoMultiplexWithoutAnOutputOrWithDriverChannels) {
    HostSettings s;
    s.fmOn = true;
    EXPECT_EQ(apply(s, 44100).out.mpxOversampling, 1);  // slot 0 not wanted
    // Built by hand because apply() has no way to set slot0HasChannels. Slot 0 is wanted this
    // time, so this half is about the driver channels.
    Applied a;
    RunFlagInputs in;
    in.slot0Wanted = true;
    ApplyInputs ai;
    ai.slot0HasChannels = true;
    deriveRunFlags(s, in, a.flags);
    deriveSettings(s, a.flags, ai, a.state, a.out);
    EXPECT_EQ(a.out.mpxOversampling, 1);
}

// N is 2 to the clamped exponent, and P is the same stretch of time counted at the base rate. The
// overlap fo is o scaled by P / N, and mute is two channels of P frames times the rate multiplier:
// 2 * 6144 * 4 = 49,152 at 192,000 Hz.
struct GeometryCase {
    float x;
    int E;
    float q;
    bool ignoreHighs;
    float cutoff;
    float S;
    int P, N, o, fo, mute;
};

// With a cut-off of 16,000 Hz the reduced rate is twice that, 32,000, and the block becomes 4096 *
// 48,000 / 32,000 = 6144 frames. The overlap is half of N times the quality: 4096 / 2 * 0.25 =
// 512.
TEST(SettingsApplication, GeometryTable) {
    const GeometryCase cases[] = {
        // x, E, q, ignore, cut-off, S, P, N, analysis overlap, framework overlap, mute values
        {44100, 12, 1.0f, false, 0, 44100, 4096, 4096, 2048, 2048, 8192},
        {48000, 12, 1.0f, true, 16000, 32000, 6144, 4096, 2048, 3072, 12288},
        {96000, 12, 1.0f, false, 0, 48000, 4096, 4096, 2048, 2048, 16384},
        {192000, 12, 1.0f, true, 16000, 32000, 6144, 4096, 2048, 3072, 49152},
        {44100, 11, 1.0f, false, 0, 44100, 2048, 2048, 1024, 1024, 4096},
        {44100, 10, 1.0f, false, 0, 44100, 1024, 1024, 512, 512, 2048},
        {44100, 9, 1.0f, false, 0, 44100, 512, 512, 256, 256, 1024},
        {44100, 12, 0.5f, false, 0, 44100, 4096, 4096, 1024, 1024, 8192},
        {44100, 12, 0.25f, false, 0, 44100, 4096, 4096, 512, 512, 8192},
        // Exponents beyond the buffers are clamped to 12.
        {44100, 16, 1.0f, false, 0, 44100, 4096, 4096, 2048, 2048, 8192},
        {44100, 40, 1.0f, false, 0, 44100, 4096, 4096, 2048, 2048, 8192},
    };
    for (const GeometryCase& c : cases) {
        HostSettings s;
        // Passed on unclamped, so that deriveSettings has to bring 16 and 40 down itself; 2 to the
        // power 40 would not fit a 32-bit block length.
        s.latencyExponent = c.E;
        s.quality = c.q;
        s.ignoreHighs = c.ignoreHighs;
        s.ignoreHighsHz = c.cutoff;
        const Applied a = apply(s, c.x);
        SCOPED_TRACE(::testing::Message()
                     << c.x << " Hz E " << c.E << " q " << c.q << " ignore " << c.ignoreHighs);
        EXPECT_FLOAT_EQ(a.out.reducedRate, c.S);
        EXPECT_EQ(a.out.frameworkBlockLength, c.P);
        EXPECT_EQ(a.out.analysisLength, c.N);
        EXPECT_EQ(a.out.analysisOverlap, c.o);
        EXPECT_EQ(a.out.frameworkOverlap, c.fo);
        EXPECT_EQ(a.out.frameworkHop, c.P - c.fo);
        EXPECT_EQ(a.out.muteCount, c.mute);
        // Low latency means a clamped exponent under 12, so the rows with 16 and 40 count as 12
        // and are not low latency.
        EXPECT_EQ(a.out.lowLatency, std::min(c.E, 12) < 12);
        // The host delivers the block at its own rate, hence the multiplier: 6144 * 4 = 24,576
        // frames at 192,000 Hz.
        EXPECT_EQ(a.out.params.hostLength, c.P * a.out.rateMultiplier);
        // P frames at F last as long as N frames at S.
        EXPECT_NEAR(c.P / a.out.baseRate, c.N / c.S, 1e-9);
    }
}

// The automatic cut-off: 1 kHz above the chain's output low-pass, at least
// 16 kHz, or 19.2 kHz with the composite clipper on for stereo or RDS; the
// reduced rate at 48 kHz is the first at or above twice it that splits the
// block evenly into multiples of 32 frames.
TEST(SettingsApplication, TheAutomaticCutoffFollowsTheOutputLowpass) {
    // A 15,500 Hz low-pass gives a cut-off of 16,500 and a target of 33,000; the first rate from
    // there up that fits is 38,400, with 196,608,000 / 38,400 = 5120 = 160 * 32 frames. A 24,000
    // Hz low-pass asks for 50,000, which is above the base rate, so nothing is reduced and 48,000
    // stays.
    const struct {
        float lowpass;
        bool composite, stereo, rds;
        float S;
    } cases[] = {
        {15000, false, false, false, 32000}, {12000, false, false, false, 32000},
        {15500, false, false, false, 38400}, {24000, false, false, false, 48000},
        {12000, true, true, false, 38400},   {12000, true, false, true, 38400},
        {12000, true, false, false, 32000},  {12000, false, true, true, 32000},
    };
    for (const auto& c : cases) {
        HostSettings s;
        s.ignoreHighs = true;
        s.ignoreHighsAuto = true;
        s.ignoreHighsHz = 24000.0f;  // not used while automatic
        s.outputLowpassHz = c.lowpass;
        s.stereoEncoder = c.stereo;
        s.rdsEncoder = c.rds;
        Applied a;
        // Stands in for the latch an earlier apply left. The cut-off takes the clipper's state
        // from the output structure, so this must be set before deriveSettings runs, and the test
        // makes one pass of its own instead of calling apply().
        a.out.compositeClipActive = c.composite;
        RunFlagInputs in;
        ApplyInputs ai;
        ai.hostRate = 48000.0f;
        deriveRunFlags(s, in, a.flags);
        deriveSettings(s, a.flags, ai, a.state, a.out);
        SCOPED_TRACE(::testing::Message() << "low-pass " << c.lowpass << " composite " << c.composite
                                          << " stereo " << c.stereo << " RDS " << c.rds);
        EXPECT_FLOAT_EQ(a.out.reducedRate, c.S);
        EXPECT_EQ(a.out.frameworkBlockLength, static_cast<int>(std::lround(4096.0 * 48000.0 / c.S)));
    }
}

// The product L of frames and base rate is what both rates share: a reduced rate S is usable only
// if L / S is a whole number of frames and a multiple of 32. For E = 6 and F = 48,000, L is
// 3,072,000, and S = 32,000 would give a block of 96 = 3 * 32 frames.
TEST(SettingsApplication, ReducedRateSearchDividesTheBlock) {
    for (float F : {32000.0f, 44100.0f, 48000.0f, 22050.0f, 31500.0f}) {
        for (int E = 6; E <= 12; ++E) {
            for (float target : {12000.0f, 24000.0f, 32000.0f, 40000.0f}) {
                float S;
                int32_t P;
                reducedGeometry(E, F, true, target, S, P);
                const int64_t L = (int64_t{1} << E) * static_cast<int64_t>(F);
                ASSERT_LE(S, F);
                // The rate never falls below two thirds of F, however low the target is, so a
                // block grows by about half at most: 4096 frames at 48,000 Hz become 6144. The
                // bounds are ASSERTs because S is a divisor below, and a zero there would crash
                // the test instead of failing it.
                ASSERT_GE(S, std::floor(F * 0.6666667f));
                // Without a reduction S equals F and P is simply 2 to the power E, so there is
                // nothing to divide up.
                if (S < F) {
                    EXPECT_EQ(L % static_cast<int64_t>(S), 0);
                    EXPECT_EQ((L / static_cast<int64_t>(S)) % 32, 0);
                }
                EXPECT_EQ(P, L / static_cast<int64_t>(S));
            }
        }
    }
}

// Quality values out of range, and NaN, are fed in on purpose: whatever arrives, the overlap must
// stay from 0 to N - 1, or the hop would be zero or negative.
TEST(SettingsApplication, OverlapIsAMultipleThatTheBlockHolds) {
    for (float q : {0.0f, 0.1f, 0.33f, 0.5f, 0.77f, 1.0f, 3.0f, -1.0f, NAN}) {
        HostSettings s;
        s.quality = q;
        s.ignoreHighs = true;
        s.ignoreHighsHz = 16000;
        const Applied a = apply(s, 48000);
        const int64_t P = a.out.frameworkBlockLength, o = a.out.analysisOverlap, N = a.out.analysisLength;
        // The framework overlap P * o / N has to come out as a whole multiple of 8. With P = 6144
        // and N = 4096 it is 1.5 * o, so o itself must be a multiple of 16; o = 2048 gives 3072.
        EXPECT_EQ(P * o % (8 * N), 0) << q;
        EXPECT_GE(o, 0);
        EXPECT_LT(o, N);
        EXPECT_EQ(a.out.frameworkOverlap, P * o / N);
    }
}

// Latency is counted in values, two per frame, at the host rate. Each stage adds its frames twice,
// once per channel, and the sum is then multiplied by the rate multiplier.
TEST(SettingsApplication, LatencyAddsTheStageDelays) {
    HostSettings s;
    s.latencyExponent = 10;
    s.lowLatencyDelayOn = true;
    s.lowLatencyDelay = 100;
    EXPECT_EQ(apply(s, 44100).out.latencyValues, 2 * (1024 + 100));
    s.latencyExponent = 11;  // the extra delay counts below 11 only
    EXPECT_EQ(apply(s, 44100).out.latencyValues, 2 * 2048);
    s.latencyExponent = 12;
    // Both stages are on, yet the look-ahead of 512 frames is added once, as 1024 values.
    s.delossifier = s.preRingingKiller = true;
    s.delossifierLookAhead = 512;
    s.phaseDelay = true;
    s.phaseEqualizerDelay = 300;
    EXPECT_EQ(apply(s, 44100).out.latencyValues, 2 * 4096 + 1024 + 600);
    // The multiplier is 2 at 96,000 Hz, so all the delays double, from 9816 values to 19,632.
    EXPECT_EQ(apply(s, 96000).out.latencyValues, 2 * (2 * 4096 + 1024 + 600));
}

// The expected gain is 1 less the share of each subcarrier that counts, its level in percent
// divided by 100.
struct BudgetCase {
    float x;
    bool slot0, rds, stereo, force, sca1;
    float gain;
};

// Each kind of subcarrier has its own condition on the output rate, so the same switch can cost
// the main channel its share at one rate and nothing at another.
TEST(SettingsApplication, SubcarrierBudgetTable) {
    const BudgetCase cases[] = {
        // RDS 4 %, pilot 9 %, SCA 1 10 %.
        {192000, true, true, false, false, false, 0.96f},  // B = 192,000: RDS counts
        {44100, false, true, false, false, false, 1.0f},   // B = 44,100: not counted
        {44100, false, true, false, true, false, 0.96f},   // force composite counts it
        {44100, true, true, false, false, false, 0.96f},   // oversampled to 176,400
        {44100, false, false, true, false, false, 0.91f},  // pilot at 44,100 >= 38,000
        {32000, false, false, true, false, false, 1.0f},   // pilot needs 38,000
        {192000, true, false, false, false, true, 0.9f},   // SCA at >= 150,000
        {96000, false, false, false, false, true, 1.0f},
    };
    for (const BudgetCase& c : cases) {
        HostSettings s;
        s.fmOn = true;
        s.rdsEncoder = c.rds;
        s.stereoEncoder = c.stereo;
        s.forceComposite = c.force;
        s.sca1 = c.sca1;
        s.rdsVolume = 4.0f;
        s.pilotVolume = 9.0f;
        s.sca1Level = 10.0f;
        const Applied a = apply(s, c.x, c.slot0);
        EXPECT_NEAR(a.out.mainChannelGain, c.gain, 1e-6) << c.x << " rds " << c.rds << " stereo " << c.stereo;
    }
    HostSettings off;  // FM off: no budget
    off.rdsEncoder = true;
    off.forceComposite = true;
    EXPECT_FLOAT_EQ(apply(off, 192000).out.mainChannelGain, 1.0f);
    // Levels a file set outside their ranges take their ranges' tops (pilot
    // 18 %, SCA 20 %); a negative level is an inverted subcarrier of its
    // size, with its share.
    for (const auto& [pilot, sca, gain] : {std::tuple{90.0f, 30.0f, 0.62f}, std::tuple{-50.0f, 0.0f, 0.82f},
                                           std::tuple{9.0f, -10.0f, 0.81f}, std::tuple{0.0f, 0.0f, 0.96f}}) {
        // The rows work out as 1 - 0.18 - 0.20 = 0.62 with both levels held at their tops, 1 -
        // 0.18 = 0.82 for the pilot of -50, 1 - 0.09 - 0.10 = 0.81, and 1 - 0.04 = 0.96 for RDS
        // alone.
        HostSettings s;
        s.fmOn = s.stereoEncoder = s.sca1 = s.rdsEncoder = true;
        s.rdsVolume = pilot == 0.0f ? -4.0f : 0.0f;  // an inverted RDS subcarrier alone
        s.pilotVolume = pilot;
        s.sca1Level = sca;
        EXPECT_FLOAT_EQ(apply(s, 192000).out.mainChannelGain, gain) << pilot << " " << sca;
    }
    // A subcarrier band (carrier + 250 Hz + 7 kHz) that reaches half the
    // multiplex rate is not generated and leaves the main channel its share.
    for (const auto& [carrier, gain] : {std::pair{92000.0f, 1.0f}, std::pair{88800.0f, 1.0f},
                                        std::pair{88700.0f, 0.9f}, std::pair{80000.0f, 0.9f}}) {
        // Half of 192,000 is 96,000. A carrier at 88,800 reaches 88,800 + 7,250 = 96,050 and is
        // dropped; one at 88,700 reaches 95,950 and keeps its 10 %.
        HostSettings s;
        s.fmOn = s.sca2 = true;
        s.sca2Carrier = carrier;
        s.sca2Level = 10.0f;
        EXPECT_FLOAT_EQ(apply(s, 192000).out.mainChannelGain, gain) << carrier;
    }
    // Either SCA channel needs an output rate of 150,000: 36 kHz gives a
    // 144 kHz multiplex, where a 60 kHz carrier's band would fit.
    for (const auto& [x, gain] : {std::pair{36000.0f, 1.0f}, std::pair{48000.0f, 0.9f}})
        for (const int k : {0, 1}) {
            // The band ends at 67,250 Hz, under the 72,000 Hz that half of 144,000 allows, so the
            // gain of 1 at 36,000 Hz comes from the rate limit and not from the band check.
            HostSettings s;
            s.fmOn = true;
            (k == 0 ? s.sca1 : s.sca2) = true;
            (k == 0 ? s.sca1Carrier : s.sca2Carrier) = 60000.0f;
            (k == 0 ? s.sca1Level : s.sca2Level) = 10.0f;
            EXPECT_FLOAT_EQ(apply(s, x, /*slot0=*/true).out.mainChannelGain, gain) << x << " SCA " << k + 1;
        }
}

// T is the processing ratio I / D of the previous apply on the plain
// pre-emphasised FM path; the chain runs at the processing rate over T.
TEST(SettingsApplication, ChainStepsTakeThePreviousRatio) {
    HostSettings s;
    s.fmOn = s.fmPreemphasis = true;
    // Zero keeps pre-emphasis active; a time of -1 would switch it off, as a row of the FM and AM
    // flag table shows.
    s.fmPreemphasisTime = 0;
    // The helper's second pass already sees the ratio 4 / 1 of its first, so T is 4 on return and
    // the chain runs at 176,400 / 4 = 44,100.
    Applied a = apply(s, 44100.0f, /*slot0=*/true);  // I = 4, D = 1
    ASSERT_TRUE(a.flags.fmPlainPath);
    EXPECT_FLOAT_EQ(a.out.chainSteps, 4.0f);
    EXPECT_FLOAT_EQ(a.out.chainRate, 44100.0f);
    ApplyInputs in;
    in.hostRate = 96000.0f;  // I = 4, D = 2
    // The first pass at the new rate still divides by the old ratio: 192,000 / 4 = 48,000. Only
    // the next pass uses 4 / 2 = 2 and reaches 96,000, so a rate change takes two applies to
    // settle.
    deriveSettings(s, a.flags, in, a.state, a.out);
    EXPECT_FLOAT_EQ(a.out.chainSteps, 4.0f);
    EXPECT_FLOAT_EQ(a.out.chainRate, 48000.0f);
    deriveSettings(s, a.flags, in, a.state, a.out);
    EXPECT_FLOAT_EQ(a.out.chainSteps, 2.0f);
    EXPECT_FLOAT_EQ(a.out.chainRate, 96000.0f);
    s.fmPreemphasis = false;  // without pre-emphasis: one step
    EXPECT_FLOAT_EQ(apply(s, 44100.0f, true).out.chainSteps, 1.0f);
}

// Hop values: the framework hop (2048 at E = 12, quality 1) x two channels, x D.
TEST(SettingsApplication, HopValuesAtTheHostRate) {
    for (const auto& [x, fm, host] :
         {std::tuple{44100.0f, true, 4096}, std::tuple{96000.0f, false, 8192},
          std::tuple{96000.0f, true, 8192}, std::tuple{192000.0f, false, 16384}}) {
        HostSettings s;
        s.fmOn = fm;
        const Applied a = apply(s, x, /*slot0=*/true);
        EXPECT_EQ(a.out.hopValues, 4096) << x;
        // Only D scales the hop, not the oversampling: 44,100 Hz with FM is oversampled by 4 and
        // still gives 4096, and 96,000 Hz gives 8192 with FM on or off.
        EXPECT_EQ(a.out.hopValuesHost, host) << x << " fm " << fm;
    }
}

// The ten-band compressor does the stereo boost's widths only when the
// boost is on and its protection is not.
TEST(SettingsApplication, StereoBoostProcessingWithoutProtection) {
    struct Case {
        bool section, boost, multiband, multiband3, reverb;
        bool protection, processing;
    };
    const Case cases[] = {
        {true, true, true, false, false, false, true},   {true, true, false, false, false, true, false},
        {true, true, true, true, false, true, false},    {true, true, true, false, true, true, false},
        {false, true, true, false, false, false, false}, {true, false, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        HostSettings s;
        s.stereoSection = c.section;
        s.boost = c.boost;
        s.multiband = c.multiband;
        s.multiband3 = c.multiband3;
        s.reverbProtection = c.reverb;
        const Applied a = apply(s, 44100.0f);
        SCOPED_TRACE(::testing::Message() << c.section << c.boost << c.multiband << c.multiband3 << c.reverb);
        EXPECT_EQ(a.flags.boostProtection, c.protection);
        EXPECT_EQ(a.out.stereoBoostProcessing, c.processing);
    }
}

// The latched composite clip survives an apply that keeps the geometry, and
// one that changes it while the clip is still requested.
TEST(SettingsApplication, CompositeClipLatchClearsOnlyOnAChangeWithoutARequest) {
    HostSettings s;
    RunFlags f;
    ApplyState st;
    ApplyInputs in;
    AppliedSettings out;
    // The latch is set by hand here; the calls below show only when deriveSettings keeps it and
    // when it clears it.
    out.compositeClipActive = true;
    f.compositeClipRequested = true;
    deriveSettings(s, f, in, st, out);  // the first apply is a change
    EXPECT_TRUE(out.compositeClipActive);
    f.compositeClipRequested = false;
    // The request is gone but nothing else has changed since the last apply, so the clip stays
    // latched.
    deriveSettings(s, f, in, st, out);
    EXPECT_TRUE(out.compositeClipActive);
    // Makes the next apply count as a change although settings and rate are the same; with no
    // request standing, the latch clears.
    in.environmentApply = true;
    deriveSettings(s, f, in, st, out);
    EXPECT_FALSE(out.compositeClipActive);
}

// Selections 3 to 6 send the processed signal to the host, and 0 and 1 send silence. The values
// -1, 2, 7 and 8 set neither switch, which covers both ends of the range.
TEST(SettingsApplication, OutputSwitchesFollowTheSignalSelection) {
    for (int sel = -1; sel <= 8; ++sel) {
        HostSettings s;
        s.signalSelection = sel;
        const Applied a = apply(s, 44100);
        EXPECT_EQ(a.out.out.processedToHost, sel >= 3 && sel <= 6) << sel;
        EXPECT_EQ(a.out.out.silentToHost, sel == 0 || sel == 1) << sel;
    }
    HostSettings s;
    s.fmOn = true;
    s.stereoEncoder = true;
    s.fmPreemphasis = true;
    s.compositeOverdrive = 1.5f;
    // At 44,100 Hz with slot 0 wanted the multiplex is oversampled by 4, which the two 4x switches
    // below rely on.
    const Applied a = apply(s, 44100, true);
    EXPECT_TRUE(a.out.out.mpxToOutputDevice);  // pre-emphasised multiplex to the device
    EXPECT_TRUE(a.out.out.preemphasisInMpx);
    EXPECT_FALSE(a.out.out.preemphasisPath);
    EXPECT_TRUE(a.out.out.mpxGenerate4x);
    EXPECT_TRUE(a.out.out.compositeOverdrive4x);
    EXPECT_FALSE(a.out.out.noMpxOutput);
    // Without the encoder, and with RDS off, nothing is left to multiplex. The pre-emphasis path
    // comes on, and the device no longer gets the multiplex.
    s.stereoEncoder = false;  // plain FM path: de-emphasis side
    const Applied b = apply(s, 44100, true);
    EXPECT_TRUE(b.out.out.preemphasisPath);
    EXPECT_FALSE(b.out.out.mpxToOutputDevice);
}

// A rate that cannot be used must leave the former results standing, not reset them; otherwise the
// inverse rate would turn infinite or NaN and spread into later values.
TEST(SettingsApplication, RateZeroChangesNothing) {
    HostSettings s;
    Applied a = apply(s, 44100);
    const float inverse = a.out.hostRateInverse;
    // NaN is in the list because every ordered comparison with it is false, so a plain check for
    // zero or less would let it through. The same outputs are used for all four rates, so damage
    // done by one would still show at the next.
    for (float x : {0.0f, -48000.0f, NAN, INFINITY}) {
        ApplyInputs ai;
        ai.hostRate = x;
        deriveSettings(s, a.flags, ai, a.state, a.out);
        EXPECT_FLOAT_EQ(a.out.hostRateInverse, inverse);
        EXPECT_EQ(a.out.mpxOversampling, 1);
        EXPECT_EQ(a.out.frameworkBlockLength, 4096);
    }
}

// The reset flag is worked out anew on each apply by comparing with the state kept from the last
// one. Halving the quality takes the overlap from 2048 to 1024, which is enough to raise it.
TEST(SettingsApplication, FrameworkResetOnlyOnAChange) {
    HostSettings s;
    Applied a = apply(s, 44100);
    ApplyInputs ai;
    ai.hostRate = 44100;
    deriveSettings(s, a.flags, ai, a.state, a.out);
    EXPECT_FALSE(a.out.frameworkReset);
    s.quality = 0.5f;
    deriveSettings(s, a.flags, ai, a.state, a.out);
    EXPECT_TRUE(a.out.frameworkReset);
}

// ---- run flags ----------------------------------------------------------------

TEST(RunFlags, FmAndAmTable) {
    struct Case {
        bool fm, am, stereo, rds, polar, pre, preOut;
        int time;
        bool amOnly, rdsOn, mpxEncoding, fmPlain, preemphasis;
    };
    const Case cases[] = {
        {false, true, false, false, false, true, false, 0, true, false, false, false, false},
        {true, true, false, false, false, false, false, 0, false, false, false, true, false},
        {true, false, true, true, true, false, false, 0, false, false, true, false,
         false},  // polar stereo: no RDS
        {true, false, false, true, false, false, false, 0, false, true, true, false, false},
        {true, false, false, false, false, false, false, 0, false, false, false, true,
         false},  // fmPlain follows fmOn
        {false, false, false, false, false, false, false, 0, false, false, false, false, false},
        {true, false, true, false, false, true, false, 0, false, false, true, false, true},
        {true, false, false, false, false, true, false, -1, false, false, false, true, false},
        {true, false, true, false, false, true, true, 2, false, false, true, false, true},
        {true, false, false, false, false, true, true, 0, false, false, true, true, true},  // mono: plain
    };
    for (const Case& c : cases) {
        HostSettings s;
        s.fmOn = c.fm;
        s.amOn = c.am;
        s.stereoEncoder = c.stereo;
        s.rdsEncoder = c.rds;
        s.polarStereo = c.polar;
        s.fmPreemphasis = c.pre;
        s.fmPreOut = c.preOut;
        s.fmPreemphasisTime = c.time;
        RunFlags f;
        deriveRunFlags(s, {}, f);
        SCOPED_TRACE(::testing::Message()
                     << c.fm << c.am << c.stereo << c.rds << c.polar << c.pre << c.preOut);
        EXPECT_EQ(f.amOnly, c.amOnly);
        EXPECT_EQ(f.rdsOn, c.rdsOn);
        EXPECT_EQ(f.mpxEncoding, c.mpxEncoding);
        EXPECT_EQ(f.fmPlainPath, c.fmPlain);
        EXPECT_EQ(f.preemphasisActive, c.preemphasis);
    }
    HostSettings am;  // AM only: pre-emphasis only through the NRSC switch
    am.amOn = true;
    am.fmPreemphasis = true;
    // One flags object serves both calls, so the second also shows that a flag is written again
    // and not left at its former value.
    RunFlags f;
    deriveRunFlags(am, {}, f);
    EXPECT_FALSE(f.preemphasisActive);
    am.nrscPreemphasis = true;
    deriveRunFlags(am, {}, f);
    EXPECT_TRUE(f.preemphasisActive);
}

// The two limits differ at exactly 120,000: composite clipping is already available there, while
// the RF spectrum needs a higher rate or force composite. Forcing brings the RF spectrum at 44,100
// as well, but not the clipper.
TEST(RunFlags, CompositeAndRfAt120000) {
    struct Case {
        float B;
        bool force;
        bool capable, rf;
    };
    const Case cases[] = {{119999, false, false, false}, {120000, false, true, false},
                          {120001, false, true, true},   {120000, true, true, true},
                          {44100, true, false, true},    {192000, false, true, true},
                          {192000, false, false, false}};  // without the stereo encoder
    for (const Case& c : cases) {
        HostSettings s;
        s.fmOn = s.stereoEncoder = s.extraLoudness = s.rfSpectrumView = s.compositeClipper = true;
        s.stereoEncoder = c.capable || c.rf;
        s.forceComposite = c.force;
        RunFlagInputs in;
        in.outputRate = c.B;
        in.fmOnBefore = true;
        RunFlags f;
        deriveRunFlags(s, in, f);
        EXPECT_EQ(f.compositeCapable, c.capable) << c.B;
        EXPECT_EQ(f.compositeClipRequested, c.capable) << c.B;
        EXPECT_EQ(f.rfSpectrum, c.rf) << c.B << " force " << c.force;
    }
}

// Balance only ever raises one side. Below 1 it lifts channel 0 by 1 / balance, so 0.8 gives 1.25,
// and above 1 it lifts channel 1 by the balance itself. Both stop at 2: 0.25 would give 4 and is
// held at 2. The input gain multiplies all of it, and the bypass sets every channel to 1.
TEST(RunFlags, InputGainsAndBalance) {
    struct Case {
        float gain, balance;
        bool bypass;
        float g0, g1, g2;
    };
    const Case cases[] = {{1.0f, 0.25f, false, 2.0f, 1.0f, 1.0f}, {1.0f, 0.8f, false, 1.25f, 1.0f, 1.0f},
                          {2.0f, 1.0f, false, 2.0f, 2.0f, 2.0f},  {1.0f, 1.5f, false, 1.0f, 1.5f, 1.0f},
                          {1.0f, 3.0f, false, 1.0f, 2.0f, 1.0f},  {3.0f, 0.25f, true, 1.0f, 1.0f, 1.0f}};
    for (const Case& c : cases) {
        HostSettings s;
        s.inputGain = c.gain;
        s.balance = c.balance;
        RunFlagInputs in;
        in.gainBypass = c.bypass;
        RunFlags f;
        deriveRunFlags(s, in, f);
        EXPECT_FLOAT_EQ(f.inputGain[0], c.g0) << c.balance;
        EXPECT_FLOAT_EQ(f.inputGain[1], c.g1) << c.balance;
        // The channels past the first pair take the input gain but no balance.
        for (int k = 2; k < 8; ++k) EXPECT_FLOAT_EQ(f.inputGain[static_cast<size_t>(k)], c.g2);
    }
}

// The steps build on one another: each change is made on top of the settings left by the steps
// before, so moving a block changes what the later checks mean.
TEST(RunFlags, StereoAndDynamicsTable) {
    HostSettings s;
    s.image = true;
    s.boost = true;
    s.imageWidthAmp = 1.005f;  // inside the dead zone: image does not alter
    RunFlags f;
    deriveRunFlags(s, {}, f);
    EXPECT_FALSE(f.imageAltersSignal);
    EXPECT_FALSE(f.boostPath);
    EXPECT_TRUE(f.stereoPath);
    // Out of the dead zone the image now alters the signal, and together with the boost this moves
    // processing from the stereo path to the boost path.
    s.imageWidthAmp = 1.2f;
    deriveRunFlags(s, {}, f);
    EXPECT_TRUE(f.imageAltersSignal);
    EXPECT_TRUE(f.boostPath);
    EXPECT_FALSE(f.stereoPath);
    EXPECT_TRUE(f.boostProtection);  // multiband off counts
    s.multiband = true;
    deriveRunFlags(s, {}, f);
    EXPECT_TRUE(f.multibandActive);
    EXPECT_TRUE(f.boostProtection);  // through the boost path
    // The setting multiband is still on here, but multiband3 displaces it, so the two active flags
    // are not both set.
    s.multiband3 = true;
    deriveRunFlags(s, {}, f);
    EXPECT_FALSE(f.multibandActive);
    EXPECT_TRUE(f.multiband3Active);

    HostSettings d;
    d.postCompressor = true;
    d.postCompressorType = 2;
    d.powerBass = true;
    deriveRunFlags(d, {}, f);
    EXPECT_FALSE(f.separateAgc);  // AGC off
    EXPECT_FALSE(f.postCompressorMode2);
    // The AGC is the only thing changed, and both the separate AGC and the post compressor's mode
    // 2 were waiting for it.
    d.agc = true;
    deriveRunFlags(d, {}, f);
    EXPECT_TRUE(f.separateAgc);
    EXPECT_TRUE(f.postCompressorMode2);
    EXPECT_FALSE(f.postCompressorMode1);
    d.highpassHz = 40.0f;
    d.outputFilter = true;
    RunFlagInputs in;
    in.latencyExponent = 11;
    deriveRunFlags(d, in, f);
    EXPECT_TRUE(f.highpassActive);
    EXPECT_TRUE(f.highpassLinear);  // follows the latency when 243 is 0
    // An explicit 2 overrides the latency: the exponent is still 11, which gave a linear high-pass
    // just above.
    d.highpassLinear = 2;
    deriveRunFlags(d, in, f);
    EXPECT_FALSE(f.highpassLinear);
}

// The main channel gets what the subcarriers leave, subtracted as squares, and is then divided by
// the gain so that the later scaling brings it back. For 4 % RDS and a 9 % pilot that is about
// 5408 / 0.87 = 6216.
TEST(RunFlags, DeviationTargets) {
    HostSettings s;
    s.fmOn = s.stereoEncoder = s.rdsEncoder = true;
    s.rdsVolume = 4.0f;
    s.pilotVolume = 9.0f;
    RunFlagInputs in;
    in.mainChannelGain = 0.87f;
    RunFlags f;
    deriveRunFlags(s, in, f);
    const double t = 5869.854, r = 231.70474 * 4, p = 231.70474 * 9;
    EXPECT_NEAR(f.deviationTarget, t, 1e-3);
    EXPECT_NEAR(f.mainDeviation, std::sqrt(t * t - r * r - p * p) / 0.87, 0.05);
    // The gain passed in is still 0.87, but with no subcarrier on it is not divided out, and the
    // main deviation equals the whole target.
    s.stereoEncoder = s.rdsEncoder = false;
    deriveRunFlags(s, in, f);
    EXPECT_NEAR(f.mainDeviation, t, 1e-3);
    s.targetLevelDb = 400.0f;  // far above its range: held at 120 dB, finite
    deriveRunFlags(s, in, f);
    EXPECT_NEAR(f.deviationTarget, t * std::pow(2.0, 20.0), t * std::pow(2.0, 20.0) * 1e-6);
    EXPECT_TRUE(std::isfinite(f.mainDeviation));
    s.targetLevelDb = 0.0f;
    // The headroom enters through a square root, sqrt(0.96) for 0.4 below, so a value large enough
    // to turn the term under the root negative must be held back first.
    s.headroom = 20.0f;  // an impossible headroom never gives NaN
    deriveRunFlags(s, in, f);
    EXPECT_TRUE(std::isfinite(f.mainDeviation));

    // Headroom, dynamics and the two thresholds, 2^(dB / 6) each.
    s.headroom = 0.4f;
    s.dynamicsDb = 2.0f;
    s.deEsserDb = -3.0f;
    s.deBasserDb = 4.0f;
    deriveRunFlags(s, in, f);
    // The dynamics factor a raises the dynamics deviation and divides both thresholds, so a
    // threshold times that deviation does not depend on it. In numbers a is about 1.26 and h about
    // 0.98, which puts the de-esser level near 0.55 and the de-basser level near 1.23.
    const double h = std::sqrt(0.96), a = std::pow(2.0, 2.0 / 6), e = std::pow(2.0, -0.5),
                 b = std::pow(2.0, 4.0 / 6);
    EXPECT_NEAR(f.mainDeviation, t * h, 1e-3);
    EXPECT_NEAR(f.dynamicsDeviation, t * h * a, 1e-3);
    EXPECT_NEAR(f.deEsserLevel, e / a * h, 1e-6);
    EXPECT_NEAR(f.deBasserLevel, b / a * h, 1e-6);
}

// The SCA channels run only with a multiplex output.
TEST(RunFlags, ScaChannelsNeedAMultiplexOutput) {
    for (const auto& [slot0, force, active] :
         {std::tuple{true, false, true}, std::tuple{false, true, true}, std::tuple{false, false, false}}) {
        HostSettings s;
        // Both channels are switched on together, so one check covers both; slot 0 wanted or force
        // composite is enough by itself.
        s.sca1 = s.sca2 = true;
        s.forceComposite = force;
        RunFlagInputs in;
        in.slot0Wanted = slot0;
        RunFlags f;
        deriveRunFlags(s, in, f);
        EXPECT_EQ(f.sca1Active, active) << slot0 << force;
        EXPECT_EQ(f.sca2Active, active) << slot0 << force;
    }
}

// True only for the first band stage alone; switching on the second clears it even though the
// first is still on.
TEST(RunFlags, SinglebandOnlyWithoutTheSecond) {
    for (const auto& [first, second, only] :
         {std::tuple{true, false, true}, std::tuple{true, true, false}, std::tuple{false, false, false}}) {
        HostSettings s;
        s.singleband = first;
        s.singleband2 = second;
        RunFlags f;
        deriveRunFlags(s, {}, f);
        EXPECT_EQ(f.singlebandOnly, only) << first << second;
    }
}

// The four rows give every combination of the two flags, so neither can be following the other.
// The smallest amount that counts lies between 0.00004 and 0.001.
TEST(RunFlags, FakeStereoAmountAndPostFilterEdges) {
    struct Case {
        float amount;
        int exponent;
        bool fake, post;
    };
    // Either sign of the delay counts; the post filter needs blocks above 2^10.
    const Case cases[] = {{0.001f, 11, true, true},
                          {-0.001f, 10, true, false},
                          {0.00004f, 12, false, true},
                          {-0.00004f, 9, false, false}};
    for (const Case& c : cases) {
        HostSettings s;
        s.fakeStereo = true;
        s.fakeStereoAmount = c.amount;
        s.highpassPost = true;
        RunFlagInputs in;
        in.latencyExponent = c.exponent;
        RunFlags f;
        deriveRunFlags(s, in, f);
        EXPECT_EQ(f.fakeStereoActive, c.fake) << c.amount;
        EXPECT_EQ(f.highpassPost, c.post) << c.exponent;
    }
}

// The power limiter's reference, its feed and the rate it measures at.
TEST(SettingsApplication, PowerLimiterFieldsAndFeed) {
    struct Case {
        const char* name;
        bool fm, limiter, preemphasis, stereoEncoder;
        float targetDb;
        bool meterOn, atMeterRing, stereo;
        bool hostRate;  // else the multiplex rate; -1 when not measured
    };
    const Case cases[] = {
        {"off", true, false, false, true, 0.0f, false, false, false, false},
        {"FM off", false, true, false, true, 0.0f, false, false, false, false},
        {"composite", true, true, false, true, 0.0f, true, false, false, false},
        {"plain pre-emphasised", true, true, true, false, 6.0f, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostSettings s;
        s.fmOn = c.fm;
        s.bs412 = c.limiter;
        s.fmPreemphasis = c.preemphasis;
        s.fmPreemphasisTime = 0;
        s.stereoEncoder = c.stereoEncoder;
        s.rdsEncoder = false;
        s.targetLevelDb = c.targetDb;
        // The feed depends on the flags and outputs of a finished apply, so this has to come
        // before deriveBs412.
        const Applied a = apply(s, 48000.0f);
        BS412Settings out;
        const Bs412Feed feed = deriveBs412(s, a.flags, a.out, 48000.0f, out);
        EXPECT_EQ(feed.meterOn, c.meterOn);
        EXPECT_EQ(feed.atMeterRing, c.atMeterRing);
        EXPECT_EQ(feed.stereo, c.stereo);
        const float rate = !c.meterOn ? -1.0f : c.hostRate ? 48000.0f : a.out.mpxRate;
        EXPECT_EQ(out.mpxRate, rate);
        // Checked in the unmetered rows too, so the reference is written even when the limiter
        // does not run. Six dB doubles it: 5869.854 * 2 = 11,739.708.
        EXPECT_NEAR(out.referenceLevel, 5869.854 * std::pow(2.0, c.targetDb / 6.0), 0.05);
    }
}

}  // namespace
}  // namespace brevant
