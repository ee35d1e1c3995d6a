// Sixteen-lane (AVX-512) helpers of the channel part's kernels.  Each lane
// does what the narrower loops do to its value, in their order, and no
// product is fused with a sum, so the bits are theirs.
#pragma once

#include "dsp/dynamics/wide_lanes.h"

#if defined(BREVANT_WIDE_LANES)
#define BREVANT_LANES16 1

// GCC may fuse the intrinsics' products and sums once FMA is in the target;
// clang contracts only within one expression.
#if defined(__clang__)
#define BREVANT_LANES16_FN __attribute__((target("avx512f")))
#else
#define BREVANT_LANES16_FN __attribute__((target("avx512f"), optimize("fp-contract=off")))
#endif

namespace brevant {

// Whether this processor runs the sixteen-lane paths, read once.
inline bool lanes16_available() {
    static const bool available = __builtin_cpu_supports("avx512f");
    return available;
}

// The masked forms with every lane set: GCC's plain ones trip its
// uninitialised-value warning.
constexpr __mmask16 kLanes16 = 0xFFFF;

BREVANT_LANES16_FN inline __m512 sqrt16(__m512 a) {
    return _mm512_mask_sqrt_ps(a, kLanes16, a);
}
// min16(a, b) is b unless a < b, max16(a, b) b unless a > b, as the
// narrower lanes' min and max.
BREVANT_LANES16_FN inline __m512 min16(__m512 a, __m512 b) {
    return _mm512_mask_min_ps(a, kLanes16, a, b);
}
BREVANT_LANES16_FN inline __m512 max16(__m512 a, __m512 b) {
    return _mm512_mask_max_ps(a, kLanes16, a, b);
}
BREVANT_LANES16_FN inline __m512 unpacklo16(__m512 a, __m512 b) {
    return _mm512_mask_unpacklo_ps(a, kLanes16, a, b);
}
BREVANT_LANES16_FN inline __m512 unpackhi16(__m512 a, __m512 b) {
    return _mm512_mask_unpackhi_ps(a, kLanes16, a, b);
}
BREVANT_LANES16_FN inline __m512 permute16(__m512i at, __m512 a) {
    return _mm512_mask_permutexvar_ps(a, kLanes16, at, a);
}

}  // namespace brevant
#endif
