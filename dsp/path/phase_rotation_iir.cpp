#include "dsp/path/phase_rotation_iir.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "dsp/path/path_common.h"
#include "engine/stage/sample_pool.h"

namespace brevant {

namespace {

constexpr int kDesignOrder = 12;  // the rotation's response is cut from 4096 points
constexpr int kDesignLength = 1 << kDesignOrder;
constexpr int kCentre = kDesignLength / 2;
constexpr int kMaxLookback = 2047;
constexpr float kMinCorrection = 0.5f, kMaxCorrection = 2.0f;

}  // namespace

// --- ImpulseIIR -------------------------------------------------------------

ImpulseIIR::ImpulseIIR(int channels) : channels_(std::clamp(channels, 1, kChannels)) {
    doubleLength = 0;
    const size_t K = kTaps, C = static_cast<size_t>(channels_);
    memory_.allocate(K + C * K + 2 * C * K + K);
    kernel = memory_.data();
    inputStore_ = kernel + K;
    rings_ = inputStore_ + C * K;
    savedTail_ = rings_ + 2 * C * K;
    ImpulseIIR::reset();
}

void ImpulseIIR::reset() {
    std::fill(inputStore_, inputStore_ + static_cast<size_t>(channels_) * kTaps, 0.0f);
    lookahead = 20;
    lookback = 112;
}

float ImpulseIIR::filterSample(float* ring, int& pos, float u, int taps) const {
    ring[pos] = ring[pos + kTaps] = u;
    const float* x = ring + pos + kTaps - (taps - 1);  // oldest input of the window
    const float y = path::dot(x, kernel, taps);
    pos = (pos + 1) & (kTaps - 1);
    return y;
}

int ImpulseIIR::delayOf(int lookahead, int lookback) {
    return std::clamp(lookahead, 0, kTaps - 1 - std::clamp(lookback, 0, kMaxLookback));
}

void ImpulseIIR::process(const BlockDesc& desc, float* block, int channelCount, bool& toggle) {
    const int L = desc.length;
    if (!desc.windows || L <= 0 || L > kTaps) return;
    const int V = std::clamp(desc.overlap, 0, L / 2);
    const int H = std::clamp(lookback, 0, kMaxLookback);
    const int G = delayOf(lookahead, lookback);
    taps_minus_one = G + H;
    const int taps = taps_minus_one + 1;
    const float* W = desc.windows->ramp();
    const float* C = desc.windows->analysisOverRamp();
    const float* inverse = desc.windows->exactInverseRamp();
    const int count = std::clamp(channelCount, 0, channels_);
    path::forEachChannel(count, toggle, [&](int ch) {
        float* x = path::plane(block, ch);
        float* s = inputStore_ + static_cast<size_t>(kTaps) * ch;
        float* ring = rings_ + static_cast<size_t>(2 * kTaps) * ch;
        int& pos = ringPos_[ch];
        for (int i = 0; i < V; ++i) {
            // The previous block's raw tail and this head, crossfaded.
            const float u = s[L - V + i] * C[L - V + i] + x[i] * C[i];
            s[i] = x[i];
            x[i] = filterSample(ring, pos, u, taps) * W[i];
        }
        for (int i = V; i < L - V; ++i) {
            s[i] = x[i];
            x[i] = filterSample(ring, pos, x[i], taps);
        }
        const int savedPos = pos;
        for (int j = 0; j < V; ++j) savedTail_[j] = ring[(savedPos + j) & (kTaps - 1)];
        for (int i = L - V; i < L; ++i) {
            s[i] = x[i];
            x[i] = filterSample(ring, pos, x[i] * inverse[i], taps) * W[i];
        }
        // Wound back: the next block continues from the start of this overlap.
        pos = savedPos;
        for (int j = 0; j < V; ++j) {
            const int p = (savedPos + j) & (kTaps - 1);
            ring[p] = ring[p + kTaps] = savedTail_[j];
        }
    });
}

// --- PhaseRotationIIR -------------------------------------------------------

PhaseRotationIIR::PhaseRotationIIR(const PhaseRotationIirSettings* s, int channels)
    : settings(s), impulse_(new ImpulseIIR(channels)) {
    doubleLength = 0;
    PhaseRotationIIR::reset();
}

void PhaseRotationIIR::reset() {
    cachedStart_ = cachedOnset_ = cachedSmoothing_ = cachedAmount_ = 0.0f;
    cachedDisplayBins_ = -1;
    cachedLookahead_ = cachedLookback_ = -1;
}

bool PhaseRotationIIR::design(const StageContext& context, const BlockDesc& desc, PhaseRotation& rotation,
                              bool& toggle) {
    const int blockOrder = order;
    const int K = length;
    const int G0 = settings ? settings->lookahead : 20;
    const int H0 = settings ? settings->lookback : 112;
    const PhaseRotationSettings defaults;
    const PhaseRotationSettings& rs = rotation.settings ? *rotation.settings : defaults;
    if (rs.startHz == cachedStart_ && rs.onsetHz == cachedOnset_ && rs.smoothing == cachedSmoothing_ &&
        rs.amount == cachedAmount_ && rotation.display_bins == cachedDisplayBins_ && K == cachedLength_ &&
        G0 == cachedLookahead_ && H0 == cachedLookback_)
        return true;

    ImpulseIIR& fir = *impulse_;
    const int H = std::clamp(H0, 0, kMaxLookback);
    const int G = ImpulseIIR::delayOf(G0, H0);
    SampleSetPool* pool = desc.pool;
    if (!pool) return false;

    // The rotation's impulse response, centred at 2048.
    float* h = claim_ss_named(pool, "impulse_response_stereo");
    if (!h) return false;
    std::fill(h, h + kDesignLength + 2, 0.0f);
    h[kCentre] = 1.0f;
    rotation.setFftOrder(kDesignOrder);
    rotation.updateResponse();
    rotation.applyFrequencyResponse(context, h, 1, toggle);
    rotation.setFftOrder(blockOrder);
    rotation.updateResponse();
    // Reversed, starting H samples after the centre.
    for (int k = 0; k < ImpulseIIR::kTaps; ++k) {
        const int at = kCentre + H - k;
        fir.kernel[k] = at >= 0 ? h[at] : 0.0f;
    }
    release_ss(pool, h);

    float* j = claim_ss_named(pool, "j");
    float* unit = claim_ss_named(pool, "k");
    if (!j || !unit) {
        if (j) release_ss(pool, j);
        if (unit) release_ss(pool, unit);
        return false;
    }
    fir.lookahead = G0;
    fir.lookback = H0;
    std::fill(j, j + kDesignLength + 2, 0.0f);
    std::fill(unit, unit + kDesignLength + 2, 0.0f);
    unit[0] = 1.0f;
    std::copy(fir.kernel, fir.kernel + G + H + 1, j);
    // The analysed copy is tapered at both ends; the kernel itself is not.
    const int c = std::min(G, H) / 2;
    for (int k = 0; k < c; ++k) {
        const float w = 0.5f - 0.5f * std::cos(static_cast<float>((k + 1) * std::numbers::pi / c));
        j[k] *= w;
        j[G + H - k] *= w;
    }
    attachBlock(context);
    fftForward(j, kDesignOrder);
    fftForward(unit, kDesignOrder);
    // Per block bin: the reciprocal of the tapered kernel's mean magnitude near it.
    const int E = kDesignLength / K;
    auto magnitude = [](const float* X, int b) {
        return std::sqrt(X[2 * b] * X[2 * b] + X[2 * b + 1] * X[2 * b + 1]);
    };
    for (int i = 0; i < K / 2; ++i) {
        double sumUnit = 0.0, sumKernel = 0.0;
        for (int b = std::max(0, i * E - E); b <= std::min(i * E + E, kDesignLength / 2); ++b) {
            sumUnit += magnitude(unit, b);
            sumKernel += magnitude(j, b);
        }
        const double r = sumUnit / sumKernel;
        correction[i] =
            std::isnan(r) ? 1.0f
                          : static_cast<float>(std::clamp(r, double(kMinCorrection), double(kMaxCorrection)));
    }
    correction[0] = 1.0f;
    if (K / 2 > 1) correction[1] = 0.5f + 0.5f * correction[1];

    // The correction goes into the kernel, so that the filter is the same
    // for every block (a correction multiplied into each windowed block
    // would modulate steady tones at the block rate).  Its response spreads
    // the kernel: the taps after the centre grow by X, those before it stay.
    const int X = std::max(0, std::min({G + H, ImpulseIIR::kTaps - 1 - G - H, kMaxLookback - H}));
    std::fill(j, j + kDesignLength + 2, 0.0f);
    for (int m = -G; m <= H; ++m) j[m & (kDesignLength - 1)] = fir.kernel[H - m];
    fftForward(j, kDesignOrder);
    for (int b = 0; b <= kDesignLength / 2; ++b) {
        // Between the block's bins the correction is interpolated linearly.
        const float at =
            std::min(static_cast<float>(b) / static_cast<float>(E), static_cast<float>(K / 2 - 1));
        const int i = std::min(static_cast<int>(at), K / 2 - 1);
        const int i1 = std::min(i + 1, K / 2 - 1);
        const float g = correction[i] + (correction[i1] - correction[i]) * (at - static_cast<float>(i));
        j[2 * b] *= g;
        j[2 * b + 1] *= g;
    }
    fftInverse(j, kDesignOrder);
    for (int k = 0; k < ImpulseIIR::kTaps; ++k) {
        const int m = H + X - k;
        fir.kernel[k] = m >= -G ? j[m & (kDesignLength - 1)] : 0.0f;
    }
    fir.lookback = H + X;
    release_ss(pool, j);
    release_ss(pool, unit);

    cachedStart_ = rs.startHz;
    cachedOnset_ = rs.onsetHz;
    cachedSmoothing_ = rs.smoothing;
    cachedAmount_ = rs.amount;
    cachedDisplayBins_ = rotation.display_bins;
    cachedLength_ = K;
    cachedLookahead_ = G0;
    cachedLookback_ = H0;
    return true;
}

void PhaseRotationIIR::process(const StageContext& context, const BlockDesc& desc, float* block,
                               int channelCount, PhaseRotation& rotation, bool& toggle) {
    attachBlock(context);
    const int n = desc.exponent;
    // The block transform in place needs K + 2 floats of a plane.
    if (n < 2 || n > kDesignOrder || desc.length != (1 << n)) return;
    setFftOrder(n);
    sampleRate = desc.rate;
    // The rotation follows the block's rate, so that its tables (and the
    // display bins the design is cached against) are those of this block.
    rotation.sampleRate = desc.rate;
    rotation.setFftOrder(n);
    rotation.updateResponse();
    if (!design(context, desc, rotation, toggle)) return;

    impulse_->process(desc, block, channelCount, toggle);
}

}  // namespace brevant
