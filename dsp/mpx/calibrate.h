// Signals for calibrating an FM transmitter fed with the multiplex output:
// tones at twenty calibration points, a per-frequency gain and phase
// correction of the output and test waveforms, on the monitor output at
// four times the chain rate.  The core has one; the monitor conversions of
// the workers use it one block at a time, in block order.
#pragma once

#include <cstdint>

#include "engine/framework/conversion_interfaces.h"
#include "engine/settings/mpx_settings.h"
#include "engine/stage/audio.h"

namespace brevant {

class Calibrate : public Audio, public CalibrationSignals {
public:
    static constexpr int kPoints = 20;

    Calibrate(const StageContext& context, const CalibrationSettings* calibration);
    ~Calibrate() override;
    void reset() override { clear(); }
    void clear();

    // Frequency of calibration point `index` (192,000 Hz outside 0-19).
    static float pointFrequency(int index);
    // Next tone sample at f (32767 peak); 23-53 kHz folded to |38,000 - f|
    // unless the channel mode is 1; a constant at or above half the rate.
    float toneSample(float f);

    void generateTone(const BlockDesc& target, float* planes, int stride, int channels,
                      float rateRatio) override;
    bool testSwitch() const override { return settings && settings->testToneOn; }
    void testWaveform(const BlockDesc& target, float* planes, int stride, int channels, int length,
                      int overlap, float level) override;
    void applyResponse(int exponent, float rate, const float* signal, float* out) override;

    float testPhase = 0.0f;
    float positiveLevel = 1.0f, negativeLevel = 1.0f, thirdGain = 1.0f;
    float mix = 0.0f;
    uint8_t testFlag = 0;
    double tonePhase = 0.0;
    // The block's calibration settings (set by the chain before each block).
    const CalibrationSettings* settings = nullptr;

private:
    float waveValue(int type, double k, double m, int harmonics) const;
    float* work_ = nullptr;
};

}  // namespace brevant
