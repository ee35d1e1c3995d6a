#include "dsp/restoration/delossifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "tests/dsp/restoration/restoration_test_util.h"
#include "tests/support/signal_measure.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::StageBench;

constexpr float kRate = 44100.0f;
constexpr int kDelay = 2880;
constexpr double kFullScale = 32768.0;

struct Killer {
    DeLossifierSettings settings;
    std::unique_ptr<DeLossifier> stage = std::make_unique<DeLossifier>(&settings);
    bool order = false;
    bool run = true;  // false: the block skips the stage, as the chain's switch would

    StageBench::Stage step() {
        return [this](StageContext& ctx, BlockDesc& desc, float* planes, int channels) {
            if (!run) {
                stage->clearPrimed();
                return;
            }
            stage->process(ctx, desc, planes, channels, &order, settings.difference);
        };
    }
};

std::vector<float> white(int n, double amplitude, unsigned seed) {
    std::vector<float> x(n, 0.0f);
    testing::add_noise(x, amplitude, seed);
    return x;
}

// Pink noise (a sum of one-pole low passes over white noise), RMS `rms`.
std::vector<float> pink(int n, double rms, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<double> v(n);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (int i = 0; i < n; ++i) {
        const double w = g(rng);
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        v[i] = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
    }
    double e = 0.0;
    for (double s : v) e += s * s;
    const double k = rms / std::sqrt(e / n);
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = static_cast<float>(v[i] * k);
    return x;
}

// Energy of x[from .. from + n) above `hz`, by a naive DFT.
double energyAbove(const float* x, int n, double hz) {
    const auto X = testing::naive_dft(x, n);
    double e = 0.0;
    for (int k = 0; k <= n / 2; ++k)
        if (k * kRate / n >= hz) e += std::norm(X[k]);
    return e;
}

double energy(const float* x, int n) {
    double e = 0.0;
    for (int i = 0; i < n; ++i) e += double(x[i]) * x[i];
    return e;
}

double db(double ratio) {
    return 10.0 * std::log10(ratio);
}

// Steady noise has no attacks: every gain stays 1 and the rebuilt stream
// comes out exactly 2,880 samples late, whatever the overlap and the
// channel.
TEST(DeLossifier, SteadyNoiseLeavesDelayedExactly) {
    struct Case {
        int overlap;
        bool leftOnly;
    };
    for (const Case c : {Case{1024, false}, Case{2048, false}, Case{512, true}}) {
        SCOPED_TRACE(c.overlap);
        StageBench bench(12, c.overlap, kRate, 2);
        const int frames = 24 * bench.hop() + 4096;
        std::vector<float> in(2 * static_cast<size_t>(frames)), out(in.size());
        const auto a = white(frames, 8000.0, 11), b = white(frames, 8000.0, 12);
        std::copy(a.begin(), a.end(), in.begin());
        std::copy(b.begin(), b.end(), in.begin() + frames);
        Killer k;
        k.settings.leftChannelOnly = c.leftOnly;
        bench.run(in.data(), out.data(), frames, k.step());
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int t = 4096 + kDelay; t < frames - 4096; ++t)
                worst = testing::worse_of(
                    worst, double(std::fabs(out[ch * frames + t] - in[ch * frames + t - kDelay])));
        EXPECT_LT(worst, 1e-4 * kFullScale);
    }
}

// An overlap above half the block cannot be joined as a stream: the blocks
// are only delayed, still 2,880 samples and still in step.
TEST(DeLossifier, OverlapAboveHalfOnlyDelays) {
    StageBench bench(12, 3072, kRate, 1);
    const int frames = 40 * bench.hop() + 4096;
    const auto in = white(frames, 8000.0, 31);
    std::vector<float> out(frames);
    Killer k;
    bench.run(in.data(), out.data(), frames, k.step());
    double signal = 0.0, error = 0.0;
    for (int t = 4096 + kDelay; t < frames - 4096; ++t) {
        signal += double(in[t - kDelay]) * in[t - kDelay];
        error += (double(out[t]) - in[t - kDelay]) * (double(out[t]) - in[t - kDelay]);
    }
    EXPECT_LT(db(error / signal), -30.0);
}

// An attack in band 5 four times the level three frames before, twice the
// loudest of the nine frames before the stretch and not followed by louder
// frames lowers that stretch by m = 1.75.
TEST(DeLossifier, AttackLowersTheNineFramesBeforeIt) {
    DeLossifier::BandTable E, G;
    const int F = 57, i = 10;
    for (auto& row : E)
        for (float& v : row) v = 100.0f;
    E[i + 4][5] = 200.0f;
    for (int f = i + 18; f < F; ++f) E[f][5] = 400.0f;
    DeLossifier::suppressAttacks(E, G, F);
    for (int f = i + 9; f <= i + 17; ++f) EXPECT_EQ(G[f][5], 1.0f / 1.75f) << f;
    for (int f = 9; f <= F - 9; ++f) {
        for (int b = 0; b < 10; ++b) {
            if (b != 5) {
                EXPECT_EQ(G[f][b], 1.0f) << f << " " << b;
            }
        }
    }
    EXPECT_EQ(G[8][5], 0.0f);
    EXPECT_EQ(G[F - 8][5], 0.0f);
}

// The gain rules in double precision, frame by frame as written: start
// gains, suppression before attacks, protection after them, release away
// from onsets, smoothing across the upper bands and the strength limit.
using Table = std::vector<std::array<double, 10>>;

Table referenceGains(const Table& E, int F, double maxReduction) {
    Table G(64);
    for (int f = 0; f < 64; ++f)
        for (int b = 0; b < 10; ++b) G[f][b] = (f >= 9 && f <= F - 9) ? 1.0 : 0.0;
    if (F > 27)
        for (int i = 0; i <= F - 28; ++i)
            for (int b = 0; b < 10; ++b) {
                double before = 1.0, loud = 0.0;
                for (int f = i; f <= i + 8; ++f) before = std::max(before, E[f][b]);
                for (int f = i + 22; f <= i + 26; ++f) loud = std::max(loud, E[f][b]);
                const double rise = E[i + 18][b] / E[i + 15][b];
                const double later =
                    std::max(E[i + 21][b] / E[i + 18][b], loud / std::max(E[i + 18][b], E[i + 19][b]));
                const double m =
                    1.0 + std::max(0.0, 0.25 * (rise - 1.0) * std::min(1.0, std::max(0.0, 3.0 / later)) *
                                            (E[i + 18][b] / before - 1.0));
                for (int f = i + 9; f <= i + 17; ++f) G[f][b] = b < 3 ? 1.0 : std::min(G[f][b], 1.0 / m);
            }
    for (int b = 0; b < 10 && F > 18; ++b) {
        double d = 0.0;
        for (int j = 0; j <= F - 9; ++j)
            d = std::max(d,
                         std::max(E[j + 4][b], E[j + 5][b]) / std::max({E[j][b], E[j + 1][b], E[j + 2][b]}));
        for (int j = 0; j <= F - 19; ++j) {
            const double r = std::max(E[j + 9][b], E[j + 10][b]) / E[j + 7][b];
            const double h = std::max(0.0, 2.0 * r / d - 1.0) * r;
            for (int k = 0; k < 10; ++k) {
                double& g = G[std::min(j + 9 + k, 63)][b];
                g = std::min(1.0, g + (1.0 - 0.1 * k) * h);
            }
        }
        for (int j = 0; j <= F - 19; ++j) {
            double lo = 1.0, hi = 1.0;
            for (int f = j; f <= j + 8; ++f) lo += E[f][b];
            for (int f = j + 9; f <= j + 17; ++f) hi += E[f][b];
            const double t = std::min(1.0, hi / lo - 2.0);
            G[j + 9][b] = std::min(1.0, 1.0 - std::max(0.0, t) * (1.0 - G[j + 9][b]));
        }
    }
    // Band b takes itself, its neighbours at 1/4, 1/8 and 0.0675 from two and
    // three bands away (bands 2..9 only), over the sum of the weights used.
    const double w[4] = {1.0, 0.25, 0.125, 0.0675};
    for (int f = 0; f < F; ++f) {
        const auto g = G[f];
        for (int b = 3; b < 10; ++b) {
            double sum = 0.0, weights = 0.0;
            for (int o = -3; o <= 3; ++o) {
                const int n = b + o;
                if (n < 2 || n > 9) continue;
                sum += w[std::abs(o)] * g[n];
                weights += w[std::abs(o)];
            }
            G[f][b] = sum / weights;
        }
    }
    if (F > 27) {
        const double k = std::max(1.0, maxReduction);
        for (int i = 0; i <= F - 28; ++i)
            for (int b = 0; b < 10; ++b) {
                double a = 0.0;
                for (int f = i; f <= i + 8; ++f) a += E[f][b] / 9.0;
                for (int f = i + 9; f <= i + 17; ++f)
                    G[f][b] = std::max(G[f][b], std::min(1.0, a / (k * E[f][b])));
            }
    }
    return G;
}

// Band levels with attacks of several sizes, clouds before them and slow
// swells, against the rules in double precision, at several strength limits.
TEST(DeLossifier, GainsFollowTheRulesInDoublePrecision) {
    struct Case {
        unsigned seed;
        float maxReduction;
    };
    for (const Case c : {Case{1, 1.5f}, Case{2, 4.0f}, Case{3, 0.5f}, Case{4, 1000.0f}}) {
        SCOPED_TRACE(c.seed);
        const int F = 57;
        std::mt19937 rng(c.seed);
        std::uniform_real_distribution<double> spread(0.0, 1.0);
        Table E(64);
        for (int f = 0; f < 64; ++f)
            for (int b = 0; b < 10; ++b) E[f][b] = 1.0 + 200.0 * std::exp(1.5 * spread(rng));
        // Attacks of 2 to 40 times, some with a louder cloud before them.
        for (int a : {20, 31, 44}) {
            for (int b = 0; b < 10; ++b) {
                const double jump = 2.0 + 38.0 * spread(rng);
                for (int f = a; f < a + 4 + b % 3; ++f) E[f][b] *= jump;
                if (spread(rng) < 0.5)
                    for (int f = a - 6; f < a; ++f) E[f][b] *= 2.0;
            }
        }
        DeLossifier::BandTable Ef, G;
        for (int f = 0; f < 64; ++f)
            for (int b = 0; b < 10; ++b) Ef[f][b] = static_cast<float>(E[f][b]);
        for (int f = 0; f < 64; ++f)
            for (int b = 0; b < 10; ++b) E[f][b] = Ef[f][b];
        DeLossifier::computeGains(Ef, G, F, c.maxReduction);
        const Table want = referenceGains(E, F, c.maxReduction);
        int lowered = 0;
        for (int f = 0; f < F; ++f)
            for (int b = 0; b < 10; ++b) {
                EXPECT_NEAR(G[f][b], want[f][b], 1e-5) << f << " " << b;
                lowered += want[f][b] < 0.999 && f >= 9 && f <= F - 9 ? 1 : 0;
            }
        EXPECT_GT(lowered, 20);
    }
}

// Pre-echo clouds: 20 ms of noise above 5 kHz, 6 dB over the pink noise's
// share there, each just before a burst 30 dB louder.  The clouds lose
// energy above 5 kHz; the bursts keep their level.
TEST(DeLossifier, CloudsBeforeBurstsAreLowered) {
    StageBench bench(12, 2048, kRate, 1);
    const int spacing = 22050, cloud = 882, burst = 2205;
    const int frames = 12 * spacing;
    auto x = pink(frames, 600.0, 5);
    std::vector<int> cloudStart;
    std::mt19937 rng(9);
    for (int e = 0; e < 10; ++e) {
        const int s = spacing + e * spacing + e * 777;
        cloudStart.push_back(s);
        // The cloud: random phases above 5 kHz, scaled to four times the
        // pink's energy there.
        std::vector<std::complex<double>> C(cloud / 2 + 1);
        std::uniform_real_distribution<double> phase(0.0, testing::kTwoPi);
        for (int k = 0; k <= cloud / 2; ++k)
            if (k * kRate / cloud >= 5000.0) C[k] = std::polar(1.0, phase(rng));
        auto c = testing::naive_idft(C, cloud);
        const double want = 4.0 * energyAbove(x.data() + s, cloud, 5000.0);
        const double k = std::sqrt(want / energyAbove(c.data(), cloud, 5000.0));
        for (int j = 0; j < cloud; ++j) x[s + j] += static_cast<float>(c[j] * k);
        const auto b = white(burst, 600.0 * std::sqrt(3.0) * 31.6, 100 + e);
        for (int j = 0; j < burst; ++j) x[s + cloud + j] += b[j];
    }
    std::vector<float> out(frames);
    Killer k;
    bench.run(x.data(), out.data(), frames, k.step());

    double before = 0.0, after = 0.0, topBefore = 0.0, topAfter = 0.0;
    for (int s : cloudStart) {
        const double ein = energyAbove(x.data() + s, cloud, 5000.0);
        const double eout = energyAbove(out.data() + s + kDelay, cloud, 5000.0);
        before += ein;
        after += eout;
        // Above bin 100 of the frames (17.2 kHz) the highest band's gain holds.
        topBefore += energyAbove(x.data() + s, cloud, 17500.0);
        topAfter += energyAbove(out.data() + s + kDelay, cloud, 17500.0);
        const double bin = energy(x.data() + s + cloud, burst);
        const double bout = energy(out.data() + s + cloud + kDelay, burst);
        EXPECT_LT(std::fabs(db(bout / bin)), 0.5) << s;
        RecordProperty("cloud_" + std::to_string(s), std::to_string(db(ein / eout)));
    }
    EXPECT_GE(db(before / after), 3.0);
    RecordProperty("top", std::to_string(db(topBefore / topAfter)));
    EXPECT_GE(db(topBefore / topAfter), 3.0);
}

// A block that skips the stage leaves it unprimed: the next run starts
// from silent rings instead of playing what came before the gap.
TEST(DeLossifier, SkippedBlockPlaysNoOldAudio) {
    StageBench bench(12, 2048, kRate, 1);
    const int frames = 20 * bench.hop() + 4096;
    for (bool skip : {true, false}) {
        SCOPED_TRACE(skip);
        Killer k;
        const auto noise = white(frames, 8000.0, 3);
        std::vector<float> out(frames);
        bench.run(noise.data(), out.data(), frames, k.step());
        // Silence after the noise, with one block off the stage in between.
        const std::vector<float> quiet(frames, 0.0f);
        int block = 0;
        auto step = k.step();
        bench.run(quiet.data(), out.data(), frames,
                  [&](StageContext& ctx, BlockDesc& desc, float* planes, int channels) {
                      k.run = !(skip && block++ == 0);
                      step(ctx, desc, planes, channels);
                  });
        double e = 0.0;
        for (int t = 0; t < frames; ++t) e += double(out[t]) * out[t];
        if (skip)
            EXPECT_EQ(e, 0.0);
        else
            EXPECT_GT(e, 1.0);  // without the gap the noise's tail follows
    }
}

// "Difference" leaves what the stage takes away: nothing, where every gain is 1.
TEST(DeLossifier, DifferenceOfSteadyNoiseIsSilence) {
    StageBench bench(12, 2048, kRate, 2);
    const int frames = 16 * bench.hop() + 4096;
    const auto a = white(2 * frames, 8000.0, 21);
    std::vector<float> out(a.size());
    Killer k;
    k.settings.difference = true;
    bench.run(a.data(), out.data(), frames, k.step());
    double worst = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int t = 4096 + kDelay; t < frames - 4096; ++t)
            worst = testing::worse_of(worst, std::fabs(double(out[ch * frames + t])));
    EXPECT_LT(worst, 1e-4 * kFullScale);
}

}  // namespace
}  // namespace brevant
