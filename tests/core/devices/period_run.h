// Runs a wave device on the calling thread for a while with headers of
// silence always queued: what it moved and the thread's CPU time.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/devices/alsa_wave_devices.h"

namespace brevant::testing {

struct PeriodRun {
    int64_t frames = 0;
    double cpuSeconds = 0;
    double seconds = 0;
    int failed = 0;  // a negative wait result, or 0
};

inline double threadCpuNow() {
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// `Device` is AlsaWaveOutDevice or AlsaWaveInDevice, opened; headers of
// 2048 samples, four queued.
template <class Device, class Header>
PeriodRun runDevice(Device& device, double seconds) {
    constexpr int kSamples = 2048, kHeaders = 8;
    std::vector<int16_t> data(static_cast<size_t>(kSamples) * kHeaders);
    Header headers[kHeaders];
    int next = 0;
    auto queue = [&] {
        Header& h = headers[next % kHeaders];
        h.data = data.data() + (next % kHeaders) * kSamples;
        h.bytes = 2 * kSamples;
        h.done.store(0);
        ++next;
        if constexpr (std::is_same_v<Header, WaveHeader>)
            return device.write(h);
        else
            return device.add(h);
    };
    for (int i = 0; i < 4; ++i) queue();
    if constexpr (std::is_same_v<Header, WaveInHeader>) device.start();
    PeriodRun run;
    const double cpu0 = threadCpuNow();
    const auto t0 = std::chrono::steady_clock::now();
    const auto end = t0 + std::chrono::duration<double>(seconds);
    int oldest = 0;
    while (std::chrono::steady_clock::now() < end) {
        const int r = device.wait(100);
        if (r < 0) {
            run.failed = r;
            break;
        }
        while (oldest < next && headers[oldest % kHeaders].done.load() != 0) {
            ++oldest;
            queue();
        }
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.cpuSeconds = threadCpuNow() - cpu0;
    run.frames = device.counters.frames.load();
    device.reset();
    device.close();
    return run;
}

}  // namespace brevant::testing
