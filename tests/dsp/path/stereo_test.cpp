#include "dsp/path/stereo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "engine/stage/sample_pool.h"
#include "tests/dsp/path/path_test_util.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::kPi;
using cd = std::complex<double>;

std::vector<cd> dft(const float* x, int n) {
    std::vector<cd> X(n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k)
        for (int m = 0; m < n; ++m) X[k] += static_cast<double>(x[m]) * std::polar(1.0, -2 * kPi * k * m / n);
    return X;
}

// The lag of the right channel against the left (within +-maxLag) at which
// their cross-correlation over [from, to) peaks.
int peakLag(const float* left, const float* right, int from, int to, int maxLag) {
    int bestLag = maxLag + 1;
    double best = -1e300;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double sum = 0.0;
        for (int t = from; t < to; ++t) sum += static_cast<double>(left[t]) * right[t + lag];
        if (sum > best) {
            best = sum;
            bestLag = lag;
        }
    }
    return bestLag;
}

struct Block {
    std::vector<float> data = std::vector<float>(2 * static_cast<size_t>(kPlaneStride), 0.0f);
    float* ch(int c) { return data.data() + static_cast<size_t>(kPlaneStride) * c; }
};

// Neutral image settings with the image processing active.
StereoSettings neutral() {
    StereoSettings s;
    s.imageEnabled = true;
    s.azimuthActive = 0;
    s.imageActive = 1;
    return s;
}

// One block of order 8 through the stage; the spectra before and after.
struct OneBlock {
    static constexpr int kOrder = 8, kN = 1 << kOrder;
    explicit OneBlock(float rate = 44100.0f) : bench(kOrder, kN / 2, rate) {}
    testing::StageBench bench;
    StereoSettings settings = neutral();
    std::unique_ptr<Stereo> stage = std::make_unique<Stereo>(&settings);
    std::vector<cd> in[2], out[2];
    bool toggle = false;
    bool silentRight = false;

    void run(unsigned seed) {
        Block b;
        for (int c = 0; c < (silentRight ? 1 : 2); ++c) testing::fill_noise(b.ch(c), kN, 10000.0, seed + c);
        for (int c = 0; c < 2; ++c) in[c] = dft(b.ch(c), kN);
        reset_ss(bench.pool());
        stage->process(bench.context(), bench.desc(), b.data.data(), false, toggle, 0);
        for (int c = 0; c < 2; ++c) out[c] = dft(b.ch(c), kN);
    }
};

struct ImageCase {
    const char* name;
    void (*set)(StereoSettings&);
    // Expected output bin of each channel from the input bins (k > 12, up to N/2).
    cd (*expect)(cd l, cd r, int channel);
};

const ImageCase kImageCases[] = {
    {"neutral", [](StereoSettings&) {}, [](cd l, cd r, int c) { return c == 0 ? l : r; }},
    {"mid phase", [](StereoSettings& s) { s.phaseAmplifier = 0.0f; },
     [](cd l, cd r, int c) {
         const cd mid = (l + r) / 2.0;
         return std::polar(std::abs(c == 0 ? l : r), std::arg(mid));
     }},
    {"equal width", [](StereoSettings& s) { s.widthAmplifier = 0.0f; },
     [](cd l, cd r, int c) { return std::polar((std::abs(l) + std::abs(r)) / 2, std::arg(c == 0 ? l : r)); }},
    {"mono", [](StereoSettings& s) { s.monoStereo = -1.0f; },
     [](cd l, cd r, int c) {
         return std::polar(std::min(std::abs(l), std::abs(r)), std::arg(c == 0 ? l : r));
     }},
    {"stereo only", [](StereoSettings& s) { s.monoStereo = 1.0f; },
     [](cd l, cd r, int c) {
         const double m = std::min(std::abs(l), std::abs(r));
         const cd x = c == 0 ? l : r;
         return std::polar(std::abs(x) - m, std::arg(x));
     }},
    {"extra phase shift", [](StereoSettings& s) { s.phaseShift = 0.25f; },
     [](cd l, cd r, int c) { return c == 0 ? l : r * std::polar(1.0, -kPi / 4); }},
};

TEST(StereoImage, EveryModeAgainstThePerBinReference) {
    for (const ImageCase& ic : kImageCases) {
        OneBlock o;
        ic.set(o.settings);
        o.run(7);
        double scale = 0.0;
        for (int c = 0; c < 2; ++c)
            for (const cd& x : o.in[c]) scale = std::max(scale, std::abs(x));
        // The Nyquist bin is real: it takes the real part of the bin's form.
        for (int k = 13; k <= OneBlock::kN / 2; ++k)
            for (int c = 0; c < 2; ++c) {
                cd want = ic.expect(o.in[0][k], o.in[1][k], c);
                if (k == OneBlock::kN / 2) want = want.real();
                ASSERT_LT(std::abs(o.out[c][k] - want), 1e-4 * scale)
                    << ic.name << " bin " << k << " ch " << c;
            }
    }
}

// Width 0 with one channel digital silence: both channels get the mean
// magnitude (half the other's), with the sounding channel's phase.
TEST(StereoImage, EqualWidthCentresAChannelAgainstSilence) {
    OneBlock o;
    o.settings.widthAmplifier = 0.0f;
    o.silentRight = true;
    o.run(5);
    for (int k = 13; k < OneBlock::kN / 2; ++k) {
        const cd want = o.in[0][k] / 2.0;
        for (int c = 0; c < 2; ++c)
            ASSERT_LT(std::abs(o.out[c][k] - want), 1e-3 * std::abs(o.in[0][k]) + 1e-2) << k << " " << c;
    }
}

// Widening (above 1) and then mono or stereo only with one channel digital
// silence: the widening leaves the sounding channel and the silent one at 0;
// with none common to remove, "stereo only" keeps the sounding channel, "mono"
// scales it by 1 + amount.  The silent channel stays silent, and finite.
TEST(StereoImage, WideningThenMonoOrStereoOnlyAgainstASilentChannel) {
    struct Case {
        float width, monoStereo;
    };
    const Case cases[] = {{2.0f, -0.5f}, {2.0f, 0.5f}, {8.0f, -1.0f}, {1.5f, 1.0f}, {8.0f, 0.01f}};
    for (const Case& c : cases)
        for (int silent = 0; silent < 2; ++silent) {
            testing::StageBench bench(OneBlock::kOrder, OneBlock::kN / 2, 44100.0f);
            StereoSettings s = neutral();
            s.widthAmplifier = c.width;
            s.monoStereo = c.monoStereo;
            Stereo stage(&s);
            Block b;
            testing::fill_noise(b.ch(1 - silent), OneBlock::kN, 10000.0, 17);
            const std::vector<cd> in = dft(b.ch(1 - silent), OneBlock::kN);
            bool toggle = false;
            stage.process(bench.context(), bench.desc(), b.data.data(), false, toggle, 0);
            const double gain = c.monoStereo < 0 ? 1.0 + c.monoStereo : 1.0;
            for (int t = 0; t < OneBlock::kN; ++t)
                ASSERT_EQ(b.ch(silent)[t], 0.0f) << "width " << c.width << " mono/stereo " << c.monoStereo
                                                 << " silent " << silent << " sample " << t;
            const std::vector<cd> out = dft(b.ch(1 - silent), OneBlock::kN);
            for (int k = 1; k < OneBlock::kN / 2; ++k)
                ASSERT_LT(std::abs(out[k] - gain * in[k]), 1e-3 * std::abs(in[k]) + 1e-2)
                    << "width " << c.width << " mono/stereo " << c.monoStereo << " silent " << silent
                    << " bin " << k;
        }
}

// The multipath form: phases kept below 3500 Hz, the mid phase above 6000 Hz,
// also for a stage that ran at another rate before (its table follows).
TEST(StereoImage, MultipathKeepsLowPhasesAndGivesHighBinsTheMidPhase) {
    for (const bool rateChanged : {false, true}) {
        OneBlock o(rateChanged ? 22050.0f : 44100.0f);
        o.settings.phaseAmplifier = 0.0f;
        o.settings.fullPhaseBelow = 3500.0f;
        o.settings.noPhaseAbove = 6000.0f;
        if (rateChanged) {
            OneBlock before;
            before.settings = o.settings;
            before.run(3);
            o.stage = std::move(before.stage);
            o.stage->settings = &o.settings;
        }
        o.run(13);
        const double binHz = (rateChanged ? 22050.0 : 44100.0) / OneBlock::kN;
        for (int k = 13; k < OneBlock::kN / 2; ++k) {
            const double hz = k * binHz;
            if (hz > 3500.0 - binHz && hz < 6000.0 + binHz) continue;
            const cd mid = (o.in[0][k] + o.in[1][k]) / 2.0;
            for (int c = 0; c < 2; ++c) {
                const double want = hz < 3500.0 ? std::arg(o.in[c][k]) : std::arg(mid);
                EXPECT_LT(std::abs(std::remainder(std::arg(o.out[c][k]) - want, 2 * kPi)), 1e-3)
                    << k << " " << c << " rate changed " << rateChanged;
                EXPECT_NEAR(std::abs(o.out[c][k]), std::abs(o.in[c][k]), 1e-3 * std::abs(o.in[c][k]) + 1e-2);
            }
        }
    }
}

TEST(StereoImage, CenterBassGivesTheLowBinsTheMidPhase) {
    OneBlock o;
    o.settings.centerBass = true;
    o.settings.phaseAmplifier = 1.5f;
    o.run(11);
    // 200 Hz at 44.1 kHz and 256 points is bin 1: at least bins up to 6.
    for (int k = 1; k <= 6; ++k) {
        const cd mid = (o.in[0][k] + o.in[1][k]) / 2.0;
        for (int c = 0; c < 2; ++c) {
            const double d = std::remainder(std::arg(o.out[c][k]) - std::arg(mid), 2 * kPi);
            EXPECT_LT(std::abs(d), 1e-3) << k;
        }
    }
}

// At 4096 points the center-bass ramp spans bins lo = trunc(200 N / fs) to
// hi = trunc(400 N / fs): bins up to lo take the mid phase, the amplified
// phase comes back linearly up to hi.  Reference: the per-bin blend towards
// the mid, each channel keeping its magnitude.
TEST(StereoImage, CenterBassRampsBackBetween200And400HzAtLongBlocks) {
    constexpr int kOrder = 12, N = 1 << kOrder, K = 60;
    const float fs = 44100.0f;
    testing::StageBench bench(kOrder, N / 2, fs);
    StereoSettings settings = neutral();
    settings.centerBass = true;
    settings.phaseAmplifier = 1.5f;
    auto stage = std::make_unique<Stereo>(&settings);
    Block b;
    for (int c = 0; c < 2; ++c) testing::fill_noise(b.ch(c), N, 10000.0, 21 + c);
    auto lowBins = [&](const float* x) {
        std::vector<cd> X(K + 1);
        for (int k = 0; k <= K; ++k)
            for (int m = 0; m < N; ++m)
                X[k] += static_cast<double>(x[m]) * std::polar(1.0, -2 * kPi * k * m / N);
        return X;
    };
    const std::vector<cd> in[2] = {lowBins(b.ch(0)), lowBins(b.ch(1))};
    bool toggle = false;
    reset_ss(bench.pool());
    stage->process(bench.context(), bench.desc(), b.data.data(), false, toggle, 0);
    const std::vector<cd> out[2] = {lowBins(b.ch(0)), lowBins(b.ch(1))};
    const int lo = static_cast<int>(200.0 * N / fs), hi = static_cast<int>(400.0 * N / fs);
    ASSERT_EQ(lo, 18);
    ASSERT_EQ(hi, 37);
    double scale = 0.0;
    for (int c = 0; c < 2; ++c)
        for (const cd& x : in[c]) scale = std::max(scale, std::abs(x));
    for (int k = 1; k <= K; ++k) {
        const double g = k <= lo ? 0.0 : k <= hi ? 1.5 * (k - lo) / (hi - lo + 0.5) : 1.5;
        const cd mid = (in[0][k] + in[1][k]) / 2.0;
        for (int c = 0; c < 2; ++c) {
            const cd x = in[c][k];
            cd want = g * x + (1 - g) * std::abs(x) * mid / std::abs(mid);
            want *= std::abs(x) / std::abs(want);
            ASSERT_LT(std::abs(out[c][k] - want), 1e-4 * scale) << "bin " << k << " ch " << c;
        }
    }
}

// The azimuth correction alone, at twice its default speed.
StereoSettings azimuthOnly() {
    StereoSettings s = neutral();
    s.imageActive = 0;
    s.azimuthEnabled = true;
    s.azimuthActive = 1;
    s.azimuthSpeed = 2.0f;
    return s;
}

// Right = left delayed 3 samples, noise, 44.1 kHz, blocks of 4096.
TEST(StereoAzimuth, DelayIsDetectedAndTurnedBackWithinItsSteps) {
    const int e = 12, L = 1 << e;
    const float fs = 44100.0f;
    testing::StageBench bench(e, L / 2, fs);
    StereoSettings s = azimuthOnly();
    auto st = std::make_unique<Stereo>(&s);
    const int frames = 40 * L;
    testing::Planar in(frames), out(frames);
    testing::fill_noise(in.ch(0), frames, 8000.0, 3);
    for (int t = 0; t < frames; ++t) in.ch(1)[t] = t >= 3 ? in.ch(0)[t - 3] : 0.0f;
    const double binHz = fs / L;
    const double limit = s.azimuthLimit * binHz / 47600.0;
    const double maxStep = s.azimuthSpeed * binHz / 47600.0;
    const double decay = 1.0 - std::ldexp(1.0, -21) * L * s.azimuthSpeed;
    std::vector<double> applied;
    bool toggle = false;
    int detections = 0;
    bench.run(in.data.data(), out.data.data(), frames, [&](StageContext& c, BlockDesc& d, float* p, int) {
        st->process(c, d, p, false, toggle, 0);
        if (st->detected_valid) {
            ++detections;
            EXPECT_NEAR(st->detected_slope * L / (2 * kPi), 3.0, 0.25);
        }
        EXPECT_EQ(st->applied_history[0].load(), st->applied_slope);
        applied.push_back(st->applied_slope);
    });
    EXPECT_GT(detections, static_cast<int>(applied.size()) - 2);
    double prev = 0.0;
    for (double a : applied) {
        EXPECT_LE(std::abs(a - decay * prev), maxStep * (1 + 1e-3) + 1e-9);
        EXPECT_LE(std::abs(a), limit * (1 + 1e-6));
        prev = a;
    }
    EXPECT_NEAR(applied.back() * L / (2 * kPi), 3.0, 0.25);
    // After convergence the channels line up: the cross-correlation peaks at lag 0.
    const int from = frames / 2, to = frames - L;
    EXPECT_EQ(peakLag(out.ch(0), out.ch(1), from, to, 6), 0);
}

// Either channel late: the correction turns the delay back, and beyond the
// limit (9.63 samples at 48 kHz) it stops at the limit, on both sides.
TEST(StereoAzimuth, EitherChannelLateIsCorrectedUpToTheLimit) {
    const int e = 12, L = 1 << e;
    const float fs = 48000.0f;
    for (int delay : {5, -5, 11, -11}) {
        SCOPED_TRACE(delay);
        testing::StageBench bench(e, L / 2, fs);
        StereoSettings s = azimuthOnly();
        auto st = std::make_unique<Stereo>(&s);
        const double limit = s.azimuthLimit * fs / (47600.0 * 2 * kPi);  // in samples
        const int frames = 40 * L;
        testing::Planar in(frames), out(frames);
        const int late = delay > 0 ? 1 : 0, d = std::abs(delay);
        testing::fill_noise(in.ch(1 - late), frames, 8000.0, 3);
        for (int t = 0; t < frames; ++t) in.ch(late)[t] = t >= d ? in.ch(1 - late)[t - d] : 0.0f;
        bool toggle = false;
        bench.run(in.data.data(), out.data.data(), frames, [&](StageContext& c, BlockDesc& b, float* p, int) {
            st->process(c, b, p, false, toggle, 0);
        });
        const double applied = st->applied_slope * L / (2 * kPi);
        EXPECT_NEAR(applied, std::clamp(static_cast<double>(delay), -limit, limit), 0.25);
    }
}

// Channels in step (one a scaled copy of the other): at every rate, block
// length and level (down to the chain's noise floor, where the product of
// the two spectra is far below the phase's threshold) the correction finds
// no slope and leaves them in step.
TEST(StereoAzimuth, ChannelsInStepStayInStepAtEveryRate) {
    struct Case {
        float fs;
        int e;
        double level;
    };
    const Case cases[] = {{22050.0f, 12, 8000.0}, {32000.0f, 12, 8000.0}, {44100.0f, 12, 8000.0},
                          {48000.0f, 12, 8000.0}, {50000.0f, 12, 8000.0}, {48000.0f, 12, 1e-8},
                          {48000.0f, 9, 1e-8},    {44100.0f, 12, 1e-6}};
    for (const Case& row : cases) {
        const float fs = row.fs;
        const int e = row.e, L = 1 << e;
        SCOPED_TRACE(::testing::Message() << fs << " Hz, " << L << " points, level " << row.level);
        testing::StageBench bench(e, L / 2, fs);
        StereoSettings s = azimuthOnly();
        auto st = std::make_unique<Stereo>(&s);
        const int frames = 30 * L;
        testing::Planar in(frames), out(frames);
        testing::fill_noise(in.ch(0), frames, row.level, 5);
        for (int t = 0; t < frames; ++t) in.ch(1)[t] = 0.45f * in.ch(0)[t];
        bool toggle = false;
        double largest = 0.0;
        bench.run(in.data.data(), out.data.data(), frames, [&](StageContext& c, BlockDesc& d, float* p, int) {
            st->process(c, d, p, false, toggle, 0);
            largest =
                testing::worse_of(largest, std::abs(static_cast<double>(st->applied_slope)) * L / (2 * kPi));
        });
        EXPECT_LT(largest, 0.01);  // samples of delay between the channels
        // Right stays 0.45 x left: the residual lies far below the right channel.
        double res = 0.0, right = 0.0;
        for (int t = frames / 2; t < frames - L; ++t) {
            const double r = out.ch(1)[t], d = r - 0.45 * out.ch(0)[t];
            res += d * d;
            right += r * r;
        }
        EXPECT_LT(10.0 * std::log10(res / right), -50.0);
    }
}

// Full-scale clipped signals at 48 kHz in blocks of 512, where the candidate
// grid reaches one step further below 0 than above: a mono programme stays
// mono (the left channel is not moved off the right), and a right channel
// late by a sample or two is still turned back.
TEST(StereoAzimuth, ClippedMonoStaysMonoAndALateChannelIsTurnedBackAt512) {
    struct Case {
        const char* name;
        bool sine;
        int delay;  // samples the right channel is late
    };
    const Case cases[] = {{"clipped noise", false, 0},
                          {"clipped sine", true, 0},
                          {"right 1 late", false, 1},
                          {"right 2 late", false, 2}};
    const int e = 9, L = 1 << e;
    const float fs = 48000.0f;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        testing::StageBench bench(e, L / 2, fs);
        StereoSettings s = azimuthOnly();
        s.azimuthLimit = 66.0f;
        s.azimuthSpeed = 0.6f;
        auto st = std::make_unique<Stereo>(&s);
        const int frames = 200 * L;
        testing::Planar in(frames), out(frames);
        if (row.sine)
            testing::fill_sine(in.ch(0), frames, 3 * 32767.0, 1000.0, fs);
        else
            testing::fill_noise(in.ch(0), frames, 4 * 32767.0, 3);
        for (int t = 0; t < frames; ++t) in.ch(0)[t] = std::clamp(in.ch(0)[t], -32767.0f, 32767.0f);
        for (int t = 0; t < frames; ++t) in.ch(1)[t] = t >= row.delay ? in.ch(0)[t - row.delay] : 0.0f;
        bool toggle = false;
        bench.run(in.data.data(), out.data.data(), frames, [&](StageContext& c, BlockDesc& d, float* p, int) {
            st->process(c, d, p, false, toggle, 0);
            toggle = !toggle;
        });
        EXPECT_NEAR(st->applied_slope * L / (2 * kPi), row.delay, 0.05);
        const int from = frames / 2, to = frames - L;
        if (row.delay == 0) {
            EXPECT_LE(testing::max_difference(out.ch(0), out.ch(1), from, to), 2.0);
            continue;
        }
        EXPECT_EQ(peakLag(out.ch(0), out.ch(1), from, to, 4), 0);
    }
}

TEST(StereoAzimuth, FewCandidatesOnlyDecayAndLengthChangesRescale) {
    // At 256 points one candidate step spans the whole range: no detection.
    OneBlock o;
    o.settings.imageActive = 0;
    o.settings.azimuthEnabled = true;
    o.settings.azimuthActive = 1;
    o.stage->previous_slope = 0.001f;  // measured at 4096
    o.run(5);
    EXPECT_EQ(o.stage->detected_valid, 0);
    EXPECT_EQ(o.stage->slope_length, 256);
    const double decay = 1.0 - std::ldexp(1.0, -21) * 256 * o.settings.azimuthSpeed;
    const double want = std::pow(decay, 256.0 / 4096.0) * 0.001 * 4096 / 256;
    EXPECT_NEAR(o.stage->applied_slope, want, 1e-7);
    EXPECT_EQ(o.stage->valid_history[0].load(), 0);
    EXPECT_EQ(o.stage->applied_history[1].load(), Stereo::kNoValue);
}

TEST(StereoAzimuth, FuzzedSpectraNeverGiveANonFiniteSlope) {
    const int e = 12, L = 1 << e;
    testing::StageBench bench(e, L / 2, 48000.0f);
    StereoSettings s = neutral();
    s.azimuthEnabled = true;
    s.azimuthActive = 1;
    s.azimuthSpeed = 5.0f;
    auto st = std::make_unique<Stereo>(&s);
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    bool toggle = false;
    for (int round = 0; round < 60; ++round) {
        Block b;
        const int kind = round % 4;
        const double a = std::pow(10.0, 6 * u(rng) + 1);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < L; ++i) {
                double x = a * u(rng);
                if (kind == 1) x = 0.0;                        // silence
                if (kind == 2 && c == 1) x = 0.0;              // one channel zero
                if (kind == 3) x = a * std::sin(0.3 * i + c);  // one tone
                b.ch(c)[i] = static_cast<float>(x);
            }
        reset_ss(bench.pool());
        st->process(bench.context(), bench.desc(), b.data.data(), round % 2 == 0, toggle, round % 3 == 0);
        ASSERT_TRUE(std::isfinite(st->applied_slope)) << round;
        ASSERT_TRUE(std::isfinite(st->previous_slope)) << round;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < L; ++i) ASSERT_TRUE(std::isfinite(b.ch(c)[i])) << round << " " << i;
    }
}

// One term of the azimuth cost, in the vector lanes (bin 0) and in the loop
// after them (bin 8 of 9), against the wrap computed here: the angle's 32-bit
// truncation (0 beyond it) brought into the 16-bit range.
TEST(StereoAzimuth, EachCostTermIsTheSameInTheLanesAndTheLoop) {
    const float scale = 65536.0f / std::numbers::pi_v<float>;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float target : {100000.0f, -3e6f, 2147483392.0f, 2147483520.0f, -2147483520.0f, -2147483648.0f,
                               2147483648.0f, 3e9f, nan}) {
        // A phase whose angle in units is the target (or the float nearest it).
        float d = target / scale;
        for (int step = 0; step < 64 && d * scale != target; ++step)
            d = std::nextafter(d, d * scale < target ? INFINITY : -INFINITY);
        const float a = d * scale;
        double want = 0.0;
        if (a >= -2147483648.0 && a < 2147483648.0) {
            const auto u = static_cast<int64_t>(a);
            want = std::abs(static_cast<int16_t>(static_cast<uint16_t>(u & 0xffff)));
        }
        for (const int at : {0, 8}) {
            SCOPED_TRACE(::testing::Message() << "angle " << a << " at bin " << at);
            float phases[9] = {}, weights[9] = {};
            phases[at] = d;
            weights[at] = 1.0f;
            EXPECT_EQ(wrappedCost(phases, weights, 9, 0.0f), static_cast<float>(want));
        }
    }
}

TEST(StereoImage, NoAllocationInTheBlockEntry) {
    const int e = 12, L = 1 << e;
    testing::StageBench bench(e, L / 2, 48000.0f);
    StereoSettings s = neutral();
    s.azimuthEnabled = true;
    s.azimuthActive = 1;
    s.phaseAmplifier = 0.5f;
    s.widthAmplifier = 1.5f;
    auto st = std::make_unique<Stereo>(&s);
    Block b;
    testing::fill_noise(b.ch(0), L, 1000.0, 1);
    testing::fill_noise(b.ch(1), L, 1000.0, 2);
    bool toggle = false;
    for (bool boost : {false, true}) {
        reset_ss(bench.pool());
        testing::AllocationScope scope;
        st->process(bench.context(), bench.desc(), b.data.data(), boost, toggle, 1);
        EXPECT_EQ(scope.count(), 0);
    }
}

}  // namespace
}  // namespace brevant
