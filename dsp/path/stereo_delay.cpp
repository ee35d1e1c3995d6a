#include "dsp/path/stereo_delay.h"

#include <algorithm>
#include <cmath>

#include "dsp/path/path_common.h"
#include "engine/stage/finite_or.h"
#include "engine/stage/sample_pool.h"
#include "engine/stage/sse_lanes.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace brevant {

namespace {

constexpr float kStateLimit = 4e14f;  // a state value beyond this restarts at 1

// f <- r f + a max(0, x^2 - r f): a power follower.
inline float follow(float f, float x, float a, float r) {
    return r * f + a * std::max(0.0f, x * x - r * f);
}

constexpr int kChunk = 128;

// The followers after each sample of a chunk as rows of four: the peaks
// (mid_peak2, side_peak2, mid_peak, -) with the row before the chunk first,
// the rises (mid_rise, side_rise, -, -) and the levels (mid_level,
// side_level, mid_level_fast, side_level_fast).
struct FollowerRows {
    alignas(16) float peaks[kChunk + 1][4];
    alignas(16) float rises[kChunk][4];
    alignas(16) float levels[kChunk][4];
};

#if defined(__x86_64__) && defined(__GNUC__)
// GCC may fuse the intrinsics' products and sums once FMA is in the target;
// clang contracts only within one expression.
#if defined(__clang__)
#define BREVANT_WIDE16 __attribute__((target("avx512f")))
#else
#define BREVANT_WIDE16 __attribute__((target("avx512f"), optimize("fp-contract=off")))
#endif

// The masked forms with every lane set: the plain ones trip GCC's
// uninitialised-value warning.
constexpr __mmask16 kAll16 = 0xffff;

// std::max(a, b), the root and std::min(a, b).
BREVANT_WIDE16 inline __m512 vmax16(__m512 a, __m512 b) {
    return _mm512_mask_max_ps(b, kAll16, b, a);
}
BREVANT_WIDE16 inline __m512 vsqrt16(__m512 a) {
    return _mm512_mask_sqrt_ps(a, kAll16, a);
}
BREVANT_WIDE16 inline __m512 vmin16(__m512 a, __m512 b) {
    return _mm512_mask_min_ps(b, kAll16, b, a);
}

// min(1, rs / max(0.1, ps)) 2 c - c: a rise's punch.
BREVANT_WIDE16 inline __m512 contrast16(__m512 rs, __m512 ps, __m512 c) {
    const __m512 one = _mm512_set1_ps(1.0f), tenth = _mm512_set1_ps(0.1f), two = _mm512_set1_ps(2.0f);
    const __m512 q = vmin16(one, _mm512_div_ps(rs, vmax16(tenth, ps)));
    return _mm512_sub_ps(_mm512_mul_ps(_mm512_mul_ps(q, two), c), c);
}

bool wide16() {
    static const bool available = __builtin_cpu_supports("avx512f");
    return available;
}

// Sixteen rows from `row` as four columns, one sample a lane.
BREVANT_WIDE16 inline void columns16(const float (*row)[4], __m512* c) {
    const __m512i byColumn = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    __m512 t[4];  // quarter q: column q of four rows
    for (int q = 0; q < 4; ++q) {
        const __m512 v = _mm512_loadu_ps(row[4 * q]);
        t[q] = _mm512_mask_permutexvar_ps(v, kAll16, byColumn, v);
    }
    const __m512 a = _mm512_mask_shuffle_f32x4(t[0], kAll16, t[0], t[1], _MM_SHUFFLE(1, 0, 1, 0));
    const __m512 b = _mm512_mask_shuffle_f32x4(t[2], kAll16, t[2], t[3], _MM_SHUFFLE(1, 0, 1, 0));
    const __m512 e = _mm512_mask_shuffle_f32x4(t[0], kAll16, t[0], t[1], _MM_SHUFFLE(3, 2, 3, 2));
    const __m512 f = _mm512_mask_shuffle_f32x4(t[2], kAll16, t[2], t[3], _MM_SHUFFLE(3, 2, 3, 2));
    c[0] = _mm512_mask_shuffle_f32x4(a, kAll16, a, b, _MM_SHUFFLE(2, 0, 2, 0));
    c[1] = _mm512_mask_shuffle_f32x4(a, kAll16, a, b, _MM_SHUFFLE(3, 1, 3, 1));
    c[2] = _mm512_mask_shuffle_f32x4(e, kAll16, e, f, _MM_SHUFFLE(2, 0, 2, 0));
    c[3] = _mm512_mask_shuffle_f32x4(e, kAll16, e, f, _MM_SHUFFLE(3, 1, 3, 1));
}

// widthTerms' four-lane steps sixteen samples at a time (AVX-512: its
// divisions and roots run four times the samples a cycle), each lane the
// same operations in the same order; returns the samples done.
BREVANT_WIDE16 int widthTerms16(int n, const FollowerRows& f, float contrastMid, float contrastSide,
                                float eps, float kSmall, float limit, float kSwitch, float boost, float* rise,
                                float* punch, float* limitFactor, float* target, float* small) {
    const __m512 one = _mm512_set1_ps(1.0f), zero = _mm512_setzero_ps(), top = _mm512_set1_ps(24.0f);
    const __m512 cm = _mm512_set1_ps(contrastMid), cs = _mm512_set1_ps(contrastSide), e = _mm512_set1_ps(eps);
    const __m512 ks = _mm512_set1_ps(kSmall), lim = _mm512_set1_ps(limit), kw = _mm512_set1_ps(kSwitch);
    const __m512 b = _mm512_set1_ps(boost);
    int k = 0;
    for (; k + 16 <= n; k += 16) {
        __m512 before[4], after[4], rises[4], level[4];
        columns16(f.peaks + k, before);
        columns16(f.peaks + k + 1, after);
        columns16(f.rises + k, rises);
        columns16(f.levels + k, level);
        const __m512 r =
            _mm512_sub_ps(_mm512_div_ps(_mm512_add_ps(after[2], one), _mm512_add_ps(before[2], one)), one);
        _mm512_storeu_ps(rise + k, vmax16(zero, r));
        const __m512 pm = contrast16(rises[0], after[0], cm), ps = contrast16(rises[1], after[1], cs);
        _mm512_storeu_ps(punch + k, vmin16(vmin16(pm, ps), one));
        const __m512 sm = vsqrt16(level[0]), ss = vsqrt16(level[1]);
        const __m512 smf = vsqrt16(level[2]), ssf = vsqrt16(level[3]);
        const __m512 dm = _mm512_add_ps(e, sm), dmf = _mm512_add_ps(e, smf);
        const __m512 width =
            vmin16(_mm512_div_ps(_mm512_add_ps(one, ss), dm), _mm512_div_ps(_mm512_add_ps(one, ssf), dmf));
        const __m512 boosted = vmin16(_mm512_div_ps(_mm512_add_ps(one, _mm512_mul_ps(b, ss)), dm),
                                      _mm512_div_ps(_mm512_add_ps(one, _mm512_mul_ps(b, ssf)), dmf));
        _mm512_storeu_ps(limitFactor + k, _mm512_div_ps(lim, vmax16(lim, boosted)));
        _mm512_storeu_ps(target + k, _mm512_add_ps(one, _mm512_mul_ps(_mm512_sub_ps(lim, width), kw)));
        _mm512_storeu_ps(small + k, vmin16(top, _mm512_mul_ps(width, ks)));
    }
    return k;
}
#endif

// The detector's terms that need no recurrence, for n samples: the mid
// peak's relative rise (above 0), the punch of both rises, the limiter's
// factor, the switch-off target and the small-width input, from the
// followers' values.  Four lanes at a time where there are.
void widthTerms(int n, const FollowerRows& f, float contrastMid, float contrastSide, float eps, float kSmall,
                float limit, float kSwitch, float boost, float* rise, float* punch, float* limitFactor,
                float* target, float* small) {
    int k = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (wide16())
        k = widthTerms16(n, f, contrastMid, contrastSide, eps, kSmall, limit, kSwitch, boost, rise, punch,
                         limitFactor, target, small);
#endif
#if defined(__SSE2__)
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps(), tenth = _mm_set1_ps(0.1f);
    const __m128 two = _mm_set1_ps(2.0f), top = _mm_set1_ps(24.0f);
    const __m128 cm = _mm_set1_ps(contrastMid), cs = _mm_set1_ps(contrastSide), e = _mm_set1_ps(eps);
    const __m128 ks = _mm_set1_ps(kSmall), lim = _mm_set1_ps(limit), kw = _mm_set1_ps(kSwitch);
    const __m128 b = _mm_set1_ps(boost);
    // Four rows from `row` as four columns, one sample a lane.
    auto columns = [](const float(*row)[4], __m128* c) {
        c[0] = _mm_load_ps(row[0]);
        c[1] = _mm_load_ps(row[1]);
        c[2] = _mm_load_ps(row[2]);
        c[3] = _mm_load_ps(row[3]);
        _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
    };
    for (; k + 4 <= n; k += 4) {
        __m128 before[4], after[4], rises[4], level[4];
        columns(f.peaks + k, before);
        columns(f.peaks + k + 1, after);
        columns(f.rises + k, rises);
        columns(f.levels + k, level);
        const __m128 r = _mm_sub_ps(_mm_div_ps(_mm_add_ps(after[2], one), _mm_add_ps(before[2], one)), one);
        _mm_storeu_ps(rise + k, vmax(zero, r));
        auto contrast = [&](__m128 rs, __m128 ps, __m128 c) {
            const __m128 q = vmin(one, _mm_div_ps(rs, vmax(tenth, ps)));
            return _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(q, two), c), c);
        };
        const __m128 pm = contrast(rises[0], after[0], cm), ps = contrast(rises[1], after[1], cs);
        _mm_storeu_ps(punch + k, vmin(vmin(pm, ps), one));
        const __m128 sm = _mm_sqrt_ps(level[0]), ss = _mm_sqrt_ps(level[1]);
        const __m128 smf = _mm_sqrt_ps(level[2]), ssf = _mm_sqrt_ps(level[3]);
        const __m128 dm = _mm_add_ps(e, sm), dmf = _mm_add_ps(e, smf);
        const __m128 width = vmin(_mm_div_ps(_mm_add_ps(one, ss), dm), _mm_div_ps(_mm_add_ps(one, ssf), dmf));
        const __m128 boosted = vmin(_mm_div_ps(_mm_add_ps(one, _mm_mul_ps(b, ss)), dm),
                                    _mm_div_ps(_mm_add_ps(one, _mm_mul_ps(b, ssf)), dmf));
        _mm_storeu_ps(limitFactor + k, _mm_div_ps(lim, vmax(lim, boosted)));
        _mm_storeu_ps(target + k, _mm_add_ps(one, _mm_mul_ps(_mm_sub_ps(lim, width), kw)));
        _mm_storeu_ps(small + k, vmin(top, _mm_mul_ps(width, ks)));
    }
#endif
    for (; k < n; ++k) {
        const float* peak = f.peaks[k + 1];
        const float* level = f.levels[k];
        rise[k] = std::max(0.0f, (peak[2] + 1.0f) / (f.peaks[k][2] + 1.0f) - 1.0f);
        const float p = std::min(
            std::min(1.0f, f.rises[k][0] / std::max(0.1f, peak[0])) * 2 * contrastMid - contrastMid,
            std::min(1.0f, f.rises[k][1] / std::max(0.1f, peak[1])) * 2 * contrastSide - contrastSide);
        punch[k] = std::min(p, 1.0f);
        const float sm = std::sqrt(level[0]), ss = std::sqrt(level[1]);
        const float smf = std::sqrt(level[2]), ssf = std::sqrt(level[3]);
        const float width = std::min((1.0f + ss) / (eps + sm), (1.0f + ssf) / (eps + smf));
        const float boosted = std::min((1.0f + boost * ss) / (eps + sm), (1.0f + boost * ssf) / (eps + smf));
        limitFactor[k] = limit / std::max(limit, boosted);
        target[k] = 1.0f + (limit - width) * kSwitch;
        small[k] = std::min(24.0f, width * kSmall);
    }
}

inline float sane(float v) {
    return (v > -kStateLimit && v < kStateLimit) ? v : 1.0f;
}

// The end level and the boost held to their ranges, 0 .. 1 and 0 .. 3: an
// end level of +-1e30 took the band past the float range (silence), and a
// boost far below 0 drove the added side out of it.  Below 0, and NaN, is 0.
inline float heldEndLevel(const StereoDelaySettings& st) {
    return heldUpTo(st.lpEndLevel, 1.0f);
}

inline float heldBoost(const StereoDelaySettings& st) {
    return heldUpTo(st.boost, 3.0f);
}

// The punch's weight held to 0 .. 1, its range: at +-1e30 the volume factor
// drove the added side out of the float range.
inline float heldVolumeEffect(const StereoDelaySettings& st) {
    return heldUpTo(st.volumeEffect, 1.0f);
}

}  // namespace

StereoDelay::StereoDelay(const StereoDelaySettings* s) : settings(s) {
    const size_t P = kPlaneStride;
    memory_.allocate(P + kRing + 2 * P);
    tail_ = memory_.data();
    ring_ = tail_ + P;
    midTail_ = ring_ + kRing;
    sideTail_ = midTail_ + P;
    StereoDelay::reset();
}

void StereoDelay::reset() {
    state = Detector{};
    shown_gain = 1.0f;
    shown_width = 1.0f;
    shown_added = 1.0f;
}

int StereoDelay::delaySamples(float ms, float fs) {
    return path::clampedTrunc(static_cast<double>(fs * 0.001f * std::abs(ms)), 0, kMaxDelay);
}

void StereoDelay::rebuildTables() {
    const StereoDelaySettings& st = *settings;
    const float in[3] = {1.0f + st.attenRelease, st.attenAttack, st.switchOffSpeed};
    if (in[0] == tableInputs_[0] && in[1] == tableInputs_[1] && in[2] == tableInputs_[2]) return;
    std::copy(in, in + 3, tableInputs_);
    // Speeds outside their ranges would raise a negative base to a
    // fractional power (NaN): the bases stop at zero.  A negative attack or
    // switch-off speed (a base above one) would turn their steps round.
    const double release = std::max(0.0, double(in[0]));
    const double attack = std::clamp(1.0 - in[1], 0.0, 1.0), switchOff = std::clamp(1.0 - in[2], 0.0, 1.0);
    for (int j = 0; j < kTable; ++j) {
        const double e = 0.1 * j;
        releaseTable_[j] = static_cast<float>(std::pow(release, e));
        attackTable_[j] = static_cast<float>(1.0 - std::pow(attack, e));
        switchTable_[j] = static_cast<float>(1.0 - std::pow(switchOff, e));
    }
}

void StereoDelay::bandLimit(float* x, int L, float fs) const {
    const StereoDelaySettings& st = *settings;
    const int h = L / 2;
    const double b = static_cast<double>(L) / fs;  // bins per hertz
    const int c1 = L < 512 ? 0 : path::clampedRound(b * st.hpFrom, 0, h);
    const int c2 = L < 512 ? 0 : path::clampedRound(b * st.hpTo, 0, h);
    const int c3 = path::clampedRound(b * st.lpFrom, 0, h);
    const int c4 = path::clampedRound(b * st.lpTo, 0, h);
    auto scale = [x](int k, float g) {
        x[2 * k] *= g;
        x[2 * k + 1] *= g;
    };
    for (int k = 0; k < c1; ++k) scale(k, 0.0f);
    for (int k = c1; k < c2; ++k) scale(k, static_cast<float>(k - c1 + 1) / static_cast<float>(c2 - c1 + 1));
    const float end = heldEndLevel(st);
    const float s = (1.0f - end) / static_cast<float>(c4 - c3 + 1);
    for (int k = c3; k < c4; ++k) scale(k, 1.0f - static_cast<float>(k - c3 + 1) * s);
    for (int k = c4; k <= h; ++k) scale(k, end);
}

void StereoDelay::detect(const BlockDesc& desc, const float* mid, const float* side, float* m) {
    const StereoDelaySettings& st = *settings;
    const int L = desc.length;
    const int V = std::clamp(desc.overlap, 0, L / 2);
    const int H = L - V;
    const float* C = desc.windows->analysisOverRamp();
    const float* soft = desc.windows->inverseRamp();

    Detector d = state;
    for (float* v :
         {&d.mid_level, &d.side_level, &d.mid_level_fast, &d.side_level_fast, &d.atten, &d.switch_factor,
          &d.small_factor, &d.punch, &d.mid_peak, &d.side_peak2, &d.mid_peak2, &d.mid_prev, &d.side_prev})
        *v = sane(*v);
    // An infinite sum or rise (one sample far out of range) would hold the
    // speeds and the punch at their limits for good.
    if (!std::isfinite(d.rise_sum)) d.rise_sum = 0.0f;
    for (float* v : {&d.mid_rise, &d.side_rise})
        if (!std::isfinite(*v)) *v = 1.0f;
    rebuildTables();

    const float e = std::clamp(path::finiteOr(st.secondarySpeedup, 1.0f), 1.0f, 1024.0f);
    // The follower's speeds hold it between no change and the input (0 .. 1).
    const float followAttack = std::clamp(st.followAttack, 0.0f, 1.0f);
    const float followRelease = std::clamp(st.followRelease, 0.0f, 1.0f);
    const float fastAttack = 1.0f - std::pow(1.0f - followAttack, e);
    const float fastRelease = std::pow(1.0f - followRelease, e);
    const float eps = 1.0f / std::max(0.01f, st.smallerThan);
    const float kSmall = 1.0f / std::max(0.001f, st.smallerThan);
    // A width limit below its range (a negative one drove the attenuation
    // negative: the side came back inverted and huge) is held at its lowest.
    const float limit = std::max(0.01f, st.limitBelow);
    const float kSwitch = 1.0f / std::max(0.1f, st.widerThan - limit);
    const float peakRelease = 1.0f - st.detectRelease;
    const float volumeRelease = 1.0f - st.volumeRelease * st.detectRelease;
    const float levelRelease = 1.0f - followRelease;
    const float boost = heldBoost(st);
    const float volumeEffect = heldVolumeEffect(st);

    const int lo = std::min(H, V), hi = std::max(H, V);
    // Mid and side at i, continuous across the overlap; the band-limited
    // signal after the hop is kept for the next block.
    auto input = [&](int i, float& M, float& S) {
        if (i < lo) {
            M = C[i] * mid[i] + midTail_[i];
            S = C[i] * side[i] + sideTail_[i];
        } else if (i < hi) {
            M = mid[i];
            S = side[i];
        } else {
            M = mid[i] * soft[i];
            S = side[i] * soft[i];
            midTail_[i - hi] = mid[i] * C[i];
            sideTail_[i - hi] = side[i] * C[i];
        }
    };
    // The peak and rise detectors, and the level followers.
    auto peaks = [&](float M, float S) {
        d.mid_peak = follow(d.mid_peak, M, st.detectAttack, peakRelease);
        d.mid_peak2 = follow(d.mid_peak2, M, st.detectAttack, volumeRelease);
        d.side_peak2 = follow(d.side_peak2, S, st.detectAttack, volumeRelease);
        d.mid_rise = std::max(1e-9f, std::max(0.0f, d.mid_peak2 - d.mid_prev) +
                                         std::max(peakRelease * d.mid_rise, d.mid_peak2 / 2));
        d.mid_prev = d.mid_peak2;
        d.side_rise = std::max(1e-9f, std::max(0.0f, d.side_peak2 - d.side_prev) +
                                          std::max(peakRelease * d.side_rise, d.side_peak2 / 2));
        d.side_prev = d.side_peak2;
    };
    auto levels = [&](float M, float S) {
        d.mid_level = follow(d.mid_level, M, followAttack, levelRelease);
        d.side_level = follow(d.side_level, S, followAttack, levelRelease);
        d.mid_level_fast = follow(d.mid_level_fast, M, fastAttack, fastRelease);
        d.side_level_fast = follow(d.side_level_fast, S, fastAttack, fastRelease);
    };
    if (referencePath) {  // one sample at a time
        for (int i = 0; i < L; ++i) {
            if (i == H) state = d;  // the next block starts here; what follows is provisional
            float M, S;
            input(i, M, S);
            const float oldPeak = d.mid_peak;
            peaks(M, S);
            const float r = (d.mid_peak + 1.0f) / (oldPeak + 1.0f) - 1.0f;
            d.rise_sum = d.rise_sum * (1.0f - st.dropSpeed) + std::max(0.0f, r);
            // Punch: how sharply both rise.
            float p =
                std::min(std::min(1.0f, d.mid_rise / std::max(0.1f, d.mid_peak2)) * 2 * st.contrastMid -
                             st.contrastMid,
                         std::min(1.0f, d.side_rise / std::max(0.1f, d.side_peak2)) * 2 * st.contrastSide -
                             st.contrastSide);
            p = std::min(p, 1.0f);
            d.punch = std::max(d.punch * (1.0f - st.punchRelease), p);
            // Speed index 10 .. 200 into the tables.
            const int j = path::clampedTrunc(std::min(d.rise_sum * st.speedup + 1.0f, 20.0f) * 10.0f + 0.5f,
                                             0, kTable - 1);
            d.atten *= releaseTable_[j];
            // Level followers and the widths they give.
            levels(M, S);
            const float sm = std::sqrt(d.mid_level), ss = std::sqrt(d.side_level);
            const float smf = std::sqrt(d.mid_level_fast), ssf = std::sqrt(d.side_level_fast);
            const float width = std::min((1.0f + ss) / (eps + sm), (1.0f + ssf) / (eps + smf));
            const float boosted =
                std::min((1.0f + boost * ss) / (eps + sm), (1.0f + boost * ssf) / (eps + smf));
            // Limiter, switch-off and small-width factors.
            d.atten = std::min(d.atten, 1.0f);
            const float excess = std::max(0.0f, d.atten - limit / std::max(limit, boosted));
            d.atten -= excess * attackTable_[j];
            const float target = 1.0f + (limit - width) * kSwitch;
            d.switch_factor =
                std::clamp(d.switch_factor + switchTable_[j] * (target - d.switch_factor), 0.0f, 1.0f);
            d.small_factor = std::min(
                3.0f, d.small_factor - switchTable_[j] * (d.small_factor - std::min(24.0f, width * kSmall)));
            const float q = std::max(0.0f, std::min(1.0f, d.small_factor - 1.0f));
            d.volume_factor = 1.0f - volumeEffect * (1.0f - std::min(d.punch, 1.0f));
            m[i] = d.atten * (boost / 2) * d.switch_factor * q * d.volume_factor;
        }
        if (H >= L) state = d;
        return;
    }

    // Three passes a chunk, each sample's arithmetic as in one loop: the
    // followers (their own recurrences), then the divisions and roots of the
    // widths and ratios across the chunk (vectorised), then the gain's
    // recurrences.  The chunks end where the next block starts.
    const float keepRise = 1.0f - st.dropSpeed, keepPunch = 1.0f - st.punchRelease;
    const float contrastMid = st.contrastMid, contrastSide = st.contrastSide, speedup = st.speedup;
    FollowerRows rows;
    alignas(32) float rise[kChunk], punch[kChunk], limitFactor[kChunk], target[kChunk], small[kChunk];
#if defined(__SSE2__)
    // The followers as lanes, each lane the scalar follower's steps: the
    // peaks (mid_peak2, side_peak2, mid_peak, -), the rises and their
    // previous peaks (mid, side, -, -), and the levels.
    const __m128 zero = _mm_setzero_ps(), oneHalf = _mm_set1_ps(0.5f), riseFloor = _mm_set1_ps(1e-9f);
    const __m128 peakA = _mm_setr_ps(st.detectAttack, st.detectAttack, st.detectAttack, 0.0f);
    const __m128 peakR = _mm_setr_ps(volumeRelease, volumeRelease, peakRelease, 0.0f);
    const __m128 riseR = _mm_set1_ps(peakRelease);
    const __m128 levelA = _mm_setr_ps(followAttack, followAttack, fastAttack, fastAttack);
    const __m128 levelR = _mm_setr_ps(levelRelease, levelRelease, fastRelease, fastRelease);
    __m128 P = _mm_setr_ps(d.mid_peak2, d.side_peak2, d.mid_peak, 0.0f);
    __m128 R = _mm_setr_ps(d.mid_rise, d.side_rise, 0.0f, 0.0f);
    __m128 before = _mm_setr_ps(d.mid_prev, d.side_prev, 0.0f, 0.0f);
    __m128 F = _mm_setr_ps(d.mid_level, d.side_level, d.mid_level_fast, d.side_level_fast);
    auto followLanes = [](__m128 f, __m128 x, __m128 a, __m128 r) {
        const __m128 rf = _mm_mul_ps(r, f);
        return _mm_add_ps(rf, _mm_mul_ps(a, vmax(_mm_setzero_ps(), _mm_sub_ps(_mm_mul_ps(x, x), rf))));
    };
    auto startRows = [&] { _mm_store_ps(rows.peaks[0], P); };
    auto followers = [&](int i, int k) {
        float M, S;
        input(i, M, S);
        const __m128 ms = _mm_unpacklo_ps(_mm_set_ss(M), _mm_set_ss(S));
        const __m128 x = _mm_movelh_ps(ms, ms);  // M, S, M, S
        P = followLanes(P, x, peakA, peakR);
        R = vmax(riseFloor, _mm_add_ps(vmax(zero, _mm_sub_ps(P, before)),
                                       vmax(_mm_mul_ps(riseR, R), _mm_mul_ps(P, oneHalf))));
        before = P;
        F = followLanes(F, x, levelA, levelR);
        _mm_store_ps(rows.peaks[k + 1], P);
        _mm_store_ps(rows.rises[k], R);
        _mm_store_ps(rows.levels[k], F);
    };
    // The followers' values into to's fields.
    auto keepFollowers = [&](Detector& to) {
        alignas(16) float p[4], r[4], f[4];
        _mm_store_ps(p, P);
        _mm_store_ps(r, R);
        _mm_store_ps(f, F);
        to.mid_peak2 = to.mid_prev = p[0];
        to.side_peak2 = to.side_prev = p[1];
        to.mid_peak = p[2];
        to.mid_rise = r[0];
        to.side_rise = r[1];
        to.mid_level = f[0];
        to.side_level = f[1];
        to.mid_level_fast = f[2];
        to.side_level_fast = f[3];
    };
#else
    auto startRows = [&] {
        rows.peaks[0][0] = d.mid_peak2;
        rows.peaks[0][1] = d.side_peak2;
        rows.peaks[0][2] = d.mid_peak;
        rows.peaks[0][3] = 0.0f;
    };
    auto followers = [&](int i, int k) {
        float M, S;
        input(i, M, S);
        peaks(M, S);
        levels(M, S);
        float* p = rows.peaks[k + 1];
        p[0] = d.mid_peak2;
        p[1] = d.side_peak2;
        p[2] = d.mid_peak;
        p[3] = 0.0f;
        rows.rises[k][0] = d.mid_rise;
        rows.rises[k][1] = d.side_rise;
        rows.levels[k][0] = d.mid_level;
        rows.levels[k][1] = d.side_level;
        rows.levels[k][2] = d.mid_level_fast;
        rows.levels[k][3] = d.side_level_fast;
    };
    auto keepFollowers = [&](Detector& to) {
        const Detector from = d;
        for (float Detector::*v :
             {&Detector::mid_peak2, &Detector::side_peak2, &Detector::mid_peak, &Detector::mid_prev,
              &Detector::side_prev, &Detector::mid_rise, &Detector::side_rise, &Detector::mid_level,
              &Detector::side_level, &Detector::mid_level_fast, &Detector::side_level_fast})
            to.*v = from.*v;
    };
#endif
    auto gain = [&](int i, int k) {
        d.rise_sum = d.rise_sum * keepRise + rise[k];
        // Punch: how sharply both rise.
        d.punch = std::max(d.punch * keepPunch, punch[k]);
        // Speed index 10 .. 200 into the tables.
        const int j =
            path::clampedTrunc(std::min(d.rise_sum * speedup + 1.0f, 20.0f) * 10.0f + 0.5f, 0, kTable - 1);
        d.atten *= releaseTable_[j];
        // Limiter, switch-off and small-width factors.
        d.atten = std::min(d.atten, 1.0f);
        const float excess = std::max(0.0f, d.atten - limitFactor[k]);
        d.atten -= excess * attackTable_[j];
        d.switch_factor =
            std::clamp(d.switch_factor + switchTable_[j] * (target[k] - d.switch_factor), 0.0f, 1.0f);
        d.small_factor = std::min(3.0f, d.small_factor - switchTable_[j] * (d.small_factor - small[k]));
        const float q = std::max(0.0f, std::min(1.0f, d.small_factor - 1.0f));
        d.volume_factor = 1.0f - volumeEffect * (1.0f - std::min(d.punch, 1.0f));
        m[i] = d.atten * (boost / 2) * d.switch_factor * q * d.volume_factor;
    };
    // The gain's pass over one chunk runs in the loop of the followers' pass
    // over the next, so that their recurrences overlap: the followers'
    // chunk at f0 (nf samples), the gain's at g0 (ng samples, its terms
    // made).  The state where the next block starts takes the followers'
    // part when they get there, the gain's part when it does.
    Detector atH = d;
    for (int f0 = 0, g0 = 0, ng = 0; f0 < L || ng > 0;) {
        const int nf = f0 < L ? std::min(f0 < H ? H : L, f0 + kChunk) - f0 : 0;
        if (nf > 0 && f0 == H) keepFollowers(atH);
        if (ng > 0 && g0 == H) {
            // what follows is provisional
            atH.rise_sum = d.rise_sum;
            atH.punch = d.punch;
            atH.atten = d.atten;
            atH.switch_factor = d.switch_factor;
            atH.small_factor = d.small_factor;
            atH.volume_factor = d.volume_factor;
            state = atH;
        }
        if (nf > 0) startRows();
        const int both = std::min(nf, ng);
        int k = 0;
        for (; k < both; ++k) {
            followers(f0 + k, k);
            gain(g0 + k, k);
        }
        for (int r = k; r < nf; ++r) followers(f0 + r, r);
        for (int r = k; r < ng; ++r) gain(g0 + r, r);
        if (nf > 0)
            widthTerms(nf, rows, contrastMid, contrastSide, eps, kSmall, limit, kSwitch, boost, rise, punch,
                       limitFactor, target, small);
        g0 = f0;
        ng = nf;
        f0 += nf;
    }
    keepFollowers(d);
    if (H >= L) state = d;
}

void StereoDelay::process(const StageContext& context, const BlockDesc& desc, float* block) {
    attachBlock(context);
    const int n = desc.exponent, L = desc.length;
    if (!settings || !desc.windows || !desc.pool || n < 2 || n > 12 || L != (1 << n)) return;
    setBlockBits(n);
    sampleRate = desc.rate;
    const float fs = desc.rate;
    const int V = std::clamp(desc.overlap, 0, L / 2);
    const int d = delaySamples(settings->delayMs, fs);
    if (stale_) {
        std::fill(tail_, tail_ + kPlaneStride, 0.0f);
        std::fill(ring_, ring_ + kRing, 0.0f);
        std::fill(midTail_, midTail_ + kPlaneStride, 0.0f);
        std::fill(sideTail_, sideTail_ + kPlaneStride, 0.0f);
        stale_ = false;
    }

    float* ms = claim_ss_named(desc.pool, "mono_stereo_r");
    if (!ms) return;
    float* gains = claim_ss_named(desc.pool, "multiply_values");
    if (!gains) {
        release_ss(desc.pool, ms);
        return;
    }
    float* left = block;
    float* right = block + kPlaneStride;
    float* mid = ms;
    float* side = ms + kPlaneStride;
    for (int i = 0; i < L; ++i) {
        mid[i] = left[i] + right[i];
        side[i] = left[i] - right[i];
    }
    for (float* x : {mid, side}) {
        fftForward(x, n);
        bandLimit(x, L, fs);
        fftInverse(x, n);
    }

    detect(desc, mid, side, gains);

    // The gain looks ahead A samples (a multiple of 8).
    int A = path::clampedRound(static_cast<double>(fs) * 0.001 * settings->lookaheadMs, 0, L);
    A = std::min((A + 7) & ~7, L);
    for (int i = 0; i < L - A; ++i) side[i] *= std::min(gains[i], gains[i + A]);
    for (int i = std::max(0, L - A); i < L; ++i) side[i] *= std::min(gains[i], gains[L - 1]);

    // The processed side through the ring, d samples late, into both channels.
    const float* W = desc.windows->ramp();
    const float* C = desc.windows->analysisOverRamp();
    const float* inverse = desc.windows->exactInverseRamp();
    constexpr int M = kRing - 1;
    // f(i0, n, r) for the runs of i in [from, to) whose ring positions,
    // (at + i - from) & M, do not wrap: r is the first's.
    auto runs = [](int from, int to, int at, auto&& f) {
        while (from < to) {
            const int r = at & M, n = std::min(to - from, kRing - r);
            f(from, n, r);
            from += n;
            at += n;
        }
    };
    // Each part writes its ring entries first, then adds the delayed ones
    // (i in [from, to) reading from at - d on): a read at most kMaxDelay
    // back never meets an entry the same part writes later, as kRing -
    // kMaxDelay exceeds the block.
    static_assert(kRing - kMaxDelay > 4096);
    auto addDelayed = [&](int from, int to, int at) {
        runs(from, to, at - d, [&](int i0, int n, int r) {
            const float* g = ring_ + r;
            for (int k = 0; k < n; ++k) {
                const float a = W[i0 + k] * g[k];
                left[i0 + k] += a;
                right[i0 + k] -= a;
            }
        });
    };
    int w = write_index;
    runs(0, V, w, [&](int i0, int n, int r) {
        float* g = ring_ + r;
        for (int k = 0; k < n; ++k) {
            const int i = i0 + k;
            g[k] = side[i] * C[i] + tail_[L - V + i] * C[L - V + i];
            tail_[L - V + i] = side[L - V + i];
        }
    });
    addDelayed(0, V, w);
    w += V;
    runs(V, L - V, w, [&](int i0, int n, int r) { std::copy_n(side + i0, n, ring_ + r); });
    addDelayed(V, L - V, w);
    w += L - 2 * V;
    write_index = w & M;
    runs(0, V, w, [&](int i0, int n, int r) {
        for (int k = 0; k < n; ++k) ring_[r + k] = side[L - V + i0 + k] * inverse[L - V + i0 + k];
    });
    addDelayed(L - V, L, w);

    const float gain =
        state.atten * state.switch_factor * std::max(0.0f, std::min(1.0f, state.small_factor - 1.0f));
    const float width = (1.0f + std::sqrt(state.side_level)) / (1.0f + std::sqrt(state.mid_level));
    shown_gain.store(gain, std::memory_order_relaxed);
    shown_width.store(width, std::memory_order_relaxed);
    shown_added.store(heldBoost(*settings) * gain * width * state.volume_factor, std::memory_order_relaxed);

    release_ss(desc.pool, gains);
    release_ss(desc.pool, ms);
}

}  // namespace brevant
