#include "core/chain/processing_chain.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/soundcard_set.h"
#include "dsp/clip/clip.h"
#include "dsp/dynamics/bs412.h"
#include "dsp/dynamics/compressor2.h"
#include "dsp/multiband/multiband3.h"
#include "dsp/restoration/delossifier.h"
#include "engine/framework/block_params.h"
#include "engine/settings/stage_settings.h"
#include "platform/fft/fft.h"
#include "platform/log/error_state.h"
#include "tests/core/chain/block_settings_support.h"
#include "tests/engine/framework/framework_test_support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's count of the bytes its allocator holds.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace brevant {
namespace {

using Clock = std::chrono::steady_clock;

struct Fixture {
    std::unique_ptr<StageSettings> settings = std::make_unique<StageSettings>();
    testing::BlockSettingsSource source;
    ChainEnvironment env() { return ChainEnvironment{nullptr, settings.get(), nullptr, source.snaps.get()}; }
    // The settings of the blocks run from now on.
    int32_t apply(const ChainSettings& cs = {}) { return source.publish(*settings, cs); }
};

// A block run by hand on one worker, the way a framework worker runs it.
struct DirectBlock {
    explicit DirectBlock(int worker = 0) : pool(SampleSetPool::create()) { block.worker = worker; }
    ~DirectBlock() { SampleSetPool::destroy(pool); }
    void run(ProcessingChain& chain, int64_t number, int marker) {
        reset_ss(pool);
        block.number = number;
        block.marker = marker;
        block.sequence = number;  // the callers run block n in slot n mod 8
        block.pool = pool;
        block.location = &location;
        block.settingsTag = tag;
        chain.prepareWorker(block);
        chain.runInputChain(block);
        chain.runProcessingChain(block);
        chain.chainFinished(block);
        chain.blockFinished(block);
    }
    SampleSetPool* pool;
    WorkerBlock block;
    LocationSlot location{""};
    int32_t tag = -1;  // the block settings
};

class LabelTrace : public ChainTrace {
public:
    void labelStored(int, int64_t, const char* label) override {
        std::lock_guard<std::mutex> lock(mutex);
        labels.emplace_back(label);
    }
    std::mutex mutex;
    std::vector<std::string> labels;
};

TEST(ProcessingChainConstruction, MakesTheObjectsWhoseClassExistsInOrder) {
    Fixture f;
    ProcessingChain chain(f.env());
    int made = 0;
    for (const ChainObjectRow& o : chainObjects()) {
        EXPECT_EQ(chain.object(o.object) != nullptr, o.exists)
            << objectNumber(o.object) << " " << o.stageClass;
        made += o.exists ? 1 : 0;
    }
    // 25 path stages, the input and bass AGC, the final clipper, the two
    // declipping pairs, four compressors, three multiband objects, two
    // boosts, the two chain clips, the two single-band styles, the bass
    // protection, the two de-essers, the three Multiband3 objects and the
    // power limiter, the noise remover, the absolute highs, the two stereo
    // image stages, the bass harmonics, the pre-ringing killer and FM hiss
    // removal
    EXPECT_EQ(made, 56);
    EXPECT_TRUE(chain.hasWorkerStages(0));
    for (int w = 1; w < kMaxWorkers; ++w) EXPECT_FALSE(chain.hasWorkerStages(w)) << w;
    EXPECT_TRUE(chain.grid().rowStarted(0));
    EXPECT_FALSE(chain.grid().rowStarted(1));
}

TEST(ProcessingChainConstruction, WorkersOwnTheirClipAndHardLimiters) {
    Fixture f;
    ProcessingChain chain(f.env());
    WorkerStages* w = chain.workerStages(0);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->clip, nullptr);
    EXPECT_EQ(w->clip->jobCode, Clip::kWorkerJob);
    EXPECT_EQ(w->clip->settings, &f.settings->clip);
    for (const auto& h : w->hardLimits) {
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->settings, &f.settings->bassBoost);
    }
    ASSERT_NE(w->limiterSideFilter, nullptr);
    ASSERT_NE(w->stereo2, nullptr);
    ASSERT_NE(w->multipathStereo, nullptr);
    EXPECT_EQ(w->multipathStereo->settings, &f.settings->multipathStereo);
    EXPECT_EQ(static_cast<const Clip*>(chain.object(ChainObject::IncomingClip))->jobCode, Clip::kChainJob);
    // Each worker's own hole filler, the chain's absolute highs.
    ASSERT_NE(w->holeFiller, nullptr);
    EXPECT_EQ(w->holeFiller->jobCode, RariDuDeriDuda::kHoleFillerJob);
    EXPECT_EQ(w->holeFiller->settings, &f.settings->holeFiller);
    const auto* zv = static_cast<const RariDuDeriDuda*>(chain.object(ChainObject::AbsoluteHighs));
    ASSERT_NE(zv, nullptr);
    EXPECT_EQ(zv->jobCode, RariDuDeriDuda::kAbsoluteHighsJob);
    EXPECT_NE(zv->history, w->holeFiller->history);
}

// A stereo host's chain: the final clipper step's clip holds a part per
// channel, the band compressors and the band hand-over a slot per channel;
// an eight-channel host's hold eight.
TEST(ProcessingChainConstruction, AStereoHostsStagesHoldTwoChannels) {
    for (int channels : {2, 8}) {
        Fixture f;
        ChainEnvironment env = f.env();
        env.hostChannels = channels;
        ProcessingChain chain(env);
        WorkerStages* w = chain.workerStages(0);
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->clip, nullptr);
        EXPECT_EQ(w->clip->partCount, channels);
        EXPECT_EQ(w->bandHandover.size(), size_t(Multiband3::kBands) * channels * kPlaneStride);
        auto* mb = static_cast<Multiband3*>(chain.object(ChainObject::Multiband3));
        ASSERT_NE(mb, nullptr);
        ASSERT_NE(mb->compressor2(0), nullptr);
        EXPECT_EQ(mb->compressor2(0)->slots(), channels);
        const auto* c2 = static_cast<const Compressor2*>(chain.object(ChainObject::CompressorA2));
        ASSERT_NE(c2, nullptr);
        EXPECT_EQ(c2->slots(), channels);
    }
}

// The power limiter is always made (its meter measures while it is off);
// an on-demand chain makes its day-long history and makes its measurement
// rings resident only when asked.
TEST(ProcessingChainConstruction, TheLimiterHistoryIsMadeWhenAsked) {
    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand);
        Fixture f;
        ChainShape shape;
        shape.onDemand = onDemand;
        ProcessingChain chain(f.env(), shape);
        const auto* limiter = static_cast<const BS412*>(chain.object(ChainObject::Bs412));
        ASSERT_NE(limiter, nullptr);
        EXPECT_EQ(limiter->hasHistory(), !onDemand);
        EXPECT_EQ(limiter->ringsResident(), !onDemand);
        chain.ensureStages(kWorkerClipsBit);
        EXPECT_EQ(limiter->hasHistory(), !onDemand);
        EXPECT_EQ(limiter->ringsResident(), !onDemand);
        chain.ensureStages(kBs412HistoryBit);
        EXPECT_TRUE(limiter->hasHistory());
        EXPECT_TRUE(limiter->ringsResident());
        EXPECT_EQ(limiter->history(9, limiter->historyIndex()), -1.0f);  // no data yet
        EXPECT_EQ(chain.object(ChainObject::Bs412), limiter);
    }
}

// The final clipper step's clip never runs the two-channel pair (no
// composite): on demand or not, at the first worker or a later one, it holds
// none of the pair's buffers; the output passes' clip holds them.
TEST(ProcessingChainConstruction, TheWorkersClipsHoldNoPairBuffers) {
    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand);
        Fixture f;
        ChainShape shape;
        shape.onDemand = onDemand;
        ProcessingChain chain(f.env(), shape);
        chain.ensureStages(kWorkerClipsBit | kPassClipBit);
        chain.workerAllocated(1);
        for (int w = 0; w < 2; ++w) {
            ASSERT_NE(chain.workerStages(w), nullptr);
            const Clip* clip = chain.workerStages(w)->clip.get();
            ASSERT_NE(clip, nullptr) << w;
            EXPECT_FALSE(clip->twoChannel.hasBuffers()) << w;
            EXPECT_EQ(clip->twoChannel.rf, nullptr) << w;
            EXPECT_EQ(clip->twoChannel.pairWork[0], nullptr) << w;
        }
        ASSERT_TRUE(chain.hasPassClip());
    }
}

// The output passes' clip of a two-channel host: an on-demand chain makes
// its parts for the AM stereo pair and the alternate output only when
// asked, into the clip already made (or with the clip, asked before it).
TEST(ProcessingChainConstruction, ThePassClipMakesItsPairAndAlternatePartsWhenAsked) {
    for (const bool onDemand : {false, true})
        for (const bool partsFirst : {false, true}) {
            SCOPED_TRACE(::testing::Message() << onDemand << partsFirst);
            Fixture f;
            ChainEnvironment env = f.env();
            env.hostChannels = 2;
            ChainShape shape;
            shape.onDemand = onDemand;
            ProcessingChain chain(env, shape);
            EXPECT_EQ(chain.passClipParts(), onDemand ? 0 : 6);
            if (partsFirst) chain.ensureStages(kPassClipPartsBit);
            chain.ensureStages(kWorkerClipsBit | kPassClipBit);
            ASSERT_TRUE(chain.hasPassClip());
            const Clip* clip = chain.preclipClip();
            ASSERT_NE(clip, nullptr);
            EXPECT_EQ(clip->partCount, 6);
            EXPECT_EQ(chain.passClipParts(), onDemand && !partsFirst ? 2 : 6);
            chain.ensureStages(kPassClipPartsBit);
            EXPECT_EQ(chain.passClipParts(), 6);
            EXPECT_EQ(chain.preclipClip(), clip);
        }
}

// Bytes the allocator holds for the program (its arena and its own maps;
// under a sanitizer, the sanitizer's allocator's count).
size_t heapBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// The output passes' clip of an on-demand chain holds none of its
// two-channel pair's 3 MB of buffers until the pair is asked for (before the
// clip or after it); a chain built whole holds them from the start.
TEST(ProcessingChainConstruction, ThePassClipMakesItsPairOnlyWhenAsked) {
    for (const bool onDemand : {false, true})
        for (const bool pairFirst : {false, true}) {
            SCOPED_TRACE(::testing::Message() << onDemand << pairFirst);
            Fixture f;
            ChainShape shape;
            shape.onDemand = onDemand;
            ProcessingChain chain(f.env(), shape);
            if (pairFirst) chain.ensureStages(kPassClipPairBit);
            chain.ensureStages(kWorkerClipsBit | kPassClipBit);
            const size_t withClip = heapBytes();
            ASSERT_TRUE(chain.hasPassClip());
            EXPECT_EQ(chain.passClipPair(), !onDemand || pairFirst);
            chain.ensureStages(kPassClipPairBit);
            EXPECT_TRUE(chain.passClipPair());
            const Clip* clip = chain.preclipClip();
            ASSERT_NE(clip, nullptr);
            EXPECT_NE(clip->twoChannel.rf, nullptr);
            EXPECT_NE(clip->twoChannel.pairWork[0], nullptr);
            // Signed: the call may free more than it makes.
            const int64_t pairBytes = static_cast<int64_t>(heapBytes()) - static_cast<int64_t>(withClip);
            if (onDemand && !pairFirst) {
                EXPECT_GE(pairBytes, int64_t{3} << 20);
                EXPECT_LE(pairBytes, int64_t{5} << 20);
            } else {
                EXPECT_LT(pairBytes, int64_t{64} << 10);
            }
        }
}

// The two multiband stages with both kinds: an on-demand chain makes their
// Compressor band sets (mode 1) only when asked, after the stage itself.
TEST(ProcessingChainConstruction, TheMultibandCompressorSetsAreMadeWhenAsked) {
    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand);
        Fixture f;
        ChainShape shape;
        shape.onDemand = onDemand;
        ProcessingChain chain(f.env(), shape);
        const ObjectSet stages = objectBit(ChainObject::Multiband3) | objectBit(ChainObject::Multiband5) |
                                 objectBit(ChainObject::RavodudUrudezor);
        chain.ensureStages(stages);
        auto& mb3 = *static_cast<Multiband3*>(chain.object(ChainObject::Multiband3));
        auto& mb5 = *static_cast<Multiband3*>(chain.object(ChainObject::Multiband5));
        auto& nd = *static_cast<Multiband3*>(chain.object(ChainObject::RavodudUrudezor));
        EXPECT_TRUE(nd.firstKindMade());  // it runs mode 1 only
        EXPECT_NE(nd.compressor(0), nullptr);
        EXPECT_EQ(mb3.firstKindMade(), !onDemand);
        EXPECT_EQ(mb5.firstKindMade(), !onDemand);
        // The Compressor2 bands up to the highest asked for, each stage its own.
        EXPECT_EQ(mb3.compressor2(0) == nullptr, onDemand);
        chain.ensureStages(multibandBandBits(kMultiband3BandsFirst, 5));
        EXPECT_NE(mb3.compressor2(4), nullptr);
        EXPECT_EQ(mb3.compressor2(5) == nullptr, onDemand);
        EXPECT_EQ(mb5.compressor2(0) == nullptr, onDemand);
        chain.ensureStages(multibandBandBits(kMultiband5BandsFirst, 9));
        EXPECT_NE(mb5.compressor2(8), nullptr);
        EXPECT_EQ(mb3.compressor2(5) == nullptr, onDemand);
        chain.ensureStages(kMultiband3FirstKindBit);
        EXPECT_TRUE(mb3.firstKindMade());
        EXPECT_NE(mb3.compressor(8), nullptr);
        EXPECT_EQ(mb5.firstKindMade(), !onDemand);
        chain.ensureStages(kMultiband5FirstKindBit);
        EXPECT_TRUE(mb5.firstKindMade());
        EXPECT_EQ(chain.object(ChainObject::Multiband3), &mb3);
    }
}

TEST(ProcessingChainConstruction, ObjectTableHoldsTheFiftySixObjectsInOrder) {
    const auto objects = chainObjects();
    ASSERT_EQ(objects.size(), 56u);
    for (size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(objectNumber(objects[i].object), static_cast<int>(i) + 1);
}

TEST(ProcessingChainConstruction, AStageThatCannotBeMadeFailsWithItsName) {
    struct Case {
        ChainObject object;
        const char* message;
    } cases[] = {
        {ChainObject::DeemphasisAnalysis, "ProcessingChain: stage 1 (Emphasis) not created"},
        {ChainObject::Equalizer, "ProcessingChain: stage 28 (Equalizer) not created"},
        {ChainObject::FinalClipper, "ProcessingChain: stage 54 (FinalClipper) not created"},
    };
    Fixture f;
    for (const Case& c : cases) {
        try {
            ProcessingChain chain(f.env(), ChainShape::instanceB(), c.object);
            ADD_FAILURE() << "no failure for " << objectNumber(c.object);
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// Every switch off: the labels stored before a step's test, in chain order.
TEST(ProcessingChainSteps, AllOffStoresTheAlwaysLabelsInChainOrder) {
    Fixture f;
    ProcessingChain chain(f.env());
    LabelTrace trace;
    chain.setTrace(&trace);
    DirectBlock b;
    b.tag = f.apply();
    b.run(chain, 0, 0);
    std::vector<std::string> expected;
    // VRUV0 is the bass harmonics' place at reset: its step runs (and passes).
    for (const char* code : {"IN",    "DC",     "DQ",  "PN2",  "DL",      "NG ETC", "II",    "PR ETC", "ST",
                             "DL",    "ND",     "PE",  "ICN1", "AG2",     "AG-C2",  "VRUV0", "ZVEV0",  "MB3",
                             "ZVEV1", "LP ETC", "SB1", "ILDP", "LP2 ETC", "ES",     "C/L",   "END"})
        expected.push_back(std::string("Chain_HQ PC ") + code);
    EXPECT_EQ(trace.labels, expected);
    EXPECT_STREQ(b.location.load(), "Chain_HQ PC END");
    EXPECT_EQ(chain.unbalancedClaims(), 0);
}

// A switch on stores the label of a step stored only when it runs; the
// Hear selection ends the chain's audible steps at its position.
TEST(ProcessingChainSteps, SwitchesAndHearDecideTheStepsThatRun) {
    Fixture f;
    ProcessingChain chain(f.env());
    ChainSettings cs;
    cs.equalizerOn = 1;
    cs.stereoDelayOn = 1;
    LabelTrace trace;
    chain.setTrace(&trace);
    auto ran = [&](const char* code) {
        const std::string label = std::string("Chain_HQ PC ") + code;
        for (const std::string& l : trace.labels)
            if (l == label) return true;
        return false;
    };
    struct Case {
        int32_t selected;
        uint8_t active;
        bool eq, sd;
    } cases[] = {{99, 1, true, true},
                 {16, 1, true, true},
                 {15, 1, false, true},
                 {8, 1, false, false},
                 {8, 0, true, true}};
    DirectBlock b;
    int64_t n = 0;
    for (const Case& c : cases) {
        f.settings->hear.selected = c.selected;
        f.settings->hear.active = c.active;
        b.tag = f.apply(cs);
        trace.labels.clear();
        b.run(chain, n, static_cast<int>(n % 8));
        ++n;
        EXPECT_EQ(ran("EQ"), c.eq) << c.selected << "/" << int(c.active);
        EXPECT_EQ(ran("SD"), c.sd) << c.selected << "/" << int(c.active);
    }
}

// Each step runs with its own Hear position selected and not with the one
// before it: the positions of the catalogue's Hear switches (12, 13, 15 and
// 24 have none of their own).
TEST(ProcessingChainSteps, EachStepEndsAtItsHearPosition) {
    using H = HearSelection;
    using Switch = uint8_t ChainSettings::*;
    struct Case {
        ChainObject object;  // the stage object of the step
        Switch on;           // null: switched by its own settings
        int position;
    } cases[] = {
        {ChainObject::IirHighpass, &ChainSettings::highpassIirOn, H::kOutputFilter},
        {ChainObject::PhaseRotationIir, &ChainSettings::phaseRotatorIirOn, H::kPhaseRotator},
        {ChainObject::PhaseRotation, &ChainSettings::phaseRotatorEarlyOn, H::kPhaseRotator},
        {ChainObject::LowpassBefore, &ChainSettings::lowpassBeforeProcessing, H::kOutputFilter},
        {ChainObject::Stereo, &ChainSettings::stereoFirstOn, 13},
        {ChainObject::StereoBoost, &ChainSettings::stereoBoostOn, 12},
        {ChainObject::Stereo2, &ChainSettings::stereoSecondOn, 13},
        {ChainObject::StereoDelay, &ChainSettings::stereoDelayOn, H::kStereoDelay},
        {ChainObject::ChannelDelay, &ChainSettings::channelDelayOn, 15},
        {ChainObject::RavodudUrudezor, &ChainSettings::ravodudUrudezorOn, H::kRavodudUrudezor},
        {ChainObject::PhaseEqualizer, &ChainSettings::phaseEqualizerOn, H::kPhaseEqualizer},
        {ChainObject::InputAgc, &ChainSettings::agcOn, H::kInputAgc},
        {ChainObject::BassAgc, &ChainSettings::bassAgcOn, H::kInputAgc},
        {ChainObject::CompressorB, &ChainSettings::postAgcCompressorOn, H::kCompressorB},
        {ChainObject::CompressorB2, &ChainSettings::postAgcCompressor2On, H::kCompressorB},
        {ChainObject::Equalizer, &ChainSettings::equalizerOn, H::kEqualizer},
        {ChainObject::Multiband10, &ChainSettings::multiband2On, H::kMultiband3},
        {ChainObject::TrueBass, nullptr, H::kTrueBass},
        {ChainObject::AbsoluteHighs, nullptr, H::kAbsoluteHighs},
        {ChainObject::Multiband3, &ChainSettings::multiband3On, H::kMultiband3},
        {ChainObject::Multiband5, &ChainSettings::multiband5On, H::kMultiband5},
        {ChainObject::Lowpass, &ChainSettings::bandpassOn, H::kOutputFilter},
        {ChainObject::BassBoost, &ChainSettings::bassBoostOn, H::kBassBoost},
        {ChainObject::Singleband, &ChainSettings::singlebandOn, H::kCompressorA},
        {ChainObject::CompressorA, &ChainSettings::singleband2On, H::kCompressorA},
        {ChainObject::CompressorA2, &ChainSettings::singleband2SecondKind, H::kCompressorA},
        {ChainObject::BassProtection, &ChainSettings::bassProtectionOn, 24},
        {ChainObject::AgcDeesser, &ChainSettings::advancedClipperOn, 24},
        {ChainObject::FinalClipper, nullptr, 24},
    };
    struct ObjectTrace : ChainTrace {
        void stepRuns(int, int64_t, const ChainStep& s) override {
            std::lock_guard<std::mutex> lock(mutex);
            objects.push_back(s.object);
        }
        std::mutex mutex;
        std::vector<ChainObject> objects;
    };
    Fixture f;
    f.settings->absoluteHighs.enabled = true;
    f.settings->absoluteHighs.position = 0;
    f.settings->agcDeesser.limit = 10000.0f;
    f.settings->outputFilter.lowpassHz = 15000.0f;
    ProcessingChain chain(f.env());
    ObjectTrace trace;
    chain.setTrace(&trace);
    DirectBlock b;
    int64_t n = 0;
    for (const Case& c : cases) {
        ChainSettings cs;
        if (c.on != nullptr) cs.*c.on = 1;
        f.settings->finalLimiter.enabled = c.object == ChainObject::FinalClipper;
        for (const int selected : {c.position, c.position - 1}) {
            f.settings->hear.selected = selected;
            b.tag = f.apply(cs);
            trace.objects.clear();
            b.run(chain, n, static_cast<int>(n % 8));
            ++n;
            const bool ran =
                std::find(trace.objects.begin(), trace.objects.end(), c.object) != trace.objects.end();
            EXPECT_EQ(ran, selected == c.position)
                << "object " << objectNumber(c.object) << ", Hear " << selected;
        }
    }
    EXPECT_EQ(chain.unbalancedClaims(), 0);
}

// The noise remover runs before the declipper, or after the dequantizer
// with "After declipper", and only while audible.
TEST(ProcessingChainSteps, NoiseReductionRunsAtOneOfItsTwoPlaces) {
    Fixture f;
    ProcessingChain chain(f.env());
    struct StepTrace : ChainTrace {
        void stepRuns(int, int64_t, const ChainStep& s) override {
            std::lock_guard<std::mutex> lock(mutex);
            codes.emplace_back(s.code);
        }
        std::mutex mutex;
        std::vector<std::string> codes;
    } trace;
    chain.setTrace(&trace);
    struct Case {
        uint8_t on, late;
        int32_t hear;
        std::vector<std::string> runs;
    } cases[] = {{1, 0, 99, {"PN", "DQ"}},
                 {1, 1, 99, {"DQ", "PN2"}},
                 {0, 0, 99, {"DQ"}},
                 {0, 1, 99, {"DQ"}},
                 {1, 0, -1, {}}};
    DirectBlock b;
    int64_t n = 0;
    for (const Case& c : cases) {
        ChainSettings cs;
        cs.noiseReductionOn = c.on;
        cs.noiseReductionLate = c.late;
        cs.declip2On = 1;
        f.settings->hear.selected = c.hear;
        f.settings->hear.active = c.hear < 0 ? 1 : 0;
        b.tag = f.apply(cs);
        trace.codes.clear();
        b.run(chain, n, static_cast<int>(n % 8));
        ++n;
        std::vector<std::string> input;
        for (const std::string& code : trace.codes)
            if (code == "PN" || code == "DQ" || code == "PN2") input.push_back(code);
        EXPECT_EQ(input, c.runs) << int(c.on) << int(c.late) << " " << c.hear;
    }
    EXPECT_EQ(chain.unbalancedClaims(), 0);
}

// A predecessor that never leaves its group: the block waits once, for the
// time-out, passes its remaining steps, flags the error and still posts.
TEST(ProcessingChainSteps, GroupTimeOutPassesTheRestAndPostsEveryMark) {
    reset_error_state();
    Fixture f;
    ChainShape shape;
    shape.timeoutMs = 100;
    ProcessingChain chain(f.env(), shape);
    DirectBlock b;
    b.block.number = 5;
    b.block.marker = 3;  // slot 2 never posted
    b.block.sequence = 3;
    b.block.pool = b.pool;
    b.block.location = &b.location;
    reset_ss(b.pool);
    const auto t = Clock::now();
    chain.prepareWorker(b.block);
    chain.runInputChain(b.block);
    chain.runProcessingChain(b.block);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
    EXPECT_GE(waited, 99);
    EXPECT_LT(waited, 100 + 1500);  // one time-out, not one per group
    EXPECT_EQ(chain.progress().timeouts(), 1);
    EXPECT_GE(error_state().errorCount.load(), 1);
    EXPECT_EQ(chain.progress().mark(3), 26);
    chain.chainFinished(b.block);
    EXPECT_EQ(chain.unbalancedClaims(), 0);
    for (int i = 0; i < max_ss; ++i) EXPECT_EQ(b.pool->ss_inuse[i], 0) << i;
    chain.blockFinished(b.block);
    EXPECT_EQ(chain.progress().mark(3), ChainProgress::kFinished);
}

// Teardown while a worker waits in a group returns within the wait's bound.
TEST(ProcessingChainSteps, StopReleasesAWorkerWaitingInAGroup) {
    Fixture f;
    ChainShape shape;
    shape.timeoutMs = 60000;
    ProcessingChain chain(f.env(), shape);
    DirectBlock b;
    std::thread worker([&] { b.run(chain, 9, 1); });  // slot 0 never posts
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto t = Clock::now();
    chain.stopRequested();
    worker.join();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count(), 5000);
    EXPECT_TRUE(chain.stop_threads());
    for (int s = 0; s < 8; ++s) EXPECT_EQ(chain.progress().mark(s), ChainProgress::kFinished);
}

// A pool without a free set: the chain's claims fail, the steps pass and
// the chain holds nothing at the end.
TEST(ProcessingChainSteps, FailedClaimsPassTheBlockAndReleaseWhatWasClaimed) {
    Fixture f;
    ProcessingChain chain(f.env());
    DirectBlock b;
    reset_ss(b.pool);
    std::vector<float*> taken;
    for (int i = 0; i < max_ss; ++i) taken.push_back(claim_ss(b.pool));
    b.block.pool = b.pool;
    b.block.location = &b.location;
    chain.prepareWorker(b.block);
    chain.runInputChain(b.block);
    chain.runProcessingChain(b.block);
    chain.chainFinished(b.block);
    EXPECT_EQ(chain.unbalancedClaims(), 0);
    int inUse = 0;
    for (int i = 0; i < max_ss; ++i) inUse += b.pool->ss_inuse[i];
    EXPECT_EQ(inUse, max_ss);
    chain.blockFinished(b.block);
}

// Through framework B: every block passes unchanged with any worker count;
// the workers' stages come with setWorkerCount, not with a block.
TEST(ProcessingChainFramework, PassesEveryBlockAndMakesStagesWithTheWorkers) {
    ASSERT_TRUE(init_fft());
    Fixture f;
    ProcessingChain chain(f.env());
    testing::PlainFilters filters;
    Framework fw(FrameworkConfig::instanceB(), &filters, &chain);
    const BlockParams p = computeBlockParams(11, 1.0, 48000.0f, 0.0f, true, 2);
    ASSERT_TRUE(fw.prepareGeometry(p));
    fw.setBlockParams(p);
    for (int n : {1, 7}) {
        EXPECT_EQ(chain.hasWorkerStages(n - 1), n == 1);
        fw.setWorkerCount(n);
        for (int w = 0; w < kMaxWorkers; ++w) EXPECT_EQ(chain.hasWorkerStages(w), w < n) << w;
        const int D = testing::latencyFrames(p, n);
        const int frames = D + 8 * p.hostLength;
        const auto in = testing::sines(frames, 2, p.hostRate, 0.4f * p.processingRate, 7 + n);
        const auto out = testing::run(fw, in, 2);
        EXPECT_LT(testing::delayedError(in, out, 2, D, D + 4 * p.hostLength, frames), 1e-5) << n;
    }
    fw.stop();
    EXPECT_EQ(chain.unbalancedClaims(), 0);
    EXPECT_EQ(chain.progress().timeouts(), 0);
    EXPECT_TRUE(chain.stop_threads());
}

// What the collect thread handed on: block numbers in order and whether the
// monitor ring took each.
class MonitorFeeds : public FrameworkFeeds {
public:
    void collected(const CollectedBlock& b) override {
        const int k = count.load();
        if (k >= kMax) return;
        numbers[k] = b.number;
        monitor[k] = b.rings[kMonitorRing].present;
        count.store(k + 1);
    }
    static constexpr int kMax = 1024;
    int64_t numbers[kMax] = {};
    bool monitor[kMax] = {};
    std::atomic<int> count{0};
};

// The monitor ring takes exactly the blocks handed while a monitor switch
// was on, or every block while sound-card slot 0 is enabled and allowed;
// every block once, in order, with 1 and 7 workers.
TEST(ProcessingChainFramework, MonitorRingTakesTheBlocksThatAskForIt) {
    ASSERT_TRUE(init_fft());
    for (const bool slot0 : {false, true}) {
        for (const int workers : {1, 7}) {
            Fixture f;
            SoundcardSet cards;
            cards.enabled[0] = 1;
            cards.allowed[0] = slot0 ? 1 : 0;
            ChainEnvironment env = f.env();
            env.soundcards = &cards;
            ProcessingChain chain(env);
            testing::PlainFilters filters;
            MonitorFeeds feeds;
            const BlockParams p = computeBlockParams(9, 1.0, 48000.0f, 0.0f, true, 2);
            {
                Framework fw(FrameworkConfig::instanceB(), &filters, &chain, &feeds);
                fw.setWorkerCount(workers);
                ASSERT_TRUE(fw.prepareGeometry(p));
                fw.setBlockParams(p);
                fw.setSettingsTag(f.apply());
                std::vector<float> frame(2);
                for (int j = 0; j < 40; ++j) {
                    // Hop j hands block j.
                    const uint8_t switches[kMonitorSwitches] = {static_cast<uint8_t>(j % 4 == 1),
                                                                static_cast<uint8_t>(j % 6 == 4)};
                    fw.setMonitorSwitches(switches);
                    for (int i = 0; i < p.hostHop(); ++i) {
                        frame[0] = frame[1] = static_cast<float>((i % 40) * 200);
                        fw.processFrame(frame.data());
                    }
                }
                fw.stop();
            }
            const std::string what =
                std::string(slot0 ? "slot 0, " : "") + std::to_string(workers) + " workers";
            const int n = feeds.count.load();
            EXPECT_GT(n, 25) << what;
            for (int k = 0; k < n; ++k) {
                const int64_t b = feeds.numbers[k];
                ASSERT_EQ(b, k) << what;
                EXPECT_EQ(feeds.monitor[k], slot0 || b % 4 == 1 || b % 6 == 4) << what << ", block " << b;
            }
            EXPECT_EQ(chain.unbalancedClaims(), 0) << what;
            EXPECT_TRUE(chain.stop_threads());
        }
    }
}

}  // namespace
}  // namespace brevant

namespace brevant {
namespace {

// Step DL with a block to work on: turning only the pre-ringing killer off
// for one block and on again starts it from silence, so no audio from before
// the gap comes out again.
TEST(ProcessingChainSteps, PreRingingKillerOffAndOnPlaysNoOldAudio) {
    init_fft();
    Fixture f;
    ProcessingChain chain(f.env());
    BlockWindows windows(true, 1, false);
    DirectBlock b;
    BlockDesc desc(&windows, b.pool);
    desc.set(12, 4096, 2048, 1.0f, 44100.0f, false);
    OwnedStageContext ctx;
    std::vector<float> block(2 * kPlaneStride);
    b.block.processing = &desc;
    b.block.context = &ctx.context();
    b.block.chainBlock = block.data();
    ChainSettings cs;
    cs.delossifierOn = 1;
    f.settings->delossifier.enabled = true;
    const auto* stage = static_cast<const DeLossifier*>(chain.object(ChainObject::Delossifier));
    ASSERT_NE(stage, nullptr);
    uint32_t seed = 1;
    int64_t n = 0;
    // Noise, then one block with the killer off, then silence with it on;
    // noise again, then a block the framework abandoned, then silence.
    for (int k = 0; k < 10; ++k) {
        const bool noise = k < 4 || (k > 5 && k < 9), on = k != 4;
        if (k == 9) {
            b.block.number = b.block.sequence = n;
            b.block.marker = static_cast<int>(n % 8);
            chain.blockAbandoned(b.block);
            ++n;
        }
        f.settings->delossifier.preRingingKiller = on;
        b.tag = f.apply(cs);
        for (float& v : block) {
            seed = seed * 1664525u + 1013904223u;
            v = noise ? static_cast<float>(static_cast<int32_t>(seed >> 16) - 32768) * 0.25f : 0.0f;
        }
        b.run(chain, n, static_cast<int>(n % 8));
        ++n;
        if (on) {
            EXPECT_TRUE(stage->primed()) << k;
        }
        if (k == 3) {
            double e = 0.0;
            for (int i = 0; i < 4096; ++i) e += double(block[i]) * block[i];
            EXPECT_GT(e, 0.0);  // the noise came through
        }
        if (k == 5 || k == 9) {
            // (the chain's own noise floor is far below a sample)
            for (int i = 0; i < 4096; ++i) ASSERT_LT(std::fabs(block[i]), 1e-3f) << i;
        }
    }
}

// The displays of the input wait for the pre-ringing killer only while
// the chain's switch and the stage's own switch are both on for the block.
TEST(ProcessingChainSteps, DisplayDelayIsThePreRingingKillersWhileItIsOn) {
    init_fft();
    Fixture f;
    ProcessingChain chain(f.env());
    struct Case {
        bool chainOn, killerOn;
        int32_t delay;
    };
    for (const Case c : {Case{false, false, 0}, Case{false, true, 0}, Case{true, false, 0},
                         Case{true, true, DeLossifier::delaySamples}}) {
        ChainSettings cs;
        cs.delossifierOn = c.chainOn ? 1 : 0;
        f.settings->delossifier.preRingingKiller = c.killerOn;
        WorkerBlock b;
        b.settingsTag = f.apply(cs);
        EXPECT_EQ(chain.displayDelaySamples(b), c.delay) << c.chainOn << c.killerOn;
    }
    EXPECT_EQ(DeLossifier::delaySamples, 2880);
    WorkerBlock untagged;
    EXPECT_EQ(chain.displayDelaySamples(untagged), 0);
}

}  // namespace
}  // namespace brevant
