// Helpers of the core tests: the threads of this process by system name,
// a chain that passes blocks through and counts them, and a block run
// through a core's framework B inside the block gate.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "core/core_chain.h"
#include "core/processor_core.h"

namespace brevant::testing {

// System names (first 15 characters) of this process's threads, counted.
std::map<std::string, int> threadNames();
int threadCount();
// Waits up to `ms` for the thread count to fall to `count`.
bool waitForThreadCount(int count, int ms);

class CountingChain : public CoreChain {
public:
    void prepareWorker(WorkerBlock&) override {}
    void runInputChain(WorkerBlock&) override {}
    ChainOutputs runProcessingChain(WorkerBlock&) override {
        blocks.fetch_add(1);
        return {};
    }
    std::atomic<int64_t> blocks{0};
};

ChainFactory countingChain(CountingChain** created);

// Runs interleaved stereo frames through framework B of `core` the way the
// block driver does (inside the block gate).  Returns the host output.
std::vector<float> runBlock(ProcessorCore& core, const std::vector<float>& interleaved);

}  // namespace brevant::testing
