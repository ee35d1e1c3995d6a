// Real DFT of any length n >= 1, same packed layout and scaling as the FFT
// layer: floor(n/2)+1 bins (the last is bin n/2 for even n, (n-1)/2 for odd
// n), re/im pairs, forward unscaled, inverse scaled by 1/n.  Out of place a
// time signal is n floats and a spectrum n+2; in place the buffer is n+2
// floats.  Misaligned buffers run unaligned plans (planned beside the
// aligned ones).  The inverse needs n+2 floats of scratch as fft_inverse
// does: pass `work`, or it borrows the FFT layer's scratch (after init_fft,
// n <= 65536).  Lengths with large prime factors run FFTW's generic
// algorithms, which may allocate on each call.
//
// set_length plans (allocates, takes the planner mutex): call it when
// building a stage, not on the audio path.  The transforms are const and may
// run from several threads at once, but not while set_length or the
// destructor runs on the same object.  An empty object (length 0) does
// nothing and its transforms return false.
#pragma once

#include "platform/fft/fft_internal.h"

namespace brevant {

class RealDft {
public:
    RealDft() = default;
    ~RealDft();
    RealDft(const RealDft&) = delete;
    RealDft& operator=(const RealDft&) = delete;
    RealDft(RealDft&& other) noexcept;
    RealDft& operator=(RealDft&& other) noexcept;

    // Re-plans only when n differs from length().  On a failure (n < 1, or
    // FFTW could not plan) stores "ippsDFTInitAlloc_R_32f failed, unable to
    // proceed.", flags the fatal error, leaves the object empty and returns
    // false.
    bool set_length(int n);
    int length() const { return n_; }

    bool forward(const float* src, float* dst) const;
    // `work`: optional scratch of n+2 floats apart from `buf`.  With it the
    // transform runs out of place and is copied back: FFTW's in-place plan
    // of many lengths buffers, allocating on each call.
    bool forward_inplace(float* buf, float* work = nullptr) const;
    // Leaves `src` unchanged.  `work`: optional scratch of n+2 floats.
    bool inverse(const float* src, float* dst, float* work = nullptr) const;
    bool inverse_inplace(float* buf, float* work = nullptr) const { return inverse(buf, buf, work); }

private:
    void release();

    int n_ = 0;
    float scale_ = 0.0f;  // 1/n
    fft_detail::PlanSet plans_;
};

// Test hook: called with n on the planning thread each time set_length
// plans (null: nobody).  Set it while no set-up is being made.
using RealDftSetupObserver = void (*)(int n);
void observe_real_dft_setups(RealDftSetupObserver observer);

}  // namespace brevant
