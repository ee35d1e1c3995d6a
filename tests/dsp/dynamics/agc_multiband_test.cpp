#include "dsp/dynamics/agc_multiband.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "platform/fft/fft.h"
#include "tests/dsp/dynamics/agc_reference.h"
#include "tests/dsp/path/path_test_util.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::Planar;
using testing::StageBench;

constexpr float kRate = 48000.0f;

// Every AGC pass on interleaved copies of the bench's blocks; the buffers
// have the room the crossovers' double-length transforms use.
struct Passes {
    explicit Passes(AgcMultibandSettings& s, int overlap = 2048, float rate = kRate)
        : stage(&s), bench(12, overlap, rate) {}

    void run(const Planar& input, Planar& output, bool firstPass, bool secondPass,
             const std::function<void()>& afterBlock = {}) {
        bench.run(input.data.data(), output.data.data(), input.frames,
                  [&](StageContext& ctx, BlockDesc& desc, float* planes, int) {
                      const int n = desc.length;
                      for (int t = 0; t < n; ++t) {
                          a[2 * t] = planes[t];
                          a[2 * t + 1] = planes[kPlaneStride + t];
                      }
                      float* x = a.data();
                      float* y = b.data();
                      if (firstPass) {
                          stage.measureInput(ctx, desc, spectrum.data(), x, x, y);
                          std::swap(x, y);
                      }
                      if (secondPass) {
                          stage.process(ctx, scratch.data(), desc, spectrum.data(), x, x, y);
                          std::swap(x, y);
                      }
                      for (int t = 0; t < n; ++t) {
                          planes[t] = x[2 * t];
                          planes[kPlaneStride + t] = x[2 * t + 1];
                      }
                      if (afterBlock) afterBlock();
                  });
    }

    AgcMultiband stage;
    StageBench bench;
    std::vector<float> a = std::vector<float>(20000), b = std::vector<float>(20000);
    std::vector<float> spectrum = std::vector<float>(20000), scratch = std::vector<float>(40000);
};

// Sines well inside the band, from the bass to the treble.
Planar richSignal(int frames, double scale = 1.0) {
    Planar x(frames);
    for (int c = 0; c < 2; ++c) {
        for (double hz : {60.0, 180.0, 420.0, 1500.0, 4800.0, 9000.0}) {
            std::vector<float> t(frames);
            testing::fill_sine(t.data(), frames, scale * (c == 0 ? 3000.0 : 2000.0), hz * (1.0 + 0.01 * c),
                               kRate, hz);
            for (int i = 0; i < frames; ++i) x.ch(c)[i] += t[i];
        }
    }
    return x;
}

Planar reconstruction(const Planar& in) {
    StageBench bench(12, 2048, kRate);
    Planar out(in.frames);
    bench.run(in.data.data(), out.data.data(), in.frames, [](StageContext&, BlockDesc&, float*, int) {});
    return out;
}

void quiet(AgcMultibandSettings& s) {
    s.init();
    s.louderVoices = 0.0f;
}

TEST(AgcMultiband, RatioOneReturnsTheInputInEveryBandCount) {
    ASSERT_TRUE(init_fft());
    for (int bands : {1, 2, 3}) {
        AgcMultibandSettings s;
        quiet(s);
        s.bands = bands;
        s.ratio = 1.0f;
        s.target = 2000.0f;  // far below the signal: the plain kernel would cut it
        Passes p(s);
        const Planar in = richSignal(4096 + 16 * 2048);
        Planar out(in.frames);
        p.run(in, out, false, true);
        const Planar ref = reconstruction(in);
        EXPECT_LT(testing::max_difference(out.data.data(), ref.data.data(), 4096, 2 * in.frames - 4096),
                  1e-4 * 15000.0)
            << bands << " bands";
    }
}

// Steady tones at 100 Hz, 1 kHz and 6 kHz settle where the band levels
// meet: band 1 brings the whole signal to 1.2 x the target (no gain above
// unity), band 2 never goes below band 1, and band 3 holds the 6 kHz tone
// to its share of the target.  The band count changes only the very highs,
// and the sample rate nothing.
TEST(AgcMultiband, SteadyTonesSettleAtTheBandTargetsInEveryBandCountAndRate) {
    ASSERT_TRUE(init_fft());
    struct Case {
        float rate;
        int bands;
        double inputDb;  // RMS of the mix relative to 32768
    };
    const Case cases[] = {
        {44100.0f, 1, -20.0}, {44100.0f, 1, 0.0},   {48000.0f, 2, -10.0},
        {48000.0f, 2, 0.0},   {48000.0f, 3, -20.0}, {48000.0f, 3, -10.0},
        {48000.0f, 3, 0.0},   {96000.0f, 3, -10.0}, {96000.0f, 3, 0.0},
    };
    const double tones[3] = {100.0, 1000.0, 6000.0};
    const float target = 35000.0f;
    for (const Case& k : cases) {
        const int frames = static_cast<int>(k.rate * 12.0f);
        // Equal tones; each is 1/sqrt(3) of the mix's RMS.
        const double amplitude = 32768.0 * std::pow(10.0, k.inputDb / 20.0) * std::sqrt(2.0 / 3.0);
        Planar in(frames), out(frames), veryHigh(frames);
        std::vector<float> t(frames);
        for (int c = 0; c < 2; ++c)
            for (double hz : tones) {
                testing::fill_sine(t.data(), frames, amplitude, hz, k.rate, hz);
                for (int i = 0; i < frames; ++i) in.ch(c)[i] += t[i];
                if (hz == 6000.0) std::copy(t.begin(), t.end(), veryHigh.ch(c));
            }
        AgcMultibandSettings s;
        quiet(s);
        s.target = target;
        s.bands = k.bands;
        s.upSpeed = {0.0f, 2e-4f, 2e-4f};
        s.downSpeed = {0.0f, 0.01f, 0.01f};
        Passes p(s, 2048, k.rate);
        p.run(in, out, false, true);

        const double T = 1.2 * target;
        const int blocks = (frames - 2 * p.bench.length()) / p.bench.hop() - 4;
        const double whole = testing::measuredLevel(p.bench, in.ch(0), 4, blocks);
        const double high = testing::measuredLevel(p.bench, veryHigh.ch(0), 4, blocks);
        const double g1 = std::min(1.0, T / whole);
        const double g3 = k.bands == 3 ? std::min(g1, T * s.veryHighsTarget / high) : g1;
        const int from = frames - static_cast<int>(k.rate * 4.0f), to = frames - static_cast<int>(k.rate);
        for (double hz : tones) {
            const double gain = testing::measure_tone(out.ch(0), from, to, hz, k.rate).amplitude /
                                testing::measure_tone(in.ch(0), from, to, hz, k.rate).amplitude;
            EXPECT_NEAR(testing::db(gain), testing::db(hz == 6000.0 ? g3 : g1), 0.2)
                << k.rate << " Hz, " << k.bands << " bands, " << k.inputDb << " dB, tone " << hz;
        }
    }
}

TEST(AgcMultiband, BandTwoStaysBetweenBandOneAndItsCeilingInEveryRow) {
    ASSERT_TRUE(init_fft());
    AgcMultibandSettings s;
    quiet(s);
    s.bands = 2;
    s.bassLock = 0.0f;
    s.blockSize = 512;
    s.highsCeiling = 2.0f;
    s.target = 6000.0f;
    Passes p(s);
    Planar in = richSignal(4096 + 30 * 2048, 2.0);
    for (int t = in.frames / 3; t < in.frames; ++t)  // the treble falls 20 dB
        for (int c = 0; c < 2; ++c) in.ch(c)[t] = 0.55f * in.ch(c)[t];
    Planar out(in.frames);
    int checked = 0;
    p.run(in, out, false, true, [&] {
        const Agc& b1 = *p.stage.bandAgc1;
        const Agc& b2 = *p.stage.bandAgc2;
        for (int r = 0; r < 15; ++r) {
            const Agc::Row& one = b1.rows[r];
            const Agc::Row& two = b2.rows[r];
            EXPECT_GE(two.mainGain.l, one.mainGain.l);
            EXPECT_GE(two.mainGain.r, one.mainGain.r);
            EXPECT_LE(two.mainGain.l, one.mainOrPrev.l * s.highsCeiling * (1 + 1e-6));
            EXPECT_LE(two.mainGain.r, one.mainOrPrev.r * s.highsCeiling * (1 + 1e-6));
            EXPECT_GE(two.fastGain.l, one.fastGain.l);
            EXPECT_LE(two.fastGain.r, one.fastOrPrev.r * s.highsCeiling * (1 + 1e-6));
            ++checked;
        }
    });
    EXPECT_GT(checked, 100);
}

TEST(AgcMultiband, PowerBandsOffCopyAndDifferenceGivesSilence) {
    ASSERT_TRUE(init_fft());
    for (bool difference : {false, true}) {
        AgcMultibandSettings s;
        quiet(s);
        s.separateDifference = difference;
        Passes p(s);
        const Planar in = richSignal(4096 + 6 * 2048);
        Planar out(in.frames);
        p.run(in, out, true, false);
        const Planar ref = reconstruction(in);
        if (difference) {
            for (float v : out.data) ASSERT_EQ(v, 0.0f);
        } else {
            EXPECT_EQ(out.data, ref.data);
        }
    }
}

// With the power bands at work "Difference" leaves only what they add: the
// full output less the input.
TEST(AgcMultiband, DifferenceIsTheOutputLessTheInputWithThePowerBandsOn) {
    ASSERT_TRUE(init_fft());
    auto run = [](bool difference) {
        AgcMultibandSettings s;
        quiet(s);
        s.powerBass = s.powerHighs = true;
        s.highsFrequency = 3000.0f;
        s.target = 8000.0f;
        s.separateDifference = difference;
        Passes p(s);
        const Planar in = richSignal(4096 + 10 * 2048);
        Planar out(in.frames);
        p.run(in, out, true, false);
        return out;
    };
    const Planar in = richSignal(4096 + 10 * 2048);
    const Planar whole = run(false), added = run(true);
    const Planar ref = reconstruction(in);
    double largest = 0.0;
    for (size_t i = 0; i < whole.data.size(); ++i) {
        EXPECT_NEAR(added.data[i], whole.data[i] - ref.data[i], 0.02) << i;
        largest = testing::worse_of(largest, std::fabs(static_cast<double>(added.data[i])));
    }
    EXPECT_GT(largest, 100.0);  // the bands did add something
}

// 60 Hz at 3000 and 2 kHz at 6000 on both channels, nine blocks long.
Planar bassAndMids() {
    Planar in(4096 * 9);
    for (int c = 0; c < 2; ++c) {
        std::vector<float> t(in.frames);
        for (auto [amp, hz] : {std::pair{3000.0, 60.0}, std::pair{6000.0, 2000.0}}) {
            testing::fill_sine(t.data(), in.frames, amp, hz, kRate);
            for (int i = 0; i < in.frames; ++i) in.ch(c)[i] += t[i];
        }
    }
    return in;
}

// The extra bass is held at 1 (nothing added) by an offset above any gain
// ratio, and by a release of 0, whose factor 1 never lets it rise (the
// highs' settings, which would let it rise, are not its own).
TEST(AgcMultiband, OffsetAndReleaseOfTheExtraBassHoldItAtOne) {
    ASSERT_TRUE(init_fft());
    struct Case {
        float offset, release;
    };
    for (const Case k : {Case{100.0f, 10.0f}, Case{0.32f, 0.0f}}) {
        AgcMultibandSettings s;
        quiet(s);
        s.powerBass = true;
        s.separateDifference = true;
        s.target = 8000.0f;
        s.bassOffset = k.offset;
        s.bassRelease = k.release;
        s.highsOffset = 0.32f;
        s.highsRelease = 10.0f;
        Passes p(s);
        const Planar in = bassAndMids();
        Planar out(in.frames);
        p.run(in, out, true, false);
        for (float v : out.data) ASSERT_EQ(v, 0.0f) << k.offset << " " << k.release;
        EXPECT_EQ(p.stage.extraGain[0].load(), 1.0f);
    }
}

// Built from the description of the curve alone: the corner bin rounded,
// the per-bin ratio, the exponents gh / (gh - j + 1) from the corner down.
std::vector<double> highsCurve(double hz, double slopeDb, int N, double fs, bool half) {
    const int gh = static_cast<int>(hz * N / fs + 0.5);
    const double r = std::pow(1.0 / std::max(1.0, std::pow(10.0, 0.05 * slopeDb)), 1.0 / std::max(gh, 1));
    const double q = half ? std::sqrt(r) : r;
    std::vector<double> c(std::max(N / 2, gh) + 1, 1.0);
    double v = 1.0;
    for (int j = 0; j <= gh; ++j) {
        v *= std::pow(q, static_cast<double>(gh) / (gh - j + 1));
        c[gh - j] = v;
    }
    return c;
}

TEST(AgcMultiband, PowerBandsBuildTheirCurvesAndKeepTheExtraGainsInRange) {
    ASSERT_TRUE(init_fft());
    for (float maxExtra : {2.0f, 0.5f}) {
        AgcMultibandSettings s;
        quiet(s);
        s.powerBass = s.powerHighs = true;
        s.highsFrequency = 3000.0f;
        s.highsSlope = 9.0f;
        s.maxExtraBass = maxExtra;
        s.maxExtraHighs = maxExtra * 2.0f;
        s.target = 8000.0f;
        Passes p(s);
        Planar in = richSignal(4096 + 20 * 2048);
        Planar out(in.frames);
        float lowest = 10.0f, highest = 0.0f;
        p.run(in, out, true, false, [&] {
            for (int k = 0; k < 4; ++k) {
                lowest = std::min(lowest, p.stage.extraGain[k].load());
                highest = std::max(highest, p.stage.extraGain[k].load());
            }
        });
        const std::vector<double> measure = highsCurve(3000.0, 9.0, 4096, kRate, true);
        const std::vector<double> output = highsCurve(3000.0, 9.0, 4096, kRate, false);
        for (int k = 0; k <= 2048; ++k) {
            ASSERT_NEAR(p.stage.measureHighsCurve[k], measure[k], 1e-6) << k;
            ASSERT_NEAR(p.stage.outputHighsCurve[k], output[k], 1e-6) << k;
        }
        EXPECT_GE(lowest, 1.0f);
        EXPECT_LE(highest, std::max(1.0f, maxExtra * 2.0f));
        for (float v : out.data) ASSERT_TRUE(std::isfinite(v));
    }
}

// A corner at or above half the rate (a high "Highs frequency" at a low
// chain rate) lies beyond the spectrum: every bin below it keeps the curve
// of that corner, so corners there still differ.
TEST(AgcMultiband, HighsCornerBeyondTheSpectrumKeepsItsCurve) {
    ASSERT_TRUE(init_fft());
    struct Case {
        float rate, hz;
    };
    for (const Case c : {Case{32000.0f, 20000.0f}, Case{32000.0f, 17000.0f}, Case{22050.0f, 12000.0f},
                         Case{32000.0f, 15000.0f}}) {
        AgcMultibandSettings s;
        quiet(s);
        s.powerHighs = true;
        s.highsFrequency = c.hz;
        s.highsSlope = 12.0f;
        s.target = 8000.0f;
        Passes p(s, 2048, c.rate);
        const Planar in = richSignal(4096 + 4 * 2048);
        Planar out(in.frames);
        p.run(in, out, true, false);
        const std::vector<double> measure = highsCurve(c.hz, 12.0, 4096, c.rate, true);
        const std::vector<double> output = highsCurve(c.hz, 12.0, 4096, c.rate, false);
        // Bins 0 .. N/2 - 1 are weighted; the Nyquist bin is copied.
        for (int k = 0; k < 2048; ++k) {
            ASSERT_NEAR(p.stage.measureHighsCurve[k], measure[static_cast<size_t>(k)], 1e-6)
                << c.rate << " Hz rate, corner " << c.hz << ", bin " << k;
            ASSERT_NEAR(p.stage.outputHighsCurve[k], output[static_cast<size_t>(k)], 1e-6)
                << c.rate << " Hz rate, corner " << c.hz << ", bin " << k;
        }
        for (float v : out.data) ASSERT_TRUE(std::isfinite(v));
    }
}

// The extra bass gain builds up over blocks whether or not they overlap:
// without overlap the next block starts after the last sample.
TEST(AgcMultiband, ExtraGainsCarryOverToTheNextBlockWithAndWithoutOverlap) {
    ASSERT_TRUE(init_fft());
    for (int overlap : {2048, 0}) {
        AgcMultibandSettings s;
        quiet(s);
        s.powerBass = true;
        s.target = 8000.0f;
        Passes p(s, overlap);
        const Planar in = bassAndMids();
        Planar out(in.frames);
        int blocks = 0;
        float gain = 0.0f;
        p.run(in, out, true, false, [&] {
            if (++blocks == 8) gain = p.stage.extraGain[0].load();
        });
        EXPECT_GT(gain, 1.15f) << "overlap " << overlap;
    }
}

// An up speed below 0 (out of range, from a file) drives the extra gains
// as 0 does, which leaves their release speed-up at none.
TEST(AgcMultiband, UpSpeedBelowZeroActsAsZeroForTheExtraGains) {
    ASSERT_TRUE(init_fft());
    auto run = [](float up) {
        AgcMultibandSettings s;
        quiet(s);
        s.powerBass = s.powerHighs = true;
        s.highsFrequency = 3000.0f;
        s.target = 8000.0f;
        s.upSpeed[1] = up;
        Passes p(s);
        const Planar in = richSignal(4096 + 12 * 2048);
        Planar out(in.frames);
        float lowest = 10.0f;
        p.run(in, out, true, false, [&] {
            for (int k = 0; k < 4; ++k) lowest = std::min(lowest, p.stage.extraGain[k].load());
        });
        return std::make_pair(out, lowest);
    };
    const auto [ref, refLowest] = run(0.0f);
    EXPECT_GE(refLowest, 1.0f);
    for (float up : {-1e-5f, -4e-4f, -1.0f}) {
        const auto [out, lowest] = run(up);
        EXPECT_GE(lowest, 1.0f) << "up " << up;
        EXPECT_EQ(out.data, ref.data) << "up " << up;
    }
}

TEST(AgcMultiband, MonoInputGivesEqualChannels) {
    ASSERT_TRUE(init_fft());
    for (int bands : {1, 2, 3}) {
        AgcMultibandSettings s;
        quiet(s);
        s.bands = bands;
        s.powerBass = s.powerHighs = true;
        s.target = 4000.0f;
        Passes p(s);
        Planar in = richSignal(4096 + 10 * 2048);
        std::copy(in.ch(0), in.ch(0) + in.frames, in.ch(1));
        Planar out(in.frames);
        p.run(in, out, true, true);
        // The crossovers transform the interleaved pairs at double length:
        // even and odd samples round differently, by up to 4e-6 of full scale.
        EXPECT_LT(testing::max_difference(out.ch(0), out.ch(1), 0, in.frames),
                  (bands == 1 ? 1e-6 : 4e-6) * 32768)
            << bands;
    }
}

// The band AGC's gate reads the level after the drive and the pre-amp:
// its level follows the drive, and the pre-amp only with "before pre-amp".
// Below the gate the release slows with the gating level.
TEST(AgcMultiband, TheGateLevelFollowsTheDriveAndThePreAmpBeforeIt) {
    ASSERT_TRUE(init_fft());
    const int hop = 2048, loud = 20 * hop, frames = 4096 + 60 * hop;
    Planar in = richSignal(frames);
    for (int c = 0; c < 2; ++c)
        for (int t = loud; t < frames; ++t) in.ch(c)[t] *= 0.01f;  // 40 dB down, below every gate
    struct Case {
        float gate, drive, preAmp;
        bool beforePreAmp;
    };
    auto run = [&](const Case& k) {
        AgcMultibandSettings s;
        quiet(s);
        s.target = 4000.0f;
        s.upSpeed[1] = 5e-5f;
        s.gate = k.gate;
        s.drive = k.drive;
        s.gateBeforePreAmp = k.beforePreAmp;
        Passes p(s);
        p.stage.preAmp = k.preAmp;
        Planar out(in.frames);
        p.run(in, out, false, true);
        return out;
    };
    const Planar gated = run({4000.0f, 1.0f, 1.0f, false});
    const Case same[] = {
        {2000.0f, 2.0f, 1.0f, false}, {1000.0f, 1.0f, 4.0f, true}, {4000.0f, 1.0f, 4.0f, false}};
    for (const Case& k : same)
        EXPECT_EQ(run(k).data, gated.data) << k.gate << " x " << k.drive << ", pre-amp " << k.preAmp;
    // Over the quiet stretch, once the step has passed, the gain rises at a
    // speed that falls with the gating level; without a gate it is back at
    // unity well before the end.
    auto gain = [&](const Planar& out, int from) {
        return testing::db(testing::measure_tone(out.ch(0), from, from + 4 * hop, 1500.0, kRate).amplitude /
                           testing::measure_tone(in.ch(0), from, from + 4 * hop, 1500.0, kRate).amplitude);
    };
    const int early = loud + 6 * hop, late = frames - 6 * hop;
    const Planar faster = run({1000.0f, 1.0f, 1.0f, false}), open = run({0.0f, 1.0f, 1.0f, false});
    const double slowRise = gain(gated, late) - gain(gated, early);
    const double fasterRise = gain(faster, late) - gain(faster, early);
    EXPECT_GT(slowRise, 0.05);
    EXPECT_GT(fasterRise, 3.0 * slowRise);
    EXPECT_LT(gain(faster, late), -1.0);
    EXPECT_NEAR(gain(open, late), 0.0, 0.1);
}

TEST(AgcMultiband, FaultySettingsAndSignalsGiveFiniteOutputWithoutAllocating) {
    ASSERT_TRUE(init_fft());
    struct Case {
        const char* name;
        std::function<void(AgcMultibandSettings&)> edit;
        double scale;  // 0: silence, negative: full-scale square
    };
    const Case cases[] = {
        {"corners 0 Hz", [](AgcMultibandSettings& s) { s.bassFrequency = s.highsFrequency = 0.0f; }, 1.0},
        {"corners -50 Hz", [](AgcMultibandSettings& s) { s.bassFrequency = s.highsFrequency = -50.0f; }, 1.0},
        {"corners 1 MHz", [](AgcMultibandSettings& s) { s.bassFrequency = s.highsFrequency = 1e6f; }, 1.0},
        {"relative levels 0", [](AgcMultibandSettings& s) { s.highsTarget = s.veryHighsTarget = 0.0f; }, 1.0},
        {"block size 300", [](AgcMultibandSettings& s) { s.blockSize = 300; }, 1.0},
        {"block size 65536", [](AgcMultibandSettings& s) { s.blockSize = 65536; }, 1.0},
        {"silence", [](AgcMultibandSettings&) {}, 0.0},
        {"full-scale square", [](AgcMultibandSettings& s) { s.blockSize = 512; }, -1.0},
    };
    for (const Case& k : cases) {
        AgcMultibandSettings s;
        quiet(s);
        s.bands = 3;
        s.powerBass = s.powerHighs = true;
        k.edit(s);
        Passes p(s);
        Planar in(4096 + 8 * 2048);
        if (k.scale > 0)
            in = richSignal(in.frames);
        else if (k.scale < 0)
            for (int t = 0; t < in.frames; ++t)
                in.ch(0)[t] = in.ch(1)[t] = (t / 40) % 2 ? 32767.0f : -32768.0f;
        Planar out(in.frames);
        int64_t allocations = 0;
        p.bench.run(in.data.data(), out.data.data(), in.frames,
                    [&](StageContext& ctx, BlockDesc& desc, float* planes, int) {
                        for (int t = 0; t < desc.length; ++t) {
                            p.a[2 * t] = planes[t];
                            p.a[2 * t + 1] = planes[kPlaneStride + t];
                        }
                        testing::AllocationScope scope;
                        p.stage.measureInput(ctx, desc, p.spectrum.data(), p.a.data(), p.a.data(),
                                             p.b.data());
                        p.stage.process(ctx, p.scratch.data(), desc, p.spectrum.data(), p.b.data(),
                                        p.b.data(), p.a.data());
                        allocations += scope.count();
                        for (int t = 0; t < desc.length; ++t) {
                            planes[t] = p.a[2 * t];
                            planes[kPlaneStride + t] = p.a[2 * t + 1];
                        }
                    });
        EXPECT_EQ(allocations, 0) << k.name;
        for (float v : out.data) ASSERT_TRUE(std::isfinite(v)) << k.name;
    }
}

// Loud bass and quiet highs: band 1 cuts the bass to the target, and band 2,
// whose own target lies above unity gain for the highs, rises to its ceiling
// above band 1 (the highs ceiling times band 1's gain), not beyond.
TEST(AgcMultiband, BandTwoRisesToItsCeilingAboveBandOne) {
    ASSERT_TRUE(init_fft());
    const float target = 10000.0f;
    for (float ceiling : {1.5f, 1.0f}) {
        const int frames = static_cast<int>(kRate * 12.0f);
        Planar in(frames), out(frames);
        std::vector<float> t(frames);
        for (int c = 0; c < 2; ++c)
            for (auto [amp, hz] : {std::pair{12000.0, 100.0}, std::pair{500.0, 3000.0}}) {
                testing::fill_sine(t.data(), frames, amp, hz, kRate, hz);
                for (int i = 0; i < frames; ++i) in.ch(c)[i] += t[i];
            }
        AgcMultibandSettings s;
        quiet(s);
        s.target = target;
        s.bands = 2;
        s.bassLock = 0.0f;
        s.highsCeiling = ceiling;
        s.upSpeed = {0.0f, 2e-4f, 2e-4f};
        s.downSpeed = {0.0f, 0.01f, 0.01f};
        Passes p(s);
        p.run(in, out, false, true);
        const int blocks = (frames - 2 * p.bench.length()) / p.bench.hop() - 4;
        const double whole = testing::measuredLevel(p.bench, in.ch(0), 4, blocks);
        const double g1 = std::min(1.0, 1.2 * target / whole);
        const int from = frames - static_cast<int>(kRate * 4.0f), to = frames - static_cast<int>(kRate);
        for (double hz : {100.0, 3000.0}) {
            const double gain = testing::measure_tone(out.ch(0), from, to, hz, kRate).amplitude /
                                testing::measure_tone(in.ch(0), from, to, hz, kRate).amplitude;
            EXPECT_NEAR(testing::db(gain), testing::db(hz == 100.0 ? g1 : g1 * ceiling), 0.2)
                << "ceiling " << ceiling << ", tone " << hz;
        }
    }
}

// "Power Bass" adds its extra gain through the output bass curve: flat up to
// the corner, then falling by the slope per octave.  With "Difference" on
// only the added bass remains: a tone an octave above the corner comes out
// the slope below one well under the corner (relative to their inputs).
TEST(AgcMultiband, TheAddedBassFallsByTheSlopeAnOctaveAboveTheCorner) {
    ASSERT_TRUE(init_fft());
    for (float slope : {6.0f, 12.0f}) {
        AgcMultibandSettings s;
        quiet(s);
        s.powerBass = true;
        s.separateDifference = true;
        s.bassFrequency = 100.0f;
        s.bassSlope = slope;
        s.target = 8000.0f;
        Passes p(s);
        const int frames = 4096 * 12;
        Planar in(frames);
        for (int c = 0; c < 2; ++c) {
            std::vector<float> t(frames);
            for (auto [amp, hz] :
                 {std::pair{2000.0, 50.0}, std::pair{2000.0, 200.0}, std::pair{6000.0, 2000.0}}) {
                testing::fill_sine(t.data(), frames, amp, hz, kRate);
                for (int i = 0; i < frames; ++i) in.ch(c)[i] += t[i];
            }
        }
        Planar out(frames);
        p.run(in, out, true, false);
        const int from = frames / 2, to = frames - 8192;
        const double low = testing::measure_tone(out.ch(0), from, to, 50.0, kRate).amplitude;
        const double high = testing::measure_tone(out.ch(0), from, to, 200.0, kRate).amplitude;
        EXPECT_GT(low, 200.0) << slope;  // bass was added
        EXPECT_NEAR(testing::db(high / low), -slope, 0.3) << slope;
    }
}

// Band 3 runs at its own speeds (index 2): with its down speed 0 only the
// peak limits turn the very highs down, well under 0.01's cut, while the
// lower bands keep theirs.
TEST(AgcMultiband, BandThreeTakesItsOwnDownSpeed) {
    ASSERT_TRUE(init_fft());
    const double tones[3] = {100.0, 1000.0, 6000.0};
    double gain[2][3];
    const float down[2] = {0.01f, 0.0f};
    for (int k = 0; k < 2; ++k) {
        const int frames = static_cast<int>(kRate * 12.0f);
        const double amplitude = 32768.0 * std::pow(10.0, -10.0 / 20.0) * std::sqrt(2.0 / 3.0);
        Planar in(frames), out(frames);
        std::vector<float> t(frames);
        for (int c = 0; c < 2; ++c)
            for (double hz : tones) {
                testing::fill_sine(t.data(), frames, amplitude, hz, kRate, hz);
                for (int i = 0; i < frames; ++i) in.ch(c)[i] += t[i];
            }
        AgcMultibandSettings s;
        quiet(s);
        s.target = 35000.0f;
        s.bands = 3;
        s.upSpeed = {0.0f, 2e-4f, 2e-4f};
        s.downSpeed = {0.0f, 0.01f, down[k]};
        Passes p(s);
        p.run(in, out, false, true);
        const int from = frames - static_cast<int>(kRate * 4.0f), to = frames - static_cast<int>(kRate);
        for (int j = 0; j < 3; ++j)
            gain[k][j] = testing::db(testing::measure_tone(out.ch(0), from, to, tones[j], kRate).amplitude /
                                     testing::measure_tone(in.ch(0), from, to, tones[j], kRate).amplitude);
    }
    EXPECT_LT(gain[0][2], -1.5);
    EXPECT_GT(gain[1][2], gain[0][2] + 1.0);
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(gain[1][j], gain[0][j], 0.05) << tones[j];
}

}  // namespace
}  // namespace brevant
