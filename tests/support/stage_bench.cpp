/*
 * Drives a stage block by block over a planar signal: window, stage in place, window again, add to
 * the output. The constructor fixes the geometry and allocates the one block buffer that each step
 * of run reuses.
 */
#include "tests/support/stage_bench.h"

#include <algorithm>

#include "platform/fft/fft.h"

namespace brevant::testing {

StageBench::StageBench(int exponent, int overlap, float rate, int channels)
    : channels_(std::clamp(channels, 1, 8)),
      pool_(SampleSetPool::create()),
      windows_(true, 1, false),
      desc_(&windows_, pool_) {
    init_fft();
    const int length = 1 << exponent;
    // With exponent 10 and overlap 256 the length is 1024 and the ratio passed is 0.5.
    desc_.set(exponent, length, overlap, 2.0f * static_cast<float>(overlap) / static_cast<float>(length),
              rate, false);
    block_.allocate(kSampleSetFloats);
}

StageBench::~StageBench() {
    SampleSetPool::destroy(pool_);
}

int StageBench::run(const float* input, float* output, int frames, const Stage& stage) {
    const int L = desc_.length, H = desc_.hop;
    const float* analysis = windows_.analysisWindow();
    const float* synthesis = windows_.synthesisWindow();
    // Blocks are added to the output, so it must start at zero.
    std::fill(output, output + static_cast<size_t>(frames) * channels_, 0.0f);
    int blocks = 0;
    // Only whole blocks run: 4096 frames with L 1024 and H 512 give 7, and fewer than L give none.
    for (int start = 0; start + L <= frames; start += H, ++blocks) {
        float* planes = block_.data();
        for (int c = 0; c < channels_; ++c)
            for (int i = 0; i < L; ++i)
                planes[c * kPlaneStride + i] =
                    input[static_cast<size_t>(c) * frames + start + i] * analysis[i];
        reset_ss(pool_);
        stage(context_.context(), desc_, planes, channels_);
        for (int c = 0; c < channels_; ++c)
            for (int i = 0; i < L; ++i)
                output[static_cast<size_t>(c) * frames + start + i] +=
                    planes[c * kPlaneStride + i] * synthesis[i];
    }
    return blocks;
}

}  // namespace brevant::testing
