// The whole chain through the host block interface, on settings files read
// the way the console program reads them: no NaN or infinity comes out of
// any chain at any rate, nor of one fed NaN and infinite samples; the
// chain-level stateful stages give one worker's output on seven, also with
// one worker slowed down; the sample-set pool is free after every block
// whichever groups run, and a claim that fails passes its step and leaves
// the claims balanced.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hosts/console/console_main.h"
#include "platform/fft/real_dft.h"
#include "platform/log/error_state.h"
#include "presets/preset_application.h"
#include "presets/preset_menu.h"
#include "tests/hosts/console/console_support.h"
#include "tests/hosts/console/whole_chain_host_support.h"
#include "tests/hosts/console/whole_chain_support.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

using namespace brevant::testing;

// One temporary home and the reset settings, for the whole program.
class WholeChainHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char name[] = "/tmp/whole-chain-host-XXXXXX";
        home_ = new std::string(::mkdtemp(name));
        reset_ = new std::string(resetSettings(*home_));
    }
    static void TearDownTestSuite() {
        std::system(("rm -rf '" + *home_ + "'").c_str());
        delete home_;
        delete reset_;
    }
    static const std::string& home() { return *home_; }
    static const std::string& reset() { return *reset_; }

private:
    static std::string* home_;
    static std::string* reset_;
};
std::string* WholeChainHost::home_ = nullptr;
std::string* WholeChainHost::reset_ = nullptr;

#ifndef WHOLE_CHAIN_HOST_HELD
size_t nonFinite(const std::vector<float>& x) {
    return static_cast<size_t>(std::count_if(x.begin(), x.end(), [](float v) { return !std::isfinite(v); }));
}

struct NamedChain {
    const char* name;
    int which;  // 0 defaults, 1 FM, 2 web, 3 every stage
};

class WholeChainHostRates : public WholeChainHost, public ::testing::WithParamInterface<NamedChain> {};

// A host may hand the engine any float: NaN, infinite and huge samples in
// the first second (every stage on, FM chain, seven workers) give no NaN
// or infinity out, and the programme after them comes through again.
TEST_F(WholeChainHost, NonFiniteInputGivesFiniteOutputAndRecovers) {
    const std::string text = changeSettings(everyStageOn(changeSettings(reset(), fmChain())), threads(7));
    HostRig rig(text, home());
    ASSERT_TRUE(rig.loaded);
    const int rate = 48000;
    const std::vector<int16_t> programmeSamples = programme(rate, 3.0);
    std::vector<float> in(programmeSamples.begin(), programmeSamples.end());
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f, 3e38f};
    for (size_t i = 0; i < 2 * static_cast<size_t>(rate); ++i)
        if ((i / 2) % 9000 < 40) in[i] = bad[(i / 2 / 9000 + i) % std::size(bad)];
    const std::vector<float> out = rig.run(in, rate);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(nonFinite(out), 0u);
    float lastPeak = 0.0f;
    for (size_t i = out.size() - 2 * static_cast<size_t>(rate); i < out.size(); ++i)
        lastPeak = testing::worse_of(lastPeak, std::fabs(out[i]));
    EXPECT_GT(lastPeak, 3000.0f) << "the programme after the bad samples";
}

// With no clipping stage in the FM chain (final limiter, hard limit,
// extra loudness and composite clipping off) a burst of NaN still gives no
// NaN out, and the programme after it comes through.
TEST_F(WholeChainHost, NonFiniteInputGivesFiniteOutputWithoutAClipper) {
    const std::vector<SettingsEdit> noClipper = {{"[Final Limiter]", "Enabled=", "0"},
                                                 {"[Common]", "Hard limit output=", "0"},
                                                 {"[Common]", "Extra loudness - Enabled=", "0"},
                                                 {"[BS412]", "Use composite clipping=", "0"}};
    HostRig rig(changeSettings(reset(), fmChain() + noClipper), home());
    ASSERT_TRUE(rig.loaded);
    EXPECT_FALSE(rig.hostSettings.hardLimitOutput);
    const int rate = 48000;
    const std::vector<int16_t> programmeSamples = programme(rate, 3.0);
    std::vector<float> in(programmeSamples.begin(), programmeSamples.end());
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY};
    for (size_t i = 2 * 4096; i < 2 * (4096 + 3431); ++i) in[i] = bad[i % std::size(bad)];
    const std::vector<float> out = rig.run(in, rate);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(nonFinite(out), 0u);
    float lastPeak = 0.0f;
    for (size_t i = out.size() - 2 * static_cast<size_t>(rate); i < out.size(); ++i)
        lastPeak = testing::worse_of(lastPeak, std::fabs(out[i]));
    EXPECT_GT(lastPeak, 3000.0f) << "the programme after the bad samples";
}

// One bad sample or a millisecond of them, at 2 s in a 1 kHz sine at
// -12 dBFS over pink noise (web chain: AGC, multiband compressor, clipper):
// the output stays finite, and from a second after the bad samples every
// 100 ms window is within 0.5 dB of the clean run's (an AGC handed a huge
// value would hold its gain down for many seconds).
TEST_F(WholeChainHost, BadInputSamplesLeaveTheLevelOfTheCleanRunASecondLater) {
    const std::string text = changeSettings(reset(), webChain() + threads(1));
    constexpr int kRate = 44100;
    constexpr size_t kFrames = 6 * kRate, kAt = 2 * kRate, kWindow = kRate / 10;
    std::mt19937 rng(11);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<float> clean(2 * kFrames);
    double b[2][3] = {};
    for (size_t i = 0; i < kFrames; ++i) {
        const double s = 8231.0 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / kRate);
        for (int c = 0; c < 2; ++c) {
            const double w = white(rng);
            b[c][0] = 0.99765 * b[c][0] + w * 0.0990460;
            b[c][1] = 0.96300 * b[c][1] + w * 0.2965164;
            b[c][2] = 0.57000 * b[c][2] + w * 1.0526913;
            clean[2 * i + c] = static_cast<float>(s + 800.0 * (b[c][0] + b[c][1] + b[c][2] + w * 0.1848));
        }
    }
    // RMS of each 100 ms window, in dB.
    const auto windows = [&](const std::vector<float>& y) {
        std::vector<double> db;
        for (size_t f = 0; f + kWindow <= y.size() / 2; f += kWindow) {
            double e = 0.0;
            for (size_t i = 2 * f; i < 2 * (f + kWindow); ++i) e += static_cast<double>(y[i]) * y[i];
            db.push_back(10.0 * std::log10(e / (2.0 * kWindow) + 1e-20));
        }
        return db;
    };
    struct Bad {
        const char* name;
        float value;
        size_t frames;
    };
    const Bad cases[] = {{"NaN", std::nanf(""), 1},  {"+Inf", INFINITY, 1}, {"-Inf", -INFINITY, 1},
                         {"1e30", 1e30f, 1},         {"-3e38", -3e38f, 1},  {"NaN 1 ms", std::nanf(""), 44},
                         {"+Inf 1 ms", INFINITY, 44}};
    std::vector<double> reference;
    {
        HostRig rig(text, home());
        ASSERT_TRUE(rig.loaded);
        reference = windows(rig.run(clean, kRate));
    }
    ASSERT_EQ(reference.size(), kFrames / kWindow);
    for (const Bad& bad : cases) {
        SCOPED_TRACE(bad.name);
        std::vector<float> in = clean;
        for (size_t i = 0; i < bad.frames; ++i) in[2 * (kAt + i)] = in[2 * (kAt + i) + 1] = bad.value;
        HostRig rig(text, home());
        ASSERT_TRUE(rig.loaded);
        const std::vector<float> out = rig.run(in, kRate);
        ASSERT_EQ(out.size(), in.size());
        EXPECT_EQ(nonFinite(out), 0u);
        const std::vector<double> level = windows(out);
        double worst = 0.0;
        for (size_t j = (kAt + kRate) / kWindow; j < reference.size(); ++j)
            worst = testing::worse_of(worst, std::fabs(level[j] - reference[j]));
        EXPECT_LT(worst, 0.5) << "dB from the clean run, a second after";
    }
}

TEST_P(WholeChainHostRates, NoNaNOrInfinityAtAnyRate) {
    ASSERT_FALSE(reset().empty());
    const int which = GetParam().which;
    for (const int rate : {32000, 44100, 48000, 96000}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        const std::vector<SettingsEdit> workers = threads(7);
        std::string text;
        if (which == 0) text = changeSettings(reset(), workers);
        if (which == 1) text = changeSettings(reset(), fmChain() + workers);
        if (which == 2) text = changeSettings(reset(), webChain() + workers);
        if (which == 3) text = changeSettings(everyStageOn(changeSettings(reset(), fmChain())), workers);
        HostRig rig(text, home());
        ASSERT_TRUE(rig.loaded);
        const std::vector<float> out = rig.run(programme(rate, 1.0), rate);
        EXPECT_EQ(nonFinite(out), 0u);
        const double peak = testing::peak_abs(out);
        EXPECT_GT(peak, 1000.0);
        EXPECT_EQ(rig.chain->unbalancedClaims(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Chains, WholeChainHostRates,
                         ::testing::Values(NamedChain{"Defaults", 0}, NamedChain{"Fm", 1},
                                           NamedChain{"Web", 2}, NamedChain{"EveryStage", 3}),
                         [](const ::testing::TestParamInfo<NamedChain>& info) { return info.param.name; });

// "Hard limit output" with its oversampled measurement on a path with no
// other stage: pink noise and a clipped 997 Hz sine, raised by the pre
// amplifier, come out at one worker without a sample past full scale, at
// blocks of 512 and of 4096, and the limiter holds them near it.
TEST_F(WholeChainHost, TheHardLimiterHoldsDrivenNoiseAtFullScale) {
    const std::string text = editSettings(reset(), {{"[Common]", "Hard limit output=", "1"},
                                                    {"[Common]", "Oversample limiters=", "1"},
                                                    {"[Common]", "Pre amplifier=", "10"}});
    constexpr int kRate = 48000;
    std::mt19937 rng(47);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<int16_t> in(2 * 3 * static_cast<size_t>(kRate));
    double b[3] = {};
    for (size_t i = 0; i < in.size() / 2; ++i) {
        // Pink noise (Kellet's three-pole filter).
        const double w = white(rng);
        b[0] = 0.99765 * b[0] + w * 0.0990460;
        b[1] = 0.96300 * b[1] + w * 0.2965164;
        b[2] = 0.57000 * b[2] + w * 1.0526913;
        const double pink = 5000.0 * (b[0] + b[1] + b[2] + w * 0.1848);
        const double s = 1.5 * 32767.0 * std::sin(2.0 * M_PI * 997.0 * static_cast<double>(i) / kRate);
        in[2 * i] = static_cast<int16_t>(std::lround(std::clamp(pink, -32767.0, 32767.0)));
        in[2 * i + 1] = static_cast<int16_t>(std::lround(std::clamp(s, -32767.0, 32767.0)));
    }
    for (const int exponent : {9, 12}) {
        SCOPED_TRACE("latency " + std::to_string(1 << exponent));
        HostRig rig(text, home());
        ASSERT_TRUE(rig.loaded);
        rig.hostSettings.threads = 1;
        rig.hostSettings.latencyExponent = exponent;
        const std::vector<float> out = rig.run(in, kRate);
        ASSERT_EQ(out.size(), in.size());
        // Past the first second, the engine's start.
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(c == 0 ? "noise" : "clipped sine");
            float peak = 0.0f;
            size_t near = 0;
            for (size_t i = static_cast<size_t>(2 * kRate) + c; i < out.size(); i += 2) {
                peak = testing::worse_of(peak, std::fabs(out[i]));
                if (std::fabs(out[i]) > 0.9f * 32768.0f) ++near;
            }
            // Float rounding of the gain may leave a few millionths over.
            EXPECT_LE(peak, 32768.0f * (1.0f + 4e-6f));
            EXPECT_GT(peak, 0.99f * 32768.0f);
            EXPECT_GT(near, out.size() / 1000);
        }
    }
}

// Worker 2 sleeps before the first step of each of its blocks, so the others
// overtake it and wait for it in the ordered groups.
class SlowWorker : public ChainTrace {
public:
    void stepRuns(int worker, int64_t block, const ChainStep&) override {
        if (worker != 2 || block == last_) return;
        last_ = block;  // only worker 2 writes it
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }

private:
    int64_t last_ = -1;
};

TEST_F(WholeChainHost, ChainLevelStagesGiveOneWorkersOutputOnSevenAlsoWithASlowWorker) {
    ASSERT_FALSE(reset().empty());
    for (const int rate : {44100, 96000}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        const std::vector<int16_t> in = programme(rate, 2.0, 9);
        std::vector<float> outs[3];
        size_t muted = 0;
        for (int k = 0; k < 3; ++k) {
            SlowWorker slow;
            HostRig rig(editSettings(reset(), chainLevelStages() + threads(k == 0 ? 1 : 7)), home(),
                        k == 2 ? &slow : nullptr);
            ASSERT_TRUE(rig.loaded);
            outs[k] = rig.run(in, rate);
            muted = std::max(muted, static_cast<size_t>(rig.host->applied().muteCount));
            EXPECT_EQ(rig.chain->progress().timeouts(), 0) << k;
        }
        for (int k = 1; k < 3; ++k) {
            ASSERT_EQ(outs[k].size(), outs[0].size());
            // (the output is muted for a few frames after the rate is set)
            double worst = 0.0;
            for (size_t i = 2 * muted; i < outs[0].size(); ++i)
                worst = testing::worse_of(worst, std::fabs(double(outs[k][i]) - outs[0][i]));
            EXPECT_LE(worst, 1e-6 * 32768.0) << (k == 2 ? "slow worker" : "seven workers");
        }
        // The stages did work on the programme.
        double change = 0.0;
        for (size_t i = 0; i < in.size(); ++i)
            change = testing::worse_of(change, std::fabs(outs[0][i] - double(in[i])));
        EXPECT_GT(change, 100.0);
    }
}

// A settings UI publishes the record after every store pass, a file run
// once: the same record published again between the blocks changes no
// sample (the FM chain with the BS412 limiter, whose deviation targets are
// derived into each copy from the previous apply's state).
TEST_F(WholeChainHost, TheSameRecordPublishedAgainChangesNoSample) {
    ASSERT_FALSE(reset().empty());
    const std::vector<int16_t> in = programme(48000, 2.0, 5);
    const std::vector<SettingsEdit> edits =
        fmChain() + std::vector<SettingsEdit>{{"[BS412]", "Enabled=", "1"}};
    std::vector<float> outs[2];
    for (int k = 0; k < 2; ++k) {
        HostRig rig(editSettings(reset(), edits + threads(1)), home());
        ASSERT_TRUE(rig.loaded);
        outs[k] = rig.run(in, 48000, k == 0 ? 0 : 2);
    }
    ASSERT_EQ(outs[1].size(), outs[0].size());
    ASSERT_FALSE(outs[0].empty());
    EXPECT_GT(testing::peak_abs(outs[0]), 1000.0);
    EXPECT_EQ(testing::max_abs_difference(outs[1], outs[0]), 0.0);
}

// A step that throws leaves its block silent: the console reports the run
// as failed, not done; a clean run stays done.
class ThrowingStep : public ChainTrace {
public:
    void stepRuns(int, int64_t block, const ChainStep&) override {
        if (block == 20 && !thrown_.exchange(true)) throw std::runtime_error("test step");
    }

private:
    std::atomic<bool> thrown_{false};
};

TEST_F(WholeChainHost, AFailedStepIsReportedAsAFailedRun) {
    ASSERT_FALSE(reset().empty());
    const std::vector<int16_t> in = programme(44100, 2.0, 9);
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "throwing step" : "clean run");
        reset_error_state();
        ThrowingStep step;
        HostRig rig(reset(), home(), fail ? &step : nullptr);
        ASSERT_TRUE(rig.loaded);
        rig.run(in, 44100);
        EXPECT_EQ(console::reportLostBlocks(*rig.core, 0), fail ? 1 : 0);
    }
    reset_error_state();
}

// Amplitude of the `hz` component of channel `c` (interleaved stereo) over
// whole periods from `from` frames on.
double toneLevel(const std::vector<float>& x, int c, double rate, double hz, size_t from) {
    const size_t period = static_cast<size_t>(std::lround(rate / hz));
    const size_t n = (x.size() / 2 - from) / period * period;
    double s = 0.0, k = 0.0;
    for (size_t i = from; i < from + n; ++i) {
        const double a = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
        s += x[2 * i + c] * std::sin(a);
        k += x[2 * i + c] * std::cos(a);
    }
    return 2.0 * std::hypot(s, k) / static_cast<double>(n);
}

// Every stage on with the final clipper and a flat +6 dB equaliser, but the
// multiplex power limiter (it has no Hear test and would take the 6 dB
// back): without Hear the clipper holds the peaks at full scale; listening at the
// equaliser (16) gives its 6 dB over the same run with a flat 0 dB curve,
// and nothing after it clips.
TEST_F(WholeChainHost, HearAtTheEqualizerGivesItsGainWithNothingAfterIt) {
    ASSERT_FALSE(reset().empty());
    constexpr int kRate = 44100, kHz = 1000;
    std::vector<int16_t> in(2 * 2 * kRate);
    for (size_t i = 0; i < in.size() / 2; ++i)
        in[2 * i] = in[2 * i + 1] = static_cast<int16_t>(
            std::lround(20000.0 * std::sin(2.0 * M_PI * kHz * static_cast<double>(i) / kRate)));
    struct Heard {
        int position;
        const char* gain;
        double level, peak;
    };
    Heard heard[] = {{HearSelection::kNoneSelected, "6", 0, 0}, {16, "0", 0, 0}, {16, "6", 0, 0}};
    for (Heard& h : heard) {
        const std::vector<SettingsEdit> edits = {{"[Final Limiter]", "Enabled=", "1"},
                                                 {"[Equalizer]", "PEQ ", h.gain}};
        // The web chain after every stage on, which switches the transmitter on too.
        HostRig rig(changeSettings(everyStageOn(changeSettings(reset(), threads(1) + edits)),
                                   webChain() + std::vector<SettingsEdit>{{"[BS412]", "Enabled=", "0"}}),
                    home());
        ASSERT_TRUE(rig.loaded);
        rig.hear(h.position);
        const std::vector<float> out = rig.run(in, kRate);
        ASSERT_EQ(out.size(), in.size());
        const size_t from = kRate;  // the second second
        h.level = toneLevel(out, 0, kRate, kHz, from);
        for (size_t i = 2 * from; i < out.size(); ++i)
            h.peak = testing::worse_of(h.peak, double(std::fabs(out[i])));
    }
    std::printf("hear off: peak %.0f; hear 16 at 0 dB: %.0f, at +6 dB: %.0f (peak %.0f)\n", heard[0].peak,
                heard[1].level, heard[2].level, heard[2].peak);
    EXPECT_LE(heard[0].peak, 32768.0);
    EXPECT_GT(heard[0].peak, 16384.0);
    EXPECT_NEAR(20.0 * std::log10(heard[2].level / heard[1].level), 6.0, 0.1);
    // Twice the flat run's level: above full scale unless that was below half.
    if (heard[1].level > 17000.0) {
        EXPECT_GT(heard[2].peak, 33000.0);
    }
}

// Every stage on (the FM chain, seven workers): the steps the chain runs
// and the output passes, by Hear position. A negative selection runs no
// guarded step; at 6 only the input part's steps up to 6 and the unguarded
// ones (ICN3, 412-1) run, besides the helpers and groups; below 24 no
// output pass runs. Every block still gets through every group: no
// hand-off times out, the pool is free and the claims balance.
class HeardSteps : public ChainTrace {
public:
    void labelStored(int, int64_t, const char* label) override {
        std::lock_guard<std::mutex> lock(mutex);
        labels.insert(label);
    }
    void stepRuns(int, int64_t, const ChainStep& s) override {
        std::lock_guard<std::mutex> lock(mutex);
        highest = std::max(highest, static_cast<int>(s.hear));
        if (s.hear < 0)
            unguarded.insert(s.code);
        else
            guarded.insert(s.code);
    }
    void passRow(const WorkerBlock&, const ChainStep&, int, const float*) override { passRows.fetch_add(1); }

    std::mutex mutex;
    std::set<std::string> labels, guarded, unguarded;
    int highest = -1;
    std::atomic<int64_t> passRows{0};
};

TEST_F(WholeChainHost, HearEdgeCasesHoldWithEveryStageOn) {
    ASSERT_FALSE(reset().empty());
    constexpr int kRate = 44100;
    const std::vector<int16_t> in = programme(kRate, 0.5, 2);
    const std::string text = everyStageOn(changeSettings(reset(), fmChain() + threads(7)));
    struct Case {
        int hear;
        std::set<std::string> guarded;  // guarded steps expected to run; "*": any
        bool passes;
    } cases[] = {
        {-1, {}, false},
        {6, {"PN", "DC", "DQ", "PN2", "DL", "FH", "NG ETC"}, false},
        {23, {"*"}, false},
        {HearSelection::kUnused24, {"*"}, true},
        {HearSelection::kNoneSelected, {"*"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("hear " + std::to_string(c.hear));
        HeardSteps trace;
        HostRig rig(text, home(), &trace);
        ASSERT_TRUE(rig.loaded);
        rig.hear(c.hear);
        const std::vector<float> out = rig.run(in, kRate);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(nonFinite(out), 0u);
        EXPECT_GT(rig.poolChain->blocks.load(), 10);
        EXPECT_EQ(rig.poolChain->heldAfterBlock.load(), 0);
        EXPECT_EQ(rig.chain->unbalancedClaims(), 0);
        EXPECT_EQ(rig.chain->progress().timeouts(), 0);
        std::lock_guard<std::mutex> lock(trace.mutex);
        EXPECT_LE(trace.highest, std::max(c.hear, -1));
        if (c.guarded.count("*") == 0) {
            // Only steps of the expected set ran (the settings decide which of them).
            for (const std::string& code : trace.guarded) EXPECT_EQ(c.guarded.count(code), 1u) << code;
        }
        if (c.hear == 6) {
            EXPECT_EQ(trace.guarded.count("DC"), 1u);
            EXPECT_EQ(trace.guarded.count("NG ETC"), 1u);
        }
        // The unguarded steps run whatever is heard.
        EXPECT_EQ(trace.unguarded.count("ICN3"), 1u);
        EXPECT_EQ(trace.unguarded.count("412-1"), 1u);
        // The incoming claim, the pre-amplifier's step and the end always.
        for (const char* code : {"IN", "II", "ICN1", "C/L", "END"})
            EXPECT_EQ(trace.labels.count(std::string("Chain_HQ PC ") + code), 1u) << code;
        if (c.passes) {
            EXPECT_GT(trace.passRows.load(), 0);
        } else {
            EXPECT_EQ(trace.passRows.load(), 0);
        }
    }
}

// A quality raised while the pre-ringing killer runs (blocks of 2^12, the
// web menu's "Station sound 039-06" with its input AGC): after the change's
// mute the programme comes back at the level it had before.  The killer's
// stream, joined across the new overlap, sent a block up by some 40 dB into
// the AGC, which then held the output 20 dB down for seconds.
TEST_F(WholeChainHost, AQualityChangeUnderThePreRingingKillerKeepsTheLevel) {
    ASSERT_FALSE(reset().empty());
    constexpr int kRate = 44100, kBlock = 512;
    PresetMenu menu(false);
    HostRig rig(changeSettings(reset(), threads(1)), home());
    ASSERT_TRUE(rig.loaded);
    rig.settings->applyMenuPreset(menu, 1, 12);
    fillHostSettings(rig.settings->engine(), rig.hostSettings);
    ASSERT_TRUE(rig.hostSettings.delossifier && rig.hostSettings.preRingingKiller);
    HostSettings s = rig.hostSettings;
    s.threads = 1;
    s.latencyExponent = 12;
    s.quality = 0.5f;
    rig.host->publishSettings(s);
    // Noise and a 1 kHz tone, steady.
    const int change = 2 * kRate / kBlock * kBlock, frames = change + (kRate / kBlock + 1) * kBlock;
    std::vector<float> in(2 * static_cast<size_t>(frames)), out(in.size());
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 2500.0);
    for (int t = 0; t < frames; ++t)
        for (int ch = 0; ch < 2; ++ch)
            in[2 * static_cast<size_t>(t) + ch] =
                static_cast<float>(3000.0 * std::sin(2.0 * M_PI * 1000.0 * t / kRate) + noise(rng));
    for (int f = 0; f < frames; f += kBlock) {
        if (f == change) {
            s.quality = 1.0f;
            rig.host->publishSettings(s);
        }
        rig.host->Modify_samples(in.data() + 2 * f, out.data() + 2 * f, kBlock, 16, 2, kRate);
    }
    const auto level = [&](int from, int n) {
        double e = 0.0;
        for (size_t i = 2 * static_cast<size_t>(from); i < 2 * static_cast<size_t>(from + n); ++i)
            e += double(out[i]) * out[i];
        return 10.0 * std::log10(e / (2.0 * n) + 1e-12);
    };
    const double before = level(change - kRate / 2, kRate / 2);
    const double after = level(change + kRate / 2, kRate / 2);
    EXPECT_GT(before, 60.0);
    EXPECT_NEAR(after, before, 3.0);
    EXPECT_EQ(nonFinite(out), 0u);
}

// The pool cases: every group on (the FM chain with every stage), Hear at
// 0, 6, 16 and 24, the emphasised signal selections with composite
// clipping, AM stereo and AM mono.
struct PoolCase {
    const char* name;
    int hear;       // -1: none
    int selection;  // 0: as loaded
    bool am, amMono;
};

const PoolCase kPoolCases[] = {
    {"every group", -1, 0, false, false}, {"hear 0", 0, 0, false, false},
    {"hear 6", 6, 0, false, false},       {"hear 16", 16, 0, false, false},
    {"hear 24", 24, 0, false, false},     {"selection 4", -1, 4, false, false},
    {"selection 5", -1, 5, false, false}, {"selection 6", -1, 6, false, false},
    {"AM stereo", -1, 0, true, false},    {"AM mono", -1, 0, true, true},
};

std::string poolSettings(const std::string& reset, const PoolCase& c) {
    std::vector<SettingsEdit> edits = fmChain() + threads(7);
    if (c.am) {
        edits.push_back({"[AM Transmitter]", "AM Enabled=", "1"});
        edits.push_back({"[AM Transmitter]", "AM mono output=", c.amMono ? "1" : "0"});
    }
    return everyStageOn(changeSettings(reset, edits));
}

TEST_F(WholeChainHost, PoolIsFreeAfterEveryBlockAndFailedClaimsStayBalanced) {
    ASSERT_FALSE(reset().empty());
    constexpr int kRate = 44100;
    const std::vector<int16_t> in = programme(kRate, 0.5, 2);
    for (const PoolCase& c : kPoolCases) {
        SCOPED_TRACE(c.name);
        HostRig rig(poolSettings(reset(), c), home());
        ASSERT_TRUE(rig.loaded);
        if (c.hear >= 0) rig.hear(c.hear);
        if (c.selection > 0) rig.hostSettings.signalSelection = c.selection;
        const std::vector<float> out = rig.run(in, kRate);
        EXPECT_EQ(nonFinite(out), 0u);
        EXPECT_GT(rig.poolChain->blocks.load(), 10);
        EXPECT_EQ(rig.poolChain->heldAfterBlock.load(), 0);
        EXPECT_EQ(rig.chain->unbalancedClaims(), 0);
    }
    // A pool that refuses the n-th claim of every block.
    for (const int n : {0, 3, 15, 31}) {
        SCOPED_TRACE("claim " + std::to_string(n) + " fails");
        HostRig rig(poolSettings(reset(), kPoolCases[0]), home());
        ASSERT_TRUE(rig.loaded);
        rig.chain->setFailingClaim(n);
        const std::vector<float> out = rig.run(in, kRate);
        EXPECT_EQ(nonFinite(out), 0u);
        EXPECT_EQ(rig.poolChain->heldAfterBlock.load(), 0);
        EXPECT_EQ(rig.chain->unbalancedClaims(), 0);
        EXPECT_EQ(rig.chain->progress().timeouts(), 0);
    }
}

// No stage reads a part of a sample set it did not write: with every set
// and big buffer reading NaN when claimed, each pool case gives the bytes
// of the plain run.
TEST_F(WholeChainHost, NoStageReadsASampleSetBeforeWritingIt) {
    ASSERT_FALSE(reset().empty());
    constexpr int kRate = 44100;
    const std::vector<int16_t> in = programme(kRate, 0.5, 2);
    for (const PoolCase& c : kPoolCases) {
        SCOPED_TRACE(c.name);
        std::vector<float> out[2];
        for (int poisoned = 0; poisoned < 2; ++poisoned) {
            HostRig rig(poolSettings(reset(), c), home());
            ASSERT_TRUE(rig.loaded);
            rig.poolChain->poisonClaims.store(poisoned != 0);
            if (c.hear >= 0) rig.hear(c.hear);
            if (c.selection > 0) rig.hostSettings.signalSelection = c.selection;
            out[poisoned] = rig.run(in, kRate);
            EXPECT_GT(rig.poolChain->blocks.load(), 10);
        }
        ASSERT_EQ(out[0].size(), out[1].size());
        ASSERT_FALSE(out[0].empty());
        EXPECT_EQ(nonFinite(out[1]), 0u);
        EXPECT_GT(*std::max_element(out[0].begin(), out[0].end()), 1000.0f);
        size_t differing = 0;
        for (size_t i = 0; i < out[0].size(); ++i)
            differing += std::memcmp(&out[0][i], &out[1][i], sizeof(float)) != 0;
        EXPECT_EQ(differing, 0u);
    }
}

// Counts the stage calls that leave the block non-finite or far beyond full
// scale (a spectrum read as samples), with the first such step.
class StageOutputCheck : public ChainTrace {
public:
    void stageCall(const WorkerBlock& b, const ChainStep& s, bool done) override {
        if (!done || b.chainBlock == nullptr || b.processing == nullptr) return;
        const int n = std::min(b.processing->length, kPlaneStride);
        for (int c = 0; c < b.channels; ++c)
            for (int i = 0; i < n; ++i) {
                const float v = b.chainBlock[static_cast<size_t>(kPlaneStride) * c + i];
                if (std::isfinite(v) && std::fabs(v) < 1e6f) continue;
                bad.fetch_add(1);
                const char* none = nullptr;
                firstStep.compare_exchange_strong(none, s.code);
                return;
            }
    }
    std::atomic<int> bad{0};
    std::atomic<const char*> firstStep{nullptr};
};

// A pool that refuses the n-th claim of every block, for each claim a block
// makes with every stage on, a few blocks each on one running chain:
// whichever stage it was, every stage call leaves its block finite and
// bounded, so does the output, and the pool is free after every block.
TEST_F(WholeChainHost, EachFailedStageClaimGivesFiniteBoundedOutput) {
    ASSERT_FALSE(reset().empty());
    constexpr int kRate = 44100, kBlock = 512, kFramesEach = 3 * 2048;
    const std::vector<int16_t> programmeIn = programme(kRate, 2.0, 3);
    const std::vector<float> in(programmeIn.begin(), programmeIn.end());
    StageOutputCheck check;
    HostRig rig(everyStageOn(changeSettings(reset(), fmChain() + threads(1))), home(), &check);
    ASSERT_TRUE(rig.loaded);
    rig.host->publishSettings(rig.hostSettings);
    const size_t frames = in.size() / 2;
    size_t at = 0;
    std::vector<float> out(2 * kBlock);
    auto feed = [&](int count) {
        float peak = 0.0f;
        size_t bad = 0;
        for (int f = 0; f < count; f += kBlock, at = (at + kBlock) % (frames - kBlock)) {
            rig.host->Modify_samples(in.data() + 2 * at, out.data(), kBlock, 16, 2, kRate);
            for (float v : out) {
                if (!std::isfinite(v))
                    ++bad;
                else
                    peak = testing::worse_of(peak, std::fabs(v));
            }
        }
        EXPECT_EQ(bad, 0u);
        // A main part that cannot claim its set passes unlimited, declipped
        // peaks and all: bounded, not held at full scale.
        EXPECT_LE(peak, 4.0f * 32768.0f);
    };
    feed(kRate);  // the chain settles, its claims counted
    const int claims = rig.poolChain->claimsInABlock.load();
    ASSERT_GT(claims, 20);
    for (int n = 0; n <= claims; ++n) {
        SCOPED_TRACE("claim " + std::to_string(n) + " of " + std::to_string(claims) + " fails");
        rig.poolChain->poolFailingClaim.store(n);
        feed(kFramesEach);
        const char* step = check.firstStep.exchange(nullptr);
        EXPECT_EQ(check.bad.exchange(0), 0) << "first at step " << (step != nullptr ? step : "");
        EXPECT_EQ(rig.poolChain->heldAfterBlock.load(), 0);
        EXPECT_EQ(rig.chain->unbalancedClaims(), 0);
    }
    rig.poolChain->poolFailingClaim.store(-1);
    feed(kRate / 2);
}

#else
// Worker 2 holds its first block for more than a minute (a machine so loaded
// that the thread gets no CPU): a file run waits for it, passes no block and
// gives the output of a run without the hold.
class HeldWorker : public ChainTrace {
public:
    void stepRuns(int worker, int64_t, const ChainStep&) override {
        if (worker == 2 && !held_.exchange(true)) std::this_thread::sleep_for(std::chrono::seconds(61));
    }

private:
    std::atomic<bool> held_{false};
};

TEST_F(WholeChainHost, AWorkerHeldUpForMoreThanAMinuteLeavesAFileRunWhole) {
    ASSERT_FALSE(reset().empty());
    const std::vector<int16_t> in = programme(44100, 2.0, 9);
    std::vector<float> outs[2];
    size_t muted = 0;
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 1 ? "held worker" : "no hold");
        reset_error_state();
        HeldWorker held;
        HostRig rig(editSettings(reset(), chainLevelStages() + threads(7)), home(), k == 1 ? &held : nullptr);
        ASSERT_TRUE(rig.loaded);
        outs[k] = rig.run(in, 44100);
        muted = std::max(muted, static_cast<size_t>(rig.host->applied().muteCount));
        EXPECT_EQ(rig.chain->progress().timeouts(), 0);
        EXPECT_EQ(console::reportLostBlocks(*rig.core, 0), 0);
    }
    reset_error_state();
    ASSERT_EQ(outs[1].size(), outs[0].size());
    double worst = 0.0, peak = 0.0;
    for (size_t i = 2 * muted; i < outs[0].size(); ++i) {
        worst = testing::worse_of(worst, std::fabs(double(outs[1][i]) - outs[0][i]));
        peak = testing::worse_of(peak, std::fabs(double(outs[0][i])));
    }
    EXPECT_LE(worst, 1e-6 * 32768.0);
    EXPECT_GT(peak, 1000.0);
}

std::atomic<bool> gPlannerHeld{false};

// The planner's first set-up takes 11 s (a starved machine).
void holdFirstSetup(int) {
    if (!gPlannerHeld.exchange(true)) std::this_thread::sleep_for(std::chrono::seconds(11));
}

// "Ignore high frequencies" needs DFT set-ups: a file run waits for them
// however long the planner takes, so its first block has the new geometry.
TEST_F(WholeChainHost, AFileRunWaitsForASlowPlannerBeforeItsFirstBlock) {
    gPlannerHeld.store(false);
    observe_real_dft_setups(holdFirstSetup);
    CorePtr core = ProcessorCore::create(console::offlineCoreOptions());
    HostInterface host(*core);
    HostSettings s;
    s.ignoreHighs = true;
    host.publishSettings(s);
    std::vector<float> in(2, 0.0f), out(2);
    host.Modify_samples(in.data(), out.data(), 1, 32, 2, 44100);
    const Framework& fw = core->frameworkB();
    EXPECT_TRUE(gPlannerHeld.load());
    EXPECT_NE(fw.pendingParams().chainLength, fw.pendingParams().processingLength);
    EXPECT_TRUE(fw.activeParams() == fw.pendingParams());
    core->frameworkB().stop();
    observe_real_dft_setups(nullptr);
}
#endif

}  // namespace
}  // namespace brevant
