// The received-multiplex demodulator against the closed-form multiplex of a
// left and a right tone: channel separation, levels, the pilot lock after a
// phase step, the monitor modes and hostile input.
#include "dsp/mpx/fm_analyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "tests/dsp/mpx/received_multiplex.h"

namespace brevant {
namespace {

using namespace received;
using testing::dB;
using testing::lockIn;

// Any start phase of the pilot locks: each tone in its channel, the
// crosstalk 30 dB down, the levels those of the coherent demodulation.
TEST(FmAnalyser, SeparatesTheChannelsAtAnyPilotPhase) {
    for (const double deg : {0.0, 10.0, 100.0, 180.0, 265.0}) {
        auto a = analyser();
        Multiplex m;
        m.pilotDeg = deg;
        const Separation s = measure(feed(*a, m, 0, static_cast<int64_t>(kRate), kWindow));
        EXPECT_GT(s.leftDb(), 30.0) << deg;
        EXPECT_GT(s.rightDb(), 30.0) << deg;
        EXPECT_NEAR(dB(s.left1k / kToneAmp), 0.0, 0.5) << deg;
        EXPECT_NEAR(dB(s.right3k / kToneAmp), 0.0, 0.5) << deg;
    }
}

// A locked analyser whose multiplex steps 10 degrees (or half a period) is
// back above 30 dB within 2 s.
TEST(FmAnalyser, RelocksAfterAPilotPhaseStep) {
    for (const double step : {10.0, -10.0, 180.0}) {
        auto a = analyser();
        Multiplex m;
        const auto second = static_cast<int64_t>(kRate);
        feed(*a, m, 0, second, 0);
        m.pilotDeg = step;
        const Separation s = measure(feed(*a, m, second, 2 * second, kWindow));
        EXPECT_GT(s.leftDb(), 30.0) << step;
        EXPECT_GT(s.rightDb(), 30.0) << step;
    }
}

// Mode 1 gives the difference signal (L - R) / 2 on both channels, mode 2
// its quadrature: the 1 kHz difference part 30 dB below mode 1's (no
// offset: the default 0.04 samples turn the subcarrier by 2.9 degrees).
TEST(FmAnalyser, MonitorModesGiveTheDifferenceSignal) {
    Multiplex m;
    m.right = 0.0;
    double level[2] = {};
    for (const int mode : {1, 2}) {
        auto a = analyser();
        const Demodulated r = feed(*a, m, 0, static_cast<int64_t>(kRate), kWindow, mode, 0.0);
        EXPECT_EQ(r.left, r.right);
        level[mode - 1] = lockIn(r.left.data(), kWindow, 1000.0, kRate).amplitude;
    }
    EXPECT_NEAR(dB(level[0] / (0.5 * kToneAmp)), 0.0, 0.5);
    EXPECT_GT(dB(level[0] / level[1]), 30.0);
}

// Not-a-number, infinite and full-scale square input, and a pilot that
// jumps 180 degrees every second: no NaN leaves, and the lock is back
// within 2 s of a clean multiplex.
TEST(FmAnalyser, SurvivesHostileInputAndRelocks) {
    auto a = analyser();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto second = static_cast<int64_t>(kRate);
    bool finite = true;
    for (int64_t n = 0; n < 4 * second; ++n) {
        float x;
        switch ((n / 5000) % 4) {
            case 0:
                x = n % 3 == 0 ? nan : (n % 3 == 1 ? inf : -inf);
                break;
            case 1:
                x = (n / 48) % 2 ? 32767.0f : -32768.0f;
                break;
            default: {
                Multiplex m;
                m.pilotDeg = (n / second) % 2 ? 180.0 : 0.0;
                x = static_cast<float>(m.value(n));
            }
        }
        float l = 0.0f, r = 0.0f;
        a->demodulate(x, 0, 0.04, l, r);
        finite = finite && std::isfinite(l) && std::isfinite(r);
    }
    EXPECT_TRUE(finite);
    EXPECT_TRUE(std::isfinite(a->phase()) && std::isfinite(a->sineSum()) && std::isfinite(a->cosineSum()));
    const Separation s = measure(feed(*a, Multiplex{}, 4 * second, 2 * second, kWindow));
    EXPECT_GT(s.leftDb(), 30.0);
    EXPECT_GT(s.rightDb(), 30.0);
}

}  // namespace
}  // namespace brevant
