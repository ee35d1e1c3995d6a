// Meters of the band stages read and restarted by another thread while
// blocks run.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "dsp/multiband/multiband2.h"
#include "dsp/path/bass_boost.h"
#include "platform/fft/fft.h"
#include "tests/dsp/path/path_test_util.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

// The restart flags and readings are atomics shared without a lock; the test bounds what the
// reader may see, whatever the scheduling.
TEST(BandStageMeters, AReaderRestartsThemWhileBlocksRun) {
    ASSERT_TRUE(init_fft());
    auto s = std::make_unique<Multiband2Settings<6>>();
    for (int b = 0; b < 6; ++b) {
        s->bandLevel[b] = 13900.0f;
        s->releaseRate[b] = 5e-5f;
        s->attackMix[b] = 0.03f;
        s->bandGain[b] = 1.0f;
    }
    s->widthOn = 1;
    s->crossoverShape = false;
    auto width = std::make_unique<Multiband2Width5>(s.get());
    BassBoostConfig cfg;
    auto boost = std::make_unique<BassBoost>(&cfg);
    testing::StageBench bench(11, 1024, 48000.0f);
    const int N = bench.length();
    // One block and 40 hops: with blocks of 2048 frames and a hop of 1024 that is 43008 frames, or
    // 41 whole blocks. out takes its size from in, so in must be declared first.
    testing::Planar in(N + 40 * bench.hop()), out(in.frames);
    testing::fill_noise(in.ch(0), in.frames, 8000.0, 1);
    testing::fill_noise(in.ch(1), in.frames, 6000.0, 2);

    std::atomic<bool> done{false};
    uint32_t largestCount = 0;
    float largestMax = 0.0f;
    // This thread alone writes the two maxima, which are plain variables, so they may be read only
    // after join(). Keep ASSERT macros out of the stretch up to the join: their early return would
    // destroy a joinable std::thread and terminate the process.
    std::thread reader([&] {
        while (!done.load()) {
            largestCount = std::max(largestCount, width->meters.count[0].load(std::memory_order_relaxed));
            // The reader never writes a count, it only raises a flag. Relaxed order is enough
            // because no value read here leads to other data.
            width->meters.restart[0].store(true, std::memory_order_relaxed);
            width->meters.restart[1].store(true, std::memory_order_relaxed);
            (void)width->meters.levelSum[0].load(std::memory_order_relaxed);
            (void)width->histogram[3][0][127].load(std::memory_order_relaxed);
            (void)width->clipAmount[3][0][1].load(std::memory_order_relaxed);
            width->clipReset[3][0].store(true, std::memory_order_relaxed);
            largestMax = std::max(largestMax, boost->in_max[0].load(std::memory_order_relaxed));
            boost->meter_restart.store(true, std::memory_order_relaxed);
            std::this_thread::yield();
        }
    });
    bench.run(in.data.data(), out.data.data(), in.frames,
              [&](StageContext& ctx, BlockDesc& desc, float* p, int) {
                  width->prepareBlock(ctx, desc);
                  width->process(p, false);
                  boost->clip_level = 49152.0f;
                  boost->processPlanar(ctx, desc, p);
              });
    done.store(true);
    reader.join();
    // Restarted while the blocks ran: a count never holds more than the
    // blocks since the reader's last restart, whatever the scheduling; at
    // most every block of the run.
    const uint32_t perBlock = 4u * static_cast<uint32_t>(N);
    // With N = 2048 a block may count up to 8192, so the bound is 368640, four blocks more than
    // the 41 that fit.
    EXPECT_LE(largestCount, perBlock * 45u);
    EXPECT_GT(width->meters.count[0].load() + width->meters.count[1].load(), 0u);
    // in_peak must outlast the restarts and reach the highest in_max the reader saw.
    EXPECT_GE(boost->in_peak[0].load(), largestMax);
}

}  // namespace
}  // namespace brevant
