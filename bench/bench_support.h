// CPU time for the benchmarks' references, and their per-sample counters.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

namespace brevant::bench {

inline double rusageSeconds(const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
}

// What clock_gettime fills: whole seconds and nanoseconds.
template <class T>
T filledBy(int (*)(clockid_t, T*));
using ClockReading = decltype(filledBy(&clock_gettime));

// The CPU clocks, not getrusage: getrusage(RUSAGE_THREAD) leaves out the
// calling thread's time since its last tick or switch (up to a tick), so
// 4.8 ms of work right after a switch read as 2.9.  The process clock
// counts another thread's running time only up to that thread's last tick;
// between two readings at the same point of a steady run that cancels.
inline double clockSeconds(clockid_t clock) {
    ClockReading t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

inline double process_cpu_seconds() {
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}
inline double thread_cpu_seconds() {
    return clockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// ns_per_sample over the `samples` samples of one iteration, and x_realtime,
// their audio time at `rate` over the run time.
inline void sampleCounters(benchmark::State& state, double samples, double rate) {
    state.counters["ns_per_sample"] = benchmark::Counter(
        samples * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] =
        benchmark::Counter(samples / rate, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace brevant::bench
