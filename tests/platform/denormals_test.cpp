#include "platform/threads/denormals.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace brevant {
namespace {

#ifdef BREVANT_HAVE_MXCSR
// A caller with flush-to-zero and denormals-are-zero off, round-down
// rounding and a raised flag: inside the scope both are on, after it the
// register is the caller's again, also when the scope is left by an exception.
TEST(ScopedFlushToZero, SetsBothForTheScopeAndRestoresTheCallersState) {
    const unsigned saved = _mm_getcsr();
    const unsigned caller =
        (saved & ~kFlushToZeroBits & ~0x6000u) | 0x2000u | 0x0020u;  // round down, precision flag
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "exception" : "return");
        _mm_setcsr(caller);
        unsigned inside = 0;
        float flushed = -1.0f;
        volatile float tiny = 1e-39f, two = 2.0f;  // a denormal, and a product still denormal
        try {
            const ScopedFlushToZero guard;
            inside = _mm_getcsr();
            flushed = tiny * two;
            if (throws) throw std::runtime_error("left early");
        } catch (const std::runtime_error&) {
        }
        const unsigned after = _mm_getcsr();
        _mm_setcsr(saved);
        EXPECT_EQ(inside & kFlushToZeroBits, kFlushToZeroBits);
        EXPECT_EQ(inside & 0x6000u, 0x2000u);  // the rounding mode is left alone
        EXPECT_EQ(flushed, 0.0f);
        EXPECT_EQ(after, caller);
    }
}
#endif

}  // namespace
}  // namespace brevant
