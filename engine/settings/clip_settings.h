// Settings blocks of the peak-control stages: final limiter, the main
// ("Extra loudness" and composite) clipper, and the BS.412 power limiter.
#pragma once

#include <cstdint>

#include "engine/settings/curve_table.h"

namespace brevant {

struct FinalClipperSettings {
    bool preLimiterOn = false;      // FiLiPrOn "Pre-limiter enabled"
    float preLimiterLevel = 1.75f;  // FiLiPrAm "Pre-limiter relative volume"
    bool reducedCpu = false;        // FiLiLoCp "Reduced CPU processing"
    bool difference = false;        // FiLiDiff "Difference"
    float preAmp = 1.0f;            // FiLiAmp "Pre-amp"
    bool enabled = false;           // FiLiEnab "Enabled"
};

// Read by every Clip.  The leading composite values, the composite strictness
// and compositeAlsoLows belong to the configuration section; the rest to the
// bands section.  Defaults come from init.
struct ClipSettings {
    bool clipDemodulatedPeaks = false;  // COMPLimP "Composite clipper - Clip demodulated peaks"
    float clipDemodulatedAt = 0.0f;     // COMPLimV "Compposite clipping - Clip demodulated peaks at"
    bool oversampledPreClipping =
        false;                         // COMPMpPO "Composite clipping - Use oversampling during pre-clipping"
    float vezizorazeOvershoot = 0.0f;  // TavrLoos "Extra loudness - Vezizoraze - Allow some overshoots"
    int32_t vezizorazeStrictness = 0;  // LdTavrAQ "Extra loudness - Vezizoraze - CPU - audio quality"
    float vezizorazeUseArea = 0.0f;    // LdTavrUA "Extra loudness - Vezizoraze - CPU - use area"
    float spikeOffset = 0.0f;
    float spikeExponent = 0.0f;
    float spikeScale = 0.0f;
    int32_t spikeOption = 0;
    bool allowLrAsymmetry = false;    // COMPQ "Composite clipping - Allow L-R asymmetry"
    int32_t asymmetryExtraSteps = 0;  // COMPQSt "... - Extra steps"
    float maximumAsymmetry = 0.0f;    // COMPQLvl "... - Maximum level"
    int32_t clippingStrictness = 0;   // LdQual "Extra loudness - Clipping strictness"
    int32_t compositeClippingStrictness =
        0;                            // LdQualCo "Composite clipping - Extra loudness - Clipping strictness"
    float reflectionStrength = 0.0f;  // LdRefl "Extra loudness - Reflection strength"
    bool takeShortcuts = false;       // LdOverLq "Extra loudness - Take some shortcuts (CPU)"
    bool takeOversamplingShortcuts = false;  // LdOverLq "Extra loudness - Take oversampling shortcuts"
    float dirtyMids = 0.0f;                  // LdDisMi "Extra loudness - Allow more distortion"
    float dirtyBass = 0.0f;                  // LdDisBs "Extra loudness - Dirty Bass"
    float dirtyHighs = 0.0f;                 // LdDisHi "... - Allow more distortion - highs"
    bool protectTones = false;               // LdDisPr "... - tone protection"
    bool onlyForLoudHighs = false;           // LdDisHi "... - only for loud highs"
    bool advancedBassProtection = false;     // LdBsEnab "Extra loudness - Advanced Bass Protection"
    float deepBassLevel = 0.0f;              // LdBsClDy "... New Bass Protection - Clip very deep bass at"
    float strictClippingFreq1 = 0.0f;  // LdBsClF1 "... - Strict clipping frequency 1" (Hz, whole values)
    float strictClippingFreq2 = 0.0f;  // LdBsClF2 "... - Strict clipping frequency 2"
    float deepBassCeiling =
        0.0f;  // LdBsClSt "... - Strict clipping - Never dynamically raise bass level above"
    float bassOptionA = 0.0f;
    float reduceBassForMids = 0.0f;   // LdSensMi "... Non constant sound vibrations - Sensitivity (new)"
    float reduceBassForHighs = 0.0f;  // LdSensHi "... - Relative highs sensitivity (new)"
    float bassOptionB = 0.0f;
    float bassOptionC = 0.0f;
    float smoothMidFrequencies = 0.0f;  // LdSmooW "Bass protection - Smoothe mid frequencies" (whole values)
    float peakDetectionSteepness = 0.0f;    // LdSmooSt "Bass protection - Smoothe peak detection steepness"
    float allowedHighsDistortion = 0.0f;    // LdHiDiAl "Bass protection - Allowed highs distortion"
    float highsClippingLevel = 0.0f;        // LdHiClip "Extra loudness - Highs clipping level"
    float midsClippingLevel = 0.0f;         // LdMdClip "Extra loudness - Mids clipping level"
    float sparklingHighsPunch = 0.0f;       // LdDisPur "... Sparkling Highs tone punch vs purity"
    float sparklingHighsBrilliance = 0.0f;  // LdDisBig "... Sparkling Highs Highs Brilliance"
    float sparklingHighsSoftFocus = 0.0f;   // LdDisSmS "... Sparkling Highs Soft Focus"
    bool sparklingHighs = false;            // LdDisSpr "... Allow more distortion - Sparkling Highs"
    float sparklingStrength = 0.0f;         // LdDisSpM "... Sparkling Highs Multiplier"
    bool reduceAsymmetricBass = false;      // LdAsymBs "Extra loudness - Reduce asymmetric bass"
    bool smoothSlope = false;               // LdBsSlop "... New Bass Protection - Smooth Slope"
    uint8_t spareByte = 0;
    float delayClipping = 0.0f;             // LdBsDely "... - Delay clipping" (s)
    float delayClippingLevel = 0.0f;        // LdBsDeMx "... - Delay clipping - Fallback clipping level"
    float delayClippingSpeed = 0.0f;        // LdBsDeRs "... - Delay clipping - Response speed"
    float delayClippingSensitivity = 0.0f;  // LdBsDeSt "... - Delay clipping - Relative sensitivity"
    float bassShapeStrength = 0.0f;         // LdBsShSt "Extra loudness - Bass shape - Strength"
    float bassShapeMaxHarmonic = 0.0f;      // LdBsShFr "... - Maximum harmonics frequency"
    float bassShapeBadness = 0.0f;          // LdBsShBa "... - Badness"
    float highsPriority = 0.0f;             // LdHiPrio "Extra loudness - Highs priority"
    float timeSpreadShort = 0.0f;           // LdTimeSh "Extra loudness - Time spread - Short"
    float timeSpreadMedium = 0.0f;          // LdTimeMi "Extra loudness - Time spread - Medium"
    float airyHighsShort = 0.0f;            // LdAirSho "Extra loudness - Airy highs multiplier - short"
    float airyHighsLong = 0.0f;             // LdAirLon "... - long"
    float airyHighsToneSensitivity =
        0.0f;                       // LdAirSen "Extra loudness - Airy highs detection - tone sensitivity"
    bool highsGapAlways = false;    // LdGapAlw "Extra loudness - Highs gap protection: Always"
    bool highsGapAlwaysHq = false;  // LdGapAHq "...: Always HQ"
    bool highsGapPreemphasized = false;    // LdGapPre "...: Preemphasized"
    bool highsGapPreemphasizedHq = false;  // LdGapPHq "...: Preemphasized HQ"
    int32_t newHighsGapProtection = 0;     // LdGapNw "Extra loudness - New highs gap protection"
    float highsGapBassPriority = 0.0f;     // LdGapBP "... - Bass priority"
    float highsGapThreshold = 0.0f;        // LdGapBP "... - Highs vs. Bass Threshold"
    bool smoothHighsEarly = false;         // LdGapSE "Extra loudness - Smoothe highs early"
    int32_t bassClippingStrictness =
        0;  // LdBsClSt "Extra loudness - Bass protection - Bass clipping strictness"
    int32_t highsDistortionStrictness =
        0;                               // LdBsClSt "Extra loudness - Highs vs bass protection - strictness"
    float sloppyFollowUp = 0.0f;         // LdBsSlop "... New Bass Protection - Sloppy follow-up"
    bool reduceVoiceVibrations = false;  // LdVoice "Extra loudness - Detect and reduce voice vibrations"
    bool controlledDistortion = false;   // LdDisCo "Extra loudness - Controlled Distortion Enabled"
    float controlledDistortionBase = 0.0f;  // LdDisCB "... - Base"
    float imdSensitivity = 0.0f;            // LdDisCS "... - IMD sensitivity"
    float imdThreshold = 0.0f;              // LdDisCT "... - IMD threshold"
    CurveTable perCurve;                    // ClPEQ "PER"
    bool compositeAlsoLows = false;         // COMPOST "Composite clipping - Not for low frequencies"
    bool preLimiterEnabled = false;         // LdPreOn "Extra loudness - Pre-limiter enabled"
    int32_t preLimiterBands = 0;            // LdPreBnd "Extra loudness - Pre-limiter bands"
    float preLimiterLevel = 0.0f;           // LdPreLvC "... - Pre-limiter level clipping"
    float preLimiterThreshold = 0.0f;       // LdPreLvT "... - Pre-limiter level clipping threshold"
    float preLimiterSmothering = 0.0f;      // LdPreSmo "... - Pre-limiter smothering"
    bool preLimiterAfterAbdp = false;       // LdPreAB "... - Pre-limiter after ABDP"
    bool preLimiterMonitor = false;         // LdPreHea "... - Pre-limiter Monitor Output"
    bool preLimiterDifference = false;      // LdPreDIF "... - Pre-limiter Difference"
    bool bassProtectionDifference = false;  // LdProDIF "... - Bass protection Difference"
    float preLimiterTonesOnly = 0.0f;       // LdPreTon "... - Pre-limiter tones only"
    float preLimiterTonesThreshold = 0.0f;  // LdPreToT "... - Pre-limiter tones only threshold"
    bool smallFilter1024 = false;           // LdSmallF "Extra loudness - Small Filter 1024"
    bool upsampledHighsClipping = false;    // LdBsHClp "Extra loudness - Upsampled highs clipping"
    bool efficiencyMode = false;            // LdMQJorv "Extra loudness - Jorv's CPU load trick"
    int32_t efficiencyStrictness =
        0;  // LdQualCo "Composite clipping - Extra loudness - Jorv's clipping strictness"
    int32_t truePeakPrecision = 0;     // LdQualUp "... - Jorv's clipping Upsample quality"
    int32_t mediumFilteringSteps = 0;  // LdMQual "Extra loudness - Medium filtering steps"

    // Every value of the block, the curve with 64 values, first parameter
    // 12, marker -1.
    void init();
    // Restores the bands-section values, and with alsoConfiguration also the
    // composite strictness and compositeAlsoLows.  The leading composite
    // values and the curve are kept.
    void setDefaults(bool alsoConfiguration);
};

struct BS412Settings {
    uint8_t riseLimit = 0;
    float headroomDb = 0.15f;          // B412Head "Headroom"
    float maxDeviationKhz = 75.0f;     // B412Dev "Max MPX deviation"
    float inputAmplification = 1.0f;   // B412Amp "Input amplification"
    float targetMaxLevelDb = 0.0f;     // B412Tar "Target maximum level (dB)"
    float allowedDynamicsDb = 2.75f;   // B412Dyn "Allowed dynamics (dB)"
    float deEsserThresholdDb = 1.0f;   // B412DeE "De-esser threshold (dB)"
    float deBasserThresholdDb = 1.0f;  // B412DeB "De-basser threshold (dB)"
    float deBasserPumping = 0.0f;      // B412DeBP "De-basser pumping vs. bass reduction"
    float dropShape = 3.0f;            // B412Dow "Volume dropping shape (power)"
    float attackSpeed = 2.2565e-5f;    // 412Up "BS412 Attack speed"
    float decaySpeed = 0.000252777f;   // 412Down "BS412 Decay speed"
    float removePeaksAbove = 1.5f;     // 412RPA "BS412 Remove remaining peaks above"
    bool deBasserCompat = false;       // B412CoBs "De-basser compatibility mode (no ITU.1770)"
    // Derived by the settings step before every block.
    float referenceLevel = 1.0f;
    float mainTarget = 1.0f;
    float audioTarget = 1.0f;
    float deEsserFactor = 1.0f;
    float deBasserFactor = 1.0f;
    float mpxRate = -1.0f;  // rate of the multiplex signal the meter feed measures
};

}  // namespace brevant
