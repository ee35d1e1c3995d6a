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
// CPUs, at most CPU_SETSIZE), read once when the library loads.  Not
// $NUMBER_OF_PROCESSORS: placement needs the real numbering.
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

// One placement site (a thread that places itself, or the owner of another
// thread's placement): the packed setting it last saw, the thread it last
// placed itself on and whether a specific placement was ever asked for.
// Owned by one thread at a time.
struct PlacementSite {
    int64_t seen = AffinitySetting{}.packed();
    uint64_t caller = 0;  // calling-thread form: the caller it last placed (0: none)
    bool specific = false;
};

// Applies `packedSetting` when it differs from the one the site last saw, so
// a site called once per block makes a system call only when its setting
// changes; the calling-thread form also when another thread calls it than
// last time (a host may move its audio callback to a new thread), or when
// another site placed the calling thread since (two instances' fronts on one
// host thread).  kAnyCpu
// on a site never given a specific placement leaves the thread alone; kAnyCpu
// after a specific one restores every CPU of the process.  A setting the
// system refuses is not retried until it changes.  True when the placement
// was set by this call.
bool apply_thread_affinity(PlacementSite& site, int64_t packedSetting);  // calling thread
bool apply_thread_affinity(PlacementSite& site, pthread_t thread, int64_t packedSetting);

// Calls of set_thread_affinity so far, any thread (for tests).
int64_t thread_affinity_calls();

}  // namespace brevant
