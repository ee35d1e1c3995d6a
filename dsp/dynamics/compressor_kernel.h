// The gain kernel of Compressor: one body for every member and for the
// generic loop.  A member fixes the six selectors at compile time; the
// generic loop reads them from the settings inside the loops.  Both run the
// same arithmetic in the same order, so they agree bit for bit.
//
// Included by the kernel's translation units only: the members' table is
// instantiated in two halves (compressor_kernel.cpp, compressor_members.cpp)
// so that they compile side by side; the lane kernels
// (compressor_lanes.cpp, compressor_wide.cpp) share the constants, `sane`
// and how a lane is loaded and committed.
#pragma once

#include <algorithm>
#include <cmath>

#include "dsp/dynamics/compressor.h"
// Eight-lane variants of the side-by-side loops for processors with AVX2
// (their callers hand them plain arrays).
#include "dsp/dynamics/wide_lanes.h"

namespace brevant {
namespace compressor_kernel {

constexpr float kSlope = 1.0075f;          // largest gain change per sample with the slope bound
constexpr float kBurstDecay = 0.9996f;     // fall per sample of the fast path's burst weights
constexpr float kBurstScale = 1.1111112f;  // 1 / 0.9

// Selectors as compile-time constants.
template <int Index>
struct Fixed {
    static constexpr Compressor::Selection s =
        Compressor::Selection{(Index >> 4) / 3,       (Index >> 4) % 3,       bool((Index >> 3) & 1),
                              bool((Index >> 2) & 1), bool((Index >> 1) & 1), bool(Index & 1)};
    static constexpr int feedback = s.feedback;
    static constexpr int gass = s.gass;
    static constexpr bool post = s.post;
    static constexpr bool fast = s.fast;
    static constexpr bool dynamic = s.dynamic;
    static constexpr bool cap = s.cap;
};

// A stored gain outside [1e-11, 100000) (NaN included) starts at 1.
inline float sane(float g) {
    return g >= 1e-11f && g < 100000.0f ? g : 1.0f;
}

// Shape table read at 64 x ratio; the last segment continues linearly.
inline float lookup(const float* t, float ratio) {
    const float n = 64.0f * ratio;
    const int j = n >= 0.0f ? (n < 638.0f ? static_cast<int>(n) : 638) : 0;
    return t[j] + (n - static_cast<float>(j)) * (t[j + 1] - t[j]);
}

// The attack tables fall toward their end: beyond it the factor stays at the
// last entry instead of running on to zero or below.
inline float lookupAttack(const float* t, float ratio) {
    const float n = 64.0f * ratio;
    if (!(n < 639.0f)) return t[Compressor::kShapePoints - 65];
    const int j = n >= 0.0f ? static_cast<int>(n) : 0;
    return t[j] + (n - static_cast<float>(j)) * (t[j + 1] - t[j]);
}

inline float readTable(const float* t, float q) {
    if (!(q >= 0.0f)) q = 0.0f;
    const int j = q < 128.0f ? static_cast<int>(q) : 128;
    return t[j] + (q - static_cast<float>(j)) * (t[j + 1] - t[j]);
}

[[gnu::always_inline]] inline float limit(float h, float rise, float ceiling, float anticipated,
                                          float smooth) {
    return std::max(std::min({1.0f, h * rise, ceiling / std::max(1.0f, anticipated)}),
                    ceiling / std::max(ceiling, smooth));
}

// The gains' slope bound: the backward pass makes falls early, the forward
// pass bounds rises; the result kept in `Gs` or applied to `y` with `V`.
inline void slopeBoundGains(float* Gs, float* y, int N, float V, bool exportGains) {
    float t = Gs[N - 1];
    for (int i = N - 1; i >= 0; --i) {
        Gs[i] = std::min(Gs[i], kSlope * t);
        t = Gs[i];
    }
    for (int i = 0; i < N; ++i) {
        const float v = std::min(Gs[i], kSlope * t);
        if (exportGains)
            Gs[i] = v;
        else
            y[i] = y[i] * V * v;
        t = v;
    }
}

// The selectors of a lane kernel: post fixed at compile time, the others
// read at run time (the same for every lane).
template <bool Post>
struct LaneSelection {
    int feedback;
    int gass;
    bool dynamic;
    bool cap;
    static constexpr bool post = Post;
};

// Multiband compressor 3's default bands run this member the most: its lane
// kernels have every selector fixed at compile time (feedback 1, no gass,
// post, no dynamic release, cap).
constexpr int kBusiestLaneMember = 57;

#if defined(BREVANT_WIDE_LANES)
// The limiter envelopes and slope bounds of up to eight compressors, one
// per lane (compressor_wide.cpp).
__attribute__((target("avx2"))) void wideEnvelopes(Compressor* const* comps, const int* channels, int count,
                                                   int N);
__attribute__((target("avx2"))) void wideSlopes(float* const* gains, int count, int N);
#endif

}  // namespace compressor_kernel

[[gnu::always_inline]] inline float Compressor::curve(float x) const {
    const Coefficients& k = k_;
    using compressor_kernel::readTable;
    if (x >= k.upperKnee) return readTable(curveAbove_, 128.0f * k.T / x);
    if (x <= k.lowerKnee) return curveAbove_[128];
    return readTable(curveKnee_, 128.0f * x / k.upperKnee);
}

template <class Sel>
bool Compressor::kernel(const Sel& sel, int c, bool exportGains, bool deferSlope) {
    using namespace compressor_kernel;
    const Coefficients& k = k_;
    const int N = length;
    const int commit = N - overlap_;
    const float* r = rawLevel(c);
    const float* s = smoothLevel(c);
    const float* l = limiterLevel(c);
    float* y = samples_ + size_t(kPlaneStride) * c;
    float* gb = gainBuffer(c);
    float* ga = gainArray(c);
    const float* attackT = shape_[0];
    const float* releaseT = shape_[1];
    const float* fastAttackT = shape_[2];
    const float* fastReleaseT = shape_[3];
    const float f = k.feedback;
    const float S = k.dynamicSpeed, R = k.dynamicTo0dB;
    const bool post = sel.post;
    const bool lookAhead = post && k.lookAhead > 0;

    // K1: load.
    float g = sane(gain_[c]);
    float gf = sane(fastGain_[c]);
    float gPrev = 1.0f;
    if (sel.fast) gPrev = sane(fastGainAtStart_[c]);
    fastGainAtStart_[c] = gf;
    const float g0 = g;
    float sr = softRamp_[c], a = inertiaSum_[c], h = limiterGain_[c];

    auto phi = [&](float gain) {
        if (sel.feedback == 0) return 1.0f;
        if (sel.feedback == 1) return gain;
        return 1.0f - f + f * gain;
    };
    // K7 step 5 (and the fast path's release): the release step on gain x.
    auto release = [&](float& x, float& ramp, float& sum, float target, const float* table, float Hx,
                       float level) {
        float t2 = target;
        if (sel.dynamic) t2 = 1.0f / ((1.0f - R) / target + R);
        const float z = lookup(table, t2 / x);
        const float e0 = std::min(1.0f, k.P * level);
        const float e = e0 * e0;
        float delta;
        if (sel.dynamic)
            delta = ramp * ((1.0f - S) * Hx + S * e * (1.0f + k.inertia * sum) * z);
        else
            delta = ramp * (e * (1.0f + k.inertia * sum) * z);
        x = x * (1.0f + delta);
        sum = sum + delta;
        x = std::min(x, target);
    };

    // K4: the fast path.
    if (sel.fast) {
        float sf = fastReleaseRamp_[c], C = burstWeight_[c], af = fastInertiaSum_[c];
        // Inlined at both loops: the states stay in registers.
        auto fastStep = [&](int i) __attribute__((always_inline)) {
            const float p = phi(gf);
            const float of = curve(std::max(1.0f, r[i]) * p);
            if (gf > of) {
                gf = gf * lookupAttack(fastAttackT, gf / of);
                sf = 0.0f;
                af = 0.0f;
            } else if (sel.gass != 1) {
                const float tf = curve(std::max(1.0f, s[i]) * p);
                if (gf < tf) release(gf, sf, af, tf, fastReleaseT, k.Lr, s[i]);
            }
            if (sel.gass != 0) gf = std::min(1.0f, gf * (1.0f + k.fastGassRise));
            const float x = gPrev / (k.burstDrop * gf) - 1.0f;
            const float v = std::min(0.5f, std::max(0.0f, x));
            const float yv = g0 / gf - 1.0f;
            C = std::max(2.0f * v, C);
            if (yv <= C)
                C = std::max(0.0f, yv);
            else
                C = std::max(0.0f, C);
            ga[i] = gf;
            gb[i] = std::max(0.0f, C - 0.1f) * kBurstScale;
            sf = std::min(1.0f, sf + k.Q);
        };
        for (int i = 0; i < commit; ++i) fastStep(i);
        fastGain_[c] = gf;
        fastReleaseRamp_[c] = sf;
        burstWeight_[c] = C;
        fastInertiaSum_[c] = af;
        for (int i = commit; i < N; ++i) fastStep(i);
        // The weight after j carried in a register (it is the one just stored).
        const int from = N - overlap_ / 100 - 2;
        float after = from >= 0 ? gb[from + 1] : 0.0f;
        for (int j = from; j >= 0; --j) gb[j] = after = std::max(gb[j], after * kBurstDecay);
    }

    // K5 - K7: the main path.
    float minLimiter = displayMinLimiterGain[c].load(std::memory_order_relaxed);
    auto step = [&](int i) __attribute__((always_inline)) {
        const float p = phi(g);
        float L = std::max(1.0f, r[i]);
        if (sel.cap) L = std::min(L, k.ceiling / g);
        const float o = curve(L * p);
        if (g > o) {
            g = g * lookupAttack(attackT, g / o);
            a = 0.0f;
            sr = 0.0f;
        } else if (sel.gass != 1) {
            const float t = curve(std::max(1.0f, s[i]) * p);
            if (g < t) release(g, sr, a, t, releaseT, k.Hr, s[i]);
        }
        if (sel.gass != 0) g = std::min(1.0f, g * (1.0f + k.gassRise));
        float q = g;
        if (sel.fast) {
            const float w = gb[i];
            const float blend = ga[i] * k.fastRatio * w + (1.0f - w) * g;
            q = std::min(g, blend);
        }
        if (lookAhead) {
            gb[i] = q;
        } else {
            h = limit(h, k.limiterRise, k.ceiling, l[i] * q, s[i] * q);
            minLimiter = std::min(minLimiter, h);
            if (post)
                ga[i] = q * h;
            else
                y[i] = y[i] * k.V * h * q;
        }
        sr = std::min(1.0f, sr + k.Q);
    };
    for (int i = 0; i < commit; ++i) step(i);
    gain_[c] = g;
    displayGain[c].store(g, std::memory_order_relaxed);
    displayGainFirst[c].store(commit > 0 ? g : 1.0f, std::memory_order_relaxed);
    softRamp_[c] = sr;
    if (!lookAhead) limiterGain_[c] = h;
    inertiaSum_[c] = a;
    commitHistogram(c, g);
    for (int i = commit; i < N; ++i) step(i);

    bool deferred = false;
    if (post) {
        const bool slope = settings->gainSlopeLimit != 0;
        float* Gs = ga;
        if (lookAhead) {
            // P1 (and P4 with a look-ahead): the limiter on the gain ahead.
            const int La = k.lookAhead;
            h = limiterGain_[c];
            auto ahead = [&](int i) __attribute__((always_inline)) {
                const float gq = std::min(gb[i], gb[std::min(N - 1, i + La)]);
                h = limit(h, k.limiterRise, k.ceiling, l[i] * gq, s[i] * gq);
                minLimiter = std::min(minLimiter, h);
                if (exportGains)
                    ga[i] = gq * h;
                else if (slope)
                    gb[i] = gq * h;
                else
                    y[i] = y[i] * k.V * h * gq;
            };
            for (int i = 0; i < commit; ++i) ahead(i);
            limiterGain_[c] = h;
            for (int i = commit; i < N; ++i) ahead(i);
            Gs = gb;
            if (exportGains) Gs = nullptr;
        }
        if (Gs != nullptr) {
            if (slope && exportGains && deferSlope) {
                deferred = true;
            } else if (slope) {
                slopeBoundGains(Gs, y, N, k.V, exportGains);
            } else if (!lookAhead && !exportGains) {
                for (int i = 0; i < N; ++i) y[i] = y[i] * k.V * Gs[i];
            }
        }
    }
    displayMinLimiterGain[c].store(minLimiter, std::memory_order_relaxed);
    return deferred;
}

template <int Index>
bool Compressor::member(int c, bool exportGains, bool deferSlope) {
    return kernel(compressor_kernel::Fixed<Index>{}, c, exportGains, deferSlope);
}

template <class Group, class Put>
inline void Compressor::loadLane(Group& G, int l, int c, Put put) {
    G.ch[l] = c;
    G.r[l] = rawLevel(c);
    G.sm[l] = smoothLevel(c);
    G.lim[l] = limiterLevel(c);
    G.y[l] = samples_ + size_t(kPlaneStride) * c;
    G.ga[l] = gainArray(c);
    G.curve[l] = curvePairs_;
    G.attackT[l] = attackPairs_;
    G.releaseT[l] = releasePairs_;
    const Coefficients& e = k_;
    const float row[21] = {e.ceiling,
                           e.upperKnee,
                           e.lowerKnee,
                           128.0f * e.T,
                           e.P,
                           e.Q,
                           e.Hr,
                           e.inertia,
                           e.limiterRise,
                           e.feedback,
                           e.gassRise,
                           e.dynamicSpeed,
                           e.dynamicTo0dB,
                           e.V,
                           curveAbove_[128],
                           shape_[0][kShapePoints - 65],
                           compressor_kernel::sane(gain_[c]),
                           softRamp_[c],
                           inertiaSum_[c],
                           limiterGain_[c],
                           displayMinLimiterGain[c].load(std::memory_order_relaxed)};
    for (int f = 0; f < 21; ++f) put(f, row[f]);
}

inline void Compressor::commitLane(int c, float g, float softRamp, float inertiaSum, float limiterGain,
                                   int commit) {
    gain_[c] = g;
    displayGain[c].store(g, std::memory_order_relaxed);
    displayGainFirst[c].store(commit > 0 ? g : 1.0f, std::memory_order_relaxed);
    softRamp_[c] = softRamp;
    limiterGain_[c] = limiterGain;
    inertiaSum_[c] = inertiaSum;
    commitHistogram(c, g);
}

inline bool Compressor::finishLane(int c, bool post, bool exportGains, bool deferSlope, float minLimiter) {
    const bool deferred = post && finishWithoutLookAhead(c, exportGains, deferSlope);
    displayMinLimiterGain[c].store(minLimiter, std::memory_order_relaxed);
    return deferred;
}

}  // namespace brevant
