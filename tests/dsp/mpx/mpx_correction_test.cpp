#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/mpx/mpx.h"
#include "engine/stage/block_geometry.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

struct Correction : ::testing::Test {
    static void SetUpTestSuite() { ASSERT_TRUE(init_fft()); }
    void SetUp() override {
        mpx = std::make_unique<Mpx>();
        mpx->setFftOrder(12);
        mpx->sampleRate = 192000.0f;
        desc.length = 4096;
        desc.exponent = 12;
        desc.windows = nullptr;
    }
    // A correction signal on a bin far below the cut-off, different per block.
    void fill(int block) {
        for (int i = 0; i < 4096; ++i)
            mpx->correction[i] =
                100.0f * std::sin(2.0f * 3.14159265f * 10.0f * static_cast<float>(i) / 4096.0f +
                                  static_cast<float>(block));
    }
    std::unique_ptr<Mpx> mpx;
    BlockDesc desc;
};

TEST_F(Correction, WithoutOverlapTheOutputIsTheLowPassedSignal) {
    desc.overlap = 0;
    fill(0);
    std::vector<float> before(mpx->correction, mpx->correction + 4096);
    mpx->overlapCorrection(desc);
    double e = 0, s = 0;
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(mpx->correctionOutput[i], mpx->correction[i]) << i;
        e += std::pow(mpx->correction[i] - before[i], 2);
        s += before[i] * before[i];
    }
    // The signal lies far below 16 kHz: the low-pass keeps it.
    EXPECT_LT(10 * std::log10(e / s), -60.0);
}

TEST_F(Correction, TheOverlapAddsThePreviousTail) {
    desc.overlap = 256;
    const int V = 256, L = 4096;
    fill(0);
    mpx->overlapCorrection(desc);
    std::vector<float> tail(mpx->correction + L - V, mpx->correction + L);
    fill(1);
    mpx->overlapCorrection(desc);
    for (int i = 0; i < V; ++i) ASSERT_FLOAT_EQ(mpx->correctionOutput[i], tail[i] + mpx->correction[i]) << i;
    for (int i = V; i < L; ++i) ASSERT_EQ(mpx->correctionOutput[i], mpx->correction[i]) << i;
}

}  // namespace
}  // namespace brevant
