// Signals and references shared by the restoration stage tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace brevant::testing {

inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Naive DFT in double precision: bins 0 .. N/2 of x (N samples).
inline std::vector<std::complex<double>> naive_dft(const float* x, int N) {
    std::vector<double> c(N), s(N);
    for (int i = 0; i < N; ++i) {
        c[i] = std::cos(kTwoPi * i / N);
        s[i] = std::sin(kTwoPi * i / N);
    }
    std::vector<std::complex<double>> X(N / 2 + 1);
    for (int k = 0; k <= N / 2; ++k) {
        double re = 0.0, im = 0.0;
        for (int n = 0; n < N; ++n) {
            const int j = static_cast<int>((static_cast<long long>(k) * n) % N);
            re += x[n] * c[j];
            im -= x[n] * s[j];
        }
        X[k] = {re, im};
    }
    return X;
}

// Inverse of naive_dft for a real signal.
inline std::vector<float> naive_idft(const std::vector<std::complex<double>>& X, int N) {
    std::vector<float> x(N);
    for (int n = 0; n < N; ++n) {
        double v = X[0].real() + X[N / 2].real() * ((n % 2) ? -1.0 : 1.0);
        for (int k = 1; k < N / 2; ++k) {
            const double a = kTwoPi * static_cast<double>((static_cast<long long>(k) * n) % N) / N;
            v += 2.0 * (X[k].real() * std::cos(a) - X[k].imag() * std::sin(a));
        }
        x[n] = static_cast<float>(v / N);
    }
    return x;
}

// Test tones: one sine or three sines summed, peak `peak`.
inline std::vector<float> tones(int n, double rate, bool three, double peak, double phase = 0.3) {
    std::vector<float> x(n);
    const double f[3] = {441.0, 997.0, 1613.0};
    const double a[3] = {1.0, 0.6, 0.35};
    double top = 0.0;
    std::vector<double> v(n);
    for (int t = 0; t < n; ++t) {
        double s = 0.0;
        for (int k = 0; k < (three ? 3 : 1); ++k)
            s += a[k] * std::sin(kTwoPi * f[k] * t / rate + phase * (k + 1));
        v[t] = s;
        top = std::max(top, std::abs(s));
    }
    for (int t = 0; t < n; ++t) x[t] = static_cast<float>(v[t] * peak / top);
    return x;
}

inline void add_noise(std::vector<float>& x, double amplitude, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    for (float& v : x) v += static_cast<float>(amplitude * uni(rng));
}

inline std::vector<float> hard_clip(const std::vector<float>& x, float level) {
    std::vector<float> y(x);
    for (float& v : y) v = std::clamp(v, -level, level);
    return y;
}

// Bins 1 .. N/2 - 1 rotated by t half-turns (a constant phase shift, as an
// analogue path after the clipper leaves it).
inline std::vector<float> rotated(const std::vector<float>& x, double t) {
    const int N = static_cast<int>(x.size());
    auto X = naive_dft(x.data(), N);
    const std::complex<double> r = std::polar(1.0, std::numbers::pi * t);
    for (int k = 1; k < N / 2; ++k) X[k] *= r;
    return naive_idft(X, N);
}

// Error energy against a reference over the samples flagged in `where`.
inline double error_energy(const float* a, const float* ref, const std::vector<bool>& where, int from,
                           int to) {
    double e = 0.0;
    for (int i = from; i < to; ++i)
        if (where[i]) e += (double(a[i]) - double(ref[i])) * (double(a[i]) - double(ref[i]));
    return e;
}

}  // namespace brevant::testing
