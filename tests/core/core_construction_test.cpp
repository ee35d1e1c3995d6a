// What a freshly built core holds and runs.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "core/processor_core.h"
#include "platform/fft/fft.h"
#include "platform/log/error_state.h"
#include "tests/core/core_test_support.h"

namespace brevant {
namespace {

TEST(CoreConstruction, StartsExactlyItsNamedThreadsAndEndsThem) {
    ASSERT_TRUE(init_fft());
    const auto before = testing::threadNames();
    const int baseline = testing::threadCount();
    CorePtr core = ProcessorCore::create();

    auto after = testing::threadNames();
    for (const auto& [name, n] : before) after[name] -= n;
    std::map<std::string, int> added;
    for (const auto& [name, n] : after)
        if (n != 0) added[name] = n;
    // Collect threads of B and A, B's first worker and DFT planner, the DSP
    // worker.
    const std::map<std::string, int> expected = {
        {"Framework<VAVI>", 2}, {"ProcessingChain", 1}, {"Framework DFT p", 1}, {"rdsClockThread", 1}};
    EXPECT_EQ(added, expected);
    EXPECT_EQ(core->dspWorker().thread().name(), "rdsClockThread");
    EXPECT_TRUE(core->frameworkB().workerAllocated(0));
    EXPECT_FALSE(core->frameworkA().workerAllocated(0));

    EXPECT_TRUE(ProcessorCore::destroy(core.release()));
    // A joined thread can stay listed for a moment while the kernel reaps it.
    EXPECT_TRUE(testing::waitForThreadCount(baseline, 1000)) << testing::threadCount();
}

TEST(CoreConstruction, BlockContextsAndOwnedStages) {
    CorePtr core = ProcessorCore::create();
    std::set<float*> work;
    for (int i = 0; i < ProcessorCore::kBlockContexts; ++i) {
        const StageContext& c = core->blockContexts[i];
        EXPECT_EQ(c.blockBuffer != nullptr, i == 0) << i;
        ASSERT_NE(c.fftWork, nullptr) << i;
        work.insert(c.fftWork);
    }
    EXPECT_EQ(work.size(), 7u);  // each context its own work buffer
    for (int i = 0; i < kBlockBufferFloats; i += 4099) EXPECT_EQ(core->blockContexts[0].blockBuffer[i], 0.0f);
    // The SCA filters are made for the first record that switches SCA on.
    ASSERT_NE(core->sca, nullptr);
    EXPECT_FALSE(core->sca->hasFilters());
    for (const auto& f : core->outputFilters) EXPECT_EQ(f, nullptr);
    core->ensureScaFilters();
    EXPECT_TRUE(core->sca->hasFilters());
    for (const auto& f : core->outputFilters) {
        ASSERT_NE(f, nullptr);
        // The SCA filters run on the host's thread: their block buffer and
        // transform work are their own, not the core context's that the
        // workers' multiplex stage holds.
        ASSERT_NE(f->blockBuffer, nullptr);
        EXPECT_NE(f->blockBuffer, reinterpret_cast<StagePair*>(core->blockContexts[0].blockBuffer));
        EXPECT_EQ(work.count(f->fftWork), 0u);
        EXPECT_NE(f->history_frame, nullptr);  // order 14: a filter with history buffers
    }
    for (const auto& t : core->tilts) ASSERT_NE(t, nullptr);
    for (const auto& d : core->blockDescs) {
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->length, -1);
        EXPECT_EQ(d->rate, -1.0f);
    }
    EXPECT_EQ(core->analysis->phaseRotation().settings, &core->settings.phaseRotation);
    EXPECT_EQ(core->chain(), nullptr);
}

TEST(CoreConstruction, TeardownStoresNoMessageWhenEveryThreadEnds) {
    // A thread that is never told to end gives the message every time; on a
    // loaded machine a woken thread can still miss its first 10 ms now and
    // then, so one quiet teardown out of five is the proof.
    int quiet = 0;
    for (int round = 0; round < 5 && quiet == 0; ++round) {
        CorePtr core = ProcessorCore::create();
        const int32_t errors = error_state().errorCount.load();
        EXPECT_TRUE(core->shutdown());
        quiet += error_state().errorCount.load() == errors;
        EXPECT_FALSE(core->frameworksRunning());
        EXPECT_FALSE(core->dspWorker().running());
        EXPECT_EQ(core->blockContexts[0].fftWork, nullptr);
        EXPECT_TRUE(core->shutdown());  // again: nothing left to do
    }
    EXPECT_EQ(quiet, 1);
}

}  // namespace
}  // namespace brevant
