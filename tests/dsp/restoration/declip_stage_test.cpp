#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/restoration/declip.h"
#include "dsp/restoration/declipper_wrapper.h"
#include "platform/fft/fft.h"
#include "tests/dsp/restoration/restoration_test_util.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::StageBench;

constexpr float kRate = 44100.0f;
constexpr double kPeak = 24000.0;

// The declipping step as the chain runs it, on a one-thread worker.
struct Step {
    DeclipSettings settings;
    std::unique_ptr<Declip> declip = std::make_unique<Declip>(&settings);
    std::unique_ptr<DeclipperWrapper> wrapper = std::make_unique<DeclipperWrapper>();
    std::vector<float> scratch = std::vector<float>(8 * kPlaneStride);
    bool rewindow = false;
    bool changed = false;

    StageBench::Stage stage() {
        return [this](StageContext& ctx, BlockDesc& desc, float* planes, int channels) {
            wrapper->useAuxiliaryThreads = false;
            wrapper->rewindowInput = rewindow;
            wrapper->inputAlreadyChanged = changed;
            wrapper->process(ctx, nullptr, nullptr, 0, desc, scratch.data(), planes, *declip, channels);
        };
    }
};

struct StageCase {
    bool three;
    double clipShare;
    bool rewindow;
};

class WholeStage : public ::testing::TestWithParam<StageCase> {};

// Over the clipped samples the repaired signal is much nearer the original
// than the clipped one.
TEST_P(WholeStage, RepairedPeaksAreNearerTheOriginal) {
    const StageCase c = GetParam();
    StageBench bench(12, 2048, kRate, 1);
    const int frames = 16 * 2048 + 4096;
    auto clean = testing::tones(frames, kRate, c.three, kPeak);
    const float level = static_cast<float>(kPeak * c.clipShare);
    auto clipped = testing::hard_clip(clean, level);
    std::vector<float> out(frames);
    Step step;
    step.rewindow = c.rewindow;
    bench.run(clipped.data(), out.data(), frames, step.stage());

    std::vector<bool> where(frames);
    for (int i = 0; i < frames; ++i) where[i] = std::fabs(clean[i]) > level;
    const int from = 4096, to = frames - 4096;
    const double before = testing::error_energy(clipped.data(), clean.data(), where, from, to);
    const double after = testing::error_energy(out.data(), clean.data(), where, from, to);
    const double gainDb = 10.0 * std::log10(before / std::max(after, 1e-9));
    EXPECT_GE(gainDb, 6.0);
}

std::vector<StageCase> stageCases() {
    std::vector<StageCase> v;
    for (bool three : {false, true})
        for (double share : {0.7, 0.8})
            for (bool rewindow : {false, true}) v.push_back({three, share, rewindow});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Signals, WholeStage, ::testing::ValuesIn(stageCases()));

}  // namespace
}  // namespace brevant
