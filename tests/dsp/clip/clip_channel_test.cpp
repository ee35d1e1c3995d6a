/*
 * Drives one clip channel with made-up signals through buildCeilings and process, and measures the
 * results mainly with a plain DFT in double. The fixture owns the buffers the part points to and
 * puts guard values where the part must not write. The first tests look at the ceilings, the
 * weight tables and the pass counts. The later ones run whole blocks: a signal under the clip
 * level has to come back almost unchanged, and an overdriven one has to stay near full scale
 * without new highs or harmonics. Each test sets order and rate before it runs a block.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/clip/clip.h"
#include "engine/settings/clip_settings.h"
#include "engine/stage/block_geometry.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

// Marks memory the code under test must leave alone. Tests look for this exact value afterwards.
constexpr float kGuard = 12345.0f;
constexpr double kPi = std::numbers::pi;

// |X_k| of a plain double DFT, k = 0 .. N/2.
std::vector<double> dftMagnitudes(const std::vector<float>& x) {
    const size_t N = x.size();
    std::vector<double> c(N), s(N);
    for (size_t i = 0; i < N; ++i) {
        c[i] = std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(N));
        s[i] = std::sin(2 * kPi * static_cast<double>(i) / static_cast<double>(N));
    }
    std::vector<double> m(N / 2 + 1);
    for (size_t k = 0; k <= N / 2; ++k) {
        double re = 0, im = 0;
        for (size_t i = 0; i < N; ++i) {
            // Cosine and sine repeat after N steps, so one period in a table serves all bins: for
            // N = 4096, k = 3 and i = 2000 the entry is 6000 - 4096 = 1904.
            const size_t j = (k * i) % N;
            re += x[i] * c[j];
            im -= x[i] * s[j];
        }
        m[k] = std::hypot(re, im);
    }
    return m;
}

// Power of a Hann-windowed block between two frequencies (bins of a double DFT).
struct Spectrum {
    // The window fades the block out at both ends, so a signal that does not fit the block a whole
    // number of times leaks little into distant bands.
    explicit Spectrum(const std::vector<float>& x, double rate) : rate_(rate), n_(x.size()) {
        std::vector<float> w(x.size());
        for (size_t i = 0; i < x.size(); ++i)
            w[i] =
                static_cast<float>(x[i] * 0.5 * (1 - std::cos(2 * kPi * static_cast<double>(i) / x.size())));
        m_ = dftMagnitudes(w);
    }
    // Sums the power of the bins in [lo, hi), so two bands that meet share no bin. The sum starts
    // at 1e-30, which keeps db() away from the logarithm of zero when a band is empty.
    double band(double lo, double hi) const {
        double e = 1e-30;
        for (size_t k = 0; k < m_.size(); ++k) {
            const double f = static_cast<double>(k) * rate_ / static_cast<double>(n_);
            if (f >= lo && f < hi) e += m_[k] * m_[k];
        }
        return e;
    }
    // Peak power within +-3 bins of f.
    double near(double f) const {
        const long c = std::lround(f * static_cast<double>(n_) / rate_);
        double e = 1e-30;
        for (long k = std::max(0L, c - 3); k <= std::min<long>(c + 3, static_cast<long>(m_.size()) - 1); ++k)
            e = std::max(e, m_[static_cast<size_t>(k)] * m_[static_cast<size_t>(k)]);
        return e;
    }
    double rate_;
    size_t n_;
    std::vector<double> m_;
};

// Takes a ratio of powers, not of amplitudes: -60 dB is 1e-6 in power and 1e-3 in amplitude.
double db(double powerRatio) {
    return 10 * std::log10(powerRatio);
}

// Pink noise by the Voss-McCartney sum of 16 random rows, zero mean.
std::vector<float> pinkNoise(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1, 1);
    double rows[16] = {};
    double sum = 0;
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // The number of trailing zero bits picks the row to redraw, so row 0 changes every 2nd
        // sample, row 1 every 4th and row 2 every 8th; i = 12, binary 1100, redraws row 2. Slow
        // rows supply the low frequencies. Sample 0 is handled apart because __builtin_ctz(0) is
        // undefined.
        const int z = i == 0 ? 0 : __builtin_ctz(static_cast<unsigned>(i)) % 16;
        sum -= rows[z];
        rows[z] = d(rng);
        sum += rows[z];
        // Adds one fresh value a sample to the 16 rows. All 17 terms lie within 1 of zero, so the
        // noise stays within 17 either way before a test scales it.
        x[static_cast<size_t>(i)] = static_cast<float>(sum + d(rng));
    }
    return x;
}

struct ClipChannel : ::testing::Test {
    // Runs once before the first test of the suite, since the transforms need their set-up before
    // a part uses them.
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
    void SetUp() override {
        clip = std::make_unique<Clip>(&settings, Clip::kWorkerJob);
        p = &clip->parts[0];
        p->attachBlock(owned.context());
        scratch.assign(2 * Clip::kColumn, 0.0f);
        levels.assign(4096, 1.0f);
        gap.assign(Clip::kColumn, 0.0f);
        // Two channels' columns of each work set: the part owns the first.
        for (auto* col : {&xOrg, &xc, &yc, &diff, &outTmp, &outMid, &outMidbass})
            col->assign(2 * Clip::kColumn, kGuard);
        // The part gets bare pointers into the fixture's vectors, so none of these may be resized
        // or assigned again while the part is in use.
        p->clipLevels = levels.data();
        p->highsGapBuffer = gap.data();
        p->xOrgColumn = xOrg.data();
        p->xColumn = xc.data();
        p->yColumn = yc.data();
        p->diffColumn = diff.data();
        p->outTmpColumn = outTmp.data();
        p->outTmpMidColumn = outMid.data();
        p->outTmpMidbassColumn = outMidbass.data();
        p->highsGapCount = 0;
        p->preLimiterBands = 10;
    }
    void geometry(int order, float rate) {
        p->setFftOrder(order);
        p->sampleRate = rate;
    }
    // Tones below 16 kHz, the sum peaking `belowDb` under full scale.
    std::vector<float> programme(int N, float rate, double belowDb) {
        std::vector<float> x(static_cast<size_t>(N));
        const double tones[] = {110.0, 730.0, 2900.0, 7300.0, 15100.0};
        double peak = 0;
        std::vector<double> s(x.size());
        for (int i = 0; i < N; ++i) {
            for (double f : tones)
                if (f < 0.45 * rate) s[static_cast<size_t>(i)] += std::sin(2 * kPi * f * i / rate + f);
            peak = testing::worse_of(peak, std::abs(s[static_cast<size_t>(i)]));
        }
        const double scale = 32768.0 * std::pow(10.0, -belowDb / 20) / peak;
        for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(s[i] * scale);
        return x;
    }
    // Runs one block with x as both inputs. The output has 64 guard samples behind the block,
    // which are checked and then cut off; the optional result receives what process returned.
    std::vector<float> run(const std::vector<float>& x, bool oversample, int* result = nullptr) {
        std::vector<float> out(x.size() + 64, kGuard);
        const int r = p->process(scratch.data(), x.data(), x.data(), out.data(), oversample);
        if (result) *result = r;
        for (size_t i = x.size(); i < out.size(); ++i) EXPECT_EQ(out[i], kGuard) << "past the block at " << i;
        out.resize(x.size());
        return out;
    }
    ClipSettings settings;
    std::unique_ptr<Clip> clip;
    Clip1Ch* p = nullptr;
    OwnedStageContext owned{false};
    std::vector<float> scratch, levels, gap, xOrg, xc, yc, diff, outTmp, outMid, outMidbass;
};

// Gives the floor values: 1e-8 for each ceiling value and 0.1 for the reference. They keep both
// above zero for a silent block, with the bass shaping off and on.
TEST_F(ClipChannel, SilenceGivesTheSmallestCeilingAndReference) {
    geometry(12, 48000.0f);
    const std::vector<float> x(4096, 0.0f);
    for (float strength : {0.0f, 0.5f}) {
        p->bassShapeStrength = strength;
        p->bassShapeMaxHarmonic = 300.0f;
        p->buildCeilings(scratch.data(), x.data(), x.data());
        EXPECT_FLOAT_EQ(p->outputReference, 0.1f);
        for (int k = 0; k <= 2048; ++k) {
            ASSERT_FLOAT_EQ(p->spectralCeiling[2 * k], 1e-8f) << k;
            ASSERT_FLOAT_EQ(p->spectralCeiling[2 * k + 1], 1e-8f) << k;
        }
    }
}

TEST_F(ClipChannel, CeilingIsTheBlockMagnitudeWithoutOptions) {
    for (auto [order, rate] : {std::pair{12, 48000.0f}, std::pair{11, 44100.0f}, std::pair{10, 32000.0f}}) {
        SCOPED_TRACE(order);
        geometry(order, rate);
        const int N = 1 << order;
        const std::vector<float> x = pinkNoise(N, 7u + static_cast<unsigned>(order));
        std::vector<float> scaled(x);
        for (float& v : scaled) v *= 3000.0f;
        p->buildCeilings(scratch.data(), scaled.data(), scaled.data());
        const std::vector<double> m = dftMagnitudes(scaled);
        double peak = 0;
        for (double v : m) peak = std::max(peak, v);
        for (int k = 0; k <= N / 2; ++k) {
            const double expected = m[static_cast<size_t>(k)] + 1e-8;
            // The tolerance is tied to the largest bin, as the rounding error of a float transform
            // spreads over the spectrum and would swamp a relative bound on small bins.
            ASSERT_NEAR(p->spectralCeiling[2 * k], expected, 1e-5 * peak) << k;
            ASSERT_EQ(p->spectralCeiling[2 * k], p->spectralCeiling[2 * k + 1]) << k;
        }
        // The reference is the block's energy on top of the 0.1 that silence gives.
        double energy = 0.1;
        for (float v : scaled) energy += static_cast<double>(v) * v;
        EXPECT_NEAR(p->outputReference, energy, 1e-4 * energy);
    }
}

TEST_F(ClipChannel, PassCountsAndOverlapsFollowStrictnessAndShortcuts) {
    struct Case {
        int strictness;
        int order;
        bool shortcuts;
        int passes, doubleRate, overlap256;
        bool strict;
    };
    // The pass count is the strictness plus 2, with a strictness below 0 counting as 0: -3 gives 2
    // passes and 20 gives 22. From 6 upwards strictClip is set and no pass runs at the double
    // rate.
    const Case cases[] = {
        {-3, 12, false, 2, 1, 128, false}, {0, 12, false, 2, 1, 128, false},
        {1, 11, false, 3, 2, 128, false},  {2, 10, false, 4, 3, 128, false},
        {3, 12, true, 5, 3, 64, false},    {4, 11, true, 6, 4, 32, false},
        {5, 10, true, 7, 4, 64, false},    {6, 12, false, 8, 0, 128, true},
        {20, 12, false, 22, 0, 128, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strictness);
        geometry(c.order, 48000.0f);
        p->strictness = c.strictness;
        p->takeShortcuts = c.shortcuts;
        const std::vector<float> x(static_cast<size_t>(1) << c.order, 0.0f);
        p->buildCeilings(scratch.data(), x.data(), x.data());
        EXPECT_EQ(p->passCount, c.passes);
        EXPECT_EQ(p->doubleRatePasses, c.doubleRate);
        EXPECT_EQ(p->overlap256, c.overlap256);
        EXPECT_EQ(p->overlap1024, 512);
        EXPECT_EQ(p->strictClip != 0, c.strict);
    }
}

TEST_F(ClipChannel, WeightTablesAreRebuiltOnlyWhenAKeyChanges) {
    geometry(12, 48000.0f);
    const std::vector<float> x = programme(4096, 48000.0f, 10);
    p->buildCeilings(scratch.data(), x.data(), x.data());
    // The count is taken after the first build, so the checks do not depend on how often the
    // tables were built before.
    const int first = p->tableBuilds;
    p->buildCeilings(scratch.data(), x.data(), x.data());
    EXPECT_EQ(p->tableBuilds, first);
    p->dirtyMids = 0.5f;
    p->buildCeilings(scratch.data(), x.data(), x.data());
    EXPECT_EQ(p->tableBuilds, first + 1);
    // 1000 Hz falls on bin 85 (85.33 cut to a whole number), well inside the mids. A dirtyMids of
    // 0.5 adds to the base weight of 1.
    EXPECT_FLOAT_EQ(p->dirtyWeights[static_cast<int>(1000.0f * 4096 / 48000)], 1.5f);
    // The band count is part of the key as well. Changing it from 10 to 8 costs one build, and the
    // repeat with the same value costs none.
    p->preLimiterBands = 8;
    p->buildCeilings(scratch.data(), x.data(), x.data());
    EXPECT_EQ(p->tableBuilds, first + 2);
    p->buildCeilings(scratch.data(), x.data(), x.data());
    EXPECT_EQ(p->tableBuilds, first + 2);
}

TEST_F(ClipChannel, BassFloorStaysInsideTheSpectrumAtLowRates) {
    // At 8 kHz the harmonics of the bass bins lie past the last bin; with no
    // top harmonic frequency the falling term is 0.
    for (float top : {500.0f, 0.0f}) {
        SCOPED_TRACE(top);
        geometry(12, 8000.0f);
        p->bassShapeStrength = 1.0f;
        p->bassShapeMaxHarmonic = top;
        // Fills everything past bin 2048, the last bin at order 12, so that a harmonic written
        // beyond the spectrum is found afterwards.
        std::fill(p->bassHarmonics + 2049, p->bassHarmonics + Clip1Ch::kBinFloats, kGuard);
        const float before = p->airyHighsShort;
        const std::vector<float> x = programme(4096, 8000.0f, 3);
        p->buildCeilings(scratch.data(), x.data(), x.data());
        for (int k = 2049; k < Clip1Ch::kBinFloats; ++k) ASSERT_EQ(p->bassHarmonics[k], kGuard) << k;
        EXPECT_EQ(p->airyHighsShort, before);
        // An unguarded division by a top frequency of 0 would show here as an infinite or
        // non-number ceiling.
        for (int k = 0; k <= 2048; ++k) ASSERT_TRUE(std::isfinite(p->spectralCeiling[2 * k])) << k;
    }
}

// The signal peaks 10 dB under full scale, so there is nothing to clip and the output less the
// input should vanish. The cases run this with both oversampling settings, with and without
// cycles, and at low and high strictness.
TEST_F(ClipChannel, ProgrammeUnderTheClipLevelNulls) {
    struct Case {
        int strictness;
        bool oversample;
        int cycles;
        bool highQuality;
    };
    const Case cases[] = {
        {0, false, 0, false}, {0, true, 1, false},   {6, false, 2, false},
        {6, true, 2, true},   {20, false, 1, false}, {20, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.strictness << " " << c.oversample << " " << c.cycles);
        geometry(12, 48000.0f);
        p->strictness = c.strictness;
        p->highsGapMode = c.cycles;
        p->highQuality = c.highQuality;
        const std::vector<float> x = programme(4096, 48000.0f, 10);
        const std::vector<float> y = run(x, c.oversample);
        double e = 0, d = 0, inner = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double err = static_cast<double>(y[i] - x[i]) * (y[i] - x[i]);
            e += static_cast<double>(x[i]) * x[i];
            d += err;
            // Counts samples 256 to 3839 on their own, to keep the error at the block's ends apart
            // from that in its middle.
            if (i >= 256 && i + 256 < x.size()) inner += err;
        }
        // Every segment step clears its segments' top bin.  The segments at
        // the block's ends are cut square there, so their top bin holds the
        // programme's edge and each pass takes a little of it: the whole
        // block reaches -58.5 dB, all of it in the outer 256 samples; inside,
        // the programme passes untouched to rounding.
        EXPECT_LT(db(d / e), c.strictness < 6 ? -60.0 : -58.0);
        EXPECT_LT(db(inner / e), -80.0);
        // outputPower is close to 1 when the block leaves with the power it came in with; 1 % is
        // allowed either way.
        EXPECT_GT(p->outputPower, 0.99f);
        EXPECT_LT(p->outputPower, 1.01f);
    }
}

// The channel's block with every spectrum it already holds reused and its
// spectral steps out of place gives the bits of the long way round
// (referenceTransforms), over three blocks of carried state, for silence,
// a full-scale tone, overdriven noise over a deep bass, a clipped tone and
// noise with a non-number (whose NaNs may differ in sign: the order of two
// NaN operands decides it, and no value depends on it).
TEST_F(ClipChannel, ReusedTransformsGiveTheLongWaysBits) {
    struct Case {
        bool protection;
        bool oversample;
        int prePasses;
        int cycles;
        int strictness;
    };
    const Case cases[] = {
        {true, false, 2, 0, 6}, {true, true, 2, 0, 6}, {true, false, 0, 2, 3}, {false, true, 1, 0, 0}};
    settings.init();
    std::vector<float> weights(4096, 1.0f), ramp(4096, 0.5f);
    BlockDesc desc;
    desc.overlap = 2048;
    std::unique_ptr<Clip> other = std::make_unique<Clip>(&settings, Clip::kWorkerJob);
    OwnedStageContext otherOwned{false};
    std::vector<float> otherScratch(2 * Clip::kColumn, 0.0f), otherGap(Clip::kColumn, 0.0f);
    std::vector<float> otherColumns[7];
    for (auto& col : otherColumns) col.assign(2 * Clip::kColumn, kGuard);
    Clip1Ch* q = &other->parts[0];
    q->attachBlock(otherOwned.context());
    // Row r lists the buffers of part r in the order in which the loop below hands them out, from
    // xOrgColumn to outTmpMidbassColumn. The second row starts as null pointers and is filled from
    // otherColumns.
    float* columns[2][7] = {
        {xOrg.data(), xc.data(), yc.data(), diff.data(), outTmp.data(), outMid.data(), outMidbass.data()},
        {}};
    for (int i = 0; i < 7; ++i) columns[1][i] = otherColumns[i].data();
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 4.0f * 32768.0f);
    for (const Case& c : cases) {
        for (int kind = 0; kind < 5; ++kind) {
            SCOPED_TRACE(::testing::Message() << "case " << c.protection << c.oversample << c.prePasses
                                              << c.cycles << c.strictness << ", signal " << kind);
            std::vector<float> out[2];
            Clip1Ch* parts[2] = {p, q};
            for (int r = 0; r < 2; ++r) {
                // r = 0 is the normal path and r = 1 the reference. Apart from referenceTransforms
                // both get the same settings, while scratch, gap buffer and columns are their own,
                // so neither can pick up data the other left behind.
                Clip1Ch& part = *parts[r];
                // Clears what the previous case or signal carried over. It comes before the
                // settings are written, so they hold whatever it resets.
                part.reset();
                part.setFftOrder(12);
                part.sampleRate = 44100.0f;
                part.copyBassProtection(settings, false);
                part.advancedBassProtection = c.protection;
                part.strictness = c.strictness;
                part.highsGapCount = c.prePasses;
                part.highsGapMode = c.cycles;
                part.reflectionStrength = 0.1f;
                part.clipLevels = levels.data();
                part.levelWeights = weights.data();
                part.overlapWindow = ramp.data();
                part.blockDesc = &desc;
                part.highsGapBuffer = r == 0 ? gap.data() : otherGap.data();
                part.xOrgColumn = columns[r][0];
                part.xColumn = columns[r][1];
                part.yColumn = columns[r][2];
                part.diffColumn = columns[r][3];
                part.outTmpColumn = columns[r][4];
                part.outTmpMidColumn = columns[r][5];
                part.outTmpMidbassColumn = columns[r][6];
                part.referenceTransforms = static_cast<uint8_t>(r);
                for (int b = 0; b < 3; ++b) {
                    std::vector<float> x(4096, 0.0f);
                    rng.seed(static_cast<unsigned>(11 * b + kind));
                    for (int i = 0; i < 4096; ++i) {
                        // Time runs on from block to block, so the tones have no jump at the block
                        // borders and the carried state meets a continuous signal.
                        const double t = static_cast<double>(i + 4096 * b);
                        const double tone = std::sin(2 * kPi * 997 * t / 44100.0);
                        if (kind == 1) x[i] = static_cast<float>(32767.0 * tone);
                        if (kind == 2)
                            x[i] = noise(rng) +
                                   static_cast<float>(60000.0 * std::sin(2 * kPi * 45 * t / 44100.0));
                        // A sine of three times full scale cut flat at 40000, so the input is
                        // already clipped and still above the clip level.
                        if (kind == 3)
                            x[i] = static_cast<float>(std::clamp(3.0 * 32768.0 * tone, -40000.0, 40000.0));
                        if (kind == 4)
                            x[i] = i == 1000 ? std::numeric_limits<float>::quiet_NaN() : noise(rng);
                    }
                    std::vector<float> y(4096, kGuard);
                    part.process(r == 0 ? scratch.data() : otherScratch.data(), x.data(), x.data(), y.data(),
                                 c.oversample);
                    out[r].insert(out[r].end(), y.begin(), y.end());
                }
            }
            // Two non-numbers count as equal whatever their bits. If just one side is a
            // non-number, the byte comparison below fails.
            for (size_t i = 0; i < out[0].size(); ++i) {
                if (std::isnan(out[0][i]) && std::isnan(out[1][i])) continue;
                ASSERT_EQ(std::memcmp(&out[0][i], &out[1][i], sizeof(float)), 0) << i;
            }
            // Equal results could be wrong on both sides, so silence is also checked against zero
            // itself.
            if (kind == 0) {
                for (float v : out[0]) ASSERT_EQ(v, 0.0f);
            }
        }
    }
}

// The columns hold two channels and the part owns the first half, so the second half must keep its
// guard value. The input is about 6 dB over full scale, which gives the passes something to clip.
TEST_F(ClipChannel, CyclesAtLowRatesKeepToTheirOwnColumns) {
    geometry(12, 8000.0f);
    p->highsGapMode = 2;
    p->highQuality = 1;
    p->bassShapeStrength = 1.0f;
    p->bassShapeMaxHarmonic = 500.0f;
    const std::vector<float> x = programme(4096, 8000.0f, -6);
    run(x, true);
    for (auto* col : {&xOrg, &xc, &yc})
        for (size_t i = Clip::kColumn; i < col->size(); ++i) ASSERT_EQ((*col)[i], kGuard) << i;
}

TEST_F(ClipChannel, OverdrivenNoiseStaysAtTheClipLevelWithCleanHighs) {
    geometry(12, 48000.0f);
    p->strictness = 6;
    std::vector<float> x = pinkNoise(4096, 3u);
    // Nothing above 15 kHz in the block.
    std::vector<float> z(4098);
    fft_forward(12, x.data(), z.data());
    // 15 kHz is bin 15000 * 4096 / 48000 = 1280. With two floats a bin, clearing starts at index
    // 2560 and runs to the end of the 2049 pairs.
    std::fill(z.begin() + 2 * (15000 * 4096 / 48000), z.end(), 0.0f);
    fft_inverse(12, z.data(), x.data());
    // Dividing by the measured RMS also takes out any constant gain of the two transforms, so
    // their scaling does not matter here.
    double rms = 0;
    for (float v : x) rms += static_cast<double>(v) * v;
    rms = std::sqrt(rms / x.size());
    // RMS 12 dB over a full-scale sine's.
    for (float& v : x) v = static_cast<float>(v / rms * 23170.0 * 4.0);
    // 0.25 dB over full scale, about 33725.
    const float limit = 32768.0f * std::pow(10.0f, 0.25f / 20);
    for (bool oversample : {false, true}) {
        SCOPED_TRACE(oversample);
        const std::vector<float> y = run(x, oversample);
        const double peak = testing::peak_abs(y);
        EXPECT_LE(peak, limit);
        // The block's edges are outside the spectrum's window.
        const Spectrum s(y, 48000.0);
        // Each band's power is divided by its width in Hz, since the bands are 9000 and 6000 Hz
        // wide. The input has nothing above 15 kHz, so power found from 17 kHz up was made by the
        // clipping.
        const double mids = s.band(1000, 10000) / 9000.0, highs = s.band(17000, 23000) / 6000.0;
        EXPECT_LT(db(highs / mids), -60.0);
    }
}

// The sparkling highs' brilliance outside its range (0 to 100) acts as the
// nearest end, bit for bit: far below, the highs' weights turned negative
// and the ceiling cleared the block (quendra wrote silence at -1e30).
TEST_F(ClipChannel, BrillianceOutsideItsRangeActsAsItsNearestEnd) {
    geometry(12, 48000.0f);
    p->strictness = 6;
    p->sparklingHighs = 1;
    p->sparklingStrength = 1.0f;
    p->sparklingHighsPunch = 0.25f;
    std::vector<float> x = pinkNoise(4096, 5u);
    for (float& v : x) v *= 40000.0f;
    // This lambda hides the fixture's run, which is why the call inside names ClipChannel::run; a
    // plain run would mean the lambda itself.
    auto run = [&](float brilliance) {
        p->sparklingHighsBrilliance = brilliance;
        return ClipChannel::run(x, true);
    };
    struct Case {
        float brilliance, acts;
    };
    // The pairs hold values just outside the range as well as huge ones, so both a small overshoot
    // and an extreme setting have to give the end's result.
    for (const Case c : {Case{-1e30f, 0.0f}, Case{-1.0f, 0.0f}, Case{-0.5f, 0.0f}, Case{1e30f, 100.0f},
                         Case{400.0f, 100.0f}}) {
        const std::vector<float> expected = run(c.acts);
        const std::vector<float> y = run(c.brilliance);
        const float peak = float(testing::peak_abs(y));
        // Two silent blocks would also be equal, so the peak must first be above -3 dB, about
        // 23198.
        EXPECT_GT(peak, 32768.0f * std::pow(10.0f, -3.0f / 20)) << c.brilliance;
        EXPECT_EQ(y, expected) << c.brilliance;
    }
}

TEST_F(ClipChannel, OverdrivenToneKeepsItsOddHarmonicsDown) {
    geometry(12, 48000.0f);
    p->strictness = 6;
    std::vector<float> x(4096);
    // 85 whole periods fit into the block: 85 * 48000 / 4096 = 996.09375 Hz.
    const double f = 85;  // on a bin (996 Hz): no leakage from the block's edges
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(4 * 32768.0 * std::sin(2 * kPi * f * static_cast<double>(i) / 4096));
    const std::vector<float> y = run(x, true);
    const Spectrum s(y, 48000.0);
    const double fundamental = s.near(996.09375);
    // Clipping a sine symmetrically makes odd harmonics, so the third and fifth are measured, at
    // bins 255 and 425.
    EXPECT_LT(db(s.near(3 * 996.09375) / fundamental), -60.0);
    EXPECT_LT(db(s.near(5 * 996.09375) / fundamental), -60.0);
    const float peak = float(testing::peak_abs(y));
    EXPECT_LE(peak, 32768.0f * std::pow(10.0f, 0.25f / 20));
    // Low harmonics could also be had by turning the tone down. The peak therefore has to lie
    // between 1 dB under and 0.25 dB over full scale, about 29204 to 33725.
    EXPECT_GT(peak, 32768.0f * std::pow(10.0f, -1.0f / 20));
}

// With either switch on, process returns 1 and puts out the pre-limiter's own signal. The monitor
// is the limited block and the difference is that block less the input, so the two runs can be
// checked against each other.
TEST_F(ClipChannel, PreLimiterMonitorAndDifferenceComeOutInsteadOfThePasses) {
    geometry(12, 48000.0f);
    p->preLimiterEnabled = 1;
    p->preLimiterLevel = 0.5f;
    p->preLimiterFloor = 0.0f;
    const std::vector<float> x = programme(4096, 48000.0f, 0);
    for (int bands : {8, 12}) {
        SCOPED_TRACE(bands);
        p->preLimiterBands = bands;
        p->preLimiterMonitor = 1;
        p->preLimiterDifference = 0;
        int result = 0;
        const std::vector<float> monitor = run(x, false, &result);
        EXPECT_EQ(result, 1);
        p->preLimiterMonitor = 0;
        p->preLimiterDifference = 1;
        const std::vector<float> difference = run(x, false, &result);
        EXPECT_EQ(result, 1);
        double d = 0, e = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            // Measures how far the difference output is from monitor - x, as energy relative to
            // the input's.
            d += std::pow(static_cast<double>(difference[i]) - (monitor[i] - x[i]), 2);
            e += static_cast<double>(x[i]) * x[i];
        }
        EXPECT_LT(db(d / e), -80.0);
        // The limiter took something off the block.
        double m = 0;
        for (float v : monitor) m += static_cast<double>(v) * v;
        // If the limiter did nothing, the monitor would equal the input and the check above would
        // hold with a silent difference. The energy has to drop to rule that out.
        EXPECT_LT(m, e);
    }
}

}  // namespace
}  // namespace brevant
