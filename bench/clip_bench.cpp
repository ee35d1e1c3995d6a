// The chain clip's frame limiter at ICN3 (stereo, 4096-point blocks,
// 48 kHz), beside a 4096-point transform pair per channel and a plain block
// copy measured in the same run.  Counters: ns per stereo sample of a block
// and multiples of real time for blocks of 4096 new samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "dsp/clip/clip.h"
#include "engine/settings/clip_settings.h"
#include "engine/stage/block_geometry.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

// The FFT calls take the exponent while the block descriptor takes both values, so the length is
// derived: 1 << 12 = 4096.
constexpr int kExponent = 12;
constexpr int kLength = 1 << kExponent;
constexpr float kRate = 48000.0f;

struct Rig {
    Rig() {
        init_fft();
        clip = std::make_unique<Clip>(&settings, Clip::kChainJob);
        for (auto& c : parts) c = ctx.context();
        std::mt19937 rng(3);
        std::normal_distribution<float> n(0.0f, 3000.0f);
        // Planar stereo: channel c starts at c * kPlaneStride, and only its first kLength samples
        // are filled below; the rest of the plane stays zero.
        source.assign(2 * kPlaneStride, 0.0f);
        loud.assign(2 * kPlaneStride, 0.0f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kLength; ++i) {
                // Noise with a deviation of 3000 on a sine of amplitude 6000; 0.39 radians per
                // sample is about 2980 Hz at 48 kHz.
                const float v = n(rng) + 6000.0f * std::sin(0.39f * static_cast<float>(i));
                source[c * kPlaneStride + i] = v;
                loud[c * kPlaneStride + i] = 2.0f * v;
            }
        target.assign(2 * kPlaneStride + 8, 0.0f);
        reference.assign(2 * kPlaneStride + 8, 0.0f);
        scratch.assign(4608, 0.0f);
        desc.exponent = kExponent;
        desc.length = kLength;
        desc.rate = kRate;
    }
    // Restores both working buffers, because the transforms and the limiter are handed target to
    // work on in place. The benchmarks call this inside the timed loop, so their figures include
    // the two copies; BM_BlockCopy shows that share.
    void refill() {
        std::memcpy(target.data(), loud.data(), sizeof(float) * loud.size());
        std::memcpy(reference.data(), source.data(), sizeof(float) * source.size());
    }
    // Declared before clip, which is given its address, so it is destroyed after it.
    ClipSettings settings;
    std::unique_ptr<Clip> clip;
    OwnedStageContext ctx{false};
    StageContext parts[Clip::kParts];
    std::vector<float> source, loud, target, reference, scratch;
    BlockDesc desc;
};

// Built on the first call and shared by the benchmarks here, so whatever one of them sets on the
// clip stays set for the next.
Rig& rig() {
    static Rig r;
    return r;
}

void BM_BlockCopy(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        r.refill();
        benchmark::DoNotOptimize(r.target[17]);
        benchmark::ClobberMemory();
    }
    bench::sampleCounters(state, kLength, kRate);
}
BENCHMARK(BM_BlockCopy);

void BM_FftPairPerChannel(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        r.refill();
        for (int c = 0; c < 2; ++c) {
            fft_forward_inplace(kExponent, r.target.data() + c * kPlaneStride, r.ctx.context().fftWork);
            fft_inverse_inplace(kExponent, r.target.data() + c * kPlaneStride, r.ctx.context().fftWork);
        }
        benchmark::DoNotOptimize(r.target[17]);
        benchmark::ClobberMemory();
    }
    bench::sampleCounters(state, kLength, kRate);
}
BENCHMARK(BM_FftPairPerChannel);

// Argument: 1 single pass (the input chain's clip), 0 the ICN3 form.
void BM_ClipFrameLimiter(benchmark::State& state) {
    Rig& r = rig();
    const bool single = state.range(0) != 0;
    for (auto _ : state) {
        r.refill();
        // The target enters at twice the reference's level, so the limiter has peaks to reduce.
        r.clip->process(r.parts, nullptr, r.desc, r.scratch.data(), r.target.data(), r.reference.data(),
                        single, single ? 1.0f : 1.125f, single ? 1.0f : 1.25f);
        benchmark::DoNotOptimize(r.target[17]);
        benchmark::ClobberMemory();
    }
    bench::sampleCounters(state, kLength, kRate);
}
BENCHMARK(BM_ClipFrameLimiter)->ArgName("single")->Arg(0)->Arg(1);

// The sample clips of one channel, per base sample.  Argument: the kernel
// (0 envelope, 1 reflective, 2 residue pass, 3 envelope 4x, 4 residue pass 4x).
void BM_ClipKernel(benchmark::State& state) {
    Rig& r = rig();
    Clip1Ch& p = r.clip->parts[1];
    p.setFftOrder(kExponent);
    p.partScaleA = 0.98f;
    // Four values of x per base sample, as the 4x kernels need, but one level per base sample.
    std::vector<float> levels(kLength, 1.0f), x(4 * kLength);
    // The peaks of 40000 exceed the 30000 passed to the plain kernels, so these have something to
    // clip.
    for (size_t i = 0; i < x.size(); ++i) x[i] = 40000.0f * std::sin(0.013f * static_cast<float>(i));
    const auto original = x;
    const int kind = static_cast<int>(state.range(0));
    for (auto _ : state) {
        switch (kind) {
            case 0:
                p.clipToLevels(x.data(), levels.data(), 30000.0f, false);
                break;
            case 1:
                p.reflectClip(x.data(), levels.data(), 30000.0f, 0.5f);
                break;
            case 2:
                p.clipPass(x.data(), levels.data(), 30000.0f, 0.5f, 2, true, 0.2f, false);
                break;
            case 3:
                p.clipToLevels4x(x.data(), levels.data(), 7500.0f);
                break;
            default:
                p.clipPass4x(0, x.data(), levels.data(), 7500.0f, 0.5f, 2, true, 0.2f);
                break;
        }
        benchmark::DoNotOptimize(x[17]);
        benchmark::ClobberMemory();
        // Restored outside the timing: otherwise every iteration after the first would get a
        // signal that is already clipped.
        state.PauseTiming();
        std::memcpy(x.data(), original.data(), sizeof(float) * x.size());
        state.ResumeTiming();
    }
    // Inverted rate: elapsed seconds over iterations * 4096e-9. An iteration of 8.192 us gives
    // 8.192e-6 / 4.096e-6 = 2 ns. The 4x kernels use the same divisor, so their figure covers four
    // oversampled values.
    state.counters["ns_per_sample"] = benchmark::Counter(
        double(kLength) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// The range includes both ends; 4 reaches the switch's default branch.
BENCHMARK(BM_ClipKernel)->ArgName("kind")->DenseRange(0, 4);

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
