// The single-band compressor's two styles.  SinglebandFinalAgc runs one Agc
// on the block (RMS style).  Singleband is a per-sample gain follower that
// limits the block toward a threshold and releases toward the maximum
// volume; it measures the block overlap as the crossfade of this block and
// the previous one and restarts each block from the state saved at the
// previous block's overlap point.
#pragma once

#include <cstdint>
#include <memory>

#include "dsp/dynamics/agc.h"
#include "engine/settings/agc_settings.h"

namespace brevant {

class SinglebandFinalAgc : public Audio {
public:
    explicit SinglebandFinalAgc(const SinglebandFinalAgcSettings* s);
    void reset() override;

    // n interleaved pairs; the chain passes one buffer as all three.
    void process(const StageContext& context, const BlockDesc& desc, float* spectrum, const float* detector,
                 const float* input, float* output, int n);

    std::unique_ptr<Agc> agc;
    const SinglebandFinalAgcSettings* settings;
};

class Singleband : public Audio {
public:
    static constexpr int kMaxBlock = 4096;

    explicit Singleband(const SinglebandSettings* s);
    void reset() override;

    // n interleaved pairs in place.
    void process(const BlockDesc& desc, float* block, int n);
    void processBlock(const BlockDesc& desc, float* block, int n);
    // One follower step for the next slot on the measured value x.
    void singlebandFollow(float x);

    // gain: follower gain per slot; ramp: release ramp per slot (0 after an
    // attack, rising by 2 x upSpeed per step); savedGain/savedRamp: the state
    // at the overlap point; channelSlots: 1 shares one gain, 2 one per
    // channel; slotIndex: slot of the last step; tail: the windowed pairs of
    // the previous block from its overlap point on.
    float gain[2] = {1.0f, 1.0f};
    int32_t channelSlots;
    float ramp[2];
    float savedGain[2], savedRamp[2];
    int32_t slotIndex;
    int32_t overlap = 0;
    StagePair tail[kMaxBlock] = {};
    const SinglebandSettings* settings;
};

}  // namespace brevant
