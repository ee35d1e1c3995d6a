// Plans and execution shared by the FFT and DFT sources; not part of the API.
//
// FFTW's input-preserving and in-place c2r plans allocate a temporary on
// each call (for N >= 256), so an inverse writes what it transforms into
// scratch (the caller's work buffer or a borrowed one) and runs an
// input-destroying plan from there: the real inverse the scaled spectrum,
// the FFT layer's half-length one the joined spectrum.  The allocating plans
// remain only as the fallback when no scratch is free.
#pragma once

#include <fftw3.h>

#include <cstdint>

namespace brevant::fft_detail {

enum PlanKind {
    kForward,
    kForwardInPlace,
    kInverseDestroy,   // out of place, may overwrite its input (the scratch)
    kInversePreserve,  // fallback: keeps its input, allocates
    kInverseInPlace,   // fallback: allocates
    kPlanKinds
};

// The aligned plans are made on 64-byte aligned arrays and run only on
// arrays with fftwf_alignment_of == 0; the unaligned ones run on anything.
struct PlanSet {
    fftwf_plan aligned[kPlanKinds] = {};
    fftwf_plan unaligned[kPlanKinds] = {};
};

// Makes the plans of an n-point transform; the caller holds the planner
// mutex.  On failure `set` holds the plans that were made.  `rigor` is the
// planner's mode: FFTW_ESTIMATE at run time, which takes the plan the stored
// wisdom holds for the problem when it has one (the wisdom tool plans
// FFTW_PATIENT with the same calls).  Without `outOfPlaceForward` the
// kForward plans stay null (a transform whose out-of-place forward runs
// otherwise).
bool make_plans(int n, PlanSet& set, unsigned rigor = FFTW_ESTIMATE, bool outOfPlaceForward = true);

// A real transform of n = 2m points as a complex one of m points: the even
// samples as real parts, the odd ones as imaginary parts, and one pass that
// separates (forward) or joins (inverse) the two spectra.  FFTW's complex
// codelets are vectorised, its real ones mostly not: about twice as fast.
enum HalfKind { kHalfForward, kHalfBackward, kHalfKinds };
struct HalfPlanSet {
    fftwf_plan aligned[kHalfKinds] = {};
    fftwf_plan unaligned[kHalfKinds] = {};
};
// The shortest transform that runs as a half-length one.
inline constexpr int kHalfMinOrder = 4;
// As make_plans: the complex m-point plans, forward keeping its input,
// backward free to overwrite it (the scratch).
bool make_half_plans(int n, HalfPlanSet& set, unsigned rigor = FFTW_ESTIMATE);
void destroy_half_plans(HalfPlanSet& set);

// The wisdom made by tools/make_fft_wisdom for the power-of-two transforms.
const char* stored_fft_wisdom();

// Destroys every plan of `set`; the caller holds the planner mutex.
void destroy_plans(PlanSet& set);

// fftwf_alignment_of(p) is p modulo the SIMD alignment FFTW was built
// with; found once, so the hot path tests the pointer without calling out.
uintptr_t probe_simd_alignment_mask();

inline bool simd_aligned(const float* p) {
    static const uintptr_t mask = probe_simd_alignment_mask();
    return (reinterpret_cast<uintptr_t>(p) & mask) == 0;
}

// The plan of `kind` for arrays a and b, from a PlanSet or a HalfPlanSet.
template <class Set>
fftwf_plan pick(const Set& set, int kind, const float* a, const float* b) {
    return simd_aligned(a) && simd_aligned(b) ? set.aligned[kind] : set.unaligned[kind];
}

// src == dst runs in place.
inline void run_forward(const PlanSet& set, const float* src, float* dst) {
    const PlanKind kind = src == dst ? kForwardInPlace : kForward;
    fftwf_execute_dft_r2c(pick(set, kind, src, dst), const_cast<float*>(src),
                          reinterpret_cast<fftwf_complex*>(dst));
}

// Inverse of an n-point spectrum scaled by `factor` (1/n); src == dst runs
// in place, otherwise src is kept.  `work` (n+2 floats, apart from src and
// dst) or else a borrowed scratch buffer holds the scaled copy.
void run_inverse(const PlanSet& set, int n, float factor, const float* src, float* dst, float* work);

}  // namespace brevant::fft_detail
