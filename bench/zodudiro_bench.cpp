// The presence restoration stage at 48 kHz on the default block (2^12
// frames, overlap 2048: 2048 new stereo samples a block) with the start
// settings of the absolute highs and of the spectral hole filler, on windowed
// noise, on the calling thread alone and with the second channel on a grid
// thread; the worst block of a shape collection (the first block with
// "Block on startup" on: 65 noise runs); beside a reference measured in the
// same run: one 4,096-point FFT round trip per channel.
//
//   zodudiro_bench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
//
// per_sample: time per block over its 2048 stereo samples; realtime: audio
// seconds processed per second of wall time.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/stage_rig.h"
#include "dsp/restoration/rari_du_deri_duda.h"
#include "engine/framework/worker_grid.h"
#include "engine/settings/stage_settings.h"

namespace brevant {
namespace {

using namespace bench;

struct Jobs : GridJobs {
    RariDuDeriDuda* stage = nullptr;
    bool runGridJob(int, int, int column) override {
        stage->processChannel(column);
        return true;
    }
};

struct Rig : PlanarRig {
    explicit Rig(bool holeFiller) {
        auto all = std::make_unique<StageSettings>();
        settings = holeFiller ? all->holeFiller : all->absoluteHighs;
        stage = std::make_unique<RariDuDeriDuda>(
            &settings, holeFiller ? RariDuDeriDuda::kHoleFillerJob : RariDuDeriDuda::kAbsoluteHighsJob,
            &history);
        jobs.stage = stage.get();
        grid.startRow(0);
        fillPlanarNoise(source.data(), 8000.0f);
    }
    ~Rig() { grid.stop(); }
    void run(float* b, bool threaded) {
        stage->useAuxiliaryThreads = threaded;
        stage->process(nullptr, &grid, 0, desc, b, b, false, 2, order, false, true);
    }
    RariDuDeriDudaSettings settings;
    HighsHistory history;
    std::unique_ptr<RariDuDeriDuda> stage;
    Jobs jobs;
    WorkerGrid grid{1, jobs};
    uint8_t order = 0;
};

void BM_FftRoundTrip(benchmark::State& state) {
    PlanarRig r;
    r.fillPlanarNoise(r.source.data(), 8000.0f);
    runOnBlock(state, r, false, [](PlanarRig& rig, float* b) { rig.fftRoundTrip(b); });
    perSampleCounter(state);
    realtimeCounter(state);
}

// state.range(0): 0 absolute highs, 1 hole filler; range(1): grid thread.
void BM_Stage(benchmark::State& state) {
    Rig r(state.range(0) == 1);
    const bool threaded = state.range(1) == 1;
    r.run(r.refill(false), threaded);  // the shape, before timing
    runOnBlock(state, r, false, [&](Rig& rig, float* b) { rig.run(b, threaded); });
    perSampleCounter(state);
    realtimeCounter(state);
}

// The first block after a restart carries the whole collection.
void BM_ShapeCollectionBlock(benchmark::State& state) {
    Rig r(state.range(0) == 1);
    for (auto _ : state) {
        state.PauseTiming();
        r.settings.bandWidth = r.settings.bandWidth == 32 ? 33 : 32;  // restarts the shape
        float* b = r.refill(false);
        state.ResumeTiming();
        r.run(b, false);
        benchmark::DoNotOptimize(b[17]);
    }
    perSampleCounter(state);
}

BENCHMARK(BM_FftRoundTrip);
BENCHMARK(BM_Stage)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"hole", "grid"});
BENCHMARK(BM_ShapeCollectionBlock)->Arg(0)->Arg(1)->ArgName("hole")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
