// Settings blocks of the filter stages: phase rotation (spectral and
// low-latency), the IIR and output filters, the equalisers and bass boost.
#pragma once

#include <cstdint>

#include "engine/settings/curve_table.h"
#include "platform/threads/seqlock.h"

namespace brevant {

struct PhaseRotationSettings {
    bool enabled = false;     // PrEnable "Enabled"
    float startHz = 700.0f;   // PrFrq "Start frequency"
    float onsetHz = 1400.0f;  // PrSpd "Start speed"
    float amount = 4.0f;      // PrRot "Number of rotations"
    float smoothing = 0.98f;  // PrSmoot "Smoothness"
};

struct IirFilterSettings {
    int32_t highpassOrder = 6;      // BpPlOrd "Non-phase-linear highpass filter order"
    int32_t highpassLinearity = 0;  // BpPlMode "Highpass filter linearity": 0 auto, 1 always, 2 never
};

// Two blocks; only the first is written by parameters.
struct OutputFilterSettings {
    bool highpassDifference = false;  // HpfDiff "Difference (HPF)"
    bool lowpassDifference = false;   // LpfDiff "Difference (LPF)"
    float lowpassHz = 20000.0f;       // BpLowFrq "Lowpass filter"
    float fmLowpassHz = 15500.0f;     // FmLowP "FM lowpass frequency"
    bool fmLowpassOn = true;          // FmLowPEn "FM lowpass enabled"
    float amLowpassHz = 4500.0f;      // AmLowP "AM lowpass frequency"
    bool amLowpassOn = true;          // AmLowPEn "AM lowpass enabled"
    float rampStartHz = -1.0f;        // negative: automatic ramp width
    uint8_t noRamp = 0;
    float highpassHz = 20.0f;  // BpHigFrq "Highpass filter"
    uint8_t highpassOn = 0;    // written by the settings step
    uint8_t highpassExactEdge = 0;
    uint8_t highpassEdgeBelow = 1;
};

// The low-pass at the chain's end: the band-pass's, or the FM or AM
// transmitter's (with two outputs the higher one); none gives 100 kHz.
struct OutputLowpass {
    float hz = 100000.0f;
    bool active = false;
};
OutputLowpass outputLowpassFor(const OutputFilterSettings& of, bool bandpassOn, bool fmOn, bool amOnly,
                               bool twoOutputs);

// Two outputs: a composite-clipped selection 4 or 5, or selection 6.
inline bool hasTwoOutputs(int selection, bool compositeClip) {
    return ((selection == 4 || selection == 5) && compositeClip) || selection == 6;
}

struct PhaseRotationIirSettings {
    int32_t lookahead = 32;  // MbIAhead "Low latency look ahead samples"
    int32_t lookback = 128;  // MbIBack "Low latency look back samples"
};

struct EqualizerSettings {
    bool enabled = false;  // EqOn "Enabled"
    CurveTable curve;      // EqPeq "PEQ": the store pass's working copy
    // What the stage reads: the store pass calls publishCurve() after it has
    // written `curve`; the stage copies it out when the version moved.
    SeqLock<CurveTable> publishedCurve;

    // Curve initialised, flag 1, values cleared once, then published.
    void init();
    void publishCurve() { publishedCurve.store(curve); }
};

struct PhaseEqualizerSettings {
    bool enabled = false;                     // PhEqOn "Enabled"
    CurveTable delayCurve;                    // PhEqPeq "PEQ": the store pass's working copy
    SeqLock<CurveTable> publishedDelayCurve;  // what the stage reads (publishDelayCurve)
    bool directConvolution = false;           // PhSlow "Slow FIR (testing)"
    float lookaheadAmount = 1.0f;             // PhLookA "Lookahead"
    float fadeFraction = 0.5f;                // PhLookA "Lookahead Slope"

    // Curve initialised with parameters 60 and 16384, values cleared once,
    // flag 1, marker 0, then published.
    void init();
    void publishDelayCurve() { publishedDelayCurve.store(delayCurve); }
};

struct BassBoostConfig {
    bool enabled = false;               // BbEnable "Enabled"
    float strength = 1.0f;              // BbStren "Strength"
    float drive = 0.5f;                 // BbDrive "Drive"
    float bandRampHz = 0.0f;            // BbFrq1 "Start lowpass frequency of input filter"
    float bandLowpassHz = 120.0f;       // BbFrq2 "End lowpass frequency of input filter"
    float harmonicsRampHz = 120.0f;     // BbHFrq1 "Start lowpass frequency of output filter"
    float harmonicsLowpassHz = 250.0f;  // BbHFrq2 "End lowpass frequency of output filter"
    float clipLevel = 1.5f;             // BbClp "Clip level"
    bool relative = true;               // BbClpRel "Clip level is relative to estimated maximum level"
    bool preserveLouder = true;         // BbPreLou "Preserve louder peaks"
    bool difference = false;            // BbDiff "Difference"
    bool hardLimitOutput = false;       // HaEnab "Hard limit output" (section "Common")
};

}  // namespace brevant
