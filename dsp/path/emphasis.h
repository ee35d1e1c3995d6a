// Emphasis: multiplies a block's spectrum by a per-bin response.  FM pre- and
// de-emphasis (50 us, 75 us, a free time constant or the NRSC modified 75 us
// curve; a standard de-emphasis optionally with its phase), or the loudness
// weighting of a side-chain copy (bass and head corrections after
// ITU-R BS.1770); optionally times a level curve in dB, and on the stereo
// path a tone reduction that turns down channels dominated by a few strong
// partials in 300 .. 1500 Hz.
#pragma once

#include <cstdint>

#include "engine/settings/curve_table.h"
#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"

namespace brevant {

// The loudness weighting's corrections as gains at f Hz: the bass correction
// (meant below 300 Hz, 1 above) and the head shelf (meant from 400 Hz up).
float loudnessBassCorrection(float f);
float loudnessHeadCorrection(float f);

class Emphasis : public Audio {
public:
    static constexpr int kMaxOrder = 12;
    static constexpr int kGainBins = 2080;
    static constexpr int kPhaseFloats = 32832;  // 8 N + 2 at N = 4096, and room
    static constexpr int kLevelBins = 2336;
    static constexpr int kMagnitudeBins = 2056;

    // Whether a de-emphasis can apply its phase (phaseCorrect): only then
    // does it hold the phase table (kPhaseFloats).
    enum class Phase : uint8_t { None, Table };
    // Whether the stereo path can reduce tones (toneReduction): only then
    // does it hold the magnitude tables.
    enum class Tone : uint8_t { None, Reduction };

    // direction: 1 raises the highs (pre-emphasis), 0 cuts them.  `settings`
    // (standard, band-curve switch, level table) may be null: flat, no curve.
    Emphasis(bool preEmphasis, const CurveSettings* settings, Phase phase = Phase::None,
             Tone tone = Tone::None);
    // The options back to their defaults; the cache and the tables stay.
    void reset() override;

    // Brings binGains (and the phase table) up to date for N, the rate and the options.
    void buildCurve(const CurveTable& levels);
    // Per-channel path: planes kPlaneStride apart, in place when input == output.
    void process(const StageContext& context, const BlockDesc& desc, const float* input, float* output,
                 int channels, bool& toggle);
    // Stereo path on N interleaved frames; `spectrum` is scratch of (N/2 + 2) 4 floats.
    void processInterleaved(const StageContext& context, const BlockDesc& desc, const void* ignored,
                            float* spectrum, const float* input, float* output);
    // The spectral part of processInterleaved (the phase table is not applied here).
    void applyStereoSpectrum(float* spectrum);

    // Options, set by the owner before a call.
    uint8_t preEmphasis;
    uint8_t weightingMode = 0;
    uint8_t headCorrection = 0;
    uint8_t bassCorrection = 0;
    uint8_t deemphasizeWeighting = 0;
    float toneReduction = 0.0f;  // ignored, with a failed check, without the magnitude tables
    uint8_t nrscCurve = 0;
    uint8_t customTimeConstant = 0;
    float timeConstantUs = 25.0f;
    uint8_t phaseCorrect = 0;  // ignored, with a failed check, without the phase table
    // The standard (0 50 us, 1 75 us, other values none) instead of the
    // settings block's; -2: the block's.
    int32_t standardOverride = -2;

    const CurveSettings* settings;
    uint8_t phaseActive = 0;
    float binGains[kGainBins] = {};
    float* phaseTable;  // when phaseActive: complex responses of bins 0 .. N/2; null without one
    float bandLevels[kLevelBins] = {};
    int rebuilds = 0;  // how often buildCurve recomputed

private:
    bool ready(const BlockDesc& desc);
    void reduceTone(float* spectrum, int channel);

    // reduceTone's: both channels' magnitudes (interleaved) and one channel's
    // every bin, in toneMemory_; null without Tone::Reduction.
    float* magnitudes_ = nullptr;
    float* binMagnitudes_ = nullptr;

    AlignedArray<float> phaseMemory_;
    AlignedArray<float> toneMemory_;
    CurveTable noCurve_;
    // cache of buildCurve
    float cachedZero_ = -1.0f, cachedPole_ = -1.0f, cachedRate_ = -1.0f;
    uint8_t cachedHead_ = 0, cachedBass_ = 0, cachedDeemph_ = 0, cachedCurveOn_ = 0;
    int32_t cachedCounter_ = 0;
    int cachedLength_ = -1;
    uint8_t cachedPhase_ = 0;
    uint8_t phaseRefused_ = 0;  // the failed checks are logged once
    uint8_t toneRefused_ = 0;
};

}  // namespace brevant
