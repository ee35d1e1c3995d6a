// The stage tracks: each row's columns from its stage's display values,
// the -1 markers, the resets after reading, the source switches, and
// through the host block driver one point per 1024 base-rate samples
// whatever the host block, allocation-free on the audio thread.
#include "core/chain/stage_tracks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "core/chain/processing_chain.h"
#include "core/history_set.h"
#include "core/host/host_interface.h"
#include "dsp/clip/clip.h"
#include "dsp/dynamics/agc_multiband.h"
#include "dsp/dynamics/compressor.h"
#include "dsp/dynamics/compressor2.h"
#include "dsp/dynamics/deesser.h"
#include "dsp/multiband/multiband2.h"
#include "dsp/multiband/multiband3.h"
#include "dsp/path/bass_boost.h"
#include "dsp/path/stereo.h"
#include "dsp/path/stereo_boost.h"
#include "dsp/path/stereo_delay.h"
#include "dsp/path/vezo_ruva.h"
#include "dsp/restoration/declipper_wrapper.h"
#include "dsp/restoration/rari_du_deri_duda.h"
#include "engine/settings/stage_settings.h"
#include "platform/fft/fft.h"
#include "tests/support/alloc_counter.h"

namespace brevant {
namespace {

using L = StageTrackLayout;
using O = ChainObject;

struct Point {
    float a, b, c;
};
Point last(const HistorySet& h, int track) {
    const HistoryTrack& t = h.track(track);
    const int i = (t.writeIndex.load() + HistoryTrack::kPoints - 1) % HistoryTrack::kPoints;
    return {t.values[0][static_cast<size_t>(i)].load(), t.values[1][static_cast<size_t>(i)].load(),
            t.values[2][static_cast<size_t>(i)].load()};
}
void expectPoint(const HistorySet& h, int track, Point p) {
    const Point got = last(h, track);
    EXPECT_NEAR(got.a, p.a, 1e-6) << stageTrackTable()[static_cast<size_t>(track)].name;
    EXPECT_NEAR(got.b, p.b, 1e-6) << stageTrackTable()[static_cast<size_t>(track)].name;
    EXPECT_NEAR(got.c, p.c, 1e-6) << stageTrackTable()[static_cast<size_t>(track)].name;
}

class StageTracks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(init_fft());
        chain =
            std::make_unique<ProcessingChain>(ChainEnvironment{nullptr, settings.get(), nullptr, nullptr});
    }
    template <class Stage>
    Stage& stage(O o) {
        auto* s = static_cast<Stage*>(chain->object(o));
        EXPECT_NE(s, nullptr) << objectNumber(o);
        return *s;
    }
    void tick() { chain->appendStageTracks(h, kTick); }
    static constexpr float kTick = 1024.0f / 44100.0f;
    std::unique_ptr<StageSettings> settings = std::make_unique<StageSettings>();
    std::unique_ptr<ProcessingChain> chain;
    HistorySet h;
};

// The stages' values as a worker leaves them, and the points they give.
TEST_F(StageTracks, RowsTakeTheirStagesValues) {
    auto& agc = stage<AgcMultiband>(O::InputAgc);
    // The block's largest extra gains: power bass left, power highs right.
    agc.extraMax[0] = 0.75f;
    agc.extraMax[5] = 1.5f;
    auto& comp = stage<Compressor>(O::CompressorB);
    comp.displayGain[1] = 0.5f;
    comp.displayGainFirst[1] = 0.25f;
    comp.displayMinLimiterGain[1] = 0.6f;
    auto& comp2 = stage<Compressor2>(O::CompressorA2);
    comp2.minGain[0] = 0.3f;
    comp2.minTotalGain[0] = 0.2f;
    comp2.minActivity[0] = 0.7f;
    auto& mb = stage<Multiband2Compressor10>(O::Multiband10);
    mb.currentGain[3][1] = 0.8f;
    mb.clipAmount[3][1][1] = 0.5f;
    auto& gate = stage<Multiband2Gate7>(O::NoiseGate);
    gate.currentGain[2][0] = 0.25f;
    auto& delay = stage<StereoDelay>(O::StereoDelay);
    delay.shown_added = 0.9f;
    delay.shown_width = 1.1f;
    delay.shown_gain = 0.7f;
    auto& bass = stage<BassBoost>(O::BassBoost);
    bass.in_max[1] = 0.4f;
    bass.out_max[1] = 0.6f;
    bass.meter_restart = false;
    auto& declip = stage<DeclipperWrapper>(O::DeclipWrapper);
    const float peaks[4] = {32768.0f, 16384.0f, 65536.0f, 0.0f};
    for (int k = 0; k < 4; ++k) declip.peaks[k] = peaks[k];
    declip.restartPeaks = false;
    auto& mb3 = stage<Multiband3>(O::Multiband3);  // Compressor2 bands: mode 2
    ASSERT_NE(mb3.compressor2(4), nullptr);
    mb3.compressor2(4)->minGain[1] = 0.4f;
    mb3.compressor2(4)->minTotalGain[1] = 0.35f;
    mb3.compressor2(4)->minActivity[1] = 0.9f;
    Clip* clip = chain->preclipClip();
    ASSERT_NE(clip, nullptr);
    clip->clipReading[1] = 0.5f;
    clip->deepBassReading[0] = 0.25f;
    clip->bassReading[0] = 0.75f;
    HighsHistory* holes = chain->holeFillerHistory();
    if (holes != nullptr) holes->mpegDetection[1] = 0.6f;

    tick();
    expectPoint(h, L::kAgcValues, {-0.25f, 0.0f, -1.0f});
    expectPoint(h, L::kAgcValues + 3, {0.5f, 0.0f, -1.0f});
    expectPoint(h, L::kCompressorB + 1, {0.5f, 0.25f, 0.4f});
    expectPoint(h, L::kCompressorA2, {0.3f, 0.2f, 0.3f});
    // Band 3 right: the clipped share 0.5 x 0.8 is above the reduction 0.2.
    const Point band = last(h, L::kMultiband10 + 2 * 2 + 1);
    EXPECT_NEAR(band.a, 0.4f, 1e-6);
    EXPECT_NEAR(band.b, 0.4f, 1e-6);
    EXPECT_TRUE(mb.clipReset[3][1].load());
    expectPoint(h, L::kNoiseGate + 2, {0.75f, -1.0f, -1.0f});
    expectPoint(h, L::kStereoDelay, {0.9f, -1.0f, -1.0f});
    expectPoint(h, L::kStereoDelay + 1, {1.1f, -1.0f, 0.3f});
    expectPoint(h, L::kBassBoost + 1, {0.4f, 0.6f, -1.0f});
    EXPECT_TRUE(bass.meter_restart.load());
    expectPoint(h, L::kDeclipper, {0.5f, 1.0f, -1.0f});
    expectPoint(h, L::kDeclipper + 1, {0.25f, 0.0f, -1.0f});
    EXPECT_TRUE(declip.restartPeaks.load());
    expectPoint(h, L::kMultiband3 + 2 * 4 + 1, {0.4f, 0.35f, 0.1f});
    expectPoint(h, L::kClipRecord, {1.0f, -1.0f, -1.0f});
    expectPoint(h, L::kClipRecord + 1, {0.5f, -1.0f, -1.0f});
    expectPoint(h, L::kClipRecord + 2, {0.25f, 0.75f, -1.0f});
    expectPoint(h, L::kClipRecord + 3, {1.0f, 1.0f, -1.0f});
    if (holes != nullptr) expectPoint(h, L::kHoleFillerMpeg + 1, {0.6f, -1.0f, -1.0f});
    // The median display is hidden until a block says otherwise: -1.
    const int32_t median = h.track(L::kMultiband3 + 2 * 4 + 1).fields[L::kMedianField].load();
    EXPECT_EQ(std::bit_cast<float>(median), -1.0f);
    EXPECT_NEAR(h.track(L::kCompressorB).tickSeconds.load(), kTick, 1e-9);

    // The lowest gains went back to 1: the next point shows no reduction.
    EXPECT_FLOAT_EQ(comp.displayMinLimiterGain[1].load(), 1.0f);
    EXPECT_FLOAT_EQ(comp2.minActivity[0].load(), 1.0f);
    tick();
    expectPoint(h, L::kCompressorB + 1, {0.5f, 0.25f, 0.0f});
    expectPoint(h, L::kCompressorA2, {0.3f, 0.2f, 0.0f});
    expectPoint(h, L::kMultiband3 + 2 * 4 + 1, {0.4f, 0.35f, 0.0f});
    // The clipper's readings were taken: back to 1, no reduction.
    expectPoint(h, L::kClipRecord + 1, {1.0f, -1.0f, -1.0f});
    expectPoint(h, L::kClipRecord + 2, {1.0f, 1.0f, -1.0f});
    // Every built stage's tracks took both points, the output passes' clip
    // and the hole filler too.
    const bool holeTracks = holes != nullptr;
    for (int i = 0; i < L::kUsed; ++i) {
        const StageTrackInfo& row = stageTrackTable()[static_cast<size_t>(i)];
        const bool vezo = row.object == O::TrueBass;
        const bool clipRow = i >= L::kClipRecord && i < L::kClipRecord + 4;
        const bool holeRow = i >= L::kHoleFillerMpeg && i < L::kHoleFillerMpeg + 2;
        const int64_t expected = clipRow || (holeRow && holeTracks) ? 2
                                 : row.object == O::None || vezo    ? 0
                                                                    : 2;
        EXPECT_EQ(h.track(i).appended.load(), expected) << row.name;
    }
}

// Stereo boost ratios from sums of more than 10,000 samples, then restarted;
// below that the last ratios stay.
TEST_F(StageTracks, StereoBoostRatiosRestartAfter10000Samples) {
    Multiband2Meters& m = stage<StereoBoostWrapper>(O::StereoBoost).bands().meters;
    const auto sums = [&m](uint32_t count, float level, float side, float processed) {
        m.count[0] = count;
        m.levelSum[0] = m.levelSum[1] = level / 2;
        m.sideSum[0] = m.sideSum[1] = side / 2;
        m.processedSide[0] = m.processedSide[1] = processed / 2;
        m.restart[0] = m.restart[1] = false;
    };
    sums(10001, 2.0f, 1.0f, 0.5f);
    tick();
    const float r1 = (1.0f + 1e-6f) / (2.0f + 1e-6f), r2 = (0.5f + 1e-6f) / (2.0f + 1e-6f);
    expectPoint(h, L::kStereoBoost, {r1, r2, -1.0f});
    expectPoint(h, L::kStereoBoost + 1, {r1, -1.0f, -1.0f});
    expectPoint(h, L::kStereoBoost + 2, {r2, -1.0f, -1.0f});
    EXPECT_TRUE(m.restart[0].load() && m.restart[1].load());
    sums(10000, 2.0f, 2.0f, 2.0f);  // not yet: the ratios stay, the sums go on
    tick();
    expectPoint(h, L::kStereoBoost, {r1, r2, -1.0f});
    EXPECT_FALSE(m.restart[0].load());
}

// The switches pick the live stereo stage and the de-esser's AGC.
TEST_F(StageTracks, SwitchesPickTheSources) {
    stage<Stereo>(O::Stereo).measures[0] = 0.1f;
    stage<Stereo>(O::Stereo2).measures[0] = 0.2f;
    auto& smart = stage<SmartDeesser>(O::SmartDeesser);
    smart.minBlend = 0.6f;
    struct Case {
        uint8_t boostPath, fmOn, fmPre, amOnly, nrsc;
        float stereo, deesser;
        bool smartRead;
    };
    const Case cases[] = {
        {0, 1, 1, 0, 0, 0.1f, 0.4f, true},   // FM with pre-emphasis: the smart de-esser
        {1, 0, 0, 1, 1, 0.2f, 0.4f, true},   // AM alone with NRSC: the smart one too
        {0, 1, 0, 0, 0, 0.1f, 0.0f, false},  // else the AGC de-esser (nothing reduced)
        {1, 0, 0, 1, 0, 0.2f, 0.0f, false},
    };
    for (const Case& c : cases) {
        smart.minBlend = 0.6f;
        h.boostPath = c.boostPath;
        h.fmOn = c.fmOn;
        h.fmPreemphasis = c.fmPre;
        h.amOnly = c.amOnly;
        h.nrscPreemphasis = c.nrsc;
        tick();
        EXPECT_FLOAT_EQ(last(h, L::kStereo).a, c.stereo);
        EXPECT_NEAR(last(h, L::kDeesser).a, c.deesser, 1e-6);
        EXPECT_FLOAT_EQ(smart.minBlend.load(), c.smartRead ? 1.0f : 0.6f);
    }
}

// The bass harmonics: a point only for a channel whose two sums are
// positive, and the path's sums start again.
TEST_F(StageTracks, VezoRuvaPointsOnlyFromPositiveSums) {
    auto& v = stage<VezoRuva>(O::TrueBass);
    const float sums[4] = {1.0f, 1.0f, 3.0f, 0.0f};  // bass L, R, harmonics L, R
    for (int k = 0; k < 4; ++k) v.path(0).level_sums[k] = sums[k];
    tick();
    expectPoint(h, L::kVezoRuva, {0.75f, -1.0f, -1.0f});
    EXPECT_EQ(h.track(L::kVezoRuva + 1).appended.load(), 0);
    EXPECT_EQ(h.track(L::kVezoRuva + 2).appended.load(), 0);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(v.path(0).level_sums[k].load(), 0.0f);
    tick();
    EXPECT_EQ(h.track(L::kVezoRuva).appended.load(), 1);
}

// Through the block driver with the real chain: the stage tracks take one
// point per tick as the load tracks do, one per 1024 base-rate samples
// whatever the host block, and the audio thread allocates nothing.
thread_local bool hostThread = false;

TEST(StageTracksHost, OnePointPer1024SamplesWhateverTheHostBlock) {
    ASSERT_TRUE(init_fft());
    for (const int block : {1, 441, 4096}) {
        SCOPED_TRACE(block);
        CoreOptions o;
        o.chain = processingChainFactory();
        CorePtr core = ProcessorCore::create(o);
        HostInterface host(*core);
        HostSettings hs;
        hs.latencyExponent = 9;  // hops below 1024: a point every 1024 samples
        hs.threads = 2;
        host.publishSettings(hs);
        constexpr int kRate = 44100;
        const int frames = 3 * kRate;
        std::vector<float> in(2 * 4096), out(in.size());
        for (size_t i = 0; i < in.size(); ++i) in[i] = 3000.0f * std::sin(0.05f * static_cast<float>(i));
        const auto run = [&](int count) {
            for (int f = 0; f < count; f += block) {
                const int n = std::min(block, count - f);
                host.Modify_samples(in.data(), out.data(), n, 32, 2, kRate);
            }
        };
        run(kRate / 2);  // start-up, geometry and first blocks
        const HistoryTrack& load = core->history.track(StatisticsLayout::kLoadFirst);
        const HistoryTrack& stageTrack = core->history.track(L::kStereoDelay);
        const int64_t loadBefore = load.appended.load(), stageBefore = stageTrack.appended.load();
        hostThread = true;
        testing::AllocationScope scope([] { return hostThread; });
        run(frames);
        const int64_t allocations = scope.count();
        hostThread = false;
        const int64_t points = stageTrack.appended.load() - stageBefore;
        EXPECT_EQ(points, load.appended.load() - loadBefore);
        EXPECT_NEAR(static_cast<double>(points), frames / 1024.0, 3.0);
        EXPECT_NEAR(stageTrack.tickSeconds.load(), 1024.0f / kRate, 1e-6);
        EXPECT_EQ(allocations, 0);
        core->frameworkB().stop();
    }
}

// Band counts outside the stage's range, either kind of band: the nine
// band rows take their points, nothing outside them is read or written.
TEST(StageTracksHost, BandCountsOutOfRangeStayInsideTheTable) {
    ASSERT_TRUE(init_fft());
    for (const int32_t bands : {1000, -5, 0}) {
        for (const int32_t mode : {1, 2}) {
            SCOPED_TRACE(::testing::Message() << bands << " bands, mode " << mode);
            CoreOptions o;
            o.chain = processingChainFactory();
            CorePtr core = ProcessorCore::create(o);
            HostInterface host(*core);
            core->settings.multiband3.enabled = 1;
            core->settings.multiband3.bandCount = bands;
            core->settings.multiband3.mode = mode;
            core->settings.multiband3.hideMedian = 0;
            HostSettings hs;
            hs.multiband3 = true;
            hs.latencyExponent = 10;
            host.publishSettings(hs);
            std::vector<float> in(2 * 1024), out(in.size());
            for (size_t i = 0; i < in.size(); ++i) in[i] = 8000.0f * std::sin(0.03f * static_cast<float>(i));
            for (int k = 0; k < 200; ++k) host.Modify_samples(in.data(), out.data(), 1024, 32, 2, 44100);
            core->frameworkB().stop();
            auto* chain = dynamic_cast<ProcessingChain*>(core->chain());
            ASSERT_NE(chain, nullptr);
            EXPECT_GT(chain->displayRuns(O::Multiband3), 0);
            const int64_t points = core->history.track(L::kMultiband3).appended.load();
            EXPECT_GT(points, 100);
            for (int b = 0; b < L::kMultibandBands; ++b)
                for (int c = 0; c < 2; ++c) {
                    const HistoryTrack& t = core->history.track(L::kMultiband3 + 2 * b + c);
                    EXPECT_EQ(t.appended.load(), points) << b;
                    const float median = std::bit_cast<float>(t.fields[L::kMedianField].load());
                    EXPECT_TRUE(median >= 0.0f && median <= 1.0f) << b << " " << median;
                    const Point p = last(core->history, L::kMultiband3 + 2 * b + c);
                    EXPECT_TRUE(p.c >= 0.0f && p.c <= 1.0f) << b << " " << p.c;
                }
            EXPECT_EQ(core->history.track(L::kUsed).appended.load(), 0);
        }
    }
}

}  // namespace
}  // namespace brevant
