// Small helpers shared by the signal-path stages: guarded float-to-index
// conversions and the alternating channel walk.
#pragma once

#include <algorithm>
#include <cmath>

#include "engine/stage/finite_or.h"
#include "engine/stage/stage_context.h"

namespace brevant::path {

using brevant::finiteOr;

// x truncated toward zero, after clamping to [lo, hi]; NaN gives lo.  Every
// index or length derived from a setting goes through here, so no value can
// make a stage read or write outside its buffers.
inline int clampedTrunc(double x, int lo, int hi) {
    if (!(x >= lo)) return lo;
    if (x > hi) return hi;
    return static_cast<int>(x);
}

// Nearest integer (halves away from zero), clamped like clampedTrunc.
inline int clampedRound(double x, int lo, int hi) {
    return clampedTrunc(std::round(x), lo, hi);
}

// Walks channel planes 0 .. count-1 upward when `toggle` is clear and
// downward when set, then inverts it: consecutive calls alternate.
template <class F>
void forEachChannel(int count, bool& toggle, F&& f) {
    const bool descending = toggle;
    toggle = !descending;
    for (int j = 0; j < count; ++j) f(descending ? count - 1 - j : j);
}

// sum of x[k] h[k] for k < n, in eight independent lanes (which the
// compiler turns into vector operations without reordering any lane's sums).
inline float dot(const float* x, const float* h, int n) {
    float lane[8] = {};
    int k = 0;
    for (; k + 8 <= n; k += 8)
        for (int j = 0; j < 8; ++j) lane[j] += x[k + j] * h[k + j];
    float s = ((lane[0] + lane[4]) + (lane[1] + lane[5])) + ((lane[2] + lane[6]) + (lane[3] + lane[7]));
    for (; k < n; ++k) s += x[k] * h[k];
    return s;
}

inline float* plane(float* block, int c) {
    return block + static_cast<size_t>(kPlaneStride) * c;
}

}  // namespace brevant::path
