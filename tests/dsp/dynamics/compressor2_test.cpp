// Compressor2 as a stage: its static curve on the stage bench, the detector
// weighting, smoothing, look-ahead, linking, the output limiter, and bad
// settings and input.
#include "dsp/dynamics/compressor2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "platform/fft/fft.h"
#include "tests/dsp/dynamics/compressor2_test_util.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

using testing::Compressor2Records;
using testing::SlotAreas;
using testing::StageBench;

constexpr float kRate = 48000.0f;

// Square wave of amplitude a, period 96 samples, planar stereo.
std::vector<float> square(int frames, float a) {
    std::vector<float> x(static_cast<size_t>(frames) * 2);
    for (int t = 0; t < frames; ++t) x[t] = x[frames + t] = (t / 48) % 2 ? -a : a;
    return x;
}

// The same, 12 dB quieter from its second half on.
std::vector<float> squareStepDown(int frames, float a) {
    std::vector<float> x = square(frames, a);
    for (int t = frames / 2; t < frames; ++t) x[t] *= 0.25f, x[frames + t] *= 0.25f;
    return x;
}

double meanAbs(const float* x, int from, int to) {
    double s = 0.0;
    for (int t = from; t < to; ++t) s += std::fabs(x[t]);
    return s / (to - from);
}

// The stage over a whole planar stereo signal, block by block.
void runStage(Compressor2& comp, StageBench& bench, const std::vector<float>& in, std::vector<float>& out,
              int frames) {
    bool toggle = false;
    bench.run(in.data(), out.data(), frames, [&](StageContext& ctx, BlockDesc& desc, float* planes, int ch) {
        comp.attachBlock(ctx);
        comp.process(nullptr, desc, planes, ch, toggle);
    });
}

TEST(Compressor2, StaticCurveFollowsTheRatio) {
    ASSERT_TRUE(init_fft());
    struct Case {
        float ratio;
        int mode;
    } cases[] = {{1.5f, 0}, {2.0f, 0}, {4.0f, 0}, {20.0f, 0}, {4.0f, 1}, {1000.0f, 0}};
    const double theta = 4096.0;
    StageBench bench(11, 1024, kRate);
    const int frames = 48000 * 2;
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    for (const Case& c : cases) {
        for (int stepDb = -20; stepDb <= 20; stepDb += 5) {
            Compressor2Records r;
            r.plainCurve(static_cast<float>(theta), c.ratio);
            r.band.mode = c.mode;
            auto comp = std::make_unique<Compressor2>(&r.comp);
            const double effective = theta * (c.mode == 1 ? 1.3 : 1.0);
            const double A = effective * std::pow(10.0, stepDb / 20.0);
            const std::vector<float> in = square(frames, static_cast<float>(A));
            runStage(*comp, bench, in, out, frames);
            // Settled over the last half second, away from the unfinished tail.
            const int from = frames - 24000 - 4096, to = frames - 4096;
            const double expected = c.ratio > 998.0f
                                        ? std::min(1.0, effective / A)
                                        : std::min(1.0, std::pow(effective / A, 1.0 - 1.0 / c.ratio));
            for (int ch = 0; ch < 2; ++ch) {
                const double gain = meanAbs(out.data() + static_cast<size_t>(ch) * frames, from, to) / A;
                EXPECT_NEAR(20.0 * std::log10(gain / expected), 0.0, 0.1)
                    << "ratio " << c.ratio << " mode " << c.mode << " at " << stepDb << " dB, channel " << ch;
            }
        }
    }
}

// A compressor made for the two slots of a stereo host holds two slots'
// areas and gives the bytes of one made for all eight, channels linked or
// apart; a block with more channels than its slots passes those unchanged.
TEST(Compressor2, ACompressorMadeForTwoSlotsGivesTheBytesOfOneMadeForEight) {
    ASSERT_TRUE(init_fft());
    const int frames = 48000;
    StageBench bench(11, 1024, kRate);
    const std::vector<float> in = squareStepDown(frames, 12000.0f);
    for (float lambda : {1.0f, 0.4f}) {
        Compressor2Records r;
        r.plainCurve(4096.0f, 4.0f);
        r.band.channelSeparation = lambda;
        Compressor2 eight(&r.comp), two(&r.comp, 2);
        EXPECT_EQ(eight.slots(), Compressor2::kSlots);
        EXPECT_EQ(two.slots(), 2);
        std::vector<float> a(in.size()), b(in.size());
        runStage(eight, bench, in, a, frames);
        runStage(two, bench, in, b, frames);
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << "separation " << lambda;
    }
    Compressor2Records r;
    r.plainCurve(4096.0f, 4.0f);
    Compressor2 two(&r.comp, 2);
    StageBench three(11, 1024, kRate, 3);
    std::vector<float> in3(static_cast<size_t>(frames) * 3);
    std::copy(in.begin(), in.end(), in3.begin());
    std::copy(in.begin(), in.begin() + frames, in3.begin() + 2 * frames);
    std::vector<float> out3(in3.size());
    bool toggle = false;
    three.run(in3.data(), out3.data(), frames,
              [&](StageContext& ctx, BlockDesc& desc, float* planes, int ch) {
                  two.attachBlock(ctx);
                  two.process(nullptr, desc, planes, ch, toggle);
              });
    // The bench's overlap-add restores the input where a block passed.
    double worst = 0.0;
    for (int t = 4096; t < frames - 4096; ++t)
        worst =
            std::max(worst, double(std::fabs(out3[2 * size_t(frames) + t] - in3[2 * size_t(frames) + t])));
    EXPECT_LT(worst, 0.05);
    // The first channel is compressed (a square 9 dB over the threshold).
    EXPECT_LT(meanAbs(out3.data(), 8192, frames / 2 - 4096), 0.9 * 12000.0);
}

// A density drive at or below 0 (a settings file may hold one) is none, like
// 1: a square 10 dB over the threshold gets the gain of the static curve and
// the make-up of drive 1.  The threshold floored it, the make-up did not.  One
// above 10, the range's top, acts as 10: at 1e30 the make-up took the band
// past the float range the chain keeps.
TEST(Compressor2, ADensityDriveOutsideItsRangeActsAsNoneOrItsTop) {
    ASSERT_TRUE(init_fft());
    const float theta = 4096.0f, ratio = 4.0f;
    const double A = theta * std::pow(10.0, 10.0 / 20.0);
    const int frames = 48000;
    StageBench bench(11, 1024, kRate);
    auto run = [&](float driveScale, float& makeup) {
        Compressor2Records r;
        r.plainCurve(theta, ratio);
        r.comp.driveScale = driveScale;
        auto comp = std::make_unique<Compressor2>(&r.comp);
        const std::vector<float> in = square(frames, static_cast<float>(A));
        std::vector<float> out(in.size());
        runStage(*comp, bench, in, out, frames);
        makeup = comp->makeupGain();
        return out;
    };
    float oneMakeup = 0.0f;
    const std::vector<float> one = run(1.0f, oneMakeup);
    const double expected = std::pow(theta / A, 1.0 - 1.0 / ratio);
    const double gain = meanAbs(one.data(), frames - 24000 - 4096, frames - 4096) / A;
    EXPECT_NEAR(20.0 * std::log10(gain / expected), 0.0, 0.1);
    float topMakeup = 0.0f;
    const std::vector<float> top = run(10.0f, topMakeup);
    struct Row {
        float driveScale;
        const std::vector<float>& acts;
        float actsMakeup;
    };
    for (const Row r : {Row{0.0f, one, oneMakeup}, Row{-1.0f, one, oneMakeup}, Row{-9.0f, one, oneMakeup},
                        Row{-1e6f, one, oneMakeup}, Row{11.0f, top, topMakeup}, Row{1e30f, top, topMakeup}}) {
        float makeup = 0.0f;
        EXPECT_EQ(run(r.driveScale, makeup), r.acts) << r.driveScale;
        EXPECT_EQ(makeup, r.actsMakeup) << r.driveScale;
    }
}

// A window above 5 dB, its range's top, acts as 5 dB bit for bit, in the
// gains and in the make-up: at 1e30 the window range overflowed, the gain
// stayed at 1 and the make-up fell to nothing.
TEST(Compressor2, AWindowAboveItsRangeActsAsItsTop) {
    ASSERT_TRUE(init_fft());
    const float theta = 4096.0f;
    const int frames = 48000;
    StageBench bench(11, 1024, kRate);
    const std::vector<float> in = squareStepDown(frames, 3.0f * theta);
    auto run = [&](float window, float& makeup) {
        Compressor2Records r;
        r.plainCurve(theta, 4.0f);
        r.comp.window = window;
        auto comp = std::make_unique<Compressor2>(&r.comp);
        std::vector<float> out(in.size());
        runStage(*comp, bench, in, out, frames);
        makeup = comp->makeupGain();
        return out;
    };
    float topMakeup = 0.0f, noneMakeup = 0.0f;
    const std::vector<float> top = run(5.0f, topMakeup), none = run(0.0f, noneMakeup);
    EXPECT_NE(top, none);
    EXPECT_GT(topMakeup, 0.5f * noneMakeup);
    for (float window : {5.5f, 40.0f, 1e30f}) {
        float makeup = 0.0f;
        EXPECT_EQ(run(window, makeup), top) << window << " dB";
        EXPECT_EQ(makeup, topMakeup) << window << " dB";
    }
}

// A release time below zero (a settings file's negative release multiplier)
// is the fastest release, 0, bit for bit: the release turned round and after
// a 12 dB step down the gain fell toward silence instead of rising back.
TEST(Compressor2, ANegativeReleaseActsAsTheFastest) {
    ASSERT_TRUE(init_fft());
    const float theta = 4096.0f;
    const int frames = 48000;
    StageBench bench(11, 1024, kRate);
    const std::vector<float> in = squareStepDown(frames, 3.0f * theta);
    auto run = [&](float releaseMultiplier) {
        Compressor2Records r;
        r.plainCurve(theta, 4.0f);
        r.band.releaseMultiplier = releaseMultiplier;
        auto comp = std::make_unique<Compressor2>(&r.comp);
        std::vector<float> out(in.size());
        runStage(*comp, bench, in, out, frames);
        return out;
    };
    const std::vector<float> fastest = run(0.0f), plain = run(1.0f);
    // Below the threshold after the step both have released to the same level.
    const int from = frames - 12000 - 4096, to = frames - 4096;
    const double released = meanAbs(plain.data(), from, to);
    ASSERT_GT(released, 0.5 * 0.75 * theta);
    EXPECT_NEAR(20.0 * std::log10(meanAbs(fastest.data(), from, to) / released), 0.0, 0.2);
    for (float m : {-0.05f, -1.0f, -1e30f}) {
        const std::vector<float> out = run(m);
        EXPECT_NEAR(20.0 * std::log10(meanAbs(out.data(), from, to) / released), 0.0, 0.2) << m;
        EXPECT_EQ(out, fastest) << m;
    }
}

// Runs process() on one block of the bench's geometry, the block given.
struct DirectBlock {
    StageBench bench{12, 2048, kRate};
    SlotAreas block;
    bool toggle = false;
    void run(Compressor2& c, int channels) {
        reset_ss(bench.pool());
        c.attachBlock(bench.context());
        c.process(nullptr, bench.desc(), block.data.data(), channels, toggle);
    }
};

// The ceiling is the peak ceiling times the output trim.
TEST(Compressor2, OutputLimiterKeepsNoisePeaksUnderTheCeiling) {
    ASSERT_TRUE(init_fft());
    for (float trim : {1.0f, 2.0f}) {
        Compressor2Records r;
        r.plainCurve(30000.0f, 1.0f);  // no compression: the limiter alone
        r.band.peakCeiling = 3000.0f;
        r.band.outputTrim = trim;
        const float ceiling = 3000.0f * trim;
        auto c = std::make_unique<Compressor2>(&r.comp);
        DirectBlock d;
        std::mt19937 rng(5);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        const float* pw = d.bench.desc().windows->plain(2);
        for (int b = 0; b < 4; ++b) {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 4096; ++i) d.block.slot(ch)[i] = 10.0f * ceiling * 0.5f * noise(rng);
            d.run(*c, 2);
            for (int ch = 0; ch < 2; ++ch) {
                double worst = 0.0;
                for (int i = 0; i < 4096; ++i)
                    worst = testing::worse_of(worst, std::fabs(double(d.block.slot(ch)[i]) * pw[i]));
                EXPECT_LE(worst, ceiling * 1.001) << "trim " << trim << ", block " << b << " channel " << ch;
                EXPECT_GT(worst, ceiling * 0.9) << "trim " << trim;
            }
            EXPECT_LT(c->minTotalGainOf(0), 0.5f);
            EXPECT_EQ(c->minGainOf(0), 1.0f);
        }
    }
}

TEST(Compressor2, ALoudGroupGetsLinearRampsOnBothSides) {
    ASSERT_TRUE(init_fft());
    Compressor2Records r;
    r.plainCurve(30000.0f, 1.0f);
    const float ceiling = 8000.0f;
    r.band.peakCeiling = ceiling;
    r.comp.limitSpeed = 4.0f;  // 192 samples at 48 kHz
    const int R = 192;
    auto c = std::make_unique<Compressor2>(&r.comp);
    DirectBlock d;
    const int p = 2000;  // a group of four loud samples, mid-block
    const float quiet = 100.0f, loud = 20000.0f;
    for (int i = 0; i < 4096; ++i) d.block.slot(0)[i] = quiet;
    for (int k = 0; k < 4; ++k) d.block.slot(0)[p + k] = loud;
    std::vector<float> in(d.block.slot(0), d.block.slot(0) + 4096);
    d.run(*c, 1);
    EXPECT_EQ(c->rampLength, R);
    const float* pw = d.bench.desc().windows->plain(2);
    const double g = ceiling / (loud * pw[p + 3] > loud * pw[p] ? loud * pw[p + 3] : loud * pw[p]);
    std::vector<double> gain(4096);
    for (int i = 0; i < 4096; ++i) gain[i] = d.block.slot(0)[i] / in[i];
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(gain[p + k], g, 1e-4);
    // Each side: from g to 1 in equal steps over R samples, 1 beyond.
    const double stepSize = (1.0 - g) / R;
    int before = 0, after = 0;
    for (int i = p - R - 16; i < p; ++i) {
        if (gain[i] < 1.0 - 1e-6) {
            ++before;
            if (gain[i - 1] < 1.0 - 1e-6) {
                EXPECT_NEAR(gain[i - 1] - gain[i], stepSize, 1e-4) << i;
            }
        }
    }
    for (int i = p + 4; i < p + R + 16; ++i) {
        if (gain[i] < 1.0 - 1e-6) {
            ++after;
            if (gain[i + 1] < 1.0 - 1e-6) {
                EXPECT_NEAR(gain[i + 1] - gain[i], stepSize, 1e-4) << i;
            }
        }
    }
    EXPECT_NEAR(before, R, 4);
    EXPECT_NEAR(after, R, 4);
    for (int i = 0; i < p - R - 8; ++i) ASSERT_NEAR(gain[i], 1.0, 1e-6) << i;
    for (int i = p + R + 12; i < 4096; ++i) ASSERT_NEAR(gain[i], 1.0, 1e-6) << i;
}

TEST(Compressor2, SmoothingAndLookAheadEqualAMovingAverageAndMinimum) {
    ASSERT_TRUE(init_fft());
    struct Case {
        float lowpassHz;
        float lookaheadMs;
        int radius;
        int distance;
    } cases[] = {
        {500.0f, 0.0f, 48, 0},        // 48 samples, no look-ahead
        {200.0f, 1.0f, 120, 48},      // (int(120) + 4) & ~7, (int(48.5) + 4) & ~7
        {100000.0f, 2.0f, 0, 96},     // too high a frequency: copied
        {20.0f, 500.0f, 1024, 4096},  // radius at N / 4; look-ahead limited to N
    };
    StageBench bench(12, 2048, kRate);
    const int N = 4096;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    for (const Case& t : cases) {
        Compressor2Records r;
        r.comp.lowpassFilterFrequency = t.lowpassHz;
        r.comp.lookahead = t.lookaheadMs;
        auto c = testing::preparedCompressor(r.comp, bench);
        for (int i = 0; i < N; ++i) c->rawGains[3 * kPlaneStride + i] = uni(rng);
        c->post_block(3);
        std::vector<double> avg(N);
        for (int i = 0; i < N; ++i) {
            const int lo = std::max(0, i - t.radius), hi = std::min(N - 1, i + t.radius);
            double s = 0.0;
            for (int j = lo; j <= hi; ++j) s += c->rawGains[3 * kPlaneStride + j];
            avg[i] = s / (hi - lo + 1);
        }
        for (int i = 0; i < N; ++i) {
            const double ahead = t.distance == 0 ? avg[i] : avg[std::min(i + t.distance, N - 1)];
            ASSERT_NEAR(c->finalGains[3 * kPlaneStride + i], std::min(avg[i], ahead), 1e-4)
                << t.lowpassHz << " Hz, " << t.lookaheadMs << " ms, sample " << i;
        }
    }
}

// Bands smoothed side by side against each band alone: radii that differ,
// one without smoothing (copied), odd band counts.
TEST(Compressor2, BandsSmoothedTogetherGiveEachBandsOwnBits) {
    ASSERT_TRUE(init_fft());
    StageBench bench(12, 2048, kRate);
    const float lowpassHz[] = {500.0f, 200.0f, 20.0f, 3000.0f, 100000.0f};
    const float lookaheadMs[] = {0.0f, 1.0f, 500.0f, 2.0f, 0.5f};
    constexpr int kCount = 5;
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    for (const int count : {2, 3, 5}) {
        std::vector<Compressor2Records> records(kCount);
        std::vector<std::unique_ptr<Compressor2>> alone, together;
        Compressor2* comps[kCount];
        for (int b = 0; b < count; ++b) {
            // Rotated so that the unsmoothed band sits at different places.
            records[b].comp.lowpassFilterFrequency = lowpassHz[(b + count) % kCount];
            records[b].comp.lookahead = lookaheadMs[b];
            alone.push_back(testing::preparedCompressor(records[b].comp, bench));
            together.push_back(testing::preparedCompressor(records[b].comp, bench));
            for (int i = 0; i < 4096; ++i)
                alone[b]->rawGains[3 * kPlaneStride + i] = together[b]->rawGains[3 * kPlaneStride + i] =
                    uni(rng);
            comps[b] = together[b].get();
        }
        Compressor2::post_blocks(comps, count, 3);
        for (int b = 0; b < count; ++b) {
            alone[b]->post_block(3);
            ASSERT_EQ(std::memcmp(alone[b]->finalGains + 3 * kPlaneStride,
                                  together[b]->finalGains + 3 * kPlaneStride, sizeof(float) * 4096),
                      0)
                << "band " << b << " of " << count;
        }
    }
}

// Every band smoothed, three to seven of them with radii from 8 to 1024:
// groups of lanes whose windows leave the block at different samples.
TEST(Compressor2, ManyBandsSmoothedTogetherGiveEachBandsOwnBits) {
    ASSERT_TRUE(init_fft());
    StageBench bench(12, 2048, kRate);
    const float lowpassHz[] = {1500.0f, 23.4f, 300.0f, 3000.0f, 40.0f, 120.0f, 800.0f};
    constexpr int kCount = 7;
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    const testing::WideLanesBack back;
    for (int lanes = 0; lanes < 2 * (kCount - 2); ++lanes) {
        const int count = 3 + lanes / 2;
        // Eight at a time and four at a time.
        Compressor2::wideLanesOff = lanes % 2;
        std::vector<Compressor2Records> records(kCount);
        std::vector<std::unique_ptr<Compressor2>> alone, together;
        Compressor2* comps[kCount];
        for (int b = 0; b < count; ++b) {
            records[b].comp.lowpassFilterFrequency = lowpassHz[(b + count) % kCount];
            records[b].comp.lookahead = 0.5f * b;
            alone.push_back(testing::preparedCompressor(records[b].comp, bench));
            together.push_back(testing::preparedCompressor(records[b].comp, bench));
            for (int i = 0; i < 4096; ++i)
                alone[b]->rawGains[2 * kPlaneStride + i] = together[b]->rawGains[2 * kPlaneStride + i] =
                    uni(rng);
            comps[b] = together[b].get();
        }
        Compressor2::post_blocks(comps, count, 2);
        for (int b = 0; b < count; ++b) {
            alone[b]->post_block(2);
            ASSERT_EQ(std::memcmp(alone[b]->finalGains + 2 * kPlaneStride,
                                  together[b]->finalGains + 2 * kPlaneStride, sizeof(float) * 4096),
                      0)
                << "band " << b << " of " << count;
        }
    }
}

// The block's smallest gains against a plain search over the middle of the
// block: a zero's sign is that of the first zero, numbers only count.
TEST(Compressor2, TheSmallestGainsAreTheFirstOfTheirValue) {
    ASSERT_TRUE(init_fft());
    StageBench bench(12, 2048, kRate);
    Compressor2Records r;
    r.plainCurve(30000.0f, 1.0f);
    r.band.peakCeiling = 3000.0f;
    auto c = testing::preparedCompressor(r.comp, bench);
    std::vector<float> levels(static_cast<size_t>(kPlaneStride) * Compressor2::kSlots);
    c->levelBuffer = levels.data();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int h0 = c->overlap / 2, N = c->length;
    struct Case {
        const char* name;
        std::vector<std::pair<int, float>> set;  // offsets from the middle's start
    };
    const std::vector<Case> cases = {
        {"one low gain", {{37, 0.25f}}},
        {"minus zero first", {{5, -0.0f}, {6, 0.0f}, {900, 0.0f}}},
        {"plus zero first", {{2, 0.0f}, {3, -0.0f}, {7, -0.0f}}},
        {"minus zero, then plus zero four apart", {{3, -0.0f}, {4, 0.0f}, {8, 0.0f}}},
        {"plus zero, then minus zero four apart", {{3, 0.0f}, {4, -0.0f}, {8, -0.0f}}},
        {"a zero in the last samples", {{N - 2 * h0 - 1, -0.0f}, {N - 2 * h0 - 2, 0.0f}}},
        {"not a number", {{0, nan}, {1, 0.5f}, {11, nan}}},
        {"outside the middle", {{-1, 0.1f}, {N - 2 * h0, 0.1f}}},
    };
    SlotAreas block;
    for (const Case& k : cases) {
        std::fill(c->finalGains, c->finalGains + N, 0.75f);
        for (const auto& [at, v] : k.set) c->finalGains[h0 + at] = v;
        for (int i = 0; i < N; ++i) block.slot(0)[i] = i % 97 == 0 ? 20000.0f : 10.0f;
        c->applyGains(block.data.data(), 0, false);
        float smallest = 1.0f, smallestTotal = 1.0f;
        for (int i = h0; i < N - h0; ++i) {
            const float g = c->finalGains[i];
            if (g < smallest) smallest = g;
            if (g * levels[i] < smallestTotal) smallestTotal = g * levels[i];
        }
        EXPECT_TRUE(testing::sameBits(c->minGainOf(0), smallest)) << k.name << ": " << c->minGainOf(0);
        EXPECT_TRUE(testing::sameBits(c->minTotalGainOf(0), smallestTotal))
            << k.name << ": " << c->minTotalGainOf(0);
    }
    c->levelBuffer = nullptr;
}

TEST(Compressor2, LinkingFollowsTheChannelSeparation) {
    ASSERT_TRUE(init_fft());
    StageBench bench(12, 2048, kRate);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> uni(0.05f, 1.0f);
    // Two slots (the stereo chain steps) and three.
    for (int count : {2, 3})
        for (float lambda : {0.0f, 0.3f, 1.0f}) {
            Compressor2Records r;
            r.band.channelSeparation = lambda;
            auto c = testing::preparedCompressor(r.comp, bench);
            SlotAreas gains;
            for (int k = 0; k < count; ++k)
                for (int i = 0; i < 4096; ++i) gains.slot(k)[i] = uni(rng);
            const SlotAreas before = gains;
            c->linkGains(gains.data.data(), count);
            for (int i = 0; i < 4096; ++i) {
                double m = 0.0;
                for (int k = 0; k < count; ++k) m = std::max(m, 1.0 / before.data[k * kPlaneStride + i]);
                for (int k = 0; k < count; ++k) {
                    const double a = 1.0 / before.data[k * kPlaneStride + i];
                    const double expected = 1.0 / std::max(a, lambda * a + (1.0 - lambda) * m);
                    ASSERT_NEAR(gains.slot(k)[i], expected, 1e-5 * expected)
                        << count << " slots, " << lambda << " slot " << k << " at " << i;
                }
            }
        }
}

// Bass and head points of the loudness weighting, interpolated here.
double bassCurve(double f) {
    const double hz[] = {0, 10, 20, 30, 40, 50, 60, 80, 100, 200, 300};
    const double v[] = {0.175, 0.225, 0.3, 0.4, 0.53, 0.631, 0.724, 0.794, 0.861, 0.966, 1.0};
    const double* at = std::upper_bound(hz, hz + 11, f);
    if (at == hz + 11) return 1.0;
    const int i = static_cast<int>(at - hz);
    return v[i - 1] + (v[i] - v[i - 1]) * (f - hz[i - 1]) / (hz[i] - hz[i - 1]);
}

double headCurve(double f) {
    struct Segment {
        double from, start, slope;
    } segs[] = {{500, 1.0, 0.04 / 300},   {800, 1.04, 0.04 / 200},   {1000, 1.08, 0.18 / 400},
                {1400, 1.26, 0.14 / 600}, {2000, 1.42, 0.11 / 1000}, {3000, 1.53, 0.0549 / 2000}};
    if (f >= 5000) return 1.5849;
    for (int i = 5; i >= 0; --i)
        if (f >= segs[i].from) return segs[i].start + segs[i].slope * (f - segs[i].from);
    return 1.0;
}

TEST(Compressor2, WeightingFollowsTheBassAndHeadCurves) {
    ASSERT_TRUE(init_fft());
    struct Case {
        bool all, head, bass, peq;
    } cases[] = {{true, false, false, false}, {false, true, false, false}, {false, false, true, true}};
    StageBench bench(12, 2048, kRate);
    const int N = 4096;
    for (const Case& t : cases) {
        Compressor2Records r;
        r.band.bs1770 = t.all;
        r.band.bs1770Head = t.head;
        r.band.bs1770Bass = t.bass;
        r.band.peqOn = t.peq;
        if (t.peq) {
            for (float& v : r.band.peqCurve.values) v = 6.0f;
            ++r.band.peqCurve.changeCounter;
            r.band.publishPeqCurve();
        }
        auto c = testing::preparedCompressor(r.comp, bench);
        const double peq = t.peq ? std::pow(10.0, 0.3) : 1.0;
        for (int k = 0; k <= N / 2; ++k) {
            const double f = k * kRate / N;
            double F = 1.0;
            if ((t.all || t.bass) && f < 300) F = bassCurve(f);
            if ((t.all || t.head) && f >= 500) F = headCurve(f);
            ASSERT_NEAR(c->weighting[k], F * peq, 1e-4 * peq) << "bin " << k;
        }
    }
}

TEST(Compressor2, SlotOrderAlternatesAndTheBlockAllocatesNothing) {
    ASSERT_TRUE(init_fft());
    Compressor2Records r;
    r.plainCurve(2000.0f, 4.0f);
    r.band.bs1770 = 1;
    auto c = std::make_unique<Compressor2>(&r.comp);
    DirectBlock d;
    testing::fillBurstLevels(d.block.slot(0), 4096, 3000.0f, 1);
    testing::fillBurstLevels(d.block.slot(1), 4096, 3000.0f, 2);
    d.run(*c, 2);  // first block builds the tables
    // Three loops per call: the flag ends inverted, and the next call starts
    // the other way round.
    EXPECT_TRUE(d.toggle);
    d.run(*c, 2);
    EXPECT_FALSE(d.toggle);
    testing::AllocationScope scope;
    for (int b = 0; b < 3; ++b) d.run(*c, 2);
    EXPECT_EQ(scope.count(), 0);
    for (int s = 0; s < max_ss; ++s) EXPECT_EQ(d.bench.pool()->ss_inuse[s], 0) << s;
}

TEST(Compressor2, BadSettingsAndInputStayInRange) {
    ASSERT_TRUE(init_fft());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        void (*set)(Compressor2Records&);
        float stepDb;  // a level step half way through the input
    } cases[] = {
        {"limit speed 1e6", [](Compressor2Records& r) { r.comp.limitSpeed = 1e6f; }, 0.0f},
        {"look-ahead 500 ms", [](Compressor2Records& r) { r.comp.lookahead = 500.0f; }, 0.0f},
        {"ratio 1e6 and a 40 dB step", [](Compressor2Records& r) { r.band.ratio = 1e6f; }, 40.0f},
        {"attack 0", [](Compressor2Records& r) { r.band.attack = 0.0f; }, 20.0f},
        {"exponential release -1", [](Compressor2Records& r) { r.comp.exponentialRelease = -1.0f; }, -20.0f},
        {"negative knee", [](Compressor2Records& r) { r.band.knee = -6.0f; }, 10.0f},
        {"huge exponential release", [](Compressor2Records& r) { r.comp.exponentialRelease = 40.0f; },
         -30.0f},
        {"window -10000", [](Compressor2Records& r) { r.comp.window = -10000.0f; }, 0.0f},
        {"window -1000 and drive 1e30",
         [](Compressor2Records& r) {
             r.comp.window = -1000.0f;
             r.band.drive = 1e30f;
         },
         0.0f},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Compressor2Records r;
        r.band.threshold = 3000.0f;
        r.band.ratio = 4.0f;
        t.set(r);
        auto c = std::make_unique<Compressor2>(&r.comp);
        DirectBlock d;
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
        for (int b = 0; b < 6; ++b) {
            const float level = 3000.0f * (b >= 3 ? std::pow(10.0f, t.stepDb / 20.0f) : 1.0f);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 4096; ++i) d.block.slot(ch)[i] = level * uni(rng);
            if (b == 1) {
                d.block.slot(0)[1000] = nan;
                d.block.slot(1)[3000] = inf;
            }
            d.run(*c, 2);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 4096; ++i) {
                    const float g = c->rawGains[ch * kPlaneStride + i];
                    ASSERT_TRUE(g >= 0.0f && g <= 1.0f) << "block " << b << " slot " << ch << " at " << i;
                }
            if (b >= 3) {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 4096; ++i)
                        ASSERT_TRUE(std::isfinite(d.block.slot(ch)[i])) << "block " << b << " at " << i;
            }
        }
    }
}

TEST(Compressor2, StatisticsFeedTheMetersAndTheMedian) {
    ASSERT_TRUE(init_fft());
    Compressor2Records r;
    r.plainCurve(1000.0f, 1000.0f);
    auto c = std::make_unique<Compressor2>(&r.comp);
    DirectBlock d;
    for (int b = 0; b < 30; ++b) {
        for (int i = 0; i < 4096; ++i) d.block.slot(0)[i] = (i / 48) % 2 ? -4000.0f : 4000.0f;
        d.run(*c, 1);  // mono: the statistics go to slot 1 too
    }
    EXPECT_EQ(c->blockCount(0), 30u);
    EXPECT_EQ(c->blockCount(1), 30u);
    // Settled: the median is the mid-block gain, to a bin (and its dither).
    const float settled = c->finalGains[2048];
    EXPECT_LT(settled, 0.4f);
    const float median = c->medianGain(0);
    EXPECT_NEAR(median, settled, 2.0f / 128.0f);
    for (int call = 1; call < 9; ++call) EXPECT_EQ(c->medianGain(0), median);
    EXPECT_EQ(c->minGainOf(1), c->minGainOf(0));
    EXPECT_EQ(c->takeActivity(0), 0.0f);  // no gate: activity 1
    uint64_t total = 0;
    for (int bin = 0; bin < Compressor2::kHistogramBins; ++bin) total += c->histogramCount(0, bin);
    EXPECT_EQ(total, 30u);
    c->clearHistory();
    EXPECT_EQ(c->blockCount(0), 0u);
}

TEST(Compressor2, FullGainFillsTheTopHistogramBin) {
    ASSERT_TRUE(init_fft());
    Compressor2Records r;
    r.plainCurve(30000.0f, 4.0f);  // quiet input: gain 1
    auto c = std::make_unique<Compressor2>(&r.comp);
    DirectBlock d;
    for (int b = 0; b < 50; ++b) {
        for (int i = 0; i < 4096; ++i) d.block.slot(0)[i] = d.block.slot(1)[i] = 100.0f;
        d.run(*c, 2);
    }
    EXPECT_EQ(c->histogramCount(0, 127), 50u);
    EXPECT_EQ(c->histogramCount(1, 127), 50u);
}

TEST(Compressor2, AGainJustBelowOneStaysInsideTheHistogram) {
    ASSERT_TRUE(init_fft());
    StageBench bench(12, 2048, kRate);
    Compressor2Records r;
    r.band.peakCeiling = 2.5e6f;
    auto c = testing::preparedCompressor(r.comp, bench);
    // 128 x gain = 127.9: the first draw often lands inside, the second
    // one past the last bin.
    std::fill(c->finalGains, c->finalGains + 4096, 127.9f / 128.0f);
    SlotAreas block;
    for (int b = 0; b < 400; ++b) c->applyGains(block.data.data(), 0, false);
    EXPECT_EQ(c->histogramCount(0, 127) + c->histogramCount(0, 126), 400u);
    EXPECT_EQ(c->histogramCount(1, 0), 0u);
    EXPECT_EQ(c->blockCount(1), 0u);
}

TEST(Compressor2, AFeedbackCompressorRecoversFromAnOverflowedInput) {
    // With feedback the release gate hears the signal after the gain: a
    // level left far above any signal held the gain near zero for minutes,
    // the longer the lower the threshold.  Four seconds after the burst the
    // gains must be those of a run without it.
    ASSERT_TRUE(init_fft());
    for (float threshold : {18575.9f, 1000.0f}) {
        SCOPED_TRACE(threshold);
        Compressor2Records r;
        r.band.threshold = threshold;
        r.band.ratio = 1000.0f;
        r.band.feedbackMix = 1.0f;
        r.band.detectorCap = 0;
        ASSERT_GE(r.band.gateHigh, 1.0f);  // the release gate is on
        auto hit = std::make_unique<Compressor2>(&r.comp);
        auto plain = std::make_unique<Compressor2>(&r.comp);
        DirectBlock d, e;
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
        const int burst = 10, after = 96;  // hops of 2048 frames at 48 kHz
        for (int b = 0; b < burst + 4 + after; ++b) {
            const float level = 0.16f * threshold;
            const float factor = b >= burst && b < burst + 4 ? 1e15f : 1.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 4096; ++i) {
                    e.block.slot(ch)[i] = level * uni(rng);
                    d.block.slot(ch)[i] = factor * e.block.slot(ch)[i];
                }
            d.run(*hit, 2);
            e.run(*plain, 2);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 4096; ++i) ASSERT_TRUE(std::isfinite(d.block.slot(ch)[i])) << b;
        }
        for (int ch = 0; ch < 2; ++ch) {
            const float want = plain->rawGains[ch * kPlaneStride + 2000];
            ASSERT_GT(want, 0.1f);
            EXPECT_NEAR(20.0 * std::log10(hit->rawGains[ch * kPlaneStride + 2000] / want), 0.0, 1.0) << ch;
        }
    }
}

// A steady signal keeps a steady gain across block starts when the
// detector's own gain lifts its level: the band mix at its top (x10, twice
// with the weighted detector), with and without feedback.  The level a
// block starts from is held only far above any signal.
// One non-finite sample in a steady compressed sine: the detector hears it
// as silence, so the gains and the output around it are those of the same
// sine with a zero there (with the weighting the sample's transform made
// the whole block's level non-finite).
TEST(Compressor2, OneBadSampleIsSilenceToTheDetector) {
    ASSERT_TRUE(init_fft());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        bool weighted;
        float bad;
    };
    for (const Case t : {Case{false, inf}, Case{false, nan}, Case{true, nan}, Case{true, -inf}}) {
        SCOPED_TRACE(::testing::Message() << (t.weighted ? "weighted, " : "") << t.bad);
        // Runs 12 blocks of a 1 kHz sine at -6 dBFS, `bad` at one sample of block 8.
        const auto run = [&](float bad, std::vector<double>& gainDb, std::vector<double>& peak) {
            Compressor2Records r;
            r.plainCurve(2000.0f, 4.0f);
            r.band.bs1770 = t.weighted ? 1 : 0;
            auto c = std::make_unique<Compressor2>(&r.comp);
            DirectBlock d;
            int64_t at = 0;
            for (int b = 0; b < 12; ++b) {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 4096; ++i)
                        d.block.slot(ch)[i] = 16384.0f * std::sin(2.0 * M_PI * 1000.0 * (at + i) / kRate);
                if (b == 8) d.block.slot(0)[3000] = bad;
                at += 2048;
                d.run(*c, 2);
                double sum = 0.0, top = 0.0;
                for (int i = 1024; i < 3072; ++i) {
                    sum += c->finalGains[i];
                    if (b != 8 || i != 3000)
                        top = testing::worse_of(top, std::fabs(double(d.block.slot(0)[i])));
                }
                gainDb.push_back(20.0 * std::log10(sum / 2048.0));
                peak.push_back(top);
            }
        };
        std::vector<double> gain, peak, cleanGain, cleanPeak;
        run(t.bad, gain, peak);
        run(0.0f, cleanGain, cleanPeak);
        ASSERT_LT(cleanGain[7], -12.0);  // compressed by about 15 dB
        for (int b = 6; b < 12; ++b) {
            EXPECT_NEAR(gain[b], cleanGain[b], 0.05) << "block " << b;
            EXPECT_NEAR(20.0 * std::log10(peak[b] / cleanPeak[b]), 0.0, 0.05) << "block " << b;
        }
    }
}

TEST(Compressor2, ABlockStartKeepsTheGainOfALoudDetector) {
    ASSERT_TRUE(init_fft());
    struct Case {
        float threshold, feedback;
        bool weighted;
    };
    for (const Case c : {Case{1000.0f, 0.0f, true}, Case{300.0f, 1.0f, true}, Case{300.0f, 0.5f, true},
                         Case{50.0f, 1.0f, false}}) {
        SCOPED_TRACE(::testing::Message() << "threshold " << c.threshold << ", feedback " << c.feedback
                                          << (c.weighted ? ", weighted" : ""));
        Compressor2Records r;
        r.plainCurve(c.threshold, 1000.0f);
        r.band.outputGain = 10.0f;
        r.band.bs1770 = c.weighted ? 1 : 0;
        r.band.feedbackMix = c.feedback;
        auto comp = std::make_unique<Compressor2>(&r.comp);
        DirectBlock d;
        int64_t t = 0;
        for (int b = 0; b < 40; ++b) {
            // A 500 Hz square wave at -0.8 dBFS.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 4096; ++i) d.block.slot(ch)[i] = (t + i) / 48 % 2 ? -30000.0f : 30000.0f;
            t += 2048;
            d.run(*comp, 2);
        }
        const double start = 20.0 * std::log10(comp->rawGains[0]);
        const double settled = 20.0 * std::log10(comp->rawGains[2000]);
        EXPECT_NEAR(start, settled, 0.5);
    }
}

}  // namespace
}  // namespace brevant

namespace brevant {
namespace {

// The block's coefficients and gain table from their defining formulas in
// double precision, over settings that reach the feedback time factor, the
// knee, the shape fixes and both speed balances.
TEST(Compressor2, BlockCoefficientsAndGainTableFollowTheirFormulas) {
    struct Case {
        const char* name;
        void (*setup)(Compressor2Records&);
    };
    const Case cases[] = {
        {"defaults", [](Compressor2Records&) {}},
        {"feedback, knee, mode 1, window, exponential release, peak mode, gate",
         [](Compressor2Records& r) {
             r.band.ratio = 3.0f;
             r.band.highRatio = 1.5f;
             r.band.knee = 6.0f;
             r.band.feedbackMix = 0.5f;
             r.comp.feedbackTimeScaling = 1;
             r.band.mode = 1;
             r.band.drive = 2.0f;
             r.comp.window = 2.0f;
             r.comp.exponentialRelease = 0.3f;
             r.comp.peakMode = 2.0f;
             r.band.gateHigh = 5000.0f;
             r.comp.releaseGateStop = 1000.0f;
         }},
        {"slow attack, fast release, no shape fixes",
         [](Compressor2Records& r) {
             r.band.attack = 400.0f;
             r.band.release = 2.0f;
             r.band.aggressiveness = 2.0f;
             r.comp.autoFixAttackShape = false;
             r.comp.autoFixReleaseShape = false;
             r.comp.attackDecayOn = 0;
             r.comp.attackShape = 1.5f;
         }},
        {"attack 500 times the release speed",
         [](Compressor2Records& r) {
             r.band.attack = 5.0f;
             r.band.release = 150.0f;
         }},
        {"release 50 times the attack speed",
         [](Compressor2Records& r) {
             r.band.attack = 60.0f;
             r.band.release = 5.0f;
         }},
        {"fast attack, slow release",
         [](Compressor2Records& r) {
             r.band.attack = 0.2f;
             r.band.release = 3000.0f;
             r.band.ratio = 2.0f;
             r.band.highRatio = 4.0f;
             r.comp.releaseShape = 0.5f;
         }},
    };
    const double rate = kRate;
    for (const Case& k : cases) {
        Compressor2Records r;
        k.setup(r);
        StageBench bench(11, 1024, kRate);
        const auto c = testing::preparedCompressor(r.comp, bench);
        const BandSettings& b = r.band;
        const Compressor2BandSettings& s = r.comp;

        const double P = b.ratio, aM = 1.0 / std::max(1.0, P), R = 1.0 - aM, Q = b.feedbackMix;
        const double drive = std::max(0.01, static_cast<double>(b.drive) * s.driveScale);
        const double L = 20.0 * std::log10(drive);
        const double makeupInverse =
            std::pow(10.0, -0.05 * ((aM + 0.5 * R * std::sqrt(R) * Q * Q) * L + 0.5 * s.window));
        const double E = s.feedbackTimeScaling ? Q * R + 1.0 : 1.0;
        const double K = std::min(4.0, std::pow(10.0, 0.05 * b.knee));
        const double ta = 0.25 * E * b.attack * b.attackMultiplier;
        const double tr =
            0.4 * E * b.release * b.releaseMultiplier / std::max(0.01, double{b.aggressiveness});
        const double ad = std::min(1.0, std::sqrt(ta * tr) / 300.0);
        const double H =
            s.autoFixAttackShape ? 10.0 * std::sqrt(std::max(0.001, ta) / std::max(0.001, tr)) : 1.0;
        const double G = s.autoFixReleaseShape ? std::max(1.0, 100.0 / H) : 1.0;
        const double fixA = (std::max(1.0, H) - 1.0) * ad + 1.0, fixR = ad * (G - 1.0) + 1.0;
        const double aj = std::min(1.0, 0.1 * std::sqrt(ta)), ai = std::min(1.0, 0.1 * std::sqrt(tr));
        double sa = 2.5 * (s.attackShape * fixA * aj + 1.0 - aj);
        double sr = 2.5 * (s.releaseShape * fixR * ai + 1.0 - ai);
        const double theta = std::max(0.1, b.threshold / drive) * (b.mode == 1 ? 1.3 : 1.0);
        const double ac = std::min(0.999, std::pow(10.0, 300.0 / (ta * rate)) - 1.0);
        const double rc = std::min(0.999, std::pow(10.0, 300.0 / (tr * rate)) - 1.0);
        const double ka = sa * ac * ac, kr = sr * rc * rc;
        if (ka / kr > 2000.0) {
            const double u = std::sqrt(0.0005 * ka / kr);
            sa /= u;
            sr *= u;
        }
        if (kr / ka > 25.0) {
            const double u = std::sqrt(0.04 * kr / ka);
            sa *= u;
            sr /= u;
        }
        const double ex = s.exponentialRelease;
        const std::pair<const char*, std::pair<double, double>> values[] = {
            {"makeupInverse", {c->makeupInverse, makeupInverse}},
            {"attackCoef", {c->attackCoef, ac}},
            {"releaseCoef", {c->releaseCoef, rc}},
            {"attackStep", {c->attackStep, sa * ac}},
            {"releaseStep", {c->releaseStep, sr * rc}},
            {"attackDecay", {c->attackDecay, s.attackDecayOn ? std::pow(1.0 - ac, sa) : 0.0}},
            {"releaseDecay", {c->releaseDecay, std::pow(1.0 - rc, sr)}},
            {"levelFloor", {c->levelFloor, theta / K}},
            {"tableScale", {c->tableScale, 64.0 * theta}},
            {"gateSmoothing", {c->gateSmoothing, std::pow(1.0 - rc, double{s.releaseGateSpeed})}},
            {"gateSlope", {c->gateSlope, 1.0 / std::max(1.0, double{b.gateHigh} - s.releaseGateStop)}},
            {"exponentialReleaseOffset", {c->exponentialReleaseOffset, ex * theta}},
            {"exponentialReleaseSlope", {c->exponentialReleaseSlope, 1.0 - ex}},
            {"fallAsymmetry", {c->fallAsymmetry, 1.0 - 1.0 / std::max(0.1, double{s.peakMode})}},
            {"windowRange", {c->windowRange, std::max(1.0, std::pow(10.0, 0.025 * s.window))}},
        };
        // 10^x - 1 of a long time constant keeps few bits in float: 1 %.
        for (const auto& [name, v] : values)
            EXPECT_NEAR(v.first, v.second, 1e-2 * std::fabs(v.second) + 1e-9) << k.name << ": " << name;

        // The gain table: the base curve over u = j / 64 with its log slope
        // running from s_low to s_high, entered through the knee mapping.
        const double Ph = b.highRatio;
        const double sLow = Ph > 998.0 ? 1.0 : 1.0 - 1.0 / std::max(1.0, std::max(P, Ph));
        const double sHigh = P > 998.0 ? 1.0 : R;
        double base[66];
        base[64] = base[65] = 1.0;
        for (int j = 63; j >= 0; --j) {
            const double e = (1.0 - j / 64.0) * sLow + j / 64.0 * sHigh;
            base[j] = base[j + 1] * std::pow(j / 64.0, e) / std::pow((j + 1) / 64.0, e);
        }
        for (int i = 0; i < Compressor2::kTableSize; ++i) {
            const double x = i / 64.0, V = 1.0 / K;
            const double z = x > K   ? 1.0
                             : x > V ? V + (1.0 - V) * 0.5 * (1.0 + std::log(x) / std::log(K))
                                     : x;
            const int j = std::min(static_cast<int>(z * 64.0), 64);
            const double f = z * 64.0 - j;
            EXPECT_NEAR(c->gainTable[i], (1.0 - f) * base[j] + f * base[j + 1], 1e-5)
                << k.name << ": entry " << i;
        }
    }
}

// With a weighted detector the output gain d enters the level twice: once
// in the weighted spectrum and once on the level.  A tone on a bin where
// the weighting is 1 thus reads d times the plain detector's level.
TEST(Compressor2, AWeightedDetectorTakesTheOutputGainTwice) {
    ASSERT_TRUE(init_fft());
    StageBench bench(12, 2048, kRate);
    const int N = 4096;
    const double hz = 17.0 * kRate / N;  // below the head curve's start
    std::vector<float> levels[2];
    for (int weighted = 0; weighted < 2; ++weighted) {
        Compressor2Records r;
        r.band.outputGain = 2.0f;
        r.band.bs1770Head = weighted == 1;
        Compressor2 c(&r.comp);
        reset_ss(bench.pool());
        c.attachBlock(bench.context());
        ASSERT_TRUE(c.prepareBlock(nullptr, bench.desc()));
        SlotAreas block;
        for (int i = 0; i < N; ++i)
            block.slot(0)[i] = static_cast<float>(5000.0 * std::sin(2.0 * M_PI * hz * i / kRate));
        c.prepareLevels(block.data.data(), c.levelBuffer, 0);
        levels[weighted].assign(c.levelBuffer, c.levelBuffer + bench.desc().length);
        c.releaseBuffers();
    }
    double largest = 0.0;
    for (size_t i = 0; i < levels[0].size(); ++i) {
        EXPECT_NEAR(levels[1][i], 2.0 * levels[0][i], 0.05 + 1e-4 * levels[0][i]) << i;
        largest = std::max(largest, static_cast<double>(levels[0][i]));
    }
    EXPECT_GT(largest, 5000.0);
}

}  // namespace
}  // namespace brevant
