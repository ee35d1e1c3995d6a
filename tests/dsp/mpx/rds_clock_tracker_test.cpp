// The clock tracker fed a multiplex made here: a pilot and biphase RDS on
// three times the pilot, the transmitter's clock off by some ppm.  The
// pilot reference it pushes must run at the input pilot's frequency, and
// its lock state must tell a locked clock from a missing one.
#include "dsp/mpx/rds_clock_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "platform/fft/fft.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kRate = 192000.0f;
const float kHigh[3] = {59500.0f, 2475.0f, 4750.0f};
const float kLow[3] = {54500.0f, 2275.0f, 0.0f};

// `seconds` of multiplex at 16-bit scale: pilot 9 %, RDS 4.5 % when on.
std::vector<float> multiplex(double seconds, double ppm, bool rds, double clockPhase) {
    const double pilot = 19000.0 * (1.0 + ppm * 1e-6);
    const double bitRate = pilot / 16.0;
    const size_t n = static_cast<size_t>(seconds * kRate);
    std::vector<float> x(n);
    std::mt19937 rng(35u);
    int level = 1;
    long bit = -1;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double bits = t * bitRate + clockPhase;
        const long k = static_cast<long>(std::floor(bits));
        if (k != bit) {
            bit = k;
            level ^= static_cast<int>(rng() & 1u);
        }
        const double shape = std::sin(2.0 * kPi * (bits - static_cast<double>(k))) * (level ? 1.0 : -1.0);
        const double phi = 2.0 * kPi * pilot * t + 2.0 * kPi * 16.0 * clockPhase;
        double v = 0.09 * std::sin(phi);
        if (rds) v += 0.045 * shape * std::sin(3.0 * phi);
        x[i] = static_cast<float>(32768.0 * v);
    }
    return x;
}

// Frequency of a sine from its rising zero crossings between two times.
double frequencyOf(const std::vector<float>& y, size_t from) {
    double first = -1.0, last = -1.0;
    long count = 0;
    for (size_t i = from + 1; i < y.size(); ++i) {
        if (y[i - 1] < 0.0f && y[i] >= 0.0f) {
            const double at = static_cast<double>(i - 1) + y[i - 1] / (y[i - 1] - y[i]);
            if (first < 0.0)
                first = at;
            else
                ++count;
            last = at;
        }
    }
    return count / ((last - first) / kRate);
}

struct Tracked {
    std::vector<float> pilotRef;
    int lock = -1;
};

Tracked track(const std::vector<float>& x, int m, int d) {
    init_fft();
    auto rds = std::make_unique<RdsData>();
    RdsClockTracker tracker(kHigh, kLow);
    Tracked r;
    constexpr int kBlock = 4096;
    for (size_t at = 0; at < x.size(); at += kBlock) {
        const int frames = static_cast<int>(std::min<size_t>(kBlock, x.size() - at));
        tracker.track(*rds, x.data() + at, frames, 1, kRate, m, d, false);
        for (int32_t i = rds->readyCount(); i > 0; --i) r.pilotRef.push_back(rds->signalStep().pilot);
    }
    r.lock = rds->lockState;
    return r;
}

TEST(RdsClockTracker, FollowsThePilotOfTheInput) {
    struct Case {
        double ppm;
        bool rds;
        double clockPhase;
        int lock;
    };
    const Case cases[] = {
        {50.0, true, 0.0, 0}, {-50.0, true, 0.3, 0}, {0.0, true, 0.0, 0}, {50.0, false, 0.0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ppm);
        const std::vector<float> x = multiplex(10.0, c.ppm, c.rds, c.clockPhase);
        const Tracked r = track(x, 1, 1);
        EXPECT_EQ(r.lock, c.lock);
        if (!c.rds) continue;
        ASSERT_GE(r.pilotRef.size(), x.size());
        const double f = frequencyOf(r.pilotRef, static_cast<size_t>(6.0 * kRate));
        const double expected = 19000.0 * (1.0 + c.ppm * 1e-6);
        std::printf("ppm %+.0f: pilot reference %.5f Hz, input %.5f Hz (%.3f ppm)\n", c.ppm, f, expected,
                    (f / expected - 1.0) * 1e6);
        EXPECT_NEAR(f / expected - 1.0, 0.0, 1e-6);
    }
}

// One sample that is no number, or far beyond any multiplex, is taken as
// silence: the lock and the pilot reference come back as without it.
TEST(RdsClockTracker, ANonFiniteOrHugeSampleLeavesTheLockAndReference) {
    for (const float bad : {NAN, INFINITY, 1e25f}) {
        SCOPED_TRACE(bad);
        std::vector<float> x = multiplex(10.0, 50.0, true, 0.0);
        x[static_cast<size_t>(2.0 * kRate)] = bad;
        const Tracked r = track(x, 1, 1);
        EXPECT_EQ(r.lock, 0);
        ASSERT_GE(r.pilotRef.size(), x.size());
        for (float v : r.pilotRef) ASSERT_TRUE(std::isfinite(v));
        const double f = frequencyOf(r.pilotRef, static_cast<size_t>(6.0 * kRate));
        EXPECT_NEAR(f / (19000.0 * (1.0 + 50e-6)) - 1.0, 0.0, 1e-6);
    }
}

TEST(RdsClockTracker, ChunksAndOutputRate) {
    init_fft();
    auto rds = std::make_unique<RdsData>();
    RdsClockTracker tracker(kHigh, kLow);
    const std::vector<float> x = multiplex(0.01, 0.0, true, 0.0);
    tracker.track(*rds, x.data(), 300, 1, kRate, 1, 1, false);
    EXPECT_EQ(tracker.chunks(), 2);
    EXPECT_EQ(tracker.lastChunkLength(), 44);
    // M = 2, D = 1: two references per input frame.
    auto rds2 = std::make_unique<RdsData>();
    RdsClockTracker doubled(kHigh, kLow);
    const std::vector<float> y = multiplex(0.5, 0.0, true, 0.0);
    doubled.track(*rds2, y.data(), static_cast<int>(y.size()), 1, kRate, 2, 1, false);
    EXPECT_EQ(rds2->readyDropped(), 0);
    EXPECT_NEAR(rds2->readyCount(), 2 * static_cast<double>(y.size()), 2.0);
}

}  // namespace
}  // namespace brevant

namespace brevant {
namespace {

TEST(RdsClockTracker, ModeFourSuppliesTheStereoCosine) {
    init_fft();
    const std::vector<float> x = multiplex(0.05, 0.0, true, 0.0);
    for (bool modeFour : {false, true}) {
        auto rds = std::make_unique<RdsData>();
        RdsClockTracker tracker(kHigh, kLow);
        tracker.track(*rds, x.data(), static_cast<int>(x.size()), 1, kRate, 1, 1, modeFour);
        ASSERT_EQ(rds->readyCount(), static_cast<int32_t>(x.size()));
        double cosSquares = 0.0, unit = 0.0;
        const int n = rds->readyCount();
        for (int i = 0; i < n; ++i) {
            const CarrierSample s = rds->signalStep();
            cosSquares += static_cast<double>(s.stereoCos) * s.stereoCos;
            unit = testing::worse_of(unit,
                                     std::fabs(s.stereoCos * s.stereoCos + s.stereoSin * s.stereoSin - 1.0));
        }
        if (modeFour) {
            EXPECT_NEAR(cosSquares / n, 0.5, 0.01);  // a full-scale cosine
            EXPECT_LT(unit, 1e-4);                   // in quadrature with the 38 kHz sine
        } else {
            EXPECT_EQ(cosSquares, 0.0);
        }
    }
}

}  // namespace
}  // namespace brevant
