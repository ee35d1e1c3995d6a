// Flush-to-zero and denormals-are-zero for the calling thread: every audio
// thread of the framework sets them when it starts.
#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace brevant {

inline void enable_flush_to_zero() {
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr(_mm_getcsr() | 0x8040);  // FTZ (bit 15) and DAZ (bit 6)
#endif
}

}  // namespace brevant
