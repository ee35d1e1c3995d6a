/*
 * Picks a transform order for a point count, fills the rising half of a symmetric window and
 * applies it in place ahead of the forward transform. The same half table serves both sides, so
 * its length must be half that of the order it is used with.
 */
#include "platform/fft/windowed_transform.h"

#include <cmath>

#include "platform/fft/fft.h"

namespace brevant {

int nearest_window_order(int count) {
    if (count < 1) return 0;
    // Nearest on a log scale: 5 gives 2.82 and order 2, 6 gives 3.08 and order 3.
    return static_cast<int>(std::log2(static_cast<double>(count)) + 0.5);
}

void nuttall_half_window(float* half, int m) {
    constexpr float kTwoPi = 6.28318530717958647692f;
    for (int i = 0; i < m; ++i) {
        const float x = 0.5f * static_cast<float>(i) / static_cast<float>(m);
        const double c1 = std::cos(kTwoPi * x);
        const double c2 = std::cos(2.0f * kTwoPi * x);
        const double c3 = std::cos(3.0f * kTwoPi * x);
        half[i] = static_cast<float>(kNuttall0 - kNuttall1 * c1 + kNuttall2 * c2 - kNuttall3 * c3);
    }
}

void apply_periodic_window(int order, const float* half, float* values) {
    if (order < 1 || half == nullptr || values == nullptr) return;
    const int n = 1 << order;
    const int h = n / 2;
    // Value 0 has no mirror: its partner would be values[n], past the window.
    values[0] *= half[0];
    for (int k = 1; k < h; ++k) {
        values[k] *= half[k];
        values[n - k] *= half[k];
    }
    // values[h] times the peak, 1.0.
}

bool windowed_transform(int order, const float* half, float* buffer, float* work) {
    if (order < kFftMinOrder || order > kFftMaxOrder || buffer == nullptr) return false;
    apply_periodic_window(order, half, buffer);
    return fft_forward_inplace(order, buffer, work);
}

}  // namespace brevant
