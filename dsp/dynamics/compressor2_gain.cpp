// The band gain computer: detector levels of one slot into one raw gain per
// sample.  One sample loop serves every option combination: instantiated
// with the options as constants it becomes one of 384 specialised loops,
// with the options as values the single loop with the tests inside.  Both
// run the same arithmetic in the same order, so they agree bit for bit.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "dsp/dynamics/compressor2.h"
#include "dsp/dynamics/wide_lanes.h"
#include "engine/stage/finite_or.h"
#include "engine/stage/sse_lanes.h"

#if defined(__SSE__) || defined(_M_X64)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace brevant {

namespace {

// The processor's reciprocal estimate (relative error below 1.5 x 2^-12).
inline float fastReciprocal(float x) {
#if defined(__SSE__) || defined(_M_X64)
    // The estimate is part of the result: the vector paths use the same kind of estimate, and an
    // exact division in one of them would break their agreement. The other branch divides exactly,
    // so builds for other processors can differ by about the estimate's error.
    return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x)));
#else
    return 1.0f / x;
#endif
}

// A table position clamped into [0, top]; a NaN goes to the top.
inline float tablePosition(float q, float top) {
    // Limits the value before it is cast to int, where a NaN or an oversized float would be
    // undefined. Callers pass 256 as top, so reading entry j + 1 reaches at most 257, the last of
    // the 258 entries.
    return q >= 0.0f ? (q < top ? q : top) : (q < 0.0f ? 0.0f : top);
}

// Carries the same member names as Compressor2Options, so runSegment can take either one. Here
// each test is a compile-time constant and the branches not taken drop out of the loop.
template <bool Exp, bool Att, bool Rel, int Fb, bool Reset, bool Peak, bool Gate, bool Cap>
struct Fixed {
    static constexpr bool exponential = Exp, attackLimit = Att, releaseLimit = Rel;
    static constexpr int feedback = Fb;
    static constexpr bool velocityReset = Reset, peak = Peak, gate = Gate, cap = Cap;
};

// Coefficients of one call, copied to locals.
struct Coefficients {
    // Filled by beginGain. The level steps, attackCeiling and releaseFloor are combined there from
    // several members; most of the others are plain copies.
    float levelFloor, tableScale, attackLevelStep, attackDecay, releaseLevelStep, releaseDecay;
    float gateSmoothing, gateStop, gateSlope, fallAsymmetry, velocityAsymmetry, detectorCeiling;
    float feedbackMix, attackCeiling, attackOilEffect, attackOilRise, releaseFloor, releaseOilEffect,
        releaseOilRise, exponentialSlope, exponentialOffset, windowRange, windowRangeInverse;
    // Both point into the compressor's own tables, so prepareBlock must not rebuild them while a
    // segment runs.
    const float* gainTable;
    const float* decayPower;
};

// Samples from .. to - 1 of one segment; `o` holds the options.
template <class O>
void runSegment(const O& o, const Coefficients& k, Compressor2State& st, const float* x, const float* m,
                float* out, int from, int to) {
    // The state is worked on in locals and written back at the end. Two segments in a row
    // therefore give the same values as one long segment, which is what allows runSplit to stop at
    // the commit index.
    float D = st.level, v = st.velocity, B = st.releaseOil, A = st.attackOil, w = st.gateLevel,
          g = st.curveGain, C = st.heldGain;
    for (int i = from; i < to; ++i) {
        // a. Detector input, capped after the present gain, and feedback.
        float n = x[i];
        if (o.cap) {
            // g * n predicts the output with the last sample's gain. With g = 0.5, n = 40000 and a
            // ceiling of 10000, y is 20000 and n is halved, so g * n lands on about 10000. The
            // lower bound of 1 keeps the reciprocal away from zero.
            const float y = std::max(g * n, 1.0f);
            n = n * std::min(y, k.detectorCeiling) * fastReciprocal(y);
        }
        // Mixed feedback weighs the input between itself and itself after the gain: a mix of 0.5
        // with g = 0.5 gives a factor of 0.75. The gain is the previous sample's, since this one's
        // isn't known yet.
        if (o.feedback == 1) n = n * (1.0f - k.feedbackMix + k.feedbackMix * g);
        if (o.feedback == 2) n = n * g;
        // b. Release gate.
        float a = 1.0f;
        if (o.gate) {
            // The gate follows the input after cap and feedback. With a stop at 1000 and a slope
            // of 1/2000, a smoothed level of 2000 gives a = 0.5; at or below 1000 it is 0 and the
            // level can't fall.
            w = k.gateSmoothing * w + (1.0f - k.gateSmoothing) * n;
            a = std::min(1.0f, std::max(0.0f, w - k.gateStop) * k.gateSlope);
        }
        // c. Difference.
        float e = n - D;
        // A negative difference is divided by the peak mode: at 2, fallAsymmetry is 0.5 and e =
        // -100 becomes -50. Rising differences pass unchanged.
        if (o.peak) e = e - k.fallAsymmetry * std::min(0.0f, e);
        // d. Release decay, exponential with the level.
        float p = k.releaseDecay;
        float r2 = 1.0f;
        if (o.exponential) {
            // r compares the level with the threshold: 1 at the threshold, and more above it. For
            // an exponential setting of 0.5 and a level of 3 times the threshold, r = 3 / (1.5 +
            // 0.5) = 1.5.
            const float r = D * fastReciprocal(k.exponentialSlope * D + k.exponentialOffset);
            const float at = tablePosition(r, 256.0f);
            const int j = static_cast<int>(at);
            const float f = at - static_cast<float>(j);
            // r serves as an exponent: the table holds whole powers of releaseDecay, and a
            // position of 1.5 reads the mean of the first and second power. The position is
            // limited, while r * r below uses the unlimited r.
            p = (1.0f - f) * k.decayPower[j] + f * k.decayPower[j + 1];
            r2 = r * r;
        }
        // e. Velocity.
        if (o.velocityReset && e > 0.0f) v = std::max(v, 0.0f);
        // Only one of the two terms is nonzero, so rising and falling velocities decay at their
        // own rates. With 0 as the first argument, std::max and std::min return 0 for a NaN
        // velocity, so it isn't carried on; keep that argument order.
        const float W = k.attackDecay * std::max(0.0f, v) + p * std::min(0.0f, v);
        v = e + W;
        // The carried velocity's falling part is divided by the peak mode, then a falling sum is
        // multiplied by it. When difference and carried velocity both fall, the two cancel and the
        // release keeps its speed; the weighting shows when their signs differ, where the result
        // leans towards the larger of the two influences it favours, the rise.
        if (o.peak) {
            v = v - k.fallAsymmetry * std::min(0.0f, W);
            v = v - k.velocityAsymmetry * std::min(0.0f, v);
        }
        // f. Speed limits and their oil temperatures.
        const float inverseD = fastReciprocal(D);
        // Both bounds are proportional to the level, so they limit relative speed. With the attack
        // step multiplied back in, the level can rise by at most attackCoef * attackSpeedLimit of
        // itself per sample, widened by the oil term. vc is kept apart from v because the oils
        // need the amount that was cut off.
        if (o.attackLimit || o.releaseLimit) {
            float vc = v;
            if (o.attackLimit) vc = std::min(k.attackCeiling * D * (1.0f + k.attackOilEffect * A), vc);
            if (o.releaseLimit) vc = std::max(k.releaseFloor * D * (1.0f + k.releaseOilEffect * B), vc);
            // A moves towards the velocity cut off, relative to the level. The inner max keeps it
            // from decaying by itself, and the outer bound of 0.01 * v lowers it as the rise
            // slows, down to 0 once the velocity is no longer positive. The bound above used the
            // old A, so a change in it acts from the next sample.
            if (o.attackLimit)
                A = std::min(std::max(A, (1.0f - k.attackOilRise) * A +
                                             k.attackOilRise * std::max(0.0f, v - vc) * inverseD),
                             std::max(0.0f, 0.01f * v));
            // The mirror image for falling velocities: vc - v is what the release bound took away,
            // and the cap uses -0.01 * v, so any rise empties B.
            if (o.releaseLimit)
                B = std::min(std::max(B, (1.0f - k.releaseOilRise) * B +
                                             k.releaseOilRise * std::max(0.0f, vc - v) * inverseD),
                             std::max(0.0f, -0.01f * v));
            // The limited value is also the velocity carried into the next sample, so the part
            // that was cut off lives on in the oils alone.
            v = vc;
        }
        // h. Curve gain from the level before this sample's step.
        const float q = tablePosition(k.tableScale * inverseD, 256.0f);
        // The position is tableScale over the level: at 4 times the threshold it is 16, and with
        // ratio 4 and no knee the gain there is 0.25^0.75, about 0.35. The position was never
        // negative after the clamp, so the cast rounds down.
        const int j = static_cast<int>(q);
        const float f = q - static_cast<float>(j);
        // g. Level; a NaN level falls to the floor.
        float fall = k.releaseLevelStep * m[i];
        // Modulation, gate and exponential factor scale the falling step alone; a rising level
        // ignores them. A gate factor of 0 holds the level where it is.
        if (o.gate) fall = fall * a;
        if (o.exponential) fall = fall * r2;
        // At most one of the two velocity terms is nonzero, so this is either an attack step or a
        // release step.
        D = D + k.attackLevelStep * std::max(0.0f, v) + fall * std::min(0.0f, v);
        // Written as a comparison with the floor as the fallback, since a comparison with NaN is
        // false. std::max(D, floor) would return the NaN.
        D = D > k.levelFloor ? D : k.levelFloor;
        g = (1.0f - f) * k.gainTable[j] + f * k.gainTable[j + 1];
        // i. Window.
        C = std::max(k.windowRangeInverse * g, std::min(k.windowRange * g, C));
        // C moves only when g leaves the range C / range to C * range. With a range of 2 and C =
        // 0.5, any g from 0.25 to 1 leaves C alone; g = 0.2 pulls it to 0.4 and the output to 0.8.
        // A range of 1 makes C equal g.
        out[i] = std::min(1.0f, k.windowRange * C);
    }
    // Positional, in the member order of Compressor2State: the release oil B comes before the
    // attack oil A.
    st = {D, v, B, A, w, g, C};
}

using SegmentFn = void (*)(const Compressor2Options&, const Coefficients&, Compressor2State&, const float*,
                           const float*, float*, int, int);

// I = ((((((exp 2 + att) 2 + rel) 3 + fb) 2 + reset) 2 + peak) 2 + gate) 2 + cap
template <int I>
using FixedOf = Fixed<(I / 192) % 2 != 0, (I / 96) % 2 != 0, (I / 48) % 2 != 0, (I / 16) % 3,
                      (I / 8) % 2 != 0, (I / 4) % 2 != 0, (I / 2) % 2 != 0, I % 2 != 0>;

template <int I>
void fixedSegment(const Compressor2Options&, const Coefficients& k, Compressor2State& st, const float* x,
                  const float* m, float* out, int from, int to) {
    runSegment(FixedOf<I>{}, k, st, x, m, out, from, to);
}

// The options are tested inside the loop here; it gives the single loop that the specialised ones
// can be compared with.
void genericSegment(const Compressor2Options& o, const Coefficients& k, Compressor2State& st, const float* x,
                    const float* m, float* out, int from, int to) {
    runSegment(o, k, st, x, m, out, from, to);
}

#if defined(__SSE2__)
// Up to 4 V band compressors with the same options, one per SSE lane, V
// vectors of four stepped together (their chains are independent, so the
// processor overlaps them): each lane the operations of runSegment in its
// order (vmax and vmin are std::max and std::min; the reciprocal estimate
// is the same instruction lane by lane), so each lane gives the loop's
// bits.  Lanes past `count` repeat lane 0 and store nothing.
struct LaneCoefficients {
    // runLanes fills these by position, so the order here and in its initialiser list must change
    // together.
    __m128 levelFloor, tableScale, attackLevelStep, attackDecay, releaseLevelStep, releaseDecay;
    __m128 gateSmoothing, gateStop, gateSlope, fallAsymmetry, velocityAsymmetry, detectorCeiling;
    __m128 feedbackMix, attackCeiling, attackOilEffect, attackOilRise, releaseFloor, releaseOilEffect,
        releaseOilRise, exponentialSlope, exponentialOffset, windowRange, windowRangeInverse;
};

// The state of four lanes.
struct LaneState {
    // As in runSegment, B before A. The starting position -1 can't equal a clamped table position,
    // so the first sample loads its table pairs.
    __m128 D, v, B, A, w, g, C;
    // The gain table's pairs t[j], t[j + 1] at the last sample's positions j.
    __m128i j = _mm_set1_epi32(-1);
    __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
};

// tablePosition lane by lane.
inline __m128 vtablePosition(__m128 q, __m128 top) {
    // _mm_min_ps returns its second operand for a NaN, so top must stand second. The comparison is
    // false for a NaN, so the mask leaves that top in place, and a negative position is cleared to
    // 0.
    return _mm_andnot_ps(_mm_cmplt_ps(q, _mm_setzero_ps()), _mm_min_ps(q, top));
}
// (1 - f) t[j] + f t[j + 1] with each lane's table.
// Each lane loads its pair t[j], t[j + 1] at once.
inline void vpairs(const float* const* t, __m128i j, __m128& lo, __m128& hi) {
    // The positions go through memory because each lane reads from its own table. A position of at
    // most 256 keeps the two-float load inside the table.
    alignas(16) int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), j);
    const auto pair = [&](int l) {
        return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(t[l] + at[l]));
    };
    const __m128 p01 = _mm_unpacklo_ps(pair(0), pair(1));  // t0[j0] t1[j1] t0[j0+1] t1[j1+1]
    const __m128 p23 = _mm_unpacklo_ps(pair(2), pair(3));
    // p01 and p23 hold the t[j] values in their low halves and the t[j + 1] values in their high
    // halves. _mm_movehl_ps puts its second operand's half first, hence the swapped arguments on
    // the next line.
    lo = _mm_movelh_ps(p01, p23);
    hi = _mm_movehl_ps(p23, p01);
}
// Used for the decay powers, whose positions are looked up anew for each sample. The gain table's
// pairs are cached in LaneState instead.
inline __m128 vinterpolate(const float* const* t, __m128i j, __m128 f, __m128 one) {
    __m128 lo, hi;
    vpairs(t, j, lo, hi);
    return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, f), lo), _mm_mul_ps(f, hi));
}

// One sample of four lanes: runSegment's steps a to i.
template <class O>
[[gnu::always_inline]] inline __m128 laneStep(const O& o, const LaneCoefficients& c, LaneState& s, __m128 n,
                                              __m128 mi, const float* const* gainTable,
                                              const float* const* decayPower) {
    // The order of the operations, including how sums and products are grouped, has to follow
    // runSegment exactly. A regrouping that is equal on paper can round differently and break the
    // bit-for-bit match.
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps(), top = _mm_set1_ps(256.0f);
    // a. Detector input, capped after the present gain, and feedback.
    if (o.cap) {
        const __m128 y = vmax(_mm_mul_ps(s.g, n), one);
        n = _mm_mul_ps(_mm_mul_ps(n, vmin(y, c.detectorCeiling)), _mm_rcp_ps(y));
    }
    if (o.feedback == 1)
        n = _mm_mul_ps(n, _mm_add_ps(_mm_sub_ps(one, c.feedbackMix), _mm_mul_ps(c.feedbackMix, s.g)));
    if (o.feedback == 2) n = _mm_mul_ps(n, s.g);
    // b. Release gate.
    __m128 a = one;
    if (o.gate) {
        s.w = _mm_add_ps(_mm_mul_ps(c.gateSmoothing, s.w), _mm_mul_ps(_mm_sub_ps(one, c.gateSmoothing), n));
        a = vmin(one, _mm_mul_ps(vmax(zero, _mm_sub_ps(s.w, c.gateStop)), c.gateSlope));
    }
    // c. Difference.
    __m128 e = _mm_sub_ps(n, s.D);
    if (o.peak) e = _mm_sub_ps(e, _mm_mul_ps(c.fallAsymmetry, vmin(zero, e)));
    // d. Release decay, exponential with the level.
    __m128 p = c.releaseDecay;
    __m128 r2 = one;
    if (o.exponential) {
        const __m128 r =
            _mm_mul_ps(s.D, _mm_rcp_ps(_mm_add_ps(_mm_mul_ps(c.exponentialSlope, s.D), c.exponentialOffset)));
        const __m128 at = vtablePosition(r, top);
        // Truncates as the scalar cast does; after vtablePosition the lanes lie between 0 and 256,
        // so this rounds down.
        const __m128i j = _mm_cvttps_epi32(at);
        const __m128 f = _mm_sub_ps(at, _mm_cvtepi32_ps(j));
        p = vinterpolate(decayPower, j, f, one);
        r2 = _mm_mul_ps(r, r);
    }
    // e. Velocity.
    __m128 v = s.v;
    // A single branch can't serve four lanes, so both outcomes are computed and the comparison
    // mask chooses per lane. A lane whose e is NaN keeps its velocity, as the scalar test does.
    if (o.velocityReset) v = pick(_mm_cmpgt_ps(e, zero), vmax(v, zero), v);
    const __m128 W = _mm_add_ps(_mm_mul_ps(c.attackDecay, vmax(zero, v)), _mm_mul_ps(p, vmin(zero, v)));
    v = _mm_add_ps(e, W);
    if (o.peak) {
        v = _mm_sub_ps(v, _mm_mul_ps(c.fallAsymmetry, vmin(zero, W)));
        v = _mm_sub_ps(v, _mm_mul_ps(c.velocityAsymmetry, vmin(zero, v)));
    }
    // f. Speed limits and their oil temperatures.
    const __m128 inverseD = _mm_rcp_ps(s.D);
    // These are branches on the options, not on lane values, which is why a group may hold only
    // compressors with equal options.
    if (o.attackLimit || o.releaseLimit) {
        __m128 vc = v;
        if (o.attackLimit)
            vc = vmin(_mm_mul_ps(_mm_mul_ps(c.attackCeiling, s.D),
                                 _mm_add_ps(one, _mm_mul_ps(c.attackOilEffect, s.A))),
                      vc);
        if (o.releaseLimit)
            vc = vmax(_mm_mul_ps(_mm_mul_ps(c.releaseFloor, s.D),
                                 _mm_add_ps(one, _mm_mul_ps(c.releaseOilEffect, s.B))),
                      vc);
        if (o.attackLimit)
            s.A = vmin(
                vmax(s.A, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, c.attackOilRise), s.A),
                                     _mm_mul_ps(_mm_mul_ps(c.attackOilRise, vmax(zero, _mm_sub_ps(v, vc))),
                                                inverseD))),
                vmax(zero, _mm_mul_ps(_mm_set1_ps(0.01f), v)));
        if (o.releaseLimit)
            s.B = vmin(
                vmax(s.B, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, c.releaseOilRise), s.B),
                                     _mm_mul_ps(_mm_mul_ps(c.releaseOilRise, vmax(zero, _mm_sub_ps(vc, v))),
                                                inverseD))),
                vmax(zero, _mm_mul_ps(_mm_set1_ps(-0.01f), v)));
        v = vc;
    }
    s.v = v;
    // h. Curve gain from the level before this sample's step.
    const __m128 q = vtablePosition(_mm_mul_ps(c.tableScale, inverseD), top);
    const __m128i j = _mm_cvttps_epi32(q);
    const __m128 f = _mm_sub_ps(q, _mm_cvtepi32_ps(j));
    // g. Level; a NaN level falls to the floor.
    __m128 fall = _mm_mul_ps(c.releaseLevelStep, mi);
    if (o.gate) fall = _mm_mul_ps(fall, a);
    if (o.exponential) fall = _mm_mul_ps(fall, r2);
    s.D = _mm_add_ps(_mm_add_ps(s.D, _mm_mul_ps(c.attackLevelStep, vmax(zero, v))),
                     _mm_mul_ps(fall, vmin(zero, v)));
    // The floor must be the second operand, because _mm_max_ps returns that one when a value is
    // NaN. This matches the scalar comparison.
    s.D = _mm_max_ps(s.D, c.levelFloor);  // D > floor ? D : floor
    // The level moves little from sample to sample: the pairs are loaded
    // again only where a position changed, off the recursion's path.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(j, s.j)) != 0xffff) {
        // One changed lane reloads all four pairs, which gives the unchanged lanes the same values
        // again. The cache is valid only with the tables it was filled from, so each run starts
        // with a new LaneState.
        s.j = j;
        vpairs(gainTable, j, s.lo, s.hi);
    }
    s.g = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, f), s.lo), _mm_mul_ps(f, s.hi));
    // i. Window.
    s.C = vmax(_mm_mul_ps(c.windowRangeInverse, s.g), vmin(_mm_mul_ps(c.windowRange, s.g), s.C));
    return vmin(one, _mm_mul_ps(c.windowRange, s.C));
}

// Gathers separate compressors into lanes, steps them through the same samples and scatters
// outputs and states back. The modulation is shared by all lanes; coefficients, tables and inputs
// are each lane's own.
template <int V, class O>
void runLanes(const O& o, const Coefficients* ks, Compressor2State* sts, const float* const* xs,
              const float* m, float* const* outs, int count, int from, int to) {
    constexpr int kLanes = 4 * V;
    const Coefficients* k[kLanes];
    const Compressor2State* s[kLanes];
    const float* x[kLanes];
    const float* gainTable[kLanes];
    const float* decayPower[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        // Gives unused lanes valid pointers: with three compressors in four lanes, the last lane
        // reads the first one's data again.
        const int b = l < count ? l : 0;
        k[l] = &ks[b];
        s[l] = &sts[b];
        x[l] = xs[b];
        gainTable[l] = ks[b].gainTable;
        decayPower[l] = ks[b].decayPower;
    }
    LaneCoefficients c[V];
    LaneState st[V];
    for (int u = 0; u < V; ++u) {
        // The four consecutive lanes that make up vector u; the macro reads one coefficient of
        // each into one vector.
        const Coefficients* const* const q = k + 4 * u;
#define BREVANT_LANES(field) _mm_setr_ps(q[0]->field, q[1]->field, q[2]->field, q[3]->field)
        c[u] = {
            BREVANT_LANES(levelFloor),     BREVANT_LANES(tableScale),        BREVANT_LANES(attackLevelStep),
            BREVANT_LANES(attackDecay),    BREVANT_LANES(releaseLevelStep),  BREVANT_LANES(releaseDecay),
            BREVANT_LANES(gateSmoothing),  BREVANT_LANES(gateStop),          BREVANT_LANES(gateSlope),
            BREVANT_LANES(fallAsymmetry),  BREVANT_LANES(velocityAsymmetry), BREVANT_LANES(detectorCeiling),
            BREVANT_LANES(feedbackMix),    BREVANT_LANES(attackCeiling),     BREVANT_LANES(attackOilEffect),
            BREVANT_LANES(attackOilRise),  BREVANT_LANES(releaseFloor),      BREVANT_LANES(releaseOilEffect),
            BREVANT_LANES(releaseOilRise), BREVANT_LANES(exponentialSlope),  BREVANT_LANES(exponentialOffset),
            BREVANT_LANES(windowRange),    BREVANT_LANES(windowRangeInverse)};
#undef BREVANT_LANES
        const Compressor2State* const* const r = s + 4 * u;
#define BREVANT_STATE(field) _mm_setr_ps(r[0]->field, r[1]->field, r[2]->field, r[3]->field)
        // The list stops after the seven state values, so j, lo and hi take their defaults and the
        // first sample loads the table pairs.
        st[u] = {BREVANT_STATE(level),     BREVANT_STATE(velocity),  BREVANT_STATE(releaseOil),
                 BREVANT_STATE(attackOil), BREVANT_STATE(gateLevel), BREVANT_STATE(curveGain),
                 BREVANT_STATE(heldGain)};
#undef BREVANT_STATE
    }
    for (int i = from; i < to; ++i) {
        const __m128 mi = _mm_set1_ps(m[i]);
        alignas(16) float out[kLanes];
#pragma GCC unroll 2
        // Each vector depends on its own previous sample only, so the two can overlap within one
        // sample. The samples themselves have to stay in order.
        for (int u = 0; u < V; ++u) {
            const float* const* const xu = x + 4 * u;
            const __m128 n = _mm_setr_ps(xu[0][i], xu[1][i], xu[2][i], xu[3][i]);
            _mm_store_ps(out + 4 * u, laneStep(o, c[u], st[u], n, mi, gainTable + 4 * u, decayPower + 4 * u));
        }
        // Stops at count, so the repeated lanes write nothing.
        for (int l = 0; l < count; ++l) outs[l][i] = out[l];
    }
    // One row per state value and one column per lane; the rows must keep the member order, since
    // the loop below reads column l as one complete state.
    alignas(16) float lanes[7][kLanes];
    for (int u = 0; u < V; ++u) {
        _mm_store_ps(lanes[0] + 4 * u, st[u].D);
        _mm_store_ps(lanes[1] + 4 * u, st[u].v);
        _mm_store_ps(lanes[2] + 4 * u, st[u].B);
        _mm_store_ps(lanes[3] + 4 * u, st[u].A);
        _mm_store_ps(lanes[4] + 4 * u, st[u].w);
        _mm_store_ps(lanes[5] + 4 * u, st[u].g);
        _mm_store_ps(lanes[6] + 4 * u, st[u].C);
    }
    for (int l = 0; l < count; ++l)
        sts[l] = {lanes[0][l], lanes[1][l], lanes[2][l], lanes[3][l], lanes[4][l], lanes[5][l], lanes[6][l]};
}

using LanesFn = void (*)(const Compressor2Options&, const Coefficients*, Compressor2State*,
                         const float* const*, const float*, float* const*, int, int, int);

// Wraps runLanes in the LanesFn signature so that it can share a table with the fixed versions.
template <int V>
void genericLanes(const Compressor2Options& o, const Coefficients* ks, Compressor2State* sts,
                  const float* const* xs, const float* m, float* const* outs, int count, int from, int to) {
    runLanes<V>(o, ks, sts, xs, m, outs, count, from, to);
}

template <int V, int I>
void fixedLanes(const Compressor2Options&, const Coefficients* ks, Compressor2State* sts,
                const float* const* xs, const float* m, float* const* outs, int count, int from, int to) {
    runLanes<V>(FixedOf<I>{}, ks, sts, xs, m, outs, count, from, to);
}

// Lanes with the options as constants for the loops without exponential
// release, speed limits and peak mode (the first 48 but those with peak);
// the others test the options inside.
constexpr int kFixedLanes = 48;
// Below 48 the exponential release and both speed limits are off, as their weights in the index
// are 192, 96 and 48. The second test drops peak mode, which leaves 24 fixed loops: three feedback
// kinds times two each for velocity reset, gate and cap.
constexpr bool fixedLanesFor(int i) {
    return i < kFixedLanes && (i / 4) % 2 == 0;
}

// Indices with peak mode hold the generic loop, so the table can be read at any index below 48.
template <int V, int... I>
constexpr std::array<LanesFn, sizeof...(I)> makeLanes(std::integer_sequence<int, I...>) {
    return {(fixedLanesFor(I) ? &fixedLanes<V, I> : &genericLanes<V>)...};
}

// The range test comes before the table read, because indices go up to 383 and the table ends at
// 47.
template <int V>
LanesFn lanesFor(const Compressor2Options& o) {
    static constexpr auto kTable = makeLanes<V>(std::make_integer_sequence<int, kFixedLanes>{});
    const int i = o.index();
    return fixedLanesFor(i) ? kTable[static_cast<size_t>(i)] : &genericLanes<V>;
}

#if defined(BREVANT_WIDE_LANES)
// Five to eight band compressors in the lanes of one vector of eight
// (processors with AVX2): laneStep's operations lane for lane, samples
// moving four at a time through the transposes of wide_lanes.h.
using V8 = __m256;

// Filled by position in runWide, in the same order as LaneCoefficients.
struct WideCoefficients {
    V8 levelFloor, tableScale, attackLevelStep, attackDecay, releaseLevelStep, releaseDecay;
    V8 gateSmoothing, gateStop, gateSlope, fallAsymmetry, velocityAsymmetry, detectorCeiling;
    V8 feedbackMix, attackCeiling, attackOilEffect, attackOilRise, releaseFloor, releaseOilEffect,
        releaseOilRise, exponentialSlope, exponentialOffset, windowRange, windowRangeInverse;
};

// Has no default values, unlike LaneState, so whoever creates one must set j to -1 to force the
// first table load.
struct WideState {
    V8 D, v, B, A, w, g, C;
    __m256i j;  // as LaneState's
    V8 lo, hi;
};

// The operands are swapped on purpose: the instruction returns its second one when the values are
// equal or one is NaN, and std::max(a, b) returns a in those cases.
BREVANT_WIDE V8 wmax(V8 a, V8 b) {
    return _mm256_max_ps(b, a);
}
// Swapped for the same reason, to match std::min(a, b).
BREVANT_WIDE V8 wmin(V8 a, V8 b) {
    return _mm256_min_ps(b, a);
}
// The ordered comparison is false for a NaN, so the top that the minimum returned for it stays.
BREVANT_WIDE V8 wtablePosition(V8 q, V8 top) {
    return _mm256_andnot_ps(_mm256_cmp_ps(q, _mm256_setzero_ps(), _CMP_LT_OQ), _mm256_min_ps(q, top));
}
// vinterpolate in eight lanes.
BREVANT_WIDE void wpairs(const float* const* t, __m256i j, V8& lo, V8& hi) {
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), j);
    // A lambda is a function of its own, so it carries the AVX2 target itself and can then be
    // inlined into its AVX2 caller.
    const auto pairs = [&](int a, int b) __attribute__((target("avx2"), always_inline)) {
        return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(t[a] + at[a])),
                            reinterpret_cast<const __m64*>(t[b] + at[b]));
    };
    // Lanes 0, 1, 4, 5 and 2, 3, 6, 7: t[j] t[j + 1] each.
    const V8 p0 = _mm256_insertf128_ps(_mm256_castps128_ps256(pairs(0, 1)), pairs(4, 5), 1);
    const V8 p1 = _mm256_insertf128_ps(_mm256_castps128_ps256(pairs(2, 3)), pairs(6, 7), 1);
    // The shuffle works within each half of the vector, which is why the pairs were grouped as 0,
    // 1, 4, 5 and 2, 3, 6, 7: the results come out in lane order. Even elements are the t[j]
    // values, odd ones the t[j + 1] values.
    lo = _mm256_shuffle_ps(p0, p1, _MM_SHUFFLE(2, 0, 2, 0));
    hi = _mm256_shuffle_ps(p0, p1, _MM_SHUFFLE(3, 1, 3, 1));
}
BREVANT_WIDE V8 winterpolate(const float* const* t, __m256i j, V8 f, V8 one) {
    V8 lo, hi;
    wpairs(t, j, lo, hi);
    return _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, f), lo), _mm256_mul_ps(f, hi));
}

// laneStep in eight lanes.
template <class O>
BREVANT_WIDE V8 wideStep(const O& o, const WideCoefficients& c, WideState& s, V8 n, V8 mi,
                         const float* const* gainTable, const float* const* decayPower) {
    // Any change to a step has to be made in runSegment, laneStep and here alike, or the result
    // would depend on how many compressors run together.
    const V8 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps(), top = _mm256_set1_ps(256.0f);
    if (o.cap) {
        const V8 y = wmax(_mm256_mul_ps(s.g, n), one);
        n = _mm256_mul_ps(_mm256_mul_ps(n, wmin(y, c.detectorCeiling)), _mm256_rcp_ps(y));
    }
    if (o.feedback == 1)
        n = _mm256_mul_ps(
            n, _mm256_add_ps(_mm256_sub_ps(one, c.feedbackMix), _mm256_mul_ps(c.feedbackMix, s.g)));
    if (o.feedback == 2) n = _mm256_mul_ps(n, s.g);
    V8 a = one;
    if (o.gate) {
        s.w = _mm256_add_ps(_mm256_mul_ps(c.gateSmoothing, s.w),
                            _mm256_mul_ps(_mm256_sub_ps(one, c.gateSmoothing), n));
        a = wmin(one, _mm256_mul_ps(wmax(zero, _mm256_sub_ps(s.w, c.gateStop)), c.gateSlope));
    }
    V8 e = _mm256_sub_ps(n, s.D);
    if (o.peak) e = _mm256_sub_ps(e, _mm256_mul_ps(c.fallAsymmetry, wmin(zero, e)));
    V8 p = c.releaseDecay;
    V8 r2 = one;
    if (o.exponential) {
        const V8 r = _mm256_mul_ps(
            s.D, _mm256_rcp_ps(_mm256_add_ps(_mm256_mul_ps(c.exponentialSlope, s.D), c.exponentialOffset)));
        const V8 at = wtablePosition(r, top);
        const __m256i j = _mm256_cvttps_epi32(at);
        const V8 f = _mm256_sub_ps(at, _mm256_cvtepi32_ps(j));
        p = winterpolate(decayPower, j, f, one);
        r2 = _mm256_mul_ps(r, r);
    }
    V8 v = s.v;
    // Takes the second value where the mask is set, so the velocity is raised to 0 only in lanes
    // whose difference is positive.
    if (o.velocityReset) v = _mm256_blendv_ps(v, wmax(v, zero), _mm256_cmp_ps(e, zero, _CMP_GT_OQ));
    const V8 W = _mm256_add_ps(_mm256_mul_ps(c.attackDecay, wmax(zero, v)), _mm256_mul_ps(p, wmin(zero, v)));
    v = _mm256_add_ps(e, W);
    if (o.peak) {
        v = _mm256_sub_ps(v, _mm256_mul_ps(c.fallAsymmetry, wmin(zero, W)));
        v = _mm256_sub_ps(v, _mm256_mul_ps(c.velocityAsymmetry, wmin(zero, v)));
    }
    const V8 inverseD = _mm256_rcp_ps(s.D);
    if (o.attackLimit || o.releaseLimit) {
        V8 vc = v;
        if (o.attackLimit)
            vc = wmin(_mm256_mul_ps(_mm256_mul_ps(c.attackCeiling, s.D),
                                    _mm256_add_ps(one, _mm256_mul_ps(c.attackOilEffect, s.A))),
                      vc);
        if (o.releaseLimit)
            vc = wmax(_mm256_mul_ps(_mm256_mul_ps(c.releaseFloor, s.D),
                                    _mm256_add_ps(one, _mm256_mul_ps(c.releaseOilEffect, s.B))),
                      vc);
        if (o.attackLimit)
            s.A = wmin(wmax(s.A, _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, c.attackOilRise), s.A),
                                               _mm256_mul_ps(_mm256_mul_ps(c.attackOilRise,
                                                                           wmax(zero, _mm256_sub_ps(v, vc))),
                                                             inverseD))),
                       wmax(zero, _mm256_mul_ps(_mm256_set1_ps(0.01f), v)));
        if (o.releaseLimit)
            s.B = wmin(wmax(s.B, _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, c.releaseOilRise), s.B),
                                               _mm256_mul_ps(_mm256_mul_ps(c.releaseOilRise,
                                                                           wmax(zero, _mm256_sub_ps(vc, v))),
                                                             inverseD))),
                       wmax(zero, _mm256_mul_ps(_mm256_set1_ps(-0.01f), v)));
        v = vc;
    }
    s.v = v;
    const V8 q = wtablePosition(_mm256_mul_ps(c.tableScale, inverseD), top);
    const __m256i j = _mm256_cvttps_epi32(q);
    const V8 f = _mm256_sub_ps(q, _mm256_cvtepi32_ps(j));
    V8 fall = _mm256_mul_ps(c.releaseLevelStep, mi);
    if (o.gate) fall = _mm256_mul_ps(fall, a);
    if (o.exponential) fall = _mm256_mul_ps(fall, r2);
    s.D = _mm256_add_ps(_mm256_add_ps(s.D, _mm256_mul_ps(c.attackLevelStep, wmax(zero, v))),
                        _mm256_mul_ps(fall, wmin(zero, v)));
    // Floor second again, so that a NaN level falls to it.
    s.D = _mm256_max_ps(s.D, c.levelFloor);
    // The byte mask has 32 bits here, so -1 means that all lanes kept their position.
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(j, s.j)) != -1) {
        s.j = j;
        wpairs(gainTable, j, s.lo, s.hi);
    }
    s.g = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, f), s.lo), _mm256_mul_ps(f, s.hi));
    s.C = wmax(_mm256_mul_ps(c.windowRangeInverse, s.g), wmin(_mm256_mul_ps(c.windowRange, s.g), s.C));
    return wmin(one, _mm256_mul_ps(c.windowRange, s.C));
}

template <class O>
__attribute__((target("avx2"))) void runWide(const O& o, const Coefficients* ks, Compressor2State* sts,
                                             const float* const* xs, const float* m, float* const* outs,
                                             int count, int from, int to) {
    const Coefficients* k[8];
    const Compressor2State* s[8];
    const float* x[8];
    const float* gainTable[8];
    const float* decayPower[8];
    for (int l = 0; l < 8; ++l) {
        // Unused lanes repeat lane 0, as in runLanes, and are dropped when outputs and states are
        // stored.
        const int b = l < count ? l : 0;
        k[l] = &ks[b];
        s[l] = &sts[b];
        x[l] = xs[b];
        gainTable[l] = ks[b].gainTable;
        decayPower[l] = ks[b].decayPower;
    }
#define BREVANT_LANES(field)                                                                     \
    _mm256_setr_ps(k[0]->field, k[1]->field, k[2]->field, k[3]->field, k[4]->field, k[5]->field, \
                   k[6]->field, k[7]->field)
    const WideCoefficients c = {
        BREVANT_LANES(levelFloor),     BREVANT_LANES(tableScale),        BREVANT_LANES(attackLevelStep),
        BREVANT_LANES(attackDecay),    BREVANT_LANES(releaseLevelStep),  BREVANT_LANES(releaseDecay),
        BREVANT_LANES(gateSmoothing),  BREVANT_LANES(gateStop),          BREVANT_LANES(gateSlope),
        BREVANT_LANES(fallAsymmetry),  BREVANT_LANES(velocityAsymmetry), BREVANT_LANES(detectorCeiling),
        BREVANT_LANES(feedbackMix),    BREVANT_LANES(attackCeiling),     BREVANT_LANES(attackOilEffect),
        BREVANT_LANES(attackOilRise),  BREVANT_LANES(releaseFloor),      BREVANT_LANES(releaseOilEffect),
        BREVANT_LANES(releaseOilRise), BREVANT_LANES(exponentialSlope),  BREVANT_LANES(exponentialOffset),
        BREVANT_LANES(windowRange),    BREVANT_LANES(windowRangeInverse)};
#undef BREVANT_LANES
#define BREVANT_STATE(field)                                                                     \
    _mm256_setr_ps(s[0]->field, s[1]->field, s[2]->field, s[3]->field, s[4]->field, s[5]->field, \
                   s[6]->field, s[7]->field)
    // The -1 forces the table load at the first sample; lo and hi are overwritten by it before
    // use.
    WideState st = {BREVANT_STATE(level),     BREVANT_STATE(velocity),  BREVANT_STATE(releaseOil),
                    BREVANT_STATE(attackOil), BREVANT_STATE(gateLevel), BREVANT_STATE(curveGain),
                    BREVANT_STATE(heldGain),  _mm256_set1_epi32(-1),    _mm256_setzero_ps(),
                    _mm256_setzero_ps()};
#undef BREVANT_STATE
    int i = from;
    // Loading and storing work on four samples at once, while the steps still run one sample after
    // the other because each needs the state before it. Ten samples take two rounds here and two
    // single steps below.
    for (; i + 4 <= to; i += 4) {
        V8 n[4], y[4];
        wideLoad4(x, i, n);
        for (int t = 0; t < 4; ++t)
            y[t] = wideStep(o, c, st, n[t], _mm256_set1_ps(m[i + t]), gainTable, decayPower);
        __m128 out[8];
        wideUnload4(y, out);
        // After the transposition out[l] holds four successive samples of lane l, so they can be
        // stored in one go.
        for (int l = 0; l < count; ++l) _mm_storeu_ps(outs[l] + i, out[l]);
    }
    // The remaining zero to three samples, gathered one by one so that nothing is read or written
    // past the end of the range.
    for (; i < to; ++i) {
        const V8 n = _mm256_setr_ps(x[0][i], x[1][i], x[2][i], x[3][i], x[4][i], x[5][i], x[6][i], x[7][i]);
        alignas(32) float out[8];
        _mm256_store_ps(out, wideStep(o, c, st, n, _mm256_set1_ps(m[i]), gainTable, decayPower));
        for (int l = 0; l < count; ++l) outs[l][i] = out[l];
    }
    alignas(32) float lanes[7][8];
    _mm256_store_ps(lanes[0], st.D);
    _mm256_store_ps(lanes[1], st.v);
    _mm256_store_ps(lanes[2], st.B);
    _mm256_store_ps(lanes[3], st.A);
    _mm256_store_ps(lanes[4], st.w);
    _mm256_store_ps(lanes[5], st.g);
    _mm256_store_ps(lanes[6], st.C);
    // Copies back the real lanes only; the repeats of lane 0 are discarded.
    for (int l = 0; l < count; ++l)
        sts[l] = {lanes[0][l], lanes[1][l], lanes[2][l], lanes[3][l], lanes[4][l], lanes[5][l], lanes[6][l]};
}

// Compiled without the AVX2 target and callable through LanesFn; the call into runWide needs a
// processor that has it.
void genericWide(const Compressor2Options& o, const Coefficients* ks, Compressor2State* sts,
                 const float* const* xs, const float* m, float* const* outs, int count, int from, int to) {
    runWide(o, ks, sts, xs, m, outs, count, from, to);
}

template <int I>
void fixedWide(const Compressor2Options&, const Coefficients* ks, Compressor2State* sts,
               const float* const* xs, const float* m, float* const* outs, int count, int from, int to) {
    runWide(FixedOf<I>{}, ks, sts, xs, m, outs, count, from, to);
}

template <int... I>
constexpr std::array<LanesFn, sizeof...(I)> makeWide(std::integer_sequence<int, I...>) {
    return {(fixedLanesFor(I) ? &fixedWide<I> : &genericWide)...};
}

// The caller checks wide_lanes_available() before using the result, since choosing a loop here
// does not test the processor.
LanesFn wideFor(const Compressor2Options& o) {
    static constexpr auto kTable = makeWide(std::make_integer_sequence<int, kFixedLanes>{});
    const int i = o.index();
    return fixedLanesFor(i) ? kTable[static_cast<size_t>(i)] : &genericWide;
}
#endif
#endif

template <int... I>
constexpr std::array<SegmentFn, sizeof...(I)> makeLoops(std::integer_sequence<int, I...>) {
    return {&fixedSegment<I>...};
}

constexpr auto kSegmentLoops = makeLoops(std::make_integer_sequence<int, Compressor2::kLoops>{});

// All seven values are tested because each one feeds the next sample, so a single NaN or infinity
// could otherwise persist across blocks.
bool finite(const Compressor2State& s) {
    return std::isfinite(s.level) && std::isfinite(s.velocity) && std::isfinite(s.releaseOil) &&
           std::isfinite(s.attackOil) && std::isfinite(s.gateLevel) && std::isfinite(s.curveGain) &&
           std::isfinite(s.heldGain);
}

}  // namespace

// Undoes index() by dividing by the weight of each option. Index 37 gives cap on, gate off, peak
// on, velocity reset off and feedback 2; index() leads from there back to 37.
Compressor2Options Compressor2Options::fromIndex(int i) {
    Compressor2Options o;
    o.cap = i % 2;
    o.gate = (i / 2) % 2;
    o.peak = (i / 4) % 2;
    o.velocityReset = (i / 8) % 2;
    o.feedback = (i / 16) % 3;
    o.releaseLimit = (i / 48) % 2;
    o.attackLimit = (i / 96) % 2;
    o.exponential = (i / 192) % 2;
    return o;
}

// Without settings or a band every option is off. The result is read from the settings at each
// call, so it must be taken while they still match the coefficients prepareBlock derived.
Compressor2Options Compressor2::options() const {
    Compressor2Options o;
    if (settings == nullptr || settings->band == nullptr) return o;
    const Compressor2BandSettings& s = *settings;
    const BandSettings& b = *s.band;
    // A negative (or NaN) exponential release is off, as the tables are.
    o.exponential = s.exponentialRelease > 0.0f;
    // A limit above 49 switches the limiter off and with it the oil memory; a NaN does the same,
    // because the comparison is false.
    o.attackLimit = s.maxAttackSpeed <= 49.0f;
    o.releaseLimit = s.maxReleaseSpeed <= 49.0f;
    // A mix within 0.001 of either end is treated as none or full, which saves the mixing
    // arithmetic in the loop.
    o.feedback = b.feedbackMix < 0.001f ? 0 : b.feedbackMix < 0.999f ? 1 : 2;
    o.velocityReset = b.mode == 0;
    o.peak = s.peakMode > 1.01f;
    o.gate = s.releaseGateStop >= 1.0f || b.gateHigh >= 1.0f;
    o.cap = b.detectorCap != 0 && b.peakCeiling < kLimiterOff;
    return o;
}

void Compressor2::compute_gain_block(const float* levels, int channel, const float* modulation, int start,
                                     int end, float scale) {
    compute_gain_block_with(options(), true, levels, channel, modulation, start, end, scale);
}

void Compressor2::compute_gain_block_generic(const float* levels, int channel, const float* modulation,
                                             int start, int end, float scale) {
    compute_gain_block_with(options(), false, levels, channel, modulation, start, end, scale);
}

namespace {

// One call's coefficients, detector input, output and start state; false
// when the call computes nothing.
bool beginGain(Compressor2& c, const float* levels, int channel, int& start, int& end, float scale,
               Coefficients& k, Compressor2State& st, const float*& x, float*& out) {
    using C2 = Compressor2;
    // A refused call touches neither outputs nor states, and the caller returns without running.
    if (levels == nullptr || channel < 0 || channel >= c.slots()) return false;
    // start and end are references, so the caller goes on with the clamped range. An end before
    // start becomes an empty range.
    start = std::clamp(start, 0, C2::kArea);
    end = std::clamp(end, start, C2::kArea);
    x = levels + static_cast<size_t>(C2::kArea) * channel;
    out = c.rawGains + static_cast<size_t>(C2::kArea) * channel;

    k.levelFloor = c.levelFloor;
    k.tableScale = c.tableScale;
    k.attackLevelStep = c.attackCoef * c.attackStep;
    k.attackDecay = c.attackDecay;
    // The scale affects the release side only; the attack step above has no share in it.
    k.releaseLevelStep = c.releaseCoef * c.releaseStep * scale;
    k.releaseDecay = c.releaseDecay;
    k.gateSmoothing = c.gateSmoothing;
    k.gateStop = c.gateStop;
    k.gateSlope = c.gateSlope;
    k.fallAsymmetry = c.fallAsymmetry;
    k.velocityAsymmetry = c.velocityAsymmetry;
    k.detectorCeiling = c.detectorCeiling;
    k.feedbackMix = c.feedbackMix;
    k.attackCeiling = c.attackSpeedLimit * c.attackStepInverse;
    k.attackOilEffect = c.attackOilEffect;
    k.attackOilRise = c.attackOilRise;
    // Negative, as falling velocities are. The scale is in the divisor here and in
    // releaseLevelStep as a factor, so it cancels: scaling the release does not move the bound on
    // the relative fall per sample, apart from the reciprocal's estimate.
    k.releaseFloor = -c.releaseSpeedLimit * fastReciprocal(c.releaseStep * scale);
    k.releaseOilEffect = c.releaseOilEffect;
    k.releaseOilRise = c.releaseOilRise;
    k.exponentialSlope = c.exponentialReleaseSlope;
    k.exponentialOffset = c.exponentialReleaseOffset;
    k.windowRange = c.windowRange;
    k.windowRangeInverse = c.windowRangeInverse;
    k.gainTable = c.gainTable;
    k.decayPower = c.decayPower;

    // Sample 0 begins a block and takes the state kept at the last commit index. Any later start
    // continues from where the previous call on this block ended.
    if (start == 0) {
        // A state that went non-finite restarts from the reset values.
        if (!finite(c.committed[channel]) || !std::isfinite(c.activity[channel])) {
            // The same values as kResetState, which is local to another source file.
            c.committed[channel] = {4096.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
            c.activity[channel] = 1.0f;
        }
        // A level far above any signal (an overflow upstream, a value far
        // out of range) held the gain near zero for minutes: with feedback
        // the release gate hears the signal after that gain and stays shut.
        // It restarts at the ceiling, at rest: the share of kLevelCeiling the
        // detector hears without the gain, or what a fed-back level of that
        // signal settles at (the geometric mean with the threshold), at
        // least 64 x the threshold (the end of the gain table).  Both grow
        // with the detector's own gain: the band mix d, twice and times the
        // weighting with a weighted detector.
        const float heard = 1.0f - heldUpTo(c.feedbackMix, 1.0f);
        float lift = 1.0f;
        if (c.settings != nullptr && c.settings->band != nullptr) {
            const BandSettings& b = *c.settings->band;
            const float d = std::fabs(b.outputGain);
            const bool weighted = b.bs1770 || b.bs1770Head || b.bs1770Bass || b.peqOn;
            // With d = 2 and a weighting peak of 1.5 the lift is 6, without weighting it is 2. The
            // test below ignores values up to 1 and non-finite ones, so the lift can raise the
            // ceiling but not lower it.
            const float g = weighted ? d * d * c.weightingPeak : d;
            if (std::isfinite(g) && g > 1.0f) lift = g;
        }
        const float open = Compressor2::kLevelCeiling * lift;
        // With full feedback and a threshold of 100 this is sqrt(2097152 * 100), about 14482, and
        // wins over 64 * 100. At a threshold of 1000 it is about 45795, and 64000 wins.
        const float fed = heard < 1.0f ? std::sqrt(open * std::max(c.threshold, 0.0f)) : 0.0f;
        const float ceiling = std::max({open * heard, fed, c.tableScale});
        Compressor2State& kept = c.committed[channel];
        if (kept.level > ceiling) {
            // Changes the committed state itself, not just the working copy. The curve and held
            // gain stay as they were and follow the lowered level from the first sample on.
            kept.level = ceiling;
            kept.velocity = 0.0f;
            kept.releaseOil = 0.0f;
            kept.attackOil = 0.0f;
            kept.gateLevel = std::min(kept.gateLevel, ceiling);
        }
        st = kept;
        // The threshold or knee may have changed since the state was kept, so the level is lifted
        // to this block's floor before the first sample takes its reciprocal.
        st.level = std::max(st.level, c.levelFloor);
    } else {
        st = c.lookahead[channel];
    }
    return true;
}

// Runs [start, end) of `count` compressors (each on its channel) through
// `run`, stopping at the commit index to keep their states there; the
// states at the end are the look-ahead states.
template <class Run>
void runSplit(Compressor2* const* comps, const int* channels, int count, const Compressor2Options& o,
              const Compressor2State* sts, const float* modulation, int start, int end, const Run& run) {
    // One index serves the whole group, so callers must make sure that all of its compressors have
    // the same one.
    const int commit = comps[0]->commitIndex;
    // sts is the array that run advances, so its values here are those right after sample at - 1.
    // The activity repeats the loop's gate formula on that state and multiplies it by that
    // sample's modulation.
    const auto store = [&](int at) {
        for (int b = 0; b < count; ++b) {
            Compressor2& c = *comps[b];
            c.committed[channels[b]] = sts[b];
            float a = 1.0f;
            if (o.gate) a = std::min(1.0f, std::max(0.0f, sts[b].gateLevel - c.gateStop) * c.gateSlope);
            c.activity[channels[b]] = a * (at > 0 ? modulation[at - 1] : 1.0f);
        }
    };
    // A range of 0 to 1024 with commit index 768 runs as 0 to 768, store, 768 to 1024. The states
    // go on unchanged after the store, so the split does not alter the gains.
    if (start < commit && commit < end) {
        run(start, commit);
        store(commit);
        run(commit, end);
    } else {
        run(start, end);
        // Covers a range that ends at the commit index. A range that stops earlier commits
        // nothing; a later call that crosses the index does.
        if (end == commit) store(commit);
    }
    // Index 0 means the overlap is the whole block; the state at the end of the range is kept
    // then.
    if (commit == 0) store(end);
    for (int b = 0; b < count; ++b) comps[b]->lookahead[channels[b]] = sts[b];
}

// [a, z) of `count` gain computers with the same options, up to eight at a
// time in lanes.
void runGroups(const Compressor2Options& o, Coefficients* ks, Compressor2State* sts, const float* const* xs,
               const float* modulation, float* const* outs, int count, int a, int z) {
    // Only used for a group of one. It gives the same bits as a lane, so how compressors are
    // grouped has no effect on the result.
    const SegmentFn single = kSegmentLoops[static_cast<size_t>(o.index())];
#if defined(__SSE2__)
    // Two vectors of four by default; replaced below by the eight-lane version when the processor
    // has it and wideLanesOff isn't set.
    LanesFn lanes8 = lanesFor<2>(o);
    const LanesFn lanes4 = lanesFor<1>(o);
#if defined(BREVANT_WIDE_LANES)
    if (wide_lanes_available() && !Compressor2::wideLanesOff) lanes8 = wideFor(o);
#endif
#endif
    // Nine compressors run as eight in lanes plus one in the single loop. A remainder of five to
    // eight takes lanes8, two to four take lanes4.
    for (int b = 0; b < count; b += 8) {
        const int n = std::min(8, count - b);
#if defined(__SSE2__)
        if (n > 4) {
            lanes8(o, ks + b, sts + b, xs + b, modulation, outs + b, n, a, z);
            continue;
        }
        if (n > 1) {
            lanes4(o, ks + b, sts + b, xs + b, modulation, outs + b, n, a, z);
            continue;
        }
#endif
        single(o, ks[b], sts[b], xs[b], modulation, outs[b], a, z);
    }
}

}  // namespace

void Compressor2::compute_gain_block_with(const Compressor2Options& o, bool specialised, const float* levels,
                                          int channel, const float* modulation, int start, int end,
                                          float scale) {
    // Has to come before the run, because the loop reads m[i] for every sample without testing the
    // pointer.
    if (modulation == nullptr) modulation = ones();
    Coefficients k;
    Compressor2State st;
    const float* x;
    float* out;
    if (!beginGain(*this, levels, channel, start, end, scale, k, st, x, out)) return;
    // The options passed in choose the loop, while the coefficients still come from the last
    // prepareBlock.
    const SegmentFn run = specialised ? kSegmentLoops[static_cast<size_t>(o.index())] : &genericSegment;
    Compressor2* self = this;
    runSplit(&self, &channel, 1, o, &st, modulation, start, end,
             [&](int from, int to) { run(o, k, st, x, modulation, out, from, to); });
}

void Compressor2::compute_gain_blocks(Compressor2* const* comps, int count, int channel,
                                      const float* modulation, int start, int end, const float* scales) {
    if (count <= 0) return;
    // The first compressor's options stand for the whole group, which the check below confirms
    // before they are used for the others.
    const Compressor2Options o = comps[0]->options();
    bool together = count > 1 && count <= kTogether && channel >= 0 && channel < kSlots;
#if !defined(__SSE2__)
    together = false;
#endif
    for (int b = 0; b < count && together; ++b)
        together = comps[b]->levelBuffer != nullptr && channel < comps[b]->slots() &&
                   comps[b]->options().index() == o.index() && comps[b]->commitIndex == comps[0]->commitIndex;
    if (!together) {
        for (int b = 0; b < count; ++b)
            comps[b]->compute_gain_block(comps[b]->levelBuffer, channel, modulation, start, end, scales[b]);
        return;
    }
    if (modulation == nullptr) modulation = ones();
    Coefficients ks[kTogether];
    Compressor2State sts[kTogether];
    const float* xs[kTogether];
    float* outs[kTogether];
    // Each call clamps the range in place: the same range for every band.
    for (int b = 0; b < count; ++b)
        (void)beginGain(*comps[b], comps[b]->levelBuffer, channel, start, end, scales[b], ks[b], sts[b],
                        xs[b], outs[b]);
    int channels[kTogether];
    // All the compressors work on the same slot here; compute_gain_slots is the reverse, one
    // compressor on several slots.
    std::fill(channels, channels + count, channel);
    runSplit(comps, channels, count, o, sts, modulation, start, end,
             [&](int a, int z) { runGroups(o, ks, sts, xs, modulation, outs, count, a, z); });
}

void Compressor2::compute_gain_slots(const float* levels, int count, const float* modulation, int start,
                                     int end, float scale) {
    // Limits the count to the slots the gain areas were allocated for; 0 or less leaves nothing to
    // do.
    count = std::clamp(count, 0, slots_);
    bool together = count > 1 && levels != nullptr;
#if !defined(__SSE2__)
    together = false;
#endif
    if (!together) {
        for (int c = 0; c < count; ++c) compute_gain_block(levels, c, modulation, start, end, scale);
        return;
    }
    if (modulation == nullptr) modulation = ones();
    // One object means one set of options and one commit index, so the slots can share lanes
    // without the comparison compute_gain_blocks makes.
    const Compressor2Options o = options();
    Coefficients ks[kSlots];
    Compressor2State sts[kSlots];
    const float* xs[kSlots];
    float* outs[kSlots];
    Compressor2* comps[kSlots];
    int channels[kSlots];
    // Each call clamps the range in place: the same range for every slot.
    for (int c = 0; c < count; ++c) {
        (void)beginGain(*this, levels, c, start, end, scale, ks[c], sts[c], xs[c], outs[c]);
        // runSplit expects a compressor and a slot per entry: the same object each time, with its
        // slots 0, 1, 2 and so on.
        comps[c] = this;
        channels[c] = c;
    }
    runSplit(comps, channels, count, o, sts, modulation, start, end,
             [&](int a, int z) { runGroups(o, ks, sts, xs, modulation, outs, count, a, z); });
}

}  // namespace brevant
