// The AGC engine and the input AGC step at 48 kHz on the default block (2^12
// frames, overlap 2048: 2048 new stereo frames a block), beside one FFT
// round trip per channel at the block's order, measured in the same run.
//
//   agc_bench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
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

#include "dsp/dynamics/agc.h"
#include "dsp/dynamics/agc_multiband.h"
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

// Agc alone; the argument is its frame length (16384: one frame a block).
void BM_Agc(benchmark::State& state) {
    Rig& r = rig();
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
    finish(state);
}
BENCHMARK(BM_Agc)->Arg(16384)->Arg(512);

// Step AG: both passes, two bands, Power Bass and Power Highs.
void BM_InputAgcStep(benchmark::State& state) {
    Rig& r = rig();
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
    finish(state);
}
BENCHMARK(BM_InputAgcStep);

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
