#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/restoration/declip_channel.h"
#include "dsp/restoration/spectral_limiter.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"
#include "tests/dsp/restoration/restoration_test_util.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

constexpr int kN = 4096;
constexpr double kRate = 44100.0;
constexpr double kPeak = 24000.0;

struct Channel {
    OwnedStageContext ctx{false};
    std::unique_ptr<Declip1Ch> ch = std::make_unique<Declip1Ch>();
    explicit Channel(int exponent = 12) {
        EXPECT_TRUE(init_fft());
        ch->attachBlock(ctx);
        ch->sampleRate = static_cast<float>(kRate);
        ch->setBlockBits(exponent);
    }
    void analyse(const std::vector<float>& x) {
        float peak = 0.0f;
        for (float v : x) peak = std::max(peak, std::fabs(v));
        ch->analyse(x.data(), static_cast<int>(peak));
    }
};

struct DetectCase {
    bool three;
    double clipShare;  // clip level as a share of the peak
    double tilt;       // half-turns
};

class ClipDetection : public ::testing::TestWithParam<DetectCase> {};

// A clipped block, rotated by a constant phase: most clipped samples are
// found and the first tilt estimate undoes the rotation.
TEST_P(ClipDetection, FindsTheClippedSamplesAndTheTilt) {
    const DetectCase c = GetParam();
    auto clean = testing::tones(kN, kRate, c.three, kPeak);
    const float level = static_cast<float>(kPeak * c.clipShare);
    auto clipped = testing::hard_clip(clean, level);
    std::vector<bool> wasClipped(kN);
    int count = 0;
    for (int i = 32; i < kN - 32; ++i) {
        wasClipped[i] = std::fabs(clean[i]) > level;
        count += wasClipped[i];
    }
    ASSERT_GT(count, 100);
    testing::add_noise(clipped, kPeak * 1e-3, 7);
    auto input = testing::rotated(clipped, c.tilt);

    Channel k;
    k.analyse(input);
    int found = 0;
    for (int i = 32; i < kN - 32; ++i)
        if (wasClipped[i] && k.ch->keep[i] == 0) ++found;
    EXPECT_GE(found, 0.95 * count) << "of " << count;
    EXPECT_TRUE(k.ch->tiltAccepted);
    EXPECT_NEAR(k.ch->tiltEstimate, c.tilt, 0.01);
}

std::vector<DetectCase> detectCases() {
    std::vector<DetectCase> v;
    for (bool three : {false, true})
        for (double share : {0.7, 0.8})
            for (double t : {-0.1, 0.0, 0.1}) v.push_back({three, share, t});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Signals, ClipDetection, ::testing::ValuesIn(detectCases()));

// Settings files keep numbers outside their ranges.  A type 4 margin so
// large that the long-term level passes every sample leaves the spike level
// out of reach, however large it is (with the definitely level out of reach
// too, nothing is marked); a NaN margin counts as 0.  A search range too
// wide for a float still ends with a finite detilted signal.
// The block histograms (bins of w = 16, 32 or 64 by the peak, negative
// levels folded) and the ring slot (bins of 64 over +-41,024) count the
// detilted samples 32 .. N - 33 as a plain count in double precision does,
// for noise at each bin width and spikes beyond both ranges.
TEST(ClipDetection, HistogramsCountTheDetiltedSamples) {
    struct Case {
        double amplitude;
        bool spikes;
        int width;
    } cases[] = {{7000.0, false, 16}, {14000.0, false, 32}, {20000.0, true, 64}};
    std::mt19937 rng(41);
    for (const Case& c : cases) {
        Channel k;
        k.ch->dc = DeclipSettings{};
        k.ch->dc.tiltDetection = false;
        k.ch->dc.tiltDefault = 0.0f;
        std::uniform_real_distribution<double> u(-c.amplitude, c.amplitude);
        std::vector<float> x(kN);
        for (float& v : x) v = static_cast<float>(u(rng));
        if (c.spikes)
            for (int i = 100; i < kN - 100; i += 397) x[i] = (i % 2 ? 1.0f : -1.0f) * 60000.0f;
        k.analyse(x);
        const float* d = k.ch->detilted();
        std::vector<int> positive(640), negative(640), slot(1280);
        for (int i = 32; i < kN - 32; ++i) {
            const double b = std::clamp(std::trunc(double(d[i]) / c.width), -639.0, 639.0);
            ++positive[b > 0.0 ? static_cast<int>(b) : 0];
            ++negative[b < 0.0 ? static_cast<int>(-b) : 0];
            const double r = std::trunc(std::clamp(std::trunc(double(d[i])), -41024.0, 41024.0) / 64.0);
            ++slot[std::clamp(static_cast<int>(r) + 640, 0, 1279)];
        }
        for (int b = 0; b < 640; ++b) {
            ASSERT_EQ(k.ch->positiveHistogram[b], positive[b]) << c.width << " bin " << b;
            ASSERT_EQ(k.ch->negativeHistogram[b], negative[b]) << c.width << " bin " << b;
        }
        for (int j = 0; j < 1280; ++j) {
            ASSERT_EQ(k.ch->ring[0][j], slot[j]) << c.width << " slot bin " << j;
            ASSERT_EQ(k.ch->totals[j], slot[j]) << c.width << " total bin " << j;
        }
    }
}

TEST(ClipDetectionSettings, ExtremeNumbersKeepTheirMeaning) {
    const auto clipped = testing::hard_clip(testing::tones(kN, kRate, false, kPeak), 0.7f * kPeak);
    auto flags = [&](auto edit) {
        Channel k;
        k.ch->dc = DeclipSettings{};
        edit(k.ch->dc);
        k.analyse(clipped);
        std::vector<int> f(k.ch->clip, k.ch->clip + kN);
        bool finite = true;
        for (int i = 0; i < kN; ++i) finite = finite && std::isfinite(k.ch->detilted()[i]);
        EXPECT_TRUE(finite);
        return f;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (float margin : {100.0f, 1e30f, inf}) {
        const auto f = flags([&](DeclipSettings& d) {
            d.declipIfType = 4;
            d.longShortMargin = margin;
            d.definitelyClipped = 2.0f;
        });
        EXPECT_EQ(std::count(f.begin(), f.end(), 0), kN) << "margin " << margin;
    }
    const auto zero = flags([](DeclipSettings& d) {
        d.declipIfType = 4;
        d.longShortMargin = 0.0f;
    });
    EXPECT_GT(std::count(zero.begin(), zero.end(), 1), 100);
    EXPECT_EQ(flags([](DeclipSettings& d) {
                  d.declipIfType = 4;
                  d.longShortMargin = std::numeric_limits<float>::quiet_NaN();
              }),
              zero);
    for (auto range : {std::pair{-3e38f, 3e38f}, std::pair{-0.25f, inf}})
        (void)flags([&](DeclipSettings& d) {
            d.tiltMin = range.first;
            d.tiltMax = range.second;
        });
}

// Short blocks: 256 samples skip both short-time limits; 512 samples with
// 214 or more unreliable ones in 256 keep the short-time result as it is,
// fewer get the final limit against the block.
TEST(Reconstruction, ShortBlocksSkipTheirLimits) {
    struct Case {
        int exponent;
        int unreliable;  // one run in the middle
        bool outputIsShortTime;
    } cases[] = {{8, 40, false}, {9, 220, true}, {9, 214, true}, {9, 213, false}, {9, 100, false}};
    for (const Case& c : cases) {
        Channel k(c.exponent);
        const int N = 1 << c.exponent;
        k.ch->dc = DeclipSettings{};
        std::vector<float> ones(N, 1.0f), change(N, 1.0f);
        k.ch->weight = ones.data();
        k.ch->reciprocal = ones.data();
        k.ch->changeWeight = change.data();
        auto x = testing::hard_clip(testing::tones(N, kRate, true, kPeak), 0.6f * kPeak);
        const int from = N / 2 - c.unreliable / 2;
        std::fill(k.ch->keep, k.ch->keep + N, uint8_t{1});
        std::fill(k.ch->keep + from, k.ch->keep + from + c.unreliable, uint8_t{0});
        std::fill(k.ch->output, k.ch->output + N, 12345.0f);
        std::vector<float> y(4608), A(4608), B(4608);
        float cap = 0.0f;
        (void)k.ch->reconstruct(x.data(), x.data(), y.data(), 8, &cap, x.data(), A.data(), B.data(), 0, 0);
        EXPECT_GE(cap, 1.0f);
        if (N == 256) {
            EXPECT_EQ(k.ch->damage, 0);
            for (int i = 0; i < N; ++i) ASSERT_EQ(k.ch->output[i], 12345.0f) << i;
            continue;
        }
        EXPECT_EQ(k.ch->damage, c.unreliable);
        int same = 0;
        for (int i = 0; i < N; ++i) same += y[i] == k.ch->output[i];
        if (c.outputIsShortTime) {
            EXPECT_EQ(same, N);
            continue;
        }
        EXPECT_LT(same, N);
        // The final limit holds the short-time result against the block with
        // q (1 + output peak) / (1 + input peak), q = 256 / (256 - damage),
        // the peaks signed maxima of the short-time result and the input.
        float in = 0.0f, out = 0.0f;
        for (int i = 0; i < N; ++i) in = std::max(in, x[i]), out = std::max(out, k.ch->output[i]);
        EXPECT_EQ(k.ch->inputPeak, in);
        EXPECT_EQ(k.ch->outputPeak, out);
        const float q = 256.0f / static_cast<float>(256 - c.unreliable);
        std::vector<float> want(N), frames(2 * kPlaneStride);
        limitSpectrumShortTime(frames.data(), N, k.ch->output, x.data(), want.data(),
                               q * (1.0f + out) / (1.0f + in), k.ch->window256(), k.ch->fftWork);
        for (int i = 0; i < N; ++i) ASSERT_NEAR(y[i], want[i], 1e-3f) << c.unreliable << " " << i;
    }
}

// Unreliable samples: the flagged ones (never the first or last sample),
// and within W samples before a run's start and after its end (from sample
// 4, up to N - 4) those of the run end's sign; with "MP3 input" only those
// at least the margin times the run end's value.
TEST(ClipDetection, DirtySamplesAroundRunsAreUnreliable) {
    struct Case {
        bool mp3;
        int W;
    } cases[] = {{false, 0}, {false, 6}, {true, 6}, {true, 40}};
    for (const Case& c : cases) {
        Channel k(10);
        const int N = 1024;
        k.ch->dc = DeclipSettings{};
        k.ch->dc.mp3Input = c.mp3;
        k.ch->dc.mp3DirtySamples = c.W;
        const auto x = testing::tones(N, kRate, true, kPeak);
        std::vector<int> flag(N, 0);
        for (int i = 400; i < 410; ++i) flag[i] = 1;
        for (int i = 600; i < 605; ++i) flag[i] = 2;
        flag[0] = flag[N - 1] = flag[6] = flag[N - 6] = 1;
        std::copy(flag.begin(), flag.end(), k.ch->clip);
        k.ch->markUnreliable(x.data());
        const double e = c.mp3 ? static_cast<double>(k.ch->dc.mp3Margin) : 1e-7;
        std::vector<int> want(N, 1);
        for (int i = 1; i < N - 1; ++i) {
            if (flag[i] == 0) continue;
            want[i] = 0;
            const double u = e * x[i];
            auto dirty = [&](int j) { return x[i] > 0.0f ? x[j] >= u : x[j] <= u; };
            if (flag[i - 1] == 0)
                for (int j = std::max(4, i - c.W); j < i; ++j) want[j] = dirty(j) ? 0 : want[j];
            if (flag[i + 1] == 0)
                for (int j = i + 1; j <= std::min(i + c.W, N - 4); ++j) want[j] = dirty(j) ? 0 : want[j];
        }
        int unreliable = 0;
        for (int i = 0; i < N; ++i) {
            ASSERT_EQ(k.ch->keep[i], want[i]) << c.mp3 << " " << c.W << " " << i;
            unreliable += 1 - want[i];
        }
        EXPECT_GT(unreliable, c.W == 0 ? 16 : 25) << c.mp3 << " " << c.W;
    }
}

// Two channels analysed as a pair (their veils side by side) end with the
// veils, marks and masks of each analysed alone, to the bit: clipped tones,
// silence against a full-scale square, noise, other settings, and channels
// at different rates (which cannot share lanes).
TEST(ClipDetection, PairedChannelsMatchSingleOnes) {
    struct Case {
        const char* what;
        int exponent;
        int left, right;  // 0 clipped tones, 1 clipped three tones, 2 silence, 3 square, 4 noise
        bool dynamic;
        float margin;
        float rightRate;
    } cases[] = {
        {"tones", 12, 0, 1, true, 0.9f, 44100.0f},
        {"silence and square", 10, 2, 3, true, 0.9f, 44100.0f},
        {"noise and tones, fixed levels", 12, 4, 0, false, 1.0f, 44100.0f},
        {"short block", 8, 1, 4, true, 0.9f, 44100.0f},
        {"other rate", 12, 0, 1, true, 0.9f, 48000.0f},
    };
    for (const Case& c : cases) {
        const int N = 1 << c.exponent;
        auto signal = [&](int kind, unsigned seed) {
            std::vector<float> x(N, 0.0f);
            if (kind <= 1)
                x = testing::hard_clip(testing::tones(N, kRate, kind == 1, kPeak, 0.3 + seed), 15000.0f);
            if (kind == 3)
                for (int i = 0; i < N; ++i) x[i] = (i / 37) % 2 ? 32767.0f : -32768.0f;
            if (kind == 4) testing::add_noise(x, kPeak, seed);
            return x;
        };
        const std::vector<float> in[2] = {signal(c.left, 1), signal(c.right, 2)};
        Channel alone[2] = {Channel(c.exponent), Channel(c.exponent)};
        Channel paired[2] = {Channel(c.exponent), Channel(c.exponent)};
        int peak[2];
        for (int k = 0; k < 2; ++k) {
            float p = 0.0f;
            for (float v : in[k]) p = std::max(p, std::fabs(v));
            peak[k] = static_cast<int>(p);
            for (Channel* ch : {&alone[k], &paired[k]}) {
                ch->ch->dc.dynamicPossibly = c.dynamic;
                ch->ch->dc.veilMargin = c.margin;
                if (k == 1) ch->ch->sampleRate = c.rightRate;
            }
            alone[k].ch->analyse(in[k].data(), peak[k]);
        }
        std::vector<float> lanes(4 * Declip1Ch::kMaxSamples);
        Declip1Ch::analysePair(*paired[0].ch, in[0].data(), peak[0], *paired[1].ch, in[1].data(), peak[1],
                               lanes.data());
        for (int k = 0; k < 2; ++k) {
            const Declip1Ch& a = *alone[k].ch;
            const Declip1Ch& b = *paired[k].ch;
            int marked = 0;
            for (int i = 0; i < N; ++i) {
                ASSERT_EQ(std::bit_cast<uint32_t>(a.upperVeil[i]), std::bit_cast<uint32_t>(b.upperVeil[i]))
                    << c.what << " " << k << " " << i;
                ASSERT_EQ(std::bit_cast<uint32_t>(a.lowerVeil[i]), std::bit_cast<uint32_t>(b.lowerVeil[i]))
                    << c.what << " " << k << " " << i;
                ASSERT_EQ(a.clip[i], b.clip[i]) << c.what << " " << k << " " << i;
                ASSERT_EQ(a.keep[i], b.keep[i]) << c.what << " " << k << " " << i;
                marked += a.keep[i] == 0;
            }
            if (c.left == 0 && k == 0) {
                EXPECT_GT(marked, 20) << c.what;
            }
        }
    }
}

// With the change weight 0 the gain cap is (N - 64) / L, L = 1 + the
// reliable samples of 32 .. N - 33 before the edges are made safe; the first
// and last 16 samples always count as reliable, and an analogue input grows
// each run by one sample each side.
TEST(Reconstruction, GainCapAndSafeEdgesFollowTheMask) {
    struct Case {
        int exponent;
        int from, count;  // a run in the middle
        int edgeRun;      // a run from sample 4 over this many samples
        bool analog;
    } cases[] = {{8, 100, 40, 26, false}, {9, 200, 100, 26, false}, {9, 200, 100, 40, true}};
    for (const Case& c : cases) {
        Channel k(c.exponent);
        const int N = 1 << c.exponent;
        k.ch->dc = DeclipSettings{};
        k.ch->dc.analogInput = c.analog;
        std::vector<float> ones(N, 1.0f), change(N, 0.0f);
        k.ch->weight = ones.data();
        k.ch->reciprocal = ones.data();
        k.ch->changeWeight = change.data();
        auto x = testing::hard_clip(testing::tones(N, kRate, true, kPeak), 0.6f * kPeak);
        std::vector<uint8_t> mask(N, 1);
        std::fill(mask.begin() + c.from, mask.begin() + c.from + c.count, uint8_t{0});
        std::fill(mask.begin() + 4, mask.begin() + 4 + c.edgeRun, uint8_t{0});
        std::copy(mask.begin(), mask.end(), k.ch->keep);
        int reliable = 0;
        for (int i = 32; i < N - 32; ++i) reliable += mask[i];
        std::vector<float> y(4608), A(4608), B(4608);
        float cap = 0.0f;
        (void)k.ch->reconstruct(x.data(), x.data(), y.data(), 8, &cap, x.data(), A.data(), B.data(), 0, 0);
        EXPECT_EQ(cap, static_cast<float>(N - 64) / static_cast<float>(1 + reliable)) << N;
        for (int i = 0; i < N; ++i) {
            bool unreliable = !mask[i];
            if (c.analog) unreliable = unreliable || (i > 0 && !mask[i - 1]) || (i + 1 < N && !mask[i + 1]);
            if (i < 16 || i >= N - 16) unreliable = false;
            ASSERT_EQ(k.ch->keep[i], unreliable ? 0 : 1) << N << " " << i;
        }
    }
}

// A bass-heavy block needs a stronger case: the acceptance runs with
// T = min((1 + bass) p, bass + p), bass = 3.33 x (the share of bins 0 to
// 100 Hz beyond 0.4), p the peak increase minimum, for a sweep of p (the
// samples beyond 9,000 unreliable: clipped plateaus and their slopes).
TEST(Reconstruction, BassShareRaisesTheAcceptanceThreshold) {
    const int N = 512;
    std::vector<float> x(N);
    for (int i = 0; i < N; ++i)
        x[i] = static_cast<float>(20000.0 * std::sin(testing::kTwoPi * 40.0 * i / kRate + 0.4) +
                                  4000.0 * std::sin(testing::kTwoPi * 1000.0 * i / kRate));
    x = testing::hard_clip(x, 14000.0f);
    const auto X = testing::naive_dft(x.data(), N);
    const int a = static_cast<int>(100.0 * N / kRate), b = static_cast<int>(5000.0 * N / kRate);
    double low = 1.0, mid = 1.0, high = 1.0;
    for (int k = 0; k <= a; ++k) low += std::norm(X[k]);
    for (int k = a; k <= b; ++k) mid += std::norm(X[k]);
    for (int k = b; k < N / 2; ++k) high += std::norm(X[k]);
    const double bass = std::max(0.0, low / (low + mid + high) - 0.4) * 3.3333333;
    ASSERT_GT(bass, 0.3);
    std::vector<uint8_t> mask(N, 1);
    for (int i = 16; i < N - 16; ++i) mask[i] = std::fabs(x[i]) >= 9000.0f ? 0 : 1;
    int accepted = 0;
    for (int step = 1; step <= 60; ++step) {
        const float p = 0.2f * static_cast<float>(step);
        Channel k(9);
        k.ch->dc = DeclipSettings{};
        k.ch->dc.peakIncreaseMin = p;
        k.ch->dc.textureIncreaseMin = 0.0f;
        std::vector<float> ones(N, 1.0f);
        k.ch->weight = ones.data();
        k.ch->reciprocal = ones.data();
        k.ch->changeWeight = ones.data();
        std::copy(mask.begin(), mask.end(), k.ch->keep);
        std::vector<float> y(4608), A(4608), B(4608);
        float cap = 0.0f;
        const bool got =
            k.ch->reconstruct(x.data(), x.data(), y.data(), 8, &cap, x.data(), A.data(), B.data(), 0, 0);
        const double T = std::min((1.0 + bass) * p, bass + p);
        const bool want = acceptRepair(x.data(), A.data(), k.ch->keep, N, static_cast<float>(T), p, 0.0f);
        EXPECT_EQ(got, want) << p;
        accepted += want;
    }
    EXPECT_GT(accepted, 3);
    EXPECT_LT(accepted, 57);
}

// The acceptance rule in double precision on random repairs: mean relative
// change against min(0.1 T + 0.115, 0.25 T f), texture ratio against
// min(0.125 T + 1.25, 0.5 T f + 1) and the texture minimum.
TEST(Acceptance, AgreesWithTheRuleInDoublePrecision) {
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int N = 64;
    int accepted = 0, decided = 0;
    for (int n = 0; n < 4000; ++n) {
        std::vector<float> x(N), y(N);
        std::vector<uint8_t> keep(N);
        // Rough repairs of rough blocks, and small ripples on smooth ones
        // (little mean change, much texture).
        const bool smooth = n % 2 == 1;
        const double spread = (smooth ? 0.1 : 2.0) * u(rng), reliable = 0.05 + 0.9 * u(rng);
        for (int i = 0; i < N; ++i) {
            x[i] = smooth ? static_cast<float>(10000.0 + 2000.0 * std::sin(i / 5.0))
                          : static_cast<float>((u(rng) < 0.5 ? -1.0 : 1.0) * (1000.0 + 20000.0 * u(rng)));
            keep[i] = u(rng) < reliable ? 1 : 0;
            const double change = smooth ? spread * (i % 2 ? 1.0 : -1.0) : spread * (u(rng) - 0.3);
            y[i] = keep[i] ? x[i] : static_cast<float>(x[i] * (1.0 + change));
        }
        const double T = 8.0 * u(rng), pim = 0.2 + 2.0 * u(rng), tim = 0.5 + u(rng);
        int V = 0;
        double rel = 0.0, tin = 0.0, tout = 0.0;
        for (int i = 1; i < N - 1; ++i) {
            if (keep[i] || y[i] == x[i]) continue;
            ++V;
            rel += std::fabs((double(y[i]) - x[i]) / x[i]);
            if (!keep[i - 1]) {
                tin += std::fabs(double(x[i]) - x[i - 1]);
                tout += std::fabs(double(y[i]) - y[i - 1]);
            }
        }
        const double f = double(V) / N, mean = rel / std::max(V, 1), ratio = (tout + 1e-4) / (tin + 1e-4);
        const double a = std::min(0.1 * T + 0.115, 0.25 * T * f),
                     b = std::min(0.125 * T + 1.25, 0.5 * T * f + 1.0);
        // Ties within float rounding are left out.
        if (std::fabs(mean - a) < 1e-4 * a || std::fabs(ratio - b) < 1e-4 * b ||
            std::fabs(ratio - tim) < 1e-4 * tim)
            continue;
        const bool want = (mean > a || ratio > b) && ratio > tim;
        ++decided;
        accepted += want;
        ASSERT_EQ(acceptRepair(x.data(), y.data(), keep.data(), N, static_cast<float>(T),
                               static_cast<float>(pim), static_cast<float>(tim)),
                  want)
            << n;
    }
    EXPECT_GT(accepted, decided / 10);
    EXPECT_LT(accepted, decided - decided / 10);
}

// One pass of the reconstruction, as scratch A receives it, against the
// rule in double precision: the spectrum soft-thresholded at 0.05 of its
// peak (DC left out), and each unreliable run replaced by the new waveform blended by a
// raised cosine into the errors at its neighbours (or at its own ends where
// the blend would stay inside them), held within the weighted peak limit.
TEST(Reconstruction, OnePassBlendsEachRunIntoItsNeighbours) {
    struct Case {
        float maxPeak;
        bool forceHigher;
        float offset;  // a DC that outweighs every other bin
        float clip;    // fraction of the peak; near 1 the runs are short
        int exponent = 8;
        bool slow = false;  // one and three cycles a block: runs longer than 256 samples
    } cases[] = {
        {4.0f, false, 0.0f, 0.6f},
        {1.05f, false, 0.0f, 0.6f},
        {4.0f, true, 0.0f, 0.6f},
        {4.0f, false, 9000.0f, 0.6f},
        {4.0f, false, 0.0f, 0.9f},
        {4.0f, false, 0.0f, 0.6f, 10, true},
        {4.0f, false, 0.0f, 0.35f, 11, true},
    };
    for (const Case& c : cases) {
        const int N = 1 << c.exponent;
        Channel k(c.exponent);
        k.ch->dc = DeclipSettings{};
        k.ch->dc.maxDistortion = 0.05f;
        k.ch->dc.maxRestoredPeak = c.maxPeak;
        k.ch->dc.forceHigher = c.forceHigher;
        std::vector<float> weight(N), ones(N, 1.0f), change(N, 0.0f);
        for (int i = 0; i < N; ++i)
            weight[i] = static_cast<float>(0.6 + 0.4 * std::sin(testing::kTwoPi * i / N));
        k.ch->weight = weight.data();
        k.ch->reciprocal = ones.data();
        k.ch->changeWeight = change.data();
        const float level = static_cast<float>(c.clip * kPeak);
        auto x = testing::tones(N, kRate, true, kPeak);
        if (c.slow)
            for (int i = 0; i < N; ++i)
                x[i] = static_cast<float>(kPeak * (std::sin(testing::kTwoPi * i / N) +
                                                   0.3 * std::sin(testing::kTwoPi * 3 * i / N + 1.0)));
        for (float& v : x) v += c.offset;
        x = testing::hard_clip(x, level);
        std::vector<uint8_t> mask(N, 1);
        int runs = 0;
        for (int i = 16; i < N - 16; ++i) {
            mask[i] = std::fabs(x[i]) >= level ? 0 : 1;
            runs += !mask[i] && mask[i - 1];
        }
        ASSERT_GE(runs, 2);
        std::copy(mask.begin(), mask.end(), k.ch->keep);
        std::vector<float> y(4608), A(4608), B(4608);
        float cap = 0.0f;
        (void)k.ch->reconstruct(x.data(), x.data(), y.data(), 0, &cap, x.data(), A.data(), B.data(), 0, 0);

        auto X = testing::naive_dft(x.data(), N);
        double P = 1.0, peak = 1.0;
        for (float v : x) P = std::max(P, std::fabs(double(v)));
        for (int b = 1; b < N / 2; ++b) peak = std::max(peak, std::abs(X[b]));
        int L = 1;
        for (int i = 32; i < N - 32; ++i) L += mask[i];
        const double G = std::max({1.0, 1.0 + 1.0 / P, double(N - 64) / L}), d = 0.05, t = peak * d;
        for (int b = 0; b <= N / 2; ++b) {
            const double m = std::max(std::abs(X[b]), 1e-10);
            X[b] *= std::min(std::max(1e-10, m - t) / m / (1.0 - d), G);
        }
        const auto sf = testing::naive_idft(X, N);
        std::vector<double> want(x.begin(), x.begin() + N);
        for (int i = 0; i < N; ++i) {
            if (mask[i]) continue;
            int e = i;
            while (!mask[e]) ++e;
            const int n = e - i;
            double gv = x[i - 1] - sf[i - 1], gu = x[e] - sf[e];
            const double w = 0.5 - 0.5 * std::cos(std::numbers::pi / (n + 1));
            auto inside = [](double v, double est) { return (v - est) * v > 0.0; };
            int steps = n + 1;
            double p0 = 1.0;
            if (inside(x[i], gv * (1 - w) + sf[i] + gu * w)) gv = x[i] - sf[i], steps = n, p0 = 0.0;
            if (inside(x[e - 1], gu * (1 - w) + sf[e - 1] + gv * w)) gu = x[e - 1] - sf[e - 1], --steps;
            steps = std::max(steps, 1);
            for (int j = i; j < e; ++j) {
                const double h = 0.5 - 0.5 * std::cos(std::numbers::pi * (p0 + (j - i)) / steps);
                double v = (1 - h) * gv + h * gu + sf[j];
                const double bound = weight[j] * c.maxPeak * P;
                v = std::clamp(v, -bound, bound);
                if (c.forceHigher) v = x[j] > 0 ? std::max<double>(v, x[j]) : std::min<double>(v, x[j]);
                want[j] = v;
            }
            i = e;
        }
        double moved = 0.0;
        for (int i = 0; i < N; ++i) {
            ASSERT_NEAR(A[i], want[i], 2e-3 * P) << c.maxPeak << " " << c.forceHigher << " " << i;
            moved = testing::worse_of(moved, std::fabs(want[i] - x[i]));
        }
        EXPECT_GT(moved, 0.05 * P);
    }
}

// The acceptance test on hand-made blocks.
TEST(Acceptance, TakesRealRepairsOnly) {
    constexpr int N = 4096;
    struct Case {
        const char* what;
        std::vector<float> x, y;  // samples 100 .. of the unreliable run
        float peakIncreaseMin;
        bool accepted;
    } cases[] = {
        {"raised peaks", {1000, 1000, 1000}, {1500, 1800, 1500}, 1.0f, true},
        {"nothing changed", {1000, 1000, 1000}, {1000, 1000, 1000}, 1.0f, false},
        {"the test off", {1000, 1000, 1000}, {1000, 1000, 1000}, 0.0f, true},
        // A tiny change of a sample at 0 is no repair, although its change
        // relative to the sample itself is infinite.
        {"a sample at zero", {1, 0, 1}, {1, -1e-5f, 1}, 1.0f, false},
    };
    for (const Case& c : cases) {
        std::vector<float> x(N, 0.0f), y(N, 0.0f);
        std::vector<uint8_t> keep(N, 1);
        for (size_t j = 0; j < c.x.size(); ++j) {
            x[100 + j] = c.x[j];
            y[100 + j] = c.y[j];
            keep[100 + j] = 0;
        }
        EXPECT_EQ(acceptRepair(x.data(), y.data(), keep.data(), N, 1.0f, c.peakIncreaseMin, 1.0f), c.accepted)
            << c.what;
    }
}

}  // namespace
}  // namespace brevant
