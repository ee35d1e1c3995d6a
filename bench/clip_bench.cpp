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

#include "dsp/clip/clip.h"
#include "engine/settings/clip_settings.h"
#include "engine/stage/block_geometry.h"
#include "engine/stage/stage_context.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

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
        source.assign(2 * kPlaneStride, 0.0f);
        loud.assign(2 * kPlaneStride, 0.0f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kLength; ++i) {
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
    void refill() {
        std::memcpy(target.data(), loud.data(), sizeof(float) * loud.size());
        std::memcpy(reference.data(), source.data(), sizeof(float) * source.size());
    }
    ClipSettings settings;
    std::unique_ptr<Clip> clip;
    OwnedStageContext ctx{false};
    StageContext parts[Clip::kParts];
    std::vector<float> source, loud, target, reference, scratch;
    BlockDesc desc;
};

Rig& rig() {
    static Rig r;
    return r;
}

void finish(benchmark::State& state) {
    state.counters["ns_per_sample"] = benchmark::Counter(
        double(kLength) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] =
        benchmark::Counter(double(kLength) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BlockCopy(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        r.refill();
        benchmark::DoNotOptimize(r.target[17]);
        benchmark::ClobberMemory();
    }
    finish(state);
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
    finish(state);
}
BENCHMARK(BM_FftPairPerChannel);

// Argument: 1 single pass (the input chain's clip), 0 the ICN3 form.
void BM_ClipFrameLimiter(benchmark::State& state) {
    Rig& r = rig();
    const bool single = state.range(0) != 0;
    for (auto _ : state) {
        r.refill();
        r.clip->process(r.parts, nullptr, r.desc, r.scratch.data(), r.target.data(), r.reference.data(),
                        single, single ? 1.0f : 1.125f, single ? 1.0f : 1.25f);
        benchmark::DoNotOptimize(r.target[17]);
        benchmark::ClobberMemory();
    }
    finish(state);
}
BENCHMARK(BM_ClipFrameLimiter)->ArgName("single")->Arg(0)->Arg(1);

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
