/*
 * Checks the power measurement and the limiting of a BS412 object against sums and bounds worked
 * out here in plain double arithmetic. Samples enter the measurement singly or as stereo pairs and
 * are summed in chunks of 256 on a ring that spans a minute, while limitMpxPower scales a block in
 * place. In the closed-loop tests the limited output is fed back, so earlier output steers later
 * gains. The limiter keeps a pointer to its settings and takes a new multiplex rate with the next
 * limited block, so the measurement tests set the rate, limit one silent block and then feed
 * samples.
 */
#include "dsp/dynamics/bs412.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <vector>

#include "tests/support/alloc_counter.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

constexpr double kZeroDbr = 5869.854;

// A block of n frames with `overlap` shared frames and no window table (the
// window weighs every frame 1).
BlockDesc blockOf(int exponent, int overlap, float rate) {
    // Length and hop follow from the other two: exponent 9 with overlap 256 gives 512 frames and a
    // hop of 256; overlap 0 makes the hop the whole block.
    BlockDesc d;
    d.exponent = exponent;
    d.length = 1 << exponent;
    d.overlap = overlap;
    d.hop = d.length - overlap;
    d.rate = rate;
    return d;
}

// Makes the limiter take its rates: one silent block.
void startMeasurement(BS412& s, const BlockDesc& d) {
    // Interleaved stereo, hence two floats per frame. The caller has to set mpxRate before this,
    // since the ring length is settled by this block and not by the samples that follow.
    std::vector<float> silent(2 * static_cast<size_t>(d.length), 0.0f);
    s.limitMpxPower(d, silent.data());
}

// The rule expected of the measurement for one sample. The test is written as a negated range so
// that NaN, which fails both comparisons, also counts as zero power. Values inside the range are
// clamped to 16 bits, which is not symmetric: 40000 counts as 32767 squared, -40000 as 32768
// squared.
double clampedSquare(float x) {
    if (!(x > -4e8f && x < 4e8f)) return 0.0;
    const double a = std::clamp(static_cast<double>(x), -32768.0, 32767.0);
    return a * a;
}

// Also after a rate change restarts the measurement on a longer or shorter
// ring: only the chunks since the restart count.
TEST(BS412Measurement, EnergyIsTheSumOfTheLastMinute) {
    struct Case {
        float rateBefore;  // -1: none
        int samplesBefore;
        float rate;
        int ringLength;
        int total;
    };
    // A ring holds 60 s of 256-sample chunks: 2000 Hz gives 468.75, so 469, and 8000 Hz gives
    // exactly 1875. The second case feeds 328448 samples, 1283 chunks, and so leaves its ring
    // partly empty; the other two run past a full ring.
    for (const Case c : {Case{-1.0f, 0, 2000.0f, 469, 2000 * 150 + 77 * 256},
                         Case{2000.0f, 2000 * 70, 8000.0f, 1875, 8000 * 40 + 33 * 256},
                         Case{8000.0f, 8000 * 70, 2000.0f, 469, 2000 * 90 + 5 * 256}}) {
        SCOPED_TRACE(::testing::Message() << c.rateBefore << " -> " << c.rate);
        BS412Settings settings;
        BS412 s(&settings);
        std::mt19937 rng(7);
        std::normal_distribution<float> noise(0.0f, 9000.0f);
        if (c.rateBefore > 0.0f) {
            settings.mpxRate = c.rateBefore;
            startMeasurement(s, blockOf(9, 256, 8000.0f));
            // Twice the basic noise level, so that any chunk surviving the rate change would
            // clearly raise the sum checked later. The assertion below proves there was energy to
            // forget.
            for (int i = 0; i < c.samplesBefore; ++i) s.accumulateMpx(noise(rng) * 2.0f);
            ASSERT_GT(s.energy60(), 0);
        }
        // The same limiter goes on with a new rate. The blocks stay at 8000 Hz throughout, so the
        // ring length must come from the multiplex rate and not from the block's rate.
        settings.mpxRate = c.rate;
        startMeasurement(s, blockOf(9, 256, 8000.0f));
        std::vector<float> x;
        for (int i = 0; i < c.total; ++i) {
            // The level jumps by a factor of three every 20000 samples, so a window that starts at
            // the wrong chunk gives a different sum. The loud stretches also reach the clamp
            // often.
            const float level = (i / 20000) % 2 == 0 ? 1.0f : 3.0f;
            x.push_back(noise(rng) * level);
            s.accumulateMpx(x.back());
        }
        ASSERT_EQ(s.chunkRingLength(), c.ringLength);
        // Whole chunks only: the last ring's worth of complete chunks.
        const int end = c.total - c.total % 256;
        // Traced for the first case: 319712 samples leave 224 in an unfinished chunk, so the end
        // is 319488, chunk 1248, and the sum starts at chunk 779. With a ring not yet full the
        // lower limit is 0.
        double expected = 0.0;
        for (int i = std::max(0, end - c.ringLength * 256); i < end; ++i)
            expected += clampedSquare(x[static_cast<size_t>(i)]);
        EXPECT_NEAR(static_cast<double>(s.energy60()), expected, 1e-5 * expected);
    }
}

// One constant sample value and what it must yield. A negative peak stands for a track that
// recorded nothing, which is read back as exactly -1.
struct EdgeCase {
    const char* name;
    float mpxRate;
    float sample;
    int32_t ringLength;
    double energyPerSample;
    float peak;
};

// Energy and peak follow different rules: the peak is neither clamped nor cut off at 4e8, and it
// is tracked even while the rate is unset and the ring has length 0.
TEST(BS412Measurement, EdgeCases) {
    const EdgeCase cases[] = {
        {"rate unset", -1.0f, 1000.0f, 0, 0.0, 1000.0f / 32768.0f},
        {"192 kHz ring", 192000.0f, 100.0f, 45000, 10000.0, 100.0f / 32768.0f},
        {"44.1 kHz ring", 44100.0f, 100.0f, 10336, 10000.0, 100.0f / 32768.0f},
        {"above full scale", 48000.0f, 40000.0f, 11250, 32767.0 * 32767.0, 40000.0f / 32768.0f},
        {"below full scale", 48000.0f, -40000.0f, 11250, 32768.0 * 32768.0, 40000.0f / 32768.0f},
        {"beyond 4e8", 48000.0f, 5e8f, 11250, 0.0, 5e8f / 32768.0f},
        {"not a number", 48000.0f, std::nanf(""), 11250, 0.0, -1.0f},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        BS412Settings settings;
        settings.mpxRate = c.mpxRate;
        BS412 s(&settings);
        s.enableHistory();
        startMeasurement(s, blockOf(9, 256, 48000.0f));
        // 1024 samples are four whole chunks, so nothing is left waiting outside the energy.
        for (int i = 0; i < 1024; ++i) s.accumulateMpx(c.sample);
        EXPECT_EQ(s.chunkRingLength(), c.ringLength);
        // The added 1.0 gives the zero-energy cases a tolerance above zero.
        EXPECT_NEAR(static_cast<double>(s.energy60()), 1024.0 * c.energyPerSample,
                    1e-6 * 1024.0 * c.energyPerSample + 1.0);
        if (c.peak >= 0.0f)
            EXPECT_FLOAT_EQ(s.history(9, 0), c.peak);
        else
            EXPECT_EQ(s.history(9, 0), -1.0f);
    }
}

TEST(BS412Measurement, StereoFeedIsMidPlusSubcarrierPower) {
    BS412Settings settings;
    settings.mpxRate = 48000.0f;
    BS412 s(&settings);
    startMeasurement(s, blockOf(9, 256, 48000.0f));
    double expected = 0.0;
    for (int i = 0; i < 512; ++i) {
        // Mid is 1000 and side 2000. Mid power is 1e6; the side, scaled by the root of one half,
        // adds 2e6, so a pair counts 3e6. The 512 pairs fill two chunks.
        const float l = 3000.0f, r = -1000.0f;
        s.accumulateMpxStereo(l, r);
        const double m = (l + r) * 0.5, q = (l - r) * 0.5 * 0.70710677;
        expected += m * m + q * q;
    }
    EXPECT_NEAR(static_cast<double>(s.energy60()), expected, 1e-6 * expected);
}

// The peak track of the stereo estimate shows what the channels reached,
// beyond full scale too, as the multiplex feed does; only the energy is
// clamped.
TEST(BS412Measurement, StereoFeedPeakTrackIsTheUnclampedLargerChannel) {
    struct Case {
        const char* name;
        float l, r, peak;
    };
    const Case cases[] = {
        {"within full scale", 3000.0f, -1000.0f, 3000.0f / 32768.0f},
        {"left above full scale", 40000.0f, 100.0f, 40000.0f / 32768.0f},
        {"right below full scale", 100.0f, -45000.0f, 45000.0f / 32768.0f},
        {"beyond 4e8", 5e8f, 0.0f, 5e8f / 32768.0f},
        {"left not a number", std::nanf(""), 2000.0f, 2000.0f / 32768.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BS412Settings settings;
        settings.mpxRate = 48000.0f;
        BS412 s(&settings);
        s.enableHistory();
        startMeasurement(s, blockOf(9, 256, 48000.0f));
        for (int i = 0; i < 512; ++i) s.accumulateMpxStereo(c.l, c.r);
        EXPECT_FLOAT_EQ(s.history(9, 0), c.peak);
        // Squaring loses the sign, and mid and side need it, so the clamped magnitude is taken
        // here and the sign put back on the next line. A NaN channel becomes 0 while the other
        // still counts: with 2000 on the right the pair gives 1.5e6.
        const double a = std::sqrt(clampedSquare(c.l)), b = std::sqrt(clampedSquare(c.r));
        const double l = c.l < 0 ? -a : a, r = c.r < 0 ? -b : b;
        const double m = (l + r) * 0.5, q = (l - r) * 0.5 * 0.70710677;
        const double expected = 512.0 * (m * m + q * q);
        EXPECT_NEAR(static_cast<double>(s.energy60()), expected, 1e-5 * expected + 1.0);  // float chunk sums
    }
}

TEST(BS412Limit, IdentityWhileTheRatesAreUnset) {
    BS412Settings settings;  // mpxRate unset
    BS412 s(&settings);
    const BlockDesc d = blockOf(10, 512, 48000.0f);
    std::vector<float> x(2048);
    for (size_t i = 0; i < x.size(); ++i) x[i] = 30000.0f * std::sin(0.01f * static_cast<float>(i));
    // Fed before any block and with no rate, these loud samples must leave no energy behind.
    for (int k = 0; k < 100; ++k) s.accumulateMpx(30000.0f);
    const std::vector<float> in = x;
    for (int k = 0; k < 20; ++k) {
        s.limitMpxPower(d, x.data());
        // An exact comparison after each of 20 passes over the same buffer, so even a gain that
        // differs from 1 by a rounding step would show.
        ASSERT_EQ(x, in);
    }
    EXPECT_EQ(s.chunkRingLength(), 0);
    EXPECT_EQ(s.energy60(), 0);
}

// A limiter whose owner makes the measurement rings when the multiplex rate
// first comes gives the bytes of one made whole, through rate changes that
// shrink and grow the rings.
TEST(BS412Limit, RingsMadeBeforeTheFirstRateChangeNoSample) {
    struct Phase {
        float mpxRate;
        int blocks;
    };
    BS412Settings wholeSettings, laterSettings;
    BS412 whole(&wholeSettings);
    // The second argument leaves the rings unmade; makeRings has to come before the first block
    // that sees a valid rate.
    BS412 later(&laterSettings, false);
    EXPECT_TRUE(whole.ringsResident());
    EXPECT_FALSE(later.ringsResident());
    const BlockDesc d = blockOf(9, 256, 8000.0f);
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 12000.0f);
    std::vector<float> a(2 * static_cast<size_t>(d.length)), b(a.size());
    int block = 0;
    // The first phase runs both limiters with no rate, where one has rings and the other has none.
    // The later phases go from a long ring to a short one and back.
    for (const Phase p : {Phase{-1.0f, 40}, Phase{8000.0f, 300}, Phase{2000.0f, 200}, Phase{8000.0f, 300}}) {
        SCOPED_TRACE(::testing::Message() << "multiplex rate " << p.mpxRate);
        // Called again in the later phases, when the rings already exist, so a repeated call must
        // not change the results either.
        if (p.mpxRate > 0.0f) later.makeRings();
        wholeSettings.mpxRate = laterSettings.mpxRate = p.mpxRate;
        for (int k = 0; k < p.blocks; ++k, ++block) {
            for (float& v : a) v = noise(rng);
            b = a;
            whole.limitMpxPower(d, a.data());
            later.limitMpxPower(d, b.data());
            // Compared as bytes, since the two must agree to the last bit. Each limiter is then
            // fed its own output, so a single differing bit could grow over the following blocks.
            ASSERT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0) << "block " << block;
            for (int i = 0; i < d.length; ++i) {
                whole.accumulateMpxStereo(a[2 * static_cast<size_t>(i)], a[2 * static_cast<size_t>(i) + 1]);
                later.accumulateMpxStereo(b[2 * static_cast<size_t>(i)], b[2 * static_cast<size_t>(i) + 1]);
            }
            ASSERT_EQ(whole.energy60(), later.energy60()) << "block " << block;
        }
        if (p.mpxRate > 0.0f) {
            EXPECT_GT(whole.energy60(), 0);
            EXPECT_LT(whole.blockGain, 1.0f);  // loud enough to be limited
        }
    }
}

// Loud noise through the limiter with the output fed back as the stereo
// estimate `lag` hops late; returns the power of every 60-s window (1-s
// steps) of that estimate relative to 0 dBr, in dB.
struct LoopResult {
    std::vector<double> windowsDb;
    bool finite = true;
};

// Limits independent noise blocks, queues copies of the output and feeds them back late, while a
// separate integrator sums the output's power by the second. It does not use the limiter's own
// energy, so an error in the measurement cannot hide itself.
LoopResult runLoop(int exponent, float rate, double seconds, double levelDb, int lag, uint32_t seed) {
    BS412Settings settings;
    settings.mpxRate = rate;
    BS412 s(&settings);
    s.reference = static_cast<float>(kZeroDbr);
    const int n = 1 << exponent;
    // No overlap: the hop is the whole block and the output needs no overlap-add before it is
    // measured.
    const BlockDesc d = blockOf(exponent, 0, rate);
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> block(2 * static_cast<size_t>(n));
    std::deque<std::vector<float>> pending;
    const int64_t frames = static_cast<int64_t>(seconds * rate);
    const int perSecond = static_cast<int>(rate);
    std::vector<double> secondPower;
    double acc = 0.0;
    int inSecond = 0;
    LoopResult result;
    for (int64_t done = 0; done < frames; done += n) {
        const double t = static_cast<double>(done) / rate;
        // 3 dB steps every 20 s around the level.
        const double step = (static_cast<int>(t / 20.0) % 3) * 3.0 - 3.0;
        // With a level of 5 the steps are 2, 5 and 8 dB. The side at 0.6 adds 0.72 dB, so over a
        // full 60-s cycle the input averages about 6.4 dB above the reference.
        const float a = static_cast<float>(kZeroDbr * std::pow(10.0, (levelDb + step) / 20.0));
        for (int i = 0; i < n; ++i) {
            const float m = noise(rng), q = noise(rng);
            block[2 * static_cast<size_t>(i)] = a * (m + 0.6f * q);
            block[2 * static_cast<size_t>(i) + 1] = a * (m - 0.6f * q);
        }
        s.limitMpxPower(d, block.data());
        // Checked on every block and never set back to true, so a passing NaN is not lost.
        if (!std::isfinite(s.blockGain) || !std::isfinite(s.releaseState)) result.finite = false;
        pending.push_back(block);
        for (int i = 0; i < n; ++i) {
            const double l = block[2 * static_cast<size_t>(i)], r = block[2 * static_cast<size_t>(i) + 1];
            const double m = (l + r) * 0.5, q = (l - r) * 0.5 * 0.70710677;
            acc += m * m + q * q;
            if (++inSecond == perSecond) {
                secondPower.push_back(acc);
                acc = 0.0;
                inSecond = 0;
            }
        }
        // With lag 1 the first block is fed after the second has been limited, so the third is the
        // first that can react to it.
        if (static_cast<int>(pending.size()) > lag) {
            const std::vector<float>& out = pending.front();
            for (int i = 0; i < n; ++i)
                s.accumulateMpxStereo(out[2 * static_cast<size_t>(i)], out[2 * static_cast<size_t>(i) + 1]);
            pending.pop_front();
        }
    }
    double window = 0.0;
    for (size_t i = 0; i < secondPower.size(); ++i) {
        // Running sum over 60 one-second entries. The first result appears at index 59 and the
        // oldest second is dropped from index 60 on, so 300 s give 241 windows.
        window += secondPower[i];
        if (i >= 60) window -= secondPower[i - 60];
        if (i >= 59) {
            const double rms = std::sqrt(window / (60.0 * rate));
            result.windowsDb.push_back(20.0 * std::log10(rms / kZeroDbr));
        }
    }
    return result;
}

TEST(BS412Limit, HoldsTheMinuteUnderTheReference) {
    struct Case {
        int exponent;
        int lag;
    };
    for (const Case c : {Case{9, 1}, Case{9, 8}, Case{12, 1}, Case{12, 4}}) {
        SCOPED_TRACE(::testing::Message() << "N = " << (1 << c.exponent) << ", lag " << c.lag);
        const LoopResult r = runLoop(c.exponent, 4000.0f, 300.0, 5.0, c.lag, 11);
        ASSERT_TRUE(r.finite);
        ASSERT_FALSE(r.windowsDb.empty());
        // The first minute starts from a silent history, the rest knows its past.
        EXPECT_LE(r.windowsDb.front(), 0.4);
        double loudest = -std::numeric_limits<double>::infinity();
        // The first 60 windows still contain part of the first minute. Window 60 covers seconds 60
        // to 119 and is the first without any of it.
        for (auto w = r.windowsDb.begin() + 60; w != r.windowsDb.end(); ++w)
            loudest = testing::worse_of(loudest, *w);
        EXPECT_LE(loudest, 0.2);
        // The lower bound fails a limiter that meets the target by turning down too far.
        EXPECT_GE(loudest, -1.5);
    }
}

TEST(BS412Limit, BoundsHoldEveryBlockAndTheGainRecovers) {
    for (int exponent : {9, 10, 11, 12}) {
        SCOPED_TRACE(1 << exponent);
        BS412Settings settings;
        settings.mpxRate = 48000.0f;
        BS412 s(&settings);
        s.reference = static_cast<float>(kZeroDbr);
        const int n = 1 << exponent;
        const BlockDesc d = blockOf(exponent, n / 2, 48000.0f);
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> level(0.0f, 40000.0f);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        std::vector<float> block(2 * static_cast<size_t>(n));
        // Exponent that scales the per-block recovery with the block size: 0.125, 0.25, 0.5 and
        // 1.5 for 512, 1024, 2048 and 4096 frames. The first term is negative at 512, where the
        // second takes over.
        const double q = std::max((n - 1024) / 2048.0, n / 4096.0);
        const int perMinute = static_cast<int>(60.0 * 48000.0 / (n / 2));
        const int blocks = 3 * perMinute;
        float recovered = 0.0f;
        for (int k = 0; k < blocks; ++k) {
            // A loud minute, then two quiet ones.
            const float a = k < perMinute ? level(rng) : 100.0f;
            for (float& v : block) v = a * noise(rng);
            // Read before the call, because the bounds below compare the state of one block with
            // that of the block before.
            const float prediction = s.predictionGain, slow = s.slowGain, memory = s.gainMemory;
            const float release = s.releaseState;
            s.limitMpxPower(d, block.data());
            // The first half alone is fed, one hop per block, so that perMinute blocks really
            // amount to a minute of measurement.
            for (int i = 0; i < n / 2; ++i) s.accumulateMpxStereo(block[2 * i], block[2 * i + 1]);
            ASSERT_GE(s.predictionGain, prediction * 0.9997f * (1.0f - 1e-6f)) << k;
            ASSERT_LE(s.slowGain, s.predictionGain) << k;
            // The slow gain may close at most 2% of its distance to 1 in a block: from 0.5 it can
            // rise by 0.01.
            ASSERT_LE(s.slowGain - slow, 0.02f * (1.0f - slow) + 1e-6f) << k;
            // The release state sets the recovery speed: 0 allows a factor of 1.0005 per unit of
            // q, 1 allows 1.0002.
            const double recovery = std::pow(1.0005 - 0.0003 * release * release, q);
            ASSERT_LE(s.blockGain, recovery * memory * (1.0 + 1e-6)) << k;
            ASSERT_GT(s.blockGain, 0.0f) << k;
            // Once the loud minute has left the window the gain recovers at
            // no less than the slowest release law.
            if (k > 2 * perMinute + 100) {
                ASSERT_GE(s.blockGain, memory * std::pow(1.0002, q) * (1.0 - 1e-6)) << k;
            }
            if (k == 2 * perMinute) recovered = s.blockGain;
        }
        EXPECT_LT(s.powerRatio, 0.1f);
        // At 512 frames a minute is 11250 blocks, and 1.0002 to the power 0.125 * 11250 is about
        // 1.32, so 1.25 leaves a margin even at the slowest law.
        EXPECT_GT(s.blockGain, recovered * 1.25f);
        EXPECT_GT(s.longTermGain, 0.9f);
    }
}

TEST(BS412Limit, StaysFiniteForHalfAnHourAtTheShortestBlock) {
    BS412Settings settings;
    settings.mpxRate = 1000.0f;
    BS412 s(&settings);
    s.reference = static_cast<float>(kZeroDbr);
    const BlockDesc d = blockOf(9, 256, 1000.0f);
    std::vector<float> block(1024, 100.0f);
    const int blocks = 30 * 60 * 1000 / 256;
    for (int k = 0; k < blocks; ++k) {
        // Limiting works in place, so without the refill the gains of successive blocks would
        // multiply up.
        std::fill(block.begin(), block.end(), 100.0f);
        s.limitMpxPower(d, block.data());
        for (int i = 0; i < 256; ++i) s.accumulateMpx(block[2 * i]);
        ASSERT_TRUE(std::isfinite(s.releaseState)) << k;
        ASSERT_LE(s.gainMemory, 1.0f) << k;
        // A level of 100 lies some 35 dB under the reference, so a gain well below 1 would mean
        // that the state had drifted.
        ASSERT_GT(s.blockGain, 0.9f) << k;
    }
}

// The block power counts the stereo difference at its power on the
// subcarrier, (L - R)^2 / 8, against the mid's (L + R)^2 / 4: a side-only
// sine of sqrt(2) times a mid-only one's amplitude is the same power, and
// the two limiters (each fed its own output) move alike, block by block.
TEST(BS412Limit, ASideSignalCountsAtItsSubcarrierPower) {
    const float rate = 4000.0f;
    BS412Settings settings;
    settings.mpxRate = rate;
    BS412 mid(&settings), side(&settings);
    mid.reference = side.reference = static_cast<float>(kZeroDbr);
    const int n = 1024;
    const BlockDesc d = blockOf(10, 0, rate);
    std::vector<float> a(2 * n), b(2 * n);
    double lowest = 1.0;
    for (int k = 0; k < 200; ++k) {
        for (int i = 0; i < n; ++i) {
            // The phase runs on across blocks, so no click at a block edge disturbs the
            // comparison.
            const double v = std::sin(2.0 * 3.141592653589793 * 400.0 * (k * n + i) / rate);
            a[2 * i] = a[2 * i + 1] = static_cast<float>(12000.0 * v);
            // Traced at the sine's peak: mid-only gives 24000 squared over 4, which is 1.44e8;
            // side-only gives 33941 squared over 8, the same.
            b[2 * i] = static_cast<float>(12000.0 * std::sqrt(2.0) * v);
            b[2 * i + 1] = -b[2 * i];
        }
        mid.limitMpxPower(d, a.data());
        side.limitMpxPower(d, b.data());
        ASSERT_NEAR(side.blockGain, mid.blockGain, 1e-4) << "block " << k;
        // Two idle limiters would agree at gain 1, so the lowest gain is kept to show that the
        // comparison meant something. The sine's power is 3.2 dB over the reference.
        lowest = std::min(lowest, static_cast<double>(mid.blockGain));
        for (int i = 0; i < n; ++i) {
            mid.accumulateMpxStereo(a[2 * i], a[2 * i + 1]);
            side.accumulateMpxStereo(b[2 * i], b[2 * i + 1]);
        }
    }
    EXPECT_LT(lowest, 0.9);  // the limiter was at work
}

}  // namespace
}  // namespace brevant
