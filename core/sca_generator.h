// The SCA subcarriers of the multiplex, generated in the host's per-sample
// entry: per channel the input is band-limited to the deviation, frequency-
// modulates a sine on the channel's carrier and is band-passed around it;
// the sum of both channels comes out at the multiplex rate, `steps` values
// per input frame.  Channel 1 takes the first input channel, channel 2 the
// second.
//
// Host audio thread only; nothing here allocates after construction.
#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "dsp/mpx/lowpass_stream.h"
#include "dsp/path/output_filter.h"
#include "engine/stage/stage_context.h"

namespace brevant {

// A channel's band reaches from carrier - (guard + deviation) to carrier +
// (guard + deviation); it is generated only when its upper edge stays below
// half the multiplex rate (the main channel's budget counts it by the same test).
constexpr float kScaGuardHz = 250.0f;
inline float scaUpperEdge(float carrier, float deviation) {
    return carrier + kScaGuardHz + deviation;
}
inline float scaLowerEdge(float carrier, float deviation) {
    return carrier - kScaGuardHz - deviation;
}
inline bool scaBandFits(float upperEdge, float rate) {
    return upperEdge < 0.5f * rate;
}

struct ScaSetup {
    bool on[2] = {false, false};
    float carrier[2] = {67000.0f, 92000.0f};  // Hz
    float level[2] = {10.0f, 10.0f};          // percent of full scale
    float deviation = 7000.0f;                // Hz for a full-scale input
    float rate = 0.0f;                        // the multiplex rate the oscillators run at
    float filterRate = 0.0f;                  // the host's reduced output rate (the filters run at `rate`)
    // With `bands`, configure sets the band-pass filters' edges (Hz).
    bool bands = false;
    float lowerEdge[2] = {0.0f, 0.0f};
    float upperEdge[2] = {0.0f, 0.0f};
};

class ScaGenerator {
public:
    static constexpr int kMaxSteps = 4;
    // Inputs beyond this size (or not finite) count as 0.
    static constexpr float kInputLimit = 1048576.0f;

    // The two band-pass filters are the core's; they must outlive this.
    // Without them (null) a channel does not generate until attachFilters,
    // which also makes the input low-passes and the filters' buffers.
    ScaGenerator(OutputFilter* first, OutputFilter* second);
    ScaGenerator(const ScaGenerator&) = delete;
    ScaGenerator& operator=(const ScaGenerator&) = delete;

    // At every settings application.  A channel whose band (carrier +-
    // (250 Hz + deviation)) reaches past half the rate would alias: it is
    // not generated, and the error state says so.
    void configure(const ScaSetup& setup);
    // `frame[0]`, `frame[1]`: the channels' input; `steps` (1 .. 4) values into `out`.
    void generateFrame(const float* frame, int steps, float* out);

    // Settings thread, once: the filters made after construction (they must
    // outlive this), the input low-passes and the filters' block buffers;
    // the next configure takes them.
    void attachFilters(OutputFilter* first, OutputFilter* second);
    bool hasFilters() const { return made_[0].load(std::memory_order_acquire) != nullptr; }

    // A channel generates: off, generateFrame gives zeros.
    bool active() const { return channels_[0].on || channels_[1].on; }

    double phase(int k) const { return channels_[static_cast<size_t>(k)].phase; }
    bool aliasing(int k) const { return channels_[static_cast<size_t>(k)].aliasing; }

private:
    // Per channel: phase in [0, 2 pi); the input low-pass and the band-pass
    // (both made by attachFilters).
    struct Channel {
        std::unique_ptr<LowpassStream> input;
        OutputFilter* bandPass = nullptr;
        double phase = 0.0;
        double step = 0.0;       // phase per Hz of frequency and sample: 2 pi / rate
        double carrierStep = 0;  // the carrier's phase per sample
        float amplitude = 0.0f;  // 327.68 x level
        bool on = false;
        bool aliasing = false;
    };
    float sample(Channel& c, float x);

    std::array<Channel, 2> channels_;
    std::atomic<OutputFilter*> made_[2] = {};
    std::unique_ptr<OwnedStageContext> context_;  // the filters', with them
    double deviationStep_ = 0.0;                  // phase per sample for an input of 1
};

}  // namespace brevant
