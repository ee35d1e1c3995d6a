// Teardown when a thread does not stop in time: it is reported, and what it
// uses stays allocated until it has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/audio_player.h"
#include "core/dsp_worker.h"
#include "core/processor_core.h"
#include "platform/fft/fft.h"
#include "platform/log/error_state.h"
#include "platform/threads/events.h"
#include "tests/core/core_test_support.h"
#include "tests/support/kept_chain.h"
#include "tests/support/leak_check.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZED_ALLOCATOR 1
#endif

namespace brevant {
namespace {

class BlockingKernel : public DspKernel {
public:
    void run() override {
        entered.set();
        release.wait();
    }
    ManualResetEvent entered;
    ManualResetEvent release;
};

TEST(DspWorker, RunsItsKernelOncePerSignal) {
    struct Counting : DspKernel {
        void run() override { runs.fetch_add(1); }
        std::atomic<int> runs{0};
    } kernel, other;
    DspWorker worker;
    ASSERT_TRUE(worker.start(&kernel));
    EXPECT_FALSE(worker.start(&other));  // a running worker keeps its kernel
    for (int i = 0; i < 3; ++i) {
        worker.signal();
        ASSERT_TRUE(worker.waitDone(2000));
    }
    EXPECT_EQ(kernel.runs.load(), 3);
    EXPECT_EQ(other.runs.load(), 0);
    EXPECT_TRUE(worker.stop(2000));
    EXPECT_EQ(kernel.runs.load(), 3);  // the stop wake-up runs no pass
    EXPECT_FALSE(worker.running());
}

TEST(DspWorker, AStuckThreadIsReportedAndKeepsItsRecord) {
    ASSERT_TRUE(init_fft());
    const int baseline = testing::threadCount();
    // Never freed: the thread leaves the kernel's events with no join the
    // sanitizers can see, so they must outlive the test.
    LEAK_CHECK_OFF();
    auto& kernel = *new BlockingKernel;
    LEAK_CHECK_ON();
    const int32_t errors = error_state().errorCount.load();
    {
        DspWorker worker;
        ASSERT_TRUE(worker.start(&kernel));
        worker.signal();
        ASSERT_TRUE(kernel.entered.wait_for(2000));
        EXPECT_FALSE(worker.stop(20));
        EXPECT_EQ(last_message(), kThreadDidNotCloseMessage);
        EXPECT_EQ(error_state().errorCount.load(), errors + 1);
    }  // the worker object goes; the thread still holds its record
    kernel.release.set();
    EXPECT_TRUE(testing::waitForThreadCount(baseline, 2000));
}

// A chain step that does not return until released.
class StuckChain : public CoreChain {
public:
    void prepareWorker(WorkerBlock&) override {}
    void runInputChain(WorkerBlock&) override {}
    ChainOutputs runProcessingChain(WorkerBlock&) override {
        inside.set();
        release.wait();
        return {};
    }
    ManualResetEvent inside;
    ManualResetEvent release;
};

TEST(CoreTeardown, AWorkerInsideTheChainKeepsTheEngine) {
    ASSERT_TRUE(init_fft());
    const int baseline = testing::threadCount();
    StuckChain* chain = nullptr;
    CoreOptions options;
    options.chain = testing::keptChain(&chain);
    options.frameworkB.teardownDrainMs = 20;
    options.frameworkB.teardownJoinMs = 20;
    options.frameworkB.handOffTimeoutMs = 50;
    // The engine kept here is never freed: not a leak to report.
    LEAK_CHECK_OFF();
    ProcessorCore* core = new ProcessorCore(std::move(options));
    LEAK_CHECK_ON();
    // One host block (16,384 frames at the default geometry): one hand-off.
    const std::vector<float> silence(2 * (16384 + 64), 0.0f);
    testing::runBlock(*core, silence);
    ASSERT_TRUE(chain->inside.wait_for(5000));

    EXPECT_FALSE(ProcessorCore::destroy(core));  // kept, reported
    EXPECT_TRUE(core->isShutDown());
    EXPECT_FALSE(core->dspWorker().running());           // what the chain does not use has stopped
    EXPECT_NE(core->blockContexts[0].fftWork, nullptr);  // the chain may still use these

    chain->release.set();
    EXPECT_TRUE(testing::waitForThreadCount(baseline, 5000));
}

// A sound-card driver that hangs in its first write, on the thread that
// collects the block: that thread outlives the bound, and what its feeds
// reach (slots, meters, analysers: the whole engine) is kept.
class HungDevice : public WaveOutDevice {
public:
    bool write(WaveHeader&) override {
        if (writes.fetch_add(1) == 0) {
            inside.set();
            release.wait();
        }
        return true;
    }
    std::atomic<int> writes{0};
    ManualResetEvent inside;
    ManualResetEvent release;
};

TEST(CoreTeardown, ACollectStuckInASoundCardDriverKeepsTheEngine) {
    ASSERT_TRUE(init_fft());
    const int baseline = testing::threadCount();
    CoreOptions options;
    options.chain = testing::countingChain(nullptr);
    options.frameworkB.teardownDrainMs = 20;
    options.frameworkB.teardownJoinMs = 20;
    // The engine, the player and its device kept here are never freed.
    LEAK_CHECK_OFF();
    ProcessorCore* core = new ProcessorCore(std::move(options));
    auto* device = new HungDevice;
    auto* player = new AudioPlayer;
    LEAK_CHECK_ON();
    player->configure(device, 48000, 0.1f);
    player->noWait = 0;
    core->soundcards.resampler.mode = 2;
    core->soundcards.players[4] = player;
    core->soundcards.active[4] = 1;
    const std::vector<float> silence(2 * 16384, 0.0f);
    testing::runBlock(*core, silence);
    ASSERT_TRUE(device->inside.wait_for(5000));

    EXPECT_FALSE(ProcessorCore::destroy(core));  // kept, reported
    EXPECT_TRUE(core->isShutDown());
    EXPECT_FALSE(core->dspWorker().running());

    device->release.set();
    EXPECT_TRUE(testing::waitForThreadCount(baseline, 5000));
}

// Resident memory of this process in kB (VmRSS).
long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// An engine with seven workers holds some 150 MB while it runs; once it is
// destroyed the process's resident memory is back near where it started,
// instance after instance, as a plug-in host expects when it deletes one.
TEST(CoreTeardown, DestroyedEnginesGiveTheirMemoryBack) {
#ifdef SANITIZED_ALLOCATOR
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory by design";
#endif
    ASSERT_TRUE(init_fft());
    const std::vector<float> silence(2 * 4 * 16384, 0.0f);
    const long before = residentKb();
    long running = 0, after = 0;
    for (int round = 0; round < 3; ++round) {
        CoreOptions options;
        options.chain = testing::countingChain(nullptr);
        CorePtr core = ProcessorCore::create(std::move(options));
        core->frameworkB().setWorkerCount(7);
        (void)testing::runBlock(*core, silence);
        running = std::max(running, residentKb());
        EXPECT_TRUE(ProcessorCore::destroy(core.release()));
        after = residentKb();
        EXPECT_LT(after - before, 48 * 1024) << round << ": " << before << " kB before, " << running
                                             << " kB while running, " << after << " kB after";
    }
    EXPECT_GT(running - before, 100 * 1024);  // the engine did take its memory
}

}  // namespace
}  // namespace brevant
