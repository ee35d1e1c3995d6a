// The lane kernel of Compressor eight lanes wide, for processors with AVX2
// (compressor_lanes.cpp picks it): the same operations in the same order as
// the four-lane kernel and the members, lane for lane.  A translation unit
// of its own, so that it compiles beside the others.
#include <algorithm>
#include <atomic>

#include "dsp/dynamics/compressor.h"
#include "dsp/dynamics/compressor_kernel.h"

#if defined(BREVANT_WIDE_LANES)
#include <immintrin.h>

namespace brevant {

namespace {

using compressor_kernel::kSlope;
using compressor_kernel::sane;
using V4 = __m128;
using V8 = __m256;
using I8 = __m256i;

// The lanes of v[0 .. 3] back to p[l][i .. i + 3], for the first `used` lanes;
// with `keepLarger` each the larger of itself and what p holds.
BREVANT_WIDE void wideStore4(float* const* p, int used, int i, const V8* v, bool keepLarger) {
    // Each of the four vectors holds one sample of eight lanes; unloaded, out[l] is lane l's run
    // of four samples. Pointers past `used` may repeat lane 0, so those lanes must not be stored.
    __m128 out[8];
    wideUnload4(v, out);
    for (int l = 0; l < used; ++l) {
        float* y = p[l] + i;
        _mm_storeu_ps(y, keepLarger ? _mm_max_ps(out[l], _mm_loadu_ps(y)) : out[l]);
    }
}

// envelopeLanes, one group of up to eight lanes.
}  // namespace

// Walking backwards, m jumps to a higher sample at once and otherwise loses the share limiterFall
// of its distance to the sample, so the limiter level rises ahead of a peak: with 0.25, the zeros
// before a peak of 1 get 0.75, then 0.5625. The smooth level ends as the largest of its old
// content, the raw level and the same follower run forwards. N must be a multiple of four, or the
// backward pass misses the first samples.
__attribute__((target("avx2"))) void compressor_kernel::wideEnvelopes(Compressor* const* comps,
                                                                      const int* channels, int count, int N) {
    const float* r[8];
    float* s[8];
    float* l[8];
    alignas(32) float dl[8];
    for (int j = 0; j < 8; ++j) {
        // Lanes past `count` read the first entry again, so that the loads have valid memory to
        // read.
        const int at = j < count ? j : 0;
        r[j] = comps[at]->rawLevel(channels[at]);
        s[j] = comps[at]->smoothLevel(channels[at]);
        l[j] = comps[at]->limiterLevel(channels[at]);
        dl[j] = comps[at]->coefficients().limiterFall;
    }
    const V8 d = _mm256_load_ps(dl), zero = _mm256_setzero_ps();
    V8 m = zero;
    for (int i = N - 4; i >= 0; i -= 4) {
        V8 x[4], y[4];
        wideLoad4(r, i, x);
        for (int t = 3; t >= 0; --t) {
            // The operand order matters: _mm256_max_ps returns its second operand when either one
            // is NaN, so a NaN sample leaves m as it was.
            m = _mm256_max_ps(
                x[t], _mm256_sub_ps(m, _mm256_mul_ps(_mm256_max_ps(_mm256_sub_ps(m, x[t]), zero), d)));
            y[t] = m;
        }
        wideStore4(l, count, i, y, false);
    }
    for (int j = 0; j < count; ++j) {
        float* sm = s[j];
        const float* rw = r[j];
        for (int i = 0; i < N; ++i) sm[i] = std::max(sm[i], rw[i]);
    }
    // m is not cleared: the forward pass starts from the level the backward pass reached at sample
    // 0.
    for (int i = 0; i < N; i += 4) {
        V8 x[4], y[4];
        wideLoad4(r, i, x);
        for (int t = 0; t < 4; ++t) {
            m = _mm256_max_ps(
                x[t], _mm256_sub_ps(m, _mm256_mul_ps(_mm256_max_ps(_mm256_sub_ps(m, x[t]), zero), d)));
            y[t] = m;
        }
        wideStore4(s, count, i, y, true);
    }
}

// slopeLanes, one group of up to eight lanes.
__attribute__((target("avx2"))) void compressor_kernel::wideSlopes(float* const* gains, int count, int N) {
    float* g[8];
    alignas(32) float last[8];
    for (int j = 0; j < 8; ++j) {
        g[j] = gains[j < count ? j : 0];
        last[j] = g[j][N - 1];
    }
    const V8 k = _mm256_set1_ps(kSlope);
    V8 t = _mm256_load_ps(last);
    // The backward pass holds each gain to at most kSlope times the gain after it. With a slope of
    // 2, the gains 1, 1, 0.1 would become 0.4, 0.2, 0.1.
    for (int i = N - 4; i >= 0; i -= 4) {
        V8 x[4];
        wideLoad4(g, i, x);
        for (int n = 3; n >= 0; --n) {
            x[n] = _mm256_min_ps(_mm256_mul_ps(k, t), x[n]);
            t = x[n];
        }
        wideStore4(g, count, i, x, false);
    }
    // The forward pass does the same against the gain before, on the values just stored; t still
    // holds the gain of sample 0.
    for (int i = 0; i < N; i += 4) {
        V8 x[4];
        wideLoad4(g, i, x);
        for (int n = 0; n < 4; ++n) {
            x[n] = _mm256_min_ps(_mm256_mul_ps(k, t), x[n]);
            t = x[n];
        }
        wideStore4(g, count, i, x, false);
    }
}

namespace {

// Eight compressors: arrays, tables and, per lane, coefficients and states.
struct WideGroup {
    // Zero when the compressors do not reach this group; its lanes are then computed but not
    // stored.
    int count = 0;  // lanes in use
    int ch[8];
    const float* r[8];
    const float* sm[8];
    const float* lim[8];
    float* y[8];
    float* ga[8];
    const float *curve[8], *attackT[8], *releaseT[8];
    // ceiling, upperKnee, lowerKnee, T128, P, Q, Hr, inertia, rise, f,
    // gassRise, S, R, Vd, a128, a639, then the states from kState on: g,
    // sr, a, h, minLimiter
    static constexpr int kState = 16;
    // One row per quantity, one column per lane. The row order is a contract: loadLane's index f,
    // the list of rows in wideSteps and the states read in kernelWide all rely on it. The aligned
    // loads and stores need the 32 bytes.
    alignas(32) float k[kState + 5][8];
};

// The rows of WideGroup::k in registers for one run of wideSteps. The first line stays constant
// during the run; wideStep carries the second from sample to sample.
struct WideRegs {
    V8 ceiling, upperKnee, lowerKnee, T128, P, Q, Hr, inertia, rise, f, gassRise, S, R, Vd, a128, a639;
    V8 g, sr, a, h, minLimiter;
};

// The swapped operands give the result of std::max(a, b): a comes back on a tie or when either is
// NaN, so wmax(one, NaN) is 1.
BREVANT_WIDE V8 wmax(V8 a, V8 b) {
    return _mm256_max_ps(b, a);
}
// Swapped for the same reason, to match std::min(a, b).
BREVANT_WIDE V8 wmin(V8 a, V8 b) {
    return _mm256_min_ps(b, a);
}
// Each lane of the mask must be all ones or all zeros, as the comparisons leave it; a and b have
// both been computed by then.
BREVANT_WIDE V8 wpick(V8 mask, V8 a, V8 b) {
    return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b));
}
BREVANT_WIDE I8 wpickInt(V8 mask, I8 a, I8 b) {
    const I8 m = _mm256_castps_si256(mask);
    return _mm256_or_si256(_mm256_and_si256(m, a), _mm256_andnot_si256(m, b));
}
BREVANT_WIDE V8 wsplat(float v) {
    return _mm256_set1_ps(v);
}

// interpolate, eight lanes: lanes 0, 1, 4, 5 in A and 2, 3, 6, 7 in B, so
// that the shuffles leave the lanes in order.
BREVANT_WIDE V8 wideInterpolate(const float* const* base, I8 j, I8 at, V8 x) {
    // A table entry is a pair, the value and the step to add per unit of x beyond j. `at` finds
    // the pair and j gives the fraction; they differ where a curve starts further into the table.
    // With x = 2.25, j = 2 and the pair (0.5, 0.1) the result is 0.525.
    alignas(32) int32_t k[8];
    _mm256_store_si256(reinterpret_cast<I8*>(k), at);
    const V4 zero = _mm_setzero_ps();
    auto two = [&](int u, int v) __attribute__((target("avx2"), always_inline)) {
        // All eight lanes are read, including those a caller's mask discards later, so `at` must
        // be in range in every lane.
        return _mm_loadh_pi(_mm_loadl_pi(zero, reinterpret_cast<const __m64*>(base[u] + 2 * k[u])),
                            reinterpret_cast<const __m64*>(base[v] + 2 * k[v]));
    };
    const V8 A = _mm256_insertf128_ps(_mm256_castps128_ps256(two(0, 1)), two(4, 5), 1);
    const V8 B = _mm256_insertf128_ps(_mm256_castps128_ps256(two(2, 3)), two(6, 7), 1);
    const V8 t0 = _mm256_shuffle_ps(A, B, _MM_SHUFFLE(2, 0, 2, 0));
    const V8 d = _mm256_shuffle_ps(A, B, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_add_ps(t0, _mm256_mul_ps(_mm256_sub_ps(x, _mm256_cvtepi32_ps(j)), d));
}

// From upperKnee up, the table position is T128 / x; below it, 128 * x / upperKnee, so half the
// knee gives 64. Lanes at or below lowerKnee, but not at upperKnee, take the constant a128.
BREVANT_WIDE V8 wideCurve(const WideGroup& G, const WideRegs& R, V8 x) {
    const V8 zero = _mm256_setzero_ps(), c128 = wsplat(128.0f);
    const V8 ge = _mm256_cmp_ps(x, R.upperKnee, _CMP_GE_OQ);
    const V8 le = _mm256_cmp_ps(x, R.lowerKnee, _CMP_LE_OQ);
    V8 q = _mm256_div_ps(wpick(ge, R.T128, _mm256_mul_ps(c128, x)), wpick(ge, x, R.upperKnee));
    // A NaN fails the comparison too and becomes 0, which keeps the conversion to an index in
    // range.
    q = wpick(_mm256_cmp_ps(q, zero, _CMP_GE_OQ), q, zero);
    const I8 j = wpickInt(_mm256_cmp_ps(q, c128, _CMP_LT_OQ), _mm256_cvttps_epi32(q), _mm256_set1_epi32(128));
    // Lanes below upperKnee read kCurvePoints - 1 pairs further on, while the fraction still
    // counts from j.
    const I8 at = _mm256_add_epi32(
        j, _mm256_andnot_si256(_mm256_castps_si256(ge), _mm256_set1_epi32(Compressor::kCurvePoints - 1)));
    const V8 v = wideInterpolate(G.curve, j, at, q);
    return wpick(ge, v, wpick(le, R.a128, v));
}

// The table has 64 entries per unit of ratio: 1.5 reads entry 96. From position 639 on, and for
// NaN, the result is a639; index 0 merely keeps the unused read of such lanes in range.
BREVANT_WIDE V8 wideLookupAttack(const WideGroup& G, const WideRegs& R, V8 ratio) {
    const V8 n = _mm256_mul_ps(wsplat(64.0f), ratio);
    const V8 lt = _mm256_cmp_ps(n, wsplat(639.0f), _CMP_LT_OQ);
    const V8 ok = _mm256_and_ps(lt, _mm256_cmp_ps(n, _mm256_setzero_ps(), _CMP_GE_OQ));
    const I8 j = wpickInt(ok, _mm256_cvttps_epi32(n), _mm256_setzero_si256());
    return wpick(lt, wideInterpolate(G.attackT, j, j, n), R.a639);
}

// The index stops at 638 but the position does not, so larger ratios continue the last pair's
// line: a ratio of 10 gives position 640 and the value plus two steps. Negative and NaN positions
// use entry 0.
BREVANT_WIDE V8 wideLookup(const WideGroup& G, V8 ratio) {
    const V8 n = _mm256_mul_ps(wsplat(64.0f), ratio);
    const I8 j = wpickInt(_mm256_cmp_ps(n, _mm256_setzero_ps(), _CMP_GE_OQ),
                          wpickInt(_mm256_cmp_ps(n, wsplat(638.0f), _CMP_LT_OQ), _mm256_cvttps_epi32(n),
                                   _mm256_set1_epi32(638)),
                          _mm256_setzero_si256());
    return wideInterpolate(G.releaseT, j, j, n);
}

// laneStep, eight lanes.
template <class Sel>
BREVANT_WIDE V8 wideStep(Sel sel, const WideGroup& G, WideRegs& R, V8 rv, V8 sv, V8 lv, V8 yv) {
    const V8 one = wsplat(1.0f), zero = _mm256_setzero_ps();
    const V8 g0 = R.g;
    V8 g = g0, a = R.a, sr = R.sr;
    // p scales the level that the curve sees: 1 with no feedback, the previous gain with mode 1, a
    // mix of the two weighted by f with mode 2.
    V8 p = one;
    if (sel.feedback == 1) p = g0;
    if (sel.feedback == 2) p = _mm256_add_ps(_mm256_sub_ps(one, R.f), _mm256_mul_ps(R.f, g0));
    V8 L = wmax(one, rv);
    if (sel.cap) L = wmin(L, _mm256_div_ps(R.ceiling, g0));
    const V8 o = wideCurve(G, R, _mm256_mul_ps(L, p));
    // A lane attacks when its gain is above the curve's answer for the raw level. It releases only
    // if it does not attack and its gain is below the answer for the smooth level; between the two
    // the gain holds.
    const V8 attack = _mm256_cmp_ps(g0, o, _CMP_GT_OQ);
    if (sel.gass != 1) {
        const V8 t = wideCurve(G, R, _mm256_mul_ps(wmax(one, sv), p));
        const V8 need = _mm256_andnot_ps(attack, _mm256_cmp_ps(g0, t, _CMP_LT_OQ));
        // Skipping the block when no lane needs it only saves work, since wpick keeps the values
        // of the other lanes.
        if (_mm256_movemask_ps(need) != 0) {
            V8 t2 = t;
            // This pulls the release target towards 1 by R: 0 leaves t alone, and t = 0.5 with R =
            // 0.5 gives 1 / 1.5, about 0.667.
            if (sel.dynamic)
                t2 = _mm256_div_ps(one, _mm256_add_ps(_mm256_div_ps(_mm256_sub_ps(one, R.R), t), R.R));
            const V8 z = wideLookup(G, _mm256_div_ps(t2, g0));
            const V8 e0 = wmin(one, _mm256_mul_ps(R.P, sv));
            const V8 e = _mm256_mul_ps(e0, e0);
            // a sums the deltas since the last attack, so with a positive inertia a long release
            // speeds up.
            const V8 inner = _mm256_add_ps(one, _mm256_mul_ps(R.inertia, a));
            V8 delta;
            if (sel.dynamic)
                delta = _mm256_mul_ps(
                    sr, _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, R.S), R.Hr),
                                      _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(R.S, e), inner), z)));
            else
                delta = _mm256_mul_ps(sr, _mm256_mul_ps(_mm256_mul_ps(e, inner), z));
            // The release may not overshoot its target t, even where the lookup used t2.
            const V8 gR = wmin(_mm256_mul_ps(g0, _mm256_add_ps(one, delta)), t);
            a = wpick(need, _mm256_add_ps(a, delta), a);
            g = wpick(need, gR, g);
        }
    }
    // An attack multiplies the gain by the table's factor for g0 / o and clears a and sr, so the
    // next release starts from rest.
    if (_mm256_movemask_ps(attack) != 0) {
        const V8 gA = _mm256_mul_ps(g0, wideLookupAttack(G, R, _mm256_div_ps(g0, o)));
        g = wpick(attack, gA, g);
        a = wpick(attack, zero, a);
        sr = wpick(attack, zero, sr);
    }
    if (sel.gass != 0) g = wmin(one, _mm256_mul_ps(g, _mm256_add_ps(one, R.gassRise)));
    const V8 q = g;
    // The limiter gain h recovers by the factor `rise`, up to 1, and is pulled down by the limiter
    // level lv. The smooth level then sets a floor: with a ceiling of 1, lv * q = 2 asks for 0.5,
    // but sv * q = 1.25 holds h at 0.8.
    const V8 m1 = wmin(one, _mm256_mul_ps(R.h, R.rise));
    const V8 m2 = wmin(m1, _mm256_div_ps(R.ceiling, wmax(one, _mm256_mul_ps(lv, q))));
    const V8 h = wmax(m2, _mm256_div_ps(R.ceiling, wmax(R.ceiling, _mm256_mul_ps(sv, q))));
    R.minLimiter = wmin(R.minLimiter, h);
    R.g = g;
    R.a = a;
    R.h = h;
    // sr grows by Q after the step has used it; with Q = 0.01 a release regains full speed about
    // 100 samples after an attack.
    R.sr = wmin(one, _mm256_add_ps(sr, R.Q));
    // In post mode the caller gets the gain alone; otherwise the sample itself, multiplied in a
    // fixed order because another order could round differently.
    if (Sel::post) return _mm256_mul_ps(q, h);
    return _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(yv, R.Vd), h), q);
}

BREVANT_WIDE V8 wideGather(const float* const* p, int i) {
    return _mm256_setr_ps(p[0][i], p[1][i], p[2][i], p[3][i], p[4][i], p[5][i], p[6][i], p[7][i]);
}

// laneSteps, eight lanes: samples from .. to - 1 of every group.
template <class Sel, int Groups>
__attribute__((target("avx2"))) void wideSteps(Sel sel, WideGroup* groups, int from, int to) {
    WideRegs regs[Groups];
    for (int q = 0; q < Groups; ++q) {
        const WideGroup& G = groups[q];
        WideRegs& R = regs[q];
        V8* rows[16] = {&R.ceiling, &R.upperKnee, &R.lowerKnee, &R.T128, &R.P, &R.Q,  &R.Hr,   &R.inertia,
                        &R.rise,    &R.f,         &R.gassRise,  &R.S,    &R.R, &R.Vd, &R.a128, &R.a639};
        for (int f = 0; f < 16; ++f) *rows[f] = _mm256_load_ps(G.k[f]);
        R.g = _mm256_load_ps(G.k[G.kState + 0]);
        R.sr = _mm256_load_ps(G.k[G.kState + 1]);
        R.a = _mm256_load_ps(G.k[G.kState + 2]);
        R.h = _mm256_load_ps(G.k[G.kState + 3]);
        R.minLimiter = _mm256_load_ps(G.k[G.kState + 4]);
    }
    // One sample of every group, where four do not line up.
    auto single = [&](int i) __attribute__((target("avx2"), always_inline)) {
        for (int q = 0; q < Groups; ++q) {
            const WideGroup& G = groups[q];
            const V8 yv = Sel::post ? _mm256_setzero_ps() : wideGather(G.y, i);
            alignas(32) float out[8];
            _mm256_store_ps(out, wideStep<Sel>(sel, G, regs[q], wideGather(G.r, i), wideGather(G.sm, i),
                                               wideGather(G.lim, i), yv));
            float* const* dst = Sel::post ? G.ga : G.y;
            for (int l = 0; l < G.count; ++l) dst[l][i] = out[l];
        }
    };
    int i = from;
    // Single samples run up to a multiple of four, then whole fours, then the rest. A run from 0
    // to 10 takes two fours and samples 8 and 9; the next, from 10, takes 10 and 11 singly.
    for (; i < to && ((i & 3) != 0 || i + 4 > to); ++i) single(i);
    for (; i + 4 <= to; i += 4) {
        V8 in[Groups][4][4];  // group, array, sample
        for (int q = 0; q < Groups; ++q) {
            const WideGroup& G = groups[q];
            wideLoad4(G.r, i, in[q][0]);
            wideLoad4(G.sm, i, in[q][1]);
            wideLoad4(G.lim, i, in[q][2]);
            if (!Sel::post) wideLoad4(G.y, i, in[q][3]);
        }
        V8 out[Groups][4];
        // The groups share no state and can interleave, but within a group sample t must be
        // finished before t + 1, which starts from its regs.
        for (int t = 0; t < 4; ++t)
            for (int q = 0; q < Groups; ++q)
                out[q][t] = wideStep<Sel>(sel, groups[q], regs[q], in[q][0][t], in[q][1][t], in[q][2][t],
                                          Sel::post ? _mm256_setzero_ps() : in[q][3][t]);
        for (int q = 0; q < Groups; ++q)
            wideStore4(Sel::post ? groups[q].ga : groups[q].y, groups[q].count, i, out[q], false);
    }
    for (; i < to; ++i) single(i);
    // The states go back to k so that kernelWide can commit them and the next run can resume from
    // them.
    for (int q = 0; q < Groups; ++q) {
        WideGroup& G = groups[q];
        const WideRegs& R = regs[q];
        _mm256_store_ps(G.k[G.kState + 0], R.g);
        _mm256_store_ps(G.k[G.kState + 1], R.sr);
        _mm256_store_ps(G.k[G.kState + 2], R.a);
        _mm256_store_ps(G.k[G.kState + 3], R.h);
        _mm256_store_ps(G.k[G.kState + 4], R.minLimiter);
    }
}

}  // namespace

template <class Sel, int Groups>
void Compressor::kernelWide(Sel sel, Compressor* const* comps, const int* channels, int count,
                            const bool* exportGains, bool deferSlope, bool* deferred) {
    // Length and overlap come from the first compressor and apply to every lane, so all of them
    // must agree.
    const int N = comps[0]->length;
    const int commit = N - comps[0]->overlap_;
    WideGroup group[Groups];
    for (int q = 0; q < Groups; ++q) {
        WideGroup& G = group[q];
        // A count of 11 fills the first group with 8 lanes and the second with 3.
        G.count = std::clamp(count - 8 * q, 0, 8);
        for (int l = 0; l < 8; ++l) {
            // Lanes not in use repeat the first compressor; nothing of theirs is stored.
            const int at = 8 * q + l < count ? 8 * q + l : 0;
            comps[at]->loadLane(G, l, channels[at], [&](int f, float v) { G.k[f][l] = v; });
        }
    }
    for (int j = 0; j < count; ++j)
        comps[j]->fastGainAtStart_[channels[j]] = sane(comps[j]->fastGain_[channels[j]]);
    // The run is split so that commitLane receives the states as they stand after `commit`
    // samples, before the overlap: with 1024 samples and an overlap of 256, after 768.
    wideSteps<Sel, Groups>(sel, group, 0, commit);
    for (int q = 0; q < Groups; ++q) {
        const WideGroup& G = group[q];
        for (int l = 0; l < G.count; ++l)
            comps[8 * q + l]->commitLane(G.ch[l], G.k[G.kState + 0][l], G.k[G.kState + 1][l],
                                         G.k[G.kState + 2][l], G.k[G.kState + 3][l], commit);
    }
    // This continues from the states in k through the overlap. minLimiter runs on across both
    // parts, so finishLane sees the minimum of the whole block.
    wideSteps<Sel, Groups>(sel, group, commit, N);
    for (int q = 0; q < Groups; ++q) {
        const WideGroup& G = group[q];
        for (int l = 0; l < G.count; ++l) {
            const int j = 8 * q + l;
            deferred[j] =
                comps[j]->finishLane(G.ch[l], Sel::post, exportGains[j], deferSlope, G.k[G.kState + 4][l]);
        }
    }
}

// The selections compressor_lanes.cpp runs.
#define BREVANT_WIDE_FOR(Sel)                                                                           \
    template void Compressor::kernelWide<Sel, 1>(Sel, Compressor* const*, const int*, int, const bool*, \
                                                 bool, bool*);                                          \
    template void Compressor::kernelWide<Sel, 2>(Sel, Compressor* const*, const int*, int, const bool*, \
                                                 bool, bool*);
// The template is defined in this translation unit, so a selection used elsewhere must be
// instantiated here or it will not link. One or two groups allow up to 16 compressors.
BREVANT_WIDE_FOR(compressor_kernel::LaneSelection<false>)
BREVANT_WIDE_FOR(compressor_kernel::LaneSelection<true>)
BREVANT_WIDE_FOR(compressor_kernel::Fixed<compressor_kernel::kBusiestLaneMember>)
#undef BREVANT_WIDE_FOR

}  // namespace brevant

#endif
