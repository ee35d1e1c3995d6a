// Peaks and differences of signals that a NaN cannot hide: std::max(worst,
// NaN) returns worst, so a bound checked on it would pass on garbage output.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace brevant::testing {

// The larger of `worst` and `v`; infinite where `v` is not a number.
template <class T>
T worse_of(T worst, T v) {
    if (v != v) return std::numeric_limits<T>::infinity();
    return v > worst ? v : worst;
}

// Largest |x| over x[from .. to); infinite where a value is not a number.
template <class T>
double peak_abs(const T* x, std::ptrdiff_t from, std::ptrdiff_t to) {
    double peak = 0.0;
    for (std::ptrdiff_t t = from; t < to; ++t) peak = worse_of(peak, std::abs(double(x[t])));
    return peak;
}

template <class T>
double peak_abs(const std::vector<T>& x) {
    return peak_abs(x.data(), 0, static_cast<std::ptrdiff_t>(x.size()));
}

// Largest |a - b| over [from, to); infinite where a value is not a number.
// Equal values (two equal infinities too) differ by nothing.
template <class A, class B>
double max_abs_difference(const A* a, const B* b, std::ptrdiff_t from, std::ptrdiff_t to) {
    double worst = 0.0;
    for (std::ptrdiff_t t = from; t < to; ++t) {
        if (double(a[t]) == double(b[t])) continue;
        worst = worse_of(worst, std::abs(double(a[t]) - double(b[t])));
    }
    return worst;
}

// The same over two whole signals; infinite when their lengths differ.
template <class A, class B>
double max_abs_difference(const std::vector<A>& a, const std::vector<B>& b) {
    if (a.size() != b.size()) return std::numeric_limits<double>::infinity();
    return max_abs_difference(a.data(), b.data(), 0, static_cast<std::ptrdiff_t>(a.size()));
}

}  // namespace brevant::testing
