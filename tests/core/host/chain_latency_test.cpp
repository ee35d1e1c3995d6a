#include "core/host/chain_latency.h"

#include <gtest/gtest.h>

#include <tuple>

namespace brevant {
namespace {

struct LatencyCase {
    bool bypass;
    int exponent;
    bool delossifier, preRingingKiller;
    int reported, stageDelay;
};

// The DeLossifier's look-ahead is 2,880 samples; the pre-ringing killer runs
// only on blocks of 2^12.
const LatencyCase kLatencyCases[] = {
    {true, 12, true, true, 0, 2880},
    {true, 11, false, false, 0, 0},
    {false, 11, false, false, 2048, 0},
    {false, 11, true, true, 2048, 0},
    {false, 11, true, false, 2048, 0},
    {false, 12, false, false, 4096, 0},
    {false, 12, true, false, 4096, 0},
    {false, 12, false, true, 4096, 0},
    {false, 12, true, true, 4096 + 2880, 2880},
    {false, 13, true, true, 4096 + 2880, 2880},
    {false, 6, true, true, 64, 0},
};

TEST(ChainLatency, TableOfSwitchesAndExponents) {
    for (const LatencyCase& c : kLatencyCases) {
        HostSettings s;
        s.bypass = c.bypass;
        s.latencyExponent = c.exponent;
        s.delossifier = c.delossifier;
        s.preRingingKiller = c.preRingingKiller;
        s.delossifierLookAhead = 2880;
        const ChainLatency l = chainLatency(s);
        const std::string at = ::testing::PrintToString(
            std::make_tuple(c.bypass, c.exponent, c.delossifier, c.preRingingKiller));
        EXPECT_EQ(l.reported, c.reported) << at;
        EXPECT_EQ(l.stageDelay, c.stageDelay) << at;
    }
    // The phase equaliser's delay counts while it and all phase effects are
    // on, in what the host is told too (not while bypassed).
    for (const auto& [all, on, delay] :
         {std::tuple{true, true, 300}, std::tuple{false, true, 0}, std::tuple{true, false, 0}}) {
        HostSettings s;
        s.allPhaseEffects = all;
        s.phaseDelay = on;
        s.phaseEqualizerDelay = 300;
        s.latencyExponent = 12;
        EXPECT_EQ(chainLatency(s).stageDelay, delay) << all << on;
        EXPECT_EQ(chainLatency(s).reported, 4096 + delay) << all << on;
        s.bypass = true;
        EXPECT_EQ(chainLatency(s).reported, 0);
    }
    // The spectral phase rotator (blocks above 2^10) delays by 2^E / 16; the
    // low-latency one by its look-ahead.
    struct RotatorCase {
        bool all, on;
        int exponent, stageDelay;
    };
    for (const RotatorCase& c :
         {RotatorCase{true, true, 12, 256}, RotatorCase{true, true, 11, 128}, RotatorCase{false, true, 12, 0},
          RotatorCase{true, false, 12, 0}, RotatorCase{true, true, 10, 40}}) {
        HostSettings s;
        s.allPhaseEffects = c.all;
        s.phaseRotation = c.on;
        s.lowLatencyDelayOn = c.all && c.on;
        s.lowLatencyDelay = 40;
        s.latencyExponent = c.exponent;
        EXPECT_EQ(chainLatency(s).stageDelay, c.stageDelay) << c.all << c.on << c.exponent;
        EXPECT_EQ(chainLatency(s).reported, (1 << c.exponent) + c.stageDelay) << c.all << c.on << c.exponent;
    }
}

}  // namespace
}  // namespace brevant
