#include "params/asio_latency.h"

#include <cmath>

#include "params/caption_format.h"

namespace brevant {

PAsioLatency::PAsioLatency(TextArea* area, int32_t id, const LabelSet& captions)
    : Param(area, id, HostNames{}, "", "", captions) {
    setType(kTypeAsioLatency);
    setStored(false);
}

void PAsioLatency::setValues(float rate, int32_t granularity, int32_t processingLength, float bufferTime) {
    rate = rate >= 1.0f ? rate : 1.0f;  // kept at least 1 (NaN too)
    if (rate == rate_.load() && granularity == granularity_.load() &&
        processingLength == processing_.load() && bufferTime == bufferTime_.load()) {
        return;
    }
    rate_ = rate;
    granularity_ = granularity;
    processing_ = processingLength;
    bufferTime_ = bufferTime;
    markChanged();
}

const char* PAsioLatency::lineText(int b, int n) {
    char* out = lineBuffer(b, n);
    if (out == nullptr) return nullptr;
    const int32_t g = granularity_;
    if (g <= 0) {
        out[0] = '\0';
        return out;
    }
    // In doubles throughout: no integer conversion of outside values.
    const double x = rate_, c = processing_, t = bufferTime_;
    const double d = g * std::floor((std::trunc(t * x) + 3.0 * g - 1.0) / g);
    const FormatArg args[4] = {FormatArg::integ(g), FormatArg::num(c / x), FormatArg::num(d / x),
                               FormatArg::num((d + c) / x)};
    return formatCaption(out, kTextBufferBytes, caption(n), args, 4);
}

}  // namespace brevant
