// Runs a stage over a signal the way a framework worker does, without an
// engine: the input is cut into blocks of L frames overlapping by V, each
// block is multiplied by the block's analysis window, handed to the stage as
// a planar block (channel c at kPlaneStride c), multiplied by the synthesis
// window and overlap-added into the output at its own position.
#pragma once

#include <functional>

#include "engine/stage/block_geometry.h"
#include "engine/stage/sample_pool.h"
#include "engine/stage/stage_context.h"

namespace brevant::testing {

class StageBench {
public:
    // The stage sees a block of 2^exponent frames with `overlap` frames shared
    // with the previous block, at `rate` Hz.
    using Stage = std::function<void(StageContext&, BlockDesc&, float* planes, int channels)>;

    StageBench(int exponent, int overlap, float rate = 44100.0f, int channels = 2);
    ~StageBench();

    // Planar input and output, channel c at c * frames.  Frames not covered
    // by two blocks (the first V and the tail) get partial sums.  Returns the
    // number of blocks run.  Allocates nothing.
    int run(const float* input, float* output, int frames, const Stage& stage);

    BlockDesc& desc() { return desc_; }
    SampleSetPool* pool() { return pool_; }
    StageContext& context() { return context_.context(); }
    int length() const { return desc_.length; }
    int hop() const { return desc_.hop; }

private:
    int channels_;
    SampleSetPool* pool_;
    BlockWindows windows_;
    BlockDesc desc_;
    OwnedStageContext context_;
    AlignedArray<float> block_;
};

}  // namespace brevant::testing
