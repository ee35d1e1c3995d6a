// Fifty instances in one process: start, process silence through the
// framework with a pass-through chain, stop; nothing may be left behind.
// The same with the stand-alone flavour's steps: its catalogue, settings
// file and saves.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "app/app_instance.h"
#include "app/instance_steps.h"
#include "platform/fft/fft.h"
#include "platform/log/error_state.h"
#include "platform/threads/cpu_clock.h"
#include "tests/core/core_test_support.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

class PassSteps : public InstanceSteps {
public:
    ChainFactory chain() override { return testing::countingChain(&created); }
    testing::CountingChain* created = nullptr;
};

TEST(CoreLifecycle, FiftyRoundsLeaveNoThreadBehind) {
    ASSERT_TRUE(init_fft());
    const int baseline = testing::threadCount();
    int noisyRounds = 0;
    const std::vector<float> silence(2 * 4 * 16384, 0.0f);
    double slowest = 0.0;
    for (int round = 0; round < 50; ++round) {
        const auto started = std::chrono::steady_clock::now();
        const int32_t errors = error_state().errorCount.load();
        PassSteps steps;
        auto instance = std::make_unique<AppInstance>(&steps);
        ASSERT_TRUE(instance->start_instance(HostWindow{})) << round;
        // Collect threads of B and A, B's first worker and DFT planner, the DSP worker.
        EXPECT_EQ(testing::threadCount(), baseline + 5) << round;
        const auto out = testing::runBlock(*instance->core(), silence);
        ASSERT_EQ(out.size(), silence.size());
        for (float x : out) ASSERT_EQ(x, 0.0f) << round;
        EXPECT_GT(steps.created->blocks.load(), 0) << round;  // blocks went through the chain
        instance->shutdown();
        instance.reset();
        // A joined thread can stay listed for a moment while the kernel reaps it.
        EXPECT_TRUE(testing::waitForThreadCount(baseline, 1000)) << round << ": " << testing::threadCount();
        noisyRounds += error_state().errorCount.load() != errors;
        slowest = std::max(slowest,
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    // A thread that needed more than its first 10 ms to end is reported; a
    // thread never told to end would be in every round, load in some (12 of
    // 50 beside the other tests with every core busy).
    EXPECT_LT(noisyRounds, 35);
    RecordProperty("slowest_round_ms", static_cast<int>(slowest * 1000));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

double residentMiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST(CoreLifecycle, FiftyStandAloneRoundsLeaveNoThreadAndNoGrowth) {
    ASSERT_TRUE(init_fft());
    testing::TempDir home("lifecycle-steps");
    ASSERT_TRUE(home.ok());
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    const int baseline = testing::threadCount();
    double firstMiB = 0.0, slowestStart = 0.0, slowestStop = 0.0, startCpu = 0.0, stopCpu = 0.0;
    constexpr int kRounds = 50;
    for (int round = 0; round < kRounds; ++round) {
        FlavourSteps steps(Flavour::kStandalone);
        auto instance = std::make_unique<AppInstance>(&steps);
        steps.bind(instance.get());
        auto t0 = std::chrono::steady_clock::now();
        double c0 = processCpuSeconds();
        ASSERT_TRUE(instance->start_instance(HostWindow{})) << round;
        slowestStart = std::max(slowestStart, secondsSince(t0));
        startCpu = std::max(startCpu, processCpuSeconds() - c0);
        // The first round writes the settings file, the others read it.
        EXPECT_EQ(steps.firstStart(), round == 0) << round;
        if (round > 0) steps.settingsChanged();
        t0 = std::chrono::steady_clock::now();
        c0 = processCpuSeconds();
        instance->shutdown();
        instance.reset();
        slowestStop = std::max(slowestStop, secondsSince(t0));
        stopCpu = std::max(stopCpu, processCpuSeconds() - c0);
        EXPECT_EQ(steps.saves(), 1) << round;
        EXPECT_TRUE(testing::waitForThreadCount(baseline, 1000)) << round << ": " << testing::threadCount();
        // Counted from after the first round: what the process keeps once.
        if (round == 0) firstMiB = residentMiB();
    }
    const double lastMiB = residentMiB();
    std::printf(
        "%d rounds: start at most %.3f s (%.3f s processor time), stop at most %.3f s (%.3f s); resident "
        "%.1f -> "
        "%.1f MiB\n",
        kRounds, slowestStart, startCpu, slowestStop, stopCpu, firstMiB, lastMiB);
    RecordProperty("slowest_start_ms", static_cast<int>(slowestStart * 1000));
    RecordProperty("slowest_stop_ms", static_cast<int>(slowestStop * 1000));
    // Under the sanitizers freed memory waits in their quarantine (leaks are
    // LeakSanitizer's to find), and their speed is their own.
    if (kSanitized) return;
    EXPECT_LT(lastMiB - firstMiB, 5.0);
    // Processor time: a loaded machine stretches the wall clock (1.15 s for
    // a 0.25 s start beside fourteen other test programs).
    EXPECT_LT(startCpu, 1.0);
    EXPECT_LT(stopCpu, 1.0);
}

}  // namespace
}  // namespace brevant
