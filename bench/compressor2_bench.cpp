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

#include <cstring>
#include <memory>
#include <random>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "dsp/dynamics/compressor2.h"
#include "engine/settings/stage_settings.h"
#include "engine/stage/block_geometry.h"
#include "engine/stage/sample_pool.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

constexpr int kExponent = 12, kLength = 1 << kExponent, kOverlap = 2048, kHop = kLength - kOverlap;
constexpr float kRate = 48000.0f;

struct Rig {
    SampleSetPool* pool = SampleSetPool::create();
    BlockWindows windows{true, 1, false};
    BlockDesc desc{&windows, pool};
    OwnedStageContext ctx;
    AlignedArray<float> source{2 * kPlaneStride}, block{2 * kPlaneStride};
    std::unique_ptr<StageSettings> settings = std::make_unique<StageSettings>();
    bool toggle = false;
    Rig() {
        init_fft();
#if defined(__SSE__)
        _mm_setcsr(_mm_getcsr() | 0x8040);  // flush-to-zero and denormals-are-zero, as the audio threads
#endif
        desc.set(kExponent, kLength, kOverlap, 2.0f * kOverlap / kLength, kRate, false);
        // Programme-like noise: loud and quiet stretches around the threshold.
        std::mt19937 rng(20240611u);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        const float* W = windows.ramp();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kLength; ++i)
                source[c * kPlaneStride + i] = dist(rng) * ((i / 700) % 2 ? 30000.0f : 6000.0f) * W[i];
    }
    ~Rig() {
        SampleSetPool::destroy(pool);
    }
    float* refill() {
        std::memcpy(block.data(), source.data(), sizeof(float) * 2 * kPlaneStride);
        reset_ss(pool);
        return block.data();
    }
};

void perBlock(benchmark::State& state) {
    state.counters["per_sample"] = benchmark::Counter(
        double(kHop), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["realtime"] =
        benchmark::Counter(double(kHop) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReferenceFftRoundTrip(benchmark::State& state) {
    Rig r;
    for (auto _ : state) {
        float* b = r.refill();
        for (int c = 0; c < 2; ++c) {
            fft_forward_inplace(kExponent, b + c * kPlaneStride, r.ctx.context().fftWork);
            fft_inverse_inplace(kExponent, b + c * kPlaneStride, r.ctx.context().fftWork);
        }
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
    state.counters["per_sample"] = benchmark::Counter(
        double(kLength), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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
