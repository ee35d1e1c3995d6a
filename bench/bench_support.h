// CPU time for the benchmarks' references, and their per-sample counters.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "platform/threads/cpu_clock.h"

namespace brevant::bench {

inline double rusageSeconds(const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
}

inline double process_cpu_seconds() {
    return processCpuSeconds();
}
inline double thread_cpu_seconds() {
    return threadCpuSeconds();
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
