// The AGC engine and the input AGC step at 48 kHz on the default block (2^12
// frames, overlap 2048: 2048 new stereo frames a block), beside one FFT
// round trip per channel at the block's order, measured in the same run.
//
//   agc_bench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
//
// The counter per_sample is the time per block over its 2048 new stereo
// frames ("13.3n" reads 13.3 ns per stereo frame).
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/stage_rig.h"
#include "dsp/dynamics/agc.h"
#include "dsp/dynamics/agc_multiband.h"

namespace brevant {
namespace {

using namespace bench;

void BM_ReferenceFftRoundTrip(benchmark::State& state) {
    interleavedReferenceRoundTrip(state);
}
BENCHMARK(BM_ReferenceFftRoundTrip);

// Agc alone; the argument is its frame length (16384: one frame a block).
void BM_Agc(benchmark::State& state) {
    InterleavedRig& r = InterleavedRig::shared();
    auto agc = std::make_unique<Agc>();
    agc->scale100 = true;
    agc->targetLevel[0] = agc->targetLevel[1] = 3000;
    agc->jumpProtectionOn = true;
    agc->linkChannels = true;
    agc->frameLength = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        float* x = r.refill();
        agc->process(r.ctx, r.desc, x, x, r.out.data(), kLength, 0.0f, false);
        benchmark::DoNotOptimize(r.out[17]);
        benchmark::ClobberMemory();
    }
    perSampleCounter(state);
}
BENCHMARK(BM_Agc)->Arg(16384)->Arg(512);

// Step AG: both passes, two bands, Power Bass and Power Highs.
void BM_InputAgcStep(benchmark::State& state) {
    InterleavedRig& r = InterleavedRig::shared();
    auto settings = std::make_unique<AgcMultibandSettings>();
    settings->init();
    settings->bands = 2;
    settings->powerBass = settings->powerHighs = true;
    settings->target = 8000.0f;
    auto agc = std::make_unique<AgcMultiband>(settings.get());
    AlignedArray<float> combined(2 * kLength + 8), result(2 * kLength + 8);
    for (auto _ : state) {
        float* x = r.refill();
        agc->measureInput(r.ctx, r.desc, r.spectrum.data(), x, x, combined.data());
        agc->process(r.ctx, r.scratch.data(), r.desc, r.spectrum.data(), combined.data(), combined.data(),
                     result.data());
        benchmark::DoNotOptimize(result[17]);
        benchmark::ClobberMemory();
    }
    perSampleCounter(state);
}
BENCHMARK(BM_InputAgcStep);

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
