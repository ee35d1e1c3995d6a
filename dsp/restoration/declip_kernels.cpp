/*
 * Shrinks interleaved complex bins in place and finds the extremes of a sample range, with vector
 * loops where they are compiled in and scalar loops for the rest. The shrink is a chain sharing
 * one bin index: each narrower loop goes on from the bin where the wider one stopped, so each bin
 * is scaled exactly once. The loops must keep the same operations in the same order, or a bin's
 * result would depend on the processor and on its place in the spectrum.
 */
#include "dsp/restoration/declip_kernels.h"

#include <algorithm>
#include <cmath>

#include "engine/stage/sse_lanes.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace brevant {

namespace {

// Floor for both the magnitude and the shrunk magnitude: a silent bin then divides by 1e-10
// instead of 0.
constexpr float kTiny = 1e-10f;

inline void thresholdBin(float* X, int k, float t, float norm, float G) {
    const float re = X[2 * k], im = X[2 * k + 1];
    const float m = std::max(std::sqrt(re * re + im * im), kTiny);
    // Bin (3, 4) has m = 5; with t = 2 and norm = 0.5 the gain is 3 / 5 / 0.5 = 1.2, or G if that
    // is smaller. Dividing by m and then by norm is part of the contract: dividing once by m *
    // norm could round differently.
    const float g = std::min(std::max(kTiny, m - t) / m / norm, G);
    X[2 * k] = re * g;
    X[2 * k + 1] = im * g;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define BREVANT_DECLIP_AVX 1
// Eight bins a vector: the operations of the four-bin loop, each exactly
// rounded, so the same bits.  The in-lane shuffle takes bins 0, 1, 4, 5 and
// 2, 3, 6, 7; the unpacks put them back in place.  From bin k on; returns
// the bins done.
__attribute__((target("avx"))) int softThresholdBinsAvx(float* X, int k, int bins, float t, float norm,
                                                        float G) {
    const __m256 tiny = _mm256_set1_ps(kTiny), tv = _mm256_set1_ps(t), nv = _mm256_set1_ps(norm),
                 gv = _mm256_set1_ps(G);
    for (; k + 8 <= bins; k += 8) {
        float* p = X + 2 * k;
        const __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
        const __m256 qa = _mm256_mul_ps(a, a), qb = _mm256_mul_ps(b, b);
        // The first shuffle gathers the squared real parts, the second the squared imaginary parts
        // in the same lane order, so one sum serves eight bins.
        const __m256 s = _mm256_sqrt_ps(_mm256_add_ps(_mm256_shuffle_ps(qa, qb, _MM_SHUFFLE(2, 0, 2, 0)),
                                                      _mm256_shuffle_ps(qa, qb, _MM_SHUFFLE(3, 1, 3, 1))));
        // The operand order here and in the next two steps matters: these instructions return
        // their second operand when either is a non-number, which matches what std::max and
        // std::min do in thresholdBin.
        const __m256 m = _mm256_max_ps(tiny, s);
        const __m256 d = _mm256_max_ps(_mm256_sub_ps(m, tv), tiny);
        const __m256 g = _mm256_min_ps(gv, _mm256_div_ps(_mm256_div_ps(d, m), nv));
        _mm256_storeu_ps(p, _mm256_mul_ps(a, _mm256_unpacklo_ps(g, g)));
        _mm256_storeu_ps(p + 8, _mm256_mul_ps(b, _mm256_unpackhi_ps(g, g)));
    }
    return k;
}

// GCC may fuse the intrinsics' products and sums once FMA is in the target,
// and takes the intrinsics' undefined start values for uninitialised ones.
#if defined(__clang__)
#define BREVANT_NO_FP_CONTRACT
#else
// A fused product and sum rounds once instead of twice, which would break the bit equality with
// the other loops.
#define BREVANT_NO_FP_CONTRACT __attribute__((optimize("fp-contract=off")))
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Sixteen bins a vector, the same operations; the shuffles work in each
// 128-bit lane as above (lane L: bins 2L, 2L + 1, 2L + 8, 2L + 9).
__attribute__((target("avx512f"))) BREVANT_NO_FP_CONTRACT int softThresholdBinsAvx512(float* X, int bins,
                                                                                      float t, float norm,
                                                                                      float G) {
    const __m512 tiny = _mm512_set1_ps(kTiny), tv = _mm512_set1_ps(t), nv = _mm512_set1_ps(norm),
                 gv = _mm512_set1_ps(G);
    int k = 0;
    for (; k + 16 <= bins; k += 16) {
        float* p = X + 2 * k;
        const __m512 a = _mm512_loadu_ps(p), b = _mm512_loadu_ps(p + 16);
        const __m512 qa = _mm512_mul_ps(a, a), qb = _mm512_mul_ps(b, b);
        const __m512 s = _mm512_sqrt_ps(_mm512_add_ps(_mm512_shuffle_ps(qa, qb, _MM_SHUFFLE(2, 0, 2, 0)),
                                                      _mm512_shuffle_ps(qa, qb, _MM_SHUFFLE(3, 1, 3, 1))));
        const __m512 m = _mm512_max_ps(tiny, s);
        const __m512 d = _mm512_max_ps(_mm512_sub_ps(m, tv), tiny);
        const __m512 g = _mm512_min_ps(gv, _mm512_div_ps(_mm512_div_ps(d, m), nv));
        // Lane 0 of g holds the gains of bins 0, 1, 8, 9: the low unpack gives g0 g0 g1 g1 for a,
        // the high one g8 g8 g9 g9 for b, so both parts of a bin get the same factor.
        _mm512_storeu_ps(p, _mm512_mul_ps(a, _mm512_unpacklo_ps(g, g)));
        _mm512_storeu_ps(p + 16, _mm512_mul_ps(b, _mm512_unpackhi_ps(g, g)));
    }
    return k;
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The processor is queried on the first call only; later calls read the stored answer.
bool avxAvailable() {
    static const bool available = __builtin_cpu_supports("avx");
    return available;
}

bool avx512Available() {
    static const bool available = __builtin_cpu_supports("avx512f");
    return available;
}
#endif

}  // namespace

void softThresholdBins(float* X, int bins, float t, float norm, float G) {
    int k = 0;
#if defined(BREVANT_DECLIP_AVX)
    if (avx512Available()) k = softThresholdBinsAvx512(X, bins, t, norm, G);
    // Not an alternative to the call above but its continuation: with every loop available, 30
    // bins split into 16 here before, 8 now, 4 by SSE2 and 2 by the scalar loop.
    if (avxAvailable()) k = softThresholdBinsAvx(X, k, bins, t, norm, G);
#endif
#if defined(__SSE2__)
    const __m128 tiny = _mm_set1_ps(kTiny), tv = _mm_set1_ps(t), nv = _mm_set1_ps(norm), gv = _mm_set1_ps(G);
    for (; k + 4 <= bins; k += 4) {
        float* p = X + 2 * k;
        const __m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4);
        const __m128 s = binMagnitudes(a, b);
        const __m128 m = vmax(s, tiny);
        const __m128 d = vmax(tiny, _mm_sub_ps(m, tv));
        const __m128 g = vmin(_mm_div_ps(_mm_div_ps(d, m), nv), gv);
        _mm_storeu_ps(p, _mm_mul_ps(a, _mm_unpacklo_ps(g, g)));
        _mm_storeu_ps(p + 4, _mm_mul_ps(b, _mm_unpackhi_ps(g, g)));
    }
#endif
    for (; k < bins; ++k) thresholdBin(X, k, t, norm, G);
}

// An empty range gives 0 for both, and samples all above 0 give a minimum of 0.
void rangeExtremes(const float* x, int from, int to, float& maximum, float& minimum) {
    float mx = 0.0f, mn = 0.0f;
    int i = from;
#if defined(__SSE2__)
    if (to - from >= 8) {
        // Two running pairs, so that one does not wait for the other.
        __m128 mx0 = _mm_setzero_ps(), mx1 = mx0, mn0 = mx0, mn1 = mx0;
        for (; i + 8 <= to; i += 8) {
            const __m128 a = _mm_loadu_ps(x + i), b = _mm_loadu_ps(x + i + 4);
            mx0 = vmax(mx0, a);
            mx1 = vmax(mx1, b);
            mn0 = vmin(mn0, a);
            mn1 = vmin(mn1, b);
        }
        // The aligned stores below need 16-byte addresses, at hi and lo as well as 4 floats
        // further on.
        alignas(16) float hi[8], lo[8];
        _mm_store_ps(hi, mx0);
        _mm_store_ps(hi + 4, mx1);
        _mm_store_ps(lo, mn0);
        _mm_store_ps(lo + 4, mn1);
        for (int j = 0; j < 8; ++j) {
            mx = std::max(mx, hi[j]);
            mn = std::min(mn, lo[j]);
        }
    }
#endif
    for (; i < to; ++i) {
        // The running value must stay the first argument: std::max and std::min return it when the
        // comparison with a non-number fails.
        mx = std::max(mx, x[i]);
        mn = std::min(mn, x[i]);
    }
    maximum = mx;
    minimum = mn;
}

}  // namespace brevant
