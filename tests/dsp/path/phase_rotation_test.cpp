#include "dsp/path/phase_rotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "dsp/path/phase_rotation_iir.h"
#include "platform/fft/fft.h"
#include "tests/dsp/path/path_test_util.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::kPi;
using testing::StageBench;

// The response the stage applies, measured: an impulse through
// applyFrequencyResponse, then its spectrum.
std::vector<std::complex<double>> measured_response(PhaseRotation& r, int n) {
    OwnedStageContext ctx;
    const int N = 1 << n;
    std::vector<float> block(kPlaneStride, 0.0f), bins(N + 2);
    block[0] = 1.0f;
    bool toggle = false;
    r.applyFrequencyResponse(ctx, block.data(), 1, toggle);
    fft_forward(n, block.data(), bins.data());
    std::vector<std::complex<double>> H(N / 2 + 1);
    for (int k = 0; k <= N / 2; ++k) H[k] = {bins[2 * k], bins[2 * k + 1]};
    return H;
}

TEST(PhaseRotation, MagnitudeIsOneAtEveryBin) {
    ASSERT_TRUE(init_fft());
    PhaseRotationSettings s;
    for (float fs : {44100.0f, 48000.0f}) {
        for (int n : {10, 11, 12}) {
            PhaseRotation r(&s);
            r.sampleRate = fs;
            r.setFftOrder(n);
            r.updateResponse();
            const auto H = measured_response(r, n);
            double worst = 0.0;
            for (const auto& h : H) worst = testing::worse_of(worst, std::abs(std::abs(h) - 1.0));
            EXPECT_LT(worst, 1e-5) << fs << " Hz, order " << n;
        }
    }
}

TEST(PhaseRotation, PhaseAtTheStartAndOneOnsetAbove) {
    ASSERT_TRUE(init_fft());
    // Order 10 (no wobble), 100 Hz bins, no smoothing: E = 2l - 2hl / (f - s0 + h).
    PhaseRotationSettings s;
    s.startHz = 1000.0f;
    s.onsetHz = 500.0f;
    s.amount = 0.3f;
    s.smoothing = 0.0f;
    PhaseRotation r(&s);
    r.sampleRate = 102400.0f;
    r.setFftOrder(10);
    r.updateResponse();
    const auto H = measured_response(r, 10);
    struct Case {
        int bin;
        double E;
    };
    const Case cases[] = {
        {3, 0.0}, {10, 0.0}, {15, 0.3}, {30, 0.6 - 300.0 / 2500.0}, {400, 0.6 - 300.0 / 39500.0}};
    for (const Case& c : cases) {
        // The bin is rotated by -pi E.
        const std::complex<double> want = std::polar(1.0, -kPi * c.E);
        EXPECT_LT(std::abs(H[c.bin] - want), 2e-5) << "bin " << c.bin;
    }
}

// Default settings at 48 kHz, orders 11 and 12 (with the wobble): every
// bin's rotation against the curve computed here in double precision.
TEST(PhaseRotation, DefaultCurveWithTheWobbleAtEveryBin) {
    ASSERT_TRUE(init_fft());
    PhaseRotationSettings s;
    for (int n : {11, 12}) {
        PhaseRotation r(&s);
        r.sampleRate = 48000.0f;
        r.setFftOrder(n);
        r.updateResponse();
        const auto H = measured_response(r, n);
        const int N = 1 << n;
        const double fs = 48000.0, s0 = std::max(1.0f, s.startHz), h = std::max(1.0f, s.onsetHz);
        const double l = s.amount, c = s.smoothing, binHz = 0.5 * fs / (N / 2);
        double g = s0, B = 0.0, worst = 0.0;
        for (int k = 0; k < N / 2; ++k) {
            const double f = k * binHz;
            g = g * c + std::max(f, s0) * (1.0 - c);
            const double A = std::max(0.0, f - 200.0);
            B += 40.96 / (0.0005 * A + 0.2) / N;
            const double D = std::min(1.0, 0.0000875 * A) * std::sin(2.0 * kPi * B);
            const double E = 2.0 * l - (2.0 * h / (g - s0 + h)) * l + D;
            worst = testing::worse_of(worst, std::abs(H[static_cast<size_t>(k)] - std::polar(1.0, -kPi * E)));
        }
        EXPECT_LT(worst, 1e-3) << "order " << n;
        EXPECT_LT(std::abs(std::abs(H[static_cast<size_t>(N / 2)]) - 1.0), 1e-5);  // Nyquist passes
    }
}

TEST(PhaseRotation, NoAmountBelowOrder11PassesTheAudio) {
    ASSERT_TRUE(init_fft());
    PhaseRotationSettings s;
    s.amount = 0.0f;
    PhaseRotation r(&s);
    r.sampleRate = 48000.0f;
    r.setFftOrder(10);
    r.updateResponse();
    OwnedStageContext ctx;
    std::vector<float> block(2 * kPlaneStride), orig;
    testing::fill_noise(block.data(), 2 * kPlaneStride, 20000.0, 3);
    orig = block;
    bool toggle = false;
    r.applyFrequencyResponse(ctx, block.data(), 2, toggle);
    EXPECT_LT(testing::max_difference(block.data(), orig.data(), 0, 1024), 0.02);
    EXPECT_LT(testing::max_difference(block.data() + kPlaneStride, orig.data() + kPlaneStride, 0, 1024),
              0.02);
}

TEST(PhaseRotation, UpdatingAndApplyingDoNotAllocate) {
    ASSERT_TRUE(init_fft());
    PhaseRotationSettings s;
    PhaseRotation r(&s);
    OwnedStageContext ctx;
    std::vector<float> block(2 * kPlaneStride, 1.0f);
    bool toggle = false;
    testing::AllocationScope scope;
    for (int n : {10, 11, 12}) {
        r.sampleRate = 48000.0f;
        r.setFftOrder(n);
        r.updateResponse();
        r.applyFrequencyResponse(ctx, block.data(), 2, toggle);
    }
    EXPECT_EQ(scope.count(), 0);
}

TEST(PhaseRotation, TablesFollowTheRateAndDisplayBins) {
    PhaseRotationSettings s;
    PhaseRotation zero(&s), cd(&s);
    cd.sampleRate = 44100.0f;
    cd.updateResponse();
    for (int k = 0; k < PhaseRotation::kBins; ++k) {
        ASSERT_EQ(zero.response_re[k], cd.response_re[k]) << k;  // rate 0 designs at 44.1 kHz
        ASSERT_EQ(zero.response_im[k], cd.response_im[k]) << k;
        ASSERT_GE(zero.phase_display[k], -1.0f);
        ASSERT_LE(zero.phase_display[k], 1.0f);
    }
    PhaseRotation r(&s);
    r.sampleRate = 48000.0f;
    r.updateResponse();
    EXPECT_EQ(r.display_bins, 853);
    EXPECT_EQ(r.response_changed, 1);
    r.response_changed = 0;  // the display redrew
    r.updateResponse();
    EXPECT_EQ(r.response_changed, 0);
    s.amount = 2.0f;
    r.updateResponse();
    EXPECT_EQ(r.response_changed, 1);
}

// Each of the four settings changed alone rebuilds the tables: they equal
// those of a fresh stage designed with the new values.
TEST(PhaseRotation, EachSettingChangedAloneRebuildsTheTables) {
    struct Case {
        const char* name;
        float PhaseRotationSettings::*field;
        float value;
    };
    const Case cases[] = {{"start", &PhaseRotationSettings::startHz, 300.0f},
                          {"onset", &PhaseRotationSettings::onsetHz, 4000.0f},
                          {"amount", &PhaseRotationSettings::amount, 1.5f},
                          {"smoothing", &PhaseRotationSettings::smoothing, 0.5f}};
    for (const Case& c : cases) {
        PhaseRotationSettings s;
        PhaseRotation r(&s);
        r.sampleRate = 48000.0f;
        r.setFftOrder(11);
        r.updateResponse();
        r.response_changed = 0;
        s.*c.field = c.value;
        r.updateResponse();
        EXPECT_EQ(r.response_changed, 1) << c.name;
        PhaseRotationSettings t;
        t.*c.field = c.value;
        PhaseRotation fresh(&t);
        fresh.sampleRate = 48000.0f;
        fresh.setFftOrder(11);
        fresh.updateResponse();
        for (int k = 0; k < 1024; ++k) {
            ASSERT_EQ(r.response_re[k], fresh.response_re[k]) << c.name << " bin " << k;
            ASSERT_EQ(r.response_im[k], fresh.response_im[k]) << c.name << " bin " << k;
        }
    }
}

// --- low-latency form ---------------------------------------------------------

// The rotation as one long filter: the impulse response of its order-12
// table, centred, convolved with the whole signal at once.
std::vector<float> rotate_whole(const float* x, int frames, PhaseRotation& r) {
    const int N = 4096;
    std::vector<float> H(N + 2, 0.0f), h0(N), h(N);
    for (int k = 0; k < N / 2; ++k) {  // bin k times re - j im; the Nyquist bin unchanged
        H[2 * k] = r.response_re[k];
        H[2 * k + 1] = k ? -r.response_im[k] : 0.0f;
    }
    H[N] = 1.0f;
    fft_inverse(12, H.data(), h0.data());
    for (int i = 0; i < N; ++i) h[i] = h0[(i + N / 2) % N];  // centred: h[m + N/2]
    const int n = 16, F = 1 << n;
    std::vector<float> a(F + 2, 0.0f), b(F + 2, 0.0f), y(frames);
    std::copy(x, x + frames, a.begin());
    std::copy(h.begin(), h.end(), b.begin());
    fft_forward_inplace(n, a.data());
    fft_forward_inplace(n, b.data());
    for (int k = 0; k <= F / 2; ++k) {
        const std::complex<float> p =
            std::complex<float>(a[2 * k], a[2 * k + 1]) * std::complex<float>(b[2 * k], b[2 * k + 1]);
        a[2 * k] = p.real();
        a[2 * k + 1] = p.imag();
    }
    fft_inverse_inplace(n, a.data());
    for (int t = 0; t < frames; ++t) y[t] = a[t + N / 2];
    return y;
}

double error_db(const float* a, const float* b, int from, int to) {
    double err = 0.0, ref = 0.0;
    for (int t = from; t < to; ++t) {
        err += (double(a[t]) - b[t]) * (double(a[t]) - b[t]);
        ref += double(b[t]) * b[t];
    }
    return 10.0 * std::log10(err / ref);
}

TEST(PhaseRotationIIR, EqualsTheSpectralRotationDelayedByItsLookahead) {
    ASSERT_TRUE(init_fft());
    const float fs = 48000.0f;
    const int frames = 24576;
    PhaseRotationSettings rs;
    testing::Planar in(frames);
    // Noise below 20 kHz: the response's phase jumps at the Nyquist bin (which
    // passes unchanged), so its ringing there is longer than any cut.
    {
        std::vector<float> x(65538, 0.0f);
        testing::fill_noise(x.data(), frames, 10000.0, 11);
        fft_forward_inplace(16, x.data());
        for (int k = 65536 * 20000 / 48000; k <= 32768; ++k) x[2 * k] = x[2 * k + 1] = 0.0f;
        fft_inverse_inplace(16, x.data());
        std::copy(x.begin(), x.begin() + frames, in.ch(0));
    }
    testing::fill_sine(in.ch(1), frames, 8000.0, 1234.0, fs);
    PhaseRotation table(&rs);
    table.sampleRate = fs;
    table.setFftOrder(12);
    table.updateResponse();
    const std::vector<float> whole[2] = {rotate_whole(in.ch(0), frames, table),
                                         rotate_whole(in.ch(1), frames, table)};

    // The spectral stage itself, in blocks of 4096: the same response,
    // delayed by what it reports.
    {
        StageBench spectral(12, 2048, fs);
        testing::Planar out(frames);
        PhaseRotation r(&rs, true);
        bool toggle = false;
        spectral.run(in.data.data(), out.data.data(), frames,
                     [&](StageContext& ctx, BlockDesc& desc, float* planes, int ch) {
                         r.process(ctx, desc, planes, ch, toggle);
                     });
        const int D = PhaseRotation::delayOf(12);
        for (int ch = 0; ch < 2; ++ch) {
            std::vector<float> delayed(frames, 0.0f);
            for (int t = D; t < frames; ++t) delayed[t] = whole[ch][t - D];
            const double e = error_db(out.ch(ch), delayed.data(), 6144, frames - 6144);
            RecordProperty(("spectral_error_db_ch" + std::to_string(ch)).c_str(), std::to_string(e));
            EXPECT_LT(e, -55.0) << "spectral stage, channel " << ch;
        }
    }

    struct Case {
        int G, H;
        double limitDb;
    };
    // Longer cuts keep more of the response.  A look-ahead beyond what the
    // taps hold (5000 with 1000 back) delays by what delayOf gives, the delay
    // the chain counts.
    const Case cases[] = {{500, 1000, -55.0}, {100, 400, -42.0}, {5000, 1000, -55.0}};
    for (const Case& c : cases) {
        PhaseRotationIirSettings is;
        is.lookahead = c.G;
        is.lookback = c.H;
        StageBench low(10, 256, fs);
        testing::Planar out(frames);
        PhaseRotation r(&rs);
        PhaseRotationIIR iir(&is);
        bool toggle = false;
        low.run(in.data.data(), out.data.data(), frames,
                [&](StageContext& ctx, BlockDesc& desc, float* planes, int ch) {
                    iir.process(ctx, desc, planes, ch, r, toggle);
                });
        const int G = ImpulseIIR::delayOf(c.G, c.H);
        for (int ch = 0; ch < 2; ++ch) {
            std::vector<float> delayed(frames, 0.0f);
            for (int t = G; t < frames; ++t) delayed[t] = whole[ch][t - G];
            const double e = error_db(out.ch(ch), delayed.data(), 6144, frames - 6144);
            RecordProperty(
                ("error_db_" + std::to_string(c.G) + "_" + std::to_string(c.H) + "_ch" + std::to_string(ch))
                    .c_str(),
                std::to_string(e));
            EXPECT_LT(e, c.limitDb) << "look-ahead " << c.G << " look-back " << c.H << " channel " << ch;
        }
    }
}

TEST(PhaseRotationIIR, BlockSplitInvariance) {
    ASSERT_TRUE(init_fft());
    PhaseRotationSettings rs;
    PhaseRotationIirSettings is;
    is.lookahead = 200;
    is.lookback = 600;
    const float fs = 44100.0f;
    const int frames = 16000;
    testing::Planar in(frames), a(frames), b(frames);
    testing::fill_noise(in.ch(0), frames, 10000.0, 21);
    testing::fill_noise(in.ch(1), frames, 10000.0, 22);
    // The convolution alone, with the kernel one design gives: two geometries agree.
    auto run = [&](int e, int V, testing::Planar& out) {
        StageBench bench(e, V, fs);
        PhaseRotation r(&rs);
        PhaseRotationIIR iir(&is);
        bool toggle = false;
        OwnedStageContext ctx;
        bench.run(in.data.data(), out.data.data(), frames,
                  [&](StageContext& c, BlockDesc& desc, float* planes, int ch) {
                      iir.process(c, desc, planes, ch, r, toggle);
                  });
        return 0;
    };
    run(10, 256, a);
    run(10, 512, b);
    // The per-block magnitude correction is spectral (block-dependent at the
    // edges), so the two agree closely but not bit for bit.
    double err = 0.0, ref = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int t = 4096; t < frames - 4096; ++t) {
            err += (a.ch(c)[t] - b.ch(c)[t]) * (a.ch(c)[t] - b.ch(c)[t]);
            ref += a.ch(c)[t] * a.ch(c)[t];
        }
    EXPECT_LT(10 * std::log10(err / ref), -40.0);
}

// With short cuts the correction, taken from the tapered copy of the cut,
// does not flatten the untapered kernel it is applied to: at 8 kHz with the
// default cuts (32 and 128) tones near 2.5 kHz come out up to 1.9 dB louder.
// Reference, in double precision: the cut of the order-12 response; the
// clamped mean magnitude of its tapered copy over the 4096-point bins next to
// each block bin; the cut's spectrum times that correction, back in time over
// the taps the kernel keeps; its magnitude at the tone.
TEST(PhaseRotationIIR, ShortCutsGiveTheKernelTimesTheTaperedCorrection) {
    ASSERT_TRUE(init_fft());
    struct Case {
        float fs;
        double hz;
    };
    // Tones on bins of the 512-point block.
    const Case cases[] = {{8000.0f, 1000.0}, {8000.0f, 2000.0},  {8000.0f, 2500.0},  {8000.0f, 3000.0},
                          {8000.0f, 3500.0}, {48000.0f, 1500.0}, {48000.0f, 3000.0}, {48000.0f, 6000.0}};
    const int N = 4096, K = 512, E = N / K;
    for (const Case& c : cases) {
        PhaseRotationSettings rs;
        PhaseRotationIirSettings is;
        const int G = is.lookahead, H = is.lookback;
        PhaseRotation table(&rs);
        table.sampleRate = c.fs;
        table.setFftOrder(12);
        table.updateResponse();
        // h[m], m = -G .. H: the response of an impulse at the centre.
        std::vector<double> h(static_cast<size_t>(G + H + 1));
        for (int m = -G; m <= H; ++m) {
            double v = table.response_re[0] + ((m % 2) != 0 ? -1.0 : 1.0);
            for (int k = 1; k < N / 2; ++k) {
                const double a = 2 * kPi * k * m / N;
                v += 2.0 * (table.response_re[k] * std::cos(a) + table.response_im[k] * std::sin(a));
            }
            h[static_cast<size_t>(m + G)] = v / N;
        }
        auto magnitude = [&](const std::vector<double>& x, double bin) {
            std::complex<double> X = 0.0;
            for (size_t n = 0; n < x.size(); ++n) X += x[n] * std::polar(1.0, -2 * kPi * bin * double(n) / N);
            return std::abs(X);
        };
        std::vector<double> tapered = h;
        const int taper = std::min(G, H) / 2;
        for (int k = 0; k < taper; ++k) {
            const double w = 0.5 - 0.5 * std::cos((k + 1) * kPi / taper);
            tapered[static_cast<size_t>(k)] *= w;
            tapered[static_cast<size_t>(G + H - k)] *= w;
        }
        // The correction per block bin, interpolated linearly between them
        // over the 4096-point bins, multiplied into the cut's spectrum; the
        // kernel: that response over -G .. H + X, X = G + H.
        std::vector<double> correction(K / 2);
        for (int i = 0; i < K / 2; ++i) {
            double sum = 0.0, count = 0.0;
            for (int b = std::max(0, i * E - E); b <= i * E + E; ++b) sum += magnitude(tapered, b), ++count;
            correction[static_cast<size_t>(i)] = std::clamp(count / sum, 0.5, 2.0);
        }
        correction[0] = 1.0;
        correction[1] = 0.5 + 0.5 * correction[1];
        const int X = G + H;
        std::vector<double> kernel(static_cast<size_t>(G + H + X + 1), 0.0);
        for (int b = 0; b <= N / 2; ++b) {
            const double at = std::min(double(b) / E, double(K / 2 - 1));
            const int i = static_cast<int>(at), i1 = std::min(i + 1, K / 2 - 1);
            const double g =
                correction[static_cast<size_t>(i)] +
                (correction[static_cast<size_t>(i1)] - correction[static_cast<size_t>(i)]) * (at - i);
            std::complex<double> Hb = 0.0;
            for (int m = -G; m <= H; ++m)
                Hb += h[static_cast<size_t>(m + G)] * std::polar(1.0, -2 * kPi * b * m / N);
            const double weight = (b == 0 || b == N / 2) ? 1.0 : 2.0;
            for (int m = -G; m <= H + X; ++m)
                kernel[static_cast<size_t>(m + G)] +=
                    weight * g * (Hb * std::polar(1.0, 2 * kPi * b * m / N)).real() / N;
        }
        const double expected = testing::db(magnitude(kernel, c.hz / c.fs * N));

        const int frames = 16 * K;
        testing::Planar in(frames), out(frames);
        testing::fill_sine(in.ch(0), frames, 10000.0, c.hz, c.fs);
        testing::fill_sine(in.ch(1), frames, 10000.0, c.hz, c.fs, 1.0);
        StageBench bench(9, 128, c.fs);
        PhaseRotation r(&rs);
        PhaseRotationIIR iir(&is);
        bool toggle = false;
        bench.run(in.data.data(), out.data.data(), frames,
                  [&](StageContext& ctx, BlockDesc& desc, float* planes, int ch) {
                      iir.process(ctx, desc, planes, ch, r, toggle);
                  });
        for (int ch = 0; ch < 2; ++ch) {
            const double gain = testing::db(
                testing::measure_tone(out.ch(ch), 4 * K, frames - 4 * K, c.hz, c.fs).amplitude / 10000.0);
            EXPECT_NEAR(gain, expected, 0.1) << c.fs << " Hz, tone " << c.hz << " Hz, channel " << ch;
        }
    }
}

TEST(ImpulseIIR, ConvolutionIsContinuousAcrossBlocks) {
    ASSERT_TRUE(init_fft());
    // A known kernel (a three-tap FIR, 10 samples late): the output is the
    // continuous convolution, whatever the block split, in an object for
    // every channel or for the one it filters.
    const int G = 10, H = 2;
    const float taps[] = {0.5f, -0.25f, 0.125f};
    for (const int channels : {ImpulseIIR::kChannels, 1})
        for (int V : {0, 64, 256, 512}) {
            StageBench bench(10, V, 48000.0f, 1);
            ImpulseIIR f(channels);
            f.lookahead = G;
            f.lookback = H;
            std::fill(f.kernel, f.kernel + ImpulseIIR::kTaps, 0.0f);
            for (int m = 0; m < 3; ++m)
                f.kernel[H - m] = taps[m];  // y[n] = sum of kernel[k] u[n - G - H + k]
            const int frames = bench.length() + 30 * bench.hop();
            testing::Planar in(frames, 1), out(frames, 1);
            testing::fill_noise(in.ch(0), frames, 10000.0, 5);
            bool toggle = false;
            bench.run(in.data.data(), out.data.data(), frames,
                      [&](StageContext&, BlockDesc& desc, float* planes, int ch) {
                          f.process(desc, planes, ch, toggle);
                      });
            double worst = 0.0;
            for (int t = V + 20; t < frames - bench.length(); ++t) {
                double want = 0.0;
                for (int m = 0; m < 3; ++m) want += taps[m] * in.ch(0)[t - G - m];
                worst = testing::worse_of(worst, std::abs(out.ch(0)[t] - want));
            }
            EXPECT_LT(worst, 0.01) << "overlap " << V << ", channels " << channels;
        }
}

TEST(PhaseRotationIIR, DesignsOnlyWhenAnInputChangesAndNeverAllocates) {
    ASSERT_TRUE(init_fft());
    PhaseRotationSettings rs;
    PhaseRotationIirSettings is;
    is.lookahead = 100;
    is.lookback = 400;
    StageBench bench(10, 256, 48000.0f);
    const int frames = bench.length() + 6 * bench.hop();
    testing::Planar in(frames), out(frames);
    testing::fill_noise(in.ch(0), frames, 1000.0, 1);
    PhaseRotation r(&rs);
    PhaseRotationIIR iir(&is);
    bool toggle = false;
    int block = 0;
    int64_t allocations = 0;
    std::vector<float> kernels[8];
    bench.run(in.data.data(), out.data.data(), frames,
              [&](StageContext& ctx, BlockDesc& desc, float* planes, int ch) {
                  if (block == 3) is.lookback = 500;  // only the look-back changes
                  testing::AllocationScope scope;
                  iir.process(ctx, desc, planes, ch, r, toggle);
                  allocations += scope.count();
                  kernels[block].assign(iir.impulse().kernel, iir.impulse().kernel + 1024);
                  ++block;
              });
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(kernels[1], kernels[2]);
    EXPECT_NE(kernels[2], kernels[3]);
    EXPECT_EQ(iir.impulse().taps_minus_one, 1200);  // 100 + 500, and 600 more after the centre
    EXPECT_EQ(r.order, 10);                         // the rotation's tables are back at the block order
}

// --- the rotator as the chain runs it -------------------------------------------

// One form per block exponent: the low-latency form up to 10, the spectral
// one above, on blocks overlapping by half (the chain's default quality).
struct ChainRotator {
    PhaseRotationSettings rs;
    PhaseRotationIirSettings is;
    int exponent;
    float rate;

    // The delay the form reports, in samples.
    int delay() const {
        return exponent <= 10 ? ImpulseIIR::delayOf(is.lookahead, is.lookback)
                              : PhaseRotation::delayOf(exponent);
    }
    void run(const testing::Planar& in, testing::Planar& out, int channels) {
        StageBench bench(exponent, (1 << exponent) / 2, rate, channels);
        PhaseRotation r(&rs, true);
        PhaseRotationIIR iir(&is);
        bool toggle = false;
        bench.run(in.data.data(), out.data.data(), in.frames,
                  [&](StageContext& ctx, BlockDesc& desc, float* planes, int ch) {
                      if (desc.exponent <= 10) {
                          iir.process(ctx, desc, planes, ch, r, toggle);
                          return;
                      }
                      r.process(ctx, desc, planes, ch, toggle);
                  });
    }
};

// Amplitude and phase of the tone at `hz` fitted over x[from .. to) by least
// squares, and x with it removed.
struct ToneFit {
    double amplitude;
    std::vector<double> residual;
};
ToneFit fit_tone(const float* x, int from, int to, double hz, double rate) {
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (int t = from; t < to; ++t) {
        const double a = 2 * kPi * hz * t / rate, s = std::sin(a), c = std::cos(a);
        ss += s * s, sc += s * c, cc += c * c, xs += x[t] * s, xc += x[t] * c;
    }
    const double det = ss * cc - sc * sc;
    const double p = (xs * cc - xc * sc) / det, q = (xc * ss - xs * sc) / det;
    ToneFit f{std::hypot(p, q), {}};
    for (int t = from; t < to; ++t) {
        const double a = 2 * kPi * hz * t / rate;
        f.residual.push_back(x[t] - p * std::sin(a) - q * std::cos(a));
    }
    return f;
}

// Amplitude of the component at `hz` of r (Hann-weighted projection).
double line_amplitude(const std::vector<double>& r, double hz, double rate) {
    const double n = static_cast<double>(r.size());
    std::complex<double> sum = 0.0;
    double weight = 0.0;
    for (size_t t = 0; t < r.size(); ++t) {
        const double w = 0.5 - 0.5 * std::cos(2 * kPi * (double(t) + 0.5) / n);
        sum += r[t] * w * std::polar(1.0, -2 * kPi * hz * double(t) / rate);
        weight += w;
    }
    return 2.0 * std::abs(sum) / weight;
}

// Peak-to-peak of the envelope in dB: amplitudes over 10 ms spans (whole
// periods of every tone used), a quarter span apart.
double envelope_peak_to_peak_db(const float* x, int from, int to, double hz, double rate) {
    const int span = static_cast<int>(std::lround(rate / 100.0));
    double lo = 1e300, hi = 0.0;
    for (int t = from; t + span <= to; t += span / 4) {
        const double a = testing::measure_tone(x, t, t + span, hz, rate).amplitude;
        lo = std::min(lo, a);
        hi = std::max(hi, a);
    }
    return testing::db(hi / lo);
}

// An all-pass that does not change from block to block leaves a steady
// tone's envelope alone: no modulation at the block rate, whatever the
// rotation, its start, the block length and the rate.
TEST(PhaseRotation, SteadyTonesKeepTheirEnvelopeInEveryForm) {
    ASSERT_TRUE(init_fft());
    const double tones[] = {200.0, 1000.0, 5000.0};
    for (float fs : {44100.0f, 48000.0f}) {
        for (int e : {9, 10, 11, 12}) {
            for (float rotations : {1.0f, 1.62f, 4.0f}) {
                for (float start : {300.0f, 700.0f, 2000.0f}) {
                    ChainRotator rot{{}, {}, e, fs};
                    rot.rs.amount = rotations;
                    rot.rs.startHz = start;
                    const int L = 1 << e, hop = L / 2;
                    const int from = 2 * L + 4096, to = from + std::max(16 * hop, 8192);
                    testing::Planar in(to + 2 * L, 3), out(to + 2 * L, 3);
                    for (int c = 0; c < 3; ++c)
                        testing::fill_sine(in.ch(c), in.frames, 10000.0, tones[c], fs);
                    rot.run(in, out, 3);
                    for (int c = 0; c < 3; ++c) {
                        const std::string where = std::to_string(int(fs)) + " Hz, exponent " +
                                                  std::to_string(e) + ", " + std::to_string(rotations) +
                                                  " rotations from " + std::to_string(int(start)) +
                                                  " Hz, tone " + std::to_string(int(tones[c])) + " Hz";
                        EXPECT_LT(envelope_peak_to_peak_db(out.ch(c), from, to, tones[c], fs), 0.01) << where;
                        const ToneFit f = fit_tone(out.ch(c), from, to, tones[c], fs);
                        double worst = -400.0;
                        for (int k : {-2, -1, 1, 2})
                            worst = std::max(
                                worst, testing::db(line_amplitude(f.residual, tones[c] + k * fs / hop, fs) /
                                                   f.amplitude));
                        EXPECT_LT(worst, -90.0) << where;
                    }
                }
            }
        }
    }
}
// A click through either form: below the start frequency and the wobble
// (under 200 Hz) the rotation is 0, so there the click's phase falls by the
// delay the form reports, and the low band comes out at unit gain.  The
// spectral form's delay: 2^n / 16 samples at block order n.
TEST(PhaseRotation, AClickShowsTheDelayTheFormReports) {
    ASSERT_TRUE(init_fft());
    for (float fs : {44100.0f, 48000.0f}) {
        for (int e : {9, 10, 11, 12}) {
            ChainRotator rot{{}, {}, e, fs};
            const int L = 1 << e, at = 4 * L + 7, n = 16;
            testing::Planar in(1 << n, 1), out(1 << n, 1);
            in.ch(0)[at] = 1.0f;
            rot.run(in, out, 1);
            std::vector<float> X(out.data.begin(), out.data.end());
            X.resize((1u << n) + 2);
            fft_forward_inplace(n, X.data());
            // The mean group delay over 20 .. 150 Hz: the phase fall across the
            // band (summed from the steps between neighbouring bins) over its width.
            const double binHz = fs / (1 << n);
            const int k0 = static_cast<int>(20 / binHz), k1 = static_cast<int>(150 / binHz);
            double fall = 0.0, worstGain = 0.0;
            for (int k = k0; k < k1; ++k) {
                const std::complex<double> a(X[2 * k], X[2 * k + 1]), b(X[2 * k + 2], X[2 * k + 3]);
                fall -= std::arg(b / a);
                worstGain = testing::worse_of(worstGain, std::abs(testing::db(std::abs(a))));
            }
            const double delay = fall / (2 * kPi * (k1 - k0)) * (1 << n) - at;
            const double worst = std::abs(delay - rot.delay());
            // The low-latency form's short cut (32 before the centre, 128
            // after) bends the low band a little: about a sample, 0.3 dB.
            const bool shortCut = e <= 10;
            EXPECT_LT(worst, shortCut ? 1.5 : 0.5)
                << fs << " Hz, exponent " << e << ", reported " << rot.delay();
            EXPECT_LT(worstGain, shortCut ? 0.5 : 0.1) << fs << " Hz, exponent " << e;
        }
    }
}

}  // namespace
}  // namespace brevant
