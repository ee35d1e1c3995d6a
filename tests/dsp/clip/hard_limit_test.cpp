#include "dsp/clip/hard_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "dsp/path/output_filter.h"
#include "engine/framework/conversion_interfaces.h"
#include "engine/settings/stage_settings.h"
#include "engine/stage/sample_pool.h"
#include "tests/dsp/path/path_test_util.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::kPi;
using testing::Planar;
using testing::StageBench;

constexpr int kExponent = 12;
constexpr int kLength = 1 << kExponent;
constexpr int kOverlap = 2048;
constexpr float kRate = 48000.0f;

// Band-limited interpolation by `factor` of a periodic signal, in double
// (radix-2 transform of the whole signal, zero-extended spectrum).
void fft(std::vector<std::complex<double>>& a, bool inverse) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = 2 * kPi / static_cast<double>(len) * (inverse ? 1 : -1);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t j = 0; j < len / 2; ++j) {
                const auto u = a[i + j], v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

std::vector<double> interpolate(const float* x, size_t n, int factor) {
    std::vector<std::complex<double>> a(x, x + n);
    fft(a, false);
    std::vector<std::complex<double>> b(n * factor);
    for (size_t k = 0; k < n / 2; ++k) {
        b[k] = a[k];
        if (k > 0) b[n * factor - k] = a[n - k];
    }
    b[n / 2] = 0.5 * a[n / 2];
    b[n * factor - n / 2] = 0.5 * a[n / 2];
    fft(b, true);
    std::vector<double> y(b.size());
    for (size_t i = 0; i < b.size(); ++i) y[i] = b[i].real() / static_cast<double>(n);
    return y;
}

// Noise and sines clipped hard, both about 12 dB over full scale.
void fillLoud(Planar& in, unsigned seed) {
    testing::fill_noise(in.ch(0), in.frames, 4 * 32768.0, seed);
    for (int t = 0; t < in.frames; ++t) {
        const double s = 8 * 32768.0 * std::sin(2 * kPi * 997.0 * t / kRate + 0.3);
        in.ch(1)[t] = static_cast<float>(std::clamp(s, -4 * 32768.0, 4 * 32768.0));
    }
}

// A worker's limiter with its upsampler, run on the stage bench.
struct Limiter {
    BassBoostConfig bass;
    std::unique_ptr<HardLimit> stage = std::make_unique<HardLimit>(&bass);
    std::unique_ptr<OutputFilter> upsampler = std::make_unique<OutputFilter>(14, 0, 2, false);
    StageBench bench{kExponent, kOverlap, kRate};
    bool toggle = false;

    Limiter() = default;
    explicit Limiter(int exponent) : bench{exponent, (1 << exponent) / 2, kRate} {}

    void run(const Planar& in, Planar& out) {
        bench.run(in.data.data(), out.data.data(), in.frames,
                  [&](StageContext& c, BlockDesc& d, float* p, int ch) {
                      stage->process(c, d, p, *upsampler, ch, false, nullptr, toggle);
                  });
    }
};

struct LevelCase {
    float level;
    bool oversample;
};

class HardLimitLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(HardLimitLevels, EverySampleStaysInsideTheLevel) {
    const LevelCase p = GetParam();
    Limiter lim;
    lim.stage->positive_level = lim.stage->negative_level = p.level;
    lim.stage->oversample_detect = p.oversample ? 1 : 0;
    const int frames = 12 * kLength;
    Planar in(frames), out(frames);
    fillLoud(in, 5);
    lim.run(in, out);
    const double limit = 32768.0 * std::max(0.5f, p.level) * (1 + 1e-5);
    const int from = kLength, to = frames - kLength;
    for (int c = 0; c < 2; ++c) {
        double peak = 0.0, sum = 0.0;
        for (int t = from; t < to; ++t) {
            peak = testing::worse_of(peak, std::abs(static_cast<double>(out.ch(c)[t])));
            sum += static_cast<double>(out.ch(c)[t]) * out.ch(c)[t];
        }
        EXPECT_LE(peak, limit) << "channel " << c;
        // It limits, it does not mute: the RMS stays a good part of the limit.
        EXPECT_GT(std::sqrt(sum / (to - from)), 0.2 * limit) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, HardLimitLevels,
                         ::testing::Values(LevelCase{1.0f, false}, LevelCase{0.75f, false},
                                           LevelCase{0.4f, false}, LevelCase{1.0f, true},
                                           LevelCase{0.75f, true}, LevelCase{0.4f, true}));

TEST(HardLimit, HalfWavesHaveTheirOwnLevels) {
    // Positive at 0.75, negative at 1; and a negative level below 0.5 counts as 0.5.
    struct Case {
        float positive, negative;
        bool oversample;
        double hi, lo;
    };
    const Case cases[] = {{0.75f, 1.0f, false, 24576.0, -30000.0},
                          {0.75f, 1.0f, true, 24576.0, -30000.0},
                          {1.0f, 0.25f, false, 32768.0, -16384.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.positive << " " << k.negative << " " << k.oversample);
        Limiter lim;
        lim.stage->positive_level = k.positive;
        lim.stage->negative_level = k.negative;
        lim.stage->oversample_detect = k.oversample ? 1 : 0;
        const int frames = 12 * kLength;
        // Pulses far apart: +40000 and, 4000 samples later, -30000.
        Planar in(frames), out(frames);
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < frames; t += 8000) {
                in.ch(c)[t] = 40000.0f;
                if (t + 4000 < frames) in.ch(c)[t + 4000] = -30000.0f;
            }
        lim.run(in, out);
        for (int c = 0; c < 2; ++c) {
            double hi = 0.0, lo = 0.0;
            for (int t = kLength; t < frames - kLength; ++t) {
                hi = std::max(hi, static_cast<double>(out.ch(c)[t]));
                lo = std::min(lo, static_cast<double>(out.ch(c)[t]));
            }
            EXPECT_LE(hi, k.hi * (1 + 1e-5));
            // The interpolated peaks may hold a sample a little lower.
            const double tol = k.oversample ? 2e-3 * 32768.0 : 1.0;
            EXPECT_NEAR(hi, k.hi, tol);
            EXPECT_NEAR(lo, k.lo, tol);  // each half-wave at its own level
        }
    }
}

TEST(HardLimit, SignalInsideTheLevelsPassesUnchanged) {
    Limiter lim;
    lim.stage->positive_level = 0.75f;
    lim.stage->negative_level = 0.5f;
    const int frames = 8 * kLength;
    Planar in(frames), out(frames), ref(frames);
    testing::fill_noise(in.ch(0), frames, 16000.0, 3);
    testing::fill_sine(in.ch(1), frames, 16000.0, 440.0, kRate);
    // The same bench without the limiter gives the reference.
    lim.bench.run(in.data.data(), ref.data.data(), frames, [](StageContext&, BlockDesc&, float*, int) {});
    lim.run(in, out);
    for (int c = 0; c < 2; ++c) EXPECT_EQ(testing::max_difference(out.ch(c), ref.ch(c), 0, frames), 0.0);
}

// One sample at twice full scale on a small constant: gain 0.5 there, and
// the gain recovers by 1 + 17.64 / fs x t / C per sample on both sides.
TEST(HardLimit, SinglePeakHalvedAndRecoversOnBothSides) {
    Limiter lim;
    BlockDesc& d = lim.bench.desc();
    const float* t = d.windows->exactInverseRamp();
    const float* C = d.windows->analysisOverRamp();
    std::vector<float> block(2 * static_cast<size_t>(kPlaneStride), 100.0f);
    const int at = kLength / 2;
    block[at] = 65536.0f / t[at];
    std::vector<float> before = block;
    reset_ss(d.pool);
    lim.stage->process(lim.bench.context(), d, block.data(), *lim.upsampler, 1, false, nullptr, lim.toggle);
    EXPECT_NEAR(block[at] / before[at], 0.5, 1e-6);
    const double F = 17.64 / kRate;
    double up = 0.5, down = 0.5;
    for (int j = 1; j < 400; ++j) {
        up = std::min(1.0, up * (1 + F * t[at + j] / C[at + j]));
        down = std::min(1.0, down * (1 + F * t[at - j] / C[at - j]));
        ASSERT_NEAR(block[at + j] / before[at + j], up, 2e-5) << j;
        ASSERT_NEAR(block[at - j] / before[at - j], down, 2e-5) << j;
    }
    EXPECT_LT(up, 0.9);  // still recovering 400 samples away
    // The second channel was not asked for.
    for (int i = 0; i < kLength; ++i) ASSERT_EQ(block[kPlaneStride + i], 100.0f);
}

TEST(HardLimit, OversampledDetectionHoldsTheInterpolatedPeak) {
    Limiter lim;
    lim.stage->oversample_detect = 1;
    const int frames = 8 * kLength;
    Planar in(frames), out(frames);
    fillLoud(in, 21);
    lim.run(in, out);
    Limiter plain;
    Planar out2(frames);
    plain.run(in, out2);
    auto truePeak = [&](const Planar& p, int c) {
        const std::vector<double> y = interpolate(p.ch(c), static_cast<size_t>(frames), 4);
        double peak = 0.0;
        for (size_t i = 4 * kLength; i < y.size() - 4 * kLength; ++i)
            peak = testing::worse_of(peak, std::abs(y[i]));
        return 20 * std::log10(peak / 32768.0);
    };
    for (int c = 0; c < 2; ++c) {
        EXPECT_LE(truePeak(out, c), 0.5) << c;
        EXPECT_GT(truePeak(out2, c), truePeak(out, c)) << c;  // the sample peaks alone let more through
    }
}

// Tones near the band's top swing through both levels within one sample's
// interpolated values: the oversampled limiter holds their true peak at full
// scale, neither above nor (by taking both swings at once) well below it.
TEST(HardLimit, OversampledDetectionKeepsHighTonesAtFullScale) {
    struct Case {
        double f1, f2, amplitude;
    };
    for (const Case& k : {Case{19000.0, 20000.0, 4.0}, Case{19000.0, 20000.0, 2.0}, Case{15000.0, 0.0, 4.0},
                          Case{13000.0, 14000.0, 4.0}}) {
        Limiter lim;
        lim.stage->oversample_detect = 1;
        const int frames = 8 * kLength;
        Planar in(frames), out(frames);
        const double a = k.f2 > 0.0 ? 0.5 : 1.0;
        for (int t = 0; t < frames; ++t) {
            double s = a * std::sin(2 * kPi * k.f1 * t / kRate);
            if (k.f2 > 0.0) s += a * std::sin(2 * kPi * k.f2 * t / kRate + 0.4);
            in.ch(0)[t] = in.ch(1)[t] = static_cast<float>(k.amplitude * 32768.0 * s);
        }
        lim.run(in, out);
        const std::vector<double> y = interpolate(out.ch(0), static_cast<size_t>(frames), 4);
        double peak = 0.0;
        for (size_t i = 4 * kLength; i < y.size() - 4 * kLength; ++i)
            peak = testing::worse_of(peak, std::abs(y[i]));
        const double db = 20 * std::log10(peak / 32768.0);
        EXPECT_LE(db, 0.1) << k.f1 << " " << k.amplitude;
        EXPECT_GT(db, -0.2) << k.f1 << " " << k.amplitude;
    }
}

// A composite of (L + R) + (L - R) x 38 kHz subcarrier at four
// times the rate, continuous over the blocks (the test sets the start).
class TestAssembler : public MultiplexAssembler {
public:
    int64_t start = 0;
    double rate4 = 4.0 * kRate;
    int calls = 0;
    void assemble(float* planes, int stride, int samples, int factor, bool, bool) override {
        ++calls;
        float* l = planes;
        const float* r = planes + stride;
        for (int i = 0; i < samples * factor; ++i) {
            const double t = static_cast<double>(start * factor + i) / rate4;
            // The block carries the analysis window; so does its composite addition.
            l[i] = static_cast<float>((l[i] + r[i]) + (l[i] - r[i]) * std::sin(2 * kPi * 38000.0 * t));
        }
    }
};

// The limiter in multiplex mode over a whole signal, block by block; each
// block's start is hop x its number.
void runMultiplex(Limiter& lim, TestAssembler& mpx, const Planar& in, Planar& out, int frames) {
    int block = 0;
    lim.bench.run(in.data.data(), out.data.data(), frames,
                  [&](StageContext& c, BlockDesc& d, float* p, int ch) {
                      mpx.start = static_cast<int64_t>(block++) * d.hop;
                      lim.stage->process(c, d, p, *lim.upsampler, ch, true, &mpx, lim.toggle);
                  });
}

// The peak of the output's composite, 16 times interpolated, away from the ends.
double compositePeak(const Planar& out, int frames) {
    const std::vector<double> l = interpolate(out.ch(0), static_cast<size_t>(frames), 16);
    const std::vector<double> r = interpolate(out.ch(1), static_cast<size_t>(frames), 16);
    double peak = 0.0;
    for (size_t i = 16 * kLength; i < l.size() - 16 * kLength; ++i) {
        const double t = static_cast<double>(i) / (16.0 * kRate);
        peak = testing::worse_of(peak,
                                 std::abs((l[i] + r[i]) + (l[i] - r[i]) * std::sin(2 * kPi * 38000.0 * t)));
    }
    return peak;
}

TEST(HardLimit, MultiplexModeHoldsTheComposite) {
    Limiter lim;
    lim.stage->fixed_share = 0.1f;
    TestAssembler mpx;
    const int frames = 8 * kLength;
    Planar in(frames), out(frames);
    fillLoud(in, 33);
    runMultiplex(lim, mpx, in, out, frames);
    EXPECT_GT(mpx.calls, 0);
    const double peak = compositePeak(out, frames);
    EXPECT_LE(20 * std::log10(peak / 65536.0), 0.5);
    EXPECT_GT(peak, 0.1 * 65536.0);  // limited, not muted
}

// A stereo difference swings the composite through both levels within one
// sample's interpolated values: the composite still peaks at full
// deviation, as the mono signal does.
TEST(HardLimit, MultiplexModeHoldsAStereoDifferenceAtFullDeviation) {
    for (const bool mono : {true, false}) {
        Limiter lim;
        TestAssembler mpx;
        const int frames = 8 * kLength;
        Planar in(frames), out(frames);
        for (int t = 0; t < frames; ++t) {
            const double s = 2 * 32768.0 * std::sin(2 * kPi * 1000.0 * t / kRate);
            in.ch(0)[t] = static_cast<float>(s);
            in.ch(1)[t] = static_cast<float>(mono ? s : -s);
        }
        runMultiplex(lim, mpx, in, out, frames);
        const double peak = compositePeak(out, frames);
        const double db = 20 * std::log10(peak / 65536.0);
        EXPECT_LE(db, 0.1) << mono;
        EXPECT_GT(db, -0.2) << mono;
    }
}

// The block order sets the multiplex gain's floor and its recovery: a
// composite far over the limit sits at the floor, and beside one peak the
// gain recovers by 1 + k 17.64 / fs x t / C per sample.
TEST(HardLimit, MultiplexFloorAndRecoveryFollowTheBlockOrder) {
    struct Case {
        int exponent;
        double floor, k;
    };
    for (const Case& c :
         {Case{9, 0.5, 1.0}, Case{10, 0.1, 0.5}, Case{11, 0.01, 0.25}, Case{12, 0.01, 0.25}}) {
        SCOPED_TRACE(::testing::Message() << "order " << c.exponent);
        Limiter lim(c.exponent);
        TestAssembler mpx;
        BlockDesc& d = lim.bench.desc();
        const int L = d.length;
        const float* t = d.windows->exactInverseRamp();
        const float* C = d.windows->analysisOverRamp();
        std::vector<float> block(2 * static_cast<size_t>(kPlaneStride));
        lim.stage->fixed_share = 0.5f;
        testing::fill_noise(block.data(), L, 1e9, 2);
        testing::fill_noise(block.data() + kPlaneStride, L, 1e9, 4);
        std::vector<float> before = block;
        reset_ss(d.pool);
        lim.stage->process(lim.bench.context(), d, block.data(), *lim.upsampler, 2, true, &mpx, lim.toggle);
        double lowest = 1.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < L; ++i) {
                const size_t k = static_cast<size_t>(kPlaneStride) * ch + i;
                if (before[k] != 0.0f) lowest = std::min(lowest, double(block[k]) / before[k]);
            }
        EXPECT_GE(lowest, c.floor * (1 - 1e-6));
        EXPECT_NEAR(lowest, c.floor, 1e-4 * c.floor);

        // One sample on a small constant, L = R, whose composite needs about half.
        lim.stage->fixed_share = 0.0f;
        std::fill(block.begin(), block.end(), 100.0f);
        const int at = L / 2;
        block[at] = block[kPlaneStride + at] = 65536.0f / t[at];
        before = block;
        reset_ss(d.pool);
        lim.stage->process(lim.bench.context(), d, block.data(), *lim.upsampler, 2, true, &mpx, lim.toggle);
        const double F = c.k * 17.64 / kRate;
        int checked = 0;
        for (int j = at + 16; j < at + L / 5 && block[j] / before[j] < 0.999f; ++j, ++checked) {
            const double ratio = (double(block[j]) / before[j]) / (double(block[j - 1]) / before[j - 1]);
            ASSERT_NEAR(ratio, 1 + F * t[j] / C[j], 1e-5) << j;
        }
        EXPECT_GT(checked, 50);
    }
}

// The composite is held at the margin P = 0.9993^sqrt(max(13 - n, 1)) of
// full deviation for block order n: a constant L = R block whose composite
// is 1.5 times full deviation comes out at gain P / 1.5.
TEST(HardLimit, MultiplexMarginFollowsTheBlockOrder) {
    for (const int n : {9, 10, 11, 12}) {
        SCOPED_TRACE(::testing::Message() << "order " << n);
        Limiter lim(n);
        TestAssembler mpx;
        BlockDesc& d = lim.bench.desc();
        const int L = d.length;
        const float* t = d.windows->exactInverseRamp();
        std::vector<float> block(2 * static_cast<size_t>(kPlaneStride), 0.0f);
        const double value = 1.5 * 32768.0;
        for (int i = 0; i < L; ++i) block[i] = block[kPlaneStride + i] = static_cast<float>(value / t[i]);
        reset_ss(d.pool);
        lim.stage->process(lim.bench.context(), d, block.data(), *lim.upsampler, 2, true, &mpx, lim.toggle);
        const double P = std::pow(0.9993, std::sqrt(std::max(13.0 - n, 1.0)));
        // In the first half the gain still recovers from the block's start,
        // where the peak between two samples reads the rising window's next.
        for (const int i : {L / 2, 5 * L / 8, 3 * L / 4, 7 * L / 8})
            EXPECT_NEAR(block[i] * t[i] / value, P / 1.5, 3e-5) << i;
    }
}

TEST(HardLimit, FixedShareScalesTheRequiredCompositeGain) {
    // A required composite gain of 0.9 with a fixed share of 0.1 becomes
    // 1 - 0.1 / 0.9: the block is a constant whose composite needs 0.9.
    Limiter lim;
    lim.stage->fixed_share = 0.1f;
    TestAssembler mpx;
    BlockDesc& d = lim.bench.desc();
    const float* t = d.windows->exactInverseRamp();
    std::vector<float> block(2 * static_cast<size_t>(kPlaneStride), 0.0f);
    const float P = std::pow(0.9993f, 1.0f);  // margin at order 12
    // L = R: the composite is 2 L; it needs gain 0.9 where 2 L / 2 = P x 32768 / 0.9.
    const float value = P * 32768.0f / 0.9f;
    for (int i = 0; i < kLength; ++i) block[i] = block[kPlaneStride + i] = value / t[i];
    reset_ss(d.pool);
    lim.stage->process(lim.bench.context(), d, block.data(), *lim.upsampler, 2, true, &mpx, lim.toggle);
    const int mid = kLength / 2;
    EXPECT_NEAR(block[mid] * t[mid] / value, 1.0 - 0.1 / 0.9, 2e-3);
}

// The stages before leave residues of a few percent of the signal in the
// block's edge values, which the window does not shape; unwindowed they read
// as peaks far over the level.  The gain must recover from them inside the
// edges, so a tone under the level keeps its level and the block's inner part
// its gain (a slow recovery would pull whole blocks down).
TEST(HardLimit, AResidueAtTheBlockEdgesLeavesAToneUnderTheLevelAtItsLevel) {
    struct Case {
        bool oversample, multiplex;
    };
    for (const Case& k : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(::testing::Message() << "oversampled " << k.oversample << ", multiplex " << k.multiplex);
        const int frames = 16 * kLength;
        Planar in(frames), out(frames), ref(frames);
        testing::fill_sine(in.ch(0), frames, 0.5 * 32768.0, 1000.0, kRate);
        testing::fill_sine(in.ch(1), frames, 0.5 * 32768.0, 1000.0, kRate);
        double innerGain = 1.0;
        for (const bool limit : {false, true}) {
            Limiter lim;
            lim.stage->oversample_detect = k.oversample ? 1 : 0;
            TestAssembler mpx;
            std::vector<float> before(2 * static_cast<size_t>(kPlaneStride));
            int block = 0;
            lim.bench.run(in.data.data(), (limit ? out : ref).data.data(), frames,
                          [&](StageContext& c, BlockDesc& d, float* p, int ch) {
                              const float* W = d.windows->ramp();
                              const int start = block++ * d.hop;
                              mpx.start = start;
                              for (int j = 0; j < ch; ++j)
                                  for (int i = 0; i < d.length; ++i)
                                      if (W[i] < 0.1f) p[j * kPlaneStride + i] += 0.05f * in.ch(j)[start + i];
                              if (!limit) return;
                              std::copy(p, p + before.size(), before.begin());
                              lim.stage->process(c, d, p, *lim.upsampler, ch, k.multiplex, &mpx, lim.toggle);
                              for (int i = 0; i < d.length; ++i)
                                  if (W[i] >= 0.1f && std::fabs(before[i]) > 100.0f)
                                      innerGain = std::min(innerGain, double(p[i]) / before[i]);
                          });
        }
        EXPECT_GT(innerGain, 0.999);
        const int from = 2 * kLength, to = frames - 2 * kLength;
        for (int c = 0; c < 2; ++c) {
            const double lost =
                testing::db(testing::measure_tone(ref.ch(c), from, to, 1000.0, kRate).amplitude /
                            testing::measure_tone(out.ch(c), from, to, 1000.0, kRate).amplitude);
            EXPECT_LT(std::fabs(lost), 0.02) << c;
        }
    }
}

TEST(HardLimit, NoAllocationWithNonFiniteSamples) {
    Limiter lim;
    TestAssembler mpx;
    BlockDesc& d = lim.bench.desc();
    std::vector<float> block(2 * static_cast<size_t>(kPlaneStride), 0.0f);
    testing::fill_noise(block.data(), kLength, 3e5, 8);
    block[10] = NAN;
    block[kPlaneStride + 20] = INFINITY;
    for (int mode = 0; mode < 3; ++mode) {
        lim.stage->oversample_detect = mode == 1 ? 1 : 0;
        reset_ss(d.pool);
        testing::AllocationScope scope;
        lim.stage->process(lim.bench.context(), d, block.data(), *lim.upsampler, 2, mode == 2, &mpx,
                           lim.toggle);
        EXPECT_EQ(scope.count(), 0) << mode;
    }
}

}  // namespace
}  // namespace brevant
