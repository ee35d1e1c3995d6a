#include "dsp/path/stereo_delay.h"

#include <algorithm>
#include <cmath>

#include "dsp/path/path_common.h"
#include "engine/stage/finite_or.h"
#include "engine/stage/sample_pool.h"
#include "engine/stage/sse_lanes.h"

namespace brevant {

namespace {

constexpr float kStateLimit = 4e14f;  // a state value beyond this restarts at 1

// f <- r f + a max(0, x^2 - r f): a power follower.
inline float follow(float f, float x, float a, float r) {
    return r * f + a * std::max(0.0f, x * x - r * f);
}

constexpr int kChunk = 128;

// The detector's terms that need no recurrence, for n samples: the mid
// peak's relative rise (above 0), the punch of both rises, the limiter's
// factor, the switch-off target and the small-width input, from the
// followers' values.  Four lanes at a time where there are.
void widthTerms(int n, const float* peak, const float* peakBefore, const float* peak2, const float* side2,
                const float* midRise, const float* sideRise, const float (*level)[kChunk], float contrastMid,
                float contrastSide, float eps, float kSmall, float limit, float kSwitch, float boost,
                float* rise, float* punch, float* limitFactor, float* target, float* small) {
    int k = 0;
#if defined(__SSE2__)
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps(), tenth = _mm_set1_ps(0.1f);
    const __m128 two = _mm_set1_ps(2.0f), top = _mm_set1_ps(24.0f);
    const __m128 cm = _mm_set1_ps(contrastMid), cs = _mm_set1_ps(contrastSide), e = _mm_set1_ps(eps);
    const __m128 ks = _mm_set1_ps(kSmall), lim = _mm_set1_ps(limit), kw = _mm_set1_ps(kSwitch);
    const __m128 b = _mm_set1_ps(boost);
    for (; k + 4 <= n; k += 4) {
        const __m128 r = _mm_sub_ps(_mm_div_ps(_mm_add_ps(_mm_loadu_ps(peak + k), one),
                                               _mm_add_ps(_mm_loadu_ps(peakBefore + k), one)),
                                    one);
        _mm_storeu_ps(rise + k, vmax(zero, r));
        auto contrast = [&](const float* rises, const float* peaks, __m128 c) {
            const __m128 q =
                vmin(one, _mm_div_ps(_mm_loadu_ps(rises + k), vmax(tenth, _mm_loadu_ps(peaks + k))));
            return _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(q, two), c), c);
        };
        const __m128 pm = contrast(midRise, peak2, cm), ps = contrast(sideRise, side2, cs);
        _mm_storeu_ps(punch + k, vmin(vmin(pm, ps), one));
        const __m128 sm = _mm_sqrt_ps(_mm_loadu_ps(level[0] + k)),
                     ss = _mm_sqrt_ps(_mm_loadu_ps(level[1] + k));
        const __m128 smf = _mm_sqrt_ps(_mm_loadu_ps(level[2] + k)),
                     ssf = _mm_sqrt_ps(_mm_loadu_ps(level[3] + k));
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
        rise[k] = std::max(0.0f, (peak[k] + 1.0f) / (peakBefore[k] + 1.0f) - 1.0f);
        const float p = std::min(
            std::min(1.0f, midRise[k] / std::max(0.1f, peak2[k])) * 2 * contrastMid - contrastMid,
            std::min(1.0f, sideRise[k] / std::max(0.1f, side2[k])) * 2 * contrastSide - contrastSide);
        punch[k] = std::min(p, 1.0f);
        const float sm = std::sqrt(level[0][k]), ss = std::sqrt(level[1][k]);
        const float smf = std::sqrt(level[2][k]), ssf = std::sqrt(level[3][k]);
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
    alignas(32) float peak[kChunk], peakBefore[kChunk], peak2[kChunk], side2[kChunk], midRise[kChunk],
        sideRise[kChunk], level[4][kChunk];
    alignas(32) float rise[kChunk], punch[kChunk], limitFactor[kChunk], target[kChunk], small[kChunk];
    for (int i0 = 0; i0 < L;) {
        if (i0 == H) state = d;  // the next block starts here; what follows is provisional
        const int n = std::min(i0 < H ? H : L, i0 + kChunk) - i0;
        for (int k = 0; k < n; ++k) {
            const int i = i0 + k;
            float M, S;
            input(i, M, S);
            peakBefore[k] = d.mid_peak;
            peaks(M, S);
            levels(M, S);
            peak[k] = d.mid_peak;
            peak2[k] = d.mid_peak2;
            side2[k] = d.side_peak2;
            midRise[k] = d.mid_rise;
            sideRise[k] = d.side_rise;
            level[0][k] = d.mid_level;
            level[1][k] = d.side_level;
            level[2][k] = d.mid_level_fast;
            level[3][k] = d.side_level_fast;
        }
        widthTerms(n, peak, peakBefore, peak2, side2, midRise, sideRise, level, contrastMid, contrastSide,
                   eps, kSmall, limit, kSwitch, boost, rise, punch, limitFactor, target, small);
        for (int k = 0; k < n; ++k) {
            d.rise_sum = d.rise_sum * keepRise + rise[k];
            // Punch: how sharply both rise.
            d.punch = std::max(d.punch * keepPunch, punch[k]);
            // Speed index 10 .. 200 into the tables.
            const int j = path::clampedTrunc(std::min(d.rise_sum * speedup + 1.0f, 20.0f) * 10.0f + 0.5f, 0,
                                             kTable - 1);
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
            m[i0 + k] = d.atten * (boost / 2) * d.switch_factor * q * d.volume_factor;
        }
        i0 += n;
    }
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
    int w = write_index;
    for (int i = 0; i < V; ++i, ++w) {
        ring_[w & M] = side[i] * C[i] + tail_[L - V + i] * C[L - V + i];
        tail_[L - V + i] = side[L - V + i];
        const float a = W[i] * ring_[(w - d) & M];
        left[i] += a;
        right[i] -= a;
    }
    for (int i = V; i < L - V; ++i, ++w) {
        ring_[w & M] = side[i];
        const float a = W[i] * ring_[(w - d) & M];
        left[i] += a;
        right[i] -= a;
    }
    write_index = w & M;
    for (int i = 0; i < V; ++i) {
        ring_[(w + i) & M] = side[L - V + i] * inverse[L - V + i];
        const float a = W[L - V + i] * ring_[(w + i - d) & M];
        left[L - V + i] += a;
        right[L - V + i] -= a;
    }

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
