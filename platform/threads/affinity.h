// CPU placement codes.  A setting is a pair of 32-bit ints (code, mask), also
// kept as one 64-bit value with the code in the low half and the mask in the
// high half.  Codes: kAnyCpu = every CPU, kCustomMask = the CPUs of `mask`
// (bit i = CPU i, i < 32), any other n = the single CPU n.  CPUs the machine
// does not have are ignored, never wrapped onto other CPUs.  "Every CPU" is
// every CPU the process was started on (taskset, a service's CPU list), and
// CPUs outside that set count as absent: a placement never leaves the set the
// operator gave the process.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <cstdint>

namespace brevant {

constexpr int32_t kAnyCpu = 1022;
constexpr int32_t kCustomMask = 1023;

struct AffinitySetting {
    int32_t code = kAnyCpu;
    int32_t mask = -1;

    static AffinitySetting from_packed(int64_t packed);
    int64_t packed() const;
};

// CPU numbers this machine has: 0 .. machine_cpu_count() - 1 (configured
// CPUs, at most CPU_SETSIZE).  Not $NUMBER_OF_PROCESSORS: placement needs the
// real numbering.
int machine_cpu_count();

// The CPUs the process was started on, read once when the library loads.
const cpu_set_t& process_cpu_set();

// The CPUs a setting names on this machine, within process_cpu_set().  False
// (and `out` empty) when it names none: a CPU number the machine or the
// process does not have, a negative code, or a custom mask with only such
// CPUs.
bool affinity_cpu_set(AffinitySetting setting, cpu_set_t* out);

// 32-bit mask view for displays: kAnyCpu -> 0xFFFFFFFF, kCustomMask -> mask,
// n < 32 -> 1 << n, anything else -> 0.
uint32_t affinity_mask(AffinitySetting setting);

// Places `thread` on the CPUs of `setting`.  False when the setting names no
// CPU of this machine or the system refuses; the placement is then unchanged.
bool set_thread_affinity(pthread_t thread, AffinitySetting setting);

// Per placement site, `appliedFlag` remembers whether a specific placement was
// ever asked for: flag |= (code != kAnyCpu); only when the flag is set is the
// setting applied.  So kAnyCpu on a site never given a specific placement
// leaves the thread alone, and kAnyCpu after a specific one restores every
// CPU of the process.  True when the placement was set.
bool apply_thread_affinity(uint8_t& appliedFlag, int64_t packedSetting);  // calling thread
bool apply_thread_affinity(uint8_t& appliedFlag, pthread_t thread, int64_t packedSetting);

}  // namespace brevant
