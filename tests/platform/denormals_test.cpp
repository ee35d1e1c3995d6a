#include "platform/threads/denormals.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace brevant {
namespace {

#ifdef BREVANT_HAVE_MXCSR
// A caller with round-down rounding and a raised flag, flush-to-zero and
// denormals-are-zero off or already on: inside the scope both are on, after
// it the register is the caller's again (the flags the scope raised cleared),
// also when the scope is left by an exception.
TEST(ScopedFlushToZero, SetsBothForTheScopeAndRestoresTheCallersState) {
    const unsigned saved = _mm_getcsr();
    const unsigned rounding = (saved & ~kFlushToZeroBits & ~0x6000u & ~0x3Fu) | 0x2000u;  // round down
    struct Caller {
        const char* name;
        unsigned mxcsr;
    };
    const Caller callers[] = {
        {"flush-to-zero off, precision flag", rounding | 0x0020u},
        {"flush-to-zero on, no flag", rounding | kFlushToZeroBits},
    };
    for (const Caller& c : callers) {
        for (const bool throws : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (throws ? ", exception" : ", return"));
            _mm_setcsr(c.mxcsr);
            unsigned inside = 0;
            float flushed = -1.0f;
            volatile float tiny = 1e-39f, two = 2.0f;     // a denormal, and a product still denormal
            volatile float small = 1e-20f, under = 0.0f;  // a product below the normal range
            try {
                const ScopedFlushToZero guard;
                flushed = tiny * two;
                under = small * small;
                inside = _mm_getcsr();
                if (throws) throw std::runtime_error("left early");
            } catch (const std::runtime_error&) {
            }
            const unsigned after = _mm_getcsr();
            _mm_setcsr(saved);
            EXPECT_EQ(inside & kFlushToZeroBits, kFlushToZeroBits);
            EXPECT_EQ(inside & 0x6000u, 0x2000u);        // the rounding mode is left alone
            EXPECT_NE(inside & 0x3Fu, c.mxcsr & 0x3Fu);  // the work raised a flag
            EXPECT_EQ(flushed, 0.0f);
            EXPECT_EQ(under, 0.0f);
            EXPECT_EQ(after, c.mxcsr);
        }
    }
}
#endif

}  // namespace
}  // namespace brevant
