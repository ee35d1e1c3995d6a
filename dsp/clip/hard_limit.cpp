#include "dsp/clip/hard_limit.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "dsp/path/output_filter.h"
#include "engine/framework/conversion_interfaces.h"
#include "engine/stage/sample_pool.h"
#include "engine/stage/sse_lanes.h"

namespace brevant {

namespace {

constexpr float kFullScale = 32768.0f;

// Gain that brings the excess `hi` over the positive limit and `lo` under
// the negative one back inside: a / (a + the larger excess).
inline float limitGain(float a, float hi, float lo) {
    return a / (std::max(0.0f, hi) + kFullScale - std::min(0.0f, lo));
}

}  // namespace

HardLimit::HardLimit(const BassBoostConfig* s) : settings(s) {
    reset();
    for (auto& h : oversampled) std::fill(std::begin(h), std::end(h), -1.0f);
}

void HardLimit::reset() {
    fixed_share = 0.0f;
    oversample_detect = 0;
    positive_level = negative_level = 1.0f;
    counter = 0;
    gain = 1.0f;
}

void HardLimit::requiredGainChannel(const StageContext& context, const BlockDesc& desc, const float* x,
                                    OutputFilter& upsampler, float* g, float v, float w) {
    const int L = desc.length;
    const float* t = desc.windows->exactInverseRamp();
    if (oversample_detect && desc.exponent + 2 <= 16) {
        float* up = oversampled[0];
        upsampler.upsampleChannelFft(context, x, desc.exponent, up, desc.exponent + 2, 0);
        int i = 0;
#if defined(__SSE2__)
        // Four samples a vector, lane by lane the operations of the loop below.
        const __m128 v4 = _mm_set1_ps(4.0f * v), w4 = _mm_set1_ps(4.0f * w), vv = _mm_set1_ps(v),
                     wv = _mm_set1_ps(w), full = _mm_set1_ps(kFullScale), zero = _mm_setzero_ps();
        for (; i + 4 <= L; i += 4) {
            __m128 q0 = _mm_loadu_ps(up + 4 * i), q1 = _mm_loadu_ps(up + 4 * i + 4),
                   q2 = _mm_loadu_ps(up + 4 * i + 8), q3 = _mm_loadu_ps(up + 4 * i + 12);
            _MM_TRANSPOSE4_PS(q0, q1, q2, q3);
            const __m128 top = vmax(vmax(q0, q1), vmax(q2, q3));
            const __m128 bottom = vmin(vmin(q0, q1), vmin(q2, q3));
            const __m128 ti = _mm_loadu_ps(t + i), xi = _mm_loadu_ps(x + i);
            const __m128 hi = _mm_sub_ps(
                vmax(_mm_mul_ps(_mm_mul_ps(v4, ti), top), _mm_mul_ps(_mm_mul_ps(vv, xi), ti)), full);
            const __m128 lo = _mm_add_ps(
                vmin(_mm_mul_ps(_mm_mul_ps(w4, ti), bottom), _mm_mul_ps(_mm_mul_ps(wv, xi), ti)), full);
            const __m128 over = vmax(hi, _mm_sub_ps(zero, lo));
            _mm_storeu_ps(g + i, _mm_div_ps(full, _mm_add_ps(vmax(zero, over), full)));
        }
#endif
        for (; i < L; ++i) {
            const float* q = up + 4 * i;
            const float top = std::max(std::max(q[0], q[1]), std::max(q[2], q[3]));
            const float bottom = std::min(std::min(q[0], q[1]), std::min(q[2], q[3]));
            // The sample itself as well: the interpolation carries the
            // input's Nyquist bin whole, so its values at the sample's own
            // place are off by that bin's share and can lie under it.
            const float hi = std::max(4.0f * v * t[i] * top, v * x[i] * t[i]) - kFullScale;
            const float lo = std::min(4.0f * w * t[i] * bottom, w * x[i] * t[i]) + kFullScale;
            // Near the band's top one sample's values can pass both levels;
            // the larger excursion sets the gain (their sum would take too much).
            g[i] = limitGain(kFullScale, std::max(hi, -lo), 0.0f);
        }
        return;
    }
    for (int i = 0; i < L; ++i) {
        const float hi = v * x[i] * t[i] - kFullScale;
        const float lo = w * x[i] * t[i] + kFullScale;
        g[i] = limitGain(kFullScale, hi, lo);
    }
}

void HardLimit::requiredGainMultiplex(const StageContext& context, const BlockDesc& desc, const float* block,
                                      OutputFilter& upsampler, MultiplexAssembler& mpx, float* g, float v,
                                      float w) {
    const int n = desc.exponent, L = desc.length;
    const float* t = desc.windows->exactInverseRamp();
    float* left = oversampled[0];
    float* right = oversampled[1];
    upsampler.upsampleChannelFft(context, block, n, left, n + 2, 0);
    upsampler.upsampleChannelFft(context, block + kPlaneStride, n, right, n + 2, 0);
    mpx.assemble(left, static_cast<int>(right - left), L, 4, false, rds_flag != 0);
    upsampler.upsampleChannelFft(context, left, n + 2, left, n + 4, 1);
    const float P = std::pow(0.9993f, std::sqrt(static_cast<float>(std::max(13 - n, 1))));
    const float o = n <= 9 ? 0.5f : n == 10 ? 0.1f : 0.01f;
    const float keep = 1.0f / (1.0f - fixed_share);
    for (int i = 0; i < L; ++i) {
        const float* q = left + 16 * i;
        float top = q[0], bottom = q[0];
        for (int j = 1; j < 16; ++j) {
            top = std::max(top, q[j]);
            bottom = std::min(bottom, q[j]);
        }
        const float hi = v * 8.0f * t[i] * std::max(0.0f, top) - kFullScale;
        const float lo = w * 8.0f * t[i] * std::min(0.0f, bottom) + kFullScale;
        // The composite passes both levels within a sample wherever the
        // subcarrier carries much: the larger excursion sets the gain.
        const float r = limitGain(P * kFullScale, std::max(hi, -lo), 0.0f);
        g[i] = std::max(o, 1.0f - (1.0f - r) * keep);
    }
}

void HardLimit::process(const StageContext& context, const BlockDesc& desc, float* block,
                        OutputFilter& upsampler, int channels, bool multiplexMode, MultiplexAssembler* mpx,
                        bool& toggle) {
    attachBlock(context);
    sampleRate = desc.rate;
    const int L = desc.length;
    if (desc.windows == nullptr || L <= 0 || L > 4096 || desc.exponent < 1) return;
    channels = std::clamp(channels, 1, 2);
    const float v = 1.0f / std::max(0.5f, positive_level);
    const float w = 1.0f / std::max(0.5f, negative_level);
    float* gains = claim_ss_named(desc.pool, "levels_mus");
    if (gains == nullptr) return;

    const bool composite = multiplexMode && mpx != nullptr && channels == 2 && desc.exponent + 4 <= 16;
    const float k = !composite ? 1.0f : desc.exponent <= 9 ? 1.0f : desc.exponent == 10 ? 0.5f : 0.25f;
    if (composite) {
        requiredGainMultiplex(context, desc, block, upsampler, *mpx, gains, v, w);
        std::copy(gains, gains + L, gains + kPlaneStride);
    }
    const bool descending = toggle;
    toggle = !toggle;
    const float F = k * 17.64f / desc.rate;
    const float* t = desc.windows->exactInverseRamp();
    const float* C = desc.windows->analysisOverRamp();
    // Recovery factor per sample, the same for every channel.
    for (int i = 0; i < L; ++i) recovery_[i] = 1.0f + F * t[i] / C[i];
    for (int j = 0; j < channels; ++j) {
        const int c = descending ? channels - 1 - j : j;
        if (!composite)
            requiredGainChannel(context, desc, block + static_cast<size_t>(kPlaneStride) * c, upsampler,
                                gains + static_cast<size_t>(kPlaneStride) * c, v, w);
    }
    // Instant attack, exponential recovery in both directions; the two
    // channels' chains side by side (each depends on its previous sample).
    float* g0 = gains;
    float* g1 = gains + (channels > 1 ? kPlaneStride : 0);
    float m0 = 1.0f, m1 = 1.0f;
    auto step = [&](int i) {
        const float r = recovery_[i];
        m0 *= r;
        m1 *= r;
        if (!(g0[i] >= m0)) m0 = g0[i];
        if (!(g1[i] >= m1)) m1 = g1[i];
        g0[i] = m0;
        g1[i] = m1;
    };
    for (int i = 0; i < L; ++i) step(i);
    for (int i = L - 1; i >= 0; --i) step(i);
    for (int c = 0; c < channels; ++c) {
        float* x = block + static_cast<size_t>(kPlaneStride) * c;
        const float* g = gains + static_cast<size_t>(kPlaneStride) * c;
        for (int i = 0; i < L; ++i) x[i] *= g[i];
    }
    release_ss(desc.pool, gains);
}

}  // namespace brevant
