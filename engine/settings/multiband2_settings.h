// Settings record of a Multiband2 stage with N band slots (bands 1 .. N - 1;
// entry 0 of every per-band array belongs to no band), and the level record
// from which the store pass derives a seven-band gate's band levels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace brevant {

template <std::size_t N>
struct Multiband2Settings {
    static_assert(N >= 2 && N <= 32, "band slots");
    using PerBand = std::array<float, N>;

    bool enabled = false;           // MbEnable / NoisEnab "Enabled"
    bool outputDifference = false;  // MbDiff / NoisDiff "Difference"
    PerBand bandLevel{};            // MbMaxB%02d "Maximum volume - Band %d" (sample units)
    PerBand releaseRate{};          // MbUp_B%02d "Attack speed - Band %d"
    PerBand attackMix{};            // MbDowB%02d "Decay speed - Band %d"
    PerBand clipRatio{};  // MbClpB%02d "Relative clip position - Band %d"; 20 or more: no band clipper
    std::array<float, 32 - N> unusedFloats{};
    bool useBandGains = false;          // MbEnEq "Equalizer enabled"
    bool gainsScaleLevels = false;      // MbEnEqBf "Equalize after multiband compression"
    float floorFactor = 1.0f;           // MbComLim "Above Top Limiter"
    float finalLimiterClip = 1.0f;      // MbFiClp "Final limiter clipping"
    float sumLimitFactor = 1.0f;        // MbFiMax "Final limiter value"
    float finalLimiterDecay = 0.0007f;  // MbFiDow "Final limiter decay speed"
    bool clipEnable = true;             // MbEnClip "Clipping enabled"
    bool alwaysResynthesise = false;    // MbPost "Postprocessing enabled"
    uint8_t lowpassOn = 0;
    float lowpassHz = 24000.0f;
    uint8_t widthOn = 0;                 // written by the settings step in the ten-band record
    float widthDetectorScale = 1.0f;     // StBoStr "Stereo Boost strength"
    float widthMaxRatio = 3.0f;          // StBoMxIn "Stereo Boost maximum amplification"
    float widthFactor = 1.0f;            // StBoMxIn "Stereo Boost multiplier"
    bool widthNeverNarrower = true;      // StBoAbov "Stereo Boost - Never reduce below original level"
    bool crossoverShape = true;          // MbFlat "Flat frequency response enabled"
    bool gainSmoothingOn = true;         // MbSteeOn "Channel separation steepness protection enabled"
    float gainSmoothingStrength = 0.3f;  // MbSteep "Channel separation steepness (maximum artifact strength)"
    float lowBandLink = 0.0f;            // MbLckB12 "Band 1+2 locking strength"
    PerBand bandCentreHz{};              // MbFrqB%02d "Center frequency - Band %d"
    PerBand bandGain{};                  // MbEquB%02d "Equalizer position - Band %d"
    float voiceProtection = 1.0f;        // MbVoicPr "Voice protection strength"
    int32_t floorBandFirst = 4;          // MbVoicB1 "Voice protection first band"
    int32_t floorBandLast = 7;           // MbVoicB2 "Voice protection last band"
};

// Ten-band compressor ("MB2") and the two seven-band gates.
using Multiband2Settings11 = Multiband2Settings<11>;
using Multiband2Settings8 = Multiband2Settings<8>;

struct GateLevels {
    float totalLevel = 1.0f;  // NoisLevl "Noise level" / ZvevNL "Threshold (gate)"
    std::array<float, 8> bandLevel{0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};  // NoisLvl%d, bands 1-7
};

}  // namespace brevant
