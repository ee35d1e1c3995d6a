/*
 * Checks a stage that raises or lowers the treble along emphasis curves, with optional phase
 * correction, weighting, a level curve and tone reduction. Many tests send a set of sines through
 * measure, which runs a chain of stages in place on a StageBench and returns gain and phase at
 * each frequency, to be compared with the formula in expected_db. Others process a single block
 * and read the stage's gain per bin, or use stereo_gain for the interleaved path. Stages hold a
 * pointer to their settings, and a changed setting is looked for only after blocks have been
 * processed again.
 */
#include "dsp/path/emphasis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "platform/fft/fft.h"
#include "platform/log/error_state.h"
#include "tests/dsp/path/path_test_util.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::StageBench;

// tau sets where the curve starts to rise and poleTau where it levels off; a poleTau of 0 makes
// the denominator 1, so the rise never ends.
struct Curve {
    const char* name;
    int standard;
    bool nrsc;
    double tau, poleTau;  // seconds: |H|^2 = (1 + (2 pi tau f)^2) / (1 + (2 pi poleTau f)^2)
};
const Curve kCurves[] = {
    {"50 us", 0, false, 50e-6, 0.0}, {"75 us", 1, false, 75e-6, 0.0}, {"NRSC", 1, true, 75e-6, 18.3e-6}};

// At 1 / (2 pi tau) z is 1 and the gain 10 log10(2) = 3.01 dB: 3183 Hz for 50 us, 2122 Hz for 75
// us. With the pole of the NRSC row the gain at 2122 Hz is 2.76 dB.
double expected_db(const Curve& c, double f) {
    const double z = 2 * testing::kPi * c.tau * f, p = 2 * testing::kPi * c.poleTau * f;
    return 10.0 * std::log10((1 + z * z) / (1 + p * p));
}

const double kTestHz[] = {30.0, 400.0, 1000.0, 2122.0, 3183.0, 5000.0, 8700.0, 12000.0, 15000.0};

// All test frequencies at once (the right channel with other phases)
// through a chain of emphasis stages on the bench; gain and phase of each.
struct Measured {
    double db, phase;
};
// This needs linear stages: nine sines go in together and each is measured as if it were alone.
// Only the left channel's results are returned; the right one's gain must agree within 0.2 %.
std::vector<Measured> measure(const std::vector<Emphasis*>& stages, float fs, int e, int V) {
    std::vector<Measured> result;
    StageBench bench(e, V, fs);
    const int frames = bench.length() + 12 * bench.hop();
    testing::Planar in(frames), out(frames);
    for (size_t i = 0; i < std::size(kTestHz); ++i)
        for (int t = 0; t < frames; ++t) {
            const double a = 2 * testing::kPi * kTestHz[i] * t / fs;
            // The offsets differ from tone to tone and between the channels, so the sines do not
            // all start in phase, and swapped channels would show as a phase error.
            in.ch(0)[t] += static_cast<float>(1000.0 * std::sin(a + i));
            in.ch(1)[t] += static_cast<float>(1000.0 * std::sin(a + 2 * i + 0.5));
        }
    bool toggle = false;
    bench.run(in.data.data(), out.data.data(), frames,
              [&](StageContext& ctx, BlockDesc& desc, float* planes, int ch) {
                  // Each stage writes over the planes it reads, so the next one in the list
                  // filters its result. One toggle is passed through them all and carries on from
                  // block to block.
                  for (Emphasis* s : stages) s->process(ctx, desc, planes, planes, ch, toggle);
              });
    const int from = bench.length(), to = frames - bench.length();
    for (double hz : kTestHz) {
        const testing::Tone a = testing::measure_tone(in.ch(0), from, to, hz, fs);
        const testing::Tone b = testing::measure_tone(out.ch(0), from, to, hz, fs);
        const testing::Tone a1 = testing::measure_tone(in.ch(1), from, to, hz, fs);
        const testing::Tone b1 = testing::measure_tone(out.ch(1), from, to, hz, fs);
        EXPECT_NEAR(b.amplitude / a.amplitude, b1.amplitude / a1.amplitude, 2e-3 * b.amplitude / a.amplitude)
            << hz;
        // remainder brings the phase difference into -pi to pi; without it a difference of 6.2
        // would be reported instead of -0.08.
        result.push_back(
            {testing::db(b.amplitude / a.amplitude), std::remainder(b.phase - a.phase, 2 * testing::kPi)});
    }
    return result;
}

TEST(Emphasis, MeasuredGainFollowsTheFirstOrderCurve) {
    ASSERT_TRUE(init_fft());
    for (const Curve& c : kCurves) {
        for (bool pre : {true, false}) {
            CurveSettings s;
            s.init();
            s.mode = c.standard;
            // One stage for both rates: a change of rate alone rebuilds the curve.
            Emphasis stage(pre, &s);
            stage.nrscCurve = c.nrsc;
            for (float fs : {48000.0f, 44100.0f}) {
                SCOPED_TRACE(::testing::Message() << c.name << " at " << fs << (pre ? " pre" : " de"));
                const std::vector<Measured> m = measure({&stage}, fs, 12, 2048);
                for (size_t i = 0; i < m.size(); ++i) {
                    // De-emphasis is the reciprocal of the curve, so in dB only the sign turns.
                    EXPECT_NEAR(m[i].db, (pre ? 1 : -1) * expected_db(c, kTestHz[i]), 0.05)
                        << kTestHz[i] << " Hz";
                    EXPECT_NEAR(m[i].phase, 0.0, 1e-3) << kTestHz[i] << " Hz";  // magnitudes only
                }
            }
        }
    }
}

TEST(Emphasis, CustomTimeConstantAndUnknownStandard) {
    ASSERT_TRUE(init_fft());
    CurveSettings s;
    s.init();
    s.mode = 7;  // any other standard: nearly flat
    Emphasis flat(true, &s);
    for (const Measured& m : measure({&flat}, 48000.0f, 11, 1024)) EXPECT_NEAR(m.db, 0.0, 0.005);
    Emphasis custom(true, &s);
    // The custom time constant takes the place of the standard in mode 7. At 15 kHz 25 us gives
    // 8.2 dB, so a stage that stayed flat would fail clearly.
    custom.customTimeConstant = 1;
    custom.timeConstantUs = 25.0f;
    const Curve c{"25 us", 0, false, 25e-6, 0.0};
    const std::vector<Measured> m = measure({&custom}, 48000.0f, 11, 1024);
    for (size_t i = 0; i < m.size(); ++i)
        EXPECT_NEAR(m[i].db, expected_db(c, kTestHz[i]), 0.05) << kTestHz[i];
    // Only the time constant changes on a stage already in use: the new value must be noticed, and
    // 0 must give a flat curve.
    custom.timeConstantUs = 0.0f;
    for (const Measured& x : measure({&custom}, 48000.0f, 11, 1024)) EXPECT_NEAR(x.db, 0.0, 0.005);
}

TEST(Emphasis, PhaseCorrectDeemphasisUndoesThePreemphasis) {
    ASSERT_TRUE(init_fft());
    for (int standard : {0, 1}) {
        CurveSettings s;
        s.init();
        s.mode = standard;
        Emphasis pre(true, &s), de(false, &s, Emphasis::Phase::Table);
        de.phaseCorrect = 1;
        const std::vector<Measured> alone = measure({&de}, 48000.0f, 12, 2048);
        ASSERT_TRUE(de.phaseActive);
        // A gain other than 1 would attenuate a second time on top of the table.
        for (int k = 0; k < 2048; ++k) ASSERT_EQ(de.binGains[k], 1.0f);  // the table carries the attenuation
        const std::vector<Measured> both = measure({&pre, &de}, 48000.0f, 12, 2048);
        const double fc = standard == 0 ? 3183.0989 : 2122.066;
        for (size_t i = 0; i < both.size(); ++i) {
            const double f = kTestHz[i];
            EXPECT_NEAR(both[i].db, 0.0, 0.06) << standard << " " << f;
            // A first-order low-pass: -10 log10(1 + (f/fc)^2) and -atan(f/fc).
            EXPECT_NEAR(alone[i].db, -10 * std::log10(1 + f * f / (fc * fc)), 0.06) << f;
            // At the corner this is -pi/4. The pre-emphasis adds no phase, so the chain restores
            // the level while this shift remains.
            EXPECT_NEAR(alone[i].phase, -std::atan(f / fc), 0.01) << f;
        }
    }
    // The phase table only serves a standard de-emphasis.
    CurveSettings s;
    s.init();
    Emphasis pre(true, &s), nrsc(false, &s);
    pre.phaseCorrect = nrsc.phaseCorrect = 1;
    nrsc.nrscCurve = 1;
    measure({&pre, &nrsc}, 48000.0f, 10, 256);
    EXPECT_FALSE(pre.phaseActive);
    EXPECT_FALSE(nrsc.phaseActive);
}

TEST(Emphasis, WeightingCurves) {
    ASSERT_TRUE(init_fft());
    CurveSettings s;
    s.init();
    s.mode = 0;
    Emphasis w(false, &s);
    w.weightingMode = 1;
    OwnedStageContext ctx;
    BlockWindows windows(true, 1, false);
    BlockDesc desc(&windows, nullptr);
    desc.exponent = 12;
    desc.length = 4096;
    desc.rate = 40960.0f;  // 10 Hz bins
    std::vector<float> block(2 * kPlaneStride, 0.0f);
    bool toggle = false;
    struct Case {
        bool bass, head;
        int bin;
        float gain;
    };
    // Without a correction the weighting is flat: bin 1000 is 10 kHz, where the 50 us de-emphasis
    // of mode 0 would give 0.30, yet 1 is expected. With both corrections on, bin 5 keeps the
    // 0.631 of the bass alone, so the head correction leaves 50 Hz as it is.
    const Case cases[] = {{false, false, 5, 1.0f},   {false, false, 1000, 1.0f}, {true, false, 0, 0.02f},
                          {true, false, 5, 0.631f},  {true, false, 30, 1.0f},    {true, false, 7, 0.759f},
                          {false, true, 30, 1.0f},   {false, true, 45, 1.015f},  {false, true, 100, 1.23f},
                          {false, true, 400, 1.57f}, {false, true, 1500, 1.57f}, {true, true, 5, 0.631f},
                          {true, true, 60, 1.058f}};
    for (const Case& c : cases) {
        w.bassCorrection = c.bass;
        w.headCorrection = c.head;
        // The block is silent because only binGains is looked at. One stage serves all rows, so a
        // switch flipped between two calls must change the gains.
        w.process(ctx, desc, block.data(), block.data(), 1, toggle);
        EXPECT_NEAR(w.binGains[c.bin], c.gain, 1e-4) << c.bass << c.head << " bin " << c.bin;
    }
    // Divided by the emphasis: the 50 us curve at 3183 Hz is 3 dB.
    w.bassCorrection = w.headCorrection = 0;
    w.deemphasizeWeighting = 1;
    desc.rate = 3183.0989f * 4096 / 1000;  // bin 1000 at the corner
    w.process(ctx, desc, block.data(), block.data(), 1, toggle);
    EXPECT_NEAR(w.binGains[1000], 1.0 / std::sqrt(2.0), 1e-4);
}

TEST(Emphasis, LevelCurveAndItsChangeCounter) {
    ASSERT_TRUE(init_fft());
    CurveSettings s;
    s.init();
    s.mode = 5;  // flat emphasis
    s.curveOn = 1;
    // -6 dB is a factor of 10^(-6/20) = 0.501187, which binGains must still hold after the values
    // change without the counter.
    s.curve.values.fill(-6.0f);
    ++s.curve.changeCounter;
    Emphasis e(true, &s);
    for (const Measured& m : measure({&e}, 48000.0f, 11, 1024)) EXPECT_NEAR(m.db, -6.0, 0.01);
    const int rebuilt = e.rebuilds;
    s.curve.values.fill(0.0f);  // values without the counter: not seen
    measure({&e}, 48000.0f, 11, 1024);
    EXPECT_EQ(e.rebuilds, rebuilt);
    EXPECT_NEAR(e.binGains[100], 0.501187, 1e-5);
    ++s.curve.changeCounter;
    measure({&e}, 48000.0f, 11, 1024);
    // The run has many blocks but the counter moved once, so one rebuild is allowed, not one per
    // block.
    EXPECT_EQ(e.rebuilds, rebuilt + 1);
    EXPECT_NEAR(e.binGains[100], 1.0, 1e-6);
}

// The stereo path with tone reduction on one block.
double stereo_gain(Emphasis& e, const std::vector<float>& block, int n, float fs, int channel) {
    OwnedStageContext ctx;
    BlockWindows windows(true, 1, false);
    BlockDesc desc(&windows, nullptr);
    desc.exponent = n;
    desc.length = 1 << n;
    desc.rate = fs;
    // Four floats a bin hold a complex value for each of two channels; N/2 + 1 bins and one spare
    // make 4104 floats for N = 2048.
    std::vector<float> spectrum((desc.length / 2 + 2) * 4), out(block.size());
    e.processInterleaved(ctx, desc, nullptr, spectrum.data(), block.data(), out.data());
    double a = 0, b = 0;
    for (int m = 0; m < desc.length; ++m) {
        a += double(block[2 * m + channel]) * block[2 * m + channel];
        b += double(out[2 * m + channel]) * out[2 * m + channel];
    }
    return std::sqrt(b / a);
}

TEST(Emphasis, ToneReductionTurnsDownASingleStrongPartial) {
    ASSERT_TRUE(init_fft());
    CurveSettings s;
    s.init();
    s.mode = 9;
    const int n = 11, N = 1 << n;
    const float fs = 48000.0f;
    std::vector<float> block(2 * N + 8, 0.0f);
    std::vector<float> noise(N);
    testing::fill_noise(noise.data(), N, 5000.0, 3);
    for (int m = 0; m < N; ++m) {
        // 34 whole periods fit the block, so the tone sits on one bin, 34 * 48000 / 2048 = 796.9
        // Hz, and does not spread over others.
        block[2 * m] = static_cast<float>(10000.0 * std::sin(2 * testing::kPi * 34 * m / N) +
                                          0.01 * noise[m]);  // 797 Hz
        block[2 * m + 1] = noise[m];
    }
    for (float amount : {0.0f, 0.3f, 0.6f}) {
        Emphasis e(true, &s, Emphasis::Phase::None, Emphasis::Tone::Reduction);
        e.toneReduction = amount;
        // The tone stands far above everything else, so the amount alone limits the reduction: 0.6
        // leaves 0.4.
        EXPECT_NEAR(stereo_gain(e, block, n, fs, 0), 1.0 - amount, 0.02) << amount;  // the tone
        EXPECT_GT(stereo_gain(e, block, n, fs, 1), 0.9) << amount;                   // broadband noise
    }
    // Partials on whole bins, nothing else: one at 8 B with a neighbour of B
    // (taken out with it) and two more of B.  The fourth strongest is then
    // none, so the clip level is a quarter of the strongest, 2 B: r is
    // (2 + 3) / (8 + 3) and the gain r^2.  Five partials of one level are
    // not a tone: the fourth strongest sets the clip level, nothing is clipped.
    struct Partials {
        double top;
        std::vector<int> others;
        float gain;
    };
    const Partials partials[] = {{8.0, {31, 40, 50}, 25.0f / 121.0f}, {1.0, {36, 40, 50, 58}, 1.0f}};
    for (const Partials& c : partials) {
        std::fill(block.begin(), block.end(), 0.0f);
        for (int m = 0; m < N; ++m) {
            double x = c.top * std::sin(2 * testing::kPi * 30 * m / N);
            for (int bin : c.others) x += std::sin(2 * testing::kPi * bin * m / N + 0.1 * bin);
            block[2 * m] = static_cast<float>(1000.0 * x);
        }
        Emphasis e(true, &s, Emphasis::Phase::None, Emphasis::Tone::Reduction);
        // The lone tone above ends at 1 - amount. Here that would be 0.1, below 25/121 = 0.207, so
        // the gain set by the partials is what shows; an amount of 0.6 would stop at 0.4 and hide
        // it.
        e.toneReduction = 0.9f;
        EXPECT_NEAR(stereo_gain(e, block, n, fs, 0), c.gain, 0.01) << c.top;
    }
}

// A phase or tone request on a filter made without its tables: the filter
// as without the request, and one failed check however many blocks ask.
TEST(Emphasis, RequestsWithoutTheirTablesGiveThePlainFilter) {
    ASSERT_TRUE(init_fft());
    CurveSettings s;
    s.init();
    s.mode = 1;
    {
        Emphasis plain(false, &s), asked(false, &s);
        asked.phaseCorrect = 1;
        ASSERT_EQ(asked.phaseTable, nullptr);
        reset_error_state();
        const std::vector<Measured> want = measure({&plain}, 48000.0f, 12, 2048);
        const std::vector<Measured> got = measure({&asked}, 48000.0f, 12, 2048);
        EXPECT_FALSE(asked.phaseActive);
        for (size_t i = 0; i < got.size(); ++i) {
            // Exact equality is meant: without its table the request must lead through the same
            // arithmetic as the plain filter.
            EXPECT_EQ(got[i].db, want[i].db) << kTestHz[i];
            EXPECT_EQ(got[i].phase, want[i].phase) << kTestHz[i];
        }
        EXPECT_EQ(error_state().errorCount.load(), 1);
    }
    {
        // A strong partial at 797 Hz over noise, which the reduction would turn down.
        const int n = 11, N = 1 << n;
        std::vector<float> block(2 * N + 8, 0.0f), noise(N);
        testing::fill_noise(noise.data(), N, 5000.0, 3);
        for (int m = 0; m < N; ++m) {
            block[2 * m] = static_cast<float>(10000.0 * std::sin(2 * testing::kPi * 34 * m / N));
            block[2 * m + 1] = block[2 * m] + noise[m];
        }
        Emphasis plain(true, &s), asked(true, &s);
        asked.toneReduction = 0.6f;
        reset_error_state();
        // Four calls ask for the reduction, two for each channel and each with a fresh context and
        // descriptor; together they may add only one error.
        for (int c = 0; c < 2; ++c)
            for (int repeat = 0; repeat < 2; ++repeat)
                EXPECT_EQ(stereo_gain(asked, block, n, 48000.0f, c),
                          stereo_gain(plain, block, n, 48000.0f, c))
                    << c;
        EXPECT_EQ(error_state().errorCount.load(), 1);
    }
    // Clears the error raised on purpose, so that it does not count in tests that run later.
    reset_error_state();
}

TEST(Emphasis, ChannelOrderAlternatesAndNothingAllocates) {
    ASSERT_TRUE(init_fft());
    CurveSettings s;
    s.init();
    auto e = std::make_unique<Emphasis>(true, &s, Emphasis::Phase::Table, Emphasis::Tone::Reduction);
    e->phaseCorrect = 1;
    OwnedStageContext ctx;
    BlockWindows windows(true, 1, false);
    BlockDesc desc(&windows, nullptr);
    desc.exponent = 12;
    desc.length = 4096;
    desc.rate = 48000.0f;
    std::vector<float> a(2 * kPlaneStride, 1.0f), b(2 * kPlaneStride);
    std::vector<float> spectrum(4 * (4096 / 2 + 2)), x(2 * 4096 + 8, 1.0f);
    bool toggle = false;
    // Opened once the stage and its buffers exist, so it covers just the calls below: a separate
    // output, in place, the phase table and the interleaved path.
    testing::AllocationScope scope;
    e->process(ctx, desc, a.data(), b.data(), 2, toggle);
    EXPECT_TRUE(toggle);
    e->process(ctx, desc, a.data(), a.data(), 2, toggle);
    EXPECT_FALSE(toggle);
    e->preEmphasis = 0;  // de-emphasis with its phase: the table is built here
    // Since this call may not allocate either, the storage for the table has to be there from
    // construction.
    e->process(ctx, desc, a.data(), a.data(), 2, toggle);
    e->toneReduction = 0.5f;
    e->processInterleaved(ctx, desc, nullptr, spectrum.data(), x.data(), x.data());
    EXPECT_EQ(scope.count(), 0);
}

}  // namespace
}  // namespace brevant
