// A worker whose thread the system refuses (a task limit): the allocation
// fails instead of leaving the rotation to wait on a worker that never runs.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/framework/framework.h"
#include "platform/fft/fft.h"
#include "tests/engine/framework/framework_test_support.h"
#include "tests/support/thread_failures.h"

namespace brevant::testing {
namespace {

// A sine pair through the running workers comes back as the input delayed
// by their latency, and no block was passed over.
void expectProcessed(Framework& fw, int workers, uint32_t seed) {
    const BlockParams p = computeBlockParams(12, 0.5, 44100.0f, 0.0f, true, 2);
    ASSERT_TRUE(fw.prepareGeometry(p));
    fw.setBlockParams(p);
    const int D = latencyFrames(p, workers);
    const int frames = D + 6 * p.hostLength;
    const auto in = sines(frames, 2, p.hostRate, 0.4f * p.chainRate, seed);
    const auto out = run(fw, in, 2);
    EXPECT_LT(delayedError(in, out, 2, D, D + 3 * p.hostLength, frames), 1e-5) << workers << " workers";
    EXPECT_EQ(fw.bypassedBlocks(), 0);
}

TEST(FrameworkThreads, FirstWorkerWithoutThreadFailsConstruction) {
    ASSERT_TRUE(init_fft());
    PlainFilters filters;
    PassChain chain;
    {
        // The collect thread and the transform planner are made, the worker's thread is not.
        ThreadCreationFailure refuse(2);
        EXPECT_THROW(Framework(FrameworkConfig::instanceB(), &filters, &chain), std::runtime_error);
        EXPECT_EQ(refuse.refused(), 1);
    }
    Framework fw(FrameworkConfig::instanceB(), &filters, &chain);
    expectProcessed(fw, 1, 11);
}

// A file run's front waits without a bound; a collect thread the system
// refused would hold it for ever.
FrameworkConfig waitingConfig(FrameworkConfig config) {
    config.handOffTimeoutMs = kNoHandOffTimeout;
    return config;
}

TEST(FrameworkThreads, CollectThreadThatCannotBeMadeHoldsNoFront) {
    ASSERT_TRUE(init_fft());
    PlainFilters filters;
    PassChain chain;
    {
        // Both tries of the collect thread (real-time, then normal) are refused.
        ThreadCreationFailure refuse(0, 2);
        EXPECT_THROW(Framework(waitingConfig(FrameworkConfig::instanceB()), &filters, &chain),
                     std::runtime_error);
        EXPECT_EQ(refuse.refused(), 2);
    }
    // Instance A makes no worker until asked: it is built, and once it has
    // one its blocks are passed over (and counted) instead of holding the
    // front.
    std::unique_ptr<Framework> a;
    {
        ThreadCreationFailure refuse(0, 2);
        a = std::make_unique<Framework>(waitingConfig(FrameworkConfig::instanceA()), &filters, nullptr);
    }
    EXPECT_TRUE(a->collectEnded());
    a->setWorkerCount(1);
    const BlockParams p = computeBlockParams(12, 0.5, 44100.0f, 0.0f, true, 2);
    a->setBlockParams(p);
    const auto in = sines(4 * p.hostLength, 2, p.hostRate, 0.4f * p.chainRate, 14);
    EXPECT_EQ(run(*a, in, 2).size(), in.size());
    EXPECT_GE(a->bypassedBlocks(), 3);
}

TEST(FrameworkThreads, WorkerWithoutThreadKeepsTheRotation) {
    ASSERT_TRUE(init_fft());
    PlainFilters filters;
    PassChain chain;
    Framework fw(FrameworkConfig::instanceB(), &filters, &chain);
    for (int asked : {2, 4, 7}) {
        ThreadCreationFailure refuse;
        EXPECT_THROW(fw.setWorkerCount(asked), std::runtime_error) << asked;
        EXPECT_FALSE(fw.workerAllocated(1)) << asked;
        EXPECT_EQ(fw.requestedWorkers(), 1) << asked;
    }
    expectProcessed(fw, 1, 12);
    // Once threads can be made again the same count is taken.
    fw.setWorkerCount(3);
    EXPECT_TRUE(fw.workerAllocated(2));
    expectProcessed(fw, 3, 13);
}

}  // namespace
}  // namespace brevant::testing
