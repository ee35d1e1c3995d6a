// Lock-in measurements of the multiplex tests: amplitude and phase of a tone
// in a signal, and the amplitude in dB.
#pragma once

#include <cmath>
#include <vector>

namespace brevant::testing {

constexpr double kPi = 3.141592653589793;

struct Tone {
    double amplitude = 0.0;
    double phaseDeg = 0.0;  // of A sin(2 pi f i / rate + phase)
};

inline Tone lockIn(const float* x, int n, double f, double rate, int offset = 0) {
    double s = 0.0, c = 0.0;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * kPi * f * (i + offset) / rate;
        s += x[i] * std::sin(a);
        c += x[i] * std::cos(a);
    }
    s *= 2.0 / n;
    c *= 2.0 / n;
    return {std::hypot(s, c), std::atan2(c, s) * 180.0 / kPi};
}

// Difference of two angles in degrees, in -180 .. 180.
inline double angleDiff(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    return d;
}

inline double dB(double ratio) {
    return 20.0 * std::log10(ratio);
}

}  // namespace brevant::testing
