// Settings blocks of the level stages: single-band compressor and its final
// AGC, the multiband input AGC, the old bass AGC, bass protection and the two
// de-essers.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/settings/curve_table.h"

namespace brevant {

struct SinglebandSettings {
    bool enabled = false;     // SiEnab "Enabled"
    bool difference = false;  // SiDiff "Difference"
    float gainFloor = 0.0f;
    float maxVolume = 1.5f;  // SiMaxVol "Maximum volume"
    int32_t threshold = 32767;
    float upSpeed = 0.004095f;       // SiUpSp "Attack speed"
    float downSpeed = 0.000539601f;  // SiDownSp "Decay speed"
    float compressLimit = 0.0f;      // SiCoLi "Above Top Limiter"
};

struct AgcMultibandSettings {
    bool enabled = false;     // AgEnable "Enabled"
    float target = 35000.0f;  // AgTarget "Maximum volume - Band 1"
    // The target as every stage takes it: held at 1000 .. 150000, its range;
    // at or below 0 (and NaN) the AGC's targets fell to nothing (silence).
    float heldTarget() const { return target >= 1000.0f ? std::min(target, 150000.0f) : 1000.0f; }
    float drive = 1.0f;  // AgDrive "Drive"
    // The drive as it is applied: held to 40, the range's top (far past it
    // the samples left the float range the chain keeps: 1e30 gave silence);
    // one at or below 0 (and NaN), below the range's bottom of 1 and
    // reachable through a host's normalised value 0, is none: it silenced
    // the whole output.
    float heldDrive() const { return drive > 0.0f ? std::min(drive, 40.0f) : 1.0f; }
    std::array<float, 3> upSpeed{0.0f, 2.096e-6f,
                                 2.096e-6f};  // AgUp_B%02d "Attack speed - Band %d" (entries 1, 2)
    std::array<float, 3> downSpeed{0.0f, 0.00026822f,
                                   0.00026822f};  // AgDn_B%02d "Decay speed - Band %d" (entries 1, 2)
    bool bs412Prepare = true;                     // AgBS412 "Prepare for BS412"
    bool bs1770Head = false;                      // Ag1770Hd "Use ITU-BS.1770 Head"
    bool bs1770Bass = false;                      // Ag1770Bs "Use ITU-BS.1770 Bass"
    float peakCeiling1 = 1.3f;  // AgRmPA1 "Remove remaining peaks above (relative to maximum volume)"
    float peakCeiling2 = 1.3f;  // AgRmPA2 "... - band 2"
    // The peak ceilings as the AGC takes them: below 1, their range's bottom
    // (and NaN), as 1; at or below 0 every peak limit fell to nothing, and
    // the output with it.
    float heldCeiling1() const { return peakCeiling1 >= 1.0f ? peakCeiling1 : 1.0f; }
    float heldCeiling2() const { return peakCeiling2 >= 1.0f ? peakCeiling2 : 1.0f; }
    float gate = 512.0f;             // AgGate "Gating level"
    int32_t bands = 2;               // AgBands "Number of AGC bands"
    float highsTarget = 0.65f;       // AgRelHi "Relative expected volume of highs"
    float veryHighsTarget = 0.33f;   // AgReVHi "Relative maximum volume of very highs"
    float highsCeiling = 3.0f;       // AgRelMHi "Relative maximum volume of highs"
    float channelSeparation = 0.3f;  // AgChSep "Channel separation"
    float bassLock = 0.5f;           // AgBasLcS "Lock bass to band 2 strength"
    float upPush = 0.0f;             // AgUpPush "Minimum attack speed near top"
    float peaksInMono =
        1.0f;  // AgRmPMo "Remove remaining peaks in mono" (a switch kept as a float; non-zero is on)
    float jumpThreshold = 1.75f;         // AgJmpTr "Level jump protection threshold"
    float jumpSlope = 0.75f;             // AgJmpSt "Level jump protection threshold width"
    bool gateBeforePreAmp = true;        // AgGateBf "Gating based on volume before Pre Amp"
    float startupLevel = 0.0f;           // AgStart "Startup input level"
    float louderVoices = 0.15f;          // AgLoudVo "Allow louder female voices"
    bool improvedRelease = true;         // AgImpRel "Improved Release"
    int32_t blockSize = 16384;           // AgBLat "AGC block size"
    bool matrix = false;                 // AgMatrix "Matrix mode"
    float matrixReduce = 0.5f;           // AgMatSte "Matrix mode stereo reduction"
    float matrixMix = 0.0f;              // AgMatStM "Matrix mode L+R to L-R channel mix"
    bool matrixMax = false;              // AgMatSMx "Matrix mode channel max instead of channel mix"
    bool powerBass = false;              // AgSepBOn "New style bass AGC"
    bool powerHighs = false;             // AHSepHOn "New style highs AGC"
    bool separateDifference = false;     // AgSepBDf "New style bass AGC - Difference"
    float bassFrequency = 50.0f;         // AgSepBFr "New style bass AGC - bass frequency"
    float bassSlope = 12.0f;             // AgSepBFS "New style bass AGC - bass slope"
    float highsFrequency = 4000.0f;      // AHSepHFr "New style highs AGC - highs frequency"
    float highsSlope = 6.0f;             // AHSepHFS "New style highs AGC - highs slope"
    float bassOffset = 0.32f;            // AgSepOff "New style bass AGC - extra bass offset"
    float highsOffset = 1.5f;            // AHSepOff "New style highs AGC - extra highs offset"
    float maxExtraBass = 2.0f;           // AgSepBXL "New style bass AGC - maximum extra bass"
    float maxExtraHighs = 4.0f;          // AHSepHXL "New style highs AGC - maximum extra highs"
    float bassRelease = 10.0f;           // AgSepBIR "New style bass AGC - increase release speed"
    float highsRelease = 10.0f;          // AgSepHIR "New style highs AGC - increase release speed"
    float ratio = 1000.0f;               // AgRat "Ratio"
    bool ratioDbStyle = false;           // AgRatDb "Ratio DB style"
    float windowDb = 0.0f;               // AgWin "Window"
    CurveSettings* sideChain = nullptr;  // AgPeqOn "Peq On" (its switch), AgPEQ "PEQ" (its curve)

    AgcMultibandSettings() = default;
    AgcMultibandSettings(const AgcMultibandSettings&) = delete;  // sideChain points into the block
    AgcMultibandSettings& operator=(const AgcMultibandSettings&) = delete;

    // Builds the side-chain record (mode 0, switch off, curve first
    // parameter 12, marker -1) and points sideChain at it.  The block's other
    // defaults are its member initialisers.
    void init();

private:
    CurveSettings sideChainStore_;
};

struct AgcBassSettings {
    bool enabled = false;  // AbEnab "Enabled"
    uint8_t spareByte = 0;
    float relativeTarget = 1.2f;    // AbRelMax "Maximum relative volume"
    float upSpeed = 5.0304e-5f;     // AbUp "Attack speed"
    float downSpeed = 0.00214576f;  // AbDn "Decay speed"
    float peakCeiling = 1.0f;       // AbRmPA "Remove remaining peaks above (relative to maximum volume)"
};

// Bass protection of the loudness distortion protection stage.
struct LoudnessProtectionSettings {
    bool enabled = false;        // LdBsPrEn "Bass protection - Enabled"
    bool twoSteps = false;       // LdBsPr2S "Bass protection - Two steps"
    float clipLevel = 140.0f;    // LdBsFilt "Bass protection - Clip level" (percent of full scale)
    float deepBassBoost = 0.0f;  // LdBsShap "Bass protection - Deep bass boost" (percent)
};

struct SinglebandFinalAgcSettings {
    float upSpeed = 7e-6f;           // SiAgUpSp "AGC RMS style Attack speed"
    float downSpeed = 0.000241506f;  // SiAgDnSp "AGC RMS style Decay speed"
    float target = 25000.0f;         // SiAgMaxV "AGC RMS style Target RMS level"
    float peakCeiling = 1.5f;        // SiRmPA1 "AGC RMS style Remove remaining peaks above"
};

struct AgcDeesserSettings {
    float limit = 200000.0f;  // LdHiDees "Extra loudness - De-esser limit"
};

struct SmartDeesserSettings {
    float slope = 0.25f;  // LdHiDeSl "Extra loudness - De-esser slope"
};

}  // namespace brevant
