// Teardown with blocks in flight, again and again, with a chain that hands
// work to its grid the way the stages do.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine/framework/framework.h"
#include "engine/framework/worker_grid.h"
#include "platform/fft/fft.h"
#include "tests/engine/framework/framework_test_support.h"

namespace brevant {
namespace {

using testing::PlainFilters;

// Scales every channel of the block by 1 on the grid (column c = channel c).
class GridChain : public ChainRunner, public GridJobs {
public:
    GridChain() : grid(kMaxWorkers, *this) {}
    ~GridChain() override { grid.stop(); }

    void prepareWorker(WorkerBlock& block) override {
        if (!grid.rowStarted(block.worker)) grid.startRow(block.worker);
        grid.restartCrashedColumns(block.worker, block.channels);
        blocks[block.worker] = block.chainBlock;
        lengths[block.worker] = block.processing->length;
    }
    void runInputChain(WorkerBlock&) override {}
    ChainOutputs runProcessingChain(WorkerBlock& block) override {
        grid.dispatch(block.worker, 1, block.channels, true, toggles[block.worker]);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        return {};
    }
    void stopRequested() override { grid.requestStop(); }
    bool runGridJob(int code, int row, int column) override {
        if (code != 1) return false;
        float* x = blocks[row] + static_cast<size_t>(kPlaneStride) * column;
        for (int i = 0; i < lengths[row]; ++i) x[i] *= 1.0f;
        return true;
    }

    WorkerGrid grid;
    float* blocks[kMaxWorkers] = {};
    int lengths[kMaxWorkers] = {};
    uint8_t toggles[kMaxWorkers] = {};
};

TEST(FrameworkTeardown, FiftyTimesWithBlocksInFlight) {
    ASSERT_TRUE(init_fft());
    PlainFilters filters;
    const BlockParams p = computeBlockParams(9, 1.0, 96000.0f, 0.0f, true, 4);
    const auto signal = testing::sines(12 * p.hostHop(), 4, p.hostRate, 10000.0f, 51);
    // A join bound far above a slow machine's teardown: reaching it means a
    // thread was waited out, not that the machine was busy.
    FrameworkConfig config = FrameworkConfig::instanceB();
    config.teardownJoinMs = 20000;
    for (int round = 0; round < 50; ++round) {
        GridChain chain;
        auto fw = std::make_unique<Framework>(config, &filters, &chain);
        fw->setWorkerCount(1 + round % kMaxWorkers);
        fw->setBlockParams(p);
        std::vector<float> frames(signal);
        const size_t count = frames.size() / 4 - static_cast<size_t>(round % 5) * 37;
        for (size_t t = 0; t < count; ++t) fw->processFrame(frames.data() + 4 * t);
        const auto started = std::chrono::steady_clock::now();
        fw.reset();
        // Below the per-thread join bound: no thread is waited out.
        ASSERT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                  config.teardownJoinMs / 1000.0)
            << "round " << round;
    }
}

}  // namespace
}  // namespace brevant
