// Settings blocks of the enhancers: true bass (two generated-bass paths) and
// the absolute-highs generator, whose record also serves the delossifier's
// spectral hole filler.
#pragma once

#include <array>
#include <cstdint>

namespace brevant {

// One generated-bass path; the record constructor's values are the
// initialisers.
struct VezoRuvaBandSettings {
    bool enabled = false;          // VruvOn / Biy2On "Enabled 1" / "Enabled 2"
    bool difference = false;       // VruvDiff / Biy2Diff "Difference 1" / "Difference 2"
    float level = 1.0f;            // VruvVol / Biy2Vol "Volume 1" / "Volume 2"
    float dropSteepness = 1.5f;    // VruvDStp / Biy2DStp "Downward drop steepness 1/2"
    float peakHz = 100.0f;         // VruvLPF / Biy2LPF "Peak frequency 1/2"
    float upperSlopeDb = 24.0f;    // VruvLPDP / Biy2LPDP "Upper slope per octave 1/2"
    float lookAtFactor = 5.0f;     // VruvLPPF / Biy2LPPF "Look at frequencies upto 1/2"
    float preRingingLevel = 0.3f;  // VruvPCL / Biy2PCL "Pre-ringing filter level 1/2"
    float voicesAboveHz = 160.0f;  // VruvVSF "Voice start freq 1/2"
    float voiceRumble = 1.0f;      // VruvLVM "Allow voice rumble 1/2"
    int32_t index = -1;            // slot index
};

struct VezoRuvaSettings {
    bool enabled = false;       // VruvOn12 "Enabled"
    int32_t placeInChain = 0;   // VruvBefM "Before Multibands"
    float relativeHpf = 0.67f;  // VruvHPF "Non-phase linear relative highpass filter frequency"
    std::array<VezoRuvaBandSettings, 2> band{};

    // Both paths from the record constructor, then their factory values.
    void init();
};

// Two blocks: absolute highs ("Zodudiro Vevad") and the spectral hole filler.
struct RariDuDeriDudaSettings {
    bool enabled = false;     // ZvevOn "Highs On" / DLPrHole "Spectral hole filler - Enabled"
    bool difference = false;  // ZvevDiff "Difference" / DLPrHoDf
    float strength = 1.0f;    // ZvevVol "Effect strength" / DLPrHoVo "Spectral hole filler - strength"
    std::array<float, 7> shape{1.5f, 100.0f, 24.0f, 5.0f, 0.3f, 160.0f, 1.0f};
    bool singleBand = false;       // Zvev008 "Highs - 1 Band (7.85 BETA008)"
    bool oversample4x = false;     // ZvevX4 "Highs - Oversampled"
    int32_t bandWidth = 32;        // ZvevSW "Highs - Shape width"
    float bandDistance = 0.5f;     // ZvevSD "Highs - Band distance"
    bool blockDuringShape = true;  // ZvevBLOC "Highs - Block during collection of shape"
    float slopeUpTo = 11025.0f;    // ZvevSF "Slope up to"
    float generationAbove =
        9200.0f;  // ZvevEF "Maximum working above" / DLHF "Spectral hole filler - Minimum frequency"
    int32_t followDelossifier = 1;        // ZvevHpMp "Highpass filter follows Delossifier"
    int32_t autoDetectHighpass = 0;       // ZvevHpAu "Auto detect highpass filter"
    float peakDistanceMultiplier = 2.5f;  // ZvevPDM "Peak Distance Multiplier"
    float peakDistanceMaximum = 1000.0f;  // ZvevPDX "Peak Distance Maximum"
    int32_t position = 2;                 // ZvevBefM "Before Multibands": 0 before, 1 between, 2 after
    uint8_t fineWindow = 0;
    float threshold = 5.0f;                  // DLPrHoTh "Spectral hole filler - threshold"
    bool reconstructTopPart = false;         // DLPrHoTp "... - Reconstruct top part"
    bool reconstructTopIfLikely = true;      // DLPrHoTN "... - Reconstruct top part if likely"
    bool slowRise = true;                    // DLPrHoTS "... if likely - Slow rise"
    bool avoidFlutter = true;                // DLPrHoTF "... - Slow rise - Avoid highs flutter"
    bool strongerFlutterProtection = false;  // DLPrHoTS "... - Avoid highs flutter - Stronger"
    uint8_t spareFlagA = 0;
    uint8_t spareFlagB = 0;
    bool detectMpeg = true;       // DLPrDMP3 "Spectral hole filler - Detect MPEG"
    bool showHistograms = false;  // DLPrHist "Spectral hole filler - Show histograms"
};

}  // namespace brevant
