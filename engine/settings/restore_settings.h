// Settings blocks of the restoration stages: FM hiss, declipper, dequantizer,
// pre-ringing killer and the noise remover with its two profiles' geometry.
#pragma once

#include <array>
#include <cstdint>

namespace brevant {

struct FmHissSettings {
    bool enabled = false;           // FmHiEnab "Enabled"
    bool difference = false;        // FmHiDiff "Difference"
    float medianPosition = 25.0f;   // FmHiMed "FM median pos" (percent)
    float medianMultiplier = 2.0f;  // FmHiMMul "FM measure max multiplier"
    float reduction = 150.0f;       // FmHiRed "FM reduce" (percent)
    float historySeconds = 2.5f;    // FmHiHist "FM delay"
    float historyMedian = 7.5f;     // FmHiHiMe "FM delay median" (percent)
};

struct DeclipSettings {
    bool enabled = false;  // DcEnable "Enabled"
    uint8_t spareByte = 0;
    bool analogInput = false;           // DcAnalog "Analog input"
    float maxRestoredPeak = 4.0f;       // DcMaxPk "Maximum restored peak"
    float quality = 25.0f;              // DcQual "Quality"
    float stepReduction = 0.87f;        // DcStepRd "Reduction precision"
    float maxDistortion = 0.11f;        // DcMaxDis "Maximum expected distortion level"
    float definitelyClipped = 0.97f;    // DcMarDef "Definitely clipped if below (relative)"
    float likelyClipped = 0.8f;         // DcMarLik "Probably clipped if below (relative)"
    float possiblyClipped = 0.67f;      // DcMarMay "Maybe clipped if below (relative)"
    float neverClippedBelow = 2040.0f;  // DcNotBel "Not clipped if below (absolute)"
    bool stopIfNoTilt = true;           // DcChkTil "Only declip if tilt can be determined"
    float straightLineMargin = 0.45f;   // DcStrMar "Clipping straight line margin"
    float higherPeaksSize = 0.27f;      // DcShoMar "Clipped if below short term margin"
    bool noHigherPeaks = true;          // DcShoMOn "Clipped if below short term margin Enabled"
    bool forceHigher = false;         // DcForHi "Do not allow restored peaks to be lower than clipped signal"
    float peakIncreaseMin = 1.0f;     // DcIncStr "Do not reconstruct if ... resembles original - threshold"
    float textureIncreaseMin = 1.0f;  // DcIncTxt "... - texture threshold"
    float ignorePercentLong = 0.31f;  // DcLMIgnL "Amount of peak samples to remove - long term"
    float ignorePercentShort = 0.62f;   // DcLMIgnS "Amount of peak samples to remove - short term"
    float tiltDefault = 0.0f;           // DcTilDef "Tilt default level"
    float tiltMaxStep = 0.02777778f;    // DcTilMov "Tilt maximum adjustment per measurement" (5 degrees)
    bool tiltDetection = true;          // DcTiltOn "Tilt level detection enabled"
    float tiltMin = -0.25f;             // DcTilMin "Tilt minimum level"
    float tiltMax = 0.25f;              // DcTilMax "Tilt maximum level"
    bool symmetricOnly = false;         // DcChkSym "Only declip if clipping histogram spike is symmetrical"
    int32_t declipIfType = 3;           // DcIfType "Declip if (type)"
    float longShortMargin = 0.92f;      // DcIfMar "Declip if type 4 long term margin"
    bool dynamicLikely = true;          // DcDynLik "Dynamically increase probably clipped level"
    bool dynamicPossibly = true;        // DcDynMay "Dynamically increase maybe clipped level"
    float veilBaseElasticity = 0.44f;   // DcVeiNDw "Veil normal down speed (dB/ms)"
    float veilSpikeElasticity = 1.16f;  // DcVeiSDw "Veil after spike down speed (dB/ms)"
    float veilSpikeToNormal = 1.62f;    // DcVeiS2N "Veil speed drop time reduction time after spike (ms)"
    float veilMargin = 0.9f;            // DcVeiMar "Veil margin"
    bool mp3Input = true;               // DcMp3 "MP3 input"
    float mp3Margin = 0.925f;           // DcMp3Mar "MP3 margin"
    int32_t mp3DirtySamples = 1;        // DcMp3Smp "MP3 number of samples"
};

struct DequantizerSettings {
    bool enabled = false;  // DqEnable "Enabled"
    uint8_t spareByte = 0;
    float quality = 0.8f;         // DqQual "Quality"
    float stepReduction = 0.71f;  // DqStepRd "Reduction precision"
    float inputBits = 16.0f;      // DqBits "Input bits"
    float maxReduction = 2.0f;    // DqMxRed "Maximum reduction"
    float reductionStart = 1.0f;  // DqRdStar "Reduction start"
    int32_t blockSizes = 2;       // DqSizes "Block sizes"
};

struct DeLossifierSettings {
    bool enabled = false;          // DLPrEnab "Enabled"
    bool preRingingKiller = true;  // DLPrEnab "Pre-ringing killer enabled"
    bool difference = false;       // DLPrDiff "Difference"
    bool leftChannelOnly = false;  // DLPrTEST "Left channel only (testing)"
    float maxReduction = 1.5f;     // DLPrEff "Maximum relative volume reduction"
};

// The geometry of a noise profile and whether the blocks match it.
struct PnrProfileGeometry {
    int32_t blockSize = 0;  // 0: empty profile
    int32_t overlap = 0;
    int32_t channelCount = 0;
    bool geometryMatches = false;  // rewritten by the stage every block
};

// One noise profile: per channel and bin, three statistics of the noise
// (442 KB).  The stage keeps its own; the settings record only the geometry.
struct PnrProfile : PnrProfileGeometry {
    static constexpr int kChannels = 8;
    static constexpr int kBins = 4608;
    using Curves = std::array<std::array<float, kBins>, kChannels>;

    Curves minimumCurve{};
    Curves averageCurve{};
    Curves sigmaCurve{};
};

struct PnrSettings {
    bool enabled = false;                          // PnEnable "Enabled"
    bool difference = false;                       // PnDiff "Differenec"
    bool collect = false;                          // PnCollect "Collect Data"
    float percentile = 0.1f;                       // PnAnMMP "Minimum Median Position"
    float lowTrim = 0.1f;                          // PnAnILV "Ignore lowest values"
    float highTrim = 0.1f;                         // PnAnIHV "Ignore highest values"
    float percentileFactor = 1.0f;                 // PnMiMul "Minimum Multiplier"
    float meanFactor = 1.0f;                       // PnAvMul "AVG Multiplier"
    float sigmaFactor = 3.0f;                      // PnSiMul "Sigma"
    float sigmaSteepness = 0.5f;                   // PnSiStp "Sigma Steepness"
    std::array<uint8_t, 2> restartRequest{};       // per slot
    std::array<PnrProfileGeometry, 2> profiles{};  // "Normal", "Low Latency Monitoring"
    bool profileReady = false;
    std::array<uint8_t, 2> resyncRequest{};  // per slot
};

}  // namespace brevant
