/*
 * Runs stages through a bench that cuts a signal into overlapping blocks, hands each block to a
 * callback and joins the results into an output buffer. An empty callback must return the input,
 * which checks the windowing and overlap alone. A low-pass callback then checks the transform
 * path, and a last run counts heap allocations while blocks, transforms and pool claims are under
 * way. The FFT tables are set up before a stage transforms anything.
 */
#include "tests/support/stage_bench.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "engine/stage/audio.h"
#include "engine/stage/sample_pool.h"
#include "platform/fft/fft.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

using testing::AllocationScope;
using testing::StageBench;

// Overlap for a block-size exponent and quality as the settings apply step
// derives it: int(P / 32 x q) x 16, raised in steps of 16 (always a multiple of 8 here).
int engine_overlap(int exponent, double quality) {
    const int P = 1 << exponent;
    // The cast truncates before the multiplication: exponent 9 at quality 0.2 gives 3.2, then 3,
    // then 48.
    return static_cast<int>(P / 32.0 * quality) * 16;
}

TEST(StageBench, IdentityStageGivesTheInputBack) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> uni(-32768.0f, 32767.0f);
    for (int e = 9; e <= 12; ++e) {
        for (double q : {0.2, 0.5, 1.0}) {
            const int V = engine_overlap(e, q);
            StageBench bench(e, V);
            const int L = bench.length(), H = bench.hop();
            // One full block plus 99 hops, so the last block ends exactly on the last frame and no
            // partial block is needed.
            const int frames = L + 99 * H;  // 100 blocks
            std::vector<float> in(2 * frames), out(2 * frames);
            for (float& x : in) x = uni(rng);
            const int blocks =
                bench.run(in.data(), out.data(), frames, [](StageContext&, BlockDesc&, float*, int) {});
            ASSERT_EQ(blocks, 100);
            double worst = 0.0;
            // Channels lie one after the other, not interleaved. The first and last V frames are
            // left out because no neighbouring block overlaps there to complete the crossfade.
            for (int c = 0; c < 2; ++c)
                for (int t = V; t < frames - V; ++t)
                    worst =
                        testing::worse_of(worst, std::abs(double(out[c * frames + t]) - in[c * frames + t]));
            EXPECT_LT(worst / 32768.0, 1e-6) << "exponent " << e << " overlap " << V;
        }
    }
}

// A spectral stage on the bench: a brick-wall low-pass in every block keeps a
// low sine and removes a high one.
TEST(StageBench, SpectralStageFiltersTheSignal) {
    ASSERT_TRUE(init_fft());
    const int e = 11, V = engine_overlap(e, 1.0);
    StageBench bench(e, V, 48000.0f, 1);
    Audio stage;
    stage.setBlockBits(e);
    const int L = bench.length(), frames = L + 40 * bench.hop();
    std::vector<float> in(frames), out(frames);
    for (int t = 0; t < frames; ++t)
        in[t] = static_cast<float>(8000.0 * std::sin(2 * std::numbers::pi * 440.0 * t / 48000.0) +
                                   8000.0 * std::sin(2 * std::numbers::pi * 12000.0 * t / 48000.0));
    bench.run(in.data(), out.data(), frames, [&](StageContext& ctx, BlockDesc& desc, float* planes, int) {
        stage.attachBlock(ctx);
        float* spectrum = claim_ss(desc.pool);
        ASSERT_NE(spectrum, nullptr);
        stage.fftForward(planes, spectrum, e);
        // With L = 2048 this is bin 170 (170.67 truncated): 440 Hz lies near bin 19 and stays, 12
        // kHz is bin 512 and goes.
        const int cut = static_cast<int>(4000.0 / 48000.0 * L);
        // Bins are real and imaginary pairs, and the loop includes the Nyquist bin L / 2.
        for (int b = cut; b <= L / 2; ++b) spectrum[2 * b] = spectrum[2 * b + 1] = 0.0f;
        stage.fftInverseTo(spectrum, planes, e);
        release_ss(desc.pool, spectrum);
    });
    double err = 0, ref = 0;
    for (int t = L; t < frames - L; ++t) {
        const double want = 8000.0 * std::sin(2 * std::numbers::pi * 440.0 * t / 48000.0);
        err += (out[t] - want) * (out[t] - want);
        ref += want * want;
    }
    // A 12 kHz tone left in place would give about 0 dB, since both tones have equal amplitude;
    // -40 dB allows an error of 1 % of the wanted amplitude.
    EXPECT_LT(10 * std::log10(err / ref), -40.0);
}

TEST(StageBench, BlocksTransformsAndClaimsDoNotAllocate) {
    ASSERT_TRUE(init_fft());
    StageBench bench(12, 2048);
    Audio stage;
    stage.setBlockBits(12);
    const int frames = 4096 + 8 * 2048;
    std::vector<float> in(2 * frames, 1.0f), out(2 * frames);
    std::vector<float> spectrum(2 * 4096 + 8);
    // Starts at a value the final check rejects, so zero can only come from a real count.
    int64_t allocations = -1;
    {
        // The bench, stage and vectors are built before this scope opens, so their own allocations
        // stay out of the count.
        AllocationScope scope;
        bench.run(in.data(), out.data(), frames, [&](StageContext& ctx, BlockDesc& desc, float* planes, int) {
            stage.attachBlock(ctx);
            float* a = claim_ss(desc.pool);
            float* b = claim_ss(desc.pool);
            stage.forwardFftStereo(spectrum.data(), 12, planes);
            stage.inverseFftStereo(spectrum.data(), 12, a);
            stage.fftForward(planes, b, 12);
            stage.fftInverse(b, 12);
            release_ss(desc.pool, b);
            release_ss(desc.pool, a);
        });
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace brevant
