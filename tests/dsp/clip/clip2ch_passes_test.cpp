/*
 * Runs the two-channel clip passes on known signals and compares the results with closed-form
 * values, double-precision DFTs or a sequential reference. Each test builds its own fixture at
 * order 10 and 48 kHz, sets public state on `f.pair` and calls the passes directly. The part
 * argument picks the range: 1 the first half block, 2 the second, 3 the whole. Kernel tests work
 * in place on the fixture's blocks or on local oversampled buffers, so inputs are copied first.
 * The driver tests add a `Clip` whose parts are hooked into the pair, then run complete pass
 * series through `runPasses`.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/clip/clip.h"
#include "dsp/clip/clip_pair.h"
#include "dsp/clip/clip_part.h"
#include "dsp/mpx/mpx.h"
#include "engine/settings/clip_settings.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"
#include "tests/dsp/clip/clip2ch_fixture.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

using testing::PairFixture;

// Stereo tones on the bins of a half block (periodic in L/2), below 17.5 kHz.
void tones(PairFixture& f, std::vector<float>& l, std::vector<float>& r) {
    const int L = f.L;
    l.assign(L, 0.0f);
    r.assign(L, 0.0f);
    // One bin of a half block is 48000 / 512 = 93.75 Hz here, so the highest tone, bin 180, lies
    // at 16875 Hz. Whole cycles in each half let the split passes treat a half as periodic without
    // a jump at its ends.
    const double halfBin = f.rate / (L / 2.0);
    const int kl[] = {3, 41, 150, 180};
    const int kr[] = {7, 66, 121, 177};
    for (int i = 0; i < L; ++i) {
        double a = 0, b = 0;
        for (int j = 0; j < 4; ++j) {
            // The phases j and 2 * j keep the four tones from peaking together at sample 0. The
            // left sum can never exceed 4 * 4000 = 16000, the right one 12000.
            a += 4000.0 * std::sin(2 * std::numbers::pi * kl[j] * halfBin * i / f.rate + j);
            b += 3000.0 * std::cos(2 * std::numbers::pi * kr[j] * halfBin * i / f.rate + 2 * j);
        }
        l[i] = static_cast<float>(a);
        r[i] = static_cast<float>(b);
    }
}

// Error energy of y against x relative to the energy of x, in dB. x must not be all zeros, since
// its energy is the divisor; y must hold at least x.size() samples.
double nullDb(const float* y, const std::vector<float>& x) {
    double e = 0, s = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        e += (static_cast<double>(y[i]) - x[i]) * (static_cast<double>(y[i]) - x[i]);
        s += static_cast<double>(x[i]) * x[i];
    }
    // The floor of 1e-300 keeps the logarithm finite when y equals x exactly. A result of -80 dB
    // means an error energy of 1e-8, or 1e-4 in amplitude.
    return 10 * std::log10(std::max(e, 1e-300) / s);
}

// The half spectrum of x[0 .. n) in double, packed as the transforms pack it.
std::vector<double> dft(const float* x, int n) {
    // Bins 0 to n / 2 inclusive are n / 2 + 1 complex values, hence n + 2 numbers. They are not
    // scaled by 1 / n, so a comparison needs a transform with the same scaling.
    std::vector<double> X(n + 2);
    for (int k = 0; k <= n / 2; ++k) {
        double re = 0, im = 0;
        for (int t = 0; t < n; ++t) {
            const double a = 2 * std::numbers::pi * k * t / n;
            re += x[t] * std::cos(a);
            im -= x[t] * std::sin(a);
        }
        X[2 * k] = re;
        X[2 * k + 1] = im;
    }
    return X;
}

// The commit low-pass at packed float j: 1 below `from`, falling by bin
// (two floats) to zero at `zero`.
double commitTaper(int j, int from, int zero) {
    if (j >= zero) return 0.0;
    if (j < from) return 1.0;
    const int span = zero - from;
    // The integer division gives the real and imaginary float of one bin the same factor. From 744
    // to 796 the span is 52: floats 744 and 745 get 52/53, 746 and 747 get 50/53, and the last
    // pair before zero, 794 and 795, gets 2/53.
    return (span - 2 * ((j - from) / 2)) / (span + 1.0);
}

struct PassCase {
    int code;
    bool split;
    bool shaped;  // partial mode clear: residue clamp of counter 1
};

class PassNull : public ::testing::TestWithParam<PassCase> {};

// With the clamps out of reach, a pass reduces to its resampling and filtering, which must hand
// back tones below the commit taper. An error in scale, delay or block joining shows up as a
// residue above -80 dB.
TEST_P(PassNull, FarClampLevelsLeaveTonesUnchanged) {
    const PassCase c = GetParam();
    PairFixture f(10, 48000.0f);
    // The same call takes the half-block path or the whole-block path depending on this flag, so
    // each case must set it before the pass runs.
    f.pair->multicore = c.split ? 1 : 0;
    f.pair->partialMode = c.shaped ? 0 : 1;
    // Levels 100 times full scale: nothing reaches a clamp.
    std::fill(f.level.begin(), f.level.end(), 100.0f);
    std::vector<float> l, r;
    tones(f, l, r);
    // The passes overwrite the blocks, so l and r stay behind as the reference for the null.
    std::copy(l.begin(), l.end(), f.block(0));
    std::copy(r.begin(), r.end(), f.block(1));
    float* const* b = f.blocks;
    bool spectra = false;
    switch (c.code) {
        case 17:
            f.pair->clipHard4x(b, f.level.data(), f.level.data(), 32768.0f, false);
            break;
        case 20:
            f.pair->clipHard16x(b, f.level.data());
            break;
        case 33:
            f.pair->clipShaped4x(b, f.level.data(), f.level.data(), 32768.0f, 32768.0f, false, 1, 0.0f, 1.0f,
                                 false);
            break;
        case 34:
            f.pair->clipShaped8x(!c.split, b, f.level.data(), 16384.0f, 1, 0.0f, 1.0f, false, false);
            // Run on the whole block, codes 34 and 36 leave packed spectra in the blocks; their
            // split runs leave signals. Comparing without the conversion below would set spectrum
            // values against time samples.
            spectra = !c.split;
            break;
        case 36:
            f.pair->clipShaped16x(b, f.level.data(), 8192.0f, 1, 0.0f, 4, false, false, 1.0f, false);
            spectra = !c.split;
            break;
    }
    if (spectra) f.spectraToSignals();
    EXPECT_LT(nullDb(f.block(0), l), -80.0) << "left, code " << c.code;
    EXPECT_LT(nullDb(f.block(1), r), -80.0) << "right, code " << c.code;
}

INSTANTIATE_TEST_SUITE_P(Kinds, PassNull,
                         ::testing::Values(PassCase{17, false, false}, PassCase{17, true, false},
                                           PassCase{20, false, false}, PassCase{20, true, false},
                                           PassCase{33, false, false}, PassCase{33, true, false},
                                           PassCase{33, false, true}, PassCase{33, true, true},
                                           PassCase{34, false, false}, PassCase{34, true, false},
                                           PassCase{34, false, true}, PassCase{36, false, false},
                                           PassCase{36, true, false}, PassCase{36, true, true}));

// Noise fills all bins, so the taper is checked over the whole spectrum. Float 744 is bin 372,
// 17437.5 Hz, and float 796 is bin 398, 18656.25 Hz.
TEST(PassKernels, CommitTaperAt48kHzWholeBlock) {
    PairFixture f(10, 48000.0f);
    std::vector<float> l(f.L);
    uint32_t s = 12345;
    for (float& v : l) {
        // The unsigned product wraps at 32 bits by definition, so the fixed seed gives the same
        // noise on each run. The signed shift by 16 then yields values from -32768 to 32767.
        s = s * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int32_t>(s) >> 16);
    }
    std::copy(l.begin(), l.end(), f.block(0));
    std::copy(l.begin(), l.end(), f.block(1));
    const std::vector<double> X = dft(l.data(), f.L);
    f.pair->upsampleStereo4x(3, f.blocks);
    // The commit works on what the upsampling just before it left in the pair, so the two calls
    // must keep this order. With true as the last argument the block ends up holding the spectrum,
    // which is why y is compared with X directly.
    f.pair->commitPass(3, f.blocks, true);
    const float* y = f.block(0);
    double peak = 0;
    for (double v : X) peak = std::max(peak, std::abs(v));
    for (int j = 0; j <= f.L; ++j)
        EXPECT_NEAR(y[j], X[j] * commitTaper(j, 744, 796), 1e-4 * peak) << "float " << j;
}

// Split mode: each half block at 4x (2L points) falls from float 372 (bin
// 186, 17.44 kHz) over 13 bins and is zero from float 398 (18.66 kHz) up.
TEST(PassKernels, CommitTaperAt48kHzHalfBlocks) {
    PairFixture f(10, 48000.0f);
    uint32_t s = 999;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < f.L; ++i) {
            s = s * 1664525u + 1013904223u;
            f.block(c)[i] = static_cast<float>(static_cast<int32_t>(s) >> 17);
        }
    // Taken before the passes run, because they replace the block with the filtered signal.
    const std::vector<float> in(f.block(1), f.block(1) + f.L);
    for (int part : {1, 2}) {
        f.pair->upsampleStereo4x(part, f.blocks);
        f.pair->commitPass(part, f.blocks, false);
    }
    const int h = f.L / 2;
    for (int part : {1, 2}) {
        SCOPED_TRACE(part);
        const int b0 = part == 2 ? h : 0;
        const std::vector<double> X = dft(in.data() + b0, h);
        // With false as its last argument the commit returns a time signal, so the result needs
        // its own DFT before the taper can be compared. Each half is transformed alone, as it was
        // filtered alone.
        const std::vector<double> Y = dft(f.block(1) + b0, h);
        double peak = 0;
        for (double v : X) peak = std::max(peak, std::abs(v));
        for (int j = 0; j <= h; ++j)
            ASSERT_NEAR(Y[j], X[j] * commitTaper(j, 372, 398), 1e-4 * peak) << "float " << j;
    }
}

// Clamp modes of the shaped clamp, one sample each (v = 1000).
struct ClampCase {
    uint8_t partialMode;
    float partial;
    int counter;
    float capOffset;
    float residueIn;
    float t;
    float expected;
    float residueOut;  // NAN: not written
};

// In partial mode the clamp takes `partial` times the excess off the sample and stops at zero:
// 1400 with 0.5 gives 1400 - 0.5 * 400 = 1200. Otherwise counter 1 cuts hard and stores the cut,
// and in the counter 2 rows the excess is divided by a factor: 100 / 0.3 = 333.3 is cut from 1100,
// leaving 766.7, and 333.3 becomes the new residue.
TEST(PassKernels, ShapedClampModes) {
    const ClampCase cases[] = {
        {1, 1.0f, 1, 0.0f, 7.0f, 1500.0f, 1000.0f, 7.0f},      // partial 1: the hard clamp
        {1, 1.0f, 1, 0.0f, 7.0f, -2500.0f, -1000.0f, 7.0f},    // both signs
        {1, 3.0f, 1, 0.0f, 7.0f, 1500.0f, 0.0f, 7.0f},         // the excess taken off, never past zero
        {1, 0.5f, 1, 0.0f, 7.0f, 1400.0f, 1200.0f, 7.0f},      // half the excess
        {0, 1.0f, 1, 0.0f, 7.0f, 600.0f, 600.0f, 0.0f},        // inside: residue 0
        {0, 1.0f, 1, 0.0f, 7.0f, 1300.0f, 1000.0f, 300.0f},    // first pass: residue = cut
        {0, 1.0f, 1, 0.0f, 7.0f, -1300.0f, -1000.0f, 300.0f},  // and its size on the negative side
        {0, 1.0f, 2, 0.2f, 0.0f, 1100.0f, 1000.0f - 100.0f * (1 / 0.3f - 1), 100.0f * (1 / 0.3f)},
        {0, 1.0f, 2, 0.6f, 0.0f, 1100.0f, 1000.0f - 100.0f * (1 / 0.125f - 1), 100.0f * (1 / 0.125f)},
        {0, 1.0f, 2, 0.0f, 400.0f, 1100.0f, 1000.0f - 100.0f * (1 / 0.75f - 1), 100.0f / 0.75f},
    };
    PairFixture f(10, 48000.0f);
    std::vector<float> level(f.L, 1.0f);
    for (const ClampCase& c : cases) {
        f.pair->partialMode = c.partialMode;
        std::vector<float> x(4 * f.L, 0.0f);
        x[5] = c.t;
        // The residue carries over from pass to pass and is indexed by oversampled sample, like x.
        // All cases share one fixture, so it must be seeded each time or a case would see the
        // residue of the one before.
        f.pair->residue[5] = c.residueIn;
        f.pair->clampShaped(4, 3, x.data(), level.data(), 1000.0f, c.counter, c.capOffset, c.partial);
        // The tolerance comes to about 0.24 on a level of 1000.
        EXPECT_NEAR(x[5], c.expected, 0.01f * 1000.0f / 4096.0f * 100.0f)
            << c.t << " mode " << int(c.partialMode);
        // In the partial rows the 7 put in must still be there, which shows that this mode leaves
        // the residue alone.
        EXPECT_NEAR(f.pair->residue[5], c.residueOut, 0.5f) << c.t;
    }
}

// A composite that is only the carrier's cosine at amplitude A decodes to a
// correction signal of A (2 A cos^2, low-passed), held to 11585.2373 times a
// maximum asymmetry below 0.707; encoding adds the correction back on the
// cosine.
TEST(PassKernels, CorrectionIsTheCosineComponentAndEncodesBack) {
    const double A = 8000.0;
    for (const float limit : {1.0f, 0.5f}) {
        PairFixture f(10, 48000.0f);
        f.settings.maximumAsymmetry = limit;
        // At limit 1.0 the bound does not apply and A = 8000 comes through. At 0.5 the bound is
        // 11585.2373 * 0.5 = 5792.6, below A, so the correction must be held there.
        const double expected = limit < 0.707f ? 11585.2373 * limit : A;
        float* c0 = f.pair->quadChannel(0);
        for (int i = 0; i < 4 * f.L; ++i) c0[i] = static_cast<float>(A * f.mpx->quadWhole[i]);
        f.pair->decodeComposite(3, true, false);
        for (int i = 0; i < 4 * f.L; ++i)
            ASSERT_NEAR(f.mpx->correction[i], expected, 1e-3 * A) << limit << " " << i;
        // Both channels are cleared so that the encoded composite consists of the correction term
        // alone. The correction itself stays in `f.mpx` from the decode, which therefore has to
        // come first.
        std::fill(c0, c0 + 4 * f.L, 0.0f);
        std::fill(f.pair->quadChannel(1), f.pair->quadChannel(1) + 4 * f.L, 0.0f);
        f.pair->encodeComposite(3, true);
        for (int i = 0; i < 4 * f.L; ++i)
            ASSERT_NEAR(c0[i], f.mpx->correction[i] * f.mpx->quadWhole[i], 1e-3 * A) << limit << " " << i;
        // The sample check compares with whatever correction was stored; the peak ties the result
        // to the expected size as well.
        double peak = 0.0;
        for (int i = 0; i < 4 * f.L; ++i) peak = testing::worse_of(peak, std::fabs(double(c0[i])));
        EXPECT_NEAR(peak, expected, 1e-2 * A) << limit;
    }
}

TEST(PassKernels, HardClampsHoldTheirLevelsAtTheirRates) {
    PairFixture f(10, 48000.0f);
    std::vector<float> level(f.L);
    // The level moves between 0.5 and 1.0, so the bound runs from 1024 to 2048 and the sine of
    // 3000 exceeds it everywhere at its peaks.
    for (int i = 0; i < f.L; ++i) level[i] = 0.5f + 0.5f * std::sin(i * 0.01f) * std::sin(i * 0.01f);
    for (int k : {4, 16}) {
        std::vector<float> x(16 * f.L);
        for (size_t i = 0; i < x.size(); ++i) x[i] = 3000.0f * std::sin(0.37f * static_cast<float>(i));
        f.pair->clampHard(k, 3, x.data(), level.data(), 2048.0f);
        // One level entry covers k oversampled samples: at 4x, samples 0 to 3 use level[0], at 16x
        // samples 0 to 15 do. There is no tolerance, so not even rounding may lift a sample above
        // its level.
        for (int m = 0; m < k * f.L; ++m) ASSERT_LE(std::abs(x[m]), 2048.0f * level[m / k]) << k << " " << m;
    }
}

// Each half is later treated as periodic over L / 2. Sample 0 takes the value of l[512], so the
// first half runs on from l[511] across its wrap; the last sample takes l[511], so the second half
// leads back into l[512].
TEST(PassSeams, PreparationJoinsTheHalves) {
    PairFixture f(10, 48000.0f);
    std::vector<float> l(f.L);
    for (int i = 0; i < f.L; ++i) l[i] = static_cast<float>(i * i % 977);
    std::copy(l.begin(), l.end(), f.block(0));
    std::copy(l.begin(), l.end(), f.block(1));
    f.pair->prepareSplit(f.blocks, false);
    const float* x = f.block(0);
    EXPECT_FLOAT_EQ(x[0], l[f.L / 2]);
    EXPECT_FLOAT_EQ(x[f.L - 1], l[f.L / 2 - 1]);
    // Order 10 without single sideband: 24 samples at each end.
    for (int i = 24; i < f.L - 24; ++i) ASSERT_EQ(x[i], l[i]) << i;
    // Together with the loop above this fixes the width of the joined zone at exactly 24 samples:
    // index 23 must change, index 24 must not.
    EXPECT_NE(x[23], l[23]);
}

TEST(PassCommands, UnknownCodeChangesNothing) {
    PairFixture f(10, 48000.0f);
    std::vector<float> l(f.L, 77.0f);
    std::copy(l.begin(), l.end(), f.block(0));
    // A default command clears whatever an earlier pass may have left in it, so only the code and
    // the block pointers set here count.
    f.pair->passCommand = Clip2Ch::PassCommand{};
    f.pair->passCommand.code = 99;
    f.pair->passCommand.block[0] = f.block(0);
    f.pair->passCommand.block[1] = f.block(1);
    // Both values of the argument are run, so neither side of the command dispatch may touch the
    // block for a code it does not know.
    f.pair->runCommand(1);
    f.pair->runCommand(0);
    for (int i = 0; i < f.L; ++i) ASSERT_EQ(f.block(0)[i], 77.0f);
}

// --- spike clamp --------------------------------------------------------

TEST(SpikeClamp, BaselineExcessLeavesTheCompositeUnchanged) {
    PairFixture f(10, 48000.0f);
    std::vector<float> level(f.L, 1.0f);
    std::vector<float> x(16 * f.L);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 3000.0f * std::sin(0.9f * static_cast<float>(i)) + (i % 97 == 0 ? 2000.0f : 0.0f);
    std::vector<float> y = x;
    // One excess entry serves 32 samples at 16x, so 16 * 1024 samples need 512 entries, with four
    // more at the end.
    std::vector<float> excess(16 * f.L / 32 + 4, 0.04f);
    f.pair->clampMaskSpikes(3, y.data(), level.data(), 6, false, 3, 0, excess.data(), true, 1.0f);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_FLOAT_EQ(y[i], x[i]) << i;
}

// The excess of 2.0 scales the allowed step, so a jump of ten times the table bound is cut to
// twice the bound.
TEST(SpikeClamp, LargeExcessCutsAStepToTwiceTheTableBound) {
    PairFixture f(10, 48000.0f);
    std::vector<float> level(f.L, 1.0f);
    std::vector<float> excess(16 * f.L / 32 + 4, 2.0f);
    std::vector<float> x(16 * f.L, 0.0f);
    // Build the table first (step 0), then read its bound at y = 0.
    f.pair->clampMaskSpikes(3, x.data(), level.data(), 6, false, 3, 0, excess.data(), false, 1.0f);
    const float hi = f.pair->slewTable[512][1] * 4096.0f;
    ASSERT_GT(hi, 0.0f);
    for (size_t i = 16; i < x.size(); ++i) x[i] = 10.0f * hi;
    // Step 1 keeps the table that `hi` was read from. Only sample 16 is compared with the bound,
    // because it alone steps up from the known value 0; the samples before it must remain exactly
    // 0.
    f.pair->clampMaskSpikes(3, x.data(), level.data(), 6, false, 3, 1, excess.data(), true, 1.0f);
    EXPECT_NEAR(x[16], 2.0f * hi, 1e-3f * hi);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(x[i], 0.0f);
}

// The table is shared state of the pair that survives between calls. Later steps rely on the one
// built at step 0, so a caller that changes a key value must pass step 0 again before it takes
// effect.
TEST(SpikeClamp, TableRebuiltOnlyAtStepZeroWithAChangedKey) {
    PairFixture f(10, 48000.0f);
    std::vector<float> level(f.L, 1.0f);
    std::vector<float> excess(16 * f.L / 32 + 4, 0.04f);
    std::vector<float> x(16 * f.L, 0.0f);
    f.pair->clampMaskSpikes(3, x.data(), level.data(), 6, false, 3, 0, excess.data(), false, 1.0f);
    const float built = f.pair->slewTable[700][1];
    // The planted -9 acts as a marker: it survives as long as the table is reused and vanishes
    // when it is rebuilt.
    f.pair->slewTable[700][1] = -9.0f;
    f.pair->clampMaskSpikes(3, x.data(), level.data(), 6, false, 3, 0, excess.data(), false, 1.0f);
    EXPECT_EQ(f.pair->slewTable[700][1], -9.0f) << "same key";
    f.pair->rfLevelScale = 1.5f;
    f.pair->clampMaskSpikes(3, x.data(), level.data(), 6, false, 3, 2, excess.data(), false, 1.0f);
    EXPECT_EQ(f.pair->slewTable[700][1], -9.0f) << "step not 0";
    f.pair->clampMaskSpikes(1, x.data(), level.data(), 6, false, 3, 0, excess.data(), false, 1.0f);
    EXPECT_NE(f.pair->slewTable[700][1], -9.0f) << "changed key";
    // The new entry must also differ from the first build, so the changed key reaches the table's
    // contents and does not merely trigger the same build again.
    EXPECT_NE(f.pair->slewTable[700][1], built);
}

// The four quarters run side by side give the bits of the quarters run one
// after the other: every part and area, signals from silence to full scale,
// NaN and infinity, excess from the baseline to large, levels with zeros.
TEST(SpikeClamp, SideBySideQuartersEqualTheSequentialRunBitForBit) {
    PairFixture f(10, 48000.0f);
    const int n16 = 16 * f.L;
    struct Case {
        const char* signal;
        float excess;  // < 0: varying
        bool zeroLevels;
    };
    const Case cases[] = {
        {"silence", 2.0f, false}, {"full scale", 2.0f, false}, {"noise", 0.04f, false},
        {"noise", 2.0f, false},   {"noise", -1.0f, false},     {"clipped sine", -1.0f, false},
        {"steps", -1.0f, true},   {"nan", 2.0f, false},        {"infinite", 2.0f, false}};
    uint32_t seed = 12345u;
    auto noise = [&] {
        // Shifted right by 8 the value spans 24 bits, and dividing by 8388608 maps it to -1 up to
        // just below 1. The seed runs on through all cases, so reordering the cases changes their
        // data.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(seed) >> 8) / 8388608.0f;
    };
    for (const Case& c : cases) {
        std::vector<float> x(n16), level(f.L), excess(n16 / 32 + 4);
        const std::string name = c.signal;
        for (int i = 0; i < n16; ++i) {
            const double t = static_cast<double>(i);
            float v = 0.0f;
            if (name == "full scale") v = i % 2 ? 4096.0f : -4096.0f;
            if (name == "noise") v = 5000.0f * noise();
            if (name == "clipped sine")
                v = std::clamp(static_cast<float>(9000.0 * std::sin(0.013 * t)), -4096.0f, 4096.0f);
            if (name == "steps") v = (i / 37) % 2 ? 3500.0f : -3500.0f;
            if (name == "nan") v = i % 501 == 0 ? std::nanf("") : 3000.0f * noise();
            // 501 is odd, so the hits alternate in sign: index 0 gives minus infinity, 501 plus
            // infinity, 1002 minus infinity again.
            if (name == "infinite") v = i % 501 == 0 ? (i % 2 ? INFINITY : -INFINITY) : 3000.0f * noise();
            x[static_cast<size_t>(i)] = v;
        }
        // Normal levels lie between 0.6 and 1.0. With zeroLevels, 50 of every 150 entries are 0,
        // so the clamp also meets edges into and out of a zero level.
        for (int i = 0; i < f.L; ++i)
            level[static_cast<size_t>(i)] =
                c.zeroLevels && (i / 50) % 3 == 0 ? 0.0f : 0.6f + 0.4f * std::abs(noise());
        for (auto& e : excess) e = c.excess >= 0.0f ? c.excess : 0.04f + 3.0f * std::abs(noise());
        for (const int part : {1, 2, 3}) {
            for (const float area : {1.0f, 0.5f}) {
                std::vector<float> fast = x, reference = x;
                f.pair->clampMaskSpikes(part, fast.data(), level.data(), 6, false, 3, 0, excess.data(), true,
                                        area);
                f.pair->clampMaskSpikesReference(part, reference.data(), level.data(), excess.data(), area);
                // Bytes are compared because NaN never equals itself and -0 equals +0 under ==.
                // The whole buffer is included, so a stray write outside the requested half shows
                // up too, unless the reference makes the same one.
                ASSERT_EQ(0, std::memcmp(fast.data(), reference.data(), sizeof(float) * fast.size()))
                    << name << " part " << part << " area " << area;
                // Two runs that both did nothing would match as well, so this case demands a real
                // change in the signal.
                if (name == "noise" && c.excess == 2.0f) {
                    EXPECT_NE(fast, x) << "the clamp cut nothing";
                }
            }
        }
    }
}

TEST(SpikeClamp, ZeroStepPassesWhereTheTableIsFlat) {
    // A table of zeros makes every clamp value 0: a zero step stays finite.
    PairFixture f(10, 48000.0f);
    std::vector<float> level(f.L, 1.0f);
    std::vector<float> excess(16 * f.L / 32 + 4, 2.0f);
    std::vector<float> x(16 * f.L, 100.0f);
    f.pair->clampMaskSpikes(3, x.data(), level.data(), 6, false, 3, 0, excess.data(), false, 1.0f);
    // Zeroing has to follow the step 0 call, which builds the table, and the next call uses step 1
    // so that the zeros are not replaced.
    for (auto& p : f.pair->slewTable) p[0] = p[1] = 0.0f;
    f.pair->clampMaskSpikes(3, x.data(), level.data(), 6, false, 3, 1, excess.data(), true, 1.0f);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(x[i], 100.0f) << i;
}

}  // namespace
}  // namespace brevant

// --- pass driver ----------------------------------------------------------

namespace brevant {
namespace {

// Joins a `Clip` to the pair so that `runPasses` finds its two channels. The pair gets plain
// pointers to the parts, which stay owned by `clip`, so no pass may run once `clip` is gone.
struct DriverFixture {
    DriverFixture() : f(10, 48000.0f) {
        clip = std::make_unique<Clip>(&f.settings, Clip::kWorkerJob);
        for (int c = 0; c < 2; ++c) {
            Clip1Ch& p = clip->parts[c];
            p.attachBlock(f.first.context());
            p.setFftOrder(10);
            p.sampleRate = 48000.0f;
            p.clipLevels = f.level.data();
            // Ceilings this high never limit a bin, so the driver tests see the clamps and filters
            // alone.
            std::fill(std::begin(p.spectralCeiling), std::end(p.spectralCeiling), 1e12f);
            f.pair->parts[c] = &p;
        }
        scratch.assign(4104, 0.0f);
    }
    // Writes the input into work block 0 of both channels, with peaks of about 12000 and 9000
    // times the gain. It must be called again for fresh input, since a run works on these blocks.
    void load(float gain) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < f.L; ++i)
                clip->parts[c].workBlocks[0][i] =
                    gain * (c ? 9000.0f * std::sin(0.021f * i) : 12000.0f * std::sin(0.0137f * i + 1.0f));
    }
    // `count` is the number of clip passes, and `high` allows the passes above 4x. The return
    // value is the index of the work block that holds the result, which need not be block 0.
    int run(bool high, int count, bool correction) {
        return f.pair->runPasses(scratch.data(), high, 0, 0, count, 1, 0, 0.0f, 0.0f, false, false, true,
                                 correction);
    }
    // Declared before `clip`, so it is built first and destroyed last: `clip` is given a pointer
    // to `f.settings`.
    PairFixture f;
    std::unique_ptr<Clip> clip;
    std::vector<float> scratch;
};

// The last two passes get the raised factors: with four passes, entry 2 is 3.0, entry 3 is 4.5 and
// the rest are 1.
TEST(PassDriver, FactorTableFollowsThePassCount) {
    DriverFixture d;
    d.load(0.2f);
    // The longer run comes first so that its raised entries would remain past index 3 if the
    // shorter run did not reset the table.
    d.run(false, 12, false);
    d.run(false, 4, false);
    for (int i = 0; i < Clip2Ch::kFactorEntries; ++i) {
        const float expected = i == 3 ? 4.5f : i == 2 ? 3.0f : 1.0f;
        EXPECT_EQ(d.f.pair->passFactors[i], expected) << i;
    }
}

// The three counts are the expected values of `passRuns[0]` to `passRuns[2]`, that is the runs at
// 4x, 8x and 16x.
struct DriverCase {
    bool allowHighRate;
    bool correction;
    int extraSteps;
    int64_t runs4, runs8, runs16;
};

TEST(PassDriver, PassKindsAndCorrectionPasses) {
    const DriverCase cases[] = {
        {false, false, 0, 6, 0, 0},  // 4x passes only
        {false, true, 0, 6, 0, 0},   // correction without iterations: no 8x pass
        {false, true, 3, 6, 3, 0},   // three correction passes at 8x
        {true, false, 0, 0, 1, 5},   // pass 0 at 8x below the first high-rate pass, then 16x
    };
    for (const DriverCase& c : cases) {
        // A new fixture per case starts the run counters afresh; reusing one would add the counts
        // of the earlier cases.
        DriverFixture d;
        d.f.settings.asymmetryExtraSteps = c.extraSteps;
        d.f.pair->efficiencyMode = 0;
        // No gap passes, so only the six requested passes and the correction passes are counted.
        // In the high-rate row the six split into 1 + 5.
        d.f.pair->highsGapCount = 0;
        d.load(1.0f);
        d.run(c.allowHighRate, 6, c.correction);
        EXPECT_EQ(d.f.pair->passRuns[0], c.runs4);
        EXPECT_EQ(d.f.pair->passRuns[1], c.runs8);
        EXPECT_EQ(d.f.pair->passRuns[2], c.runs16);
    }
}

// At gain 4 the left channel peaks near 48000. Where the subcarrier is 1 the composite is 2 * left
// = 96000, or 20 * log10(96000 / 65536) = 3.3 dB, so the input starts clearly above the limit.
TEST(PassDriver, HotPairComesOutNearTheCompositeLimit) {
    DriverFixture d;
    d.f.pair->efficiencyMode = 0;
    d.f.pair->highsGapCount = 2;
    d.f.pair->highsGapThreshold = 4.0f;
    d.load(4.0f);
    // The composite of a pair at 4x, built in double by DFT upsampling.
    const int L = d.f.L;
    auto compositePeak = [&](int k) {
        std::vector<double> ch[2];
        for (int c = 0; c < 2; ++c) {
            std::vector<double> re(L / 2 + 1), im(L / 2 + 1);
            const float* x = d.clip->parts[c].workBlocks[k];
            for (int b = 0; b <= L / 2; ++b)
                for (int n = 0; n < L; ++n) {
                    const double a = 2 * std::numbers::pi * b * n / L;
                    re[b] += x[n] * std::cos(a);
                    im[b] -= x[n] * std::sin(a);
                }
            ch[c].assign(4 * L, 0.0);
            // Each 4x sample is the inverse DFT evaluated at a quarter of the original spacing,
            // which reveals peaks between the block's own samples. Bins 1 to L / 2 - 1 count twice
            // for their mirror images, bin 0 once, and bin L / 2 is left out.
            for (int n = 0; n < 4 * L; ++n) {
                double s = re[0];
                for (int b = 1; b < L / 2; ++b) {
                    const double a = 2 * std::numbers::pi * b * n / (4.0 * L);
                    s += 2 * (re[b] * std::cos(a) - im[b] * std::sin(a));
                }
                ch[c][n] = s / L;
            }
        }
        double peak = 0;
        for (int n = 0; n < 4 * L; ++n) {
            const double S = d.f.mpx->subWhole[n];
            // Sum plus difference times the subcarrier; `subWhole` holds one subcarrier value per
            // 4x sample of the block.
            peak = testing::worse_of(peak, std::abs((ch[0][n] + ch[1][n]) + (ch[0][n] - ch[1][n]) * S));
        }
        return 20 * std::log10(peak / 65536.0);
    };
    // Measured before the run, while block 0 still holds the input. Without this check a quiet
    // input could pass the limits below with no clipping at all.
    ASSERT_GT(compositePeak(0), 3.0);
    const int k = d.run(true, 6, false);
    const double peak = compositePeak(k);
    // 100 % is 65536; a few passes without the spectral limits land close.
    EXPECT_LT(peak, 1.0);
    // The two bounds correspond to peaks of about 73500 and 46400. The lower one catches a driver
    // that reaches the limit merely by turning the signal down too far.
    EXPECT_GT(peak, -3.0);
}

// A pre-pass keeps the input below 2400 Hz (bins 0 .. 47 at 48 kHz and
// L = 1024) and takes over its own result from 4800 Hz (bin 104) up.
TEST(PassDriver, PrePassKeepsTheInputLows) {
    DriverFixture d;
    d.f.pair->efficiencyMode = 0;
    d.f.pair->highsGapCount = 1;
    const int L = d.f.L;
    std::vector<float> in[2];
    for (int c = 0; c < 2; ++c) {
        float* x = d.clip->parts[c].workBlocks[0];
        for (int i = 0; i < L; ++i)
            x[i] = 30000.0f * std::sin(0.05f * i + c) + 25000.0f * std::sin(0.9f * i) +
                   20000.0f * std::sin(2.1f * i + 2 * c);
        // Saved before the run, so the comparison does not depend on which work blocks the driver
        // reuses.
        in[c].assign(x, x + L);
    }
    // With no clip passes requested and one gap pass set, the output is that of the pre-pass only.
    const int k = d.run(false, 0, false);  // the pre-pass alone
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const std::vector<double> X = dft(in[c].data(), L);
        const std::vector<double> Y = dft(d.clip->parts[c].workBlocks[k], L);
        double peak = 0, changed = 0;
        for (double v : X) peak = std::max(peak, std::abs(v));
        // The 0.05 tone, about 382 Hz, falls in this range and the tones at about 6875 and 16043
        // Hz lie above it. Bins 48 to 103 form the transition between input and clipped result and
        // are not compared.
        for (int b = 0; b < 48; ++b) {
            ASSERT_NEAR(Y[2 * b], X[2 * b], 1e-5 * peak) << "bin " << b;
            ASSERT_NEAR(Y[2 * b + 1], X[2 * b + 1], 1e-5 * peak) << "bin " << b;
        }
        for (int b = 104; b <= L / 2; ++b)
            changed = std::max(changed, std::hypot(Y[2 * b] - X[2 * b], Y[2 * b + 1] - X[2 * b + 1]));
        // One upper bin that moved by more than 1 % of the peak is enough to show that the clipped
        // result was taken over; otherwise a pre-pass that did nothing would satisfy the low-bin
        // check.
        EXPECT_GT(changed, 0.01 * peak) << "the clipped highs";
    }
}

// The passes must not use the heap once warmed up, whichever path they take: the driver with a
// pre-pass and correction, then single series in split and whole-block mode.
TEST(PassDriver, PassesAndSeriesAllocateNothing) {
    DriverFixture d;
    d.f.pair->highsGapCount = 1;
    d.load(3.0f);
    d.run(true, 6, true);  // first run sets the caches up
    float* const* b = d.f.blocks;
    const float* lv = d.f.level.data();
    // Counting starts here, after the fixture, the input and the warm-up run, whose allocations
    // are allowed. Anything added below this line that allocates would count against the passes.
    testing::AllocationScope scope;
    d.run(true, 6, true);
    d.f.pair->multicore = 1;
    d.f.pair->clipHard4x(b, lv, lv, 32768.0f, false);
    d.f.pair->clipShaped16x(b, lv, 8192.0f, 2, 0.0f, 6, true, false, 1.0f, true);
    d.f.pair->multicore = 0;
    d.f.pair->clipShaped16x(b, lv, 8192.0f, 2, 0.0f, 6, true, false, 1.0f, true);
    EXPECT_EQ(scope.count(), 0);
}

}  // namespace
}  // namespace brevant
