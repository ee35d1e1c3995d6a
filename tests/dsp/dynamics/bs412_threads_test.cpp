// The collect thread feeds the power measurement while the worker limits
// blocks through rate and size changes: no allocation, finite gains, TSan
// clean; in the second half the collect thread marks the blocks and the
// worker reads the marks.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "dsp/dynamics/bs412.h"
#include "tests/support/alloc_counter.h"

namespace brevant {
namespace {

constexpr double kZeroDbr = 5869.854;

BlockDesc blockOf(int exponent, int overlap, float rate) {
    BlockDesc d;
    d.exponent = exponent;
    d.length = 1 << exponent;
    d.overlap = overlap;
    d.hop = d.length - overlap;
    d.rate = rate;
    return d;
}

TEST(BS412Threads, CollectFeedsWhileTheWorkerLimitsThroughRateChanges) {
    BS412Settings settings;
    settings.mpxRate = 192000.0f;
    BS412 s(&settings);
    s.reference = static_cast<float>(kZeroDbr);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> fed{0};
    std::atomic<int64_t> current{-1};  // the worker's block
    std::thread collect([&] {
        std::mt19937 rng(5);
        std::normal_distribution<float> noise(0.0f, 8000.0f);
        while (!stop.load(std::memory_order_relaxed)) {
            for (int i = 0; i < 256; ++i) s.accumulateMpx(noise(rng));
            fed.fetch_add(256, std::memory_order_relaxed);
            if (const int64_t k = current.load(std::memory_order_relaxed); k > 0) s.blockMeasured(k - 1);
        }
    });
    std::vector<float> block(2 * 4096, 5000.0f);
    const float rates[] = {48000.0f, 44100.0f, 192000.0f};
    int64_t allocations = 0;
    {
        testing::AllocationScope scope;
        for (int k = 0; k < 300; ++k) {
            const float rate = rates[(k / 100) % 3];
            settings.mpxRate = rate * 4.0f;
            const int exponent = 9 + (k / 50) % 4;
            const BlockDesc d = blockOf(exponent, (1 << exponent) / 2, rate);
            std::fill(block.begin(), block.begin() + 2 * d.length, 5000.0f);
            if (k >= 150) {
                current.store(k, std::memory_order_relaxed);
                s.blockNumber = k;
            }
            s.limitMpxPower(d, block.data());
            ASSERT_TRUE(std::isfinite(s.blockGain));
            ASSERT_LE(s.blockGain, 1.0f);
            const int64_t e = s.energy60();
            ASSERT_GE(e, 0);
        }
        allocations = scope.count();
    }
    // Wait for the feed to have run (bounded by the feeding thread's progress).
    while (fed.load(std::memory_order_relaxed) < 100000) std::this_thread::yield();
    stop.store(true);
    collect.join();
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(s.energy60(), 0);
}

}  // namespace
}  // namespace brevant
