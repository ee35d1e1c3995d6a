// The processing chain's switch record: per step, whether and how the step
// runs, with the per-worker block geometry and the composite-path values.
// The host interface derives it at every apply point (and when one of its
// per-block inputs changes) and publishes it; the chain's workers take a
// copy for each block and only read that copy.
//
// Plain data (published through a SeqLock): bytes for switches, 32-bit
// words for counts and levels.
#pragma once

#include <cstdint>

namespace brevant {

struct ChainSettings {
    static constexpr int kWorkers = 7;

    // ---- per-worker area ------------------------------------------------------
    uint8_t icnDisabled[kWorkers] = {};  // incoming-copy path off (cleared for instance B)
    int32_t blockExponent[kWorkers] = {12, 12, 12, 12, 12, 12, 12};
    int32_t blockHop[kWorkers] = {};  // of the analysis block descriptor
    int32_t blockLength[kWorkers] = {};
    int32_t blockOverlap[kWorkers] = {};
    int32_t blockOverlap2[kWorkers] = {};

    float reducedOutputRate = 0.0f;  // B x S / F of the apply
    uint8_t multipathStereoOn = 0;   // "Multipath Stereo Enabled" (configuration switch copied)
    int32_t outputSelection = 1;     // host output selection, 1 unless an emphasised path is selected
    int32_t r128PassMode = 3;        // the core's loudness pass: the input part runs in modes 1 and 3

    // ---- step switches, in chain order ---------------------------------------
    uint8_t lossyOutputOn = 0;  // lossy-output step: setting 278 with a time above 0
    uint8_t multicoreAllowed = 0;
    uint8_t gainBypass = 0;
    int32_t coreWord = 0;  // one 32-bit value of the core, copied
    uint8_t noiseReductionOn = 0;
    uint8_t noiseReductionLate = 0;  // after the declipper
    uint8_t declipOn = 0;
    uint8_t equalGeometry = 0;       // the IIR variants and both block descriptors agree in length
    uint8_t declip2On = 0;           // dequantizer
    uint8_t delossifierOn = 0;       // exponent above 11
    uint8_t delossifierShortOn = 0;  // exponent above 10
    uint8_t outputFilterIirOn = 0;   // always on
    uint8_t highpassIirOn = 0;
    uint8_t phaseRotatorIirOn = 0;
    uint8_t fmHissOn = 0;
    uint8_t noiseGateOn = 0;
    float preAmplifierGain = 1.0f;
    uint8_t phaseRotatorEarlyOn = 0;
    uint8_t lowpassBeforeProcessing = 0;
    uint8_t stereoFirstOn = 0;      // stereoPath
    uint8_t stereoImageActive = 0;  // imageAltersSignal
    uint8_t stereoSecondOn = 0;     // boostPath
    uint8_t stereoBoostOn = 0;
    uint8_t stereoDelayOn = 0;
    uint8_t channelDelayOn = 0;
    uint8_t ravodudUrudezorOn = 0;
    uint8_t agcOn = 0;
    uint8_t agcPowerBandsOn = 0;
    uint8_t phaseEqualizerOn = 0;
    uint8_t bassAgcOn = 0;
    uint8_t postAgcCompressorOn = 0;
    uint8_t postAgcCompressor2On = 0;
    uint8_t equalizerOn = 0;
    uint8_t bassEnhancementParts[3] = {};  // two part switches and the third
    int32_t bassEnhancementWords[2] = {};
    uint8_t multiband2On = 0;
    uint8_t bassBoostOn = 0;
    uint8_t bassHighsEffectsOn = 1;  // the master switch of the bass and highs effects
    uint8_t multiband3On = 0;
    uint8_t multiband5On = 0;
    uint8_t combineMultibands = 0;
    uint8_t multibandBassSwitch = 0;
    uint8_t postFilterHighpassOn = 0;
    uint8_t postFilterOn = 0;
    uint8_t postFilterLinear = 0;  // highpassLinear
    uint8_t postFilterReduceArtifacts = 0;
    uint8_t bassProtectionOn = 0;
    uint8_t bs412On = 0;
    uint8_t bs412PreemphasisFlag = 0;
    uint8_t singlebandOn = 0;
    uint8_t singlebandRmsMode = 0;
    uint8_t singleband2On = 0;
    uint8_t singleband2SecondKind = 0;
    uint8_t amPreemphasisOutput = 0;
    float clipperDriveOffset = 0.0f;  // loudnessDrive
    float relativeNonFmLoudness = 1.0f;
    uint8_t phaseRotatorLateOn = 0;
    uint8_t phaseRotatorPreemphasis = 0;
    uint8_t lossyPreemphasisOn = 0;
    float lossyPreemphasisUs = 0.0f;
    uint8_t extraLoudnessOn = 0;
    float extraLoudnessUs = 0.0f;
    uint8_t fmPreemphasisOn = 0;
    uint8_t preemphasisActive = 0;         // FM, AM or lossy-codec pre-emphasis
    uint8_t nonPhaseLinearDeemphasis = 0;  // "Non-phase linear de-emphasis"
    // The analysis de-emphasis at the chain's entry: nothing derives these yet,
    // so the step is built and stays off.
    uint8_t deemphasisAnalysisOn = 0;
    int8_t deemphasisAnalysisMode = -1;
    float finalGain = 1.0f;  // at the routing; 1 without asymmetry
    uint8_t amPreemphasisOn = 0;
    uint8_t amPreemphasisSecond = 0;
    uint8_t amPreemphasisThird = 0;
    uint8_t deesserOn = 0;
    uint8_t advancedClipperOn = 0;  // the run's advanced clipper (extra loudness)
    uint8_t finalClipperFlag = 0;   // the final clipper keeps its peak meters (shown)
    uint8_t deesserCoreByte = 0;
    uint8_t deesserOutputFilter = 0;
    uint8_t deesserOption = 0;
    uint8_t windowShown = 0;  // main window open and not hidden in the tray
    uint8_t bandpassOn = 0;   // setting 98

    // ---- composite path ---------------------------------------------------------
    float amPathGains[3] = {1.0f, 1.0f, 1.0f};  // X, Z, Y
    float subcarrierHeadroom = 0.0f;            // composite RMS level of pilot and RDS
    uint8_t vezizorazeOn = 0;                   // first composite clipping switch
    uint8_t compositePreemphasis = 0;           // second composite clipping switch
    float mainGain = 1.0f;
    float mainGainInverse = 1.0f;
    uint8_t oversampledClipping = 0;  // D > 1, FM on or oversampled limiting
    uint8_t compositeClipActive = 0;
    uint8_t compositeOverdrive4x = 0;
    float compositeOverdrive = 1.0f;
    uint8_t preemphasisRoute = 0;
    uint8_t transmitterPreemphasis = 0;
    uint8_t fmWord = 0;  // one FM setting copied
    uint8_t oversampledOutput = 1;
    uint8_t multiplexActive = 0;
    float subcarrierShare = 0.0f;
    uint8_t fmOn = 0;
    uint8_t amOnly = 0;
    uint8_t removeClipperDc = 0;      // "Forcibly remove DC caused by Advanced Clipper"
    uint8_t vezizorazeFirstPass = 0;  // the first pass's composite clipping
    float compositeClipLevel = 1.0f;  // clip level of the composite path

    // ---- output limiters, AM stereo and bass harmonics --------------------------
    uint8_t hardLimitOn = 0;          // "Hard limit output"
    uint8_t limiterFlag = 0;          // "Oversample limiters": the limiters measure interpolated peaks
    uint8_t limiterFineStep = 0;      // release step 1.0013123 instead of 1.0007019
    float positivePeakFactor = 1.0f;  // AM asymmetry factors, at least 1
    float negativePeakFactor = 1.0f;
    // Level adjustment of the first pass's limiter input: the limiter takes
    // a copy at this level (less the subcarrier share), the block leaves the
    // chain at it.  No setting sets it yet.
    uint8_t levelAdjustOn = 0;
    float levelAdjustFactor = 1.0f;
    uint8_t amMonoOutput = 0;   // AM only and "AM mono output"
    uint8_t amStereoClip = 0;   // AM only, "AM Stereo C-QUAM" without "AM mono output"
    uint8_t amStereoOn = 0;     // AM only and "AM Stereo C-QUAM"
    int32_t trueBassPlace = 0;  // "Before Multibands" of "Vezo Ruva": 0, 1 or 2

    // Field by field: the record has padding, which a byte compare would read.
    friend bool operator==(const ChainSettings&, const ChainSettings&) = default;
};

}  // namespace brevant
