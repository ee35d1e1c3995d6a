// The multiplex generator and assembly at 192 kHz: the block of a 48 kHz
// input (2^12 frames, overlap 2048) at four times the rate, 2^14 samples with
// 8,192 new ones.  Beside them, in the same run, FFTW's 16,384-point real
// forward and inverse transform of one block as the reference.
//
//   mpx_bench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
//
// Counters: ns_per_mpx is the time per new multiplex sample, ns_per_input
// per new 48 kHz stereo input frame, x_realtime how many times faster than
// a 48 kHz input arrives (one core).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <memory>
#include <random>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "dsp/mpx/mpx.h"
#include "dsp/mpx/rds_data.h"
#include "engine/stage/aligned.h"
#include "engine/stage/block_geometry.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

constexpr int kExponent = 14, kLength = 1 << kExponent, kOverlap = 8192, kNew = kLength - kOverlap;
constexpr int kInputFrames = kNew / 4;
constexpr float kRate = 192000.0f;
constexpr int kStride = 24576;

void setCounters(benchmark::State& state) {
    const double blocks = static_cast<double>(state.iterations());
    state.counters["ns_per_mpx"] =
        benchmark::Counter(blocks * kNew * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_input"] = benchmark::Counter(
        blocks * kInputFrames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] =
        benchmark::Counter(blocks * kInputFrames / 48000.0, benchmark::Counter::kIsRate);
}

struct Rig {
    Rig() {
        init_fft();
#if defined(__SSE__)
        _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
        desc.exponent = kExponent;
        desc.length = kLength;
        desc.overlap = kOverlap;
        desc.rate = kRate;
        rds->enabled = 1;
        mpx->stereoOn = mpx->rdsOn = 1;
        std::mt19937 rng(20261219u);
        std::uniform_real_distribution<float> dist(-8000.0f, 8000.0f);
        for (int i = 0; i < 2 * kStride; ++i) source[static_cast<size_t>(i)] = dist(rng);
    }
    void refill() {
        std::copy(source.data(), source.data() + 2 * kStride, planes.data());
    }
    BlockDesc desc;
    std::unique_ptr<RdsData> rds = std::make_unique<RdsData>();
    std::unique_ptr<Mpx> mpx = std::make_unique<Mpx>();
    AlignedArray<float> source{2 * kStride}, planes{2 * kStride};
};

void BM_GenerateBlock(benchmark::State& state) {
    Rig r;
    for (auto _ : state) {
        r.mpx->generateBlock(r.desc, *r.rds, nullptr);
        benchmark::DoNotOptimize(r.mpx->composite[kLength - 1]);
    }
    setCounters(state);
}
BENCHMARK(BM_GenerateBlock);

// Generate and assemble; arg 0 the plain double sideband, 3 and 4 the
// weighted and the Hilbert stereo modes (transforms per block).
void BM_GenerateAndAssemble(benchmark::State& state) {
    Rig r;
    const int mode = static_cast<int>(state.range(0));
    r.mpx->windowOption = r.mpx->rdsInUse = mode > 0 ? 1 : 0;
    r.mpx->ssbType = mode > 0 ? mode : 3;
    for (auto _ : state) {
        r.mpx->generateBlock(r.desc, *r.rds, nullptr);
        r.refill();
        r.mpx->assemble(r.planes.data(), kStride, kLength / 4, 4, false, true);
        benchmark::DoNotOptimize(r.planes[kLength - 1]);
    }
    setCounters(state);
}
BENCHMARK(BM_GenerateAndAssemble)->Arg(0)->Arg(3)->Arg(4);

// Reference: FFTW's 16,384-point r2c and c2r of one block.
void BM_FftwRoundTrip16384(benchmark::State& state) {
    float* x = fftwf_alloc_real(kLength);
    fftwf_complex* X = fftwf_alloc_complex(kLength / 2 + 1);
    fftwf_plan f, b;
    {
        std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        f = fftwf_plan_dft_r2c_1d(kLength, x, X, FFTW_ESTIMATE);
        b = fftwf_plan_dft_c2r_1d(kLength, X, x, FFTW_ESTIMATE);
    }
    for (int i = 0; i < kLength; ++i) x[i] = std::sin(0.01f * static_cast<float>(i));
    for (auto _ : state) {
        fftwf_execute(f);
        fftwf_execute(b);
        for (int i = 0; i < 4; ++i) x[i] *= 1.0f / kLength;
        benchmark::DoNotOptimize(x[kLength - 1]);
    }
    setCounters(state);
    {
        std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        fftwf_destroy_plan(f);
        fftwf_destroy_plan(b);
    }
    fftwf_free(x);
    fftwf_free(X);
}
BENCHMARK(BM_FftwRoundTrip16384);

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
