/*
 * Checks what DeclipperWrapper does around the declipper for a single block: the weight window,
 * the display capture, the peak levels, the veils, and the way out when a buffer cannot be
 * claimed. Rig holds the wrapper, a Declip and the sample planes; a test fills planes, sets flags,
 * calls run and then reads the wrapper's public fields. Blocks go straight into the wrapper
 * without overlap-add, so a test that wants a windowed block multiplies by the ramp itself. State
 * in the wrapper and the Declip lives on between calls of run, which the peak test depends on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "dsp/restoration/declip.h"
#include "dsp/restoration/declipper_wrapper.h"
#include "engine/stage/sample_pool.h"
#include "platform/fft/fft.h"
#include "tests/dsp/restoration/restoration_test_util.h"
#include "tests/support/signal_measure.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::StageBench;

constexpr float kRate = 44100.0f;

struct Rig {
    explicit Rig(int exponent, int overlap) : bench(exponent, overlap, kRate, 2) {
        planes.resize(static_cast<size_t>(8) * kPlaneStride);
    }
    StageBench bench;
    DeclipSettings settings;
    DequantizerSettings dq;
    std::unique_ptr<Declip> declip = std::make_unique<Declip>(&settings);
    std::unique_ptr<DeclipperWrapper> wrapper = std::make_unique<DeclipperWrapper>();
    std::vector<float> planes;
    std::vector<float> scratch = std::vector<float>(8 * kPlaneStride);

    int N() { return bench.length(); }
    // Takes the Declip as an argument so that a test can pass one built from DequantizerSettings
    // in place of the rig's own.
    void run(Declip& d, int channels = 2) {
        reset_ss(bench.pool());
        wrapper->useAuxiliaryThreads = false;
        wrapper->process(bench.context(), nullptr, nullptr, 0, bench.desc(), scratch.data(), planes.data(), d,
                         channels);
    }
    // Planes lie kPlaneStride floats apart, so x must not be longer than that or it would run into
    // the next channel. Samples are stored as given, with no window applied.
    void fill(const std::vector<float>& x, int c) {
        std::copy(x.begin(), x.end(), planes.begin() + c * kPlaneStride);
    }
};

// With an earlier step's changes the wrapper lifts the floored window by
// k = min(4 e / P, 0.5), e the largest edge sample, P the largest sample.
TEST(DeclipperWrapper, ChangedInputGetsItsOwnWeightWindow) {
    struct Case {
        const char* what;
        float edge;   // first and last samples
        float level;  // every other sample
        // The expected lift, traced: edge 500 and level 8000 give 4 * 500 / 8000 = 0.25, and edge
        // 1000 just reaches the cap of 0.5. In the last case the edge counts by its size but the
        // peak by its sign, with 1 as its lowest value: 4 * 2 / 1 = 8, capped to 0.5.
        float k;
    } cases[] = {
        {"edges at 0", 0.0f, 8000.0f, 0.0f},
        {"edges at 1/16 of the peak", 500.0f, 8000.0f, 0.25f},
        {"edges at 1/8 of the peak", 1000.0f, 8000.0f, 0.5f},
        {"negative only: P = 1", -2.0f, -3000.0f, 0.5f},
    };
    for (const Case& c : cases) {
        Rig rig(10, 512);
        const int N = rig.N();
        for (int ch = 0; ch < 2; ++ch) {
            std::vector<float> x(N, c.level);
            x[0] = x[N - 1] = c.edge;
            rig.fill(x, ch);
        }
        rig.wrapper->inputAlreadyChanged = true;
        rig.run(*rig.declip);
        const float* w = rig.bench.desc().windows->ramp();
        for (int i = 0; i < N; ++i) {
            // The lift keeps 1 at 1 and raises 0 to k: a window value of 0.2 with k = 0.25 becomes
            // 0.2 * 0.75 + 0.25 = 0.4.
            ASSERT_NEAR(rig.wrapper->weightWindow[i], w[i] * (1.0f - c.k) + c.k, 1e-6f) << c.what << " " << i;
            ASSERT_NEAR(rig.wrapper->windowReciprocal[i] * rig.wrapper->weightWindow[i], 1.0f, 1e-5f)
                << c.what;
        }
    }
}

// The capture shows the middle of the block: all of a short block, 2,368
// samples of a long one, with the inner window's zoom.
TEST(DeclipperWrapper, CapturesTheMiddleOfTheBlock) {
    struct Case {
        int exponent, first, length, zoom;
    } cases[] = {{10, 0, 1024, 0}, {12, 864, 2368, 1152}};
    // The long block's start centres the capture: (4096 - 2368) / 2 = 864 samples are left out on
    // either side.
    for (const Case& c : cases) {
        Rig rig(c.exponent, 1 << (c.exponent - 1));
        const int N = rig.N();
        std::vector<float> ramp(N);
        // Every sample holds its own index, so a value in the capture tells where it was taken.
        // The right channel gets the negative, which would expose swapped channels.
        for (int i = 0; i < N; ++i) ramp[i] = static_cast<float>(i);
        rig.fill(ramp, 0);
        for (float& v : ramp) v = -v;
        rig.fill(ramp, 1);
        rig.run(*rig.declip);
        const DeclipperWrapper& w = *rig.wrapper;
        EXPECT_TRUE(w.captureReady.load());
        EXPECT_EQ(w.captureLength, c.length);
        EXPECT_EQ(w.captureZoom, c.zoom);
        const float* inverse = rig.bench.desc().windows->exactInverseRamp();
        for (int i = 0; i < c.length; i += 37) {
            const int at = c.first + i;
            // The captured input has the window divided out, hence the factor inverse[at]. The
            // tolerance grows with the value, plus a small constant for values near 0.
            EXPECT_NEAR(w.capture[DeclipperWrapper::kInputLeft][i], at * inverse[at],
                        1e-3f * at * inverse[at] + 1e-3f);
            EXPECT_NEAR(w.capture[DeclipperWrapper::kInputRight][i], -at * inverse[at],
                        1e-3f * at * inverse[at] + 1e-3f);
            EXPECT_EQ(w.capture[DeclipperWrapper::kRepairedLeft][i], 0.0f);
        }
    }
}

TEST(DeclipperWrapper, TheDequantizerPairCapturesNothing) {
    Rig rig(12, 2048);
    // Which settings type the constructor gets decides the role; the wrapper is the same object
    // type in both.
    Declip dequantizer(&rig.dq);
    std::vector<float> x = testing::tones(rig.N(), kRate, true, 20000.0);
    rig.fill(x, 0);
    rig.fill(x, 1);
    rig.run(dequantizer);
    EXPECT_EQ(rig.wrapper->captureLength, 2);
    for (const auto& array : rig.wrapper->capture)
        for (float v : array) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(rig.wrapper->peaks[0].load(), 0.0f);
}

// Nobody reads the display: the capture keeps the first block, while the
// peak levels still follow every block; a restart replaces them.
TEST(DeclipperWrapper, PeaksRiseWhileTheCaptureWaitsForItsReader) {
    Rig rig(12, 2048);
    const int N = rig.N();
    const float* w = rig.bench.desc().windows->ramp();
    auto block = [&](double peak) {
        auto x = testing::hard_clip(testing::tones(N, kRate, false, peak), static_cast<float>(0.7 * peak));
        // The window comes after the clipping, so the flat tops are level again once the wrapper
        // has divided it out.
        for (int i = 0; i < N; ++i) x[i] *= w[i];
        rig.fill(x, 0);
        rig.fill(x, 1);
        rig.run(*rig.declip);
    };
    block(12000.0);
    const float firstCapture = rig.wrapper->capture[DeclipperWrapper::kInputLeft][100];
    const float firstIn = rig.wrapper->peaks[0].load();
    const float firstOut = rig.wrapper->peaks[2].load();
    // The level is read from windowed samples, so it may lie below the clip level of 8400; half of
    // that, 4200, is asked for.
    EXPECT_GT(firstIn, 0.5f * 0.7f * 12000.0f);
    EXPECT_GT(firstOut, firstIn);  // the repaired peaks are higher
    bool repaired = false;
    // A value of 1 in this array marks a repaired sample.
    for (float v : rig.wrapper->capture[DeclipperWrapper::kRepairedLeft]) repaired = repaired || v == 1.0f;
    EXPECT_TRUE(repaired);
    // captureReady is still set from the first block, so this one must leave the capture alone.
    // Its peak is twice as high, and 1.5 times the former levels leaves room for a repair that
    // does not scale exactly.
    block(24000.0);
    EXPECT_EQ(rig.wrapper->capture[DeclipperWrapper::kInputLeft][100], firstCapture);
    EXPECT_GT(rig.wrapper->peaks[0].load(), 1.5f * firstIn);
    EXPECT_GT(rig.wrapper->peaks[2].load(), 1.5f * firstOut);
    // Plays the reader's part: one flag asks for new peak levels, clearing the other gives the
    // capture back. Without the restart the maximum of the louder second block would stand, and
    // the level could not return to firstIn.
    rig.wrapper->restartPeaks.store(true);
    rig.wrapper->captureReady.store(false);
    block(12000.0);
    EXPECT_NEAR(rig.wrapper->peaks[0].load(), firstIn, 1e-3f * firstIn);
    EXPECT_EQ(rig.wrapper->capture[DeclipperWrapper::kInputLeft][100], firstCapture);
}

// The peak levels are signed maxima over the middle of the block (half an
// overlap in from each end): a block below 0 reads 0, and an asymmetric clip
// reads its positive plateau, not its deeper negative one.
TEST(DeclipperWrapper, InputPeaksAreSignedMaximaOfTheBlockMiddle) {
    Rig rig(12, 2048);
    const int N = rig.N();
    const BlockDesc& d = rig.bench.desc();
    const float* w = d.windows->ramp();
    auto x = testing::tones(N, kRate, false, 20000.0);
    for (int i = 0; i < N; ++i) x[i] = std::clamp(x[i], -14000.0f, 6000.0f) * w[i];
    // With no sample above 0 the maximum stays at its floor of 0, whereas a peak taken by size
    // would not.
    auto below = x;
    for (float& v : below) v = -std::fabs(v);
    rig.fill(below, 0);
    rig.fill(x, 1);
    rig.wrapper->restartPeaks.store(true);
    rig.run(*rig.declip);
    float want = 0.0f;
    // The same range as the wrapper's, last sample included: with N = 4096 and both overlaps 2048
    // it runs from 1024 to 3071. x is already windowed here, and since both sides compare the same
    // floats the result can be tested for equality.
    for (int i = d.overlap / 2; i <= N - d.overlap2 / 2 - 1; ++i) want = std::max(want, x[i]);
    EXPECT_GT(want, 0.5f * 6000.0f);
    EXPECT_EQ(rig.wrapper->peaks[0].load(), 0.0f);
    EXPECT_EQ(rig.wrapper->peaks[1].load(), want);
}

// The veils of the detilted signal, as the capture shows them for a whole
// short block, against the two passes in double precision: each falls by
// the normal factor per sample, by the faster one just after the signal
// pushed it, and drifts back to the normal one within the set time.
TEST(DeclipperWrapper, CapturedVeilsFollowTheDetiltedSignal) {
    Rig rig(10, 512);
    const int N = rig.N();
    const float* w = rig.bench.desc().windows->ramp();
    for (int ch = 0; ch < 2; ++ch) {
        auto x = testing::hard_clip(testing::tones(N, kRate, ch == 1, 20000.0, 0.3 + ch), 13000.0f);
        for (int i = 0; i < N; ++i) x[i] *= w[i];
        rig.fill(x, ch);
    }
    rig.run(*rig.declip);
    const DeclipperWrapper& wr = *rig.wrapper;
    // The passes below start at the two ends of the block, so they can be compared only if the
    // capture covers all of it.
    ASSERT_EQ(wr.captureLength, N);
    const DeclipSettings& s = rig.settings;
    // The elasticity acts as decibels per millisecond, with 6 dB taken as a factor of 2: a value
    // of 6 halves the veil in 1 ms, or 44.1 samples.
    const double fn = std::exp2(-s.veilBaseElasticity / 6.0 * 1000.0 / kRate);
    const double fs = std::exp2(-s.veilSpikeElasticity / 6.0 * 1000.0 / kRate);
    // The step by which the factor recovers per sample. For a set time of 10 ms it is (fn - fs) /
    // 441, so after 441 samples the factor is back at fn.
    const double r = (fn - fs) / kRate / (0.001 * s.veilSpikeToNormal);
    for (int ch = 0; ch < 2; ++ch) {
        // The input is the captured detilted signal itself, so an error in the detilting does not
        // disturb this check of the veils.
        const float* x = wr.capture[DeclipperWrapper::kDetiltedLeft + ch];
        std::vector<double> up(N), low(N);
        double U = 0.0, V = 0.0, f = fn, g = fn;
        for (int i = 0; i < N; ++i) {
            const double d = U * f, e = V * g;
            U = std::max<double>(x[i], d);
            V = std::min<double>(x[i], e);
            up[i] = U;
            low[i] = V;
            // A sample that pushes the veil sets the factor to fs plus one step; otherwise it
            // climbs one step, held at fn. With U = 1000 and f = 0.99, a sample of 995 is above
            // the decayed 990, so it becomes the new veil and the fall speeds up. A sample equal
            // to the decayed value does not push.
            f = std::min(fn, (x[i] > d ? fs : f) + r);
            g = std::min(fn, (x[i] < e ? fs : g) + r);
        }
        // The second pass runs backwards over the first one's result and replaces it in place. The
        // factors start at normal again, while U and V carry on from the last sample.
        f = g = fn;
        for (int i = N - 1; i >= 0; --i) {
            const double d = U * f, e = V * g;
            const double su = up[i], sl = low[i];
            U = std::max(su, d);
            V = std::min(sl, e);
            up[i] = U;
            low[i] = V;
            f = std::min(fn, (su > d ? fs : f) + r);
            g = std::min(fn, (sl < e ? fs : g) + r);
        }
        double top = 0.0;
        for (int i = 0; i < N; ++i) top = testing::worse_of(top, std::fabs(up[i]));
        // The tolerance is a share of top, so a veil near 0 would make the comparison meaningless;
        // above 1000 it is at least 0.1.
        ASSERT_GT(top, 1000.0);
        for (int i = 0; i < N; ++i) {
            ASSERT_NEAR(wr.capture[DeclipperWrapper::kUpperLeft + ch][i], up[i], 1e-4 * top)
                << ch << " " << i;
            ASSERT_NEAR(wr.capture[DeclipperWrapper::kLowerLeft + ch][i], low[i], 1e-4 * top)
                << ch << " " << i;
        }
    }
}

// A failed claim passes the block through.
TEST(DeclipperWrapper, WithoutPoolBuffersTheBlockPasses) {
    Rig rig(12, 2048);
    auto x = testing::hard_clip(testing::tones(rig.N(), kRate, false, 20000.0), 14000.0f);
    rig.fill(x, 0);
    rig.fill(x, 1);
    const std::vector<float> before = rig.planes;
    reset_ss(rig.bench.pool());
    // Set after reset_ss, which is why process is called directly here: run would do its own reset
    // after the failure had been arranged.
    rig.bench.pool()->failAtClaim = 2;
    rig.wrapper->process(rig.bench.context(), nullptr, nullptr, 0, rig.bench.desc(), rig.scratch.data(),
                         rig.planes.data(), *rig.declip, 2);
    rig.bench.pool()->failAtClaim = -1;
    EXPECT_EQ(rig.planes, before);
    // Buffers claimed before the failing one must have been given back, or later users of the pool
    // would run short.
    for (int i = 0; i < max_ss; ++i) EXPECT_EQ(rig.bench.pool()->ss_inuse[i], 0) << i;
}

}  // namespace
}  // namespace brevant
