/*
 * Scales down the bins of one spectrum that rise above f times a reference spectrum, for a single
 * transform or for a whole signal cut into overlapping frames. The bin limiter runs up to three
 * passes over one counter k: eight bins at a time where AVX is found, then four, then one. The
 * short-time function weights and transforms both signals, hands the pair to the bin limiter and
 * overlap-adds the inverse of the first. The gain is a real factor, so a limited bin keeps its
 * phase.
 */
#include "dsp/restoration/spectral_limiter.h"

#include <cmath>

#include "engine/stage/sse_lanes.h"
#include "platform/fft/fft.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace brevant {

namespace {

constexpr int kFrame = 256;
constexpr int kFrameOrder = 8;
constexpr int kHop = 128;
// Distance in floats from the signal's frame to the reference's within `frames`; two of these make
// up the 4,608 floats the caller provides.
constexpr int kFrameFloats = 2304;

#if defined(__x86_64__) && defined(__GNUC__)
#define BREVANT_LIMIT_AVX 1
// Eight bins a vector, the operations of the four-bin loop.  The in-lane
// shuffle takes bins 0, 1, 4, 5 and 2, 3, 6, 7; the unpacks put them back.
// Returns the bins done.
__attribute__((target("avx"))) inline __m256 magnitudes(__m256 a, __m256 b) {
    const __m256 qa = _mm256_mul_ps(a, a), qb = _mm256_mul_ps(b, b);
    return _mm256_sqrt_ps(_mm256_add_ps(_mm256_shuffle_ps(qa, qb, _MM_SHUFFLE(2, 0, 2, 0)),
                                        _mm256_shuffle_ps(qa, qb, _MM_SHUFFLE(3, 1, 3, 1))));
}

__attribute__((target("avx"))) int limitBinsAvx(float* S, const float* R, int bins, float f) {
    const __m256 fv = _mm256_set1_ps(f), one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    int k = 0;
    for (; k + 8 <= bins; k += 8) {
        float* p = S + 2 * k;
        const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
        const __m256 m = magnitudes(a, b);
        const __m256 g = _mm256_div_ps(
            _mm256_mul_ps(fv, magnitudes(_mm256_loadu_ps(R + 2 * k), _mm256_loadu_ps(R + 2 * k + 8))), m);
        // Dividing by a magnitude of 0 gives infinity or NaN, and neither passes the mask. The
        // ordered less-than also turns down a NaN gain.
        const __m256 use =
            _mm256_and_ps(_mm256_cmp_ps(m, zero, _CMP_NEQ_UQ), _mm256_cmp_ps(g, one, _CMP_LT_OQ));
        if (_mm256_movemask_ps(use) == 0) continue;
        // Doubles the mask of a bin so that it covers both its real and its imaginary part.
        const __m256 u0 = _mm256_unpacklo_ps(use, use), u1 = _mm256_unpackhi_ps(use, use);
        _mm256_storeu_ps(p, _mm256_or_ps(_mm256_and_ps(u0, _mm256_mul_ps(a, _mm256_unpacklo_ps(g, g))),
                                         _mm256_andnot_ps(u0, a)));
        _mm256_storeu_ps(p + 8, _mm256_or_ps(_mm256_and_ps(u1, _mm256_mul_ps(b, _mm256_unpackhi_ps(g, g))),
                                             _mm256_andnot_ps(u1, b)));
    }
    return k;
}

bool avxAvailable() {
    static const bool available = __builtin_cpu_supports("avx");
    return available;
}
#endif

}  // namespace

// N = 256 has 129 bins: AVX takes 0 to 127, the four-bin pass finds too few left, and the plain
// loop does bin 128. S and R must each hold N + 2 floats.
void limit_to_envelope(float* S, const float* R, int N, float f) {
    int k = 0;
#if defined(BREVANT_LIMIT_AVX)
    if (avxAvailable()) k = limitBinsAvx(S, R, N / 2 + 1, f);
#endif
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
        // N has to be a multiple of 128 for a frame to end exactly at N: 512 gives frames at 0,
        // 128 and 256.
        const bool last = o == N - kFrame;
        for (int i = 0; i < kFrame; ++i) {
            // The two outermost half frames have no neighbour to overlap with, so they keep weight
            // 1 here and on output.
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
        // This half is assigned and the next frame adds to it, so `output` needs no clearing. It
        // must not share memory with p or q, which the next frame still reads at these positions.
        for (int i = kHop; i < kFrame; ++i) output[o + i] = last ? a[i] : a[i] * window[i];
    }
}

}  // namespace brevant
