/*
 * Pins the defaults of a newly built StageSettings and the links between its records. The fixture
 * builds one record per test. The large tables pair a field name with the actual and expected
 * value and pass them to check, which compares them one row at a time. Further tests cover the
 * curve tables, entries left at zero, the hearing switches, band records shared between
 * compressors, and the rule that links stay inside the record. Nothing is processed here: apart
 * from one write that proves the sharing, the tests only read what construction left behind.
 */
#include "engine/settings/stage_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brevant {
namespace {

// One table row. The fields under test are floats, integers, bytes and bools, so the constructor
// takes any pair of arithmetic types and stores both as double. That lets a single vector hold
// them all, and float and 32-bit integer values fit in a double without loss.
struct Expected {
    template <typename A, typename E>
    Expected(std::string f, A a, E e)
        : field(std::move(f)), actual(static_cast<double>(a)), expected(static_cast<double>(e)) {}
    std::string field;
    double actual;
    double expected;
};

class StageSettingsTest : public ::testing::Test {
protected:
    // Far too large for a stack frame.
    std::unique_ptr<StageSettings> owner_ = std::make_unique<StageSettings>();
    // Bound to the object behind owner_, so owner_ must stay declared above it: members are
    // initialised in declaration order, and swapping the two would dereference a pointer that is
    // not yet built.
    StageSettings& s = *owner_;

    // Both sides are narrowed to float before the comparison. A field holding 0.2f widens to about
    // 0.200000003, which is not the double 0.2, but both round back to the same float. Integers
    // pass through exactly up to 16777216, well above the integer values in these tables. Beyond
    // that, neighbouring integers could compare equal.
    static void check(const std::vector<Expected>& rows) {
        // EXPECT lets the walk go on after a mismatch, so one run reports every field that is off,
        // each under its own name.
        for (const Expected& r : rows)
            EXPECT_EQ(static_cast<float>(r.actual), static_cast<float>(r.expected)) << r.field;
    }
};

// Expected values are each block's factory defaults, written out here apart from
// the record's own initialisers.
TEST_F(StageSettingsTest, StereoAndMultibandBlocks) {
    // Fields with the same name can have different defaults in different blocks: phaseAmplifier is
    // 1.0 in stereo and 0.0 in multipathStereo, and fullPhaseBelow is 0 against 3500. Arrays are
    // sampled at chosen indices and not walked. For clipRatio in multiband10 the samples are 0, 3
    // and 10, with 1.5, 2.5 and 2.0. A changed default at another index needs a row of its own to
    // be noticed.
    check({
        {"stereo.azimuthLimit", s.stereo.azimuthLimit, 60.0},
        {"stereo.azimuthSpeed", s.stereo.azimuthSpeed, 0.2},
        {"stereo.phaseAmplifier", s.stereo.phaseAmplifier, 1.0},
        {"stereo.imageActive", s.stereo.imageActive, 1},
        {"stereo.lastSwitch", s.stereo.lastSwitch, 1},
        {"stereo.fullPhaseBelow", s.stereo.fullPhaseBelow, 0.0},
        {"stereo2.phaseAmplifier", s.stereo2.phaseAmplifier, 1.0},
        {"stereo2.maxSeparation", s.stereo2.maxSeparation, 1.0},
        {"multipathStereo.phaseAmplifier", s.multipathStereo.phaseAmplifier, 0.0},
        {"multipathStereo.widthAmplifier", s.multipathStereo.widthAmplifier, 1.0},
        {"multipathStereo.fullPhaseBelow", s.multipathStereo.fullPhaseBelow, 3500.0},
        {"multipathStereo.noPhaseAbove", s.multipathStereo.noPhaseAbove, 6000.0},
        {"multipathStereo.spareWord", s.multipathStereo.spareWord, 2},
        {"multipathStereo.azimuthActive", s.multipathStereo.azimuthActive, 1},

        {"multiband10.bandLevel[0]", s.multiband10.bandLevel[0], 1000.0},
        {"multiband10.bandLevel[1]", s.multiband10.bandLevel[1], 6270.0},
        {"multiband10.bandLevel[6]", s.multiband10.bandLevel[6], 6780.0},
        {"multiband10.bandLevel[10]", s.multiband10.bandLevel[10], 1190.0},
        {"multiband10.releaseRate[10]", s.multiband10.releaseRate[10], 5.0e-05},
        {"multiband10.attackMix[0]", s.multiband10.attackMix[0], 4.0e-04},
        {"multiband10.clipRatio[0]", s.multiband10.clipRatio[0], 1.5},
        {"multiband10.clipRatio[3]", s.multiband10.clipRatio[3], 2.5},
        {"multiband10.clipRatio[10]", s.multiband10.clipRatio[10], 2.0},
        {"multiband10.finalLimiterClip", s.multiband10.finalLimiterClip, 2.5},
        {"multiband10.finalLimiterDecay", s.multiband10.finalLimiterDecay, 0.0007},
        {"multiband10.clipEnable", s.multiband10.clipEnable, 1},
        {"multiband10.lowpassHz", s.multiband10.lowpassHz, 24000.0},
        {"multiband10.widthMaxRatio", s.multiband10.widthMaxRatio,
         3.0},  // "Stereo Boost maximum amplification"
        {"multiband10.widthNeverNarrower", s.multiband10.widthNeverNarrower, 1},
        {"multiband10.gainSmoothingStrength", s.multiband10.gainSmoothingStrength, 0.3},
        {"multiband10.bandCentreHz[1]", s.multiband10.bandCentreHz[1], 43.06640625},
        {"multiband10.bandCentreHz[5]", s.multiband10.bandCentreHz[5], 689.0625},
        {"multiband10.bandCentreHz[8]", s.multiband10.bandCentreHz[8], 5512.5},
        {"multiband10.bandCentreHz[9]", s.multiband10.bandCentreHz[9], 10000.0},
        {"multiband10.bandCentreHz[10]", s.multiband10.bandCentreHz[10], 15000.0},
        {"multiband10.bandGain[0]", s.multiband10.bandGain[0], 1.0},
        {"multiband10.floorBandFirst", s.multiband10.floorBandFirst, 4},
        {"multiband10.floorBandLast", s.multiband10.floorBandLast, 7},

        {"noiseGate.bandLevel[0]", s.noiseGate.bandLevel[0], 32.768},
        {"noiseGate.bandLevel[7]", s.noiseGate.bandLevel[7], 32.768},
        {"noiseGate.releaseRate[0]", s.noiseGate.releaseRate[0], 1.5e-04},
        {"noiseGate.releaseRate[1]", s.noiseGate.releaseRate[1], 1.25e-05},
        {"noiseGate.releaseRate[2]", s.noiseGate.releaseRate[2], 7.5e-05},
        {"noiseGate.releaseRate[7]", s.noiseGate.releaseRate[7], 1.5e-04},
        {"noiseGate.attackMix[1]", s.noiseGate.attackMix[1], 0.025},
        {"noiseGate.attackMix[2]", s.noiseGate.attackMix[2], 0.1},
        {"noiseGate.attackMix[3]", s.noiseGate.attackMix[3], 0.2},
        {"noiseGate.clipRatio[1]", s.noiseGate.clipRatio[1], 20.0},
        {"noiseGate.clipRatio[2]", s.noiseGate.clipRatio[2], 1.5},
        {"noiseGate.finalLimiterClip", s.noiseGate.finalLimiterClip, 1.0},
        {"noiseGate.bandCentreHz[4]", s.noiseGate.bandCentreHz[4], 0.0},
        {"highsGate.releaseRate[1]", s.highsGate.releaseRate[1], 1.25e-05},
        {"highsGate.attackMix[2]", s.highsGate.attackMix[2], 0.1},
        {"highsGate.clipRatio[7]", s.highsGate.clipRatio[7], 1.5},
        {"highsGate.widthFactor", s.highsGate.widthFactor, 1.0},
        {"noiseGateLevels.totalLevel", s.noiseGateLevels.totalLevel, 1.0},
        {"noiseGateLevels.bandLevel[7]", s.noiseGateLevels.bandLevel[7], 1.0},
        {"highsGateLevels.bandLevel[1]", s.highsGateLevels.bandLevel[1], 1.0},
        {"stereoBoost.reverbProtection", s.stereoBoost.reverbProtection, 0},
        {"stereoDelay.delayMs", s.stereoDelay.delayMs, 10.0},
        {"stereoDelay.switchOffSpeed", s.stereoDelay.switchOffSpeed, 1.4e-05},
        {"stereoDelay.lpTo", s.stereoDelay.lpTo, 20000.0},
        {"stereoDelay.limitBelow", s.stereoDelay.limitBelow, 0.33},
        {"stereoDelay.hpTo", s.stereoDelay.hpTo, 200.0},
        {"stereoDelay.spareValue", s.stereoDelay.spareValue, 1.0},
        {"stereoDelay.punchRelease", s.stereoDelay.punchRelease, 4e-05},
        {"stereoDelay.detectRelease", s.stereoDelay.detectRelease, 0.0008},
        {"stereoDelay.contrastSide", s.stereoDelay.contrastSide, 2.5},
        {"channelDelay.delay", s.channelDelay.delay, 0.0},
    });
}

TEST_F(StageSettingsTest, LevelAndFilterBlocks) {
    // The cut-offs 20000, 15500 and 4500 are also the ones that the output low-pass cases in
    // derived_values_test.cpp expect from a default OutputFilterSettings, so a new default there
    // has to be followed in both places. The first two are read from outputFilter and the third
    // from outputFilter2, which covers both records.
    check({
        {"phaseRotation.startHz", s.phaseRotation.startHz, 700.0},  // "Start frequency"
        {"phaseRotation.onsetHz", s.phaseRotation.onsetHz, 1400.0},
        {"phaseRotation.amount", s.phaseRotation.amount, 4.0},
        {"phaseRotation.smoothing", s.phaseRotation.smoothing, 0.98},
        {"singleband.maxVolume", s.singleband.maxVolume, 1.5},
        {"singleband.threshold", s.singleband.threshold, 32767},
        {"singleband.downSpeed", s.singleband.downSpeed, 0.000539601},
        {"singleband.upSpeed", s.singleband.upSpeed, 0.004095},
        {"inputAgc.target", s.inputAgc.target, 35000.0},
        {"inputAgc.upSpeed[1]", s.inputAgc.upSpeed[1], 2.096e-06},
        {"inputAgc.downSpeed[2]", s.inputAgc.downSpeed[2], 0.00026822},
        {"inputAgc.bs412Prepare", s.inputAgc.bs412Prepare, 1},
        {"inputAgc.highsTarget", s.inputAgc.highsTarget, 0.65},
        {"inputAgc.jumpThreshold", s.inputAgc.jumpThreshold, 1.75},
        {"inputAgc.bands", s.inputAgc.bands, 2},
        {"inputAgc.peaksInMono", s.inputAgc.peaksInMono, 1.0},
        {"inputAgc.blockSize", s.inputAgc.blockSize, 16384},
        {"inputAgc.highsFrequency", s.inputAgc.highsFrequency, 4000.0},
        {"inputAgc.maxExtraHighs", s.inputAgc.maxExtraHighs, 4.0},
        {"inputAgc.ratio", s.inputAgc.ratio, 1000.0},
        {"inputAgc.bassLock", s.inputAgc.bassLock, 0.5},
        {"iirFilter.highpassOrder", s.iirFilter.highpassOrder, 6},
        {"outputFilter.lowpassHz", s.outputFilter.lowpassHz, 20000.0},
        {"outputFilter.fmLowpassHz", s.outputFilter.fmLowpassHz, 15500.0},
        {"outputFilter.rampStartHz", s.outputFilter.rampStartHz, -1.0},
        {"outputFilter.highpassHz", s.outputFilter.highpassHz, 20.0},
        {"outputFilter.highpassEdgeBelow", s.outputFilter.highpassEdgeBelow, 1},
        {"outputFilter2.amLowpassHz", s.outputFilter2.amLowpassHz, 4500.0},
        {"outputFilter2.amLowpassOn", s.outputFilter2.amLowpassOn, 1},
        {"bassProtection.clipLevel", s.bassProtection.clipLevel, 140.0},
        {"finalAgc.target", s.finalAgc.target, 25000.0},
        {"finalAgc.downSpeed", s.finalAgc.downSpeed, 0.000241506},
        {"finalAgc.peakCeiling", s.finalAgc.peakCeiling, 1.5},
        {"agcDeesser.limit", s.agcDeesser.limit, 200000.0},
        {"bassAgc.relativeTarget", s.bassAgc.relativeTarget, 1.2},
        {"bassAgc.upSpeed", s.bassAgc.upSpeed, 5.0304e-05},
        {"phaseRotationIir.lookahead", s.phaseRotationIir.lookahead, 32},
        {"phaseRotationIir.lookback", s.phaseRotationIir.lookback, 128},
        {"finalLimiter.preLimiterLevel", s.finalLimiter.preLimiterLevel, 1.75},
        {"finalLimiter.preAmp", s.finalLimiter.preAmp, 1.0},
        {"smartDeesser.slope", s.smartDeesser.slope, 0.25},
        {"equalizer.enabled", s.equalizer.enabled, 0},
        {"phaseEqualizer.lookaheadAmount", s.phaseEqualizer.lookaheadAmount, 1.0},
        {"phaseEqualizer.fadeFraction", s.phaseEqualizer.fadeFraction, 0.5},
        {"bassBoost.drive", s.bassBoost.drive, 0.5},
        {"bassBoost.harmonicsLowpassHz", s.bassBoost.harmonicsLowpassHz, 250.0},
        {"bassBoost.harmonicsRampHz", s.bassBoost.harmonicsRampHz, 120.0},
        {"bassBoost.clipLevel", s.bassBoost.clipLevel, 1.5},
        {"bassBoost.relative", s.bassBoost.relative, 1},
        {"bassBoost.hardLimitOutput", s.bassBoost.hardLimitOutput, 0},
    });
}

TEST_F(StageSettingsTest, RestorationEnhancerAndOutputBlocks) {
    // absoluteHighs and holeFiller have many field names in common but not their values: strength
    // is 1.0 against 1.41, bandDistance 0.5 against 0.25, and generationAbove 9200 against 600.
    // Both are listed so that a default meant for one cannot slip into the other. The two trueBass
    // bands are handled the same way, with peakHz 50 and 85, and index has to equal the band's
    // position in the array.
    check({
        {"fmHiss.reduction", s.fmHiss.reduction, 150.0},
        {"fmHiss.historyMedian", s.fmHiss.historyMedian, 7.5},
        {"fmHiss.historySeconds", s.fmHiss.historySeconds, 2.5},
        {"declip.declipIfType", s.declip.declipIfType, 3},  // "Declip if (type)"
        {"declip.neverClippedBelow", s.declip.neverClippedBelow, 2040.0},
        {"declip.tiltMaxStep", s.declip.tiltMaxStep, 0.02777778},
        {"declip.tiltMin", s.declip.tiltMin, -0.25},
        {"declip.mp3Margin", s.declip.mp3Margin, 0.925},
        {"declip.veilMargin", s.declip.veilMargin, 0.9},
        {"declip.mp3DirtySamples", s.declip.mp3DirtySamples, 1},
        {"dequantizer.inputBits", s.dequantizer.inputBits, 16.0},
        {"dequantizer.maxReduction", s.dequantizer.maxReduction, 2.0},
        {"dequantizer.blockSizes", s.dequantizer.blockSizes, 2},
        {"delossifier.preRingingKiller", s.delossifier.preRingingKiller, 1},
        {"delossifier.maxReduction", s.delossifier.maxReduction, 1.5},
        {"noiseRemover.sigmaFactor", s.noiseRemover.sigmaFactor, 3.0},
        {"noiseRemover.sigmaSteepness", s.noiseRemover.sigmaSteepness, 0.5},
        {"noiseRemover.percentile", s.noiseRemover.percentile, 0.1},
        {"noiseRemover.highTrim", s.noiseRemover.highTrim, 0.1},
        {"noiseRemover.meanFactor", s.noiseRemover.meanFactor, 1.0},
        {"noiseRemover.profiles[1].blockSize", s.noiseRemover.profiles[1].blockSize, 0},
        {"noiseRemover.profiles[1].channelCount", s.noiseRemover.profiles[1].channelCount, 0},
        {"noiseRemover.profiles[1].geometryMatches", s.noiseRemover.profiles[1].geometryMatches, 0},
        {"noiseRemover.profileReady", s.noiseRemover.profileReady, 0},
        {"trueBass.relativeHpf", s.trueBass.relativeHpf, 0.67},
        {"trueBass.band[0].level", s.trueBass.band[0].level, 1.25},
        {"trueBass.band[0].lookAtFactor", s.trueBass.band[0].lookAtFactor, 6.0},
        {"trueBass.band[0].upperSlopeDb", s.trueBass.band[0].upperSlopeDb, 48.0},
        {"trueBass.band[0].peakHz", s.trueBass.band[0].peakHz, 50.0},
        {"trueBass.band[0].index", s.trueBass.band[0].index, 0},
        {"trueBass.band[1].enabled", s.trueBass.band[1].enabled, 1},
        {"trueBass.band[1].peakHz", s.trueBass.band[1].peakHz, 85.0},
        {"trueBass.band[1].upperSlopeDb", s.trueBass.band[1].upperSlopeDb, 96.0},
        {"trueBass.band[1].lookAtFactor", s.trueBass.band[1].lookAtFactor, 4.0},
        {"trueBass.band[1].level", s.trueBass.band[1].level, 1.0},
        {"trueBass.band[1].index", s.trueBass.band[1].index, 1},
        {"absoluteHighs.enabled", s.absoluteHighs.enabled, 0},
        {"absoluteHighs.strength", s.absoluteHighs.strength, 1.0},
        {"absoluteHighs.shape[0]", s.absoluteHighs.shape[0], 1.5},
        {"absoluteHighs.shape[5]", s.absoluteHighs.shape[5], 160.0},
        {"absoluteHighs.shape[6]", s.absoluteHighs.shape[6], 1.0},
        {"absoluteHighs.followDelossifier", s.absoluteHighs.followDelossifier, 1},
        {"absoluteHighs.peakDistanceMultiplier", s.absoluteHighs.peakDistanceMultiplier, 2.5},
        {"holeFiller.threshold", s.holeFiller.threshold, 5.0},
        {"absoluteHighs.bandDistance", s.absoluteHighs.bandDistance, 0.5},
        {"absoluteHighs.slopeUpTo", s.absoluteHighs.slopeUpTo, 11025.0},
        {"absoluteHighs.generationAbove", s.absoluteHighs.generationAbove, 9200.0},
        {"absoluteHighs.position", s.absoluteHighs.position, 2},
        {"absoluteHighs.fineWindow", s.absoluteHighs.fineWindow, 0},
        {"absoluteHighs.reconstructTopIfLikely", s.absoluteHighs.reconstructTopIfLikely, 1},
        {"absoluteHighs.detectMpeg", s.absoluteHighs.detectMpeg, 1},
        // The hole filler ends with its own values.
        {"holeFiller.enabled", s.holeFiller.enabled, 1},
        {"holeFiller.strength", s.holeFiller.strength, 1.41},
        {"holeFiller.bandDistance", s.holeFiller.bandDistance, 0.25},
        {"holeFiller.slopeUpTo", s.holeFiller.slopeUpTo, 800.0},
        {"holeFiller.generationAbove", s.holeFiller.generationAbove, 600.0},
        {"holeFiller.fineWindow", s.holeFiller.fineWindow, 1},
        {"holeFiller.bandWidth", s.holeFiller.bandWidth, 32},
        {"holeFiller.peakDistanceMaximum", s.holeFiller.peakDistanceMaximum, 1000.0},
        {"bs412.headroomDb", s.bs412.headroomDb, 0.15},
        {"bs412.maxDeviationKhz", s.bs412.maxDeviationKhz, 75.0},
        {"bs412.allowedDynamicsDb", s.bs412.allowedDynamicsDb, 2.75},
        {"bs412.deEsserThresholdDb", s.bs412.deEsserThresholdDb, 1.0},
        {"bs412.dropShape", s.bs412.dropShape, 3.0},
        {"bs412.attackSpeed", s.bs412.attackSpeed, 2.2565e-05},
        {"bs412.decaySpeed", s.bs412.decaySpeed, 0.000252777},
        {"bs412.removePeaksAbove", s.bs412.removePeaksAbove, 1.5},
        {"bs412.mpxRate", s.bs412.mpxRate, -1.0},
        {"calibration.phase[1]", s.calibration.phase[1], 0.0},
        {"calibration.volume[1]", s.calibration.volume[1], 1.0},
        {"calibration.volume[19]", s.calibration.volume[19], 1.0},
        {"calibration.testToneHz", s.calibration.testToneHz, 30.0},
        {"mpx.pilotLevel", s.mpx.pilotLevel, 9.0},
        {"mpx.rdsLevel", s.mpx.rdsLevel, 4.5},
        {"mpx.compositeLoudness", s.mpx.compositeLoudness, 1.0},
        {"mpx.vezizorazeLevel", s.mpx.vezizorazeLevel, 0.91},
        {"mpx.singleSidebandType", s.mpx.singleSidebandType, 3},
        {"am.asymmetryStrength", s.am.asymmetryStrength, 1.25},
        {"am.asymmetryHeadroom", s.am.asymmetryHeadroom, 1.0},
        {"am.stereoCquam", s.am.stereoCquam, 1},
        {"am.preEmphasizedOutput", s.am.preEmphasizedOutput, 1},
        {"am.monoOutput", s.am.monoOutput, 1},
    });
}

TEST_F(StageSettingsTest, MainClipperBlock) {
    // A short alias for the block. The row names leave out the clip prefix as well, so a failure
    // prints just the field, for example spikeScale.
    const ClipSettings& c = s.clip;
    // The curve inside this block has 64 values, while the emphasis curves checked in CurveBlocks
    // have 256. Its firstParam of 12 and marker of -1 are the same as theirs.
    check({
        {"takeShortcuts", c.takeShortcuts, 0},
        {"takeOversamplingShortcuts", c.takeOversamplingShortcuts, 1},
        {"strictClippingFreq1", c.strictClippingFreq1, 80.0},
        {"strictClippingFreq2", c.strictClippingFreq2, 220.0},
        {"clipDemodulatedAt", c.clipDemodulatedAt, 1.2},
        {"vezizorazeStrictness", c.vezizorazeStrictness, 3},
        {"spikeOffset", c.spikeOffset, 0.45},
        {"spikeExponent", c.spikeExponent, 2.0},
        {"spikeScale", c.spikeScale, 0.56},
        {"spikeOption", c.spikeOption, 1},
        {"maximumAsymmetry", c.maximumAsymmetry, 0.1},
        {"asymmetryExtraSteps", c.asymmetryExtraSteps, 3},
        {"clippingStrictness", c.clippingStrictness, 6},
        {"compositeClippingStrictness", c.compositeClippingStrictness, 15},
        {"bassOptionA", c.bassOptionA, 2.4},
        {"deepBassCeiling", c.deepBassCeiling, 0.91},
        {"reduceBassForMids", c.reduceBassForMids, 1.5},
        {"reduceBassForHighs", c.reduceBassForHighs, 1.0},
        {"highsClippingLevel", c.highsClippingLevel, 1.42},
        {"midsClippingLevel", c.midsClippingLevel, 1.19},
        {"reduceVoiceVibrations", c.reduceVoiceVibrations, 1},
        {"smallFilter1024", c.smallFilter1024, 1},
        {"peakDetectionSteepness", c.peakDetectionSteepness, 0.2786395},
        {"sparklingHighsBrilliance", c.sparklingHighsBrilliance, 50.0},
        {"delayClipping", c.delayClipping, 0.033},
        {"newHighsGapProtection", c.newHighsGapProtection, 3},
        {"highsGapThreshold", c.highsGapThreshold, 4.0},
        {"highsDistortionStrictness", c.highsDistortionStrictness, 3},
        {"controlledDistortionBase", c.controlledDistortionBase, 0.1},
        {"imdSensitivity", c.imdSensitivity, 15.0},
        {"imdThreshold", c.imdThreshold, 3.5},
        {"perCurve.valueCount", c.perCurve.valueCount, 64},
        {"perCurve.firstParam", c.perCurve.firstParam, 12},
        {"perCurve.marker", c.perCurve.marker, -1},
        {"preLimiterBands", c.preLimiterBands, 8},
        {"preLimiterThreshold", c.preLimiterThreshold, 0.95},
        {"efficiencyStrictness", c.efficiencyStrictness, 8},
        {"truePeakPrecision", c.truePeakPrecision, 3},
        {"mediumFilteringSteps", c.mediumFilteringSteps, 2},
    });
}

TEST_F(StageSettingsTest, CurveBlocks) {
    // The emphases are members and need their address taken, while sideChain already is a pointer.
    // One list of pointers therefore puts all four through the same checks.
    for (const CurveSettings* e : {&s.emphasis1, &s.emphasis2, &s.emphasis3, s.inputAgc.sideChain}) {
        // ASSERT stops the test before a null pointer is followed. Of the four only sideChain
        // could be null. Stopping here also skips the equalizer and phase equalizer checks below.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->mode, 0);
        EXPECT_EQ(e->curveOn, 0);
        EXPECT_EQ(e->curve.firstParam, 12);
        EXPECT_EQ(e->curve.secondParam, -1);
        EXPECT_EQ(e->curve.marker, -1);
        // The published copies must show this same count of 1, which derived_values_test.cpp
        // checks for these four curves.
        EXPECT_EQ(e->curve.changeCounter, 1);
        EXPECT_EQ(e->curve.valueCount, 256);
    }
    // The curve families differ in their parameters: the marker is -1 for the emphases, -2 here
    // and 0 for the phase equalizer's delay curve. firstParam is 12, 9 and 60 in the same order.
    const CurveTable& eq = s.equalizer.curve;
    EXPECT_EQ(eq.flag, 1);
    EXPECT_EQ(eq.changeCounter, 1);
    EXPECT_EQ(eq.firstParam, 9);
    EXPECT_EQ(eq.marker, -2);
    const CurveTable& pe = s.phaseEqualizer.delayCurve;
    EXPECT_EQ(pe.firstParam, 60);
    // The emphasis curves have -1 in this field. The delay curve is the one in this test with a
    // positive value.
    EXPECT_EQ(pe.secondParam, 16384);
    EXPECT_EQ(pe.changeCounter, 1);
    EXPECT_EQ(pe.flag, 1);
    EXPECT_EQ(pe.marker, 0);
}

TEST_F(StageSettingsTest, UnsetEntriesAreZero) {
    // Entry 0 of these arrays is left at zero while entry 1 holds a real default: upSpeed[1] is
    // 2.096e-06 and volume[1] is 1.0. The zeros must come from initialisation, since reading a
    // float that was not initialised gives an unpredictable value.
    EXPECT_EQ(s.inputAgc.upSpeed[0], 0.0f);
    EXPECT_EQ(s.noiseGateLevels.bandLevel[0], 0.0f);
    EXPECT_EQ(s.multiband10.bandCentreHz[0], 0.0f);
    EXPECT_EQ(s.calibration.volume[0], 0.0f);
    // The other end of the same array: volume[19] is 1.0 in the table above, and entry 20 is back
    // to zero.
    EXPECT_EQ(s.calibration.volume[20], 0.0f);
    for (float v : s.multiband10.unusedFloats) EXPECT_EQ(v, 0.0f);
}

TEST_F(StageSettingsTest, HearSwitchesStartOffWithNothingSelected) {
    for (uint8_t sw : s.hear.switches) EXPECT_EQ(sw, 0);
    // 99 stands for no selection. It works without a special case in isAudible, because positions
    // up to and including the selected one are heard, and 99 lies above the switch positions used
    // in the tests.
    EXPECT_EQ(s.hear.selected, 99);
    EXPECT_EQ(s.hear.active, 1);
    // The bound is inclusive on purpose: 99 itself is still heard, while 100 is not, as the cases
    // of the next test show.
    for (int n = 0; n <= 99; ++n) EXPECT_TRUE(s.hear.isAudible(n)) << n;
}

// The suite name also appears in hear_selection_test.cpp. googletest requires the tests of a suite
// to share one fixture class, so if both files are linked into one program, both must stay with
// plain TEST.
TEST(HearSelection, IsAudible) {
    struct Case {
        uint8_t active;
        int32_t selected;
        int32_t n;
        bool audible;
    };
    // While active is non-zero, n is heard if it is not greater than selected. With 5 selected, 5
    // passes and 6 does not. With -1 selected even 0 is cut, since 0 is greater than -1. With
    // active at 0 the selection is ignored, so 50 is heard although selected is -1.
    const Case cases[] = {
        {1, 99, 0, true}, {1, 99, 99, true}, {1, 99, 100, false}, {1, 5, 0, true},    {1, 5, 5, true},
        {1, 5, 6, false}, {1, 0, 0, true},   {1, 0, 1, false},    {1, 24, 25, false}, {1, -1, 0, false},
        {0, 5, 6, true},  {0, -1, 50, true}, {2, 3, 4, false},  // any non-zero byte counts as active
    };
    for (const Case& c : cases) {
        // A fresh object for each row. Its switches stay as constructed, because the result here
        // is expected to follow from active and selected alone.
        HearSelection h;
        h.active = c.active;
        h.selected = c.selected;
        // active is a byte, which a stream would print as a character, so it is converted to int
        // to make the message readable.
        EXPECT_EQ(h.isAudible(c.n), c.audible)
            << "active " << int(c.active) << " selected " << c.selected << " n " << c.n;
    }
}

TEST_F(StageSettingsTest, CompressorsShareTheirBandRecords) {
    // Each band record has two users: compressorB and compressorB2 both point at bandB, and
    // compressorA and compressorA2 at bandA. A parameter set through one is therefore seen by the
    // other, with no copying between them.
    EXPECT_EQ(s.compressorB.band, &s.bandB);
    EXPECT_EQ(s.compressorB2.band, &s.bandB);
    EXPECT_EQ(s.compressorA.band, &s.bandA);
    EXPECT_EQ(s.compressorA2.band, &s.bandA);
    // 7.0 differs from both default ratios, 3.0 in bandB and 6.0 in bandA. Seeing it through
    // compressorB2 proves the sharing, and not seeing it through compressorA2 proves that the two
    // pairs are separate.
    s.compressorB.band->ratio = 7.0f;  // a "Post Agc Compressor" band parameter
    EXPECT_EQ(s.compressorB2.band->ratio, 7.0f);
    EXPECT_NE(s.compressorA2.band->ratio, 7.0f);
}

TEST_F(StageSettingsTest, SingleCompressorRecords) {
    // Both records must start with the same values, so one table serves the two pointers. A
    // default that should differ between A and B has to leave this table and get a line for each
    // record, as kind has below.
    for (const CompressorBandSettings* c : {&s.compressorA, &s.compressorB}) {
        check({
            {"softReleaseStart", c->softReleaseStart, 25.0},
            {"dynamicReleaseSpeed", c->dynamicReleaseSpeed, 1.0},
            {"fastAttackRatio", c->fastAttackRatio, 2.0},
            {"fastAttack", c->fastAttack, 1.5},
            {"attackGamma", c->attackGamma, 1.0},
            {"releaseGamma", c->releaseGamma, 1.0},
            {"inertia", c->inertia, 0.0},
            {"peakBassDetection", c->peakBassDetection, 160.0},
            {"loudBurstMinimumDrop", c->loudBurstMinimumDrop, 4.0},
            {"lookAheadTime", c->lookAheadTime, 0.0},
            {"limiterAttackDistortion", c->limiterAttackDistortion, 0.03},
            {"peakSmoothing", c->peakSmoothing, 1.5678},
            {"smoothingBassPower", c->smoothingBassPower, 3},
            {"limiterMaximumRelease", c->limiterMaximumRelease, 70.0},
            {"attackCompatibility", c->attackCompatibility, 1},
            {"gainSlopeLimit", c->gainSlopeLimit, 1},
            {"chunkMode", c->chunkMode, 0},
            {"chunkValueA", c->chunkValueA, 1.25},
            {"chunkValueB", c->chunkValueB, 1.5},
            {"transientWeighting", c->transientWeighting, 1},
            {"transientSpan", c->transientSpan, 0.0166},
            {"levelRatioWeight", c->levelRatioWeight, 0.4},
            {"trackerSpeed", c->trackerSpeed, 1e-05},
            {"transientLimit", c->transientLimit, 3.5},
            {"chunkFlag", c->chunkFlag, 1},
        });
    }
    // Of the fields checked here, kind is the one that tells the two records apart.
    EXPECT_EQ(s.compressorA.kind, 0);
    EXPECT_EQ(s.compressorB.kind, 1);
    // attackShapeFix and releaseShapeFix are among the fields that stages write back while blocks
    // run, as stage_settings_copy_test.cpp shows. The 1.0 expected here is therefore the starting
    // value, valid before a stage has touched the record.
    for (const Compressor2BandSettings* c : {&s.compressorA2, &s.compressorB2}) {
        check({
            {"autoFixAttackShape", c->autoFixAttackShape, 1},
            {"maxReleaseSpeed", c->maxReleaseSpeed, 50.0},
            {"maxAttackSpeed", c->maxAttackSpeed, 50.0},
            {"releaseGateSpeed", c->releaseGateSpeed, 4.0},
            {"peakMode", c->peakMode, 1.0},
            {"attackOilTemperatureEffect", c->attackOilTemperatureEffect, 0.1},
            {"attackDecayOn", c->attackDecayOn, 1},
            {"lowpassFilterFrequency", c->lowpassFilterFrequency, 200.0},
            {"releaseOilTemperatureRiseSpeed", c->releaseOilTemperatureRiseSpeed, 0.025},
            {"limitSpeed", c->limitSpeed, 4.0},
            {"driveScale", c->driveScale, 1.0},
            {"attackShapeFix", c->attackShapeFix, 1.0},
            {"releaseShapeFix", c->releaseShapeFix, 1.0},
            {"finalFlag", c->finalFlag, 1},
        });
    }
}

TEST_F(StageSettingsTest, StandAloneBandRecords) {
    // Block 39 (compressor B) and block 40 (compressor A) after their changes.
    struct Row {
        const char* field;
        // A pointer to member names a field without an object, so one row can read the same field
        // from bandB and from bandA. It accepts float fields only, which is why the integer fields
        // are checked separately after the loop.
        float BandSettings::*member;
        // The rows are filled by position, with the value for bandB before the one for bandA.
        // Swapping these two members would silently exchange the expectations.
        float bandB;
        float bandA;
    };
    // The two records differ in four of these fields: threshold 1.5 against 16384, release 50
    // against 250, feedbackMix 0 against 1 and ratio 3 against 6. The other seven rows expect the
    // same value in both.
    const Row rows[] = {
        {"outputTrim", &BandSettings::outputTrim, 1.0f, 1.0f},
        {"threshold", &BandSettings::threshold, 1.5f, 16384.0f},
        {"knee", &BandSettings::knee, 1.0f, 1.0f},
        {"attack", &BandSettings::attack, 4.0f, 4.0f},
        {"release", &BandSettings::release, 50.0f, 250.0f},
        {"feedbackMix", &BandSettings::feedbackMix, 0.0f, 1.0f},
        {"ratio", &BandSettings::ratio, 3.0f, 6.0f},
        {"channelSeparation", &BandSettings::channelSeparation, 0.0f, 0.0f},
        {"peakCeiling", &BandSettings::peakCeiling, 2097152.0f, 2097152.0f},
        {"highRatio", &BandSettings::highRatio, 1.0f, 1.0f},  // unchanged from reset
        {"gateHigh", &BandSettings::gateHigh, 512.0f, 512.0f},
    };
    for (const Row& r : rows) {
        // The comparison is exact and needs no narrowing as in check, because the expected values
        // are already written as float literals.
        EXPECT_EQ(s.bandB.*r.member, r.bandB) << r.field;
        EXPECT_EQ(s.bandA.*r.member, r.bandA) << r.field;
    }
    // mode is 1 in bandB and 0 in bandA, so this default belongs to the single record and not to
    // the type.
    EXPECT_EQ(s.bandB.mode, 1);
    EXPECT_EQ(s.bandA.mode, 0);
    EXPECT_EQ(s.bandA.compressorType, 2);
    EXPECT_EQ(s.bandA.detectorCap, 1);
}

TEST_F(StageSettingsTest, RecordHoldsNoOutsideMemory) {
    // Every link points into the record itself: nothing to allocate or free.
    const auto* begin = reinterpret_cast<const char*>(&s);
    // One past the last byte of the record. The lambda below treats this address as outside, so a
    // link must point at a byte that belongs to the record.
    const auto* end = begin + sizeof(StageSettings);
    auto inside = [&](const void* p) {
        const auto* c = static_cast<const char*>(p);
        return c >= begin && c < end;
    };
    // Internal links are also what lets copyValues redirect them: it can keep a link's offset and
    // apply it to the copy. A link to separately allocated memory would have no matching place
    // there, and the two records would end up sharing it.
    EXPECT_TRUE(inside(s.inputAgc.sideChain));
    for (const Multiband3Settings* m : {&s.multiband3, &s.multiband5, &s.ravodudUrudezor}) {
        // Every band slot must have both links set, whatever the record's bandCount.
        // compressor2BandSettings is left out because its entries may be null:
        // stage_settings_copy_test.cpp expects null at entry 0 of ravodudUrudezor.
        for (int b = 0; b < Multiband3Settings::kBands; ++b) {
            EXPECT_TRUE(inside(m->bandSettings[b]));
            EXPECT_TRUE(inside(m->compressorBandSettings[b]));
        }
    }
}

TEST(StageSettingsLifetime, BuildAndDestroyRepeatedly) {
    // Building and destroying several times in a row would bring out a double release, or state
    // that one record leaves behind for the next. Each record is gone before the next is built.
    for (int i = 0; i < 3; ++i) {
        auto s = std::make_unique<StageSettings>();
        // The count is lower than the number of band records present: stage_settings_copy_test.cpp
        // writes to entry 8 of compressor2BandSettings in this same block. A loop over bandCount
        // therefore does not reach every record.
        EXPECT_EQ(s->multiband5.bandCount, 7);
    }
}

}  // namespace
}  // namespace brevant
