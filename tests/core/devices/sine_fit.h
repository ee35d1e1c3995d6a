// Least-squares fit of a known-frequency sine to a window of samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace brevant::testing {

inline constexpr double kFrequency = 997.0;
inline constexpr double kPi = 3.14159265358979323846;

// Least squares of a cos + b sin + c at the known frequency over x[0, n)
// (time from sample `t0`): the residual RMS and the phase.
struct Fit {
    double residual = 0;
    double phase = 0;
    double amplitude = 0;
};

inline Fit fitSine(const double* x, int n, int64_t t0, int rate) {
    const double w = 2.0 * kPi * kFrequency / rate;
    double m[3][4] = {};
    for (int i = 0; i < n; ++i) {
        const double ph = w * static_cast<double>(t0 + i);
        const double v[3] = {std::cos(ph), std::sin(ph), 1.0};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] += v[r] * v[c];
            m[r][3] += v[r] * x[i];
        }
    }
    for (int p = 0; p < 3; ++p)  // Gauss-Jordan (the normal matrix is well conditioned)
        for (int r = 0; r < 3; ++r) {
            if (r == p) continue;
            const double f = m[r][p] / m[p][p];
            for (int c = 0; c < 4; ++c) m[r][c] -= f * m[p][c];
        }
    const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], c = m[2][3] / m[2][2];
    double e = 0;
    for (int i = 0; i < n; ++i) {
        const double ph = w * static_cast<double>(t0 + i);
        const double d = x[i] - (a * std::cos(ph) + b * std::sin(ph) + c);
        e += d * d;
    }
    return {std::sqrt(e / n), std::atan2(-b, a), std::hypot(a, b)};
}

inline double dbfs(double rms) {
    return 20.0 * std::log10(std::max(rms, 1e-12) / 32768.0);
}

}  // namespace brevant::testing
