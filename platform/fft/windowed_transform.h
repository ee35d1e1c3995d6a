// The displays' windowed spectrum: a periodic Blackman-Nuttall window of
// N = 2^order points, kept as its rising half, applied to N values and
// followed by the in-place forward real transform (packed layout, fft.h).
// Free of engine types: the web writers and the main window's painters each
// keep a window table of their own and call these.
#pragma once

namespace brevant {

// The Blackman-Nuttall terms of the window.
inline constexpr double kNuttall0 = 0.3635819;
inline constexpr double kNuttall1 = 0.4891775;
inline constexpr double kNuttall2 = 0.1365995;
inline constexpr double kNuttall3 = 0.0106411;

// The order whose length is nearest `count` (log2(count) + 0.5, truncated);
// 0 for counts below 1.
int nearest_window_order(int count);

// half[i] for i < m: the rising half of a window of 2m points,
// a0 - a1 cos(2 pi x) + a2 cos(4 pi x) - a3 cos(6 pi x) with x = 0.5 i / m
// (single-precision cosines, the sum in double precision).  Nothing for
// m < 1.
void nuttall_half_window(float* half, int m);

// Multiplies values[0 .. N - 1] (N = 2^order, order >= 1) by the periodic
// window of N points whose rising half (N / 2 values) `half` holds: values
// k and N - k by half[k] for 0 < k < N / 2, value 0 by half[0], value N / 2
// by the peak 1.0.
void apply_periodic_window(int order, const float* half, float* values);

// apply_periodic_window, then the in-place forward transform of `buffer`
// (N + 2 floats).  False when the transform refused (fft.h).
bool windowed_transform(int order, const float* half, float* buffer, float* work = nullptr);

}  // namespace brevant
