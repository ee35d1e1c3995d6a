// The chain switches derived from settings, run flags and the geometry of
// one apply, as tables.
#include "core/host/chain_switches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>

namespace brevant {
namespace {

// One real apply at 44.1 kHz for the geometry, then the switches.
struct Derived {
    RunFlags flags;
    AppliedSettings applied;
    ChainSettings chain;
    // What updateChainSwitches returned, kept beside the switches so a test can compare it with
    // the share stored in them.
    float share = 0.0f;
};

// Runs the steps in the order they depend on each other: run flags from the settings, applied
// settings from those flags, switches from all of them. The edit hook runs after the flags are
// derived and before they are used, so a forced flag reaches both later steps. The ApplyState is
// new on every call, so nothing carries over from one derive to the next.
Derived derive(const HostSettings& s, float rate = 44100.0f, const std::function<void(RunFlags&)>& edit = {},
               ChainSwitchInputs in = {}) {
    Derived d;
    RunFlagInputs ri;
    ri.latencyExponent = s.latencyExponent;  // as after a first apply
    deriveRunFlags(s, ri, d.flags);
    if (edit) edit(d.flags);
    ApplyState st;
    ApplyInputs ai;
    ai.hostRate = rate;
    deriveSettings(s, d.flags, ai, st, d.applied);
    d.share = updateChainSwitches(s, d.flags, d.applied, in, d.chain);
    return d;
}

// Checks that one refresh writes the same geometry for every worker, at two qualities and three
// block exponents.
TEST(ChainSwitches, PerWorkerAreaCarriesTheAnalysisGeometry) {
    for (const float q : {1.0f, 0.5f})
        for (int E : {9, 11, 12}) {
            HostSettings s;
            s.latencyExponent = E;
            s.quality = q;
            Derived d = derive(s);
            // Only worker 3 is marked, but the loop below reads all workers, so the second refresh
            // must clear this entry and leave the others at 0.
            d.chain.icnDisabled[3] = 1;  // cleared by the next refresh
            updateChainSwitches(s, d.flags, d.applied, {}, d.chain);
            // For E = 11 and quality 0.5: N = 2048, the overlap is 2048 * 0.5 / 2 = 512 and the
            // hop is 2048 - 512 = 1536. At quality 1 overlap and hop are both 1024.
            const int N = 1 << E;
            // Half the block at quality 1, a quarter at 0.5.
            const int overlap = static_cast<int>(static_cast<float>(N) * q) / 2;
            for (int w = 0; w < ChainSettings::kWorkers; ++w) {
                SCOPED_TRACE(::testing::Message() << "q " << q << " E " << E << " worker " << w);
                EXPECT_EQ(d.chain.icnDisabled[w], 0);
                EXPECT_EQ(d.chain.blockExponent[w], E);
                EXPECT_EQ(d.chain.blockLength[w], N);
                EXPECT_EQ(d.chain.blockOverlap[w], overlap);
                EXPECT_EQ(d.chain.blockOverlap2[w], overlap);
                EXPECT_EQ(d.chain.blockHop[w], N - overlap);
            }
        }
}

// A row: settings change, the field read, its value.
struct SwitchCase {
    const char* what;
    std::function<void(HostSettings&)> set;
    // A pointer to member, so one loop can read a different switch for each row. It fits only the
    // uint8_t fields; gains, levels and word values have tests of their own.
    uint8_t ChainSettings::*field;
    uint8_t expected;
};

// Each row starts from default HostSettings and changes only what its rule needs, so the expected
// values also rest on the defaults. The row for the delossifier at E 12 sets no exponent, for
// example, and the phase, bass/highs and stereo section masters are touched only where a row turns
// them off. A changed default can therefore fail rows whose rule is still the same.
TEST(ChainSwitches, StepSwitchesFollowTheirRules) {
    using C = ChainSettings;
    const SwitchCase cases[] = {
        {"lossy output needs a time", [](HostSettings& s) { s.lossyOutput = true; }, &C::lossyOutputOn, 0},
        {"lossy output with a time",
         [](HostSettings& s) {
             // The switch alone gave 0 in the row before; a pre-emphasis time above zero is the
             // second condition.
             s.lossyOutput = true;
             s.lossyPreemphasis = 50.0f;
         },
         &C::lossyOutputOn, 1},
        {"multicore", [](HostSettings& s) { s.multicore = true; }, &C::multicoreAllowed, 1},
        {"multicore off", [](HostSettings& s) { s.multicore = false; }, &C::multicoreAllowed, 0},
        {"dehummer late",
         [](HostSettings& s) {
             s.dehummer = true;
             s.dehummerAfterDeclipper = true;
         },
         &C::noiseReductionLate, 1},
        {"dequantizer", [](HostSettings& s) { s.dequantizer = true; }, &C::declip2On, 1},
        {"delossifier at E 12", [](HostSettings& s) { s.delossifier = true; }, &C::delossifierOn, 1},
        {"delossifier at E 11",
         [](HostSettings& s) {
             // The next rows form a ladder over the exponent: at 12 the long delossifier runs, at
             // 11 the long one is off and the short one takes over, and at 10 the short one is off
             // too.
             s.delossifier = true;
             s.latencyExponent = 11;
         },
         &C::delossifierOn, 0},
        {"short delossifier at E 11",
         [](HostSettings& s) {
             s.delossifier = true;
             s.latencyExponent = 11;
         },
         &C::delossifierShortOn, 1},
        {"short delossifier at E 10",
         [](HostSettings& s) {
             s.delossifier = true;
             s.latencyExponent = 10;
         },
         &C::delossifierShortOn, 0},
        {"first IIR filter always", [](HostSettings&) {}, &C::outputFilterIirOn, 1},
        {"IIR high-pass when not linear",
         [](HostSettings& s) {
             // The IIR high-pass needs the output filter, a cut-off and a filter that is not
             // linear. With highpassLinear at 0 the latency decides, and exponent 10 makes it not
             // linear.
             s.outputFilter = true;
             s.highpassHz = 30.0f;
             s.highpassLinear = 0;
             s.latencyExponent = 10;  // follows the latency: not linear
         },
         &C::highpassIirOn, 1},
        {"no IIR high-pass when linear",
         [](HostSettings& s) {
             // The same filter and cut-off, but highpassLinear keeps its default and the exponent
             // is 12, so the IIR variant stays off.
             s.outputFilter = true;
             s.highpassHz = 30.0f;
             s.latencyExponent = 12;
         },
         &C::highpassIirOn, 0},
        {"low-latency phase rotation",
         [](HostSettings& s) {
             // One setting feeds three switches: at exponent 10 the IIR rotator runs and the late
             // one is off, while at the default exponent the early option chooses between the
             // early and the late place.
             s.phaseRotation = true;
             s.latencyExponent = 10;
         },
         &C::phaseRotatorIirOn, 1},
        {"early phase rotation",
         [](HostSettings& s) {
             s.phaseRotation = true;
             s.phaseRotationEarly = true;
         },
         &C::phaseRotatorEarlyOn, 1},
        {"late phase rotation", [](HostSettings& s) { s.phaseRotation = true; }, &C::phaseRotatorLateOn, 1},
        {"no late rotation at E 10",
         [](HostSettings& s) {
             s.phaseRotation = true;
             s.latencyExponent = 10;
         },
         &C::phaseRotatorLateOn, 0},
        {"rotation needs all phase effects",
         [](HostSettings& s) {
             // The rotation's own setting stays on here, so the 0 can only come from the master
             // switch for phase effects.
             s.phaseRotation = true;
             s.allPhaseEffects = false;
         },
         &C::phaseRotatorLateOn, 0},
        {"stereo delay", [](HostSettings& s) { s.stereoDelay = true; }, &C::stereoDelayOn, 1},
        {"stereo delay needs the section",
         [](HostSettings& s) {
             s.stereoDelay = true;
             s.stereoSection = false;
         },
         &C::stereoDelayOn, 0},
        {"channel delay",
         [](HostSettings& s) {
             // A very small amount is enough, since the condition is an amount above zero. The
             // following row leaves the amount at its default and expects the delay off.
             s.fakeStereo = true;
             s.fakeStereoAmount = 0.001f;
         },
         &C::channelDelayOn, 1},
        {"channel delay with no amount", [](HostSettings& s) { s.fakeStereo = true; }, &C::channelDelayOn, 0},
        {"phase equaliser", [](HostSettings& s) { s.phaseDelay = true; }, &C::phaseEqualizerOn, 1},
        {"phase equaliser needs all phase effects",
         [](HostSettings& s) {
             s.phaseDelay = true;
             s.allPhaseEffects = false;
         },
         &C::phaseEqualizerOn, 0},
        {"bass enhancement parts off with the master off",
         [](HostSettings& s) {
             // All four options are on while the master keeps its default, so the part stays off
             // because of the master alone.
             for (bool& o : s.chain.bassEnhancementOptions) o = true;
         },
         &C::multibandBassSwitch, 0},
        {"combined multibands",
         [](HostSettings& s) {
             // Combining needs both multibands and the option; the next row leaves multiband5 out
             // and the same option has no effect.
             s.multiband3 = s.multiband5 = true;
             s.chain.combineWithPrevious = true;
         },
         &C::combineMultibands, 1},
        {"combined multibands need both",
         [](HostSettings& s) {
             s.multiband3 = true;
             s.chain.combineWithPrevious = true;
         },
         &C::combineMultibands, 0},
        {"bass boost", [](HostSettings& s) { s.bassBoost = true; }, &C::bassBoostOn, 1},
        {"bass boost needs all bass/highs effects",
         [](HostSettings& s) {
             s.bassBoost = true;
             s.allBassHighs = false;
         },
         &C::bassBoostOn, 0},
        {"all bass/highs effects off", [](HostSettings& s) { s.allBassHighs = false; },
         &C::bassHighsEffectsOn, 0},
        {"20-band multiband yields to multiband 3",
         [](HostSettings& s) { s.multiband = s.multiband3 = true; }, &C::multiband2On, 0},
        {"BS412 pre-emphasis with FM", [](HostSettings& s) { s.fmOn = s.bs412 = s.fmPreemphasis = true; },
         &C::bs412PreemphasisFlag, 1},
        {"BS412 pre-emphasis needs a time",
         [](HostSettings& s) {
             // A time of -1 stands for no time chosen. The three switches are as in the row
             // before, so only the time takes the flag away.
             s.fmOn = s.bs412 = s.fmPreemphasis = true;
             s.fmPreemphasisTime = -1;
         },
         &C::bs412PreemphasisFlag, 0},
        {"AM pre-emphasised output only AM only",
         [](HostSettings& s) {
             // With FM on as well the output is not AM only, and the AM output option is ignored.
             s.amOn = s.fmOn = true;
             s.chain.amOutputOption = true;
         },
         &C::amPreemphasisOutput, 0},
        {"AM third switch: N without the third option",
         [](HostSettings& s) {
             // The third AM switch is on with the second option and without the third; the next
             // row adds the third option, which turns it off again.
             s.amOn = true;
             s.chain.amSecondOption = true;
         },
         &C::amPreemphasisThird, 1},
        {"AM third switch off with the third option",
         [](HostSettings& s) {
             s.amOn = true;
             s.chain.amSecondOption = s.chain.amThirdOption = true;
         },
         &C::amPreemphasisThird, 0},
        {"extra loudness step without stereo",
         [](HostSettings& s) {
             // The step runs for either the extra loudness or the hard limiter, as the next row
             // shows, but only with its own option set. The row after that adds the stereo
             // encoder, which blocks it.
             s.extraLoudness = true;
             s.chain.extraLoudnessOption = true;
         },
         &C::extraLoudnessOn, 1},
        {"extra loudness step with the hard limiter",
         [](HostSettings& s) {
             s.hardLimitOutput = true;
             s.chain.extraLoudnessOption = true;
         },
         &C::extraLoudnessOn, 1},
        {"extra loudness step off with stereo",
         [](HostSettings& s) {
             s.extraLoudness = s.stereoEncoder = true;
             s.chain.extraLoudnessOption = true;
         },
         &C::extraLoudnessOn, 0},
        {"clipper DC removal", [](HostSettings& s) { s.chain.removeClipperDc = true; }, &C::removeClipperDc,
         1},
        {"de-esser AM option counts AM only", [](HostSettings& s) { s.chain.deesserAmOption = true; },
         &C::deesserOption, 0},
        {"de-esser AM option",
         [](HostSettings& s) {
             s.amOn = true;
             s.chain.deesserAmOption = true;
         },
         &C::deesserOption, 1},
        {"FM pre-emphasis", [](HostSettings& s) { s.fmOn = s.fmPreemphasis = true; }, &C::fmPreemphasisOn, 1},
        {"no AM pre-emphasis without AM only", [](HostSettings& s) { s.nrscPreemphasis = true; },
         &C::amPreemphasisOn, 0},
        {"transmitter pre-emphasis for a plain FM output",
         [](HostSettings& s) { s.fmOn = s.fmPreemphasis = true; }, &C::transmitterPreemphasis, 1},
        {"no transmitter pre-emphasis when the output is encoded",
         [](HostSettings& s) { s.fmOn = s.fmPreemphasis = s.stereoEncoder = true; },
         &C::transmitterPreemphasis, 0},
        {"lossy optimisation routes pre-emphasis",
         [](HostSettings& s) {
             s.lossyOutput = true;
             s.lossyPreemphasis = 50.0f;
         },
         &C::preemphasisRoute, 1},
        {"FM pre-emphasis is active", [](HostSettings& s) { s.fmOn = s.fmPreemphasis = true; },
         &C::preemphasisActive, 1},
        {"lossy pre-emphasis is active",
         [](HostSettings& s) {
             // The same settings as in the routing row, read through another field: lossy
             // pre-emphasis counts as routed and as active, but a later row shows that it does not
             // count as a transmitter path.
             s.lossyOutput = true;
             s.lossyPreemphasis = 50.0f;
         },
         &C::preemphasisActive, 1},
        {"no pre-emphasis without FM, AM or lossy", [](HostSettings& s) { s.nrscPreemphasis = true; },
         &C::preemphasisActive, 0},
        {"lossy optimisation is no transmitter path",
         [](HostSettings& s) {
             s.lossyOutput = true;
             s.lossyPreemphasis = 50.0f;
         },
         &C::transmitterPreemphasis, 0},
        {"vezizoraze needs FM",
         [](HostSettings& s) {
             // Three rows separate the conditions. Without FM the step is off even with the always
             // option; with FM and that option it runs although no composite clipping is
             // requested; with FM but without that option it stays off, because these settings
             // request no clipping.
             s.extraLoudness = true;
             s.chain.vezizoraze = s.chain.vezizorazeAlways = true;
         },
         &C::vezizorazeOn, 0},
        {"vezizoraze without composite clipping when always",
         [](HostSettings& s) {
             s.fmOn = s.extraLoudness = true;
             s.chain.vezizoraze = s.chain.vezizorazeAlways = true;
         },
         &C::vezizorazeOn, 1},
        {"vezizoraze otherwise needs composite clipping",
         [](HostSettings& s) {
             s.fmOn = s.extraLoudness = true;
             s.chain.vezizoraze = true;
         },
         &C::vezizorazeOn, 0},
        {"AM stereo", [](HostSettings& s) { s.amOn = true; }, &C::amStereoOn, 1},
        {"AM stereo with a mono output", [](HostSettings& s) { s.amOn = true; }, &C::amStereoClip, 0},
        {"AM stereo clip without the mono output",
         [](HostSettings& s) {
             // The mono output is on by default, which is why the row before expects no stereo
             // clip from AM alone.
             s.amOn = true;
             s.amMonoOutput = false;
         },
         &C::amStereoClip, 1},
        {"no AM stereo with FM", [](HostSettings& s) { s.amOn = s.fmOn = true; }, &C::amStereoOn, 0},
        {"multiplex active with FM", [](HostSettings& s) { s.fmOn = true; }, &C::multiplexActive, 1},
        {"multiplex idle without FM", [](HostSettings&) {}, &C::multiplexActive, 0},
        {"output filter setting", [](HostSettings& s) { s.outputFilter = true; }, &C::bandpassOn, 1},
    };
    // New settings for each row keep one rule's changes out of the next. The row's text is printed
    // on failure, since the field behind a member pointer cannot be named at run time.
    for (const SwitchCase& c : cases) {
        HostSettings s;
        c.set(s);
        const Derived d = derive(s);
        EXPECT_EQ(d.chain.*c.field, c.expected) << c.what;
    }
}

// The first option gates two parts: part 0 needs options 0 and 1, part 1 needs options 0 and 2,
// while part 2 follows option 3 even with option 0 off. In the third row the options 0, 1, 1, 1
// therefore give the parts 0, 0, 1. With the master off the three parts are 0.
TEST(ChainSwitches, BassEnhancementPartsCombineTheirOptions) {
    struct Case {
        bool master, o[4];
        uint8_t parts[3];
    };
    const Case cases[] = {
        {true, {true, true, false, false}, {1, 0, 0}}, {true, {true, false, true, false}, {0, 1, 0}},
        {true, {false, true, true, true}, {0, 0, 1}},  {true, {true, true, true, true}, {1, 1, 1}},
        {false, {true, true, true, true}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        HostSettings s;
        s.chain.bassEnhancement = c.master;
        for (int i = 0; i < 4; ++i) s.chain.bassEnhancementOptions[i] = c.o[i];
        s.chain.bassEnhancementWords[0] = 7;
        s.chain.bassEnhancementWords[1] = -3;
        const Derived d = derive(s);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(d.chain.bassEnhancementParts[i], c.parts[i]) << i;
        // The two words are plain copies: they arrive in every row, also in the one with the
        // master off, and a negative value keeps its sign.
        EXPECT_EQ(d.chain.bassEnhancementWords[0], 7);
        EXPECT_EQ(d.chain.bassEnhancementWords[1], -3);
    }
}

// With asymmetry and no composite clip, the strength held at 1 or more goes to X, or to Z when the
// option is set, and Y takes the headroom. In any other case the three gains are 1. A strength of
// 0.5 with a headroom of 0.8 thus gives X = 1, Z = 1 and Y = 0.8.
TEST(ChainSwitches, AmPathGainsFollowAsymmetryOptionAndClip) {
    struct Case {
        bool asymmetry, option, clip;
        float W, U;
        float X, Z, Y;
    };
    const Case cases[] = {
        {false, false, false, 1.5f, 0.8f, 1.0f, 1.0f, 1.0f},  // no asymmetry: unity
        {false, true, false, 1.5f, 0.8f, 1.0f, 1.0f, 1.0f},
        {true, false, false, 1.5f, 0.8f, 1.5f, 1.0f, 0.8f},  // positive peaks raised
        {true, false, false, 0.5f, 0.8f, 1.0f, 1.0f, 0.8f},  // W held at 1
        {true, true, false, 1.5f, 0.8f, 1.0f, 1.5f, 0.8f},   // the option moves it to Z
        {true, true, true, 1.5f, 0.8f, 1.0f, 1.0f, 1.0f},    // composite clipping: unity
        {true, false, true, 1.5f, 0.8f, 1.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.asymmetry << c.option << c.clip << " W " << c.W);
        HostSettings s;
        s.chain.asymmetryOption = c.option;
        s.chain.asymmetryStrength = c.W;
        s.chain.asymmetryHeadroom = c.U;
        // Forces both flags after they are derived, so a row can pair any asymmetry with any clip
        // state without the settings that would normally request them.
        const Derived d = derive(s, 44100.0f, [&](RunFlags& f) {
            f.asymmetryActive = c.asymmetry;
            f.compositeClipRequested = c.clip;
        });
        EXPECT_FLOAT_EQ(d.chain.amPathGains[0], c.X);
        EXPECT_FLOAT_EQ(d.chain.amPathGains[1], c.Z);
        EXPECT_FLOAT_EQ(d.chain.amPathGains[2], c.Y);
        EXPECT_FLOAT_EQ(d.chain.finalGain, c.Y);  // the headroom reduction at the chain's end
    }
}

// "Allow bigger peaks to": 0 the top (positive), 1 the bottom; the factor is
// the strength, at least 1, and 1 without asymmetry or under composite clipping.
TEST(ChainSwitches, AsymmetryPeakFactorsFollowTheDirection) {
    // The inputs are the two forced flags, the direction and the strength; the last two fields are
    // the expected factors. At most one of them is above 1 in any row, since the factor goes to
    // one side only.
    struct Case {
        bool asymmetry, clip;
        int direction;
        float strength, positive, negative;
    };
    const Case cases[] = {{true, false, 0, 1.25f, 1.25f, 1.0f},
                          {true, false, 1, 1.25f, 1.0f, 1.25f},
                          {true, false, 0, 0.8f, 1.0f, 1.0f},
                          {false, false, 0, 1.25f, 1.0f, 1.0f},
                          {true, true, 1, 1.25f, 1.0f, 1.0f}};
    // A strength of 1.25 in direction 1 gives 1.0 for the positive and 1.25 for the negative
    // peaks. With 0.8 both stay at 1: the strength can raise a peak limit but not lower it.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.asymmetry << c.clip << " direction " << c.direction);
        HostSettings s;
        s.asymmetryDirection = c.direction;
        s.chain.asymmetryStrength = c.strength;
        const Derived d = derive(s, 44100.0f, [&](RunFlags& f) {
            f.asymmetryActive = c.asymmetry;
            f.compositeClipRequested = c.clip;
        });
        EXPECT_FLOAT_EQ(d.chain.positivePeakFactor, c.positive);
        EXPECT_FLOAT_EQ(d.chain.negativePeakFactor, c.negative);
    }
}

// The bass harmonics' place is one of three, 0 .. 2; a stored value out of
// range takes the nearest.
TEST(ChainSwitches, TrueBassPlaceIsOneOfThree) {
    // The last two pairs lie outside the range on either side: 7 becomes 2 and -3 becomes 0.
    for (const auto& [place, expected] :
         {std::pair{0, 0}, std::pair{1, 1}, std::pair{2, 2}, std::pair{7, 2}, std::pair{-3, 0}}) {
        HostSettings s;
        s.trueBassPlace = place;
        EXPECT_EQ(derive(s).chain.trueBassPlace, expected) << place;
    }
}

TEST(ChainSwitches, CompositeLevelAndMainGains) {
    // Pilot 9 % and RDS 4.5 %: RMS sum 0.1006; the pilot-off byte drops the pilot.
    HostSettings s;
    // The pilot comes with the stereo encoder and the second level with the RDS encoder. Their
    // default levels give the numbers used below, so a changed default changes the expected
    // values.
    s.fmOn = s.stereoEncoder = s.rdsEncoder = true;
    s.forceComposite = true;  // both levels count at any rate
    Derived d = derive(s);
    EXPECT_NEAR(d.chain.subcarrierHeadroom, std::sqrt(81.0f + 20.25f) * 0.01f, 1e-6);
    // The main channel gives up the plain sum of the levels, 1 - 0.135 = 0.865, while the headroom
    // above uses their root of squares, 0.1006. The two must not be exchanged: the share is 0.135
    // and the inverse gain is 1 / 0.865, about 1.156.
    const float g = 1.0f - 0.09f - 0.045f;
    EXPECT_NEAR(d.applied.mainChannelGain, g, 1e-6);
    EXPECT_NEAR(d.chain.mainGain, g, 1e-6);  // FM with stereo, no 4x overdrive
    EXPECT_NEAR(d.chain.mainGainInverse, 1.0f / g, 1e-5);
    EXPECT_NEAR(d.chain.subcarrierShare, 1.0f - g, 1e-6);
    EXPECT_NEAR(d.share, 1.0f - g, 1e-6);
    // With the pilot gone, the root of squares of one level is that level: 4.5 % gives 0.045. The
    // setting stays on in s for the clipping check that follows.
    s.pilotOff = true;
    EXPECT_NEAR(derive(s).chain.subcarrierHeadroom, 0.045f, 1e-6);

    // Composite clipping: unity main gain, the overdrive carried.
    s.compositeOverdrive = 1.5f;
    // The flag is forced, so the result does not depend on the settings and rates that would
    // request the clip. The main gain is 1 although the subcarriers still take their share,
    // because the clipper gets the overdrive as a value of its own.
    d = derive(s, 44100.0f, [](RunFlags& f) { f.compositeClipRequested = true; });
    EXPECT_FLOAT_EQ(d.chain.mainGain, 1.0f);
    EXPECT_EQ(d.chain.compositeClipActive, 1);
    EXPECT_FLOAT_EQ(d.chain.compositeOverdrive, 1.5f);

    // Neither FM with stereo nor clipping: the composite gain setting.
    HostSettings plain;
    // The inverse stays 1 and is not 1 / 0.7, so it does not follow this setting; it belongs to
    // the main channel gain, which no subcarrier reduces here.
    plain.chain.compositeGain = 0.7f;
    d = derive(plain);
    EXPECT_FLOAT_EQ(d.chain.mainGain, 0.7f);
    EXPECT_FLOAT_EQ(d.chain.mainGainInverse, 1.0f);

    // A level far past its range takes its range's top: RDS 120 % as 9 %.
    s = HostSettings{};
    // The settings were reset first, as the pilot-off byte and the overdrive would otherwise
    // remain. Without the stereo encoder only RDS lowers the main gain, 1 - 0.09 = 0.91, yet the
    // headroom still counts the pilot: the root of 81 + 81 is 12.73, so 0.1273.
    s.fmOn = s.rdsEncoder = s.forceComposite = true;
    s.rdsVolume = 120.0f;
    d = derive(s);
    EXPECT_NEAR(d.applied.mainChannelGain, 0.91f, 1e-6);
    EXPECT_NEAR(d.chain.subcarrierHeadroom, std::sqrt(81.0f + 81.0f) * 0.01f, 1e-6);  // with the pilot
    // No main channel left: no inverse instead of infinity.
    d.applied.mainChannelGain = 0.0f;
    // Only the switches are refreshed. A full derive would compute the main channel gain again and
    // overwrite the zero this check needs.
    updateChainSwitches(s, d.flags, d.applied, {}, d.chain);
    EXPECT_FLOAT_EQ(d.chain.mainGainInverse, 0.0f);
}

// The output passes' clip: full quality in the first pass on a
// pre-emphasised signal, the mask's composite level assumed without a
// multiplex output.
TEST(ChainSwitches, ClipPassLevelAndFirstPassQuality) {
    // Two independent results per row: whether the first pass runs at full quality, and the
    // composite level used by the clip.
    struct Case {
        const char* what;
        std::function<void(HostSettings&)> set;
        uint8_t firstPass;
        float level;
    };
    const Case cases[] = {
        {"plain programme", [](HostSettings&) {}, 0, 0.91f},
        {"the assumed level as set", [](HostSettings& s) { s.chain.vezizorazeLevel = 0.8f; }, 0, 0.8f},
        {"FM pre-emphasis", [](HostSettings& s) { s.fmOn = s.fmPreemphasis = true; }, 1, 0.91f},
        {"FM without pre-emphasis", [](HostSettings& s) { s.fmOn = true; }, 0, 0.91f},
        {"pre-emphasis without FM", [](HostSettings& s) { s.fmPreemphasis = true; }, 0, 0.91f},
        {"lossy optimisation",
         [](HostSettings& s) {
             // The lossy path counts as pre-emphasis without FM, but only because a time is set
             // with it; the level is not affected.
             s.lossyOutput = true;
             s.lossyPreemphasis = 50.0f;
         },
         1, 0.91f},
        {"a multiplex output",
         [](HostSettings& s) {
             // The multiplex output wins over the level set on the next line: the result is 1.0
             // and not 0.8. FM without pre-emphasis leaves the first pass flag at 0.
             s.fmOn = s.forceComposite = true;
             s.chain.vezizorazeLevel = 0.8f;
         },
         0, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostSettings s;
        c.set(s);
        const Derived d = derive(s);
        EXPECT_EQ(d.chain.vezizorazeFirstPass, c.firstPass);
        EXPECT_FLOAT_EQ(d.chain.compositeClipLevel, c.level);
    }
}

TEST(ChainSwitches, FourTimesOverdriveScalesTheMainGain) {
    // 44.1 kHz with FM and an FM output: O = 4, I = 4, so the 4x switch holds.
    HostSettings s;
    // The encoder gives the FM output its stereo signal and the forced composite lets it count at
    // this rate; the overdrive above 1 is what the 4x switch then carries.
    s.fmOn = s.stereoEncoder = true;
    s.forceComposite = true;
    s.compositeOverdrive = 1.5f;
    const Derived d = derive(s);
    // Stops here if the switch is off, since the product below is the rule for that case only. The
    // main gain is multiplied and not replaced: a main channel gain of 0.91 would become 1.5 *
    // 0.91 = 1.365.
    ASSERT_TRUE(d.applied.out.compositeOverdrive4x);
    EXPECT_NEAR(d.chain.mainGain, 1.5f * d.applied.mainChannelGain, 1e-6);
    EXPECT_EQ(d.chain.compositeOverdrive4x, 1);
}

// Shows when output and clipping part ways. At 44.1 kHz the 4x overdrive turns the oversampled
// output off but leaves the clipping oversampled; the limiter's own setting turns both on, with or
// without FM.
TEST(ChainSwitches, OversampledOutputAndClipping) {
    struct Case {
        float rate;
        bool fm, overdrive, limiter;
        uint8_t output, clipping;
    };
    const Case cases[] = {
        {96000, false, false, false, 1, 1},  // D = 2
        {44100, false, false, false, 0, 0}, {44100, false, false, true, 1, 1},
        {44100, true, false, false, 1, 1},  // FM without the 4x overdrive
        {44100, true, true, false, 0, 1},   {44100, true, true, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.rate << " fm " << c.fm << " od " << c.overdrive << " lim " << c.limiter);
        HostSettings s;
        s.fmOn = c.fm;
        s.stereoEncoder = c.fm;
        s.forceComposite = true;
        // An overdrive of exactly 1 means none, so the 4x switch needs a value above it. It is
        // derived and not set, which is why the table's column is checked before the two results.
        s.compositeOverdrive = c.overdrive ? 1.5f : 1.0f;
        s.limiterOversampling = c.limiter;
        const Derived d = derive(s, c.rate);
        ASSERT_EQ(d.applied.out.compositeOverdrive4x, c.overdrive);
        EXPECT_EQ(d.chain.oversampledOutput, c.output);
        EXPECT_EQ(d.chain.oversampledClipping, c.clipping);
    }
}

// The host's choice of signal counts only when a pre-emphasis really applies; otherwise the
// selection falls back to 1.
TEST(ChainSwitches, HostOutputSelectionOnlyForEmphasisedPaths) {
    struct Case {
        const char* what;
        std::function<void(HostSettings&)> set;
        int32_t expected;
    };
    const Case cases[] = {
        {"plain processing", [](HostSettings&) {}, 1},
        {"FM with pre-emphasis", [](HostSettings& s) { s.fmOn = s.fmPreemphasis = true; }, 5},
        {"FM pre-emphasis without a time",
         [](HostSettings& s) {
             // A time of -1 leaves no pre-emphasis to apply, so FM with its switch on is still
             // treated as plain processing.
             s.fmOn = s.fmPreemphasis = true;
             s.fmPreemphasisTime = -1;
         },
         1},
        {"AM only with NRSC", [](HostSettings& s) { s.amOn = s.nrscPreemphasis = true; }, 5},
        {"NRSC without AM only", [](HostSettings& s) { s.nrscPreemphasis = true; }, 1},
    };
    for (const Case& c : cases) {
        HostSettings s;
        // The same request of 5 goes into every row, so a result of 1 shows that it was put aside
        // and not that nothing was asked for.
        s.signalSelection = 5;
        c.set(s);
        EXPECT_EQ(derive(s).chain.outputSelection, c.expected) << c.what;
    }
}

// Covers values that reach the switches without a rule of their own. Each copied number differs
// from the others, so two exchanged fields would show.
TEST(ChainSwitches, BlockInputsAndCopiedValues) {
    HostSettings s;
    s.preAmplifier = 1.7f;
    s.relativeNonFmLoudness = 0.8f;
    s.lossyPreemphasis = 25.0f;
    s.chain.coreWord = 42;
    s.chain.extraLoudnessUs = 9.25f;
    s.chain.multipathStereo = true;
    // These two come from the caller and not from the settings, so derive passes them on unchanged
    // to the last step.
    ChainSwitchInputs in;
    in.gainBypass = true;
    in.windowShown = true;
    const Derived d = derive(s, 44100.0f, {}, in);
    EXPECT_EQ(d.chain.gainBypass, 1);
    EXPECT_EQ(d.chain.windowShown, 1);
    EXPECT_EQ(d.chain.finalClipperFlag, 1);
    // Only the window changes between the two derives. The final clipper flag goes from 1 to 0
    // while the gain bypass stays on, so the flag follows the window alone.
    in.windowShown = false;
    EXPECT_EQ(derive(s, 44100.0f, {}, in).chain.finalClipperFlag, 0);
    EXPECT_FLOAT_EQ(d.chain.preAmplifierGain, 1.7f);
    EXPECT_FLOAT_EQ(d.chain.relativeNonFmLoudness, 0.8f);
    EXPECT_FLOAT_EQ(d.chain.lossyPreemphasisUs, 25.0f);
    EXPECT_EQ(d.chain.coreWord, 42);
    EXPECT_FLOAT_EQ(d.chain.extraLoudnessUs, 9.25f);
    EXPECT_EQ(d.chain.multipathStereoOn, 1);
    // Compared with the flags and applied settings of the same derive, as these two are results of
    // earlier steps and not numbers set by this test.
    EXPECT_FLOAT_EQ(d.chain.clipperDriveOffset, d.flags.loudnessDrive);
    EXPECT_FLOAT_EQ(d.chain.reducedOutputRate, d.applied.reducedOutputRate);
}

TEST(ChainSwitches, EqualGeometryNeedsAnIirVariantAndEqualLengths) {
    // Ignore highs off: both descriptors have length 2^E.  On at 48 kHz
    // with a 16 kHz cut-off the framework length becomes 6144 at E = 12.
    HostSettings s;
    // These three settings select the IIR high-pass, the first condition. With the highs kept the
    // lengths also agree, so the flag is 1.
    s.outputFilter = true;
    s.highpassHz = 30.0f;
    s.latencyExponent = 10;  // IIR high-pass
    EXPECT_EQ(derive(s, 48000.0f).chain.equalGeometry, 1);
    s.ignoreHighs = true;
    s.ignoreHighsHz = 16000.0f;
    const Derived d = derive(s, 48000.0f);
    // Makes sure that the lengths really differ at this rate and cut-off. Without it the expected
    // 0 could have another cause.
    ASSERT_NE(d.applied.analysisLength, d.applied.frameworkBlockLength);
    EXPECT_EQ(d.chain.equalGeometry, 0);
    // Here the lengths are equal, as the highs are kept, and the 0 comes from having no IIR
    // variant.
    HostSettings none;
    EXPECT_EQ(derive(none, 48000.0f).chain.equalGeometry, 0);
}

// The stages built on demand: every switch derived from the settings, in
// either loudness pass, finds the objects it reaches in stageDemand of the
// settings as published.  Two sets of switches, each in every combination:
// the restoration, multiband and clip stages', then the compressors',
// rotations' and high-pass's with their types, latencies and filter edges.
TEST(ChainSwitches, TheStageDemandCoversEverySwitchItReaches) {
    using O = ChainObject;
    // Member pointers let a counter drive the settings: bit i of the combination number goes to
    // entry i. A new entry doubles the number of combinations, and the stage bits move up by one
    // with kFields.
    bool HostSettings::*const fields[] = {&HostSettings::dehummer,       &HostSettings::declipper,
                                          &HostSettings::dequantizer,    &HostSettings::ravodudUrudezor,
                                          &HostSettings::multiband,      &HostSettings::multiband3,
                                          &HostSettings::multiband5,     &HostSettings::extraLoudness,
                                          &HostSettings::bassProtection, &HostSettings::allBassHighs,
                                          &HostSettings::bassBoost,      &HostSettings::agc,
                                          &HostSettings::fmOn,           &HostSettings::delossifier,
                                          &HostSettings::phaseDelay,     &HostSettings::noiseGate};
    constexpr int kFields = static_cast<int>(std::size(fields));
    int reached = 0;
    // Allocated once and changed in place, since the loops below run through hundreds of thousands
    // of combinations.
    auto stages = std::make_unique<StageSettings>();
    // Compares what the settings ask for with what the derived switches would use. The check goes
    // one way: a switch that is on must find its bit in the demand, while a demand for more than
    // is used passes.
    const auto check = [&](const HostSettings& s, const StageSettings& st, int bits) {
        const ObjectSet demand = stageDemand(s, st);
        // The demand is taken once, from the settings as published, but the switches are derived
        // twice. The second time the extra loudness is added, as in a loudness pass, so the demand
        // must also cover switches that the published settings alone would leave off.
        for (const bool loudnessPass : {false, true}) {
            HostSettings applied = s;
            if (loudnessPass) applied.extraLoudness = true;
            const ChainSettings c = derive(applied).chain;
            // Any one of these six stages needs the incoming clip, so the object is looked up by
            // their combination and not by a single switch.
            const bool copyStages = c.multiband2On || c.multiband3On || c.multiband5On ||
                                    c.bassProtectionOn || c.bassBoostOn || c.agcOn;
            const struct {
                bool on;
                O object;
            } uses[] = {{c.noiseReductionOn != 0, O::NoiseClip},
                        {c.declipOn != 0, O::Declip},
                        {c.declip2On != 0, O::Dequantizer},
                        {c.ravodudUrudezorOn != 0, O::RavodudUrudezor},
                        {c.multiband3On != 0, O::Multiband3},
                        {c.multiband5On != 0, O::Multiband5},
                        {copyStages, O::IncomingClip},
                        {c.bassHighsEffectsOn && st.absoluteHighs.enabled, O::AbsoluteHighs},
                        {c.bassHighsEffectsOn && st.absoluteHighs.enabled, O::HighsGate},
                        {c.phaseEqualizerOn != 0, O::PhaseEqualizer},
                        {c.noiseGateOn != 0, O::NoiseGate},
                        {c.multiband2On != 0, O::Multiband10},
                        {c.postAgcCompressor2On != 0, O::CompressorB2},
                        {c.singleband2On != 0, O::CompressorA},
                        {c.singleband2SecondKind != 0, O::CompressorA2},
                        {c.phaseRotatorEarlyOn || c.phaseRotatorLateOn, O::PhaseRotation},
                        {c.phaseRotatorIirOn != 0, O::PhaseRotationIir},
                        {c.highpassIirOn != 0, O::IirHighpass}};
            // The workers' hole fillers and clippers (no object).  The
            // loudness passes' own extra loudness: the console asks for the
            // clippers before them.  The workers' clippers run the final
            // clipper's plain pass, without the extra loudness.
            if (c.delossifierShortOn && st.holeFiller.enabled) {
                // Counts the requirements that were really tested. The totals are checked after
                // the loops, so a derive that switched nothing on could not pass unnoticed.
                ++reached;
                EXPECT_NE(demand & kHoleFillersBit, 0u) << "settings " << bits << " hole fillers";
            }
            // The workers' clippers are required when the limiter is on and the advanced clipper
            // is not; with the advanced clipper the next condition applies instead.
            if (st.finalLimiter.enabled && !c.advancedClipperOn) {
                ++reached;
                EXPECT_NE(demand & kWorkerClipsBit, 0u) << "settings " << bits << " clippers";
            }
            // In the pass where the extra loudness was only added by this check, the pass clipper
            // is not required. It is when the settings carry the extra loudness themselves.
            if (c.advancedClipperOn && (!loudnessPass || s.extraLoudness)) {
                EXPECT_NE(demand & kPassClipBit, 0u) << "settings " << bits << " pass clipper";
            }
            for (const auto& u : uses) {
                if (!u.on) continue;
                ++reached;
                EXPECT_NE(demand & objectBit(u.object), 0u)
                    << "settings " << bits << " object " << objectNumber(u.object) << " pass "
                    << loudnessPass;
            }
        }
    };
    // With 16 fields this is 8 * 65536 = 524288 combinations: the low 16 bits are host settings
    // and the top three are the stage settings. Number 65537, for example, has bits 0 and 16 set,
    // which is the dehummer together with the absolute highs.
    for (int bits = 0; bits < (8 << kFields); ++bits) {
        HostSettings s;
        for (int i = 0; i < kFields; ++i) s.*fields[i] = (bits >> i & 1) != 0;
        StageSettings& st = *stages;
        // Masking the shifted number with 1, 2 and 4 reads the three bits above the fields. The
        // stage settings are shared between rounds, so each round must write all three.
        st.absoluteHighs.enabled = (bits >> kFields & 1) != 0;
        st.holeFiller.enabled = (bits >> kFields & 2) != 0;
        st.finalLimiter.enabled = (bits >> kFields & 4) != 0;
        check(s, st, bits);
    }
    const int firstSet = reached;
    // More than one requirement per combination on average, which shows that the loop reached the
    // switches and did not just skip them.
    EXPECT_GT(firstSet, 8 << kFields);
    bool HostSettings::*const more[] = {&HostSettings::agc,           &HostSettings::postCompressor,
                                        &HostSettings::singleband2,   &HostSettings::allPhaseEffects,
                                        &HostSettings::phaseRotation, &HostSettings::phaseRotationEarly,
                                        &HostSettings::outputFilter};
    constexpr int kMore = static_cast<int>(std::size(more));
    // The last round above had every bit set and left the three stages on. They are cleared so
    // that the second set is measured without them.
    stages->absoluteHighs.enabled = stages->holeFiller.enabled = stages->finalLimiter.enabled = false;
    for (int bits = 0; bits < (1 << kMore); ++bits)
        for (const int type : {0, 1, 2})
            for (const int exponent : {10, 12})
                for (const int linear : {0, 1, 2})
                    for (const float highpassHz : {0.0f, 100.0f}) {
                        // New defaults for every combination, so the settings of the first set are
                        // not carried into this one. Only the AGC is in both lists.
                        HostSettings s;
                        for (int i = 0; i < kMore; ++i) s.*more[i] = (bits >> i & 1) != 0;
                        // Both compressors take the same type. Their switches have separate bits,
                        // so each still meets every type both alone and together with the other.
                        s.postCompressorType = s.singleband2Type = type;
                        s.latencyExponent = exponent;
                        s.highpassLinear = linear;
                        s.highpassHz = highpassHz;
                        check(s, *stages, bits);
                    }
    // Only the requirements added by the second set count, hence the difference. It must be above
    // 2^7 = 128 for the 128 * 3 * 2 * 3 * 2 = 4608 combinations.
    EXPECT_GT(reached - firstSet, 1 << kMore);
    // Nothing on, nothing built.
    HostSettings off;
    // Both lists have to be cleared: some of these settings, such as the phase and bass/highs
    // masters, are on by default and could ask for objects.
    for (bool HostSettings::*f : fields) off.*f = false;
    for (bool HostSettings::*f : more) off.*f = false;
    EXPECT_EQ(stageDemand(off, *stages), 0u);
    // The extra loudness: the pass clipper, not the workers' clippers, also
    // with the final limiter on (the clipper's plain pass runs without it).
    off.extraLoudness = true;
    // The mask keeps the two clipper bits and the comparison is exact, so the workers' bit must be
    // absent and not merely accompanied by the other.
    for (const bool finalLimiter : {false, true}) {
        stages->finalLimiter.enabled = finalLimiter;
        EXPECT_EQ(stageDemand(off, *stages) & (kWorkerClipsBit | kPassClipBit), kPassClipBit) << finalLimiter;
    }
}

// The pass clip's parts for the AM stereo pair and the alternate output are
// there before a record can reach either (whatever the composite clipper's
// settled state); plain FM and AM records do not ask for them.
TEST(ChainSwitches, TheStageDemandMakesThePassClipsOtherPartsFirst) {
    auto stages = std::make_unique<StageSettings>();
    int reached = 0;
    // Six bits and six selections give 384 settings, each with the extra loudness on so that the
    // pass clip can be in use.
    for (int bits = 0; bits < 64; ++bits)
        for (int selection = 1; selection <= 6; ++selection) {
            HostSettings s;
            s.extraLoudness = true;
            s.fmOn = (bits & 1) != 0;
            s.amOn = (bits & 2) != 0;
            s.amStereoCquam = (bits & 4) != 0;
            s.amMonoOutput = (bits & 8) != 0;
            s.signalRouting = (bits & 16) != 0;
            s.compositeClipper = (bits & 32) != 0;
            s.signalSelection = selection;
            // Taken before the composite state is known. One answer must therefore cover both
            // rounds of the loop below.
            const bool asked = (stageDemand(s, *stages) & kPassClipPartsBit) != 0;
            // The composite clip as its settled switch may still have it.
            for (const bool compositeActive : {false, true}) {
                // The flag is forced both ways whatever the composite clipper's setting says,
                // because the switch may still hold its earlier state when new settings arrive.
                const ChainSettings c = derive(s, 44100.0f, [&](RunFlags& f) {
                                            f.compositeClipRequested = compositeActive;
                                        }).chain;
                if (!c.advancedClipperOn) continue;
                // Two ways lead to the extra parts: the AM stereo clip, or a selection that gives
                // two outputs in this composite state. The demand has to be there if either is
                // open; asking without need is not an error in this loop.
                const bool reaches =
                    c.amStereoClip != 0 || hasTwoOutputs(c.outputSelection, c.compositeClipActive != 0);
                reached += reaches ? 1 : 0;
                if (reaches) {
                    EXPECT_TRUE(asked) << bits << " selection " << selection << " " << compositeActive;
                }
            }
        }
    EXPECT_GT(reached, 0);
    // The other direction, so that a demand that always asks would fail. With FM the composite
    // clipper is on as well, and even then the default selection needs no extra parts.
    for (const bool fm : {false, true}) {
        HostSettings s;
        s.extraLoudness = true;
        s.fmOn = fm;
        s.amOn = !fm;
        s.compositeClipper = fm;
        EXPECT_EQ(stageDemand(s, *stages) & kPassClipPartsBit, 0u) << fm;
    }
}

// The pass clip's pair is there before an apply at the host's rate can
// request the composite clip (in either loudness pass, from a settled
// output rate): at a high host rate, or with sound-card slot 0 or the
// forced composite raising the multiplex rate.  FM stereo with the
// composite clipper at 48 kHz alone does not ask for it; a rate not told
// counts as any.
TEST(ChainSwitches, TheStageDemandMakesThePassClipsPairBeforeTheCompositeClip) {
    auto stages = std::make_unique<StageSettings>();
    int requested = 0;
    // 64 settings at five rates. Bit 5 is the sound-card slot, which is an argument of its own and
    // not a host setting.
    for (int bits = 0; bits < 64; ++bits)
        for (const float rate : {44100.0f, 48000.0f, 96000.0f, 120000.0f, 192000.0f}) {
            HostSettings s;
            s.fmOn = (bits & 1) != 0;
            s.stereoEncoder = (bits & 2) != 0;
            s.compositeClipper = (bits & 4) != 0;
            s.forceComposite = (bits & 8) != 0;
            s.extraLoudness = (bits & 16) != 0;
            const bool slot0 = (bits & 32) != 0;
            const bool asked = (stageDemand(s, *stages, rate, slot0) & kPassClipPairBit) != 0;
            // The same bit is available from rateDemand alone, and the two must agree for every
            // combination, or a caller that asks only for the rate's part would get another
            // answer.
            EXPECT_EQ(asked, (rateDemand(s, rate, slot0) & kPassClipPairBit) != 0);
            for (const bool loudnessPass : {false, true}) {
                // The demand was taken from the settings as published; here the extra loudness is
                // added on top, so it must cover that pass too.
                HostSettings a = s;
                if (loudnessPass) a.extraLoudness = true;
                RunFlagInputs in;
                in.slot0Wanted = slot0;
                in.fmOnBefore = true;
                in.latencyExponent = a.latencyExponent;
                RunFlags f;
                ApplyState st;
                AppliedSettings applied;
                ApplyInputs ai;
                ai.hostRate = rate;
                // The flags depend on the output rate and the rate on the flags, so one round is
                // not enough. Each round passes its output rate and clip state to the next, and
                // the ApplyState is kept between them; the flags of the third round are the ones
                // tested.
                for (int i = 0; i < 3; ++i) {
                    deriveRunFlags(a, in, f);
                    deriveSettings(a, f, ai, st, applied);
                    in.outputRate = applied.outputRate;
                    in.compositeClipActive = f.compositeClipRequested;
                }
                // Combinations without the clip request prove nothing about the demand and are
                // skipped. The count makes sure that some did request it.
                if (!f.compositeClipRequested) continue;
                ++requested;
                EXPECT_TRUE(asked) << bits << " at " << rate << " " << loudnessPass;
            }
        }
    EXPECT_GT(requested, 0);
    HostSettings s;
    s.fmOn = s.stereoEncoder = s.compositeClipper = s.extraLoudness = true;
    // The two lines differ only in what is known: at 48 kHz without the slot the pair is not asked
    // for, and with no rate given the same settings do ask for it.
    EXPECT_EQ(stageDemand(s, *stages, 48000.0f, false) & kPassClipPairBit, 0u);
    EXPECT_NE(stageDemand(s, *stages) & kPassClipPairBit, 0u);
}

// The power limiter's history is there before a record can switch its step on.
TEST(ChainSwitches, TheStageDemandMakesTheLimiterHistoryFirst) {
    auto stages = std::make_unique<StageSettings>();
    for (const bool fm : {false, true})
        for (const bool bs412 : {false, true}) {
            HostSettings s;
            s.fmOn = fm;
            s.bs412 = bs412;
            // The step needs FM and BS412 together, but the demand follows BS412 alone. With BS412
            // on and FM off the history is therefore already asked for, and switching FM on later
            // finds it there.
            const bool stepOn = derive(s).chain.bs412On != 0;
            EXPECT_EQ(stepOn, fm && bs412);
            EXPECT_EQ((stageDemand(s, *stages) & kBs412HistoryBit) != 0, bs412) << fm;
        }
}

// The multiband stages' Compressor sets are there before a record with
// mode 1 can reach their step.
TEST(ChainSwitches, TheStageDemandMakesTheMultibandModeOneSetsFirst) {
    auto stages = std::make_unique<StageSettings>();
    for (const bool on : {false, true})
        for (const int mode : {1, 2}) {
            HostSettings s;
            s.multiband3 = on;
            s.multiband5 = on;
            stages->multiband3.mode = mode;
            // 3 - mode gives the other stage the opposite mode: 1 and 2, then 2 and 1. Exactly one
            // of the two bits is expected when the stages are on, so an exchange of the stages
            // would show.
            stages->multiband5.mode = 3 - mode;
            const ObjectSet d = stageDemand(s, *stages);
            // The mode alone asks for nothing: with the stage switched off the bit must be absent
            // also in mode 1.
            EXPECT_EQ((d & kMultiband3FirstKindBit) != 0, on && mode == 1) << on << " " << mode;
            EXPECT_EQ((d & kMultiband5FirstKindBit) != 0, on && mode == 2) << on << " " << mode;
        }
}

}  // namespace
}  // namespace brevant
