#include "dsp/multiband/multiband3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/fft/fft.h"
#include "tests/dsp/path/path_test_util.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::Planar;
using testing::StageBench;

// The first multiband block: Compressor and Compressor2 band records.
std::unique_ptr<Multiband3Settings> multibandBlock() {
    auto s = std::make_unique<Multiband3Settings>();
    s->init(0, 1, 3, 0);
    return s;
}

// Ratio 1, limiters off, no coupling: the bands pass at unit gain.
void neutral(Multiband3Settings& s) {
    s.coupling = 0.0f;
    for (int b = 0; b < Multiband3Settings::kBands; ++b) {
        BandSettings& band = *s.bandSettings[b];
        band.ratio = 1.0f;
        band.peakCeiling = 2000000.0f;
    }
}

struct Runner {
    explicit Runner(int exponent, int channels = 2, float rate = 44100.0f, int overlap = -1)
        : bench(exponent, overlap < 0 ? 1 << (exponent - 1) : overlap, rate, channels), channels(channels) {
        for (auto& c : contexts) c = std::make_unique<OwnedStageContext>();
        for (int c = 0; c < 8; ++c) set[c] = contexts[c]->context();
    }
    void run(Multiband3& stage, const Planar& in, Planar& out) {
        bench.run(in.data.data(), out.data.data(), in.frames,
                  [&](StageContext&, BlockDesc& desc, float* p, int ch) {
                      stage.process(set, nullptr, 0, false, toggle, desc, p, ch, nullptr, nullptr);
                  });
    }
    StageBench bench;
    int channels;
    std::unique_ptr<OwnedStageContext> contexts[8];
    StageContext set[8];
    uint8_t toggle = 0;
};

Planar noise(int frames, int channels, double amplitude) {
    Planar p(frames, channels);
    for (int c = 0; c < channels; ++c) testing::fill_noise(p.ch(c), frames, amplitude, 11u + unsigned(c));
    return p;
}

// Error of out against g x in over the frames two blocks cover, in dB.
double errorDb(const Planar& in, const Planar& out, int channels, double g, int from, int to) {
    double e = 0.0, r = 0.0;
    for (int c = 0; c < channels; ++c)
        for (int i = from; i < to; ++i) {
            const double want = g * in.ch(c)[i];
            const double d = out.ch(c)[i] - want;
            e += d * d;
            r += want * want;
        }
    return 10.0 * std::log10(std::max(e, 1e-300) / r);
}

class Multiband3Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
};

TEST_F(Multiband3Test, NeutralBandsGiveTheInputTimesTheGains) {
    struct Case {
        int mode;
        float flatness;
        uint8_t flatTops;
    };
    const Case cases[] = {{1, 0.0f, 0}, {1, 0.54f, 0}, {1, 0.54f, 1},
                          {2, 0.0f, 0}, {2, 0.54f, 0}, {2, 0.0f, 1}};
    const Planar in = noise(6 * 4096, 2, 3000.0);
    for (const Case& k : cases)
        for (int n = 1; n <= 9; ++n) {
            auto s = multibandBlock();
            neutral(*s);
            s->mode = k.mode;
            s->flatness = k.flatness;
            s->flatTops = k.flatTops;
            s->bandCount = n;
            s->density = 1.25f;
            s->outputGain = 0.6f;
            Multiband3 stage(false, s.get(), 30);
            Runner r(12);
            Planar out(in.frames, 2);
            r.run(stage, in, out);
            EXPECT_LT(errorDb(in, out, 2, 1.25 * 0.6, 2048, in.frames - 4096), -80.0)
                << "mode " << k.mode << " flatness " << k.flatness << " tops " << int(k.flatTops) << " bands "
                << n;
        }
}

// What a running stage makes later gives the bytes of a stage that held it
// from the start: a stage with both kinds made for mode 2 holds no
// Compressor set until before the switch to mode 1; one made with its
// Compressor2 bands on demand holds only the bands its count reaches until
// before the count rises.
TEST_F(Multiband3Test, WhatAStageMakesBeforeItsSettingsReachItChangesNoSample) {
    struct Case {
        const char* name;
        int bandCount;                          // from the start (mode 2)
        std::function<void(Multiband3&)> lazy;  // the later stage's state at the start
        std::function<void(Multiband3&)> make;  // made before the change
        std::function<void(Multiband3Settings&)> change;
        bool firstKindLater, bandsLater;
    };
    const Case cases[] = {
        {"the Compressor set before mode 1", 9,
         [](Multiband3& m) {
             EXPECT_FALSE(m.firstKindMade());
             EXPECT_EQ(m.compressor(0), nullptr);
         },
         [](Multiband3& m) {
             ASSERT_TRUE(m.makeFirstKind());
             ASSERT_NE(m.compressor(8), nullptr);
         },
         [](Multiband3Settings& s) { s.mode = 1; }, true, false},
        {"Compressor2 bands before the band count rises", 3,
         [](Multiband3& m) {
             ASSERT_TRUE(m.makeBands(3));
             EXPECT_NE(m.compressor2(2), nullptr);
             EXPECT_EQ(m.compressor2(3), nullptr);
             EXPECT_TRUE(m.bandPending(3));
         },
         [](Multiband3& m) {
             ASSERT_TRUE(m.makeBands(7));
             EXPECT_NE(m.compressor2(6), nullptr);
             EXPECT_EQ(m.compressor2(7), nullptr);
         },
         [](Multiband3Settings& s) { s.bandCount = 7; }, false, true},
    };
    const Planar in = noise(8 * 4096, 2, 20000.0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Planar outs[2] = {Planar(in.frames, 2), Planar(in.frames, 2)};
        for (int lazy = 0; lazy < 2; ++lazy) {
            auto s = multibandBlock();
            s->mode = 2;
            s->bandCount = k.bandCount;
            for (BandSettings* b : s->bandSettings) b->threshold = 300.0f;
            Multiband3 stage(false, s.get(), 30, lazy == 1 && k.firstKindLater, Multiband3::kChannels,
                             lazy == 1 && k.bandsLater);
            if (lazy == 1) k.lazy(stage);
            Runner r(12);
            Planar& out = outs[lazy];
            r.run(stage, in, out);
            if (lazy == 1) k.make(stage);
            k.change(*s);
            Planar second(in.frames, 2);
            r.run(stage, in, second);
            out.data.insert(out.data.end(), second.data.begin(), second.data.end());
        }
        ASSERT_EQ(outs[0].data.size(), outs[1].data.size());
        EXPECT_EQ(std::memcmp(outs[0].data.data(), outs[1].data.data(), outs[0].data.size() * sizeof(float)),
                  0);
        // The change took effect (the second part differs from the first).
        const size_t half = outs[0].data.size() / 2;
        EXPECT_NE(std::memcmp(outs[0].data.data(), outs[0].data.data() + half, half * sizeof(float)), 0);
    }
}

// A block asking for more Compressor2 bands than the stage made passes as
// if the stage were not there.
TEST_F(Multiband3Test, ABlockAskingForBandsNotMadePassesUnchanged) {
    const Planar in = noise(4 * 4096, 2, 20000.0);
    auto s = multibandBlock();
    s->mode = 2;
    s->bandCount = 5;
    for (BandSettings* b : s->bandSettings) b->threshold = 300.0f;
    Multiband3 stage(false, s.get(), 30, false, Multiband3::kChannels, true);
    ASSERT_TRUE(stage.makeBands(4));
    Runner r(12), none(12);
    Planar out(in.frames, 2), passed(in.frames, 2);
    r.run(stage, in, out);
    none.bench.run(in.data.data(), passed.data.data(), in.frames,
                   [](StageContext&, BlockDesc&, float*, int) {});
    EXPECT_EQ(std::memcmp(out.data.data(), passed.data.data(), out.data.size() * sizeof(float)), 0);
    // With the fifth band made the blocks run.
    ASSERT_TRUE(stage.makeBands(5));
    r.run(stage, in, out);
    EXPECT_NE(std::memcmp(out.data.data(), passed.data.data(), out.data.size() * sizeof(float)), 0);
}

// A stage made for a stereo host's two channels gives the bytes of one made
// for eight in either mode; its band compressors hold two slots.
TEST_F(Multiband3Test, AStageMadeForTwoChannelsGivesTheBytesOfOneMadeForEight) {
    const Planar in = noise(6 * 4096, 2, 20000.0);
    for (int mode = 1; mode <= 2; ++mode) {
        Planar outs[2] = {Planar(in.frames, 2), Planar(in.frames, 2)};
        for (int k = 0; k < 2; ++k) {
            auto s = multibandBlock();
            s->mode = mode;
            for (BandSettings* b : s->bandSettings) b->threshold = 300.0f;
            Multiband3 stage(false, s.get(), 30, false, k == 0 ? Multiband3::kChannels : 2);
            if (mode == 2) {
                ASSERT_NE(stage.compressor2(0), nullptr);
                EXPECT_EQ(stage.compressor2(0)->slots(), k == 0 ? 8 : 2);
            }
            Runner r(12);
            r.run(stage, in, outs[k]);
        }
        EXPECT_EQ(std::memcmp(outs[0].data.data(), outs[1].data.data(), outs[0].data.size() * sizeof(float)),
                  0)
            << "mode " << mode;
        EXPECT_GT(errorDb(in, outs[0], 2, 1.0, 4096, in.frames - 4096), -20.0) << "mode " << mode;
    }
}

// A drive outside its range (a settings file may hold one) acts as its
// nearest meaning, bit for bit: at or below 0 it is none, like 1 (the band
// thresholds floored it, the make-up took it as it stood: x -9800 at -98),
// above 100 it is 100 (at 1e30 the bands left the float range the chain
// keeps, and the chain wrote silence).  With neutral bands a drive of none
// gives the input times density and output level.
TEST_F(Multiband3Test, ADriveOutsideItsRangeActsAsItsNearestMeaning) {
    struct Row {
        int mode;
        float drive, actsAs;
    };
    const Row rows[] = {{1, -98.0f, 1.0f}, {2, -98.0f, 1.0f},  {1, 0.0f, 1.0f},    {2, 0.0f, 1.0f},
                        {2, -1e-4f, 1.0f}, {1, -1e6f, 1.0f},   {1, 1e30f, 100.0f}, {2, 1e30f, 100.0f},
                        {1, 1e5f, 100.0f}, {2, 101.0f, 100.0f}};
    const Planar in = noise(6 * 4096, 2, 3000.0);
    auto run = [&](int mode, float drive) {
        auto s = multibandBlock();
        neutral(*s);
        s->mode = mode;
        s->bandCount = 5;
        s->density = 1.25f;
        s->outputGain = 0.6f;
        s->drive = drive;
        s->copyBandFactors();
        Multiband3 stage(false, s.get(), 30);
        Runner r(12);
        Planar out(in.frames, 2);
        r.run(stage, in, out);
        return out;
    };
    for (const Row& k : rows) {
        const Planar expected = run(k.mode, k.actsAs);
        const Planar out = run(k.mode, k.drive);
        if (k.actsAs == 1.0f) {
            EXPECT_LT(errorDb(in, out, 2, 1.25 * 0.6, 2048, in.frames - 4096), -80.0)
                << "mode " << k.mode << " drive " << k.drive;
        }
        bool finite = true;
        for (float v : out.data) finite = finite && std::isfinite(v) && std::fabs(v) < 1e6f;
        EXPECT_TRUE(finite) << "mode " << k.mode << " drive " << k.drive;
        EXPECT_EQ(out.data, expected.data) << "mode " << k.mode << " drive " << k.drive;
    }
}

// The output level and the flat tops outside their ranges (a size up to 1,
// 0.5 to 1) act as the nearest end, bit for bit: at 1e30 the sum left the
// float range the chain keeps (the chain wrote silence), and a flat top of
// 1e30 swamped the normalised sum.
TEST_F(Multiband3Test, OutputLevelAndFlatTopsOutsideTheirRangesActAsTheNearestEnd) {
    struct Row {
        float outputGain, flatTop, actsGain, actsTop;
    };
    const Row rows[] = {{1e30f, 0.75f, 1.0f, 0.75f},   {5.0f, 0.75f, 1.0f, 0.75f},
                        {-1e30f, 0.75f, -1.0f, 0.75f}, {0.6f, 1e30f, 0.6f, 1.0f},
                        {0.6f, 2.0f, 0.6f, 1.0f},      {0.6f, -1e30f, 0.6f, 0.5f},
                        {0.6f, 0.0f, 0.6f, 0.5f}};
    const Planar in = noise(6 * 4096, 2, 3000.0);
    auto run = [&](int mode, float flatness, float outputGain, float flatTop) {
        auto s = multibandBlock();
        neutral(*s);
        s->mode = mode;
        s->flatness = flatness;
        s->flatTops = 1;
        s->flatTopValue.fill(flatTop);
        s->bandCount = 5;
        s->density = 1.25f;
        s->outputGain = outputGain;
        Multiband3 stage(false, s.get(), 30);
        Runner r(12);
        Planar out(in.frames, 2);
        r.run(stage, in, out);
        return out;
    };
    for (const auto& [mode, flatness] : {std::pair{1, 0.54f}, std::pair{2, 0.0f}})
        for (const Row& k : rows) {
            const Planar expected = run(mode, flatness, k.actsGain, k.actsTop);
            const Planar out = run(mode, flatness, k.outputGain, k.flatTop);
            EXPECT_LT(errorDb(in, expected, 2, 1.25 * k.actsGain, 2048, in.frames - 4096), -40.0);
            EXPECT_EQ(out.data, expected.data)
                << "mode " << mode << " output " << k.outputGain << " flat top " << k.flatTop;
        }
}

// Runs a few blocks of noise so that the stage designs for its geometry.
void designAt(Multiband3& stage, int exponent, float rate = 44100.0f) {
    Runner r(exponent, 1, rate);
    const Planar in = noise(4 << exponent, 1, 1000.0);
    Planar out(in.frames, 1);
    r.run(stage, in, out);
}

TEST_F(Multiband3Test, BandPathsSumToTheSplitGainAtEveryBin) {
    struct Case {
        float flatness;
        uint8_t flatTops;
    };
    for (const Case k : {Case{0.0f, 0}, Case{0.54f, 0}, Case{0.54f, 1}})
        for (int e = 9; e <= 12; ++e)
            for (int n = 1; n <= 9; ++n) {
                auto s = multibandBlock();
                neutral(*s);
                s->bandCount = n;
                s->flatness = k.flatness;
                s->flatTops = k.flatTops;
                s->density = 1.7f;
                Multiband3 stage(false, s.get(), 30);
                designAt(stage, e);
                ASSERT_EQ(stage.designs(), 1);
                double worst = 0.0;
                for (int j = 0; j <= (1 << e) / 2; ++j) {
                    double sum = 0.0;
                    for (int b = 0; b < n; ++b)
                        sum += double(stage.splitCurve(b)[j]) *
                               (k.flatTops ? stage.flatTopCurve()[j] : stage.postCurve(b)[j]);
                    worst = testing::worse_of(worst, std::fabs(sum / 1.7 - 1.0));
                }
                EXPECT_LT(worst, 1e-6) << "flatness " << k.flatness << " tops " << int(k.flatTops) << " N 2^"
                                       << e << " bands " << n;
            }
}

// The band curves of the design law, in double: the skirts on the
// 16384-point grid (held at 0 dB at most, as the stage holds them; the bare
// law rises up to 0.06 dB above it just below a centre), flat tops, shape
// protection, the mean over each bin's grid points, the normalisation and
// the two widening passes.
struct ReferenceCurves {
    std::vector<std::vector<double>> split, post;
    std::vector<double> flatTop;
};

ReferenceCurves referenceCurves(const Multiband3Settings& s, int N, double fs) {
    const int n = s.bandCount, H = N / 2, step = 16384 / N;
    const double g = s.density;
    const bool tops = s.flatTops != 0;
    auto L = [](int k) { return k >= 1 ? std::log2(double(k)) : -1.0; };
    int X[9];
    for (int b = 0; b < 9; ++b) X[b] = int(std::min(8192.0, s.centreHz[b] * 16384.0 / fs) + 0.5);
    ReferenceCurves r;
    r.split.assign(n, std::vector<double>(H + 1));
    r.post.assign(n, std::vector<double>(H + 1));
    r.flatTop.assign(H + 1, 1.0);
    for (int b = 0; b < n; ++b) {
        std::vector<double> T(8193, 1.0);
        auto skirt = [&](int k, double lo, double hi, double steep, bool lower) {
            const double c = 0.5 * (lo + hi), h = 0.5 * (hi - lo);
            const double sl = steep / std::max(0.01, hi - lo), E = sl * h - 6.0, p = 96.0 / (24.0 + steep);
            const double u = lower ? L(k) - c : c - L(k);
            double v = sl * u - 6.0;
            if (v > -6.0) v -= E * std::pow(u / h, p);
            return std::pow(10.0, std::min(v, 0.0) * 0.05);
        };
        if (b > 0)
            for (int k = 0; k < X[b]; ++k) T[k] = skirt(k, L(X[b - 1]), L(X[b]), s.steepLeft[b], true);
        if (b < n - 1)
            for (int k = X[b] + 1; k <= 8192; ++k)
                T[k] = skirt(k, L(X[b]), L(X[b + 1]), s.steepRight[b], false);
        int f = -1, l = -1;
        for (int k = 0; k <= 8190; ++k)
            if (T[k] >= 0.5) {
                if (f < 0) f = k;
                l = k;
            }
        const int m = std::max(f, 1);
        const double rise = T[m] - T[m - 1];
        if (tops)
            for (int k = f + 1; k < l; ++k) T[k] = 0.5 + s.flatTopValue[b] * (T[k] - 0.5);
        if (s.protectShapes) {
            const double g0 = rise / (std::log(f + 1.0) - std::log(double(f)));
            double F = 1.0;
            for (int k = l - 1; k >= 0; --k) {
                if (T[k] > 0.5 && k > 0) {
                    const double a = g0 * (std::log(k + 1.0) - std::log(double(k)));
                    if (std::max(0.0, T[k + 1] / T[k] - 1.0) > a) F = std::max(1.0, (T[k + 1] - a) / T[k]);
                }
                T[k] *= F;
            }
        }
        for (int j = 0; j <= H; ++j) {
            double sum = 0.0;
            for (int i = 0; i < step; ++i) sum += T[std::min(j * step + i, 8192)];
            r.split[b][j] = j < H ? sum / step : T[8192];
            r.post[b][j] = s.flatness > 0.0f && !tops ? (r.split[b][j] > 0.0 ? 1.0 : 0.0) : 1.0;
        }
    }
    for (int j = 0; j <= H; ++j) {
        double sum = 0.0;
        for (int b = 0; b < n; ++b) {
            if (tops) r.split[b][j] = std::min(r.split[b][j], std::max(0.1, double(s.flatTopValue[b])));
            sum += r.split[b][j] * r.post[b][j];
        }
        for (int b = 0; b < n; ++b) {
            if (tops) {
                r.flatTop[j] = 1.0 / sum;
                r.split[b][j] *= g;
            } else if (s.flatness > 0.0f) {
                r.split[b][j] *= g;
                r.post[b][j] /= sum;
            } else {
                r.split[b][j] *= g / sum;
            }
        }
    }
    if (s.flatness > 0.0f && !tops)
        for (int pass = 0; pass < 2; ++pass)
            for (int b = 0; b < n; ++b) {
                const double M = *std::max_element(r.split[b].begin(), r.split[b].end());
                for (int j = 0; j <= H; ++j) {
                    const double F = 1.0 + s.flatness * (1.0 - r.split[b][j] / M);
                    r.post[b][j] /= F;
                    r.split[b][j] *= F;
                }
            }
    return r;
}

// Each band's split and post curve (and the flat-top curve) bin by bin
// against the design law computed in double: what the band compressors
// see, not only the sum of the paths.
TEST_F(Multiband3Test, CurvesFollowTheDesignLaw) {
    struct Case {
        int bands, exponent;
        float rate, flatness;
        uint8_t flatTops, protect;
        float steepness;
    };
    const Case cases[] = {{5, 12, 44100.0f, 0.54f, 0, 1, 32.0f},
                          {5, 12, 44100.0f, 0.0f, 0, 0, 32.0f},
                          {5, 11, 48000.0f, 0.0f, 1, 1, 20.0f},
                          {9, 11, 48000.0f, 0.44f, 0, 1, 32.0f},
                          {9, 12, 32000.0f, 0.0f, 1, 0, 48.0f}};
    const float nine[9] = {26, 59, 131, 296, 677, 1575, 3471, 7388, 14765};
    for (const Case& k : cases) {
        auto s = multibandBlock();
        neutral(*s);
        s->bandCount = k.bands;
        if (k.bands == 9)
            for (int b = 0; b < 9; ++b) s->centreHz[b] = nine[b];
        s->flatness = k.flatness;
        s->flatTops = k.flatTops;
        s->protectShapes = k.protect;
        s->steepLeft.fill(k.steepness);
        s->steepRight.fill(k.steepness);
        s->density = 1.3f;
        Multiband3 stage(false, s.get(), 30);
        designAt(stage, k.exponent, k.rate);
        const int N = 1 << k.exponent;
        const ReferenceCurves want = referenceCurves(*s, N, k.rate);
        double worst = 0.0;
        for (int b = 0; b < k.bands; ++b)
            for (int j = 0; j <= N / 2; ++j) {
                auto err = [](double got, double ref) {
                    return std::fabs(got - ref) / std::max(1e-3, std::fabs(ref));
                };
                worst = std::max(worst, err(stage.splitCurve(b)[j], want.split[b][j]));
                worst = std::max(worst, err(stage.postCurve(b)[j], want.post[b][j]));
                if (k.flatTops) worst = std::max(worst, err(stage.flatTopCurve()[j], want.flatTop[j]));
            }
        EXPECT_LT(worst, 1e-4) << k.bands << " bands, N 2^" << k.exponent << ", flatness " << k.flatness
                               << ", tops " << int(k.flatTops) << ", protect " << int(k.protect);
    }
}

// Curves made before the blocks are those the blocks design themselves,
// bit for bit; made for another rate or block length the blocks design
// their own.
TEST_F(Multiband3Test, PreparedDesignsGiveTheSameCurves) {
    const float nine[9] = {26, 59, 131, 296, 677, 1575, 3471, 7388, 14765};
    for (const uint8_t tops : {uint8_t{0}, uint8_t{1}})
        for (const int exponent : {11, 12}) {
            auto s = multibandBlock();
            s->bandCount = 9;
            for (int b = 0; b < 9; ++b) s->centreHz[b] = nine[b];
            s->flatTops = tops;
            s->protectShapes = 1;
            s->flatness = tops ? 0.0f : 0.44f;
            Multiband3 plain(false, s.get(), 30), prepared(false, s.get(), 30), rate(false, s.get(), 30),
                length(false, s.get(), 30);
            ASSERT_TRUE(prepared.prepareDesign(*s, 48000.0f, exponent));
            EXPECT_EQ(prepared.designs(), 1);
            ASSERT_TRUE(rate.prepareDesign(*s, 44100.0f, exponent));
            ASSERT_TRUE(length.prepareDesign(*s, 48000.0f, 23 - exponent));
            for (Multiband3* stage : {&plain, &prepared, &rate, &length})
                designAt(*stage, exponent, 48000.0f);
            // The prepared one found its curves made.
            EXPECT_EQ(prepared.designs(), 1);
            EXPECT_EQ(rate.designs(), 2);
            const size_t bytes = sizeof(float) * Multiband3::kCurveFloats;
            for (const Multiband3* stage : {&prepared, &rate, &length}) {
                for (int b = 0; b < 9; ++b) {
                    EXPECT_EQ(std::memcmp(stage->splitCurve(b), plain.splitCurve(b), bytes), 0)
                        << "band " << b;
                    EXPECT_EQ(std::memcmp(stage->postCurve(b), plain.postCurve(b), bytes), 0) << "band " << b;
                }
                EXPECT_EQ(std::memcmp(stage->flatTopCurve(), plain.flatTopCurve(), bytes), 0);
            }
        }
}

// The flat-response compatibility mode leaves out the post curves with
// Compressor2 bands only: there a tone on a bin comes out at the sum of the
// split curves (the design law's) times the output level, with Compressor
// bands at the split gain times the output level.
TEST_F(Multiband3Test, CompatibilityModeLeavesOutThePostCurvesOfCompressor2Bands) {
    const int bins[] = {40, 150, 700};
    for (const int mode : {1, 2})
        for (const int bin : bins) {
            auto s = multibandBlock();
            neutral(*s);
            s->mode = mode;
            s->compatFlatResponse = 1;
            s->density = 1.25f;
            s->outputGain = 0.6f;
            Multiband3 stage(false, s.get(), 30);
            Runner r(12, 1, 44100.0f);
            const double hz = bin * 44100.0 / 4096.0;
            Planar in(8 * 4096, 1), out(8 * 4096, 1);
            testing::fill_sine(in.ch(0), in.frames, 3000.0, hz, 44100.0);
            r.run(stage, in, out);
            double want = 1.25;
            if (mode == 2) {
                const ReferenceCurves ref = referenceCurves(*s, 4096, 44100.0);
                want = 0.0;
                for (int b = 0; b < s->bandCount; ++b) want += ref.split[b][bin];
            }
            const double got =
                testing::measure_tone(out.ch(0), 8192, in.frames - 8192, hz, 44100.0).amplitude;
            EXPECT_NEAR(testing::db(got / (3000.0 * 0.6)), testing::db(want), 0.01)
                << "mode " << mode << " " << hz << " Hz";
        }
}

TEST_F(Multiband3Test, TwoBandsCrossAtTheirMidpoint) {
    auto s = multibandBlock();
    s->bandCount = 2;
    s->centreHz[0] = 2000.0f;
    s->centreHz[1] = 8000.0f;
    s->flatness = 0.0f;
    Multiband3 stage(false, s.get(), 30);
    designAt(stage, 12, 44100.0f);
    auto binOf = [](double hz) { return int(std::lround(hz * 4096.0 / 44100.0)); };
    const int mid = binOf(4000.0);
    for (int b = 0; b < 2; ++b) {
        EXPECT_NEAR(testing::db(stage.splitCurve(b)[mid]), -6.0, 0.3) << b;
        const int other = binOf(b == 0 ? 8000.0 : 2000.0);
        EXPECT_NEAR(testing::db(stage.splitCurve(b)[other]), -22.7, 0.5) << b;
    }
}

// Settings from a file that no factory setting gives.
TEST_F(Multiband3Test, OddCountsAndGainsLeaveFiniteOutput) {
    struct Case {
        int bands;
        float splitGain;
        float steepness;
        int mode;
        bool nd;
    };
    const Case cases[] = {{0, 1.0f, 32.0f, 2, false},  {-3, 1.0f, 32.0f, 1, false},
                          {12, 1.0f, 32.0f, 2, false}, {1000, 1.0f, 32.0f, 1, false},
                          {5, 0.0f, 32.0f, 2, false},  {5, 1.0f, -30.0f, 2, false},
                          {5, 1.0f, -30.0f, 1, false}, {9, 1.0f, 32.0f, 2, true}};
    const Planar in = noise(6 * 4096, 2, 8000.0);
    for (const Case& k : cases) {
        auto s = std::make_unique<Multiband3Settings>();
        if (k.nd)
            s->init(1, 1, 1, 0);
        else
            s->init(0, 1, 3, 0);
        s->bandCount = k.bands;
        s->density = k.splitGain;
        s->steepLeft.fill(k.steepness);
        s->steepRight.fill(k.steepness);
        s->mode = k.mode;
        s->wideGateStop = 2.0f;
        s->flatness = 0.54f;
        Multiband3 stage(k.nd, s.get(), k.nd ? 20 : 30);
        Runner r(12);
        Planar out(in.frames, 2);
        r.run(stage, in, out);
        EXPECT_EQ(stage.bandCountInUse(), std::clamp(k.bands, 1, 9)) << k.bands;
        bool finite = true;
        for (float v : out.data) finite = finite && std::isfinite(v);
        EXPECT_TRUE(finite) << "bands " << k.bands << " gain " << k.splitGain << " steepness " << k.steepness;
    }
}

// The factory five bands: band 5 holds nothing of 100 Hz, a little of 1 kHz
// and most of 10 kHz; doubling its output adds 20 log10(1 + its share).
TEST_F(Multiband3Test, BandOutputLevelRaisesItsShare) {
    struct Tone {
        double hz, db;
    };
    for (int mode : {1, 2}) {
        for (const Tone t : {Tone{100.0, 0.0}, Tone{1000.0, 0.14}, Tone{10000.0, 5.69}}) {
            const double hz = t.hz;
            double level[2];
            for (int g = 0; g < 2; ++g) {
                auto s = multibandBlock();
                neutral(*s);
                s->mode = mode;
                s->bandSettings[4]->outputGain = g ? 2.0f : 1.0f;
                Multiband3 stage(false, s.get(), 30);
                Runner r(12, 1, 44100.0f);
                Planar in(8 * 4096, 1), out(8 * 4096, 1);
                testing::fill_sine(in.ch(0), in.frames, 3000.0, hz, 44100.0);
                r.run(stage, in, out);
                level[g] = testing::measure_tone(out.ch(0), 8192, in.frames - 8192, hz, 44100.0).amplitude;
            }
            EXPECT_NEAR(testing::db(level[1] / level[0]), t.db, 0.05)
                << "mode " << mode << " " << hz << " Hz";
        }
    }
}

TEST_F(Multiband3Test, LinkMovesTheTargetTowardsTheSource) {
    struct Case {
        float target, source, amount;
        bool nonLinear;
        float expected;
    };
    const Case cases[] = {{1.0f, 0.5f, 0.5f, false, 0.75f}, {1.0f, 0.5f, 0.5f, true, 0.75f},
                          {0.6f, 0.5f, 0.5f, false, 0.55f}, {0.6f, 0.5f, 0.5f, true, 0.6f},
                          {0.9f, 0.3f, 1.0f, false, 0.3f},  {0.2f, 0.5f, 0.7f, false, 0.2f},
                          {0.9f, 0.3f, 1e30f, false, 0.3f}, {0.9f, 0.3f, 1e30f, true, 0.3f}};
    for (const Case& k : cases) {
        float t[4] = {k.target, k.target, k.target, k.target};
        const float src[4] = {k.source, k.source, k.source, k.source};
        Multiband3::linkGains(t, src, k.amount, k.nonLinear, 4);
        for (float v : t) EXPECT_NEAR(v, k.expected, 1e-6) << k.target << " " << k.source << " " << k.amount;
    }
}

// One gain dip at the end of a block: the gains before it fall towards it by
// at most 1.0075 per sample, and the band is scaled by them and the make-up.
TEST_F(Multiband3Test, BandGainSlopesAreBounded) {
    auto s = multibandBlock();
    s->mode = 1;
    Multiband3 stage(false, s.get(), 30);
    designAt(stage, 12);
    Compressor& comp = *stage.compressor(0);
    comp.outputGainProduct = 2.0f;
    const int N = 4096;
    float* g = comp.gainArray(0);
    float* x = stage.bandArea(0, 0);
    for (int i = 0; i < N; ++i) {
        g[i] = 1.0f;
        x[i] = 1.0f;
    }
    g[N - 1] = 0.5f;
    stage.applyBandGain(0, 0, false);
    for (int m = 0; m < N; ++m) {
        const double want = std::min(1.0, 0.5 * std::pow(1.0075, m));
        ASSERT_NEAR(x[N - 1 - m], 2.0 * want, 2e-4 * want) << m;
    }
}

TEST_F(Multiband3Test, AutomaticRowsCoupleByOctaves) {
    auto s = multibandBlock();
    s->bandCount = 2;
    s->centreHz[0] = 1000.0f;
    s->centreHz[1] = 2000.0f;
    s->coupling = 0.4f;
    s->firstFreedom = s->lastFreedom = 0.0f;
    Multiband3 stage(false, s.get(), 30);
    designAt(stage, 12);
    for (int j = 0; j < 2; ++j) {
        EXPECT_NEAR(stage.matrix(j, j), 1.0 / 1.4, 1e-6);
        EXPECT_NEAR(stage.matrix(j, 1 - j), 0.4 / 1.4, 1e-6);
    }
}

// Three bands an octave apart with both freedoms: each row is coupling^octaves,
// the edge weights raised by w (1 - w) freedom, the edge rows' other weights
// cut by (1 - freedom), then scaled to sum 1.
TEST_F(Multiband3Test, FreedomsLoosenTheEdgeRows) {
    auto s = multibandBlock();
    s->bandCount = 3;
    const double hz[3] = {1000.0, 2000.0, 4000.0};
    for (int b = 0; b < 3; ++b) s->centreHz[b] = float(hz[b]);
    s->coupling = 0.4f;
    s->firstFreedom = 0.3f;
    s->lastFreedom = 0.5f;
    Multiband3 stage(false, s.get(), 30);
    designAt(stage, 12);
    for (int j = 0; j < 3; ++j) {
        double M[3], sum = 0.0;
        for (int k = 0; k < 3; ++k) M[k] = std::pow(0.4, std::fabs(std::log2(hz[j] / hz[k])));
        M[2] += M[2] * (1.0 - M[2]) * 0.5;
        if (j == 2)
            for (int k = 0; k < 2; ++k) M[k] *= 1.0 - 0.5;
        M[0] += M[0] * (1.0 - M[0]) * 0.3;
        if (j == 0)
            for (int k = 1; k < 3; ++k) M[k] *= 1.0 - 0.3;
        for (double v : M) sum += v;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(stage.matrix(j, k), M[k] / sum, 1e-6) << j << " " << k;
    }
}

// Coupled gains of the factory five bands (coupling 0.4, mode 2): band j
// gets the weighted harmonic mean of the bands' own gains over the weights
// of its row that reach 0.005 of the row's sum.
TEST_F(Multiband3Test, CoupledGainsAreTheRowsHarmonicMeans) {
    auto s = multibandBlock();
    s->mode = 2;
    for (BandSettings* b : s->bandSettings) b->threshold = 300.0f;
    Multiband3 stage(false, s.get(), 30);
    Runner r(12, 1);
    const int frames = 10 * 2048;
    const Planar in = noise(frames, 1, 20000.0);
    Planar out(frames, 1);
    const int n = s->bandCount;
    double worst = 0.0, lowest = 1.0;
    r.bench.run(in.data.data(), out.data.data(), frames,
                [&](StageContext&, BlockDesc& desc, float* p, int ch) {
                    stage.process(r.set, nullptr, 0, false, r.toggle, desc, p, ch, nullptr, nullptr);
                    for (int j = 0; j < n; ++j) {
                        double sum = 0.0;
                        for (int k = 0; k < n; ++k) sum += stage.matrix(j, k);
                        const float* mine = stage.compressor2(j)->linkedGains;
                        for (int i = 0; i < 4096; ++i) {
                            double t = 0.0;
                            for (int k = 0; k < n; ++k)
                                if (stage.matrix(j, k) >= 0.005 * sum)
                                    t += stage.matrix(j, k) / stage.compressor2(k)->finalGains[i];
                            worst = testing::worse_of(worst, std::fabs(mine[i] * t - 1.0));
                            lowest = std::min(lowest, double(mine[i]));
                        }
                    }
                });
    EXPECT_LT(worst, 1e-5);
    EXPECT_LT(lowest, 0.7) << "the bands compress";
}

// Loud noise through compressing bands, mode 1, no coupling.
struct LinkRun {
    std::unique_ptr<Multiband3Settings> s = multibandBlock();
    std::unique_ptr<Multiband3> stage;
    Runner r{12, 1};
    LinkRun(int bands) {
        s->mode = 1;
        s->coupling = 0.0f;
        s->bandCount = bands;
        for (BandSettings* b : s->bandSettings) b->threshold = 200.0f;
        stage = std::make_unique<Multiband3>(false, s.get(), 30);
    }
    // Runs `blocks` blocks; `each` sees the stage after every block.
    Planar run(int blocks, const std::function<void(Multiband3&)>& each = {}) {
        const Planar in = noise((blocks + 1) * 2048, 1, 20000.0);
        Planar out(in.frames, 1);
        r.bench.run(in.data.data(), out.data.data(), in.frames,
                    [&](StageContext&, BlockDesc& desc, float* p, int ch) {
                        stage->process(r.set, nullptr, 0, false, r.toggle, desc, p, ch, nullptr, nullptr);
                        if (each) each(*stage);
                    });
        return out;
    }
};

TEST_F(Multiband3Test, LinkedEdgeBandsFollowTheirNeighbours) {
    {
        LinkRun k(3);
        k.s->link21 = 1.0f;
        int checked = 0;
        k.run(8, [&](Multiband3& m) {
            const float* g0 = m.compressor(0)->gainArray(0);
            const float* g1 = m.compressor(1)->gainArray(0);
            for (int i = 0; i < 4096; ++i) ASSERT_LE(g0[i], g1[i] * (1.0f + 1e-6f)) << i;
            ++checked;
        });
        EXPECT_GT(checked, 4);
    }
    {
        // Two bands, only the top link: band 1 never less attenuated than band 0.
        LinkRun k(2);
        k.s->linkN1N = 1.0f;
        double lowest = 1.0;
        k.run(8, [&](Multiband3& m) {
            EXPECT_TRUE(m.linkFlag(0) && m.linkFlag(1));
            const float* g0 = m.compressor(0)->gainArray(0);
            const float* g1 = m.compressor(1)->gainArray(0);
            for (int i = 0; i < 4096; ++i) {
                ASSERT_LE(g1[i], g0[i] * (1.0f + 1e-6f)) << i;
                lowest = std::min(lowest, double(g0[i]));
            }
        });
        EXPECT_LT(lowest, 0.7) << "the noise is compressed";
    }
    {
        // Five bands, the inner links: band 1 follows band 2, band 3 band 2,
        // which compresses hardest (its threshold a tenth of the others').
        LinkRun k(5);
        k.s->bandSettings[2]->threshold = 20.0f;
        k.s->link32 = 1.0f;
        k.s->linkN2N1 = 1.0f;
        double lowest = 1.0;
        k.run(8, [&](Multiband3& m) {
            const float* g1 = m.compressor(1)->gainArray(0);
            const float* g2 = m.compressor(2)->gainArray(0);
            const float* g3 = m.compressor(3)->gainArray(0);
            for (int i = 0; i < 4096; ++i) {
                ASSERT_LE(g1[i], g2[i] * (1.0f + 1e-6f)) << i;
                ASSERT_LE(g3[i], g2[i] * (1.0f + 1e-6f)) << i;
                lowest = std::min(lowest, double(g2[i]));
            }
        });
        EXPECT_LT(lowest, 0.7) << "the noise is compressed";
    }
}

// A link set while three bands ran leaves no flag behind for one band: its
// band is compressed as in a run that had one band from the start.
TEST_F(Multiband3Test, OneBandAfterLinkedBandsIsCompressed) {
    LinkRun fresh(1);
    fresh.s->link21 = 1.0f;
    const Planar want = fresh.run(24);
    LinkRun switched(3);
    switched.s->link21 = 1.0f;
    int block = 0;
    const Planar got = switched.run(24, [&](Multiband3&) {
        if (++block == 4) switched.s->bandCount = 1;
    });
    const int from = 16 * 2048, to = 23 * 2048;
    double a = 0.0, b = 0.0;
    for (int i = from; i < to; ++i) {
        a += double(want.ch(0)[i]) * want.ch(0)[i];
        b += double(got.ch(0)[i]) * got.ch(0)[i];
    }
    EXPECT_NEAR(10.0 * std::log10(b / a), 0.0, 0.2);
}

// Over consecutive blocks the gate is one level follower over the
// continuous input: every block resumes where the next overlap begins.
TEST_F(Multiband3Test, GateFollowsTheContinuousInput) {
    struct Case {
        int overlap;
        float stop, level;
    };
    for (const Case k : {Case{2048, 0.0f, 512.0f}, Case{1024, 0.0f, 512.0f}, Case{2064, 0.0f, 512.0f},
                         Case{2048, 100.0f, 400.0f}}) {
        const int overlap = k.overlap;
        auto s = multibandBlock();
        s->mode = 2;
        s->wideGateStop = k.stop;
        s->wideGateLevel = k.level;
        Multiband3 stage(false, s.get(), 30);
        Runner r(12, 1, 44100.0f, overlap);
        const int N = 4096, H = N - overlap, blocks = 8;
        const Planar in = noise(N + (blocks - 1) * H, 1, 400.0);
        Planar out(in.frames, 1);
        std::vector<float> gate(N);
        stage.gateTap = gate.data();
        int block = 0;
        double pole = -1.0;
        std::vector<double> follower;
        const float* analysis = r.bench.desc().windows->analysisWindow();
        const float* synthesis = r.bench.desc().windows->synthesisWindow();
        double worst = 0.0;
        r.bench.run(in.data.data(), out.data.data(), in.frames,
                    [&](StageContext&, BlockDesc& desc, float* p, int ch) {
                        stage.process(r.set, nullptr, 0, false, r.toggle, desc, p, ch, nullptr, nullptr);
                        if (pole < 0.0) {
                            double R = 0.0;
                            for (int b = 0; b < s->bandCount; ++b) R += stage.compressor2(b)->releaseCoef;
                            pole = std::pow(1.0 - R / s->bandCount, 4.0);
                            // The first block's overlap has no history: its windowed samples.
                            double e = 1.0;
                            for (int t = 0; t < in.frames; ++t) {
                                const double x =
                                    t < overlap ? in.ch(0)[t] * analysis[t] * synthesis[t] : in.ch(0)[t];
                                e = pole * e + (1.0 - pole) * std::fabs(x);
                                follower.push_back(e);
                            }
                        }
                        if (block > 0)
                            for (int i = 0; i < N - overlap; ++i) {
                                const double e = follower[size_t(block * H + i)];
                                const double want = std::clamp((e - k.stop) / (k.level - k.stop), 0.0, 1.0);
                                worst = testing::worse_of(worst, std::fabs(gate[i] - want));
                            }
                        ++block;
                    });
        EXPECT_EQ(block, blocks);
        EXPECT_LT(worst, 1e-4) << "overlap " << overlap << ", stop " << k.stop;
    }
}

// The gate's follower of two channels side by side against the channel
// by channel loop: the state commit before, inside and after the overlap,
// a loud channel beside a quiet one, silence and a follower near its stop.
TEST_F(Multiband3Test, TwoChannelGateMatchesTheChannelLoop) {
    struct Case {
        int overlap;
        float stop, level;
    };
    for (const Case k : {Case{2048, 0.0f, 512.0f}, Case{1000, 0.0f, 512.0f}, Case{3001, 100.0f, 400.0f},
                         Case{2063, 300.0f, 301.0f}}) {
        const int N = 4096, H = N - k.overlap, blocks = 7;
        Planar in = noise(N + (blocks - 1) * H, 2, 400.0);
        for (int i = 0; i < in.frames; ++i) {
            in.ch(0)[i] *= (i / 3000) % 2 == 0 ? 30.0f : 0.1f;
            in.ch(1)[i] *= (i / 4000) % 2 == 0 ? 1.0f : 25.0f;
            if ((i / 5000) % 3 == 2) in.ch(1)[i] = 0.0f;
        }
        Planar outs[2] = {Planar(in.frames, 2), Planar(in.frames, 2)};
        float state[2][2] = {};
        for (int reference = 0; reference < 2; ++reference) {
            auto s = multibandBlock();
            s->mode = 2;
            s->wideGateStop = k.stop;
            s->wideGateLevel = k.level;
            Multiband3 stage(false, s.get(), 30);
            stage.referencePath = uint8_t(reference);
            Runner r(12, 2, 44100.0f, k.overlap);
            r.run(stage, in, outs[reference]);
            for (int c = 0; c < 2; ++c) state[reference][c] = stage.gateValue(c);
        }
        SCOPED_TRACE(::testing::Message() << "overlap " << k.overlap << ", stop " << k.stop);
        EXPECT_EQ(std::memcmp(outs[0].data.data(), outs[1].data.data(), sizeof(float) * outs[0].data.size()),
                  0);
        EXPECT_EQ(std::memcmp(state[0], state[1], sizeof state[0]), 0);
        EXPECT_NE(state[0][0], state[0][1]);
    }
}

// Level linking runs the gain computers in chunks of 64 samples; with
// nothing to compensate (amount 0, or equal band gains) every chunk runs at
// scale 1 and the bands come out as without it.
TEST_F(Multiband3Test, LevelLinkWithoutImbalanceEqualsTheUnlinkedPath) {
    for (int neutralBands = 0; neutralBands < 2; ++neutralBands) {
        Planar outs[2] = {Planar(8 * 2048, 2), Planar(8 * 2048, 2)};
        const Planar in = noise(8 * 2048, 2, 20000.0);
        for (int linked = 0; linked < 2; ++linked) {
            auto s = multibandBlock();
            s->mode = 2;
            s->coupling = 0.0f;
            if (neutralBands)
                neutral(*s);
            else
                s->levelLinkAmount.fill(0.0f);
            s->levelLinkOn = uint8_t(linked);
            Multiband3 stage(false, s.get(), 30);
            Runner r(12);
            r.run(stage, in, outs[linked]);
        }
        EXPECT_EQ(outs[0].data, outs[1].data) << (neutralBands ? "neutral bands" : "amount 0");
        if (!neutralBands) {
            EXPECT_NE(outs[0].data, in.data) << "the bands compress";
        }
    }
}

// Level linking, two bands, the high one neutral (gain 1) and the low one
// held down by tone bursts to a gain g above 0.3: the low band's ratio to
// the mean, (1 + 1 / g) / 2, stays below 1 + the width (2.5), so without the
// curved form every scale is 1 and the output is the unlinked one bit for
// bit; with the curved form the low band speeds up and the output changes.
TEST_F(Multiband3Test, LevelLinkWithoutTheCurveLeavesAModestImbalance) {
    const int frames = 16 * 2048;
    Planar in(frames, 1);
    for (int i = 0; i < frames; ++i)
        in.ch(0)[i] = (i / 3000) % 2 ? 0.0f : float(6000.0 * std::sin(2.0 * M_PI * 60.0 * i / 44100.0));
    struct Run {
        uint8_t on, curved;
    };
    Planar outs[3] = {Planar(frames, 1), Planar(frames, 1), Planar(frames, 1)};
    const Run runs[3] = {{0, 0}, {1, 0}, {1, 1}};
    double lowest = 1.0;
    for (int k = 0; k < 3; ++k) {
        auto s = multibandBlock();
        s->mode = 2;
        s->coupling = 0.0f;
        s->bandCount = 2;
        s->centreHz[0] = 100.0f;
        s->centreHz[1] = 3000.0f;
        s->bandSettings[0]->threshold = 1000.0f;
        s->bandSettings[1]->ratio = 1.0f;
        s->bandSettings[1]->peakCeiling = 2000000.0f;
        s->levelLinkOn = runs[k].on;
        s->levelLinkCurved = runs[k].curved;
        Multiband3 stage(false, s.get(), 30);
        Runner r(12, 1);
        r.bench.run(in.data.data(), outs[k].data.data(), frames,
                    [&](StageContext&, BlockDesc& desc, float* p, int ch) {
                        stage.process(r.set, nullptr, 0, false, r.toggle, desc, p, ch, nullptr, nullptr);
                        lowest = std::min(lowest, double(stage.compressor2(0)->committed[0].curveGain));
                        EXPECT_EQ(stage.compressor2(1)->committed[0].curveGain, 1.0f);
                    });
    }
    EXPECT_GT(lowest, 0.3);
    EXPECT_LT(lowest, 0.8) << "the low band compresses";
    EXPECT_EQ(outs[1].data, outs[0].data);
    EXPECT_NE(outs[2].data, outs[0].data);
}

// The sixteen-lane band weighting and coupled gains (where the processor
// has them) give the bytes of the plain loops, in both modes, with the
// gains pulled down or not, on loud noise, a NaN and odd block lengths.
TEST_F(Multiband3Test, WideCouplingAndBandSplitMatchThePlainLoops) {
    struct Case {
        int mode;
        int exponent;
        bool pullDown;
        bool withNaN;
    };
    const Case cases[] = {{1, 12, false, false},
                          {2, 12, true, false},
                          {2, 11, false, true},
                          {1, 9, true, true},
                          {2, 3, false, false}};
    for (const Case& k : cases) {
        const int frames = 12 * (1 << k.exponent);
        Planar in = noise(frames, 2, 25000.0);
        if (k.withNaN) in.ch(1)[frames / 2] = std::numeric_limits<float>::quiet_NaN();
        Planar outs[2] = {Planar(frames, 2), Planar(frames, 2)};
        for (int narrow = 0; narrow < 2; ++narrow) {
            auto s = multibandBlock();
            s->mode = k.mode;
            s->onlyPullDown = k.pullDown ? 1 : 0;
            for (BandSettings* b : s->bandSettings) b->threshold = 300.0f;
            Multiband3 stage(false, s.get(), 30);
            Runner r(k.exponent);
            Compressor::wideLanesOff.store(uint8_t(narrow));
            r.run(stage, in, outs[narrow]);
            Compressor::wideLanesOff.store(0);
        }
        const std::string what = "mode " + std::to_string(k.mode) + ", 2^" + std::to_string(k.exponent);
        EXPECT_EQ(std::memcmp(outs[0].data.data(), outs[1].data.data(), sizeof(float) * outs[0].data.size()),
                  0)
            << what;
        EXPECT_NE(outs[0].data, in.data) << what << ": the bands change the signal";
    }
}

// Mode 1 runs its band compressors, coupling and gain application with the
// independent recursions of the bands side by side; the band-after-band
// reference gives the same bytes for every signal and setting.
TEST_F(Multiband3Test, SideBySideBandsMatchTheReferenceBitForBit) {
    struct Case {
        const char* name;
        std::function<void(Multiband3Settings&)> set;
        bool variantND = false;
        bool narrow = false;  // four-lane groups even where eight-lane ones exist
    };
    auto compressing = [](Multiband3Settings& s) {
        s.mode = 1;
        for (BandSettings* b : s.bandSettings) b->threshold = 300.0f;
    };
    const std::vector<Case> cases = {
        {"coupling and flatness (the web chain's block)", [&](Multiband3Settings& s) { compressing(s); }},
        {"no coupling",
         [&](Multiband3Settings& s) {
             compressing(s);
             s.coupling = 0.0f;
         }},
        {"links, no coupling",
         [&](Multiband3Settings& s) {
             compressing(s);
             s.coupling = 0.0f;
             s.link21 = 0.6f;
             s.linkN1N = 1.0f;
         }},
        {"coupling, pull down only, four links, nine bands",
         [&](Multiband3Settings& s) {
             compressing(s);
             s.bandCount = 9;
             const float centres[9] = {40, 90, 200, 450, 1000, 2200, 4800, 9000, 15000};
             for (int b = 0; b < 9; ++b) s.centreHz[b] = centres[b];
             s.onlyPullDown = 1;
             s.link21 = s.link32 = s.linkN2N1 = s.linkN1N = 0.5f;
             s.nonLinear = 1;
         }},
        {"look-ahead, unbounded slope, fast attack and a chunk band",
         [&](Multiband3Settings& s) {
             compressing(s);
             s.compressorBandSettings[0]->lookAheadTime = 2.0f;
             s.compressorBandSettings[1]->gainSlopeLimit = 0;
             s.compressorBandSettings[2]->fastAttackEnabled = true;
             s.compressorBandSettings[3]->chunkMode = 1;
             s.bandSettings[4]->feedbackMix = 0.5f;
         }},
        {"manual coupling rows",
         [&](Multiband3Settings& s) {
             compressing(s);
             s.couplingAuto[1] = 0;
             s.couplingMatrix[1][0] = 0.3f;
             s.couplingMatrix[1][2] = 0.5f;
         }},
        {"the enhancer block", [](Multiband3Settings&) {}, true},
        {"the web chain's block in four-lane groups", [&](Multiband3Settings& s) { compressing(s); }, false,
         true},
        {"nine bands in four-lane groups",
         [&](Multiband3Settings& s) {
             compressing(s);
             s.bandCount = 9;
             const float centres[9] = {40, 90, 200, 450, 1000, 2200, 4800, 9000, 15000};
             for (int b = 0; b < 9; ++b) s.centreHz[b] = centres[b];
             s.link21 = s.linkN1N = 0.5f;
         },
         false, true},
    };
    const int frames = 10 * 2048;
    struct Signal {
        const char* name;
        std::function<float(int, int)> at;
    };
    const std::vector<Signal> signals = {
        {"noise",
         [](int c, int i) {
             return float(20000.0 * std::sin(0.37 * i + c) * std::sin(0.0011 * i) +
                          3000.0 * std::sin(12.9898 * i * (c + 1)));
         }},
        {"silence", [](int, int) { return 0.0f; }},
        {"bursts",
         [](int c, int i) {
             return (i / 1500) % 3 == 1 ? float(30000.0 * std::sin(1.7 * i + c) * std::sin(0.05 * i)) : 0.0f;
         }},
        {"full-scale square", [](int c, int i) { return ((i / (60 + 17 * c)) % 2) ? 32767.0f : -32768.0f; }},
        {"clipped sine",
         [](int c, int i) {
             return float(std::clamp(60000.0 * std::sin(2.0 * M_PI * (110.0 + 50 * c) * i / 44100.0),
                                     -32768.0, 32767.0));
         }},
        {"noise with NaN",
         [](int c, int i) {
             if (i == 9000 + 7 * c) return std::numeric_limits<float>::quiet_NaN();
             return float(15000.0 * std::sin(0.91 * i * (c + 1)));
         }},
    };
    for (const Case& k : cases)
        for (const Signal& g : signals)
            for (int channels = 1; channels <= 2; ++channels) {
                Planar in(frames, channels);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < frames; ++i) in.ch(c)[i] = g.at(c, i);
                Planar outs[2] = {Planar(frames, channels), Planar(frames, channels)};
                float meters[2][Multiband3::kBands] = {};
                for (int reference = 0; reference < 2; ++reference) {
                    auto s = std::make_unique<Multiband3Settings>();
                    if (k.variantND)
                        s->init(1, 1, 1, 0);
                    else
                        s->init(0, 1, 3, 0);
                    k.set(*s);
                    Multiband3 stage(k.variantND, s.get(), k.variantND ? 20 : 30);
                    stage.referencePath = uint8_t(reference);
                    Runner r(12, channels);
                    Compressor::wideLanesOff.store(k.narrow ? 1 : 0);
                    r.run(stage, in, outs[reference]);
                    Compressor::wideLanesOff.store(0);
                    for (int b = 0; b < stage.bandCountInUse(); ++b)
                        meters[reference][b] = stage.compressor(b)->bandGainMeter[channels - 1].load();
                }
                const std::string what =
                    std::string(k.name) + ", " + g.name + ", " + std::to_string(channels);
                ASSERT_EQ(std::memcmp(outs[0].data.data(), outs[1].data.data(),
                                      sizeof(float) * outs[0].data.size()),
                          0)
                    << what;
                EXPECT_EQ(std::memcmp(meters[0], meters[1], sizeof meters[0]), 0) << what;
                if (g.name == std::string("noise")) {
                    EXPECT_NE(outs[0].data, in.data) << what << ": the bands change the signal";
                }
            }
}

// One band monitored (factory five bands, neutral): the output is that band
// times the output level and the bands handed on hold silence for the
// others; with difference listening the others are added at unit gain, so
// the two outputs sum to the input.
TEST_F(Multiband3Test, AMonitoredBandAloneOrWithTheRestUnscaled) {
    const int frames = 6 * 4096;
    const Planar in = noise(frames, 2, 3000.0);
    std::vector<float> bands(size_t(Multiband3::kBands) * Multiband3::kChannels * Multiband3::kArea);
    for (const int mode : {1, 2}) {
        Planar outs[2] = {Planar(frames, 2), Planar(frames, 2)};
        for (int listen = 0; listen < 2; ++listen) {
            auto s = multibandBlock();
            neutral(*s);
            s->mode = mode;
            s->flatness = 0.0f;
            s->density = 1.0f;
            s->outputGain = 0.5f;
            s->monitor[2] = 1;
            Multiband3 stage(false, s.get(), 30);
            stage.differenceListening = uint8_t(listen);
            Runner r(12);
            std::fill(bands.begin(), bands.end(), 7.0f);
            r.bench.run(in.data.data(), outs[listen].data.data(), frames,
                        [&](StageContext&, BlockDesc& desc, float* p, int ch) {
                            stage.process(r.set, nullptr, 0, false, r.toggle, desc, p, ch, nullptr,
                                          bands.data());
                        });
            for (int b = 0; b < 5; ++b)
                for (int c = 0; c < 2; ++c) {
                    const float* x =
                        bands.data() + (size_t(Multiband3::kChannels) * b + c) * Multiband3::kArea;
                    double e = 0.0;
                    for (int i = 0; i < 4096; ++i) e += double(x[i]) * x[i];
                    if (b != 2 && !listen) {
                        EXPECT_EQ(e, 0.0) << "mode " << mode << " band " << b;
                    } else {
                        EXPECT_GT(e, 0.0) << "mode " << mode << " band " << b;
                    }
                }
        }
        Planar sum(frames, 2);
        for (size_t i = 0; i < sum.data.size(); ++i) sum.data[i] = outs[0].data[i] + outs[1].data[i];
        EXPECT_LT(errorDb(in, sum, 2, 1.0, 2048, frames - 4096), -80.0) << "mode " << mode;
        double e = 0.0, r = 0.0;
        for (size_t i = 0; i < in.data.size(); ++i) {
            e += double(outs[0].data[i]) * outs[0].data[i];
            r += double(in.data[i]) * in.data[i];
        }
        EXPECT_GT(e, 1e-3 * r) << "mode " << mode << ": the monitored band sounds";
    }
}

// Bands handed on are taken times the second stage's split gain: neutral
// bands, no flatness, the output is the input times both split gains.
TEST_F(Multiband3Test, HandedOnBandsTakeTheSplitGain) {
    const int frames = 6 * 4096;
    const Planar in = noise(frames, 2, 3000.0);
    std::vector<float> bands(size_t(Multiband3::kBands) * Multiband3::kChannels * Multiband3::kArea);
    for (const int mode : {1, 2}) {
        auto s1 = multibandBlock(), s2 = multibandBlock();
        for (Multiband3Settings* s : {s1.get(), s2.get()}) {
            neutral(*s);
            s->mode = mode;
            s->flatness = 0.0f;
            s->outputGain = 1.0f;
        }
        s1->density = 1.25f;
        s2->density = 0.5f;
        Multiband3 first(false, s1.get(), 30), second(false, s2.get(), 60);
        Runner r(12);
        Planar out(frames, 2);
        r.bench.run(
            in.data.data(), out.data.data(), frames, [&](StageContext&, BlockDesc& desc, float* p, int ch) {
                first.process(r.set, nullptr, 0, false, r.toggle, desc, p, ch, nullptr, bands.data());
                second.process(r.set, nullptr, 0, false, r.toggle, desc, p, ch, bands.data(), nullptr);
            });
        EXPECT_LT(errorDb(in, out, 2, 1.25 * 0.5, 2048, frames - 4096), -80.0) << "mode " << mode;
    }
}

// The enhancer block with one band and its coupling on: the band's gains
// are applied once, the coupled ones (the same as its own with one band),
// bounded in slope, times the make-up: each block comes out as its input
// times those gains.
TEST_F(Multiband3Test, EnhancerBandsTakeTheirCoupledGainsOnce) {
    auto s = std::make_unique<Multiband3Settings>();
    s->init(1, 1, 1, 0);
    s->bandCount = 1;
    s->density = 1.0f;
    s->outputGain = 1.0f;
    s->globalMultiplier = 20.0f;
    s->copyBandFactors();
    ASSERT_GT(s->coupling, 0.0f);
    Multiband3 stage(true, s.get(), 20);
    Runner r(12, 1);
    const int frames = 12 * 2048;
    Planar in(frames, 1), out(frames, 1);
    for (int i = 0; i < frames; ++i)
        in.ch(0)[i] = (i / 1500) % 3 == 1 ? float(25000.0 * std::sin(0.31 * i) * std::sin(0.004 * i)) : 0.0f;
    std::vector<float> copy(4096);
    double worst = -300.0, furthest = 0.0;
    r.bench.run(
        in.data.data(), out.data.data(), frames, [&](StageContext&, BlockDesc& desc, float* p, int ch) {
            std::copy(p, p + 4096, copy.begin());
            stage.process(r.set, nullptr, 0, false, r.toggle, desc, p, ch, nullptr, nullptr);
            Compressor& comp = *stage.compressor(0);
            const float* g = comp.gainBuffer(0);
            double e = 0.0, ref = 0.0;
            for (int i = 0; i < 4096; ++i) {
                const double want = double(copy[i]) * g[i] * comp.outputGainProduct;
                e += (p[i] - want) * (p[i] - want);
                ref += want * want;
                furthest = testing::worse_of(furthest, std::fabs(std::log(std::max(double(g[i]), 1e-9))));
            }
            if (ref > 0.0) worst = std::max(worst, 10.0 * std::log10(std::max(e, 1e-300) / ref));
        });
    EXPECT_LT(worst, -80.0);
    EXPECT_GT(furthest, std::log(1.02)) << "the band's gains move";
}

// Two stages handing their bands on, the first one failing a claim from
// block 12 on (each of its claims in turn, in both modes): the second gets
// this block's audio, not the bands of the last block that ran.  Neutral
// bands pass the 3 kHz tone of the later blocks at unit gain and nothing of
// the 1 kHz tone before it.
TEST_F(Multiband3Test, AFailedClaimOfTheFirstStageHandsOnThisBlock) {
    const int frames = 48000, change = 24000;
    Planar in(frames, 2);
    for (int c = 0; c < 2; ++c) {
        testing::fill_sine(in.ch(c), change, 3000.0, 1000.0, 44100.0);
        testing::fill_sine(in.ch(c) + change, frames - change, 3000.0, 3000.0, 44100.0);
    }
    std::vector<float> bands(size_t(Multiband3::kBands) * Multiband3::kChannels * Multiband3::kArea);
    for (const int mode : {1, 2})
        for (int fail = 0; fail < 12; ++fail) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << ", claim " << fail);
            auto s1 = multibandBlock(), s2 = multibandBlock();
            for (Multiband3Settings* s : {s1.get(), s2.get()}) {
                neutral(*s);
                s->mode = mode;
                s->bandCount = 3;
                s->density = 1.0f;
                s->outputGain = 1.0f;
            }
            Multiband3 first(false, s1.get(), 30), second(false, s2.get(), 60);
            Runner r(12);
            int calls = 0;
            Planar out(frames, 2);
            r.bench.run(
                in.data.data(), out.data.data(), frames,
                [&](StageContext&, BlockDesc& desc, float* p, int ch) {
                    if (calls++ >= 12) desc.pool->failAtClaim = desc.pool->claimCount + fail;
                    first.process(r.set, nullptr, 0, false, r.toggle, desc, p, ch, nullptr, bands.data());
                    desc.pool->failAtClaim = -1;
                    second.process(r.set, nullptr, 0, false, r.toggle, desc, p, ch, bands.data(), nullptr);
                });
            for (float v : out.data) ASSERT_TRUE(std::isfinite(v));
            const int from = 32768, to = frames - 4096;
            const double old = testing::measure_tone(out.ch(0), from, to, 1000.0, 44100.0).amplitude;
            const double now = testing::measure_tone(out.ch(0), from, to, 3000.0, 44100.0).amplitude;
            EXPECT_LT(testing::db(old / 3000.0), -60.0);
            EXPECT_NEAR(testing::db(now / 3000.0), 0.0, 0.1);
        }
}

}  // namespace
}  // namespace brevant
