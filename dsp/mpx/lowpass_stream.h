// A streaming low-pass by FFT: frames of 8,192 samples overlapping by half,
// a sine window before the transform and after it, the bins above the cutoff
// (and below the low cut, when one is set) cleared.  The output lags the
// input by 8,192 samples; below the cutoff the band passes unchanged.
#pragma once

#include <cstdint>

#include "engine/stage/aligned.h"

namespace brevant {

class LowpassStream {
public:
    static constexpr int kOrder = 13;
    static constexpr int kSize = 1 << kOrder;
    static constexpr int kHop = kSize / 2;

    LowpassStream(float cutoffHz, float lowCutHz);
    ~LowpassStream();
    LowpassStream(const LowpassStream&) = delete;
    LowpassStream& operator=(const LowpassStream&) = delete;

    // Takes one input sample and gives the output sample of this position.
    float step(float x) {
        const float y = output_[static_cast<size_t>(index_)];
        banks_[static_cast<size_t>(bank_ * kHop + index_)] = x;
        if (++index_ == kHop) blockStep();
        return y;
    }
    // The state of `other` (banks, output, position, the last frame).
    void copyStateFrom(const LowpassStream& other);
    void clear();

    float cutoff;
    float lowCut;  // 0: none
    float rate = -1.0f;
    // The window value at position j (0 .. kSize - 1).
    float window(int j) const { return window_[static_cast<size_t>(j)]; }

private:
    void blockStep();

    int index_ = 0;
    int bank_ = 0;
    AlignedArray<float> banks_;     // two banks of kHop
    AlignedArray<float> output_;    // kHop
    AlignedArray<float> frame_;     // kSize + 32: the filtered frame
    AlignedArray<float> previous_;  // kSize + 32: the frame before
    AlignedArray<float> window_;
    float* work_ = nullptr;
};

}  // namespace brevant
