// Small numeric helpers of the clipper.
#pragma once

#include <cmath>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevant {

// Square root from the reciprocal square root and one Newton step:
// x r (3 - x r^2) / 2, and 0 below the smallest normal float.
inline float newton_sqrt(float x) {
    if (std::fabs(x) < std::numeric_limits<float>::min()) return 0.0f;
    const float r = 1.0f / std::sqrt(x);
    return x * r * (3.0f - x * r * r) * 0.5f;
}

// v rounded up to a multiple of 8 (v >= 0).
inline int up8(int v) {
    return (v + 7) / 8 * 8;
}

// |re + i im| of bins 0 .. bins-1 of a packed spectrum into out, equal to
// std::hypot to the bit: for finite parts the C library's hypotf is the
// double square root of the double sum of squares rounded to float, and
// that is what runs here two bins at a time; infinite or non-number parts
// go to std::hypot itself.
inline void binMagnitudes(const float* spectrum, float* out, int bins) {
    int k = 0;
#if defined(__SSE2__)
    const __m128d inf = _mm_set1_pd(std::numeric_limits<double>::infinity());
    for (; k + 2 <= bins; k += 2) {
        const __m128 x = _mm_loadu_ps(spectrum + 2 * k);
        const __m128d a = _mm_cvtps_pd(x);                    // re k, im k
        const __m128d b = _mm_cvtps_pd(_mm_movehl_ps(x, x));  // re k+1, im k+1
        const __m128d qa = _mm_mul_pd(a, a), qb = _mm_mul_pd(b, b);
        const __m128d s = _mm_add_pd(_mm_unpacklo_pd(qa, qb), _mm_unpackhi_pd(qa, qb));
        if (_mm_movemask_pd(_mm_cmplt_pd(s, inf)) != 3) {
            out[k] = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);
            out[k + 1] = std::hypot(spectrum[2 * k + 2], spectrum[2 * k + 3]);
            continue;
        }
        const __m128 m = _mm_cvtpd_ps(_mm_sqrt_pd(s));
        _mm_storel_pi(reinterpret_cast<__m64*>(out + k), m);
    }
#endif
    for (; k < bins; ++k) out[k] = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);
}

inline float sumSquares(const float* x, int n) {
    float s = 0.0f;
    for (int i = 0; i < n; ++i) s += x[i] * x[i];
    return s;
}

}  // namespace brevant
