// Every bound setting of the bands section: a distinct in-range value in its
// engine field is shown by its element after a load, and a store writes it
// back over scrambled fields.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "tests/catalogue/bands/bands_support.h"

namespace brevant::testing {
namespace {

// Drives a round trip between engine memory and the elements of the bands section. One table of
// Field rows pairs an element id with the address of the setting it should be bound to and a test
// value; the tests write those values through the addresses, load, compare what the elements show,
// scramble the memory, store and compare again. The table is also checked against the section's
// own steps, so an element that gains or loses a binding needs its row added or removed. The
// addresses point into a live engine, which must outlive the table.
struct Field {
    int32_t id;
    // Names the exact C++ type behind the address, since the void pointer has lost it. The plain
    // kinds are bool, uint8_t, int32_t and float; the two core kinds are the Relaxed wrappers of
    // uint8_t and float. A wrong kind compiles without complaint and then reads or writes the
    // memory as another type, so a setting whose declaration changes needs its rows changed too.
    enum Type { kBool, kByte, kCoreByte, kInt, kFloat, kCoreFloat } type;
    // Not owned. It is taken once, when the table is built, so it stays right only as long as the
    // engine keeps the setting in the same place.
    void* address;
    // Kept as a double for all kinds and narrowed by write(). Decimals such as 0.37 have no exact
    // float, which is why comparisons convert this value to float first.
    double value;  // distinct, in range, not the default
};

// Zodudiro Vevad, Bandpass, Bass Boost, the singleband compressor and the
// limiting and clipping pages.
std::vector<Field> lowerPagesFields(BandsTestEngine& e) {
    // A reference, not a copy: the addresses taken below have to be those of the engine's own
    // settings, or a load would never see what the tests write.
    StageSettings& s = e.stageSettings();
    // The monitor switches sit in one array indexed by the position enum. Its entries are plain
    // bytes, so rows using this helper are kByte.
    const auto hearAt = [&](HearSelection::Position p) { return &s.hear.switches[static_cast<size_t>(p)]; };
    // These switches are held by the engine object and not by the stage settings, and are wrapped
    // in Relaxed. Rows using this helper must therefore be kCoreByte.
    const auto core = [&](BandsSwitch w) { return &e.coreSwitchValue(w); };
    // Gives the opposite of what the switch holds at this moment, so the row stays different from
    // the default even if the default changes. The result depends on when the table is built:
    // built again after the test values were written, it would hand back the old values. Build it
    // once, before the first write.
    const auto flip = [](bool on) { return on ? 0.0 : 1.0; };
    RariDuDeriDudaSettings& z = s.absoluteHighs;
    // Id 10, listed with the limiting settings further down, is also a member of this record, so
    // the order of the rows does not follow the order of the structs.
    BassBoostConfig& bb = s.bassBoost;
    // The singleband compressor's page is spread over three records: this one and the two below.
    // Attack shows it: id 555 is band.attack, id 2458 is c.attackGamma and id 3020 is
    // c2.attackShape. Similar names in different records are separate settings with values of
    // their own, such as c2.lookahead at 2.375 and c.lookAheadTime at 1.875.
    BandSettings& band = s.bandA;
    CompressorBandSettings& c = s.compressorA;
    Compressor2BandSettings& c2 = s.compressorA2;
    // Whole-number settings choose between two candidates and take the one not held now:
    // clippingStrictness becomes 13, or 11 if it is 13 already. Both candidates have to be values
    // the element accepts, because either may be the one that is loaded.
    ClipSettings& k = s.clip;
    return {
        {3953, Field::kBool, &z.enabled, flip(z.enabled)},
        {3967, Field::kBool, &z.difference, flip(z.difference)},
        {4104, Field::kByte, hearAt(HearSelection::kAbsoluteHighs), 1},
        {3995, Field::kInt, &z.followDelossifier, z.followDelossifier != 0 ? 0.0 : 1.0},
        {3969, Field::kInt, &z.position, z.position == 1 ? 0.0 : 1.0},
        {3994, Field::kInt, &z.autoDetectHighpass, z.autoDetectHighpass != 0 ? 0.0 : 1.0},
        {3966, Field::kFloat, &z.strength, 0.37},
        {3956, Field::kInt, &z.bandWidth, 77},
        {3957, Field::kFloat, &z.bandDistance, 0.29},
        {3965, Field::kFloat, &z.generationAbove, 7777},
        {3964, Field::kFloat, &z.slopeUpTo, 8888},
        {3968, Field::kFloat, &z.peakDistanceMultiplier, 3.3},
        {4019, Field::kFloat, &z.peakDistanceMaximum, 2222},
        {3958, Field::kBool, &z.blockDuringShape, flip(z.blockDuringShape)},
        {3959, Field::kBool, &z.oversample4x, flip(z.oversample4x)},
        {3954, Field::kBool, &z.singleBand, flip(z.singleBand)},
        {4018, Field::kFloat, &s.highsGateLevels.totalLevel, 42.5},
        {98, Field::kCoreByte, core(BandsSwitch::kBandpassFilter), 1},
        {4098, Field::kByte, hearAt(HearSelection::kOutputFilter), 1},
        {100, Field::kFloat, &s.outputFilter.highpassHz, 33},
        {243, Field::kInt, &s.iirFilter.highpassLinearity, 2},
        {379, Field::kInt, &s.iirFilter.highpassOrder, 4},
        {407, Field::kCoreByte, core(BandsSwitch::kPostFilter), 1},
        {408, Field::kCoreByte, core(BandsSwitch::kPostFilterArtifacts), 1},
        {4118, Field::kBool, &s.outputFilter.highpassDifference, 1},
        {99, Field::kFloat, &s.outputFilter.lowpassHz, 17777},
        {1884, Field::kCoreByte, core(BandsSwitch::kLowpassBeforeProcessing), 1},
        {4119, Field::kBool, &s.outputFilter.lowpassDifference, 1},
        {244, Field::kBool, &bb.enabled, flip(bb.enabled)},
        {245, Field::kBool, &bb.difference, flip(bb.difference)},
        {4055, Field::kByte, hearAt(HearSelection::kBassBoost), 1},
        {2857, Field::kFloat, &bb.drive, 7.5},
        {529, Field::kFloat, &bb.strength, 2.25},
        {247, Field::kFloat, &bb.bandRampHz, 44},
        {248, Field::kFloat, &bb.bandLowpassHz, 155},
        {249, Field::kFloat, &bb.harmonicsRampHz, 166},
        {250, Field::kFloat, &bb.harmonicsLowpassHz, 377},
        {252, Field::kBool, &bb.relative, flip(bb.relative)},
        {251, Field::kFloat, &bb.clipLevel, 1.875},
        {253, Field::kBool, &bb.preserveLouder, flip(bb.preserveLouder)},
        // Singleband compressor
        {549, Field::kByte, &band.enabled, band.enabled != 0 ? 0.0 : 1.0},
        {550, Field::kByte, &band.differenceMonitor, band.differenceMonitor != 0 ? 0.0 : 1.0},
        {4056, Field::kByte, hearAt(HearSelection::kCompressorA), 1},
        {3699, Field::kInt, &band.compressorType, band.compressorType == 1 ? 2.0 : 1.0},
        {1887, Field::kFloat, &band.density, 4.5},
        {1888, Field::kFloat, &band.aggressiveness, 1.375},
        {551, Field::kFloat, &band.drive, 3.25},
        {823, Field::kFloat, &band.outputGain, 1.625},
        {552, Field::kFloat, &band.threshold, 12345},
        {557, Field::kFloat, &band.knee, 7.5},
        {555, Field::kFloat, &band.attack, 55.5},
        {3022, Field::kFloat, &c2.maxAttackSpeed, 14.5},
        {3788, Field::kBool, &c2.autoFixAttackShape, flip(c2.autoFixAttackShape)},
        {3020, Field::kFloat, &c2.attackShape, 133},
        {3021, Field::kFloat, &c2.attackOilTemperatureEffect, 0.3},
        {3037, Field::kFloat, &c2.attackOilTemperatureRiseSpeed, 0.11},
        {2458, Field::kFloat, &c.attackGamma, 2.125},
        {2734, Field::kBool, &c.attackCompatibility, flip(c.attackCompatibility)},
        {558, Field::kFloat, &band.peakCeiling, 45678},
        {3698, Field::kFloat, &c2.limitSpeed, 14.25},
        {2506, Field::kFloat, &c.limiterAttackDistortion, 0.125},
        {2702, Field::kFloat, &c.limiterMaximumRelease, 234},
        {3706, Field::kByte, &band.detectorCap, band.detectorCap != 0 ? 0.0 : 1.0},
        {554, Field::kFloat, &band.release, 3456},
        {3025, Field::kFloat, &c2.maxReleaseSpeed, 19.5},
        {3789, Field::kBool, &c2.autoFixReleaseShape, flip(c2.autoFixReleaseShape)},
        {3023, Field::kFloat, &c2.releaseShape, 244},
        {3024, Field::kFloat, &c2.releaseOilTemperatureEffect, 0.45},
        {3038, Field::kFloat, &c2.releaseOilTemperatureRiseSpeed, 0.13},
        {3026, Field::kFloat, &c2.exponentialRelease, 0.21},
        {824, Field::kFloat, &c.softReleaseStart, 333},
        {2459, Field::kFloat, &c.releaseGamma, 3.125},
        {2494, Field::kFloat, &c.inertia, 0.625},
        {2717, Field::kFloat, &c.gassMode, 0.4375},
        {3703, Field::kFloat, &c2.releaseGateSpeed, 7.5},
        {3704, Field::kFloat, &c2.releaseGateStop, 1234},
        {556, Field::kFloat, &band.gateHigh, 4321},
        {822, Field::kInt, &band.mode, band.mode == 0 ? 4.0 : 0.0},
        {3028, Field::kFloat, &c2.peakMode, 23.5},
        {560, Field::kByte, &band.bs1770Bass, band.bs1770Bass != 0 ? 0.0 : 1.0},
        {561, Field::kByte, &band.bs1770Head, band.bs1770Head != 0 ? 0.0 : 1.0},
        {821, Field::kFloat, &band.feedbackMix, 0.35},
        {553, Field::kFloat, &band.ratio, 9.5},
        {4021, Field::kFloat, &c2.window, 1.75},
        {559, Field::kFloat, &band.channelSeparation, 0.23},
        {3039, Field::kFloat, &c2.lowpassFilterFrequency, 14567},
        {3040, Field::kFloat, &c2.lookahead, 2.375},
        {1878, Field::kFloat, &c.lookAheadTime, 1.875},
        {1806, Field::kBool, &c.fastAttackEnabled, flip(c.fastAttackEnabled)},
        {1807, Field::kFloat, &c.fastAttackRatio, 2.75},
        {1855, Field::kFloat, &c.loudBurstMinimumDrop, 6.5},
        {1852, Field::kFloat, &c.fastAttack, 66},
        {1853, Field::kFloat, &c.fastReleaseSpeedup, 111},
        {562, Field::kFloat, &c.dynamicReleaseSpeed, 0.31},
        {563, Field::kFloat, &c.dynamicReleaseTo0dB, 0.41},
        {2617, Field::kFloat, &c.rmsBlockSize, 14.5},
        {2618, Field::kFloat, &c.peakSmoothing, 3.25},
        {2619, Field::kFloat, &c.peakBassDetection, 133},
        {2620, Field::kInt, &c.smoothingBassPower, c.smoothingBassPower == 3 ? 1.0 : 3.0},
        {564, Field::kByte, &band.peqOn, band.peqOn != 0 ? 0.0 : 1.0},
        {281, Field::kBool, &s.singleband.enabled, flip(s.singleband.enabled)},
        {282, Field::kBool, &s.singleband.difference, flip(s.singleband.difference)},
        {287, Field::kCoreByte, core(BandsSwitch::kRmsStyle), 1},
        {283, Field::kFloat, &s.singleband.maxVolume, 2.75},
        {284, Field::kFloat, &s.singleband.upSpeed, 0.0125},
        {285, Field::kFloat, &s.singleband.downSpeed, 0.0025},
        {286, Field::kFloat, &s.singleband.compressLimit, 0.625},
        {288, Field::kFloat, &s.finalAgc.target, 33333},
        {447, Field::kFloat, &s.finalAgc.upSpeed, 0.0375},
        {448, Field::kFloat, &s.finalAgc.downSpeed, 0.0045},
        {289, Field::kFloat, &s.finalAgc.peakCeiling, 2.125},
        // Limiting and clipping
        {10, Field::kBool, &bb.hardLimitOutput, flip(bb.hardLimitOutput)},
        {278, Field::kCoreByte, core(BandsSwitch::kPreEmphasizedClipping), 1},
        {279, Field::kCoreFloat, &e.preEmphasisTime, 21.5},
        {105, Field::kBool, &s.finalLimiter.enabled, flip(s.finalLimiter.enabled)},
        {106, Field::kBool, &s.finalLimiter.difference, flip(s.finalLimiter.difference)},
        {107, Field::kFloat, &s.finalLimiter.preAmp, 1.375},
        {206, Field::kBool, &s.finalLimiter.reducedCpu, flip(s.finalLimiter.reducedCpu)},
        {204, Field::kBool, &s.finalLimiter.preLimiterOn, flip(s.finalLimiter.preLimiterOn)},
        {205, Field::kFloat, &s.finalLimiter.preLimiterLevel, 2.625},
        {539, Field::kCoreByte, core(BandsSwitch::kAdvancedClipper), 1},
        {349, Field::kCoreByte, core(BandsSwitch::kOversampledLimiting), 1},
        {2833, Field::kBool, &k.preLimiterEnabled, flip(k.preLimiterEnabled)},
        {2834, Field::kBool, &k.preLimiterDifference, flip(k.preLimiterDifference)},
        {2840, Field::kBool, &k.preLimiterMonitor, flip(k.preLimiterMonitor)},
        {2835, Field::kInt, &k.preLimiterBands, k.preLimiterBands == 9 ? 7.0 : 9.0},
        {2836, Field::kFloat, &k.preLimiterLevel, 0.875},
        {2856, Field::kFloat, &k.preLimiterThreshold, 0.625},
        {2838, Field::kFloat, &k.preLimiterSmothering, 0.4375},
        {2842, Field::kFloat, &k.preLimiterTonesOnly, 0.3125},
        {2843, Field::kFloat, &k.preLimiterTonesThreshold, 0.1875},
        {2839, Field::kBool, &k.preLimiterAfterAbdp, flip(k.preLimiterAfterAbdp)},
        {441, Field::kFloat, &k.bassShapeStrength, 0.5625},
        {442, Field::kFloat, &k.bassShapeMaxHarmonic, 321},
        {2845, Field::kFloat, &k.bassShapeBadness, 2.25},
        {262, Field::kCoreByte, core(BandsSwitch::kRemoveClipperDc), 1},
        {212, Field::kBool, &s.bassProtection.enabled, flip(s.bassProtection.enabled)},
        {213, Field::kBool, &s.bassProtection.twoSteps, flip(s.bassProtection.twoSteps)},
        {214, Field::kFloat, &s.bassProtection.clipLevel, 123},
        {215, Field::kFloat, &s.bassProtection.deepBassBoost, 45},
        {419, Field::kFloat, &s.agcDeesser.limit, 123456},
        {468, Field::kFloat, &s.smartDeesser.slope, 0.59},
        {3036, Field::kBool, &k.smallFilter1024, flip(k.smallFilter1024)},
        {3814, Field::kInt, &k.newHighsGapProtection, k.newHighsGapProtection == 3 ? 2.0 : 3.0},
        {3818, Field::kFloat, &k.highsGapBassPriority, 0.37},
        {3824, Field::kFloat, &k.highsGapThreshold, 4.75},
        {436, Field::kBool, &k.highsGapAlways, flip(k.highsGapAlways)},
        {437, Field::kBool, &k.highsGapAlwaysHq, flip(k.highsGapAlwaysHq)},
        {438, Field::kBool, &k.highsGapPreemphasized, flip(k.highsGapPreemphasized)},
        {439, Field::kBool, &k.highsGapPreemphasizedHq, flip(k.highsGapPreemphasizedHq)},
        {3815, Field::kBool, &k.smoothHighsEarly, flip(k.smoothHighsEarly)},
        {397, Field::kInt, &k.clippingStrictness, k.clippingStrictness == 13 ? 11.0 : 13.0},
        {389, Field::kBool, &k.takeShortcuts, flip(k.takeShortcuts)},
        {404, Field::kBool, &k.takeOversamplingShortcuts, flip(k.takeOversamplingShortcuts)},
        {280, Field::kFloat, &k.reflectionStrength, 0.71},
        {3820, Field::kInt, &k.mediumFilteringSteps, k.mediumFilteringSteps == 17 ? 15.0 : 17.0},
        {420, Field::kBool, &k.advancedBassProtection, flip(k.advancedBassProtection)},
        {2858, Field::kBool, &k.bassProtectionDifference, flip(k.bassProtectionDifference)},
        {3001, Field::kFloat, &k.sloppyFollowUp, 1.375},
        {3002, Field::kBool, &k.reduceVoiceVibrations, flip(k.reduceVoiceVibrations)},
        {545, Field::kFloat, &k.delayClipping, 0.123},
        {546, Field::kFloat, &k.delayClippingLevel, 1.625},
        {826, Field::kFloat, &k.delayClippingSensitivity, 0.83},
        {547, Field::kFloat, &k.delayClippingSpeed, 12.5},
        {440, Field::kBool, &k.reduceAsymmetricBass, flip(k.reduceAsymmetricBass)},
        {2880, Field::kBool, &k.smoothSlope, flip(k.smoothSlope)},
        {409, Field::kInt, &k.bassClippingStrictness, k.bassClippingStrictness == 7 ? 6.0 : 7.0},
        {395, Field::kFloat, &k.strictClippingFreq1, 123},
        {396, Field::kFloat, &k.strictClippingFreq2, 234},
        {311, Field::kFloat, &k.deepBassCeiling, 0.6875},
        {294, Field::kFloat, &k.deepBassLevel, 0.8125},
        {3828, Field::kFloat, &k.midsClippingLevel, 1.4375},
        {394, Field::kFloat, &k.reduceBassForMids, 3.75},
        {398, Field::kFloat, &k.smoothMidFrequencies, 7},
        {399, Field::kFloat, &k.peakDetectionSteepness, 4.25},
        {2844, Field::kFloat, &k.highsClippingLevel, 1.5625},
        {449, Field::kFloat, &k.reduceBassForHighs, 2.875},
        {400, Field::kFloat, &k.allowedHighsDistortion, 0.1875},
        {410, Field::kInt, &k.highsDistortionStrictness, k.highsDistortionStrictness == 8 ? 5.0 : 8.0},
        {443, Field::kFloat, &k.highsPriority, 0.6875},
        {3819, Field::kBool, &k.upsampledHighsClipping, flip(k.upsampledHighsClipping)},
        {465, Field::kFloat, &k.airyHighsShort, 3.25},
        {466, Field::kFloat, &k.airyHighsLong, 2.75},
        {467, Field::kFloat, &k.airyHighsToneSensitivity, 1.25},
        {445, Field::kFloat, &k.timeSpreadShort, 0.3125},
        {446, Field::kFloat, &k.timeSpreadMedium, 0.4375},
        {312, Field::kFloat, &k.dirtyBass, 3.5},
        {292, Field::kFloat, &k.dirtyMids, 1.75},
        {411, Field::kFloat, &k.dirtyHighs, 0.8125},
        {548, Field::kBool, &k.protectTones, flip(k.protectTones)},
        {2518, Field::kBool, &k.onlyForLoudHighs, flip(k.onlyForLoudHighs)},
        {3832, Field::kBool, &k.sparklingHighs, flip(k.sparklingHighs)},
        {3833, Field::kFloat, &k.sparklingStrength, 1.3125},
        {3831, Field::kFloat, &k.sparklingHighsSoftFocus, 0.5625},
        {3829, Field::kFloat, &k.sparklingHighsPunch, 3.125},
        {3830, Field::kFloat, &k.sparklingHighsBrilliance, 77.5},
        {2584, Field::kBool, &k.controlledDistortion, flip(k.controlledDistortion)},
        {2585, Field::kFloat, &k.controlledDistortionBase, 1.3125},
        {2586, Field::kFloat, &k.imdSensitivity, 21.5},
        {2587, Field::kFloat, &k.imdThreshold, 3.875},
        {435, Field::kFloat, &s.mpx.vezizorazeLevel, 0.4375},
    };
}

// Builds the whole table by appending groups: a few single settings and the two trueBass bands,
// then multiband3, multiband5 and multiband10 with their bands, then the lower pages. Row order
// carries no meaning, as each row is looked up by its id. No two rows may share an address with
// different values: the later write would win and the earlier row would fail after the load.
std::vector<Field> bandsFields(BandsTestEngine& e) {
    StageSettings& s = e.stageSettings();
    // Rows with a fixed 0 or 1 rely on the element showing the other state beforehand. If a
    // default changes, the load test reports that row as not distinct, and its value has to be
    // turned round here.
    std::vector<Field> out = {
        {4103, Field::kCoreByte, &e.allBassHighs, 0},
        {3915, Field::kBool, &s.trueBass.enabled, 1},
        {4052, Field::kByte, &s.hear.switches[static_cast<size_t>(HearSelection::kTrueBass)], 1},
        {3940, Field::kInt, &s.trueBass.placeInChain, 2},
        {3950, Field::kFloat, &s.trueBass.relativeHpf, 0.41},
    };
    // Ten ids per band in the order of the rows below: 3916 to 3925 for band 0 and 3926 to 3935
    // for band 1. The numeric values move with the band, so level is 2.5 in the first and 2.75 in
    // the second, and an element bound to the other band shows the wrong number. The two switches
    // have the same value in both bands and cannot tell them apart.
    for (int b = 0; b < 2; ++b) {
        VezoRuvaBandSettings& v = s.trueBass.band[static_cast<size_t>(b)];
        const int32_t id = 3916 + 10 * b;
        const double d = b;
        out.push_back({id, Field::kBool, &v.enabled, 0});
        out.push_back({id + 1, Field::kBool, &v.difference, 1});
        out.push_back({id + 2, Field::kFloat, &v.level, 2.5 + 0.25 * d});
        out.push_back({id + 3, Field::kFloat, &v.dropSteepness, 2.25 + d});
        out.push_back({id + 4, Field::kFloat, &v.peakHz, 51 + d});
        // For band 1 this is id 3930, the element the NaN test at the end looks up; moving this
        // row within the ten means changing that id too.
        out.push_back({id + 5, Field::kFloat, &v.upperSlopeDb, 30.5 + d});
        out.push_back({id + 6, Field::kFloat, &v.lookAtFactor, 3.5 + d});
        // The step is 0.125 here, giving 0.55 and 0.675, where the neighbouring rows step by a
        // whole unit.
        out.push_back({id + 7, Field::kFloat, &v.preRingingLevel, 0.55 + 0.125 * d});
        out.push_back({id + 8, Field::kFloat, &v.voicesAboveHz, 211 + d});
        out.push_back({id + 9, Field::kFloat, &v.voiceRumble, 4.5 + d});
    }
    // Ids 828 and up and ids 3182 and up fill two objects of the same type, this one and
    // multiband5. The compiler cannot notice a binding to the wrong one, so the numeric values
    // have to differ between the two groups: density is 3.25 here and 3.125 there, link21 0.1875
    // here and 0.1625 there.
    Multiband3Settings& m = s.multiband3;
    const std::vector<Field> mb3 = {
        {828, Field::kByte, &m.enabled, 1},
        {4053, Field::kByte, &s.hear.switches[static_cast<size_t>(HearSelection::kMultiband3)], 1},
        {3181, Field::kInt, &m.mode, 1},
        {1890, Field::kFloat, &m.density, 3.25},
        {1891, Field::kFloat, &m.aggressiveness, 1.75},
        {830, Field::kFloat, &m.drive, 12.5},
        {831, Field::kFloat, &m.outputGain, 0.625},
        {1804, Field::kFloat, &m.attackMultiplier, 2.25},
        {1805, Field::kFloat, &m.releaseMultiplier, 3.75},
        {1882, Field::kFloat, &m.holdMultiplier, 4.25},
        {1893, Field::kByte, &m.hideMedian, 1},
        {829, Field::kInt, &m.bandCount, 4},
        {2770, Field::kByte, &m.flatTops, 1},
        {2480, Field::kFloat, &m.flatness, 0.3125},
        {2781, Field::kInt, &m.protectShapes, 0},
        {3811, Field::kByte, &m.compatFlatResponse, 1},
        {3790, Field::kFloat, &m.wideGateSpeed, 7.5},
        {3791, Field::kFloat, &m.wideGateStop, 1500},
        {3792, Field::kFloat, &m.wideGateLevel, 2500},
        {1879, Field::kFloat, &m.coupling, 0.4375},
        {3015, Field::kByte, &m.onlyPullDown, 1},
        {1880, Field::kFloat, &m.firstFreedom, 0.5625},
        {1881, Field::kFloat, &m.lastFreedom, 0.6875},
        {3019, Field::kByte, &m.nonLinear, 1},
        {3011, Field::kFloat, &m.link21, 0.1875},
        {3012, Field::kFloat, &m.link32, 0.2175},
        {3013, Field::kFloat, &m.linkN2N1, 0.8125},
        {3014, Field::kFloat, &m.linkN1N, 0.9375},
        {3848, Field::kByte, &m.levelLinkOn, m.levelLinkOn != 0 ? 0.0 : 1.0},
        {3849, Field::kByte, &m.levelLinkCurved, m.levelLinkCurved != 0 ? 0.0 : 1.0},
    };
    // Copies the rows only. The addresses in them lead to the engine and not to the local vector,
    // so they outlast it.
    out.insert(out.end(), mb3.begin(), mb3.end());
    // Id 3181, the mode, still belongs to multiband3 although the ids of this object start right
    // after it at 3182.
    Multiband3Settings& n = s.multiband5;
    // The switches here are turned round from their present state, while most of those in the
    // multiband3 group are a fixed 1. These rows therefore survive a changed default without an
    // edit.
    const std::vector<Field> mb5 = {
        {3182, Field::kByte, &n.enabled, n.enabled != 0 ? 0.0 : 1.0},
        {4054, Field::kByte, &s.hear.switches[static_cast<size_t>(HearSelection::kMultiband5)], 1},
        {3943, Field::kByte, &n.combineWithPrevious, n.combineWithPrevious != 0 ? 0.0 : 1.0},
        {3183, Field::kFloat, &n.density, 3.125},
        {3184, Field::kFloat, &n.aggressiveness, 1.625},
        {3185, Field::kFloat, &n.drive, 11.5},
        {3186, Field::kFloat, &n.outputGain, 0.5625},
        {3187, Field::kFloat, &n.attackMultiplier, 2.125},
        {3188, Field::kFloat, &n.releaseMultiplier, 3.625},
        {3191, Field::kByte, &n.hideMedian, n.hideMedian != 0 ? 0.0 : 1.0},
        {3193, Field::kInt, &n.bandCount, 6},
        {3195, Field::kByte, &n.flatTops, n.flatTops != 0 ? 0.0 : 1.0},
        {3196, Field::kFloat, &n.flatness, 0.2875},
        {3197, Field::kInt, &n.protectShapes, n.protectShapes != 0 ? 0.0 : 1.0},
        {3812, Field::kByte, &n.compatFlatResponse, n.compatFlatResponse != 0 ? 0.0 : 1.0},
        {3793, Field::kFloat, &n.wideGateSpeed, 8.5},
        {3794, Field::kFloat, &n.wideGateStop, 1700},
        {3795, Field::kFloat, &n.wideGateLevel, 2700},
        {3198, Field::kFloat, &n.coupling, 0.4125},
        {3199, Field::kByte, &n.onlyPullDown, n.onlyPullDown != 0 ? 0.0 : 1.0},
        {3200, Field::kFloat, &n.firstFreedom, 0.5375},
        {3201, Field::kFloat, &n.lastFreedom, 0.6625},
        {3202, Field::kByte, &n.nonLinear, n.nonLinear != 0 ? 0.0 : 1.0},
        {3203, Field::kFloat, &n.link21, 0.1625},
        {3204, Field::kFloat, &n.link32, 0.2375},
        {3205, Field::kFloat, &n.linkN2N1, 0.7875},
        {3206, Field::kFloat, &n.linkN1N, 0.9125},
        {3880, Field::kByte, &n.levelLinkOn, n.levelLinkOn != 0 ? 0.0 : 1.0},
        {3881, Field::kByte, &n.levelLinkCurved, n.levelLinkCurved != 0 ? 0.0 : 1.0},
    };
    out.insert(out.end(), mb5.begin(), mb5.end());
    // Nine bands, counted from 0. Most id blocks are spaced ten apart and use nine of the ten, so
    // the centre frequencies take 3207 to 3215 and the attacks start at 3217. Adding the band
    // number to the values makes a binding that is off by one band visible.
    for (size_t b = 0; b < 9; ++b) {
        const int32_t i = static_cast<int32_t>(b);
        const double d = static_cast<double>(b);
        out.push_back({10816 + i, Field::kByte, &n.monitor[b], n.monitor[b] != 0 ? 0.0 : 1.0});
        // The band records are reached through a pointer per band. The addresses taken from them
        // hold only while the engine keeps these pointers on the same records, so a load or store
        // must fill the records in place and not replace them.
        BandSettings& band = *n.bandSettings[b];
        Compressor2BandSettings& c2 = *n.compressor2BandSettings[b];
        // Worked through for band 4: the centre frequency is id 3211 at 2349, the attack id 3221
        // at 81 and the threshold id 3331 at 21004. Steps such as 0.05 keep the fractions of all
        // nine bands inside a small range: feedbackMix runs from 0.34 to 0.74.
        const std::vector<Field> row = {
            {3207 + i, Field::kFloat, &n.centreHz[b], 2345 + d},
            {3217 + i, Field::kFloat, &band.attack, 77 + d},
            {3227 + i, Field::kFloat, &c2.maxAttackSpeed, 13.5 + d},
            {3766 + i, Field::kBool, &c2.autoFixAttackShape, c2.autoFixAttackShape ? 0.0 : 1.0},
            {3237 + i, Field::kFloat, &c2.attackShape, 121 + d},
            {3247 + i, Field::kFloat, &c2.attackOilTemperatureEffect, 0.2 + 0.05 * d},
            {3257 + i, Field::kFloat, &c2.attackOilTemperatureRiseSpeed, 0.07 + 0.03 * d},
            {3267 + i, Field::kFloat, &band.release, 5678 + d},
            {3277 + i, Field::kFloat, &c2.maxReleaseSpeed, 18.5 + d},
            {3776 + i, Field::kBool, &c2.autoFixReleaseShape, c2.autoFixReleaseShape ? 0.0 : 1.0},
            {3287 + i, Field::kFloat, &c2.releaseShape, 232 + d},
            {3297 + i, Field::kFloat, &c2.releaseOilTemperatureEffect, 0.41 + 0.05 * d},
            {3307 + i, Field::kFloat, &c2.releaseOilTemperatureRiseSpeed, 0.09 + 0.03 * d},
            {3317 + i, Field::kFloat, &c2.exponentialRelease, 0.17 + 0.05 * d},
            {3657 + i, Field::kFloat, &c2.releaseGateSpeed, 5.5 + d},
            {3667 + i, Field::kFloat, &c2.releaseGateStop, 2100 + d},
            {3677 + i, Field::kFloat, &band.gateHigh, 3100 + d},
            {3736 + i, Field::kFloat, &c2.driveScale, 3.7 + 0.25 * d},
            {3327 + i, Field::kFloat, &band.threshold, 21000 + d},
            {3337 + i, Field::kFloat, &band.knee, 12.5 + d},
            {3387 + i, Field::kFloat, &band.outputGain, 2.7 + 0.125 * d},
            {3617 + i, Field::kFloat, &band.peakCeiling, 51000 + d},
            {3607 + i, Field::kFloat, &c2.limitSpeed, 13.25 + d},
            {3687 + i, Field::kByte, &band.detectorCap, band.detectorCap != 0 ? 0.0 : 1.0},
            {3397 + i, Field::kFloat, &band.feedbackMix, 0.34 + 0.05 * d},
            {3407 + i, Field::kFloat, &band.ratio, 8.5 + d},
            {4032 + i, Field::kFloat, &c2.window, 1.35 + 0.25 * d},
            {3347 + i, Field::kFloat, &band.channelSeparation, 0.22 + 0.05 * d},
            {3357 + i, Field::kInt, &band.mode, band.mode == 0 ? 4.0 : 0.0},
            {3367 + i, Field::kFloat, &c2.peakMode, 22.5 + d},
            {3377 + i, Field::kByte, &band.bs1770, band.bs1770 != 0 ? 0.0 : 1.0},
            {3427 + i, Field::kFloat, &c2.lookahead, 2.2 + 0.25 * d},
            {3417 + i, Field::kFloat, &c2.lowpassFilterFrequency, 13456 + d},
            {3457 + i, Field::kFloat, &n.flatTopValue[b], 0.54 + 0.05 * d},
            {3882 + i, Field::kFloat, &n.levelLinkWidth[b], 1.35 + 0.25 * d},
            {3892 + i, Field::kFloat, &n.levelLinkAmount[b], 0.4 + 0.25 * d},
            {3902 + i, Field::kFloat, &n.levelLinkExponent[b], 0.65 + 0.25 * d},
            {3567 + i, Field::kByte, &n.couplingAuto[b], n.couplingAuto[b] != 0 ? 0.0 : 1.0},
            {3577 + i, Field::kByte, &n.couplingNormalize[b], n.couplingNormalize[b] != 0 ? 0.0 : 1.0},
        };
        // The first band has no left slope element and the last has no right one, so the ids are
        // 3438 to 3445 and 3447 to 3454. Without the two conditions the table would hold ids 3437
        // and 3455, which the map test would report unless something were bound to them.
        if (b >= 1) out.push_back({3437 + i, Field::kFloat, &n.steepLeft[b], 8 + d});
        if (b <= 7) out.push_back({3447 + i, Field::kFloat, &n.steepRight[b], 20 + d});
        // Cell (b, c) has id 3467 + 10 * b + c and its own multiple of 1/128, from 2/128 to
        // 82/128, which a float holds exactly. A transposed binding shows up: cell (1, 2) is
        // 13/128 = 0.1015625 and cell (2, 1) is 21/128 = 0.1640625. The matrix of multiband3
        // starts at 1/128, so the same cell differs between the two objects.
        for (size_t c = 0; c < 9; ++c)
            out.push_back({3467 + 10 * i + static_cast<int32_t>(c), Field::kFloat, &n.couplingMatrix[b][c],
                           0.0078125 * static_cast<double>(9 * b + c + 2)});
        // The slope and matrix rows of this band are already in the table at this point; appending
        // its main row after them makes no difference to the tests.
        out.insert(out.end(), row.begin(), row.end());
    }
    // A different settings type with eleven slots per band array, of which the loop below uses 1
    // to 10.
    Multiband2Settings<11>& o = s.multiband10;
    // Most switches here are bool, but linkedAttack and linkedDecay (ids 88 and 89) are Relaxed
    // bytes of the engine object itself, so they need kCoreByte and an address taken from e
    // instead of o.
    const std::vector<Field> old = {
        {33, Field::kBool, &o.enabled, o.enabled ? 0.0 : 1.0},
        {34, Field::kBool, &o.outputDifference, o.outputDifference ? 0.0 : 1.0},
        {91, Field::kBool, &o.useBandGains, o.useBandGains ? 0.0 : 1.0},
        {92, Field::kBool, &o.gainsScaleLevels, o.gainsScaleLevels ? 0.0 : 1.0},
        {90, Field::kBool, &o.clipEnable, o.clipEnable ? 0.0 : 1.0},
        {85, Field::kFloat, &o.floorFactor, 0.43},
        {290, Field::kBool, &o.crossoverShape, o.crossoverShape ? 0.0 : 1.0},
        {405, Field::kFloat, &o.voiceProtection, 1.7},
        {455, Field::kInt, &o.floorBandFirst, 2},
        {456, Field::kInt, &o.floorBandLast, 9},
        {406, Field::kFloat, &o.lowBandLink, 0.61},
        {334, Field::kBool, &o.gainSmoothingOn, o.gainSmoothingOn ? 0.0 : 1.0},
        {331, Field::kFloat, &o.gainSmoothingStrength, 1.9},
        {87, Field::kBool, &o.alwaysResynthesise, o.alwaysResynthesise ? 0.0 : 1.0},
        {88, Field::kCoreByte, &e.linkedAttack, 0},
        {89, Field::kCoreByte, &e.linkedDecay, 0},
        {93, Field::kFloat, &o.sumLimitFactor, 0.77},
        {94, Field::kFloat, &o.finalLimiterDecay, 0.0123},
        {95, Field::kFloat, &o.finalLimiterClip, 3.3},
    };
    out.insert(out.end(), old.begin(), old.end());
    // Starts at 1 because slot 0 has no elements. The id bases are chosen to match: bandLevel
    // takes 35 to 44, and starting at 0 would give id 34, which is already the outputDifference
    // switch, so the map test would report a duplicate.
    for (size_t b = 1; b <= 10; ++b) {
        const int32_t i = static_cast<int32_t>(b);
        const double d = static_cast<double>(b);
        // Unlike the nine-band groups, the blocks from 35 to 84 follow each other without a gap:
        // 44 is the level of band 10 and 45 the release rate of band 1. For band 3 the rows give
        // id 322 a centre of 530 and id 77 a gain of 2.25.
        const std::vector<Field> row = {
            {319 + i, Field::kFloat, &o.bandCentreHz[b], 500 + 10 * d},
            {74 + i, Field::kFloat, &o.bandGain[b], 1.5 + 0.25 * d},
            {34 + i, Field::kFloat, &o.bandLevel[b], 3000 + d},
            {44 + i, Field::kFloat, &o.releaseRate[b], 0.001 * d},
            {54 + i, Field::kFloat, &o.attackMix[b], 0.002 * d},
            {64 + i, Field::kFloat, &o.clipRatio[b], 1.5 + d},
        };
        out.insert(out.end(), row.begin(), row.end());
    }
    // The bands of multiband3, again counted from 0. They need a third record per band, the
    // CompressorBandSettings, which the multiband5 loop does not touch.
    for (size_t b = 0; b < 9; ++b) {
        const int32_t i = static_cast<int32_t>(b);
        const double d = static_cast<double>(b);
        out.push_back({1535 + i, Field::kByte, &m.monitor[b], 1});
        // As in the multiband5 loop, the three records are reached through pointers, and the
        // addresses taken here depend on those staying where they are.
        BandSettings& band = *m.bandSettings[b];
        CompressorBandSettings& comp = *m.compressorBandSettings[b];
        Compressor2BandSettings& c2 = *m.compressor2BandSettings[b];
        // Ids of one band are scattered over several number ranges, so a new row needs its own
        // base. For band 2 the ratio is id 905 at 9.5, autoFixAttackShape id 3748 and gassMode id
        // 2720 at 0.5. Where multiband5 has the same numeric setting, the start value differs
        // slightly, for example a maxAttackSpeed of 12.5 here against 13.5 there.
        const std::vector<Field> row = {
            {3041 + i, Field::kFloat, &c2.maxAttackSpeed, 12.5 + d},
            {3746 + i, Field::kBool, &c2.autoFixAttackShape, c2.autoFixAttackShape ? 0.0 : 1.0},
            {3051 + i, Field::kFloat, &c2.attackShape, 111 + d},
            {3061 + i, Field::kFloat, &c2.attackOilTemperatureEffect, 0.3125 + 0.0625 * d},
            {3071 + i, Field::kFloat, &c2.attackOilTemperatureRiseSpeed, 0.0625 + 0.03125 * d},
            {3081 + i, Field::kFloat, &c2.maxReleaseSpeed, 17.5 + d},
            {3756 + i, Field::kBool, &c2.autoFixReleaseShape, c2.autoFixReleaseShape ? 0.0 : 1.0},
            {3091 + i, Field::kFloat, &c2.releaseShape, 222 + d},
            {3101 + i, Field::kFloat, &c2.releaseOilTemperatureEffect, 0.4375 + 0.0625 * d},
            {3111 + i, Field::kFloat, &c2.releaseOilTemperatureRiseSpeed, 0.09375 + 0.03125 * d},
            {3121 + i, Field::kFloat, &c2.exponentialRelease, 0.15625 + 0.0625 * d},
            {3627 + i, Field::kFloat, &c2.releaseGateSpeed, 6.5 + d},
            {3637 + i, Field::kFloat, &c2.releaseGateStop, 2000 + d},
            {3726 + i, Field::kFloat, &c2.driveScale, 3.5 + 0.25 * d},
            {3597 + i, Field::kFloat, &c2.limitSpeed, 12.25 + d},
            {4022 + i, Field::kFloat, &c2.window, 1.25 + 0.25 * d},
            {3151 + i, Field::kFloat, &c2.peakMode, 21.5 + d},
            {3131 + i, Field::kByte, &band.bs1770, band.bs1770 != 0 ? 0.0 : 1.0},
            {3171 + i, Field::kFloat, &c2.lookahead, 2.125 + 0.25 * d},
            {3161 + i, Field::kFloat, &c2.lowpassFilterFrequency, 12345 + d},
            {2771 + i, Field::kFloat, &m.flatTopValue[b], 0.53 + 0.05 * d},
            {853 + i, Field::kFloat, &band.channelSeparation, 0.21 + 0.05 * d},
            {873 + i, Field::kInt, &band.mode, band.mode == 0 ? 4.0 : 0.0},
            {883 + i, Field::kFloat, &band.feedbackMix, 0.33 + 0.05 * d},
            {1867 + i, Field::kFloat, &comp.lookAheadTime, 1.7 + 0.1 * d},
            {2507 + i, Field::kFloat, &comp.limiterAttackDistortion, 0.011 + 0.01 * d},
            {2661 + i, Field::kFloat, &comp.rmsBlockSize, 13.5 + d},
            {2671 + i, Field::kFloat, &comp.peakSmoothing, 2.75 + 0.5 * d},
            {2681 + i, Field::kFloat, &comp.peakBassDetection, 123 + d},
            {2691 + i, Field::kInt, &comp.smoothingBassPower, comp.smoothingBassPower == 4 ? 2.0 : 4.0},
            {3850 + i, Field::kFloat, &m.levelLinkWidth[b], 1.3 + 0.25 * d},
            {3860 + i, Field::kFloat, &m.levelLinkAmount[b], 0.375 + 0.25 * d},
            {3870 + i, Field::kFloat, &m.levelLinkExponent[b], 0.625 + 0.25 * d},
            {2981 + i, Field::kByte, &m.couplingAuto[b], m.couplingAuto[b] != 0 ? 0.0 : 1.0},
            {2991 + i, Field::kByte, &m.couplingNormalize[b], m.couplingNormalize[b] != 0 ? 0.0 : 1.0},
            {833 + i, Field::kFloat, &m.centreHz[b], 1234 + d},
            {903 + i, Field::kFloat, &band.ratio, 7.5 + d},
            {913 + i, Field::kFloat, &band.attack, 123 + d},
            {923 + i, Field::kFloat, &band.release, 4567 + d},
            {933 + i, Field::kFloat, &comp.softReleaseStart, 321 + d},
            {893 + i, Field::kFloat, &band.threshold, 20000 + d},
            {943 + i, Field::kFloat, &band.knee, 11.5 + d},
            {953 + i, Field::kFloat, &band.gateHigh, 3000 + d},
            {963 + i, Field::kFloat, &band.peakCeiling, 50000 + d},
            {3647 + i, Field::kByte, &band.detectorCap, 0},
            {2703 + i, Field::kFloat, &comp.limiterMaximumRelease, 222 + d},
            {863 + i, Field::kFloat, &band.outputGain, 2.5 + 0.125 * d},
            {2460 + i, Field::kFloat, &comp.attackGamma, 1.75 + 0.25 * d},
            {2470 + i, Field::kFloat, &comp.releaseGamma, 2.75 + 0.25 * d},
            {2495 + i, Field::kFloat, &comp.inertia, 0.5 + 0.125 * d},
            {2718 + i, Field::kFloat, &comp.gassMode, 0.375 + 0.0625 * d},
            {2735 + i, Field::kBool, &comp.attackCompatibility, 0},
            {1810 + i, Field::kBool, &comp.fastAttackEnabled, 1},
            {1820 + i, Field::kFloat, &comp.fastAttackRatio, 2.5 + 0.5 * d},
            {1830 + i, Field::kFloat, &comp.fastAttack, 55 + d},
            {1840 + i, Field::kFloat, &comp.fastReleaseSpeedup, 99 + d},
            {1856 + i, Field::kFloat, &comp.loudBurstMinimumDrop, 5.5 + d},
        };
        out.insert(out.end(), row.begin(), row.end());
        // The outer slopes are left out as in multiband5: the ids are 984 to 991 on the left and
        // 993 to 1000 on the right. Id 992 is not in the table.
        if (b >= 1) out.push_back({983 + i, Field::kFloat, &m.steepLeft[b], 7 + d});
        if (b <= 7) out.push_back({993 + i, Field::kFloat, &m.steepRight[b], 19 + d});
        // Row b of the matrix; transposed or offset cells give other values.
        for (size_t c = 0; c < 9; ++c)
            out.push_back({2881 + 10 * i + static_cast<int32_t>(c), Field::kFloat, &m.couplingMatrix[b][c],
                           0.0078125 * static_cast<double>(9 * b + c + 1)});
    }
    // The helper reads the present state of its switches as it runs. Nothing in this function has
    // written to the engine, so those rows are turned round from the same untouched state as the
    // ones above.
    const auto lower = lowerPagesFields(e);
    out.insert(out.end(), lower.begin(), lower.end());
    return out;
}

// Puts a value straight into engine memory, past the elements, so that only a load can bring it to
// them. The value must fit the field's type: converting a double outside the range of an integer
// type is undefined, so a negative number may go to float fields and not to bytes. The switch has
// no default, and a new kind without a case here would be left unwritten.
void write(const Field& f, double v) {
    switch (f.type) {
        case Field::kBool:
            *static_cast<bool*>(f.address) = v != 0;
            break;
        case Field::kByte:
            *static_cast<uint8_t*>(f.address) = static_cast<uint8_t>(v);
            break;
        case Field::kCoreByte:
            *static_cast<Relaxed<uint8_t>*>(f.address) = static_cast<uint8_t>(v);
            break;
        case Field::kInt:
            *static_cast<int32_t*>(f.address) = static_cast<int32_t>(v);
            break;
        case Field::kFloat:
            *static_cast<float*>(f.address) = static_cast<float>(v);
            break;
        case Field::kCoreFloat:
            *static_cast<Relaxed<float>*>(f.address) = static_cast<float>(v);
            break;
    }
}

// The counterpart of write(), which needs the same cases in the same types. Bytes, integers and
// floats all widen to double without loss, so nothing is rounded on the way to the comparison.
double read(const Field& f) {
    switch (f.type) {
        case Field::kBool:
            return *static_cast<bool*>(f.address) ? 1 : 0;
        case Field::kByte:
            return *static_cast<uint8_t*>(f.address);
        case Field::kCoreByte:
            return static_cast<Relaxed<uint8_t>*>(f.address)->load();
        case Field::kInt:
            return *static_cast<int32_t*>(f.address);
        case Field::kFloat:
            return *static_cast<float*>(f.address);
        case Field::kCoreFloat:
            return static_cast<Relaxed<float>*>(f.address)->load();
    }
    // Reached only for a kind without a case above.
    return 0;
}

// Turns an element of whichever class into one number that can be compared with a row's value.
// Switches give 0 or 1. For a PEnum it is the value of the selected option, so rows bound to one
// must hold option values and not positions in the list.
double shown(Param* p) {
    if (auto* b = dynamic_cast<PBool*>(p)) return b->getValue() ? 1 : 0;
    if (auto* e = dynamic_cast<PEnum*>(p)) return e->selectedValue();
    if (auto* x = dynamic_cast<PFloat*>(p)) return x->getValue();
    if (auto* i = dynamic_cast<PInt*>(p)) return static_cast<double>(i->getValue());
    // The answer for an element of another class, and also for a null pointer, since dynamic_cast
    // passes null through. No row has -1 as its value, so such an element cannot pass the
    // comparison after a load.
    return -1;
}

// Compares the hand-written table with the section's own steps in both directions, which keeps the
// round trip below complete: a newly bound setting without a row fails here instead of going
// untested.
TEST(BandsFingerprint, EveryBoundElementIsInTheMapOnce) {
    BandsTestEngine e;
    std::set<int32_t> mapped;
    // insert() reports false in second when the id is there already, which catches two rows, or
    // two overlapping id blocks, claiming the same element.
    for (const Field& f : bandsFields(e)) EXPECT_TRUE(mapped.insert(f.id).second) << f.id;
    std::set<int32_t> bound;
    // An element counts as bound if it has a locate function. Empty steps are passed over, and so
    // are the curves, which hold many bands and do not fit a row with a single value; they have a
    // test of their own below. An id that occurs in several steps is held once.
    for (const auto& step : BandsSection::steps())
        if (step.element->bind.locate != nullptr && step.kind != catalogue::Kind::kEmpty &&
            step.kind != catalogue::Kind::kPeq)
            bound.insert(step.id);
    // Both loops use EXPECT, so one run lists all the ids that differ and not just the first.
    for (int32_t id : bound) EXPECT_TRUE(mapped.count(id)) << "bound, not in the map: " << id;
    for (int32_t id : mapped) EXPECT_TRUE(bound.count(id)) << "in the map, not bound: " << id;
}

TEST(BandsFingerprint, LoadShowsEachFieldAndStoreWritesItBack) {
    BandsFixture f(false);  // two "Hear" switches may be on
    // Built once, before anything is written, and used for the whole test. Rows that turn a switch
    // round would come out reversed if the table were built again after the loop below.
    const auto fields = bandsFields(*f.engine);
    for (const Field& field : fields) {
        Param* p = f.find(field.id);
        // Stops the test here, because shown() turns a null element into -1, which would pass the
        // next check as a distinct value.
        ASSERT_NE(p, nullptr) << field.id;
        // The elements have not been loaded yet, so they still show their earlier values. If one
        // already matched, the check after the load would pass even if the load did nothing. The
        // conversion to float matters: a float holding 0.37 is not equal to the double 0.37, so a
        // matching default would otherwise go unnoticed.
        EXPECT_NE(shown(p), static_cast<float>(field.value)) << "not distinct from the default: " << field.id;
        write(field, field.value);
    }
    // One load after all the fields are written, so that an element bound to a neighbour's field
    // shows the neighbour's value instead of an untouched default.
    f.load();
    for (const Field& field : fields)
        EXPECT_FLOAT_EQ(static_cast<float>(shown(f.find(field.id))), static_cast<float>(field.value))
            << "element " << field.id;
    // Replaces the fields while the elements keep what they loaded, so the right values can return
    // only through the store. Floats get -1234.5, which no row uses. The others get 0, or 1 where
    // the row's value is 0: a mode of 4 becomes 0 and a switch expected off becomes on. There must
    // be no load between this loop and the store, or the elements would take over the scrambled
    // values.
    for (const Field& field : fields)
        write(field, field.type == Field::kFloat || field.type == Field::kCoreFloat
                         ? -1234.5
                         : (field.value != 0 ? 0 : 1));
    f.store();
    // Reads the engine memory and not the elements, which would still show the right values if the
    // store had skipped a field.
    for (const Field& field : fields)
        EXPECT_FLOAT_EQ(static_cast<float>(read(field)), static_cast<float>(field.value))
            << "field of " << field.id;
}

// The two curves: the side chain's and the controlled distortion's.
TEST(BandsFingerprint, CurvesLoadAndStoreTheirBands) {
    BandsFixture f(false);
    // The two arrays go together by position: element 565 edits the first curve and element 2520
    // the second.
    CurveTable* curves[] = {&f.s().bandA.peqCurve, &f.s().clip.perCurve};
    const int32_t ids[] = {565, 2520};
    for (int i = 0; i < 2; ++i) {
        // Band 3 is used for the load and band 5 for the store, so neither direction can pass on
        // what the other left behind. The values also depend on the curve, 2.5 then 3.5 for the
        // load and -4 then -5 for the store, so swapped curves are noticed.
        curves[i]->values[3] = 2.5f + static_cast<float>(i);
        // In the second round this load also takes the first curve back from the engine, including
        // the -4 stored in the first round. The store that follows writes the same value again,
        // which is why the check after the loop still expects -4.
        f.load();
        auto* peq = f.get<PPeq>(ids[i]);
        EXPECT_FLOAT_EQ(peq->band(3), 2.5f + static_cast<float>(i)) << ids[i];
        peq->setBand(5, -4.0f - static_cast<float>(i));
        f.store();
        EXPECT_FLOAT_EQ(curves[i]->values[5], -4.0f - static_cast<float>(i)) << ids[i];
    }
    // The side chain's curve has a second, published copy that is read through load(). A store has
    // to update it along with peqCurve; the loop above looks only at the plain table.
    EXPECT_FLOAT_EQ(f.s().bandA.publishedPeqCurve.load().values[5], -4.0f);
}

// Plants a NaN in one engine field and expects the element to show its default after the load.
TEST(BandsFingerprint, NonFiniteEngineValueLoadsAsTheDefault) {
    BandsFixture f(false);
    // Band index 1 has its peakHz element at 3916 + 10 + 4 = 3930, the id looked up below.
    f.s().trueBass.band[1].peakHz = std::numeric_limits<float>::quiet_NaN();
    f.load();
    // A NaN is unequal to everything, itself included, so this comparison fails if the NaN reaches
    // the element.
    EXPECT_FLOAT_EQ(f.get<PFloat>(3930)->getValue(), f.get<PFloat>(3930)->getDefault());
}

}  // namespace
}  // namespace brevant::testing
