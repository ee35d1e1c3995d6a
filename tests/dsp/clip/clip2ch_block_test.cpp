// The worker clip's composite pass: a hot stereo programme through the
// channel parts and the two-channel block, whole and split, on one thread
// and on the grid.  The composite is rebuilt in the test from the output
// pair by 16x upsampling with FFTW's double transforms, encoded with the
// block's own subcarrier table, and compared with the block's clip level.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/clip/clip.h"
#include "dsp/mpx/mpx.h"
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

// Drives a stereo clipper over blocks of 4096 samples and measures the encoded composite of its
// output against the clip level. CompositeRig owns what a block needs: settings, the sample pool,
// descriptors at the base and the fourfold rate, stage contexts, buffers and the subcarrier
// tables. A test adjusts the rig, makes a clip from it and calls runBlock, often twice, because
// the clip object is kept from one block to the next while the rig's output is overwritten.
// GridRow stands in where the channel jobs are to run on grid threads; with null columns the
// caller does the work alone. Comparisons between two ways of running are made on bytes, not
// within a tolerance.
constexpr int kOrder = 12;
constexpr int kN = 1 << kOrder;
constexpr double kRate = 48000.0;
constexpr double kCarrierHz = 38000.0;

// One flag per thread, so the allocation counter's predicate is true just on a thread that has set
// it itself.
thread_local bool tCounted = false;
bool countedThread() {
    return tCounted;
}

// Row 0 of a worker grid running the rig's clip: jobs 40 and 41.
struct GridRow : ClipColumns, GridJobs {
    // The grid is declared last and so is built after clip and toggle, which its callbacks use.
    GridRow() : grid(1, *this) { grid.startRow(0); }
    // Stopped in the destructor body, while the members and the overrides that jobs call still
    // exist.
    ~GridRow() override { grid.stop(); }
    bool runGridJob(int code, int, int column) override {
        // Jobs are refused until a test has set clip.
        if (clip == nullptr) return false;
        if (code == Clip::kWorkerJob) {
            clip->processChannel(column);
            return true;
        }
        if (code == Clip2Ch::kJob) {
            clip->twoChannel.runCommand(column);
            return true;
        }
        return false;
    }
    void dispatch(int code, int columns, bool multicore) override {
        // toggle lives in the row because the grid is handed the same variable at each dispatch.
        grid.dispatch(0, code, columns, multicore, toggle);
    }
    // Column 0 is never reported as crashed; for higher columns the grid's cell is asked.
    bool crashed(int column) const override { return column > 0 && grid.cellCrashed(0, column); }
    Clip* clip = nullptr;
    uint8_t toggle = 0;
    WorkerGrid grid;
};

// Pink noise (the economy three-pole filter of white noise), in double.
std::vector<double> pink(uint32_t seed, int n) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    double b0 = 0, b1 = 0, b2 = 0;
    std::vector<double> x(static_cast<size_t>(n));
    for (double& v : x) {
        const double w = white(rng);
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        v = b0 + b1 + b2 + w * 0.1848;
    }
    // Scaled to an RMS of 1, so that the caller's factor alone sets the loudness.
    double rms = 0;
    for (double v : x) rms += v * v;
    rms = std::sqrt(rms / n);
    for (double& v : x) v /= rms;
    return x;
}

// The signal upsampled by `factor` through the half spectrum (double).
std::vector<double> upsample(const float* x, int n, int factor) {
    std::vector<double> in(x, x + n);
    std::vector<fftw_complex> bins(static_cast<size_t>(n) * factor / 2 + 1);
    // FFTW_ESTIMATE plans without touching the arrays, so the input may be filled before the plan
    // is made.
    fftw_plan f = fftw_plan_dft_r2c_1d(n, in.data(), bins.data(), FFTW_ESTIMATE);
    fftw_execute(f);
    fftw_destroy_plan(f);
    // The new upper bins must be zero for the inverse. The input's Nyquist bin, n / 2, is dropped
    // as well.
    for (size_t k = n / 2; k < bins.size(); ++k) bins[k][0] = bins[k][1] = 0.0;
    std::vector<double> out(static_cast<size_t>(n) * factor);
    fftw_plan b = fftw_plan_dft_c2r_1d(n * factor, bins.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(b);
    fftw_destroy_plan(b);
    // FFTW does not normalise. Dividing by n, not by n * factor, keeps the amplitude: a sine of
    // amplitude A has A * n / 2 in its bin, and the inverse returns A * n.
    for (double& v : out) v /= n;
    return out;
}

struct CompositeRig {
    CompositeRig() {
        EXPECT_TRUE(init_fft());
        settings.init();
        settings.efficiencyMode = true;
        settings.efficiencyStrictness = 8;
        settings.advancedBassProtection = false;
        settings.compositeAlsoLows = true;
        pool = SampleSetPool::create();
        // Both descriptors draw from the one pool, which runBlock resets before each block.
        desc.pool = quad.pool = pool;
        desc.set(kOrder, kN, kN / 2, 1.0f, static_cast<float>(kRate), false);
        // The same block at four times the rate: order 14, 16384 samples at 192 kHz.
        quad.set(kOrder + 2, 4 * kN, 2 * kN, 1.0f, static_cast<float>(4 * kRate), false);
        for (auto& o : owned) o = std::make_unique<OwnedStageContext>(false);
        for (int c = 0; c < Clip::kParts; ++c) contexts[c] = owned[static_cast<size_t>(c)]->context();
        scratch.allocate(static_cast<size_t>(Clip::kParts) * Clip::kColumn);
        input.allocate(static_cast<size_t>(Clip::kParts) * Clip::kColumn);
        output.allocate(static_cast<size_t>(Clip::kParts) * Clip::kColumn);
        mpx = std::make_unique<Mpx>();
        mpx->setFftOrder(kOrder + 2);
        mpx->sampleRate = static_cast<float>(4 * kRate);
        mpx->quadDesc = &quad;
        for (int i = 0; i < 4 * kN; ++i) {
            // The phase is 0 at the first sample, and compositeOverLevel starts its own carrier
            // there too. 16384 samples hold about 3242.67 carrier cycles, so the whole table does
            // not close on itself.
            const double a = 2 * std::numbers::pi * kCarrierHz * i / (4 * kRate);
            mpx->subWhole[i] = mpx->subSplit[i] = static_cast<float>(std::sin(a));
            mpx->quadWhole[i] = mpx->quadSplit[i] = static_cast<float>(std::cos(a));
            mpx->auxWhole[i] = mpx->auxSplit[i] = 0.0f;
        }
        // The split tables: each half's ends blended with the other half's
        // (over 128 4x samples, from sample 32), so that both halves run on
        // as periods of their own.
        const int n = 4 * kN, h = n / 2;
        for (int j = 0; j < 128; ++j) {
            // The share of the other half is 1 up to j = 32, 0.5 at j = 80 and almost 0 at j =
            // 127.
            const double t = 0.5 + 0.5 * std::cos(std::numbers::pi * std::clamp((j - 32) / 96.0, 0.0, 1.0));
            for (auto [whole, split] :
                 {std::pair{mpx->subWhole, mpx->subSplit}, std::pair{mpx->quadWhole, mpx->quadSplit}}) {
                // At t = 1 the first half begins with the samples that follow its own end, whole[h
                // + j], so its last sample h - 1 runs on smoothly into its first.
                split[j] = static_cast<float>(whole[j] * (1 - t) + whole[h + j] * t);
                // The mirror case: the second half ends with the samples just before its start, so
                // sample n - 1 runs on into sample h.
                split[n - 1 - j] = static_cast<float>(whole[n - 1 - j] * (1 - t) + whole[h - 1 - j] * t);
            }
        }
        loadPink(4.0);
    }
    // The pool is held by a raw pointer, so it has to be released here.
    ~CompositeRig() { SampleSetPool::destroy(pool); }
    // Independent pink channels at `gain` times full scale RMS.
    void loadPink(double gain) {
        // Fixed seeds 17 and 18 give two different channels that are the same in each run. With
        // unit RMS noise and the division by 4, a gain of 4.0 comes to 32768 RMS.
        for (int c = 0; c < 2; ++c) {
            const std::vector<double> x = pink(17 + c, kN);
            for (int i = 0; i < kN; ++i)
                input[c * Clip::kColumn + i] = static_cast<float>(gain * 32768.0 * x[i] / 4);
        }
    }
    std::unique_ptr<Clip> makeClip(bool multicore) {
        auto clip = std::make_unique<Clip>(&settings, Clip::kWorkerJob);
        clip->multicore = multicore;
        return clip;
    }
    // Runs one block from input to output. The clip's own state carries over between calls, so
    // repeated calls act as successive blocks of the same programme.
    void runBlock(Clip& clip, ClipColumns* columns, bool composite, int channels = 2) {
        reset_ss(pool);
        // The multiplex object is shared by the clips of a rig, so its correction is cleared lest
        // a block start with values left by another.
        std::fill(mpx->correction, mpx->correction + 4 * kN, 0.0f);
        clip.processMulticore1ch(contexts, columns, desc, scratch.data(), input.data(), input.data(),
                                 output.data(), true, channels, composite, mpx.get(), false);
    }
    // Peak of the composite of channels (a, b) over the clip level, in dB
    // over 100 %, where the level is at least half its peak.
    double compositeOverLevel(const float* a, const float* b) const {
        constexpr int F = 16;
        const std::vector<double> l = upsample(a, kN, F);
        const std::vector<double> r = upsample(b, kN, F);
        const float* level = windows.plain(0);
        double peak = 0;
        for (int n = 0; n < F * kN; ++n) {
            // The level is held for the 16 upsampled points of each sample.
            const double v = level[n / F];
            // Near the block's ends the level is small, and dividing by it would let the fades
            // decide the peak.
            if (v < 0.5) continue;
            const double S = std::sin(2 * std::numbers::pi * kCarrierHz * n / (F * kRate));
            // At S = 1 the sum is 2 l and at S = -1 it is 2 r, so one channel at 32768 under a
            // level of 1 gives exactly 1, or 0 dB.
            const double q = std::abs((l[n] + r[n]) + (l[n] - r[n]) * S) / (65536.0 * v);
            peak = testing::worse_of(peak, q);
        }

        return 20 * std::log10(peak);
    }
    double outputOverLevel() const {
        return compositeOverLevel(output.data(), output.data() + Clip::kColumn);
    }

    ClipSettings settings;
    SampleSetPool* pool = nullptr;
    // Declared before the descriptors that point to them, so the windows are built first and
    // destroyed last.
    BlockWindows windows{true, 1, false};
    BlockWindows quadWindows{true, 4, false};
    BlockDesc desc{&windows, nullptr};
    BlockDesc quad{&quadWindows, nullptr};
    // These own the contexts from which the array below is filled, and must live as long as it is
    // used.
    std::array<std::unique_ptr<OwnedStageContext>, Clip::kParts> owned;
    StageContext contexts[Clip::kParts];
    AlignedArray<float> scratch, input, output;
    std::unique_ptr<Mpx> mpx;
};

// One way of running the hot programme; multicore picks the split form, and alsoLows is passed on
// to compositeAlsoLows.
struct HotCase {
    bool multicore;
    bool alsoLows;
    bool bassProtection = false;
    bool cycles = false;  // three highs-gap cycles instead of pre-passes
};

class HotProgramme : public ::testing::TestWithParam<HotCase> {};

TEST_P(HotProgramme, CompositeLandsAtItsLimit) {
    CompositeRig rig;
    rig.settings.compositeAlsoLows = GetParam().alsoLows;
    rig.settings.advancedBassProtection = GetParam().bassProtection;
    if (GetParam().cycles) {
        rig.settings.newHighsGapProtection = 0;
        rig.settings.highsGapAlways = rig.settings.highsGapAlwaysHq = true;
    }
    const double before = rig.compositeOverLevel(rig.input.data(), rig.input.data() + Clip::kColumn);
    // The input must exceed the level by 9 dB, about 2.8 times, or the limits below would prove
    // little.
    ASSERT_GT(before, 9.0);
    auto clip = rig.makeClip(GetParam().multicore);
    clip->highQuality = 1;
    // The second block is the one measured, so the clip already has a block behind it.
    for (int k = 0; k < 2; ++k) rig.runBlock(*clip, nullptr, true);
    EXPECT_EQ(clip->clip2ChRan, 1);
    EXPECT_EQ(clip->partsUsed, 2);
    const double after = rig.outputOverLevel();
    RecordProperty("composite_peak_db", std::to_string(after));
    // 0.5 dB is about 1.06 times the level. The lower bound of -3 dB, about 0.71 times, catches a
    // clip that meets the limit merely by turning the programme down.
    EXPECT_LT(after, 0.5);
    EXPECT_GT(after, -3.0);
}

INSTANTIATE_TEST_SUITE_P(Modes, HotProgramme,
                         ::testing::Values(HotCase{false, true}, HotCase{true, true}, HotCase{false, false},
                                           HotCase{true, false}, HotCase{false, true, true},
                                           HotCase{true, false, true}, HotCase{false, true, false, true},
                                           HotCase{true, false, true, true}),
                         [](const auto& info) {
                             // The joined parts must form a distinct alphanumeric name for each
                             // case, as googletest requires: the last one is
                             // SplitChannelFirstBassProtectionCycles.
                             return std::string(info.param.multicore ? "Split" : "Whole") +
                                    (info.param.alsoLows ? "AlsoLows" : "ChannelFirst") +
                                    (info.param.bassProtection ? "BassProtection" : "") +
                                    (info.param.cycles ? "Cycles" : "");
                         });

// Passes per block: the pre-passes of the new highs-gap protection, or one
// to three cycles of two short series (3, 3 and 1 passes in the third of
// three), then the final series of strictness 8 + 2 passes.
TEST(CompositePass, HighsGapCyclesAndPrePasses) {
    struct Case {
        int protection;
        bool always, alwaysHq, highQuality;
        int64_t passes;
    };
    // Cycles one and two cost 3 + 3 passes each and the third 1 + 1, hence 6, 12 and 14; with the
    // final 10 the last case expects 24.
    const Case cases[] = {
        {3, false, false, false, 2 + 10},  // two pre-passes
        {0, false, false, false, 10},      // neither
        {0, true, false, false, 6 + 10},   // one cycle
        {0, true, true, false, 12 + 10},   // two cycles
        {0, true, true, true, 14 + 10},    // three cycles
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.protection << c.always << c.alwaysHq << c.highQuality);
        CompositeRig rig;
        rig.settings.newHighsGapProtection = c.protection;
        rig.settings.highsGapAlways = c.always;
        rig.settings.highsGapAlwaysHq = c.alwaysHq;
        auto clip = rig.makeClip(false);
        clip->highQuality = c.highQuality;
        rig.runBlock(*clip, nullptr, true);
        // The clip is new and has run one block, so the sum of the counters is that block's count;
        // how it divides among them is not checked.
        const int64_t* runs = clip->twoChannel.passRuns;
        EXPECT_EQ(runs[0] + runs[1] + runs[2], c.passes);
        for (float w : clip->twoChannel.highsGapWeights) {
            EXPECT_GE(w, 0.0f);
            EXPECT_LE(w, 1.0f);
        }
    }
}

TEST(CompositePass, GridThreadsGiveTheCallerAloneBits) {
    CompositeRig rig;
    auto alone = rig.makeClip(true);
    for (int k = 0; k < 2; ++k) rig.runBlock(*alone, nullptr, true);
    // Copied out, because the threaded clip writes to the same output buffer.
    const std::vector<float> reference(rig.output.data(), rig.output.data() + 2 * Clip::kColumn);
    GridRow row;
    auto threaded = rig.makeClip(true);
    // Must be set before the first block, since the row refuses jobs without a clip.
    row.clip = threaded.get();
    for (int k = 0; k < 2; ++k) rig.runBlock(*threaded, &row, true);
    for (int c = 0; c < 2; ++c)
        ASSERT_EQ(std::memcmp(reference.data() + c * Clip::kColumn, rig.output.data() + c * Clip::kColumn,
                              sizeof(float) * kN),
                  0)
            << c;
    // Channel 1's analysis on the worker leaves the caller's values.
    EXPECT_EQ(alone->parts[1].outputReference, threaded->parts[1].outputReference);
    EXPECT_EQ(alone->parts[1].passCount, threaded->parts[1].passCount);
}

TEST(CompositePass, OneChannelUsesTwoPartsAndWritesChannelZero) {
    CompositeRig rig;
    // The reference: the pair of channel 0 twice.
    std::copy(rig.input.data(), rig.input.data() + kN, rig.input.data() + Clip::kColumn);
    auto pair = rig.makeClip(false);
    for (int k = 0; k < 2; ++k) rig.runBlock(*pair, nullptr, true, 2);
    const std::vector<float> reference(rig.output.data(), rig.output.data() + kN);
    // Channel 1 is silenced in the input and marked with 7 in the output, so that reading the one
    // or writing the other shows up below.
    std::fill(rig.input.data() + Clip::kColumn, rig.input.data() + 2 * Clip::kColumn, 0.0f);
    std::fill(rig.output.data(), rig.output.data() + 2 * Clip::kColumn, 7.0f);
    auto clip = rig.makeClip(false);
    for (int k = 0; k < 2; ++k) rig.runBlock(*clip, nullptr, true, 1);
    EXPECT_EQ(clip->partsUsed, 2);
    EXPECT_EQ(clip->clip2ChRan, 1);
    for (int i = 0; i < kN; ++i) ASSERT_EQ(rig.output[Clip::kColumn + i], 7.0f) << i;
    EXPECT_EQ(std::memcmp(reference.data(), rig.output.data(), sizeof(float) * kN), 0);
}

TEST(CompositePass, RanFlagOnlyWhenThePassRan) {
    struct Case {
        bool composite, withMpx, monitor, pair;
        uint8_t ran;
    };
    const Case cases[] = {
        {false, true, false, true, 0},  // a plain pass
        {true, false, false, true, 0},  // no multiplex for the block
        {true, true, true, true, 0},    // the channel part's monitor output ends the block
        {true, true, false, false, 0},  // a clip made without the pair's buffers: the plain pass
        {true, true, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.composite << c.withMpx << c.monitor << c.pair);
        CompositeRig rig;
        // The rig turns this on by default; here the pass is to depend on the four conditions of
        // the case alone.
        rig.settings.compositeAlsoLows = false;
        rig.settings.preLimiterEnabled = c.monitor;
        rig.settings.preLimiterMonitor = c.monitor;
        auto clip =
            c.pair ? rig.makeClip(false) : std::make_unique<Clip>(&rig.settings, Clip::kWorkerJob, 0, 0);
        clip->multicore = 0;
        EXPECT_EQ(clip->twoChannel.hasBuffers(), c.pair);
        reset_ss(rig.pool);
        // Called directly because runBlock always passes the rig's multiplex, while one case needs
        // null.
        clip->processMulticore1ch(rig.contexts, nullptr, rig.desc, rig.scratch.data(), rig.input.data(),
                                  rig.input.data(), rig.output.data(), true, 2, c.composite,
                                  c.withMpx ? rig.mpx.get() : nullptr, false);
        EXPECT_EQ(clip->clip2ChRan, c.ran);
    }
}

// A clip whose pair is made while it runs plain blocks, then asked for the
// composite, gives the bytes of a clip made with its pair from the start,
// block by block; a block asked for the composite before the pair is made
// runs the plain pass.
TEST(CompositePass, APairMadeLateRunsAsOneMadeAtTheStart) {
    CompositeRig rig;
    rig.settings.compositeAlsoLows = false;
    auto atStart = rig.makeClip(false);
    auto late = std::make_unique<Clip>(&rig.settings, Clip::kWorkerJob, 0, 0);
    late->multicore = 0;
    ASSERT_FALSE(late->twoChannel.hasBuffers());
    // Blocks 0 and 1 run without the pair; blocks 2 to 4 run with it.
    constexpr int kBlocks = 5, kPairAt = 2;
    for (int k = 0; k < kBlocks; ++k) {
        SCOPED_TRACE(k);
        // Gains are 2, 2, 6, 7 and 8, so successive blocks differ and a clip that carried over the
        // wrong state would give other bytes.
        rig.loadPink(k < kPairAt ? 2.0 : 4.0 + k);
        if (k == kPairAt) late->makePair();
        // True from block 1, one block before the pair exists. The reference clip is asked for the
        // composite only from block 2, so at block 1 both should give the plain pass.
        const bool composite = k >= kPairAt - 1;
        rig.runBlock(*atStart, nullptr, composite && k >= kPairAt);
        std::vector<float> expected(rig.output.data(), rig.output.data() + 2 * Clip::kColumn);
        // Overwrites the reference clip's result, which could otherwise pass for the late clip's
        // output if that wrote nothing.
        std::fill(rig.output.data(), rig.output.data() + 2 * Clip::kColumn, 7.0f);
        rig.runBlock(*late, nullptr, composite);
        EXPECT_EQ(late->clip2ChRan, k >= kPairAt ? 1 : 0);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(std::memcmp(expected.data() + c * Clip::kColumn, rig.output.data() + c * Clip::kColumn,
                                  sizeof(float) * kN),
                      0)
                << c;
    }
    EXPECT_TRUE(late->twoChannel.hasBuffers());
}

TEST(CompositePass, PreLimiterMonitorEndsTheBlockWithThePreLimitedPair) {
    CompositeRig rig;
    rig.settings.preLimiterEnabled = true;
    rig.settings.preLimiterMonitor = true;
    rig.settings.preLimiterLevel = 0.5f;
    rig.loadPink(1.0);
    auto clip = rig.makeClip(false);
    rig.runBlock(*clip, nullptr, true);
    const int64_t runs =
        clip->twoChannel.passRuns[0] + clip->twoChannel.passRuns[1] + clip->twoChannel.passRuns[2];
    EXPECT_EQ(runs, 0);  // neither cycles nor the final series ran
    double in = 0, out = 0, diff = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kN; ++i) {
            // Energies are summed over both channels, together with the energy of the difference.
            const double x = rig.input[c * Clip::kColumn + i], y = rig.output[c * Clip::kColumn + i];
            in += x * x;
            out += y * y;
            diff += (x - y) * (x - y);
        }
    // Held near half scale: quieter than the programme, not silent.
    EXPECT_LT(out, in);
    // A tenth of the energy is 10 dB down.
    EXPECT_GT(out, 0.1 * in);
    // Rules out a block that was merely copied through.
    EXPECT_GT(diff, 1e-4 * in);
}

TEST(CompositePass, BlocksAllocateNothing) {
    CompositeRig rig;
    // With highQuality set below, these settings give the longest form, three highs-gap cycles.
    rig.settings.newHighsGapProtection = 0;
    rig.settings.highsGapAlways = true;
    rig.settings.highsGapAlwaysHq = true;
    rig.mpx->rfMeasure = 1;
    for (bool multicore : {false, true}) {
        auto clip = rig.makeClip(multicore);
        clip->highQuality = 1;
        // The first block runs uncounted, so one-time allocations are not held against the steady
        // state.
        rig.runBlock(*clip, nullptr, true);
        // Set around the counted block only. Columns are null, so the split form too runs on this
        // thread, where the flag is seen.
        tCounted = true;
        {
            testing::AllocationScope scope(countedThread);
            rig.runBlock(*clip, nullptr, true);
            EXPECT_EQ(scope.count(), 0) << multicore;
        }
        tCounted = false;
        EXPECT_EQ(clip->clip2ChRan, 1);
    }
}

}  // namespace
}  // namespace brevant
