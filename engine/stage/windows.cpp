/*
 * Builds window tables from one raised-cosine function sampled at half positions, so no sample
 * falls on its zero. The table makers clamp the edge length first, so the two edges cannot run
 * into each other, and leave the array untouched when count is not positive.
 */
#include "engine/stage/windows.h"

#include <algorithm>
#include <cmath>

namespace brevant {

float raised_cosine_at(float exponent, double u, int n, bool exact) {
    double t;
    float c = 0.0f;
    if (exact) {
        t = 3.141592653589793 * u / static_cast<double>(n);
    } else {
        const float tf = 3.1415927f * static_cast<float>(u) / static_cast<float>(n);
        c = 0.5f - 0.5f * std::cos(tf);
        t = tf;
    }
    // At n = 65536 and u = 1 the angle is about 4.8e-5 and c comes out 0; the sine form gives
    // about 5.7e-10. At u = 0 the zero stands and gets the floor.
    if (exact || (c <= 0.0f && t > 0.0)) {
        // The sine form: the float cosine of a long window's first steps
        // rounds to 1.
        const double h = std::sin(0.5 * t);
        c = static_cast<float>(h * h);
    }
    // pow(c, 1) is c for every float: the plain windows skip the call.
    const float r = exponent == 1.0f ? c : std::pow(c, exponent);
    return std::max(r, 1e-13f);
}

float raised_cosine_value(float exponent, int i, int n) {
    return raised_cosine_at(exponent, static_cast<double>(2 * i + 1), n);
}

void make_normalized_window(float* values, int count, int overlap, bool squared) {
    if (count <= 0) return;
    if (squared) {
        for (int i = 0; i < count; ++i) {
            const float r = raised_cosine_value(1.0f, i, count);
            values[i] = r * r;
        }
        return;
    }
    // Count 16 with overlap 8 gives c = 4: values 0-3 and 12-15 are computed, then 4-11 are filled
    // as their complements.
    const int c = std::max(0, std::min(overlap / 2, count / 4));
    const int period = 4 * c;
    float norm = 1.0f;
    // Scales the pair around the middle of the rise to sum to one, so computed and complement
    // values join smoothly; c = 0 would divide by a zero period.
    if (c > 0)
        norm = 1.0f / (raised_cosine_value(1.71f, c - 1, period) + raised_cosine_value(1.71f, c, period));
    for (int i = 0; i < c; ++i) values[i] = raised_cosine_value(1.71f, i, period) * norm;
    for (int i = 0; i < c; ++i) values[count - c + i] = raised_cosine_value(1.71f, 3 * c + i, period) * norm;
    for (int j = 0; j < c; ++j) {
        values[2 * c - 1 - j] = 1.0f - values[count - 1 - j];
        values[count - 2 * c + j] = 1.0f - values[j];
    }
    for (int i = 2 * c; i < count - 2 * c; ++i) values[i] = 1.0f;
}

void make_flat_top_window(float* values, int count, int n) {
    if (count <= 0) return;
    // Count 10 with n = 4: values 0-3 rise, 4 and 5 are 1.0, and 6-9 mirror the rise.
    n = std::max(0, std::min(n, count / 2));
    for (int i = 0; i < n; ++i) values[i] = raised_cosine_value(1.0f, i, 2 * n);
    for (int i = n; i < count - n; ++i) values[i] = 1.0f;
    for (int j = 0; j < n; ++j) values[count - n + j] = raised_cosine_value(1.0f, n - 1 - j, 2 * n);
}

}  // namespace brevant
