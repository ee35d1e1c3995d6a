// The analyser and stereo demodulator of a received FM multiplex (sampled
// above 120 kHz): a pilot band filter (18-20 kHz), a sum and a difference
// low-pass (16.6 kHz), and a pilot phase locked by two 256-value
// correlation rings (sine and cosine products) with running sums.
//
// Everything is made at construction; `demodulate` allocates nothing.
// The demodulated audio trails the input by the filters' lag.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/mpx/lowpass_stream.h"
#include "platform/threads/relaxed.h"

namespace brevant {

class FmAnalyser {
public:
    static constexpr int kRing = 256;
    static constexpr double kPilotHz = 19000.0;
    // Input samples that the pilot filter's output trails by, less one
    // (the phase advances before its use).
    static constexpr int kPilotDelay = LowpassStream::kSize - 1;
    // Below this the correlation counts as no pilot: the phase runs free.
    static constexpr double kLockFloor = 25600.0;
    // The correction step is taken from the running sums every this many
    // samples and applied at every sample in between.
    static constexpr int kCorrectionInterval = 16;
    static constexpr double kInitialSine = 1024.0;

    FmAnalyser();
    FmAnalyser(const FmAnalyser&) = delete;
    FmAnalyser& operator=(const FmAnalyser&) = delete;

    // The rate of the three filters; a new rate keeps the state.
    void setRate(float rate);
    float rate() const { return static_cast<float>(rate_); }

    // One input value; `mode` 0 stereo, 1 the difference signal in phase,
    // any other value the difference signal in quadrature; `offset` in
    // samples ahead of the locked pilot.  A value that is not finite
    // enters as 0.
    void demodulate(float x, int mode, double offset, float& left, float& right);

    // Back to the constructed state (rings, sums, phase, filters).
    void reset();

    // The oscillator's phase in pilot periods (0 .. 1).
    double phase() const;
    double sineSum() const { return sineSum_; }
    double cosineSum() const { return cosineSum_; }
    int ringPosition() const { return position_; }
    // The demodulated audio's lag behind the input, in samples.
    static constexpr int audioDelay() { return LowpassStream::kSize; }

private:
    void resum();
    void updateCorrection();
    // The oscillator's rotation a sample from the step and the correction.
    void resync();

    LowpassStream pilot_{20000.0f, 18000.0f};
    LowpassStream sum_{16600.0f, 0.0f};
    LowpassStream difference_{16600.0f, 0.0f};
    double sine_[kRing];
    double cosine_[kRing];
    double sineSum_ = 0.0;
    double cosineSum_ = 0.0;
    double rate_ = -1.0;
    double step_ = 0.0;        // periods a sample
    double correction_ = 0.0;  // periods a sample, from the sums
    int position_ = 0;
    // The oscillator e^(2 pi i phase) and its rotation a sample (the step
    // and the correction).
    double re_ = 1.0, im_ = 0.0;
    double rotRe_ = 1.0, rotIm_ = 0.0;
    // e^(4 pi i k) of the pilot's lead k (periods) for `offset_`.
    double offset_ = 0.0;
    double leadRe_ = 1.0, leadIm_ = 0.0;
};

// What the analyser display shows of a received multiplex: the peak and
// the RMS of the last whole window of input.  One thread feeds it; any
// thread reads.
class MpxAnalyser {
public:
    static constexpr int kWindow = 4096;

    void feed(float x) {
        const float a = std::fabs(x);
        if (!(a <= 1.0e6f)) return;  // not a multiplex value
        if (a > peak_) peak_ = a;
        squares_ += static_cast<double>(x) * x;
        if (++count_ == kWindow) {
            peak = peak_;
            rms = static_cast<float>(std::sqrt(squares_ / kWindow));
            peak_ = 0.0f;
            squares_ = 0.0;
            count_ = 0;
        }
    }

    Relaxed<float> rate{0.0f};
    Relaxed<float> peak{0.0f};
    Relaxed<float> rms{0.0f};

private:
    float peak_ = 0.0f;
    double squares_ = 0.0;
    int count_ = 0;
};

}  // namespace brevant
