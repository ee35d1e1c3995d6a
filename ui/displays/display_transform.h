// The displays' windowed transform: the Blackman-Nuttall window and the
// in-place forward real transform of platform/fft/windowed_transform.h, the
// same the web remote's spectra use, over buffers of the painting state's
// own.  Allocated once with the GuiState; a transform allocates nothing and
// makes no plan (init_fft plans every order once per process).
#pragma once

#include <cstdint>

namespace brevant::ui {

class DisplayTransform {
public:
    static constexpr int kMaxOrder = 13;
    static constexpr int32_t kMaxLength = 1 << kMaxOrder;  // 8192 samples

    DisplayTransform();
    ~DisplayTransform();
    DisplayTransform(const DisplayTransform&) = delete;
    DisplayTransform& operator=(const DisplayTransform&) = delete;

    // kMaxLength + 2 floats: the samples in, the packed bins out (bin m at
    // 2m, 2m + 1).
    float* buffer() { return buffer_; }
    const float* buffer() const { return buffer_; }
    // The rising half of the current order's window.
    const float* window() const { return half_; }
    // The order the window was last built for (0: none yet).
    int order() const { return order_; }

    // The window of 2^order points (built only when the order changes),
    // then the in-place transform.  False without buffers or when the
    // transform refused.
    bool run(int order);

private:
    float* buffer_ = nullptr;
    float* work_ = nullptr;
    float* half_ = nullptr;
    int order_ = 0;
};

// The order of the power of two nearest `count`, limited to 1 .. 13, and
// the windowed transform of t.buffer()'s first 2^order samples in place.
// Returns the order, 0 when the transform refused.
int display_transform(DisplayTransform& t, int32_t count);

}  // namespace brevant::ui
