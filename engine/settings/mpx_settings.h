// Settings blocks of the transmitter outputs: FM calibration and test tone,
// the FM multiplex and the AM output path.
#pragma once

#include <array>
#include <cstdint>

namespace brevant {

// One entry per calibration point 0-20; the stage uses points 1-19.
struct CalibrationSettings {
    static constexpr int kPoints = 21;

    std::array<float, kPoints> phase{};   // FmCaP%d "FM Transmitter Calibration - Phase shift %d Hz"
    std::array<float, kPoints> volume{};  // FmCaV%d "FM Transmitter Calibration - Volume %d Hz"
    int32_t pointIndex = 0;               // the "Vol test" switch of the calibration page
    int32_t channelMode = 0;              // the phase, SSB and channel test switches
    int32_t waveform = 0;                 // page element 10175
    bool testToneOn = false;              // page element 10174 "Generate test tone"
    float testToneHz = 30.0f;             // page element 10176 "Frequency"
};

struct MpxSettings {
    bool fmEnabled = false;                 // FmEnab "Enabled"
    bool preEmphasize = false;              // FmPreOn "Pre-emphasize"
    bool outputPreEmphasized = false;       // FmPreOut "Output is pre-emphasized"
    bool nonPhaseLinearDeemphasis = false;  // FmDeNPL "Non-phase linear de-emphasis"
    bool stereoEncoder = false;             // FmEncSte "Stereo encoder enabled"
    bool polarStereo = false;               // FmEncStP "Polar stereo"
    bool rdsEncoder = false;                // FmEncRds "RDS encoder enabled"
    bool compositeClipping = false;         // COMPOS "Use composite clipping" (section "BS412")
    float compositeLoudness = 1.0f;         // LdValCom "Compposite clipping - Extra loudness"
    bool vezizorazeEnabled = false;  // LdTavrin "Extra loudness - Vezizoraze enabled" (section "Common")
    float vezizorazeLevel = 0.91f;   // LdTavrLv "Extra loudness - Vezizoraze output level (if no MPX output)"
    bool bs412Enabled = false;       // B412On "Enabled" (section "BS412")
    float rdsLevel = 4.5f;           // FmRdsVol "RDS signal volume" (percent)
    float pilotLevel = 9.0f;         // FmPilVol "Pilot signal volume" (percent)
    bool singleSideband = false;     // COMPOSSB "Composite clipping - Single Side Band mode"
    bool multipathClipper = false;   // COMPMpOn "Composite clipping - Multipath clipper"
    float multipathLevel = 1.0f;     // COMPMp "Multipath clipper - level"
    int32_t singleSidebandType = 3;  // COMPSSBT "Composite clipper - Single sideband type"
    bool vezizorazeAlways =
        false;  // LdTavrFo "Extra loudness - Vezizoraze enabled even if not using composite clipping"
    uint8_t spareByte = 0;
};

struct AmSettings {
    bool enabled = false;             // AmOn "AM Enabled"
    bool asymmetryOn = false;         // AmAsymOn "Asymmetry Enabled"
    int32_t asymmetryDirection = 0;   // AmAsymDr "Asymmetry Direction"
    float asymmetryStrength = 1.25f;  // AmAsymSt "Asymmetry Strength"
    float asymmetryHeadroom = 1.0f;   // AmAsymHd "Volume reduction for asymmetry headroom"
    bool preEmphasis = false;         // AmPreemp "AM modified 75us Pre-emphasis"
    bool preEmphasizedOutput = true;  // AmPreOut "Pre-emphasized AM output"
    bool stereoCquam = true;          // AmStereo "AM Stereo C-QUAM"
    bool monoOutput = true;           // AmStereo "AM mono output"
};

}  // namespace brevant
