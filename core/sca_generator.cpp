/*
 * Frequency-modulates up to two subcarriers with the first two samples of a frame and sums them
 * into the output at the multiplex rate. configure turns a setup into phase increments and on/off
 * states, and generateFrame then runs sample for each channel that is on. The filters may be
 * attached later from another thread; a channel stays silent until a configure call after that
 * picks up its band-pass.
 */
#include "core/sca_generator.h"

#include <cmath>
#include <numbers>

#include "platform/log/error_state.h"

namespace brevant {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The band-pass works on frames of 2^12 pairs.
constexpr int kBandPassOrder = 12;
constexpr char kAliasingMessage[] = "SCA subcarrier above the multiplex Nyquist frequency: not generated";

}  // namespace

ScaGenerator::ScaGenerator(OutputFilter* first, OutputFilter* second) {
    if (first != nullptr && second != nullptr) attachFilters(first, second);
}

void ScaGenerator::attachFilters(OutputFilter* first, OutputFilter* second) {
    // A repeated call changes nothing, so filters already in use are not replaced.
    if (made_[0].load(std::memory_order_relaxed) != nullptr) return;
    // Read by the audio thread only once the filters are published.
    for (Channel& c : channels_) c.input = std::make_unique<LowpassStream>(7000.0f, 0.0f);
    context_ = std::make_unique<OwnedStageContext>(true);
    OutputFilter* filters[2] = {first, second};
    for (OutputFilter* f : filters) {
        f->attachBlock(*context_);
        f->configure(kBandPassOrder);
    }
    // The audio thread's configure reads the second only after the first.
    made_[1].store(second, std::memory_order_release);
    // Pairs with the acquire in configure: whoever sees this pointer also sees the second filter,
    // the input streams and the finished filter setup.
    made_[0].store(first, std::memory_order_release);
}

void ScaGenerator::configure(const ScaSetup& s) {
    const bool usable = s.rate > 0.0f && std::isfinite(s.rate);
    // Phase advance per unit of 16-bit input, so a sample of 32768 shifts the carrier by the full
    // deviation. With 6000 Hz at a rate of 192000 that is 1/32 of a turn per step.
    deviationStep_ = usable ? std::ldexp(static_cast<double>(s.deviation), -15) * kTwoPi / s.rate : 0.0;
    const bool made = made_[0].load(std::memory_order_acquire) != nullptr;
    for (int k = 0; k < 2; ++k) {
        Channel& c = channels_[static_cast<size_t>(k)];
        if (made) c.bandPass = made_[k].load(std::memory_order_relaxed);
        if (c.bandPass != nullptr && s.bands) {
            c.bandPass->settings->lowpassHz = s.upperEdge[k];
            c.bandPass->settings->highpassHz = s.lowerEdge[k];
            c.bandPass->settings->highpassOn = 1;
        }
        const bool aliasing =
            s.on[k] && usable && !scaBandFits(scaUpperEdge(s.carrier[k], s.deviation), s.rate);
        // Reported only on entering the state; further configure calls stay quiet until it has
        // cleared.
        if (aliasing && !c.aliasing) {
            set_last_message(kAliasingMessage);
            flag_error();
        }
        c.aliasing = aliasing;
        c.on = s.on[k] && usable && !aliasing && c.bandPass != nullptr;
        c.step = usable ? kTwoPi / s.rate : 0.0;
        c.carrierStep = static_cast<double>(s.carrier[k]) * c.step;
        // A level of 100 gives an amplitude of 32768.
        c.amplitude = 327.68f * s.level[k];
        if (c.bandPass == nullptr) continue;
        c.input->cutoff = s.deviation;
        c.input->lowCut = 0.0f;
        // Both filters take a sample at every multiplex step: at a lower
        // rate their bands would lie above the subcarrier.
        c.input->rate = s.rate;
        c.bandPass->sampleRate = s.rate;
    }
}

float ScaGenerator::sample(Channel& c, float x) {
    float due = c.input->step(x);
    if (!std::isfinite(due) || std::fabs(due) > kInputLimit) due = 0.0f;
    float v = static_cast<float>(std::sin(c.phase)) * c.amplitude;
    double p = c.phase + static_cast<double>(due) * deviationStep_ + c.carrierStep;
    // Written negated so that NaN enters too. A phase of -1 wraps to about 5.28; a non-finite one
    // restarts at 0, as it would otherwise persist in every later step.
    if (!(p >= 0.0 && p < kTwoPi)) {
        p = std::fmod(p, kTwoPi);
        if (p < 0.0) p += kTwoPi;
        if (!std::isfinite(p)) p = 0.0;
    }
    c.phase = p;
    // The filter takes pairs: the subcarrier, then a constant whose output
    // is dropped.
    c.bandPass->streamSample(&v);
    float pad = 1.0f;
    c.bandPass->streamSample(&pad);
    return v;
}

void ScaGenerator::generateFrame(const float* frame, int steps, float* out) {
    // A count below 1 still writes one output value.
    steps = std::clamp(steps, 1, kMaxSteps);
    for (int s = 0; s < steps; ++s) {
        float y = 0.0f;
        for (int k = 0; k < 2; ++k) {
            Channel& c = channels_[static_cast<size_t>(k)];
            if (!c.on) continue;
            // The same sample feeds all steps of the frame; the input lowpass, running at the
            // multiplex rate, smooths it.
            float x = frame[k];
            if (!std::isfinite(x) || std::fabs(x) > kInputLimit) x = 0.0f;
            y += sample(c, x);
        }
        out[s] = y;
    }
}

}  // namespace brevant
