// Two hot loops of the declipper four bins or samples a vector where the
// processor has SSE2, giving the plain loops' results to the bit (the same
// operations in the same order per bin; a maximum or minimum is a choice
// among the samples, so it does not depend on the order of the search).
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevant {

#if defined(__SSE2__)
// The magnitudes sqrt(re^2 + im^2) of the four interleaved bins in a (bins
// 0 and 1) and b (bins 2 and 3), each as the scalar expression gives it.
inline __m128 binMagnitudes(__m128 a, __m128 b) {
    const __m128 qa = _mm_mul_ps(a, a), qb = _mm_mul_ps(b, b);
    return _mm_sqrt_ps(_mm_add_ps(_mm_shuffle_ps(qa, qb, _MM_SHUFFLE(2, 0, 2, 0)),
                                  _mm_shuffle_ps(qa, qb, _MM_SHUFFLE(3, 1, 3, 1))));
}
#endif

// Each bin k = 0 .. bins - 1 of the interleaved spectrum X shrinks by t, its
// phase kept: with m = max(|X_k|, 1e-10) it is scaled by
// min(max(1e-10, m - t) / m / norm, G).
void softThresholdBins(float* X, int bins, float t, float norm, float G);

// The largest and the smallest of 0 and x[from .. to - 1] (numbers only: a
// non-number is passed over).
void rangeExtremes(const float* x, int from, int to, float& maximum, float& minimum);

}  // namespace brevant
