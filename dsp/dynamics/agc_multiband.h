// AgcMultiband: the input AGC ("Pre Compressor") in two passes on a block of
// interleaved stereo pairs.  measureInput ("Power Bass", "Power Highs"):
// separate AGCs on a low-passed and a high-passed copy add extra bass and
// highs where they would give more gain than the full-band AGC.  process:
// the main AGC in one, two or three bands, each measured on a loudness-
// weighted copy, linked frame by frame through the Agc rows; each band's
// gain multiplies the whole input and crossovers cut the bands out of the
// AGC'd copies.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/dynamics/agc.h"
#include "dsp/path/emphasis.h"
#include "dsp/path/output_filter.h"
#include "engine/settings/agc_settings.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"

namespace brevant {

class AgcMultiband : public Audio {
public:
    static constexpr int kCurveBins = 4096;

    // `settings` may be replaced before any block (the block's record).
    explicit AgcMultiband(const AgcMultibandSettings* settings);
    void reset() override;

    void setFftOrder(int order);

    // Pass 1; `spectrum` holds a bin-interleaved stereo spectrum (2 N + 8
    // floats).  `output` may be `input`.
    void measureInput(const StageContext& context, const BlockDesc& desc, float* spectrum,
                      const float* measured, const float* input, float* output);
    // Pass 2; `filterScratch` is the crossovers' work buffer (4 N + 8 floats).
    void process(const StageContext& context, float* filterScratch, const BlockDesc& desc, float* spectrum,
                 const float* detector, const float* input, float* output);

    // Start gain of all seven AGCs (internal scale, 0.01 is unity).
    void setStartGain(float g);

    const AgcMultibandSettings* settings;
    uint8_t bs412Enabled = 0;  // set by the chain before each block
    float preAmp = 1.0f;       // likewise

    // Meters, read by other threads.
    std::atomic<float> maxGain[2];
    std::atomic<float> extraMax[8];   // bass L, R, L, R, highs L, R, L, R
    std::atomic<float> extraGain[4];  // bass L, R, highs L, R

    // The larger of the band gains of the last block.
    float bandGainMeter() const;
    // The power-bass and power-highs factor of the current gains (1 for a
    // curve that is off).
    float powerGainMeter() const;

    float measureHighsCurve[kCurveBins];
    float outputHighsCurve[kCurveBins];

    std::unique_ptr<OutputFilter> crossMeasure1, crossOutput1, crossMeasure2, crossOutput2;
    std::unique_ptr<Emphasis> weighting;
    std::unique_ptr<Agc> bandAgc1, bandPreview, bandAgc2, bandAgc3, fullAgc, bassAgc, highsAgc;

private:
    void setUp(const StageContext& context, const BlockDesc& desc);
    void measuringSettings(Agc& a, float gate) const;
    void bandSettings(Agc& a, float target, float gate) const;
    float gateLevel() const;

    int cachedCorner_ = -1;
    float cachedRatio_ = -1.0f, cachedRoot_ = -1.0f;
};

}  // namespace brevant
