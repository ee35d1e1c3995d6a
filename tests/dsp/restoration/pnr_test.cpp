/*
 * Checks a spectral noise remover at three depths: its sort and its per-bin gain as pure
 * functions, whole signals through an overlapping bench, and single blocks passed straight to
 * process. The settings record is shared between test and stage: a test raises collect, feeds
 * blocks, lowers it, and the next block hands the frames to a background thread. Results are taken
 * up inside process, so tests keep sending blocks while busy() holds and then send another. These
 * waits share a 60 second limit and end without an error of their own, so the expectations after
 * them report a stall.
 */
#include "dsp/restoration/pnr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "platform/fft/fft.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::StageBench;

constexpr float kRate = 48000.0f;
constexpr double kTwoPi = 6.283185307179586;

// The inputs are multiples of 0.5 from -2.5 to 2.5, so the longer arrays are full of ties. Both
// buffers have one extra element: v[n] holds 99, which no input can equal, so a write one past the
// end shows. It also gives length 0 a real pointer to pass.
TEST(SortFloatsAscending, MatchesAStableSortOnEveryLength) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coarse(-5, 5);  // many equal values
    for (int n : {0, 1, 2, 3, 7, 64, 1000, 2047, 2048}) {
        std::vector<float> v(static_cast<size_t>(n) + 1, 99.0f), scratch(static_cast<size_t>(n) + 1);
        for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<float>(coarse(rng)) * 0.5f;
        std::vector<float> expected(v.begin(), v.begin() + n);
        std::stable_sort(expected.begin(), expected.end());
        sortFloatsAscending(v.data(), scratch.data(), n);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), v.begin())) << n;
        EXPECT_EQ(v[static_cast<size_t>(n)], 99.0f) << "wrote past the end at " << n;
    }
}

// The rule in double precision, written from its description.
double referenceKept(double A, double minimum, double average, double sigma, double M, double J, double K,
                     double L) {
    // The same small bias is added back when the gain is multiplied out in the test below, so gain
    // and reference refer to the same magnitude, and a bin of zero still has a non-zero divisor.
    A += 1e-7;
    const double s = K * sigma;
    const double e = A - J * average;
    // t runs from -1 to 1 as the magnitude crosses a band of one scaled deviation on either side
    // of the scaled mean. The floor of 1 under the divisor keeps this defined when K or sigma is
    // zero.
    const double t = std::clamp(e / std::max(1.0, s), -1.0, 1.0);
    // The soft term is 2 L s at the bottom of the band, L s at its middle and zero at the top, so
    // above the band this is plain subtraction of the scaled mean.
    const double y1 = std::max(0.0, e + L * s * (1.0 - t));
    // This limit also stops amplification, which y1 alone would allow. With A = 1, mean 0, s = 4
    // and L = 1, t is 0.25 and y1 is 1 + 4 * 0.75 = 4, while y2 with M = 0 is 1, so 1 is kept.
    const double y2 = std::max(0.0, A - M * minimum);
    return std::min(y1, y2);
}

TEST(PnrRule, KeepsWhatTheDoublePrecisionRuleKeeps) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> mag(0.0, 400.0), stat(0.0, 100.0), fac(0.0, 3.0), st(0.0, 1.0);
    for (int i = 0; i < 20000; ++i) {
        // Magnitudes reach 400 and the scaled mean can reach 300, so the draws fall below, inside
        // and above the soft band, and either of the two limits can be the smaller one.
        const double A = mag(rng), mn = stat(rng), av = stat(rng), sg = stat(rng) / 4;
        const double M = fac(rng), J = fac(rng), K = fac(rng), L = st(rng);
        const float g = Pnr::binGain(static_cast<float>(A), static_cast<float>(mn), static_cast<float>(av),
                                     static_cast<float>(sg), static_cast<float>(M), static_cast<float>(J),
                                     static_cast<float>(K), static_cast<float>(L));
        const double kept = referenceKept(A, mn, av, sg, M, J, K, L);
        EXPECT_LE(g, 1.0f);
        // The tolerance is absolute for magnitudes below 1 and relative above, since the gain is
        // computed in single precision: at A = 400 the kept magnitudes may differ by 0.04.
        EXPECT_NEAR(g * (A + 1e-7), kept, 1e-4 * std::max(1.0, A))
            << A << " " << mn << " " << av << " " << sg;
    }
}

TEST(PnrRule, WorkedCases) {
    struct Case {
        float magnitude, kept;
    };
    // M = 0, L = 0.25, K sigma = 4, J mean = 10.
    for (const Case c : {Case{14.0f, 4.0f}, Case{10.0f, 1.0f}, Case{6.0f, 0.0f}}) {
        // At 14, e = 4 and t = 1, so 4 stays. At 10, e = 0 and t = 0, so 0.25 * 4 * 1 = 1 stays.
        // At 6, e = -4 and t = -1, so -4 + 0.25 * 4 * 2 = -2 is raised to 0. With M = 0 the other
        // limit is the magnitude itself and does not bind.
        const float g = Pnr::binGain(c.magnitude, 0.0f, 10.0f, 4.0f, 0.0f, 1.0f, 1.0f, 0.25f);
        EXPECT_NEAR(g * c.magnitude, c.kept, 1e-4f) << c.magnitude;
    }
    // Never amplified, a tiny bin included.
    EXPECT_LE(Pnr::binGain(1e-5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f, 1.0f), 1.0f);
}

// The stage on a bench at 48 kHz, N = 4,096, with its own settings record.
struct Remover {
    // Must stay declared before pnr: members are initialised in this order and destroyed in
    // reverse, so the record exists when its address is passed on and outlives the stage that
    // points to it.
    PnrSettings record;
    std::unique_ptr<Pnr> pnr = std::make_unique<Pnr>(&record, false);
    std::vector<float> scratch = std::vector<float>(8 * kPlaneStride);
    StageBench bench{12, 2048, kRate, 2};

    // The returned callable captures this, so it may be used only while the Remover lives. It sets
    // the settings pointer again before every block.
    StageBench::Stage stage() {
        return [this](StageContext& ctx, BlockDesc& desc, float* planes, int channels) {
            pnr->settings = &record;
            pnr->process(ctx, desc, scratch.data(), planes, channels, false);
        };
    }
    // The input holds two channels one after the other, not interleaved, so half its size is the
    // frame count. The output has the same layout.
    std::vector<float> run(const std::vector<float>& in) {
        std::vector<float> out(in.size());
        bench.run(in.data(), out.data(), static_cast<int>(in.size() / 2), stage());
        return out;
    }
    // Blocks of silence until the background thread's work is switched in;
    // bounded by what a stalled thread would cost.
    bool settle() {
        const std::vector<float> quiet(2 * 4096, 0.0f);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
            run(quiet);
            if (!pnr->busy()) {
                // The thread may have finished after the last block of the previous run. One more
                // run gives process a block in which to take the result up before the caller
                // relies on it.
                run(quiet);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    // Learns a profile from two-channel noise of at least 8,192 floats in total. It returns void
    // because the ASSERT macros need that; a failed one leaves this function only, and the calling
    // test goes on.
    void learn(const std::vector<float>& noise) {
        // The first block asks for the frame store; collection starts over
        // once it is there.
        record.collect = true;
        // These are the first 8,192 floats of channel 0's plane, passed as two planes of 4,096.
        // That is enough here, since the frames of this run are dropped again below.
        run(std::vector<float>(noise.begin(), noise.begin() + 2 * 4096));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Waits without sending blocks, so nothing more is collected in the meantime.
        while (pnr->busy() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Has to be set before the full run: its first block then discards what the short run
        // stored, and the profile rests on the whole noise alone.
        record.restartRequest[0] = 1;
        run(noise);
        // Cleared before settle, whose silent blocks would otherwise be collected as noise and
        // pull the learnt levels down.
        record.collect = false;
        ASSERT_TRUE(settle());
        ASSERT_TRUE(record.profileReady);
    }
};

// The amplitude is the standard deviation. The same seed gives the same samples, so tests use
// different seeds for the noise they learn and the noise they process.
std::vector<float> whiteNoise(int frames, double amplitude, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, amplitude);
    std::vector<float> x(2 * static_cast<size_t>(frames));
    for (float& v : x) v = static_cast<float>(n(rng));
    return x;
}

// Sums squares over both channels for frames from up to, but not including, to. The frames
// argument is the plane length, which is needed to find channel 1.
double energy(const std::vector<float>& x, int frames, int from, int to) {
    double e = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = from; i < to; ++i) e += double(x[c * frames + i]) * x[c * frames + i];
    return e;
}

// Correlates with a cosine and a sine, so the phase does not matter. For a sine of amplitude a
// over n samples, im is about a n / 2 and re about 0, which gives back a. Noise averages out over
// a long range.
double toneAmplitude(const std::vector<float>& x, int frames, int c, double f, int from, int to) {
    double re = 0.0, im = 0.0;
    for (int i = from; i < to; ++i) {
        re += x[c * frames + i] * std::cos(kTwoPi * f * i / kRate);
        im += x[c * frames + i] * std::sin(kTwoPi * f * i / kRate);
    }
    return 2.0 * std::hypot(re, im) / (to - from);
}

// A 1 kHz tone of amplitude a added to both planes.
void addTone(std::vector<float>& x, int frames, double a) {
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            x[static_cast<size_t>(ch) * frames + i] +=
                static_cast<float>(a * std::sin(kTwoPi * 1000.0 * i / kRate));
}

TEST(Pnr, LeavesBlocksUntouchedWithoutAProfileAndWhileCollecting) {
    Remover r;
    const int frames = 12 * 4096;
    const auto noise = whiteNoise(frames, 300.0, 1);
    std::vector<float> reference(noise.size());
    // A stage that does nothing gives the bench's own output. Comparing with that instead of the
    // input leaves out whatever the bench's windowing and rounding change, so exact equality can
    // be asked for.
    r.bench.run(noise.data(), reference.data(), frames, [](StageContext&, BlockDesc&, float*, int) {});
    EXPECT_EQ(r.run(noise), reference);
    r.record.collect = true;
    EXPECT_EQ(r.run(noise), reference);
    ASSERT_TRUE(r.settle());
    EXPECT_EQ(r.run(noise), reference);
    // Shows that frames really were collected. Without it the equalities above would also hold for
    // a stage that ignored the collect flag.
    EXPECT_GT(r.pnr->frameCount, 0);
}

// The factor on the learnt mean, and the least drop in level, in dB, that fresh noise must show
// with it.
struct NoiseCase {
    float meanFactor;
    double minLossDb;
};

class PnrNoise : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(PnrNoise, FreshNoiseLosesLevelAndAToneKeepsIt) {
    const NoiseCase c = GetParam();
    Remover r;
    const int frames = 100 * 2048;
    r.learn(whiteNoise(frames, 300.0, 11));
    // Changed after learning and with no second learning run: the factor is applied when blocks
    // are processed, not built into the profile.
    r.record.meanFactor = c.meanFactor;

    const auto fresh = whiteNoise(frames, 300.0, 12);
    const auto out = r.run(fresh);
    // Leaves out two blocks of 4,096 at either end, so that the edges of the run do not count in
    // the measurements.
    const int from = 8192, to = frames - 8192;
    const double lossDb = 10.0 * std::log10(energy(fresh, frames, from, to) / energy(out, frames, from, to));
    EXPECT_GE(lossDb, c.minLossDb);

    // A tone 40 dB over the noise's per-bin level (the bin of a windowed
    // block holds a tone of amplitude a as a N / 4 times the window's mean).
    auto toned = whiteNoise(frames, 300.0, 13);
    const double perBin = 300.0 * std::sqrt(4096.0 * 0.375);  // noise magnitude per bin, Hann-like window
    // perBin is 300 * sqrt(1536), about 11,758, so the amplitude comes to about 1,148. Such a tone
    // reaches about 1,148 * 1,024 = 1,175,800 in its bin, a hundred times the noise, which is the
    // 40 dB.
    addTone(toned, frames, 100.0 * perBin / (4096.0 / 4.0));
    const auto kept = r.run(toned);
    for (int ch = 0; ch < 2; ++ch) {
        const double in = toneAmplitude(toned, frames, ch, 1000.0, from, to);
        const double outA = toneAmplitude(kept, frames, ch, 1000.0, from, to);
        // Half a dB either way allows an amplitude ratio from about 0.944 to 1.059.
        EXPECT_LT(std::fabs(20.0 * std::log10(outA / in)), 0.5) << ch;
    }
}

// A loss of 4.5 dB means the energy falls to about 35 percent, and 12 dB to about 6 percent:
// doubling the factor puts far more of the noise's spread below the threshold.
INSTANTIATE_TEST_SUITE_P(Factors, PnrNoise, ::testing::Values(NoiseCase{1.0f, 4.5}, NoiseCase{2.0f, 12.0}));

// A NaN or an infinity in the noise being learnt costs its frame only: the
// profile stays finite, and a tone over fresh noise still comes through.
TEST(Pnr, ANonFiniteSampleWhileLearningLeavesTheProfileUsable) {
    for (const float bad : {NAN, INFINITY}) {
        SCOPED_TRACE(bad);
        Remover r;
        const int frames = 100 * 2048;
        auto noise = whiteNoise(frames, 300.0, 21);
        // Index 102,400 is the middle of channel 0's plane. It lies beyond the 8,192 floats of
        // learn's short first run, so the bad value arrives during the collection that counts.
        noise[static_cast<size_t>(frames / 2)] = bad;  // channel 0
        r.learn(noise);
        auto toned = whiteNoise(frames, 300.0, 22);
        addTone(toned, frames, 3000.0);
        const auto out = r.run(toned);
        const int from = 8192, to = frames - 8192;
        for (int ch = 0; ch < 2; ++ch) {
            const double in = toneAmplitude(toned, frames, ch, 1000.0, from, to);
            const double kept = toneAmplitude(out, frames, ch, 1000.0, from, to);
            // Also catches a NaN in the output: the comparison is then false and the expectation
            // fails.
            EXPECT_LT(std::fabs(20.0 * std::log10(kept / in)), 0.5) << ch;
        }
    }
}

// Direct block calls on a short geometry, for the slot limits.
struct Blocks {
    PnrSettings record;
    std::unique_ptr<Pnr> pnr;
    std::vector<float> scratch = std::vector<float>(8 * kPlaneStride);
    std::vector<float> planes = std::vector<float>(2 * kPlaneStride);
    StageBench bench{8, 128, kRate, 2};
    // The flag chooses the slot: false gives the main one, true the monitor one. The noise has a
    // fixed seed, so every Blocks starts with the same planes.
    explicit Blocks(bool lowLatency) : pnr(std::make_unique<Pnr>(&record, lowLatency)) {
        std::mt19937 rng(5);
        std::normal_distribution<float> n(0.0f, 100.0f);
        for (float& v : planes) v = n(rng);
    }
    void block() {
        // process works in place, so it gets a copy. Successive calls therefore see identical
        // input unless a test rewrites planes.
        std::vector<float> x = planes;
        pnr->process(bench.context(), bench.desc(), scratch.data(), x.data(), 2, false);
    }
    // Needs collect to be set already. A block may store nothing while the background thread
    // prepares room for frames, so this counts stored frames rather than calls, and sleeps while
    // the thread is busy.
    void untilStored(int frames) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (pnr->frameCount < frames && std::chrono::steady_clock::now() < end) {
            block();
            if (pnr->busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST(PnrSlots, TheMainSlotStopsAt2047FramesTheMonitorSlotStoresTheWhole2048) {
    Blocks main(false);
    main.record.collect = true;
    main.untilStored(2047);
    EXPECT_EQ(main.pnr->frameCount, 2047);
    // Reaching the limit does not end collection by itself; the next block does, when it finds the
    // count there.
    EXPECT_TRUE(main.record.collect);
    main.block();  // finds 2,047 frames: collection ends, the profile is computed
    EXPECT_FALSE(main.record.collect);
    EXPECT_EQ(main.pnr->frameCount, 2047);
    EXPECT_EQ(main.pnr->computedCount, 2047);

    Blocks monitor(true);
    monitor.record.collect = true;
    monitor.untilStored(2048);
    // Further blocks neither raise the count past 2,048 nor end collection in this slot.
    for (int i = 0; i < 10; ++i) monitor.block();
    EXPECT_EQ(monitor.pnr->frameCount, 2048);
    EXPECT_TRUE(monitor.record.collect);
}

// The window's restart: the request of a slot drops the frames collected so
// far at that slot's next block, which collects anew.
TEST(PnrSlots, ARestartRequestDropsTheCollectedFramesAtTheNextBlock) {
    for (const bool lowLatency : {false, true}) {
        Blocks b(lowLatency);
        b.record.collect = true;
        b.untilStored(20);
        ASSERT_EQ(b.pnr->frameCount, 20);
        // Both entries are raised, so the test works for either slot; the check below reads the
        // one that belongs to the stage.
        b.record.restartRequest = {1, 1};
        b.block();
        // One, not zero: the block that drops the 20 frames also stores its own as the first of
        // the new run.
        EXPECT_EQ(b.pnr->frameCount, 1) << lowLatency;
        EXPECT_EQ(b.record.restartRequest[size_t(b.pnr->slot)], 0) << lowLatency;
    }
}

TEST(PnrProfiles, ANegativeCurveCountsAsNoneAndTrimsOutsideTheirRangeStayInside) {
    Blocks b(false);
    auto profile = std::make_unique<PnrProfile>();
    profile->blockSize = 256;
    profile->overlap = 128;
    profile->channelCount = 2;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k <= 128; ++k) profile->averageCurve[c][k] = 1.0f;
    // A single negative bin in one channel is enough for the whole profile to count as none, so
    // the block below must come back bit for bit.
    profile->averageCurve[1][7] = -50.0f;
    b.pnr->publishProfile(*profile);
    EXPECT_FALSE(b.record.profileReady);
    std::vector<float> x = b.planes;
    b.pnr->process(b.bench.context(), b.bench.desc(), b.scratch.data(), x.data(), 2, false);
    EXPECT_EQ(x, b.planes);

    // Trims that would index outside the sorted values act as their limits.
    b.record.lowTrim = -3.0f;
    // Put into the rank formulas of the last test with 20 frames, these values would give a range
    // from -59 to 60 and a percentile rank of 95, where the sorted values have indices 0 to 19.
    b.record.highTrim = -2.0f;
    b.record.percentile = 5.0f;
    b.record.collect = true;
    b.untilStored(20);
    b.record.collect = false;
    b.block();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (b.pnr->busy() && std::chrono::steady_clock::now() < end) b.block();
    b.block();
    EXPECT_TRUE(b.record.profileReady);
}

TEST(PnrProfiles, ALoadedProfileIsUsedFromTheNextBlockAndReadBack) {
    Blocks b(false);
    auto profile = std::make_unique<PnrProfile>();
    profile->blockSize = 256;
    profile->overlap = 128;
    profile->channelCount = 2;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k <= 128; ++k) profile->averageCurve[c][k] = 1e6f;  // removes everything
    // The noise has a deviation of 100, so a 256-sample bin is around 100 * 16 = 1,600, far under
    // the 1e6 to be subtracted. Every gain is then exactly 0, hence the exact comparison below.
    // The curves run to index 128 inclusive, the 129 bins of a 256-sample block.
    b.pnr->publishProfile(*profile);
    EXPECT_TRUE(b.record.profileReady);
    std::vector<float> x = b.planes;
    b.pnr->process(b.bench.context(), b.bench.desc(), b.scratch.data(), x.data(), 2, false);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(x[i], 0.0f) << i;
    // A loaded profile brings no frames with it, so both counts stay at zero.
    EXPECT_EQ(b.pnr->frameCount, 0);
    EXPECT_EQ(b.pnr->computedCount, 0);

    auto back = std::make_unique<PnrProfile>();
    b.pnr->currentProfile(*back);
    EXPECT_EQ(back->blockSize, 256);
    EXPECT_EQ(back->averageCurve[1][128], 1e6f);
}

// A new learning run ends: the old profile no longer applies, and blocks
// pass untouched until the new one is switched in.
TEST(PnrProfiles, BlocksPassUntouchedUntilANewProfileIsSwitchedIn) {
    Blocks b(false);
    auto profile = std::make_unique<PnrProfile>();
    profile->blockSize = 256;
    profile->overlap = 128;
    profile->channelCount = 2;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k <= 128; ++k) profile->averageCurve[c][k] = 1e6f;
    b.pnr->publishProfile(*profile);
    b.record.collect = true;
    b.untilStored(5);
    b.record.collect = false;
    std::vector<float> x = b.planes;
    b.pnr->process(b.bench.context(), b.bench.desc(), b.scratch.data(), x.data(), 2, false);
    // The earlier profile would have turned this block to silence, so equality shows that it no
    // longer applies.
    EXPECT_EQ(x, b.planes);
    // The profile of the five equal frames with half the mean taken off
    // and no percentile limit: half of every bin stays.
    b.record.meanFactor = 0.5f;
    // With equal frames the mean is the magnitude itself and the deviation is about 0. For A =
    // 1,600, e = 1,600 - 0.5 * 1,600 = 800 is kept, and a zero percentile factor leaves the other
    // limit at A, so the gain is 0.5.
    b.record.percentileFactor = 0.0f;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (b.pnr->busy() && std::chrono::steady_clock::now() < end) b.block();
    x = b.planes;
    b.pnr->process(b.bench.context(), b.bench.desc(), b.scratch.data(), x.data(), 2, false);
    for (int i = 0; i < 256; i += 17)
        EXPECT_NEAR(x[i], 0.5f * b.planes[i], 0.01f * std::fabs(b.planes[i]) + 0.01f) << i;
}

// A profile loaded while the one just learnt is being computed is the one
// used: it is not lost behind the computation, whichever finishes first,
// and blocks do not stay untouched waiting for a computation it replaced.
TEST(PnrProfiles, AProfileLoadedWhileALearntOneIsComputedIsUsed) {
    // The computation takes longer with more frames: 40 let it finish early, 2,000 make it likely
    // to be still running when the loaded profile arrives.
    for (int frames : {40, 2000}) {
        SCOPED_TRACE(frames);
        PnrSettings record;
        auto pnr = std::make_unique<Pnr>(&record, false);
        std::vector<float> scratch(8 * kPlaneStride);
        StageBench bench{12, 2048, kRate, 2};
        // The length per channel is kPlaneStride, so channel 1 begins where process looks for the
        // second plane.
        const auto noise = whiteNoise(kPlaneStride, 100.0, 9);  // two planes
        std::vector<float> x;
        const auto block = [&] {
            x = noise;
            pnr->process(bench.context(), bench.desc(), scratch.data(), x.data(), 2, false);
        };
        record.collect = true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (pnr->frameCount < frames && std::chrono::steady_clock::now() < end) {
            block();
            if (pnr->busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        record.collect = false;
        block();  // the learnt profile goes to the background thread

        // A settings load with a profile that removes every bin.
        auto loaded = std::make_unique<PnrProfile>();
        loaded->blockSize = 4096;
        loaded->overlap = 2048;
        loaded->channelCount = 2;
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k <= 2048; ++k) loaded->averageCurve[c][k] = 1e9f;
        pnr->publishProfile(*loaded);
        while (pnr->busy() && std::chrono::steady_clock::now() < end) {
            block();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Fails if the stage goes on waiting for the computation that the loaded profile replaced.
        ASSERT_FALSE(pnr->busy());
        EXPECT_TRUE(record.profileReady);
        block();
        double in = 0.0, out = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4096; ++i) {
                const size_t j = static_cast<size_t>(c) * kPlaneStride + i;
                in += double(noise[j]) * noise[j];
                out += double(x[j]) * x[j];
            }
        // Guards the next check, which silent input would pass for nothing.
        EXPECT_GT(in, 0.0);
        EXPECT_EQ(out, 0.0) << "kept " << out / in << " of the block";
        auto back = std::make_unique<PnrProfile>();
        pnr->currentProfile(*back);
        // The learnt mean here would be near 100 * 64 = 6,400, so 1e9 can have come only from the
        // loaded profile.
        EXPECT_EQ(back->averageCurve[1][1000], 1e9f);
    }
}

// Ten learnt frames of a 1.5 kHz tone (bin 8 of 256) at ten levels, one per
// channel and frame: the profile's percentile, trimmed mean and trimmed
// deviation at that bin are those of the ten magnitudes, a N / 2, ranked
// and trimmed as the settings ask (computed here in double precision).
TEST(PnrProfiles, TheLearntCurvesAreTheRankedAndTrimmedMagnitudes) {
    const double level[2][10] = {{300, 100, 400, 150, 900, 260, 500, 350, 800, 970},
                                 {50, 75, 20, 640, 330, 410, 120, 90, 700, 260}};
    struct Case {
        float lowTrim, highTrim, percentile;
    };
    // With ten frames the kept ranks are 2 to 8, 0 to 7 and 3 to 9, and the percentile ranks 4, 9
    // and 0. In the first case channel 0 has 350 at rank 4, so its percentile is 350 * 128 =
    // 44,800, and its trimmed mean is 3510 / 7 * 128, about 64,183.
    for (const Case c : {Case{0.15f, 0.15f, 0.45f}, Case{0.0f, 0.25f, 0.95f}, Case{0.3f, 0.0f, 0.0f}}) {
        SCOPED_TRACE(c.lowTrim);
        Blocks b(false);
        b.record.lowTrim = c.lowTrim;
        b.record.highTrim = c.highTrim;
        b.record.percentile = c.percentile;
        b.record.collect = true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (b.pnr->frameCount < 10 && std::chrono::steady_clock::now() < end) {
            // The level is picked by the stored count, not by a call count, so a block that was
            // not stored is sent again at the same level and none of the ten is skipped.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    b.planes[static_cast<size_t>(ch) * kPlaneStride + i] =
                        static_cast<float>(level[ch][b.pnr->frameCount] * std::cos(kTwoPi * 8.0 * i / 256.0));
            b.block();
            if (b.pnr->busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(b.pnr->frameCount, 10);
        b.record.collect = false;
        b.block();
        while (b.pnr->busy() && std::chrono::steady_clock::now() < end) b.block();
        auto profile = std::make_unique<PnrProfile>();
        b.pnr->currentProfile(*profile);
        ASSERT_EQ(profile->blockSize, 256);
        const int D = static_cast<int>(c.lowTrim * 10.0f + 0.5f);
        // One past the last kept rank, so E - D is the number of values averaged; it is 7, 8 and 7
        // in the three cases.
        const int E = static_cast<int>((1.0f - c.highTrim) * 10.0f + 0.5f);
        for (int ch = 0; ch < 2; ++ch) {
            std::vector<double> v(level[ch], level[ch] + 10);
            for (double& m : v) m *= 128.0;
            std::sort(v.begin(), v.end());
            double mean = 0.0, squares = 0.0;
            for (int j = D; j < E; ++j) mean += v[j] / (E - D);
            // Needs the finished mean, hence a second pass. The squares are later divided by the
            // full count E - D, not by one less.
            for (int j = D; j < E; ++j) squares += (v[j] - mean) * (v[j] - mean);
            const double minimum = v[static_cast<size_t>(std::lround(9.0 * c.percentile + 1e-9))];
            EXPECT_NEAR(profile->minimumCurve[ch][8], minimum, 1e-4 * minimum) << ch;
            EXPECT_NEAR(profile->averageCurve[ch][8], mean, 1e-4 * mean) << ch;
            EXPECT_NEAR(profile->sigmaCurve[ch][8], std::sqrt(squares / (E - D)), 1e-4 * mean) << ch;
        }
    }
}

}  // namespace
}  // namespace brevant
