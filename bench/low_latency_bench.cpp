// The stand-alone program's low-latency path at 48 kHz stereo, 128-frame
// blocks, one worker, every stage off: lowLatencySample per frame on the
// calling thread and the multiple of real time per CPU second of the whole
// process (framework A's worker, its grid column and its collect thread
// included).  Beside it, in the same run: framework B's per-frame entry
// with the complete chain (2048-frame blocks, one worker), and the
// per-block part of the entry (the settings it reads and framework A's
// parameters) on its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/bench_support.h"
#include "core/chain/processing_chain.h"
#include "core/processor_core.h"
#include "hosts/standalone/low_latency.h"
#include "platform/fft/fft.h"

namespace {

using namespace brevant;
using namespace brevant::bench;

constexpr float kRate = 48000.0f;
constexpr int kFrames = 48000;  // one second per iteration

std::vector<float> sine() {
    std::vector<float> v(2 * kFrames);
    for (int i = 0; i < kFrames; ++i)
        v[2 * i] = v[2 * i + 1] =
            static_cast<float>(3276.7 * std::sin(2.0 * 3.14159265358979 * 1000.0 * i / kRate));
    return v;
}

CorePtr makeCore(bool lowLatency) {
    init_fft();
    CoreOptions o;
    if (lowLatency)
        o.lowLatencyChain = lowLatencyChainFactory();
    else
        o.chain = processingChainFactory(kStandaloneGridColumns);
    return ProcessorCore::create(std::move(o));
}

void report(benchmark::State& state, double cpu, double caller) {
    const double frames = static_cast<double>(state.iterations()) * kFrames;
    state.counters["x_realtime_per_cpu_s"] = frames / kRate / std::max(cpu, 1e-9);
    state.counters["ns_per_frame"] = 1e9 * caller / frames;
}

void BM_LowLatencySample(benchmark::State& state) {
    CorePtr core = makeCore(true);
    LowLatencyEngine e(*core);
    const std::vector<float> in = sine();
    const auto run = [&] {
        for (size_t i = 0; i < in.size(); ++i) (void)lowLatencySample(e, in[i], kRate, i % 256 == 0);
    };
    run();  // warm-up
    double cpu = 0.0, caller = 0.0;
    for (auto _ : state) {
        const double c0 = process_cpu_seconds(), t0 = thread_cpu_seconds();
        run();
        cpu += process_cpu_seconds() - c0;
        caller += thread_cpu_seconds() - t0;
    }
    report(state, cpu, caller);
}
BENCHMARK(BM_LowLatencySample)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameworkBFullChain(benchmark::State& state) {
    CorePtr core = makeCore(false);
    Framework& fw = core->frameworkB();
    fw.setWorkerCount(1);
    const BlockParams p = computeBlockParams(11, 1.0, kRate, 0.0f, false, 2);
    (void)fw.prepareGeometry(p);
    fw.setBlockParams(p);
    std::vector<float> in = sine(), buf(in.size());
    const auto run = [&] {
        buf = in;
        for (int t = 0; t < kFrames; ++t) fw.processFrame(buf.data() + 2 * t);
    };
    run();
    double cpu = 0.0, caller = 0.0;
    for (auto _ : state) {
        const double c0 = process_cpu_seconds(), t0 = thread_cpu_seconds();
        run();
        cpu += process_cpu_seconds() - c0;
        caller += thread_cpu_seconds() - t0;
    }
    report(state, cpu, caller);
}
BENCHMARK(BM_FrameworkBFullChain)->Unit(benchmark::kMillisecond)->UseRealTime();

// The per-block part alone: the first value of every block, 375 blocks a
// second at 128 frames.
void BM_LowLatencyBlockStart(benchmark::State& state) {
    CorePtr core = makeCore(true);
    LowLatencyEngine e(*core);
    for (auto _ : state) {
        e.channel = 0;  // channel 0 hands no frame to the framework
        benchmark::DoNotOptimize(lowLatencySample(e, 0.0f, kRate, true));
    }
}
BENCHMARK(BM_LowLatencyBlockStart);

}  // namespace

BENCHMARK_MAIN();
