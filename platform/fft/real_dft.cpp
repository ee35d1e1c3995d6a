/*
 * Real transforms of a chosen length, run on a plan set that one movable object owns. Length 0
 * marks the object as empty: set_length stores the length and scale only once the plans exist, and
 * the transforms test the length before they touch a plan. Making and destroying plans both happen
 * under the process-wide planner mutex.
 */
#include "platform/fft/real_dft.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "platform/fft/fft.h"
#include "platform/log/error_state.h"

namespace brevant {

namespace {

std::atomic<RealDftSetupObserver> g_setupObserver{nullptr};

}  // namespace

void observe_real_dft_setups(RealDftSetupObserver observer) {
    g_setupObserver.store(observer, std::memory_order_release);
}

RealDft::~RealDft() {
    release();
}

RealDft::RealDft(RealDft&& other) noexcept
    : n_(std::exchange(other.n_, 0)),
      scale_(std::exchange(other.scale_, 0.0f)),
      plans_(std::exchange(other.plans_, {})) {}

RealDft& RealDft::operator=(RealDft&& other) noexcept {
    if (this != &other) {
        release();
        n_ = std::exchange(other.n_, 0);
        scale_ = std::exchange(other.scale_, 0.0f);
        plans_ = std::exchange(other.plans_, {});
    }
    return *this;
}

void RealDft::release() {
    // After a failed set_length the plans are already destroyed and n_ is 0, so this test keeps
    // them from being destroyed twice.
    if (n_ != 0) {
        std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        fft_detail::destroy_plans(plans_);
    }
    n_ = 0;
    scale_ = 0.0f;
}

bool RealDft::set_length(int n) {
    if (n == n_ && n_ != 0) return true;
    // Takes the planner mutex itself, so it must come before the lock below: std::mutex is not
    // recursive.
    release();
    if (const RealDftSetupObserver observer = g_setupObserver.load(std::memory_order_acquire)) observer(n);
    bool ok = false;
    if (n >= 1) {
        std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        ok = fft_detail::make_plans(n, plans_);
        // A failure can leave some plans made; with n_ still 0, release() would not free them.
        if (!ok) fft_detail::destroy_plans(plans_);
    }
    if (!ok) {
        set_last_message("ippsDFTInitAlloc_R_32f failed, unable to proceed.");
        flag_fatal_error();
        return false;
    }
    n_ = n;
    scale_ = 1.0f / static_cast<float>(n);
    return true;
}

bool RealDft::forward(const float* src, float* dst) const {
    if (n_ == 0 || src == nullptr || dst == nullptr) return false;
    fft_detail::run_forward(plans_, src, dst);
    return true;
}

bool RealDft::forward_inplace(float* buf, float* work) const {
    if (n_ == 0 || buf == nullptr) return false;
    // Floats of the whole spectrum: 6 for n = 5, 8 for n = 6. A `work` that overlaps this range of
    // `buf` counts as none.
    const int floats = 2 * (n_ / 2 + 1);
    if (work == nullptr || (work < buf + floats && buf < work + floats)) {
        fft_detail::run_forward(plans_, buf, buf);
        return true;
    }
    fft_detail::run_forward(plans_, buf, work);
    std::copy_n(work, floats, buf);
    return true;
}

bool RealDft::inverse(const float* src, float* dst, float* work) const {
    if (n_ == 0 || src == nullptr || dst == nullptr) return false;
    fft_detail::run_inverse(plans_, n_, scale_, src, dst, work);
    return true;
}

}  // namespace brevant
