// The pre-ringing killer and FM hiss removal at 48 kHz on the default block
// (2^12 frames, overlap 2048: 2048 new stereo frames a block) with the start
// settings, on windowed stereo noise and on noise bursts; beside a reference
// measured in the same run: one 4,096-point FFT round trip per channel.
// Goals on one core: the pre-ringing killer at least 100 times real time,
// FM hiss removal at least 50 times.
//
//   delossifier_bench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
//
// per_sample: time per block over its 2048 stereo samples; x_realtime: audio
// seconds processed per second of CPU time.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/stage_rig.h"
#include "dsp/restoration/delossifier.h"
#include "dsp/restoration/fm_hiss.h"

namespace brevant {
namespace {

using namespace bench;

struct KillerRig : PlanarRig {
    DeLossifierSettings settings;
    std::unique_ptr<DeLossifier> stage = std::make_unique<DeLossifier>(&settings);
    AlignedArray<float> noise{2 * kPlaneStride}, bursts{2 * kPlaneStride};
    KillerRig() {
        fillPlanarNoise(noise.data(), 8000.0f);
        fillPlanarBursts(bursts.data(), 700, 20000.0f, 600.0f);
    }
};

KillerRig& killer() {
    static KillerRig r;
    return r;
}

struct HissRig {
    FmHissSettings settings;
    std::unique_ptr<FmHiss> stage = std::make_unique<FmHiss>(&settings);
    AlignedArray<float> work{4 * kPlaneStride}, scratch{4 * kPlaneStride};
};

HissRig& hiss() {
    static HissRig r;
    return r;
}

void finish(benchmark::State& state) {
    perSampleCounter(state);
    realtimeCounter(state, "x_realtime");
}

void BM_ReferenceFftRoundTrip(benchmark::State& state) {
    KillerRig& r = killer();
    for (int i = 0; i < 2 * kPlaneStride; ++i) r.source[i] = r.noise[i];
    runOnBlock(state, r, false, [](KillerRig& k, float* b) { k.fftRoundTrip(b); });
    finish(state);
}
BENCHMARK(BM_ReferenceFftRoundTrip);

// Argument: signal (0 steady noise, 1 noise bursts).
void BM_PreRingingKiller(benchmark::State& state) {
    KillerRig& r = killer();
    const AlignedArray<float>& from = state.range(0) == 0 ? r.noise : r.bursts;
    for (int i = 0; i < 2 * kPlaneStride; ++i) r.source[i] = from[i];
    runOnBlock(state, r, false, [](KillerRig& k, float* b) {
        k.stage->process(k.ctx.context(), k.desc, b, 2, &k.toggle, false);
    });
    finish(state);
}
BENCHMARK(BM_PreRingingKiller)->ArgName("bursts")->Arg(0)->Arg(1);

void BM_FmHissReferenceFftRoundTrip(benchmark::State& state) {
    interleavedReferenceRoundTrip(state);
    realtimeCounter(state, "x_realtime");
}
BENCHMARK(BM_FmHissReferenceFftRoundTrip);

void BM_FmHiss(benchmark::State& state) {
    InterleavedRig& r = InterleavedRig::shared();
    HissRig& h = hiss();
    for (auto _ : state) {
        float* set = r.refillSet();
        h.stage->process(r.ctx.context(), h.work.data(), r.desc, h.scratch.data(), &set, false);
        benchmark::DoNotOptimize(set[17]);
        benchmark::ClobberMemory();
    }
    finish(state);
}
BENCHMARK(BM_FmHiss);

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
