// Fifty instances in one process: start, process silence through the
// framework with a pass-through chain, stop; nothing may be left behind.
#include <gtest/gtest.h>

#include <chrono>

#include "app/app_instance.h"
#include "platform/fft/fft.h"
#include "platform/log/error_state.h"
#include "tests/core/core_test_support.h"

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

}  // namespace
}  // namespace brevant
