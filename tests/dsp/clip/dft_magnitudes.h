// Tests: bin magnitudes of n samples by a direct DFT in double precision,
// the reference the clipper's spectral steps are checked against.
#pragma once

#include <complex>
#include <numbers>
#include <vector>

namespace brevant::testing {

inline std::vector<double> dftMagnitudes(const float* x, int n) {
    std::vector<double> m(n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k) {
        std::complex<double> s = 0;
        for (int i = 0; i < n; ++i)
            s += static_cast<double>(x[i]) * std::polar(1.0, -2 * std::numbers::pi * k * i / n);
        m[k] = std::abs(s);
    }
    return m;
}

}  // namespace brevant::testing
