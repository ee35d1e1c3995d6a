// The core's collect-thread feeds: which ring and which estimate the power
// limiter and the output power meter take.
#include "core/core_feeds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "dsp/dynamics/bs412.h"
#include "dsp/path/metering.h"

namespace brevant {
namespace {

constexpr int kFrames = 1024;

// A collected block whose monitor ring holds (3000, 1000) and whose meter
// ring holds (2000, -2000) in every frame.
struct Rings {
    Rings() {
        for (int i = 0; i < kFrames; ++i) {
            monitor[static_cast<size_t>(i) * kFrameFloats] = 3000.0f;
            monitor[static_cast<size_t>(i) * kFrameFloats + 1] = 1000.0f;
            meter[static_cast<size_t>(i) * kFrameFloats] = 2000.0f;
            meter[static_cast<size_t>(i) * kFrameFloats + 1] = -2000.0f;
        }
    }
    CollectedBlock block(bool withMonitor) const {
        CollectedBlock cb;
        cb.channels = 2;
        cb.ringFrames = kFrames;
        cb.ring[kMonitorRing] = monitor.data();
        cb.ring[kMeterRing] = meter.data();
        cb.rings[kMonitorRing] = {withMonitor, 0, kFrames, kFrames, 0, 48000.0f};
        cb.rings[kMeterRing] = {true, 0, kFrames, kFrames, 0, 48000.0f};
        return cb;
    }
    std::vector<float> monitor = std::vector<float>(static_cast<size_t>(kFrames) * kFrameFloats);
    std::vector<float> meter = std::vector<float>(static_cast<size_t>(kFrames) * kFrameFloats);
};

// Energies of one block of each ring, per estimate.
constexpr double kMonitorMono = 3000.0 * 3000.0 * kFrames;
constexpr double kMonitorStereo = (2000.0 * 2000.0 + 0.5 * 1000.0 * 1000.0) * kFrames;
constexpr double kMeterStereo = 0.5 * 2000.0 * 2000.0 * kFrames;
constexpr double kMonitorLeft = 3000.0 * 3000.0 * kFrames;
constexpr double kMeterLeft = 2000.0 * 2000.0 * kFrames;

// A power limiter that has taken the rates of a 48 kHz block.
struct RatedLimiter {
    RatedLimiter() {
        settings.mpxRate = 48000.0f;
        BlockDesc d;
        d.exponent = 10;
        d.length = 1024;
        d.hop = 1024;
        d.rate = 48000.0f;
        std::vector<float> silent(2048, 0.0f);
        limiter.limitMpxPower(d, silent.data());
    }
    BS412Settings settings;
    BS412 limiter{&settings};
};

TEST(CoreFeeds, LimiterAndMeterTakeTheirRingAndEstimate) {
    struct Case {
        const char* what;
        bool meteringOn, atMeterRing, stereo, monitor;
        double limiter, metering;
    };
    const Case cases[] = {
        {"composite channel", true, false, false, true, kMonitorMono, kMonitorLeft},
        {"meter off: stereo estimate, meter cleared", false, false, false, true, kMonitorStereo, 0.0},
        {"stereo on the monitor ring", true, false, true, true, kMonitorStereo, kMonitorLeft},
        {"stereo at the meter ring", true, true, true, true, kMeterStereo, kMeterLeft},
        {"composite channel, meter at the meter ring", true, true, false, true, kMonitorMono, kMeterLeft},
        {"no monitor data: meter ring, meter untouched", true, false, false, false, kMeterStereo, -1.0},
    };
    const Rings rings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RatedLimiter rated;
        BS412& limiter = rated.limiter;
        Metering metering;
        metering.rate.store(48000.0f);
        for (int i = 0; i < kFrames; ++i) metering.addSample(100.0f);  // an earlier block
        const double before = static_cast<double>(metering.total());
        ASSERT_GT(before, 0.0);

        CoreFeeds feeds(nullptr);
        feeds.setLimiter(&limiter);
        feeds.setMetering(&metering);
        feeds.setBs412Feed(true, c.atMeterRing, c.stereo);
        feeds.setMeteringOn(c.meteringOn);
        feeds.collected(rings.block(c.monitor));

        EXPECT_NEAR(static_cast<double>(limiter.energy60()), c.limiter, 1e-5 * c.limiter);
        const double expected = c.metering < 0.0 ? before : c.metering + (c.metering > 0.0 ? before : 0.0);
        EXPECT_NEAR(static_cast<double>(metering.total()), expected, 1e-5 * expected);
    }
}

// A block whose monitor holds the channels (no multiplex made at four times
// the rate) is measured from both, though a composite channel was asked
// for: swapped channels give the same power.
TEST(CoreFeeds, AMonitorOfTheChannelsIsMeasuredFromBoth) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        Rings rings;
        if (swapped)
            for (int i = 0; i < kFrames; ++i)
                std::swap(rings.monitor[static_cast<size_t>(i) * kFrameFloats],
                          rings.monitor[static_cast<size_t>(i) * kFrameFloats + 1]);
        RatedLimiter rated;
        BS412& limiter = rated.limiter;
        CoreFeeds feeds(nullptr);
        feeds.setLimiter(&limiter);
        feeds.setBs412Feed(true, false, false);
        feeds.setMeteringOn(true);
        CollectedBlock cb = rings.block(true);
        cb.monitorAudio = true;
        feeds.collected(cb);
        EXPECT_NEAR(static_cast<double>(limiter.energy60()), kMonitorStereo, 1e-5 * kMonitorStereo);
    }
}

// A region that runs over the ring's end goes on at its start: the ring is
// the first half of the buffers, the second half holds silence.
TEST(CoreFeeds, ARegionOverTheRingEndGoesOnAtItsStart) {
    std::vector<float> monitor(2 * static_cast<size_t>(kFrames) * kFrameFloats, 0.0f), meter = monitor;
    for (int i = 0; i < kFrames; ++i) {
        monitor[static_cast<size_t>(i) * kFrameFloats] = 3000.0f;
        monitor[static_cast<size_t>(i) * kFrameFloats + 1] = 1000.0f;
    }
    CollectedBlock cb;
    cb.channels = 2;
    cb.ringFrames = kFrames;
    cb.ring[kMonitorRing] = monitor.data();
    cb.ring[kMeterRing] = meter.data();
    cb.rings[kMonitorRing] = {true, kFrames - 100, kFrames, kFrames, 0, 48000.0f};
    cb.rings[kMeterRing] = {true, kFrames - 100, kFrames, kFrames, 0, 48000.0f};
    RatedLimiter rated;
    Metering metering;
    metering.rate.store(48000.0f);
    CoreFeeds feeds(nullptr);
    feeds.setLimiter(&rated.limiter);
    feeds.setMetering(&metering);
    feeds.setBs412Feed(true, false, false);
    feeds.setMeteringOn(true);
    feeds.collected(cb);
    // Every frame of the region is a ring frame: 3000 on the composite channel.
    EXPECT_NEAR(static_cast<double>(rated.limiter.energy60()), kMonitorMono, 1e-5 * kMonitorMono);
    EXPECT_NEAR(static_cast<double>(metering.total()), kMonitorLeft, 1e-5 * kMonitorLeft);
}

TEST(CoreFeeds, LimiterOffFeedsNothing) {
    BS412Settings settings;
    settings.mpxRate = 48000.0f;
    BS412 limiter(&settings);
    CoreFeeds feeds(nullptr);
    feeds.setLimiter(&limiter);
    feeds.setBs412Feed(false, false, true);
    const Rings rings;
    feeds.collected(rings.block(true));
    EXPECT_EQ(limiter.energy60(), 0);
}

TEST(Metering, RingLengthFollowsTheRate) {
    struct Case {
        float rate;
        int entries;
    };
    for (const Case c :
         {Case{44100.0f, 2584}, Case{48000.0f, 2813}, Case{192000.0f, 11250}, Case{-1.0f, 0}}) {
        SCOPED_TRACE(c.rate);
        Metering m;
        m.rate.store(c.rate);
        for (int i = 0; i < 2048; ++i) m.addSample(40000.0f);  // counts as 32767
        EXPECT_EQ(m.entries(), c.entries);
        EXPECT_EQ(m.filled(), c.entries > 0 ? 2 : 0);
        // Sub-block sums are float sums, truncated.
        const double expected = c.entries > 0 ? 2.0 * 1024.0 * 32767.0 * 32767.0 : 0.0;
        EXPECT_NEAR(static_cast<double>(m.total()), expected, 1e-6 * expected);
    }
}

TEST(Metering, TotalIsTheLastMinute) {
    // 44.1 kHz: 2,584 entries; after 3,000 sub-blocks only the last 2,584 count.
    Metering m;
    m.rate.store(44100.0f);
    double expected = 0.0;
    for (int k = 0; k < 3000; ++k) {
        const float x = static_cast<float>(k % 97) * 100.0f;
        for (int i = 0; i < 1024; ++i) m.addSample(x);
        if (k >= 3000 - 2584) expected += std::trunc(1024.0 * x * x);
    }
    EXPECT_EQ(m.filled(), 2584);
    EXPECT_NEAR(static_cast<double>(m.total()), expected, 1e-5 * expected);
    float fill = 0.0f;
    const float level = m.readLevel(fill);
    EXPECT_FLOAT_EQ(fill, 1.0f);
    EXPECT_NEAR(level, std::sqrt(expected / (2584.0 * 1024.0)) * 1.70362e-4, 1e-6);
}

}  // namespace
}  // namespace brevant
