// PhaseEqualizer: delays chosen parts of the spectrum.  A drawn curve of
// extra delay over frequency becomes a long FIR filter whose group delay
// follows the curve while its magnitude stays flat (designed from a
// 16384-point response), run by ImpulseFIR either sample by sample or as an
// FFT block convolution with overlap-add.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/settings/curve_table.h"
#include "engine/settings/filter_settings.h"
#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"

namespace brevant {

class ImpulseFIR : public Audio {
public:
    static constexpr int kMaxTaps = 8192;
    static constexpr int kChannels = 8;
    static constexpr int kMaxBlock = 4096;
    static constexpr int kMaxOrder = 14;  // FFT path transforms of at most 16384 points

    // `direct`: the object may run sample by sample (its rings take 128 kB
    // a channel); one that never does leaves them out and runs every block
    // by FFT.  `channels`: the most channel planes it filters (1 .. 8); the
    // planes past them pass unchanged.
    explicit ImpulseFIR(bool direct = true, int channels = kChannels);
    // Clears the tail, fed and overlap stores, the kernel spectrum and the work buffer.
    void reset() override;

    // y[n] = kernel[0] x[n - Lk] + ... + kernel[Lk - 1] x[n - 1] over each
    // channel plane (at most 8), continuous across blocks.  `amount` is the
    // design's look-ahead amount (a change rebuilds the kernel spectrum).
    void process(const StageContext& context, const BlockDesc& desc, float* block, int channelCount,
                 bool& toggle, bool direct, float amount);

    int tap_start = 0;  // set to 0 by the design
    int tap_count = 0;  // Lk
    float* kernel;      // kMaxTaps
    uint8_t kernel_changed = 0;

private:
    void processDirect(const BlockDesc& desc, float* block, int count, bool& toggle);
    void processFft(const BlockDesc& desc, float* block, int count, bool& toggle, float amount);

    AlignedArray<float> memory_;
    float* tailStore_;     // per channel: the raw input of the last tail, at its block positions
    float* fedStore_;      // per channel: what the last tail fed into the convolution
    float* overlapStore_;  // per channel: the last convolution's part that reaches into this block
    float* rings_;         // per channel 2 x kRing: the direct path's inputs, each written twice
    float* savedTail_;     // ring entries the provisional tail overwrites
    float* kernelSpectrum_;
    float* work_;
    bool direct_ = true;
    int channels_ = kChannels;
    int ringPos_[kChannels] = {};
    int transformOrder_ = -1;   // v
    int transformLength_ = -1;  // A
    int cachedLength_ = -1;
    float cachedAmount_ = -1.0f;
    int cachedCarry_ = -1;  // C'

    static constexpr int kRing = 16384;  // direct path ring, longer than any kernel
    static constexpr int kOverlap = 16384;
};

class PhaseEqualizer : public Audio {
public:
    static constexpr int kDesignOrder = 14;
    static constexpr int kDesignLength = 1 << kDesignOrder;

    // `channels`: the most channel planes a block brings (1 .. 8).
    explicit PhaseEqualizer(const PhaseEqualizerSettings* settings, int channels = ImpulseFIR::kChannels);
    void reset() override {}

    // Chain entry.
    void process(const StageContext& context, const BlockDesc& desc, float* block, int channelCount,
                 bool& toggle);
    // Designs the kernel again when the rate, the curve or a look-ahead setting changed.
    void design() { design(true); }
    // Off the audio thread, while no block runs: the delay curve of the
    // record's published curve at `rate` along the design's bins, which the
    // next design at that rate on that curve takes as it is.
    void prepareCurve(const PhaseEqualizerSettings& s, float rate);
    // Off the audio thread, while no block runs: the whole design for the
    // record at `rate`, which the next block with those settings keeps.
    // Its delay is published with that block, as a design there would.
    void prepareDesign(const PhaseEqualizerSettings& s, float rate);

    ImpulseFIR& fir() { return *fir_; }
    // Samples of delay the filter adds to every frequency beyond its curve
    // (the kernel's look-ahead w); the base's third working length holds it too.
    int latency() const { return doubleLength; }
    // Any thread: the delay of the last design at its earliest frequency,
    // latency() plus the sample the convolution adds (its newest input has
    // weight 0), plus whole samples the kept stretch holds before that
    // frequency's delay; 0 before one.
    int publishedDelay() const { return publishedDelay_.load(std::memory_order_relaxed); }

    float* curve;             // 8193: delay per bin of the 16384-point design
    float* impulse_response;  // 16386: the design's spectrum, then its response
    const PhaseEqualizerSettings* settings;

private:
    void design(bool publish);

    std::unique_ptr<ImpulseFIR> fir_;
    AlignedArray<float> memory_;
    std::atomic<int> publishedDelay_{0};
    CurveTable delayCurve_;  // snapshot of the published curve
    // design cache
    float cachedRate_ = -1.0f;
    int32_t cachedSerial_ = 0;
    int cachedSize_ = -1;
    float cachedAmount_ = -1.0f;
    float cachedFade_ = -1.0f;
    // The rate and curve `curve` was built for by prepareCurve (-1: none).
    float curveRate_ = -1.0f;
    int32_t curveSerial_ = 0;
    int pendingDelay_ = -1;  // a prepared design's delay, published by the next design (-1: none)
};

}  // namespace brevant
