#include "dsp/path/phase_equalizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/fft/fft.h"
#include "tests/dsp/path/path_test_util.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::kPi;
using testing::StageBench;

// Point position of f on the curve's log axis (10 Hz .. 24 kHz over m points).
double point_of(double hz, int m) {
    return std::log(hz / 10.0) * m / std::log(2400.0);
}

// `low` units of delay up to `fromHz`, `high` units from `toHz`, linear on
// the point axis between.
void draw_delay(PhaseEqualizerSettings& s, double fromHz, double low, double toHz, double high) {
    CurveTable& c = s.delayCurve;
    const double a = point_of(fromHz, c.valueCount), b = point_of(toHz, c.valueCount);
    for (int i = 0; i < c.valueCount; ++i)
        c.values[i] = static_cast<float>(i <= a   ? low
                                         : i >= b ? high
                                                  : low + (high - low) * (i - a) / (b - a));
    ++c.changeCounter;
    s.publishDelayCurve();
}

struct EqRun {
    testing::Planar out;
    int latency, taps, published;
};

// `channels`: the most channel planes the object is made for.
EqRun run(const PhaseEqualizerSettings& s, const testing::Planar& in, int e, int V, float fs,
          int channels = ImpulseFIR::kChannels) {
    StageBench bench(e, V, fs);
    auto pe = std::make_unique<PhaseEqualizer>(&s, channels);
    bool toggle = false;
    EqRun r{testing::Planar(in.frames), 0, 0, 0};
    bench.run(in.data.data(), r.out.data.data(), in.frames,
              [&](StageContext& ctx, BlockDesc& desc, float* planes, int ch) {
                  pe->process(ctx, desc, planes, ch, toggle);
              });
    r.latency = pe->latency();
    r.taps = pe->fir().tap_count;
    r.published = pe->publishedDelay();
    return r;
}

// n samples of channel 0's response to an impulse of 10000 at t0.
std::vector<double> response(const EqRun& r, int t0, size_t n) {
    std::vector<double> h(n);
    for (size_t d = 0; d < n; ++d) h[d] = r.out.ch(0)[t0 + d] / 10000.0;
    return h;
}

// Group delay in samples at hz of a response h (sum of n h[n] e^-jwn over
// the sum of h[n] e^-jwn).
double group_delay(const std::vector<double>& h, double hz, double fs) {
    std::complex<double> a = 0, b = 0;
    for (size_t n = 0; n < h.size(); ++n) {
        const std::complex<double> e = std::polar(1.0, -2 * kPi * hz / fs * double(n));
        a += double(n) * h[n] * e;
        b += h[n] * e;
    }
    return (a / b).real();
}

TEST(PhaseEqualizer, FlatCurveIsAPureDelay) {
    ASSERT_TRUE(init_fft());
    const float fs = 48000.0f;
    testing::Planar in(40000);
    testing::fill_noise(in.ch(0), in.frames, 10000.0, 1);
    testing::fill_sine(in.ch(1), in.frames, 10000.0, 440.0, fs);
    for (float amount : {1.0f, 0.0f, 2.0f}) {
        for (bool direct : {false, true}) {
            PhaseEqualizerSettings s;
            s.init();
            s.lookaheadAmount = amount;
            s.directConvolution = direct;
            const EqRun r = run(s, in, 12, 2048, fs);
            const int w = static_cast<int>(16 * amount + 0.5f);
            EXPECT_EQ(r.latency, w);
            EXPECT_EQ(r.taps, 16 + w);
            for (int c = 0; c < 2; ++c) {
                double worst = 0.0;
                for (int t = 4096; t < in.frames - 4096; ++t)
                    worst =
                        testing::worse_of(worst, std::abs(double(r.out.ch(c)[t]) - in.ch(c)[t - (w + 1)]));
                EXPECT_LT(worst, 0.02)
                    << "amount " << amount << (direct ? " direct" : " fft") << " channel " << c;
            }
        }
    }
}

TEST(PhaseEqualizer, MeasuredGroupDelayFollowsTheDrawnCurve) {
    ASSERT_TRUE(init_fft());
    struct Case {
        float fs;
        double fromHz, low, toHz, high;  // the drawn curve
        double lowHz[3], highHz[3];      // where its two plateaus are measured
    };
    const Case cases[] = {
        {48000.0f, 150.0, 2.0, 600.0, 0.0, {30.0, 50.0, 100.0}, {2000.0, 5000.0, 15000.0}},
        {48000.0f, 1000.0, 0.0, 3000.0, 2.0, {100.0, 300.0, 500.0}, {5000.0, 10000.0, 15000.0}},
        {48000.0f, 150.0, 20.0, 600.0, 0.0, {30.0, 50.0, 100.0}, {2000.0, 5000.0, 15000.0}},
        {44100.0f, 150.0, 20.0, 600.0, 0.0, {30.0, 50.0, 100.0}, {2000.0, 5000.0, 15000.0}},
        {44100.0f, 2000.0, 0.0, 4000.0, 5.0, {100.0, 500.0, 1000.0}, {6000.0, 10000.0, 15000.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fs << " Hz: " << c.low << " to " << c.high << " ms");
        PhaseEqualizerSettings s;
        s.init();
        draw_delay(s, c.fromHz, c.low, c.toHz, c.high);
        testing::Planar in(32768);
        const int t0 = 12000;
        in.ch(0)[t0] = 10000.0f;
        in.ch(1)[t0] = -10000.0f;
        const EqRun r = run(s, in, 12, 2048, c.fs);
        const std::vector<double> h = response(r, t0, 6000);
        // A curve value of 1 is 0.99974 ms; the lowest plateau is delayed by
        // the look-ahead plus one sample.
        const double unit = 0.99974e-3 * c.fs;
        const double base = r.latency + 1 - std::min(c.low, c.high) * unit;
        auto expectDelay = [&](double hz, double units) {
            const double want = base + units * unit;
            EXPECT_NEAR(group_delay(h, hz, c.fs), want, 1.0 + 0.02 * std::abs(c.high - c.low) * unit)
                << hz << " Hz";
        };
        for (double hz : c.lowHz) expectDelay(hz, c.low);
        for (double hz : c.highHz) expectDelay(hz, c.high);
        // The magnitude stays flat.
        for (double hz : {50.0, 300.0, 1000.0, 3000.0, 10000.0}) {
            std::complex<double> H = 0;
            for (size_t n = 0; n < h.size(); ++n)
                H += h[n] * std::polar(1.0, -2 * kPi * hz / c.fs * double(n));
            EXPECT_NEAR(std::abs(H), 1.0, 0.06) << hz << " Hz";  // within 0.5 dB
        }
    }
}

// A look-ahead slope above 1 (a settings file may hold one) is 1: the fade
// never reaches past the look-ahead into the response.  A flat curve stays
// a pure delay, the output of slope 1.
// The unfaded response of the design at position n, in double precision: a
// unit impulse at the centre of 16384 points with bin k turned back by pi
// m_k, m_k the running sum of c x curve over bins 1 .. k.
double designed_response(const float* curve, double fs, int n) {
    const int N = PhaseEqualizer::kDesignLength;
    const double c = 237.34177 / (1.94481e9 / fs);
    double m = 0.0, sum = 0.0;
    for (int k = 0; k <= N / 2; ++k) {
        if (k > 0) m += c * curve[k];
        const double phase = 2 * kPi * double(k) * (n - N / 2) / N - kPi * m;
        sum += (k == 0 || k == N / 2 ? 1.0 : 2.0) * std::cos(phase);
    }
    return sum / N;
}

// The kept stretch of a curve from 0 to D units: u = 8192, v = trunc(8192 -
// 0.00125 D fs), a quarter of u - v plus 16 samples of look-ahead w.
struct KeptStretch {
    int u, v, q, w;
};

KeptStretch kept_stretch(double D, double fs, double amount) {
    KeptStretch k;
    k.u = 8192;
    k.v = static_cast<int>(8192.0 - 0.00125 * D * fs);
    k.q = (k.u - k.v) / 4;
    k.w = static_cast<int>((k.q + 16) * amount + 0.5);
    return k;
}

struct SpanCase {
    float fs;
    double fromHz, low, toHz, high;  // the drawn curve, one end at 0 units
    float fade;
};
const SpanCase kSpanCases[] = {{48000.0f, 150.0, 2.0, 600.0, 0.0, 0.5f},
                               {48000.0f, 1000.0, 0.0, 3000.0, 2.0, 0.25f},
                               {44100.0f, 150.0, 5.0, 600.0, 0.0, 1.0f}};

// The frequencies at 0 units leave u + w - 8191 samples late: the look-ahead
// grows by a quarter of the delay span.
TEST(PhaseEqualizer, TheLatencyGrowsByAQuarterOfTheDelaySpan) {
    ASSERT_TRUE(init_fft());
    for (const SpanCase& c : kSpanCases) {
        SCOPED_TRACE(::testing::Message() << c.fs << " Hz: " << c.low << " to " << c.high << " units");
        PhaseEqualizerSettings s;
        s.init();
        draw_delay(s, c.fromHz, c.low, c.toHz, c.high);
        testing::Planar in(32768);
        const int t0 = 12000;
        in.ch(0)[t0] = 10000.0f;
        const EqRun r = run(s, in, 12, 2048, c.fs);
        const std::vector<double> h = response(r, t0, 6000);
        const KeptStretch k = kept_stretch(std::max(c.low, c.high), c.fs, 1.0);
        EXPECT_EQ(r.latency, k.w);
        const double zeroHz = c.low == 0.0 ? 0.5 * c.fromHz : 10000.0;
        EXPECT_NEAR(group_delay(h, zeroHz, c.fs), k.u + k.w - 8191, 1.0);
    }
}

// The kept response is the design's, faded at the kernel's oldest R = (q +
// 16) / 2 taps by (R - k) / R and towards its newest taps by (k + 1) / A,
// A = trunc(0.5 + w x slope), k counted from each fade's outer end.
TEST(PhaseEqualizer, TheKernelIsTheDesignedResponseWithLinearFades) {
    ASSERT_TRUE(init_fft());
    const int N = PhaseEqualizer::kDesignLength;
    for (const SpanCase& c : kSpanCases) {
        SCOPED_TRACE(::testing::Message() << c.fs << " Hz: " << c.low << " to " << c.high << " units");
        PhaseEqualizerSettings s;
        s.init();
        s.fadeFraction = c.fade;
        draw_delay(s, c.fromHz, c.low, c.toHz, c.high);
        PhaseEqualizer pe(&s);
        pe.sampleRate = c.fs;
        pe.design();
        const KeptStretch k = kept_stretch(std::max(c.low, c.high), c.fs, 1.0);
        const int vStart = k.v - (k.q + 16), R = (k.q + 16) / 2;
        const int A = static_cast<int>(0.5 + k.w * double(c.fade)), B = k.u + k.w;
        const int Lk = B - vStart;
        ASSERT_EQ(pe.fir().tap_count, Lk);
        int checked = 0;
        for (int j = 0; j < Lk; ++j) {
            const int at = N - 1 - vStart - j;  // the kernel reads the response backwards
            const int fromStart = at - (N - vStart - R), fromEnd = at - (N - 1 - B);
            double fade = 1.0;
            if (fromStart >= 0 && fromStart < R) fade *= double(R - fromStart) / R;
            if (fromEnd >= 0 && fromEnd < A) fade *= double(fromEnd + 1) / A;
            if (fade == 1.0 && j % 16 != 0) continue;  // the fades whole, the rest sampled
            const double want = fade * designed_response(pe.curve, c.fs, at);
            ++checked;
            ASSERT_NEAR(pe.fir().kernel[j], want, 2e-6) << "tap " << j << " of " << Lk;
        }
        EXPECT_GT(checked, R + A - 1);
    }
}

TEST(PhaseEqualizer, ALookaheadSlopeAboveOneIsOne) {
    ASSERT_TRUE(init_fft());
    const float fs = 48000.0f;
    testing::Planar in(40000);
    testing::fill_noise(in.ch(0), in.frames, 10000.0, 1);
    testing::fill_sine(in.ch(1), in.frames, 10000.0, 440.0, fs);
    auto runWith = [&](float slope) {
        PhaseEqualizerSettings s;
        s.init();
        s.fadeFraction = slope;
        return run(s, in, 12, 2048, fs);
    };
    const EqRun one = runWith(1.0f);
    for (float slope : {1.5f, 10.0f, 1e6f}) {
        const EqRun r = runWith(slope);
        const int w = r.latency;
        for (int c = 0; c < 2; ++c) {
            double worst = 0.0;
            for (int t = 4096; t < in.frames - 4096; ++t)
                worst = testing::worse_of(worst, std::abs(double(r.out.ch(c)[t]) - in.ch(c)[t - (w + 1)]));
            EXPECT_LT(worst, 0.02) << "slope " << slope << " channel " << c;
        }
        EXPECT_EQ(r.out.data, one.out.data) << "slope " << slope;
    }
}

TEST(PhaseEqualizer, AUniformDelayKeepsItsWholeResponse) {
    ASSERT_TRUE(init_fft());
    const float fs = 48000.0f;
    const double unit = 0.99974e-3 * fs;
    for (double units : {1.0, 2.0, 5.0, -2.0}) {
        SCOPED_TRACE(::testing::Message() << units << " units everywhere");
        PhaseEqualizerSettings s;
        s.init();
        draw_delay(s, 100.0, units, 200.0, units);
        testing::Planar in(20000);
        const int t0 = 8000;
        in.ch(0)[t0] = 10000.0f;
        const EqRun r = run(s, in, 12, 2048, fs);
        const std::vector<double> h = response(r, t0, 2000);
        // Every frequency alike: the look-ahead plus one sample, plus what the
        // early end keeps before the delay (nothing above zero, a quarter of it below).
        const double want = r.latency + 1 + (units > 0 ? 0.0 : 0.25 * -units * unit);
        for (double hz : {100.0, 1000.0, 5000.0, 10000.0}) {
            std::complex<double> H = 0;
            for (size_t n = 0; n < h.size(); ++n) H += h[n] * std::polar(1.0, -2 * kPi * hz / fs * double(n));
            EXPECT_NEAR(std::abs(H), 1.0, 0.05) << hz << " Hz";
            EXPECT_NEAR(group_delay(h, hz, fs), want, 1.5) << hz << " Hz";
        }
    }
}

// The delay the chain's latency counts is the one of the curve's earliest
// frequency, also when the whole curve lies above the 10 units where the
// kept stretch's early end stops, or below zero.
TEST(PhaseEqualizer, PublishedDelayIsTheDelayOfTheEarliestFrequency) {
    ASSERT_TRUE(init_fft());
    struct Case {
        float fs;
        double fromHz, low, toHz, high;  // the drawn curve, `low` the earliest
        double lowHz[3];                 // where its earliest plateau is measured
    };
    const Case cases[] = {
        {48000.0f, 100.0, 0.0, 200.0, 0.0, {100.0, 1000.0, 10000.0}},
        {48000.0f, 100.0, 9.0, 200.0, 9.0, {100.0, 1000.0, 10000.0}},
        {48000.0f, 100.0, 12.0, 200.0, 12.0, {100.0, 1000.0, 10000.0}},
        {48000.0f, 100.0, 40.0, 200.0, 40.0, {100.0, 1000.0, 10000.0}},
        {44100.0f, 100.0, 20.0, 200.0, 20.0, {100.0, 1000.0, 10000.0}},
        {44100.0f, 1000.0, 15.0, 3000.0, 30.0, {100.0, 300.0, 500.0}},
        {48000.0f, 100.0, -2.0, 200.0, -2.0, {100.0, 1000.0, 10000.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fs << " Hz: " << c.low << " to " << c.high << " units");
        PhaseEqualizerSettings s;
        s.init();
        draw_delay(s, c.fromHz, c.low, c.toHz, c.high);
        testing::Planar in(32768);
        const int t0 = 8000;
        in.ch(0)[t0] = 10000.0f;
        const EqRun r = run(s, in, 12, 2048, c.fs);
        const std::vector<double> h = response(r, t0, 8000);
        for (double hz : c.lowHz) EXPECT_NEAR(group_delay(h, hz, c.fs), r.published, 1.0) << hz << " Hz";
    }
}

// A look-ahead amount far over its range (a file may hold one), or a curve
// of 100 units, asks for more look-ahead than the kernel's 8192 taps hold;
// the delay the chain counts is the one the kept kernel gives (it counted up
// to 8208 samples more than the output had).
TEST(PhaseEqualizer, PublishedDelayIsTheKeptKernelsWhenTheLookaheadOverrunsIt) {
    ASSERT_TRUE(init_fft());
    const float fs = 48000.0f;
    struct Case {
        float amount;
        double low;  // units below 150 Hz, 0 above 600 Hz
    };
    const Case cases[] = {{2.0f, 0.0}, {600.0f, 0.0}, {1e6f, 0.0}, {2.0f, 2.0}, {600.0f, 2.0}, {1.0f, 100.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "amount " << c.amount << ", " << c.low << " units");
        PhaseEqualizerSettings s;
        s.init();
        s.lookaheadAmount = c.amount;
        if (c.low != 0.0) draw_delay(s, 150.0, c.low, 600.0, 0.0);
        testing::Planar in(40000);
        const int t0 = 12000;
        in.ch(0)[t0] = 10000.0f;
        const EqRun r = run(s, in, 12, 2048, fs);
        const std::vector<double> h = response(r, t0, 12000);
        for (double hz : {2000.0, 10000.0})
            EXPECT_NEAR(group_delay(h, hz, fs), r.published, 1.0) << hz << " Hz";
    }
}

TEST(PhaseEqualizer, FftPathEqualsDirectPathAndIsBlockSplitInvariant) {
    ASSERT_TRUE(init_fft());
    const float fs = 44100.0f;
    PhaseEqualizerSettings s;
    s.init();
    draw_delay(s, 100.0, 3.0, 400.0, 0.0);
    testing::Planar in(36000);
    testing::fill_noise(in.ch(0), in.frames, 10000.0, 7);
    testing::fill_noise(in.ch(1), in.frames, 10000.0, 8);
    s.directConvolution = false;
    const EqRun fft = run(s, in, 12, 2048, fs);
    const EqRun fftSmall = run(s, in, 10, 256, fs);
    s.directConvolution = true;
    const EqRun direct = run(s, in, 11, 512, fs);
    ASSERT_GT(fft.taps, 200);
    for (int c = 0; c < 2; ++c) {
        EXPECT_LT(testing::max_difference(fft.out.ch(c), direct.out.ch(c), 4096, in.frames - 4096), 0.05)
            << c;
        EXPECT_LT(testing::max_difference(fft.out.ch(c), fftSmall.out.ch(c), 4096, in.frames - 4096), 0.05)
            << c;
    }
}

// An object made for fewer channels keeps only their stores: the channels
// it is made for come out as the full object gives them, on either path.
TEST(PhaseEqualizer, AnObjectForFewerChannelsFiltersThoseAsTheFullOne) {
    ASSERT_TRUE(init_fft());
    const float fs = 48000.0f;
    PhaseEqualizerSettings s;
    s.init();
    draw_delay(s, 150.0, 4.0, 600.0, 0.0);
    testing::Planar in(30000);
    testing::fill_noise(in.ch(0), in.frames, 10000.0, 3);
    testing::fill_sine(in.ch(1), in.frames, 10000.0, 220.0, fs);
    for (const bool direct : {false, true}) {
        s.directConvolution = direct;
        const EqRun full = run(s, in, 11, 512, fs);
        for (const int channels : {1, 2}) {
            SCOPED_TRACE(::testing::Message() << (direct ? "direct " : "fft ") << channels);
            const EqRun fewer = run(s, in, 11, 512, fs, channels);
            ASSERT_GT(fewer.taps, 200);
            for (int c = 0; c < channels; ++c)
                EXPECT_EQ(std::memcmp(full.out.ch(c), fewer.out.ch(c), sizeof(float) * in.frames), 0) << c;
        }
    }
}

// Blocks as a spectral stage leaves them: continuous noise at -6 dBFS cut
// into overlapping blocks whose tails are not ramped down to the block edge.
// Both paths must give the same block, block after block.
TEST(PhaseEqualizer, FftPathEqualsDirectPathOnBlocksWithUnrampedTails) {
    ASSERT_TRUE(init_fft());
    const float fs = 44100.0f;
    StageBench bench(12, 2048, fs);
    BlockDesc& desc = bench.desc();
    const int L = desc.length, H = desc.hop;
    const int blocks = 16;
    testing::Planar in(blocks * H + L);
    testing::fill_noise(in.ch(0), in.frames, 16384.0, 3);
    testing::fill_noise(in.ch(1), in.frames, 16384.0, 4);
    struct Curve {
        double fromHz, low, toHz, high;
    };
    // A flat curve (a pure delay) and two drawn bass delays.
    for (const Curve& c :
         {Curve{100.0, 0.0, 400.0, 0.0}, Curve{100.0, 3.0, 400.0, 0.0}, Curve{100.0, 20.0, 400.0, 0.0}}) {
        PhaseEqualizerSettings s;
        s.init();
        if (c.low != 0.0) draw_delay(s, c.fromHz, c.low, c.toHz, c.high);
        PhaseEqualizer fft(&s), direct(&s);
        std::vector<float> a(kSampleSetFloats), b(kSampleSetFloats);
        bool toggleA = false, toggleB = false;
        for (int n = 0; n < blocks; ++n) {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < L; ++i)
                    a[ch * kPlaneStride + i] = b[ch * kPlaneStride + i] = in.ch(ch)[n * H + i];
            s.directConvolution = false;
            fft.process(bench.context(), desc, a.data(), 2, toggleA);
            s.directConvolution = true;
            direct.process(bench.context(), desc, b.data(), 2, toggleB);
            for (int ch = 0; ch < 2; ++ch) {
                const float* x = a.data() + ch * kPlaneStride;
                const float* y = b.data() + ch * kPlaneStride;
                double peak = 0.0, diff = 0.0;
                for (int i = 0; i < L; ++i) {
                    peak = testing::worse_of(peak, std::abs(double(y[i])));
                    diff = testing::worse_of(diff, std::abs(double(x[i]) - y[i]));
                }
                ASSERT_GT(peak, 1000.0);
                EXPECT_LE(diff, 1e-5 * peak) << c.low << " ms curve, block " << n << ", channel " << ch;
            }
        }
    }
}

// A curve made before the design is the one the design builds itself: the
// same kernel, bit for bit; made for another rate or an older curve the
// design builds its own.
TEST(PhaseEqualizer, APreparedCurveGivesTheSameDesign) {
    ASSERT_TRUE(init_fft());
    PhaseEqualizerSettings s;
    s.init();
    for (int k = 0; k < CurveTable::kMaxValues; ++k)
        s.delayCurve.values[static_cast<size_t>(k)] = 3.0f * std::sin(0.05f * static_cast<float>(k));
    ++s.delayCurve.changeCounter;
    s.publishDelayCurve();
    const auto designed = [&](PhaseEqualizer& pe) {
        pe.sampleRate = 48000.0f;
        pe.design();
        return std::vector<float>(pe.impulse_response, pe.impulse_response + PhaseEqualizer::kDesignLength);
    };
    PhaseEqualizer plain(&s), prepared(&s), otherRate(&s), older(&s), plainNewer(&s);
    prepared.prepareCurve(s, 48000.0f);
    otherRate.prepareCurve(s, 44100.0f);
    older.prepareCurve(s, 48000.0f);
    const std::vector<float> want = designed(plain);
    EXPECT_EQ(designed(prepared), want);
    EXPECT_EQ(designed(otherRate), want);
    // A newer curve.
    s.delayCurve.values[40] += 2.0f;
    ++s.delayCurve.changeCounter;
    s.publishDelayCurve();
    const std::vector<float> newer = designed(plainNewer);
    EXPECT_NE(newer, want);
    EXPECT_EQ(designed(older), newer);
}

// A design made before the blocks is the one the first block would make:
// the same kernel, bit for bit, kept by a block on the same record and
// rate; its delay is published with that block, not before.  Another rate,
// curve or look-ahead designs again.
TEST(PhaseEqualizer, APreparedDesignIsTheFirstBlocksDesign) {
    ASSERT_TRUE(init_fft());
    const auto fill = [](PhaseEqualizerSettings& r) {
        r.init();
        for (int k = 0; k < CurveTable::kMaxValues; ++k)
            r.delayCurve.values[static_cast<size_t>(k)] = 2.0f + std::cos(0.07f * static_cast<float>(k));
        ++r.delayCurve.changeCounter;
        r.publishDelayCurve();
    };
    PhaseEqualizerSettings s, shorter;
    fill(s);
    fill(shorter);
    shorter.lookaheadAmount = 0.5f * s.lookaheadAmount;
    const auto kernel = [](PhaseEqualizer& pe) {
        return std::vector<float>(pe.fir().kernel, pe.fir().kernel + pe.fir().tap_count);
    };
    PhaseEqualizer plain(&s), prepared(&s);
    plain.sampleRate = 48000.0f;
    plain.design();
    prepared.prepareDesign(s, 48000.0f);
    EXPECT_EQ(prepared.publishedDelay(), 0);
    prepared.fir().kernel_changed = 0;
    prepared.sampleRate = 48000.0f;
    prepared.design();
    EXPECT_EQ(prepared.fir().kernel_changed, 0);  // kept, not designed again
    EXPECT_EQ(kernel(prepared), kernel(plain));
    EXPECT_EQ(prepared.latency(), plain.latency());
    EXPECT_GT(plain.publishedDelay(), 0);
    EXPECT_EQ(prepared.publishedDelay(), plain.publishedDelay());
    // Prepared for another rate, and for a look-ahead the blocks do not take.
    PhaseEqualizer otherRate(&s), otherAmount(&s);
    otherRate.prepareDesign(s, 44100.0f);
    otherAmount.prepareDesign(shorter, 48000.0f);
    for (PhaseEqualizer* pe : {&otherRate, &otherAmount}) {
        pe->fir().kernel_changed = 0;
        pe->sampleRate = 48000.0f;
        pe->design();
        EXPECT_EQ(pe->fir().kernel_changed, 1);
        EXPECT_EQ(kernel(*pe), kernel(plain));
        EXPECT_EQ(pe->publishedDelay(), plain.publishedDelay());
    }
}

TEST(PhaseEqualizer, DesignsAgainOnlyWhenTheCurveSerialOrALookaheadChanges) {
    ASSERT_TRUE(init_fft());
    PhaseEqualizerSettings s;
    s.init();
    PhaseEqualizer pe(&s);
    pe.sampleRate = 48000.0f;
    pe.design();
    EXPECT_EQ(pe.fir().kernel_changed, 1);
    pe.fir().kernel_changed = 0;
    pe.design();
    EXPECT_EQ(pe.fir().kernel_changed, 0);
    // New values under the same serial are not seen.
    s.delayCurve.values.fill(1.0f);
    s.publishDelayCurve();
    pe.design();
    EXPECT_EQ(pe.fir().kernel_changed, 0);
    ++s.delayCurve.changeCounter;
    s.publishDelayCurve();
    pe.design();
    EXPECT_EQ(pe.fir().kernel_changed, 1);
    pe.fir().kernel_changed = 0;
    s.fadeFraction = 0.25f;
    pe.design();
    EXPECT_EQ(pe.fir().kernel_changed, 1);
}

// Pointed at another copy of the record (equal lock counts, another curve):
// the curve's counter, not the lock, decides a new design.
TEST(PhaseEqualizer, DesignsForTheRecordItPointsAt) {
    ASSERT_TRUE(init_fft());
    PhaseEqualizerSettings a, b;
    a.init();
    b.init();
    // Copies of one record taken at two stores: the later one counts one change more.
    draw_delay(a, 200.0, 2.0, 2000.0, 0.0);
    b.delayCurve.changeCounter = a.delayCurve.changeCounter;
    draw_delay(b, 200.0, 0.0, 2000.0, 2.0);
    ASSERT_EQ(a.publishedDelayCurve.version(), b.publishedDelayCurve.version());
    ASSERT_NE(a.delayCurve.changeCounter, b.delayCurve.changeCounter);
    PhaseEqualizer pe(&a);
    pe.sampleRate = 48000.0f;
    pe.design();
    pe.fir().kernel_changed = 0;
    pe.settings = &b;
    pe.design();
    EXPECT_EQ(pe.fir().kernel_changed, 1);
    pe.fir().kernel_changed = 0;
    pe.design();
    EXPECT_EQ(pe.fir().kernel_changed, 0);
}

TEST(PhaseEqualizer, ProcessingDoesNotAllocate) {
    ASSERT_TRUE(init_fft());
    PhaseEqualizerSettings s;
    s.init();
    draw_delay(s, 150.0, 2.0, 600.0, 0.0);
    StageBench bench(12, 2048, 48000.0f);
    testing::Planar in(bench.length() + 4 * bench.hop()), out(in.frames);
    PhaseEqualizer pe(&s);
    bool toggle = false;
    int64_t allocations = 0;
    int block = 0;
    bench.run(in.data.data(), out.data.data(), in.frames,
              [&](StageContext& ctx, BlockDesc& desc, float* planes, int ch) {
                  s.directConvolution = block++ % 2;
                  testing::AllocationScope scope;
                  pe.process(ctx, desc, planes, ch, toggle);  // the first block designs
                  allocations += scope.count();
              });
    EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace brevant
