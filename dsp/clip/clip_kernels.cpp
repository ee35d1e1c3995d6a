// Sample-domain clips of a channel part at one, two and four times the rate.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "dsp/clip/clip_lanes16.h"
#include "dsp/clip/clip_math.h"
#include "dsp/clip/clip_part.h"
#include "dsp/dynamics/wide_lanes.h"

namespace brevant {

namespace {

// Clips a channel part in place against per-sample levels; at two or four times the rate, one
// level bounds each run of two or four neighbouring samples. clipPass and clipPass4x choose
// between a reflection that keeps no state and a clip that stores what it removed in passResidue,
// where the next pass reads it. The template loops hand over by index: a vector loop returns the
// level it reached, and a narrower or scalar loop finishes the range. The clips cover
// baseCount(length) levels, so up to three trailing levels and their samples stay unchanged.
inline float envelope(float s, float hi, float lo) {
    return std::max(lo, std::min(hi, s));
}

// Mirrors an overshoot back inside the level, but no deeper than al. With vl = 100 and al = 80, a
// sample of 110 becomes 90 and one of 150 stops at 80. The second line does the same for the
// negative side, so -110 becomes -90.
inline float reflect(float s, float vl, float al) {
    const float y = std::min(s, std::max(2.0f * vl - s, al));
    return std::max(y, std::min(-2.0f * vl - y, -al));
}

// The base samples a kernel covers: N rounded down to a multiple of 4.
inline int baseCount(int N) {
    return N & ~3;
}

#if defined(BREVANT_WIDE_LANES)
// Eight samples at a time with the scalar loops' operations in their order
// (std::min(a, b) is _mm256_min_ps(b, a), std::max(a, b) _mm256_max_ps(b, a)),
// so every sample gets their bits.  Each returns the level index the scalar
// loop goes on from.

// The levels of eight samples from L + i: 8 / R levels, each R times.
template <int R>
BREVANT_WIDE __m256 wideLevels(const float* L, int i) {
    if constexpr (R == 1) {
        return _mm256_loadu_ps(L + i);
    } else if constexpr (R == 2) {
        // Four levels are loaded and each is doubled: the low unpack gives l0 l0 l1 l1 and the
        // high one l2 l2 l3 l3. Loading only 8 / R levels keeps the last step from reading past
        // the range.
        const __m128 l = _mm_loadu_ps(L + i);
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_unpacklo_ps(l, l)), _mm_unpackhi_ps(l, l), 1);
    } else {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(L[i])), _mm_set1_ps(L[i + 1]), 1);
    }
}

BREVANT_WIDE __m256 wideAbs(__m256 v) {
    return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v);
}

// min_ps and max_ps return their second operand when the comparison fails, so a sample that is not
// a number becomes hi, as in envelope. With the operands swapped it would pass through.
BREVANT_WIDE __m256 wideEnvelope(__m256 s, __m256 hi, __m256 lo) {
    return _mm256_max_ps(_mm256_min_ps(s, hi), lo);
}

// from, to and the result count levels, not samples: a step takes 8 / R levels and eight samples,
// hence the R * i offsets into x.
template <int R>
__attribute__((target("avx2"))) int envelopeWide(float* __restrict x, const float* __restrict L, float v,
                                                 float up, float down, int from, int to) {
    constexpr int kStep = 8 / R;
    // v * up is formed before the level is multiplied in, the order in which the scalar v * up *
    // L[i] is evaluated; another grouping could round differently.
    const __m256 vu = _mm256_set1_ps(v * up), vd = _mm256_set1_ps(-v * down);
    int i = from;
    for (; i + kStep <= to; i += kStep) {
        const __m256 l = wideLevels<R>(L, i);
        float* p = x + R * i;
        _mm256_storeu_ps(p, wideEnvelope(_mm256_loadu_ps(p), _mm256_mul_ps(vu, l), _mm256_mul_ps(vd, l)));
    }
    return i;
}

template <int R>
__attribute__((target("avx2"))) int reflectWide(float* __restrict x, const float* __restrict L, float v,
                                                float a, int from, int to) {
    constexpr int kStep = 8 / R;
    const __m256 vv = _mm256_set1_ps(v), av = _mm256_set1_ps(a);
    const __m256 two = _mm256_set1_ps(2.0f), minusTwo = _mm256_set1_ps(-2.0f), sign = _mm256_set1_ps(-0.0f);
    int i = from;
    for (; i + kStep <= to; i += kStep) {
        const __m256 l = wideLevels<R>(L, i);
        const __m256 vl = _mm256_mul_ps(vv, l), al = _mm256_mul_ps(av, l);
        float* p = x + R * i;
        const __m256 s = _mm256_loadu_ps(p);
        const __m256 y = _mm256_min_ps(_mm256_max_ps(al, _mm256_sub_ps(_mm256_mul_ps(two, vl), s)), s);
        // The negative side starts from y, the result of the positive side, not from s. Flipping
        // the sign bit of al gives -al exactly.
        const __m256 z =
            _mm256_min_ps(_mm256_xor_ps(al, sign), _mm256_sub_ps(_mm256_mul_ps(minusTwo, vl), y));
        _mm256_storeu_ps(p, _mm256_max_ps(z, y));
    }
    return i;
}

template <int R>
__attribute__((target("avx2"))) int residueWide(float* __restrict x, float* __restrict residue,
                                                const float* __restrict L, float v, float up, float down,
                                                int b, float h, int from, int to) {
    constexpr int kStep = 8 / R;
    const __m256 vu = _mm256_set1_ps(v * up), vd = _mm256_set1_ps(-v * down);
    const __m256 one = _mm256_set1_ps(1.0f), cap = _mm256_set1_ps(std::min(0.875f, 0.5f + h));
    const __m256 sign = _mm256_set1_ps(-0.0f), zero = _mm256_setzero_ps();
    // Where no sample of the eight was clipped and every residue + 1 is above
    // zero, |e| / (residue + 1) is +0, so the factor of e is the same for all.
    const __m256 unclippedFactor =
        _mm256_sub_ps(_mm256_div_ps(one, _mm256_sub_ps(one, _mm256_min_ps(cap, zero))), one);
    int i = from;
    for (; i + kStep <= to; i += kStep) {
        const __m256 l = wideLevels<R>(L, i);
        float* p = x + R * i;
        float* r = residue + R * i;
        const __m256 s = _mm256_loadu_ps(p);
        const __m256 y = wideEnvelope(s, _mm256_mul_ps(vu, l), _mm256_mul_ps(vd, l));
        // The first pass only writes the residue, so the buffer needs no clearing beforehand.
        // Later passes read it and rely on an earlier pass having covered the same samples.
        if (b == 1) {
            _mm256_storeu_ps(p, y);
            _mm256_storeu_ps(r, wideAbs(_mm256_sub_ps(s, y)));
            continue;
        }
        const __m256 e = _mm256_sub_ps(s, y);
        const __m256 d = _mm256_add_ps(_mm256_loadu_ps(r), one);
        __m256 factor = unclippedFactor;
        const __m256 plain =
            _mm256_and_ps(_mm256_cmp_ps(e, zero, _CMP_EQ_OQ), _mm256_cmp_ps(d, zero, _CMP_GT_OQ));
        // One clipped sample among the eight sends them all through the divisions; the unclipped
        // ones still get the factor they would have had. A difference that is not a number fails
        // the equality test and also takes this way.
        if (_mm256_movemask_ps(plain) != 0xFF) {
            const __m256 q = _mm256_min_ps(cap, _mm256_div_ps(wideAbs(e), d));
            factor = _mm256_sub_ps(_mm256_div_ps(one, _mm256_sub_ps(one, q)), one);
        }
        const __m256 ay = wideAbs(y);
        const __m256 u = _mm256_mul_ps(factor, e);
        // std::clamp(u, -ay, ay)
        const __m256 t = _mm256_min_ps(ay, _mm256_max_ps(_mm256_xor_ps(ay, sign), u));
        _mm256_storeu_ps(p, _mm256_sub_ps(y, t));
        _mm256_storeu_ps(r, wideAbs(_mm256_add_ps(e, t)));
    }
    return i;
}
#endif

#if defined(BREVANT_LANES16)
// residueWide sixteen samples at a time: the levels of the sixteen from
// L + i, 16 / R of them, each R times.
template <int R>
BREVANT_LANES16_FN inline __m512 levels16(const float* L, int i) {
    if constexpr (R == 1) {
        return _mm512_loadu_ps(L + i);
    } else if constexpr (R == 2) {
        const __m512i at = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
        // The masked load touches only the eight levels in use, so nothing past the range is read;
        // the permutation then repeats each level for its two samples.
        return permute16(at, _mm512_maskz_loadu_ps(0x00FF, L + i));
    } else {
        const __m512i at = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
        return permute16(at, _mm512_maskz_loadu_ps(0x000F, L + i));
    }
}

// Works on the bits as integers, which needs only AVX512F; the float form of the operation at this
// width needs AVX512DQ.
BREVANT_LANES16_FN inline __m512 abs16(__m512 v) {
    return _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(v), _mm512_set1_epi32(0x7FFFFFFF)));
}

BREVANT_LANES16_FN inline __m512 negate16(__m512 v) {
    return _mm512_castsi512_ps(_mm512_xor_si512(_mm512_castps_si512(v), _mm512_set1_epi32(INT32_MIN)));
}

// Must stay in step with residueWide and the scalar loop in residueAt, operation for operation,
// since one call may use all three on neighbouring samples.
template <int R>
BREVANT_LANES16_FN int residueWide16(float* __restrict x, float* __restrict residue,
                                     const float* __restrict L, float v, float up, float down, int b, float h,
                                     int from, int to) {
    constexpr int kStep = 16 / R;
    const __m512 vu = _mm512_set1_ps(v * up), vd = _mm512_set1_ps(-v * down);
    const __m512 one = _mm512_set1_ps(1.0f), cap = _mm512_set1_ps(std::min(0.875f, 0.5f + h));
    const __m512 zero = _mm512_setzero_ps();
    const __m512 unclippedFactor =
        _mm512_sub_ps(_mm512_div_ps(one, _mm512_sub_ps(one, min16(cap, zero))), one);
    int i = from;
    for (; i + kStep <= to; i += kStep) {
        const __m512 l = levels16<R>(L, i);
        float* p = x + R * i;
        float* r = residue + R * i;
        const __m512 s = _mm512_loadu_ps(p);
        const __m512 y = max16(min16(s, _mm512_mul_ps(vu, l)), _mm512_mul_ps(vd, l));
        if (b == 1) {
            _mm512_storeu_ps(p, y);
            _mm512_storeu_ps(r, abs16(_mm512_sub_ps(s, y)));
            continue;
        }
        const __m512 e = _mm512_sub_ps(s, y);
        const __m512 d = _mm512_add_ps(_mm512_loadu_ps(r), one);
        __m512 factor = unclippedFactor;
        const __mmask16 plain =
            _mm512_cmp_ps_mask(e, zero, _CMP_EQ_OQ) & _mm512_cmp_ps_mask(d, zero, _CMP_GT_OQ);
        if (plain != 0xFFFF) {
            const __m512 q = min16(cap, _mm512_div_ps(abs16(e), d));
            factor = _mm512_sub_ps(_mm512_div_ps(one, _mm512_sub_ps(one, q)), one);
        }
        const __m512 ay = abs16(y);
        const __m512 u = _mm512_mul_ps(factor, e);
        const __m512 t = min16(ay, max16(negate16(ay), u));
        _mm512_storeu_ps(p, _mm512_sub_ps(y, t));
        _mm512_storeu_ps(r, abs16(_mm512_add_ps(e, t)));
    }
    return i;
}
#endif

template <int R>
void envelopeAt(float* __restrict x, const float* __restrict L, float v, float up, float down, int from,
                int to) {
#if defined(BREVANT_WIDE_LANES)
    // from moves on to the first level not yet done; without vector support it stays put and the
    // scalar loop takes the whole range.
    if (Clip1Ch::wideLoops()) from = envelopeWide<R>(x, L, v, up, down, from, to);
#endif
    for (int i = from; i < to; ++i) {
        const float hi = v * up * L[i], lo = -v * down * L[i];
        for (int r = 0; r < R; ++r) x[R * i + r] = envelope(x[R * i + r], hi, lo);
    }
}

template <int R>
void reflectAt(float* __restrict x, const float* __restrict L, float v, float a, int from, int to) {
#if defined(BREVANT_WIDE_LANES)
    if (Clip1Ch::wideLoops()) from = reflectWide<R>(x, L, v, a, from, to);
#endif
    for (int i = from; i < to; ++i) {
        const float vl = v * L[i], al = a * L[i];
        for (int r = 0; r < R; ++r) x[R * i + r] = reflect(x[R * i + r], vl, al);
    }
}

// The block, the residues and the levels never overlap: with that known the
// loops run four samples at a time.
template <int R>
void residueAt(float* __restrict x, float* __restrict residue, const float* __restrict L, float v, float up,
               float down, int b, float h, int from, int to) {
#if defined(BREVANT_LANES16)
    // Each loop takes what the wider one left. With R = 1 and levels 0 to 1020, this one stops at
    // 1008, the eight-sample loop at 1016, and the scalar loop does the last four.
    if (Clip1Ch::widestLoops()) from = residueWide16<R>(x, residue, L, v, up, down, b, h, from, to);
#endif
#if defined(BREVANT_WIDE_LANES)
    if (Clip1Ch::wideLoops()) from = residueWide<R>(x, residue, L, v, up, down, b, h, from, to);
#endif
    if (b == 1) {
        for (int i = from; i < to; ++i) {
            const float hi = v * up * L[i], lo = -v * down * L[i];
            for (int r = 0; r < R; ++r) {
                const float s = x[R * i + r];
                const float y = envelope(s, hi, lo);
                x[R * i + r] = y;
                residue[R * i + r] = std::fabs(s - y);
            }
        }
        return;
    }
    // The cap limits the extra push: at 0.875 the factor 1 / (1 - q) - 1 is 7, and with h = 0 the
    // cap of 0.5 gives 1.
    const float cap = std::min(0.875f, 0.5f + h);
    for (int i = from; i < to; ++i) {
        const float hi = v * up * L[i], lo = -v * down * L[i];
        for (int r = 0; r < R; ++r) {
            const float s = x[R * i + r];
            const float y = envelope(s, hi, lo);
            const float e = s - y;
            // A large earlier residue makes for a gentler push. For s = 150, hi = 100 and a
            // residue of 249, e is 50, q = 50 / 250 = 0.2 and the factor 0.25, so t = 12.5, the
            // sample becomes 87.5 and the new residue 62.5. The added 1 keeps a zero residue from
            // dividing by zero.
            const float q = std::min(std::fabs(e) / (residue[R * i + r] + 1.0f), cap);
            const float ay = std::fabs(y);
            // Holding t within the size of y lets the push reach zero at most, so the sample never
            // changes sign against y.
            const float t = std::clamp((1.0f / (1.0f - q) - 1.0f) * e, -ay, ay);
            x[R * i + r] = y - t;
            residue[R * i + r] = std::fabs(e + t);
        }
    }
}

}  // namespace

bool Clip1Ch::wideLoops() {
#if defined(BREVANT_WIDE_LANES)
    // A wideLanesOff of 1 turns off both vector widths, 0 allows both, and any other value leaves
    // only the eight-sample loops, as widestLoops asks for exactly 0. The relaxed load suffices
    // because the flag guards no other data.
    return wide_lanes_available() && wideLanesOff.load(std::memory_order_relaxed) != 1;
#else
    return false;
#endif
}

#if defined(BREVANT_LANES16)
namespace {

// binMagnitudes' double sums and roots, eight bins a step: bins 0-3 from a,
// 4-7 from b, their squares summed as bins 0, 4, 1, 5, ... and put back in
// order before the rounding to float.
BREVANT_LANES16_FN int binMagnitudes16(const float* spectrum, float* out, int bins) {
    constexpr __mmask8 all = 0xFF;
    const __m512d inf = _mm512_set1_pd(std::numeric_limits<double>::infinity());
    // The unpacks work within 128-bit lanes and leave the sums as bins 0, 4, 1, 5, 2, 6, 3, 7;
    // picking positions 0, 2, 4, 6 and then 1, 3, 5, 7 restores ascending order.
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256 unused = _mm256_setzero_ps();
    int k = 0;
    for (; k + 8 <= bins; k += 8) {
        const __m512d z = _mm512_setzero_pd();
        const __m512d a = _mm512_mask_cvtps_pd(z, all, _mm256_loadu_ps(spectrum + 2 * k));
        const __m512d b = _mm512_mask_cvtps_pd(z, all, _mm256_loadu_ps(spectrum + 2 * k + 8));
        const __m512d qa = _mm512_mul_pd(a, a), qb = _mm512_mul_pd(b, b);
        const __m512d s =
            _mm512_add_pd(_mm512_mask_unpacklo_pd(qa, all, qa, qb), _mm512_mask_unpackhi_pd(qa, all, qa, qb));
        // Squares of finite floats cannot overflow a double, so this fails only for infinite or
        // non-number input. std::hypot then handles all eight bins, because it returns infinity
        // for an infinite part even when the other is not a number, where the root of the sum
        // would not.
        if (_mm512_cmp_pd_mask(s, inf, _CMP_LT_OQ) != all) {
            for (int t = k; t < k + 8; ++t) out[t] = std::hypot(spectrum[2 * t], spectrum[2 * t + 1]);
            continue;
        }
        const __m512d m = _mm512_mask_permutexvar_pd(s, all, order, _mm512_mask_sqrt_pd(s, all, s));
        _mm256_storeu_ps(out + k, _mm512_mask_cvtpd_ps(unused, all, m));
    }
    return k;
}

}  // namespace
#endif

int binMagnitudesWide(const float* spectrum, float* out, int bins) {
#if defined(BREVANT_LANES16)
    if (Clip1Ch::widestLoops()) return binMagnitudes16(spectrum, out, bins);
#endif
    (void)spectrum;
    (void)out;
    (void)bins;
    // Zero means no bin has been written and the caller has them all to do.
    return 0;
}

bool Clip1Ch::widestLoops() {
#if defined(BREVANT_LANES16)
    return lanes16_available() && wide_lanes_available() && wideLanesOff.load(std::memory_order_relaxed) == 0;
#else
    return false;
#endif
}

// Without wholeBlock each sample is held to its own bounds. With it, one gain for the whole block
// brings the signed sum of the samples within the summed bounds, which keeps the waveform's shape
// but does not bound single samples.
void Clip1Ch::clipToLevels(float* x, const float* L, float v, bool wholeBlock) {
    // A level below zero is held at zero: the bounds would cross and give every sample the lower one.
    v = std::max(0.0f, v);
    const int n = baseCount(length);
    if (!wholeBlock) {
        envelopeAt<1>(x, L, v, partScaleA, partScaleB, 0, n);
        return;
    }
    double sx = 0.0, sl = 0.0;
    for (int i = 0; i < n; ++i) {
        sx += x[i];
        sl += L[i];
    }
    const double upper = static_cast<double>(v) * sl * partScaleA;
    const double lower = static_cast<double>(v) * sl * partScaleB;
    double r = 1.0;
    bool scale = false;
    if (sx > upper) {
        // For example, an upper bound of 4000 and a sum of 5000 give a gain of 0.8 for every
        // sample. The sums are kept in double so that rounding does not build up over the block.
        r = upper / sx;
        scale = true;
    }
    if (sx < -lower) {
        r = lower / -sx;
        scale = true;
    }
    if (!scale) return;
    const float f = static_cast<float>(r);
    for (int i = 0; i < n; ++i) x[i] *= f;
}

// x holds two samples for each level, so 2 * baseCount(length) of them are clipped.
void Clip1Ch::clipToLevels2x(float* x, const float* L, float v) {
    v = std::max(0.0f, v);
    envelopeAt<2>(x, L, v, partScaleA, partScaleB, 0, baseCount(length));
}

void Clip1Ch::clipToLevels4x(float* x, const float* L, float v) {
    v = std::max(0.0f, v);
    envelopeAt<4>(x, L, v, partScaleA, partScaleB, 0, baseCount(length));
}

// Takes no part scales, so both polarities get the same bound; clipPass therefore reflects only
// when both scales are 1.
void Clip1Ch::reflectClip(float* x, const float* L, float v, float a) {
    reflectAt<1>(x, L, v, a, 0, baseCount(length));
}

void Clip1Ch::reflectClip2x(float* x, const float* L, float v, float a) {
    reflectAt<2>(x, L, v, a, 0, baseCount(length));
}

void Clip1Ch::reflectClip4x(float* x, const float* L, float v, float a) {
    reflectAt<4>(x, L, v, a, 0, baseCount(length));
}

void Clip1Ch::clipPass(float* x, const float* L, float v, float a, int b, bool forceResidue, float h,
                       bool wholeBlock) {
    // The block gain ignores a, b, h and forceResidue and leaves passResidue as it was.
    if (wholeBlock) {
        clipToLevels(x, L, v, true);
        return;
    }
    const int n = baseCount(length);
    // Reflection does not update passResidue, so a later residue pass with b other than 1 would
    // read values left from before it. A series of passes has to keep to one path or start the
    // residue path with b = 1.
    if (!strictClip && !forceResidue && partScaleA == 1.0f && partScaleB == 1.0f) {
        reflectAt<1>(x, L, v, a, 0, n);
        return;
    }
    residueAt<1>(x, passResidue, L, v, partScaleA, partScaleB, b, h, 0, n);
}

void Clip1Ch::clipPass4x(int part, float* x, const float* L, float v, float a, int b, bool forceResidue,
                         float h) {
    const int n = baseCount(length);
    // Part 1 is the first half of the levels, part 2 the second, and any other value the whole.
    // With n = 1024, part 1 covers levels 0 to 511, which are samples 0 to 2047. No state passes
    // between samples, so the halves can run in either order.
    const int from = part == 2 ? n / 2 : 0;
    const int to = part == 1 ? n / 2 : n;
    if (!strictClip && !forceResidue && partScaleA == 1.0f && partScaleB == 1.0f) {
        reflectAt<4>(x, L, v, a, from, to);
        return;
    }
    // Here passResidue holds four values per level, against one in clipPass, so passes of the two
    // cannot be mixed within a series.
    residueAt<4>(x, passResidue, L, v, partScaleA, partScaleB, b, h, from, to);
}

}  // namespace brevant
