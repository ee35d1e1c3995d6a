// Loudness2: a spectral limiter that compares a processed stereo block bin
// by bin with a reference spectrum.  Bins the processing made louder than
// the reference are brought down to it; bins it made much weaker are raised
// (by at most 1 + boostCeiling).
#pragma once

#include <cstdint>

#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"

namespace brevant {

struct SampleSetPool;

class Loudness2 : public Audio {
public:
    Loudness2();
    void reset() override;
    void setBlockBits(int n);

    // processed: N interleaved pairs.  reference: bin-interleaved stereo
    // spectrum (left re, im, right re, im per bin), bins 0 .. N/2 - 1 used.
    // outputMode 6 writes the limited spectrum to `output` (bins 0 .. N/2,
    // 2N + 4 floats), any other value its N time pairs.  Two sets of `pool` are used and given back.
    void process(const StageContext& context, SampleSetPool* pool, const float* processed, float* output,
                 const float* reference, int outputMode);

    // One channel of bin-interleaved spectra (stride 4 floats per bin, bins
    // 0 .. half): limits `s` against `r` in place; bins 0 and half untouched.
    void limitChannel(float* s, const float* r, int half) const;

    uint8_t enabled;         // off: the spectrum passes
    float restoreThreshold;  // bins weaker than the reference by more than this / g are raised
    float boostCeiling;      // the raise is at most 1 + this
};

}  // namespace brevant
