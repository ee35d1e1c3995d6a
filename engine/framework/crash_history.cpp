/*
 * Keeps the last ten crash times of a thread slot in a ring, so that once ten are recorded the
 * entry written next is the oldest and one subtraction gives the span that decides between the
 * fatal and the plain error flag.
 */
#include "engine/framework/crash_history.h"

#include <chrono>

#include "platform/log/error_state.h"

namespace brevant {

int64_t process_clock_ms() {
    static const auto origin = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - origin)
        .count();
}

CrashHistory::CrashHistory() {
    const int64_t now = process_clock_ms();
    for (int64_t& t : times_) t = now;
}

bool CrashHistory::record(int64_t nowMs) {
    // Ten crashes 60 s apart span 540,000 ms and the tenth is serious; 70 s apart they span
    // 630,000 ms and it is not.
    times_[index_] = nowMs;
    index_ = (index_ + 1) % kEntries;
    const int count = count_.fetch_add(1, std::memory_order_relaxed) + 1;
    // After ten crashes the entry at index_ is the oldest of the last ten.
    return count >= kEntries && nowMs - times_[index_] <= kSeriousSpanMs;
}

bool report_thread_crash(CrashHistory& history) {
    const bool serious = history.record(process_clock_ms());
    if (serious) {
        flag_fatal_error();
    } else {
        flag_error();
    }
    return serious;
}

bool join_engine_thread(Thread& thread, int boundMs) {
    if (thread.join_for(10)) return true;
    set_last_message(kThreadDidNotCloseMessage);
    flag_error();
    return thread.join_for(boundMs);
}

}  // namespace brevant
