// The program Brevant's start: the fatal-signal handlers, the low-latency
// driver (the JACK server, when built with it) with its latency lines, and
// one application instance whose watchdog runs on the calling thread until
// the quit flag ends it.  `started` (may be null) is given the instance just
// before its run begins (tests drive it from a thread of their own, which
// must block SIGTERM, SIGINT and SIGHUP as the program's threads do).
// Returns the exit status.
#pragma once

#include <functional>

namespace brevant {

class StandaloneApp;

int runProgram(int argc, char** argv, const std::function<void(StandaloneApp&)>& started = {});

}  // namespace brevant
