// What the chain's runner files share (processing_chain.cpp, run_*.cpp):
// small helpers over a block's planes and the block's settings.  Internal
// to core/chain.
#pragma once

#include <cstddef>
#include <memory>

#include "core/chain/chain_settings.h"
#include "dsp/restoration/rari_du_deri_duda.h"
#include "engine/settings/stage_settings.h"
#include "engine/stage/stage_context.h"

namespace brevant {

// `channels` planes of a block (kPlaneStride apart) times g.
inline void scalePlanes(float* planes, int channels, int frames, float g) {
    for (int ch = 0; ch < channels; ++ch) {
        float* x = planes + static_cast<size_t>(kPlaneStride) * ch;
        for (int i = 0; i < frames; ++i) x[i] *= g;
    }
}

// Multiplies g by the make-up and output gains the block's post-AGC
// compressors and second singleband compressor give, from the block's own
// settings (a stage's last prepared value may already be the next block's).
void applyCompressorMakeups(const ChainSettings& c, const StageSettings& st, float& g);

// The relay between the two passes of a worker's hole filler (run_restoration.cpp).
std::unique_ptr<PassRelay> makeHoleFillerRelay();

}  // namespace brevant
