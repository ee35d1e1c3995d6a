/*
 * Corrects one sample at a time through two cascaded leaky-sum sections. updateCoefficients turns
 * the atomically shared time constants and fade speed into plain coefficients, which filterSample
 * then applies to per-channel sums, so it has to run after a setting or the sample rate changes.
 */
#include "dsp/path/tilt.h"

#include <algorithm>
#include <cmath>

#include "platform/log/error_state.h"

namespace brevant {

namespace {

constexpr float kDisabledAbove = 4.5f;  // seconds: a larger time constant switches a section off
constexpr float kInputLimit = 4e9f;     // larger inputs (and NaN) are refused
constexpr double kStateLimit = 1e30;    // a running sum beyond this restarts at 0
constexpr float kDoubleAbove = 0.99f;   // fade speed above which each section runs twice

struct Section {
    double a, b;
};

Section section(float t, float fade, bool doubled, float fs) {
    // The negated test also catches NaN; zero coefficients make the section pass its input
    // unchanged.
    if (!(std::abs(t) <= kDisabledAbove)) return {0.0, 0.0};
    float D = std::abs(t);
    if (doubled) D *= 2.0f;
    // At fs = 48000 and D = 0.001, r is 1/49: fade 1 then leaks 1/49 of the sum per sample, fade 0
    // nothing.
    const double r = 1.0 - double(D) / (double(D) + 1.0 / double(fs));  // 1 / (1 + fs D)
    return {1.0 - double(fade) * r, t < 0.0f ? -r : r};
}

// p = a s; s = x b + p; y = x + p.
inline float runSection(double& s, float x, double a, double b) {
    // Taken before x enters the sum, so a sample never feeds its own correction.
    const double p = a * s;
    s = double(x) * b + p;
    if (!(std::abs(s) < kStateLimit)) s = 0.0;
    return x + static_cast<float>(p);
}

}  // namespace

Tilt::Tilt() {
    Tilt::reset();
}

void Tilt::reset() {
    rc_seconds = 5.0f;
    difference_rc = 5.0f;
    rc2_seconds = 5.0f;
    fade_speed = 1.0f;
    a1 = 1.0;
    b1 = 0.0;
    for (auto& ch : state)
        for (double& s : ch) s = 0.0;
    rc2_same_as_rc = true;
    doubled_ = true;
}

float Tilt::differenceTilt() {
    const float T1 = rc_seconds.load(std::memory_order_relaxed);
    const float T2 =
        rc2_same_as_rc.load(std::memory_order_relaxed) ? T1 : rc2_seconds.load(std::memory_order_relaxed);
    const float c = std::abs(T1) < kDisabledAbove ? 1.0f / T1 : 0.0f;
    const float d = std::abs(T2) < kDisabledAbove ? 1.0f / T2 : 0.0f;
    // RC 0.1 with RC 2 0.2 gives 1 / (10 - 5) = 0.2; swapped, -0.2, and the section subtracts.
    const float e = c > d ? 1.0f / std::max(0.00001f, c - d) : -1.0f / std::max(0.00001f, d - c);
    const float rc = std::min(5.0f, e);
    difference_rc.store(rc, std::memory_order_relaxed);
    return rc;
}

void Tilt::updateCoefficients() {
    const float t = differenceTilt();
    const float fade = fade_speed.load(std::memory_order_relaxed);
    // Stored with the coefficients because they assume the doubled D; filterSample must run the
    // matching number of passes.
    doubled_ = fade > kDoubleAbove;
    const float u = rc2_same_as_rc.load(std::memory_order_relaxed)
                        ? rc_seconds.load(std::memory_order_relaxed)
                        : rc2_seconds.load(std::memory_order_relaxed);
    const Section s1 = section(t, fade, doubled_, sampleRate);
    const Section s2 = section(u, fade, doubled_, sampleRate);
    a1 = s1.a, b1 = s1.b;
    a2 = s2.a, b2 = s2.b;
}

float Tilt::filterSample(float x, int channel) {
    if (channel != 0 && channel != 1) return x;
    if (!(x >= -kInputLimit && x <= kInputLimit)) {
        set_last_message("TILT: GOT NAN INPUT.");
        flag_error();
        return 0.0f;
    }
    double* s = state[channel];
    // Each pass keeps its own sum, as the repeat filters the first pass's output.
    float y = runSection(s[0], x, a1, b1);
    if (doubled_) y = runSection(s[1], y, a1, b1);
    y = runSection(s[2], y, a2, b2);
    if (doubled_) y = runSection(s[3], y, a2, b2);
    return y;
}

}  // namespace brevant
