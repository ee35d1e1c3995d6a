/*
 * Checks that a drawn gain curve reaches the audio: sines go through the stage block by block, and
 * the measured output level is compared with the curve's dB value. draw fills a curve, raises its
 * counter and publishes it; StageBench then cuts the input into blocks and hands them to
 * Equalizer::process. Levels are read one block length away from either end of the run. The
 * rebuild test calls process directly and counts table rebuilds instead of measuring sound.
 * init_fft has to succeed before a stage runs.
 */
#include "dsp/path/equalizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/fft/fft.h"
#include "tests/dsp/path/path_test_util.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::StageBench;

// Point position of f on the curve's log axis (10 Hz .. 24 kHz over m points).
double point_of(double hz, int m) {
    // 10 Hz gives 0 and 24 kHz gives m, so 1 kHz lies at ln(100) / ln(2400) = 0.592 of the way
    // along.
    return std::log(hz / 10.0) * m / std::log(2400.0);
}

// Draws lowDb up to fromHz, highDb from toHz on, and between them a line that is straight in dB
// over the log axis. The division runs only for a < i < b, so equal ends do not divide by zero.
// The counter moves before publishCurve because the stage goes by it when deciding whether to
// rebuild its table.
void draw(EqualizerSettings& s, double lowDb, double highDb, double fromHz, double toHz) {
    CurveTable& c = s.curve;
    const double a = point_of(fromHz, c.valueCount), b = point_of(toHz, c.valueCount);
    for (int i = 0; i < c.valueCount; ++i)
        c.values[i] = static_cast<float>(i <= a   ? lowDb
                                         : i >= b ? highDb
                                                  : lowDb + (highDb - lowDb) * (i - a) / (b - a));
    ++c.changeCounter;
    s.publishCurve();
}

TEST(Equalizer, FlatCurvesGiveTheirGainAtTheBinCentres) {
    ASSERT_TRUE(init_fft());
    const float fs = 48000.0f;
    for (double dB : {0.0, 6.0, -6.0}) {
        EqualizerSettings s;
        s.init();
        draw(s, dB, dB, 100.0, 1000.0);
        StageBench bench(12, 2048, fs);
        const int N = bench.length();
        testing::Planar in(N + 14 * bench.hop()), out(in.frames);
        // Sines at bin centres of the block transform.
        const int bins[] = {11, 300, 1500};
        // The three tones share channel 0 and are measured one by one; bin 11 is 11 * 48000 / 4096
        // = 128.9 Hz and bin 1500 is 17578 Hz.
        for (int b : bins) {
            std::vector<float> tone(in.frames);
            testing::fill_sine(tone.data(), in.frames, 3000.0, b * fs / N, fs);
            for (int t = 0; t < in.frames; ++t) in.ch(0)[t] += tone[t];
        }
        testing::fill_sine(in.ch(1), in.frames, 3000.0, 1900 * fs / N, fs);
        for (int t = 0; t < in.frames; ++t) in.ch(1)[t] += t % 2 ? -1000.0f : 1000.0f;  // at fs/2
        Equalizer eq(&s);
        bool toggle = false;
        bench.run(in.data.data(), out.data.data(), in.frames,
                  [&](StageContext& ctx, BlockDesc& desc, float* planes, int ch) {
                      eq.process(ctx, desc, planes, ch, toggle, 0);
                  });
        const int from = N, to = in.frames - N;
        for (int b : bins) {
            const double g = testing::measure_tone(out.ch(0), from, to, b * fs / N, fs).amplitude / 3000.0;
            EXPECT_NEAR(testing::db(g), dB, 0.01) << dB << " dB, bin " << b;
        }
        EXPECT_NEAR(
            testing::db(testing::measure_tone(out.ch(1), from, to, 1900 * fs / N, fs).amplitude / 3000.0), dB,
            0.01);
        // The Nyquist bin takes its gain too.
        double nyquist = 0.0;
        // Multiplying by the alternating sign turns the fs/2 part into a constant, so the mean is
        // 1000 times the gain, while the tone at bin 1900 averages out.
        for (int t = from; t < to; ++t) nyquist += (t % 2 ? -1.0 : 1.0) * out.ch(1)[t];
        EXPECT_NEAR(testing::db(nyquist / (to - from) / 1000.0), dB, 0.01);
        EXPECT_NEAR(eq.maxGain(), std::pow(10.0, dB / 20.0), 1e-5);
        // N / 2 + 1 entries cover DC to Nyquist; 6 dB means 1.9953 in each.
        for (int k = 0; k <= N / 2; ++k) ASSERT_NEAR(eq.gain_table[k], std::pow(10.0, dB / 20.0), 1e-5) << k;
    }
}

TEST(Equalizer, ATiltedCurveGivesEachPlateauItsGain) {
    ASSERT_TRUE(init_fft());
    const float fs = 44100.0f;
    EqualizerSettings s;
    s.init();
    draw(s, 6.0, -6.0, 300.0, 3000.0);  // +6 dB in the bass, -6 dB in the treble
    StageBench bench(11, 1024, fs);
    const int N = bench.length();
    testing::Planar in(N + 20 * bench.hop()), out(in.frames);
    const double low = 4 * fs / N, high = 400 * fs / N;  // 86 Hz and 8.6 kHz
    testing::fill_sine(in.ch(0), in.frames, 3000.0, low, fs);
    testing::fill_sine(in.ch(1), in.frames, 3000.0, high, fs);
    Equalizer eq(&s);
    bool toggle = false;
    bench.run(in.data.data(), out.data.data(), in.frames,
              [&](StageContext& ctx, BlockDesc& desc, float* planes, int ch) {
                  eq.process(ctx, desc, planes, ch, toggle);
              });
    EXPECT_NEAR(testing::db(testing::measure_tone(out.ch(0), N, in.frames - N, low, fs).amplitude / 3000.0),
                6.0, 0.02);
    EXPECT_NEAR(testing::db(testing::measure_tone(out.ch(1), N, in.frames - N, high, fs).amplitude / 3000.0),
                -6.0, 0.02);
    // The maximum follows the louder plateau: 6 dB is 10^(6/20) = 10^0.3 = 1.995.
    EXPECT_NEAR(eq.maxGain(), std::pow(10.0, 0.3), 1e-4);
}

// The chain points the stage at each block's copy of the record: two copies
// with equal lock counts but other curves must still give their own gains.
TEST(Equalizer, FollowsTheRecordItPointsAtByTheCurvesCounter) {
    ASSERT_TRUE(init_fft());
    const float fs = 48000.0f;
    EqualizerSettings up, down;
    up.init();
    down.init();
    // Copies of one record taken at two stores: the later one counts one change more.
    draw(up, 6.0, 6.0, 100.0, 1000.0);
    // Starting from the other record's count makes draw leave down exactly one ahead of up.
    down.curve.changeCounter = up.curve.changeCounter;
    draw(down, -6.0, -6.0, 100.0, 1000.0);
    ASSERT_EQ(up.publishedCurve.version(), down.publishedCurve.version());
    ASSERT_NE(up.curve.changeCounter, down.curve.changeCounter);
    StageBench bench(11, 1024, fs);
    const int N = bench.length();
    const double hz = 40 * fs / N;
    Equalizer eq(&up);
    bool toggle = false;
    // The same stage serves all three passes, so the second and third start with the table of the
    // record before. Going back to up lowers the counter by one, which shows that any difference,
    // not just an increase, must cause a rebuild.
    for (EqualizerSettings* s : {&up, &down, &up}) {
        eq.settings = s;
        testing::Planar in(N + 8 * bench.hop()), out(in.frames);
        testing::fill_sine(in.ch(0), in.frames, 3000.0, hz, fs);
        bench.run(in.data.data(), out.data.data(), in.frames,
                  [&](StageContext& ctx, BlockDesc& desc, float* planes, int ch) {
                      eq.process(ctx, desc, planes, ch, toggle);
                  });
        const double want = s == &up ? 6.0 : -6.0;
        EXPECT_NEAR(
            testing::db(testing::measure_tone(out.ch(0), N, in.frames - N, hz, fs).amplitude / 3000.0), want,
            0.02);
    }
}

TEST(Equalizer, RebuildsOnlyWhenTheCounterTheRateOrTheLengthChanges) {
    ASSERT_TRUE(init_fft());
    EqualizerSettings s;
    s.init();
    Equalizer eq(&s);
    OwnedStageContext ctx;
    BlockWindows windows(true, 1, false);
    BlockDesc desc(&windows, nullptr);
    desc.exponent = 11;
    desc.length = 2048;
    desc.rate = 48000.0f;
    std::vector<float> block(2 * kPlaneStride, 0.0f);
    bool toggle = false;
    auto step = [&] { eq.process(ctx, desc, block.data(), 2, toggle); };
    step();
    EXPECT_EQ(eq.rebuilds, 1);
    step();
    EXPECT_EQ(eq.rebuilds, 1);
    s.curve.values.fill(3.0f);  // new values, same counter: not seen
    s.publishCurve();
    step();
    EXPECT_EQ(eq.rebuilds, 1);
    ++s.curve.changeCounter;
    s.publishCurve();
    step();
    EXPECT_EQ(eq.rebuilds, 2);
    desc.rate = 44100.0f;
    step();
    EXPECT_EQ(eq.rebuilds, 3);
    desc.exponent = 12;
    desc.length = 4096;
    step();
    EXPECT_EQ(eq.rebuilds, 4);
    desc.exponent = 13;  // beyond the tables: the block passes
    // With ones in the block and an exact comparison below, even the rounding of a transform at
    // unity gain could show.
    std::fill(block.begin(), block.end(), 1.0f);
    step();
    EXPECT_EQ(eq.rebuilds, 4);
    for (float v : block) ASSERT_EQ(v, 1.0f);
    desc.exponent = 12;
    // The scope opens after the vectors exist, and the raised counter calls for a rebuild in each
    // of the three steps, so rebuilding itself is held to zero allocations.
    testing::AllocationScope scope;
    for (int i = 0; i < 3; ++i) {
        ++s.curve.changeCounter;
        s.publishCurve();
        step();
    }
    EXPECT_EQ(scope.count(), 0);
}

}  // namespace
}  // namespace brevant
