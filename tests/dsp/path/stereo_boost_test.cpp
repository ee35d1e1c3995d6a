/*
 * Checks a spectral ceiling that holds a processed stereo block under the spectrum of a reference
 * block, and the wrapper that puts this ceiling behind a five-band width stage. The ceiling tests
 * hand planar blocks straight to processBlock, which works in place, and compare the result with a
 * slow double-precision model or with the stage's own reference path. The wrapper tests check how
 * ten bands fold into five, then stream tones and noise through a StageBench with reverb
 * protection on and off. Tests that process audio call init_fft() first.
 */
#include "dsp/path/stereo_boost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "platform/fft/fft.h"
#include "tests/dsp/path/path_test_util.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::kPi;
using cd = std::complex<double>;

// Frames overlap by half, so a sample away from the block's ends is covered by two frames.
constexpr int kFrame = 256, kHop = 128;

// Planar block of two planes kPlaneStride apart.
struct Block {
    std::vector<float> data = std::vector<float>(2 * static_cast<size_t>(kPlaneStride), 0.0f);
    float* ch(int c) { return data.data() + static_cast<size_t>(kPlaneStride) * c; }
};

// The ceiling in double precision with naive 256-point transforms.
std::vector<std::vector<double>> reference(Block& P, Block& O, int L, bool enabled, int ovStart, int ovEnd) {
    std::vector<double> w(kFrame);
    // Square root of a Hann window, applied before and after the transforms, so that the squares
    // of two overlapping frames add to 1: at m = 32 and m = 160 they are 0.146 and 0.854.
    for (int m = 0; m < kFrame; ++m) w[m] = std::sqrt(0.5 - 0.5 * std::cos(2 * kPi * m / kFrame));
    auto dft = [](const std::vector<double>& x) {
        std::vector<cd> X(kFrame / 2 + 1);
        for (int k = 0; k <= kFrame / 2; ++k)
            for (int m = 0; m < kFrame; ++m) X[k] += x[m] * std::polar(1.0, -2 * kPi * k * m / kFrame);
        // Dropping the Nyquist bin changes the signal even with the ceiling off, which is what the
        // disabled case measures.
        X[kFrame / 2] = 0.0;
        return X;
    };
    auto idft = [](const std::vector<cd>& X) {
        std::vector<double> x(kFrame);
        for (int m = 0; m < kFrame; ++m) {
            // The input was real, so bins 1 to 127 stand for their mirror images too and count
            // twice, while bin 0 counts once. Bin 128 is left out because dft() cleared it.
            double s = X[0].real();
            for (int k = 1; k < kFrame / 2; ++k)
                s += 2.0 * (X[k] * std::polar(1.0, 2 * kPi * k * m / kFrame)).real();
            x[m] = s / kFrame;
        }
        return x;
    };
    std::vector<std::vector<double>> R(2, std::vector<double>(L, 0.0));
    // The last frame must end with the block: for L = 2048 this is 14, and frame 14 covers samples
    // 1792 to 2047.
    const int last = L / kHop - 2;
    for (int f = 0; f <= last; ++f) {
        std::vector<cd> FX[2], GX[2];
        for (int c = 0; c < 2; ++c) {
            std::vector<double> a(kFrame), b(kFrame);
            for (int m = 0; m < kFrame; ++m) {
                // The first half of the first frame and the second half of the last have no
                // neighbour to overlap with. They keep a window of 1, here and on the way out, or
                // the block would fade at its ends.
                const double win = (m < kHop && f == 0) || (m >= kHop && f == last) ? 1.0 : w[m];
                a[m] = P.ch(c)[kHop * f + m] * win;
                b[m] = O.ch(c)[kHop * f + m] * win;
            }
            FX[c] = dft(a);
            GX[c] = dft(b);
        }
        if (enabled) {
            std::vector<double> m(kHop), e(kHop);
            // Both channels go into one magnitude per bin. The small offset, added to p as well,
            // keeps e / p defined in silence.
            for (int k = 0; k < kHop; ++k) m[k] = std::sqrt(std::norm(GX[0][k]) + std::norm(GX[1][k])) + 1e-9;
            // Spreads each peak upwards, halving per bin; the next loop does the same downwards
            // and must start from the top, since it reads the finished e[k + 1]. A lone peak of 8
            // at bin 10 gives 4 at bins 9 and 11 and 2 at bins 8 and 12.
            for (int k = 0; k < kHop; ++k) e[k] = std::max(k ? 0.5 * e[k - 1] : 0.0, m[k]);
            for (int k = kHop - 2; k >= 0; --k) e[k] = std::max(0.5 * e[k + 1], e[k]);
            for (int k = 0; k < kHop; ++k) {
                const double p = std::sqrt(std::norm(FX[0][k]) + std::norm(FX[1][k])) + 1e-9;
                // The gain never exceeds 1 and has a floor that falls with frequency: 1 at bin 0,
                // 0.75 at bin 5, and 0 or less from bin 20 up, where the envelope alone decides.
                // Using one gain for both channels keeps their balance.
                const double g = std::min(1.0, std::max(1.0 - 0.05 * k, e[k] / p));
                FX[0][k] *= g;
                FX[1][k] *= g;
            }
        }
        for (int c = 0; c < 2; ++c) {
            const std::vector<double> y = idft(FX[c]);
            for (int m = 0; m < kHop; ++m) {
                double& r = R[c][kHop * f + m];
                // Frame 0 sets its first half; later frames add to the second half that the frame
                // before stored just below. The frames must therefore run in ascending order.
                r = f == 0 ? y[m] : r + y[m] * w[m];
                R[c][kHop * f + kHop + m] = f == last ? y[kHop + m] : y[kHop + m] * w[kHop + m];
            }
        }
    }
    // The blend lengths are a tenth of the overlaps, held to 1 to 128 samples: 300 and 700 give 30
    // and 70. Sample 0 is wholly P, sample 15 half and half, and from sample 30 on the result is
    // wholly R; the end mirrors this.
    const int a = std::clamp(ovStart / 10, 1, kHop), b = std::clamp(ovEnd / 10, 1, kHop);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < a; ++i) R[c][i] = P.ch(c)[i] * (1.0 - double(i) / a) + R[c][i] * (double(i) / a);
        for (int j = 0; j < b; ++j)
            R[c][L - 1 - j] = P.ch(c)[L - 1 - j] * (1.0 - double(j) / b) + R[c][L - 1 - j] * (double(j) / b);
    }
    return R;
}

struct CeilingCase {
    const char* name;
    bool enabled;
    int toneBin;        // 0: noise in both
    double processedX;  // processed = reference times this
};

TEST(StereoBoost2, CeilingMatchesAReferenceFrom256PointTransforms) {
    ASSERT_TRUE(init_fft());
    const CeilingCase cases[] = {
        {"disabled: Nyquist bins removed", false, 0, 1.0},
        {"processed equal to the reference", true, 0, 1.0},
        {"bin 40 twice as loud", true, 40, 2.0},
        {"bin 5 twice as loud", true, 5, 2.0},
        {"noise twice as loud", true, 0, 2.0},
    };
    const int n = 11, L = 1 << n;
    for (const CeilingCase& c : cases) {
        Block O, P;
        for (int ch = 0; ch < 2; ++ch) {
            // The bin number is passed as the frequency and the frame length as the rate, so the
            // tone has a whole number of periods per frame and sits on that bin.
            if (c.toneBin)
                testing::fill_sine(O.ch(ch), L, 3000.0, c.toneBin, kFrame, 0.3 * ch);
            else
                testing::fill_noise(O.ch(ch), L, 3000.0, 40 + ch);
            for (int i = 0; i < L; ++i) P.ch(ch)[i] = static_cast<float>(c.processedX * O.ch(ch)[i]);
        }
        // Has to come before processBlock, which replaces the contents of P.
        const auto R = reference(P, O, L, c.enabled, 300, 700);
        auto stage = std::make_unique<StereoBoost2>();
        stage->enabled = c.enabled;
        OwnedStageContext ctx;
        stage->processBlock(ctx, P.data.data(), O.data.data(), n, 300, 700);
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < L; ++i) worst = testing::worse_of(worst, std::abs(P.ch(ch)[i] - R[ch][i]));
        EXPECT_LT(worst / (3000.0 * c.processedX), 1e-4) << c.name;
        if (c.toneBin) {
            // Away from the block edges the tone's level shows the bin's gain.
            const double level =
                testing::measure_tone(P.ch(0), 512, L - 512, c.toneBin, kFrame).amplitude / 6000.0;
            // At bin 40 the floor is below zero, so the envelope decides: 3000 / 6000 = 0.5.
            if (c.toneBin == 40) {
                EXPECT_NEAR(level, 0.5, 0.05) << c.name;
            } else {
                // At bin 5 the envelope would also ask for 0.5, but the floor 1 - 0.05 x 5 = 0.75
                // wins.
                EXPECT_GE(level, 0.75 - 1e-3) << c.name;
            }
        }
    }
}

// The vector ceiling against the bin-by-bin reference, bit for bit, in both
// forms, with bins above and below the reference's spectrum.
TEST(StereoBoost2, CeilingMatchesItsReferencePathBitForBit) {
    ASSERT_TRUE(init_fft());
    const int n = 12, L = 1 << n;
    for (const uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
        Block O, P;
        for (int ch = 0; ch < 2; ++ch) {
            testing::fill_noise(O.ch(ch), L, 3000.0, 50 + ch);
            testing::fill_noise(P.ch(ch), L, 2000.0, 60 + ch);
            for (int i = 0; i < L; ++i)
                P.ch(ch)[i] += static_cast<float>(5000.0 * std::sin(2 * M_PI * 12.0 * i / kFrame + ch));
        }
        // A deep copy taken before either run, as both stages work in place and need the same
        // input.
        Block Q = P;
        auto fast = std::make_unique<StereoBoost2>();
        auto reference = std::make_unique<StereoBoost2>();
        reference->referencePath = true;
        OwnedStageContext ctx;
        for (StereoBoost2* stage : {fast.get(), reference.get()}) {
            stage->enabled = 1;
            stage->mode = mode;
        }
        fast->processBlock(ctx, P.data.data(), O.data.data(), n, 300, 700);
        reference->processBlock(ctx, Q.data.data(), O.data.data(), n, 300, 700);
        EXPECT_EQ(P.data, Q.data) << "form " << int(mode);
    }
}

TEST(StereoBoost2, ShortBlocksPassUnchanged) {
    ASSERT_TRUE(init_fft());
    Block O, P;
    testing::fill_noise(P.ch(0), 128, 3000.0, 1);
    testing::fill_noise(P.ch(1), 128, 3000.0, 2);
    const std::vector<float> before = P.data;
    auto stage = std::make_unique<StereoBoost2>();
    stage->enabled = 1;
    OwnedStageContext ctx;
    // 2^7 = 128 samples are less than one 256-sample frame. O is silent here, so a ceiling that
    // did run would visibly cut P.
    stage->processBlock(ctx, P.data.data(), O.data.data(), 7, 100, 100);
    EXPECT_EQ(P.data, before);
}

// Through the stage bench at the wrapper's values with the ten-band
// record's defaults: reverb protection off leaves the band stage's output.
// Band i of the five takes bands 2i - 1 and 2i of the ten: the levels
// added, the two speeds averaged; band 0 keeps its reset values.
TEST(StereoBoostWrapper, FoldsEachPairOfTheTenBandsIntoOneOfTheFive) {
    StereoBoostWrapperSettings off;
    auto wrapper = std::make_unique<StereoBoostWrapper>(&off);
    auto ten = std::make_unique<Multiband2Settings<11>>();
    for (int j = 0; j < 11; ++j) {
        // Each band gets its own value, so a wrong pairing shows. Band 1 of the five must get 1010
        // + 1020 = 2030 as its level and the mean of 2e-5 and 3e-5 as its release rate.
        ten->bandLevel[j] = 1000.0f + 10.0f * j;
        ten->releaseRate[j] = 1e-5f * (j + 1);
        ten->attackMix[j] = 0.01f * (j + 1);
    }
    ten->floorFactor = 0.6f;
    ten->widthDetectorScale = 1.7f;
    ten->widthMaxRatio = 2.2f;
    ten->widthFactor = 1.3f;
    ten->widthNeverNarrower = false;
    wrapper->foldBands(*ten);
    const Multiband2Settings<6>& r = wrapper->bandRecord();
    // The ten's band 0 holds 1000, 1e-5 and 0.01, so these values also show that it is not folded
    // in.
    EXPECT_EQ(r.bandLevel[0], 8192.0f);
    EXPECT_EQ(r.releaseRate[0], 5e-5f);
    EXPECT_EQ(r.attackMix[0], 0.03f);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_NEAR(r.bandLevel[i], 2000.0 + 10.0 * (4 * i - 1), 1e-3) << i;
        EXPECT_NEAR(r.releaseRate[i], 1e-5 * (2 * i + 0.5), 1e-10) << i;
        EXPECT_NEAR(r.attackMix[i], 0.01 * (2 * i + 0.5), 1e-7) << i;
    }
    EXPECT_EQ(r.floorFactor, 0.6f);
    EXPECT_EQ(r.widthDetectorScale, 1.7f);
    EXPECT_EQ(r.widthMaxRatio, 2.2f);
    EXPECT_EQ(r.widthFactor, 1.3f);
    EXPECT_FALSE(r.widthNeverNarrower);
}

TEST(StereoBoostWrapper, WithoutReverbProtectionTheBandStageAloneActs) {
    ASSERT_TRUE(init_fft());
    const float fs = 48000.0f;
    StereoBoostWrapperSettings off;
    auto wrapper = std::make_unique<StereoBoostWrapper>(&off);
    // A copy of the wrapper's own record, so that both band stages run with equal settings.
    auto record = std::make_unique<Multiband2Settings<6>>(wrapper->bandRecord());
    auto alone = std::make_unique<Multiband2Width5>(record.get());
    testing::StageBench bench(11, 1024, fs);
    testing::Planar in(bench.length() + 16 * bench.hop()), a(in.frames), b(in.frames);
    // 8800 and 7200 make a mid of 8000 and a side of 800, the level the last check compares with.
    testing::fill_sine(in.ch(0), in.frames, 8800.0, 950.0, fs);
    testing::fill_sine(in.ch(1), in.frames, 7200.0, 950.0, fs);
    bench.run(in.data.data(), a.data.data(), in.frames,
              [&](StageContext& ctx, BlockDesc& desc, float* p, int) { wrapper->process(ctx, desc, p); });
    bench.run(in.data.data(), b.data.data(), in.frames,
              [&](StageContext& ctx, BlockDesc& desc, float* p, int) {
                  alone->prepareBlock(ctx, desc);
                  alone->process(p, false);
              });
    EXPECT_EQ(a.data, b.data);
    // The side grew: the band stage acted.
    std::vector<float> side(in.frames);
    for (int t = 0; t < in.frames; ++t) side[t] = 0.5f * (a.ch(0)[t] - a.ch(1)[t]);
    EXPECT_GT(testing::measure_tone(side.data(), in.frames / 2, in.frames - 2048, 950.0, fs).amplitude,
              1.5 * 800.0);
}

TEST(StereoBoostWrapper, ReverbProtectionHoldsTheWidenedSideUnderTheIncomingSpectrum) {
    ASSERT_TRUE(init_fft());
    const float fs = 48000.0f;
    // Mid 1000, side 100 at 3800 Hz (bin 20 of the frames, where only the
    // envelope counts) with the width ratio's cap and the detector scale at
    // their ranges' tops: more than the incoming spectrum (raised by 1.175)
    // allows: the output comes out at that ceiling.
    testing::StageBench bench(11, 1024, fs);
    testing::Planar in(bench.length() + 16 * bench.hop());
    testing::fill_sine(in.ch(0), in.frames, 1100.0, 3800.0, fs);
    testing::fill_sine(in.ch(1), in.frames, 900.0, 3800.0, fs);
    // Combines the two channels as the root of their summed squares, the same measure the ceiling
    // limits. It starts halfway through the signal to let the stages settle.
    auto norm = [&](testing::Planar& x) {
        const int from = x.frames / 2, to = x.frames - 2048;
        return std::hypot(testing::measure_tone(x.ch(0), from, to, 3800.0, fs).amplitude,
                          testing::measure_tone(x.ch(1), from, to, 3800.0, fs).amplitude);
    };
    const double incoming = norm(in);
    for (bool protection : {true, false}) {
        StereoBoostWrapperSettings s;
        s.reverbProtection = protection;
        auto wrapper = std::make_unique<StereoBoostWrapper>(&s);
        wrapper->bandRecord().widthMaxRatio = 10.0f;
        wrapper->bandRecord().widthDetectorScale = 20.0f;
        testing::Planar out(in.frames);
        const testing::StageBench::Stage run = [&](StageContext& ctx, BlockDesc& desc, float* p, int) {
            wrapper->process(ctx, desc, p);
        };
        // Opened after the wrapper, the output and the callable exist, so that the count covers
        // the streaming alone.
        testing::AllocationScope scope;
        bench.run(in.data.data(), out.data.data(), in.frames, run);
        EXPECT_EQ(scope.count(), 0);
        if (protection) {
            // The incoming norm is about 1421, so the ceiling lies near 1670. The lower bound
            // shows that the output reaches it and is not merely quiet.
            EXPECT_LT(norm(out), incoming * 1.175 * 1.02);
            EXPECT_GT(norm(out), incoming * 1.175 * 0.98);
        } else {
            // Above 1.3 times the input, so past the 1.175 ceiling: without protection the width
            // stage does overshoot, and the case above really tests the limit.
            EXPECT_GT(norm(out), incoming * 1.3);
        }
    }
}

// The wrapper's fast paths against its reference paths, bit for bit, over
// noise under a wide tone that the width path raises.
TEST(StereoBoostWrapper, MatchesItsReferencePathBitForBit) {
    ASSERT_TRUE(init_fft());
    const float fs = 48000.0f;
    for (bool protection : {false, true}) {
        SCOPED_TRACE(protection ? "reverb protection" : "width only");
        StereoBoostWrapperSettings s;
        s.reverbProtection = protection;
        auto fast = std::make_unique<StereoBoostWrapper>(&s);
        auto reference = std::make_unique<StereoBoostWrapper>(&s);
        // Both inner stages must be switched, or one of them would be compared with itself.
        reference->bands().referencePath = true;
        reference->booster().referencePath = true;
        for (StereoBoostWrapper* w : {fast.get(), reference.get()}) w->bandRecord().widthFactor = 2.0f;
        testing::StageBench fastBench(12, 2048, fs), referenceBench(12, 2048, fs);
        testing::Planar in(fastBench.length() + 6 * fastBench.hop());
        testing::fill_noise(in.ch(0), in.frames, 4000.0, 31);
        testing::fill_noise(in.ch(1), in.frames, 4000.0, 32);
        for (int t = 0; t < in.frames; ++t) {
            in.ch(0)[t] += static_cast<float>(9000.0 * std::sin(2 * M_PI * 950.0 * t / fs));
            in.ch(1)[t] += static_cast<float>(7000.0 * std::sin(2 * M_PI * 950.0 * t / fs + 0.3));
        }
        testing::Planar a(in.frames), b(in.frames);
        fastBench.run(
            in.data.data(), a.data.data(), in.frames,
            [&](StageContext& ctx, BlockDesc& desc, float* p, int) { fast->process(ctx, desc, p); });
        referenceBench.run(
            in.data.data(), b.data.data(), in.frames,
            [&](StageContext& ctx, BlockDesc& desc, float* p, int) { reference->process(ctx, desc, p); });
        ASSERT_EQ(a.data, b.data);
        // Guards against a hollow match: two wrappers that passed the input through would also be
        // equal.
        EXPECT_GT(testing::max_difference(in.ch(0), a.ch(0), 4096, in.frames - 4096), 100.0);
    }
}

}  // namespace
}  // namespace brevant
