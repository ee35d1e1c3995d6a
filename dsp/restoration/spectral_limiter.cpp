#include "dsp/restoration/spectral_limiter.h"

#include <cmath>

#include "engine/stage/sse_lanes.h"
#include "platform/fft/fft.h"

namespace brevant {

namespace {

constexpr int kFrame = 256;
constexpr int kFrameOrder = 8;
constexpr int kHop = 128;
constexpr int kFrameFloats = 2304;

}  // namespace

void limit_to_envelope(float* S, const float* R, int N, float f) {
    int k = 0;
#if defined(__SSE2__)
    // Four bins a vector, the same operations as the loop below (a bin
    // whose magnitude is 0 or whose gain is not below 1 keeps its values).
    const __m128 fv = _mm_set1_ps(f), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    for (; k + 4 <= N / 2 + 1; k += 4) {
        float* p = S + 2 * k;
        const __m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4);
        const __m128 m = binMagnitudes(a, b);
        const __m128 g = _mm_div_ps(
            _mm_mul_ps(fv, binMagnitudes(_mm_loadu_ps(R + 2 * k), _mm_loadu_ps(R + 2 * k + 4))), m);
        const __m128 use = _mm_and_ps(_mm_cmpneq_ps(m, zero), _mm_cmplt_ps(g, one));
        if (_mm_movemask_ps(use) == 0) continue;
        const __m128 u0 = _mm_unpacklo_ps(use, use), u1 = _mm_unpackhi_ps(use, use);
        _mm_storeu_ps(p, pick(u0, _mm_mul_ps(a, _mm_unpacklo_ps(g, g)), a));
        _mm_storeu_ps(p + 4, pick(u1, _mm_mul_ps(b, _mm_unpackhi_ps(g, g)), b));
    }
#endif
    for (; k <= N / 2; ++k) {
        const float sr = S[2 * k], si = S[2 * k + 1];
        const float m = std::sqrt(sr * sr + si * si);
        if (m == 0.0f) continue;
        const float rr = R[2 * k], ri = R[2 * k + 1];
        const float g = f * std::sqrt(rr * rr + ri * ri) / m;
        if (g < 1.0f) {  // false for a gain that is not a number
            S[2 * k] = sr * g;
            S[2 * k + 1] = si * g;
        }
    }
}

void limitSpectrumShortTime(float* frames, int N, const float* p, const float* q, float* output, float f,
                            const float* window, float* fftWork) {
    if (N < kFrame) return;
    float* a = frames;
    float* b = frames + kFrameFloats;
    for (int o = 0; o <= N - kFrame; o += kHop) {
        const bool first = o == 0;
        const bool last = o == N - kFrame;
        for (int i = 0; i < kFrame; ++i) {
            const bool weigh = i < kHop ? !first : !last;
            const float w = weigh ? window[i] : 1.0f;
            a[i] = p[o + i] * w;
            b[i] = q[o + i] * w;
        }
        fft_forward_inplace(kFrameOrder, a, fftWork);
        fft_forward_inplace(kFrameOrder, b, fftWork);
        limit_to_envelope(a, b, kFrame, f);
        fft_inverse_inplace(kFrameOrder, a, fftWork);
        for (int i = 0; i < kHop; ++i) {
            if (first)
                output[o + i] = a[i];
            else
                output[o + i] += a[i] * window[i];
        }
        for (int i = kHop; i < kFrame; ++i) output[o + i] = last ? a[i] : a[i] * window[i];
    }
}

}  // namespace brevant
