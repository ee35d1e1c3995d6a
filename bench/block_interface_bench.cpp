// Host-thread cost of the block interface per stereo frame, with the core's
// pass-through chain, at 44.1 and 192 kHz and host blocks of 512 frames.
// Reference in the same run: the framework front alone (processFrame).
//
// BM_HostCallback: the time of single host callbacks (64 frames at 48 kHz,
// called at the pace of real time) with 1 and 4 workers, with and without a
// fixed CPU placement of the host and collect threads: mean, 99.9th
// percentile and worst, beside the callback's real-time budget.  The calling
// thread runs SCHED_FIFO 70 where permitted, as a host's audio thread does.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "core/host/host_interface.h"
#include "core/processor_core.h"
#include "platform/fft/fft.h"

namespace {

using namespace brevant;
using namespace brevant::bench;

constexpr int kBlock = 512;

std::vector<float> stereo_sine(int frames, double rate) {
    std::vector<float> v(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        v[2 * i] = v[2 * i + 1] =
            static_cast<float>(8000.0 * std::sin(2 * 3.141592653589793 * 997.0 * i / rate));
    return v;
}

void BM_ModifySamples(benchmark::State& state) {
    init_fft();
    const int rate = static_cast<int>(state.range(0));
    auto core = ProcessorCore::create();
    HostInterface host(*core);
    host.publishSettings(HostSettings{});
    const int frames = rate;  // one second per iteration
    const std::vector<float> in = stereo_sine(frames, rate);
    std::vector<float> out(in.size());
    auto run = [&] {
        for (int f = 0; f + kBlock <= frames; f += kBlock)
            host.Modify_samples(in.data() + 2 * f, out.data() + 2 * f, kBlock, 32, 2, rate);
    };
    run();  // warm-up: the pipeline fills
    double cpu = 0.0;
    for (auto _ : state) {
        const double t0 = thread_cpu_seconds();
        run();
        cpu += thread_cpu_seconds() - t0;
    }
    state.counters["host_ns_per_frame"] = 1e9 * cpu / (static_cast<double>(state.iterations()) * frames);
}
BENCHMARK(BM_ModifySamples)->Arg(44100)->Arg(192000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameworkFrontOnly(benchmark::State& state) {
    init_fft();
    const int rate = static_cast<int>(state.range(0));
    auto core = ProcessorCore::create();
    Framework& fw = core->frameworkB();
    fw.setBlockParams(computeBlockParams(12, 1.0, static_cast<float>(rate), 0.0f, true, 2));
    const int frames = rate;
    std::vector<float> buf = stereo_sine(frames, rate);
    for (int t = 0; t < frames; ++t) fw.processFrame(buf.data() + 2 * t);
    double cpu = 0.0;
    for (auto _ : state) {
        const double t0 = thread_cpu_seconds();
        for (int t = 0; t < frames; ++t) fw.processFrame(buf.data() + 2 * t);
        cpu += thread_cpu_seconds() - t0;
    }
    state.counters["host_ns_per_frame"] = 1e9 * cpu / (static_cast<double>(state.iterations()) * frames);
}
BENCHMARK(BM_FrameworkFrontOnly)->Arg(44100)->Arg(192000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: workers, fixed placement (0: any CPU; 1: host thread on the
// first CPU of the process, collect thread on the second).
void BM_HostCallback(benchmark::State& state) {
    init_fft();
    constexpr int kRate = 48000;
    constexpr int kFrames = 64;
    constexpr int kCallbacksPerSecond = kRate / kFrames;
    const int workers = static_cast<int>(state.range(0));
    const bool placed = state.range(1) != 0;

    cpu_set_t startCpus;
    CPU_ZERO(&startCpus);
    sched_getaffinity(0, sizeof(startCpus), &startCpus);
    int cpus[2] = {-1, -1};
    for (int c = 0, k = 0; c < CPU_SETSIZE && k < 2; ++c)
        if (CPU_ISSET(c, &startCpus)) cpus[k++] = c;
    if (cpus[1] < 0) cpus[1] = cpus[0];

    int startPolicy = SCHED_OTHER;
    sched_param startParam{};
    pthread_getschedparam(pthread_self(), &startPolicy, &startParam);
    sched_param fifo{};
    fifo.sched_priority = 70;
    const bool hostFifo = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) == 0;

    {
        auto core = ProcessorCore::create();
        HostInterface host(*core);
        HostSettings settings;
        settings.threads = workers;
        if (placed) {
            settings.hostPlacement = AffinitySetting{cpus[0], 0};
            settings.collectPlacement = AffinitySetting{cpus[1], 0};
        }
        host.publishSettings(settings);
        const std::vector<float> in = stereo_sine(kRate, kRate);
        std::vector<float> out(in.size());
        std::vector<double> times;
        times.reserve(static_cast<size_t>(kCallbacksPerSecond) * 64);

        // Callbacks paced at real time from a fixed start, as a sound card would.
        constexpr std::chrono::nanoseconds kPeriod{1000000000LL * kFrames / kRate};
        auto next = std::chrono::steady_clock::now();
        auto second = [&](bool record) {
            for (int k = 0; k < kCallbacksPerSecond; ++k) {
                next += kPeriod;
                std::this_thread::sleep_until(next);
                const int f = k * kFrames;
                const auto t0 = std::chrono::steady_clock::now();
                host.Modify_samples(in.data() + 2 * f, out.data() + 2 * f, kFrames, 32, 2, kRate);
                const auto t1 = std::chrono::steady_clock::now();
                if (record) times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            }
        };
        second(false);  // warm-up: the pipeline fills, placements and set-ups are made
        second(false);
        for (auto _ : state) second(true);

        std::vector<double> sorted(times);
        std::sort(sorted.begin(), sorted.end());
        double sum = 0.0;
        for (double t : sorted) sum += t;
        const size_t n = sorted.size();
        const size_t p999 = n == 0 ? 0 : std::min(n - 1, static_cast<size_t>(std::ceil(0.999 * n)) - 1);
        state.counters["mean_us"] = n ? sum / static_cast<double>(n) : 0.0;
        state.counters["p99.9_us"] = n ? sorted[p999] : 0.0;
        state.counters["worst_us"] = n ? sorted.back() : 0.0;
        state.counters["budget_us"] = 1e6 * kFrames / kRate;
        state.counters["callbacks"] = static_cast<double>(n);
        state.counters["host_fifo"] = hostFifo ? 1.0 : 0.0;
    }

    pthread_setschedparam(pthread_self(), startPolicy, &startParam);
    sched_setaffinity(0, sizeof(startCpus), &startCpus);
}
BENCHMARK(BM_HostCallback)
    ->ArgNames({"workers", "placed"})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({1, 1})
    ->Args({4, 1})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
