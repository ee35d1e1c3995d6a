// Crash bookkeeping of engine threads that are re-created after a crash
// (framework workers, grid cells), and the bounded join used at teardown.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/threads/thread.h"

namespace brevant {

// Milliseconds of a steady clock since the first call in the process.
int64_t process_clock_ms();

// The last ten crash times of one thread slot.  A crash is serious when it
// is at least the tenth and the ten most recent crashes span at most
// 599,999 ms (ten crashes within ten minutes).  Written by the crashing
// thread only (one at a time per slot); count() may be read anywhere.
class CrashHistory {
public:
    static constexpr int kEntries = 10;
    static constexpr int64_t kSeriousSpanMs = 599999;

    CrashHistory();  // every entry = now

    // Records a crash at `nowMs`; true when it is serious.
    bool record(int64_t nowMs);
    int count() const { return count_.load(std::memory_order_relaxed); }

private:
    int64_t times_[kEntries];
    int index_ = 0;
    std::atomic<int> count_{0};
};

// Records the crash and reports it: flag_fatal_error when serious, else
// flag_error.  The crash message is already stored.  Returns `serious`.
bool report_thread_crash(CrashHistory& history);

// Joins an engine thread that was told to stop: 10 ms, then on a time-out
// stores kThreadDidNotCloseMessage, flags an error and waits up to `boundMs`
// more.  False when the thread still runs: the caller must keep everything
// the thread uses alive.
bool join_engine_thread(Thread& thread, int boundMs);

}  // namespace brevant
