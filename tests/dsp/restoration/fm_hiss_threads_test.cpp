// The FM hiss display takes finished frames and the level sums from
// another thread while the stage runs.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "dsp/restoration/fm_hiss.h"
#include "engine/stage/sample_pool.h"
#include "tests/dsp/restoration/restoration_test_util.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

TEST(FmHissThreads, DisplayTakesFramesWhileTheStageRuns) {
    FmHissSettings settings;
    FmHiss hiss(&settings);
    std::atomic<bool> done{false};
    int taken = 0;
    double seen = 0.0;
    std::thread display([&] {
        while (!done.load(std::memory_order_acquire)) {
            if (hiss.takeFrame()) {
                ++taken;
                seen += hiss.inputSum.load(std::memory_order_relaxed) +
                        hiss.removedSum.load(std::memory_order_relaxed);
            }
            std::this_thread::yield();
        }
    });
    testing::StageBench bench(12, 2048, 44100.0f, 2);
    const int frames = 20 * bench.hop() + 4096;
    std::vector<float> in(2 * static_cast<size_t>(frames), 0.0f), out(in.size());
    testing::add_noise(in, 5000.0, 2);
    std::vector<float> work(4 * 4608), scratch(4 * 4608);
    int blocks = 0;
    bench.run(in.data(), out.data(), frames, [&](StageContext& ctx, BlockDesc& desc, float* planes, int) {
        float* set = claim_ss(desc.pool);
        for (int i = 0; i < desc.length; ++i)
            set[2 * i] = planes[i], set[2 * i + 1] = planes[kPlaneStride + i];
        hiss.process(ctx, work.data(), desc, scratch.data(), &set, false);
        release_ss(desc.pool, set);
        ++blocks;
        // Let the display see some of the frames.
        std::this_thread::yield();
    });
    done.store(true, std::memory_order_release);
    display.join();
    EXPECT_GT(blocks, 0);
    // Every frame raised the flag: at least the last one is still there
    // when the display missed them all, and frames taken carried the sums.
    const bool last = hiss.takeFrame();
    EXPECT_GE(taken + (last ? 1 : 0), 1);
    if (taken > 0) {
        EXPECT_GT(seen, 0.0);
    }
}

}  // namespace
}  // namespace brevant
