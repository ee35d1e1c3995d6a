// Resample: one channel of a streaming windowed-sinc rate converter with a
// fractional read position.  The input goes into a 1,024-sample ring; each
// output is a kernel of 2K + 1 taps around the read position, the sinc read
// from a 16-times oversampled table and normalised by the sum of its
// weights (unity gain at DC).
#pragma once

#include <cstdint>

namespace brevant {

class Resample {
public:
    static constexpr int kRing = 1024;
    static constexpr int kMaxHalfWidth = 511;
    static constexpr int kTableHalf = 16512;  // table entries below x = 0
    static constexpr int kOversample = 16;

    Resample();
    virtual ~Resample() = default;

    // Ratio and step from the rates; read and write positions to 0 (the
    // ring keeps its contents); the kernel half-width w scaled by the
    // cut-off, at most 511, and its window.
    void configure(float inputRate, float outputRate, int halfWidth);
    // Ratio and step only (1 each when a rate is not positive).
    void setRatio(float inputRate, float outputRate);

    void push(float x) {
        ring_[write_] = x;
        write_ = (write_ + 1) & (kRing - 1);
    }
    // Every input the next output needs is in the ring.
    bool hasOutput() const;
    // The next output; advances the read position by the step.
    float nextSample();
    // Outputs that `n` further pushes allow (the state stays).
    int countOutputs(int n) const;

    int halfWidth() const { return K_; }
    float ratio() const { return ratio_; }
    float step() const { return step_; }

private:
    float ring_[kRing] = {};
    float window_[kRing] = {};
    int K_ = 0;
    float ratio_ = 1.0f;
    float step_ = 1.0f;
    int write_ = 0;
    double read_ = 0.0;
};

}  // namespace brevant
