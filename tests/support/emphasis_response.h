// The analytic response of a first-order emphasis, the reference the
// emphasis tests measure against.
#pragma once

#include <cmath>

namespace brevant::testing {

// Gain in dB at `hz` of a first-order pre-emphasis with a zero at time
// constant `zeroUs` and a pole at `poleUs` (0: none).
inline double emphasisDb(double hz, double zeroUs, double poleUs = 0.0) {
    const double z = 2 * M_PI * hz * zeroUs * 1e-6, p = 2 * M_PI * hz * poleUs * 1e-6;
    return 10.0 * std::log10((1 + z * z) / (1 + p * p));
}

}  // namespace brevant::testing
