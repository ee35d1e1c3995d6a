// Values the user-interface thread writes while the audio path reads them.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "dsp/path/equalizer.h"
#include "dsp/path/phase_equalizer.h"
#include "dsp/path/tilt.h"
#include "platform/fft/fft.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

struct Block {
    OwnedStageContext ctx;
    BlockWindows windows{true, 1, false};
    BlockDesc desc{&windows, nullptr};
    std::vector<float> planes = std::vector<float>(2 * kPlaneStride, 0.0f);
    bool toggle = false;
    Block(int exponent, float rate) {
        desc.exponent = exponent;
        desc.length = 1 << exponent;
        desc.rate = rate;
    }
};

// The store pass publishes whole curves, flat at +6 dB or -6 dB in turn,
// while the stage runs: every rebuilt table is one of the two, never a mix.
TEST(CurvePublication, TheEqualizerNeverSeesAHalfWrittenCurve) {
    ASSERT_TRUE(init_fft());
    EqualizerSettings s;
    s.init();
    Equalizer eq(&s);
    Block b(8, 48000.0f);
    std::atomic<bool> done{false}, reading{false};
    std::thread writer([&] {
        while (!reading.load()) std::this_thread::yield();  // overlap with the stage
        for (int i = 0; i < 3000; ++i) {
            s.curve.values.fill(i % 2 ? 6.0f : -6.0f);
            ++s.curve.changeCounter;
            s.publishCurve();
        }
        done = true;
    });
    const float up = std::pow(10.0f, 0.3f), down = std::pow(10.0f, -0.3f);
    int mixed = 0, rebuilt = 0;
    while (!done.load() || rebuilt == 0) {
        eq.process(b.ctx, b.desc, b.planes.data(), 2, b.toggle);
        reading.store(true);
        const float g0 = eq.gain_table[0];
        bool uniform = std::abs(g0 - up) < 1e-5f || std::abs(g0 - down) < 1e-5f || g0 == 1.0f;
        for (int k = 0; k <= 128; ++k) uniform = uniform && std::abs(eq.gain_table[k] - g0) < 1e-5f;
        mixed += uniform ? 0 : 1;
        rebuilt = eq.rebuilds;
    }
    writer.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_GE(rebuilt, 1);
    // The last published curve is the one in force after one more block.
    eq.process(b.ctx, b.desc, b.planes.data(), 2, b.toggle);
    EXPECT_NEAR(eq.gain_table[10], 2999 % 2 ? up : down, 1e-5f);
}

TEST(CurvePublication, ThePhaseEqualizerReadsThePublishedDelayCurve) {
    ASSERT_TRUE(init_fft());
    PhaseEqualizerSettings s;
    s.init();
    PhaseEqualizer pe(&s);
    OwnedStageContext ctx;
    pe.attachBlock(ctx);
    pe.sampleRate = 48000.0f;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) {
            s.delayCurve.values.fill(i % 2 ? 1.0f : 0.0f);
            ++s.delayCurve.changeCounter;
            s.publishDelayCurve();
        }
        done = true;
    });
    int designs = 0;
    while (!done.load()) {
        pe.design();
        designs += pe.fir().kernel_changed;
        pe.fir().kernel_changed = 0;
    }
    writer.join();
    pe.design();  // the writer may have finished before the loop ran at all
    designs += pe.fir().kernel_changed;
    EXPECT_GE(designs, 1);
    // A flat curve is a pure delay: one tap carries the whole response.
    float top = 0.0f;
    for (int k = 0; k < pe.fir().tap_count; ++k) top = testing::worse_of(top, std::abs(pe.fir().kernel[k]));
    EXPECT_NEAR(top, 1.0f, 1e-3f);
}

// The store pass writes the tilt's time constants and a linked display asks
// for the difference time constant while the audio thread filters.
TEST(TiltFields, WrittenAndReadFromOtherThreads) {
    Tilt t;
    t.sampleRate = 48000.0f;
    t.fade_speed = 0.0f;
    std::atomic<bool> done{false};
    std::thread ui([&] {
        for (int i = 0; i < 20000; ++i) {
            t.rc_seconds = i % 2 ? 0.001f : 0.002f;
            t.rc2_seconds = 0.003f;
            t.rc2_same_as_rc = (i % 3) == 0;
            (void)t.differenceTilt();
        }
        done = true;
    });
    double sum = 0.0;
    while (!done.load()) {
        t.updateCoefficients();
        for (int n = 0; n < 64; ++n) sum += t.filterSample(n % 2 ? 100.0f : -100.0f, n & 1);
    }
    ui.join();
    EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace brevant
