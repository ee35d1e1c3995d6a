// Four-lane (SSE2) helpers shared by the stages' vector loops.  Each gives
// lane by lane what the scalar expression it names gives, non-numbers and
// signed zeros included, so that a vector loop keeps its plain loop's bits.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

namespace brevant {

// std::max(a, b) and std::min(a, b).
inline __m128 vmax(__m128 a, __m128 b) {
    return _mm_max_ps(b, a);
}
inline __m128 vmin(__m128 a, __m128 b) {
    return _mm_min_ps(b, a);
}
// mask ? a : b.
inline __m128 pick(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// The magnitudes sqrt(re^2 + im^2) of the four interleaved bins in a (bins
// 0 and 1) and b (bins 2 and 3).
inline __m128 binMagnitudes(__m128 a, __m128 b) {
    const __m128 qa = _mm_mul_ps(a, a), qb = _mm_mul_ps(b, b);
    return _mm_sqrt_ps(_mm_add_ps(_mm_shuffle_ps(qa, qb, _MM_SHUFFLE(2, 0, 2, 0)),
                                  _mm_shuffle_ps(qa, qb, _MM_SHUFFLE(3, 1, 3, 1))));
}

}  // namespace brevant

#endif
