#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <vector>

#include "dsp/restoration/declip.h"
#include "dsp/restoration/declip_channel.h"
#include "dsp/restoration/declipper_wrapper.h"
#include "dsp/restoration/spectral_limiter.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"
#include "tests/dsp/restoration/restoration_test_util.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::StageBench;

constexpr float kRate = 44100.0f;

// The dequantizing step as the chain runs it, on a one-thread worker.
struct Step {
    DequantizerSettings settings;
    std::unique_ptr<Declip> declip = std::make_unique<Declip>(&settings);
    std::unique_ptr<DeclipperWrapper> wrapper = std::make_unique<DeclipperWrapper>();
    std::vector<float> scratch = std::vector<float>(8 * kPlaneStride);

    StageBench::Stage stage() {
        return [this](StageContext& ctx, BlockDesc& desc, float* planes, int channels) {
            wrapper->useAuxiliaryThreads = false;
            wrapper->process(ctx, nullptr, nullptr, 0, desc, scratch.data(), planes, *declip, channels);
        };
    }
};

std::vector<float> quantized(const std::vector<float>& x, int bits) {
    const float step = 65536.0f / std::exp2(static_cast<float>(bits));
    std::vector<float> y(x);
    for (float& v : y) v = std::round(v / step) * step;
    return y;
}

double errorEnergy(const std::vector<float>& a, const std::vector<float>& ref, int from, int to) {
    double e = 0.0;
    for (int i = from; i < to; ++i) e += (double(a[i]) - ref[i]) * (double(a[i]) - ref[i]);
    return e;
}

struct SignalCase {
    bool three;
    const char* name;
};

class Dequantizer : public ::testing::TestWithParam<SignalCase> {};

// 8-bit copies come out nearer the signal before quantization.
TEST_P(Dequantizer, EightBitCopiesGainSignalToNoise) {
    const SignalCase c = GetParam();
    StageBench bench(12, 2048, kRate, 1);
    const int frames = 20 * 2048 + 4096;
    // -6 dBFS; the single tone at 997 Hz (a period of no whole number of samples).
    std::vector<float> clean(frames);
    if (c.three) {
        clean = testing::tones(frames, kRate, true, 16384.0);
    } else {
        for (int i = 0; i < frames; ++i)
            clean[i] = static_cast<float>(16384.0 * std::sin(testing::kTwoPi * 997.0 * i / kRate + 0.3));
    }
    const auto coarse = quantized(clean, 8);
    std::vector<float> out(frames);
    Step step;
    step.settings.inputBits = 8.0f;
    bench.run(coarse.data(), out.data(), frames, step.stage());
    const int from = 4096, to = frames - 4096;
    const double gainDb =
        10.0 * std::log10(errorEnergy(coarse, clean, from, to) / errorEnergy(out, clean, from, to));
    EXPECT_GE(gainDb, 6.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Signals, Dequantizer,
                         ::testing::Values(SignalCase{false, "997 Hz"}, SignalCase{true, "three sines"}));

// One block through the stage: its input and output planes.
struct OneBlock {
    std::vector<float> in, out;
    std::vector<float> weight;
};

OneBlock runBlock(int exponent, int blockSizes, const std::function<void(Step&)>& set = {}) {
    const int N = 1 << exponent;
    StageBench bench(exponent, N / 2, kRate, 1);
    Step step;
    step.settings.inputBits = 6.0f;
    step.settings.blockSizes = blockSizes;
    if (set) set(step);
    const auto x = quantized(testing::tones(N, kRate, true, 20000.0), 6);
    OneBlock r;
    std::vector<float> out(N);
    bench.run(x.data(), out.data(), N, [&](StageContext& ctx, BlockDesc& desc, float* planes, int ch) {
        r.in.assign(planes, planes + N);
        step.stage()(ctx, desc, planes, ch);
        r.out.assign(planes, planes + N);
        r.weight.assign(desc.windows->ramp(), desc.windows->ramp() + N);
    });
    return r;
}

TEST(DequantizerBlock, BigOnlyKeepsEverySampleInItsQuantizationCell) {
    const OneBlock r = runBlock(12, 0);
    const float q = 32768.0f / 64.0f;
    int moved = 0;
    for (size_t j = 0; j < r.in.size(); ++j) {
        EXPECT_LE(std::fabs(r.out[j] - r.in[j]), r.weight[j] * q * (1.0f + 1e-5f) + 1e-3f) << j;
        moved += r.out[j] != r.in[j];
    }
    EXPECT_GT(moved, 1000);
}

// A shrink that empties the spectrum leaves the projection alone to decide:
// every sample moves toward 0 by its weight times half a step of 6 bits
// (32,768 / 64), and stops at 0.
TEST(DequantizerBlock, AnEmptiedSpectrumMovesEverySampleHalfAStepTowardZero) {
    const int N = 4096;
    const OneBlock r = runBlock(12, 0, [](Step& step) {
        step.settings.maxReduction = 1e6f;
        step.settings.reductionStart = 1e6f;
    });
    int zero = 0;
    for (int j = 0; j < N; ++j) {
        const double u = r.in[j], d = r.weight[j] * 32768.0 / 64.0;
        const double want = u > 0.0 ? std::max(u - d, 0.0) : std::min(u + d, 0.0);
        ASSERT_NEAR(r.out[j], want, 1e-3 * d + 1e-3) << j;
        zero += want == 0.0;
    }
    EXPECT_GT(zero, 100);
    EXPECT_LT(zero, N - 1000);
}

// With no reduction allowed the frames come back as they went in, so the
// overlap-added frames of each length give the block back: the sine window
// applied before and after each frame's halves adds up to 1.
TEST(DequantizerFrames, WithoutReductionTheFramesAddUpToTheBlock) {
    OwnedStageContext ctx{false};
    ASSERT_TRUE(init_fft());
    auto ch = std::make_unique<Declip1Ch>();
    ch->attachBlock(ctx);
    ch->sampleRate = kRate;
    ch->setBlockBits(12);
    const int N = 4096;
    std::vector<float> ones(N, 1.0f);
    ch->weight = ones.data();
    ch->dqMaxReduction = 0.0f;
    ch->dqFirstStep = 1.0f;
    ch->dqStepReduction = 0.71f;
    const auto x = testing::tones(N, kRate, true, 20000.0);
    std::vector<float> frames(2 * kPlaneStride);
    for (int slot = 0; slot < 3; ++slot) {
        const int g = 256 << slot;
        std::vector<float> acc(N, 12345.0f);
        ch->dequantizeFrames(frames.data(), 8 + slot, g, x.data(), acc.data(), 4, ch->stores.windows[slot],
                             65536.0f);
        for (int i = 0; i < N; ++i) ASSERT_NEAR(acc[i], x[i], 0.05f) << g << " " << i;
    }
}

// "Big only" on one block against the whole-block rule in double
// precision: magnitudes shrink by steps g0 rho^i, g0 = start x b / F, F the
// geometric sum 1 + rho + ... + rho^5 of the start settings (4 iterations),
// never below the input's magnitude minus b (which binds once the steps add
// up to more than b, with a reduction start of 3), and every sample is put back
// within its weight times half a step.
TEST(DequantizerBlock, BigOnlyFollowsTheShrinkAndProjectionInDoublePrecision) {
    for (const double start : {1.0, 3.0}) {
        SCOPED_TRACE(start);
        const int exponent = 10, N = 1 << exponent;
        StageBench bench(exponent, N / 2, kRate, 1);
        Step step;
        step.settings.inputBits = 6.0f;
        step.settings.blockSizes = 0;
        step.settings.reductionStart = static_cast<float>(start);
        const auto x = quantized(testing::tones(N, kRate, true, 20000.0), 6);
        OneBlock r;
        std::vector<float> out(N);
        bench.run(x.data(), out.data(), N, [&](StageContext& ctx, BlockDesc& desc, float* planes, int ch) {
            r.in.assign(planes, planes + N);
            step.stage()(ctx, desc, planes, ch);
            r.out.assign(planes, planes + N);
            r.weight.assign(desc.windows->ramp(), desc.windows->ramp() + N);
        });
        const double rho = 0.71, c = 64.0, q = 32768.0 / c;
        double F = 1.0, W = 0.0;
        for (int i = 1; i <= 5; ++i) F += std::pow(rho, i);
        for (float w : r.weight) W += w;
        const double b = 16384.0 * 2.0 * std::sqrt(W) / c, g0 = start * b / F;
        const auto R = testing::naive_dft(r.in.data(), N);
        auto shrink = [&](std::vector<std::complex<double>>& S, double g) {
            for (int k = 0; k <= N / 2; ++k) {
                const double m = std::abs(S[k]) + 1e-10;
                S[k] *= std::max({0.0, std::abs(R[k]) - b, m - g}) / m;
            }
        };
        auto S = R;
        shrink(S, g0);
        std::vector<double> v(N);
        for (int i = 0;; ++i) {
            const auto t = testing::naive_idft(S, N);
            std::vector<float> vf(N);
            for (int j = 0; j < N; ++j) {
                const double d = r.weight[j] * q;
                v[j] = std::clamp(static_cast<double>(t[j]), r.in[j] - d, r.in[j] + d);
                vf[j] = static_cast<float>(v[j]);
            }
            if (i == 4) break;
            S = testing::naive_dft(vf.data(), N);
            shrink(S, g0 * std::pow(rho, i + 1));
        }
        int moved = 0;
        for (int j = 0; j < N; ++j) {
            ASSERT_NEAR(r.out[j], v[j], 0.01 * q) << j;
            moved += std::fabs(v[j] - r.in[j]) > 0.1 * q;
        }
        EXPECT_GT(moved, N / 4);
    }
}

// "All" on 1,024 samples: the whole-block result is held against the
// 512-sample frames with factor 4, then against the 256-sample frames with
// 8 (the 1,024 pass fills nothing shorter than the block and limits nothing).
TEST(DequantizerFrames, AllLimitsWithFactorsThatDoubleAfterEachLimitingPass) {
    OwnedStageContext ctx{false};
    ASSERT_TRUE(init_fft());
    auto ch = std::make_unique<Declip1Ch>();
    ch->attachBlock(ctx);
    ch->sampleRate = kRate;
    ch->setBlockBits(10);
    const int N = 1024;
    std::vector<float> weight(N);
    float sum = 0.0f;
    for (int i = 0; i < N; ++i)
        sum += weight[i] = static_cast<float>(0.55 - 0.45 * std::cos(testing::kTwoPi * i / N));
    ch->weight = weight.data();
    ch->windowSum = sum;
    ch->dqMaxReduction = 2.0f;
    ch->dqFirstStep = 0.33f;
    ch->dqStepReduction = 0.71f;
    ch->dqInputBits = 6.0f;
    ch->dqBlockSizes = 2;
    const auto x = quantized(testing::tones(N, kRate, true, 20000.0), 6);
    std::vector<float> frames(2 * kPlaneStride), y(N), acc(N), big(N), acc512(N), acc256(N), mid(N), want(N);
    ch->dequantize(frames.data(), x.data(), y.data(), 4, acc.data());
    ch->dequantizeBlock(10, N, x.data(), big.data(), 4, weight.data(), sum, 64.0f);
    ch->dequantizeFrames(frames.data(), 9, 512, x.data(), acc512.data(), 4, ch->stores.windows[1], 64.0f);
    ch->dequantizeFrames(frames.data(), 8, 256, x.data(), acc256.data(), 4, ch->stores.windows[0], 64.0f);
    limitSpectrumShortTime(frames.data(), N, big.data(), acc512.data(), mid.data(), 4.0f, ch->window256(),
                           ch->fftWork);
    limitSpectrumShortTime(frames.data(), N, mid.data(), acc256.data(), want.data(), 8.0f, ch->window256(),
                           ch->fftWork);
    int limited = 0;
    for (int i = 0; i < N; ++i) {
        ASSERT_NEAR(y[i], want[i], 1e-3f) << i;
        limited += std::fabs(want[i] - big[i]) > 1.0f;
    }
    EXPECT_GT(limited, 10);
}

// Frame passes limit only frames shorter than the block.
TEST(DequantizerBlock, ShortBlocksAreOnlyDequantizedAsAWhole) {
    EXPECT_EQ(runBlock(8, 2).out, runBlock(8, 0).out);
    EXPECT_EQ(runBlock(9, 1).out, runBlock(9, 0).out);
    EXPECT_NE(runBlock(9, 2).out, runBlock(9, 0).out);
}

}  // namespace
}  // namespace brevant
