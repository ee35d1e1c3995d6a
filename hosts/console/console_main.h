// The console program's entry: start-up, command line, settings, export,
// the audio run and the teardown.  Returns the exit code.
#pragma once

#include "core/processor_core.h"

namespace brevant {
class HostInterface;
}

namespace brevant::console {

// What a developer tool adds around the console's audio run.
class ConsoleRunHooks {
public:
    virtual ~ConsoleRunHooks() = default;
    // The settings are in place, the audio run comes next.
    virtual void beforeRun(ProcessorCore& /*core*/, HostInterface& /*host*/) {}
    // The run ended with exit code `code`.
    virtual void afterRun(ProcessorCore& /*core*/, HostInterface& /*host*/, int /*code*/) {}
};

int consoleMain(int argc, char** argv, ConsoleRunHooks* hooks = nullptr);

// A file has no deadline: framework B and the chain's group waits wait for
// a slow block however long a loaded (or starved) machine takes rather than
// leave a hop of the output silent or unprocessed; they give up only when
// the collect thread has ended.
constexpr int kOfflineHandOffMs = kNoHandOffTimeout;
// A new block geometry waits for its DFT set-ups as long as the planner
// takes (a starved one too): the run's bytes never depend on its speed.
constexpr int kOfflineSetupWaitMs = -1;
// The core's options of a run over a file, with the processing chain.
CoreOptions offlineCoreOptions();
// After a run that returned `code`: blocks framework B did not deliver,
// blocks a failing step left silent and blocks that skipped steps after a
// time-out are an error (its message; 1).
int reportLostBlocks(ProcessorCore& core, int code);

}  // namespace brevant::console
