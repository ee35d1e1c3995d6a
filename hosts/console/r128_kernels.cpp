#include "hosts/console/r128_kernels.h"

// The vector paths where scalar arithmetic is SSE too, so that the two
// compute alike (not in 32-bit builds on the x87).
#if defined(__SSE2__) && defined(__SSE2_MATH__)
#include <emmintrin.h>
#define R128_SSE2 1
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define R128_AVX 1
#endif
#endif

namespace brevant {

namespace {

// The plain dot product: chunk q of 8 taps adds into row q mod 4 of 4 x 8
// partial sums (tap t of a chunk into column t); the rows, then the columns
// are summed in a fixed tree; the last n mod 8 taps are added one by one.
// (On a converter those are the newest samples, just stored: read singly
// they come straight from the store, where a wide read would wait for it.)
float finishRows(const float (&a)[4][8]) {
    float s[8];
    for (int t = 0; t < 8; ++t) s[t] = (a[0][t] + a[1][t]) + (a[2][t] + a[3][t]);
    float m[4];
    for (int t = 0; t < 4; ++t) m[t] = s[t] + s[t + 4];
    return (m[0] + m[2]) + (m[1] + m[3]);
}

inline float addTail(const float* w, const float* x, int k, int n, float s) {
    for (; k < n; ++k) s += w[k] * x[k];
    return s;
}

float dotPlain(const float* w, const float* x, int n) {
    float a[4][8] = {};
    int k = 0;
    for (; k + 32 <= n; k += 32)
        for (int r = 0; r < 4; ++r)
            for (int t = 0; t < 8; ++t) a[r][t] += w[k + 8 * r + t] * x[k + 8 * r + t];
    for (int r = 0; k + 8 <= n; k += 8, ++r)
        for (int t = 0; t < 8; ++t) a[r][t] += w[k + t] * x[k + t];
    return addTail(w, x, k, n, finishRows(a));
}

// A block: each lane an output, so no sums across lanes.  Four partial
// sums per lane (t mod 4) keep the chains of additions short.
void blockPlain(const float* w, int span, const float* x0, const float* x1, float* y0, float* y1) {
    constexpr int kLanes = 4;
    float a[4][kLanes] = {}, b[4][kLanes] = {};
    int t = 0;
    for (; t + 4 <= span; t += 4)
        for (int r = 0; r < 4; ++r)
            for (int o = 0; o < kLanes; ++o) {
                a[r][o] += w[(t + r) * kLanes + o] * x0[t + r];
                b[r][o] += w[(t + r) * kLanes + o] * x1[t + r];
            }
    for (int r = 0; t < span; ++t, ++r)
        for (int o = 0; o < kLanes; ++o) {
            a[r][o] += w[t * kLanes + o] * x0[t];
            b[r][o] += w[t * kLanes + o] * x1[t];
        }
    for (int o = 0; o < kLanes; ++o) {
        y0[o] = (a[0][o] + a[1][o]) + (a[2][o] + a[3][o]);
        y1[o] = (b[0][o] + b[1][o]) + (b[2][o] + b[3][o]);
    }
}

// Element k adds into partial k mod 8.
double reduceSquares(const double (&p)[8]) {
    return ((p[0] + p[4]) + (p[2] + p[6])) + ((p[1] + p[5]) + (p[3] + p[7]));
}

double squaresPlain(const float* x, int n) {
    double p[8] = {};
    int k = 0;
    for (; k + 8 <= n; k += 8)
        for (int t = 0; t < 8; ++t) p[t] += static_cast<double>(x[k + t]) * static_cast<double>(x[k + t]);
    for (int t = 0; k + t < n; ++t) p[t] += static_cast<double>(x[k + t]) * static_cast<double>(x[k + t]);
    return reduceSquares(p);
}

#if R128_SSE2
// The plain loops' sums exactly, four columns to a register: lo (columns
// 0-3) and hi (4-7) of each row, in named registers rather than an array
// indexed at run time.
inline void addChunk(__m128& lo, __m128& hi, const float* w, const float* x) {
    lo = _mm_add_ps(lo, _mm_mul_ps(_mm_loadu_ps(w), _mm_loadu_ps(x)));
    hi = _mm_add_ps(hi, _mm_mul_ps(_mm_loadu_ps(w + 4), _mm_loadu_ps(x + 4)));
}

inline float finishColumns(__m128 lo, __m128 hi) {
    const __m128 m = _mm_add_ps(lo, hi);                  // s[t] + s[t + 4]
    const __m128 r = _mm_add_ps(m, _mm_movehl_ps(m, m));  // m[0] + m[2], m[1] + m[3]
    return _mm_cvtss_f32(_mm_add_ss(r, _mm_shuffle_ps(r, r, 1)));
}

float dotSse2(const float* w, const float* x, int n) {
    __m128 lo0 = _mm_setzero_ps(), lo1 = lo0, lo2 = lo0, lo3 = lo0, hi0 = lo0, hi1 = lo0, hi2 = lo0,
           hi3 = lo0;
    int k = 0;
    for (; k + 32 <= n; k += 32) {
        addChunk(lo0, hi0, w + k, x + k);
        addChunk(lo1, hi1, w + k + 8, x + k + 8);
        addChunk(lo2, hi2, w + k + 16, x + k + 16);
        addChunk(lo3, hi3, w + k + 24, x + k + 24);
    }
    const int full = (n - k) / 8;
    if (full > 0) addChunk(lo0, hi0, w + k, x + k);
    if (full > 1) addChunk(lo1, hi1, w + k + 8, x + k + 8);
    if (full > 2) addChunk(lo2, hi2, w + k + 16, x + k + 16);
    const float s = finishColumns(_mm_add_ps(_mm_add_ps(lo0, lo1), _mm_add_ps(lo2, lo3)),
                                  _mm_add_ps(_mm_add_ps(hi0, hi1), _mm_add_ps(hi2, hi3)));
    return addTail(w, x, k + 8 * full, n, s);
}

// The vector blocks: two registers of lanes per channel, each with two
// partial sums (t even, t odd), both channels from one load of the weights.
inline void addSse2(__m128& a, __m128& c, __m128& b, __m128& d, const float* w, float x0, float x1) {
    const __m128 lo = _mm_loadu_ps(w), hi = _mm_loadu_ps(w + 4);
    const __m128 u = _mm_set1_ps(x0), v = _mm_set1_ps(x1);
    a = _mm_add_ps(a, _mm_mul_ps(lo, u));
    c = _mm_add_ps(c, _mm_mul_ps(hi, u));
    b = _mm_add_ps(b, _mm_mul_ps(lo, v));
    d = _mm_add_ps(d, _mm_mul_ps(hi, v));
}

void blockSse2(const float* w, int span, const float* x0, const float* x1, float* y0, float* y1) {
    constexpr int kLanes = 8;
    __m128 a0 = _mm_setzero_ps(), a1 = a0, c0 = a0, c1 = a0, b0 = a0, b1 = a0, d0 = a0, d1 = a0;
    int t = 0;
    for (; t + 2 <= span; t += 2) {
        addSse2(a0, c0, b0, d0, w + kLanes * t, x0[t], x1[t]);
        addSse2(a1, c1, b1, d1, w + kLanes * (t + 1), x0[t + 1], x1[t + 1]);
    }
    if (t < span) addSse2(a0, c0, b0, d0, w + kLanes * t, x0[t], x1[t]);
    _mm_storeu_ps(y0, _mm_add_ps(a0, a1));
    _mm_storeu_ps(y0 + 4, _mm_add_ps(c0, c1));
    _mm_storeu_ps(y1, _mm_add_ps(b0, b1));
    _mm_storeu_ps(y1 + 4, _mm_add_ps(d0, d1));
}

double squaresSse2(const float* x, int n) {
    __m128d a[4];
    for (auto& v : a) v = _mm_setzero_pd();
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m128 u = _mm_loadu_ps(x + k), v = _mm_loadu_ps(x + k + 4);
        const __m128d d[4] = {_mm_cvtps_pd(u), _mm_cvtps_pd(_mm_movehl_ps(u, u)), _mm_cvtps_pd(v),
                              _mm_cvtps_pd(_mm_movehl_ps(v, v))};
        for (int t = 0; t < 4; ++t) a[t] = _mm_add_pd(a[t], _mm_mul_pd(d[t], d[t]));
    }
    double p[8];
    for (int t = 0; t < 4; ++t) _mm_storeu_pd(p + 2 * t, a[t]);
    for (int t = 0; k + t < n; ++t) p[t] += static_cast<double>(x[k + t]) * static_cast<double>(x[k + t]);
    return reduceSquares(p);
}
#endif

#if R128_AVX
// The wide variants, with fused multiply-adds (their sums differ from the
// plain loops' in float rounding only).  The helpers take the functions'
// target; a lambda would not.
#define R128_FMA __attribute__((target("avx2,fma")))

R128_FMA inline void addFma(__m256& a, __m256& c, __m256& b, __m256& d, const float* w, float x0, float x1) {
    const __m256 lo = _mm256_loadu_ps(w), hi = _mm256_loadu_ps(w + 8);
    const __m256 u = _mm256_set1_ps(x0), v = _mm256_set1_ps(x1);
    a = _mm256_fmadd_ps(lo, u, a);
    c = _mm256_fmadd_ps(hi, u, c);
    b = _mm256_fmadd_ps(lo, v, b);
    d = _mm256_fmadd_ps(hi, v, d);
}

R128_FMA void blockFma(const float* w, int span, const float* x0, const float* x1, float* y0, float* y1) {
    constexpr int kLanes = 16;
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, c0 = a0, c1 = a0, b0 = a0, b1 = a0, d0 = a0, d1 = a0;
    int t = 0;
    for (; t + 2 <= span; t += 2) {
        addFma(a0, c0, b0, d0, w + kLanes * t, x0[t], x1[t]);
        addFma(a1, c1, b1, d1, w + kLanes * (t + 1), x0[t + 1], x1[t + 1]);
    }
    if (t < span) addFma(a0, c0, b0, d0, w + kLanes * t, x0[t], x1[t]);
    _mm256_storeu_ps(y0, _mm256_add_ps(a0, a1));
    _mm256_storeu_ps(y0 + 8, _mm256_add_ps(c0, c1));
    _mm256_storeu_ps(y1, _mm256_add_ps(b0, b1));
    _mm256_storeu_ps(y1 + 8, _mm256_add_ps(d0, d1));
}
#undef R128_FMA

#define R128_AVX512 __attribute__((target("avx512f")))

R128_AVX512 inline void add512(__m512& a, __m512& c, __m512& b, __m512& d, const float* w, float x0,
                               float x1) {
    const __m512 lo = _mm512_loadu_ps(w), hi = _mm512_loadu_ps(w + 16);
    const __m512 u = _mm512_set1_ps(x0), v = _mm512_set1_ps(x1);
    a = _mm512_fmadd_ps(lo, u, a);
    c = _mm512_fmadd_ps(hi, u, c);
    b = _mm512_fmadd_ps(lo, v, b);
    d = _mm512_fmadd_ps(hi, v, d);
}

R128_AVX512 void block512(const float* w, int span, const float* x0, const float* x1, float* y0, float* y1) {
    constexpr int kLanes = 32;
    __m512 a0 = _mm512_setzero_ps(), a1 = a0, c0 = a0, c1 = a0, b0 = a0, b1 = a0, d0 = a0, d1 = a0;
    int t = 0;
    for (; t + 2 <= span; t += 2) {
        add512(a0, c0, b0, d0, w + kLanes * t, x0[t], x1[t]);
        add512(a1, c1, b1, d1, w + kLanes * (t + 1), x0[t + 1], x1[t + 1]);
    }
    if (t < span) add512(a0, c0, b0, d0, w + kLanes * t, x0[t], x1[t]);
    _mm512_storeu_ps(y0, _mm512_add_ps(a0, a1));
    _mm512_storeu_ps(y0 + 16, _mm512_add_ps(c0, c1));
    _mm512_storeu_ps(y1, _mm512_add_ps(b0, b1));
    _mm512_storeu_ps(y1 + 16, _mm512_add_ps(d0, d1));
}
#undef R128_AVX512
#endif

}  // namespace

std::vector<R128Kernels> r128KernelVariants() {
    std::vector<R128Kernels> v;
    v.push_back({"plain", 4, dotPlain, blockPlain, squaresPlain});
#if R128_SSE2
    v.push_back({"sse2", 8, dotSse2, blockSse2, squaresSse2});
#endif
#if R128_AVX
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        v.push_back({"fma", 16, dotSse2, blockFma, squaresSse2});
    if (__builtin_cpu_supports("avx512f")) v.push_back({"avx512", 32, dotSse2, block512, squaresSse2});
#endif
    return v;
}

const R128Kernels& r128Kernels() {
    static const R128Kernels chosen = r128KernelVariants().back();
    return chosen;
}

}  // namespace brevant
