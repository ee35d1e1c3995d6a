// Host-thread cost of the block interface per stereo frame, with the core's
// pass-through chain, at 44.1 and 192 kHz and host blocks of 512 frames.
// Reference in the same run: the framework front alone (processFrame).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <vector>

#include "core/host/host_interface.h"
#include "core/processor_core.h"
#include "platform/fft/fft.h"

namespace {

using namespace brevant;

constexpr int kBlock = 512;

double thread_cpu_seconds() {
    rusage ru {};
    getrusage(RUSAGE_THREAD, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + 1e-6 * (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}

std::vector<float> stereo_sine(int frames, double rate) {
    std::vector<float> v(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        v[2 * i] = v[2 * i + 1] = static_cast<float>(8000.0 * std::sin(2 * 3.141592653589793 * 997.0 * i / rate));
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

}  // namespace

BENCHMARK_MAIN();
