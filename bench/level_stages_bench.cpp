// The bass AGC, the de-essers, the single-band styles and the bass
// protection at 48 kHz on the default block (2^12 frames, overlap 2048: 2048
// new stereo frames a block), beside one FFT round trip per channel at the
// block's order, measured in the same run.
//
//   level_stages_bench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
//
// The counter per_sample is the time per block over its 2048 new stereo
// frames ("13.3n" reads 13.3 ns per stereo frame).
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/stage_rig.h"
#include "dsp/clip/bass_protection.h"
#include "dsp/dynamics/agc_bass.h"
#include "dsp/dynamics/deesser.h"
#include "dsp/dynamics/singleband.h"

namespace brevant {
namespace {

using namespace bench;

void BM_ReferenceFftRoundTrip(benchmark::State& state) {
    interleavedReferenceRoundTrip(state);
}
BENCHMARK(BM_ReferenceFftRoundTrip);

void BM_AgcBass(benchmark::State& state) {
    InterleavedRig& r = InterleavedRig::shared();
    AgcBassSettings s;
    auto stage = std::make_unique<AgcBass>(&s);
    stage->referenceLevel = 8000.0f;
    for (auto _ : state) {
        float* x = r.refill();
        stage->process(r.ctx, r.scratch.data(), r.desc, r.spectrum.data(), x);
        benchmark::DoNotOptimize(x[17]);
        benchmark::ClobberMemory();
    }
    perSampleCounter(state);
}
BENCHMARK(BM_AgcBass);

void BM_AgcDeesser(benchmark::State& state) {
    InterleavedRig& r = InterleavedRig::shared();
    AgcDeesserSettings s;
    s.limit = 3000.0f;
    auto stage = std::make_unique<AgcDeesser>(&s);
    for (auto _ : state) {
        float* x = r.refillSet();
        stage->process(r.ctx, r.scratch.data(), r.desc, r.spectrum.data(), x);
        benchmark::DoNotOptimize(x[17]);
        benchmark::ClobberMemory();
    }
    perSampleCounter(state);
}
BENCHMARK(BM_AgcDeesser);

void BM_SmartDeesser(benchmark::State& state) {
    InterleavedRig& r = InterleavedRig::shared();
    SmartDeesserSettings s;
    CurveSettings curve;
    Emphasis de(false, &curve);
    auto stage = std::make_unique<SmartDeesser>(&s);
    stage->levelNumerator = 3000.0f;
    for (auto _ : state) {
        float* x = r.refill();
        stage->process(r.ctx, r.desc, r.spectrum.data(), x, de);
        benchmark::DoNotOptimize(x[17]);
        benchmark::ClobberMemory();
    }
    perSampleCounter(state);
}
BENCHMARK(BM_SmartDeesser);

void BM_SinglebandFinalAgc(benchmark::State& state) {
    InterleavedRig& r = InterleavedRig::shared();
    SinglebandFinalAgcSettings s;
    auto stage = std::make_unique<SinglebandFinalAgc>(&s);
    for (auto _ : state) {
        float* x = r.refill();
        stage->process(r.ctx, r.desc, r.spectrum.data(), x, x, x, kLength);
        benchmark::DoNotOptimize(x[17]);
        benchmark::ClobberMemory();
    }
    perSampleCounter(state);
}
BENCHMARK(BM_SinglebandFinalAgc);

void BM_Singleband(benchmark::State& state) {
    InterleavedRig& r = InterleavedRig::shared();
    SinglebandSettings s;
    s.threshold = 4000;
    auto stage = std::make_unique<Singleband>(&s);
    for (auto _ : state) {
        float* x = r.refill();
        stage->process(r.desc, x, kLength);
        benchmark::DoNotOptimize(x[17]);
        benchmark::ClobberMemory();
    }
    perSampleCounter(state);
}
BENCHMARK(BM_Singleband);

// Argument: 0 one step, 1 two steps with the deep bass at 100 %.
void BM_BassProtection(benchmark::State& state) {
    InterleavedRig& r = InterleavedRig::shared();
    LoudnessProtectionSettings s;
    s.clipLevel = 20.0f;
    s.twoSteps = state.range(0) != 0;
    s.deepBassBoost = state.range(0) != 0 ? 100.0f : 0.0f;
    auto stage = std::make_unique<ImprovedLoudnessDistortionProtection>(&s);
    for (auto _ : state) {
        float* x = r.refill();
        stage->process(r.ctx, r.scratch.data(), r.desc, r.spectrum.data(), x, r.out.data());
        benchmark::DoNotOptimize(r.out[17]);
        benchmark::ClobberMemory();
    }
    perSampleCounter(state);
}
BENCHMARK(BM_BassProtection)->Arg(0)->Arg(1);

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
