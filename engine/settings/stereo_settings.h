// Settings blocks of the stereo stages: image and azimuth correction, the
// fake-stereo channel delay, the stereo boost wrapper and the stereo delay.
#pragma once

#include <cstdint>

namespace brevant {

// Three blocks: the image stage, its second object behind the stereo boost
// (filled by the settings step, not by parameters) and the multipath object.
struct StereoSettings {
    bool azimuthEnabled = false;  // StAzimEn "Stereo AZIMUTH Enabled"
    bool imageEnabled = false;    // StImagEn "Stereo Image Enabled" (multipath: MPImagEn)
    uint8_t spareByte = 0;
    bool boostEnabled = false;     // StBoosEn "Stereo Boost Enabled"
    bool imageDifference = false;  // StImDiff "Stereo Image Difference" (multipath: MPImDiff)
    float phaseAmplifier = 1.0f;   // StImPhas "Image phase amplifier"
    float widthAmplifier = 1.0f;   // StImWidt "Image width amplifier"
    float phaseShift = 0.0f;       // StImPhas "Extra phase shift" (half-turns)
    float maxAngle = 1.0f;         // StImLim "Image phase amplifier maximum angle (new)"
    float maxSeparation = 1.0f;    // StImMxPh "Image phase amplifier maximum separation strength (new)"
    float monoStereo = 0.0f;       // StImStSt "Mono or stereo only"
    bool centerBass = false;       // StImCBas "Center bass"
    float azimuthLimit = 60.0f;    // StAzLim "AZIMUTH limit"
    float azimuthSpeed = 0.2f;     // StAzSpd "AZIMUTH change speed"
    uint8_t azimuthActive = 1;     // derived by the settings step
    uint8_t imageActive = 1;       // derived by the settings step
    float fullPhaseBelow = 0.0f;   // MpImagF1 "Normal phase difference below" (Hz)
    float noPhaseAbove = 0.0f;     // MpImagF1 "No phase difference above" (Hz)
    int32_t spareWord = 0;         // 2 in the multipath block
    uint8_t lastSwitch = 1;
};

struct ChannelDelaySettings {
    bool enabled = false;  // StAzFake "Fake Stereo Enabled"
    float delay = 0.0f;    // StAzChan "Left Delay" (s, signed: > 0 delays the right channel)
};

struct StereoBoostWrapperSettings {
    bool reverbProtection = false;  // StBoRevb "Stereo Boost Excessive Reverb Protection Enabled"
};

struct StereoDelaySettings {
    bool enabled = false;            // StDlOn "Enabled"
    bool difference = false;         // StDlDiff "Difference"
    float delayMs = 10.0f;           // StDlChan "Delay"
    float boost = 1.0f;              // StDlLvl "Boost"
    float limitBelow = 0.33f;        // StDlMax "Limit below"
    float widerThan = 0.66f;         // StDlMaxZ "Do nothing if wider than"
    float smallerThan = 0.02f;       // StDlMinZ "Do nothing if smaller than"
    float lookaheadMs = 2.0f;        // StDlLook "Lookahead time"
    float switchOffSpeed = 1.4e-5f;  // StDlSOIT "Switch off if too much stereo speed"
    float followAttack = 0.1f;       // StDlPFAS "Peak follow attack speed"
    float followRelease = 5e-5f;     // StDlPFRS "Peak follow release speed"
    float attenAttack = 0.01f;       // StDlAtAS "Attenuation attack speed"
    float attenRelease = 0.001f;     // StDlAtRS "Attenuation release speed"
    float secondarySpeedup = 16.0f;  // StDl2nd "Secundary measurement speedup"
    float hpFrom = 40.0f;            // StDlHipS "Highpass start frequency"
    float hpTo = 200.0f;             // StDlHipE "Highpass stop frequency"
    float lpFrom = 10000.0f;         // StDlLopS "Lowpass start frequency"
    float lpTo = 20000.0f;           // StDlLopE "Lowpass stop frequency"
    float lpEndLevel = 0.5f;         // StDlLopL "Lowpass end level"
    uint8_t spareByte = 0;
    float spareValue = 1.0f;
    float dropSpeed = 0.001f;       // StDlPDFS "Peak detection drop speed"
    float detectAttack = 0.02f;     // StDlPDAS "Peak detection attack speed"
    float detectRelease = 0.0008f;  // StDlPDRS "Peak detection release speed"
    float volumeRelease = 0.5f;     // StDlPDR2 "Peak detection relative release speed for volume"
    float speedup = 1.0f;           // StDlPDSM "Peak detection response speedup multiplier"
    float volumeEffect = 0.75f;     // StDlPVES "Peak detection volume effect strength"
    float contrastMid = 1.3f;       // StDlPDCM "Peak detection contrast L+R"
    float contrastSide = 2.5f;      // StDlPDCS "Peak detection contrast L-R"
    float punchRelease = 4e-5f;     // StDlMETH "Peak detection method 1 release speed"
};

}  // namespace brevant
