#include "platform/threads/affinity.h"

#include <unistd.h>

#include <atomic>

#include "platform/threads/thread.h"

namespace brevant {

AffinitySetting AffinitySetting::from_packed(int64_t packed) {
    const auto bits = static_cast<uint64_t>(packed);
    AffinitySetting s;
    s.code = static_cast<int32_t>(static_cast<uint32_t>(bits & 0xFFFFFFFFu));
    s.mask = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
    return s;
}

int64_t AffinitySetting::packed() const {
    const uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(mask)) << 32) |
                          static_cast<uint64_t>(static_cast<uint32_t>(code));
    return static_cast<int64_t>(bits);
}

namespace {

std::atomic<int64_t> g_affinityCalls{0};

int read_machine_cpus() {
    const long configured = sysconf(_SC_NPROCESSORS_CONF);
    if (configured < 1) {
        return 1;
    }
    return configured > CPU_SETSIZE ? CPU_SETSIZE : static_cast<int>(configured);
}

cpu_set_t read_start_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0 || CPU_COUNT(&set) == 0) {
        CPU_ZERO(&set);
        for (int cpu = 0; cpu < machine_cpu_count(); ++cpu) {
            CPU_SET(cpu, &set);
        }
    }
    return set;
}

// Read while the loading thread still has the placement the process was
// started with, before any of our sites moves it; the CPU count with it, so
// no audio thread reads a system file for it.
[[maybe_unused]] const bool kStartCpusRead = (machine_cpu_count(), process_cpu_set(), true);

}  // namespace

const cpu_set_t& process_cpu_set() {
    static const cpu_set_t set = read_start_cpus();
    return set;
}

int machine_cpu_count() {
    static const int cpus = read_machine_cpus();
    return cpus;
}

bool affinity_cpu_set(AffinitySetting setting, cpu_set_t* out) {
    CPU_ZERO(out);
    const cpu_set_t& allowed = process_cpu_set();
    if (setting.code == kAnyCpu) {
        *out = allowed;
        return true;
    }
    const int cpus = machine_cpu_count();
    if (setting.code == kCustomMask) {
        const auto mask = static_cast<uint32_t>(setting.mask);
        for (int cpu = 0; cpu < 32 && cpu < cpus; ++cpu) {
            if (((mask >> cpu) & 1u) && CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, out);
            }
        }
        return CPU_COUNT(out) > 0;
    }
    if (setting.code < 0 || setting.code >= cpus || !CPU_ISSET(setting.code, &allowed)) {
        return false;
    }
    CPU_SET(setting.code, out);
    return true;
}

uint32_t affinity_mask(AffinitySetting setting) {
    if (setting.code == kAnyCpu) {
        return 0xFFFFFFFFu;
    }
    if (setting.code == kCustomMask) {
        return static_cast<uint32_t>(setting.mask);
    }
    if (setting.code >= 0 && setting.code < 32) {
        return 1u << setting.code;
    }
    return 0;
}

bool set_thread_affinity(pthread_t thread, AffinitySetting setting) {
    g_affinityCalls.fetch_add(1, std::memory_order_relaxed);
    cpu_set_t cpus;
    if (!affinity_cpu_set(setting, &cpus)) {
        return false;
    }
    // Fails (EINVAL) when no named CPU is online: the placement stays as it
    // was.
    return pthread_setaffinity_np(thread, sizeof(cpus), &cpus) == 0;
}

namespace {

// The site that last placed the calling thread: another site (a second
// instance's front on the same host thread) may have moved it since.
thread_local const PlacementSite* tPlacedBy = nullptr;

bool apply_if_changed(PlacementSite& site, pthread_t thread, uint64_t caller, int64_t packedSetting,
                      bool self) {
    if (packedSetting == site.seen &&
        ((caller == site.caller && (!self || tPlacedBy == &site)) || !site.specific)) {
        return false;
    }
    site.seen = packedSetting;
    site.caller = caller;
    const AffinitySetting setting = AffinitySetting::from_packed(packedSetting);
    site.specific = site.specific || setting.code != kAnyCpu;
    if (!site.specific) {
        return false;
    }
    if (self) tPlacedBy = &site;
    return set_thread_affinity(thread, setting);
}

}  // namespace

bool apply_thread_affinity(PlacementSite& site, pthread_t thread, int64_t packedSetting) {
    return apply_if_changed(site, thread, site.caller, packedSetting, false);
}

bool apply_thread_affinity(PlacementSite& site, int64_t packedSetting) {
    return apply_if_changed(site, pthread_self(), current_thread_serial(), packedSetting, true);
}

int64_t thread_affinity_calls() {
    return g_affinityCalls.load(std::memory_order_relaxed);
}

}  // namespace brevant
