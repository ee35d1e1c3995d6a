// One worker's view of a 48 kHz stage on the default block (2^12 frames,
// overlap 2048: 2048 new stereo frames a block), the per-block counters and
// the FFT round trip the stage benchmarks report beside.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "engine/stage/block_geometry.h"
#include "engine/stage/sample_pool.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"

namespace brevant::bench {

constexpr int kExponent = 12, kLength = 1 << kExponent, kOverlap = 2048, kHop = kLength - kOverlap;
constexpr float kRate = 48000.0f;
constexpr unsigned kNoiseSeed = 20240611u;

// Geometry, windows, pool and context; flush-to-zero as on the audio threads.
struct StageRig {
    SampleSetPool* pool = SampleSetPool::create();
    BlockWindows windows{true, 1, false};
    BlockDesc desc{&windows, pool};
    OwnedStageContext ctx;

    StageRig() {
        init_fft();
#if defined(__SSE__)
        _mm_setcsr(_mm_getcsr() | 0x8040);  // flush-to-zero and denormals-are-zero, as the audio threads
#endif
        desc.set(kExponent, kLength, kOverlap, 2.0f * kOverlap / kLength, kRate, false);
    }
    ~StageRig() {
        SampleSetPool::destroy(pool);
    }
    StageRig(const StageRig&) = delete;
    StageRig& operator=(const StageRig&) = delete;

    // Windowed noise in [-range, range] scaled by gain(frame), channel after
    // channel into two planes kPlaneStride apart.
    template <class Gain>
    void fillPlanarNoise(float* planes, float range, Gain gain) const {
        std::mt19937 rng(kNoiseSeed);
        std::uniform_real_distribution<float> dist(-range, range);
        const float* W = windows.ramp();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kLength; ++i) planes[c * kPlaneStride + i] = dist(rng) * gain(i) * W[i];
    }
    void fillPlanarNoise(float* planes, float range) const {
        fillPlanarNoise(planes, range, [](int) { return 1.0f; });
    }
    // Noise bursts: `period` frames at `loud`, then `period` at `quiet`, quiet first.
    void fillPlanarBursts(float* planes, int period, float loud, float quiet) const {
        fillPlanarNoise(planes, 1.0f, [=](int i) { return (i / period) % 2 ? loud : quiet; });
    }

    // A forward and an inverse transform of both planes in place.
    void fftRoundTrip(float* planes) {
        for (int c = 0; c < 2; ++c) {
            fft_forward_inplace(kExponent, planes + c * kPlaneStride, ctx.context().fftWork);
            fft_inverse_inplace(kExponent, planes + c * kPlaneStride, ctx.context().fftWork);
        }
    }
};

// A planar stereo block refilled from a fixed source before each run.
struct PlanarRig : StageRig {
    AlignedArray<float> source{2 * kPlaneStride}, block{2 * kPlaneStride};
    bool toggle = false;  // the stages' block parity

    // The block from the source; with resetPool the pool's sets come back too.
    float* refill(bool resetPool) {
        std::memcpy(block.data(), source.data(), sizeof(float) * 2 * kPlaneStride);
        if (resetPool) reset_ss(pool);
        return block.data();
    }
};

// An interleaved stereo block of windowed noise in [-8000, 8000], with the
// same noise in planes.
struct InterleavedRig : StageRig {
    AlignedArray<float> source{2 * kLength + 8}, in{2 * kLength + 8}, out{2 * kLength + 8};
    AlignedArray<float> planes{2 * kPlaneStride};
    AlignedArray<float> scratch{4 * kLength + 8}, spectrum{2 * kLength + 8};

    InterleavedRig() {
        std::mt19937 rng(kNoiseSeed);
        std::uniform_real_distribution<float> dist(-8000.0f, 8000.0f);
        const float* W = windows.ramp();
        for (int i = 0; i < kLength; ++i) {
            source[2 * i] = dist(rng) * W[i];
            source[2 * i + 1] = dist(rng) * W[i];
            planes[i] = source[2 * i];
            planes[kPlaneStride + i] = source[2 * i + 1];
        }
    }
    // One rig for the whole program.
    static InterleavedRig& shared() {
        static InterleavedRig r;
        return r;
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
    // The reference: the first kLength source values into the first plane,
    // then a round trip of both planes.
    void referenceRoundTrip() {
        std::memcpy(planes.data(), source.data(), sizeof(float) * kLength);
        fftRoundTrip(planes.data());
    }
};

// Each iteration refills the rig's planar block, then runs f(rig, block).
template <class Rig, class F>
void runOnBlock(benchmark::State& state, Rig& r, bool resetPool, F&& f) {
    for (auto _ : state) {
        float* b = r.refill(resetPool);
        f(r, b);
        benchmark::DoNotOptimize(b[17]);
        benchmark::ClobberMemory();
    }
}

// Time per block over `samples` samples (by default the block's new frames).
inline void perSampleCounter(benchmark::State& state, const char* name = "per_sample",
                             double samples = double(kHop)) {
    state.counters[name] = benchmark::Counter(
        samples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Multiples of real time on one core: the block's new frames at 48 kHz.
inline void realtimeCounter(benchmark::State& state, const char* name = "realtime") {
    state.counters[name] =
        benchmark::Counter(double(kHop) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

// The interleaved rig's reference, per new stereo frame.
inline void interleavedReferenceRoundTrip(benchmark::State& state) {
    InterleavedRig& r = InterleavedRig::shared();
    for (auto _ : state) {
        r.referenceRoundTrip();
        benchmark::DoNotOptimize(r.planes[17]);
        benchmark::ClobberMemory();
    }
    perSampleCounter(state);
}

// The clipper benchmarks' reference: one forward and one inverse
// 4,096-point transform of one plane.
inline void BM_FftPair(benchmark::State& state) {
    PlanarRig r;
    r.fillPlanarNoise(r.source.data(), 8000.0f);
    float* b = r.refill(false);
    for (auto _ : state) {
        fft_forward_inplace(kExponent, b, r.ctx.context().fftWork);
        fft_inverse_inplace(kExponent, b, r.ctx.context().fftWork);
        benchmark::DoNotOptimize(b[17]);
        benchmark::ClobberMemory();
    }
}

}  // namespace brevant::bench
