// The received-multiplex demodulator over ten minutes (labelled slow).
#include <gtest/gtest.h>

#include "tests/dsp/mpx/received_multiplex.h"

namespace brevant {
namespace {

using namespace received;
using testing::dB;

// Ten minutes of multiplex (it repeats every 192 samples) keep the lock.
TEST(FmAnalyserLong, StaysLockedForTenMinutes) {
    auto a = analyser();
    float period[192];
    for (int i = 0; i < 192; ++i) period[i] = static_cast<float>(Multiplex{}.value(i));
    const auto total = static_cast<int64_t>(600 * kRate);
    float l = 0.0f, r = 0.0f;
    for (int64_t n = 0; n < total - kWindow; ++n) a->demodulate(period[n % 192], 0, 0.04, l, r);
    const Separation s = measure(feed(*a, Multiplex{}, total - kWindow, kWindow, kWindow));
    EXPECT_GT(s.leftDb(), 30.0);
    EXPECT_GT(s.rightDb(), 30.0);
    EXPECT_NEAR(dB(s.left1k / kToneAmp), 0.0, 0.5);
}

}  // namespace
}  // namespace brevant
