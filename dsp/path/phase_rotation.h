// PhaseRotation: shifts the phase of the spectrum progressively with
// frequency, leaving magnitudes alone, so that asymmetrical peaks (voices,
// trumpets) come out lower.  Owns the complex response table (what
// Audio::applyFrequencyResponse multiplies into a spectrum, and what the
// display draws).  The chain's objects run the table as a filter that does
// not change from block to block: its impulse response, delayed by
// delayOf(order) samples, as a continuous FFT convolution (ImpulseFIR).  A
// table multiplied into each windowed block instead would move the block's
// window by each frequency's group delay and modulate steady tones at the
// block rate.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/settings/filter_settings.h"
#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"

namespace brevant {

class ImpulseFIR;

class PhaseRotation : public Audio {
public:
    static constexpr int kBins = kResponseBins;  // order 12 at most
    static constexpr int kMaxOrder = 12;

    // `filtering`: the object runs blocks (process), so it owns the
    // convolution; the display's and the low-latency design's objects only
    // keep tables.  `channels`: the most channel planes a block brings (1 .. 8).
    explicit PhaseRotation(const PhaseRotationSettings* settings, bool filtering = false, int channels = 8);
    ~PhaseRotation() override;
    // Clears the convolution's signal state; the tables stay.
    void reset() override;

    // Recomputes the tables when the rate, N or a used setting changed.
    void updateResponse();

    // Chain entry: the block's rate and order, the tables, then the
    // convolution over the channel planes.  Without the convolution, or at
    // an order above 12, the block passes unchanged.
    void process(const StageContext& context, const BlockDesc& desc, float* block, int channelCount,
                 bool& toggle);
    // Samples by which process delays every frequency at block order n
    // (the response's part before that is cut).
    static int delayOf(int n);

    // Per bin k: cos and sin of pi E_k; bin k is multiplied by re - j im.
    float response_re[kBins] = {};
    float response_im[kBins] = {};
    // The rotation E_k N / 4096 wrapped into [-1, 1], for the display.
    float phase_display[kBins] = {};
    int display_bins = 0;                      // bins up to 10 kHz
    std::atomic<uint8_t> response_changed{0};  // set on a recompute, cleared by the display
    const PhaseRotationSettings* settings;

private:
    void buildKernel();

    std::unique_ptr<ImpulseFIR> fir_;
    AlignedArray<float> spectrum_;  // the table as a packed spectrum, then its response
    bool kernelStale_ = true;
    float cachedRate_ = -1.0f;
    int cachedLength_ = -1;
    float cachedStart_ = -1.0f, cachedOnset_ = -1.0f, cachedSmoothing_ = -1.0f, cachedAmount_ = -1.0f;
};

}  // namespace brevant
