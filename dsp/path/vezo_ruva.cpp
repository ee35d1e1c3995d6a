#include "dsp/path/vezo_ruva.h"

#include <algorithm>
#include <cmath>

#include "dsp/path/output_filter.h"
#include "dsp/path/output_filter_iir.h"
#include "engine/stage/finite_or.h"
#include "engine/stage/sample_pool.h"
#include "engine/stage/sse_lanes.h"
#include "platform/env/simd_clones.h"

namespace brevant {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
// Followers never reach 0 (flush-to-zero), so their ratio stays defined.
constexpr float kFollowerFloor = 1e-20f;
constexpr float kMaxLevel = 8.0f;
// The top of the look-at range: the spectral limit's work grows with the
// square of lookAt x peak, so a larger file value is not let through.
constexpr float kMaxLookAt = 20.0f;

void addRelaxed(std::atomic<float>& a, float v) {
    a.store(a.load(kRelaxed) + v, kRelaxed);
}

}  // namespace

VezoRuva_Wideband::VezoRuva_Wideband(const VezoRuvaBandSettings* s, int channels)
    : settings(s),
      channelRoom_(std::clamp(channels, 1, kChannels)),
      memory_(static_cast<size_t>(2 * channelRoom_ + 3) * kPlaneStride) {
    tail_in_ = memory_.data();
    tail_low_ = tail_in_ + static_cast<size_t>(channelRoom_) * kPlaneStride;
    limit_ = tail_low_ + static_cast<size_t>(channelRoom_) * kPlaneStride;
    peakTaper_.factors = limit_ + kPlaneStride;
    lookTaper_.factors = peakTaper_.factors + kPlaneStride;
    VezoRuva_Wideband::reset();
    sampleRate = 0.0f;
    setFftOrder(12);
}

void VezoRuva_Wideband::reset() {
    std::fill(std::begin(peak_in), std::end(peak_in), 1.0f);
    std::fill(std::begin(peak_low), std::end(peak_low), 1.0f);
    std::fill(tail_in_, tail_in_ + 2 * static_cast<size_t>(channelRoom_) * kPlaneStride, 0.0f);
    for (auto& l : level_sums) l.store(0.0f, kRelaxed);
}

void VezoRuva_Wideband::taperSpectrum(float* spectrum, int start, float first, float ratio) const {
    float f = first;
    for (int k = std::max(start, 0); k <= half; ++k) {
        spectrum[2 * k] *= f;
        spectrum[2 * k + 1] *= f;
        f *= ratio;
    }
}

const float* VezoRuva_Wideband::taperFactors(TaperFactors& t, int start, float first, float ratio) {
    if (t.start != start || t.top != half || !(t.first == first) || !(t.ratio == ratio)) {
        float f = first;
        for (int k = std::max(start, 0); k <= half; ++k) {
            t.factors[k] = f;
            f *= ratio;
        }
        t.start = start;
        t.top = half;
        t.first = first;
        t.ratio = ratio;
    }
    return t.factors;
}

BREVANT_CLONES void VezoRuva_Wideband::scaleBins(float* spectrum, int start, const float* factors) const {
    for (int k = std::max(start, 0); k <= half; ++k) {
        spectrum[2 * k] *= factors[k];
        spectrum[2 * k + 1] *= factors[k];
    }
}

void VezoRuva_Wideband::taperSpectra(float* a, float* b, int start, float first, float ratio) {
    fftForward(a, order);
    fftForward(b, order);
    taperSpectrum(a, start, first, ratio);
    taperSpectrum(b, start, first, ratio);
    fftInverse(a, order);
    fftInverse(b, order);
}

void VezoRuva_Wideband::process(const StageContext& context, const BlockDesc& desc, const float* input,
                                float* output, int channels, bool& toggle) {
    attachBlock(context);
    sampleRate = desc.rate;
    if (desc.windows == nullptr || desc.exponent < 2 || desc.exponent > 12 ||
        desc.length != (1 << desc.exponent))
        return;
    if (desc.exponent != order) setFftOrder(desc.exponent);
    length_ = desc.length;
    overlap_ = std::clamp(desc.overlap, 0, desc.length);
    w_ = desc.windows->ramp();
    s_ = desc.windows->analysisOverRamp();
    u_ = desc.windows->inverseRamp();
    float* Y = claim_ss_named(desc.pool, "VRUV_YES");
    float* G = claim_ss_named(desc.pool, "VRUV_NO");
    if (Y != nullptr && G != nullptr) {
        channels = std::clamp(channels, 0, kChannels);
        const int own = std::min(channels, channelRoom_);
        const bool descending = toggle;
        toggle = !toggle;
        for (int j = 0; j < own; ++j) {
            const int c = descending ? own - 1 - j : j;
            processChannel(c, input + static_cast<size_t>(kPlaneStride) * c,
                           output + static_cast<size_t>(kPlaneStride) * c, Y, G);
        }
        for (int c = own; c < channels; ++c)
            std::fill_n(output + static_cast<size_t>(kPlaneStride) * c, length_, 0.0f);
    } else {
        // No work areas: the path adds nothing (not what its buffer held).
        for (int c = 0; c < std::clamp(channels, 0, kChannels); ++c)
            std::fill_n(output + static_cast<size_t>(kPlaneStride) * c, length_, 0.0f);
    }
    if (G != nullptr) release_ss(desc.pool, G);
    if (Y != nullptr) release_ss(desc.pool, Y);
}

void VezoRuva_Wideband::processChannel(int ch, const float* x, float* out, float* Y, float* G) {
    const VezoRuvaBandSettings& st = *settings;
    const int N = length, H = half, O = overlap_, P = length_ - overlap_;
    const float fs = std::max(1.0f, sampleRate);
    // Settings clamped where read, so every bin the path touches lies in
    // the spectrum.
    const float nyquist = std::max(1.0f, 0.45f * fs);
    const float peakHz = std::clamp(st.peakHz, 1.0f, nyquist);
    const float voicesHz = std::clamp(st.voicesAboveHz, 0.0f, nyquist);
    const float b = static_cast<float>(N) / fs;
    const float pk = peakHz * b;
    const float lookAt =
        std::clamp(std::min(st.lookAtFactor, kMaxLookAt), 0.0f, (0.5f * static_cast<float>(H) - 2.0f) / pk);
    // A slope below zero would lift the spectrum toward the top instead.
    const float a = std::pow(0.1f, 0.025f * std::max(0.0f, st.upperSlopeDb));
    const float r = std::pow(a, 1.0f / std::max(1.0f, pk));
    const int s0 = static_cast<int>(pk) + 1;
    const float t0 = std::pow(r, static_cast<float>(s0) - pk);
    const float q = std::sqrt(r);
    const float lk = std::min(pk * lookAt, static_cast<float>(H - 1));
    const int s1 = static_cast<int>(lk) + 1;
    const float t1 = std::pow(q, static_cast<float>(s1) - lk);
    const int c = std::clamp(static_cast<int>(b * voicesHz), 0, H - 2);
    const float decay = std::pow(0.9995f, 44100.0f / fs);
    // A level below 0 (outside its range) limits like 0, never with the bounds
    // crossed; a rumble below 0 allows none (its square would allow some).
    const float M = std::max(0.0f, st.voiceRumble), A = std::max(0.0f, st.preRingingLevel),
                U = 1.575f * st.dropSteepness;
    float* tailIn = tail_in_ + static_cast<size_t>(kPlaneStride) * ch;
    float* tailLow = tail_low_ + static_cast<size_t>(kPlaneStride) * ch;
    float* limit = limit_;

    // Work areas: Y (time), X = the input's spectrum, D = the harmonics'
    // spectrum in the first set; G (time) and Gs = its spectrum in the
    // second.  Each taper of G is applied to Gs, so G is transformed only
    // backwards; the harmonics' spectrum is Y's minus Gs.
    float* X = Y + kPlaneStride;
    float* D = Y + 2 * static_cast<size_t>(kPlaneStride);
    float* Gs = G + kPlaneStride;
    const size_t spectrumFloats = static_cast<size_t>(N) + 2;

    // 1. Tapered input g: above about lookAt x peak it falls off.
    fftForward(x, X, order);
    std::copy(X, X + spectrumFloats, Gs);
    scaleBins(Gs, s1, taperFactors(lookTaper_, s1, t1, q));
    fftInverseTo(Gs, G, order);
    // 2. Low band y in Y: what lies below the voices.
    std::copy(X, X + spectrumFloats, Y);
    Y[2 * (c + 1)] *= 0.5f;
    Y[2 * (c + 1) + 1] *= 0.5f;
    if (N >= 2 * c + 4) std::fill(Y + 2 * (c + 2), Y + N + 2, 0.0f);
    fftInverse(Y, order);
    // 3. Per-sample limit from the followers of the continuous signal.
    float K = std::max(peak_in[ch], kFollowerFloor), Q = std::max(peak_low[ch], kFollowerFloor);
    auto follow = [&](int k, float e, float f, float z) {
        K = std::max(std::max(K * decay, e), kFollowerFloor);
        Q = std::max(std::max(Q * decay, f), kFollowerFloor);
        const float R = std::min(1.0f, (M / K) * Q);
        limit[k] = A * R * R * K * z;
    };
    for (int k = 0; k < O; ++k)
        follow(k, std::abs(G[k] * s_[k] + tailIn[P + k]), std::abs(Y[k] * s_[k] + tailLow[P + k]), w_[k]);
    for (int k = O; k < P; ++k) follow(k, std::abs(G[k]), std::abs(Y[k]), 1.0f);
    peak_in[ch] = K;
    peak_low[ch] = Q;
    for (int k = P; k < N; ++k) {
        follow(k, std::abs(G[k] * u_[k]), std::abs(Y[k] * u_[k]), w_[k]);
        tailIn[k] = G[k] * s_[k];
        tailLow[k] = Y[k] * s_[k];
    }
    // 4. Waveshaper: the signed square.
    for (int k = 0; k < N; ++k) Y[k] = G[k] * std::abs(G[k]);
    // 5. Both tapered from the peak.
    const float* const peakTaper = taperFactors(peakTaper_, s0, t0, r);
    fftForward(Y, order);
    scaleBins(Y, s0, peakTaper);
    fftInverse(Y, order);
    scaleBins(Gs, s0, peakTaper);
    fftInverseTo(Gs, G, order);
    // 6. Soft limit per sample: the distortion never exceeds the follower limit.
    int k6 = 0;
#if defined(__SSE2__)
    {
        const __m128 one = _mm_set1_ps(1.0f), sign = _mm_set1_ps(-0.0f);
        for (; k6 + 4 <= N; k6 += 4) {
            const __m128 y = _mm_loadu_ps(Y + k6), g = _mm_loadu_ps(G + k6), l = _mm_loadu_ps(limit + k6);
            const __m128 shaped = _mm_div_ps(y, _mm_sqrt_ps(_mm_add_ps(_mm_andnot_ps(sign, y), one)));
            // The clamp as the scalar loop's: the lower bound, then the upper.
            const __m128 held = _mm_min_ps(l, _mm_max_ps(_mm_xor_ps(l, sign), _mm_sub_ps(shaped, g)));
            _mm_storeu_ps(Y + k6, _mm_add_ps(g, held));
        }
    }
#endif
    for (int k = k6; k < N; ++k) {
        const float shaped = Y[k] / std::sqrt(std::abs(Y[k]) + 1.0f);
        Y[k] = G[k] + std::clamp(shaped - G[k], -limit[k], limit[k]);
    }
    // 7. - 8. Tapered again; the harmonics' spectrum D = Y - G.
    fftForward(Y, D, order);
    scaleBins(D, s0, peakTaper);
    scaleBins(Gs, s0, peakTaper);
    for (size_t i = 0; i < spectrumFloats; ++i) D[i] -= Gs[i];
    // 9. Level sums, from the spectra (Parseval).
    auto energy = [&](const float* S) {
        double e = static_cast<double>(S[0]) * S[0] + static_cast<double>(S[N]) * S[N];
        for (int k = 1; k < H; ++k)
            e += 2.0 * (static_cast<double>(S[2 * k]) * S[2 * k] +
                        static_cast<double>(S[2 * k + 1]) * S[2 * k + 1]);
        return e / N;
    };
    if (ch < 2) {
        addRelaxed(level_sums[ch], static_cast<float>(std::sqrt(1.0 + energy(Gs))));
        addRelaxed(level_sums[2 + ch], static_cast<float>(std::sqrt(1.0 + energy(D))));
    }
    // 10. Spectral limit: below each input bin a curve falling by U per
    // doubling of the ratio; the harmonics stay under it.
    if (st.dropSteepness > 0) {
        const int top = std::min(2 * static_cast<int>(lk) + 1, H);
        for (int k = 0; k <= top; ++k) {
            const float m = std::hypot(X[2 * k], X[2 * k + 1]);
            for (int j = 1; j < std::min(k, s1); ++j)
                limit[j] = std::max(limit[j], m * std::pow(static_cast<float>(j) / static_cast<float>(k), U));
            limit[k] = std::max(limit[k], m);
        }
        for (int k = 0; k < s1; ++k) {
            const float g = std::min(1.0f, 1.8f * limit[k] / (std::hypot(D[2 * k], D[2 * k + 1]) + 0.0001f));
            D[2 * k] *= g;
            D[2 * k + 1] *= g;
        }
    }
    fftInverseTo(D, Y, order);
    // 11. Out, at the path's level, held in its range 0 .. 8: far above it
    // the harmonics leave the float range the chain keeps.
    const float level = heldUpTo(st.level, kMaxLevel);
    for (int k = 0; k < N; ++k) out[k] = Y[k] * level;
}

VezoRuva::VezoRuva(const VezoRuvaSettings* s, int channels) : settings(s) {
    path1 = std::make_unique<VezoRuva_Wideband>(&s->band[0], channels);
    path2 = std::make_unique<VezoRuva_Wideband>(&s->band[1], channels);
    VezoRuva::reset();
}

void VezoRuva::reset() {
    path1->reset();
    path2->reset();
}

VezoRuvaSelection VezoRuva::select(bool differenceListening) const {
    VezoRuvaSelection sel;
    for (int i = 0; i < 2; ++i) {
        sel.active[i] = settings->enabled && settings->band[static_cast<size_t>(i)].enabled;
        sel.hear[i] =
            sel.active[i] && differenceListening && settings->band[static_cast<size_t>(i)].difference;
    }
    const bool both = sel.active[0] && sel.active[1];
    sel.only1 = (sel.active[0] && !sel.active[1]) || (both && sel.hear[0] && !sel.hear[1]);
    sel.only2 = (sel.active[1] && !sel.active[0]) || (both && sel.hear[1] && !sel.hear[0]);
    return sel;
}

void VezoRuva::generate(const StageContext& context, const BlockDesc& desc, const float* block, int channels,
                        VezoRuvaSelection& sel, float* const org[2], float highpassHz, OutputFilterIIR& iir,
                        OutputFilter& highpass, bool& toggle) {
    path1->settings = &settings->band[0];
    path2->settings = &settings->band[1];
    for (int i = 0; i < 2; ++i)
        if (sel.active[i]) path(i).process(context, desc, block, org[i], channels, toggle);
    if (!(highpassHz > 0)) return;
    const int L = desc.length;
    if (sel.active[0] && sel.active[1]) {
        // The sum is filtered and added once.
        for (int ch = 0; ch < channels; ++ch) {
            float* a = org[0] + static_cast<size_t>(kPlaneStride) * ch;
            const float* b = org[1] + static_cast<size_t>(kPlaneStride) * ch;
            for (int k = 0; k < L; ++k) a[k] += b[k];
        }
        toggle = !toggle;
        sel.only1 = true;
        sel.only2 = false;
    }
    float* o = sel.only1 ? org[0] : org[1];
    const float cutoff = settings->relativeHpf * highpassHz;
    iir.cutoff_hz = cutoff;
    if (desc.exponent >= 11) {
        highpass.sampleRate = desc.rate;
        highpass.settings->lowpassHz = 100000.0f;
        highpass.settings->highpassHz = cutoff;
        highpass.settings->highpassOn = 1;
        highpass.configure(desc.exponent);
        highpass.process(context, o, channels, toggle);
    }
    iir.process(desc, o, channels, toggle);
}

void VezoRuva::mix(const VezoRuvaSelection& sel, float* block, float* copy, int channels, int length, float c,
                   const float* const org[2], bool& toggle) {
    toggle = !toggle;
    for (int ch = 0; ch < channels; ++ch) {
        const size_t at = static_cast<size_t>(kPlaneStride) * ch;
        float* x = block + at;
        float* y = copy != nullptr ? copy + at : nullptr;
        if (sel.only1 != sel.only2) {
            const float* o = (sel.only1 ? org[0] : org[1]) + at;
            for (int k = 0; k < length; ++k) x[k] += c * o[k];
            if (y != nullptr)
                for (int k = 0; k < length; ++k) y[k] += c * o[k];
        } else {
            // Both paths, each weighted alike, with or without the copy.
            const float* a = org[0] + at;
            const float* b = org[1] + at;
            for (int k = 0; k < length; ++k) x[k] += c * (a[k] + b[k]);
            if (y != nullptr)
                for (int k = 0; k < length; ++k) y[k] += c * (a[k] + b[k]);
        }
    }
}

}  // namespace brevant
