// The declipping step at 48 kHz on the default block (2^12 frames, overlap
// 2048: 2048 new stereo samples a block) with the start settings, on a
// stereo sine clipped at 80 % of its peak and on clean noise, on the calling
// thread alone and with the second channel on a grid thread; beside a
// reference measured in the same run: one 4,096-point FFT round trip per
// channel.
//
//   restoration_bench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
//
// per_sample: time per block over its 2048 stereo samples; x_realtime: audio
// seconds processed per second of wall time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "bench/stage_rig.h"
#include "dsp/restoration/declip.h"
#include "dsp/restoration/declipper_wrapper.h"
#include "engine/framework/worker_grid.h"

namespace brevant {
namespace {

using namespace bench;

struct Jobs : GridJobs {
    Declip* declip = nullptr;
    bool runGridJob(int code, int, int column) override {
        if (code != Declip::kDeclipJob) return false;
        declip->processChannel(column);
        return true;
    }
};

struct Rig : StageRig {
    OwnedStageContext columnContexts[8] = {OwnedStageContext(false), OwnedStageContext(false),
                                           OwnedStageContext(false), OwnedStageContext(false),
                                           OwnedStageContext(false), OwnedStageContext(false),
                                           OwnedStageContext(false), OwnedStageContext(false)};
    StageContext columns[8];
    AlignedArray<float> clipped{2 * kPlaneStride}, noise{2 * kPlaneStride}, block{2 * kPlaneStride};
    AlignedArray<float> scratch{8 * kPlaneStride};
    DeclipSettings settings;
    std::unique_ptr<Declip> declip = std::make_unique<Declip>(&settings);
    std::unique_ptr<DeclipperWrapper> wrapper = std::make_unique<DeclipperWrapper>();
    Jobs jobs;
    WorkerGrid grid{1, jobs};

    Rig() {
        for (int c = 0; c < 8; ++c) columns[c] = columnContexts[c].context();
        jobs.declip = declip.get();
        grid.startRow(0);
        fillPlanarNoise(noise.data(), 8000.0f);
        const float* W = windows.ramp();
        const double hz[2] = {441.0, 997.0};
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kLength; ++i) {
                const double v = 20000.0 * std::sin(2.0 * 3.14159265358979 * hz[c] * i / kRate);
                clipped[c * kPlaneStride + i] = static_cast<float>(std::clamp(v, -16000.0, 16000.0)) * W[i];
            }
    }
    ~Rig() { grid.stop(); }
    float* refill(const AlignedArray<float>& from) {
        std::memcpy(block.data(), from.data(), sizeof(float) * 2 * kPlaneStride);
        reset_ss(pool);
        return block.data();
    }
};

Rig& rig() {
    static Rig r;
    return r;
}

void finish(benchmark::State& state) {
    perSampleCounter(state);
    realtimeCounter(state, "x_realtime");
}

void BM_ReferenceFftRoundTrip(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        float* b = r.refill(r.noise);
        r.fftRoundTrip(b);
        benchmark::DoNotOptimize(b[17]);
        benchmark::ClobberMemory();
    }
    finish(state);
}
BENCHMARK(BM_ReferenceFftRoundTrip);

// Arguments: signal (0 clipped sine, 1 clean noise), grid (0 one thread, 1 grid).
void BM_Declipper(benchmark::State& state) {
    Rig& r = rig();
    const AlignedArray<float>& source = state.range(0) == 0 ? r.clipped : r.noise;
    r.wrapper->useAuxiliaryThreads = state.range(1) != 0;
    r.declip->reset();
    int accepted = 0, blocks = 0;
    for (auto _ : state) {
        float* b = r.refill(source);
        r.wrapper->process(r.ctx.context(), r.columns, &r.grid, 0, r.desc, r.scratch.data(), b, *r.declip, 2);
        accepted += r.declip->accepted[0] + r.declip->accepted[1];
        ++blocks;
        benchmark::DoNotOptimize(b[17]);
        benchmark::ClobberMemory();
    }
    finish(state);
    state.counters["accepted"] = blocks > 0 ? double(accepted) / (2.0 * blocks) : 0.0;
}
// One thread: CPU time; with the grid: wall time (the grid thread's CPU time
// is not the caller's).
BENCHMARK(BM_Declipper)->ArgNames({"noise", "grid"})->Args({0, 0})->Args({1, 0});
BENCHMARK(BM_Declipper)->ArgNames({"noise", "grid"})->Args({0, 1})->Args({1, 1})->UseRealTime();

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
