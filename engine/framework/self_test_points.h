// The self test's two call points in a framework: the checker sees every
// input block before the chain runs (on the worker's thread), the sender
// may replace every output block (on the collect thread, or on worker 0
// when it collects its own block).  Without an attached object each point
// costs one pointer load.
#pragma once

#include "engine/stage/block_geometry.h"

namespace brevant {

class SelfTestPoints {
public:
    virtual ~SelfTestPoints() = default;

    // The block's input at the chain rate: `channels` planes `stride`
    // floats apart, `block.length` frames; `block.windows` (may be null)
    // holds its analysis window.
    virtual void inputBlock(const BlockDesc& block, int channels, const float* planes, int stride) = 0;
    // `frames` new output frames at `rate` of a block of `length` frames
    // (2^exponent); true when it wrote them into the planes (`stride`
    // floats apart), which then go out instead of the processed audio.
    virtual bool outputBlock(int group, float rate, int length, int exponent, int channels, int frames,
                             float* planes, int stride) = 0;
};

}  // namespace brevant
