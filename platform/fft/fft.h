// Real FFTs of 2^order points (order 1..16) on FFTW single precision.
//
// Packed layout: N/2+1 bins, bin b at floats 2b (re) and 2b+1 (im), N+2
// floats in all; the imaginary parts of bin 0 and bin N/2 are 0 (the
// inverse reads them as 0).  The forward transform is unscaled, the inverse
// is scaled by 1/N, so inverse(forward(x)) == x.
//
// Buffers: out of place, a time signal is N floats and a spectrum N+2; in
// place, the buffer is N+2 floats (the time signal in its first N).  Any
// alignment is accepted: 16-byte aligned buffers (alignment_of == 0, e.g.
// from alloc_fft_work_buffer) run the SIMD plans, others the unaligned ones.
// src == dst runs the in-place plan; other overlaps are not allowed.
//
// init_fft plans once for the process; after it every transform may run
// from any thread at once, without locks.  Before
// init_fft succeeded, or for an order outside 1..16 or a null pointer, a
// transform does nothing and returns false.
#pragma once

#include <mutex>

namespace brevant {

inline constexpr int kFftMinOrder = 1;
inline constexpr int kFftMaxOrder = 16;

// Plans every order with FFTW_ESTIMATE (about 0.2 s) and starts the log
// writer.
// Thread-safe; the first call does the work, later calls return its result.
// On a planning failure: stores "ippsFFTInitAlloc_R_32f failed, unable to
// proceed.", flags the fatal error and returns false.
bool init_fft();

// For a program that runs files, not a real-time host: orders from
// `fromOrder` on are planned by their first transform, on its thread (it
// takes the planner's lock and allocates), not by init_fft; a run that
// never transforms at those lengths never plans them.  The plans are those
// init_fft would make.  Call before the first init_fft; later calls do
// nothing.
void plan_fft_orders_on_first_use(int fromOrder);

// True once init_fft has succeeded.
bool fft_ready();

// Bytes of scratch the largest order may use: (65536 + 2) floats.
int fft_work_size();

// A 64-byte aligned scratch buffer of fft_work_size() bytes; nullptr when out
// of memory.  Allocates: for construction, never for the audio path.
float* alloc_fft_work_buffer();
void free_fft_work_buffer(float* work);

// Orders from 4 on run as complex transforms of N/2 points and a pass that
// separates or joins the spectra of the even and odd samples.
//
// No transform allocates.  `work` is optional scratch of at least N+2
// floats (fft_work_size() bytes covers every order), any alignment, apart
// from the other buffers; the in-place forward and the inverse put the
// half-length spectrum there.  Without it they borrow one of 8 process-wide
// scratch buffers; when all are lent the in-place forward runs FFTW's real
// in-place plan and the inverse FFTW's own buffering plans, which do
// allocate (N >= 256).  Stages pass their context's work buffer.
bool fft_forward(int order, const float* src, float* dst, float* work = nullptr);
bool fft_forward_inplace(int order, float* buf, float* work = nullptr);
// Leaves `src` unchanged.
bool fft_inverse(int order, const float* src, float* dst, float* work = nullptr);
bool fft_inverse_inplace(int order, float* buf, float* work = nullptr);
// The inverse of a spectrum its caller has already scaled by 1/N, which
// the transform destroys; `dst` lies apart from it.  The bits are those of
// fft_inverse of the unscaled spectrum with `spectrum` as its work buffer.
bool fft_inverse_prescaled(int order, float* spectrum, float* dst);

// Pruned forms with the bits of the full transforms.  fft_forward_bins
// defines only bins [firstBin, endBin) of `dst`; the others hold no
// values.  fft_inverse_band reads only bins [firstBin, endBin) and 0, N/4
// and N/2 of `src`, whose other bins must be +0 (as a fill with 0.0f
// leaves them): the result is fft_inverse's.  Both skip the pair pass of
// the bins outside the range; out-of-range bounds are clamped.
bool fft_forward_bins(int order, const float* src, float* dst, int firstBin, int endBin,
                      float* work = nullptr);
bool fft_inverse_band(int order, const float* src, float* dst, int firstBin, int endBin,
                      float* work = nullptr);

// FFTW's planner (plan creation and destruction) is not thread-safe: every
// caller of it in the process takes this mutex.
std::mutex& fftw_planner_mutex();

}  // namespace brevant
