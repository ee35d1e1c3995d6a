#include "dsp/path/bass_boost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/fft/fft.h"
#include "tests/dsp/path/path_test_util.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::Planar;
using testing::StageBench;

constexpr float kE = 32768.0f * 1.5f;

BassBoostConfig boostConfig(float drive, bool preserveLouder) {
    BassBoostConfig c;
    c.enabled = true;
    c.strength = 1.0f;
    c.drive = drive;
    c.bandRampHz = 80.0f;
    c.bandLowpassHz = 120.0f;
    c.preserveLouder = preserveLouder;
    return c;
}

void runBoost(BassBoost& stage, int order, const Planar& in, Planar& out, float rate) {
    StageBench bench(order, 1 << (order - 1), rate);
    const StageBench::Stage run = [&](StageContext& ctx, BlockDesc& desc, float* p, int) {
        stage.clip_level = kE;
        stage.processPlanar(ctx, desc, p);
    };
    bench.run(in.data.data(), out.data.data(), in.frames, run);
}

// Largest sine component of x over the 8192 frames from `from`, at least
// 25 Hz away from `hz`, from a Hann-windowed transform.
double largestOther(const float* x, int from, double hz, double rate) {
    constexpr int kOrder = 13, n = 1 << kOrder;
    std::vector<float> in(n), spectrum(n + 2);
    for (int i = 0; i < n; ++i)
        in[static_cast<size_t>(i)] =
            static_cast<float>((0.5 - 0.5 * std::cos(2 * testing::kPi * i / n)) * x[from + i]);
    EXPECT_TRUE(fft_forward(kOrder, in.data(), spectrum.data()));
    double largest = 0.0;
    for (int k = 1; k <= n / 2; ++k) {
        if (std::abs(k * rate / n - hz) < 25.0) continue;
        largest = std::max(largest, 4.0 * std::hypot(spectrum[2 * k], spectrum[2 * k + 1]) / n);
    }
    return largest;
}

TEST(BassBoost, AQuietBassToneComesOutHalfPiLouder) {
    ASSERT_TRUE(init_fft());
    const float fs = 48000.0f;
    // Blocks of 2048 frames and more resolve the 80 Hz band edge at 48 kHz;
    // shorter blocks spread the windowed tone past it.
    for (int order : {11, 12}) {
        for (float drive : {0.5f, 2.0f}) {
            const BassBoostConfig cfg = boostConfig(drive, false);
            auto stage = std::make_unique<BassBoost>(&cfg);
            const int N = 1 << order;
            Planar in(N + 40 * (N / 2)), out(in.frames);
            const double A = kE / 100.0;  // 40 dB under E
            testing::fill_sine(in.ch(0), in.frames, A, 50.0, fs);
            testing::fill_sine(in.ch(1), in.frames, A, 50.0, fs, 1.0);
            runBoost(*stage, order, in, out, fs);
            const int from = 2 * N, to = in.frames - 2 * N;
            for (int c = 0; c < 2; ++c) {
                const double gain = testing::measure_tone(out.ch(c), from, to, 50.0, fs).amplitude / A;
                EXPECT_NEAR(testing::db(gain), testing::db(testing::kPi / 2), 0.05) << order << " " << drive;
                // What is left: the block-rate modulation of the windowed band.
                EXPECT_LT(testing::db(largestOther(out.ch(c), from, 50.0, fs) / A), -40.0)
                    << order << " " << drive;
                // The meters: the band after the clip over the band before it.
                EXPECT_NEAR(stage->out_peak[c] / stage->in_peak[c], testing::kPi / 2, 0.01)
                    << order << " " << drive;
            }
        }
    }
    // The tone lies wholly in the band, so listening to the difference (the
    // processed band alone, the drive divided out) gives the same gain.
    BassBoostConfig cfg = boostConfig(2.0f, false);
    cfg.difference = true;
    auto stage = std::make_unique<BassBoost>(&cfg);
    stage->difference_active = true;
    Planar in(2048 + 40 * 1024), out(in.frames);
    const double A = kE / 100.0;
    testing::fill_sine(in.ch(0), in.frames, A, 50.0, fs);
    testing::fill_sine(in.ch(1), in.frames, A, 50.0, fs, 1.0);
    runBoost(*stage, 11, in, out, fs);
    const double gain = testing::measure_tone(out.ch(0), 4096, in.frames - 4096, 50.0, fs).amplitude / A;
    EXPECT_NEAR(testing::db(gain), testing::db(testing::kPi / 2), 0.05);
}

// The boost of a quiet tone across the band filter's ramp: the band B(f)
// falls linearly from 1 at the ramp start to 0 at the cut-off, counted in
// whole bins of the block; the sine clip lifts what it takes by pi/2, so
// the gain is 1 + g (pi/2 - 1) B, and 1 + g (pi/2 - 1) B^2 when louder
// peaks are preserved (the band is filtered twice).  Full strength takes
// the filter's split path, others the general one.
TEST(BassBoost, QuietToneBoostFollowsTheBandRamp) {
    ASSERT_TRUE(init_fft());
    constexpr int kOrder = 12, N = 1 << kOrder;
    struct Case {
        float strength;
        bool preserveLouder;
    };
    for (const Case c : {Case{1.0f, false}, Case{0.6f, false}, Case{1.0f, true}, Case{0.6f, true}}) {
        for (float fs : {44100.0f, 48000.0f}) {
            BassBoostConfig cfg = boostConfig(0.5f, c.preserveLouder);
            cfg.strength = c.strength;
            cfg.bandRampHz = 63.0f;
            cfg.bandLowpassHz = 200.0f;
            cfg.harmonicsRampHz = 230.0f;
            cfg.harmonicsLowpassHz = 280.0f;
            const double s = std::floor(63.0 * N / fs), e = std::floor(200.0 * N / fs);
            // Each tone lies two bins or more from the ramp's ends.
            for (double hz : {30.0, 100.0, 140.0, 400.0}) {
                const double k = hz * N / fs;
                const double band = std::clamp(1.0 - (k - s) / (e - s), 0.0, 1.0);
                const double share = c.preserveLouder ? band * band : band;
                const double expected = 1.0 + c.strength * (testing::kPi / 2 - 1.0) * share;
                auto stage = std::make_unique<BassBoost>(&cfg);
                Planar in(N + 30 * (N / 2)), out(in.frames);
                const double A = kE / 100.0;
                testing::fill_sine(in.ch(0), in.frames, A, hz, fs);
                testing::fill_sine(in.ch(1), in.frames, A, hz, fs, 1.0);
                runBoost(*stage, kOrder, in, out, fs);
                for (int ch = 0; ch < 2; ++ch) {
                    const double gain =
                        testing::measure_tone(out.ch(ch), 2 * N, in.frames - 2 * N, hz, fs).amplitude / A;
                    EXPECT_NEAR(testing::db(gain), testing::db(expected), 0.1)
                        << c.strength << " " << c.preserveLouder << " " << fs << " " << hz << " " << ch;
                }
            }
        }
    }
}

// A strength outside its range (0 to 3) acts as the nearest end, bit for
// bit: at 1e30 the band's difference swamped the signal in float (the
// chain then wrote silence), and below 0 the band was cut.
TEST(BassBoost, StrengthOutsideItsRangeActsAsItsNearestEnd) {
    ASSERT_TRUE(init_fft());
    const float fs = 48000.0f;
    constexpr int kOrder = 12, N = 1 << kOrder;
    Planar in(N + 12 * (N / 2));
    for (int c = 0; c < 2; ++c) {
        testing::fill_sine(in.ch(c), in.frames, 8000.0, 50.0, fs, c);
        const float* x = in.ch(c);
        Planar high(in.frames);
        testing::fill_sine(high.ch(0), in.frames, 3000.0, 1000.0, fs);
        for (int t = 0; t < in.frames; ++t) in.ch(c)[t] = x[t] + high.ch(0)[t];
    }
    auto run = [&](float strength) {
        BassBoostConfig cfg = boostConfig(0.5f, false);
        cfg.strength = strength;
        auto stage = std::make_unique<BassBoost>(&cfg);
        Planar out(in.frames);
        runBoost(*stage, kOrder, in, out, fs);
        return out;
    };
    struct Case {
        float strength, acts;
    };
    for (const Case c : {Case{1e30f, 3.0f}, Case{5.0f, 3.0f}, Case{-3.0f, 0.0f}, Case{NAN, 0.0f}}) {
        const Planar out = run(c.strength), expected = run(c.acts);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE(std::equal(out.ch(ch), out.ch(ch) + in.frames, expected.ch(ch)))
                << c.strength << " " << ch;
    }
}

TEST(BassBoost, PreserveLouderKeepsTheExcessAboveTheClipLevel) {
    ASSERT_TRUE(init_fft());
    const float fs = 48000.0f;
    const int order = 11, N = 1 << order;
    const double A = 4.0 * kE;
    Planar in(N + 30 * (N / 2));
    testing::fill_sine(in.ch(0), in.frames, A, 50.0, fs);
    testing::fill_sine(in.ch(1), in.frames, A, 50.0, fs);
    const int from = 2 * N, to = in.frames - 2 * N;
    double level[2] = {};
    for (bool preserve : {true, false}) {
        const BassBoostConfig cfg = boostConfig(0.5f, preserve);
        auto stage = std::make_unique<BassBoost>(&cfg);
        Planar out(in.frames);
        runBoost(*stage, order, in, out, fs);
        level[preserve] = testing::measure_tone(out.ch(0), from, to, 50.0, fs).amplitude;
        EXPECT_GT(stage->in_peak[0].load(), 0.5f);
        EXPECT_TRUE(stage->new_data[0].load());
    }
    // Kept: the band minus its clipped part plus the sine-clipped part, so
    // at most about E below the input.  Replaced: near the clip level.
    EXPECT_GT(level[1], A - 1.5 * kE);
    EXPECT_LT(level[1], A + 0.5 * kE);
    EXPECT_LT(level[0], 1.5 * kE);
    EXPECT_GT(level[0], 0.8 * kE);
}

// A short block and its mirror must continue each other.  Far below E the
// stage is linear and the drive is divided out again, so every drive gives
// the same output, short blocks as long ones; with a wide band short blocks
// boost a quiet tone by pi/2 as well.
TEST(BassBoost, ShortBlocksAreExtendedByTheirMirror) {
    ASSERT_TRUE(init_fft());
    const float fs = 48000.0f;
    const double A = kE / 1000.0;
    for (int order : {9, 12}) {
        Planar in(4096 + 40 * 2048), out[2] = {Planar(in.frames), Planar(in.frames)};
        testing::fill_sine(in.ch(0), in.frames, A, 60.0, fs);
        testing::fill_sine(in.ch(1), in.frames, A, 60.0, fs);
        for (int i = 0; i < 2; ++i) {
            const BassBoostConfig cfg = boostConfig(i == 0 ? 0.5f : 2.0f, false);
            auto stage = std::make_unique<BassBoost>(&cfg);
            runBoost(*stage, order, in, out[i], fs);
        }
        EXPECT_LT(testing::max_difference(out[0].ch(0), out[1].ch(0), 4096, in.frames - 4096) / A, 1e-3)
            << order;
        BassBoostConfig wide = boostConfig(2.0f, false);
        wide.bandRampHz = 400.0f;
        wide.bandLowpassHz = 800.0f;
        wide.harmonicsRampHz = 800.0f;
        wide.harmonicsLowpassHz = 1200.0f;
        auto stage = std::make_unique<BassBoost>(&wide);
        Planar boosted(in.frames);
        runBoost(*stage, order, in, boosted, fs);
        const double gain =
            testing::measure_tone(boosted.ch(0), 2 * 4096, in.frames - 2 * 4096, 60.0, fs).amplitude / A;
        EXPECT_NEAR(testing::db(gain), testing::db(testing::kPi / 2), 0.1) << order;
    }
}

// A clip level below 0 (outside its range) limits like 0: the bass is
// replaced by nothing, or kept whole when louder peaks are preserved, and
// the tone above the band passes as it came in.
TEST(BassBoost, ClipLevelBelowZeroActsAsZero) {
    ASSERT_TRUE(init_fft());
    const float fs = 48000.0f;
    const double A = 10000.0;
    for (int order : {9, 12}) {
        for (bool preserve : {false, true}) {
            const BassBoostConfig cfg = boostConfig(0.5f, preserve);
            Planar in(4096 + 30 * 2048), out[2] = {Planar(in.frames), Planar(in.frames)};
            for (int c = 0; c < 2; ++c) {
                testing::fill_sine(in.ch(c), in.frames, A, 50.0, fs);
                for (int t = 0; t < in.frames; ++t)
                    in.ch(c)[t] += static_cast<float>(A * std::sin(2 * testing::kPi * 1000.0 * t / fs));
            }
            const float levels[2] = {0.0f, -kE};
            for (int i = 0; i < 2; ++i) {
                auto stage = std::make_unique<BassBoost>(&cfg);
                StageBench bench(order, 1 << (order - 1), fs);
                bench.run(in.data.data(), out[i].data.data(), in.frames,
                          [&](StageContext& ctx, BlockDesc& desc, float* p, int) {
                              stage->clip_level = levels[i];
                              stage->processPlanar(ctx, desc, p);
                          });
            }
            const int from = 4096, to = in.frames - 4096;
            for (int c = 0; c < 2; ++c) {
                SCOPED_TRACE(::testing::Message()
                             << "order " << order << " preserve " << preserve << " ch " << c);
                const double high = testing::measure_tone(out[1].ch(c), from, to, 1000.0, fs).amplitude;
                EXPECT_NEAR(testing::db(high / A), 0.0, 0.05);
                EXPECT_LT(testing::max_difference(out[1].ch(c), out[0].ch(c), from, to), 1e-3 * A);
            }
        }
    }
}

TEST(BassBoost, BlockEntryDoesNotAllocate) {
    ASSERT_TRUE(init_fft());
    const BassBoostConfig cfg = boostConfig(0.5f, true);
    auto stage = std::make_unique<BassBoost>(&cfg);
    for (int order : {9, 12}) {
        StageBench bench(order, 1 << (order - 1), 48000.0f);
        Planar in(bench.length() * 4), out(in.frames);
        testing::fill_noise(in.ch(0), in.frames, 10000.0, 3);
        const StageBench::Stage run = [&](StageContext& ctx, BlockDesc& desc, float* p, int) {
            stage->processPlanar(ctx, desc, p);
        };
        testing::AllocationScope scope;
        bench.run(in.data.data(), out.data.data(), in.frames, run);
        EXPECT_EQ(scope.count(), 0) << order;
    }
}

}  // namespace
}  // namespace brevant
