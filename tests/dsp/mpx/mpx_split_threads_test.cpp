// The two halves of a block assembled at the same time on two threads, with
// the subcarrier weighting and the Hilbert sideband (each half transforms on
// its own work and builds its own weights): the bits of one thread doing
// both halves in turn.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "dsp/mpx/mpx.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

constexpr int kN = 16384;
constexpr int kStride = 24576;

TEST(MpxSplitThreads, HalvesOnTwoThreadsGiveTheBitsOfOne) {
    ASSERT_TRUE(init_fft());
    auto rds = std::make_unique<RdsData>();
    auto mpx = std::make_unique<Mpx>();
    mpx->stereoOn = 1;
    mpx->windowOption = mpx->rdsInUse = 1;
    const float rates[] = {192000.0f, 176400.0f, 192000.0f};
    for (const int mode : {1, 2, 3, 4}) {
        for (const float rate : rates) {
            SCOPED_TRACE(mode * 1000000 + static_cast<int>(rate));
            BlockDesc d;
            d.exponent = 14;
            d.length = kN;
            d.overlap = 0;
            d.rate = rate;
            mpx->generateBlock(d, *rds, nullptr);
            mpx->ssbType = mode;
            std::vector<float> planes(2 * kStride, 0.0f);
            for (int i = 0; i < kN; ++i) {
                planes[static_cast<size_t>(i)] = static_cast<float>(9000.0 * std::sin(0.0713 * i));
                planes[static_cast<size_t>(kStride + i)] =
                    static_cast<float>(7000.0 * std::sin(0.0291 * i + 1.0));
            }
            std::vector<float> together = planes, alone = planes;
            // The weights are stale at the first of each rate: both halves rebuild at once.
            std::thread second([&] {
                mpx->assembleSegment(2, together.data(), together.data() + kStride, kN / 4, 4, false);
            });
            mpx->assembleSegment(1, together.data(), together.data() + kStride, kN / 4, 4, false);
            second.join();
            mpx->assembleSegment(1, alone.data(), alone.data() + kStride, kN / 4, 4, false);
            mpx->assembleSegment(2, alone.data(), alone.data() + kStride, kN / 4, 4, false);
            for (int i = 0; i < kN; ++i)
                ASSERT_EQ(together[static_cast<size_t>(i)], alone[static_cast<size_t>(i)]) << i;
        }
    }
}

}  // namespace
}  // namespace brevant
