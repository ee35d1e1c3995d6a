#include "engine/settings/band_settings.h"

#include "platform/threads/relaxed_field.h"

namespace brevant {

void BandSettings::reset() {
    peqCurve.init();
    peqCurve.firstParam = 12;
    peqCurve.marker = -1;
    enabled = 0;
    differenceMonitor = 0;
    compressorType = 2;
    drive = aggressiveness = attackMultiplier = releaseMultiplier = outputGain = outputTrim = 1.0f;
    threshold = 8192.0f;
    knee = 0.5f;
    attack = 30.0f;
    release = 75.0f;
    mode = 0;
    feedbackMix = 0.0f;
    ratio = 1000.0f;
    highRatio = 1.0f;
    channelSeparation = 1.0f;
    density = 1.0f;
    bs1770 = bs1770Head = bs1770Bass = 0;
    peqCurve.clearValues();
    peqOn = 0;
    peakCeiling = 8192.0f;
    gateHigh = 512.0f;
    detectorCap = 1;
    publishPeqCurve();
}

void BandSettings::applyCompressorKind(int32_t kind, bool modeFlag) {
    feedbackMix = (kind == 1 || modeFlag) ? 0.0f : 1.0f;
    outputTrim = 1.0f;
    knee = 1.0f;
    attack = 4.0f;
    if (kind == 3) {
        mode = 0;
        threshold = 16384.0f;
        release = 250.0f;
        ratio = 1.0f;
        peakCeiling = 24525.0f;
        channelSeparation = 0.0f;
        return;
    }
    peakCeiling = 2097152.0f;  // limiter off
    channelSeparation = modeFlag ? 0.5f : 0.0f;
    if (kind == 1) {
        mode = 1;
        threshold = 1.5f;
        release = 50.0f;
        ratio = 3.0f;
    } else {
        mode = modeFlag ? 1 : 0;
        threshold = kind == 2 ? 8192.0f : 16384.0f;
        release = 250.0f;
        ratio = kind != 0 ? 3.0f : 6.0f;
    }
}

void CompressorBandSettings::setDefaults() {
    perSamplePeak = normaliseMode = detectorOutput = 0;
    softReleaseStart = 25.0f;
    dynamicReleaseSpeed = 1.0f;
    dynamicReleaseTo0dB = 0.0f;
    fastAttackEnabled = false;
    fastAttackRatio = 2.0f;
    fastAttack = 1.5f;
    fastReleaseSpeedup = 1.0f;
    loudBurstMinimumDrop = 4.0f;
    lookAheadTime = modeFlag ? 1.0f : 0.0f;
    attackGamma = 1.0f;
    releaseGamma = 1.0f;
    inertia = 0.0f;
    limiterAttackDistortion = 0.03f;
    rmsBlockSize = 10.0f;
    peakSmoothing = 1.5678f;
    peakBassDetection = 160.0f;
    smoothingBassPower = 3;
    limiterMaximumRelease = 70.0f;
    gassMode = 0.0f;
    attackCompatibility = true;
    attackDivisor = 1.0f;
    softReleaseMultiplier = 1.0f;
    gainSlopeLimit = 1;
    chunkMode = 0;
    expansionOffset = 0.0f;
    chunkValueA = 1.25f;
    chunkValueB = 1.5f;
    transientAmount = 1.0f;
    transientWeighting = 1;
    transientGain = 1.0f;
    transientOffset = 0.5f;
    transientSpan = 0.0166f;
    holdFactor = 2.0f;
    preRiseSpeed = 1.0f;
    chunkReleaseSpeed = 0.05f;
    levelRatioWeight = 0.4f;
    levelRatioOffset = 0.1f;
    maxBoost = 1.0f;
    trackerSpeed = 1e-5f;
    transientLimit = 3.5f;
    expansionAmount = 1.0f;
    chunkFlag = 1;
}

void Compressor2BandSettings::setDefaults() {
    autoFixAttackShape = true;
    attackShape = 1.0f;
    autoFixReleaseShape = true;
    releaseShape = 1.0f;
    releaseOilTemperatureEffect = 0.0f;
    maxReleaseSpeed = 50.0f;
    attackOilTemperatureEffect = 0.1f;
    maxAttackSpeed = 50.0f;
    exponentialRelease = 0.0f;
    peakMode = 1.0f;
    attackDecayOn = 1;
    lookahead = 0.0f;
    lowpassFilterFrequency = 200.0f;
    attackOilTemperatureRiseSpeed = 0.05f;
    releaseOilTemperatureRiseSpeed = 0.025f;
    limitSpeed = 4.0f;
    releaseGateSpeed = 4.0f;
    releaseGateStop = 0.0f;
    driveScale = 1.0f;
    window = 0.0f;
    feedbackTimeScaling = 0;
    spareWordA = 0;
    spareWordB = 0;
    // Stages write these back while blocks run (a reset may meet them).
    relaxedStore(attackShapeFix, 1.0f);
    relaxedStore(releaseShapeFix, 1.0f);
    finalFlag = 1;
}

}  // namespace brevant
