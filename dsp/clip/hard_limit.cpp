#include "dsp/clip/hard_limit.h"

#include <algorithm>
#include <iterator>

namespace brevant {

HardLimit::HardLimit(const BassBoostConfig* s) : settings(s) {
    reset();
    for (auto& h : levelHistory) std::fill(std::begin(h), std::end(h), -1.0f);
}

void HardLimit::reset() {
    levelOffset = 0.0f;
    oversampleDetect = 0;
    upperScale = lowerScale = 1.0f;
    counter = 0;
    gain = 1.0f;
}

}  // namespace brevant
