// How long teardown waits for what it stops.  Every wait is bounded; what
// has not stopped by then is reported and left allocated, never freed under
// a running thread.
#pragma once

namespace brevant {

// Per engine thread, after the first 10 ms (which end with the stored
// "Thread didn't close..." message when they run out).
constexpr int kEngineTeardownJoinMs = 2000;
// Blocks in progress on the host's thread.  Longer than the framework
// front's hand-off time-out, so a block that waits for a worker returns.
constexpr int kBlockDrainMs = 3000;

}  // namespace brevant
