// The path stages in their chain steps, run through framework B.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "core/chain/processing_chain.h"
#include "engine/framework/block_params.h"
#include "engine/settings/stage_settings.h"
#include "platform/fft/fft.h"
#include "tests/engine/framework/framework_test_support.h"

namespace brevant {
namespace {

constexpr float kRate = 48000.0f;

struct Rig {
    Rig() {
        settings->equalizer.init();
        settings->phaseEqualizer.init();
    }
    void equalizerCurve(float db) {
        CurveTable& c = settings->equalizer.curve;
        for (float& v : c.values) v = db;
        c.changeCounter += 1;
        settings->equalizer.publishCurve();
    }
    std::unique_ptr<StageSettings> settings = std::make_unique<StageSettings>();
    SeqLock<ChainSettings> switches;
};

// Runs `in` (interleaved stereo) through a fresh chain on framework B with
// `workers` workers; returns the output and its latency.
std::vector<float> runChain(Rig& rig, const ChainSettings& cs, const std::vector<float>& in, int workers,
                            int& latency, ChainTrace* trace = nullptr) {
    rig.switches.store(cs);
    ProcessingChain chain(ChainEnvironment{nullptr, rig.settings.get(), nullptr});
    chain.setChainSwitches(&rig.switches);
    chain.setTrace(trace);
    testing::PlainFilters filters;
    std::vector<float> out;
    {
        Framework fw(FrameworkConfig::instanceB(), &filters, &chain);
        const BlockParams p = computeBlockParams(11, 1.0, kRate, 0.0f, true, 2);
        EXPECT_TRUE(fw.prepareGeometry(p));
        fw.setBlockParams(p);
        fw.setWorkerCount(workers);
        latency = testing::latencyFrames(p, workers);
        out = testing::run(fw, in, 2);
        fw.stop();
    }
    EXPECT_EQ(chain.unbalancedClaims(), 0);
    EXPECT_EQ(chain.progress().timeouts(), 0);
    chain.setChainSwitches(nullptr);
    (void)chain.stop_threads();
    return out;
}

std::vector<float> tone(int frames, float hz, float amplitude) {
    std::vector<float> x(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const float v = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * i / kRate));
        x[2 * static_cast<size_t>(i)] = v;
        x[2 * static_cast<size_t>(i) + 1] = v;
    }
    return x;
}

// Level of the `hz` component of channel 0 over [from, to): least-squares
// fit of a sine and a cosine, amplitude in dB relative to `reference`.
double toneLevelDb(const std::vector<float>& x, float hz, int from, int to, double reference) {
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (int i = from; i < to; ++i) {
        const double s = std::sin(2.0 * M_PI * hz * i / kRate), c = std::cos(2.0 * M_PI * hz * i / kRate);
        const double v = x[2 * static_cast<size_t>(i)];
        ss += s * s, sc += s * c, cc += c * c, xs += v * s, xc += v * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    return 20.0 * std::log10(std::sqrt(a * a + b * b) / reference);
}

// Hear on a step before the equaliser leaves the +6 dB curve out; on the
// equaliser (or with Hear inactive) the curve is heard.
TEST(ChainStages, HearOnThePhaseStagesLeavesTheEqualizerOut) {
    ASSERT_TRUE(init_fft());
    struct Case {
        int32_t selected;
        uint8_t active;
        double db;
    } cases[] = {{HearSelection::kPhaseRotator, 1, 0.0},
                 {HearSelection::kPhaseEqualizer, 1, 0.0},
                 {HearSelection::kEqualizer, 1, 6.0},
                 {HearSelection::kPhaseEqualizer, 0, 6.0}};
    const int frames = 48000;
    const auto in = tone(frames, 1000.0f, 3000.0f);
    for (const Case& c : cases) {
        Rig rig;
        rig.equalizerCurve(6.0f);
        rig.settings->hear.selected = c.selected;
        rig.settings->hear.active = c.active;
        ChainSettings cs;
        cs.equalizerOn = 1;
        cs.phaseEqualizerOn = 1;
        int D = 0;
        const auto out = runChain(rig, cs, in, 1, D);
        const double db = toneLevelDb(out, 1000.0f, D + 8192, frames, 3000.0);
        EXPECT_NEAR(db, c.db, 0.05) << c.selected << "/" << int(c.active);
    }
}

// "Difference (LPF)" with Hear on the bass boost: what the 10 kHz low-pass
// removes; with the hear switch off, the low-passed signal.
TEST(ChainStages, LowpassDifferenceGivesWhatTheFilterRemoves) {
    ASSERT_TRUE(init_fft());
    const int frames = 48000;
    auto in = tone(frames, 1000.0f, 3000.0f);
    const auto high = tone(frames, 15000.0f, 3000.0f);
    for (size_t i = 0; i < in.size(); ++i) in[i] += high[i];
    struct Case {
        uint8_t hearSwitch;
        double lowDb, highDb;  // expected; below -60: at least 60 dB down
    } cases[] = {{1, -100.0, 0.0}, {0, 0.0, -100.0}};
    for (const Case& c : cases) {
        Rig rig;
        rig.settings->outputFilter.lowpassHz = 10000.0f;
        rig.settings->outputFilter.lowpassDifference = true;
        rig.settings->hear.selected = HearSelection::kBassBoost;
        rig.settings->hear.active = c.hearSwitch;
        ChainSettings cs;
        cs.bandpassOn = 1;
        int D = 0;
        const auto out = runChain(rig, cs, in, 1, D);
        const double low = toneLevelDb(out, 1000.0f, D + 8192, frames, 3000.0);
        const double highLevel = toneLevelDb(out, 15000.0f, D + 8192, frames, 3000.0);
        if (c.lowDb < -60) {
            EXPECT_LT(low, -60.0);
        } else {
            EXPECT_NEAR(low, c.lowDb, 0.2);
        }
        if (c.highDb < -60) {
            EXPECT_LT(highLevel, -60.0);
        } else {
            EXPECT_NEAR(highLevel, c.highDb, 0.2);
        }
    }
}

class SlowWorker : public ChainTrace {
public:
    void stepRuns(int worker, int64_t, const ChainStep&) override {
        if (worker == 3) std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
};

// The stages that keep state from block to block see the blocks in order
// whatever the worker count: 1 and 7 workers give the same bytes, also with
// one worker slowed down.
TEST(ChainStages, OneAndSevenWorkersGiveTheSameBytes) {
    ASSERT_TRUE(init_fft());
    const int frames = 20 * 48000;
    const auto in = testing::noise(frames, 2, 99);
    ChainSettings cs;
    cs.highpassIirOn = 1;
    cs.stereoDelayOn = 1;
    cs.channelDelayOn = 1;
    cs.phaseEqualizerOn = 1;
    cs.equalizerOn = 1;
    cs.preAmplifierGain = 0.8f;
    Rig rig;
    rig.equalizerCurve(3.0f);
    int d1 = 0, d7 = 0;
    const auto one = runChain(rig, cs, in, 1, d1);
    SlowWorker slow;
    for (ChainTrace* trace : {static_cast<ChainTrace*>(nullptr), static_cast<ChainTrace*>(&slow)}) {
        const auto seven = runChain(rig, cs, in, 7, d7, trace);
        const int shift = d7 - d1;
        ASSERT_GE(shift, 0);
        size_t differing = 0;
        for (int i = d1 + 4096; i + shift < frames; ++i)
            for (int c = 0; c < 2; ++c)
                if (one[2 * static_cast<size_t>(i) + c] != seven[2 * static_cast<size_t>(i + shift) + c])
                    ++differing;
        EXPECT_EQ(differing, 0u) << (trace ? "slowed" : "plain");
    }
}

}  // namespace
}  // namespace brevant
