// Compressor2 at 48 kHz on the default block (2^12 frames, overlap 2048: a
// block brings 2048 new stereo samples), beside an FFT round trip per
// channel measured in the same run.
//
//   compressor2_bench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
//
// per_sample: time per block over its 2048 new stereo samples (process and
// the reference), or per computed sample of one slot (the gain computer).
// realtime: multiples of real time on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "bench/stage_rig.h"
#include "dsp/dynamics/compressor2.h"
#include "engine/settings/stage_settings.h"

namespace brevant {
namespace {

using namespace bench;

struct Rig : PlanarRig {
    std::unique_ptr<StageSettings> settings = std::make_unique<StageSettings>();
    Rig() {
        // Programme-like noise: loud and quiet stretches around the threshold.
        fillPlanarBursts(source.data(), 700, 30000.0f, 6000.0f);
    }
    float* refill() { return PlanarRig::refill(true); }
};

void perBlock(benchmark::State& state) {
    perSampleCounter(state);
    realtimeCounter(state);
}

void BM_ReferenceFftRoundTrip(benchmark::State& state) {
    Rig r;
    for (auto _ : state) {
        float* b = r.refill();
        r.fftRoundTrip(b);
        benchmark::DoNotOptimize(b);
    }
    perBlock(state);
}
BENCHMARK(BM_ReferenceFftRoundTrip);

// The step ICN2 at its defaults (arg 1: with the loudness weighting).
void BM_Compressor2Process(benchmark::State& state) {
    Rig r;
    Compressor2BandSettings& rec = r.settings->compressorA2;
    rec.band->bs1770 = state.range(0) ? 1 : 0;
    auto c = std::make_unique<Compressor2>(&rec);
    StageContext slots[Compressor2::kSlots];
    for (StageContext& s : slots) s = r.ctx.context();
    c->attachBlock(r.ctx.context());
    for (auto _ : state) {
        float* b = r.refill();
        c->process(slots, r.desc, b, 2, r.toggle);
        benchmark::DoNotOptimize(b);
    }
    perBlock(state);
}
BENCHMARK(BM_Compressor2Process)->Arg(0)->Arg(1);

// The gain computer over one block of one slot at a multiband band's
// defaults; arg 0: the member the settings select (-1) or a member number,
// arg 1: specialised (1) or the generic loop (0).
void BM_GainComputer(benchmark::State& state) {
    Rig r;
    const Compressor2BandSettings& rec = *r.settings->multiband3.compressor2BandSettings[0];
    auto c = std::make_unique<Compressor2>(&rec);
    c->attachBlock(r.ctx.context());
    reset_ss(r.pool);
    c->prepareBlock(nullptr, r.desc);
    c->releaseBuffers();
    AlignedArray<float> levels{Compressor2::kSlots * kPlaneStride};
    for (int i = 0; i < kLength; ++i) levels[i] = std::abs(r.source[i]);
    const Compressor2Options o =
        state.range(0) < 0 ? c->options() : Compressor2Options::fromIndex(static_cast<int>(state.range(0)));
    const bool specialised = state.range(1) != 0;
    state.SetLabel("member " + std::to_string(o.index()) + (specialised ? " specialised" : " generic"));
    for (auto _ : state) {
        c->compute_gain_block_with(o, specialised, levels.data(), 0, nullptr, 0, kLength, 1.0f);
        benchmark::DoNotOptimize(c->rawGains[kLength - 1]);
    }
    perSampleCounter(state, "per_sample", double(kLength));
}
// The defaults' member, no options, every option, gate and cap only.
BENCHMARK(BM_GainComputer)
    ->Args({-1, 1})
    ->Args({-1, 0})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({383, 1})
    ->Args({383, 0})
    ->Args({3, 1})
    ->Args({3, 0});

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
