// Stages switched on and off while the programme runs, through framework B.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/chain/processing_chain.h"
#include "dsp/multiband/multiband3.h"
#include "engine/settings/stage_settings.h"
#include "platform/fft/fft.h"
#include "tests/core/chain/block_settings_support.h"
#include "tests/core/chain/chain_run_support.h"
#include "tests/engine/framework/framework_test_support.h"
#include "tests/support/signal_measure.h"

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
    bool byHear = false;  // the switch stays on; Hear at `hearAt` takes the stage out
    int32_t hearAt = HearSelection::kStereoDelay;
    bool onAsBefore = false;  // the "on" run is that of the case before
};

// A tone mix for the first segment at `firstDb` dBFS RMS, then another at
// `laterDb` dBFS.
std::vector<float> programme(int frames, int firstFrames, double laterDb = -18.0, double firstDb = -18.0) {
    std::vector<float> x(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            const double amplitude =
                32768.0 * std::pow(10.0, (i < firstFrames ? firstDb : laterDb) / 20.0) / std::sqrt(1.5);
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
            settings->hear.selected = on(block) ? HearSelection::kNoneSelected : k.hearAt;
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

// The latency of every run, in frames.
int chainLatency() {
    const BlockParams p = computeBlockParams(testing::ChainRun{}.exponent, 1.0, kRate, 0.0f, true, 2);
    return testing::latencyFrames(p, 2);
}

// The first `frames` frames of interleaved stereo `x`.
std::vector<float> head(const std::vector<float>& x, int frames) {
    return {x.begin(), x.begin() + 2 * static_cast<ptrdiff_t>(frames)};
}

// Largest sample-to-sample step of either channel over frames [from, to).
double maxStep(const std::vector<float>& y, int from, int to) {
    double m = 0;
    for (int i = std::max(1, from); i < to; ++i)
        for (int c = 0; c < 2; ++c)
            m = testing::worse_of(m, std::fabs(double(y[2 * size_t(i) + c]) - y[2 * size_t(i - 1) + c]));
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

// Every band at `threshold`, driven 12 dB into it and turned down after.
void drivenBands(Multiband3Settings& m, float threshold) {
    m.enabled = 1;
    for (BandSettings* b : m.bandSettings) b->threshold = threshold;
    m.drive = 4.0f;
    m.outputGain = 0.25f;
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
    // The checks read up to 1.2 s after the last switch.
    const int D = chainLatency();
    const int frames = (kSegments - 1) * kSegment * kHop + 57600 + D;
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
         true, HearSelection::kStereoDelay, true},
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
        {"input AGC, not heard", &ChainSettings::agcOn, [](StageSettings& s) { s.inputAgc.target = 1500.0f; },
         true, HearSelection::kPhaseEqualizer},
    };
    // Switched off, a stage is out of the chain: one run with none on is
    // the steady "off" of the cases switched by their own switch.
    int latency = 0;
    const auto none = runSchedule(
        Case{"none", &ChainSettings::agcOn, nullptr}, in, [](int) { return false; }, latency);
    ASSERT_EQ(latency, D);
    // Hear none is the default: switched on, a case taken out by Hear runs
    // as the one before with the same stage and set-up.
    std::vector<float> on;
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& k = cases[n];
        SCOPED_TRACE(k.name);
        if (!k.onAsBefore || n == 0)
            on = runSchedule(
                k, in, [](int) { return true; }, latency);
        std::vector<float> ownOff;
        if (k.byHear)
            ownOff = runSchedule(
                k, in, [](int) { return false; }, latency);
        const auto& off = k.byHear ? ownOff : none;
        const auto toggled = runSchedule(
            k, in, [](int b) { return (b / kSegment) % 2 == 0; }, latency);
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

// The dynamics stages driven 10-17 dB into reduction by the loud part of
// a programme that turns 12 dB quieter (or louder) after two seconds,
// switched off at the change and on again two seconds later: each goes on
// from the gain it had when it stopped, as the run that kept it on did at
// the change, with no step, no highs and nothing of the first part's tones.
TEST(StageSwitches, DynamicsStagesResumeFromTheirOwnState) {
    ASSERT_TRUE(init_fft());
    const int segment = kSegment * kHop;
    const int D = chainLatency();
    const int change = segment + D, back = 2 * segment + D;
    // The checks read the toggled run up to 3 s after the switch back, the
    // others up to 3 s after the change and 1 s after the switch back.
    const int frames = back + 3 * 48000;
    const int steadyFrames = std::max(change + 3 * 48000, back + 48000);
    const std::vector<Case> cases = {
        {"input AGC", &ChainSettings::agcOn, [](StageSettings& s) { s.inputAgc.target = 1500.0f; }},
        {"input AGC, three bands in short frames", &ChainSettings::agcOn,
         [](StageSettings& s) {
             s.inputAgc.target = 1500.0f;
             s.inputAgc.bands = 3;
             s.inputAgc.blockSize = 512;
         }},
        {"post-AGC compressor", &ChainSettings::postAgcCompressorOn,
         [](StageSettings& s) {
             testing::plainBand(s.bandB, 1.0f);
             s.inputAgc.target = 1200.0f;
         }},
        {"post-AGC compressor 2", &ChainSettings::postAgcCompressor2On,
         [](StageSettings& s) {
             testing::plainBand(s.bandB, 1.0f);
             s.inputAgc.target = 1200.0f;
         }},
        {"single-band compressor 2", &ChainSettings::singleband2On,
         [](StageSettings& s) { testing::plainBand(s.bandA, 1200.0f); }},
        {"single-band compressor 2, second kind", &ChainSettings::singleband2SecondKind,
         [](StageSettings& s) { testing::plainBand(s.bandA, 1200.0f); }},
        {"single band", &ChainSettings::singlebandOn,
         [](StageSettings& s) {
             s.singleband.threshold = 500;
             s.finalAgc.target = 500.0f;
         }},
        {"multiband 3", &ChainSettings::multiband3On,
         [](StageSettings& s) { drivenBands(s.multiband3, 1000.0f); }},
        {"multiband 3, Compressor bands", &ChainSettings::multiband3On,
         [](StageSettings& s) {
             drivenBands(s.multiband3, 1000.0f);
             s.multiband3.mode = 1;
         }},
        {"multiband 5", &ChainSettings::multiband5On,
         [](StageSettings& s) { drivenBands(s.multiband5, 1000.0f); }},
    };
    for (const bool louder : {false, true}) {
        SCOPED_TRACE(louder ? "quiet, then loud" : "loud, then quiet");
        const auto in = louder ? programme(frames, segment, -18.0, -30.0) : programme(frames, segment, -30.0);
        const auto steadyIn = head(in, steadyFrames);
        // Switched off, each stage is out of the chain: one run with none on
        // is the "off" of every case.
        int latency = 0;
        const auto off = runSchedule(
            Case{"none", &ChainSettings::agcOn, nullptr}, steadyIn, [](int) { return false; }, latency);
        ASSERT_EQ(latency, D);
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            const auto on = runSchedule(
                k, steadyIn, [](int) { return true; }, latency);
            const auto toggled = runSchedule(
                k, in, [](int b) { return b < kSegment || b >= 2 * kSegment; }, latency);
            ASSERT_TRUE(
                std::all_of(toggled.begin(), toggled.end(), [](float v) { return std::isfinite(v); }));
            // The stage takes 10 dB or more off the loud part.
            const int loud = louder ? back + 48000 : change;
            EXPECT_GT(rmsDb(off, loud - 48000, loud, 0) - rmsDb(on, loud - 48000, loud, 0), 10.0);
            for (int w = back + 2400; w + 2400 <= back + 3 * 48000; w += 2400)
                for (int c = 0; c < 2; ++c)
                    EXPECT_NEAR(rmsDb(toggled, w, w + 2400, c), rmsDb(on, w - segment, w - segment + 2400, c),
                                1.0)
                        << (w - back) / 48 << " ms after the switch";
            const int a = back - 2400, z = back + 2400 + kHop;
            EXPECT_LE(maxStep(toggled, a, z), 1.25 * std::max(maxStep(on, a, z), maxStep(off, a, z)));
            for (int w = a; w + 240 < z; w += 120)
                EXPECT_LT(highsDb(toggled, w),
                          std::max(-90.0, std::max(highsDb(on, w), highsDb(off, w)) + 6.0));
            EXPECT_LT(toneDb(toggled, back, back + 48000), -80.0);
        }
    }
}

// The alternate output of each block as the second pass's hard limit row
// receives it (after the pass's clip), in block order.
class AlternateLog : public ChainTrace {
public:
    void passRow(const WorkerBlock& b, const ChainStep& s, int pass, const float* buffer) override {
        if (pass != 1 || s.perWorker != PerWorker::HardLimit || b.processing == nullptr) return;
        const int n = b.processing->length;
        const std::lock_guard<std::mutex> lock(mutex_);
        std::vector<float>& v = blocks_[b.number];
        v.clear();
        for (int c = 0; c < 2; ++c)
            v.insert(v.end(), buffer + static_cast<size_t>(kPlaneStride) * c,
                     buffer + static_cast<size_t>(kPlaneStride) * c + n);
    }
    void appendTo(std::vector<float>& out) const {
        for (const auto& [number, v] : blocks_) out.insert(out.end(), v.begin(), v.end());
    }

private:
    std::mutex mutex_;
    std::map<int64_t, std::vector<float>> blocks_;
};

// A stage made when its switch first comes on runs as one made with the
// chain and left idle until then: the same bytes from the first block on
// (the output, then any alternate output).
TEST(StageSwitches, AStageMadeWhenSwitchedOnRunsAsOneMadeAtTheStart) {
    ASSERT_TRUE(init_fft());
    // A case: what its switch reaches, the stage's set-up and the switch.
    struct Demand {
        const char* name;
        ObjectSet reaches;  // objectBit, kHoleFillersBit, kWorkerClipsBit
        std::function<void(StageSettings&)> setup;
        std::function<void(StageSettings&, ChainSettings&)> on;
        // Made and switched on from the start (on demand: asked at block 0).
        ObjectSet before = ObjectSet{};
        std::function<void(ChainSettings&)> base = nullptr;
    };
    const auto chainSwitch = [](uint8_t ChainSettings::*on) {
        return [on](StageSettings&, ChainSettings& cs) { cs.*on = 1; };
    };
    const auto bit = [](ChainObject o) { return objectBit(o); };
    const auto bands3 = [](int n) { return multibandBandBits(kMultiband3BandsFirst, n); };
    const auto bands5 = [](int n) { return multibandBandBits(kMultiband5BandsFirst, n); };
    const std::vector<Demand> cases = {
        // The multibands keep the incoming copy, which its clip holds.
        {"multiband 3", bit(ChainObject::Multiband3) | bit(ChainObject::IncomingClip) | bands3(9),
         [](StageSettings& s) { drivenBands(s.multiband3, 1000.0f); },
         chainSwitch(&ChainSettings::multiband3On)},
        {"multiband 5", bit(ChainObject::Multiband5) | bit(ChainObject::IncomingClip) | bands5(9),
         [](StageSettings& s) { drivenBands(s.multiband5, 1000.0f); },
         chainSwitch(&ChainSettings::multiband5On)},
        // A running multiband stage's bands past its band count, made when
        // the count rises.
        {"multiband 3 from three bands to seven", bands3(7),
         [](StageSettings& s) {
             drivenBands(s.multiband3, 1000.0f);
             s.multiband3.bandCount = 3;
         },
         [](StageSettings& s, ChainSettings&) { s.multiband3.bandCount = 7; },
         bit(ChainObject::Multiband3) | bit(ChainObject::IncomingClip) | bands3(3),
         [](ChainSettings& cs) { cs.multiband3On = 1; }},
        {"multiband 5 from one band to nine", bands5(9),
         [](StageSettings& s) {
             drivenBands(s.multiband5, 1000.0f);
             s.multiband5.bandCount = 1;
         },
         [](StageSettings& s, ChainSettings&) { s.multiband5.bandCount = 9; },
         bit(ChainObject::Multiband5) | bit(ChainObject::IncomingClip) | bands5(1),
         [](ChainSettings& cs) { cs.multiband5On = 1; }},
        {"Ravodud Urudezor", bit(ChainObject::RavodudUrudezor),
         [](StageSettings& s) { drivenBands(s.ravodudUrudezor, 1000.0f); },
         chainSwitch(&ChainSettings::ravodudUrudezorOn)},
        {"declipper", bit(ChainObject::Declip), [](StageSettings& s) { s.declip.enabled = true; },
         chainSwitch(&ChainSettings::declipOn)},
        {"dequantizer", bit(ChainObject::Dequantizer), [](StageSettings& s) { s.dequantizer.enabled = true; },
         chainSwitch(&ChainSettings::declip2On)},
        {"noise remover's clip", bit(ChainObject::NoiseClip),
         [](StageSettings& s) { s.noiseRemover.enabled = true; },
         chainSwitch(&ChainSettings::noiseReductionOn)},
        {"incoming copy's clip", bit(ChainObject::IncomingClip), nullptr,
         chainSwitch(&ChainSettings::bassBoostOn)},
        {"absolute highs", bit(ChainObject::AbsoluteHighs) | bit(ChainObject::HighsGate), nullptr,
         [](StageSettings& s, ChainSettings&) { s.absoluteHighs.enabled = true; }},
        {"hole fillers", kHoleFillersBit, [](StageSettings& s) { s.holeFiller.enabled = true; },
         chainSwitch(&ChainSettings::delossifierShortOn)},
        {"highs gate", bit(ChainObject::AbsoluteHighs) | bit(ChainObject::HighsGate),
         [](StageSettings& s) { s.highsGate.bandLevel[1] = 409.6f; },
         [](StageSettings& s, ChainSettings&) { s.absoluteHighs.enabled = true; }},
        {"phase equalizer", bit(ChainObject::PhaseEqualizer),
         [](StageSettings& s) {
             s.phaseEqualizer.enabled = true;
             for (int i = 0; i < 256; ++i)
                 s.phaseEqualizer.delayCurve.values[static_cast<size_t>(i)] = i < 64 ? 4.0f : 0.0f;
             s.phaseEqualizer.delayCurve.changeCounter += 1;
             s.phaseEqualizer.publishDelayCurve();
         },
         chainSwitch(&ChainSettings::phaseEqualizerOn)},
        {"noise gate", bit(ChainObject::NoiseGate), nullptr, chainSwitch(&ChainSettings::noiseGateOn)},
        // The compressors of SB2, ICN2 and AG-C2 at 4:1, their output level raised.
        {"singleband compressor", bit(ChainObject::CompressorA),
         [](StageSettings& s) { s.bandA.ratio = 4.0f, s.bandA.outputGain = 1.2f; },
         chainSwitch(&ChainSettings::singleband2On)},
        {"singleband Compressor2", bit(ChainObject::CompressorA2),
         [](StageSettings& s) {
             testing::plainBand(s.bandA, 3000.0f);
             s.bandA.outputGain = 1.2f;
         },
         chainSwitch(&ChainSettings::singleband2SecondKind)},
        {"post-AGC Compressor2", bit(ChainObject::CompressorB2),
         [](StageSettings& s) {
             testing::plainBand(s.bandB, 3000.0f);
             s.bandB.outputGain = 1.2f;
         },
         chainSwitch(&ChainSettings::postAgcCompressor2On)},
        // The rotation's early and late steps (the late one with its own
        // response), the IIR rotation and the IIR high-pass.
        {"early phase rotation", bit(ChainObject::PhaseRotation),
         [](StageSettings& s) { s.phaseRotation.enabled = true, s.phaseRotation.amount = 6.0f; },
         chainSwitch(&ChainSettings::phaseRotatorEarlyOn)},
        {"late phase rotation", bit(ChainObject::PhaseRotation),
         [](StageSettings& s) { s.phaseRotation.enabled = true, s.phaseRotation.amount = 6.0f; },
         chainSwitch(&ChainSettings::phaseRotatorLateOn)},
        {"IIR phase rotation", bit(ChainObject::PhaseRotationIir),
         [](StageSettings& s) { s.phaseRotation.enabled = true, s.phaseRotation.amount = 6.0f; },
         chainSwitch(&ChainSettings::phaseRotatorIirOn)},
        {"IIR high-pass", bit(ChainObject::IirHighpass),
         [](StageSettings& s) { s.outputFilter.highpassHz = 300.0f; },
         chainSwitch(&ChainSettings::highpassIirOn)},
        {"ten-band multiband", bit(ChainObject::Multiband10) | bit(ChainObject::IncomingClip), nullptr,
         chainSwitch(&ChainSettings::multiband2On)},
        {"workers' clippers in the output passes", kWorkerClipsBit | kPassClipBit, nullptr,
         chainSwitch(&ChainSettings::advancedClipperOn)},
        {"workers' clippers after the final limiter", kWorkerClipsBit, nullptr,
         [](StageSettings& s, ChainSettings&) { s.finalLimiter.enabled = true; }},
        // The running pass clip's parts for the AM stereo pair and for the
        // alternate output.
        {"pass clip's AM stereo parts", kPassClipPartsBit, nullptr, chainSwitch(&ChainSettings::amStereoClip),
         kWorkerClipsBit | kPassClipBit,
         [](ChainSettings& cs) { cs.advancedClipperOn = cs.vezizorazeOn = 1; }},
        {"pass clip's alternate output parts", kPassClipPartsBit, nullptr,
         [](StageSettings&, ChainSettings& cs) { cs.outputSelection = 6; }, kWorkerClipsBit | kPassClipBit,
         [](ChainSettings& cs) { cs.advancedClipperOn = cs.hardLimitOn = 1; }},
    };
    constexpr int kOnAt = 12, kBlocks = 40;
    // Tones over noise without highs (above 15 kHz, as a lossy coder leaves
    // it), then the same louder and clipped.
    auto in = programme(kBlocks * kHop, kOnAt * kHop / 2, -4.0);
    {
        constexpr int kLog = 16, N = 1 << kLog;
        std::vector<float> bins(N + 2, 0.0f), noise(N + 2);
        uint32_t seed = 17;
        for (int k = 1; k * kRate / N < 15000.0f; ++k) {
            seed = seed * 1664525u + 1013904223u;
            const double p = 2.0 * M_PI * (seed >> 8) / double(1 << 24);
            bins[2 * static_cast<size_t>(k)] = static_cast<float>(20.0 * N * std::cos(p));
            bins[2 * static_cast<size_t>(k) + 1] = static_cast<float>(20.0 * N * std::sin(p));
        }
        fft_inverse(kLog, bins.data(), noise.data());
        for (size_t i = 0; i < in.size(); ++i) in[i] += noise[(i / 2 + 977 * (i & 1)) % N];
    }
    for (size_t i = in.size() / 2; i < in.size(); ++i) in[i] = std::clamp(in[i], -9000.0f, 9000.0f);
    for (const Demand& k : cases) {
        SCOPED_TRACE(k.name);
        const auto runOnce = [&](bool onDemand, bool everOn) {
            auto settings = std::make_unique<StageSettings>();
            settings->equalizer.init();
            settings->phaseEqualizer.init();
            if (k.setup) k.setup(*settings);
            testing::BlockSettingsSource source;
            ChainSettings cs;
            if (k.base) k.base(cs);
            ProcessingChain* chain = nullptr;
            testing::ChainRun run;
            // A two-channel host's pass clip has parts beyond its channels.
            if ((k.reaches & kPassClipPartsBit) != 0) run.hostChannels = 2;
            run.workers = 2;
            run.rate = kRate;
            run.made = &chain;
            run.onDemand = onDemand;
            AlternateLog alternate;
            run.trace = &alternate;
            // Every part the switch reaches is there.
            const auto built = [&] {
                for (int o = 1; o <= kChainObjects; ++o)
                    if (k.reaches.test(o) && chain->object(static_cast<ChainObject>(o)) == nullptr)
                        return false;
                for (int w = 0; w < run.workers; ++w) {
                    const WorkerStages* ws = chain->workerStages(w);
                    if (ws == nullptr) return false;
                    if ((k.reaches & kHoleFillersBit) != 0 && !ws->holeFiller) return false;
                    if ((k.reaches & kWorkerClipsBit) != 0 && !ws->clip) return false;
                    // The parts past the host's channels transform in the columns past them.
                    if ((k.reaches & kPassClipPartsBit) != 0 && !ws->spareWorkReady) return false;
                }
                // The multiband stages' bands up to the highest asked for.
                for (const auto& [first, stage] :
                     {std::pair{kMultiband3BandsFirst, ChainObject::Multiband3},
                      std::pair{kMultiband5BandsFirst, ChainObject::Multiband5}}) {
                    const int n = k.reaches.countUpTo(first, first + kMultibandBandBits - 1);
                    const auto* mb = static_cast<const Multiband3*>(chain->object(stage));
                    if (n > 0 && (mb == nullptr || mb->compressor2(n - 1) == nullptr)) return false;
                }
                if ((k.reaches & kPassClipBit) != 0 && !chain->hasPassClip()) return false;
                if ((k.reaches & kPassClipPartsBit) != 0 && chain->passClipParts() < 6) return false;
                return true;
            };
            run.beforeHop = [&](Framework& fw, int block) {
                if (block == 0) {
                    if (onDemand && k.before != 0) chain->ensureStages(k.before);
                    EXPECT_EQ(built(), !onDemand);
                }
                if (!everOn || block != kOnAt) return;
                chain->ensureStages(k.reaches);
                EXPECT_TRUE(built());
                k.on(*settings, cs);
                fw.setSettingsTag(source.publish(*settings, cs, &fw));
            };
            int latency = 0;
            auto out = testing::runChainOn(*settings, source, cs, in, run, latency);
            alternate.appendTo(out);
            return out;
        };
        const auto atStart = runOnce(false, true);
        const auto late = runOnce(true, true);
        const auto never = runOnce(true, false);
        ASSERT_EQ(atStart.size(), late.size());
        size_t differing = 0, changed = late.size() - std::min(late.size(), never.size());
        for (size_t i = 0; i < late.size(); ++i) {
            differing += std::memcmp(&atStart[i], &late[i], sizeof(float)) != 0 ? 1 : 0;
            changed += i < never.size() && late[i] != never[i] ? 1 : 0;
        }
        EXPECT_EQ(differing, 0u);
        // The stage changes the programme once it is on.
        EXPECT_GT(changed, late.size() / 10);
    }
}

}  // namespace
}  // namespace brevant
