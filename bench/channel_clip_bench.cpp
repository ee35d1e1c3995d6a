// The worker clip's block entry: stereo at 48 kHz on 4,096-frame blocks,
// beside the 4,096-point transform pair it is counted in.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/stage_rig.h"
#include "dsp/clip/clip.h"
#include "engine/framework/worker_grid.h"
#include "engine/settings/clip_settings.h"

namespace brevant::bench {
namespace {

// The clip's channels on a grid row of their own.
struct Row : ClipColumns, GridJobs {
    Row() : grid(1, *this) { grid.startRow(0); }
    ~Row() override { grid.stop(); }
    bool runGridJob(int code, int, int column) override {
        if (code == Clip::kWorkerJob)
            clip->processChannel(column);
        else if (code == Clip::kChainChannelJob)
            clip->processChainChannel(column);
        else
            return false;
        return true;
    }
    void dispatch(int code, int columns, bool multicore) override {
        grid.dispatch(0, code, columns, multicore, toggle);
    }
    bool crashed(int column) const override { return column > 0 && grid.cellCrashed(0, column); }
    Clip* clip = nullptr;
    uint8_t toggle = 0;
    WorkerGrid grid;
};

struct ClipRig : PlanarRig {
    ClipSettings settings;
    std::unique_ptr<Clip> clip;
    std::unique_ptr<OwnedStageContext> owned[Clip::kParts];
    StageContext contexts[Clip::kParts];
    AlignedArray<float> scratch{static_cast<size_t>(Clip::kParts) * kPlaneStride};

    explicit ClipRig(int strictness, int preLimiterBands = 0) {
        settings.clippingStrictness = strictness;
        // The pre-limiter (bands 0: off) as the presets that use it set it.
        settings.preLimiterEnabled = preLimiterBands != 0;
        settings.preLimiterBands = preLimiterBands;
        settings.preLimiterLevel = 0.82f;
        settings.preLimiterThreshold = 1.28f;
        settings.preLimiterSmothering = 1.0f;
        clip = std::make_unique<Clip>(&settings, Clip::kWorkerJob);
        for (int c = 0; c < Clip::kParts; ++c) {
            owned[c] = std::make_unique<OwnedStageContext>(false);
            contexts[c] = owned[c]->context();
        }
        // Noise 12 dB over full scale: every pass has work.
        fillPlanarNoise(source.data(), 4.0f * 32768.0f);
    }
    void run(ClipColumns* columns, bool finalClipperStep) {
        float* b = refill(true);
        clip->processMulticore1ch(contexts, columns, desc, scratch.data(), b, b, b, !finalClipperStep, 2,
                                  false, nullptr, finalClipperStep);
        benchmark::DoNotOptimize(b[17]);
        benchmark::ClobberMemory();
    }
};

BENCHMARK(BM_FftPair);

// The output pass's clip: arg 0 the strictness, arg 1 multicore on two
// cores, arg 2 the pre-limiter's bands (0: off; 12: the block's own
// transform, a pre-clip record of 2,049 bins a part), arg 3 the parts
// whose pre-clip record is read (0 none, as the chain without a display;
// 1 part 0, as with one; 2 every part).
void BM_ClipEnd(benchmark::State& state) {
    ClipRig r(static_cast<int>(state.range(0)), static_cast<int>(state.range(2)));
    if (state.range(3) < 2) r.clip->detachPreclipReaders();
    if (state.range(3) == 1) r.clip->parts[0].attachPreclipReader();
    const bool multicore = state.range(1) != 0;
    r.clip->multicore = multicore;
    Row row;
    row.clip = r.clip.get();
    for (auto _ : state) r.run(multicore ? &row : nullptr, false);
    realtimeCounter(state);
    perSampleCounter(state);
}
BENCHMARK(BM_ClipEnd)
    ->Args({6, 0, 0, 1})
    ->Args({6, 1, 0, 1})
    ->Args({0, 0, 0, 1})
    ->Args({20, 0, 0, 1})
    ->Args({6, 0, 12, 0})
    ->Args({6, 0, 12, 1})
    ->Args({6, 0, 12, 2})
    ->Args({0, 0, 12, 0})
    ->Args({0, 0, 12, 1})
    ->Args({0, 0, 12, 2})
    ->Args({0, 0, 7, 0})
    ->Args({0, 0, 7, 2})
    ->UseRealTime();

// The final clipper step's plain pass.
void BM_ClipFc(benchmark::State& state) {
    ClipRig r(6);
    r.clip->multicore = 0;
    for (auto _ : state) r.run(nullptr, true);
    realtimeCounter(state);
    perSampleCounter(state);
}
BENCHMARK(BM_ClipFc);

// The chain's frame limit of a block below its incoming copy (the noise
// 6 dB over it): arg 0 set, both channels on part 0 of the caller; set, each
// channel on its own part and grid column.
void BM_ChainClip(benchmark::State& state) {
    PlanarRig r;
    ClipSettings settings;
    auto clip = std::make_unique<Clip>(&settings, Clip::kChainJob);
    const bool columns = state.range(0) != 0;
    std::unique_ptr<OwnedStageContext> owned[Clip::kParts];
    StageContext contexts[Clip::kParts];
    for (int c = 0; c < Clip::kParts; ++c) {
        owned[c] = std::make_unique<OwnedStageContext>(false);
        contexts[c] = columns ? owned[c]->context() : r.ctx.context();
    }
    AlignedArray<float> scratch{static_cast<size_t>(Clip::kParts) * kPlaneStride};
    AlignedArray<float> reference{static_cast<size_t>(2) * kPlaneStride};
    r.fillPlanarNoise(r.source.data(), 2.0f * 16384.0f);
    r.fillPlanarNoise(reference.data(), 16384.0f);
    Row row;
    row.clip = clip.get();
    for (auto _ : state) {
        float* b = r.refill(true);
        clip->process(contexts, nullptr, r.desc, scratch.data(), b, reference.data(), false, 1.125f, 1.25f,
                      columns ? &row : nullptr);
        benchmark::DoNotOptimize(b[17]);
        benchmark::ClobberMemory();
    }
    realtimeCounter(state);
    perSampleCounter(state);
}
BENCHMARK(BM_ChainClip)->Arg(0)->Arg(1)->UseRealTime();

// The grid's hand-over alone: two columns of fixed arithmetic, column 1
// running `skew` percent longer than column 0 (the caller's), then arg 2
// iterations on the caller alone (the cells fall asleep).  Beside it column
// 1 and the caller's work run on their own: the difference is the
// hand-over's cost.
struct FixedJobs : GridJobs {
    bool runGridJob(int, int, int column) override {
        const int64_t n = column == 0 ? iterations : iterations + iterations * skew / 100;
        double x = 1.0 + column;
        benchmark::DoNotOptimize(x);
        for (int64_t i = 0; i < n; ++i) x = x * 0.9999999 + 1e-7;
        sink[column] = x;
        return true;
    }
    int64_t iterations = 0;
    int64_t skew = 0;
    double sink[kGridColumns] = {};
};

void BM_GridHandOver(benchmark::State& state) {
    FixedJobs jobs;
    jobs.iterations = state.range(0);
    jobs.skew = state.range(1);
    WorkerGrid grid(1, jobs);
    grid.startRow(0);
    grid.setStealing(true);
    uint8_t toggle = 0;
    FixedJobs between;
    between.iterations = state.range(2);
    for (auto _ : state) {
        grid.dispatch(0, 1, 2, true, toggle);
        between.runGridJob(1, 0, 0);
        benchmark::DoNotOptimize(between.sink[0]);
    }
    grid.stop();
    benchmark::DoNotOptimize(jobs.sink[1]);
}
BENCHMARK(BM_GridHandOver)
    ->Args({20000, 0, 0})
    ->Args({20000, 100, 0})
    ->Args({200000, 0, 0})
    ->Args({200000, 100, 0})
    ->Args({200000, 0, 200000})
    ->Args({200000, 0, 1500000})
    ->UseRealTime();

void BM_GridColumnAlone(benchmark::State& state) {
    FixedJobs jobs;
    jobs.iterations = state.range(0);
    jobs.skew = state.range(1);
    FixedJobs between;
    between.iterations = state.range(2);
    for (auto _ : state) {
        jobs.runGridJob(1, 0, 1);
        benchmark::DoNotOptimize(jobs.sink[1]);
        between.runGridJob(1, 0, 0);
        benchmark::DoNotOptimize(between.sink[0]);
    }
    benchmark::DoNotOptimize(jobs.sink[1]);
}
BENCHMARK(BM_GridColumnAlone)
    ->Args({20000, 0, 0})
    ->Args({20000, 100, 0})
    ->Args({200000, 0, 0})
    ->Args({200000, 100, 0})
    ->Args({200000, 0, 200000})
    ->Args({200000, 0, 1500000})
    ->UseRealTime();

}  // namespace
}  // namespace brevant::bench

BENCHMARK_MAIN();
