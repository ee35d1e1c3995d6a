/*
 * Sends test tones through the whole declipping step and measures the result: how much error is
 * removed at clipped samples, how little a clean signal changes, and what a reset clears. Step
 * owns the settings, the Declip and its wrapper, and offers them as a callback that StageBench
 * runs on its blocks. The tests then judge the bench's output, or look into the Declip object for
 * masks, acceptance flags, iteration counts and histograms. The last test does without bench and
 * wrapper and drives one Declip1Ch by hand.
 */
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
    // Declared before declip, which is given its address: members are built in this order and
    // destroyed in reverse, so the settings exist for the whole life of the object that was handed
    // the pointer. A moved Step would leave declip with the old address.
    DeclipSettings settings;
    std::unique_ptr<Declip> declip = std::make_unique<Declip>(&settings);
    std::unique_ptr<DeclipperWrapper> wrapper = std::make_unique<DeclipperWrapper>();
    std::vector<float> scratch = std::vector<float>(8 * kPlaneStride);
    bool rewindow = false;
    bool changed = false;

    // The callback captures this, so the Step must outlive the run. The flags are copied into the
    // wrapper at each block, so a change made after stage() was called still counts. Columns and
    // grid can be null here because useAuxiliaryThreads is false.
    StageBench::Stage stage() {
        return [this](StageContext& ctx, BlockDesc& desc, float* planes, int channels) {
            wrapper->useAuxiliaryThreads = false;
            wrapper->rewindowInput = rewindow;
            wrapper->inputAlreadyChanged = changed;
            wrapper->process(ctx, nullptr, nullptr, 0, desc, scratch.data(), planes, *declip, channels);
        };
    }
};

// clipShare is the clip level as a share of kPeak: 0.7 clips at 16800, 0.8 at 19200.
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
    // Judged on the clean signal, because the clipped one no longer shows which samples went over.
    // The comparison is strict: a sample exactly at the level loses nothing to clipping.
    for (int i = 0; i < frames; ++i) where[i] = std::fabs(clean[i]) > level;
    // One block length of 4096 is left out at both ends, so of 36864 frames the range 4096 to
    // 32768 is compared.
    const int from = 4096, to = frames - 4096;
    const double before = testing::error_energy(clipped.data(), clean.data(), where, from, to);
    const double after = testing::error_energy(out.data(), clean.data(), where, from, to);
    // The floor of 1e-9 keeps the quotient finite if the repair is perfect. A gain of 6 dB means
    // that the error energy falls to about a quarter: 400 before and 100 after give 6.02 dB.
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

// Low rates: the bass share reads only the bins of the spectrum.
TEST(WholeStageRates, LowRatesRepairToo) {
    // A block of 4096 samples lasts 512 ms at 8000 Hz, against 93 ms at kRate, and the spectrum
    // ends at 4000 Hz.
    for (float rate : {8000.0f, 16000.0f}) {
        StageBench bench(12, 2048, rate, 1);
        const int frames = 12 * 2048 + 4096;
        auto clean = testing::tones(frames, rate, false, kPeak);
        const float level = static_cast<float>(0.75 * kPeak);
        auto clipped = testing::hard_clip(clean, level);
        std::vector<float> out(frames);
        Step step;
        bench.run(clipped.data(), out.data(), frames, step.stage());
        std::vector<bool> where(frames);
        for (int i = 0; i < frames; ++i) where[i] = std::fabs(clean[i]) > level;
        const double before = testing::error_energy(clipped.data(), clean.data(), where, 4096, frames - 4096);
        const double after = testing::error_energy(out.data(), clean.data(), where, 4096, frames - 4096);
        EXPECT_GE(10.0 * std::log10(before / std::max(after, 1e-9)), 6.0) << rate;
    }
}

// A clean signal: its own peaks are marked too, but the acceptance test
// finds nothing restored and the block passes.
TEST(WholeStageClean, UnclippedSignalsPassAlmostUnchanged) {
    for (bool three : {false, true}) {
        StageBench bench(12, 2048, kRate, 1);
        const int frames = 8 * 2048 + 4096;
        auto clean = testing::tones(frames, kRate, three, kPeak);
        std::vector<float> out(frames), reference(frames);
        Step step;
        int marked = 0;
        bool anyAccepted = false;
        auto stage = step.stage();
        bench.run(clean.data(), out.data(), frames,
                  [&](StageContext& ctx, BlockDesc& d, float* planes, int ch) {
                      stage(ctx, d, planes, ch);
                      // A 0 in keepMask is a marked sample. Overlapping blocks can count the same
                      // sample twice, which does no harm: the count just has to be above 0, to
                      // show that the output did not pass merely because nothing was marked.
                      for (int i = 0; i < d.length; ++i) marked += step.declip->keepMask[0][i] == 0;
                      // Gathered block by block, since the flag belongs to the block just
                      // processed and a look after the run would show the last one alone.
                      anyAccepted = anyAccepted || step.declip->accepted[0];
                  });
        // The reference goes through the same bench with a stage that does nothing. Rounding from
        // the bench's own windowing is then in both signals, and the difference is due to the
        // declipper alone.
        bench.run(clean.data(), reference.data(), frames, [](StageContext&, BlockDesc&, float*, int) {});
        EXPECT_GT(marked, 0) << three;
        double e = 0.0, s2 = 0.0;
        for (int i = 4096; i < frames - 4096; ++i) {
            e += (double(out[i]) - reference[i]) * (double(out[i]) - reference[i]);
            s2 += double(reference[i]) * reference[i];
        }
        if (!three) {
            EXPECT_FALSE(anyAccepted);
            EXPECT_EQ(e, 0.0);  // bit for bit
        } else {
            // Acceptance is not ruled out for this signal, so a small change is allowed: error
            // energy below a millionth of the signal's. The floor of 1e-30 keeps the logarithm
            // finite when e is 0.
            EXPECT_LT(10.0 * std::log10(std::max(e, 1e-30) / s2), -60.0);
        }
    }
}

// Settings outside their ranges are held where they are read: the output
// stays finite.
TEST(WholeStageSettings, OutOfRangeSettingsGiveFiniteOutput) {
    const float nan = std::nanf("");
    struct Case {
        float quality, maxDistortion, stepReduction, ignoreLong, ignoreShort;
        int dirty;
    } cases[] = {
        {1e6f, 0.11f, 0.87f, 0.31f, 0.62f, 1}, {25.0f, 1.0f, 0.87f, 0.31f, 0.62f, 1},
        {25.0f, 5.0f, 1.5f, 0.31f, 0.62f, 1},  {25.0f, 0.11f, 0.87f, 50.0f, -3.0f, 100000},
        {nan, nan, nan, nan, nan, -5},
    };
    for (const Case& c : cases) {
        StageBench bench(11, 1024, kRate, 1);
        const int frames = 6 * 1024 + 2048;
        auto clipped = testing::hard_clip(testing::tones(frames, kRate, true, kPeak), 0.7f * kPeak);
        std::vector<float> out(frames);
        Step step;
        step.settings.quality = c.quality;
        step.settings.maxDistortion = c.maxDistortion;
        step.settings.stepReduction = c.stepReduction;
        step.settings.ignorePercentLong = c.ignoreLong;
        step.settings.ignorePercentShort = c.ignoreShort;
        step.settings.mp3DirtySamples = c.dirty;
        bench.run(clipped.data(), out.data(), frames, step.stage());
        // Bounds the work as well as the values: neither a huge quality nor a step reduction above
        // 1 may push the count past 20 times that of the default settings.
        EXPECT_LE(step.declip->iterations, Declip::declipIterations(DeclipSettings{}) * 20);
        for (int i = 0; i < frames; ++i) ASSERT_TRUE(std::isfinite(out[i])) << c.quality << " at " << i;
    }
}

// A block whose size changes, or a reset, starts the long-term state again.
TEST(DeclipState, SizeChangeAndResetClearHistogramsAndTilt) {
    auto clipped =
        testing::rotated(testing::hard_clip(testing::tones(4096, kRate, false, kPeak), 0.7f * kPeak), 0.1);
    for (int way = 0; way < 2; ++way) {
        StageBench bench(12, 2048, kRate, 1);
        std::vector<float> out(4096);
        Step step;
        bench.run(clipped.data(), out.data(), 4096, step.stage());
        Declip1Ch& ch = step.declip->channels[0];
        // These checks come before the clearing: if the run had left the state at its starting
        // values, the expectations below would hold without anything having been cleared.
        ASSERT_FALSE(ch.firstEstimate);
        ASSERT_NE(ch.tiltEstimate, 0.0f);
        long total = 0;
        for (int32_t v : ch.totals) total += v;
        ASSERT_GT(total, 0);
        // The bench ran blocks of 12 bits, so 11 is a real change of size, while reset() keeps the
        // size.
        if (way == 0)
            step.declip->setBlockBits(11);
        else
            step.declip->reset();
        total = 0;
        for (int32_t v : ch.totals) total += v;
        EXPECT_EQ(total, 0);
        EXPECT_EQ(ch.tiltEstimate, 0.0f);
        EXPECT_TRUE(ch.firstEstimate);
        EXPECT_FALSE(ch.ringFull);
        EXPECT_EQ(ch.ringPosition, 0);
        // Both counts span 65536 samples: 32 slots of 2048 after the change, 16 slots of 4096
        // after the reset.
        EXPECT_EQ(ch.ringSlots, way == 0 ? 32 : 16);
    }
}

// Short blocks: noise that never reaches the clip levels gives no tilt, and
// the estimate must not drift away from the default block after block.
TEST(DeclipState, ShortBlocksOfQuietNoiseKeepTheTiltEstimate) {
    OwnedStageContext ctx(false);
    ASSERT_TRUE(init_fft());
    auto ch = std::make_unique<Declip1Ch>();
    ch->attachBlock(ctx);
    ch->sampleRate = kRate;
    ch->setBlockBits(9);
    ch->dc = DeclipSettings{};
    ch->dc.tiltDefault = 0.1f;
    const float start = std::fabs(ch->tiltEstimate - ch->dc.tiltDefault);
    std::vector<float> x(512, 0.0f);
    // 60 * 44100 / 512 gives 5167 blocks, about a minute of signal.
    const int blocks = 60 * 44100 / 512;
    for (int b = 0; b < blocks; ++b) {
        std::fill(x.begin(), x.end(), 0.0f);
        testing::add_noise(x, 1500.0, static_cast<unsigned>(b));
        ch->analyse(x.data(), 1500);
        // Measured against the distance before the first block, not against the previous block, so
        // that a tiny drift repeated thousands of times still fails. The 1e-6 allows for rounding.
        ASSERT_LE(std::fabs(ch->tiltEstimate - ch->dc.tiltDefault), start + 1e-6f) << "block " << b;
    }
}

}  // namespace
}  // namespace brevant
