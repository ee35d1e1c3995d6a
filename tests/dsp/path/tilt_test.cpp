/*
 * Checks Tilt by writing its public fields, calling updateCoefficients and then feeding
 * filterSample one sample at a time per channel. Expected outputs come from recurrences worked out
 * in double, from an RC highpass that the filter has to undo, or from a twin instance given the
 * same good samples. Coefficients follow the fields only after an update, and the filter state
 * carries from sample to sample, so call order matters.
 */
#include "dsp/path/tilt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/log/error_state.h"
#include "tests/dsp/path/path_test_util.h"
#include "tests/support/alloc_counter.h"

namespace brevant {
namespace {

// The update comes last because it reads the fields set above it. With `same` left true, rc2 has
// no effect and the difference section stays off.
void setup(Tilt& t, float rc, float fs, float fade, bool same = true, float rc2 = 5.0f) {
    t.rc_seconds = rc;
    t.rc2_seconds = rc2;
    t.rc2_same_as_rc = same;
    t.fade_speed = fade;
    t.sampleRate = fs;
    t.updateCoefficients();
}

TEST(Tilt, AfterResetTheOutputIsTheInput) {
    Tilt t;
    t.sampleRate = 48000.0f;
    for (int pass = 0; pass < 2; ++pass) {
        for (float x : {0.0f, 1.0f, -32768.0f, 12345.6f, 1e-20f}) {
            EXPECT_EQ(t.filterSample(x, 0), x);
            EXPECT_EQ(t.filterSample(x, 1), x);
        }
        t.updateCoefficients();  // all time constants disabled
    }
}

TEST(Tilt, StepResponsesOfTheExamples) {
    struct Case {
        float rc, fade;
        std::vector<double> want;
    };
    const double r = 1.0 / (1.0 + 4.8);  // 0.172414: 0.1 ms at 48 kHz
    // Without fade nothing leaks: each output is the input plus r times the sum of the earlier
    // inputs, so a unit step starts at 1 and climbs by r per sample. A negative time constant
    // flips the sign of b2 and the step falls instead.
    const Case cases[] = {{0.0001f, 0.0f, {1.0, 1.0 + r, 1.0 + 2 * r, 1.0 + 3 * r}},
                          {-0.0001f, 0.0f, {1.0, 1.0 - r, 1.0 - 2 * r, 1.0 - 3 * r}}};
    for (const Case& c : cases) {
        Tilt t;
        setup(t, c.rc, 48000.0f, c.fade);
        EXPECT_NEAR(t.b2, c.rc > 0 ? r : -r, 1e-6);
        EXPECT_EQ(t.a1, 0.0);  // the difference section is off
        for (size_t n = 0; n < c.want.size(); ++n) EXPECT_NEAR(t.filterSample(1.0f, 0), c.want[n], 1e-6) << n;
    }
}

TEST(Tilt, FullFadeRunsEachSectionTwiceWithTwiceTheTimeConstant) {
    Tilt t;
    setup(t, 0.0001f, 48000.0f, 1.0f);
    const double r = 1.0 / (1.0 + 9.6);  // 0.0943396
    EXPECT_NEAR(t.b2, r, 1e-7);
    EXPECT_NEAR(t.a2, 1.0 - r, 1e-7);
    // Two cascaded leaky sums y = x + a s, s = b x + a s.
    double s1 = 0, s2 = 0;
    for (int n = 0; n < 50; ++n) {
        // The output uses the state from before this sample, so p1 is taken before s1 changes. At
        // n = 0 it is 0; at n = 1 it is 0.90566 x 0.09434 = 0.08544.
        const double p1 = t.a2 * s1;
        s1 = 1.0 * t.b2 + p1;
        const double y1 = 1.0 + float(p1);
        const double p2 = t.a2 * s2;
        s2 = y1 * t.b2 + p2;
        EXPECT_NEAR(t.filterSample(1.0f, 1), y1 + float(p2), 1e-5) << n;
    }
}

TEST(Tilt, UndoesASampledRcHighpass) {
    // y[n] = a (y[n-1] + x[n] - x[n-1]), a = RC / (RC + 1/fs); the tilt with
    // no leak gives back a x.
    for (float rc : {0.0002f, 0.001f, 0.01f}) {
        // b2 is 1 / (1 + rc fs) = 1 - a, so adding b2 times the sum of earlier y cancels the
        // highpass's decay. For 1 ms, a = 44.1 / 45.1 = 0.9778.
        const double fs = 44100.0, a = rc / (rc + 1.0 / fs);
        Tilt t;
        setup(t, rc, float(fs), 0.0f);
        std::vector<float> x(4000);
        testing::fill_noise(x.data(), 4000, 10000.0, 5);
        double y = 0.0, xPrev = 0.0, worst = 0.0;
        for (float v : x) {
            y = a * (y + v - xPrev);
            xPrev = v;
            worst = testing::worse_of(worst, std::abs(t.filterSample(float(y), 0) - a * v));
        }
        EXPECT_LT(worst, 0.05) << rc;
    }
}

TEST(Tilt, DifferenceTimeConstant) {
    struct Case {
        float rc, rc2;
        bool same;
        float want;
    };
    // Two active constants combine as rc rc2 / (rc2 - rc): 1 ms and 2 ms give 2 ms, swapped -2 ms.
    // Equal ones would divide by zero and give -100000. In the last row 5 s counts as off; the
    // formula would give 0.0010002, which the 1e-4 relative tolerance rejects.
    const Case cases[] = {{0.001f, 0.002f, false, 0.002f},     {0.002f, 0.001f, false, -0.002f},
                          {0.001f, 0.001f, false, -100000.0f}, {0.001f, 9.0f, true, -100000.0f},
                          {4.6f, 0.001f, false, -0.001f},      {0.001f, 5.0f, false, 0.001f}};
    for (const Case& c : cases) {
        Tilt t;
        t.rc_seconds = c.rc;
        t.rc2_seconds = c.rc2;
        t.rc2_same_as_rc = c.same;
        EXPECT_NEAR(t.differenceTilt(), c.want, std::abs(c.want) * 1e-4) << c.rc << " " << c.rc2;
        EXPECT_EQ(t.difference_rc.load(), t.differenceTilt());
    }
    // 4.5 exactly: the difference section is off, section 2 runs at 4.5 s.
    Tilt t;
    setup(t, 4.5f, 48000.0f, 0.5f);
    EXPECT_EQ(t.a1, 0.0);
    // b2 is only about 4.63e-6 here, hence the tight tolerance.
    EXPECT_NEAR(t.b2, 1.0 / (1.0 + 48000.0 * 4.5), 1e-12);
}

TEST(Tilt, NanInputGivesZeroAndTheMessageAndDoesNotPoisonTheState) {
    reset_error_state();
    Tilt t;
    setup(t, 0.001f, 48000.0f, 0.0f);
    Tilt twin;
    setup(twin, 0.001f, 48000.0f, 0.0f);
    for (int n = 0; n < 100; ++n) {
        const float x = std::sin(0.01f * n) * 1000.0f;
        EXPECT_EQ(t.filterSample(x, 0), twin.filterSample(x, 0));
    }
    // The twin never sees these samples, so equal outputs afterwards show that the state was left
    // alone. -5e9 is finite but is refused in the same way.
    for (float bad : {NAN, INFINITY, -5e9f}) {
        EXPECT_EQ(t.filterSample(bad, 0), 0.0f);
        EXPECT_EQ(last_message(), "TILT: GOT NAN INPUT.");
        EXPECT_TRUE(error_state().messagePending.load());
    }
    for (int n = 100; n < 200; ++n) {
        const float x = std::sin(0.01f * n) * 1000.0f;
        EXPECT_EQ(t.filterSample(x, 0), twin.filterSample(x, 0)) << n;
    }
    reset_error_state();
}

TEST(Tilt, FilteringAndUpdatesDoNotAllocate) {
    Tilt t;
    setup(t, 0.001f, 48000.0f, 1.0f, false, 0.002f);
    testing::AllocationScope scope;
    float y = 0.0f;
    for (int n = 0; n < 1000; ++n) {
        if (n % 100 == 0) t.updateCoefficients();
        // Even n sends NaN to channel 0, so the error report is also covered by the allocation
        // count; odd n sends 1 to channel 1.
        y += t.filterSample(n % 2 ? 1.0f : NAN, n & 1);
    }
    EXPECT_EQ(scope.count(), 0);
    EXPECT_TRUE(std::isfinite(y));
    reset_error_state();
}

TEST(Tilt, FurtherChannelsPassWithoutTouchingTheTwoStates) {
    Tilt t;
    setup(t, 0.001f, 48000.0f, 0.0f);
    t.filterSample(1000.0f, 0);
    t.filterSample(-1000.0f, 1);
    const double s0 = t.state[0][2], s1 = t.state[1][2];
    EXPECT_EQ(t.filterSample(123.0f, 2), 123.0f);
    EXPECT_EQ(t.filterSample(123.0f, -1), 123.0f);
    EXPECT_EQ(t.state[0][2], s0);
    EXPECT_EQ(t.state[1][2], s1);
}

TEST(Tilt, NonFiniteTimeConstantsDisableTheirSection) {
    Tilt t;
    setup(t, NAN, 48000.0f, 0.0f);
    // NaN compares unequal to everything, so this also fails if the bad constant reaches the
    // output.
    EXPECT_EQ(t.filterSample(1000.0f, 0), 1000.0f);
}

}  // namespace
}  // namespace brevant
