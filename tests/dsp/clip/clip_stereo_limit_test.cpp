/*
 * Runs Clip's stereo difference limiter on synthetic two-tone blocks and compares the channels
 * before and after. The fixture builds a fresh Clip for each test, make() fills left and right,
 * and run() processes them in place, so a test copies what it needs before calling run(). The
 * checks cover equal channels, the sign and peak of the difference, and the energy of sum and
 * difference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "dsp/clip/clip.h"
#include "engine/settings/clip_settings.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

constexpr int kOrder = 12;
constexpr int kN = 1 << kOrder;
constexpr double kFullScale = 32768.0;

struct StereoLimit : ::testing::Test {
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
    void SetUp() override {
        clip = std::make_unique<Clip>(&settings, Clip::kChainJob);
        clip->setFftOrder(kOrder);
        // Both parts and the clip itself get the same context and the 48000 rate that make()
        // assumes for its tones.
        for (int c = 0; c < 2; ++c) {
            clip->parts[c].attachBlock(owned.context());
            clip->parts[c].sampleRate = 48000.0f;
        }
        clip->attachBlock(owned.context());
        clip->sampleRate = 48000.0f;
        T0.assign(kN, 1.0f);
        T2.assign(kN, 1.0f);
        scratch.assign(4608, 0.0f);
        originals.assign(2 * kN, 0.0f);
    }
    // Sum and difference tones at full-scale fractions s and d.
    void make(double s, double d) {
        left.assign(kN + 8, 0.0f);
        right.assign(kN + 8, 0.0f);
        for (int i = 0; i < kN; ++i) {
            const double S = s * kFullScale * std::sin(2 * std::numbers::pi * 1000.0 * i / 48000.0);
            const double D = d * kFullScale * std::sin(2 * std::numbers::pi * 300.0 * i / 48000.0);
            // Half of D goes to each side with opposite sign, so left - right is D and left +
            // right is 2 S. With s = 0.9 and d = 0.05, S peaks near 29491 and D near 1638.
            left[i] = static_cast<float>(S + 0.5 * D);
            right[i] = static_cast<float>(S - 0.5 * D);
        }
    }
    void run() {
        clip->limitStereoDifference(scratch.data(), left.data(), right.data(), originals.data(), kN,
                                    T0.data(), T2.data());
    }
    // The clip is built with a pointer to the settings, so they are declared first and destroyed
    // after it.
    ClipSettings settings;
    std::unique_ptr<Clip> clip;
    OwnedStageContext owned{false};
    std::vector<float> T0, T2, scratch, originals, left, right;
};

TEST_F(StereoLimit, EqualChannelsPassUnchanged) {
    make(0.5, 0.0);
    // With d = 0 both channels hold identical floats, so one copy serves as reference for both.
    const std::vector<float> in = left;
    run();
    double err = 0, power = 0;
    for (int i = 0; i < kN; ++i) {
        ASSERT_EQ(left[i], right[i]) << i;
        err += (static_cast<double>(left[i]) - in[i]) * (static_cast<double>(left[i]) - in[i]);
        power += static_cast<double>(in[i]) * in[i];
    }
    // -60 dB is an error energy of one millionth of the input's; a zero error gives minus infinity
    // and passes.
    EXPECT_LT(10 * std::log10(err / power), -60.0);
}

TEST_F(StereoLimit, LoudSumAtAHighMaskScaleKeepsTheDifferenceSign) {
    clip->maskScale = 1.5f;
    make(0.9, 0.05);
    std::vector<double> before(kN);
    for (int i = 0; i < kN; ++i) before[i] = static_cast<double>(left[i]) - right[i];
    run();
    double peak = 0;
    for (double v : before) peak = std::max(peak, std::abs(v));
    int counted = 0, agreeing = 0;
    double outPeak = 0;
    for (int i = 0; i < kN; ++i) {
        ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
        const double after = static_cast<double>(left[i]) - right[i];
        outPeak = testing::worse_of(outPeak, std::abs(after));
        // Samples near the zero crossings are left out, as a tiny residue could flip their sign.
        if (std::abs(before[i]) > 0.2 * peak) {
            ++counted;
            // A zero output counts as not positive, so a fully muted difference would agree only
            // on the negative half-waves and fail the 95 % bound.
            agreeing += (after > 0) == (before[i] > 0);
        }
    }
    EXPECT_GT(agreeing, 0.95 * counted);
    // The difference is limited, not passed.
    EXPECT_LT(outPeak, 0.5 * peak);
}

// The limit takes from the difference only: with a loud sum at a high mask
// scale the difference falls by more than 30 dB and the sum stays within
// -35 dB of the input's.
TEST_F(StereoLimit, TheLimitTakesTheDifferenceAndKeepsTheSum) {
    clip->maskScale = 1.5f;
    for (const double d : {0.05, 0.3}) {
        // The previous pass overwrote both channels, so each d needs a new signal.
        make(0.9, d);
        std::vector<double> sum(kN), difference(kN);
        for (int i = 0; i < kN; ++i) {
            sum[i] = static_cast<double>(left[i]) + right[i];
            difference[i] = static_cast<double>(left[i]) - right[i];
        }
        run();
        double error = 0, power = 0, before = 0, after = 0;
        // The sums skip 256 samples at each end of the block.
        for (int i = 256; i < kN - 256; ++i) {
            const double S = static_cast<double>(left[i]) + right[i];
            const double D = static_cast<double>(left[i]) - right[i];
            error += (S - sum[i]) * (S - sum[i]);
            power += sum[i] * sum[i];
            before += difference[i] * difference[i];
            after += D * D;
        }
        EXPECT_LT(10 * std::log10(error / power), -35.0) << d;
        // These are energy ratios: -30 dB leaves at most a thousandth of the difference's energy,
        // about 3 % of its amplitude.
        EXPECT_LT(10 * std::log10(after / before), -30.0) << d;
    }
}

}  // namespace
}  // namespace brevant
