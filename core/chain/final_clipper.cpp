#include "core/chain/final_clipper.h"

namespace brevant {

FinalClipperCore::FinalClipperCore() = default;

void FinalClipperCore::prepare() {
    lookaheadCount = lookahead;
    invInterval = interval > 0 ? 1.0f / static_cast<float>(interval) : 0.0f;
    int32_t length = lookahead / 2;
    if (length < 0 || length > kDelayCapacity) length = kDelayCapacity;
    if (length == delayLength) return;
    delayLength = length;
    delayMask = length - 1;
    delay.fill(0.0f);
    peaks.fill(0.0f);
    writeIndex = 0;
    peakIndex = 0;
    excess = 0.0f;
    excessIncrement = 0.0f;
    intervalCounter = -1;
}

FinalClipper::FinalClipper(const FinalClipperSettings* s) : settings(s) {
    core.lookahead = 2048;
    core.interval = 512;
    FinalClipper::reset();
}

void FinalClipper::reset() {
    core.prepare();
}

}  // namespace brevant
