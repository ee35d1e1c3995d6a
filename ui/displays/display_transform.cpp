/*
 * Holds the two work buffers and the half window behind one windowed transform: the caller fills
 * the first 2^order floats of buffer(), and run() replaces them with the packed bins, rebuilding
 * the window only when the order differs from the last.
 */
#include "ui/displays/display_transform.h"

#include <algorithm>
#include <cstdlib>

#include "platform/fft/fft.h"
#include "platform/fft/windowed_transform.h"

namespace brevant::ui {

DisplayTransform::DisplayTransform() {
    init_fft();
    buffer_ = alloc_fft_work_buffer();
    work_ = alloc_fft_work_buffer();
    half_ = static_cast<float*>(std::calloc(kMaxLength / 2, sizeof(float)));
    // The two floats past kMaxLength take the last bin of a full-length transform: bin 4096 sits
    // at 8192 and 8193.
    if (buffer_ != nullptr) std::fill_n(buffer_, kMaxLength + 2, 0.0f);
}

DisplayTransform::~DisplayTransform() {
    free_fft_work_buffer(buffer_);
    free_fft_work_buffer(work_);
    std::free(half_);
}

bool DisplayTransform::run(int order) {
    if (buffer_ == nullptr || half_ == nullptr || order < 1 || order > kMaxOrder) return false;
    if (order != order_) {
        nuttall_half_window(half_, (1 << order) / 2);
        order_ = order;
    }
    return windowed_transform(order, half_, buffer_, work_);
}

int display_transform(DisplayTransform& t, int32_t count) {
    const int order = std::clamp(nearest_window_order(count), 1, DisplayTransform::kMaxOrder);
    return t.run(order) ? order : 0;
}

}  // namespace brevant::ui
