// The FM displays on the instance as the plug-in builds it: the MPX
// spectrum (10251) and the composite waveform (10321) read the composite
// display buffer, which carries the multiplex the engine generates (pilot,
// stereo subcarrier, RDS); the FM hiss display (10322) reads the record of
// the chain's FM hiss remover.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/analysis_set.h"
#include "hosts/vst/abrevant.h"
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
constexpr int kBlocksPerSecond = static_cast<int>(kRate / kFrames);
constexpr int32_t kSamples = 8192;  // the MPX display's transform

struct Instance {
    Instance() {
        brevant::testing::TempDir config("composite-display");
        const char* old = std::getenv("XDG_CONFIG_HOME");
        const std::string saved = old != nullptr ? old : "";
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        effect = createEffectInstance(version);
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        if (effect == nullptr) return;
        vst::AEffect* e = effect->getAeffect();
        e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, kRate);
        e->dispatcher(e, vst::effSetBlockSize, 0, kFrames, nullptr, 0.0f);
        e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    }
    ~Instance() {
        if (effect != nullptr)
            effect->getAeffect()->dispatcher(effect->getAeffect(), vst::effClose, 0, 0, nullptr, 0.0f);
    }
    void set(int32_t id, float value) {
        for (int32_t i = 0; i < kHostParameters; ++i)
            if (const Param* p = effect->hostMap().hostElement(i); p != nullptr && p->getId() == id) {
                effect->getAeffect()->setParameter(effect->getAeffect(), i, value);
                return;
            }
        ADD_FAILURE() << "no host parameter " << id;
    }
    // The FM transmitter with its stereo and RDS encoders, the composite
    // generated although the plug-in has no FM output.
    void transmitter() {
        for (const int32_t id : {109, 113, 114, 3821}) set(id, 1.0f);
    }
    // 512-frame blocks of a 1 kHz tone at -20 dBFS in the left channel only;
    // with `hiss` white noise at -40 dBFS added to each channel, independently.
    void run(int blocks, bool hiss = false) {
        std::vector<float> l(kFrames), r(kFrames, 0.0f), ol(kFrames), orr(kFrames);
        std::normal_distribution<float> noise(0.0f, 0.01f);
        for (int b = 0; b < blocks; ++b) {
            for (int k = 0; k < kFrames; ++k, ++n) {
                const size_t i = static_cast<size_t>(k);
                l[i] = static_cast<float>(0.1 * std::sin(2.0 * M_PI * 1000.0 * n / kRate));
                if (hiss) {
                    l[i] += noise(rng);
                    r[i] = noise(rng);
                }
            }
            float* ins[2] = {l.data(), r.data()};
            float* outs[2] = {ol.data(), orr.data()};
            effect->processReplacing(ins, outs, kFrames);
        }
    }
    ABrevant* effect = nullptr;
    int64_t n = 0;
    std::mt19937 rng{3};
};

// The newest `count` samples before the slot's read position, as the
// window's frame and the web's reply enter the rings and the displays read
// them (times 2, back to 16-bit full scale).
std::vector<double> readNewest(AnalysisSet& analysis, OldSamples& ring, int slot, int32_t count) {
    analysis.beginReads(slot);
    OldSamples::ReadScope scope(ring, slot);
    std::vector<int16_t> raw(static_cast<size_t>(count));
    const int32_t got = scope.copyBefore(ring.readerPosition(slot), raw.data(), count);
    std::vector<double> out(static_cast<size_t>(got));
    for (int32_t i = 0; i < got; ++i) out[static_cast<size_t>(i)] = 2.0 * raw[static_cast<size_t>(i)];
    return out;
}

// Amplitude of the sinusoid at `hz` (a plain DFT bin under a Hann window,
// normalised so that a bin-centred sine of amplitude A reads A).
double amplitudeAt(const std::vector<double>& x, double rate, double hz) {
    const double n = static_cast<double>(x.size());
    double re = 0.0, im = 0.0, gain = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / n);
        const double phase = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
        re += w * x[i] * std::cos(phase);
        im -= w * x[i] * std::sin(phase);
        gain += w;
    }
    return 2.0 * std::hypot(re, im) / gain;
}

// The strongest bin of [lo, hi) Hz on the grid of the display's transform.
double strongestHz(const std::vector<double>& x, double rate, double lo, double hi) {
    const double step = rate / static_cast<double>(x.size());
    double best = 0.0, at = lo;
    for (double f = std::ceil(lo / step) * step; f < hi; f += step)
        if (const double a = amplitudeAt(x, rate, f); a > best) {
            best = a;
            at = f;
        }
    return at;
}

TEST(CompositeDisplay, TheMpxDisplaysShowThePilotStereoSubcarrierAndRds) {
    Instance t;
    ASSERT_NE(t.effect, nullptr);
    AppInstance& app = *t.effect->app();
    AnalysisSet& analysis = *app.core()->analysis;
    OldSamples& composite = analysis.compositeDisplay();
    auto* mpx = dynamic_cast<PMpx*>(app.params()->find(10251));
    auto* wave = dynamic_cast<PWave*>(app.params()->find(10321));
    ASSERT_TRUE(mpx != nullptr && wave != nullptr);
    EXPECT_EQ(mpx->getSource(), nullptr);
    EXPECT_EQ(composite.readers(), 0);
    ASSERT_TRUE(app.wantDisplays());
    EXPECT_EQ(mpx->getSource(), &composite);
    EXPECT_EQ(wave->getSource(), &composite);
    EXPECT_EQ(wave->getSecondSource(), nullptr);
    EXPECT_EQ(composite.readers(), 1);

    t.transmitter();
    t.run(kBlocksPerSecond);
    // The multiplex at four times the host rate.
    EXPECT_FLOAT_EQ(composite.rate(), 4.0f * kRate);
    const double rate = composite.rate();
    const std::vector<double> x = readNewest(analysis, *mpx->getSource(), 3, kSamples);
    ASSERT_EQ(x.size(), static_cast<size_t>(kSamples));
    // The slot's position follows the writer from one read to the next.
    const int32_t position = composite.readerPosition(3);
    bool moved = false;
    for (int b = 0; b < kBlocksPerSecond && !moved; ++b) {
        t.run(1);
        analysis.beginReads(3);
        moved = composite.readerPosition(3) != position;
    }
    EXPECT_TRUE(moved);
    const double step = rate / kSamples;
    // The pilot: the strongest line between 15 and 30 kHz, in the bin of
    // 19 kHz, at its 9 % of the multiplex's full scale.
    EXPECT_NEAR(strongestHz(x, rate, 15000.0, 30000.0), 19000.0, step);
    const double pilot = amplitudeAt(x, rate, 19000.0);
    EXPECT_NEAR(pilot, 0.09 * 32767.0, 0.05 * 0.09 * 32767.0);
    // The left-only tone's difference signal: 1 kHz either side of the
    // suppressed 38 kHz carrier.
    for (const double hz : {37000.0, 39000.0})
        EXPECT_GT(amplitudeAt(x, rate, hz), 30.0 * amplitudeAt(x, rate, 38000.0)) << hz;
    // RDS: the strongest component above 50 kHz within its 2.4 kHz of
    // 57 kHz, far above the quiet band below it.
    const double rds = strongestHz(x, rate, 50000.0, 62000.0);
    EXPECT_NEAR(rds, 57000.0, 2400.0);
    EXPECT_GT(amplitudeAt(x, rate, rds), 30.0 * amplitudeAt(x, rate, 47000.0));
    std::printf("pilot %.1f, 37/39/38 kHz %.1f %.1f %.1f, RDS %.0f Hz %.1f, 47 kHz %.2f\n", pilot,
                amplitudeAt(x, rate, 37000.0), amplitudeAt(x, rate, 39000.0), amplitudeAt(x, rate, 38000.0),
                rds, amplitudeAt(x, rate, rds), amplitudeAt(x, rate, 47000.0));
}

// The collect thread writes the buffer while readers on several observer
// slots copy it and one asks for a longer ring, which the writer adopts.
TEST(CompositeDisplay, ReadersOnSlotsWhileBlocksRun) {
    Instance t;
    ASSERT_NE(t.effect, nullptr);
    AppInstance& app = *t.effect->app();
    ASSERT_TRUE(app.wantDisplays());
    AnalysisSet& analysis = *app.core()->analysis;
    OldSamples& composite = analysis.compositeDisplay();
    t.transmitter();
    t.run(kBlocksPerSecond / 4);
    const int32_t longer = 2 * AnalysisSet::kCompositeSamples;
    std::atomic<bool> stop{false};
    constexpr int kSlots[] = {0, 2, 3, 5};
    std::atomic<double> loudest[4] = {};
    std::vector<std::thread> readers;
    for (int k = 0; k < 4; ++k)
        readers.emplace_back([&, k] {
            if (k == 0) (void)composite.requestLength(longer);
            while (!stop.load()) {
                const std::vector<double> x = readNewest(analysis, composite, kSlots[k], kSamples);
                double peak = 0.0;
                for (const double v : x) peak = std::max(peak, std::fabs(v));
                if (peak > loudest[k].load()) loudest[k].store(peak);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    t.run(kBlocksPerSecond / 2);
    stop.store(true);
    for (std::thread& r : readers) r.join();
    // Every slot saw the multiplex (the pilot alone is 9 % of full scale).
    for (int k = 0; k < 4; ++k) EXPECT_GT(loudest[k].load(), 0.08 * 32767.0) << kSlots[k];
    analysis.beginReads(0);
    EXPECT_GE(composite.historyLength(), longer);
    EXPECT_EQ(readNewest(analysis, composite, 0, kSamples).size(), static_cast<size_t>(kSamples));
}

// The FM hiss display read as its painter reads it, on its own thread while
// the chain's remover runs on stereo hiss: whole frames of its record, the
// hiss measured and removed.
TEST(FmHissDisplay, ItsRecordIsReadWhileBlocksRun) {
    Instance t;
    ASSERT_NE(t.effect, nullptr);
    AppInstance& app = *t.effect->app();
    auto* hiss = dynamic_cast<PFmHiss*>(app.params()->find(10322));
    ASSERT_NE(hiss, nullptr);
    EXPECT_EQ(hiss->getSource(), nullptr);
    ASSERT_TRUE(app.wantDisplays());
    FmHissDisplaySource* source = hiss->getSource();
    ASSERT_NE(source, nullptr);
    t.set(313, 1.0f);
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    std::atomic<float> removed{0.0f}, input{0.0f};
    std::thread painter([&] {
        while (!stop.load()) {
            if (hiss->pollChanged(0) && source->transformLength() == 1024) {
                float level = 0.0f;
                for (int32_t i = 0; i < 512; ++i) level = std::max(level, source->displayValue(i));
                if (level > 0.0f) frames.fetch_add(1);
                removed.store(source->displayValue(4102));
                input.store(source->displayValue(4103));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    t.run(kBlocksPerSecond, true);
    stop.store(true);
    painter.join();
    EXPECT_GT(frames.load(), 5);
    EXPECT_GT(removed.load(), 0.0f);
    EXPECT_LT(removed.load(), input.load());
    EXPECT_FLOAT_EQ(source->percentage(), 25.0f);
}

}  // namespace
}  // namespace brevant::vst_host
