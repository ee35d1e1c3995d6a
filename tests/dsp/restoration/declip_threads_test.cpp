/*
 * Runs the declipper with more than one thread in play and checks three promises: the worker grid
 * gives the same samples as a single thread, a display thread can take captures while blocks run,
 * and processing a block allocates no memory. Jobs links the grid to the Declip by turning a grid
 * column into a channel number. The grid tests build eight clipped channels, one context per
 * column and a running grid, then switch threading with the wrapper's useAuxiliaryThreads flag.
 * The display test shares the wrapper between two threads through its atomic flags.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "dsp/restoration/declip.h"
#include "dsp/restoration/declipper_wrapper.h"
#include "engine/framework/worker_grid.h"
#include "engine/stage/sample_pool.h"
#include "platform/fft/fft.h"
#include "tests/dsp/restoration/restoration_test_util.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/stage_bench.h"

namespace brevant {
namespace {

using testing::StageBench;

constexpr float kRate = 44100.0f;

// The column of a grid job is the channel to process; a job with another code is refused with
// false. declip must be set before the grid is given work, since it is used without a null check.
struct Jobs : GridJobs {
    Declip* declip = nullptr;
    bool runGridJob(int code, int, int column) override {
        if (code != Declip::kDeclipJob) return false;
        declip->processChannel(column);
        return true;
    }
};

// Eight channels of different clipped signals, as planar input.
std::vector<float> eightChannels(int frames) {
    std::vector<float> in(static_cast<size_t>(8) * frames);
    for (int c = 0; c < 8; ++c) {
        // Channels differ in tone set, peak, phase and rotation, so a mix-up between columns would
        // show in the output. Peaks run from 12000 in channel 0 to 26000 in channel 7.
        auto x = testing::rotated(testing::tones(4096, kRate, c % 2 == 1, 12000.0 + 2000.0 * c, 0.2 * c),
                                  0.02 * c);
        std::vector<float> y(frames);
        for (int i = 0; i < frames; ++i) y[i] = x[i % 4096];
        // Clips at 75% of the channel's own tone peak: 9000 in channel 0, 19500 in channel 7. It
        // follows the rotation, which would otherwise reshape the flat tops.
        y = testing::hard_clip(y, static_cast<float>(0.75 * (12000.0 + 2000.0 * c)));
        std::copy(y.begin(), y.end(), in.begin() + static_cast<size_t>(c) * frames);
    }
    return in;
}

// The grid's threads give the channels exactly what one thread gives them.
TEST(DeclipGrid, EightChannelsOnTheGridEqualOneThread) {
    ASSERT_TRUE(init_fft());
    const int frames = 6 * 2048 + 4096;
    const auto in = eightChannels(frames);
    std::vector<float> outputs[2];
    // Declip, wrapper and bench are built anew for both passes, so no long-term state from the
    // first reaches the second.
    for (int threaded = 0; threaded < 2; ++threaded) {
        DeclipSettings settings;
        auto declip = std::make_unique<Declip>(&settings);
        auto wrapper = std::make_unique<DeclipperWrapper>();
        Jobs jobs;
        jobs.declip = declip.get();
        WorkerGrid grid(1, jobs);
        grid.startRow(0);
        // Held through pointers, so a growing vector does not move the contexts that columns were
        // filled from.
        std::vector<std::unique_ptr<OwnedStageContext>> owned;
        StageContext columns[8];
        for (int c = 0; c < 8; ++c) {
            owned.push_back(std::make_unique<OwnedStageContext>(false));
            columns[c] = owned.back()->context();
        }
        std::vector<float> scratch(8 * kPlaneStride);
        StageBench bench(12, 2048, kRate, 8);
        outputs[threaded].resize(in.size());
        int accepted = 0;
        bench.run(in.data(), outputs[threaded].data(), frames,
                  [&](StageContext& ctx, BlockDesc& desc, float* planes, int channels) {
                      // Columns and grid are handed over in both passes; this flag is the one
                      // difference between them.
                      wrapper->useAuxiliaryThreads = threaded == 1;
                      wrapper->process(ctx, columns, &grid, 0, desc, scratch.data(), planes, *declip,
                                       channels);
                      for (int c = 0; c < channels; ++c) accepted += declip->accepted[c];
                  });
        // Without accepted repairs the two outputs could agree simply because the blocks had
        // passed through untouched.
        EXPECT_GT(accepted, 8);
        // owned is declared after grid and so destroyed before it; stopping here ends the grid's
        // work while the contexts still exist.
        grid.stop();
    }
    ASSERT_EQ(outputs[0].size(), outputs[1].size());
    for (size_t i = 0; i < outputs[0].size(); ++i)
        ASSERT_EQ(outputs[0][i], outputs[1][i]) << "channel " << i / frames << " sample " << i % frames;
}

// The display thread takes captures and peaks while blocks run.
TEST(DeclipDisplay, ReaderAndStageHandOverTheCapture) {
    ASSERT_TRUE(init_fft());
    DeclipSettings settings;
    auto declip = std::make_unique<Declip>(&settings);
    auto wrapper = std::make_unique<DeclipperWrapper>();
    std::atomic<bool> done{false};
    std::atomic<int> taken{0};
    // No ASSERT may stand between this line and join(): it would return from the test with the
    // thread still joinable, and the std::thread destructor would then terminate the program.
    std::thread display([&] {
        double sink = 0.0;
        while (!done.load(std::memory_order_acquire)) {
            // The capture arrays, length and zoom are plain data, so they are read only after an
            // acquire load has seen the flag set. The flag is cleared with release after the last
            // read; clearing it earlier would let the stage write into arrays still being summed.
            if (wrapper->captureReady.load(std::memory_order_acquire)) {
                for (int a = 0; a < DeclipperWrapper::kCaptureArrays; ++a)
                    for (int i = 0; i < wrapper->captureLength; ++i) sink += wrapper->capture[a][i];
                sink += wrapper->captureZoom;
                taken.fetch_add(1, std::memory_order_relaxed);
                // taken has already been raised, so the hold goes on after the 3rd, 6th and 9th
                // capture and off after the others.
                wrapper->captureHold.store(taken.load() % 3 == 0, std::memory_order_release);
                wrapper->captureReady.store(false, std::memory_order_release);
            }
            for (const auto& p : wrapper->peaks) sink += p.load(std::memory_order_relaxed);
            // Repeats on each pass of the loop while the count stands at 4, 9 or 14, so restarts
            // can also arrive several times between two captures.
            if (taken.load() % 5 == 4) wrapper->restartPeaks.store(true, std::memory_order_release);
            std::this_thread::yield();
        }
        // Summing into sink makes the reads count for something, and a non-number or infinity
        // among them fails here.
        EXPECT_TRUE(std::isfinite(sink));
    });
    const int frames = 40 * 1024 + 2048;
    auto x = testing::hard_clip(testing::tones(frames, kRate, true, 20000.0), 15000.0f);
    std::vector<float> in(2 * frames), out(2 * frames), scratch(8 * kPlaneStride);
    std::copy(x.begin(), x.end(), in.begin());
    std::copy(x.begin(), x.end(), in.begin() + frames);
    StageBench bench(11, 1024, kRate, 2);
    bench.run(in.data(), out.data(), frames,
              [&](StageContext& ctx, BlockDesc& desc, float* planes, int channels) {
                  wrapper->useAuxiliaryThreads = false;
                  wrapper->process(ctx, nullptr, nullptr, 0, desc, scratch.data(), planes, *declip, channels);
                  std::this_thread::yield();
              });
    // The thread leaves its loop on this flag. join() must come before wrapper goes out of scope,
    // as the thread reads it until then.
    done.store(true, std::memory_order_release);
    display.join();
    EXPECT_GT(taken.load(), 0);
}

// The block entry allocates nothing, on one thread or on the grid.
TEST(DeclipGrid, TheBlockEntryAllocatesNothing) {
    ASSERT_TRUE(init_fft());
    const int frames = 4 * 2048 + 4096;
    const auto in = eightChannels(frames);
    std::vector<float> out(in.size()), scratch(8 * kPlaneStride);
    DeclipSettings settings;
    auto declip = std::make_unique<Declip>(&settings);
    auto wrapper = std::make_unique<DeclipperWrapper>();
    Jobs jobs;
    jobs.declip = declip.get();
    WorkerGrid grid(1, jobs);
    grid.startRow(0);
    std::vector<std::unique_ptr<OwnedStageContext>> owned;
    StageContext columns[8];
    for (int c = 0; c < 8; ++c) {
        owned.push_back(std::make_unique<OwnedStageContext>(false));
        columns[c] = owned.back()->context();
    }
    StageBench bench(12, 2048, kRate, 8);
    // The same Declip, wrapper and bench serve both passes, so the grid pass starts from the state
    // left by the first.
    for (bool threaded : {false, true}) {
        int64_t allocations = 0;
        bench.run(in.data(), out.data(), frames,
                  [&](StageContext& ctx, BlockDesc& desc, float* planes, int channels) {
                      wrapper->useAuxiliaryThreads = threaded;
                      // Opened right before process and read right after it, which keeps the
                      // bench's own allocations out of the count.
                      testing::AllocationScope scope;
                      wrapper->process(ctx, columns, &grid, 0, desc, scratch.data(), planes, *declip,
                                       channels);
                      allocations += scope.count();
                  });
        EXPECT_EQ(allocations, 0) << (threaded ? "grid" : "one thread");
    }
    grid.stop();
}

}  // namespace
}  // namespace brevant
