// Eight-lane (AVX2) helpers shared by the compressor kernel and multiband
// compressor 3.  Only functions marked wide use the wide registers, and none
// of them fuses a multiply with an add.
#pragma once

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define BREVANT_WIDE_LANES 1
#define BREVANT_WIDE __attribute__((target("avx2"), always_inline)) inline
#include <immintrin.h>

namespace brevant {

// Whether this processor runs the eight-lane paths, read once.
inline bool wide_lanes_available() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

// v[t] lane l = p[l][i + t], t = 0 .. 3, through two 4 x 4 transposes.
BREVANT_WIDE void wideLoad4(const float* const* p, int i, __m256* v) {
    __m128 lo[4], hi[4];
    for (int l = 0; l < 4; ++l) {
        lo[l] = _mm_loadu_ps(p[l] + i);
        hi[l] = _mm_loadu_ps(p[4 + l] + i);
    }
    _MM_TRANSPOSE4_PS(lo[0], lo[1], lo[2], lo[3]);
    _MM_TRANSPOSE4_PS(hi[0], hi[1], hi[2], hi[3]);
    for (int t = 0; t < 4; ++t) v[t] = _mm256_insertf128_ps(_mm256_castps128_ps256(lo[t]), hi[t], 1);
}

// The inverse: out[l] = lanes l of v[0 .. 3], l = 0 .. 7.
BREVANT_WIDE void wideUnload4(const __m256* v, __m128* out) {
    __m128 lo[4], hi[4];
    for (int t = 0; t < 4; ++t) {
        lo[t] = _mm256_castps256_ps128(v[t]);
        hi[t] = _mm256_extractf128_ps(v[t], 1);
    }
    _MM_TRANSPOSE4_PS(lo[0], lo[1], lo[2], lo[3]);
    _MM_TRANSPOSE4_PS(hi[0], hi[1], hi[2], hi[3]);
    for (int l = 0; l < 4; ++l) {
        out[l] = lo[l];
        out[4 + l] = hi[l];
    }
}

}  // namespace brevant
#endif
