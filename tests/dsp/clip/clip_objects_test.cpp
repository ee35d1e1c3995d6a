#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <span>

#include "dsp/clip/clip.h"
#include "dsp/clip/hard_limit.h"
#include "dsp/mpx/rf.h"
#include "engine/settings/clip_settings.h"
#include "engine/settings/filter_settings.h"
#include "engine/stage/block_geometry.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

// The overlap window of 256 points at hop 128 in double: a raised cosine to
// the power 1.71 over the rise, normalised so that neighbours sum to one.
double window_value(int i) {
    auto rc = [](int k) {
        return std::pow(0.5 - 0.5 * std::cos(std::numbers::pi * (2.0 * k + 1.0) / 256.0), 1.71);
    };
    auto rise = [&](int k) { return rc(k) / (rc(63) + rc(64)); };
    auto fall = [&](int k) { return rc(192 + k) / (rc(63) + rc(64)); };
    if (i < 64) return rise(i);
    if (i < 128) return 1.0 - fall(i - 64);
    if (i < 192) return 1.0 - rise(i - 128);
    return fall(i - 192);
}

struct ClipObjects : ::testing::Test {
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
    ClipSettings settings;
    OwnedStageContext context{false};
};

// A channel part holds each segment-ceiling row at its segments' own length
// (not the longest row), and the pair holds its working areas only with its
// buffers: the parts of a clip and its pair stay small, and so does the RF
// measurement the pair and the analysis set each hold.
TEST(ClipFootprint, PartsAndPairHoldOnlyTheirAreas) {
    EXPECT_LE(sizeof(Clip1Ch), size_t{1750} * 1024);
    EXPECT_EQ(sizeof(Clip1Ch::segmentCeilings256),
              sizeof(float) * Clip1Ch::kRows * Clip1Ch::rowFloats(Clip1Ch::kFrame));
    EXPECT_GE(Clip1Ch::rowFloats(256), 258);
    EXPECT_GE(Clip1Ch::rowFloats(1024), 1026);
    EXPECT_LE(sizeof(Clip2Ch), size_t{64} * 1024);
    EXPECT_LE(sizeof(Rf), size_t{740} * 1024);
}

TEST_F(ClipObjects, FreshStateAndOrderChange) {
    auto clip = std::make_unique<Clip>(&settings, Clip::kChainJob);
    EXPECT_EQ(clip->windowLength, -1);
    EXPECT_EQ(clip->curveLength, -1);
    EXPECT_EQ(clip->outputPower[0], 1.0f);
    EXPECT_EQ(clip->reportFloor[1], 2.0f);
    EXPECT_EQ(clip->multicore, 1);
    // The chain's frame limit runs on two parts; the worker clip has one per channel.
    EXPECT_EQ(clip->partCount, 2);
    EXPECT_EQ(std::make_unique<Clip>(&settings, Clip::kWorkerJob)->partCount, Clip::kParts);
    // The chain clip's parts frame-limit only: their rows of the longest
    // frame-limit block at -1 and the rest untouched; the worker's all.
    const auto worker2 = std::make_unique<Clip>(&settings, Clip::kWorkerJob, 2, 0);
    for (const auto* c : {clip.get(), worker2.get()}) {
        const bool frameLimit = c == clip.get();
        const int rows = frameLimit ? Clip1Ch::kFrameRows : Clip1Ch::kRows;
        for (const Clip1Ch& p : std::span(c->parts, static_cast<size_t>(c->partCount))) {
            EXPECT_EQ(p.reach(), frameLimit ? Clip1Ch::Reach::kFrameLimit : Clip1Ch::Reach::kAll);
            EXPECT_EQ(p.channel, -1);
            EXPECT_EQ(p.smoothWidth, -1);
            EXPECT_EQ(p.segmentCeilings256[0], -1.0f);
            EXPECT_EQ(p.segmentCeilings256[rows * Clip1Ch::rowFloats(256) - 1], -1.0f);
            EXPECT_EQ(p.segmentCeilings256[Clip1Ch::kRows * Clip1Ch::rowFloats(256) - 1],
                      frameLimit ? 0.0f : -1.0f);
            EXPECT_EQ(p.segmentCeilings1024[0], frameLimit ? 0.0f : -1.0f);
            EXPECT_EQ(p.peakMagnitudes[Clip1Ch::kBinFloats - 1], -1.0f);
        }
    }
    EXPECT_EQ(clip->twoChannel.slewTable[1023][0], -2.0f);
    // The chain's clips never run the pair: they hold none of its buffers.
    EXPECT_EQ(clip->twoChannel.rf, nullptr);
    EXPECT_EQ(clip->twoChannel.workA.size(), 0u);
    EXPECT_EQ(clip->twoChannel.pairWork[0], nullptr);
    const auto worker = std::make_unique<Clip>(&settings, Clip::kWorkerJob, 2);
    ASSERT_NE(worker->twoChannel.rf, nullptr);
    EXPECT_GT(worker->twoChannel.workA.size(), 0u);
    EXPECT_TRUE(worker->twoChannel.hasBuffers());
    // A worker's clip made without the pair (the final clipper step's).
    const auto plain = std::make_unique<Clip>(&settings, Clip::kWorkerJob, 2, 0);
    EXPECT_FALSE(plain->twoChannel.hasBuffers());
    EXPECT_EQ(plain->twoChannel.rf, nullptr);
    EXPECT_EQ(plain->twoChannel.pairWork[0], nullptr);

    clip->setFftOrder(12);
    clip->setFftOrder(11);
    auto expectGeometry = [](const Audio& a) {
        EXPECT_EQ(a.order, 11);
        EXPECT_EQ(a.length, 2048);
        EXPECT_EQ(a.half, 1024);
        EXPECT_EQ(a.mask, 2047);
        EXPECT_EQ(a.halfMask, 1023);
    };
    expectGeometry(*clip);
    expectGeometry(clip->twoChannel);
    for (const Clip1Ch& p : std::span(clip->parts, static_cast<size_t>(clip->partCount))) expectGeometry(p);
}

TEST_F(ClipObjects, WindowIsBuiltOnceAndResetKeepsTheCaches) {
    // Every part of either clip gets the window.
    for (const int job : {Clip::kWorkerJob, Clip::kChainJob}) {
        auto clip = std::make_unique<Clip>(&settings, job);
        clip->prepareWindows();
        for (int i = 0; i < 256; ++i) {
            const double w = std::sqrt(window_value(i));
            for (int p = 0; p < clip->partCount; ++p)
                ASSERT_NEAR(clip->parts[p].sqrtWindow[i], w, 2e-6) << job << " " << p << " " << i;
        }
        // A second call leaves the parts' windows alone.
        Clip1Ch& last = clip->parts[clip->partCount - 1];
        last.sqrtWindow[7] = 5.0f;
        clip->prepareWindows();
        EXPECT_EQ(last.sqrtWindow[7], 5.0f) << job;
    }

    auto clip = std::make_unique<Clip>(&settings, Clip::kChainJob);
    clip->prepareWindows();

    clip->curveLength = 4096;
    clip->curveSampleRate = 48000.0f;
    clip->bandCurve[10] = 0.25f;
    clip->outputPower[0] = clip->outputPower[1] = 0.5f;
    clip->partScaleA = 0.9f;
    clip->reset();
    EXPECT_EQ(clip->windowLength, 256);
    EXPECT_EQ(clip->windowHop, 128);
    EXPECT_EQ(clip->curveLength, 4096);
    EXPECT_EQ(clip->curveSampleRate, 48000.0f);
    EXPECT_EQ(clip->bandCurve[10], 0.25f);
    EXPECT_EQ(clip->outputPower[0], 1.0f);
    EXPECT_EQ(clip->outputPower[1], 1.0f);
    EXPECT_EQ(clip->partScaleA, 1.0f);
    EXPECT_EQ(clip->statsFresh[0], 1);
}

TEST_F(ClipObjects, RfGeometrySineTableAndReset) {
    auto rf = std::make_unique<Rf>(context.context(), &settings);
    EXPECT_EQ(rf->order, 12);
    EXPECT_EQ(rf->length, 4096);
    EXPECT_EQ(rf->threeQuarterLength, 3072);
    EXPECT_EQ(rf->quadrupleLength, 16384);
    EXPECT_EQ(rf->source, &settings);
    EXPECT_EQ(rf->quadrupleRate, -1.0f);
    EXPECT_EQ(rf->cacheIndices[3], -1);
    for (int i = 0; i < Rf::kSineLength; ++i)
        ASSERT_NEAR(rf->sineTable[i], std::sin(2.0 * std::numbers::pi * i / 4096.0), 1e-6) << i;
    EXPECT_EQ(Rf::kFmFloats, 65536);
    EXPECT_EQ(Rf::kExcessFloats, 2052);
    rf->resetPending = 0;
    rf->counterA = 3;
    rf->reset();
    EXPECT_EQ(rf->resetPending, 1);
    EXPECT_EQ(rf->counterA, 3);
}

TEST_F(ClipObjects, HardLimitBuffersAndReset) {
    BassBoostConfig bass;
    auto h = std::make_unique<HardLimit>(&bass);
    EXPECT_EQ(h->settings, &bass);
    for (const auto& side : h->oversampled)
        for (float v : side) ASSERT_EQ(v, -1.0f);
    EXPECT_EQ(h->positive_level, 1.0f);
    EXPECT_EQ(h->negative_level, 1.0f);
    h->positive_level = 0.75f;
    h->gain = 0.5f;
    h->counter = 9;
    h->fixed_share = 0.2f;
    h->oversampled[1][5] = 3.0f;
    h->reset();
    EXPECT_EQ(h->positive_level, 1.0f);
    EXPECT_EQ(h->gain, 1.0f);
    EXPECT_EQ(h->counter, 0);
    EXPECT_EQ(h->fixed_share, 0.0f);
    EXPECT_EQ(h->oversampled[1][5], 3.0f);
}

}  // namespace
}  // namespace brevant
