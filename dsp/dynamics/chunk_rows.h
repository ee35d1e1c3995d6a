// Four chunks of eight samples in vector lanes, one chunk per lane: row t
// holds sample t of each chunk, so that a chunk's sums and peaks run in
// their sample order lane by lane.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

namespace brevant {

// Rows 0 .. 7 of the chunks at p, p + 8, p + 16 and p + 24.
inline void chunkRows(const float* p, __m128* row) {
    __m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 8), c = _mm_loadu_ps(p + 16), d = _mm_loadu_ps(p + 24);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    row[0] = a, row[1] = b, row[2] = c, row[3] = d;
    a = _mm_loadu_ps(p + 4), b = _mm_loadu_ps(p + 12), c = _mm_loadu_ps(p + 20), d = _mm_loadu_ps(p + 28);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    row[4] = a, row[5] = b, row[6] = c, row[7] = d;
}

// |x| as std::fabs gives it.
inline __m128 chunkMagnitude(__m128 x) {
    return _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
}

}  // namespace brevant

#endif
