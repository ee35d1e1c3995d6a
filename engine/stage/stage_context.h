// The pair handed to every stage entry: the worker's block buffer and its FFT
// work buffer.
#pragma once

#include "engine/stage/aligned.h"

namespace brevant {

// Block buffer layout (floats): a frame of left/right pairs from 0, then the
// left and the right channel areas, each large enough for a transform of
// 65,536 points plus its extra bins.
constexpr int kBlockBufferFloats = 263200;
constexpr int kFramePairsMax = 66048;
constexpr int kLeftAreaOffset = 132096;
constexpr int kRightAreaOffset = 197648;
constexpr int kChannelAreaFloats = 65552;

// Planar chain blocks and sample sets keep channel c at float c * kPlaneStride.
constexpr int kPlaneStride = 4608;

struct StageContext {
    float* blockBuffer = nullptr;
    float* fftWork = nullptr;
};

// A context that owns its buffers (workers, the chain's grid cells, tests).
class OwnedStageContext {
public:
    explicit OwnedStageContext(bool withBlockBuffer = true);
    StageContext& context() { return ctx_; }
    operator StageContext&() { return ctx_; }

private:
    AlignedArray<float> block_;
    AlignedArray<float> work_;
    StageContext ctx_;
};

}  // namespace brevant
