#include "platform/fft/fft.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/fft/fft_internal.h"
#include "platform/fft/fft_testing.h"
#include "platform/log/assert_log.h"
#include "platform/log/error_state.h"

namespace brevant {

namespace {

constexpr std::align_val_t kBufferAlignment{64};
constexpr int kWorkFloats = (1 << kFftMaxOrder) + 2;

// Scratch lent to inverses called without a work buffer: one per thread
// that may run such an inverse at the same moment; beyond that the
// allocating fallback plans run.
constexpr int kScratchBuffers = 8;

std::once_flag g_initOnce;
std::atomic<bool> g_ready{false};
std::atomic<int> g_planningRuns{0};
std::atomic<int> g_faultOrder{0};
std::atomic<bool> g_wisdomImported{false};
constexpr const char* kPlanningFailed = "ippsFFTInitAlloc_R_32f failed, unable to proceed.";
// Orders from this one on are planned by their first transform.
std::atomic<int> g_firstUseFrom{kFftMaxOrder + 1};
// Set with release once an order's plans, half plans and twiddles are made.
std::atomic<bool> g_orderMade[kFftMaxOrder + 1];

// Written once inside init_fft, read-only once g_ready (or g_scratchFree)
// is published.
fft_detail::PlanSet g_plans[kFftMaxOrder + 1];
fft_detail::HalfPlanSet g_halfPlans[kFftMaxOrder + 1];
// The pair pass's twiddles of each half-length order, two floats per bin
// (see pair_pass): forward and inverse.
struct PairTwiddles {
    float* forwardRe = nullptr;
    float* forwardIm = nullptr;
    float* inverseRe = nullptr;
    float* inverseIm = nullptr;
};
PairTwiddles g_twiddles[kFftMaxOrder + 1];
float g_inverseScale[kFftMaxOrder + 1];
#if defined(__x86_64__)
// Set in init_fft: what the processor has, and what the pair pass uses.
bool g_hasAvx = false, g_hasAvx512 = false;
bool g_avx = false, g_avx512 = false;
#endif
float* g_scratch[kScratchBuffers];
std::atomic<uint32_t> g_scratchFree{0};  // bit i set: g_scratch[i] is free

float* alloc_aligned(int floats) {
    return static_cast<float*>(
        ::operator new[](static_cast<size_t>(floats) * sizeof(float), kBufferAlignment, std::nothrow));
}

void free_aligned(float* p) {
    if (p != nullptr) ::operator delete[](p, kBufferAlignment);
}

bool plan_on_first_use(int order);

bool usable(int order) {
    return g_ready.load(std::memory_order_acquire) && order >= kFftMinOrder && order <= kFftMaxOrder &&
           (g_orderMade[order].load(std::memory_order_acquire) || plan_on_first_use(order));
}

// Lock-free: -1 when every buffer is lent (or init_fft has not run).
int claim_scratch() {
    uint32_t free = g_scratchFree.load(std::memory_order_acquire);
    while (free != 0) {
        const int slot = std::countr_zero(free);
        if (g_scratchFree.compare_exchange_weak(free, free & ~(uint32_t{1} << slot),
                                                std::memory_order_acquire, std::memory_order_acquire)) {
            return slot;
        }
    }
    return -1;
}

void release_scratch(int slot) {
    g_scratchFree.fetch_or(uint32_t{1} << slot, std::memory_order_release);
}

void scale_copy(const float* __restrict src, float* __restrict dst, int n, float factor) {
    for (int i = 0; i < n; ++i) dst[i] = src[i] * factor;
}

void scale(float* __restrict p, int n, float factor) {
    for (int i = 0; i < n; ++i) p[i] *= factor;
}

// Bins k and m - k of an n = 2m point real transform for 0 < k < m/2:
//   a = g in[k], b = conj(g in[m - k]), e = h (a + b), t = w_k (a - b),
//   out[k] = e + t, out[m - k] = conj(e - t).
// Forward (in: the m-point complex spectrum, g = 1, h = 1/2, w_k = -i W^k / 2)
// it gives the real spectrum; inverse (g = 1/n, h = 1, w_k = i conj(W^k)) it
// gives twice the complex spectrum of the scaled real one, W = exp(-2 pi i /
// n).  g is applied first, so the inverse's bits are those of a scaled copy
// joined as it stands.  wr holds Re w_k twice per bin and wi (-Im w_k, Im
// w_k): the complex product is two products and a sum in every width.
// in == out is allowed.
struct PairPass {
    const float* in;
    float* out;
    int m;
    const float* wr;
    const float* wi;
    float h;
    float g;  // 1 for none
};

// From bin k on: two bins a step, then one.
inline void pair_tail(const PairPass& p, int k) {
    const int m = p.m;
    const float* in = p.in;
    float* out = p.out;
    const bool scaled = p.g != 1.0f;
#if defined(__SSE2__)
    const __m128 conj = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
    const __m128 hv = _mm_set1_ps(p.h), gv = _mm_set1_ps(p.g);
    for (; 2 * k + 2 < m; k += 2) {
        __m128 a = _mm_loadu_ps(in + 2 * k);
        __m128 q = _mm_loadu_ps(in + 2 * (m - k - 1));
        if (scaled) {
            a = _mm_mul_ps(a, gv);
            q = _mm_mul_ps(q, gv);
        }
        const __m128 b = _mm_xor_ps(_mm_shuffle_ps(q, q, _MM_SHUFFLE(1, 0, 3, 2)), conj);
        const __m128 e = _mm_mul_ps(_mm_add_ps(a, b), hv);
        const __m128 d = _mm_sub_ps(a, b);
        const __m128 ds = _mm_shuffle_ps(d, d, _MM_SHUFFLE(2, 3, 0, 1));
        const __m128 t =
            _mm_add_ps(_mm_mul_ps(d, _mm_loadu_ps(p.wr + 2 * k)), _mm_mul_ps(ds, _mm_loadu_ps(p.wi + 2 * k)));
        const __m128 hi = _mm_xor_ps(_mm_sub_ps(e, t), conj);
        _mm_storeu_ps(out + 2 * k, _mm_add_ps(e, t));
        _mm_storeu_ps(out + 2 * (m - k - 1), _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(1, 0, 3, 2)));
    }
#endif
    for (; 2 * k < m; ++k) {
        const int j = m - k;
        float ar = in[2 * k], ai = in[2 * k + 1], br = in[2 * j], bi = in[2 * j + 1];
        if (scaled) {
            ar *= p.g;
            ai *= p.g;
            br *= p.g;
            bi *= p.g;
        }
        bi = -bi;
        const float er = (ar + br) * p.h, ei = (ai + bi) * p.h;
        const float dr = ar - br, di = ai - bi;
        const float tr = dr * p.wr[2 * k] + di * p.wi[2 * k];
        const float ti = di * p.wr[2 * k + 1] + dr * p.wi[2 * k + 1];
        out[2 * k] = er + tr;
        out[2 * k + 1] = ei + ti;
        out[2 * j] = er - tr;
        out[2 * j + 1] = -(ei - ti);
    }
}

#if defined(__x86_64__)
// Bins j .. j-3 from the four at j-3 .. j.
__attribute__((target("avx"))) inline __m256 reversed_bins(__m256 v) {
    const __m256 swapped = _mm256_permute2f128_ps(v, v, 0x01);
    return _mm256_shuffle_ps(swapped, swapped, _MM_SHUFFLE(1, 0, 3, 2));
}

// What one step of the AVX pair pass reads of its record, read once: the
// stores could alias the record.
struct PairStepAvx {
    int m;
    const float* in;
    float* out;
    const float* wr;
    const float* wi;
    bool scaled;
    __m256 conj, hv, gv;
};

__attribute__((target("avx"))) inline PairStepAvx pair_step_avx_of(const PairPass& p) {
    return {p.m,
            p.in,
            p.out,
            p.wr,
            p.wi,
            p.g != 1.0f,
            _mm256_castsi256_ps(_mm256_set_epi32(INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0)),
            _mm256_set1_ps(p.h),
            _mm256_set1_ps(p.g)};
}

// Bins k .. k+3 and their mirrors.
__attribute__((target("avx"), always_inline)) inline void pair_step_avx(const PairStepAvx& s, int k) {
    const int m = s.m;
    __m256 a = _mm256_loadu_ps(s.in + 2 * k);
    __m256 q = _mm256_loadu_ps(s.in + 2 * (m - k - 3));
    if (s.scaled) {
        a = _mm256_mul_ps(a, s.gv);
        q = _mm256_mul_ps(q, s.gv);
    }
    const __m256 b = _mm256_xor_ps(reversed_bins(q), s.conj);
    const __m256 e = _mm256_mul_ps(_mm256_add_ps(a, b), s.hv);
    const __m256 d = _mm256_sub_ps(a, b);
    const __m256 ds = _mm256_shuffle_ps(d, d, _MM_SHUFFLE(2, 3, 0, 1));
    const __m256 t = _mm256_add_ps(_mm256_mul_ps(d, _mm256_loadu_ps(s.wr + 2 * k)),
                                   _mm256_mul_ps(ds, _mm256_loadu_ps(s.wi + 2 * k)));
    _mm256_storeu_ps(s.out + 2 * k, _mm256_add_ps(e, t));
    _mm256_storeu_ps(s.out + 2 * (m - k - 3), reversed_bins(_mm256_xor_ps(_mm256_sub_ps(e, t), s.conj)));
}

// From bin k on: four bins a step while they last.
__attribute__((target("avx"))) void pair_pass_avx(const PairPass& p, int k) {
    const PairStepAvx s = pair_step_avx_of(p);
    for (; 2 * k + 6 < s.m; k += 4) pair_step_avx(s, k);
    pair_tail(p, k);
}

// The steps of pair_pass_avx whose four bins (or their mirrors) meet pairs
// [r[0], r[1]) or [r[2], r[3]); with `zeroRest` the other steps store what
// the pass makes of +0 inputs: (+0, +0) at the bins and (+0, -0) at their
// mirrors.  The tail runs whole.  Each lane's bits are those of the whole
// pass.
__attribute__((target("avx"))) void pair_pass_avx_pairs(const PairPass& p, const int (&r)[4], bool zeroRest) {
    const PairStepAvx s = pair_step_avx_of(p);
    const __m256 zero = _mm256_setzero_ps();
    int k = 1;
    for (; 2 * k + 6 < s.m; k += 4) {
        if ((k + 4 > r[0] && k < r[1]) || (k + 4 > r[2] && k < r[3])) {
            pair_step_avx(s, k);
        } else if (zeroRest) {
            _mm256_storeu_ps(s.out + 2 * k, zero);
            _mm256_storeu_ps(s.out + 2 * (s.m - k - 3), s.conj);
        }
    }
    pair_tail(p, k);
}

// The masked forms with every lane set: the plain ones trip GCC's
// uninitialised-value warning.
constexpr __mmask16 kAllLanes16 = 0xFFFF;

// Bins j .. j-7 from the eight at j-7 .. j (`order` as pair_pass_avx512
// sets it).
__attribute__((target("avx512f"))) inline __m512 reversed_bins8(__m512 v, __m512i order) {
    return _mm512_mask_permutexvar_ps(v, kAllLanes16, order, v);
}

// The sign of every imaginary part flipped (`conj` holds the sign bits).
__attribute__((target("avx512f"))) inline __m512 flip_bins8(__m512 v, __m512i conj) {
    return _mm512_castsi512_ps(_mm512_xor_si512(_mm512_castps_si512(v), conj));
}

// GCC may fuse the intrinsics' products and sums once FMA is in the target;
// clang contracts only within one expression.
#if defined(__clang__)
#define BREVANT_NO_FP_CONTRACT
#else
#define BREVANT_NO_FP_CONTRACT __attribute__((optimize("fp-contract=off")))
#endif

// Bins k .. k+7 and their mirrors; `mirror` masks the lanes of the
// mirrored load and store.
struct PairStep8 {
    const float* in;
    float* out;
    int m;
    const float* wr;
    const float* wi;
    __m512i conj, reversed;
    __m512 hv, gv;
    bool scaled;
};

__attribute__((target("avx512f"))) BREVANT_NO_FP_CONTRACT inline void pair_step8(const PairStep8& s, int k,
                                                                                 __mmask16 mirror) {
    const int j = s.m - k - 7;
    __m512 a = _mm512_loadu_ps(s.in + 2 * k);
    __m512 q = _mm512_maskz_loadu_ps(mirror, s.in + 2 * j);
    if (s.scaled) {
        a = _mm512_mul_ps(a, s.gv);
        q = _mm512_mul_ps(q, s.gv);
    }
    const __m512 b = flip_bins8(reversed_bins8(q, s.reversed), s.conj);
    const __m512 e = _mm512_mul_ps(_mm512_add_ps(a, b), s.hv);
    const __m512 d = _mm512_sub_ps(a, b);
    const __m512 ds = _mm512_mask_permute_ps(d, kAllLanes16, d, _MM_SHUFFLE(2, 3, 0, 1));
    const __m512 t = _mm512_add_ps(_mm512_mul_ps(d, _mm512_loadu_ps(s.wr + 2 * k)),
                                   _mm512_mul_ps(ds, _mm512_loadu_ps(s.wi + 2 * k)));
    _mm512_storeu_ps(s.out + 2 * k, _mm512_add_ps(e, t));
    _mm512_mask_storeu_ps(s.out + 2 * j, mirror,
                          reversed_bins8(flip_bins8(_mm512_sub_ps(e, t), s.conj), s.reversed));
}

// Eight bins a step from bin 0 (m/2 is a multiple of 8 from m = 16 on):
// the lanes of bin 0 hold values the caller overwrites, and bin m, past
// the m-point spectrum, is neither read nor written.  Shorter passes run
// as pair_pass_avx.  No contraction: each lane rounds as in the narrower
// passes.
__attribute__((target("avx512f"))) BREVANT_NO_FP_CONTRACT void pair_pass_avx512(const PairPass& p) {
    if (p.m < 16) {
        pair_pass_avx(p, 1);
        return;
    }
    // A copy: the stores could alias the record.
    const PairStep8 s{p.in, p.out, p.m, p.wr, p.wi,
                      _mm512_set_epi32(INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0,
                                       INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0),
                      // Bins j .. j-7 from the eight at j-7 .. j.
                      _mm512_set_epi32(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14),
                      _mm512_set1_ps(p.h), _mm512_set1_ps(p.g), p.g != 1.0f};
    pair_step8(s, 0, 0x3FFF);
    for (int k = 8; 2 * k < s.m; k += 8) pair_step8(s, k, kAllLanes16);
}

// The steps of pair_pass_avx512 whose eight bins (or their mirrors) meet
// pairs [r[0], r[1]) or [r[2], r[3]); with `zeroRest` the other steps store
// what the pass makes of +0 inputs: (+0, +0) at the bins and (+0, -0) at
// their mirrors.  Each lane's bits are those of the whole pass.
__attribute__((target("avx512f"))) BREVANT_NO_FP_CONTRACT void pair_pass_avx512_pairs(const PairPass& p,
                                                                                      const int (&r)[4],
                                                                                      bool zeroRest) {
    const PairStep8 s{p.in,
                      p.out,
                      p.m,
                      p.wr,
                      p.wi,
                      _mm512_set_epi32(INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0,
                                       INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0),
                      _mm512_set_epi32(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14),
                      _mm512_set1_ps(p.h),
                      _mm512_set1_ps(p.g),
                      p.g != 1.0f};
    const __m512 zero = _mm512_setzero_ps(), mirrorZero = _mm512_castsi512_ps(s.conj);
    for (int k = 0; 2 * k < s.m; k += 8) {
        const __mmask16 mirror = k == 0 ? 0x3FFF : kAllLanes16;
        if ((k + 8 > r[0] && k < r[1]) || (k + 8 > r[2] && k < r[3])) {
            pair_step8(s, k, mirror);
        } else if (zeroRest) {
            _mm512_storeu_ps(s.out + 2 * k, zero);
            _mm512_mask_storeu_ps(s.out + 2 * (s.m - k - 7), mirror, mirrorZero);
        }
    }
}

#endif

// True when the pruned passes run (the four- or eight-bin pass, m >= 16).
bool pruned_passes(int order) {
#if defined(__x86_64__)
    return (g_avx512 || g_avx) && order >= 5;
#else
    (void)order;
    return false;
#endif
}

// The pairs k (bins k and m - k, 0 < k < m/2) of which a bin lies in
// [first, end): two ranges.
void pairs_of_bins(int m, int first, int end, int (&r)[4]) {
    first = std::clamp(first, 0, m + 1);
    end = std::clamp(end, first, m + 1);
    r[0] = first;
    r[1] = end;
    r[2] = m - end + 1;
    r[3] = m - first + 1;
}

void pair_pass(const PairPass& p) {
#if defined(__x86_64__)
    if (g_avx512) {
        pair_pass_avx512(p);
        return;
    }
    if (g_avx) {
        pair_pass_avx(p, 1);
        return;
    }
#endif
    pair_tail(p, 1);
}

// The real spectrum (n + 2 floats) from the m-point complex one in `z`
// (its first n floats); z == x is allowed.
void separate_spectra(const float* z, float* x, int order) {
    const int m = 1 << (order - 1);
    const PairTwiddles& t = g_twiddles[order];
    const float z0r = z[0], z0i = z[1], zhr = z[m], zhi = z[m + 1];
    pair_pass({z, x, m, t.forwardRe, t.forwardIm, 0.5f, 1.0f});
    x[0] = z0r + z0i;
    x[1] = 0.0f;
    x[2 * m] = z0r - z0i;
    x[2 * m + 1] = 0.0f;
    x[m] = zhr;  // bin m/2
    x[m + 1] = -zhi;
}

// Twice the m-point complex spectrum of the real spectrum x scaled by g,
// into z (its first n floats); x == z is allowed.  The imaginary parts of
// bins 0 and m count as 0.
void join_spectra(const float* x, float* z, int order, float g) {
    const int m = 1 << (order - 1);
    const PairTwiddles& t = g_twiddles[order];
    float x0 = x[0], xm = x[2 * m], xhr = x[m], xhi = x[m + 1];
    if (g != 1.0f) {
        x0 *= g;
        xm *= g;
        xhr *= g;
        xhi *= g;
    }
    pair_pass({x, z, m, t.inverseRe, t.inverseIm, 1.0f, g});
    z[0] = x0 + xm;
    z[1] = x0 - xm;
    z[m] = 2.0f * xhr;  // bin m/2
    z[m + 1] = -2.0f * xhi;
}

// separate_spectra with bins [first, end) defined (pruned_passes(order)).
void separate_spectra_bins(const float* z, float* x, int order, int first, int end) {
    const int m = 1 << (order - 1);
    const float z0r = z[0], z0i = z[1], zhr = z[m], zhi = z[m + 1];
    int r[4];
    pairs_of_bins(m, first, end, r);
#if defined(__x86_64__)
    const PairTwiddles& t = g_twiddles[order];
    const PairPass p{z, x, m, t.forwardRe, t.forwardIm, 0.5f, 1.0f};
    if (g_avx512)
        pair_pass_avx512_pairs(p, r, false);
    else
        pair_pass_avx_pairs(p, r, false);
#endif
    x[0] = z0r + z0i;
    x[1] = 0.0f;
    x[2 * m] = z0r - z0i;
    x[2 * m + 1] = 0.0f;
    x[m] = zhr;
    x[m + 1] = -zhi;
}

// join_spectra of a spectrum whose bins outside [first, end) (but 0, m/2
// and m) are +0, into z apart from x (pruned_passes(order)).
void join_spectra_band(const float* x, float* z, int order, float g, int first, int end) {
    const int m = 1 << (order - 1);
    float x0 = x[0], xm = x[2 * m], xhr = x[m], xhi = x[m + 1];
    if (g != 1.0f) {
        x0 *= g;
        xm *= g;
        xhr *= g;
        xhi *= g;
    }
    int r[4];
    pairs_of_bins(m, first, end, r);
#if defined(__x86_64__)
    const PairTwiddles& t = g_twiddles[order];
    const PairPass p{x, z, m, t.inverseRe, t.inverseIm, 1.0f, g};
    if (g_avx512)
        pair_pass_avx512_pairs(p, r, true);
    else
        pair_pass_avx_pairs(p, r, true);
#endif
    z[0] = x0 + xm;
    z[1] = x0 - xm;
    z[m] = 2.0f * xhr;
    z[m + 1] = -2.0f * xhi;
}

bool make_twiddles(int order, PairTwiddles& t) {
    const int n = 1 << order, m = n / 2;
    for (float** p : {&t.forwardRe, &t.forwardIm, &t.inverseRe, &t.inverseIm}) {
        *p = alloc_aligned(m + 2);
        if (*p == nullptr) return false;
    }
    for (int k = 0; k <= m / 2; ++k) {
        const double a = 2.0 * 3.14159265358979323846 * k / n;
        const double c = std::cos(a), s = std::sin(a);
        // Forward w = -i W^k / 2 = (-s, -c) / 2; inverse w = i conj(W^k) = (-s, c).
        const float fr = static_cast<float>(-0.5 * s), fi = static_cast<float>(-0.5 * c);
        const float ir = static_cast<float>(-s), ii = static_cast<float>(c);
        t.forwardRe[2 * k] = t.forwardRe[2 * k + 1] = fr;
        t.forwardIm[2 * k] = -fi;
        t.forwardIm[2 * k + 1] = fi;
        t.inverseRe[2 * k] = t.inverseRe[2 * k + 1] = ir;
        t.inverseIm[2 * k] = -ii;
        t.inverseIm[2 * k + 1] = ii;
    }
    return true;
}

void run_half(fft_detail::HalfKind kind, int order, const float* src, float* dst) {
    fftwf_execute_dft(fft_detail::pick(g_halfPlans[order], kind, src, dst),
                      reinterpret_cast<fftwf_complex*>(const_cast<float*>(src)),
                      reinterpret_cast<fftwf_complex*>(dst));
}

// Scratch of `floats` apart from a and b: `work` when it is, else a
// borrowed buffer when one is free and large enough (slot >= 0, to give
// back), else none.
float* scratch_for(float* work, const float* a, const float* b, int floats, int& slot) {
    slot = -1;
    if (work != nullptr && work != a && work != b) return work;
    if (floats > kWorkFloats) return nullptr;
    slot = claim_scratch();
    return slot >= 0 ? g_scratch[slot] : nullptr;
}

bool make_scratch() {
    for (float*& s : g_scratch) {
        s = alloc_aligned(kWorkFloats);
        if (s == nullptr) return false;
    }
    return true;
}

}  // namespace

namespace fft_detail {

uintptr_t probe_simd_alignment_mask() {
    alignas(128) float probe[64] = {};
    // The first offset from a 128-byte boundary that FFTW calls aligned.
    for (int floats = 1; floats < 32; floats *= 2) {
        if (fftwf_alignment_of(probe + floats) == 0) return floats * sizeof(float) - 1;
    }
    return 127;
}

namespace {

// plan(a, b, flags, slots) fills the aligned plans, then the unaligned
// ones, on two 64-byte aligned arrays of n + 2 floats.
// Kinds from `firstKind` on must be made.
template <class Plan>
bool plan_both(int n, unsigned rigor, fftwf_plan* aligned, fftwf_plan* unaligned, int kinds, Plan plan,
               int firstKind = 0) {
    float* a = alloc_aligned(n + 2);
    float* b = alloc_aligned(n + 2);
    bool ok = a != nullptr && b != nullptr;
    if (ok) {
        for (const bool misaligned : {false, true}) {
            fftwf_plan* slot = misaligned ? unaligned : aligned;
            plan(a, b, rigor | (misaligned ? FFTW_UNALIGNED : 0u), slot);
            for (int k = firstKind; k < kinds; ++k) ok = ok && slot[k] != nullptr;
        }
    }
    free_aligned(a);
    free_aligned(b);
    return ok;
}

void destroy_both(fftwf_plan* aligned, fftwf_plan* unaligned, int kinds) {
    for (int k = 0; k < kinds; ++k) {
        if (aligned[k] != nullptr) fftwf_destroy_plan(aligned[k]);
        if (unaligned[k] != nullptr) fftwf_destroy_plan(unaligned[k]);
        aligned[k] = nullptr;
        unaligned[k] = nullptr;
    }
}

fftwf_complex* complex_of(float* p) {
    return reinterpret_cast<fftwf_complex*>(p);
}

}  // namespace

bool make_plans(int n, PlanSet& set, unsigned rigor, bool outOfPlaceForward) {
    static_assert(kForward == 0);
    return plan_both(
        n, rigor, set.aligned, set.unaligned, kPlanKinds,
        [n, outOfPlaceForward](float* a, float* b, unsigned flags, fftwf_plan* slot) {
            if (outOfPlaceForward) slot[kForward] = fftwf_plan_dft_r2c_1d(n, a, complex_of(b), flags);
            // In place FFTW may choose a buffering plan, which allocates on
            // each call: always when unaligned, for some lengths when aligned,
            // and for powers of two when it measures.
            slot[kForwardInPlace] = fftwf_plan_dft_r2c_1d(n, a, complex_of(a), flags | FFTW_NO_BUFFERING);
            if (slot[kForwardInPlace] == nullptr)
                slot[kForwardInPlace] = fftwf_plan_dft_r2c_1d(n, a, complex_of(a), flags);
            slot[kInverseDestroy] = fftwf_plan_dft_c2r_1d(n, complex_of(a), b, flags);
            slot[kInversePreserve] = fftwf_plan_dft_c2r_1d(n, complex_of(a), b, flags | FFTW_PRESERVE_INPUT);
            slot[kInverseInPlace] = fftwf_plan_dft_c2r_1d(n, complex_of(a), a, flags);
        },
        outOfPlaceForward ? kForward : kForwardInPlace);
}

void destroy_plans(PlanSet& set) {
    destroy_both(set.aligned, set.unaligned, kPlanKinds);
}

bool make_half_plans(int n, HalfPlanSet& set, unsigned rigor) {
    const int m = n / 2;
    return plan_both(n, rigor, set.aligned, set.unaligned, kHalfKinds,
                     [m](float* a, float* b, unsigned flags, fftwf_plan* slot) {
                         slot[kHalfForward] = fftwf_plan_dft_1d(m, complex_of(a), complex_of(b), FFTW_FORWARD,
                                                                flags | FFTW_PRESERVE_INPUT);
                         slot[kHalfBackward] = fftwf_plan_dft_1d(m, complex_of(a), complex_of(b),
                                                                 FFTW_BACKWARD, flags | FFTW_DESTROY_INPUT);
                     });
}

void destroy_half_plans(HalfPlanSet& set) {
    destroy_both(set.aligned, set.unaligned, kHalfKinds);
}

void run_inverse(const PlanSet& set, int n, float factor, const float* src, float* dst, float* work) {
    const int spectrumFloats = 2 * (n / 2 + 1);
    int slot = -1;
    float* scratch = scratch_for(work, src, dst, spectrumFloats, slot);
    if (scratch != nullptr) {
        scale_copy(src, scratch, spectrumFloats, factor);
        fftwf_execute_dft_c2r(pick(set, kInverseDestroy, scratch, dst),
                              reinterpret_cast<fftwf_complex*>(scratch), dst);
        if (slot >= 0) release_scratch(slot);
        return;
    }
    const PlanKind kind = src == dst ? kInverseInPlace : kInversePreserve;
    fftwf_execute_dft_c2r(pick(set, kind, src, dst),
                          reinterpret_cast<fftwf_complex*>(const_cast<float*>(src)), dst);
    scale(dst, n, factor);
}

}  // namespace fft_detail

std::mutex& fftw_planner_mutex() {
    static std::mutex mutex;
    return mutex;
}

namespace {

// Under the planner's lock.
bool plan_order(int order) {
    // From the half-length order on an out-of-place forward runs the half
    // plan: the real one is never picked.
    bool ok =
        order != g_faultOrder.load(std::memory_order_relaxed) &&
        fft_detail::make_plans(1 << order, g_plans[order], FFTW_ESTIMATE, order < fft_detail::kHalfMinOrder);
    if (ok && order >= fft_detail::kHalfMinOrder)
        ok = fft_detail::make_half_plans(1 << order, g_halfPlans[order]) &&
             make_twiddles(order, g_twiddles[order]);
    if (ok) g_orderMade[order].store(true, std::memory_order_release);
    return ok;
}

bool plan_on_first_use(int order) {
    if (order < g_firstUseFrom.load(std::memory_order_relaxed)) return false;
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    if (g_orderMade[order].load(std::memory_order_acquire)) return true;
    if (plan_order(order)) return true;
    fft_detail::destroy_plans(g_plans[order]);
    fft_detail::destroy_half_plans(g_halfPlans[order]);
    set_last_message(kPlanningFailed);
    flag_fatal_error();
    return false;
}

}  // namespace

void plan_fft_orders_on_first_use(int fromOrder) {
    if (!g_ready.load(std::memory_order_acquire))
        g_firstUseFrom.store(std::clamp(fromOrder, kFftMinOrder, kFftMaxOrder + 1),
                             std::memory_order_relaxed);
}

bool init_fft() {
    std::call_once(g_initOnce, [] {
        start_log_writer();
        bool ok = true;
        {
            std::lock_guard<std::mutex> lock(fftw_planner_mutex());
            g_planningRuns.fetch_add(1, std::memory_order_relaxed);
#if defined(__x86_64__)
            __builtin_cpu_init();
            g_hasAvx = g_avx = __builtin_cpu_supports("avx");
            g_hasAvx512 = g_avx512 = __builtin_cpu_supports("avx512f");
#endif
            // Fixed plans, the same in every run: FFTW's measured choice,
            // made once and stored.  A wisdom of another FFTW version is
            // refused, and problems it does not hold are estimated.
            g_wisdomImported.store(fftwf_import_wisdom_from_string(fft_detail::stored_fft_wisdom()) != 0,
                                   std::memory_order_relaxed);
            const int firstUse = g_firstUseFrom.load(std::memory_order_relaxed);
            for (int order = kFftMinOrder; order <= kFftMaxOrder; ++order)
                g_inverseScale[order] = 1.0f / static_cast<float>(1 << order);
            for (int order = kFftMinOrder; ok && order < firstUse; ++order) ok = plan_order(order);
            if (!ok) {
                for (auto& made : g_orderMade) made.store(false, std::memory_order_relaxed);
                for (auto& set : g_plans) fft_detail::destroy_plans(set);
                for (auto& set : g_halfPlans) fft_detail::destroy_half_plans(set);
            }
        }
        ok = ok && make_scratch();
        if (!ok) {
            set_last_message(kPlanningFailed);
            flag_fatal_error();
            return;
        }
        g_scratchFree.store((uint32_t{1} << kScratchBuffers) - 1, std::memory_order_release);
        g_ready.store(true, std::memory_order_release);
    });
    return g_ready.load(std::memory_order_acquire);
}

bool fft_ready() {
    return g_ready.load(std::memory_order_acquire);
}

int fft_work_size() {
    return kWorkFloats * static_cast<int>(sizeof(float));
}

float* alloc_fft_work_buffer() {
    return alloc_aligned(kWorkFloats);
}

void free_fft_work_buffer(float* work) {
    free_aligned(work);
}

bool fft_forward(int order, const float* src, float* dst, float* work) {
    if (!usable(order) || src == nullptr || dst == nullptr) return false;
    if (order < fft_detail::kHalfMinOrder) {
        fft_detail::run_forward(g_plans[order], src, dst);
        return true;
    }
    if (src != dst) {
        run_half(fft_detail::kHalfForward, order, src, dst);
        separate_spectra(dst, dst, order);
        return true;
    }
    int slot = -1;
    float* scratch = scratch_for(work, src, dst, (1 << order) + 2, slot);
    if (scratch == nullptr) {
        fft_detail::run_forward(g_plans[order], src, dst);  // FFTW's real in-place plan
        return true;
    }
    run_half(fft_detail::kHalfForward, order, src, scratch);
    separate_spectra(scratch, dst, order);
    if (slot >= 0) release_scratch(slot);
    return true;
}

bool fft_forward_inplace(int order, float* buf, float* work) {
    return fft_forward(order, buf, buf, work);
}

bool fft_inverse(int order, const float* src, float* dst, float* work) {
    if (!usable(order) || src == nullptr || dst == nullptr) return false;
    int slot = -1;
    float* scratch =
        order >= fft_detail::kHalfMinOrder ? scratch_for(work, src, dst, (1 << order) + 2, slot) : nullptr;
    if (scratch == nullptr) {
        fft_detail::run_inverse(g_plans[order], 1 << order, g_inverseScale[order], src, dst, work);
        return true;
    }
    join_spectra(src, scratch, order, g_inverseScale[order]);
    run_half(fft_detail::kHalfBackward, order, scratch, dst);
    if (slot >= 0) release_scratch(slot);
    return true;
}

bool fft_inverse_inplace(int order, float* buf, float* work) {
    return fft_inverse(order, buf, buf, work);
}

bool fft_forward_bins(int order, const float* src, float* dst, int firstBin, int endBin, float* work) {
    if (!usable(order) || src == nullptr || dst == nullptr) return false;
    if (!pruned_passes(order)) return fft_forward(order, src, dst, work);
    if (src != dst) {
        run_half(fft_detail::kHalfForward, order, src, dst);
        separate_spectra_bins(dst, dst, order, firstBin, endBin);
        return true;
    }
    int slot = -1;
    float* scratch = scratch_for(work, src, dst, (1 << order) + 2, slot);
    if (scratch == nullptr) {
        fft_detail::run_forward(g_plans[order], src, dst);
        return true;
    }
    run_half(fft_detail::kHalfForward, order, src, scratch);
    separate_spectra_bins(scratch, dst, order, firstBin, endBin);
    if (slot >= 0) release_scratch(slot);
    return true;
}

bool fft_inverse_band(int order, const float* src, float* dst, int firstBin, int endBin, float* work) {
    if (!usable(order) || src == nullptr || dst == nullptr) return false;
    int slot = -1;
    float* scratch = pruned_passes(order) ? scratch_for(work, src, dst, (1 << order) + 2, slot) : nullptr;
    if (scratch == nullptr) return fft_inverse(order, src, dst, work);
    join_spectra_band(src, scratch, order, g_inverseScale[order], firstBin, endBin);
    run_half(fft_detail::kHalfBackward, order, scratch, dst);
    if (slot >= 0) release_scratch(slot);
    return true;
}

bool fft_inverse_prescaled(int order, float* spectrum, float* dst) {
    if (!usable(order) || spectrum == nullptr || dst == nullptr || spectrum == dst) return false;
    if (order >= fft_detail::kHalfMinOrder) {
        join_spectra(spectrum, spectrum, order, 1.0f);
        run_half(fft_detail::kHalfBackward, order, spectrum, dst);
        return true;
    }
    const fft_detail::PlanSet& set = g_plans[order];
    fftwf_execute_dft_c2r(fft_detail::pick(set, fft_detail::kInverseDestroy, spectrum, dst),
                          reinterpret_cast<fftwf_complex*>(spectrum), dst);
    return true;
}

void limit_fft_vector_floats_for_tests(int floats) {
#if defined(__x86_64__)
    g_avx = g_hasAvx && floats >= 8;
    g_avx512 = g_hasAvx512 && floats >= 16;
#else
    (void)floats;
#endif
}

void fail_fft_order_for_tests(int order) {
    g_faultOrder.store(order, std::memory_order_relaxed);
}

bool fft_wisdom_imported() {
    return g_wisdomImported.load(std::memory_order_relaxed);
}

int fft_orders_planned_for_tests() {
    int mask = 0;
    for (int order = kFftMinOrder; order <= kFftMaxOrder; ++order)
        if (g_orderMade[order].load(std::memory_order_acquire)) mask |= 1 << order;
    return mask;
}

int fft_planning_runs_for_tests() {
    return g_planningRuns.load(std::memory_order_relaxed);
}

void hold_fft_scratch_for_tests(bool hold) {
    static uint32_t held = 0;
    if (hold) {
        held |= g_scratchFree.exchange(0, std::memory_order_acquire);
    } else {
        g_scratchFree.fetch_or(held, std::memory_order_release);
        held = 0;
    }
}

}  // namespace brevant
