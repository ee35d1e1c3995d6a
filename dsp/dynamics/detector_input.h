// What the compressors' level detectors take of their input: one sample
// that is not a number, infinite or absurd counts as silence, not as a
// level for the whole block.
#pragma once

#include <cmath>

#include "platform/fft/fft.h"

namespace brevant {

// v, or 0 for a sample no detector can use.
inline float detectorSample(float v) {
    return std::fabs(v) <= 1e30f ? v : 0.0f;
}

// The N-point spectrum of x into `out`.  One unusable sample makes every bin
// non-finite (the DC bin shows it): the block is then taken again with such
// samples as silence.
inline void detectorSpectrum(int order, int N, const float* x, float* out, float* work) {
    fft_forward(order, x, out, work);
    if (!(std::fabs(out[0]) <= 1e30f)) {
        for (int i = 0; i < N; ++i) out[i] = detectorSample(x[i]);
        fft_forward_inplace(order, out, work);
    }
}

}  // namespace brevant
