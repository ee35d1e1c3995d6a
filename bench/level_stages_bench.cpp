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

#include <cstring>
#include <memory>
#include <random>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "dsp/clip/bass_protection.h"
#include "dsp/dynamics/agc_bass.h"
#include "dsp/dynamics/deesser.h"
#include "dsp/dynamics/singleband.h"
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
    AlignedArray<float> source{2 * kLength + 8}, in{2 * kLength + 8}, out{2 * kLength + 8};
    AlignedArray<float> planes{2 * kPlaneStride};
    AlignedArray<float> scratch{4 * kLength + 8}, spectrum{2 * kLength + 8};
    Rig() {
        init_fft();
#if defined(__SSE__)
        _mm_setcsr(_mm_getcsr() | 0x8040);  // flush-to-zero and denormals-are-zero, as the audio threads
#endif
        desc.set(kExponent, kLength, kOverlap, 2.0f * kOverlap / kLength, kRate, false);
        std::mt19937 rng(20240611u);
        std::uniform_real_distribution<float> dist(-8000.0f, 8000.0f);
        const float* W = windows.ramp();
        for (int i = 0; i < kLength; ++i) {
            source[2 * i] = dist(rng) * W[i];
            source[2 * i + 1] = dist(rng) * W[i];
            planes[i] = source[2 * i];
            planes[kPlaneStride + i] = source[2 * i + 1];
        }
    }
    ~Rig() {
        SampleSetPool::destroy(pool);
    }
    float* refill() {
        std::memcpy(in.data(), source.data(), sizeof(float) * 2 * kLength);
        reset_ss(pool);
        return in.data();
    }
    // The block in a set of the pool, for stages that hand back another set.
    float* refillSet() {
        reset_ss(pool);
        float* x = claim_ss(pool);
        std::memcpy(x, source.data(), sizeof(float) * 2 * kLength);
        return x;
    }
};

Rig& rig() {
    static Rig r;
    return r;
}

void finish(benchmark::State& state) {
    state.counters["per_sample"] = benchmark::Counter(
        double(kHop), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ReferenceFftRoundTrip(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        std::memcpy(r.planes.data(), r.source.data(), sizeof(float) * kLength);
        for (int c = 0; c < 2; ++c) {
            fft_forward_inplace(kExponent, r.planes.data() + c * kPlaneStride, r.ctx.context().fftWork);
            fft_inverse_inplace(kExponent, r.planes.data() + c * kPlaneStride, r.ctx.context().fftWork);
        }
        benchmark::DoNotOptimize(r.planes[17]);
        benchmark::ClobberMemory();
    }
    finish(state);
}
BENCHMARK(BM_ReferenceFftRoundTrip);

void BM_AgcBass(benchmark::State& state) {
    Rig& r = rig();
    AgcBassSettings s;
    auto stage = std::make_unique<AgcBass>(&s);
    stage->referenceLevel = 8000.0f;
    for (auto _ : state) {
        float* x = r.refill();
        stage->process(r.ctx, r.scratch.data(), r.desc, r.spectrum.data(), x);
        benchmark::DoNotOptimize(x[17]);
        benchmark::ClobberMemory();
    }
    finish(state);
}
BENCHMARK(BM_AgcBass);

void BM_AgcDeesser(benchmark::State& state) {
    Rig& r = rig();
    AgcDeesserSettings s;
    s.limit = 3000.0f;
    auto stage = std::make_unique<AgcDeesser>(&s);
    for (auto _ : state) {
        float* x = r.refillSet();
        stage->process(r.ctx, r.scratch.data(), r.desc, r.spectrum.data(), x);
        benchmark::DoNotOptimize(x[17]);
        benchmark::ClobberMemory();
    }
    finish(state);
}
BENCHMARK(BM_AgcDeesser);

void BM_SmartDeesser(benchmark::State& state) {
    Rig& r = rig();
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
    finish(state);
}
BENCHMARK(BM_SmartDeesser);

void BM_SinglebandFinalAgc(benchmark::State& state) {
    Rig& r = rig();
    SinglebandFinalAgcSettings s;
    auto stage = std::make_unique<SinglebandFinalAgc>(&s);
    for (auto _ : state) {
        float* x = r.refill();
        stage->process(r.ctx, r.desc, r.spectrum.data(), x, x, x, kLength);
        benchmark::DoNotOptimize(x[17]);
        benchmark::ClobberMemory();
    }
    finish(state);
}
BENCHMARK(BM_SinglebandFinalAgc);

void BM_Singleband(benchmark::State& state) {
    Rig& r = rig();
    SinglebandSettings s;
    s.threshold = 4000;
    auto stage = std::make_unique<Singleband>(&s);
    for (auto _ : state) {
        float* x = r.refill();
        stage->process(r.desc, x, kLength);
        benchmark::DoNotOptimize(x[17]);
        benchmark::ClobberMemory();
    }
    finish(state);
}
BENCHMARK(BM_Singleband);

// Argument: 0 one step, 1 two steps with the deep bass at 100 %.
void BM_BassProtection(benchmark::State& state) {
    Rig& r = rig();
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
    finish(state);
}
BENCHMARK(BM_BassProtection)->Arg(0)->Arg(1);

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
