// The pair handed to every stage entry: the worker's block buffer and its FFT
// work buffer.
#pragma once

#include <cstddef>

#include "engine/stage/fresh_pages.h"

namespace brevant {

// Block buffer layout (floats): a frame of left/right pairs from 0, then the
// left and the right channel areas, each large enough for a transform of
// 65,536 points plus its extra bins.
constexpr int kBlockBufferFloats = 263200;
constexpr int kFramePairsMax = 66048;
constexpr int kLeftAreaOffset = 132096;
constexpr int kRightAreaOffset = 197648;
constexpr int kChannelAreaFloats = 65552;
// The longest stereo transform the areas hold (points).
constexpr int kBlockAreaPoints = 65536;

// Planar chain blocks and sample sets keep channel c at float c * kPlaneStride.
constexpr int kPlaneStride = 4608;

struct StageContext {
    float* blockBuffer = nullptr;
    float* fftWork = nullptr;
};

// A context that owns its buffers (workers, the chain's grid cells, tests).
// Both read as zero; the block buffer's frame pairs and channel areas and
// the work buffer are resident for transforms of up to `residentPoints`
// points, the rest only after commitBlock (made off the audio path, before
// blocks reach it).
class OwnedStageContext {
public:
    explicit OwnedStageContext(bool withBlockBuffer = true, int residentPoints = kBlockAreaPoints);
    StageContext& context() { return ctx_; }
    operator StageContext&() { return ctx_; }

    // Control thread: the buffers resident for transforms of up to `points`
    // points (clamped to kBlockAreaPoints; fewer than before does nothing).
    // The values stay.
    void commitBlock(int points);
    int blockCommitted() const { return committed_; }
    // Residency check: pages of the two buffers resident past the committed
    // reach (which a block touched first).
    size_t pagesPastCommit() const;

private:
    FreshArray<float> block_;
    FreshArray<float> work_;
    StageContext ctx_;
    int committed_ = 0;
};

}  // namespace brevant
