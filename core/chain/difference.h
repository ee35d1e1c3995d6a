// The difference monitor of one worker: around a step with a difference
// switch it keeps the step's input ("DIFF_MUS") and afterwards replaces the
// step's output by input x gain - output, so the user hears what the step
// removed.  Works only while the chain's hear switch is on.  Claims go
// through the block's tracker, so a block always ends balanced.
#pragma once

#include <cstddef>

#include "core/chain/claim_tracker.h"
#include "engine/stage/stage_context.h"

namespace brevant {

class Difference {
public:
    // Before each block.
    void bind(int blockLength, int channels, bool enabled) {
        length_ = blockLength;
        channels_ = channels;
        enabled_ = enabled;
        stored_ = nullptr;
    }
    bool enabled() const { return enabled_; }
    bool holding() const { return stored_ != nullptr; }

    // False when the switch is on but no set was free: the step then passes.
    bool storeInput(ClaimTracker& claims, const float* block, bool on) {
        if (!on || !enabled_ || stored_ != nullptr) return true;
        stored_ = claims.claim("DIFF_MUS");
        if (stored_ == nullptr) return false;
        for (int c = 0; c < channels_; ++c) {
            const size_t at = static_cast<size_t>(kPlaneStride) * c;
            for (int i = 0; i < length_; ++i) stored_[at + i] = block[at + i];
        }
        return true;
    }
    void apply(ClaimTracker& claims, float* block, float gain) {
        if (stored_ == nullptr) return;
        for (int c = 0; c < channels_; ++c) {
            const size_t at = static_cast<size_t>(kPlaneStride) * c;
            for (int i = 0; i < length_; ++i) block[at + i] = stored_[at + i] * gain - block[at + i];
        }
        claims.release(stored_);
    }

private:
    float* stored_ = nullptr;
    int length_ = 0;
    int channels_ = 0;
    bool enabled_ = true;
};

}  // namespace brevant
