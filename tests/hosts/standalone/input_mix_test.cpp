// The playback thread's block preparation: the test tones against a
// closed-form model, the backup mix's fades and the backlog watch's reopens.
#include "hosts/standalone/input_mix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace brevant {
namespace {

constexpr double kPi = std::numbers::pi;

// The tone as a function of the value's index: phase 1000 rad/s over the
// values, half-period h marked with the fourth harmonic when h mod 1025 < 256.
double toneModel(double a, double b, int64_t k, double rate, int64_t& half) {
    const double t = static_cast<double>(k) * 1000.0 / rate;
    half = static_cast<int64_t>(std::floor(t / kPi));
    const double phase = t - static_cast<double>(half) * kPi;
    double v = a * std::sin(phase);
    if (half % 1025 < 256) v += b * std::sin(4.0 * phase);
    return v;
}

struct ToneCase {
    TestTone tone;
    double a, b;
    float rate;
    int block;
};

TEST(TestTone, FollowsTheModelOver2000HalfPeriodsInAnyBlocking) {
    const ToneCase cases[] = {{testTone1(), 1024, 512, 48000.0f, 512},
                              {testTone1(), 1024, 512, 44100.0f, 37},
                              {testTone2(), 16384, 8192, 32000.0f, 4096}};
    for (ToneCase c : cases) {
        const int64_t values = static_cast<int64_t>(2000.0 * kPi * c.rate / 1000.0) + 1;
        std::vector<float> out(static_cast<size_t>(values));
        for (int64_t at = 0; at < values; at += c.block)
            c.tone.fill(out.data() + at, static_cast<int>(std::min<int64_t>(c.block, values - at)), c.rate);
        double worst = 0, peak = 0;
        for (int64_t k = 0; k < values; ++k) {
            int64_t half = 0;
            const double want = toneModel(c.a, c.b, k, c.rate, half);
            // The float phase may drift from the exact one by the rounding
            // of each step (half an ulp of pi) and of pi itself.
            const double drift = 1.5e-7 * static_cast<double>(k) + 1e-6;
            const double error = std::fabs(want - out[static_cast<size_t>(k)]);
            ASSERT_LE(error, (c.a + 4 * c.b) * drift) << c.rate << " at " << k;
            worst = std::max(worst, error);
            peak = std::max(peak, std::fabs(static_cast<double>(out[static_cast<size_t>(k)])));
        }
        // A one-value slip of a half-period or a wrongly marked one would
        // be off by about a value step or by the harmonic.
        EXPECT_LT(worst, 0.02 * c.a) << c.rate;
        EXPECT_LE(peak, c.a + c.b) << c.rate;
        EXPECT_GE(peak, c.a) << c.rate;
    }
}

TEST(TestTone, Tone1FundamentalPerChannelAt48k) {
    TestTone tone = testTone1();
    const int frames = 48000;
    std::vector<float> out(2 * frames);
    tone.fill(out.data(), 2 * frames, 48000.0f);
    // A one-sided DFT of the left channel at the rectified sine's rate and
    // beside it: the lobes repeat every pi / (2000/48000) frames.
    auto mag = [&](double hz) {
        double re = 0, im = 0;
        for (int i = 0; i < frames; ++i) {
            re += out[2 * i] * std::cos(2 * kPi * hz * i / 48000.0);
            im += out[2 * i] * std::sin(2 * kPi * hz * i / 48000.0);
        }
        return std::hypot(re, im);
    };
    EXPECT_GT(mag(636.6), 10 * mag(600.0));
    EXPECT_GT(mag(636.6), 10 * mag(680.0));
}

// ---- backup mix ------------------------------------------------------------------

struct MixRun {
    int framesToFull = -1, framesToZero = -1;
};

TEST(BackupMix, FadesInAfterTheSilenceAndOutWithinATenth) {
    constexpr float rate = 48000.0f;
    constexpr int n = 480;
    BackupMix mix;
    std::vector<float> quiet(2 * n, 100.0f), loud(2 * n, 100.0f), second(2 * n, 1000.0f), main(2 * n);
    loud[17] = 0.26f * 32768.0f;
    const float silence = 2.0f;
    int frames = 0, fullAt = -1, startAt = -1;
    // Quiet: nothing until the silence time has passed, then a 1 s fade-in.
    while (frames < 5 * 48000 && fullAt < 0) {
        main = quiet;
        mix.apply(main.data(), second.data(), n, 0.25f, silence, rate);
        frames += n;
        if (startAt < 0 && main[2 * n - 1] > 100.0f) startAt = frames;
        if (mix.gain == 1.0f) fullAt = frames;
    }
    EXPECT_NEAR(startAt / rate, silence, 0.011);
    EXPECT_NEAR((fullAt - startAt) / rate, 1.0, 0.011);
    // One loud value: out within 0.1 s, and on to 0 though the input is quiet again.
    main = loud;
    mix.apply(main.data(), second.data(), n, 0.25f, silence, rate);
    int zeroAt = n;
    while (mix.gain > 0.0f && zeroAt < 48000) {
        main = quiet;
        mix.apply(main.data(), second.data(), n, 0.25f, silence, rate);
        zeroAt += n;
    }
    EXPECT_EQ(mix.gain, 0.0f);
    EXPECT_LE(zeroAt / rate, 0.1 + 0.011);
    EXPECT_FALSE(mix.fadingOut);
    // The silence counts again from there.
    main = quiet;
    mix.apply(main.data(), second.data(), n, 0.25f, silence, rate);
    EXPECT_EQ(main[0], 100.0f);
}

TEST(BackupMix, ValuesOutsideTheirRangesCountAsDefaults) {
    struct Case {
        float threshold, silence;
    };
    for (Case c : {Case{NAN, 1.0f}, Case{0.25f, -1.0f}, Case{0.25f, 1e30f}, Case{INFINITY, NAN}}) {
        BackupMix mix, ref;
        std::vector<float> main(2 * 480, 9000.0f), second(2 * 480, 1.0f), refMain = main;
        // 9000 is above the default threshold (8192): fading out, no fade-in.
        for (int i = 0; i < 300; ++i) {
            mix.apply(main.data(), second.data(), 480, c.threshold, c.silence, 48000.0f);
            ref.apply(refMain.data(), second.data(), 480, BackupMix::kDefaultThreshold,
                      BackupMix::kDefaultSilence, 48000.0f);
        }
        EXPECT_EQ(mix.gain, ref.gain);
        EXPECT_EQ(mix.silenceTime, ref.silenceTime);
        EXPECT_TRUE(std::isfinite(main[0]));
    }
}

// ---- backlog watch ---------------------------------------------------------------

struct BacklogCase {
    const char* what;
    // Fill fractions per block, repeated `blocks` times each.
    std::vector<std::pair<float, int>> fills;
    int reason;  // the reopen reason looked at
    float largestOutput;
    int reopenAtBlock;  // -1: never
};

TEST(BacklogWatch, ReopensAsTheExcessDemands) {
    constexpr float buffer = 0.2f;
    constexpr int n = 480;  // 10 ms at 48 kHz
    const BacklogCase cases[] = {
        {"full buffer", {{1.0f, 1}}, BacklogWatch::kFull, 1.0f, 0},
        {"within the buffer", {{0.9f, 4000}}, BacklogWatch::kFull, 0.5f, -1},
        {"above buffer and largest output", {{1.5f + 0.2f, 1}}, BacklogWatch::kBeyondOutputs, 0.1f, 0},
        {"within the largest output",
         {{(0.23f + 0.02f) / buffer, 4000}},
         BacklogWatch::kBeyondOutputs,
         0.5f,
         -1},
        // Excess 0.02 s, never halving: 30 s of audio = 3000 blocks.
        {"excess not halving", {{(0.23f + 0.02f) / buffer, 4000}}, BacklogWatch::kStuck, 0.5f, 3000},
        // The excess halves every 20 s: never.
        {"excess halving",
         {{(0.23f + 0.04f) / buffer, 2000},
          {(0.23f + 0.015f) / buffer, 2000},
          {(0.23f + 0.007f) / buffer, 2000}},
         BacklogWatch::kStuck,
         0.5f,
         -1},
    };
    for (const BacklogCase& c : cases) {
        BacklogWatch watch;
        int block = 0, reopened = -1;
        for (const auto& [fill, count] : c.fills)
            for (int i = 0; i < count && reopened < 0; ++i, ++block)
                if ((watch.step(fill, buffer, c.largestOutput, n, 48000.0f) & c.reason) != 0)
                    reopened = block;
        if (c.reopenAtBlock < 0)
            EXPECT_EQ(reopened, -1) << c.what;
        else
            EXPECT_NEAR(reopened, c.reopenAtBlock, 2) << c.what;
    }
}

}  // namespace
}  // namespace brevant
