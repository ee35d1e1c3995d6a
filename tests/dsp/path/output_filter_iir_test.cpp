/*
 * Compares the recursive high-pass with an independent design worked out in double precision,
 * first by its coefficients and then by its output. reference_design builds sections from the
 * analog poles, filter_long runs a signal through them in one piece, and stage_power and chebyshev
 * give the actual and the theoretical magnitude. The output tests feed OutputFilterIIR::process
 * through StageBench, so they also cover the state carried from block to block. A cut-off first
 * goes through gridPoint and designEdge, which yield the edge on the 44.1 kHz axis that the
 * reference must use too.
 */
#include "dsp/path/output_filter_iir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "platform/fft/fft.h"
#include "tests/dsp/path/path_test_util.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::kPi;
using testing::StageBench;

// An independent Chebyshev I high-pass (0.1 dB) at 44.1 kHz: the analog
// poles of the prototype, mapped to the z-plane pole by pole.
struct Section {
    // Denominator 1 + a1 z^-1 + a2 z^-2; the numerator is (1 - z^-1)^2 in each section and so is
    // not stored.
    double a1, a2;
};
struct Reference {
    double g;
    std::vector<Section> sections;
};

// One pass of the loop handles one conjugate pole pair, so n must be even and gives n / 2
// sections. For n = 2, eps = 0.1526, mu = asinh(6.552) / 2 = 1.289 and theta = pi / 4.
Reference reference_design(int n, double fe) {
    const double fs = 44100.0;
    const double eps = std::sqrt(std::pow(10.0, 0.01) - 1.0);
    const double mu = std::asinh(1.0 / eps) / n;
    // The bilinear transform bends the frequency axis, so the edge is warped beforehand to land
    // exactly on fe after the mapping.
    const double warped = 2 * fs * std::tan(kPi * fe / fs);
    Reference r{1.0, {}};
    for (int k = 1; k <= n / 2; ++k) {
        const double theta = kPi * (2 * k - 1) / (2 * n);
        const std::complex<double> lp(-std::sinh(mu) * std::sin(theta), std::cosh(mu) * std::cos(theta));
        const std::complex<double> hp = warped / lp;                   // s -> w / s
        const std::complex<double> z = (2 * fs + hp) / (2 * fs - hp);  // bilinear
        // A pole z and its conjugate multiply out to 1 - 2 Re(z) z^-1 + |z|^2 z^-2; std::norm is
        // already the square.
        const Section s{-2.0 * z.real(), std::norm(z)};
        // At Nyquist z^-1 is -1: the numerator becomes 4 and the denominator 1 - a1 + a2, so this
        // factor brings the section to gain 1 there.
        r.g *= (1.0 - s.a1 + s.a2) / 4.0;
        r.sections.push_back(s);
    }
    return r;
}

// |H|^2 of the stage's coefficients at f (Hz on the 44.1 kHz axis).
double stage_power(const OutputFilterIIR& f, double hz) {
    const std::complex<double> z1 = std::polar(1.0, -2 * kPi * hz / 44100.0);
    // The total gain is at index 0, then come a2 and a1 of each section in that order: section 1
    // has a2 at 1 and a1 at 2.
    std::complex<double> h = f.coefficients[0];
    for (int k = 1; k <= f.order / 2; ++k)
        h *= (1.0 - 2.0 * z1 + z1 * z1) /
             (1.0 + f.coefficients[2 * k] * z1 + f.coefficients[2 * k - 1] * z1 * z1);
    return std::norm(h);
}

// Inside [-1, 1] the cosine form holds; outside it acos has no real value, so cosh takes over. The
// sign for x below -1 is dropped, which makes no difference to the squares taken of the result
// here.
double chebyshev(int n, double x) {
    return std::abs(x) <= 1 ? std::cos(n * std::acos(x)) : std::cosh(n * std::acosh(std::abs(x)));
}

TEST(OutputFilterIIR, CoefficientsAreTheChebyshevHighpassAtTheGridPoint) {
    struct Case {
        float cutoff, fs;
        double fe;  // ripple edge on the 44.1 kHz axis
    };
    const Case cases[] = {{5.0f, 44100.0f, 6.05},     {100.0f, 48000.0f, 91.9},  {0.0f, 44100.0f, 6.05},
                          {150.0f, 44100.0f, 153.5},  {250.0f, 44100.0f, 266.6}, {410.0f, 44100.0f, 412.0},
                          {1000.0f, 44100.0f, 614.0}, {320.0f, 96000.0f, 153.5}};
    // Cut-offs snap to fixed edges after scaling to the 44.1 kHz axis: 320 Hz at 96 kHz is 147 Hz
    // there and shares the edge 153.5 with 150 Hz at 44.1 kHz. 0 Hz lands on the same edge as 5
    // Hz.
    for (const Case& c : cases) {
        for (int n : {2, 4, 6, 8}) {
            SCOPED_TRACE(::testing::Message() << "cutoff " << c.cutoff << " fs " << c.fs << " order " << n);
            OutputFilterIIR f(nullptr);
            f.sampleRate = c.fs;
            f.design(c.cutoff, n);
            EXPECT_NEAR(OutputFilterIIR::designEdge(OutputFilterIIR::gridPoint(c.cutoff, c.fs)), c.fe, 1e-9);
            const Reference r = reference_design(n, c.fe);
            EXPECT_NEAR(f.coefficients[0], r.g, 1e-9 * r.g + 1e-15);
            for (int k = 1; k <= n / 2; ++k) {
                EXPECT_NEAR(f.coefficients[2 * k], r.sections[k - 1].a1, 1e-9) << "a1 of section " << k;
                EXPECT_NEAR(f.coefficients[2 * k - 1], r.sections[k - 1].a2, 1e-9) << "a2 of section " << k;
            }
            // The magnitude is Chebyshev's: (1 + e^2) / (1 + e^2 T_n^2(w_e / w)),
            // 1 at the Nyquist frequency, the ripple bottom at the edge.
            const double e2 = std::pow(10.0, 0.01) - 1.0;
            const double we = std::tan(kPi * c.fe / 44100.0);
            for (double hz : {c.fe * 0.5, c.fe, c.fe * 1.5, c.fe * 4.0, 5000.0, 22049.0}) {
                const double w = std::tan(kPi * hz / 44100.0);
                // T_n(0) is 1 or -1 for even n, which gives 1 at Nyquist; where T is 0 the ripple
                // peaks at 1 + e2 = 1.0233, or +0.1 dB.
                const double T = chebyshev(n, we / w);
                EXPECT_NEAR(stage_power(f, hz), (1 + e2) / (1 + e2 * T * T), 1e-6) << hz << " Hz";
            }
        }
    }
}

TEST(OutputFilterIIR, SecondOrderAtTheLowestGridPoint) {
    OutputFilterIIR f(nullptr);
    f.sampleRate = 44100.0f;
    f.design(5.0f, 2);
    // The gain follows from the other two: (1 + 1.9993829 + 0.9993831) / 4 = 0.9996915.
    EXPECT_NEAR(f.coefficients[0], 0.9996915, 1e-7);
    EXPECT_NEAR(f.coefficients[2], -1.9993829, 1e-7);
    EXPECT_NEAR(f.coefficients[1], 0.9993831, 1e-7);
    // Section Q of order 8: 8.08, 2.45, 1.18, 0.593 (from the poles' angle).
    f.design(100.0f, 8);
    const double want[] = {8.08, 2.45, 1.18, 0.593};
    for (int k = 1; k <= 4; ++k) {
        const double a1 = f.coefficients[2 * k], a2 = f.coefficients[2 * k - 1];
        // The pole is rebuilt from a1 and a2, with Re = -a1 / 2 and Im from |z|^2 = a2, then taken
        // back through the inverse bilinear map. Q is |s| / (-2 Re s); turning the low-pass
        // prototype into a high-pass keeps it, so the wanted values do not depend on the cut-off.
        // Section 1 has the sharpest resonance.
        const std::complex<double> z(-a1 / 2, std::sqrt(a2 - a1 * a1 / 4));
        const std::complex<double> s = 2.0 * 44100.0 * (z - 1.0) / (z + 1.0);
        EXPECT_NEAR(std::abs(s) / (-2 * s.real()), want[k - 1], 0.01) << k;
    }
}

// One long filtering in double, sample by sample, with the reference design.
std::vector<double> filter_long(const float* x, int n, const Reference& r) {
    std::vector<double> y(x, x + n);
    for (size_t k = 0; k < r.sections.size(); ++k) {
        double w1 = 0, w2 = 0;
        for (int t = 0; t < n; ++t) {
            // The whole gain goes in ahead of the first section only; applied in each section it
            // would be raised to the power of the section count. w1 and w2 hold all the history,
            // so y[t] can be overwritten in place and feed the next section.
            const double w = (k == 0 ? r.g : 1.0) * y[t] - r.sections[k].a1 * w1 - r.sections[k].a2 * w2;
            y[t] = w - 2 * w1 + w2;
            w2 = w1;
            w1 = w;
        }
    }
    return y;
}

TEST(OutputFilterIIR, StateCarriesAcrossBlocks) {
    ASSERT_TRUE(init_fft());
    const float fs = 48000.0f;
    IirFilterSettings settings;
    struct Geometry {
        int exponent, overlap, blocks;
    };
    const Geometry geometries[] = {{12, 2048, 100}, {10, 0, 40}, {9, 64, 60}};
    for (int n : {2, 4, 6, 8}) {
        settings.highpassOrder = n;
        const Reference r =
            reference_design(n, OutputFilterIIR::designEdge(OutputFilterIIR::gridPoint(80.0f, fs)));
        for (const Geometry& g : geometries) {
            SCOPED_TRACE(::testing::Message()
                         << "order " << n << " block 2^" << g.exponent << " overlap " << g.overlap);
            StageBench bench(g.exponent, g.overlap, fs, 2);
            const int frames = bench.length() + (g.blocks - 1) * bench.hop();
            testing::Planar in(frames), out(frames);
            // Channel 0 carries a tone close to the cut-off and channel 1 one far above it plus an
            // offset, so mixing up the two channels' states would show.
            testing::fill_sine(in.ch(0), frames, 10000.0, 95.0, fs);
            testing::fill_sine(in.ch(1), frames, 8000.0, 3000.0, fs, 1.0);
            for (int t = 0; t < frames; ++t) in.ch(1)[t] += 2000.0f;  // DC is removed
            OutputFilterIIR f(&settings);
            f.cutoff_hz = 80.0f;
            bool toggle = false;
            bench.run(in.data.data(), out.data.data(), frames,
                      [&](StageContext&, BlockDesc& desc, float* planes, int ch) {
                          f.process(desc, planes, ch, toggle);
                      });
            // The first block's head starts from silence: the stage sees the
            // signal faded in by W C there, and so does the reference.
            const float* W = bench.desc().windows->ramp();
            const float* C = bench.desc().windows->analysisOverRamp();
            for (int c = 0; c < 2; ++c) {
                std::vector<float> fed(in.ch(c), in.ch(c) + frames);
                for (int t = 0; t < g.overlap; ++t) fed[t] *= W[t] * C[t];
                const std::vector<double> want = filter_long(fed.data(), frames, r);
                double worst = 0.0;
                // The first overlap samples are still fading in, and the last block has no
                // successor to complete its overlap, so both ends are left out.
                for (int t = g.overlap; t < frames - bench.length(); ++t)
                    worst = testing::worse_of(worst, std::abs(out.ch(c)[t] - want[t]));
                // The state wound back through single precision costs a little
                // (most with no overlap, where it is wound back every block).
                EXPECT_LT(worst, 0.5) << "channel " << c;  // below -96 dB of full scale
            }
        }
    }
}

TEST(OutputFilterIIR, RunawayStateRecoversAtTheNextBlocks) {
    ASSERT_TRUE(init_fft());
    IirFilterSettings settings;
    settings.highpassOrder = 4;
    StageBench bench(10, 256, 44100.0f, 1);
    const int L = bench.length(), H = bench.hop(), frames = L + 29 * H;
    testing::Planar in(frames, 1), clean(frames, 1), out(frames, 1);
    testing::fill_sine(in.ch(0), frames, 10000.0, 1000.0, 44100.0);
    // Each run gets a new filter, so both start from the same state. The clean run has to come
    // first because the NaN is then written into the input they share.
    auto run = [&](testing::Planar& y) {
        OutputFilterIIR f(&settings);
        bool toggle = false;
        bench.run(in.data.data(), y.data.data(), frames,
                  [&](StageContext&, BlockDesc& desc, float* planes, int ch) {
                      f.process(desc, planes, ch, toggle);
                  });
    };
    run(clean);
    in.ch(0)[5 * H + 300] = NAN;  // inside block 5
    run(out);
    // A NaN caught in a recursive filter would feed itself forever; three hops after the start of
    // the bad block the output must be finite again.
    for (int t = 8 * H; t < frames - L; ++t) ASSERT_TRUE(std::isfinite(out.ch(0)[t])) << t;
    // The state restarts from 0 and the restart decays.
    EXPECT_LT(testing::max_difference(out.ch(0), clean.ch(0), 15 * H, frames - L), 0.01);
}

// At low host rates the design stays on the 44.1 kHz axis scaled by fs / 44100,
// also for a cut-off at or above the Nyquist frequency: a tone near fs / 2
// passes and a tone below the edge is cut as the analog response says.
TEST(OutputFilterIIR, LowRatesKeepTheScaledResponse) {
    ASSERT_TRUE(init_fft());
    struct Case {
        float fs, cutoff;
    };
    const Case cases[] = {{8000.0f, 150.0f},    {8000.0f, 4000.0f},  {8000.0f, 1.0e6f},
                          {11025.0f, 150.0f},   {11025.0f, 5512.5f}, {16000.0f, 150.0f},
                          {22050.0f, 11025.0f}, {32000.0f, 150.0f},  {32000.0f, 24000.0f}};
    const double e2 = std::pow(10.0, 0.01) - 1.0;
    IirFilterSettings settings;
    for (const Case& c : cases) {
        for (int n : {2, 8}) {
            SCOPED_TRACE(::testing::Message() << "fs " << c.fs << " cutoff " << c.cutoff << " order " << n);
            settings.highpassOrder = n;
            const double fe = OutputFilterIIR::designEdge(OutputFilterIIR::gridPoint(c.cutoff, c.fs));
            // fe is on the 44.1 kHz axis, so at the host rate the edge is fe * fs / 44100: 614 Hz
            // becomes 111.4 Hz at 8 kHz. The low tone sits at half of that, the high one at 0.9 of
            // Nyquist.
            const double high = 0.45 * c.fs, low = 0.5 * fe * c.fs / 44100.0;
            StageBench bench(10, 256, c.fs, 2);
            const int frames = bench.length() + 60 * bench.hop();
            testing::Planar in(frames), out(frames);
            testing::fill_sine(in.ch(0), frames, 10000.0, high, c.fs);
            testing::fill_sine(in.ch(1), frames, 10000.0, low, c.fs);
            OutputFilterIIR f(&settings);
            f.cutoff_hz = c.cutoff;
            bool toggle = false;
            bench.run(in.data.data(), out.data.data(), frames,
                      [&](StageContext&, BlockDesc& desc, float* planes, int ch) {
                          f.process(desc, planes, ch, toggle);
                      });
            // Starting halfway keeps the switch-on transient out of the measurement.
            const int from = frames / 2, to = frames - bench.length();
            // Two tones of 10000 sum to about 20000, so 40000 leaves room for the transient but
            // catches a filter that blows up.
            for (int t = 0; t < to; ++t)
                ASSERT_LT(std::abs(out.ch(0)[t]) + std::abs(out.ch(1)[t]), 4.0e4f) << t;
            const double we = std::tan(kPi * fe / 44100.0);
            int ch = 0;
            for (double hz : {high, low}) {
                const double T = chebyshev(n, we / std::tan(kPi * hz / c.fs));
                // The formula gives power while testing::db takes amplitudes, hence the half. For
                // the low tone the argument of T is close to 2, so order 2 has T = 7 and 1.0233 /
                // (1 + 0.0233 * 49) = 0.478, about -3.2 dB.
                const double want = 0.5 * testing::db((1 + e2) / (1 + e2 * T * T));
                const double got =
                    testing::db(testing::measure_tone(out.ch(ch), from, to, hz, c.fs).amplitude / 10000.0);
                EXPECT_NEAR(got, want, 0.2) << hz << " Hz";
                ++ch;
            }
        }
    }
}

// Channels in pairs against one at a time: every order (odd and out of
// range ones too), one to eight channels (a single one left over), overlaps
// above half the block and none, noise with a DC step and a sample far out
// of range give the same output and state to the bit.
TEST(OutputFilterIIR, PairedChannelsMatchTheReferencePathBitForBit) {
    ASSERT_TRUE(init_fft());
    struct Case {
        int order, channels, exponent, overlap;
        float cutoff;
    };
    const Case cases[] = {{8, 2, 12, 2048, 100.0f}, {6, 3, 11, 1024, 20.0f},  {4, 8, 9, 400, 1000.0f},
                          {2, 5, 12, 0, 5.0f},      {3, 2, 10, 512, 400.0f},  {9, 1, 12, 2048, 100.0f},
                          {8, 7, 8, 200, 60.0f},    {0, 2, 12, 2048, 100.0f}, {-2, 4, 12, 1024, 80.0f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "order " << k.order << ", " << k.channels << " channels");
        IirFilterSettings settings;
        settings.highpassOrder = k.order;
        OutputFilterIIR paired(&settings), reference(&settings);
        reference.referencePath = true;
        StageBench a(k.exponent, k.overlap, 48000.0f, k.channels),
            b(k.exponent, k.overlap, 48000.0f, k.channels);
        const int frames = 20000;
        std::vector<float> in(static_cast<size_t>(frames) * k.channels), x(in.size()), y(in.size());
        for (int c = 0; c < k.channels; ++c) {
            float* p = in.data() + static_cast<size_t>(c) * frames;
            testing::fill_noise(p, frames, 4000.0, 70 + c);
            for (int t = frames / 3; t < frames; ++t) p[t] += 3000.0f;
        }
        // The index stays below frames, so only channel 0 gets this sample, halfway through.
        in[static_cast<size_t>(frames) / 2] = 1e30f;
        for (OutputFilterIIR* f : {&paired, &reference}) f->cutoff_hz = k.cutoff;
        bool ta = false, tb = false;
        a.run(in.data(), x.data(), frames, [&](StageContext&, BlockDesc& desc, float* planes, int ch) {
            paired.process(desc, planes, ch, ta);
        });
        b.run(in.data(), y.data(), frames, [&](StageContext&, BlockDesc& desc, float* planes, int ch) {
            reference.process(desc, planes, ch, tb);
        });
        // memcmp compares bits, so a NaN equals an identical NaN and -0 differs from +0, unlike
        // with ==.
        EXPECT_EQ(0, std::memcmp(x.data(), y.data(), x.size() * sizeof(float)));
        EXPECT_EQ(0, std::memcmp(paired.state, reference.state, sizeof paired.state));
    }
}

TEST(OutputFilterIIR, ProcessingDoesNotAllocate) {
    ASSERT_TRUE(init_fft());
    IirFilterSettings settings;
    StageBench bench(12, 2048, 48000.0f, 2);
    const int frames = bench.length() + 4 * bench.hop();
    testing::Planar in(frames), out(frames);
    OutputFilterIIR f(&settings);
    bool toggle = false;
    int64_t allocations = 0;
    bench.run(in.data.data(), out.data.data(), frames,
              [&](StageContext&, BlockDesc& desc, float* planes, int ch) {
                  // Opened inside the callback, the scope counts the filter's work alone and not
                  // the bench around it.
                  testing::AllocationScope scope;
                  f.cutoff_hz += 10.0f;  // a new design each block
                  f.process(desc, planes, ch, toggle);
                  allocations += scope.count();
              });
    EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace brevant
