// The channel clipper's multiband bass protection: one channel's multiband
// clip on a 4,096-frame block at 48 kHz with the default settings, and the
// output pass's clip with it, beside the 4,096-point transform pair.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/stage_rig.h"
#include "dsp/clip/clip.h"
#include "engine/settings/clip_settings.h"

namespace brevant::bench {
namespace {

BENCHMARK(BM_FftPair);

struct MultibandRig : PlanarRig {
    ClipSettings settings;
    std::unique_ptr<Clip> clip;
    std::unique_ptr<OwnedStageContext> owned[Clip::kParts];
    StageContext contexts[Clip::kParts];
    AlignedArray<float> scratch{static_cast<size_t>(Clip::kParts) * kPlaneStride};
    AlignedArray<float> spectrum{kPlaneStride}, work{kPlaneStride};

    MultibandRig() {
        settings.init();
        clip = std::make_unique<Clip>(&settings, Clip::kWorkerJob);
        for (int c = 0; c < Clip::kParts; ++c) {
            owned[c] = std::make_unique<OwnedStageContext>(false);
            contexts[c] = owned[c]->context();
        }
        // Noise 12 dB over full scale with a loud deep bass.
        fillPlanarNoise(source.data(), 4.0f * 32768.0f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kLength; ++i)
                source[c * kPlaneStride + i] +=
                    60000.0f * windows.ramp()[i] *
                    std::sin(2.0f * 3.14159265f * 45.0f * static_cast<float>(i) / kRate);
    }
};

// clipMultiband alone, one channel: arg 0 the oversampling flag.
void BM_ClipMultiband(benchmark::State& state) {
    MultibandRig r;
    Clip1Ch& p = r.clip->parts[0];
    p.attachBlock(r.contexts[0]);
    p.setFftOrder(kExponent);
    p.sampleRate = kRate;
    p.clipLevels = r.windows.plain(0);
    p.overlapWindow = r.windows.plain(1);
    p.levelWeights = r.windows.plain(8);
    p.blockDesc = &r.desc;
    p.copyBassProtection(r.settings, false);
    p.buildCeilings(r.spectrum.data(), r.source.data(), r.source.data());
    const bool oversample = state.range(0) != 0;
    for (auto _ : state) {
        std::memcpy(r.work.data(), r.source.data(), sizeof(float) * kLength);
        p.clipMultiband(r.spectrum.data(), r.work.data(), oversample);
        benchmark::DoNotOptimize(r.work[17]);
        benchmark::ClobberMemory();
    }
    realtimeCounter(state);
    perSampleCounter(state);
}
BENCHMARK(BM_ClipMultiband)->Arg(0)->Arg(1);

// The output pass's clip, stereo on one core, strictness 6: arg 0 the
// protection, arg 1 oversampling (the web chain runs 1, 0).
void BM_ClipEndWithProtection(benchmark::State& state) {
    MultibandRig r;
    r.settings.clippingStrictness = 6;
    r.settings.advancedBassProtection = state.range(0) != 0;
    const bool oversampling = state.range(1) != 0;
    r.clip->multicore = 0;
    for (auto _ : state) {
        float* b = r.refill(true);
        r.clip->processMulticore1ch(r.contexts, nullptr, r.desc, r.scratch.data(), b, b, b, oversampling, 2,
                                    false, nullptr, false);
        benchmark::DoNotOptimize(b[17]);
        benchmark::ClobberMemory();
    }
    realtimeCounter(state);
    perSampleCounter(state);
}
BENCHMARK(BM_ClipEndWithProtection)->Args({1, 1})->Args({0, 1})->Args({1, 0})->UseRealTime();

}  // namespace
}  // namespace brevant::bench

BENCHMARK_MAIN();
