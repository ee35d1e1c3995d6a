// PAsioLatency: the sound-card latency line of the stand-alone program (the
// target params_standalone; the plug-ins and the console never link it).
#pragma once

#include "params/param.h"

namespace brevant {

class PAsioLatency : public Param {
public:
    PAsioLatency(TextArea* area, int32_t id, const LabelSet& captions);

    // The caption with the granularity g, then c / x, d / x and (d + c) / x
    // seconds (c the processing length, x the rate, t the buffer time,
    // d = g x floor((trunc(t x) + 3g - 1) / g)); an empty text when g <= 0.
    const char* lineText(int b, int n) override;
    // Stores the values; marks the element changed when one differs.
    void setValues(float rate, int32_t granularity, int32_t processingLength, float bufferTime);

    float rate() const { return rate_; }
    int32_t granularity() const { return granularity_; }
    int32_t processingLength() const { return processing_; }
    float bufferTime() const { return bufferTime_; }

private:
    Relaxed<float> rate_{1.0f};
    Relaxed<int32_t> granularity_{1};
    Relaxed<int32_t> processing_{0};
    Relaxed<float> bufferTime_{0.0f};
};

}  // namespace brevant
