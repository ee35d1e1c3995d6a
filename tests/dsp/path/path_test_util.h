// Signals and measurements shared by the signal-path stage tests.
#pragma once

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "tests/support/signal_measure.h"

namespace brevant::testing {

inline constexpr double kPi = std::numbers::pi;

// Planar stereo buffer of `frames` per channel (channel c at c * frames).
struct Planar {
    int frames = 0;
    std::vector<float> data;
    explicit Planar(int n, int channels = 2) : frames(n), data(static_cast<size_t>(n) * channels, 0.0f) {}
    float* ch(int c) { return data.data() + static_cast<size_t>(c) * frames; }
    const float* ch(int c) const { return data.data() + static_cast<size_t>(c) * frames; }
};

inline void fill_sine(float* x, int n, double amplitude, double hz, double rate, double phase = 0.0) {
    for (int t = 0; t < n; ++t)
        x[t] = static_cast<float>(amplitude * std::sin(2 * kPi * hz * t / rate + phase));
}

inline void fill_noise(float* x, int n, double amplitude, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    for (int t = 0; t < n; ++t) x[t] = static_cast<float>(amplitude * uni(rng));
}

// Amplitude and phase of the component at `hz` over x[from .. to), by
// projection (the span should hold many periods).
struct Tone {
    double amplitude;
    double phase;
};
inline Tone measure_tone(const float* x, int from, int to, double hz, double rate) {
    // A whole number of periods, so the projection has no bias.
    const double periods = std::floor((to - from) * hz / rate);
    if (periods >= 1) to = from + static_cast<int>(std::lround(periods * rate / hz));
    double s = 0.0, c = 0.0;
    for (int t = from; t < to; ++t) {
        const double a = 2 * kPi * hz * t / rate;
        s += x[t] * std::sin(a);
        c += x[t] * std::cos(a);
    }
    const double n = to - from;
    return {2.0 * std::hypot(s, c) / n, std::atan2(c, s)};
}

inline double db(double ratio) {
    return 20.0 * std::log10(ratio);
}

// Largest |a - b| over [from, to); infinite where a value is not a number.
inline double max_difference(const float* a, const float* b, int from, int to) {
    return max_abs_difference(a, b, from, to);
}

}  // namespace brevant::testing
