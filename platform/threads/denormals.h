// Flush-to-zero and denormals-are-zero.  Every audio thread of the
// framework sets them when it starts; an entry point called on a thread the
// engine does not own (the plug-in host's) sets them for the call with
// ScopedFlushToZero and gives the caller its own state back.  Without SSE
// (x87 builds, other architectures) both do nothing.
#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define BREVANT_HAVE_MXCSR 1
#endif

namespace brevant {

constexpr unsigned kFlushToZeroBits = 0x8040;  // FTZ (bit 15) and DAZ (bit 6) of MXCSR

inline void enable_flush_to_zero() {
#ifdef BREVANT_HAVE_MXCSR
    _mm_setcsr(_mm_getcsr() | kFlushToZeroBits);
#endif
}

// Sets flush-to-zero and denormals-are-zero for its scope and restores the
// caller's MXCSR as it was (rounding, masks and flags included) when the
// scope ends, also by an exception.
class ScopedFlushToZero {
public:
#ifdef BREVANT_HAVE_MXCSR
    // Writing the register is slow (it waits for the floating-point work
    // in flight): only a change is written, at either end.
    ScopedFlushToZero() : saved_(_mm_getcsr()) {
        if ((saved_ & kFlushToZeroBits) != kFlushToZeroBits) _mm_setcsr(saved_ | kFlushToZeroBits);
    }
    ~ScopedFlushToZero() {
        if (_mm_getcsr() != saved_) _mm_setcsr(saved_);
    }
#else
    ScopedFlushToZero() {}  // NOLINT: user-provided, so a const guard needs no initialiser
#endif
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

private:
#ifdef BREVANT_HAVE_MXCSR
    unsigned saved_;
#endif
};

}  // namespace brevant
