// The compressor at 48 kHz on the default block (2^12 frames, overlap 2048,
// so a block brings 2048 new stereo samples), beside two references measured
// in the same run: a plain copy of the stereo block and one FFT round trip
// per channel at the block's order.
//
//   compressors_bench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
//
// per_sample: time per block over its 2048 new stereo samples (real time
// is 20.8 us per stereo sample at 48 kHz).  The kernel benchmarks run one
// channel's gain computation over the whole block for both channels and
// report kernel_sample: time per channel sample of the block (2 x 4096).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/stage_rig.h"
#include "dsp/dynamics/compressor.h"
#include "engine/settings/stage_settings.h"

namespace brevant {
namespace {

using namespace bench;

struct Rig : PlanarRig {
    std::unique_ptr<StageSettings> settings = std::make_unique<StageSettings>();
    Rig() {
        // Noise bursts around the thresholds, so the gains move.
        fillPlanarBursts(source.data(), 512, 24000.0f, 3000.0f);
    }
    float* refill() { return PlanarRig::refill(false); }
    const CompressorBandSettings* record(int which) {
        return which == 0 ? &settings->compressorB : &settings->compressorA;
    }
};

Rig& rig() {
    static Rig r;
    return r;
}

void perHop(benchmark::State& state) {
    perSampleCounter(state);
}

void BM_ReferenceBlockCopy(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        float* b = r.refill();
        benchmark::DoNotOptimize(b[17]);
        benchmark::ClobberMemory();
    }
    perHop(state);
}
BENCHMARK(BM_ReferenceBlockCopy);

void BM_ReferenceFftRoundTrip(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        float* b = r.refill();
        r.fftRoundTrip(b);
        benchmark::DoNotOptimize(b[17]);
        benchmark::ClobberMemory();
    }
    perHop(state);
}
BENCHMARK(BM_ReferenceFftRoundTrip);

// Compressor::process, stereo; arg 0: the post-AGC defaults, 1: the single-band 2 defaults.
void BM_CompressorProcess(benchmark::State& state) {
    Rig& r = rig();
    auto comp = std::make_unique<Compressor>(r.record(int(state.range(0))));
    if (state.range(0) == 0) comp->thresholdScale = r.settings->inputAgc.target;
    for (auto _ : state) {
        float* b = r.refill();
        reset_ss(r.pool);
        comp->process(r.ctx.context(), r.desc, b, 2, r.toggle);
        benchmark::DoNotOptimize(b[17]);
        benchmark::ClobberMemory();
    }
    perHop(state);
    state.SetLabel(state.range(0) == 0 ? "post-AGC defaults" : "single-band 2 defaults");
}
BENCHMARK(BM_CompressorProcess)->Arg(0)->Arg(1);

// The gain computation alone: arg 0 / 1 as above; arg 2: 0 the member the
// settings select, 1 the generic loop.
void BM_CompressorGain(benchmark::State& state) {
    Rig& r = rig();
    auto comp = std::make_unique<Compressor>(r.record(int(state.range(0))));
    if (state.range(0) == 0) comp->thresholdScale = r.settings->inputAgc.target;
    const bool generic = state.range(1) != 0;
    reset_ss(r.pool);
    float* b = r.refill();
    comp->detectPeaks(r.ctx.context(), r.desc, b, 2);
    for (int c = 0; c < 2; ++c) comp->detectChannel(c);
    const int member = comp->selection(false).index();
    for (auto _ : state) {
        b = r.refill();
        for (int c = 0; c < 2; ++c) {
            if (generic)
                comp->runGeneric(c, false);
            else
                comp->runMember(member, c, false);
        }
        benchmark::DoNotOptimize(b[17]);
        benchmark::ClobberMemory();
    }
    comp->releaseLevelBuffers();
    perSampleCounter(state, "kernel_sample", double(2 * kLength));
    state.counters["member"] = member;
    state.SetLabel(std::string(state.range(0) == 0 ? "post-AGC" : "single-band 2") +
                   (generic ? " generic loop" : " member"));
}
BENCHMARK(BM_CompressorGain)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
