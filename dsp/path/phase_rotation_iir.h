// PhaseRotationIIR: the phase rotation at low latency.  The impulse response
// of the PhaseRotation response is cut to a short piece around its centre
// (look-ahead before it, look-back after it) and run as a time-domain
// convolution (ImpulseIIR).  A per-bin correction of the magnitude error of
// the cut is designed into the kernel (which grows after the centre), so the
// filter is the same for every block.
#pragma once

#include <memory>

#include "dsp/path/phase_rotation.h"
#include "engine/settings/filter_settings.h"
#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"

namespace brevant {

class ImpulseIIR : public Audio {
public:
    static constexpr int kTaps = 4096;  // kernel length; the ring holds as many inputs
    static constexpr int kChannels = 8;

    // `channels`: the most channel planes it filters (1 .. 8); the planes
    // past them pass unchanged.
    explicit ImpulseIIR(int channels = kChannels);
    // Clears the input stores; look-ahead 20, look-back 112.  The rings stay.
    void reset() override;
    // The convolution over each channel plane (at most `channels`), in place.
    void process(const BlockDesc& desc, float* block, int channelCount, bool& toggle);
    // The look-ahead the convolution applies (its delay, in samples) for the
    // given look-ahead and look-back.
    static int delayOf(int lookahead, int lookback);

    int lookahead = 20;  // G: samples of the response before its centre (the latency)
    int lookback = 112;  // H: samples after it
    int taps_minus_one = 132;
    float* kernel;  // kernel[k] = h[H - k]: the response reversed, from H after the centre

private:
    // ring[pos] = u, then the sum of the G + H + 1 newest inputs times the kernel.
    float filterSample(float* ring, int& pos, float u, int taps) const;

    AlignedArray<float> memory_;
    float* inputStore_;  // per channel the raw input of the last block
    float* rings_;       // per channel 2 x kTaps: every input written twice, kTaps apart
    int ringPos_[kChannels] = {};
    float* savedTail_;
    int channels_ = kChannels;  // the ring entries the provisional tail overwrites
};

class PhaseRotationIIR : public Audio {
public:
    // `channels`: the most channel planes a block brings (1 .. 8).
    explicit PhaseRotationIIR(const PhaseRotationIirSettings* settings, int channels = ImpulseIIR::kChannels);
    // Forces a new design at the next block.
    void reset() override;

    // Chain entry.  `rotation` is the chain's PhaseRotation, whose settings
    // define the rotation; its tables are left at the block's order.  When no
    // sample set is free for a design, the block passes unchanged.
    void process(const StageContext& context, const BlockDesc& desc, float* block, int channelCount,
                 PhaseRotation& rotation, bool& toggle);

    ImpulseIIR& impulse() { return *impulse_; }
    float correction[2049] = {};  // magnitude correction per bin of the block spectrum, in the kernel
    const PhaseRotationIirSettings* settings;

private:
    bool design(const StageContext& context, const BlockDesc& desc, PhaseRotation& rotation, bool& toggle);

    std::unique_ptr<ImpulseIIR> impulse_;
    // design cache
    float cachedStart_ = 0, cachedOnset_ = 0, cachedSmoothing_ = 0, cachedAmount_ = 0;
    int cachedDisplayBins_ = -1;
    int cachedLength_ = -1;
    int cachedLookahead_ = -1, cachedLookback_ = -1;
};

}  // namespace brevant
