// Stages switched on and off while the programme runs, through framework B.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/chain/processing_chain.h"
#include "engine/settings/stage_settings.h"
#include "platform/fft/fft.h"
#include "tests/core/chain/block_settings_support.h"
#include "tests/core/chain/chain_run_support.h"
#include "tests/engine/framework/framework_test_support.h"

namespace brevant {
namespace {

constexpr float kRate = 48000.0f;
constexpr int kHop = 1024;
constexpr int kSegment = 94;  // blocks, about two seconds
constexpr int kSegments = 4;
constexpr std::array<double, 3> kFirstTones = {300.0, 1700.0, 4100.0};
constexpr std::array<double, 3> kLaterTones = {200.0, 1000.0, 2500.0};

struct Case {
    const char* name;
    uint8_t ChainSettings::*on;
    std::function<void(StageSettings&)> setup;
    bool byHear = false;  // the switch stays on; Hear at the step before takes the stage out
};

// A tone mix for the first segment, then another, both at -18 dBFS RMS.
std::vector<float> programme(int frames, int firstFrames) {
    std::vector<float> x(static_cast<size_t>(frames) * 2);
    const double amplitude = 32768.0 * std::pow(10.0, -18.0 / 20.0) / std::sqrt(1.5);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            double v = 0.0;
            for (const double hz : i < firstFrames ? kFirstTones : kLaterTones)
                v += std::sin(2.0 * M_PI * hz * i / kRate + c);
            x[2 * static_cast<size_t>(i) + c] = static_cast<float>(amplitude * v);
        }
    return x;
}

// `in` through a fresh chain whose stage switch follows `on` block by block.
std::vector<float> runSchedule(const Case& k, const std::vector<float>& in, std::function<bool(int)> on,
                               int& latency) {
    auto settings = std::make_unique<StageSettings>();
    settings->equalizer.init();
    settings->phaseEqualizer.init();
    if (k.setup) k.setup(*settings);
    testing::BlockSettingsSource source;
    ChainSettings cs;
    testing::ChainRun run;
    run.workers = 2;
    run.rate = kRate;
    const auto set = [&](int block) {
        if (k.byHear) {
            cs.*k.on = 1;
            settings->hear.selected = on(block) ? HearSelection::kNoneSelected : HearSelection::kStereoDelay;
        } else {
            cs.*k.on = on(block) ? 1 : 0;
        }
    };
    run.beforeHop = [&](Framework& fw, int block) {
        set(block);
        fw.setSettingsTag(source.publish(*settings, cs, &fw));
    };
    set(0);
    return testing::runChainOn(*settings, source, cs, in, run, latency);
}

// Largest sample-to-sample step of either channel over frames [from, to).
double maxStep(const std::vector<float>& y, int from, int to) {
    double m = 0;
    for (int i = std::max(1, from); i < to; ++i)
        for (int c = 0; c < 2; ++c)
            m = std::max(m, std::fabs(double(y[2 * size_t(i) + c]) - y[2 * size_t(i - 1) + c]));
    return m;
}

// Energy above 10 kHz of both channels in the 5 ms from `from` (Hann
// window, DFT), dB of full scale.
double highsDb(const std::vector<float>& y, int from) {
    const int N = 240;
    double e = 0;
    for (int c = 0; c < 2; ++c)
        for (int k = N * 10000 / static_cast<int>(kRate); k < N / 2; ++k) {
            double re = 0, im = 0;
            for (int i = 0; i < N; ++i) {
                const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / N);
                re += w * y[2 * size_t(from + i) + c] * std::cos(2 * M_PI * k * i / N);
                im += w * y[2 * size_t(from + i) + c] * std::sin(2 * M_PI * k * i / N);
            }
            e += re * re + im * im;
        }
    return 10 * std::log10(e / (N * N) / (32768.0 * 32768.0) + 1e-30);
}

// RMS of channel c over frames [from, to), dB of full scale.
double rmsDb(const std::vector<float>& y, int from, int to, int c) {
    double e = 0;
    for (int i = from; i < to; ++i) e += double(y[2 * size_t(i) + c]) * y[2 * size_t(i) + c];
    return 10 * std::log10(e / (to - from) / (32768.0 * 32768.0) + 1e-30);
}

// The strongest of the first tones in either channel over [from, to), dB
// of full scale.
double toneDb(const std::vector<float>& y, int from, int to) {
    double worst = -300;
    for (int c = 0; c < 2; ++c) {
        std::vector<float> mono(y.size());
        for (size_t i = 0; i < y.size() / 2; ++i) mono[2 * i] = y[2 * i + c];
        for (const double hz : kFirstTones)
            worst = std::max(worst, testing::toneLevelDb(mono, hz, kRate, from, to, 32768.0));
    }
    return worst;
}

// Each stage on for two seconds, off for two, on and off again, against
// runs with the stage always on and always off: around each switch no step
// or highs above the steady runs, a second later the steady level, and on
// the way back on nothing of the first tones, which ended two seconds
// before.
TEST(StageSwitches, SwitchingOnAndOffLeavesNoClickStaleAudioOrWrongLevel) {
    ASSERT_TRUE(init_fft());
    const int frames = kSegments * kSegment * kHop + 8 * kHop;
    const auto in = programme(frames, kSegment * kHop);
    const std::vector<Case> cases = {
        {"channel delay", &ChainSettings::channelDelayOn,
         [](StageSettings& s) {
             s.channelDelay.enabled = true;
             s.channelDelay.delay = 0.3f;
         }},
        {"channel delay, not heard", &ChainSettings::channelDelayOn,
         [](StageSettings& s) {
             s.channelDelay.enabled = true;
             s.channelDelay.delay = 0.3f;
         },
         true},
        {"stereo delay", &ChainSettings::stereoDelayOn,
         [](StageSettings& s) {
             s.stereoDelay.enabled = true;
             s.stereoDelay.delayMs = 20.0f;
         }},
        {"equalizer", &ChainSettings::equalizerOn,
         [](StageSettings& s) {
             s.equalizer.enabled = true;
             for (float& v : s.equalizer.curve.values) v = 6.0f;
             s.equalizer.curve.changeCounter += 1;
             s.equalizer.publishCurve();
         }},
        {"phase equalizer", &ChainSettings::phaseEqualizerOn,
         [](StageSettings& s) {
             s.phaseEqualizer.enabled = true;
             for (int i = 0; i < 256; ++i)
                 s.phaseEqualizer.delayCurve.values[static_cast<size_t>(i)] = i < 64 ? 4.0f : 0.0f;
             s.phaseEqualizer.delayCurve.changeCounter += 1;
             s.phaseEqualizer.publishDelayCurve();
         }},
        {"phase rotator", &ChainSettings::phaseRotatorEarlyOn, nullptr},
        {"input high-pass", &ChainSettings::highpassIirOn, nullptr},
        {"ten-band multiband", &ChainSettings::multiband2On, nullptr},
        {"Ravodud Urudezor", &ChainSettings::ravodudUrudezorOn, nullptr},
        {"single band", &ChainSettings::singlebandOn, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        int D = 0;
        const auto on = runSchedule(
            k, in, [](int) { return true; }, D);
        const auto off = runSchedule(
            k, in, [](int) { return false; }, D);
        const auto toggled = runSchedule(
            k, in, [](int b) { return (b / kSegment) % 2 == 0; }, D);
        ASSERT_TRUE(std::all_of(toggled.begin(), toggled.end(), [](float v) { return std::isfinite(v); }));
        // Switch 1 falls on the change of tones: only the level is compared there.
        for (int s = 1; s < kSegments; ++s) {
            SCOPED_TRACE(s);
            const int t = s * kSegment * kHop + D;
            const auto& steady = s % 2 == 0 ? on : off;
            const int a = t - 2400, z = t + 2400 + kHop;
            if (s > 1) {
                EXPECT_LE(maxStep(toggled, a, z), 1.25 * std::max(maxStep(on, a, z), maxStep(off, a, z)));
                for (int w = a; w + 240 < z; w += 120)
                    EXPECT_LT(highsDb(toggled, w),
                              std::max(-90.0, std::max(highsDb(on, w), highsDb(off, w)) + 6.0));
            }
            if (s == 2) {
                EXPECT_LT(toneDb(toggled, t, t + 19200), -80.0);
            }
            for (int c = 0; c < 2; ++c)
                EXPECT_NEAR(rmsDb(toggled, t + 48000, t + 57600, c), rmsDb(steady, t + 48000, t + 57600, c),
                            0.5);
        }
    }
}

}  // namespace
}  // namespace brevant
