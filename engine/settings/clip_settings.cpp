#include "engine/settings/clip_settings.h"

namespace brevant {

void ClipSettings::init() {
    clipDemodulatedPeaks = false;
    clipDemodulatedAt = 1.2f;
    oversampledPreClipping = false;
    vezizorazeOvershoot = 1.0f;
    vezizorazeStrictness = 3;
    vezizorazeUseArea = 0.75f;
    spikeOffset = 0.45f;
    spikeExponent = 2.0f;
    spikeScale = 0.56f;
    spikeOption = 1;
    allowLrAsymmetry = false;
    asymmetryExtraSteps = 3;
    maximumAsymmetry = 0.1f;
    perCurve.init();
    perCurve.setCount64();
    perCurve.marker = -1;
    setDefaults(true);
}

void ClipSettings::setDefaults(bool alsoConfiguration) {
    if (alsoConfiguration) {
        compositeClippingStrictness = 15;
        compositeAlsoLows = false;
    }
    clippingStrictness = 6;
    reflectionStrength = 0.1f;
    takeShortcuts = false;
    takeOversamplingShortcuts = true;
    dirtyMids = 0.0f;
    dirtyBass = 0.0f;
    dirtyHighs = 0.0f;
    protectTones = true;
    onlyForLoudHighs = false;
    advancedBassProtection = true;
    deepBassLevel = 0.71f;
    strictClippingFreq1 = 80.0f;
    strictClippingFreq2 = 220.0f;
    deepBassCeiling = 0.91f;
    bassOptionA = 2.4f;
    reduceBassForMids = 1.5f;
    reduceBassForHighs = 1.0f;
    bassOptionB = 0.75f;
    bassOptionC = 2.0f;
    smoothMidFrequencies = 4.0f;
    peakDetectionSteepness = 0.2786395f;
    allowedHighsDistortion = 0.01f;
    highsClippingLevel = 1.42f;
    midsClippingLevel = 1.19f;
    sparklingHighsPunch = 0.25f;
    sparklingHighsBrilliance = 50.0f;
    sparklingHighsSoftFocus = 0.0f;
    sparklingHighs = true;
    sparklingStrength = 1.0f;
    reduceAsymmetricBass = true;
    smoothSlope = true;
    spareByte = 0;
    delayClipping = 0.033f;
    delayClippingLevel = 1.0f;
    delayClippingSpeed = 20.0f;
    delayClippingSensitivity = 0.5f;
    bassShapeStrength = 0.0f;
    bassShapeMaxHarmonic = 160.0f;
    bassShapeBadness = 1.0f;
    highsPriority = 0.05f;
    timeSpreadShort = 0.2f;
    timeSpreadMedium = 0.2f;
    airyHighsShort = 2.0f;
    airyHighsLong = 0.0f;
    airyHighsToneSensitivity = 0.5f;
    highsGapAlways = highsGapAlwaysHq = highsGapPreemphasized = highsGapPreemphasizedHq = false;
    newHighsGapProtection = 3;
    highsGapBassPriority = 1.0f;
    highsGapThreshold = 4.0f;
    smoothHighsEarly = false;
    bassClippingStrictness = 1;
    highsDistortionStrictness = 3;
    sloppyFollowUp = 1.0f;
    reduceVoiceVibrations = true;
    controlledDistortion = false;
    controlledDistortionBase = 0.1f;
    imdSensitivity = 15.0f;
    imdThreshold = 3.5f;
    preLimiterEnabled = false;
    preLimiterBands = 8;
    preLimiterLevel = 1.0f;
    preLimiterThreshold = 0.95f;
    preLimiterSmothering = 1.0f;
    preLimiterAfterAbdp = preLimiterMonitor = preLimiterDifference = bassProtectionDifference = false;
    preLimiterTonesOnly = 0.0f;
    preLimiterTonesThreshold = 0.5f;
    smallFilter1024 = true;
    upsampledHighsClipping = false;
    efficiencyMode = true;
    efficiencyStrictness = 8;
    truePeakPrecision = 3;
    mediumFilteringSteps = 2;
}

}  // namespace brevant
