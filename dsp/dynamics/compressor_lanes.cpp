// The gain kernel of Compressor in vector lanes, one compressor per lane:
// several compressors of one member side by side, four lanes wide (SSE2) or
// eight (processors with AVX2, compressor_wide.cpp), with the limiter
// envelopes and slope bounds they need.  The same operations in the same
// order as the member, lane for lane.  The selectors other than post are
// read at run time (one member has them fixed): they only pick branches,
// and one body per post keeps the instantiations few, so that the
// sanitizer builds compile them quickly.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>
#endif

#include "dsp/dynamics/compressor.h"
#include "dsp/dynamics/compressor_kernel.h"
#include "dsp/dynamics/lane_count.h"
#include "engine/stage/sse_lanes.h"

namespace brevant {

namespace {

using compressor_kernel::kSlope;
using compressor_kernel::LaneSelection;
using compressor_kernel::sane;
#if defined(BREVANT_WIDE_LANES)
using compressor_kernel::wideEnvelopes;
using compressor_kernel::wideSlopes;
#endif

// K envelope recursions side by side: the loop body of limiterEnvelopes
// once per compressor, so the independent chains overlap.
template <int K>
void envelopes(Compressor* const* comps, const int* channels, int N) {
    // Each r, s and l pointer set belongs to one compressor and channel. The smooth level s is
    // only ever raised here, so it must already hold its starting values on entry; the limiter
    // level l is overwritten.
    const float* r[K];
    float *s[K], *l[K];
    float d[K], m[K];
    for (int j = 0; j < K; ++j) {
        r[j] = comps[j]->rawLevel(channels[j]);
        s[j] = comps[j]->smoothLevel(channels[j]);
        l[j] = comps[j]->limiterLevel(channels[j]);
        d[j] = comps[j]->coefficients().limiterFall;
        m[j] = 0.0f;
    }
    // The backward pass makes the envelope rise ahead of a peak. With d = 0.5 and raw levels 0, 0,
    // 4, m runs 4, 2, 1 from the end, so l becomes 1, 2, 4.
    for (int i = N - 1; i >= 0; --i)
        for (int j = 0; j < K; ++j) {
            const float x = r[j][i];
            m[j] = m[j] - std::max(0.0f, m[j] - x) * d[j];
            m[j] = std::max(m[j], x);
            l[j][i] = m[j];
            s[j][i] = std::max(s[j][i], x);
        }
    // m is not reset between the passes: the forward pass starts from the backward envelope at
    // sample 0 (1 in the example above) and decays from there. Its result goes into s alone, so l
    // keeps the backward envelope.
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < K; ++j) {
            const float x = r[j][i];
            m[j] = m[j] - std::max(0.0f, m[j] - x) * d[j];
            m[j] = std::max(m[j], x);
            s[j][i] = std::max(s[j][i], m[j]);
        }
}

// Limits how fast each gain array may rise, in both directions of time, by lowering samples and
// never raising them. N must be at least 1, because the last sample is read before the loops.
template <int K>
void slopes(float* const* gains, int N) {
    float* g[K];
    float t[K];
    for (int j = 0; j < K; ++j) {
        g[j] = gains[j];
        t[j] = g[j][N - 1];
    }
    // With a kSlope of 2, say, the gains 1, 0.1, 1 become 0.2, 0.1, 1 in this pass, and the
    // forward pass then lowers the last one to 0.2. Each pass compares with the neighbour already
    // bounded, so a dip spreads over as many samples as it needs.
    for (int i = N - 1; i >= 0; --i)
        for (int j = 0; j < K; ++j) {
            g[j][i] = std::min(g[j][i], kSlope * t[j]);
            t[j] = g[j][i];
        }
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < K; ++j) {
            const float v = std::min(g[j][i], kSlope * t[j]);
            g[j][i] = v;
            t[j] = v;
        }
}

// Runs F<K>::run(items, extra, args) over groups of at most eight.
template <template <int> class F, class T, class E, class... A>
void inGroups(T* const* items, const E* extra, int count, A... args) {
    while (count > 0) {
        const int k = std::min(count, 8);
        // withLaneCount turns the run-time k into a type, so K is a constant inside the lambda and
        // the inner loops have a fixed count. A count of 19 runs as 8, 8 and 3.
        withLaneCount(k, [&](auto K) { F<decltype(K)::value>::run(items, extra, args...); });
        items += k;
        // The slope bound has no second array and passes null, which must not be advanced.
        if (extra != nullptr) extra += k;
        count -= k;
    }
}

template <int K>
struct Envelopes {
    static void run(Compressor* const* comps, const int* channels, int N) {
        envelopes<K>(comps, channels, N);
    }
};
// The unnamed pointer is there only to give run the same shape as Envelopes::run, so that inGroups
// can call either.
template <int K>
struct Slopes {
    static void run(float* const* gains, const int*, int N) { slopes<K>(gains, N); }
};

}  // namespace

#if defined(__SSE2__)
namespace {

// The envelopes of up to 4 G compressors, one per vector lane, G groups of
// four side by side; samples move four at a time through a 4 x 4 transpose.
template <int G>
void envelopeLanes(Compressor* const* comps, const int* channels, int count, int N) {
    const float* r[G][4];
    float* s[G][4];
    float* l[G][4];
    __m128 d[G], m[G];
    int used[G];
    for (int q = 0; q < G; ++q) {
        alignas(16) float dl[4];
        // With count = 6 and G = 2 this gives 4 and 2 lanes in use.
        used[q] = std::clamp(count - 4 * q, 0, 4);
        for (int j = 0; j < 4; ++j) {
            // Lanes past count repeat compressor 0, so every load has a valid address. Their
            // results are computed and dropped, since the stores stop at used[q].
            const int at = 4 * q + j < count ? 4 * q + j : 0;
            r[q][j] = comps[at]->rawLevel(channels[at]);
            s[q][j] = comps[at]->smoothLevel(channels[at]);
            l[q][j] = comps[at]->limiterLevel(channels[at]);
            dl[j] = comps[at]->coefficients().limiterFall;
        }
        d[q] = _mm_load_ps(dl);
        m[q] = _mm_setzero_ps();
    }
    const __m128 zero = _mm_setzero_ps();
    // Takes group q one sample further, in whichever direction the caller feeds it. The operand
    // order matters: _mm_max_ps returns its second operand when the comparison fails, as std::max
    // returns its first, so equal values and NaN come out as in the scalar loop, where a NaN
    // sample leaves m unchanged.
    auto advance = [&](int q, __m128 x) {
        // m - max(0, m - x) d, then max(m, x)
        __m128 v = _mm_sub_ps(m[q], _mm_mul_ps(_mm_max_ps(_mm_sub_ps(m[q], x), zero), d[q]));
        v = _mm_max_ps(x, v);
        m[q] = v;
        return v;
    };
    auto load4 = [](const float* const* p, int i, __m128* v) {
        v[0] = _mm_loadu_ps(p[0] + i);
        v[1] = _mm_loadu_ps(p[1] + i);
        v[2] = _mm_loadu_ps(p[2] + i);
        v[3] = _mm_loadu_ps(p[3] + i);
        _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
    };
    // N has to be a multiple of 4, as the blocks start at N - 4 and must end exactly at 0. Within
    // a block the samples also go last to first, 3 down to 0, because each step needs the envelope
    // of the sample after it.
    for (int i = N - 4; i >= 0; i -= 4)
        for (int q = 0; q < G; ++q) {
            __m128 x[4], y[4];
            load4(r[q], i, x);
            y[3] = advance(q, x[3]);
            y[2] = advance(q, x[2]);
            y[1] = advance(q, x[1]);
            y[0] = advance(q, x[0]);
            _MM_TRANSPOSE4_PS(y[0], y[1], y[2], y[3]);
            for (int j = 0; j < used[q]; ++j) _mm_storeu_ps(l[q][j] + i, y[j]);
        }
    // The maximum with the raw level carries no state from sample to sample, so it can leave the
    // recursion and run as a plain loop for each array.
    for (int q = 0; q < G; ++q)
        for (int j = 0; j < used[q]; ++j) {
            float* sm = s[q][j];
            const float* rw = r[q][j];
            for (int i = 0; i < N; ++i) sm[i] = std::max(sm[i], rw[i]);
        }
    // m still holds the envelope at sample 0 from the backward pass, as in the scalar version, so
    // nothing may reset it between the two loops.
    for (int i = 0; i < N; i += 4)
        for (int q = 0; q < G; ++q) {
            __m128 x[4], y[4];
            load4(r[q], i, x);
            y[0] = advance(q, x[0]);
            y[1] = advance(q, x[1]);
            y[2] = advance(q, x[2]);
            y[3] = advance(q, x[3]);
            _MM_TRANSPOSE4_PS(y[0], y[1], y[2], y[3]);
            for (int j = 0; j < used[q]; ++j) {
                float* sm = s[q][j] + i;
                _mm_storeu_ps(sm, _mm_max_ps(y[j], _mm_loadu_ps(sm)));
            }
        }
}

}  // namespace
#endif

// Walks the list in runs of neighbours with equal length and picks the widest kernel that fits
// each run. Compressors of equal length that are not adjacent end up in different runs, which
// changes the speed but not the result.
void Compressor::limiterEnvelopesOf(Compressor* const* comps, const int* channels, int count) {
    // A group shares one length.
    int at = 0;
    while (at < count) {
        int k = 0;
        const int N = comps[at]->length;
#if defined(__SSE2__)
        while (at + k < count && k < 12 && comps[at + k]->length == N) ++k;
        // The vector kernels handle only whole blocks of four samples. Other lengths fall through
        // to the scalar groups below.
        if (N % 4 == 0) {
#if defined(BREVANT_WIDE_LANES)
            if (k > 4 && wide_lanes_available() && !wideLanesOff) {
                // The wide kernel takes at most eight. From a run of 12 it does 8, and the next
                // turn of the loop finds the other 4 and gives them to envelopeLanes<1>.
                k = std::min(k, 8);
                wideEnvelopes(comps + at, channels + at, k, N);
                at += k;
                continue;
            }
#endif
            if (k <= 4)
                envelopeLanes<1>(comps + at, channels + at, k, N);
            else if (k <= 8)
                envelopeLanes<2>(comps + at, channels + at, k, N);
            else
                envelopeLanes<3>(comps + at, channels + at, k, N);
            at += k;
            continue;
        }
#else
        while (at + k < count && k < 8 && comps[at + k]->length == N) ++k;
#endif
        // k can be up to 12 here when the length is not a multiple of 4. Only eight are done and
        // at moves by the same number, so 11 compressors run as 8 and then 3.
        inGroups<Envelopes>(comps + at, channels + at, std::min(k, 8), N);
        at += std::min(k, 8);
    }
}

#if defined(__SSE2__)
namespace {

// The slope bound of up to 4 G gain arrays, one per vector lane, G groups
// side by side, four samples at a time through a 4 x 4 transpose.
template <int G>
void slopeLanes(float* const* gains, int count, int N) {
    float* g[G][4];
    int used[G];
    __m128 t[G];
    const __m128 k = _mm_set1_ps(kSlope);
    for (int q = 0; q < G; ++q) {
        used[q] = std::clamp(count - 4 * q, 0, 4);
        // Spare lanes read array 0 again. It may already have been changed by group 0's stores,
        // but that does not matter because the spare lanes are never written back.
        for (int j = 0; j < 4; ++j) g[q][j] = gains[4 * q + j < count ? 4 * q + j : 0];
        t[q] = _mm_setr_ps(g[q][0][N - 1], g[q][1][N - 1], g[q][2][N - 1], g[q][3][N - 1]);
    }
    // Bounds four samples of the four arrays of group q in place. t[q] carries the last bounded
    // sample from block to block, so the blocks of one group must be visited in strict order, from
    // the end when backward and from the start when not.
    auto block = [&](int q, int i, bool backward) {
        __m128 x[4];
        for (int j = 0; j < 4; ++j) x[j] = _mm_loadu_ps(g[q][j] + i);
        _MM_TRANSPOSE4_PS(x[0], x[1], x[2], x[3]);
        for (int n = 0; n < 4; ++n) {
            const int j = backward ? 3 - n : n;
            // The bound comes first and the sample second, because _mm_min_ps returns its second
            // operand on a tie or NaN, just as std::min(g, bound) returns g.
            x[j] = _mm_min_ps(_mm_mul_ps(k, t[q]), x[j]);
            t[q] = x[j];
        }
        _MM_TRANSPOSE4_PS(x[0], x[1], x[2], x[3]);
        for (int j = 0; j < used[q]; ++j) _mm_storeu_ps(g[q][j] + i, x[j]);
    };
    for (int i = N - 4; i >= 0; i -= 4)
        for (int q = 0; q < G; ++q) block(q, i, true);
    for (int i = 0; i < N; i += 4)
        for (int q = 0; q < G; ++q) block(q, i, false);
}

}  // namespace
#endif

// Applies the slope bound to count arrays of n samples each, in place. Lengths that are not a
// multiple of 4 take the scalar groups, which accept any length.
void Compressor::boundSlopes(float* const* gains, int count, int n) {
    // The kernels read sample n - 1 before their loops, so an empty array has to stop here.
    if (n <= 0) return;
#if defined(__SSE2__)
    if (n % 4 == 0) {
        for (int at = 0; at < count; at += 12) {
            const int k = std::min(count - at, 12);
#if defined(BREVANT_WIDE_LANES)
            if (k > 4 && wide_lanes_available() && !wideLanesOff) {
                wideSlopes(gains + at, std::min(k, 8), n);
                // A full dozen goes through the wide kernel as 8 and then 4, since one call covers
                // at most eight arrays.
                if (k > 8) wideSlopes(gains + at + 8, k - 8, n);
                continue;
            }
#endif
            if (k <= 4)
                slopeLanes<1>(gains + at, k, n);
            else if (k <= 8)
                slopeLanes<2>(gains + at, k, n);
            else
                slopeLanes<3>(gains + at, k, n);
        }
        return;
    }
#endif
    inGroups<Slopes>(gains, static_cast<const int*>(nullptr), count, n);
}

#if defined(__SSE2__)

namespace {

using V4 = __m128;
using I4 = __m128i;

// Takes a where the mask is set and b elsewhere, bit by bit, so each mask lane must be all ones or
// all zeros, as the SSE comparisons deliver it.
inline I4 pickInt(V4 mask, I4 a, I4 b) {
    const I4 m = _mm_castps_si128(mask);
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}
inline V4 splat(float v) {
    return _mm_set1_ps(v);
}

// t[j] + (x - j) d[j] with lane l's pairs (t[j], d[j] = t[j + 1] - t[j])
// at base[l]; each lane's pair is one 64-bit load.
[[gnu::always_inline]] inline V4 interpolate(const float* const* base, I4 j, V4 x) {
    // SSE2 has no gather instruction, so the four indices go through memory and each becomes an
    // ordinary address. Nothing checks them here: callers must clamp j to the table first, also
    // for lanes whose result they throw away.
    alignas(16) int32_t k[4];
    _mm_store_si128(reinterpret_cast<I4*>(k), j);
    const int k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3];
    const V4 zero = _mm_setzero_ps();
    const V4 p01 = _mm_loadh_pi(_mm_loadl_pi(zero, reinterpret_cast<const __m64*>(base[0] + 2 * k0)),
                                reinterpret_cast<const __m64*>(base[1] + 2 * k1));
    const V4 p23 = _mm_loadh_pi(_mm_loadl_pi(zero, reinterpret_cast<const __m64*>(base[2] + 2 * k2)),
                                reinterpret_cast<const __m64*>(base[3] + 2 * k3));
    // p01 holds t, d, t, d for lanes 0 and 1, and p23 the same for lanes 2 and 3. The even
    // elements collect the four t and the odd ones the four d.
    const V4 t0 = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
    const V4 d = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm_add_ps(t0, _mm_mul_ps(_mm_sub_ps(x, _mm_cvtepi32_ps(j)), d));
}

// Lane l of a vector from p[l][i].
inline V4 gatherAt(const float* const* p, int i) {
    return _mm_setr_ps(p[0][i], p[1][i], p[2][i], p[3][i]);
}

// v[t] lane l = p[l][i + t], t = 0 .. 3.
inline void load4x4(const float* const* p, int i, V4* v) {
    v[0] = _mm_loadu_ps(p[0] + i);
    v[1] = _mm_loadu_ps(p[1] + i);
    v[2] = _mm_loadu_ps(p[2] + i);
    v[3] = _mm_loadu_ps(p[3] + i);
    _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
}

}  // namespace

namespace {

// Four compressors in the lanes of one group: their arrays, tables,
// coefficients and states.
struct LaneGroup {
    int count = 0;  // lanes in use
    int ch[4];
    const float* r[4];
    const float* sm[4];
    const float* lim[4];
    float* y[4];
    float* ga[4];
    const float *curve[4], *attackT[4], *releaseT[4];
    V4 ceiling, upperKnee, lowerKnee, T128, P, Q, Hr, inertia, rise, f, gassRise, S, R, Vd, a128, a639;
    V4 g, sr, a, h, minLimiter;
};

// The static curve; lane l's pairs: above the knee from entry 0, the knee
// from entry kCurvePoints - 1.
[[gnu::always_inline]] inline V4 laneCurve(const LaneGroup& G, V4 x) {
    const V4 zero = _mm_setzero_ps(), c128 = splat(128.0f);
    const V4 ge = _mm_cmpge_ps(x, G.upperKnee);
    const V4 le = _mm_cmple_ps(x, G.lowerKnee);
    // One division serves both branches, because only its operands are selected: T128 / x above
    // the knee, 128 x / upperKnee below it. An x of half upperKnee gives q = 64.
    V4 q = _mm_div_ps(pick(ge, G.T128, _mm_mul_ps(c128, x)), pick(ge, x, G.upperKnee));
    // The comparison is false for NaN, so NaN becomes 0 along with negative values and cannot turn
    // into a wild table index.
    q = pick(_mm_cmpge_ps(q, zero), q, zero);
    // _mm_cvttps_epi32 yields the smallest integer for values out of range, so any q of 128 or
    // more takes the constant 128 instead of the converted value.
    const I4 j = pickInt(_mm_cmplt_ps(q, c128), _mm_cvttps_epi32(q), _mm_set1_epi32(128));
    // at is the table address and j the position inside its section, and they differ by
    // kCurvePoints - 1 in the knee section. The fraction below must be q - j, not q - at, which is
    // why interpolate, with its single index, does not fit here.
    const I4 at = _mm_add_epi32(
        j, _mm_andnot_si128(_mm_castps_si128(ge), _mm_set1_epi32(Compressor::kCurvePoints - 1)));
    const V4 t0 = [&] {
        alignas(16) int32_t k[4];
        _mm_store_si128(reinterpret_cast<I4*>(k), at);
        const int k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3];
        const V4 p01 = _mm_loadh_pi(_mm_loadl_pi(zero, reinterpret_cast<const __m64*>(G.curve[0] + 2 * k0)),
                                    reinterpret_cast<const __m64*>(G.curve[1] + 2 * k1));
        const V4 p23 = _mm_loadh_pi(_mm_loadl_pi(zero, reinterpret_cast<const __m64*>(G.curve[2] + 2 * k2)),
                                    reinterpret_cast<const __m64*>(G.curve[3] + 2 * k3));
        const V4 t = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
        const V4 d = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
        return _mm_add_ps(t, _mm_mul_ps(_mm_sub_ps(q, _mm_cvtepi32_ps(j)), d));
    }();
    // At or below the lower knee the answer is the constant a128, whatever the table gave. The
    // table is still read for those lanes, hence the clamping above for all of them.
    return pick(ge, t0, pick(le, G.a128, t0));
}

// Table factor for an attack, 64 entries per unit of ratio. A ratio of 1.5 gives n = 96 and reads
// entry 96 exactly; a ratio of 10 gives n = 640, past the end, and returns a639. Lanes outside the
// table read entry 0, so the load stays in bounds.
[[gnu::always_inline]] inline V4 laneLookupAttack(const LaneGroup& G, V4 ratio) {
    const V4 n = _mm_mul_ps(splat(64.0f), ratio);
    const V4 lt = _mm_cmplt_ps(n, splat(639.0f));
    const V4 ok = _mm_and_ps(lt, _mm_cmpge_ps(n, _mm_setzero_ps()));
    const I4 j = pickInt(ok, _mm_cvttps_epi32(n), _mm_setzero_si128());
    return pick(lt, interpolate(G.attackT, j, n), G.a639);
}

// The release table, also with 64 entries per unit of ratio. The index stops at 638 but n does
// not, so larger ratios continue the line of the last pair: n = 640 gives t[638] + 2 d[638].
[[gnu::always_inline]] inline V4 laneLookup(const LaneGroup& G, V4 ratio) {
    const V4 n = _mm_mul_ps(splat(64.0f), ratio);
    const I4 j = pickInt(_mm_cmpge_ps(n, _mm_setzero_ps()),
                         pickInt(_mm_cmplt_ps(n, splat(638.0f)), _mm_cvttps_epi32(n), _mm_set1_epi32(638)),
                         _mm_setzero_si128());
    return interpolate(G.releaseT, j, n);
}

// One sample of the main path (K5 - K7 without the fast path and the
// look-ahead) in every lane of G: raw, smooth and limiter levels in, the
// gain (post) or the sample y times its gain out.
template <class Sel>
[[gnu::always_inline]] inline V4 laneStep(Sel sel, LaneGroup& G, V4 rv, V4 sv, V4 lv, V4 yv) {
    const V4 one = splat(1.0f), zero = _mm_setzero_ps();
    const V4 g0 = G.g;
    V4 g = g0, a = G.a, sr = G.sr;
    V4 p = one;
    // p is the share of the previous gain fed back into the detector: none, all, or a blend. With
    // f = 0.25 and g0 = 0.5 the blend is 0.75 + 0.125 = 0.875.
    if (sel.feedback == 1) p = g0;
    if (sel.feedback == 2) p = _mm_add_ps(_mm_sub_ps(one, G.f), _mm_mul_ps(G.f, g0));
    V4 L = vmax(one, rv);
    // Holds the level to the one that the previous gain would bring exactly to the ceiling, so a
    // higher peak asks for no further gain reduction from the curve.
    if (sel.cap) L = vmin(L, _mm_div_ps(G.ceiling, g0));
    const V4 o = laneCurve(G, _mm_mul_ps(L, p));
    // Lanes that attack, lanes that release; the others keep their gain.
    // Both steps start from the gain before the sample.
    const V4 attack = _mm_cmpgt_ps(g0, o);
    if (sel.gass != 1) {
        const V4 t = laneCurve(G, _mm_mul_ps(vmax(one, sv), p));
        // A lane releases only if it does not attack and its gain is below the target t from the
        // smooth level. Lanes between the two targets match neither mask and hold their gain.
        const V4 need = _mm_andnot_ps(attack, _mm_cmplt_ps(g0, t));
        // Skipping the block when no lane needs it changes no value, since the picks at its end
        // would keep the old a and g anyway.
        if (_mm_movemask_ps(need) != 0) {
            V4 t2 = t;
            // R blends the target in the reciprocal domain: R = 0 leaves t as it is and R = 1
            // gives 1.
            if (sel.dynamic) t2 = _mm_div_ps(one, _mm_add_ps(_mm_div_ps(_mm_sub_ps(one, G.R), t), G.R));
            const V4 z = laneLookup(G, _mm_div_ps(t2, g0));
            const V4 e0 = vmin(one, _mm_mul_ps(G.P, sv));
            const V4 e = _mm_mul_ps(e0, e0);
            const V4 inner = _mm_add_ps(one, _mm_mul_ps(G.inertia, a));
            V4 delta;
            if (sel.dynamic)
                delta = _mm_mul_ps(sr, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, G.S), G.Hr),
                                                  _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(G.S, e), inner), z)));
            else
                delta = _mm_mul_ps(sr, _mm_mul_ps(_mm_mul_ps(e, inner), z));
            // The minimum with t keeps the release from overshooting its target. The sum of the
            // deltas gathers in a, which speeds up later steps through inner until an attack
            // clears it.
            const V4 gR = vmin(_mm_mul_ps(g0, _mm_add_ps(one, delta)), t);
            a = pick(need, _mm_add_ps(a, delta), a);
            g = pick(need, gR, g);
        }
    }
    if (_mm_movemask_ps(attack) != 0) {
        const V4 gA = _mm_mul_ps(g0, laneLookupAttack(G, _mm_div_ps(g0, o)));
        g = pick(attack, gA, g);
        a = pick(attack, zero, a);
        // After an attack the release speed starts again from zero and gains Q per sample, up to
        // 1. With Q = 0.01 it takes about 100 samples to return to full speed.
        sr = pick(attack, zero, sr);
    }
    // This rise also applies to lanes that have just attacked. With gass equal to 1 the release
    // block above is skipped and this is the only way the gain goes up.
    if (sel.gass != 0) g = vmin(one, _mm_mul_ps(g, _mm_add_ps(one, G.gassRise)));
    const V4 q = g;
    // The limiter gain h recovers by the factor rise, is pulled down for the limiter level, and is
    // then held no lower than the smooth level needs. With ceiling 1000, lv q = 2000 asks for 0.5,
    // but sv q = 1250 needs only 0.8, so h does not go below 0.8.
    const V4 m1 = vmin(one, _mm_mul_ps(G.h, G.rise));
    const V4 m2 = vmin(m1, _mm_div_ps(G.ceiling, vmax(one, _mm_mul_ps(lv, q))));
    const V4 h = vmax(m2, _mm_div_ps(G.ceiling, vmax(G.ceiling, _mm_mul_ps(sv, q))));
    G.minLimiter = vmin(G.minLimiter, h);
    // The gain is stored without h, so the limiter never feeds back into the compressor's own
    // recursion.
    G.g = g;
    G.a = a;
    G.h = h;
    G.sr = vmin(one, _mm_add_ps(sr, G.Q));
    if (Sel::post) return _mm_mul_ps(q, h);
    // The order of these products is part of the result, because floating-point multiplication
    // rounds after each one. Regrouping them could change the last bits compared with the scalar
    // kernel.
    return _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(yv, G.Vd), h), q);
}

// Samples from .. to - 1 of every group: four at a time through 4 x 4
// transposes where they line up, one at a time elsewhere.
template <class Sel, int Groups>
[[gnu::always_inline]] inline void laneSample(Sel sel, LaneGroup* group, int i) {
    for (int q = 0; q < Groups; ++q) {
        LaneGroup& G = group[q];
        const V4 yv = Sel::post ? _mm_setzero_ps() : gatherAt(G.y, i);
        alignas(16) float out[4];
        _mm_store_ps(out, laneStep<Sel>(sel, G, gatherAt(G.r, i), gatherAt(G.sm, i), gatherAt(G.lim, i), yv));
        float* const* dst = Sel::post ? G.ga : G.y;
        // Only the lanes in use are written; the copies in spare lanes would otherwise be stored
        // through the pointers of compressor 0 or past the group.
        for (int l = 0; l < G.count; ++l) dst[l][i] = out[l];
    }
}

// Runs any range, in order, as a single-sample head, blocks of four and a single-sample tail. The
// range 0 to 10 takes two blocks and samples 8 and 9; a following call from 10 does 10 and 11
// singly and is aligned again at 12.
template <class Sel, int Groups>
[[gnu::always_inline]] inline void laneSteps(Sel sel, LaneGroup* group, int from, int to) {
    int i = from;
    for (; i < to && (i & 3) != 0; ++i) laneSample<Sel, Groups>(sel, group, i);
    for (; i + 4 <= to; i += 4) {
        alignas(16) float in[Groups][4][4][4];  // group, array, sample, lane
        V4 out[Groups][4];
        for (int q = 0; q < Groups; ++q) {
            LaneGroup& G = group[q];
            const float* const* arrays[4] = {G.r, G.sm, G.lim, G.y};
            for (int a = 0; a < (Sel::post ? 3 : 4); ++a) {
                V4 v[4];
                load4x4(arrays[a], i, v);
                for (int t = 0; t < 4; ++t) _mm_store_ps(in[q][a][t], v[t]);
            }
        }
        // Sample after sample, the groups side by side.
        for (int t = 0; t < 4; ++t)
            for (int q = 0; q < Groups; ++q)
                out[q][t] = laneStep<Sel>(sel, group[q], _mm_load_ps(in[q][0][t]), _mm_load_ps(in[q][1][t]),
                                          _mm_load_ps(in[q][2][t]),
                                          Sel::post ? _mm_setzero_ps() : _mm_load_ps(in[q][3][t]));
        // Stores come after all loads of the block. Without post, y is both input and output, so
        // writing back earlier could overwrite samples not yet read.
        for (int q = 0; q < Groups; ++q) {
            LaneGroup& G = group[q];
            V4* y = out[q];
            _MM_TRANSPOSE4_PS(y[0], y[1], y[2], y[3]);
            float* const* dst = Sel::post ? G.ga : G.y;
            for (int k = 0; k < G.count; ++k) _mm_storeu_ps(dst[k] + i, y[k]);
        }
    }
    for (; i < to; ++i) laneSample<Sel, Groups>(sel, group, i);
}

}  // namespace

// Loads the states into lanes, runs the recursion in two stretches and hands the results back. All
// compressors must share one length and one overlap, since both are read from comps[0] only;
// computeBandGainsSideBySide groups them that way.
template <class Sel, int Groups>
void Compressor::kernelLanes(Sel sel, Compressor* const* comps, const int* channels, int count,
                             const bool* exportGains, bool deferSlope, bool* deferred) {
    const int N = comps[0]->length;
    const int commit = N - comps[0]->overlap_;
    LaneGroup group[Groups];
    for (int q = 0; q < Groups; ++q) {
        LaneGroup& G = group[q];
        G.count = std::clamp(count - 4 * q, 0, 4);
        alignas(16) float t[24][4];
        for (int l = 0; l < 4; ++l) {
            // Lanes not in use repeat the first compressor; nothing of theirs is stored.
            const int at = 4 * q + l < count ? 4 * q + l : 0;
            // The field numbers are a contract with loadLane: they must agree with the v(0) to
            // v(20) list below, and t has room for 24.
            comps[at]->loadLane(G, l, channels[at], [&](int f, float v) { t[f][l] = v; });
        }
        auto v = [&](int f) { return _mm_load_ps(t[f]); };
        G.ceiling = v(0), G.upperKnee = v(1), G.lowerKnee = v(2), G.T128 = v(3), G.P = v(4), G.Q = v(5);
        G.Hr = v(6), G.inertia = v(7), G.rise = v(8), G.f = v(9), G.gassRise = v(10), G.S = v(11);
        G.R = v(12), G.Vd = v(13), G.a128 = v(14), G.a639 = v(15);
        G.g = v(16), G.sr = v(17), G.a = v(18), G.h = v(19), G.minLimiter = v(20);
    }
    for (int j = 0; j < count; ++j)
        comps[j]->fastGainAtStart_[channels[j]] = sane(comps[j]->fastGain_[channels[j]]);
    // The groups' recursions are independent: one loop runs them side by side.
    laneSteps<Sel, Groups>(sel, group, 0, commit);
    // The states are taken between the two stretches, after exactly commit samples. The remaining
    // overlap samples run on from them, but their final g, sr, a and h are not handed back; only
    // the limiter minimum covers all N samples.
    for (int q = 0; q < Groups; ++q) {
        const LaneGroup& G = group[q];
        alignas(16) float gs[4], srs[4], as[4], hs[4];
        _mm_store_ps(gs, G.g);
        _mm_store_ps(srs, G.sr);
        _mm_store_ps(as, G.a);
        _mm_store_ps(hs, G.h);
        for (int l = 0; l < G.count; ++l)
            comps[4 * q + l]->commitLane(G.ch[l], gs[l], srs[l], as[l], hs[l], commit);
    }
    laneSteps<Sel, Groups>(sel, group, commit, N);
    for (int q = 0; q < Groups; ++q) {
        const LaneGroup& G = group[q];
        alignas(16) float ms[4];
        _mm_store_ps(ms, G.minLimiter);
        for (int l = 0; l < G.count; ++l) {
            const int j = 4 * q + l;
            deferred[j] = comps[j]->finishLane(G.ch[l], Sel::post, exportGains[j], deferSlope, ms[l]);
        }
    }
}

// Chooses the number of groups for the count. At most 12 compressors are handled per call, so the
// caller must not pass more and expect their deferred flags to be set.
template <class Sel>
void Compressor::lanesOf(Sel sel, Compressor* const* comps, const int* channels, int count,
                         const bool* exportGains, bool deferSlope, bool* deferred) {
#if defined(BREVANT_WIDE_LANES)
    if (count > 4 && wide_lanes_available() && !wideLanesOff) {
        if (count <= 8)
            kernelWide<Sel, 1>(sel, comps, channels, count, exportGains, deferSlope, deferred);
        else
            kernelWide<Sel, 2>(sel, comps, channels, std::min(count, 12), exportGains, deferSlope, deferred);
        return;
    }
#endif
    if (count <= 4)
        kernelLanes<Sel, 1>(sel, comps, channels, count, exportGains, deferSlope, deferred);
    else if (count <= 8)
        kernelLanes<Sel, 2>(sel, comps, channels, count, exportGains, deferSlope, deferred);
    else
        kernelLanes<Sel, 3>(sel, comps, channels, std::min(count, 12), exportGains, deferSlope, deferred);
}

void Compressor::runLanes(const Selection& s, Compressor* const* comps, const int* channels, int count,
                          const bool* exportGains, bool deferSlope, bool* deferred) {
    // Members with the fast path never run in lanes.
    if (s.fast) return;
    // The busiest member with every selector fixed at compile time.
    constexpr int kBusiest = compressor_kernel::kBusiestLaneMember;
    // The fixed selector type takes the same path as the general one would, but lets the compiler
    // drop the branches on the selectors from the inner loop.
    if (s.index() == kBusiest)
        lanesOf(compressor_kernel::Fixed<kBusiest>{}, comps, channels, count, exportGains, deferSlope,
                deferred);
    else if (s.post)
        lanesOf(LaneSelection<true>{s.feedback, s.gass, s.dynamic, s.cap}, comps, channels, count,
                exportGains, deferSlope, deferred);
    else
        lanesOf(LaneSelection<false>{s.feedback, s.gass, s.dynamic, s.cap}, comps, channels, count,
                exportGains, deferSlope, deferred);
}

#endif

// Gathers compressors that can share a kernel call, runs each group in lanes and gives whatever is
// left to the scalar kernel. Results go to deferred under the caller's own indices, not the
// positions within a group.
void Compressor::computeBandGainsSideBySide(Compressor* const* comps, const int* channels, int count,
                                            const bool* exportGains, bool deferSlope, bool* deferred) {
    constexpr int kMost = kChannels * 9;
    bool taken[kMost] = {};
    // taken has room for kMost entries, so the count is held to that range; a negative count
    // becomes 0 and nothing runs.
    count = std::clamp(count, 0, kMost);
    for (int j = 0; j < count; ++j) deferred[j] = false;
#if defined(__SSE2__)
    auto fits = [&](int j) {
        return !taken[j] && comps[j]->kernelRuns(channels[j]) && comps[j]->lanesFit(exportGains[j]);
    };
    for (int j = 0; j < count; ++j) {
        if (!fits(j)) continue;
        const Selection sel = comps[j]->selection(exportGains[j]);
        const int index = sel.index();
        const int N = comps[j]->length, overlap = comps[j]->overlap_;
        Compressor* group[12];
        int ch[12], at[12], n = 0;
        bool ex[12], out[12];
        // Members of a group need not be neighbours, since at[] remembers where each came from. Of
        // 14 alike, the first pass takes 12 and a later j picks up the other 2; of 13, the last
        // one stays alone and goes to the scalar loop.
        for (int k = j; k < count && n < 12; ++k) {
            if (!fits(k) || comps[k]->selection(exportGains[k]).index() != index || comps[k]->length != N ||
                comps[k]->overlap_ != overlap)
                continue;
            group[n] = comps[k];
            ch[n] = channels[k];
            ex[n] = exportGains[k];
            at[n++] = k;
        }
        // A lone compressor is faster in the scalar kernel.
        if (n < 2) continue;
        runLanes(sel, group, ch, n, ex, deferSlope, out);
        for (int l = 0; l < n; ++l) {
            taken[at[l]] = true;
            deferred[at[l]] = out[l];
        }
    }
#endif
    // Without SSE2 nothing is ever marked as taken, so this loop handles every compressor.
    for (int j = 0; j < count; ++j)
        if (!taken[j])
            deferred[j] = comps[j]->computeBandGainAfterEnvelopes(channels[j], exportGains[j], deferSlope);
}

}  // namespace brevant
