// CPU time read through getrusage, for the benchmarks' references.
#pragma once

#include <sys/resource.h>

namespace brevant::bench {

inline double rusageSeconds(const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
}

inline double cpuSeconds(int who) {
    rusage r{};
    getrusage(who, &r);
    return rusageSeconds(r);
}

inline double process_cpu_seconds() {
    return cpuSeconds(RUSAGE_SELF);
}
inline double thread_cpu_seconds() {
    return cpuSeconds(RUSAGE_THREAD);
}

}  // namespace brevant::bench
