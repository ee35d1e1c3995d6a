// The framework with an identity chain at 48 kHz stereo: how many times real
// time it runs per CPU second of the whole process (all threads), and what
// the host thread spends per frame.  Reference: a plain copy of the same
// frames on the host thread.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "engine/framework/dft_plans.h"
#include "engine/framework/framework.h"
#include "platform/fft/fft.h"
#include "platform/fft/real_dft.h"
#include "tests/engine/framework/framework_test_support.h"

namespace {

using namespace brevant;
using namespace brevant::bench;

constexpr float kRate = 48000.0f;
constexpr int kFrames = 48000;  // one second of audio per iteration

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
    state.counters["wall_x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameworkIdentity)->Arg(1)->Arg(4)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceCopy(benchmark::State& state) {
    std::vector<float> in = testing::sines(kFrames, 2, kRate, 0.4f * kRate, 7), out(in.size());
    for (auto _ : state) {
        for (int t = 0; t < kFrames; ++t)
            std::memcpy(out.data() + 2 * t, in.data() + 2 * t, 2 * sizeof(float));
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["host_ns_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReferenceCopy)->Unit(benchmark::kMillisecond);

// What the conversion's DFT set-ups cost on the planner thread: the time
// and heap of every length a derived geometry may need (what planning them
// all at a worker's allocation would cost), for instance B's and instance
// A's longest host blocks, and of the three lengths of one typical geometry
// change (48 kHz host, 32 kHz processing rate, 4,096-point blocks).
// Reference: one worker's buffers.
size_t heap_bytes() {
    return mallinfo2().uordblks + mallinfo2().hblkhd;
}

void BM_DftSetups(benchmark::State& state) {
    init_fft();
    const int maxHostLength = static_cast<int>(state.range(0));
    const bool all = state.range(1) != 0;
    std::vector<int> lengths = conversionDftLengths(maxHostLength);
    if (!all) {
        int some[3];
        const int count = blockDftLengths(computeBlockParams(12, 1.0, kRate, 32000.0f, true, 2), some);
        lengths.assign(some, some + count);
    }
    double seconds = 0.0, bytes = 0.0;
    for (auto _ : state) {
        const size_t before = heap_bytes();
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<RealDft> dfts(lengths.size());
        for (size_t i = 0; i < lengths.size(); ++i) dfts[i].set_length(lengths[i]);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        bytes += static_cast<double>(heap_bytes() - before);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["lengths"] = static_cast<double>(lengths.size());
    state.counters["plan_ms"] = 1e3 * seconds / n;
    state.counters["heap_MB"] = bytes / n / 1e6;
    testing::PlainFilters filters;
    Framework fw(FrameworkConfig::instanceA(), &filters);
    const size_t before = heap_bytes();
    fw.setWorkerCount(1);
    state.counters["worker_MB_reference"] = static_cast<double>(heap_bytes() - before) / 1e6;
}
BENCHMARK(BM_DftSetups)
    ->ArgNames({"max_host", "all"})
    ->Args({24576, 1})
    ->Args({1024, 1})
    ->Args({24576, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
