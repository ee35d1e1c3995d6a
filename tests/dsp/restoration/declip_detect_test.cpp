#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/restoration/declip_channel.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"
#include "tests/dsp/restoration/restoration_test_util.h"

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

}  // namespace
}  // namespace brevant
