// The output rate tracker of sound-card slot 4 against a simulated device
// whose clock runs 300 ppm fast or slow: the buffer settles half full and
// the applied ratio finds the drift; a pause restarts the histories.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "core/soundcard_set.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

int64_t gNow = 0;
int64_t simulatedClock() {
    return gNow;
}

struct Device {
    // The device plays `rate x (1 + drift)` frames per engine second from a
    // buffer of `latency` seconds.
    double rate, drift, capacity, buffered;
    float fill() const { return static_cast<float>(buffered / capacity); }
};

class DeviceDrift : public ::testing::TestWithParam<double> {};

TEST_P(DeviceDrift, FillSettlesHalfFullAndTheRatioFindsTheDrift) {
    constexpr float kRate = 48000.0f;
    constexpr int kFrames = 512;
    constexpr float kLatency = 1.0f;
    constexpr double kBlock = kFrames / 48000.0;
    {
        const double drift = GetParam();
        auto bank = std::make_unique<ResamplerBank>();
        bank->clock = simulatedClock;
        bank->count = 2;  // the tracking does not depend on the kernel
        gNow = 1000;
        Device dev{kRate, drift, kRate * kLatency, 0.5 * kRate * kLatency};
        double t = 0.0, ratioSum = 0.0, worst = 0.0;
        int ratios = 0;
        Resample& r = bank->channels[0];
        while (t < 32 * 60.0) {
            const int expected = bank->track(kRate, kFrames, 1, dev.fill(), kLatency, 1.0f);
            int got = 0;
            for (int i = 0; i < kFrames; ++i) {
                r.push(0.0f);
                while (r.hasOutput()) {
                    (void)r.nextSample();
                    ++got;
                }
            }
            ASSERT_EQ(got, expected);
            dev.buffered += got - dev.rate * (1.0 + dev.drift) * kBlock;
            t += kBlock;
            gNow = 1000 + static_cast<int64_t>(t);
            if (t > 120.0) worst = testing::worse_of(worst, std::fabs(dev.fill() - 0.5));
            if (t > 22 * 60.0) {
                ratioSum += 1.0 / bank->ratios[1].load();
                ++ratios;
            }
        }
        EXPECT_LT(worst, 0.05) << drift;
        EXPECT_NEAR(ratioSum / ratios - 1.0, drift, 10e-6) << "outputs per input";
    }
}

INSTANTIATE_TEST_SUITE_P(FastAndSlow, DeviceDrift, ::testing::Values(300e-6, -300e-6));

TEST(ResamplerBank, TheCorrectionIsTheMeanOfTheMiddle206OfTheLast1024Values) {
    // Raw values 2 x fill, in shuffled order: 1.1 + 0.0001 j for j < 1,000
    // and 24 values of 2.0.  The sorted entries 409 .. 614 average
    // 1.1 + 0.0001 x 511.5; the mean of all of them (1.16987) lies above, so
    // it leaves the correction as it is.
    auto bank = std::make_unique<ResamplerBank>();
    bank->clock = simulatedClock;
    bank->count = 2;
    gNow = 5000;
    for (int call = 0; call < 1024; ++call) {
        const int j = (call * 389) % 1024;  // 389 is prime to 1,024: every j once
        const float v = j < 1000 ? 1.1f + 0.0001f * static_cast<float>(j) : 2.0f;
        (void)bank->track(48000.0f, 64, 1, 0.5f * v, 1.0f, 1.0f);
    }
    EXPECT_NEAR(bank->ratios[0].load(), 1.1 + 0.0001 * 511.5, 1e-4);
}

TEST(ResamplerBank, AFillChangeLeadsByHalfItsStepOnceTheHistoryIsFull) {
    // Two passes of 1,024 calls at fill 0.55 (raw value 1.1) fill the history
    // and end the warm-up; in the third, at fill 0.6, every call adds half the
    // change against the fill 1,024 calls before: 0.6 + 0.025, raw value 1.25.
    auto bank = std::make_unique<ResamplerBank>();
    bank->clock = simulatedClock;
    bank->count = 2;
    gNow = 7000;
    for (int call = 0; call < 3 * 1024; ++call)
        (void)bank->track(48000.0f, 64, 1, call < 2 * 1024 ? 0.55f : 0.6f, 1.0f, 1.0f);
    EXPECT_NEAR(bank->ratios[0].load(), 1.25, 1e-4);
}

TEST(ResamplerBank, APauseRestartsTheHistories) {
    auto bank = std::make_unique<ResamplerBank>();
    bank->clock = simulatedClock;
    gNow = 5000;
    for (int k = 0; k < 3000; ++k) (void)bank->track(48000.0f, 512, 2, 0.7f, 1.0f, 1.0f);
    EXPECT_GT(bank->seconds, 30.0f);
    EXPECT_TRUE(bank->historyFull);
    gNow += 11;
    (void)bank->track(48000.0f, 512, 2, 0.5f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(bank->gainFactor.load(), 2.0f);
    EXPECT_LT(bank->seconds, 0.011f);
    EXPECT_FALSE(bank->historyFull);
    int ones = 0;
    for (float v : bank->valueHistory) ones += v == 1.0f;
    EXPECT_EQ(ones, 1024) << "value history restarted at 1 (the fill of 0.5 gives 1 again)";
    // A fill of 0.5 with target 0 asks for no correction.
    EXPECT_FLOAT_EQ(bank->ratios[1].load(), 1.0f);
}

// A settle count at its top, as after months on air: the schedule still
// shrinks the gain factor (a count run past the int range stopped it).
TEST(ResamplerBank, TheGainScheduleGoesOnAfterMonthsOnAir) {
    auto bank = std::make_unique<ResamplerBank>();
    bank->clock = simulatedClock;
    gNow = 7000;
    for (int k = 0; k < 3000; ++k) (void)bank->track(48000.0f, 512, 2, 0.7f, 1.0f, 1.0f);
    ASSERT_GT(bank->seconds, 30.0f);
    bank->settleCount = std::numeric_limits<int32_t>::max();
    bank->bestDeviation = 2.0f;
    const float before = bank->gainFactor.load();
    (void)bank->track(48000.0f, 512, 2, 0.7f, 1.0f, 1.0f);
    EXPECT_LT(bank->gainFactor.load(), before);
}

TEST(ResamplerBank, AFullBufferRaisesTheRatioToItsLimit) {
    auto bank = std::make_unique<ResamplerBank>();
    bank->clock = simulatedClock;
    gNow = 100;
    float highest = 0.0f;
    for (int k = 0; k < 20000; ++k) {
        (void)bank->track(48000.0f, 512, 2, 1.0f, 1.0f, 1.0f);
        highest = std::max(highest, bank->ratios[1].load());
        if (k % 90 == 0) ++gNow;
    }
    EXPECT_GT(highest, 1.005f);
    EXPECT_LE(highest, 1.01f + 1e-6f);
}

}  // namespace
}  // namespace brevant
