// The framework with an identity chain at 48 kHz stereo: how many times real
// time it runs per CPU second of the whole process (all threads), and what
// the host thread spends per frame.  Reference: a plain copy of the same
// frames on the host thread.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstring>
#include <vector>

#include "engine/framework/framework.h"
#include "platform/fft/fft.h"
#include "tests/engine/framework/framework_test_support.h"

namespace {

using namespace brevant;

constexpr float kRate = 48000.0f;
constexpr int kFrames = 48000;  // one second of audio per iteration

double process_cpu_seconds() {
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + 1e-6 * (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}

double thread_cpu_seconds() {
    rusage ru {};
    getrusage(RUSAGE_THREAD, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + 1e-6 * (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}

void BM_FrameworkIdentity(benchmark::State& state) {
    init_fft();
    const int workers = static_cast<int>(state.range(0));
    testing::PlainFilters filters;
    testing::PassChain chain;
    Framework fw(FrameworkConfig::instanceB(), &filters, &chain);
    fw.setWorkerCount(workers);
    fw.setBlockParams(computeBlockParams(12, 1.0, kRate, 0.0f, true, 2));
    std::vector<float> buf = testing::sines(kFrames, 2, kRate, 0.4f * kRate, 7);
    // Warm-up: fill the pipeline.
    for (int t = 0; t < kFrames; ++t) fw.processFrame(buf.data() + 2 * t);

    double cpu = 0.0, host = 0.0;
    for (auto _ : state) {
        const double c0 = process_cpu_seconds(), h0 = thread_cpu_seconds();
        for (int t = 0; t < kFrames; ++t) fw.processFrame(buf.data() + 2 * t);
        cpu += process_cpu_seconds() - c0;
        host += thread_cpu_seconds() - h0;
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * kFrames / kRate;
    state.counters["x_realtime_per_cpu_s"] = audioSeconds / std::max(cpu, 1e-9);
    state.counters["host_ns_per_frame"] = 1e9 * host / (static_cast<double>(state.iterations()) * kFrames);
    state.counters["wall_x_realtime"] =
        benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameworkIdentity)->Arg(1)->Arg(4)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceCopy(benchmark::State& state) {
    std::vector<float> in = testing::sines(kFrames, 2, kRate, 0.4f * kRate, 7), out(in.size());
    for (auto _ : state) {
        for (int t = 0; t < kFrames; ++t) std::memcpy(out.data() + 2 * t, in.data() + 2 * t, 2 * sizeof(float));
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["host_ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReferenceCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
