/*
 * Drives Clip over blocks of noise, tones, silence and NaN-laden signals, mostly holding one run
 * against another bit for bit. A single-threaded run gives the reference; a second goes through a
 * ClipColumns, which hands the channels to a WorkerGrid or skips one on purpose, and the bytes
 * have to match. Such comparisons need a new Clip per run, equal input and, on the fixture's pool,
 * reset_ss before each block. The fixture shares one pool, one settings object and its buffers
 * between a test's clips, while the frame limit's test sets up its own contexts. Other tests count
 * pool claims, allocations, resident pages and gain readings.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

#include "dsp/clip/clip.h"
#include "engine/framework/worker_grid.h"
#include "engine/settings/clip_settings.h"
#include "engine/stage/aligned.h"
#include "engine/stage/block_geometry.h"
#include "engine/stage/sample_pool.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

// Allocations of the test's own thread only: a failed claim's report is
// written by the log's thread.
thread_local bool tCounted = false;
// Filter handed to AllocationScope. The flag is thread_local, so the answer belongs to the thread
// that asks: a thread that has not set it gets false, even while the test's own thread has it set.
bool countedThread() {
    return tCounted;
}

int setsInUse(const SampleSetPool* pool) {
    int n = 0;
    for (int i = 0; i < max_ss; ++i) n += pool->ss_inuse[i] ? 1 : 0;
    return n;
}

// The worker grid's row 0, its jobs running the rig's clip.
struct GridRow : ClipColumns, GridJobs {
    // The grid calls back into this object as its GridJobs. It is the last member, so the clip
    // pointer, the counter and the toggle are initialised before it is built, and the destructor
    // stops it before they go away.
    GridRow() : grid(1, *this) { grid.startRow(0); }
    ~GridRow() override { grid.stop(); }
    // The grid calls this, so clip has to be set before the first dispatch: with a null clip, or a
    // code other than these two, the job is refused with false and nothing is counted.
    bool runGridJob(int code, int, int column) override {
        if ((code != Clip::kWorkerJob && code != Clip::kChainChannelJob) || clip == nullptr) return false;
        // Counted before the throw, so a failing column still counts: two channels with column 1
        // throwing leave jobs at 2. Atomic because cells may run their jobs at the same time.
        ++jobs;
        if (column == throwingColumn) throw std::runtime_error("column job fails");
        if (code == Clip::kWorkerJob)
            clip->processChannel(column);
        else
            clip->processChainChannel(column);
        return true;
    }
    void dispatch(int code, int columns, bool multicore) override {
        grid.dispatch(0, code, columns, multicore, toggle);
    }
    // Column 0 is never reported, whatever the grid holds for it, so a test that wants a failure
    // seen has to throw in column 1 or higher.
    bool crashed(int column) const override { return column > 0 && grid.cellCrashed(0, column); }
    Clip* clip = nullptr;
    int throwingColumn = -1;
    std::atomic<int> jobs{0};
    uint8_t toggle = 0;
    WorkerGrid grid;
};

// Columns that report a crash without having run (a cell whose job died
// before it wrote anything).
struct SkippingColumns : ClipColumns {
    // Runs the columns one after another on the calling thread and ignores the job code and the
    // multicore flag, so the outcome does not hang on timing. The skipped column stays
    // unprocessed, and crashed() then names it.
    void dispatch(int, int columns, bool) override {
        for (int c = 0; c < columns; ++c)
            if (c != skipped) clip->processChannel(c);
    }
    bool crashed(int column) const override { return column == skipped; }
    Clip* clip = nullptr;
    int skipped = 1;
};

// Common rig: noise input, settings, a sample set pool and one stage context per part. Buffers are
// planar with a stride of Clip::kColumn, so sample i of channel c is at c * kColumn + i, and they
// are sized for kParts columns whatever channel count a test uses.
struct ClipDriver : ::testing::Test {
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
    void SetUp() override {
        settings.clippingStrictness = 6;
        pool = SampleSetPool::create();
        desc.pool = pool;  // the window tables are built from its big buffers
        for (auto& o : owned) o = std::make_unique<OwnedStageContext>(false);
        for (int c = 0; c < Clip::kParts; ++c) contexts[c] = owned[static_cast<size_t>(c)]->context();
        desc.set(12, 4096, 2048, 1.0f, 48000.0f, false);
        scratch.allocate(static_cast<size_t>(Clip::kParts) * Clip::kColumn);
        input.allocate(static_cast<size_t>(Clip::kParts) * Clip::kColumn);
        output.allocate(static_cast<size_t>(Clip::kParts) * Clip::kColumn);
        // The fixed seed gives each test the same noise. With a deviation of 20000, full scale
        // (32768) lies at about 1.64 deviations, so roughly one sample in ten exceeds it and the
        // clip has real work.
        std::mt19937 rng(11);
        std::normal_distribution<float> d(0.0f, 20000.0f);
        for (size_t i = 0; i < input.size(); ++i) input[i] = d(rng);
    }
    void TearDown() override { SampleSetPool::destroy(pool); }
    // The clip gets a pointer to the fixture's settings, so a change made after this call can
    // still reach it; the band curve test depends on that.
    std::unique_ptr<Clip> makeClip(bool multicore) {
        auto clip = std::make_unique<Clip>(&settings, Clip::kWorkerJob);
        clip->multicore = multicore;
        return clip;
    }
    // Three blocks; the last block's output.
    std::vector<float> run(Clip& clip, ClipColumns* columns, int channels, int blocks = 3) {
        for (int k = 0; k < blocks; ++k) {
            // Goes before each block. After the block no set may still be in use, and that holds
            // for blocks with a failed claim too.
            reset_ss(pool);
            clip.processMulticore1ch(contexts, columns, desc, scratch.data(), input.data(), input.data(),
                                     output.data(), true, channels, false, nullptr, false);
            EXPECT_EQ(setsInUse(pool), 0) << "block " << k;
        }
        return {output.data(), output.data() + static_cast<size_t>(channels) * Clip::kColumn};
    }
    ClipSettings settings;
    SampleSetPool* pool = nullptr;
    // Declared ahead of desc, which is given its address, so it is built before desc and destroyed
    // after it.
    BlockWindows windows{true, 1, false};
    BlockDesc desc{&windows, nullptr};
    std::array<std::unique_ptr<OwnedStageContext>, Clip::kParts> owned;
    StageContext contexts[Clip::kParts];
    AlignedArray<float> scratch, input, output;
};

TEST_F(ClipDriver, MulticoreGivesTheSameBitsAsOneThread) {
    // One row serves the three channel counts; only its clip pointer moves. Each count builds a
    // new clip per mode, so both modes start from the same state.
    GridRow row;
    for (int channels : {1, 2, 8}) {
        SCOPED_TRACE(channels);
        auto single = makeClip(false);
        const std::vector<float> reference = run(*single, nullptr, channels);
        auto multi = makeClip(true);
        row.clip = multi.get();
        const std::vector<float> threaded = run(*multi, &row, channels);
        ASSERT_EQ(std::memcmp(reference.data(), threaded.data(), reference.size() * sizeof(float)), 0);
        // The loud noise comes out held near the block's clip levels.
        const float* R = windows.plain(0);
        float excess = 0;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 4096; ++i)
                excess =
                    testing::worse_of(excess, std::abs(reference[c * Clip::kColumn + i]) - 32768.0f * R[i]);
        // 0.25 dB is a factor of about 1.0292, so the limit is roughly 957 above 32768 * R[i]. It
        // is a fixed amount, not scaled by the window, so the margin stays the same where R is
        // smaller.
        EXPECT_LT(excess, (std::pow(10.0f, 0.25f / 20) - 1.0f) * 32768.0f);
        // Without this, a window table of zeros with silent output would satisfy the bound above.
        EXPECT_GT(R[2048], 0.5f);
    }
}

// A stereo host's clip holds six parts, not eight: its passes on parts 0-1
// and 4-5 (the alternate output's) give the eight parts' bytes.
TEST_F(ClipDriver, SixPartsGiveTheEightPartsBitsForStereo) {
    auto eight = makeClip(false);
    auto six = std::make_unique<Clip>(&settings, Clip::kWorkerJob, 6);
    six->multicore = false;
    EXPECT_EQ(eight->partCount, 8);
    EXPECT_EQ(six->partCount, 6);
    std::vector<float> outs[2];
    for (Clip* clip : {eight.get(), six.get()}) {
        std::vector<float>& out = outs[clip == six.get()];
        // With two channels, base 4 takes parts 4 and 5, the last two that six parts offer. Each
        // base comes up twice, so the second round also compares whatever the parts carried over
        // from the first.
        for (int base : {0, 4, 0, 4}) {
            clip->partBase = base;
            const std::vector<float> block = run(*clip, nullptr, 2, 1);
            out.insert(out.end(), block.begin(), block.end());
        }
    }
    ASSERT_EQ(outs[0].size(), outs[1].size());
    EXPECT_EQ(std::memcmp(outs[0].data(), outs[1].data(), outs[0].size() * sizeof(float)), 0);
}

// The final clipper step's clip runs from part 0 with a part per channel:
// for a stereo host two parts give the eight parts' bytes.
TEST_F(ClipDriver, TwoPartsGiveTheEightPartsBitsForAStereoFinalClipper) {
    auto eight = makeClip(false);
    auto two = std::make_unique<Clip>(&settings, Clip::kWorkerJob, 2);
    two->multicore = false;
    EXPECT_EQ(two->partCount, 2);
    std::vector<float> outs[2];
    for (Clip* clip : {eight.get(), two.get()}) {
        std::vector<float>& out = outs[clip == two.get()];
        for (int k = 0; k < 3; ++k) {
            reset_ss(pool);
            // Called directly because run() passes false for the last argument, and the final
            // clipper step needs true.
            clip->processMulticore1ch(contexts, nullptr, desc, scratch.data(), input.data(), input.data(),
                                      output.data(), true, 2, false, nullptr, true);
            out.insert(out.end(), output.data(), output.data() + 2 * Clip::kColumn);
        }
    }
    EXPECT_EQ(std::memcmp(outs[0].data(), outs[1].data(), outs[0].size() * sizeof(float)), 0);
}

TEST_F(ClipDriver, AColumnThatDidNotFinishRunsAgainOnTheCaller) {
    auto single = makeClip(false);
    const std::vector<float> reference = run(*single, nullptr, 3);
    {
        auto multi = makeClip(true);
        SkippingColumns skip;
        skip.clip = multi.get();
        const std::vector<float> out = run(*multi, &skip, 3);
        EXPECT_EQ(std::memcmp(reference.data(), out.data(), reference.size() * sizeof(float)), 0);
    }
    {
        auto multi = makeClip(true);
        GridRow row;
        row.clip = multi.get();
        row.throwingColumn = 2;
        const std::vector<float> out = run(*multi, &row, 3);
        // Shows that the exception did reach the grid's cell, so the comparison after it concerns
        // a failed column and not an ordinary run.
        EXPECT_TRUE(row.grid.cellCrashed(0, 2));
        EXPECT_EQ(std::memcmp(reference.data(), out.data(), reference.size() * sizeof(float)), 0);
    }
}

// The chain's call: the block clipped in place on the grid, against the one
// thread's run into a separate output, for quiet, loud and broken signals,
// with and without the stereo-difference limit after the channels and with a
// column whose job fails.
TEST_F(ClipDriver, InPlaceOnTheGridGivesTheOneThreadBits) {
    enum Signal { kSilence, kNoise, kClippedSine, kNoiseWithNans };
    struct Case {
        Signal signal;
        int channels;
        bool stereoLimit;
        int throwing;
    };
    const Case cases[] = {{kSilence, 2, false, -1},      {kNoise, 2, false, -1},      {kNoise, 2, true, -1},
                          {kClippedSine, 2, true, -1},   {kClippedSine, 8, false, 5}, {kNoise, 3, false, 1},
                          {kNoiseWithNans, 2, false, -1}};
    const std::vector<float> noise(input.data(), input.data() + input.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.signal << " " << c.channels << " " << c.stereoLimit);
        // Fills the columns past c.channels too, so the later check that they stay untouched has
        // real content to compare.
        for (int ch = 0; ch < Clip::kParts; ++ch)
            for (int i = 0; i < Clip::kColumn; ++i) {
                const size_t at = static_cast<size_t>(ch) * Clip::kColumn + i;
                // The peak of 4 * 32768 = 131072 is later clamped to 32767, which gives nearly a
                // square wave: it clips wherever the sine exceeds about a quarter of its peak.
                // Adding ch shifts the phase by ch radians, so the channels differ.
                const double sine =
                    4.0 * 32768.0 * std::sin(2.0 * std::numbers::pi * 997.0 * i / 48000.0 + ch);
                switch (c.signal) {
                    case kSilence:
                        input[at] = 0.0f;
                        break;
                    case kNoise:
                        input[at] = noise[at];
                        break;
                    case kClippedSine:
                        input[at] = static_cast<float>(std::clamp(sine, -32767.0, 32767.0));
                        break;
                    case kNoiseWithNans:
                        // Samples 0, 97, 194 and so on up to 4074 are NaN: 43 of the block's 4096.
                        input[at] = i % 97 == 0 ? NAN : noise[at];
                        break;
                }
            }
        const std::vector<float> source(input.data(), input.data() + input.size());
        auto single = makeClip(false);
        single->stereoMaskLimit = c.stereoLimit;
        std::vector<std::vector<float>> reference;
        // One clip runs both blocks and each output is stored, so the grid run is compared block
        // by block, including whatever the clip carries from the first to the second.
        for (int k = 0; k < 2; ++k) reference.push_back(run(*single, nullptr, c.channels, 1));
        auto multi = makeClip(true);
        multi->stereoMaskLimit = c.stereoLimit;
        GridRow row;
        row.clip = multi.get();
        row.throwingColumn = c.throwing;
        AlignedArray<float> block;
        block.allocate(input.size());
        for (int k = 0; k < 2; ++k) {
            // The call below writes its result into block, so the signal has to be put back before
            // each round.
            std::copy(source.begin(), source.end(), block.data());
            reset_ss(pool);
            multi->processMulticore1ch(contexts, &row, desc, scratch.data(), block.data(), block.data(),
                                       block.data(), true, c.channels, false, nullptr, false);
            EXPECT_EQ(setsInUse(pool), 0);
            for (int ch = 0; ch < c.channels; ++ch) {
                const size_t at = static_cast<size_t>(ch) * Clip::kColumn;
                ASSERT_EQ(std::memcmp(reference[k].data() + at, block.data() + at, 4096 * sizeof(float)), 0)
                    << "block " << k << " channel " << ch;
            }
        }
        // The bytes past the channels stay as they were.
        const size_t used = static_cast<size_t>(c.channels) * Clip::kColumn;
        // Compared as bytes because for kNoiseWithNans this area holds NaNs, which are unequal to
        // themselves. When the channels fill all kParts columns, the length is 0 and nothing is
        // compared.
        EXPECT_EQ(
            std::memcmp(block.data() + used, source.data() + used, (input.size() - used) * sizeof(float)), 0);
        // What leaves is finite and held near the block's clip levels; the
        // clipped sine's fundamental keeps a good part of what the sine held
        // to those levels has.
        const float* R = windows.plain(0);
        double power = 0.0;
        std::complex<double> tone{}, sourceTone{};
        for (int i = 0; i < 4096; ++i) {
            ASSERT_TRUE(std::isfinite(block[i])) << i;
            ASSERT_LT(std::abs(block[i]) - 32768.0 * R[i], (std::pow(10.0, 0.25 / 20) - 1.0) * 32768.0) << i;
            power += static_cast<double>(block[i]) * block[i];
            // Single-bin DFT at 997 Hz over channel 0 of the second block, the one left in block.
            // sourceTone does the same for the source held to 32768 * R[i]; it is read for the
            // clipped sine only.
            const std::complex<double> turn = std::polar(1.0, -2.0 * std::numbers::pi * 997.0 * i / 48000.0);
            tone += static_cast<double>(block[i]) * turn;
            const double level = 32768.0 * R[i];
            sourceTone += std::clamp(static_cast<double>(source[i]), -level, level) * turn;
        }
        if (c.signal == kSilence) {
            // Squares cannot cancel each other, so a single nonzero sample would show in the sum.
            EXPECT_EQ(power, 0.0);
        }
        if (c.signal == kClippedSine) {
            EXPECT_GT(std::abs(tone), 0.35 * std::abs(sourceTone));
        }
    }
}

TEST_F(ClipDriver, AnExhaustedPoolPassesTheInputAndStaysBalanced) {
    settings.clippingStrictness = 0;
    // Each number makes a different claim fail, so the clip stops with different sets already
    // held, and run() checks that they went back. The clip is new each time, which is why
    // claimFailures is 1 and not a growing count.
    for (int fail : {0, 2, 3, 4, 12, 21}) {
        SCOPED_TRACE(fail);
        auto clip = makeClip(false);
        pool->failAtClaim = fail;
        const std::vector<float> out = run(*clip, nullptr, 2, 1);
        pool->failAtClaim = -1;
        EXPECT_EQ(clip->claimFailures, 1);
        // One failed claim turns the block into a plain copy for both channels, not just for the
        // one being worked on.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4096; ++i)
                ASSERT_EQ(out[c * Clip::kColumn + i], input[c * Clip::kColumn + i]) << c << " " << i;
    }
    // The stereo-difference limit's set too.
    auto clip = makeClip(false);
    clip->stereoMaskLimit = 1;
    // One past the highest claim tried above. This checks the failure count and, through run(),
    // the pool's balance, but not the output.
    pool->failAtClaim = 22;
    run(*clip, nullptr, 2, 1);
    pool->failAtClaim = -1;
    EXPECT_EQ(clip->claimFailures, 1);
}

TEST_F(ClipDriver, PartsTakeTheCallsSettings) {
    struct Case {
        bool fc;
        int gapProtection;
        bool highQuality, gainsFirstOnly;
        int strictness, gapCount;
        float scale0, scale1;
    };
    // At the final clipper step (fc) strictness is 0 despite the setting of 6, and both scales are
    // 0.98 despite the clip's 0.9. Gap protection 3 gives a count of 2, or 3 with highQuality; 2
    // with fc gives 1, and 0 gives 0. gainsFirstOnly leaves channel 1 at 1.0, except at the final
    // step, where both channels have 0.98.
    const Case cases[] = {
        {true, 0, false, false, 0, 0, 0.98f, 0.98f}, {false, 3, false, false, 6, 2, 0.9f, 0.9f},
        {false, 3, true, false, 6, 3, 0.9f, 0.9f},   {false, 0, false, true, 6, 0, 0.9f, 1.0f},
        {true, 2, false, true, 0, 1, 0.98f, 0.98f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fc << " " << c.gapProtection);
        settings.newHighsGapProtection = c.gapProtection;
        settings.preLimiterBands = 40;
        auto clip = makeClip(false);
        clip->highQuality = c.highQuality;
        clip->gainsFirstChannelOnly = c.gainsFirstOnly;
        clip->partScaleA = clip->partScaleB = 0.9f;
        reset_ss(pool);
        clip->processMulticore1ch(contexts, nullptr, desc, scratch.data(), input.data(), input.data(),
                                  output.data(), false, 2, false, nullptr, c.fc);
        for (int p = 0; p < 2; ++p) {
            const Clip1Ch& part = clip->parts[p];
            EXPECT_EQ(part.strictness, c.strictness);
            EXPECT_EQ(part.highsGapCount, c.gapCount);
            EXPECT_EQ(part.finalClipperStep, c.fc ? 1 : 0);
            // The setting is 40, yet each part holds 12, at the final step as well as before it.
            EXPECT_EQ(part.preLimiterBands, 12);
            EXPECT_FLOAT_EQ(part.partScaleA, p == 0 ? c.scale0 : c.scale1);
        }
    }
}

TEST_F(ClipDriver, OutputRangeGuardAndOneChannel) {
    settings.clippingStrictness = 0;
    // A single channel copies only channel 0 out; channel 1's area keeps its bytes.
    auto clip = makeClip(false);
    std::fill(output.data() + Clip::kColumn, output.data() + 2 * Clip::kColumn, 7.0f);
    run(*clip, nullptr, 1, 1);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(output[Clip::kColumn + i], 7.0f);
    // Far out of range input: nothing beyond 400000 or not a number leaves.
    for (size_t i = 0; i < 4096; ++i) input[i] = i % 3 == 0 ? 1e9f : (i % 3 == 1 ? NAN : -3e8f);
    clip->parts[0].strictness = 0;
    // The signal now repeats 1e9, NaN, -3e8 from sample 0 on, which covers both signs out of range
    // as well as broken samples.
    run(*clip, nullptr, 1, 1);
    for (int i = 0; i < 4096; ++i) {
        ASSERT_TRUE(std::isfinite(output[i])) << i;
        ASSERT_LT(std::abs(output[i]), 400000.0f) << i;
    }
}

TEST_F(ClipDriver, BandCurveIsRebuiltOnlyWhenItsKeysChange) {
    auto clip = makeClip(false);
    run(*clip, nullptr, 1, 1);
    // Cleared by hand so that the next run shows whether it raises the flag itself; the first run
    // was there to build the curve.
    clip->parts[0].curveChanged = 0;
    run(*clip, nullptr, 1, 1);
    EXPECT_EQ(clip->parts[0].curveChanged, 0);
    // Only the counter moves while the curve's values stay, so the counter alone has to cause the
    // rebuild.
    ++settings.perCurve.changeCounter;
    run(*clip, nullptr, 1, 1);
    EXPECT_EQ(clip->parts[0].curveChanged, 1);
}

TEST_F(ClipDriver, BlocksAllocateNothing) {
    settings.preLimiterEnabled = true;
    settings.preLimiterLevel = 0.8f;
    settings.highsGapAlways = true;
    auto clip = makeClip(false);
    clip->stereoMaskLimit = 1;
    tCounted = true;
    for (int k = 0; k < 3; ++k) {
        // Opened anew for each block with reset_ss inside it, so the first block is held to zero
        // as well and may not allocate lazily. The last one, k == 2, takes the final clipper step.
        testing::AllocationScope scope(countedThread);
        reset_ss(pool);
        clip->processMulticore1ch(contexts, nullptr, desc, scratch.data(), input.data(), input.data(),
                                  output.data(), true, 2, false, nullptr, k == 2);
        EXPECT_EQ(scope.count(), 0) << k;
    }
}

}  // namespace
}  // namespace brevant

namespace brevant {
namespace {

// The multiband bass protection in every part: the grid gives the caller's
// bits, and the blocks still allocate nothing.
TEST_F(ClipDriver, BassProtectionOnTheGridGivesTheSameBitsWithoutAllocating) {
    // Runs before the assignments below so that it cannot overwrite them.
    settings.init();
    settings.advancedBassProtection = true;
    settings.clippingStrictness = 2;
    ASSERT_GT(settings.highsDistortionStrictness, 0);
    GridRow row;
    for (int channels : {2, 8}) {
        SCOPED_TRACE(channels);
        auto single = makeClip(false);
        const std::vector<float> reference = run(*single, nullptr, channels);
        // Equal bytes would also come out if the protection never ran, so the flag and the last
        // channel's analysis count show that it did.
        EXPECT_EQ(single->parts[0].advancedBassProtection, 1);
        EXPECT_GT(single->parts[channels - 1].bassAnalysisCount, 0);
        auto multi = makeClip(true);
        row.clip = multi.get();
        const std::vector<float> threaded = run(*multi, &row, channels);
        ASSERT_EQ(std::memcmp(reference.data(), threaded.data(), reference.size() * sizeof(float)), 0);
    }
    auto clip = makeClip(false);
    tCounted = true;
    for (int k = 0; k < 3; ++k) {
        testing::AllocationScope scope(countedThread);
        reset_ss(pool);
        clip->processMulticore1ch(contexts, nullptr, desc, scratch.data(), input.data(), input.data(),
                                  output.data(), k != 1, 2, false, nullptr, false);
        EXPECT_EQ(scope.count(), 0) << k;
    }
    // Three blocks, three analyses: one per block in part 0, also for k == 1, whose flag argument
    // differs.
    EXPECT_EQ(clip->parts[0].bassAnalysisCount, 3);
    tCounted = false;
    // Never at the final clipper step.
    reset_ss(pool);
    clip->processMulticore1ch(contexts, nullptr, desc, scratch.data(), input.data(), input.data(),
                              output.data(), false, 2, false, nullptr, true);
    // The same clip ran the protection just before, so this call has to clear the flag itself, and
    // the count staying at 3 shows that it made no analysis.
    EXPECT_EQ(clip->parts[0].advancedBassProtection, 0);
    EXPECT_EQ(clip->parts[0].bassAnalysisCount, 3);
    EXPECT_EQ(clip->parts[0].sloppyLimit, 1.0f);
}

}  // namespace
}  // namespace brevant

namespace brevant {
namespace {

// Resident pages of a clip's parts (the kernel's page map).
size_t residentPartPages(const Clip& clip) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t bytes = sizeof(Clip1Ch) * static_cast<size_t>(clip.partCount);
    // Rounded up to whole pages: with 4096-byte pages, 10000 bytes need (10000 + 4095) / 4096 = 3
    // entries, one per page as mincore expects.
    std::vector<unsigned char> map((bytes + page - 1) / page);
    // mincore fails unless the address is page-aligned, so the parts have to begin on a page.
    // SIZE_MAX cannot pass for a small count: times the page size it wraps to one page below the
    // top of the range, still far above the test's limit.
    if (::mincore(const_cast<Clip1Ch*>(clip.parts), bytes, map.data()) != 0) return SIZE_MAX;
    size_t n = 0;
    // The lowest bit marks residency; the others are reserved and masked off.
    for (unsigned char m : map) n += m & 1u;
    return n;
}

// The chain's frame limit with its two channels on the grid (each on its own
// part) against both on part 0 of one thread: the same bits for quiet,
// loud, full-scale and broken blocks of every limiter size, also when
// column 1 fails; parts sharing their transform work stay on the caller.
// The chain clips' parts, which hold only the frame limit's areas, give the
// bits of a clip whose parts hold every area; their blocks make no page
// resident that the constructor left free, and most of the parts stay free.
TEST(ChainClipColumns, ChannelsOnTheGridGiveTheOnePartBits) {
    ASSERT_TRUE(init_fft());
    enum Signal { kSilence, kLoudTone, kNoise, kFullScale, kNoiseWithNan };
    struct Case {
        Signal signal;
        int order;
        bool singlePass;
        int throwing;
    };
    const Case cases[] = {{kSilence, 12, false, -1},     {kLoudTone, 12, false, -1},
                          {kLoudTone, 11, true, -1},     {kNoise, 10, false, -1},
                          {kFullScale, 12, true, -1},    {kNoise, 12, false, 1},
                          {kNoiseWithNan, 11, false, -1}};
    ClipSettings settings;
    OwnedStageContext shared{false};
    std::array<std::unique_ptr<OwnedStageContext>, Clip::kParts> owned;
    // The entries of sharedContexts are one and the same context, those of ownContexts are all
    // different. When a row is given, that decides whether the two channels go to the grid.
    StageContext sharedContexts[Clip::kParts], ownContexts[Clip::kParts];
    for (int c = 0; c < Clip::kParts; ++c) {
        owned[static_cast<size_t>(c)] = std::make_unique<OwnedStageContext>(false);
        ownContexts[c] = owned[static_cast<size_t>(c)]->context();
        sharedContexts[c] = shared.context();
    }
    AlignedArray<float> scratch, reference, expected, target;
    for (AlignedArray<float>* a : {&scratch, &reference, &expected, &target})
        a->allocate(static_cast<size_t>(Clip::kParts) * kPlaneStride);
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 12000.0);
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.signal << " " << k.order << " " << k.singlePass);
        const int N = 1 << k.order;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kPlaneStride; ++i) {
                const size_t at = static_cast<size_t>(c) * kPlaneStride + i;
                const double tone = std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0 + c);
                double x = 0.0, r = 0.0;
                switch (k.signal) {
                    case kSilence:
                        break;
                    case kLoudTone:
                        r = 4000.0 * tone;
                        x = 4.0 * r;
                        break;
                    case kNoise:
                    case kNoiseWithNan:
                        r = noise(rng);
                        x = 2.0 * noise(rng);
                        break;
                    case kFullScale:
                        r = 32767.0 * tone;
                        x = tone < 0.0 ? -32768.0 : 32767.0;
                        break;
                }
                reference[at] = static_cast<float>(r);
                expected[at] = target[at] = static_cast<float>(x);
            }
        // A single NaN in channel 1, put into both buffers so that the runs get the same input;
        // the reference stays finite. It has to be in place before everyArea is copied from
        // expected.
        if (k.signal == kNoiseWithNan) expected[kPlaneStride + 300] = target[kPlaneStride + 300] = NAN;
        BlockDesc d;
        d.exponent = k.order;
        d.length = N;
        d.rate = 48000.0f;
        // Copied before the one-part run, which writes its result over expected.
        std::vector<float> everyArea(expected.data(), expected.data() + 2 * kPlaneStride);
        const auto full = std::make_unique<Clip>(&settings, Clip::kWorkerJob, 2, 0);
        full->process(sharedContexts, nullptr, d, scratch.data(), everyArea.data(), reference.data(),
                      k.singlePass, k.singlePass ? 1.0f : 1.125f, k.singlePass ? 1.0f : 1.25f);
        auto one = std::make_unique<Clip>(&settings, Clip::kChainJob);
        // Taken right after construction, so that it counts what the constructor itself touched.
        // The first write to a page makes it resident, so a block that strays into an unused area
        // would raise the later count.
        const size_t oneMade = residentPartPages(*one);
        one->process(sharedContexts, nullptr, d, scratch.data(), expected.data(), reference.data(),
                     k.singlePass, k.singlePass ? 1.0f : 1.125f, k.singlePass ? 1.0f : 1.25f);
        auto split = std::make_unique<Clip>(&settings, Clip::kChainJob);
        const size_t splitMade = residentPartPages(*split);
        GridRow row;
        row.clip = split.get();
        row.throwingColumn = k.throwing;
        split->process(ownContexts, nullptr, d, scratch.data(), target.data(), reference.data(), k.singlePass,
                       k.singlePass ? 1.0f : 1.125f, k.singlePass ? 1.0f : 1.25f, &row);
        // Two also when column 1 throws: the job counts itself before failing, and the second
        // attempt on the caller does not pass through runGridJob.
        EXPECT_EQ(row.jobs.load(), 2);
        for (int c = 0; c < 2; ++c) {
            ASSERT_EQ(std::memcmp(expected.data() + c * kPlaneStride, target.data() + c * kPlaneStride,
                                  sizeof(float) * N),
                      0)
                << "channel " << c;
            ASSERT_EQ(std::memcmp(expected.data() + c * kPlaneStride, everyArea.data() + c * kPlaneStride,
                                  sizeof(float) * N),
                      0)
                << "channel " << c;
        }
        EXPECT_EQ(residentPartPages(*one), oneMade);
        EXPECT_EQ(residentPartPages(*split), splitMade);
        // Of two parts' pages (about 1.7 MB each) at most a quarter.
        EXPECT_LE(splitMade * static_cast<size_t>(::sysconf(_SC_PAGESIZE)), sizeof(Clip1Ch) / 2);
        // Every value is finite, and the loud tone comes out near the
        // reference's level (single bin of a double DFT over the inner part).
        std::complex<double> out{}, ref{};
        for (int i = 0; i < N; ++i) {
            ASSERT_TRUE(std::isfinite(target[i])) << i;
            // Leaves out an eighth at each end, after the finite check has seen the sample. For N
            // = 4096 that keeps 512 to 3583, which is 3072 samples or exactly 64 periods of 1 kHz
            // at 48 kHz, so no cut period disturbs the single bin.
            if (i < N / 8 || i >= N - N / 8) continue;
            const std::complex<double> turn = std::polar(1.0, -2.0 * std::numbers::pi * 1000.0 * i / 48000.0);
            out += static_cast<double>(target[i]) * turn;
            ref += static_cast<double>(reference[i]) * turn;
        }
        if (k.signal == kLoudTone) {
            // The loud tone went in at four times the reference, about 12 dB above it, so staying
            // under these bounds takes at least 10 dB of reduction.
            const double db = 20.0 * std::log10(std::abs(out) / std::abs(ref));
            EXPECT_GT(db, -0.5);
            EXPECT_LT(db, k.singlePass ? 0.5 : 2.0);
        }
        if (k.signal == kSilence) {
            EXPECT_EQ(std::abs(out), 0.0);
        }
    }
    // Parts sharing their transform work: both channels on the caller.
    auto together = std::make_unique<Clip>(&settings, Clip::kChainJob);
    GridRow row;
    row.clip = together.get();
    BlockDesc d;
    d.exponent = 12;
    d.length = 4096;
    d.rate = 48000.0f;
    together->process(sharedContexts, nullptr, d, scratch.data(), target.data(), reference.data(), false,
                      1.125f, 1.25f, &row);
    // A row is passed, yet no job may reach it. The call works on what the last case left in
    // target, which does not matter because only the job count is checked.
    EXPECT_EQ(row.jobs.load(), 0);
}

}  // namespace
}  // namespace brevant

namespace brevant {
namespace {

// The clipper's readings from its signals: per channel the lowest ratio of
// a block's output peak to its input peak, which for a tone above the clip
// level is the level (full scale) over the tone's peak; with the bass
// protection the deep bass's gain comes to its level (0.71 of full scale)
// over the peak.  The right channel's quiet 1 kHz tone is left alone.
TEST_F(ClipDriver, ReadingsFollowHowFarTheClipBringsThePeaksDown) {
    struct Case {
        double hz, amplitude;
        bool bassProtection;
        float clip, deepBass;  // expected gains; -1: only bounds below
    };
    // 32768 / 60000 is 0.546 or -5.3 dB, and 32768 / 120000 is 0.273 or -11.3 dB. With the
    // protection, the loud deep bass is expected at 0.71 * 0.273 = 0.194, about -14.3 dB.
    const Case cases[] = {
        {1000.0, 3000.0, false, 1.0f, 1.0f},
        {1000.0, 60000.0, false, 32768.0f / 60000.0f, 1.0f},
        {1000.0, 120000.0, false, 32768.0f / 120000.0f, 1.0f},
        {50.0, 3000.0, true, -1.0f, -1.0f},
        {50.0, 120000.0, true, -1.0f, 0.71f * 32768.0f / 120000.0f},
    };
    const auto dB = [](float g) { return 20.0f * std::log10(g); };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.hz << " Hz, " << c.amplitude);
        settings.init();
        settings.advancedBassProtection = c.bassProtection;
        auto clip = makeClip(false);
        float lowest = 1.0f;
        for (int k = 0; k < 3; ++k) {
            for (size_t i = 0; i < 4096; ++i) {
                // Time runs on over the blocks, block 1 starting at sample 4096, so the tone has
                // no phase jump from one block to the next.
                const double t = static_cast<double>(4096 * k + static_cast<int>(i)) / 48000.0;
                input[i] = static_cast<float>(c.amplitude * std::sin(2.0 * M_PI * c.hz * t));
                input[Clip::kColumn + i] = static_cast<float>(1000.0 * std::sin(2.0 * M_PI * 1000.0 * t));
            }
            const float inPeak = *std::max_element(input.data(), input.data() + 4096);
            reset_ss(pool);
            clip->processMulticore1ch(contexts, nullptr, desc, scratch.data(), input.data(), input.data(),
                                      output.data(), false, 2, false, nullptr, false);
            float outPeak = 0.0f;
            for (size_t i = 0; i < 4096; ++i) outPeak = std::max(outPeak, std::fabs(output[i]));
            // Follows the reading's own rule: the lowest ratio so far, capped at 1, so a block
            // whose output peak exceeds its input peak does not count as gain.
            lowest = std::min({lowest, 1.0f, outPeak / inPeak});
        }
        // takeReading hands the value out and sets it back to 1, so it is kept in a variable for
        // the checks that follow.
        const float left = Clip::takeReading(clip->clipReading[0]);
        EXPECT_NEAR(left, lowest, 1e-3f);
        // The clip leaves a quiet tone within 0.2 dB, a loud one within 1 dB of the level.
        if (c.clip >= 1.0f) {
            EXPECT_GT(dB(left), -0.2f);
        } else if (c.clip > 0.0f) {
            EXPECT_NEAR(dB(left), dB(c.clip), 1.0f);
        }
        EXPECT_GT(dB(Clip::takeReading(clip->clipReading[1])), -0.2f);
        const float deep = Clip::takeReading(clip->deepBassReading[0]);
        const float bass = Clip::takeReading(clip->bassReading[0]);
        // Without the protection both bass readings are exactly 1, not just near it. With it, a
        // quiet 50 Hz tone has to stay above 0.9 (about -0.9 dB), while a loud one comes down to
        // the level in the table.
        if (!c.bassProtection) {
            EXPECT_EQ(deep, 1.0f);
            EXPECT_EQ(bass, 1.0f);
        } else if (c.deepBass > 0.0f) {
            EXPECT_NEAR(dB(deep), dB(c.deepBass), 1.0f);
            EXPECT_LT(bass, 0.5f);
        } else {
            EXPECT_GT(deep, 0.9f);
            EXPECT_GT(bass, 0.9f);
        }
        // Channel 1 carries only the 1 kHz tone, so its bass readings stay at exactly 1 even with
        // the protection on.
        EXPECT_EQ(Clip::takeReading(clip->deepBassReading[1]), 1.0f);
        EXPECT_EQ(Clip::takeReading(clip->bassReading[1]), 1.0f);
        // Taken: back to no reduction.
        EXPECT_EQ(Clip::takeReading(clip->clipReading[0]), 1.0f);
    }
}

}  // namespace
}  // namespace brevant
