// Processor time of the calling thread or of the whole process, in seconds.
//
// The CPU clocks, not getrusage: getrusage(RUSAGE_THREAD) leaves out the
// calling thread's time since its last tick or switch (up to a tick), so
// 4.8 ms of work right after a switch read as 2.9.  The process clock
// counts another thread's running time only up to that thread's last tick;
// between two readings at the same point of a steady run that cancels.
#pragma once

#include <time.h>

namespace brevant {

namespace cpu_clock_detail {
// What clock_gettime fills: whole seconds and nanoseconds.
template <class T>
T filledBy(int (*)(clockid_t, T*));
using ClockReading = decltype(filledBy(&clock_gettime));
}  // namespace cpu_clock_detail

inline double clockSeconds(clockid_t clock) {
    cpu_clock_detail::ClockReading t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

inline double processCpuSeconds() {
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}
inline double threadCpuSeconds() {
    return clockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

}  // namespace brevant
