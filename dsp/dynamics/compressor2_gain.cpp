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

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace brevant {

namespace {

// The processor's reciprocal estimate (relative error below 1.5 x 2^-12).
inline float fastReciprocal(float x) {
#if defined(__SSE__) || defined(_M_X64)
    return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x)));
#else
    return 1.0f / x;
#endif
}

// A table position clamped into [0, top]; a NaN goes to the top.
inline float tablePosition(float q, float top) {
    return q >= 0.0f ? (q < top ? q : top) : (q < 0.0f ? 0.0f : top);
}

template <bool Exp, bool Att, bool Rel, int Fb, bool Reset, bool Peak, bool Gate, bool Cap>
struct Fixed {
    static constexpr bool exponential = Exp, attackLimit = Att, releaseLimit = Rel;
    static constexpr int feedback = Fb;
    static constexpr bool velocityReset = Reset, peak = Peak, gate = Gate, cap = Cap;
};

// Coefficients of one call, copied to locals.
struct Coefficients {
    float levelFloor, tableScale, attackLevelStep, attackDecay, releaseLevelStep, releaseDecay;
    float gateSmoothing, gateStop, gateSlope, fallAsymmetry, velocityAsymmetry, detectorCeiling;
    float feedbackMix, attackCeiling, attackOilEffect, attackOilRise, releaseFloor, releaseOilEffect,
        releaseOilRise, exponentialSlope, exponentialOffset, windowRange, windowRangeInverse;
    const float* gainTable;
    const float* decayPower;
};

// Samples from .. to - 1 of one segment; `o` holds the options.
template <class O>
void runSegment(const O& o, const Coefficients& k, Compressor2State& st, const float* x, const float* m,
                float* out, int from, int to) {
    float D = st.level, v = st.velocity, B = st.releaseOil, A = st.attackOil, w = st.gateLevel,
          g = st.curveGain, C = st.heldGain;
    for (int i = from; i < to; ++i) {
        // a. Detector input, capped after the present gain, and feedback.
        float n = x[i];
        if (o.cap) {
            const float y = std::max(g * n, 1.0f);
            n = n * std::min(y, k.detectorCeiling) * fastReciprocal(y);
        }
        if (o.feedback == 1) n = n * (1.0f - k.feedbackMix + k.feedbackMix * g);
        if (o.feedback == 2) n = n * g;
        // b. Release gate.
        float a = 1.0f;
        if (o.gate) {
            w = k.gateSmoothing * w + (1.0f - k.gateSmoothing) * n;
            a = std::min(1.0f, std::max(0.0f, w - k.gateStop) * k.gateSlope);
        }
        // c. Difference.
        float e = n - D;
        if (o.peak) e = e - k.fallAsymmetry * std::min(0.0f, e);
        // d. Release decay, exponential with the level.
        float p = k.releaseDecay;
        float r2 = 1.0f;
        if (o.exponential) {
            const float r = D * fastReciprocal(k.exponentialSlope * D + k.exponentialOffset);
            const float at = tablePosition(r, 256.0f);
            const int j = static_cast<int>(at);
            const float f = at - static_cast<float>(j);
            p = (1.0f - f) * k.decayPower[j] + f * k.decayPower[j + 1];
            r2 = r * r;
        }
        // e. Velocity.
        if (o.velocityReset && e > 0.0f) v = std::max(v, 0.0f);
        const float W = k.attackDecay * std::max(0.0f, v) + p * std::min(0.0f, v);
        v = e + W;
        if (o.peak) {
            v = v - k.fallAsymmetry * std::min(0.0f, W);
            v = v - k.velocityAsymmetry * std::min(0.0f, v);
        }
        // f. Speed limits and their oil temperatures.
        const float inverseD = fastReciprocal(D);
        if (o.attackLimit || o.releaseLimit) {
            float vc = v;
            if (o.attackLimit) vc = std::min(k.attackCeiling * D * (1.0f + k.attackOilEffect * A), vc);
            if (o.releaseLimit) vc = std::max(k.releaseFloor * D * (1.0f + k.releaseOilEffect * B), vc);
            if (o.attackLimit)
                A = std::min(std::max(A, (1.0f - k.attackOilRise) * A +
                                             k.attackOilRise * std::max(0.0f, v - vc) * inverseD),
                             std::max(0.0f, 0.01f * v));
            if (o.releaseLimit)
                B = std::min(std::max(B, (1.0f - k.releaseOilRise) * B +
                                             k.releaseOilRise * std::max(0.0f, vc - v) * inverseD),
                             std::max(0.0f, -0.01f * v));
            v = vc;
        }
        // h. Curve gain from the level before this sample's step.
        const float q = tablePosition(k.tableScale * inverseD, 256.0f);
        const int j = static_cast<int>(q);
        const float f = q - static_cast<float>(j);
        // g. Level; a NaN level falls to the floor.
        float fall = k.releaseLevelStep * m[i];
        if (o.gate) fall = fall * a;
        if (o.exponential) fall = fall * r2;
        D = D + k.attackLevelStep * std::max(0.0f, v) + fall * std::min(0.0f, v);
        D = D > k.levelFloor ? D : k.levelFloor;
        g = (1.0f - f) * k.gainTable[j] + f * k.gainTable[j + 1];
        // i. Window.
        C = std::max(k.windowRangeInverse * g, std::min(k.windowRange * g, C));
        out[i] = std::min(1.0f, k.windowRange * C);
    }
    st = {D, v, B, A, w, g, C};
}

using SegmentFn = void (*)(const Compressor2Options&, const Coefficients&, Compressor2State&, const float*,
                           const float*, float*, int, int);

template <int I>
void fixedSegment(const Compressor2Options&, const Coefficients& k, Compressor2State& st, const float* x,
                  const float* m, float* out, int from, int to) {
    // I = ((((((exp 2 + att) 2 + rel) 3 + fb) 2 + reset) 2 + peak) 2 + gate) 2 + cap
    constexpr bool cap = I % 2, gate = (I / 2) % 2, peak = (I / 4) % 2, reset = (I / 8) % 2;
    constexpr int fb = (I / 16) % 3;
    constexpr bool rel = (I / 48) % 2, att = (I / 96) % 2, exp = (I / 192) % 2;
    runSegment(Fixed<exp, att, rel, fb, reset, peak, gate, cap>{}, k, st, x, m, out, from, to);
}

void genericSegment(const Compressor2Options& o, const Coefficients& k, Compressor2State& st, const float* x,
                    const float* m, float* out, int from, int to) {
    runSegment(o, k, st, x, m, out, from, to);
}

template <int... I>
constexpr std::array<SegmentFn, sizeof...(I)> makeLoops(std::integer_sequence<int, I...>) {
    return {&fixedSegment<I>...};
}

constexpr auto kSegmentLoops = makeLoops(std::make_integer_sequence<int, Compressor2::kLoops>{});

bool finite(const Compressor2State& s) {
    return std::isfinite(s.level) && std::isfinite(s.velocity) && std::isfinite(s.releaseOil) &&
           std::isfinite(s.attackOil) && std::isfinite(s.gateLevel) && std::isfinite(s.curveGain) &&
           std::isfinite(s.heldGain);
}

}  // namespace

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

Compressor2Options Compressor2::options() const {
    Compressor2Options o;
    if (settings == nullptr || settings->band == nullptr) return o;
    const Compressor2BandSettings& s = *settings;
    const BandSettings& b = *s.band;
    // A negative (or NaN) exponential release is off, as the tables are.
    o.exponential = s.exponentialRelease > 0.0f;
    o.attackLimit = s.maxAttackSpeed <= 49.0f;
    o.releaseLimit = s.maxReleaseSpeed <= 49.0f;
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

void Compressor2::compute_gain_block_with(const Compressor2Options& o, bool specialised, const float* levels,
                                          int channel, const float* modulation, int start, int end,
                                          float scale) {
    if (levels == nullptr || channel < 0 || channel >= kSlots) return;
    start = std::clamp(start, 0, kArea);
    end = std::clamp(end, start, kArea);
    if (modulation == nullptr) modulation = ones;
    const float* x = levels + static_cast<size_t>(kArea) * channel;
    float* out = rawGains + static_cast<size_t>(kArea) * channel;

    Coefficients k;
    k.levelFloor = levelFloor;
    k.tableScale = tableScale;
    k.attackLevelStep = attackCoef * attackStep;
    k.attackDecay = attackDecay;
    k.releaseLevelStep = releaseCoef * releaseStep * scale;
    k.releaseDecay = releaseDecay;
    k.gateSmoothing = gateSmoothing;
    k.gateStop = gateStop;
    k.gateSlope = gateSlope;
    k.fallAsymmetry = fallAsymmetry;
    k.velocityAsymmetry = velocityAsymmetry;
    k.detectorCeiling = detectorCeiling;
    k.feedbackMix = feedbackMix;
    k.attackCeiling = attackSpeedLimit * attackStepInverse;
    k.attackOilEffect = attackOilEffect;
    k.attackOilRise = attackOilRise;
    k.releaseFloor = -releaseSpeedLimit * fastReciprocal(releaseStep * scale);
    k.releaseOilEffect = releaseOilEffect;
    k.releaseOilRise = releaseOilRise;
    k.exponentialSlope = exponentialReleaseSlope;
    k.exponentialOffset = exponentialReleaseOffset;
    k.windowRange = windowRange;
    k.windowRangeInverse = windowRangeInverse;
    k.gainTable = gainTable;
    k.decayPower = decayPower;

    Compressor2State st;
    if (start == 0) {
        // A state that went non-finite restarts from the reset values.
        if (!finite(committed[channel]) || !std::isfinite(activity[channel])) {
            committed[channel] = {4096.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
            activity[channel] = 1.0f;
        }
        st = committed[channel];
        st.level = std::max(st.level, levelFloor);
    } else {
        st = lookahead[channel];
    }

    const SegmentFn run = specialised ? kSegmentLoops[static_cast<size_t>(o.index())] : &genericSegment;
    const int commit = commitIndex;
    const auto store = [&](int at) {
        committed[channel] = st;
        float a = 1.0f;
        if (o.gate) a = std::min(1.0f, std::max(0.0f, st.gateLevel - gateStop) * gateSlope);
        activity[channel] = a * (at > 0 ? modulation[at - 1] : 1.0f);
    };
    if (start < commit && commit < end) {
        run(o, k, st, x, modulation, out, start, commit);
        store(commit);
        run(o, k, st, x, modulation, out, commit, end);
    } else {
        run(o, k, st, x, modulation, out, start, end);
        if (end == commit) store(commit);
    }
    if (commit == 0) store(end);
    lookahead[channel] = st;
}

}  // namespace brevant
