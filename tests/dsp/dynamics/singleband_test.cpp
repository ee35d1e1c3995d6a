#include "dsp/dynamics/singleband.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/dsp/dynamics/interleaved_bench.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

using testing::InterleavedBench;
using testing::Planar;

// The follower as a plain double-precision loop over the continuous signal.
struct ReferenceFollower {
    const SinglebandSettings& s;
    double g = 1.0, h = 1.0;
    double step(double x) {
        const double t = s.threshold;
        const double d = std::fabs(x) + t * s.compressLimit;
        if (d * g > t) {
            g += (t / d - g) * s.downSpeed;
            if (s.gainFloor > g)
                g = s.gainFloor;
            else
                h = 0.0;
        }
        h = std::min(1.0, h + 2.0 * s.upSpeed);
        g += (s.maxVolume - g) * s.upSpeed * h;
        return g;
    }
};

TEST(Singleband, SquareWaveFollowsTheAttackLaw) {
    SinglebandSettings s;
    s.upSpeed = 0.0f;
    s.compressLimit = 0.0f;
    s.threshold = 20000;
    s.downSpeed = 0.01f;
    Singleband stage(&s);
    const double A = 30000.0, t = 20000.0;
    for (int k = 1; k <= 400; ++k) {
        stage.singlebandFollow(k % 2 != 0 ? static_cast<float>(A) : static_cast<float>(-A));
        const double expected = t / A + (1.0 - t / A) * std::pow(1.0 - s.downSpeed, k);
        ASSERT_NEAR(stage.gain[0], expected, 1e-4) << k;
    }
}

TEST(Singleband, FollowerEdgeCases) {
    struct Case {
        const char* what;
        float x, gain, ramp, floor, coli, up, down;
        int32_t threshold;
        float gainAfter, rampAfter;
    };
    // maxVolume 1.5 throughout.
    const Case cases[] = {
        // |x| g = T exactly: no attack, the release moves the gain by up x ramp.
        {"at the threshold", 10000.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.01f, 0.1f, 10000, 1.0f + 0.5f * 0.01f, 1.0f},
        // Attack: gain toward T/d, ramp cleared then raised by 2 up.
        {"attack", 20000.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.01f, 0.1f, 10000,
         0.95f + (1.5f - 0.95f) * 0.01f * 0.02f, 0.02f},
        // Gain pushed below the floor: held there, ramp kept.
        {"floor holds", 20000.0f, 1.0f, 0.5f, 0.98f, 0.0f, 0.01f, 0.1f, 10000,
         0.98f + (1.5f - 0.98f) * 0.01f * 0.52f, 0.52f},
        // Silence with a floor factor below 1: no attack, only release.
        {"silence with floor factor", 0.0f, 1.2f, 1.0f, 0.0f, 0.5f, 0.01f, 0.1f, 10000,
         1.2f + (1.5f - 1.2f) * 0.01f, 1.0f},
        // Detector |x| + T coli.
        {"floor factor adds to the detector", 10000.0f, 1.0f, 1.0f, 0.0f, 0.5f, 0.0f, 0.1f, 10000,
         1.0f + (10000.0f / 15000.0f - 1.0f) * 0.1f, 0.0f},
    };
    for (const Case& c : cases) {
        SinglebandSettings s;
        s.gainFloor = c.floor;
        s.compressLimit = c.coli;
        s.upSpeed = c.up;
        s.downSpeed = c.down;
        s.threshold = c.threshold;
        Singleband stage(&s);
        stage.gain[0] = c.gain;
        stage.ramp[0] = c.ramp;
        stage.singlebandFollow(c.x);
        EXPECT_NEAR(stage.gain[0], c.gainAfter, 1e-6) << c.what;
        EXPECT_NEAR(stage.ramp[0], c.rampAfter, 1e-6) << c.what;
        EXPECT_EQ(stage.slotIndex, 0) << c.what;
    }
}

TEST(Singleband, TwoSlotsAlternateAndOneSlotIsShared) {
    SinglebandSettings s;
    s.threshold = 10000;
    s.downSpeed = 0.5f;
    Singleband stage(&s);
    stage.singlebandFollow(30000.0f);  // slot 0
    stage.singlebandFollow(0.0f);      // slot 0 again: one slot
    EXPECT_LT(stage.gain[0], 0.9f);
    stage.reset();
    stage.gain[0] = stage.gain[1] = 1.0f;
    stage.channelSlots = 2;
    stage.singlebandFollow(30000.0f);
    EXPECT_EQ(stage.slotIndex, 0);
    stage.singlebandFollow(0.0f);
    EXPECT_EQ(stage.slotIndex, 1);
    EXPECT_LT(stage.gain[0], 0.9f);
    EXPECT_GE(stage.gain[1], 1.0f);
}

TEST(Singleband, BenchEqualsOneFollowerOverTheContinuousSignal) {
    SinglebandSettings s;
    s.threshold = 12000;
    s.downSpeed = 0.002f;
    s.upSpeed = 0.0001f;
    s.maxVolume = 1.2f;
    s.compressLimit = 0.5f;  // made up afterwards by sqrt(1.5)
    Singleband stage(&s);
    InterleavedBench bench;
    // A level that steps up and down so the follower attacks and releases;
    // the right channel softer and in another phase.
    const int frames = 4 * 48000;
    Planar in(frames);
    for (int i = 0; i < frames; ++i) {
        const double level = (i / 24000) % 2 != 0 ? 20000.0 : 6000.0;
        const double a = 2 * testing::kPi * 440.0 * i / testing::kBenchRate;
        in.ch(0)[i] = static_cast<float>(level * std::sin(a));
        in.ch(1)[i] = static_cast<float>(0.7 * level * std::cos(a));
    }
    Planar out(frames);
    bench.run(in, out, [&](StageContext&, BlockDesc& desc, float*& block, float*, float*) {
        stage.process(desc, block, desc.length);
    });
    ReferenceFollower ref{s};
    // From after the first loud step: the bench's first block starts without
    // the overlap the reference never needs, and the follower settles slowly.
    const int from = 30000, to = frames - 8192;
    const double u = std::sqrt(1.5);
    double worst = 0.0;
    for (int i = 0; i < to; ++i) {
        ref.step(in.ch(0)[i]);
        const double gl = ref.g;
        ref.step(in.ch(1)[i]);
        if (i < from) continue;
        worst = testing::worse_of(worst, std::fabs(out.ch(0)[i] - u * gl * in.ch(0)[i]) / 32768.0);
        worst = testing::worse_of(worst, std::fabs(out.ch(1)[i] - u * ref.g * in.ch(1)[i]) / 32768.0);
    }
    EXPECT_LT(worst, 1e-3);
    EXPECT_EQ(bench.allocations, 0);
}

TEST(Singleband, NextBlockStartsFromTheSavedStateAndResetFromUnity) {
    SinglebandSettings s;
    s.threshold = 10000;
    s.downSpeed = 0.01f;
    s.upSpeed = 0.0f;  // no release: a quiet block shows its start gain throughout
    Singleband stage(&s);
    testing::StageBench bench(12, 2048, testing::kBenchRate);
    BlockDesc& desc = bench.desc();
    const int n = desc.length;
    std::vector<float> block(2 * static_cast<size_t>(n));
    // Loud up to the overlap point, quiet after it: the tail the next block
    // measures is quiet too.
    const int m = n - desc.overlap;
    for (int i = 0; i < 2 * n; ++i)
        block[static_cast<size_t>(i)] = i / 2 < m ? (i % 4 < 2 ? 30000.0f : -30000.0f) : 100.0f;
    stage.process(desc, block.data(), n);
    const float saved = stage.savedGain[0];
    EXPECT_LT(saved, 0.9f);
    auto startGain = [&] {
        std::fill(block.begin(), block.end(), 100.0f);
        stage.process(desc, block.data(), n);
        return block[0] / 100.0f;
    };
    EXPECT_FLOAT_EQ(startGain(), saved);
    stage.reset();
    EXPECT_FLOAT_EQ(startGain(), 1.0f);
}

TEST(SinglebandFinalAgc, MonoStaysMonoAndLoudInputIsLowered) {
    SinglebandFinalAgcSettings s;
    s.target = 8000.0f;
    s.downSpeed = 0.01f;
    SinglebandFinalAgc stage(&s);
    InterleavedBench bench;
    const Planar in = testing::tones(4 * 48000, {{20000.0, 300.0}, {5000.0, 3000.0}});
    Planar out(in.frames);
    bench.run(in, out, [&](StageContext& ctx, BlockDesc& desc, float*& block, float* spectrum, float*) {
        stage.process(ctx, desc, spectrum, block, block, block, desc.length);
    });
    EXPECT_LT(testing::max_difference(out.ch(0), out.ch(1), 0, in.frames), 1e-6 * 32768.0);
    const double a =
        testing::measure_tone(out.ch(0), 3 * 48000, 4 * 48000 - 8192, 300.0, testing::kBenchRate).amplitude;
    EXPECT_LT(a, 0.9 * 20000.0);
    EXPECT_EQ(bench.allocations, 0);
}

}  // namespace
}  // namespace brevant
