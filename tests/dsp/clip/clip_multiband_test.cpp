// The channel part's multiband clipper: band split, deep-bass level curve,
// highs window caps and the output's peak map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/clip/clip.h"
#include "engine/settings/clip_settings.h"
#include "engine/stage/block_geometry.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

constexpr double kPi = std::numbers::pi;

// Drives channel part 0 directly, without Clip::process. The part holds raw pointers into levels,
// weights, ramp and desc, so tests may change their contents in place but must not make the
// vectors reallocate.
struct ClipMultiband : ::testing::Test {
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
    void SetUp() override {
        // The settings are filled in before the Clip gets their address and before
        // copyBassProtection takes values from them.
        settings.init();
        clip = std::make_unique<Clip>(&settings, Clip::kWorkerJob);
        p = &clip->parts[0];
        p->attachBlock(owned.context());
        levels.assign(4096, 1.0f);
        weights.assign(4096, 1.0f);
        ramp.assign(4096, 0.5f);
        spectrum.assign(Clip::kColumn, 0.0f);
        scratch.assign(2 * Clip::kColumn, 0.0f);
        p->clipLevels = levels.data();
        p->levelWeights = weights.data();
        p->overlapWindow = ramp.data();
        p->copyBassProtection(settings, false);
        desc.overlap = 0;
        // The part sees later changes to desc through this pointer; the look-ahead test sets an
        // overlap that way.
        p->blockDesc = &desc;
        geometry(12, 48000.0f);
    }
    void geometry(int order, float rate) {
        p->setFftOrder(order);
        p->sampleRate = rate;
    }
    // The ceilings and weight tables of the block, then the multiband clip.
    std::vector<float> clipBlock(const std::vector<float>& x, bool oversample = false) {
        const int N = p->length;
        // The ceilings come first because the multiband clip works with them. It also leaves the
        // fixture's spectrum filled from x.
        p->buildCeilings(spectrum.data(), x.data(), x.data());
        // The two extra floats give room for N/2 + 1 complex bins in place. They are cut off again
        // before the block is returned.
        std::vector<float> block(static_cast<size_t>(N) + 2, 0.0f);
        std::copy(x.begin(), x.begin() + N, block.begin());
        p->clipMultiband(spectrum.data(), block.data(), oversample);
        block.resize(static_cast<size_t>(N));
        return block;
    }
    // A 45 Hz bass, a 1 kHz tone and a 7 kHz tone.
    std::vector<float> programme(int N, double bass, double tone, double highs, double phase = 0.0) {
        // The phase shifts the bass alone. The rate is read from the part, so geometry() has to be
        // called before this.
        std::vector<float> x(static_cast<size_t>(N));
        const double fs = p->sampleRate;
        for (int i = 0; i < N; ++i)
            x[static_cast<size_t>(i)] = static_cast<float>(bass * std::sin(2 * kPi * 45 * i / fs + phase) +
                                                           tone * std::sin(2 * kPi * 1000 * i / fs) +
                                                           highs * std::sin(2 * kPi * 7000 * i / fs));
        return x;
    }
    ClipSettings settings;
    std::unique_ptr<Clip> clip;
    Clip1Ch* p = nullptr;
    OwnedStageContext owned{false};
    BlockDesc desc;
    std::vector<float> levels, weights, ramp, spectrum, scratch;
};

TEST_F(ClipMultiband, CompositeLeavesTheBlockAndTheBandsOtherwiseTheDifference) {
    const std::vector<float> x = programme(4096, 30000, 8000, 3000);
    p->composite = 1;
    const std::vector<float> kept = clipBlock(x);
    EXPECT_EQ(kept, std::vector<float>(x.begin(), x.end()));
    // The bands hold the block's deep bass, bass and mids (the highs of 7 kHz
    // are not among them).
    double e = 0, tone = 0;
    for (int i = 0; i < 4096; ++i) {
        const double y = p->deepBass[i] + p->bass[i] + p->mids[i];
        e = testing::worse_of(e, std::abs(y));
        tone = testing::worse_of(tone, std::abs(static_cast<double>(p->mids[i])));
    }
    // The bass of 30000 should stand out in the sum of the bands and the tone of 8000 in the mids;
    // empty bands would fail both checks.
    EXPECT_GT(e, 20000.0);
    EXPECT_GT(tone, 4000.0);

    p->composite = 0;
    auto fresh = [&](bool difference) {
        // Starting over keeps state from the run before out of the comparison. The difference flag
        // is set last, so it holds whatever the copy wrote.
        p->reset();
        p->copyBassProtection(settings, false);
        p->bassProtectionDifference = difference ? 1 : 0;
        return clipBlock(x);
    };
    const std::vector<float> out = fresh(false);
    const std::vector<float> difference = fresh(true);
    double worst = 0;
    for (int i = 0; i < 4096; ++i)
        worst = std::max(worst, static_cast<double>(std::abs(difference[i] - (out[i] - x[i]))));
    EXPECT_LT(worst, 1e-3) << "difference = output - input";
    // If nothing were clipped, a difference of zeros would satisfy the check above without showing
    // anything.
    EXPECT_NE(out, std::vector<float>(x.begin(), x.end()));
}

TEST_F(ClipMultiband, EdgeCases) {
    enum Check { kStrictness0, kLowRate, kDcOnly, kFewWindows, kCapsGrid, kPeakMapAllMarked, kPeakMapEqual };
    for (Check check :
         {kStrictness0, kLowRate, kDcOnly, kFewWindows, kCapsGrid, kPeakMapAllMarked, kPeakMapEqual}) {
        SCOPED_TRACE(check);
        // The checks share one part, and three of them change block length and rate, so each
        // starts from a reset at 4096 samples and 48 kHz. The programme is built after that
        // because it reads the rate.
        p->reset();
        p->copyBassProtection(settings, false);
        geometry(12, 48000.0f);
        std::vector<float> x = programme(4096, 30000, 6000, 3000);
        switch (check) {
            case kStrictness0: {
                // No deep-bass or bass pass runs (no residue is written); the
                // final clips still hold the output.
                for (int n : {0, 1}) {
                    p->bassClippingStrictness = n;
                    // The fill is a marker: sample 100 still holds -7 after the clip if no pass
                    // wrote its residue. Strictness 1 is the counter-check that a pass does write
                    // it.
                    std::fill(p->passResidue, p->passResidue + 4096, -7.0f);
                    clipBlock(x);
                    EXPECT_EQ(p->passResidue[100] == -7.0f, n == 0) << n;
                }
                break;
            }
            case kLowRate: {
                // b1 >= b3: the mids gain keeps its start, the floor becomes 1.
                geometry(10, 2000.0f);
                // Both start values differ from 1, so the floor is seen to be written and the gain
                // is seen to come from sloppyLimit.
                p->sloppyLimit = 1.5f;
                p->midsLevelFloor = 0.7f;
                clipBlock(programme(1024, 3000, 0, 0));
                EXPECT_FLOAT_EQ(p->midsBandGain, p->sloppyLimit);
                EXPECT_FLOAT_EQ(p->midsLevelFloor, 1.0f);
                break;
            }
            case kDcOnly: {
                // A split whose top falls on bin 1 clips the deep bass as a whole block.
                geometry(10, 96000.0f);
                p->strictClippingFreq2 = 0.0f;
                p->strictClippingFreq1 = 0.0f;
                x = programme(1024, 0, 0, 0);
                // A constant has all its energy in bin 0, and 40000 lies above the full scale of
                // 32768, so there is something to clip in that one bin.
                for (float& v : x) v = 40000.0f;
                const std::vector<float> out = clipBlock(x);
                for (int i = 0; i < 1024; ++i) ASSERT_TRUE(std::isfinite(out[i])) << i;
                EXPECT_EQ(p->bassBandDcOnly, 1);
                break;
            }
            case kFewWindows: {
                // c < 6: every cap is 65536.
                geometry(7, 48000.0f);
                // 128 samples give 128 / 25 - 1 = 4 windows of 50 at a step of 25. The highs
                // effect is 30 times its bass-free twin, yet no cap may be set and the effect must
                // stay as it is.
                std::vector<float> bfe(130, 300.0f), he(130, 9000.0f);
                p->controlHighsWindows(nullptr, 50, bfe.data(), he.data());
                for (int j = 0; j < 128 / 25 - 1; ++j) EXPECT_EQ(p->highsCaps[j], 65536.0f) << j;
                for (float v : he) EXPECT_EQ(v, 9000.0f);
                break;
            }
            case kCapsGrid: {
                // Highs effect far louder than its bass-free twin in bursts: caps
                // on the 128 grid within [0, 65536], the effect held to them.
                std::mt19937 rng(3);
                std::normal_distribution<float> d(0.0f, 1.0f);
                std::vector<float> bfe(4096), he(4096);
                for (int i = 0; i < 4096; ++i) {
                    bfe[i] = 500.0f * d(rng);
                    // The effect rises from 0.3 to 0.8 of its twin for 250 samples, ten window
                    // steps, in each 750.
                    he[i] = bfe[i] * ((i / 250) % 3 == 1 ? 0.8f : 0.3f);
                }
                p->controlHighsWindows(nullptr, 50, bfe.data(), he.data());
                int capped = 0;
                for (int j = 0; j < 4096 / 25 - 1; ++j) {
                    const float c = p->highsCaps[j];
                    EXPECT_GE(c, 0.0f);
                    EXPECT_LE(c, 65536.0f);
                    EXPECT_EQ(std::fmod(c, 128.0f), 0.0f) << j;
                    // 65536 is 512 steps of 128 and stands for no cap, so lower values are the
                    // windows really held down.
                    capped += c < 65536.0f ? 1 : 0;
                }
                EXPECT_GT(capped, 0);
                for (int i = 0; i < 4050; ++i) ASSERT_LE(std::abs(he[i]), 65536.0f) << i;
                break;
            }
            case kPeakMapAllMarked:
            case kPeakMapEqual: {
                // c = 0 marks every bin; with c = 1 equal neighbours all stay marked.
                p->peakDetectionSteepness = check == kPeakMapAllMarked ? 1e6f : 0.0f;
                p->onlyForLoudHighs = 0;
                p->buildCeilings(spectrum.data(), x.data(), x.data());
                std::vector<float> block(4098);
                // The bands are written by hand here instead of by clipMultiband, so the output's
                // spectrum is known in advance.
                std::fill(p->mixWork, p->mixWork + 4096, 0.0f);
                for (int i = 0; i < 4096; ++i) {
                    p->deepBass[i] = p->bass[i] = p->lowHighsEffect[i] = p->highsEffect[i] = 0.0f;
                    // A single pulse at sample 0 has the same magnitude in every bin, which gives
                    // the equal neighbours this check needs.
                    p->mids[i] = check == kPeakMapEqual ? (i == 0 ? 4096.0f : 0.0f) : x[i];
                }
                p->assembleOutput(spectrum.data(), block.data());
                for (int k = 0; k <= 2048; ++k) ASSERT_EQ(p->peakMap[k], 1) << k;
                break;
            }
        }
    }
}

TEST_F(ClipMultiband, DeepBassCurveStaysBetweenItsFactors) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> u(0, 1);
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE(trial);
        // Trials go round the block lengths 1024, 2048 and 4096 and alternate the rate. There is
        // no reset between them, so the part carries its state along.
        const int order = 10 + trial % 3;
        geometry(order, trial % 2 ? 44100.0f : 48000.0f);
        const int N = 1 << order;
        for (int i = 0; i < N; ++i)
            levels[static_cast<size_t>(i)] = static_cast<float>(0.6 + 0.4 * std::sin(kPi * i / N));
        p->reduceBassForHighs = static_cast<float>(2 * u(rng));
        p->reduceBassForMids = static_cast<float>(2 * u(rng));
        p->deepBassLevel = static_cast<float>(0.3 + 0.5 * u(rng));
        p->deepBassCeiling = static_cast<float>(0.5 + 0.5 * u(rng));
        p->delayClippingLevel = static_cast<float>(0.8 + 0.4 * u(rng));
        p->reduceAsymmetricBass = trial % 4 == 3 ? 1 : 0;
        const std::vector<float> x = programme(N, 40000 * u(rng), 20000 * u(rng), 8000 * u(rng), u(rng));
        fft_forward(order, x.data(), spectrum.data());
        // The curve before the look-ahead correction and its factors, in double.
        const float L = p->buildBassClipCurve(spectrum.data(), 30);
        const double ceiling = p->deepBassCeiling, level = p->deepBassLevel;
        // For a ceiling up to 1 this is the midpoint between the ceiling and 1: 0.6 gives 0.8. The
        // max would matter above 1.
        const double O = std::max(ceiling, (1 + ceiling) / 2);
        const double mids = p->reduceBassForMids, highs = p->reduceBassForHighs;
        // The weight of the highs relative to the mids; the 0.0001 avoids a division by zero when
        // the mids factor is drawn near 0.
        const double k = highs / std::max(0.0001, mids);
        // Rounds down and stops at the top bin. With N = 4096 at 48 kHz, 400 Hz is bin 34, 600 Hz
        // 51, 5000 Hz 426 and 6000 Hz 512.
        auto bin = [&](double f) { return std::min(N / 2, static_cast<int>(f * N / p->sampleRate)); };
        // Energy of the spectrum weighted by a band's window (Parseval).
        auto energy = [&](double shelf, bool fall) {
            // Without the fall both upper edges sit at N/2, so the band stays at 1 from b2 on and
            // just the top bin is cleared.
            const int b1 = bin(400), b2 = bin(600), b3 = fall ? bin(5000) : N / 2,
                      b4 = fall ? bin(6000) : N / 2;
            double e = 0;
            for (int q = 0; q <= N / 2; ++q) {
                double w = 1;
                if (q < b1)
                    w = 0;
                else if (q < b2)
                    w = double(q - b1) / (b2 - b1 + 1);
                else if (q >= b4)
                    w = q == N / 2 && !fall ? 0 : shelf;
                else if (q >= b3)
                    w = 1 - (q - b3) * (1 - shelf) / (b4 - b3 + 1);
                const double m2 = double(spectrum[2 * q]) * spectrum[2 * q] +
                                  double(spectrum[2 * q + 1]) * spectrum[2 * q + 1];
                // The spectrum holds half of the bins; those between 0 and N/2 stand for their
                // mirror images too and count twice. Dividing by N turns the sum into the energy
                // over the samples.
                e += (q == 0 || q == N / 2 ? 1 : 2) * w * w * m2;
            }
            return e / N;
        };
        // With highs at least as strong as mids, one window with a shelf of k covers both.
        // Otherwise the larger of two energies counts: the mids band alone, or everything above
        // the rise scaled by k squared.
        const double E =
            highs >= mids ? energy(k, true) : std::max(energy(0, true), k * k * energy(0, false));
        double C = 0;
        for (int i = 0; i < N; ++i) C += levels[static_cast<size_t>(i)];
        // The level gives way to the louder upper bands. With levels of 1, an upper RMS of 8192
        // and a mids factor of 1, K is 0.25, so the curve level is 0.75, unless deepBassLevel is
        // higher or the ceiling lower.
        const double K = std::sqrt(E / C) / 32768 * std::max(0.0001, mids);
        const double Lref = std::max(1e-5, std::min(ceiling, std::max(level, 1 - K)));
        if (p->reduceAsymmetricBass) {
            // With asymmetric bass reduction the result may lie below the formula, so it is held
            // between bounds instead of compared with one value.
            EXPECT_GE(L, std::min(level, ceiling) - 1e-6);
            EXPECT_LE(L, Lref + 1e-5);
        } else {
            EXPECT_NEAR(L, Lref, 1e-4);
        }
        for (int i = 0; i < N; ++i) {
            ASSERT_GE(p->deepBassLevels[i], L * levels[static_cast<size_t>(i)] * (1 - 1e-6)) << i;
            ASSERT_LE(p->deepBassLevels[i], O * levels[static_cast<size_t>(i)] * (1 + 1e-6)) << i;
        }
        // With the correction: never above max(O, fallback level) times the levels.
        p->delayClipping = 0.05f;
        // Several blocks in a row, so that the correction also works from the history that earlier
        // blocks left.
        for (int block = 0; block < 4; ++block) p->analyseBassClipLevels(spectrum.data(), 30);
        const double top = std::max<double>(O, p->delayClippingLevel);
        for (int i = 0; i < N; ++i)
            ASSERT_LE(p->deepBassLevels[i], top * levels[static_cast<size_t>(i)] * (1 + 1e-5)) << i;
    }
    std::fill(levels.begin(), levels.end(), 1.0f);
}

TEST_F(ClipMultiband, ShortLookAheadLeavesTheRingAlone) {
    const std::vector<float> x = programme(4096, 40000, 3000, 0);
    fft_forward(12, x.data(), spectrum.data());
    // 1.9 samples at 48 kHz, a look-ahead too short for the correction to run.
    p->delayClipping = 1.9f / 48000.0f;
    p->analyseBassClipLevels(spectrum.data(), 30);
    // These are the values of a part that has not yet processed a block, so one step of the ring
    // or of the level history would show.
    EXPECT_EQ(p->releaseRingPos, 0);
    EXPECT_EQ(p->bassRmsHistory[0], 0.0f);
    EXPECT_FLOAT_EQ(p->bassLevelPeak, p->bassLevelLow);
    for (float v : p->releaseRing) ASSERT_EQ(v, 0.0f);
}

// The look-ahead ring against an unwrapped history in double: the longest
// look-ahead with the longest block, over enough blocks to wrap many times.
TEST_F(ClipMultiband, LongestLookAheadReadsTheRightPast) {
    // Neighbouring blocks share V = 1024 samples, so each block moves on by 3072. The look-ahead A
    // of 19199 samples thus reaches back over more than six blocks.
    const int N = 4096, V = 1024, A = 19199;
    desc.overlap = V;
    p->delayClippingSpeed = 3.0f;
    // The raise follows the envelope read back, unbounded.
    p->delayClippingLevel = 10.0f;
    p->deepBassCeiling = 0.94f;
    // A sensitivity of 0 makes the last bound in the reference below drop out: x - (0.94 - before)
    // * 0 is x.
    p->delayClippingSensitivity = 0.0f;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<double> history(static_cast<size_t>(200) * N + 2 * N, 0.0);
    // Starting at N keeps pos - V from going below zero in the first block.
    size_t pos = N;  // absolute write end
    double env[4] = {};
    // One value for eight samples, 512 for a block.
    std::vector<double> over(N / 8, 0.0), rms;
    // The decay as the stage rounds it per sample; the rest in double.
    const double d = std::pow(0.5f, 2.0f * 3.0f / 48000.0f);
    // One factor for each step of eight samples. d halves in 8000 samples, so the fastest envelope
    // halves in 4000 and the slowest in 32000. The 3 in d is the delayClippingSpeed set above and
    // has to change with it.
    const double decay[4] = {std::pow(d, 16), std::pow(d, 8), std::pow(d, 4), std::pow(d, 2)};
    int rising = 0;
    for (int block = 0; block < 200; ++block) {
        // A deep bass that swells after quiet stretches, a flat curve.
        const float a =
            (block % 20 < 16 ? 5000.0f : 30000.0f + 2000.0f * static_cast<float>(block % 20 - 16)) +
            1000.0f * u(rng);
        for (int i = 0; i < N; ++i) {
            // The phase goes on by N - V a block, so the samples two blocks share lie at the same
            // place of the sine and just the amplitude may differ.
            p->deepBass[i] = a * std::sin(0.01f * static_cast<float>(i + block * (N - V)));
            // Levels of 0.5 to 0.6 put the threshold at 16384 to 19661: the quiet blocks of at
            // most 6000 stay below it, the swells of 30000 and more go above.
            p->deepBassLevels[i] = 0.5f + 0.1f * u(rng);
        }
        // Taken before the call, since correctBassAttacks raises the levels in place and the
        // reference needs them as they were.
        std::vector<double> before(p->deepBassLevels, p->deepBassLevels + N);
        p->correctBassAttacks(A);

        // Reference.
        auto ex = [&](int i) {
            return std::max(0.0, std::abs(static_cast<double>(p->deepBass[i])) - 32768.0 * before[i]);
        };
        std::vector<double> prev = over;
        // The first 128 values mix the new excess, read at the middle sample of its eight, with
        // the last 128 of the block before. Those are read from the copy prev, apart from the
        // values being written.
        for (int k = 0; k < V / 8; ++k)
            over[k] = ex(8 * k + 4) * ramp[8 * k + 4] +
                      ramp[N - V + 8 * k + 4] * prev[k + N / 8 - V / 8] * levels[N - V + 8 * k + 4];
        for (int k = V / 8; k < N / 8; ++k) over[k] = ex(8 * k + 4) * weights[8 * k + 4];
        // The first V samples overlap the block before, so the history steps back and overwrites
        // them.
        size_t w = pos - V;
        double e[4] = {env[0], env[1], env[2], env[3]};
        for (int k = 0; k < N / 8; ++k) {
            for (int j = 0; j < 4; ++j) e[j] = std::max(e[j] * decay[j], over[k]);
            // The slowest envelope has the smallest factor, so it sets the value just after a
            // peak. Later the fastest one has dropped below it despite its factor of 4, and the
            // release speeds up.
            const double value =
                std::min({4 * e[0], 2 * e[1], std::sqrt(2.0) * e[2], std::pow(2.0, 0.25) * e[3]});
            for (int t = 0; t < 8; ++t) history[w++] = value;
            // What the next block starts from is the envelope after the first 128 steps, not the
            // one at the block's end.
            if (k + 1 == V / 8) std::copy(e, e + 4, env);
        }
        pos = w;
        double sum = 0;
        for (int i = 0; i < N; ++i) sum += static_cast<double>(p->deepBass[i]) * p->deepBass[i];
        rms.push_back(std::sqrt(sum));
        double h = 1, o = 1;
        for (int t = 0; t < 1; ++t) {
            h += rms[rms.size() - 1 - t];
            o += rms.size() >= 2 ? rms[rms.size() - 2 - t] : 0.0;
        }
        std::vector<double> expected = before;
        // Levels are raised just when the bass grew by more than an eighth against the block
        // before. The ones added to both sums keep a silent past from making a tiny bass count as
        // growth.
        if (h > 1.125 * o) {
            ++rising;
            for (int i = 0; i < N; ++i) {
                // Sample i of this block, A samples back. The index is signed because it lies
                // before the start of the history in the first blocks, where the envelope counts
                // as 0.
                const long at = static_cast<long>(pos) - N - A + i;
                const double b = at >= 0 ? history[static_cast<size_t>(at)] : 0.0;
                const double e1 = ex(i);
                if (!(e1 > b)) continue;
                // The raise is the part of the excess the past envelope does not cover, in units
                // of full scale: an excess of 8192 over an envelope of 0 adds 0.25.
                double x = (e1 - b) / 32768.0;
                x = std::min(x, std::max(0.0, 10.0 - before[i]));
                x = std::min(x, x - (0.94 - before[i]) * 0.0);
                expected[i] += x;
            }
        }
        for (int i = 0; i < N; ++i)
            ASSERT_NEAR(p->deepBassLevels[i], expected[i], 1e-4 * std::max(1.0, std::abs(expected[i])))
                << "block " << block << " sample " << i;
    }
    // 200 blocks hold ten swells, at blocks 16, 36 and so on up to 196, each starting at five
    // times the quiet level or more. Fewer hits would mean the correction was hardly tested.
    EXPECT_GE(rising, 10);
}

TEST_F(ClipMultiband, BandsSumBackWhenNothingClips) {
    for (bool oversample : {false, true}) {
        SCOPED_TRACE(oversample);
        p->reset();
        p->copyBassProtection(settings, false);
        // Levels of 100 put the clipping far above noise with a deviation of 3000, so the bands
        // are just split and summed.
        std::fill(levels.begin(), levels.end(), 100.0f);
        std::mt19937 rng(8);
        std::normal_distribution<float> d(0.0f, 3000.0f);
        std::vector<float> x(4096);
        for (float& v : x) v = d(rng);
        // Nothing at N/2: that bin is cleared by every band.
        std::vector<float> z(4098);
        fft_forward(12, x.data(), z.data());
        // Cleared before the comparison, otherwise the missing top bin would be counted as an
        // error of the split.
        z[4096] = z[4097] = 0.0f;
        fft_inverse(12, z.data(), x.data());
        const std::vector<float> out = clipBlock(x, oversample);
        const double worst = testing::max_abs_difference(out.data(), x.data(), 0, 4096);
        EXPECT_LT(worst, 1e-4 * 32768.0);
    }
    std::fill(levels.begin(), levels.end(), 1.0f);
}

TEST_F(ClipMultiband, HighsExcessFollowsItsFormula) {
    std::mt19937 rng(4);
    std::normal_distribution<double> d(0.0, 1.0);
    std::vector<float> X(4098);
    for (int k = 0; k <= 2048; ++k) {
        const double a = k > 300 ? 3.0 : 1.0;
        X[2 * k] = static_cast<float>(1000 * a * d(rng));
        X[2 * k + 1] = static_cast<float>(1000 * a * d(rng));
    }
    // Bins 170 and 213. Those from 170 to 212 belong to neither sum.
    const int lo = static_cast<int>(2000.0 / 48000 * 4096), hi = static_cast<int>(2500.0 / 48000 * 4096);
    // The sums start at 1, so an empty low band does not lead to a division by zero.
    double El = 1, Eh = 1;
    for (int k = 0; k < lo; ++k) El += double(X[2 * k]) * X[2 * k] + double(X[2 * k + 1]) * X[2 * k + 1];
    for (int k = hi; k < 2048; ++k) Eh += double(X[2 * k]) * X[2 * k] + double(X[2 * k + 1]) * X[2 * k + 1];
    // The excess is relative to the lows and held within 0 and 1: a high band 1.5 times the RMS of
    // the low one gives 0.5, and one that is quieter gives 0.
    const double expected = std::min(1.0, std::max(0.0, std::sqrt(Eh) - std::sqrt(El)) / std::sqrt(El));
    EXPECT_NEAR(p->highsExcess(X.data()), expected, 1e-4);
}

// The cap search against a walk over every step of 128, bit for bit.
TEST_F(ClipMultiband, HighsCapSearchMatchesTheFullWalk) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        // Quiet to far past the top step, a few samples on one step or none.
        const float range = std::ldexp(1.0f, trial % 19);
        float he[50], lw[50];
        for (int i = 0; i < 50; ++i) {
            he[i] = trial % 5 == 1 ? 300.0f : range * unit(rng);
            lw[i] = 0.5f + std::fabs(unit(rng));
        }
        if (trial % 7 == 3) he[trial % 50] = nan;
        if (trial % 17 == 5) he[(trial + 3) % 50] = std::numeric_limits<float>::infinity();
        if (trial % 23 == 7) he[(trial + 9) % 50] = 1e-42f;
        float energy = 0.0f;
        for (int i = 0; i < 50; ++i) energy += he[i] * he[i];
        // T is mostly a random share of the window's energy; 0 and a non-number are mixed in. With
        // a non-number the comparison in the walk fails at each step, so the cap stays 0.
        const float T = trial % 11 == 0 ? 0.0f : trial % 13 == 0 ? nan : energy * std::fabs(unit(rng));

        int histogram[513] = {};
        for (int i = 0; i < 50; ++i) {
            // The step is cut to an integer after adding 0.75: a weighted 300 gives 3.09 and goes
            // to step 3, or 384, while 150 gives 1.92 and stays at step 1. Infinite samples land
            // on step 512, and so do non-numbers, as std::min returns its first argument for them.
            const float q = std::min(512.0f, std::fabs(he[i] * lw[i]) / 128.0f + 0.75f);
            ++histogram[q >= 0.0f ? static_cast<int>(q) : 512];
        }
        int below = 0;
        float low = 0.0f, want = 0.0f;
        for (int k = 0; k <= 512; ++k) {
            const float m = 128.0f * static_cast<float>(k);
            below += histogram[k];
            low += static_cast<float>(histogram[k]) * m * m;
            // Energy with the window capped at m: samples up to this step count with their own
            // step, the rest with m. With 50 samples on step 3 and T = 4000000, step 2 gives
            // 3276800 and fits, step 3 gives 7372800 and does not, so the cap is 256.
            if (m * m * static_cast<float>(50 - below) + low <= T) want = m;
        }
        const float got = p->highsCapFor(he, lw, T);
        ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << got << " " << want;
        // The histogram belongs to the part and is counted into anew at each call, so the search
        // has to leave it empty.
        for (int k = 0; k <= 1024; ++k) ASSERT_EQ(p->windowHistogram[k], 0) << k;
    }
}

// Both deep-bass curves from one transform against two single fits, bit for
// bit, on bass programmes of several levels and factors.
TEST_F(ClipMultiband, PairedLevelCurvesMatchTwoSingleFits) {
    const int N = 4096;
    std::vector<float> work(N + 2), a0(N), a1(N), b0(N), b1(N);
    for (int t = 0; t < 6; ++t) {
        SCOPED_TRACE(t);
        const std::vector<float> x = programme(N, 20000.0 + 15000.0 * t, 0.0, 0.0, 0.3 * t);
        // The two levels run from 0.94 and 0.71 down to 0.69 and 0.31, so the upper one stays
        // above the lower.
        const float U = 0.94f - 0.05f * static_cast<float>(t), L = 0.71f - 0.08f * static_cast<float>(t);
        float T = 1.0f;
        for (float v : x) T += v * v;
        // The target energy is 0.5 to 1.0 of the programme's own; the sum starts at 1 to stay
        // above zero.
        T *= 0.5f + 0.1f * static_cast<float>(t);
        p->fitClipLevelCurve(x.data(), work.data(), U, T, a0.data());
        p->fitClipLevelCurve(x.data(), work.data(), L, T, a1.data());
        p->fitClipLevelCurves(x.data(), work.data(), U, L, T, b0.data(), b1.data());
        ASSERT_EQ(std::memcmp(a0.data(), b0.data(), sizeof(float) * N), 0);
        ASSERT_EQ(std::memcmp(a1.data(), b1.data(), sizeof(float) * N), 0);
    }
}

// The run fit's two-rounds-a-pass search against one round a pass, bit for
// bit: long and short runs of bass and noise over varying clip levels, a
// sum the first level meets exactly (the level stays), silence, full scale
// and non-numbers.
TEST_F(ClipMultiband, RunFitSearchMatchesOneRoundAPass) {
    const int N = 4096;
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (int i = 0; i < N; ++i) levels[i] = 0.6f + 0.4f * std::fabs(std::sin(0.002f * static_cast<float>(i)));
    for (int t = 0; t < 8; ++t) {
        SCOPED_TRACE(t);
        std::vector<float> x = programme(N, 12000.0 + 9000.0 * t, 3000.0 * (t % 3), 0.0, 0.2 * t);
        for (float& v : x) v += 2000.0f * static_cast<float>(t % 2) * d(rng);
        if (t == 5) std::fill(x.begin(), x.end(), 0.0f);
        if (t == 6) std::fill(x.begin(), x.end(), 32768.0f);
        if (t == 7)
            for (int i = 100; i < N; i += 331) x[i] = std::numeric_limits<float>::quiet_NaN();
        const float m = 32768.0f * (0.3f + 0.05f * static_cast<float>(t));
        std::vector<float> curve(N);
        // The curve wavers between 0.9 and 1.1 times the source's magnitude, so in a run some
        // samples are clipped by it and others are not.
        for (int i = 0; i < N; ++i) curve[i] = std::fabs(x[i]) * (0.9f + 0.2f * std::fabs(d(rng)));
        if (t == 5) std::fill(curve.begin(), curve.end(), 30000.0f);  // silence under it: the level stays
        if (t == 6) std::fill(curve.begin(), curve.end(), 32768.0f);
        auto want = curve, got = curve;
        // The last argument picks the search with one round a pass; left out, it is the one with
        // two rounds. Both work in place, hence the two copies.
        p->fitRuns(x.data(), m, want.data(), true);
        p->fitRuns(x.data(), m, got.data());
        ASSERT_EQ(std::memcmp(got.data(), want.data(), sizeof(float) * N), 0);
        if (t < 5) {
            EXPECT_NE(want, curve);  // runs were fitted
        }
    }
}

// Each window's levels are the root of 0.001 + the sum over its 50 samples
// of the effect squared over the clip level squared, in double here.
TEST_F(ClipMultiband, HighsWindowLevelsSumTheirFiftySamples) {
    geometry(12, 48000.0f);
    const int N = p->length;
    // The level changes every ten samples, so a window that starts at the wrong sample or reads
    // the wrong levels gives another sum.
    for (int i = 0; i < N; ++i) levels[i] = 0.5f + 0.5f * static_cast<float>((i / 10) % 3);
    std::vector<float> bfe(N), he(N);
    for (int i = 0; i < N; ++i) {
        bfe[i] = 200.0f + static_cast<float>((i * 37) % 101);
        he[i] = 0.3f * bfe[i] * static_cast<float>(1 + (i / 40) % 2);
    }
    // Kept because the call may hold the effect down in place, while the levels are those of the
    // input.
    const std::vector<float> heIn = he;
    p->controlHighsWindows(nullptr, 50, bfe.data(), he.data());
    for (int j = 0; j < N / 25 - 1; ++j) {
        double a = 0.001, b = 0.001;
        // Windows of 50 samples at a step of 25, so neighbours share half of their samples.
        for (int i = 25 * j; i < 25 * j + 50; ++i) {
            const double l2 = double(levels[i]) * levels[i];
            a += double(bfe[i]) * bfe[i] / l2;
            b += double(heIn[i]) * heIn[i] / l2;
        }
        ASSERT_NEAR(p->bassFreeLevel[j], std::sqrt(a), 1e-4 * std::sqrt(a)) << j;
        ASSERT_NEAR(p->highsEffectLevel[j], std::sqrt(b), 1e-4 * std::sqrt(b)) << j;
    }
}

// A steady programme has no valleys in its window ratios: every gain stays
// 1, so every window's level H = max(bass-free level, f) is above 95 % of
// its bass-free level and no window is capped.
TEST_F(ClipMultiband, SteadyHighsGetNoCaps) {
    geometry(12, 48000.0f);
    const int N = p->length;
    std::vector<float> bfe(N), he(N);
    for (int i = 0; i < N; ++i) {
        bfe[i] = 3000.0f * std::sin(0.7f * static_cast<float>(i));
        he[i] = 0.3f * bfe[i];
    }
    const std::vector<float> heIn = he;
    p->controlHighsWindows(nullptr, 50, bfe.data(), he.data());
    for (int j = 0; j < N / 25 - 1; ++j) ASSERT_EQ(p->highsCaps[j], 65536.0f) << j;
    // Without caps the effect has to come back exactly, not just closely.
    EXPECT_EQ(he, heIn);
}

// A run longer than 48 samples above the level m gets the level w whose clip
// of the source takes off what the curve took off: a run of 100 samples at
// 2m under a curve at 1.1m and 1.3m in turn lands at w = 1.2m; elsewhere the
// curve is m.
TEST_F(ClipMultiband, RunFitLevelTakesOffWhatTheCurveTookOff) {
    const int N = p->length;
    const float m = 10000.0f;
    std::vector<float> x(N, 0.0f), curve(N, 0.0f);
    for (int i = 1000; i < 1100; ++i) {
        x[i] = 2.0f * m;
        // The curve takes 0.9m and 0.7m off in turn, 80m over the run; a flat level w takes off
        // 100 * (2m - w), which is equal at w = 1.2m. Outside the run the curve is 0 and has to be
        // lifted to m.
        curve[i] = (i % 2 ? 1.1f : 1.3f) * m;
    }
    for (const bool plain : {true, false}) {
        auto out = curve;
        p->fitRuns(x.data(), m, out.data(), plain);
        for (int i = 0; i < N; ++i) {
            const double expected = i >= 1000 && i < 1100 ? 1.2 * m : m;
            ASSERT_NEAR(out[i], expected, 0.005 * m) << i << " plain " << plain;
        }
    }
}

// A spectrum handed over from the ceilings gives the bits of the clipper's
// own transform, in the block, the spectrum and the carried state.
TEST_F(ClipMultiband, HandedSpectrumGivesTheOwnTransformsBits) {
    for (bool oversample : {false, true}) {
        std::vector<float> out[2], spectra[2];
        float gains[2][2];
        for (int handed = 0; handed < 2; ++handed) {
            p->reset();
            p->copyBassProtection(settings, false);
            std::vector<float> x = programme(4096, 45000, 9000, 4000);
            for (int b = 0; b < 3; ++b) {
                // The programme grows by a tenth with each block, so the carried gains have
                // something to follow across the three blocks.
                for (float& v : x) v *= 1.1f;
                p->buildCeilings(spectrum.data(), x.data(), x.data());
                std::vector<float> block(4098, 0.0f);
                std::copy(x.begin(), x.end(), block.begin());
                // The handed spectrum is valid because the block holds the same samples
                // buildCeilings just transformed. Changing the block in between would break that.
                p->spectrumOfBlock = static_cast<uint8_t>(handed);
                p->clipMultiband(spectrum.data(), block.data(), oversample);
                // The flag holds for one block: clipMultiband clears it, so a stale spectrum is
                // not taken for the next one.
                EXPECT_EQ(p->spectrumOfBlock, 0);
                out[handed].insert(out[handed].end(), block.begin(), block.begin() + 4096);
                spectra[handed].insert(spectra[handed].end(), spectrum.begin(), spectrum.begin() + 4098);
            }
            gains[handed][0] = p->midsBandGain;
            gains[handed][1] = p->highsBandGain;
        }
        ASSERT_EQ(std::memcmp(out[0].data(), out[1].data(), sizeof(float) * out[0].size()), 0);
        ASSERT_EQ(std::memcmp(spectra[0].data(), spectra[1].data(), sizeof(float) * spectra[0].size()), 0);
        EXPECT_EQ(std::memcmp(gains[0], gains[1], sizeof gains[0]), 0);
    }
}

// Band shapes and band extracts written straight into the inverse's scaled
// copy give the bits of the shape in place and the inverse's own copy: edges
// in order, overlapping, at DC and at the top, over spectra with signed
// zeros, tiny, huge, infinite and non-number bins.
TEST_F(ClipMultiband, ScaledBandShapesGiveTheInPlaceBits) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float odd[] = {0.0f, -0.0f, 1e-42f, 3e38f, -3e38f, inf, -inf, nan};
    struct Band {
        float f1, f2, f3, f4;
    };
    const Band bands[] = {{0.0f, 0.0f, 125.0f, 275.0f},       {1200.0f, 3600.0f, -1.0f, -1.0f},
                          {530.0f, 800.0f, 5000.0f, 6000.0f}, {5000.0f, 6000.0f, 400.0f, 700.0f},
                          {0.0f, 10.0f, 5.0f, 30000.0f},      {-1.0f, -1.0f, -1.0f, -1.0f}};
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> d(-5e5f, 5e5f);
    for (int order : {10, 12}) {
        for (bool hard : {false, true}) {
            geometry(order, 44100.0f);
            const int N = 1 << order;
            std::vector<float> x(static_cast<size_t>(N) + 2);
            for (float& v : x) v = d(rng);
            // The imaginary parts of bin 0 and bin N/2 are zero in the spectrum of a real block.
            x[1] = x[static_cast<size_t>(N) + 1] = 0.0f;
            if (hard) {
                // 27 positions with a step of three, so each odd value falls on both real and
                // imaginary parts.
                for (int k = 0; k < 80; k += 3) x[static_cast<size_t>(k)] = odd[(k / 3) % 8];
                x[static_cast<size_t>(N)] = odd[7];
            }
            for (const Band& b : bands) {
                std::vector<float> out[2][2];
                for (int r = 0; r < 2; ++r) {
                    p->referenceTransforms = static_cast<uint8_t>(r);
                    // This copy hides the fixture's spectrum. shapeBandBack may change it in
                    // place, so both paths start from a new one, while extractBand below reads x.
                    std::vector<float> spectrum = x, block(static_cast<size_t>(N) + 2, 0.0f);
                    p->shapeBandBack(spectrum.data(), block.data(), b.f1, b.f2, b.f3, b.f4);
                    out[r][0].assign(block.begin(), block.begin() + N);
                    p->extractBand(x.data(), block.data(), b.f1, b.f2, b.f3, b.f4);
                    out[r][1].assign(block.begin(), block.begin() + N);
                }
                p->referenceTransforms = 0;
                for (int kind = 0; kind < 2; ++kind)
                    ASSERT_EQ(std::memcmp(out[0][kind].data(), out[1][kind].data(), sizeof(float) * N), 0)
                        << "order " << order << " band " << b.f1 << " " << b.f2 << " " << b.f3 << " " << b.f4
                        << (kind ? " extract" : " shape");
            }
        }
    }
}

TEST_F(ClipMultiband, HardSignalsStayFinite) {
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        for (bool oversample : {false, true}) {
            p->reset();
            p->copyBassProtection(settings, false);
            std::vector<float> x(4096);
            std::mt19937 rng(2);
            std::normal_distribution<float> d(0.0f, 32768.0f * 4.0f);
            for (int i = 0; i < 4096; ++i) {
                if (kind == 1) x[i] = 20000.0f;
                // Full scale with a jump at every 64 samples; kind 3 is noise at four times full
                // scale, kind 1 a constant and kind 0 silence.
                if (kind == 2) x[i] = (i / 64) % 2 ? 32768.0f : -32768.0f;
                if (kind == 3) x[i] = d(rng);
            }
            const std::vector<float> out = clipBlock(x, oversample);
            for (int i = 0; i < 4096; ++i) ASSERT_TRUE(std::isfinite(out[i])) << i;
            // The gains carry over into the next block, so a non-number here would spoil later
            // output even if this block came out finite.
            EXPECT_TRUE(std::isfinite(p->midsBandGain));
            EXPECT_TRUE(std::isfinite(p->highsBandGain));
            for (int k = 0; k <= 2048; ++k) ASSERT_TRUE(std::isfinite(p->peakMagnitudes[k]));
            if (kind == 0) {
                // Silence has to stay exactly zero: a small offset or noise from the band split
                // fails.
                for (float v : out) ASSERT_EQ(v, 0.0f);
            }
        }
    }
}

}  // namespace
}  // namespace brevant
