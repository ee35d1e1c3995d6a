// The declipping and dequantizing steps and the noise remover at 48 kHz on the default block (2^12 frames,
// overlap 2048: 2048 new stereo samples a block) with the start settings, on a stereo sine clipped at 80 % of
// its peak and on clean noise, on the calling thread alone and with the second channel on a grid thread;
// beside a reference measured in the same run: one 4,096-point FFT round trip per channel.
//
//   restoration_bench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
//
// per_sample: time per block over its 2048 stereo samples; x_realtime: audio
// seconds processed per second of wall time.  The dequantizer runs on an
// 8-bit copy of the sines, the noise remover with a profile of the noise;
// BM_NoiseRemoverWhileComputing reports the slowest block (worst_us) while
// the background thread computes a profile of 2,047 frames, beside the hop
// (hop_us).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "bench/stage_rig.h"
#include "dsp/restoration/declip.h"
#include "dsp/restoration/declipper_wrapper.h"
#include "dsp/restoration/pnr.h"
#include "engine/framework/worker_grid.h"

namespace brevant {
namespace {

using namespace bench;

struct Jobs : GridJobs {
    Declip* declip = nullptr;
    Declip* dequantizer = nullptr;
    bool runGridJob(int code, int, int column) override {
        if (code == Declip::kDeclipJob)
            declip->processChannel(column);
        else if (code == Declip::kDequantizeJob)
            dequantizer->processChannel(column);
        else
            return false;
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
    DequantizerSettings dqSettings;
    std::unique_ptr<Declip> dequantizer = std::make_unique<Declip>(&dqSettings);
    std::unique_ptr<DeclipperWrapper> dqWrapper = std::make_unique<DeclipperWrapper>();
    AlignedArray<float> coarse{2 * kPlaneStride};
    Jobs jobs;
    WorkerGrid grid{1, jobs};

    Rig() {
        for (int c = 0; c < 8; ++c) columns[c] = columnContexts[c].context();
        jobs.declip = declip.get();
        jobs.dequantizer = dequantizer.get();
        dqSettings.inputBits = 8.0f;
        grid.startRow(0);
        fillPlanarNoise(noise.data(), 8000.0f);
        const float* W = windows.ramp();
        const double hz[2] = {441.0, 997.0};
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kLength; ++i) {
                const double v = 20000.0 * std::sin(2.0 * 3.14159265358979 * hz[c] * i / kRate);
                clipped[c * kPlaneStride + i] = static_cast<float>(std::clamp(v, -16000.0, 16000.0)) * W[i];
                coarse[c * kPlaneStride + i] = static_cast<float>(std::round(v / 256.0) * 256.0) * W[i];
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

// Argument: grid (0 one thread, 1 grid).
void BM_Dequantizer(benchmark::State& state) {
    Rig& r = rig();
    r.dqWrapper->useAuxiliaryThreads = state.range(0) != 0;
    for (auto _ : state) {
        float* b = r.refill(r.coarse);
        r.dqWrapper->process(r.ctx.context(), r.columns, &r.grid, 0, r.desc, r.scratch.data(), b,
                             *r.dequantizer, 2);
        benchmark::DoNotOptimize(b[17]);
        benchmark::ClobberMemory();
    }
    finish(state);
}
BENCHMARK(BM_Dequantizer)->ArgNames({"grid"})->Arg(0);
BENCHMARK(BM_Dequantizer)->ArgNames({"grid"})->Arg(1)->UseRealTime();

struct RemoverRig {
    PnrSettings settings;
    std::unique_ptr<Pnr> pnr = std::make_unique<Pnr>(&settings, false);
    RemoverRig() {
        // A flat profile at the noise's level, for the geometry of the rig.
        auto p = std::make_unique<PnrProfile>();
        p->blockSize = kLength;
        p->overlap = kOverlap;
        p->channelCount = 2;
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k <= kLength / 2; ++k) {
                p->minimumCurve[c][k] = 1.0e5f;
                p->averageCurve[c][k] = 2.0e5f;
                p->sigmaCurve[c][k] = 1.0e5f;
            }
        pnr->publishProfile(*p);
    }
};

void BM_NoiseRemover(benchmark::State& state) {
    Rig& r = rig();
    static RemoverRig n;
    for (auto _ : state) {
        float* b = r.refill(r.noise);
        n.pnr->process(r.ctx.context(), r.desc, r.scratch.data(), b, 2, false);
        benchmark::DoNotOptimize(b[17]);
        benchmark::ClobberMemory();
    }
    finish(state);
    state.counters["profile"] = n.settings.profileReady ? 1.0 : 0.0;
}
BENCHMARK(BM_NoiseRemover);

// Each iteration collects 2,047 frames (untimed), then times the blocks
// until the computed profile is switched in.
void BM_NoiseRemoverWhileComputing(benchmark::State& state) {
    Rig& r = rig();
    PnrSettings settings;
    auto pnr = std::make_unique<Pnr>(&settings, false);
    double worst = 0.0;
    int64_t blocks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        settings.collect = true;
        settings.restartRequest[0] = 1;
        while (settings.collect) {
            float* b = r.refill(r.noise);
            pnr->process(r.ctx.context(), r.desc, r.scratch.data(), b, 2, false);
            if (pnr->busy()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.ResumeTiming();
        do {
            float* b = r.refill(r.noise);
            const auto t0 = std::chrono::steady_clock::now();
            pnr->process(r.ctx.context(), r.desc, r.scratch.data(), b, 2, false);
            const auto t1 = std::chrono::steady_clock::now();
            worst = std::max(worst, std::chrono::duration<double, std::micro>(t1 - t0).count());
            ++blocks;
            benchmark::ClobberMemory();
        } while (pnr->busy());
    }
    state.counters["worst_us"] = worst;
    state.counters["hop_us"] = 1e6 * kHop / kRate;
    state.counters["blocks"] = static_cast<double>(blocks) / std::max<int64_t>(1, state.iterations());
}
BENCHMARK(BM_NoiseRemoverWhileComputing)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
