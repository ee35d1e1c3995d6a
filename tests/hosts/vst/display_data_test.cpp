// The display data of the instance as the plug-in builds it: nothing kept
// before the displays are wanted, then the meters, the main waveform and
// the RDS display read what the engine measures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/analysis_set.h"
#include "core/chain/processing_chain.h"
#include "core/chain/stage_tracks.h"
#include "dsp/clip/clip.h"
#include "dsp/dynamics/agc_multiband.h"
#include "dsp/dynamics/bs412.h"
#include "hosts/vst/abrevant.h"
#include "params/float_params.h"
#include "params/meter_displays.h"
#include "params/stage_displays.h"
#include "params/wave_displays.h"
#include "tests/support/temp_dir.h"

namespace brevant::vst_host {
namespace {

intptr_t version(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

constexpr int kFrames = 512;
constexpr float kRate = 48000.0f;
constexpr double kBlockSeconds = kFrames / 48000.0;

// 512-frame blocks of a 1 kHz tone (or silence) in both channels; the
// largest input and output samples of the blocks run since the last reset.
struct ToneBlocks {
    explicit ToneBlocks(ABrevant* effect) : effect(effect) {
        vst::AEffect* e = effect->getAeffect();
        e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, kRate);
        e->dispatcher(e, vst::effSetBlockSize, 0, kFrames, nullptr, 0.0f);
        e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    }
    void run(int blocks, float amplitude) {
        for (int b = 0; b < blocks; ++b) {
            for (int k = 0; k < kFrames; ++k) {
                double x = amplitude * std::sin(2.0 * M_PI * 1000.0 * n / kRate);
                for (const Partial& p : partials) x += p.amplitude * std::sin(2.0 * M_PI * p.hz * n / kRate);
                l[static_cast<size_t>(k)] = static_cast<float>(x);
                r[static_cast<size_t>(k)] = l[static_cast<size_t>(k)];
                ++n;
                inPeak = std::max(inPeak, std::fabs(l[static_cast<size_t>(k)]));
            }
            float* ins[2] = {l.data(), r.data()};
            float* outs[2] = {ol.data(), orr.data()};
            effect->processReplacing(ins, outs, kFrames);
            for (int k = 0; k < kFrames; ++k)
                outPeak = std::max(
                    {outPeak, std::fabs(ol[static_cast<size_t>(k)]), std::fabs(orr[static_cast<size_t>(k)])});
        }
    }
    struct Partial {
        double hz, amplitude;
    };
    ABrevant* effect;
    std::vector<Partial> partials;  // added to the tone
    int64_t n = 0;
    float inPeak = 0.0f, outPeak = 0.0f;
    std::vector<float> l = std::vector<float>(kFrames), r = std::vector<float>(kFrames);
    std::vector<float> ol = std::vector<float>(kFrames), orr = std::vector<float>(kFrames);
};

// The first values (A's and B's actual) of both meters for slot 3 after
// polling them every 10 blocks for `blocks` blocks.
struct MeterRead {
    float left = -1.0f, right = -1.0f;
};
void pollFor(ToneBlocks& t, PDisplayTwo* const (&meters)[2], int blocks, float amplitude,
             MeterRead (&read)[2]) {
    for (int done = 0; done < blocks; done += 10) {
        t.run(10, amplitude);
        for (int m = 0; m < 2; ++m) {
            meters[m]->pollChanged(3, static_cast<float>(10 * kBlockSeconds));
            float v[8];
            meters[m]->readValues(3, v, nullptr);
            read[m] = {v[0], v[1]};
        }
    }
}

float bar(float peak) {
    return 1.0f + 20.0f * std::log10(peak) / 30.0f;
}

TEST(DisplayData, InstanceReadsItsMetersWaveAndRdsOnceWanted) {
    brevant::testing::TempDir config("display-data");
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ABrevant* effect = createEffectInstance(version);
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    ASSERT_NE(effect, nullptr);
    vst::AEffect* e = effect->getAeffect();
    AppInstance& app = *effect->app();
    ProcessorCore& core = *app.core();
    ToneBlocks t(effect);
    const float amplitude = std::pow(10.0f, -12.0f / 20.0f);
    t.run(50, amplitude);

    // Before: no tracks, no ring reader, the meters and waves unbound.
    auto* in = dynamic_cast<PDisplayTwo*>(app.params()->find(10301));
    auto* out = dynamic_cast<PDisplayTwo*>(app.params()->find(10320));
    auto* main = dynamic_cast<PWave*>(app.params()->find(2612));
    auto* rds = dynamic_cast<PRds*>(app.params()->find(10260));
    ASSERT_TRUE(in && out && main && rds);
    EXPECT_FALSE(core.history.kept());
    EXPECT_FALSE(app.displaysWanted());
    EXPECT_EQ(core.analysis->ring(4).readers(), 0);
    EXPECT_EQ(in->sourceA(), nullptr);
    EXPECT_EQ(main->getSource(), nullptr);

    ASSERT_TRUE(app.wantDisplays());
    EXPECT_TRUE(core.history.kept());
    for (int r = 0; r < AnalysisSet::kRings; ++r) EXPECT_EQ(core.analysis->ring(r).readers(), 1) << r;
    HistoryRecord* inputLeft = in->sourceA();
    ASSERT_NE(inputLeft, nullptr);
    // The stage meters read the statistics' stage tracks: noise gate band n
    // records 2n - 2 and 2n - 1, the stereo boost meter its first record.
    for (int n : {1, 7}) {
        auto* gate = dynamic_cast<PDisplayTwo*>(app.params()->find(10332 + n));
        ASSERT_NE(gate, nullptr) << n;
        EXPECT_EQ(gate->sourceA(), &core.history.track(StageTrackLayout::kNoiseGate + 2 * n - 2)) << n;
        EXPECT_EQ(gate->sourceB(), &core.history.track(StageTrackLayout::kNoiseGate + 2 * n - 1)) << n;
    }
    auto* boost = dynamic_cast<PDisplayOne*>(app.params()->find(10273));
    ASSERT_NE(boost, nullptr);
    EXPECT_EQ(boost->source(), &core.history.track(StageTrackLayout::kStereoBoost));
    // A second call attaches and binds nothing more.
    EXPECT_TRUE(app.wantDisplays());
    EXPECT_EQ(core.analysis->ring(4).readers(), 1);
    EXPECT_EQ(in->sourceA(), inputLeft);

    // The tone: both bars at the measured peaks, left and right alike.
    t.inPeak = t.outPeak = 0.0f;
    PDisplayTwo* const meters[2] = {in, out};
    MeterRead read[2];
    pollFor(t, meters, 60, amplitude, read);
    EXPECT_NEAR(read[0].left, bar(t.inPeak), 0.02f);
    EXPECT_NEAR(read[0].right, bar(t.inPeak), 0.02f);
    EXPECT_NEAR(read[1].left, bar(t.outPeak), 0.02f);
    EXPECT_NEAR(read[1].right, bar(t.outPeak), 0.02f);

    // The main waveform: the input tone after its gain (unity), 48 samples a
    // period, doubled back to 16-bit full scale.
    OldSamples& ring = *main->getSource();
    ring.beginRead(3);
    std::vector<int32_t> trace(960);
    ASSERT_EQ(main->readSamples(3, trace.data(), nullptr, 960, nullptr), 960);
    const int32_t top = *std::max_element(trace.begin(), trace.end());
    EXPECT_NEAR(top, t.inPeak * 32768.0f, 0.01f * t.inPeak * 32768.0f);
    int rises = 0;
    for (size_t i = 1; i < trace.size(); ++i) rises += trace[i - 1] < 0 && trace[i] >= 0;
    EXPECT_NEAR(rises, 20, 1);

    // Silence takes the bars to 0 within a second.
    pollFor(t, meters, static_cast<int>(1.0 / kBlockSeconds), 0.0f, read);
    for (const MeterRead& m : read) {
        EXPECT_NEAR(m.left, 0.0f, 1e-6f);
        EXPECT_NEAR(m.right, 0.0f, 1e-6f);
    }

    // FM and RDS on and a programme service name: the RDS display's source
    // gives the 8-character item on air.
    e->setParameter(e, 109, 1.0f);
    for (int32_t i = 0; i < kHostParameters; ++i)
        if (const Param* p = effect->hostMap().hostElement(i); p != nullptr && p->getId() == 114)
            e->setParameter(e, i, 1.0f);
    core.rds->setPs("TESTPS1", true, true);
    // The settings thread publishes FM on (and makes the multiplex) while
    // blocks run: a loaded machine can take longer than a few blocks.
    char text[80] = "";
    int32_t length = 0;
    bool changed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        t.run(20, 0.0f);
        ASSERT_NE(rds->getSource(), nullptr);
        rds->getSource()->getPsText(text, sizeof text, &length, &changed);
    } while (length == 0 && std::chrono::steady_clock::now() < deadline);
    EXPECT_STREQ(text, "TESTPS1 ");
    EXPECT_EQ(length, 8);
    EXPECT_TRUE(changed);
    // The RF display reads the analysis set's spectrum.
    auto* rf = dynamic_cast<PRf*>(app.params()->find(10521));
    ASSERT_TRUE(rf != nullptr && rf->getSource() != nullptr);
    EXPECT_EQ(rf->getSource()->changeCounter(), core.analysis->rfAnalyser().changeCounter());

    // BS.412 on: within 5 s (here 1 s) its history holds points and its
    // display hears of them.
    auto* bs412 = dynamic_cast<PBs412*>(app.params()->find(10256));
    ASSERT_TRUE(bs412 != nullptr && bs412->getSource() != nullptr);
    int32_t index = -1;
    for (int32_t i = 0; i < kHostParameters; ++i)
        if (const Param* p = effect->hostMap().hostElement(i); p != nullptr && p->getId() == 422) index = i;
    ASSERT_GE(index, 0);
    e->setParameter(e, index, 1.0f);
    t.run(static_cast<int>(1.0 / kBlockSeconds) + 1, amplitude);
    const BS412* limiter = core.chain() != nullptr ? core.chain()->bs412Limiter() : nullptr;
    ASSERT_NE(limiter, nullptr);
    ASSERT_TRUE(limiter->hasHistory());
    const int32_t newest = limiter->historyIndex();
    float written = -1.0f;
    for (int a = 0; a < BS412::kHistoryArrays; ++a)
        for (int32_t k : {newest, newest > 0 ? newest - 1 : 0})
            written = std::max(written, limiter->history(a, k));
    EXPECT_GE(written, 0.0f);
    EXPECT_GT(newest, 0);
    EXPECT_TRUE(bs412->pollChanged(3));
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
}

ABrevant* makeInstance() {
    brevant::testing::TempDir config("display-meters");
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ABrevant* effect = createEffectInstance(version);
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    return effect;
}

void setHostSwitch(ABrevant* effect, int32_t id, float value) {
    for (int32_t i = 0; i < kHostParameters; ++i)
        if (const Param* p = effect->hostMap().hostElement(i); p != nullptr && p->getId() == id) {
            effect->getAeffect()->setParameter(effect->getAeffect(), i, value);
            return;
        }
    ADD_FAILURE() << "no host parameter " << id;
}

// Each stage meter and its records: the stage tracks its stage fills.
TEST(DisplayData, StageAndBandsMetersReadTheirStageTracks) {
    ABrevant* effect = makeInstance();
    ASSERT_NE(effect, nullptr);
    AppInstance& app = *effect->app();
    HistorySet& h = app.core()->history;
    ASSERT_TRUE(app.wantDisplays());
    using L = StageTrackLayout;
    struct Row {
        int32_t id;
        int a, b;  // the tracks; -1: none
    };
    const Row rows[] = {
        {10635, L::kAgcValues, L::kAgcValues + 1},      // power bass
        {10641, L::kAgcValues + 2, L::kAgcValues + 3},  // power highs
        {10035, L::kAgcSections, L::kAgcSections + 1},
        {10456, L::kCompressorB, L::kCompressorB + 1},
        {10849, L::kCompressorB2, L::kCompressorB2 + 1},
        {10865, L::kRavodudUrudezor, L::kRavodudUrudezor + 1},
        {10873, L::kRavodudUrudezor + 32, L::kRavodudUrudezor + 33},
        {10673, L::kStereoDelay, -1},
        {10674, L::kStereoDelay + 1, -1},
        {10261, L::kBassBoost, L::kBassBoost + 1},
        {10446, L::kCompressorA, L::kCompressorA + 1},
        {10763, L::kCompressorA2, L::kCompressorA2 + 1},
        {10279, L::kOutputAgc, L::kOutputAgc + 1},
        {10277, L::kDeesser, -1},
        {10890, L::kVezoRuva, L::kVezoRuva + 1},
        {10891, L::kVezoRuva + 2, L::kVezoRuva + 3},
        {10024, L::kMultiband10, L::kMultiband10 + 1},
        {10033, L::kMultiband10 + 18, L::kMultiband10 + 19},
        {10464, L::kMultiband3, L::kMultiband3 + 1},
        {10472, L::kMultiband3 + 16, L::kMultiband3 + 17},
        {10806, L::kMultiband5, L::kMultiband5 + 1},
        {10814, L::kMultiband5 + 16, L::kMultiband5 + 17},
        {11027, L::kHoleFillerMpeg, L::kHoleFillerMpeg + 1},
        {10034, L::kClipRecord, L::kClipRecord + 1},
        {10276, L::kClipRecord + 2, L::kClipRecord + 3},
    };
    const auto track = [&](int t) { return t >= 0 ? &h.track(t) : nullptr; };
    for (const Row& r : rows) {
        Param* p = app.params()->find(r.id);
        if (auto* two = dynamic_cast<PDisplayTwo*>(p)) {
            EXPECT_EQ(two->sourceA(), track(r.a)) << r.id;
            EXPECT_EQ(two->sourceB(), track(r.b)) << r.id;
        } else if (auto* one = dynamic_cast<PDisplayOne*>(p)) {
            EXPECT_EQ(one->source(), track(r.a)) << r.id;
            EXPECT_EQ(r.b, -1) << r.id;
        } else {
            ADD_FAILURE() << "no meter " << r.id;
        }
    }
    effect->getAeffect()->dispatcher(effect->getAeffect(), vst::effClose, 0, 0, nullptr, 0.0f);
}

// The AGC's power bass and power highs meters: the largest extra gain of
// the stage's last block above unity, per channel.  The meter's reading (the
// lowest point since the last poll) stays within what the stage showed.
TEST(DisplayData, AgcPowerMetersShowTheExtraGains) {
    ABrevant* effect = makeInstance();
    ASSERT_NE(effect, nullptr);
    AppInstance& app = *effect->app();
    ASSERT_TRUE(app.wantDisplays());
    ToneBlocks t(effect);
    setHostSwitch(effect, 25, 1.0f);
    setHostSwitch(effect, 2728, 1.0f);
    setHostSwitch(effect, 2748, 1.0f);
    auto* bass = dynamic_cast<PDisplayTwo*>(app.params()->find(10635));
    auto* highs = dynamic_cast<PDisplayTwo*>(app.params()->find(10641));
    ASSERT_TRUE(bass && highs);
    auto* chain = dynamic_cast<ProcessingChain*>(app.core()->chain());
    ASSERT_NE(chain, nullptr);
    auto* agc = static_cast<AgcMultiband*>(chain->object(ChainObject::InputAgc));
    ASSERT_NE(agc, nullptr);
    // A weak bass partial beside the tone: the power bass curve raises it.
    t.partials = {{60.0, 0.01}, {12000.0, 0.02}};
    PDisplayTwo* const meters[2] = {bass, highs};
    MeterRead read[2];
    const float amplitude = std::pow(10.0f, -12.0f / 20.0f);
    float seen[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 30; ++i) {
        pollFor(t, meters, 10, amplitude, read);
        const int k[4] = {0, 1, 4, 5};
        for (int c = 0; c < 4; ++c) seen[c] = std::max(seen[c], agc->extraMax[k[c]].load() - 1.0f);
    }
    const float got[4] = {read[0].left, read[0].right, read[1].left, read[1].right};
    for (int c = 0; c < 4; ++c) {
        EXPECT_GE(got[c], -1e-4f) << c;
        EXPECT_LE(got[c], seen[c] + 1e-4f) << c;
    }
    EXPECT_GT(got[0], 1e-4f);
    EXPECT_GT(got[1], 1e-4f);
    effect->getAeffect()->dispatcher(effect->getAeffect(), vst::effClose, 0, 0, nullptr, 0.0f);
}

// The rotator's display curve in closed form: the rotation E(f) in turns
// of pi, with the start frequency smoothed along the bins and the wobble
// of a 4096-point transform, wrapped into -1 .. 1.
std::vector<float> rotatorCurve(const PhaseRotationSettings& s, int bins) {
    std::vector<float> out(static_cast<size_t>(bins));
    const double s0 = std::max(1.0f, s.startHz), h = std::max(1.0f, s.onsetHz), l = s.amount;
    const double c = std::clamp(s.smoothing, 0.0f, 1.0f);
    const double binHz = 44100.0 / 4096.0;
    double g = s0, B = 0.0;
    for (int k = 0; k < bins; ++k) {
        const double f = k * binHz;
        g = g * c + std::max(f, s0) * (1.0 - c);
        const double A = std::max(0.0, f - 200.0);
        B += 40.96 / (0.0005 * A + 0.2) / 4096.0;
        const double D = std::min(1.0, 0.0000875 * A) * std::sin(2.0 * M_PI * B);
        out[static_cast<size_t>(k)] =
            static_cast<float>(std::remainder(2.0 * l - 2.0 * h / (g - s0 + h) * l + D, 2.0));
    }
    return out;
}

float largestDifference(const std::vector<float>& a, const float* b) {
    float d = 0.0f;
    for (size_t k = 0; k < a.size(); ++k) d = std::max(d, std::fabs(a[k] - b[k]));
    return d;
}

// The phase rotator's display: bound once the displays are wanted; its curve
// is the one the last store pass published, which every display reads once
// changed, whole, while settings are stored beside them.
TEST(DisplayData, PhaseRotatorCurveFollowsTheStoredSettings) {
    ABrevant* effect = makeInstance();
    ASSERT_NE(effect, nullptr);
    AppInstance& app = *effect->app();
    ProcessorCore& core = *app.core();
    auto* rotator = dynamic_cast<PPhaseRotator*>(app.params()->find(10253));
    ASSERT_NE(rotator, nullptr);
    EXPECT_EQ(rotator->getSource(), nullptr);
    ASSERT_TRUE(app.wantDisplays());
    PhaseRotatorDisplay* source = rotator->getSource();
    ASSERT_NE(source, nullptr);
    // 44,100 Hz (no rate given): the bins up to 10 kHz.
    std::vector<float> curve(PhaseRotation::kBins);
    constexpr int kBins = 10000 * 4096 / 44100;
    ASSERT_EQ(source->readCurve(curve.data(), PhaseRotation::kBins), kBins);
    const std::vector<float> first = rotatorCurve(core.settings.phaseRotation, kBins + 1);
    EXPECT_LT(largestDifference(first, curve.data()), 1e-4f);

    // A stored "Number of rotations": every reader sees the change once.
    setHostSwitch(effect, 260, 0.2f);
    const std::vector<float> low = rotatorCurve(core.settings.phaseRotation, kBins + 1);
    rotator->pollChanged(3);
    rotator->pollChanged(4);
    setHostSwitch(effect, 260, 0.5f);
    const std::vector<float> second = rotatorCurve(core.settings.phaseRotation, kBins + 1);
    ASSERT_GT(largestDifference(low, second.data()), 0.1f);
    EXPECT_TRUE(rotator->pollChanged(3));
    EXPECT_FALSE(rotator->pollChanged(3));
    EXPECT_TRUE(rotator->pollChanged(4));
    ASSERT_EQ(source->readCurve(curve.data(), PhaseRotation::kBins), kBins);
    EXPECT_LT(largestDifference(second, curve.data()), 1e-4f);

    // Stores beside three display threads: each curve read is one of the
    // two whole.
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, reads{0};
    std::vector<std::thread> readers;
    for (int slot : {2, 3, 5})
        readers.emplace_back([&, slot] {
            std::vector<float> c(PhaseRotation::kBins);
            while (!stop.load()) {
                rotator->pollChanged(slot);
                source->readCurve(c.data(), PhaseRotation::kBins);
                if (largestDifference(low, c.data()) > 1e-4f && largestDifference(second, c.data()) > 1e-4f)
                    torn.fetch_add(1);
                reads.fetch_add(1);
            }
        });
    for (int i = 0; i < 40; ++i) setHostSwitch(effect, 260, i % 2 == 0 ? 0.2f : 0.5f);
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    effect->getAeffect()->dispatcher(effect->getAeffect(), vst::effClose, 0, 0, nullptr, 0.0f);
}

}  // namespace
}  // namespace brevant::vst_host

namespace brevant::vst_host {
namespace {

// The multiband compressor's band display: bound once the displays are
// wanted; with the stage on, three bands' curves of its design whose sum is
// the split gain at every point; read by three display threads while blocks
// run (the stage redesigning as the band count changes).
TEST(DisplayData, MultibandDisplayShowsTheStagesBandCurves) {
    ABrevant* effect = makeInstance();
    ASSERT_NE(effect, nullptr);
    AppInstance& app = *effect->app();
    auto* bands = dynamic_cast<PMbBands*>(app.params()->find(10477));
    ASSERT_NE(bands, nullptr);
    ASSERT_TRUE(app.wantDisplays());
    BandDisplaySource* source = bands->getSource();
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->bandCount(), 0);  // nothing designed yet
    setHostSwitch(effect, 828, 1.0f);
    setHostSwitch(effect, 829, 3.5f / 32.0f);  // 3 bands
    ToneBlocks t(effect);
    t.run(20, 0.25f);
    EXPECT_TRUE(bands->pollChanged(3));
    ASSERT_EQ(source->bandCount(), 3);
    EXPECT_FALSE(source->hasOutputCurve());
    const int32_t size = source->fftSize();
    ASSERT_GT(size, 0);
    EXPECT_FLOAT_EQ(source->sampleRate(), kRate);
    const float divisor = source->spectrumDivisor();
    ASSERT_GT(divisor, 0.0f);
    // Each band's curve peaks at 1 (0 dB); together they give the split gain.
    float worst = 0.0f;
    for (int32_t k = 1; k < size / 2; ++k) {
        double sum = 0.0;
        for (int32_t b = 0; b < 3; ++b) sum += source->bandSpectrum(b)[k];
        worst = std::max(worst, static_cast<float>(std::fabs(sum / divisor - 1.0)));
    }
    EXPECT_LT(worst, 1e-3f);
    EXPECT_EQ(source->bandSpectrum(3), nullptr);
    EXPECT_FALSE(bands->pollChanged(3));  // no new design

    // Readers beside blocks and redesigns: a reader may meet a newer design
    // between two calls, but every curve it gets is a design's whole curve
    // (never above the split gain); after the last design the display holds
    // its bands, summing to the split gain again.
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, reads{0};
    std::vector<std::thread> readers;
    for (int slot : {0, 2, 3})
        readers.emplace_back([&, slot] {
            while (!stop.load()) {
                bands->pollChanged(slot);
                const int32_t n = source->bandCount(), e = source->fftSize();
                const float g = source->spectrumDivisor();
                for (int32_t b = 0; b < n; ++b)
                    if (const float* curve = source->bandSpectrum(b))
                        for (int32_t k = 0; k < e / 2; k += 7)
                            if (!(curve[k] >= 0.0f && curve[k] <= g * 1.001f)) bad.fetch_add(1);
                reads.fetch_add(1);
            }
        });
    for (int i = 0; i < 10; ++i) {
        setHostSwitch(effect, 829, (static_cast<float>(i % 4) + 2.5f) / 32.0f);
        t.run(4, 0.25f);
    }
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(reads.load(), 0);
    // The blocks of the last setting's record (its publication may lag a
    // loaded machine by some blocks).
    for (int i = 0; i < 400 && source->bandCount() != 3; ++i) {
        t.run(1, 0.25f);
        bands->pollChanged(3);
    }
    ASSERT_EQ(source->bandCount(), 3);  // the last: 1 + 2 bands
    worst = 0.0f;
    for (int32_t k = 1; k < source->fftSize() / 2; ++k) {
        double sum = 0.0;
        for (int32_t b = 0; b < 3; ++b) sum += source->bandSpectrum(b)[k];
        worst = std::max(worst, static_cast<float>(std::fabs(sum / source->spectrumDivisor() - 1.0)));
    }
    EXPECT_LT(worst, 1e-3f);
    effect->getAeffect()->dispatcher(effect->getAeffect(), vst::effClose, 0, 0, nullptr, 0.0f);
}

// The stereo stage's azimuth display: noise whose right channel lags the
// left by three samples moves the curve away from the centre to one side,
// a lead to the other; the same noise in both channels keeps it there.
TEST(DisplayData, AzimuthDisplayFollowsTheChannelsDelay) {
    float newest[3] = {};
    const int lags[3] = {3, -3, 0};
    for (int c = 0; c < 3; ++c) {
        ABrevant* effect = makeInstance();
        ASSERT_NE(effect, nullptr);
        AppInstance& app = *effect->app();
        auto* azimuth = dynamic_cast<PAzimuth*>(app.params()->find(10254));
        ASSERT_NE(azimuth, nullptr);
        ASSERT_TRUE(app.wantDisplays());
        ASSERT_NE(azimuth->getSource(), nullptr);
        setHostSwitch(effect, 4100, 1.0f);
        setHostSwitch(effect, 225, 1.0f);
        ToneBlocks t(effect);
        EXPECT_FALSE(azimuth->pollChanged(3));
        std::vector<float> noise(kFrames + 8), l(kFrames), r(kFrames), ol(kFrames), orr(kFrames);
        uint32_t seed = 12345;
        for (int b = 0; b < 80; ++b) {
            std::copy(noise.end() - 8, noise.end(), noise.begin());
            for (size_t k = 8; k < noise.size(); ++k) {
                seed = seed * 1664525u + 1013904223u;
                noise[k] = 0.25f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
            }
            for (int k = 0; k < kFrames; ++k) {
                l[static_cast<size_t>(k)] = noise[static_cast<size_t>(k + 4)];
                r[static_cast<size_t>(k)] = noise[static_cast<size_t>(k + 4 - lags[c])];
            }
            float* ins[2] = {l.data(), r.data()};
            float* outs[2] = {ol.data(), orr.data()};
            effect->processReplacing(ins, outs, kFrames);
        }
        EXPECT_TRUE(azimuth->pollChanged(3));
        EXPECT_FALSE(azimuth->pollChanged(3));
        EXPECT_GT(azimuth->getRange(), 0.0f);
        bool flag = false;
        float dot = 0.0f;
        azimuth->getRow(0, &flag, &dot, &newest[c]);
        EXPECT_LE(std::fabs(newest[c]), 1.0f) << lags[c];
        if (lags[c] != 0) {
            // The correction moves a step a block toward the delay: older rows lie nearer the centre.
            float older = 0.0f;
            for (int32_t i = 1; i < AzimuthDisplaySource::kRows; ++i) {
                float v = 0.0f;
                azimuth->getRow(i, nullptr, nullptr, &v);
                if (!(v > -10000.0f)) break;  // rows before the first value
                older = v;
            }
            EXPECT_TRUE(flag) << lags[c];
            EXPECT_GT(std::fabs(newest[c]), 0.1f) << lags[c];
            EXPECT_GT(std::fabs(newest[c]), std::fabs(older) + 0.02f) << lags[c];
        } else {
            EXPECT_LT(std::fabs(newest[c]), 0.05f);
        }
        effect->getAeffect()->dispatcher(effect->getAeffect(), vst::effClose, 0, 0, nullptr, 0.0f);
    }
    EXPECT_LT(newest[0] * newest[1], 0.0f);  // a lag and a lead: opposite sides
}

// The declipper's level-history display: a 1 kHz sine of 0.6 clipped at
// 0.3 shows its peaks rebuilt to 0.6 and far more samples marked repaired
// than the same sine at 0.3 unclipped, whose peaks stay.  Read by three
// display threads while blocks run.
TEST(DisplayData, DeclipperSnapshotShowsTheClip) {
    int repaired[2] = {};
    for (const bool clipped : {true, false}) {
        ABrevant* effect = makeInstance();
        ASSERT_NE(effect, nullptr);
        AppInstance& app = *effect->app();
        auto* wave = dynamic_cast<PDcWave*>(app.params()->find(10405));
        ASSERT_NE(wave, nullptr);
        ASSERT_TRUE(app.wantDisplays());
        setHostSwitch(effect, 351, 1.0f);
        ToneBlocks t(effect);
        EXPECT_FALSE(wave->pollChanged(3));
        EXPECT_EQ(wave->pointCount(), 0);
        std::vector<float> l(kFrames), r(kFrames), ol(kFrames), orr(kFrames);
        const auto run = [&](int blocks) {
            for (int b = 0; b < blocks; ++b) {
                for (int k = 0; k < kFrames; ++k, ++t.n) {
                    const double x = 0.6 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(t.n) / kRate);
                    l[static_cast<size_t>(k)] = r[static_cast<size_t>(k)] =
                        static_cast<float>(clipped ? std::clamp(x, -0.3, 0.3) : 0.5 * x);
                }
                float* ins[2] = {l.data(), r.data()};
                float* outs[2] = {ol.data(), orr.data()};
                effect->processReplacing(ins, outs, kFrames);
            }
        };
        run(40);
        EXPECT_TRUE(wave->pollChanged(3));
        ASSERT_EQ(wave->pointCount(), PDcWave::kMaxPoints);
        std::vector<float> values(PDcWave::kMaxPoints), marks(PDcWave::kMaxPoints);
        float* const window[4] = {values.data(), marks.data(), nullptr, nullptr};
        ASSERT_EQ(wave->readWindow(window), PDcWave::kMaxPoints);
        int marked = 0;
        float peak = 0.0f;
        for (int i = 0; i < PDcWave::kMaxPoints; ++i) {
            marked += marks[static_cast<size_t>(i)] != 0.0f ? 1 : 0;
            peak = std::max(peak, std::fabs(values[static_cast<size_t>(i)]));
        }
        repaired[clipped ? 0 : 1] = marked;
        EXPECT_NEAR(peak, clipped ? 0.6f : 0.3f, 0.02f) << clipped;
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0};
        std::vector<std::thread> readers;
        for (int slot : {0, 2, 3})
            readers.emplace_back([&, slot] {
                std::vector<float> v(PDcWave::kMaxPoints), m(PDcWave::kMaxPoints);
                float* const w[4] = {v.data(), m.data(), nullptr, nullptr};
                while (!stop.load()) {
                    wave->pollChanged(slot);
                    if (wave->readWindow(w) > 0) reads.fetch_add(1);
                }
            });
        run(20);
        stop = true;
        for (auto& th : readers) th.join();
        EXPECT_GT(reads.load(), 0);
        effect->getAeffect()->dispatcher(effect->getAeffect(), vst::effClose, 0, 0, nullptr, 0.0f);
    }
    EXPECT_GT(repaired[0], 2 * repaired[1]);
}

// The clipper's pre-clip display: a 1 kHz tone through the pre-limiter of
// the output passes' clip peaks at the tone's bin of the published order,
// for each observer slot once.
TEST(DisplayData, PreclipDisplayPeaksAtTheTonesBin) {
    ABrevant* effect = makeInstance();
    ASSERT_NE(effect, nullptr);
    AppInstance& app = *effect->app();
    auto* preclip = dynamic_cast<PPreclip*>(app.params()->find(10696));
    ASSERT_NE(preclip, nullptr);
    ASSERT_TRUE(app.wantDisplays());
    auto* source = dynamic_cast<PreclipDisplaySource*>(preclip->getSource());
    ASSERT_NE(source, nullptr);
    setHostSwitch(effect, 539, 1.0f);
    setHostSwitch(effect, 2833, 1.0f);
    ToneBlocks t(effect);
    t.run(40, 0.5f);
    EXPECT_TRUE(preclip->pollChanged(3));
    const int32_t order = source->transformOrder();
    ASSERT_GE(order, 4);
    const int32_t bins = (1 << order) / 2 + 1;
    std::vector<float> peaks(PreclipDisplaySource::kMaxBins), reductions(PreclipDisplaySource::kMaxBins);
    ASSERT_EQ(source->readPeaks(3, peaks.data(), reductions.data(), bins), bins);
    const auto top = std::max_element(peaks.begin(), peaks.begin() + bins) - peaks.begin();
    EXPECT_NEAR(static_cast<double>(top), 1000.0 * (1 << order) / kRate, 1.0);
    // Slot 3 has taken those blocks; slot 4 still sees them.
    std::vector<float> again(PreclipDisplaySource::kMaxBins), other(PreclipDisplaySource::kMaxBins);
    source->readPeaks(3, again.data(), nullptr, bins);
    source->readPeaks(4, other.data(), nullptr, bins);
    EXPECT_LT(*std::max_element(again.begin(), again.begin() + bins),
              peaks[static_cast<size_t>(top)] * 1e-3f);
    EXPECT_NEAR(other[static_cast<size_t>(top)], peaks[static_cast<size_t>(top)],
                peaks[static_cast<size_t>(top)] * 0.01f);
    effect->getAeffect()->dispatcher(effect->getAeffect(), vst::effClose, 0, 0, nullptr, 0.0f);
}

// Until the displays are bound no clip part publishes its pre-clip record
// (no reader would take it); then the pass clip's part 0, the one the
// display reads, does, and the other parts still do not.
TEST(DisplayData, PreclipRecordIsPublishedOnlyOnceItsDisplayIsBound) {
    ABrevant* effect = makeInstance();
    ASSERT_NE(effect, nullptr);
    AppInstance& app = *effect->app();
    setHostSwitch(effect, 539, 1.0f);
    setHostSwitch(effect, 2833, 1.0f);
    ToneBlocks t(effect);
    t.run(20, 0.5f);
    auto* chain = dynamic_cast<ProcessingChain*>(app.core()->chain());
    ASSERT_NE(chain, nullptr);
    Clip* clip = chain->preclipClip();
    ASSERT_NE(clip, nullptr);
    ASSERT_GE(clip->partCount, 2);
    EXPECT_EQ(clip->parts[0].preclipPeaks.published(), 0u);
    EXPECT_EQ(clip->parts[1].preclipPeaks.published(), 0u);
    ASSERT_TRUE(app.wantDisplays());
    t.run(20, 0.5f);
    EXPECT_GE(clip->parts[0].preclipPeaks.published(), 3u);  // blocks of 2,048 new frames
    EXPECT_EQ(clip->parts[0].preclipReductions.published(), clip->parts[0].preclipPeaks.published());
    EXPECT_EQ(clip->parts[1].preclipPeaks.published(), 0u);
    effect->getAeffect()->dispatcher(effect->getAeffect(), vst::effClose, 0, 0, nullptr, 0.0f);
}

// The clipper's meter (10034, in dB over 12 dB): 0 dB (a full bar) while a
// tone passes the output passes' clip untouched.  The chain's own gains
// bring a loud tone to the clip 18 dB below its level (full scale); the
// non-FM loudness at 4x takes it to 6 dB below, still untouched, and the
// drive at 4x on top to 6 dB above, so the clip takes 6 dB off its peaks;
// at 2x it meets the level.
TEST(DisplayData, ClipperMeterShowsTheClippingDepth) {
    ABrevant* effect = makeInstance();
    ASSERT_NE(effect, nullptr);
    AppInstance& app = *effect->app();
    ASSERT_TRUE(app.wantDisplays());
    auto* meter = dynamic_cast<PDisplayTwo*>(app.params()->find(10034));
    ASSERT_NE(meter, nullptr);
    setHostSwitch(effect, 539, 1.0f);
    ToneBlocks t(effect);
    PDisplayTwo* const meters[2] = {meter, meter};
    MeterRead read[2];
    // Host values: the factor over 4.
    const auto depth = [&](float drive, float loudness, float amplitude) {
        setHostSwitch(effect, 8, drive / 4.0f);
        setHostSwitch(effect, 3936, loudness / 4.0f);
        pollFor(t, meters, 100, amplitude, read);
        EXPECT_NEAR(read[0].left, read[0].right, 0.01f);
        return 12.0f * (read[0].left - 1.0f);  // the bar back in dB
    };
    EXPECT_GT(depth(1.0f, 1.0f, 0.01f), -0.2f);
    EXPECT_GT(depth(1.0f, 4.0f, 0.9f), -0.2f);
    EXPECT_NEAR(depth(4.0f, 4.0f, 0.9f), -6.0f, 1.5f);
    EXPECT_GT(depth(2.0f, 4.0f, 0.9f), -1.5f);
    effect->getAeffect()->dispatcher(effect->getAeffect(), vst::effClose, 0, 0, nullptr, 0.0f);
}

// The bass protection's meter (10276, linear): its first values the deep
// bass's gain per channel, its second the bass band's.  With the non-FM
// loudness at 4x a quiet 50 Hz tone keeps both at 1; with the drive at 4x
// too a loud one goes into the protection's clips and both come down.
TEST(DisplayData, BassProtectionMeterShowsTheBandsGains) {
    ABrevant* effect = makeInstance();
    ASSERT_NE(effect, nullptr);
    AppInstance& app = *effect->app();
    ASSERT_TRUE(app.wantDisplays());
    auto* meter = dynamic_cast<PDisplayTwo*>(app.params()->find(10276));
    ASSERT_NE(meter, nullptr);
    setHostSwitch(effect, 539, 1.0f);
    setHostSwitch(effect, 420, 1.0f);
    ToneBlocks t(effect);
    const auto gains = [&](float drive, float amplitude) {
        setHostSwitch(effect, 8, drive / 4.0f);
        setHostSwitch(effect, 3936, 1.0f);
        t.partials = {{50.0, amplitude}};
        float v[8] = {};
        for (int done = 0; done < 100; done += 10) {
            t.run(10, 0.0f);
            meter->pollChanged(3, static_cast<float>(10 * kBlockSeconds));
            meter->readValues(3, v, nullptr);
        }
        return std::array<float, 4>{v[0], v[1], v[2], v[3]};  // deep bass L, R, bass L, R
    };
    const auto quiet = gains(1.0f, 0.01f);
    const auto loud = gains(4.0f, 0.9f);
    for (int k = 0; k < 4; ++k) {
        EXPECT_GT(quiet[k], 0.98f) << k;
        EXPECT_LT(loud[k], 0.8f) << k;
    }
    EXPECT_NEAR(loud[0], loud[1], 0.01f);
    effect->getAeffect()->dispatcher(effect->getAeffect(), vst::effClose, 0, 0, nullptr, 0.0f);
}

// Noise of one 4096-sample period (random phases on every bin up to `top`
// Hz): its 1,024-point frames see a flat band ending sharply at `top`.
std::vector<float> periodicNoise(double top, float rms) {
    constexpr int kPeriod = 4096;
    std::vector<double> x(kPeriod, 0.0);
    uint32_t seed = 12345;
    const int last = static_cast<int>(top * kPeriod / kRate);
    for (int k = 4; k <= last; ++k) {
        seed = seed * 1664525u + 1013904223u;
        const double phase = 2.0 * M_PI * (seed >> 8) / 16777216.0;
        for (int n = 0; n < kPeriod; ++n)
            x[static_cast<size_t>(n)] += std::cos(2.0 * M_PI * k * n / kPeriod + phase);
    }
    double sum = 0.0;
    for (const double v : x) sum += v * v;
    const double g = rms / std::sqrt(sum / kPeriod);
    std::vector<float> out(kPeriod);
    for (int n = 0; n < kPeriod; ++n)
        out[static_cast<size_t>(n)] = static_cast<float>(g * x[static_cast<size_t>(n)]);
    return out;
}

// The hole filler's MPEG meter (11027, the largest value per drawing
// point): noise cut off at 15 kHz, as a lossy coder cuts it, reads well
// above the same noise over the full band; with "Detect MPEG" off it
// stays at 0 whatever the source.
TEST(DisplayData, HoleFillerMpegMeterTellsACutSourceFromAFullBand) {
    const auto reading = [](double top, bool detect) {
        ABrevant* effect = makeInstance();
        EXPECT_NE(effect, nullptr);
        AppInstance& app = *effect->app();
        EXPECT_TRUE(app.wantDisplays());
        auto* meter = dynamic_cast<PDisplayTwo*>(app.params()->find(11027));
        EXPECT_NE(meter, nullptr);
        setHostSwitch(effect, 2782, 1.0f);
        setHostSwitch(effect, 4000, detect ? 1.0f : 0.0f);
        ToneBlocks t(effect);
        const std::vector<float> noise = periodicNoise(top, 0.1f);
        float v[8] = {};
        for (int b = 0; b < 150; ++b) {
            for (int k = 0; k < kFrames; ++k)
                t.l[static_cast<size_t>(k)] = t.r[static_cast<size_t>(k)] =
                    noise[static_cast<size_t>((b * kFrames + k) % 4096)];
            float* ins[2] = {t.l.data(), t.r.data()};
            float* outs[2] = {t.ol.data(), t.orr.data()};
            effect->processReplacing(ins, outs, kFrames);
            if (b % 10 == 9) {
                meter->pollChanged(3, static_cast<float>(10 * kBlockSeconds));
                meter->readValues(3, v, nullptr);
            }
        }
        effect->getAeffect()->dispatcher(effect->getAeffect(), vst::effClose, 0, 0, nullptr, 0.0f);
        return std::array<float, 2>{v[0], v[1]};
    };
    const auto cut = reading(15000.0, true), full = reading(23500.0, true);
    const auto off = reading(15000.0, false);
    for (int c = 0; c < 2; ++c) {
        EXPECT_GT(cut[c], 0.8f) << c;
        EXPECT_LT(full[c], 0.2f) << c;
        EXPECT_EQ(off[c], 0.0f) << c;
    }
}

}  // namespace
}  // namespace brevant::vst_host

namespace brevant::vst_host {
namespace {

// The strongest bin of a frame and the median of its bins.
struct FrameShape {
    int top = -1;
    float peak = 0.0f, median = 0.0f;
};
FrameShape shapeOf(const float* f, int bins) {
    FrameShape s;
    for (int k = 0; k < bins; ++k)
        if (f[k] > s.peak) {
            s.peak = f[k];
            s.top = k;
        }
    std::vector<float> sorted(f, f + bins);
    std::nth_element(sorted.begin(), sorted.begin() + bins / 2, sorted.end());
    s.median = sorted[static_cast<size_t>(bins / 2)];
    return s;
}

// Blocks until the spectrum's frame counter moved for `slot`.
bool runUntilNewFrames(ToneBlocks& t, PSpectrum& spectrum, int slot, float amplitude, int limit) {
    for (int b = 0; b < limit; ++b) {
        t.run(1, amplitude);
        if (spectrum.pollChanged(slot)) return true;
    }
    return false;
}

// The delossifier's spectral hole filler's spectrum displays: bound once the
// displays are wanted; a 1 kHz tone lights the bin of 1 kHz in the
// 1,024-point frames before (10983) and after (10984) the stage, far above
// the other bins; silence brings the newest frames to the floor.
TEST(DisplayData, HoleFillerSpectrumShowsTheTonesBin) {
    ABrevant* effect = makeInstance();
    ASSERT_NE(effect, nullptr);
    AppInstance& app = *effect->app();
    auto* input = dynamic_cast<PSpectrum*>(app.params()->find(10983));
    auto* output = dynamic_cast<PSpectrum*>(app.params()->find(10984));
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(app.wantDisplays());
    ASSERT_NE(input->getSource(), nullptr);
    EXPECT_EQ(output->getSource(), input->getSource());
    setHostSwitch(effect, 2782, 1.0f);  // the delossifier; its hole filler is on by default
    ToneBlocks t(effect);
    t.run(200, 0.25f);  // past the stage's shape collection
    ASSERT_TRUE(runUntilNewFrames(t, *input, 3, 0.25f, 200));
    t.run(20, 0.25f);
    input->pollChanged(3);
    output->pollChanged(3);
    const double bin = 1000.0 * 1024.0 / kRate;
    std::vector<float> frame(SpectrumSource::kFrameBins, -1.0f);
    for (PSpectrum* s : {input, output}) {
        int32_t length = 0;
        ASSERT_TRUE(s->readFrame(3, s->getChannel(), 0, frame.data(), SpectrumSource::kFrameBins, &length));
        EXPECT_EQ(length, 512);
        const FrameShape f = shapeOf(frame.data(), SpectrumSource::kFrameBins);
        EXPECT_NEAR(f.top, bin, 1.0) << s->getId();
        EXPECT_GT(f.peak, 1000.0f * f.median) << s->getId();
        EXPECT_GT(s->recentPeak(3, 8), 0.5f * f.peak) << s->getId();
    }
    const float tonePeak = input->recentPeak(3, 8);
    t.run(200, 0.0f);
    ASSERT_TRUE(runUntilNewFrames(t, *input, 3, 0.0f, 200));
    int32_t length = 0;
    ASSERT_TRUE(input->readFrame(3, 0, 0, frame.data(), SpectrumSource::kFrameBins, &length));
    EXPECT_LT(*std::max_element(frame.begin(), frame.end()), 1e-4f * tonePeak);
    effect->getAeffect()->dispatcher(effect->getAeffect(), vst::effClose, 0, 0, nullptr, 0.0f);
}

// Frames copied by display threads on slots 0, 2 and 3 while blocks write
// the history: every copy whole and finite (TSan: no race with the stage).
TEST(DisplayData, HoleFillerSpectrumIsReadWhileBlocksRun) {
    ABrevant* effect = makeInstance();
    ASSERT_NE(effect, nullptr);
    AppInstance& app = *effect->app();
    auto* input = dynamic_cast<PSpectrum*>(app.params()->find(10983));
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(app.wantDisplays());
    setHostSwitch(effect, 2782, 1.0f);
    ToneBlocks t(effect);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> reads{0}, bad{0};
    std::vector<std::thread> readers;
    for (const int slot : {0, 2, 3})
        readers.emplace_back([&, slot] {
            std::vector<float> f(SpectrumSource::kFrameBins);
            while (!stop.load()) {
                input->pollChanged(slot);
                (void)input->recentPeak(slot, 512);
                for (int32_t age = 0; age < 8; ++age) {
                    int32_t length = 0;
                    if (!input->readFrame(slot, 0, age, f.data(), SpectrumSource::kFrameBins, &length))
                        continue;
                    for (const float v : f)
                        if (!(v >= 0.0f) || !std::isfinite(v)) bad.fetch_add(1);
                    reads.fetch_add(1);
                }
            }
        });
    for (int b = 0; b < 300; ++b) {
        t.partials = {{3000.0 + 10.0 * (b % 50), 0.1}};
        t.run(1, 0.25f);
    }
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_NE(input->getSource()->frameCounter(), 0);
    effect->getAeffect()->dispatcher(effect->getAeffect(), vst::effClose, 0, 0, nullptr, 0.0f);
}

}  // namespace
}  // namespace brevant::vst_host
