// The path stages in their chain steps, run through framework B.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/chain/processing_chain.h"
#include "dsp/dynamics/compressor.h"
#include "dsp/mpx/mpx.h"
#include "dsp/mpx/rds_data.h"
#include "dsp/multiband/multiband3.h"
#include "engine/framework/block_params.h"
#include "engine/settings/stage_settings.h"
#include "platform/fft/fft.h"
#include "tests/core/chain/block_settings_support.h"
#include "tests/core/chain/chain_run_support.h"
#include "tests/engine/framework/framework_test_support.h"
#include "tests/support/signal_measure.h"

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
    testing::BlockSettingsSource source;
};

// Runs `in` (interleaved, `channels` per frame) through a fresh chain on
// framework B with `workers` workers; returns the output and its latency.
std::vector<float> runChain(Rig& rig, const ChainSettings& cs, const std::vector<float>& in, int workers,
                            int& latency, ChainTrace* trace = nullptr, int channels = 2,
                            int failingClaim = -1, ProcessingChain** made = nullptr, int exponent = 11) {
    testing::ChainRun run;
    run.workers = workers;
    run.channels = channels;
    run.exponent = exponent;
    run.rate = kRate;
    run.trace = trace;
    run.failingClaim = failingClaim;
    run.made = made;
    return testing::runChainOn(*rig.settings, rig.source, cs, in, run, latency);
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

double toneLevelDb(const std::vector<float>& x, float hz, int from, int to, double reference) {
    return testing::toneLevelDb(x, hz, kRate, from, to, reference);
}

// Error of the stereo `out` (delayed by D frames) against `in` x g from
// frame 8192 on, in dB of the reference.
double pairErrorDb(const std::vector<float>& in, const std::vector<float>& out, int D, double g) {
    const int frames = static_cast<int>(in.size() / 2);
    double err = 0, ref = 0;
    for (int i = 8192; i + D < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            const double x = g * in[2 * static_cast<size_t>(i) + c];
            const double y = out[2 * static_cast<size_t>(i + D) + c];
            err += (y - x) * (y - x);
            ref += x * x;
        }
    return 10.0 * std::log10(err / ref + 1e-30);
}

// Samples of `later` (a stereo run delayed by `shift` frames more) that
// differ from those of `first`, from frame `from` of `first`.
size_t differingSamples(const std::vector<float>& first, const std::vector<float>& later, int from,
                        int shift) {
    size_t differing = 0;
    const size_t frames = first.size() / 2, d = static_cast<size_t>(shift);
    for (size_t i = static_cast<size_t>(from); i + d < frames; ++i)
        for (size_t c = 0; c < 2; ++c) differing += first[2 * i + c] != later[2 * (i + d) + c];
    return differing;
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
// removes; with the hear switch off, the low-passed signal.  The switch
// keeps the low-pass before processing out, which would take the highs
// before the difference sees them.  "Difference (HPF)" alone (a linear
// high-pass) gives only what the high-pass removes: no low-pass in it.
TEST(ChainStages, LowpassDifferenceGivesWhatTheFilterRemoves) {
    ASSERT_TRUE(init_fft());
    const int frames = 48000;
    auto in = tone(frames, 1000.0f, 3000.0f);
    const auto high = tone(frames, 18000.0f, 3000.0f);
    for (size_t i = 0; i < in.size(); ++i) in[i] += high[i];
    struct Case {
        uint8_t hearSwitch, before, highpass;
        double lowDb, highDb;  // expected; below -60: at least 60 dB down
    } cases[] = {
        {1, 0, 0, -100.0, 0.0}, {0, 0, 0, 0.0, -100.0}, {1, 1, 0, -100.0, 0.0}, {1, 0, 1, -100.0, -100.0}};
    for (const Case& c : cases) {
        Rig rig;
        rig.settings->outputFilter.lowpassHz = 10000.0f;
        rig.settings->outputFilter.lowpassDifference = !c.highpass;
        rig.settings->outputFilter.highpassDifference = c.highpass;
        rig.settings->outputFilter.highpassHz = 100.0f;
        rig.settings->hear.selected = HearSelection::kBassBoost;
        rig.settings->hear.active = c.hearSwitch;
        ChainSettings cs;
        cs.bandpassOn = 1;
        cs.lowpassBeforeProcessing = c.before;
        cs.postFilterLinear = c.highpass;
        int D = 0;
        const auto out = runChain(rig, cs, in, 1, D);
        const double low = toneLevelDb(out, 1000.0f, D + 8192, frames, 3000.0);
        const double highLevel = toneLevelDb(out, 18000.0f, D + 8192, frames, 3000.0);
        if (c.lowDb < -60) {
            EXPECT_LT(low, -60.0) << int(c.highpass);
        } else {
            EXPECT_NEAR(low, c.lowDb, 0.2);
        }
        if (c.highDb < -60) {
            EXPECT_LT(highLevel, -60.0) << int(c.highpass);
        } else {
            EXPECT_NEAR(highLevel, c.highDb, 0.2) << int(c.hearSwitch) << int(c.before);
        }
    }
}

// The bass boost step: a quiet bass tone comes out pi/2 louder, the rest
// as it came; "relative" counts only while the ten-band compressor is on.
TEST(ChainStages, BassBoostLiftsAQuietBassTone) {
    ASSERT_TRUE(init_fft());
    const int frames = 48000;
    auto in = tone(frames, 50.0f, 300.0f);
    const auto mid = tone(frames, 1000.0f, 3000.0f);
    for (size_t i = 0; i < in.size(); ++i) in[i] += mid[i];
    for (bool relative : {false, true}) {
        Rig rig;
        rig.settings->bassBoost.enabled = true;
        rig.settings->bassBoost.relative = relative;
        rig.settings->bassBoost.bandRampHz = 80.0f;
        rig.settings->bassBoost.preserveLouder = false;
        ChainSettings cs;
        cs.bassBoostOn = 1;
        int D = 0;
        const auto out = runChain(rig, cs, in, 1, D);
        EXPECT_NEAR(toneLevelDb(out, 50.0f, D + 8192, frames, 300.0), 3.92, 0.1) << relative;
        EXPECT_NEAR(toneLevelDb(out, 1000.0f, D + 8192, frames, 3000.0), 0.0, 0.05) << relative;
    }
}

// The ten-band compressor's "Difference" gives the input minus what the
// stage makes of it: the two outputs add up to the input.
TEST(ChainStages, MultibandDifferenceAndOutputAddUpToTheInput) {
    ASSERT_TRUE(init_fft());
    const int frames = 48000;
    auto in = tone(frames, 1000.0f, 12000.0f);
    const auto low = tone(frames, 120.0f, 9000.0f);
    for (size_t i = 0; i < in.size(); ++i) in[i] += low[i];
    std::vector<float> outs[2];
    int D = 0;
    for (int d = 0; d < 2; ++d) {
        Rig rig;
        rig.settings->multiband10.outputDifference = d == 1;
        ChainSettings cs;
        cs.multiband2On = 1;
        outs[d] = runChain(rig, cs, in, 1, D);
    }
    // The compressor acted: its output is not the input.
    EXPECT_LT(toneLevelDb(outs[0], 1000.0f, D + 8192, frames, 12000.0), -1.0);
    double worst = 0.0;
    for (int i = D + 8192; i < frames; ++i) {
        const size_t k = 2 * static_cast<size_t>(i);
        worst = testing::worse_of(
            worst, double(std::abs(outs[0][k] + outs[1][k] - in[k - 2 * static_cast<size_t>(D)])));
    }
    EXPECT_LT(worst / 12000.0, 1e-3);
}

// A band's monitor switch lets only that band through while the Hear and
// Difference buttons are enabled; with them disabled every band is heard.
TEST(ChainStages, BandMonitorCountsWhileHearIsEnabled) {
    ASSERT_TRUE(init_fft());
    const int frames = 48000;
    auto in = tone(frames, 100.0f, 6000.0f);
    const auto high = tone(frames, 10000.0f, 6000.0f);
    for (size_t i = 0; i < in.size(); ++i) in[i] += high[i];
    double low[2], top[2];
    for (int hear = 0; hear < 2; ++hear) {
        Rig rig;
        rig.settings->hear.active = static_cast<uint8_t>(hear);
        Multiband3Settings& m = rig.settings->multiband3;
        m.enabled = 1;
        for (int b = 0; b < Multiband3Settings::kBands; ++b) m.bandSettings[b]->ratio = 1.0f;
        m.coupling = 0.0f;
        m.monitor[4] = 1;
        ChainSettings cs;
        cs.multiband3On = 1;
        int D = 0;
        const auto out = runChain(rig, cs, in, 1, D);
        low[hear] = toneLevelDb(out, 100.0f, D + 8192, frames, 6000.0);
        top[hear] = toneLevelDb(out, 10000.0f, D + 8192, frames, 6000.0);
    }
    EXPECT_NEAR(low[0], 0.0, 0.5) << "buttons disabled: every band is heard";
    EXPECT_NEAR(top[0], 0.0, 0.5);
    EXPECT_LT(low[1], -30.0) << "monitoring the top band leaves the bass out";
    EXPECT_GT(top[1], -6.0);
}

// Counts the blocks inside one stage object at a time (the stage is
// slowed to widen the window) and checks they come in block order; step
// 412-2 is slowed too, so that blocks wait for it.
class ObjectWatch : public ChainTrace {
public:
    explicit ObjectWatch(ChainObject object) : object_(object) {}
    void stageCall(const WorkerBlock& b, const ChainStep& s, bool done) override {
        if (!done && std::string_view(s.code) == "412-2")
            std::this_thread::sleep_for(std::chrono::microseconds(600));
        if (s.object != object_) return;
        if (done) {
            inside_.fetch_sub(1);
            return;
        }
        const int now = inside_.fetch_add(1) + 1;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        const int64_t before = last_.exchange(b.number);
        if (b.number <= before) outOfOrder.fetch_add(1);
        calls.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::atomic<int> most{0}, outOfOrder{0}, calls{0};

private:
    const ChainObject object_;
    std::atomic<int> inside_{0};
    std::atomic<int64_t> last_{-1};
};

// Step 412-1 waits, inside its group, for the block before to leave the
// next group (the power limiter is shared with 412-2): that wait must not
// let the next block into the rest of its own group. Blocks that alternate
// the power limiter on and off meet the second singleband compressor one
// at a time, in order.
TEST(ChainStages, ThePowerLimitersWaitKeepsItsGroupToOneBlock) {
    ASSERT_TRUE(init_fft());
    auto in = testing::noise(80 * 1024, 2, 8);
    for (float& x : in) x *= 8000.0f;
    Rig rig;
    StageSettings& st = *rig.settings;
    ChainSettings cs;
    cs.singleband2On = 1;
    cs.bs412On = 1;
    ObjectWatch watch(ChainObject::CompressorA);
    testing::ChainRun run;
    run.workers = 7;
    run.rate = kRate;
    run.trace = &watch;
    run.beforeHop = [&](Framework& fw, int block) {
        cs.bs412On = block % 2;
        fw.setSettingsTag(rig.source.publish(st, cs, &fw));
    };
    int D = 0;
    (void)testing::runChainOn(st, rig.source, cs, in, run, D);
    EXPECT_GT(watch.calls.load(), 40);
    EXPECT_EQ(watch.most.load(), 1);
    EXPECT_EQ(watch.outOfOrder.load(), 0);
}

// One stage object serves two or three places in the chain that a setting
// chooses block by block (the noise remover before or after the declippers,
// the true bass and the absolute highs before, between or after the
// multiband compressors): a block at an earlier place than the block before
// it waits until that one is through, so they meet the object one at a time,
// in order.  Also when a block in between does not use the object but runs
// a step at or after the early place (the cycle late, off, early), or has
// it on but listens to a step before it (late, not heard, early).
TEST(ChainStages, AStageWhosePlaceEachBlockChoosesSeesOneBlockAtATime) {
    ASSERT_TRUE(init_fft());
    struct Case {
        const char* name;
        ChainObject object;
        void (*place)(StageSettings&, ChainSettings&, int block);
    };
    const Case cases[] = {
        {"noise remover", ChainObject::NoiseRemover,
         [](StageSettings&, ChainSettings& cs, int block) {
             cs.noiseReductionOn = 1;
             cs.noiseReductionLate = block % 2;
         }},
        {"true bass", ChainObject::TrueBass,
         [](StageSettings&, ChainSettings& cs, int block) { cs.trueBassPlace = block % 3; }},
        {"absolute highs", ChainObject::AbsoluteHighs,
         [](StageSettings& st, ChainSettings&, int block) {
             st.absoluteHighs.enabled = true;
             st.absoluteHighs.position = block % 3;
         }},
        {"noise remover, one block off", ChainObject::NoiseRemover,
         [](StageSettings&, ChainSettings& cs, int block) {
             cs.declip2On = 1;  // group 4: every block passes the early place
             cs.noiseReductionOn = block % 3 != 1;
             cs.noiseReductionLate = block % 3 == 0;
         }},
        {"true bass, one block off", ChainObject::TrueBass,
         [](StageSettings& st, ChainSettings& cs, int block) {
             st.trueBass.enabled = true;
             st.trueBass.band[0].enabled = st.trueBass.band[1].enabled = true;
             cs.highpassIirOn = 1;  // the harmonics' own high-pass follows it
             cs.equalizerOn = 1;    // group 18: every block passes the early place
             cs.bassHighsEffectsOn = block % 3 != 1;
             cs.trueBassPlace = block % 3 == 0 ? 2 : 0;
         }},
        {"absolute highs, one block off", ChainObject::AbsoluteHighs,
         [](StageSettings& st, ChainSettings&, int block) {
             st.absoluteHighs.enabled = block % 3 != 1;
             st.absoluteHighs.position = block % 3 == 0 ? 2 : 0;
         }},
        {"true bass, one block not heard", ChainObject::TrueBass,
         [](StageSettings& st, ChainSettings& cs, int block) {
             st.trueBass.enabled = true;
             st.trueBass.band[0].enabled = st.trueBass.band[1].enabled = true;
             cs.highpassIirOn = 1;
             cs.equalizerOn = 1;  // heard: the block enters group 18
             cs.bassHighsEffectsOn = 1;
             cs.trueBassPlace = block % 3 == 0 ? 2 : 0;
             st.hear.selected = block % 3 == 1 ? HearSelection::kEqualizer : HearSelection::kNoneSelected;
         }},
        {"absolute highs, one block not heard", ChainObject::AbsoluteHighs,
         [](StageSettings& st, ChainSettings& cs, int block) {
             cs.equalizerOn = 1;
             st.absoluteHighs.enabled = true;
             st.absoluteHighs.position = block % 3 == 0 ? 2 : 0;
             st.hear.selected = block % 3 == 1 ? HearSelection::kEqualizer : HearSelection::kNoneSelected;
         }},
    };
    auto in = testing::noise(60 * 1024, 2, 8);
    for (float& x : in) x *= 8000.0f;
    for (const Case& c : cases) {
        Rig rig;
        StageSettings& st = *rig.settings;
        ChainSettings cs;
        c.place(st, cs, 0);
        ObjectWatch watch(c.object);
        testing::ChainRun run;
        run.workers = 7;
        run.rate = kRate;
        run.trace = &watch;
        run.beforeHop = [&](Framework& fw, int block) {
            c.place(st, cs, block);
            fw.setSettingsTag(rig.source.publish(st, cs, &fw));
        };
        int D = 0;
        (void)testing::runChainOn(st, rig.source, cs, in, run, D);
        EXPECT_GT(watch.calls.load(), 20) << c.name;
        EXPECT_EQ(watch.most.load(), 1) << c.name;
        EXPECT_EQ(watch.outOfOrder.load(), 0) << c.name;
    }
}

// A block at the late place of the absolute highs holds the stage past the
// hand-off time-out: the next block, at the early place, times out waiting
// for it and passes; the block after that, at the early place too, must
// still wait for the one inside (the passed block did not use the stage).
// `in` through framework B on seven workers over `chain` (blocks of 2^11
// frames at kRate); `perBlock(fw, k)` runs before block k's first frame.
void runOnSevenWorkers(ProcessingChain& chain, const std::vector<float>& in,
                       const std::function<void(Framework&, size_t)>& perBlock) {
    testing::PlainFilters filters;
    FrameworkConfig config = FrameworkConfig::instanceB();
    config.handOffTimeoutMs = 120000;
    config.teardownJoinMs = 120000;
    Framework fw(config, &filters, &chain);
    const BlockParams p = computeBlockParams(11, 1.0, kRate, 0.0f, true, 2);
    ASSERT_TRUE(fw.prepareGeometry(p));
    fw.setBlockParams(p);
    fw.setWorkerCount(7);
    std::vector<float> out = in;
    const auto hop = static_cast<size_t>(p.hostHop());
    for (size_t t = 0; t < in.size() / 2; ++t) {
        if (t % hop == 0) perBlock(fw, t / hop);
        fw.processFrame(out.data() + t * 2);
    }
    fw.stop();
}

TEST(ChainStages, APlacedStageWaitsPastABlockThatTimedOutBeforeIt) {
    ASSERT_TRUE(init_fft());
    class SlowLatePlace : public ObjectWatch {
    public:
        SlowLatePlace() : ObjectWatch(ChainObject::AbsoluteHighs) {}
        void stageCall(const WorkerBlock& b, const ChainStep& s, bool done) override {
            ObjectWatch::stageCall(b, s, done);
            if (!done && std::string_view(s.code) == "ZVEV2")
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
    };
    auto in = testing::noise(12 * 1024, 2, 8);
    for (float& x : in) x *= 8000.0f;
    auto st = std::make_unique<StageSettings>();
    st->absoluteHighs.enabled = true;
    testing::BlockSettingsSource source;
    ChainSettings cs;
    ChainShape shape = ChainShape::instanceB();
    shape.timeoutMs = 100;
    ProcessingChain chain(ChainEnvironment{nullptr, st.get(), nullptr, source.snaps.get()}, shape);
    SlowLatePlace watch;
    chain.setTrace(&watch);
    runOnSevenWorkers(chain, in, [&](Framework& fw, size_t k) {
        // Late, early, early.
        st->absoluteHighs.position = k % 3 == 0 ? 2 : 0;
        fw.setSettingsTag(source.publish(*st, cs, &fw));
    });
    (void)chain.stop_threads();
    EXPECT_GT(chain.progress().timeouts(), 0);
    EXPECT_GT(watch.calls.load(), 2);
    EXPECT_EQ(watch.most.load(), 1);
    EXPECT_EQ(watch.outOfOrder.load(), 0);
}

// Step II (the input high-pass and the IIR rotation)
// with the multiplex switched on and off block by block: a block that
// ran the multiplex step and one that did not meet the stage one at a time.
TEST(ChainStages, TheInputHighpassSeesOneBlockAtATimeWhenTheMultiplexTogglesPerBlock) {
    ASSERT_TRUE(init_fft());
    auto in = testing::noise(60 * 1024, 2, 8);
    for (float& x : in) x *= 8000.0f;
    auto st = std::make_unique<StageSettings>();
    testing::BlockSettingsSource source;
    ChainSettings cs;
    cs.highpassIirOn = 1;
    auto rds = std::make_unique<RdsData>();
    auto mpx = std::make_unique<Mpx>();
    ChainEnvironment env{nullptr, st.get(), nullptr, source.snaps.get()};
    env.rds = rds.get();
    env.mpx = mpx.get();
    ChainShape shape = ChainShape::instanceB();
    shape.timeoutMs = 120000;
    ProcessingChain chain(env, shape);
    ObjectWatch watch(ChainObject::IirHighpass);
    chain.setTrace(&watch);
    runOnSevenWorkers(chain, in, [&](Framework& fw, size_t k) {
        if (k == 0) fw.setSettingsTag(source.publish(*st, cs, &fw));
        const uint8_t on = k % 2;
        const uint8_t switches[kMultiplexSwitches] = {on, 0, 1, 0, 0, 0};
        fw.setMultiplexSwitches(switches);
    });
    (void)chain.stop_threads();
    EXPECT_GT(watch.calls.load(), 20);
    EXPECT_EQ(watch.most.load(), 1);
    EXPECT_EQ(watch.outOfOrder.load(), 0);
}

// The stereo delay switched off for a while and on again: the programme
// turned mono in the gap, so nothing of the wide programme from before the
// gap may come back out of the delay line.
TEST(ChainStages, TheStereoDelayAfterAGapAddsNothingOfTheOldProgramme) {
    ASSERT_TRUE(init_fft());
    const int hop = 1024, monoFrom = 30 * hop;
    auto in = testing::noise(60 * hop, 2, 21);
    // Nearly mono before (a side 26 dB down, which the stage widens), mono after.
    for (size_t i = 0; i < in.size() / 2; ++i) {
        const float mid = 0.3f * in[2 * i];
        const float side = i >= static_cast<size_t>(monoFrom) ? 0.0f : 0.015f * in[2 * i + 1];
        in[2 * i] = mid + side;
        in[2 * i + 1] = mid - side;
    }
    for (int workers : {1, 7}) {
        SCOPED_TRACE(workers);
        Rig rig;
        rig.settings->stereoDelay.enabled = true;
        rig.settings->stereoDelay.delayMs = 20.0f;
        ChainSettings cs;
        testing::ChainRun run;
        run.workers = workers;
        run.rate = kRate;
        run.beforeHop = [&](Framework& fw, int block) {
            cs.stereoDelayOn = block < 20 || block >= 40;
            fw.setSettingsTag(rig.source.publish(*rig.settings, cs, &fw));
        };
        int latency = 0;
        const auto out = testing::runChainOn(*rig.settings, rig.source, cs, in, run, latency);
        double side = 0.0;
        for (size_t i = static_cast<size_t>(monoFrom + latency + 4096); i < out.size() / 2; ++i)
            side = testing::worse_of(side, std::fabs(double(out[2 * i]) - out[2 * i + 1]));
        EXPECT_LT(side, 1.0);
    }
}

// The early phase rotator (group 15) and the IIR rotation of step II, which
// follows the rotator's design (group 10), with the rotation changed block
// by block: a later block's design never rebuilds the response an earlier
// block is applying, so 1 and 7 workers give the same bytes.
TEST(ChainStages, TheIirRotationsDesignLeavesThePhaseRotatorToItsBlock) {
    ASSERT_TRUE(init_fft());
    auto in = testing::noise(2 * 48000, 2, 5);
    for (float& x : in) x *= 6000.0f;
    ChainSettings cs;
    cs.highpassIirOn = 1;
    cs.phaseRotatorIirOn = 1;
    cs.phaseRotatorEarlyOn = 1;
    auto runOn = [&](int workers, int& latency) {
        Rig rig;
        rig.settings->phaseRotation.enabled = true;
        testing::ChainRun run;
        run.workers = workers;
        run.rate = kRate;
        run.beforeHop = [&](Framework& fw, int block) {
            rig.settings->phaseRotation.amount = block % 2 ? 6.0f : 2.0f;
            fw.setSettingsTag(rig.source.publish(*rig.settings, cs, &fw));
        };
        return testing::runChainOn(*rig.settings, rig.source, cs, in, run, latency);
    };
    int d1 = 0, d7 = 0;
    const auto one = runOn(1, d1);
    const auto seven = runOn(7, d7);
    ASSERT_GE(d7, d1);
    EXPECT_EQ(differingSamples(one, seven, d1, d7 - d1), 0u);
}

// A menu preset clears the band compressors' histories while the workers
// run: each clear lands in the stage's own group, after the request and
// before the blocks that follow it.
TEST(ChainStages, HistoryClearsAskedWhileWorkersRunLandInTheStage) {
    ASSERT_TRUE(init_fft());
    constexpr int kLastClear = 40, kLook = 100, kWorkers = 7;
    auto in = testing::noise(110 * 1024, 2, 5);
    for (float& x : in) x *= 12000.0f;
    Rig rig;
    rig.settings->multiband3.enabled = 1;
    ChainSettings cs;
    cs.multiband3On = 1;
    ProcessingChain* chain = nullptr;
    uint64_t sinceClear = 0;
    testing::ChainRun run;
    run.workers = kWorkers;
    run.rate = kRate;
    run.made = &chain;
    run.beforeHop = [&](Framework& fw, int block) {
        auto* mb = static_cast<Multiband3*>(chain->object(ChainObject::Multiband3));
        if (block >= 10 && block < kLastClear) chain->clearMultibandHistories();
        if (block == kLook) sinceClear = mb->compressor2(0)->blockCount(0);
        (void)fw;
    };
    int D = 0;
    (void)testing::runChainOn(*rig.settings, rig.source, cs, in, run, D);
    // Blocks up to the last request are forgotten, but for those already
    // with the workers (the clear lands at the stage's next block, which
    // may be older than the request); the later ones, less those still with
    // the workers, are counted.
    EXPECT_LE(sinceClear, uint64_t(kLook - kLastClear + 2 + kWorkers));
    EXPECT_GE(sinceClear, uint64_t(kLook - kLastClear - 3 * kWorkers));
}

// A preset's reset of the live multiband records while the workers run
// meets the fields the band compressors write back into them (their shape
// fixes, the coupling rows) as atomic stores: no race.
TEST(ChainStages, AResetOfTheLiveMultibandRecordsWhileWorkersRun) {
    ASSERT_TRUE(init_fft());
    auto in = testing::noise(40 * 1024, 2, 6);
    for (float& x : in) x *= 12000.0f;
    Rig rig;
    rig.settings->multiband3.enabled = 1;
    ChainSettings cs;
    cs.multiband3On = 1;
    testing::ChainRun run;
    run.workers = 7;
    run.rate = kRate;
    run.beforeHop = [&](Framework&, int block) {
        if (block >= 8 && block % 4 == 0) rig.settings->multiband3.setDefaults();
    };
    int D = 0;
    const auto out = testing::runChainOn(*rig.settings, rig.source, cs, in, run, D);
    for (float x : out) ASSERT_TRUE(std::isfinite(x));
}

// The stereo steps treat the channels alike (the azimuth correction and the
// extra phase shift excepted): swapping them at the input swaps them at the
// output, within rounding, while each step still changes the signal.
TEST(ChainStages, SwappedChannelsComeOutSwappedThroughTheStereoSteps) {
    ASSERT_TRUE(init_fft());
    const int frames = 48000;
    // A mostly central programme with some side, louder on the left.
    const auto mid = testing::noise(frames, 1, 21), side = testing::noise(frames, 1, 22);
    std::vector<float> in(2 * static_cast<size_t>(frames)), swapped(in.size());
    for (int i = 0; i < frames; ++i) {
        const float m = 0.4f * mid[i], d = 0.15f * side[i];
        in[2 * i] = swapped[2 * i + 1] = m + d;
        in[2 * i + 1] = swapped[2 * i] = m - 0.5f * d;
    }
    struct Case {
        const char* name;
        std::function<void(StereoSettings&, ChainSettings&)> set;
    };
    auto image = [](StereoSettings& s, ChainSettings& cs) {
        s.imageEnabled = true;
        s.azimuthEnabled = false;
        cs.stereoFirstOn = 1;
        cs.stereoImageActive = 1;
    };
    const Case cases[] = {
        {"width 1.6",
         [&](StereoSettings& s, ChainSettings& cs) {
             image(s, cs);
             s.widthAmplifier = 1.6f;
         }},
        {"width 0.3",
         [&](StereoSettings& s, ChainSettings& cs) {
             image(s, cs);
             s.widthAmplifier = 0.3f;
         }},
        {"phase 0.5, center bass",
         [&](StereoSettings& s, ChainSettings& cs) {
             image(s, cs);
             s.phaseAmplifier = 0.5f;
             s.centerBass = 1;
         }},
        {"toward mono",
         [&](StereoSettings& s, ChainSettings& cs) {
             image(s, cs);
             s.monoStereo = -0.6f;
         }},
        {"stereo only",
         [&](StereoSettings& s, ChainSettings& cs) {
             image(s, cs);
             s.monoStereo = 0.4f;
         }},
        {"stereo delay", [](StereoSettings&, ChainSettings& cs) { cs.stereoDelayOn = 1; }},
    };
    int d0 = 0;
    Rig plainRig;
    const auto plain = runChain(plainRig, ChainSettings{}, in, 1, d0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ChainSettings cs;
        c.set(rig.settings->stereo, cs);
        int d1 = 0, d2 = 0;
        const auto out = runChain(rig, cs, in, 1, d1);
        Rig rig2;
        ChainSettings cs2;
        c.set(rig2.settings->stereo, cs2);
        const auto outSwapped = runChain(rig2, cs2, swapped, 1, d2);
        ASSERT_EQ(d1, d2);
        ASSERT_EQ(d0, d1);
        double worst = 0.0, changed = 0.0;
        for (int i = 8192; i < frames; ++i) {
            const size_t t = 2 * static_cast<size_t>(i);
            worst = std::max({worst, double(std::fabs(out[t] - outSwapped[t + 1])),
                              double(std::fabs(out[t + 1] - outSwapped[t]))});
            changed = std::max({changed, double(std::fabs(out[t] - plain[t])),
                                double(std::fabs(out[t + 1] - plain[t + 1]))});
        }
        EXPECT_LT(worst, 0.05);
        EXPECT_GT(changed, 100.0);
    }
}

// Every path step of the chain on.
ChainSettings pathStepsOn() {
    ChainSettings cs;
    cs.highpassIirOn = 1;
    cs.phaseRotatorEarlyOn = 1;
    cs.lowpassBeforeProcessing = 1;
    cs.stereoDelayOn = 1;
    cs.channelDelayOn = 1;
    cs.phaseEqualizerOn = 1;
    cs.equalizerOn = 1;
    cs.bandpassOn = 1;
    cs.postFilterOn = 1;
    cs.postFilterHighpassOn = 1;
    return cs;
}

// The stage calls and labels of each block, worker by worker.
class StepLog : public ChainTrace {
public:
    void labelStored(int, int64_t block, const char* label) override {
        if (block == kBlock) labels.emplace_back(label);
    }
    void stepRuns(int, int64_t block, const ChainStep& s) override {
        if (block == kBlock) stages.push_back(s.object);
    }
    void chainEnds(const WorkerBlock& b) override {
        int inUse = 0;
        for (int i = 0; i < max_ss; ++i) inUse += b.pool->ss_inuse[i];
        if (inUse != 0) heldAtEnd.fetch_add(1);
        blocks.fetch_add(1);
    }
    static constexpr int64_t kBlock = 6;
    std::vector<std::string> labels;  // one worker: no lock needed
    std::vector<ChainObject> stages;
    std::atomic<int> heldAtEnd{0};
    std::atomic<int> blocks{0};
};

// Which stages run for each Hear selection: those at or before it.
TEST(ChainStages, HearSelectionEndsTheAudibleSteps) {
    ASSERT_TRUE(init_fft());
    // The bass harmonics take their place, before the multibands, whether
    // or not a path is on; the post filter is deferred to LP2 ETC.  With
    // position 24 audible the output pass runs its transmitter low-pass (a
    // worker's own filter, no chain object).
    using O = ChainObject;
    const std::vector<O> all = {O::IirHighpass,  O::PhaseRotation,  O::LowpassBefore, O::StereoDelay,
                                O::ChannelDelay, O::PhaseEqualizer, O::Equalizer,     O::TrueBass,
                                O::Lowpass,      O::PostFilterLate};
    std::vector<O> withPass = all;
    withPass.push_back(O::None);
    const std::vector<O> early = {O::PhaseRotation, O::StereoDelay, O::ChannelDelay, O::PhaseEqualizer,
                                  O::Equalizer};
    struct Case {
        int32_t selected;
        uint8_t active;
        std::vector<O> stages;
    } cases[] = {
        {-1, 1, {}},  {6, 1, {}},        {8, 1, {O::PhaseRotation}}, {16, 1, early},    {21, 1, all},
        {23, 1, all}, {24, 1, withPass}, {99, 1, withPass},          {-1, 0, withPass},
    };
    const auto in = testing::noise(12 * 2048, 2, 5);
    for (const Case& c : cases) {
        Rig rig;
        rig.settings->hear.selected = c.selected;
        rig.settings->hear.active = c.active;
        StepLog log;
        int D = 0;
        (void)runChain(rig, pathStepsOn(), in, 1, D, &log);
        EXPECT_EQ(log.stages, c.stages) << c.selected << "/" << int(c.active);
        // Labels stored only when their step runs follow the stages.
        const bool sd = std::find(log.labels.begin(), log.labels.end(), "Chain_HQ PC SD") != log.labels.end();
        const bool eq = std::find(log.labels.begin(), log.labels.end(), "Chain_HQ PC EQ") != log.labels.end();
        const bool sdRan =
            std::find(c.stages.begin(), c.stages.end(), ChainObject::StereoDelay) != c.stages.end();
        EXPECT_EQ(sd, sdRan) << c.selected;
        EXPECT_EQ(eq, sdRan) << c.selected;
        EXPECT_EQ(log.labels.back(), "Chain_HQ PC END");
    }
}

// Every block ends with all 32 sets of its pool free.
TEST(ChainStages, PoolIsFreeAfterEveryBlock) {
    ASSERT_TRUE(init_fft());
    struct Case {
        int32_t hear;
        int32_t selection;
        int channels;
    } cases[] = {{0, 3, 2}, {6, 4, 2}, {16, 5, 2}, {24, 6, 2}, {99, 3, 1}, {16, 6, 1}, {24, 5, 1}, {6, 4, 1}};
    for (const Case& c : cases) {
        Rig rig;
        rig.settings->hear.selected = c.hear;
        rig.settings->outputFilter.lowpassDifference = true;
        rig.settings->outputFilter.highpassDifference = true;
        rig.settings->stereoDelay.difference = true;
        ChainSettings cs = pathStepsOn();
        cs.outputSelection = c.selection;
        const auto in = testing::noise(10 * 2048, c.channels, 3);
        StepLog log;
        int D = 0;
        (void)runChain(rig, cs, in, 2, D, &log, c.channels);
        EXPECT_GT(log.blocks.load(), 5);
        EXPECT_EQ(log.heldAtEnd.load(), 0) << c.hear << " " << c.selection << " " << c.channels;
    }
}

// A pool that fails the block's n-th claim: that step passes, the block
// ends balanced.  Claims: 0 the input part's, 1 the main part's, 2 the
// low-pass step's difference copy, 3 the bass protection's.
TEST(ChainStages, FailedClaimPassesItsStep) {
    ASSERT_TRUE(init_fft());
    const int frames = 48000;
    auto in = tone(frames, 1000.0f, 3000.0f);
    const auto high = tone(frames, 15000.0f, 3000.0f);
    for (size_t i = 0; i < in.size(); ++i) in[i] += high[i];
    struct Case {
        int failing;
        bool differenceHeard;  // else the low-pass step passed: the input unchanged
    } cases[] = {{-1, true}, {0, true}, {1, false}, {2, false}, {3, true}};
    for (const Case& c : cases) {
        Rig rig;
        rig.settings->outputFilter.lowpassHz = 10000.0f;
        rig.settings->outputFilter.lowpassDifference = true;
        rig.settings->hear.selected = HearSelection::kBassBoost;
        ChainSettings cs;
        cs.bandpassOn = 1;
        StepLog log;
        int D = 0;
        const auto out = runChain(rig, cs, in, 1, D, &log, 2, c.failing);
        const double low = toneLevelDb(out, 1000.0f, D + 8192, frames, 3000.0);
        const double highLevel = toneLevelDb(out, 15000.0f, D + 8192, frames, 3000.0);
        if (c.differenceHeard) {
            EXPECT_LT(low, -60.0) << c.failing;
        } else {
            EXPECT_NEAR(low, 0.0, 0.01) << c.failing;
        }
        EXPECT_NEAR(highLevel, 0.0, 0.2) << c.failing;
        EXPECT_EQ(log.heldAtEnd.load(), 0) << c.failing;
    }
}

// The bass harmonics with both paths on and one claim of the block
// failing, whichever it is: the path without its buffer drops out, the
// other still runs, the block ends balanced and the output stays finite.
TEST(ChainStages, AFailedClaimOfTheBassHarmonicsDropsOnlyItsPath) {
    ASSERT_TRUE(init_fft());
    const int frames = 12 * 2048;
    auto in = tone(frames, 60.0f, 6000.0f);
    for (int failing = -1; failing < 8; ++failing) {
        Rig rig;
        rig.settings->trueBass.init();
        rig.settings->trueBass.enabled = true;
        for (auto& band : rig.settings->trueBass.band) band.enabled = true;
        ChainSettings cs;
        StepLog log;
        int D = 0;
        const auto out = runChain(rig, cs, in, 1, D, &log, 2, failing);
        EXPECT_GT(log.blocks.load(), 5) << failing;
        EXPECT_EQ(log.heldAtEnd.load(), 0) << failing;
        for (float x : out) ASSERT_TRUE(std::isfinite(x) && std::fabs(x) < 1e6f) << failing;
    }
}

// The bass harmonics step reports the input high-pass it receives: the
// output filter's frequency while step II's high-pass runs, else 0.
TEST(ChainStages, TheBassHarmonicsReportTheHighPassTheyReceive) {
    ASSERT_TRUE(init_fft());
    struct Case {
        uint8_t highpassOn;
        float hz;
        float reported;
    } cases[] = {{1, 80.0f, 80.0f}, {1, 35.0f, 35.0f}, {0, 80.0f, 0.0f}};
    for (const Case& c : cases) {
        Rig rig;
        rig.settings->trueBass.init();
        rig.settings->trueBass.enabled = true;
        for (auto& band : rig.settings->trueBass.band) band.enabled = true;
        rig.settings->outputFilter.highpassHz = c.hz;
        ChainSettings cs;
        cs.highpassIirOn = c.highpassOn;
        ProcessingChain* chain = nullptr;
        float seen = -1.0f;
        testing::ChainRun run;
        run.rate = kRate;
        run.made = &chain;
        run.beforeHop = [&](Framework&, int block) {
            if (block >= 6) seen = chain->vezoRuvaHighpass();
        };
        int D = 0;
        testing::runChainOn(*rig.settings, rig.source, cs, tone(10 * 2048, 60.0f, 3000.0f), run, D);
        EXPECT_EQ(seen, c.reported) << int(c.highpassOn) << " " << c.hz;
    }
}

// A chain flag as the chain reports it from block 4 on (-1: never read).
template <typename Flag>
int flagAfterBlock4(Rig& rig, const ChainSettings& cs, Flag flag) {
    ProcessingChain* chain = nullptr;
    int seen = -1;
    testing::ChainRun run;
    run.rate = kRate;
    run.made = &chain;
    run.beforeHop = [&](Framework&, int block) {
        if (block >= 4) seen = (chain->*flag)() ? 1 : 0;
    };
    int D = 0;
    testing::runChainOn(*rig.settings, rig.source, cs, tone(6 * 2048, 60.0f, 3000.0f), run, D);
    return seen;
}

// The chain reports the second output pass of its blocks: selection 6
// always, 4 and 5 only while composite clipping is active, never 3.
TEST(ChainStages, TheChainReportsItsSecondOutputPass) {
    ASSERT_TRUE(init_fft());
    struct Case {
        int32_t selection;
        uint8_t compositeClip;
        bool reported;
    } cases[] = {{6, 0, true}, {4, 1, true}, {5, 1, true}, {4, 0, false}, {5, 0, false}, {3, 1, false}};
    for (const Case& c : cases) {
        Rig rig;
        ChainSettings cs;
        cs.outputSelection = c.selection;
        cs.compositeClipActive = c.compositeClip;
        EXPECT_EQ(flagAfterBlock4(rig, cs, &ProcessingChain::twoOutputs), c.reported ? 1 : 0)
            << c.selection << " " << int(c.compositeClip);
    }
}

// The chain reports the main de-emphasis's kind: the first-order
// (non-phase-linear) filter only with the FM pre-emphasis on.
TEST(ChainStages, TheChainReportsItsNonPhaseLinearDeemphasis) {
    ASSERT_TRUE(init_fft());
    struct Case {
        uint8_t fm, am, nonPhaseLinear;
        bool reported;
    } cases[] = {{1, 0, 1, true}, {1, 0, 0, false}, {0, 1, 1, false}, {0, 0, 1, false}};
    for (const Case& c : cases) {
        Rig rig;
        ChainSettings cs;
        cs.fmPreemphasisOn = c.fm;
        cs.amPreemphasisOn = c.am;
        cs.nonPhaseLinearDeemphasis = c.nonPhaseLinear;
        EXPECT_EQ(flagAfterBlock4(rig, cs, &ProcessingChain::nonPhaseLinearDeemphasis), c.reported ? 1 : 0)
            << int(c.fm) << " " << int(c.am) << " " << int(c.nonPhaseLinear);
    }
}

// The rotator moves phases only: tones keep their level within 0.05 dB at
// both block sizes.
TEST(ChainStages, PhaseRotatorKeepsToneLevels) {
    ASSERT_TRUE(init_fft());
    const int frames = 48000;
    for (const int exponent : {11, 12})
        for (const float hz : {100.0f, 1000.0f, 3000.0f, 10000.0f}) {
            Rig rig;
            ChainSettings cs;
            cs.phaseRotatorEarlyOn = 1;
            int D = 0;
            const auto out =
                runChain(rig, cs, tone(frames, hz, 3000.0f), 1, D, nullptr, 2, -1, nullptr, exponent);
            EXPECT_NEAR(toneLevelDb(out, hz, D + 8192, frames, 3000.0), 0.0, 0.05)
                << hz << " Hz, order " << exponent;
        }
}

// The late phase rotator runs the early one's response at LP2 ETC: with
// nothing else on, both give the same signal, and not the input.
TEST(ChainStages, LatePhaseRotatorMatchesTheEarlyOne) {
    ASSERT_TRUE(init_fft());
    const auto in = testing::noise(16 * 2048, 2, 21);
    Rig rig;
    ChainSettings early;
    early.phaseRotatorEarlyOn = 1;
    ChainSettings late;
    late.phaseRotatorLateOn = 1;
    int D = 0;
    const auto a = runChain(rig, early, in, 1, D);
    const auto b = runChain(rig, late, in, 1, D);
    double worst = 0, moved = 0;
    for (size_t i = 2 * static_cast<size_t>(D + 4096); i < a.size(); ++i) {
        worst = testing::worse_of(worst, double(std::abs(a[i] - b[i])));
        moved = testing::worse_of(moved, double(std::abs(a[i] - in[i - 2 * static_cast<size_t>(D)])));
    }
    EXPECT_LT(worst, 1e-4);
    EXPECT_GT(moved, 0.01);
}

// The pre-amplifier scales the block; the noise it adds stays below 5e-10
// per block.
TEST(ChainStages, PreAmplifierGainAndNoise) {
    ASSERT_TRUE(init_fft());
    const int frames = 48000;
    Rig rig;
    ChainSettings cs;
    cs.preAmplifierGain = 0.5f;
    int D = 0;
    const auto out = runChain(rig, cs, tone(frames, 1000.0f, 3000.0f), 1, D);
    EXPECT_NEAR(toneLevelDb(out, 1000.0f, D + 8192, frames, 3000.0), -6.0206, 0.01);
    cs.preAmplifierGain = 1.0f;
    const auto quiet = runChain(rig, cs, std::vector<float>(2 * static_cast<size_t>(frames), 0.0f), 1, D);
    double largest = 0;
    for (size_t i = 2 * static_cast<size_t>(D); i < quiet.size(); ++i)
        largest = testing::worse_of(largest, double(std::abs(quiet[i])));
    EXPECT_GT(largest, 1e-11);
    EXPECT_LE(largest, 2 * 32767 * 1.5258789e-14 * 1.01);  // two overlapping blocks
}

class CopyLog : public ChainTrace {
public:
    void copyReleased(const WorkerBlock& b, const float* copy) override {
        copies.fetch_add(1);
        if (b.number < 4) return;
        // The copy is the equaliser's input times 1.125 and the gain the
        // equaliser had; the block is that input through the flat curve.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < b.processing->length; ++i) {
                const float y = copy[static_cast<size_t>(kPlaneStride) * c + i];
                const float x = b.chainBlock[static_cast<size_t>(kPlaneStride) * c + i];
                worst = testing::worse_of(worst, double(std::abs(y - factor * x)) / 3000.0);
            }
    }
    float factor = 1.125f;
    std::atomic<int> copies{0};
    double worst = 0;  // one worker
};

class StepCount : public ChainTrace {
public:
    explicit StepCount(const char* code) : code_(code) {}
    void stepRuns(int, int64_t, const ChainStep& s) override {
        if (std::string(s.code) == code_) runs.fetch_add(1);
    }
    std::atomic<int> runs{0};

private:
    std::string code_;
};

// The applying passes of a two-pass loudness run take the input part's
// steps out; the measuring pass and the normal run keep them.
TEST(ChainStages, LoudnessPassTwoSkipsTheInputPart) {
    ASSERT_TRUE(init_fft());
    const auto in = testing::noise(12 * 2048, 2, 9);
    for (int mode : {3, 1, 2}) {
        SCOPED_TRACE(mode);
        Rig rig;
        ChainSettings cs;
        cs.noiseGateOn = 1;
        cs.r128PassMode = mode;
        StepCount gate("NG ETC");
        int latency = 0;
        const std::vector<float> out = runChain(rig, cs, in, 1, latency, &gate);
        if (mode == 2)
            EXPECT_EQ(gate.runs.load(), 0);
        else
            EXPECT_GT(gate.runs.load(), 4);
        EXPECT_EQ(out.size(), in.size());
    }
}

// With the incoming copy kept, the clip at ICN3 holds the block below the
// copy; with nothing in between adding gain the tone keeps its level.
TEST(ChainStages, IncomingCopyClipRunsAndKeepsAnUnchangedTone) {
    ASSERT_TRUE(init_fft());
    const int frames = 16 * 2048;
    Rig rig;
    ChainSettings cs;
    cs.bassProtectionOn = 1;  // keeps the copy
    cs.blockExponent[0] = 12;
    StepCount count("ICN3");
    int D = 0;
    const auto out = runChain(rig, cs, tone(frames, 1000.0f, 3000.0f), 1, D, &count);
    EXPECT_GT(count.runs.load(), 5);
    EXPECT_NEAR(toneLevelDb(out, 1000.0f, D + 8192, frames, 3000.0), 0.0, 0.01);
}

// The clip at ICN3 holds the block to the copy's spectrum: the bass boost's
// fundamental is in the copy (its gain is), its third harmonic is not. With
// blocks of exponent 10 no copy is kept and the harmonic leaves at the sine
// clip's own level; at exponent 12 the whole-block limit takes it down to
// the copy's leakage at 150 Hz. Reference: E sin(a sin t) has the odd
// harmonics 2 E J_k(a).
TEST(ChainStages, IncomingCopyClipHoldsAHarmonicTheCopyLacks) {
    ASSERT_TRUE(init_fft());
    const int frames = 16 * 4096;
    const double amplitude = 8231.0, E = 0.8 * 32768.0;
    const double a = amplitude * (M_PI / 2.0) / E;
    auto besselJ = [](int k, double x) {
        double sum = 0.0, term = std::pow(x / 2.0, k) / std::tgamma(k + 1.0);
        for (int m = 0; m < 12; ++m) {
            sum += term;
            term *= -(x / 2.0) * (x / 2.0) / ((m + 1.0) * (m + 1.0 + k));
        }
        return sum;
    };
    const double fundamentalDb = 20.0 * std::log10(2.0 * E * besselJ(1, a) / amplitude);
    const double thirdDb = 20.0 * std::log10(2.0 * E * besselJ(3, a) / amplitude);
    const auto in = tone(frames, 50.0f, static_cast<float>(amplitude));
    for (int exponent : {10, 12}) {
        Rig rig;
        BassBoostConfig& bb = rig.settings->bassBoost;
        bb.enabled = true;
        bb.relative = false;
        bb.preserveLouder = false;
        bb.clipLevel = 0.8f;
        bb.bandRampHz = 63.0f;
        bb.bandLowpassHz = 200.0f;
        bb.harmonicsRampHz = 230.0f;
        bb.harmonicsLowpassHz = 280.0f;
        ChainSettings cs;
        cs.bassBoostOn = 1;
        for (int32_t& e : cs.blockExponent) e = exponent;
        StepCount count("ICN3");
        int D = 0;
        const auto out = runChain(rig, cs, in, 1, D, &count, 2, -1, nullptr, exponent);
        const int from = D + 16384;
        EXPECT_NEAR(toneLevelDb(out, 50.0f, from, frames, amplitude), fundamentalDb, 0.2) << exponent;
        const double third = toneLevelDb(out, 150.0f, from, frames, amplitude);
        if (exponent == 10) {
            EXPECT_EQ(count.runs.load(), 0);
            EXPECT_NEAR(third, thirdDb, 1.0);
        } else {
            EXPECT_GT(count.runs.load(), 5);
            EXPECT_LT(third, thirdDb - 15.0);
        }
    }
}

// The incoming copy: kept when a stage that needs it is on and the worker
// may keep it with blocks of exponent 11 or more.
TEST(ChainStages, IncomingCopyFollowsItsConditions) {
    ASSERT_TRUE(init_fft());
    struct Case {
        uint8_t disabled;
        int32_t exponent;
        bool kept;
    } cases[] = {{0, 12, true}, {1, 12, false}, {0, 10, false}};
    const auto in = tone(16 * 2048, 1000.0f, 3000.0f);
    for (const Case& c : cases) {
        Rig rig;
        rig.equalizerCurve(6.0f);
        ChainSettings cs;
        cs.equalizerOn = 1;
        cs.bassProtectionOn = 1;  // needs the copy; its stage is not built
        cs.icnDisabled[0] = c.disabled;
        cs.blockExponent[0] = c.exponent;
        CopyLog log;
        int D = 0;
        (void)runChain(rig, cs, in, 1, D, &log);
        EXPECT_EQ(log.copies.load() > 5, c.kept) << int(c.disabled) << " " << c.exponent;
        if (c.kept) {
            EXPECT_LT(log.worst, 1e-5);
        }
    }
}

// The copy carries the gains the bass boost, the ten-band compressor's
// band gains (the largest, the top band included) and the single-band
// compressor's maximum volume (not in its RMS style), the second
// single-band compressor's make-up and output gains and the bass
// protection's peak gain (with the advanced clipper) will give the block;
// with Hear at the equaliser none of them runs.
TEST(ChainStages, IncomingCopyTakesTheBassBoostAndBandGains) {
    ASSERT_TRUE(init_fft());
    const auto in = tone(16 * 2048, 1000.0f, 3000.0f);
    struct Case {
        bool bassBoost, multiband, bandGains;
        int loudBand;
        uint8_t singleband, rms, protection, advanced, singleband2;
        float factor;
    };
    // The bass protection's peak gain at 140 % and 50 % deep bass boost.
    const double b = 140.0 * 327.68, a = std::sqrt(0.5);
    const double peak = std::sin(M_PI / 2 / b * a * 1e-4) * b / std::sin(M_PI / 2 * a) * 1e4;
    const float protection = static_cast<float>(1.0 + (std::max(1.0, peak) - 1.0) * 1.4);
    // The second single-band compressor at ratio 4 and 1.2 output level.
    auto loud = std::make_unique<StageSettings>();
    loud->bandA.ratio = 4.0f;
    const float singleband2 = Compressor::makeupFor(loud->bandA) * 1.2f;
    const Case cases[] = {
        {true, false, false, 4, 0, 0, 0, 0, 0, 1.125f * (1.0f + 0.7991149f * 0.6f)},
        {false, true, true, 4, 0, 0, 0, 0, 0, 1.125f * 1.5f},
        {false, true, true, 10, 0, 0, 0, 0, 0, 1.125f * 1.5f},
        {false, true, false, 4, 0, 0, 0, 0, 0, 1.125f},
        {true, true, true, 4, 0, 0, 0, 0, 0, 1.125f * (1.0f + 0.7991149f * 0.6f) * 1.5f},
        {false, true, false, 4, 1, 0, 0, 0, 0, 1.125f * 1.25f},
        {false, true, false, 4, 1, 1, 0, 0, 0, 1.125f},
        {false, false, false, 4, 0, 0, 1, 1, 0, 1.125f * protection},
        {false, false, false, 4, 0, 0, 1, 0, 0, 1.125f},
        {false, true, false, 4, 0, 0, 0, 0, 1, 1.125f * singleband2},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.settings->bassBoost.strength = 0.6f;
        rig.settings->multiband10.useBandGains = c.bandGains;
        for (float& g : rig.settings->multiband10.bandGain) g = 1.0f;
        rig.settings->multiband10.bandGain[static_cast<size_t>(c.loudBand)] = 1.5f;
        rig.settings->multiband10.bandGain[0] = 3.0f;  // no band
        rig.settings->singleband.maxVolume = 1.25f;
        rig.settings->bassProtection.clipLevel = 140.0f;
        rig.settings->bassProtection.deepBassBoost = 50.0f;
        rig.settings->hear.selected = HearSelection::kEqualizer;
        rig.settings->hear.active = 1;
        ChainSettings cs;
        cs.bassBoostOn = c.bassBoost;
        cs.multiband2On = c.multiband;
        cs.singlebandOn = c.singleband;
        cs.singlebandRmsMode = c.rms;
        rig.settings->bandA.ratio = 4.0f;
        rig.settings->bandA.outputGain = 1.2f;
        cs.bassProtectionOn = c.protection;
        cs.singleband2On = c.singleband2;
        cs.advancedClipperOn = c.advanced;
        cs.blockExponent[0] = 12;
        CopyLog log;
        log.factor = c.factor;
        int D = 0;
        (void)runChain(rig, cs, in, 1, D, &log);
        EXPECT_GT(log.copies.load(), 5) << c.factor;
        EXPECT_LT(log.worst, 1e-5) << c.factor << " band " << c.loudBand << " singleband "
                                   << int(c.singleband) << int(c.rms) << " protection " << int(c.protection)
                                   << int(c.advanced);
    }
}

// Two outputs ("Streaming"): the main output is the alternate buffer, whose
// pass keeps the highs; the first pass band-limits the block for the FM
// transmitter.  One output: the FM low-pass is the chain's.
TEST(ChainStages, OutputPassesAndTheAlternateOutput) {
    ASSERT_TRUE(init_fft());
    const int frames = 48000;
    auto in = tone(frames, 1000.0f, 3000.0f);
    const auto high = tone(frames, 18000.0f, 3000.0f);
    for (size_t i = 0; i < in.size(); ++i) in[i] += high[i];
    struct Case {
        int32_t selection;
        int32_t hear;
        bool highsKept;
        std::vector<PerWorker> passes;
    } cases[] = {
        {6, 99, true, {PerWorker::PassLowpass, PerWorker::TxLowpass}},
        {6, 23, true, {}},
        {1, 99, false, {PerWorker::TxLowpass}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.settings->outputFilter.fmLowpassHz = 15500.0f;
        rig.settings->hear.selected = c.hear;
        ChainSettings cs;
        cs.fmOn = 1;
        cs.outputSelection = c.selection;
        struct PassLog : ChainTrace {
            void stepRuns(int, int64_t block, const ChainStep& s) override {
                if (block == 6 && s.outputPass) passes.push_back(s.perWorker);
            }
            std::vector<PerWorker> passes;
        } log;
        int D = 0;
        const auto out = runChain(rig, cs, in, 1, D, &log);
        const double low = toneLevelDb(out, 1000.0f, D + 8192, frames, 3000.0);
        const double highLevel = toneLevelDb(out, 18000.0f, D + 8192, frames, 3000.0);
        EXPECT_NEAR(low, 0.0, 0.05) << c.selection << " " << c.hear;
        if (c.highsKept) {
            EXPECT_NEAR(highLevel, 0.0, 0.05) << c.selection << " " << c.hear;
        } else {
            EXPECT_LT(highLevel, -60.0) << c.selection << " " << c.hear;
        }
        EXPECT_EQ(log.passes, c.passes) << c.selection << " " << c.hear;
    }
}

// FM pre-emphasis (50 us) of the block at LP2 ETC; the "Normal" selection
// de-emphasizes the main output again, the plain one leaves it emphasized.
TEST(ChainStages, PreemphasisAndTheDeemphasizedMainOutput) {
    ASSERT_TRUE(init_fft());
    const int frames = 48000;
    auto in = tone(frames, 1000.0f, 1000.0f);
    const auto high = tone(frames, 10000.0f, 1000.0f);
    for (size_t i = 0; i < in.size(); ++i) in[i] += high[i];
    // 50 us: |1 + j 2 pi f 50e-6| at 10 kHz over that at 1 kHz.
    const double boost = 10.0 * std::log10((1 + std::pow(2 * M_PI * 10000 * 50e-6, 2)) /
                                           (1 + std::pow(2 * M_PI * 1000 * 50e-6, 2)));
    struct Case {
        int32_t selection;
        double highOverLow;  // dB
        double tolerance;
    } cases[] = {{3, 0.0, 0.05}, {1, boost, 0.5}};
    for (const Case& c : cases) {
        Rig rig;
        rig.settings->emphasis1.mode = 0;  // 50 us
        rig.settings->emphasis2.mode = 1;  // the de-emphasis takes the pre-emphasis block's standard
        ChainSettings cs;
        cs.fmPreemphasisOn = 1;
        cs.preemphasisActive = 1;
        cs.outputSelection = c.selection;
        int D = 0;
        const auto out = runChain(rig, cs, in, 1, D);
        const double low = toneLevelDb(out, 1000.0f, D + 8192, frames, 1000.0);
        const double highLevel = toneLevelDb(out, 10000.0f, D + 8192, frames, 1000.0);
        EXPECT_NEAR(highLevel - low, c.highOverLow, c.tolerance) << c.selection;
        if (c.selection == 3) {
            EXPECT_NEAR(low, 0.0, 0.05);
        }
    }
}

// "Streaming" with FM pre-emphasis: the streaming copy loses the main
// pre-emphasis at the start of the output section; with a pre-emphasis of
// its own it gets that for the pass and loses it again at the end.  Either
// way it comes out flat, never de-emphasised twice.
TEST(ChainStages, StreamingCopyIsDeemphasizedOnce) {
    ASSERT_TRUE(init_fft());
    const int frames = 48000;
    auto in = tone(frames, 1000.0f, 1000.0f);
    const auto high = tone(frames, 10000.0f, 1000.0f);
    for (size_t i = 0; i < in.size(); ++i) in[i] += high[i];
    struct Case {
        uint8_t ownPreemphasis;
        float us;
    } cases[] = {{0, 0.0f}, {1, 50.0f}, {1, 75.0f}};
    for (const Case& c : cases) {
        Rig rig;
        rig.settings->emphasis1.mode = 0;  // 50 us
        rig.settings->emphasis2.mode = 1;  // the copy's de-emphasis takes the pre-emphasis block's standard
        ChainSettings cs;
        cs.fmPreemphasisOn = 1;
        cs.preemphasisActive = 1;
        cs.outputSelection = 6;
        cs.lossyOutputOn = c.ownPreemphasis;
        cs.lossyPreemphasisUs = c.us;
        int D = 0;
        const auto out = runChain(rig, cs, in, 1, D);
        const double low = toneLevelDb(out, 1000.0f, D + 8192, frames, 1000.0);
        const double highLevel = toneLevelDb(out, 10000.0f, D + 8192, frames, 1000.0);
        EXPECT_NEAR(low, 0.0, 0.1) << int(c.ownPreemphasis) << " " << c.us;
        EXPECT_NEAR(highLevel, 0.0, 0.1) << int(c.ownPreemphasis) << " " << c.us;
    }
}

// The smart de-esser's de-emphasis filter is its own: the streaming copy's
// end filter, set up with other options in a later group, may run on
// another worker at the same time (one worker and four agree; no race).
TEST(ChainStages, TheSmartDeesserAndTheStreamingEndUseTheirOwnFilters) {
    ASSERT_TRUE(init_fft());
    const int frames = 2 * 48000;
    auto in = tone(frames, 1000.0f, 3000.0f);
    const auto high = tone(frames, 7000.0f, 6000.0f);
    for (size_t i = 0; i < in.size(); ++i) in[i] += high[i];
    Rig rig;
    rig.settings->emphasis1.mode = 0;
    rig.settings->agcDeesser.limit = 4000.0f;
    ChainSettings cs;
    cs.fmPreemphasisOn = 1;
    cs.preemphasisActive = 1;
    cs.advancedClipperOn = 1;
    cs.outputSelection = 6;
    cs.lossyOutputOn = 1;
    cs.lossyPreemphasisUs = 25.0f;
    int d1 = 0, d4 = 0;
    const auto one = runChain(rig, cs, in, 1, d1);
    const auto four = runChain(rig, cs, in, 4, d4);
    const size_t shift = 2 * static_cast<size_t>(d4 - d1);
    ASSERT_GE(d4, d1);
    // From the fifth block on: each worker's own clipper starts afresh.  The
    // streaming pass's clip then keeps its histories per worker, which move
    // the output by rounding only (far below one 16-bit step).
    float worst = 0.0f;
    for (size_t i = 2 * static_cast<size_t>(d1 + 5 * 2048); i + shift < one.size(); ++i)
        worst = testing::worse_of(worst, std::fabs(one[i] - four[i + shift]));
    EXPECT_LE(worst, 0.02f);
}

// The smart de-esser's filter reads the block's copy of the de-emphasis
// settings: a curve switched on in the live record but not published leaves
// the output as it was.
TEST(ChainStages, TheSmartDeessersFilterReadsTheBlocksCopy) {
    ASSERT_TRUE(init_fft());
    const int frames = 48000;
    auto in = tone(frames, 1000.0f, 3000.0f);
    const auto high = tone(frames, 7000.0f, 6000.0f);
    for (size_t i = 0; i < in.size(); ++i) in[i] += high[i];
    ChainSettings cs;
    cs.fmPreemphasisOn = 1;
    cs.preemphasisActive = 1;
    cs.advancedClipperOn = 1;
    auto runOn = [&](bool editLive, int& latency) {
        Rig rig;
        rig.settings->agcDeesser.limit = 4000.0f;
        testing::ChainRun run;
        run.rate = kRate;
        run.beforeHop = [&](Framework&, int block) {
            if (!editLive || block != 0) return;
            CurveSettings& e = rig.settings->emphasis2;
            e.curveOn = 1;
            e.curve.values.fill(-20.0f);
            ++e.curve.changeCounter;
        };
        return testing::runChainOn(*rig.settings, rig.source, cs, in, run, latency);
    };
    int d0 = 0, d1 = 0;
    const auto plain = runOn(false, d0);
    const auto edited = runOn(true, d1);
    ASSERT_EQ(d0, d1);
    EXPECT_EQ(differingSamples(plain, edited, d0, 0), 0u);
}

// The extra FM emphasis of a transmitter pass: pre-emphasis at the pass's
// start, de-emphasis at its end, so with nothing between them the block
// comes out as it went in.
TEST(ChainStages, ExtraFmEmphasisRunsAroundTheTransmitterPass) {
    ASSERT_TRUE(init_fft());
    const int frames = 48000;
    auto in = tone(frames, 1000.0f, 1000.0f);
    const auto high = tone(frames, 10000.0f, 1000.0f);
    for (size_t i = 0; i < in.size(); ++i) in[i] += high[i];
    Rig rig;
    rig.settings->outputFilter.fmLowpassOn = false;
    ChainSettings cs;
    cs.fmOn = 1;
    cs.extraLoudnessOn = 1;
    cs.extraLoudnessUs = 75;
    struct PassLog : ChainTrace {
        void stepRuns(int, int64_t block, const ChainStep& s) override {
            if (block == 6 && s.outputPass) passes.push_back(s.perWorker);
        }
        std::vector<PerWorker> passes;
    } log;
    int D = 0;
    const auto out = runChain(rig, cs, in, 1, D, &log);
    EXPECT_EQ(log.passes, (std::vector<PerWorker>{PerWorker::Pre, PerWorker::TxLowpass, PerWorker::De}));
    EXPECT_NEAR(toneLevelDb(out, 1000.0f, D + 8192, frames, 1000.0), 0.0, 0.05);
    EXPECT_NEAR(toneLevelDb(out, 10000.0f, D + 8192, frames, 1000.0), 0.0, 0.05);
}

// Two transmitter passes (FM, "FM_Preemp" with composite clipping): each
// pass's extra FM emphasis runs on that pass's buffer, the second on the
// alternate output, not on the block again.
TEST(ChainStages, ExtraFmEmphasisOfEachPassIsOnItsBuffer) {
    ASSERT_TRUE(init_fft());
    const auto in = tone(16 * 2048, 1000.0f, 1000.0f);
    Rig rig;
    rig.settings->outputFilter.fmLowpassOn = false;
    ChainSettings cs;
    cs.fmOn = 1;
    cs.extraLoudnessOn = 1;
    cs.extraLoudnessUs = 75;
    cs.outputSelection = 4;
    cs.compositeClipActive = 1;
    struct Row {
        PerWorker stage;
        int pass;
        bool onAlternate;
        bool operator==(const Row&) const = default;
    };
    struct PassLog : ChainTrace {
        void passRow(const WorkerBlock& b, const ChainStep& s, int pass, const float* buffer) override {
            if (b.number != 6 || (s.perWorker != PerWorker::Pre && s.perWorker != PerWorker::De)) return;
            EXPECT_TRUE(buffer == b.chainBlock || buffer == b.spareBlock);
            rows.push_back({s.perWorker, pass, buffer == b.spareBlock});
        }
        std::vector<Row> rows;
    } log;
    int D = 0;
    (void)runChain(rig, cs, in, 1, D, &log);
    const std::vector<Row> expected = {{PerWorker::Pre, 0, false},
                                       {PerWorker::De, 0, false},
                                       {PerWorker::Pre, 1, true},
                                       {PerWorker::De, 1, true}};
    EXPECT_EQ(log.rows, expected);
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
    // Quiet enough that the pre-amplifier's noise shows in the output.
    auto in = testing::noise(frames, 2, 99);
    for (float& x : in) x *= 1e-8f;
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
        EXPECT_EQ(differingSamples(one, seven, d1 + 4096, shift), 0u) << (trace ? "slowed" : "plain");
    }
}

// Settings that change from block to block, at the same frames whatever
// the worker count: the pre-ringing killer on for four blocks and off for
// three, with the stereo delay and the input high-pass on throughout.  A
// block that skips the killer passes over its group, and the next block that
// runs it starts from silence; 1 and 7 workers (one slowed) give the same
// bytes.
TEST(ChainStages, KillerSwitchedBlockByBlockGivesTheSameBytesOnAnyWorkers) {
    ASSERT_TRUE(init_fft());
    const int frames = 8 * 48000;
    auto in = testing::noise(frames, 2, 7);
    for (float& x : in) x *= 4000.0f;
    ChainSettings cs;
    cs.delossifierOn = 1;
    cs.highpassIirOn = 1;
    cs.stereoDelayOn = 1;
    auto runOn = [&](int workers, ChainTrace* trace, int& latency) {
        Rig rig;
        rig.settings->delossifier.enabled = true;
        testing::ChainRun run;
        run.workers = workers;
        run.exponent = 12;
        run.rate = kRate;
        run.trace = trace;
        run.beforeHop = [&](Framework& fw, int block) {
            if (block % 7 != 0 && block % 7 != 4) return;
            rig.settings->delossifier.preRingingKiller = block % 7 == 0;
            fw.setSettingsTag(rig.source.publish(*rig.settings, cs, &fw));
        };
        return testing::runChainOn(*rig.settings, rig.source, cs, in, run, latency);
    };
    int d1 = 0, d7 = 0;
    const auto one = runOn(1, nullptr, d1);
    // The killer changes the sound: the run is not the input delayed.
    EXPECT_GT(testing::delayedError(in, one, 2, d1, d1 + 48000, frames), 1e-3);
    SlowWorker slow;
    for (ChainTrace* trace : {static_cast<ChainTrace*>(nullptr), static_cast<ChainTrace*>(&slow)}) {
        const auto seven = runOn(7, trace, d7);
        const int shift = d7 - d1;
        ASSERT_GE(shift, 0);
        EXPECT_EQ(differingSamples(one, seven, d1, shift), 0u) << (trace ? "slowed" : "plain");
    }
}

// The incoming copy takes the compressors' make-up from its own block's
// settings: a drive changed while running gives the same copies on one
// worker and on four (a stage's last make-up may be another block's).  The
// multiband compressor's bands, and the post-AGC compressor's as the bass
// harmonics add to the copy after it.
TEST(ChainStages, TheIncomingCopyFollowsADriveChangeInBlockOrder) {
    ASSERT_TRUE(init_fft());
    struct CopySums : ChainTrace {
        void copyReleased(const WorkerBlock& b, const float* copy) override {
            double sum = 0.0;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < b.processing->length; ++i)
                    sum += std::fabs(copy[static_cast<size_t>(kPlaneStride) * c + i]);
            std::lock_guard<std::mutex> lock(mutex);
            sums[b.number] = sum;
        }
        // The blocks around the change wait in the bass harmonics step, so
        // that the next block's compressors run first.
        void stepRuns(int, int64_t block, const ChainStep& s) override {
            if (slow && s.object == ChainObject::TrueBass && block >= 28 && block <= 31)
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        bool slow = false;
        std::mutex mutex;
        std::map<int64_t, double> sums;
    };
    const int frames = 3 * 48000;
    auto in = testing::noise(frames, 2, 3);
    for (float& x : in) x *= 8000.0f;
    for (const bool multiband : {true, false}) {
        ChainSettings cs;
        cs.multiband3On = 1;  // (the copy needs a multiband stage)
        cs.postAgcCompressor2On = multiband ? 0 : 1;
        auto runOn = [&](int workers, CopySums& sums) {
            Rig rig;
            StageSettings& st = *rig.settings;
            st.multiband3.enabled = 1;
            if (!multiband) {
                st.trueBass.init();
                st.trueBass.enabled = true;
                st.trueBass.band[0].enabled = true;
            }
            testing::ChainRun run;
            run.workers = workers;
            run.exponent = 11;
            run.rate = kRate;
            run.trace = &sums;
            run.beforeHop = [&](Framework& fw, int block) {
                if (block != 30 && block != 50) return;
                const float k = block == 30 ? 4.0f : 0.25f;
                if (multiband) {
                    for (Compressor2BandSettings* b : st.multiband3.compressor2BandSettings)
                        if (b != nullptr) b->driveScale *= k;
                } else {
                    st.compressorB2.driveScale *= k;
                }
                fw.setSettingsTag(rig.source.publish(st, cs, &fw));
            };
            int latency = 0;
            testing::runChainOn(st, rig.source, cs, in, run, latency);
        };
        CopySums one, four;
        four.slow = true;
        runOn(1, one);
        runOn(4, four);
        ASSERT_GT(one.sums.size(), 50u);
        int differing = 0;
        for (const auto& [block, sum] : one.sums) {
            const auto it = four.sums.find(block);
            if (it != four.sums.end() && it->second != sum) ++differing;
        }
        EXPECT_EQ(differing, 0) << (multiband ? "multiband" : "post-AGC compressor");
    }
}

// The declipper step: a clipped tone comes out with its peaks rebuilt, the
// same bytes whether the channels run on the grid or on the worker, and
// with one worker or seven.
TEST(ChainStages, DeclipperStepRebuildsPeaksOnAnyThreads) {
    ASSERT_TRUE(init_fft());
    const int frames = 6 * 48000;
    const float peak = 20000.0f, clip = 15000.0f;
    const auto clean = tone(frames, 441.0f, peak);
    std::vector<float> in(clean);
    for (float& v : in) v = std::clamp(v, -clip, clip);
    std::vector<float> outs[3];
    int delays[3] = {};
    const struct {
        int workers;
        uint8_t multicore;
    } runs[3] = {{1, 0}, {1, 1}, {7, 1}};
    for (int r = 0; r < 3; ++r) {
        Rig rig;
        rig.settings->declip.enabled = true;
        ChainSettings cs;
        cs.declipOn = 1;
        cs.multicoreAllowed = runs[r].multicore;
        outs[r] = runChain(rig, cs, in, runs[r].workers, delays[r]);
    }
    const int D = delays[0];
    double before = 0.0, after = 0.0;
    for (int i = D + 8192; i < frames; ++i) {
        const size_t at = 2 * static_cast<size_t>(i - D);
        if (std::fabs(clean[at]) <= clip) continue;
        before += (in[at] - clean[at]) * (in[at] - clean[at]);
        const float y = outs[0][2 * static_cast<size_t>(i)];
        after += (y - clean[at]) * (y - clean[at]);
    }
    EXPECT_LT(10.0 * std::log10(after / before), -6.0);
    for (int r = 1; r < 3; ++r) {
        const int shift = delays[r] - D;
        ASSERT_GE(shift, 0);
        EXPECT_EQ(differingSamples(outs[0], outs[r], D + 4096, shift), 0u)
            << runs[r].workers << " workers, multicore " << int(runs[r].multicore);
    }
}

// The declipping step's activity: 0 on the samples it rebuilt, 2 on those
// it kept; the share rebuilt follows the share of the tone at its clip level.
TEST(ChainStages, DeclipperActivityMarksTheRebuiltSamples) {
    ASSERT_TRUE(init_fft());
    // Reads the activity of the chain it is attached to (set before any block).
    class Activity : public ChainTrace {
    public:
        void chainEnds(const WorkerBlock& b) override {
            if (b.number < 4) return;
            const float* a = chain->declipActivity(b.worker);
            if (a == nullptr) {
                ++missing;
                return;
            }
            for (int i = 0; i < b.processing->length; ++i) (a[i] == 0.0f ? rebuilt : kept) += 1;
        }
        ProcessingChain* chain = nullptr;
        int missing = 0;
        double rebuilt = 0.0, kept = 0.0;
    };
    const float clip = 15000.0f;
    for (const float peak : {20000.0f, 30000.0f}) {
        auto in = tone(2 * 48000, 441.0f, peak);
        for (float& v : in) v = std::clamp(v, -clip, clip);
        for (const uint8_t on : {uint8_t(1), uint8_t(0)}) {
            Rig rig;
            rig.settings->declip.enabled = on;
            ChainSettings cs;
            cs.declipOn = on;
            Activity trace;
            int D = 0;
            (void)runChain(rig, cs, in, 1, D, &trace, 2, -1, &trace.chain);
            if (!on) {
                EXPECT_GT(trace.missing, 10) << "no activity while the stage is off";
                continue;
            }
            const double share = trace.rebuilt / (trace.rebuilt + trace.kept);
            // Share of a sine above the clip level c: 1 - (2/pi) asin(c / peak).
            const double expected = 1.0 - 2.0 / M_PI * std::asin(clip / peak);
            EXPECT_EQ(trace.missing, 0);
            EXPECT_NEAR(share, expected, 0.1) << peak;
        }
    }
}

// The input AGC keeps its gains from block to block: with three bands and
// both power bands, 1 and 7 workers give the same bytes, and the loud
// input comes out near the band target.
TEST(ChainStages, InputAgcSeesTheBlocksInOrder) {
    ASSERT_TRUE(init_fft());
    const int frames = 6 * 48000;
    auto in = testing::noise(frames, 2, 7);
    for (size_t i = 0; i < in.size(); ++i) in[i] *= (i / 2 / 24000) % 2 ? 2000.0f : 20000.0f;
    ChainSettings cs;
    cs.agcOn = 1;
    cs.agcPowerBandsOn = 1;
    Rig rig;
    AgcMultibandSettings& agc = rig.settings->inputAgc;
    agc.bands = 3;
    agc.powerBass = agc.powerHighs = true;
    agc.blockSize = 512;
    agc.target = 8000.0f;
    int d1 = 0, d7 = 0;
    const auto one = runChain(rig, cs, in, 1, d1);
    const auto seven = runChain(rig, cs, in, 7, d7);
    const int shift = d7 - d1;
    ASSERT_GE(shift, 0);
    size_t differing = 0;
    double inLoud = 0, outLoud = 0;
    for (int i = d1 + 4096; i + shift < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            const float y = one[2 * static_cast<size_t>(i) + c];
            if (y != seven[2 * static_cast<size_t>(i + shift) + c]) ++differing;
            if ((i - d1) / 24000 % 2 == 0) {
                const float x = in[2 * static_cast<size_t>(i - d1) + c];
                inLoud += double(x) * x;
                outLoud += double(y) * y;
            }
        }
    EXPECT_EQ(differing, 0u);
    EXPECT_LT(outLoud, 0.5 * inLoud);  // the loud half was turned down
}

// The de-esser (ES) and the bass protection (ILDP) in their steps: the loud
// tone of their band is turned down, the other passes, one and seven
// workers give the same bytes and every block leaves the pool balanced.
TEST(ChainStages, DeesserAndBassProtectionTurnDownTheirBand) {
    ASSERT_TRUE(init_fft());
    struct Case {
        const char* what;
        bool deesser, protection;
        float loudHz, otherHz, limit;
        double loudDb;  // the loud tone's change: at most this
    };
    const Case cases[] = {
        {"de-esser", true, false, 10000.0f, 1000.0f, 3000.0f, -6.0},
        {"de-esser off at its limit", true, false, 10000.0f, 1000.0f, 199999.0f, 0.05},
        {"bass protection", false, true, 60.0f, 1000.0f, 20.0f, -6.0},
    };
    const int frames = 3 * 48000;
    for (const Case& c : cases) {
        auto in = tone(frames, c.loudHz, 20000.0f);
        const auto other = tone(frames, c.otherHz, 3000.0f);
        for (size_t i = 0; i < in.size(); ++i) in[i] += other[i];
        ChainSettings cs;
        cs.advancedClipperOn = c.deesser ? 1 : 0;
        cs.bassProtectionOn = c.protection ? 1 : 0;
        Rig rig;
        rig.settings->agcDeesser.limit = c.deesser ? c.limit : 200000.0f;
        rig.settings->bassProtection.clipLevel = c.protection ? c.limit : 140.0f;
        // The clipper's multiband bass protection carries its look-ahead in
        // each worker's clip, so its bytes follow the worker count.
        rig.settings->clip.advancedBassProtection = false;
        int d1 = 0, d7 = 0;
        const auto one = runChain(rig, cs, in, 1, d1);
        const auto seven = runChain(rig, cs, in, 7, d7);
        const int shift = d7 - d1;
        ASSERT_GE(shift, 0) << c.what;
        EXPECT_EQ(differingSamples(one, seven, d1, shift), 0u) << c.what;
        const int from = d1 + 48000, to = frames - 4096;
        EXPECT_LT(toneLevelDb(one, c.loudHz, from, to, 20000.0), c.loudDb) << c.what;
        EXPECT_NEAR(toneLevelDb(one, c.otherHz, from, to, 3000.0), 0.0, 0.3) << c.what;
    }
}

// AM stereo through the advanced clipper: the pair at half drive, clipped
// as left/right and then as sum and difference, turned back with a factor
// 0.5; without the sum and difference clip the pair is halved after the
// clip.  A quiet pair leaves at half its level either way; a loud in-phase
// pair leaves with its sum held to the clip level, which the plain clip
// lets pass twice.
TEST(ChainStages, AmStereoClipsThePairThenItsSumAndDifference) {
    ASSERT_TRUE(init_fft());
    const int frames = 48000;
    auto stereo = [&](float amplitude, float side) {
        std::vector<float> x(static_cast<size_t>(frames) * 2);
        for (int i = 0; i < frames; ++i) {
            const double m = amplitude * std::sin(2.0 * M_PI * 1000.0 * i / kRate);
            const double s = side * std::sin(2.0 * M_PI * 300.0 * i / kRate);
            x[2 * static_cast<size_t>(i)] = static_cast<float>(m + s);
            x[2 * static_cast<size_t>(i) + 1] = static_cast<float>(m - s);
        }
        return x;
    };
    auto run = [&](const std::vector<float>& in, bool am, int& D, bool pairOnly = false) {
        Rig rig;
        rig.settings->agcDeesser.limit = 200000.0f;
        ChainSettings cs;
        cs.advancedClipperOn = 1;
        cs.amStereoOn = am ? 1 : 0;
        cs.amStereoClip = am && !pairOnly ? 1 : 0;
        return runChain(rig, cs, in, 1, D);
    };
    const int skip = 8192;
    for (bool pairOnly : {false, true}) {
        SCOPED_TRACE(pairOnly ? "the pair only" : "sum and difference");
        const auto in = stereo(3000.0f, 2000.0f);
        int D = 0;
        const auto out = run(in, true, D, pairOnly);
        double err = 0, ref = 0;
        for (int i = skip; i + D < frames; ++i)
            for (int c = 0; c < 2; ++c) {
                const double x = 0.5 * in[2 * static_cast<size_t>(i) + c];
                const double y = out[2 * static_cast<size_t>(i + D) + c];
                err += (y - x) * (y - x);
                ref += x * x;
            }
        EXPECT_LT(10.0 * std::log10(err / ref), -45.0);
    }
    const auto loud = stereo(50000.0f, 0.0f);
    for (bool am : {true, false}) {
        int D = 0;
        const auto out = run(loud, am, D);
        double sum = 0;
        for (int i = D + skip; i < frames; ++i)
            sum = testing::worse_of(sum, std::fabs(double(out[2 * static_cast<size_t>(i)]) +
                                                   out[2 * static_cast<size_t>(i) + 1]));
        const double db = 20.0 * std::log10(sum / 32768.0);
        if (am) {
            EXPECT_LE(db, 0.25);
            EXPECT_GE(db, -1.0);
        } else {
            EXPECT_GT(db, 5.0);  // each channel at the clip level
        }
    }
}

// AM stereo with one claim of the block failing, whichever it is: a quiet
// pair comes out at half level as without the failure (the step without its
// set passes), or as it came in when the main part passed; never with its
// sum and difference taken for the pair.
TEST(ChainStages, AmStereoKeepsItsPairWhenAClaimFails) {
    ASSERT_TRUE(init_fft());
    const int frames = 48000;
    std::vector<float> in(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double m = 3000.0 * std::sin(2.0 * M_PI * 1000.0 * i / kRate);
        const double s = 2000.0 * std::sin(2.0 * M_PI * 300.0 * i / kRate);
        in[2 * static_cast<size_t>(i)] = static_cast<float>(m + s);
        in[2 * static_cast<size_t>(i) + 1] = static_cast<float>(m - s);
    }
    auto errorDb = [&](const std::vector<float>& out, int D, double g) { return pairErrorDb(in, out, D, g); };
    for (int failing = -1; failing < 10; ++failing) {
        Rig rig;
        rig.settings->agcDeesser.limit = 200000.0f;
        ChainSettings cs;
        cs.advancedClipperOn = 1;
        cs.amStereoOn = 1;
        cs.amStereoClip = 1;
        StepLog log;
        int D = 0;
        const auto out = runChain(rig, cs, in, 1, D, &log, 2, failing);
        EXPECT_LT(std::min(errorDb(out, D, 0.5), errorDb(out, D, 1.0)), -40.0) << failing;
        EXPECT_EQ(log.heldAtEnd.load(), 0) << failing;
    }
}

// With the power limiter the first pass drives its clip by 75 / 50 (50 kHz
// deviation) and takes the drive back after it.  A quiet tone, which the
// clip leaves alone, keeps its level when the clip's buffer claim fails.
TEST(ChainStages, TheClipsDriveIsTakenBackWhenItsClaimFails) {
    ASSERT_TRUE(init_fft());
    const int frames = 48000;
    const auto in = tone(frames, 1000.0f, 3000.0f);
    auto level = [&](int failing) {
        Rig rig;
        rig.settings->agcDeesser.limit = 200000.0f;
        rig.settings->bs412.maxDeviationKhz = 50.0f;
        ChainSettings cs;
        cs.fmOn = 1;
        cs.bs412On = 1;
        cs.advancedClipperOn = 1;
        StepLog log;
        int D = 0;
        const auto out = runChain(rig, cs, in, 1, D, &log, 2, failing);
        EXPECT_EQ(log.heldAtEnd.load(), 0) << failing;
        return toneLevelDb(out, 1000.0f, D + 8192, frames, 3000.0);
    };
    // The block's sixth claim (index 5) is the clip's buffer.
    EXPECT_NEAR(level(5), level(-1), 0.1);
}

// The level adjustment of the limiter input: the first pass's hard limiter
// takes a copy at the adjusted level and the block leaves the chain at it,
// unlimited; without it the limiter holds the block.  A failing claim
// passes its step and leaves the pool balanced.
TEST(ChainStages, LevelAdjustmentScalesTheBlockAndLimitsACopy) {
    ASSERT_TRUE(init_fft());
    const int frames = 48000;
    const auto in = tone(frames, 1000.0f, 100000.0f);
    auto errorDb = [&](const std::vector<float>& out, int D, double g) { return pairErrorDb(in, out, D, g); };
    auto peak = [&](const std::vector<float>& out, int D) {
        float p = 0;
        for (size_t i = 2 * (8192 + static_cast<size_t>(D)); i < out.size(); ++i)
            p = testing::worse_of(p, std::fabs(out[i]));
        return p;
    };
    struct Case {
        uint8_t on;
        float factor;
    } cases[] = {{0, 0.5f}, {1, 1.0f}, {1, 0.5f}};
    for (const Case& k : cases)
        for (int failing = -1; failing < 8; ++failing) {
            Rig rig;
            ChainSettings cs;
            cs.hardLimitOn = 1;
            cs.levelAdjustOn = k.on;
            cs.levelAdjustFactor = k.factor;
            StepLog log;
            int D = 0;
            const auto out = runChain(rig, cs, in, 1, D, &log, 2, failing);
            const std::string where =
                std::to_string(k.on) + " " + std::to_string(k.factor) + " " + std::to_string(failing);
            EXPECT_EQ(log.heldAtEnd.load(), 0) << where;
            const bool adjusted = errorDb(out, D, 0.5) < -60.0;
            const bool passed = errorDb(out, D, 1.0) < -60.0;
            const bool limited = peak(out, D) < 33000.0f;
            if (failing < 0) {
                EXPECT_EQ(adjusted, k.on && k.factor == 0.5f) << where;
                EXPECT_EQ(limited, !adjusted) << where;
            } else {
                EXPECT_TRUE(adjusted || passed || limited) << where;
            }
        }
}

// "Streaming" clips the alternate output in a second pass on the worker's
// clipper.  The block (the FM output) keeps the clip state of its own pass:
// a bass-heavy programme driven into the clipper comes out the same,
// sample for sample, whether the streaming pass takes it at the FM drive or
// 12 dB hotter; with Vezizoraze's stereo limit as well.
TEST(ChainStages, TheStreamingPassLeavesTheFmOutputsClipStateAlone) {
    ASSERT_TRUE(init_fft());
    const int frames = 2 * 48000;
    std::vector<float> in(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = i / kRate;
        const double v = 40000.0 * std::sin(2 * M_PI * 40.0 * t) + 8000.0 * std::sin(2 * M_PI * 1500.0 * t) +
                         5000.0 * std::sin(2 * M_PI * 6000.0 * t);
        in[2 * static_cast<size_t>(i)] = static_cast<float>(v);
        in[2 * static_cast<size_t>(i) + 1] = static_cast<float>(0.8 * v);
    }
    // The block of every chain call as the chain leaves it.
    struct Blocks : ChainTrace {
        void chainEnds(const WorkerBlock& b) override {
            std::lock_guard<std::mutex> lock(m);
            std::vector<float>& v = blocks[b.number];
            const int n = b.processing->length;
            for (int c = 0; c < 2; ++c)
                v.insert(v.end(), b.chainBlock + kPlaneStride * c, b.chainBlock + kPlaneStride * c + n);
        }
        std::mutex m;
        std::map<int64_t, std::vector<float>> blocks;
    };
    for (const uint8_t vezizoraze : {0, 1}) {
        SCOPED_TRACE(vezizoraze ? "Vezizoraze" : "plain clip");
        Blocks runs[2];
        for (int r = 0; r < 2; ++r) {
            Rig rig;
            rig.settings->agcDeesser.limit = 200000.0f;
            ChainSettings cs;
            cs.fmOn = 1;
            cs.advancedClipperOn = 1;
            cs.vezizorazeOn = vezizoraze;
            cs.outputSelection = 6;
            cs.relativeNonFmLoudness = r == 0 ? 1.0f : 4.0f;
            int D = 0;
            runChain(rig, cs, in, 1, D, &runs[r]);
        }
        ASSERT_EQ(runs[0].blocks.size(), runs[1].blocks.size());
        ASSERT_GE(runs[0].blocks.size(), 80u);
        float worst = 0.0f;
        for (const auto& [number, block] : runs[0].blocks) {
            const std::vector<float>& other = runs[1].blocks[number];
            ASSERT_EQ(block.size(), other.size());
            for (size_t i = 0; i < block.size(); ++i)
                worst = testing::worse_of(worst, std::fabs(block[i] - other[i]));
        }
        EXPECT_EQ(worst, 0.0f);
    }
}

}  // namespace
}  // namespace brevant
