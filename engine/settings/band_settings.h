// Per-band compressor records.  `BandSettings` holds a band's common values;
// the Compressor-side and Compressor2-side records begin with a pointer to the
// band record they belong to, so two compressors of one band share its values.
// Band-wide parameters (enable, difference, type, drive, threshold, knee,
// attack, release, limit, gate, detection, BS.1770, feedback, ratio, channel
// separation, side-chain curve) are read and written through that pointer.
#pragma once

#include <cstdint>

#include "engine/settings/curve_table.h"

namespace brevant {

struct BandSettings {
    uint8_t enabled = 0;            // Si2Enab / PACEnab "Enabled"
    uint8_t differenceMonitor = 0;  // Si2Diff / PACDiff "Difference"
    int32_t compressorType = 0;     // Sb12 / PA12 "Compressor Type"; 2 after reset
    float drive = 0.0f;             // Si2Amp "Singleband Drive"
    float aggressiveness = 0.0f;    // Si2Aggr "Aggressiveness"
    float attackMultiplier = 0.0f;
    float releaseMultiplier = 0.0f;
    float outputGain = 0.0f;   // Si2AmpO "Output Level"
    float outputTrim = 0.0f;   // the sixth gain
    float threshold = 0.0f;    // Si2Thre "Threshold level" (sample scale, or relative)
    float knee = 0.0f;         // Si2Knee "Knee" (dB)
    float attack = 0.0f;       // Si2Dwn "Attack (time to drop 86%% in ms)"
    float release = 0.0f;      // Si2Ups "Release (time to rise 10 dB in ms)"
    int32_t mode = 0;          // Si2Dete "Detection type"
    float feedbackMix = 0.0f;  // Si2FB "Feedback"
    float ratio = 0.0f;        // Si2Rat "Ratio"; above 998 is infinite
    float highRatio = 0.0f;
    float spareValue = 0.0f;         // left alone by reset
    float channelSeparation = 0.0f;  // Si2ChSe "Channel separation"
    float density = 1.0f;            // Si2Dens "Density" (singleband compressor)
    CurveTable peqCurve;             // Si2PEQ "PEQ" (side chain): the store pass's working copy
    // What the audio path reads: published after the store pass changed peqCurve (and by reset).
    SeqLock<CurveTable> publishedPeqCurve;
    uint8_t bs1770 = 0;
    uint8_t bs1770Head = 0;    // Si2B1770 "ITU-BS.1770 Head"
    uint8_t bs1770Bass = 0;    // Si2B1770 "ITU-BS.1770 Bass"
    uint8_t peqOn = 0;         // Si2PeqOn "Peq On"
    float peakCeiling = 0.0f;  // Si2Lim "Limit level"; 2,000,000 or more is off
    float gateHigh = 0.0f;     // Si2Gat / PACGat "Gate level"
    uint8_t detectorCap = 0;   // S3LBC "Limit before compress"

    // Factory values of a fresh band record (curve: first parameter 12,
    // marker -1, cleared once).
    void reset();
    void publishPeqCurve() { publishedPeqCurve.store(peqCurve); }
    // The values a compressor of `kind` gives its band (kind 1: relative
    // threshold 1.5 and RMS-style detection; kind 3: limit 24525; others by
    // kind); `modeFlag` is the compressor record's own switch.
    void applyCompressorKind(int32_t kind, bool modeFlag);
};

struct CompressorBandSettings {
    BandSettings* band = nullptr;
    uint8_t enabled = 0;
    int32_t kind = 0;      // 2 in mode-0 multiband bands, -1 in mode 1; 0/1 for the two single compressors
    uint8_t modeFlag = 0;  // own switch: set in mode-1 multiband bands
    uint8_t perSamplePeak = 0;
    uint8_t normaliseMode = 0;
    uint8_t detectorOutput = 0;
    float softReleaseStart = 0.0f;         // Si2Brak "Soft release start"
    float dynamicReleaseSpeed = 0.0f;      // Si2DyRi "Dynamic release speed"
    float dynamicReleaseTo0dB = 0.0f;      // Si2DyRi "Dynamic release to 0 dB"
    bool fastAttackEnabled = false;        // Si2FAOn "Fast Attack enabled"
    float fastAttackRatio = 0.0f;          // Si2FARat "Fast Attack Ratio"
    float fastAttack = 0.0f;               // Si2FAttF "Fast Attack"
    float fastReleaseSpeedup = 0.0f;       // Si2FRelF "Fast Release speedup"
    float loudBurstMinimumDrop = 0.0f;     // Si2FMin "Loud burst minimum drop band 10"
    float lookAheadTime = 0.0f;            // Si2Look "Look-ahead time" (ms)
    float attackGamma = 0.0f;              // Si2AtGa "Attack Gamma"
    float releaseGamma = 0.0f;             // Si2RlGa "Release Gamma"
    float inertia = 0.0f;                  // Si2UpTr "Inertia"
    float limiterAttackDistortion = 0.0f;  // Si2LimD / Si1LimD "Limiter attack distortion"
    float rmsBlockSize = 0.0f;             // Si2RmsBS "RMS block size"
    float peakSmoothing = 0.0f;            // Si2PkBV "Peak smoothing"
    float peakBassDetection = 0.0f;        // Si2PkBS "Peak bass detection"
    int32_t smoothingBassPower = 0;        // Si2PkBP "Smoothing bass power"
    float limiterMaximumRelease = 0.0f;    // Si2LimRl "Limiter Maximum Release (time to rise 10 dB in ms)"
    float gassMode = 0.0f;                 // Si2Spri "Gass mode"
    bool attackCompatibility = false;      // Si2AtCo "Attack compatibility mode"
    float attackDivisor = 0.0f;
    float softReleaseMultiplier = 0.0f;
    uint8_t gainSlopeLimit = 0;
    uint8_t chunkMode = 0;
    // Chunk-mode values.
    float expansionOffset = 0.0f;  // XpDetct "Dynamics Detection" in the enhancer's bands
    float chunkValueA = 0.0f;
    float chunkValueB = 0.0f;
    float transientAmount = 0.0f;  // XpMult "Multiplier" in the enhancer's bands
    uint8_t transientWeighting = 0;
    float transientGain = 0.0f;
    float transientOffset = 0.0f;
    float transientSpan = 0.0f;  // seconds
    float holdFactor = 0.0f;
    float preRiseSpeed = 0.0f;       // dB per ms
    float chunkReleaseSpeed = 0.0f;  // dB per ms
    float levelRatioWeight = 0.0f;
    float levelRatioOffset = 0.0f;
    float maxBoost = 0.0f;
    float trackerSpeed = 0.0f;
    float transientLimit = 0.0f;
    float expansionAmount = 0.0f;
    uint8_t chunkFlag = 0;

    // Everything after the kind and the own switch: the compressor defaults,
    // with a 1 ms look-ahead when the own switch is set.
    void setDefaults();
};

struct Compressor2BandSettings {
    BandSettings* band = nullptr;
    bool autoFixAttackShape = false;           // S3NSlAuA / PACSlAuA "Auto Fix Attack Shape"
    float attackShape = 0.0f;                  // S3NSlowA "Attack Shape"
    bool autoFixReleaseShape = false;          // S3NSlAuR / PACSlAuR "Auto Fix Release Shape"
    float releaseShape = 0.0f;                 // S3NSlowR "Release Shape"
    float releaseOilTemperatureEffect = 0.0f;  // S3RSlow "Release Oil Temperature Effect"
    float maxReleaseSpeed = 0.0f;              // S3RThres "Max Release Speed" (dB; above 49 off)
    float attackOilTemperatureEffect = 0.0f;   // S3ASlow "Attack Oil Temperature Effect"
    float maxAttackSpeed = 0.0f;               // S3AThres "Max Attack Speed"
    float exponentialRelease = 0.0f;           // S3RNonL "Exponential Release"
    float peakMode = 0.0f;                     // S3Peak "Peak mode"
    uint8_t attackDecayOn = 0;
    float lookahead = 0.0f;                       // S3Ahead "Lookahead (ms)"
    float lowpassFilterFrequency = 0.0f;          // S3LPFS "Lowpass Filter frequency"
    float attackOilTemperatureRiseSpeed = 0.0f;   // S3ATSpd "Attack Oil Temperature Rise Speed"
    float releaseOilTemperatureRiseSpeed = 0.0f;  // S3RTSpd "Release Oil Temperature Rise Speed"
    float limitSpeed = 0.0f;                      // S3LTIME "Limit speed" (ms)
    float releaseGateSpeed = 0.0f;                // Si2GSpd "Release Gate Speed"
    float releaseGateStop = 0.0f;                 // Si2GStp "Release Gate Stop"
    float driveScale = 0.0f;
    float window = 0.0f;  // Si2Win / PACWin "Window" (dB)
    uint8_t feedbackTimeScaling = 0;
    int32_t spareWordA = 0;
    int32_t spareWordB = 0;
    float attackShapeFix = 0.0f;   // S3ASlow (second field)
    float releaseShapeFix = 0.0f;  // S3RSlow (second field)
    uint8_t finalFlag = 0;

    // Everything after the band pointer.
    void setDefaults();
};

}  // namespace brevant
