// Multiband3 at 48 kHz on the default block (2^12 frames, overlap 2048, so
// a block brings 2048 new stereo frames), beside an FFT round trip of both
// channels at the block's order measured in the same run.
//
//   multiband3_bench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
//
// Counter per_frame: time per block over its 2048 new stereo frames;
// realtime: how many times faster than real time (48,000 frames a second).
// BM_Multiband3WebChain runs the stage with the web chain's settings at
// 44.1 kHz; after the table its median (or best run) is set beside its budget (half of
// what 30x real time leaves the whole web chain) and the reference.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "bench/settings_text.h"
#include "core/processor_core.h"
#include "dsp/multiband/multiband3.h"
#include "engine/framework/worker_grid.h"
#include "engine/stage/block_geometry.h"
#include "engine/stage/sample_pool.h"
#include "engine/stage/stage_context.h"
#include "hosts/console/console_settings.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

using bench::Edit;
using bench::edited;
using bench::readText;
using bench::writeText;

constexpr int kExponent = 12, kLength = 1 << kExponent, kOverlap = 2048, kHop = kLength - kOverlap;
constexpr float kRate = 48000.0f;

struct Rig {
    SampleSetPool* pool = SampleSetPool::create();
    BlockWindows windows{true, 1, false};
    BlockDesc desc{&windows, pool};
    std::unique_ptr<OwnedStageContext> owned[8];
    StageContext set[8];
    AlignedArray<float> source{2 * kPlaneStride}, block{2 * kPlaneStride};
    Rig() {
        init_fft();
#if defined(__SSE__)
        _mm_setcsr(_mm_getcsr() | 0x8040);  // flush-to-zero and denormals-are-zero, as the audio threads
#endif
        desc.set(kExponent, kLength, kOverlap, 2.0f * kOverlap / kLength, kRate, false);
        for (int c = 0; c < 8; ++c) {
            owned[c] = std::make_unique<OwnedStageContext>();
            set[c] = owned[c]->context();
        }
        std::mt19937 rng(20240611u);
        std::uniform_real_distribution<float> dist(-12000.0f, 12000.0f);
        const float* W = windows.ramp();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kLength; ++i) source[c * kPlaneStride + i] = dist(rng) * W[i];
    }
    ~Rig() {
        SampleSetPool::destroy(pool);
    }
    float* refill() {
        std::memcpy(block.data(), source.data(), sizeof(float) * 2 * kPlaneStride);
        reset_ss(pool);
        return block.data();
    }
};

Rig& rig() {
    static Rig r;
    return r;
}

template <class F>
void run(benchmark::State& state, F&& f) {
    Rig& r = rig();
    for (auto _ : state) {
        float* b = r.refill();
        f(r, b);
        benchmark::DoNotOptimize(b[17]);
        benchmark::ClobberMemory();
    }
    state.counters["per_frame"] = benchmark::Counter(
        double(kHop), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["realtime"] =
        benchmark::Counter(double(kHop) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ReferenceFftRoundTrip(benchmark::State& state) {
    run(state, [](Rig& r, float* b) {
        for (int c = 0; c < 2; ++c) {
            fft_forward_inplace(kExponent, b + c * kPlaneStride, r.set[0].fftWork);
            fft_inverse_inplace(kExponent, b + c * kPlaneStride, r.set[0].fftWork);
        }
    });
}
BENCHMARK(BM_ReferenceFftRoundTrip);

struct Jobs : GridJobs {
    Multiband3* stage = nullptr;
    bool runGridJob(int code, int, int column) override {
        if (code == stage->jobBase + Multiband3::kSplitJob)
            stage->processChannel(column);
        else if (code == stage->jobBase + Multiband3::kGainJob)
            stage->runBandCompressors(column);
        else
            return false;
        return true;
    }
};

// Arg 0: 0 = the first multiband block's defaults (five bands, mode 2),
// 1 = nine bands in mode 1, 2 = the enhancer block (ND).  Arg 1: grid on.
void BM_Multiband3(benchmark::State& state) {
    const int kind = int(state.range(0));
    const bool grid = state.range(1) != 0;
    auto s = std::make_unique<Multiband3Settings>();
    if (kind == 2)
        s->init(1, 1, 1, 0);
    else
        s->init(0, 1, 3, 0);
    if (kind == 1) {
        s->bandCount = 9;
        s->mode = 1;
        const float centres[9] = {40, 90, 200, 450, 1000, 2200, 4800, 9000, 15000};
        for (int b = 0; b < 9; ++b) s->centreHz[b] = centres[b];
    }
    auto m = std::make_unique<Multiband3>(kind == 2, s.get(), kind == 2 ? 20 : 30);
    Jobs jobs;
    jobs.stage = m.get();
    WorkerGrid workers(1, jobs);
    if (grid) workers.startRow(0);
    uint8_t toggle = 0;
    run(state, [&](Rig& r, float* b) {
        m->process(r.set, grid ? &workers : nullptr, 0, grid, toggle, r.desc, b, 2, nullptr, nullptr);
    });
    workers.stop();
    const char* names[3] = {"five bands, mode 2", "nine bands, mode 1", "enhancer"};
    state.SetLabel(std::string(names[kind]) + (grid ? ", grid" : ", one thread"));
}
BENCHMARK(BM_Multiband3)->Args({0, 0})->Args({1, 0})->Args({2, 0})->Args({0, 1})->UseRealTime();

// ---- multiband compressor 3 as the web chain runs it ------------------------

// The engine's settings as the console program reads the web chain's file
// (the defaults with extra loudness, multiband compressor 3 and the AGC, FM
// off): the multiband compressor 3 block of the core's record.
struct WebChainSettings {
    CorePtr core = ProcessorCore::create(CoreOptions{});
    std::unique_ptr<console::ConsoleSettings> settings = std::make_unique<console::ConsoleSettings>(*core);
    WebChainSettings() {
        const std::string dir = "/tmp/multiband3_bench_" + std::to_string(::getpid());
        (void)std::system(("mkdir -p " + dir).c_str());
        writeText(dir + "/seed.bvp", "[Common]\r\n");
        (void)settings->loadSettingsFile(dir + "/seed.bvp");
        settings->list().loadFromEngine(settings->engine());
        (void)settings->saveSettingsFile(dir + "/reset.bvp", true);
        const std::vector<Edit> edits = {
            {"[FM Transmitter]", "Enabled=", "0"},          {"[BS412]", "Use composite clipping=", "0"},
            {"[Common]", "Extra loudness - Enabled=", "1"}, {"[Multiband Compressor 3]", "Enabled=", "1"},
            {"[Pre Compressor]", "Enabled=", "1"},          {"[Brevant Configuration]", "CPU threads=", "1"}};
        writeText(dir + "/run.bvp", edited(readText(dir + "/reset.bvp"), edits));
        (void)settings->loadSettingsFile(dir + "/run.bvp");
        (void)std::system(("rm -rf " + dir).c_str());
    }
    ~WebChainSettings() { core->frameworkB().stop(); }
    const Multiband3Settings& block() const { return core->settings.multiband3; }
};

// The web chain's block: 2^12 frames at 44.1 kHz, overlap 2048, stereo, one
// worker (the grid given, multicore off).  Counters per 2048 new frames;
// realtime against 44,100 frames a second.  Arg 1 runs the band compressors
// band after band (the reference path the tests compare with); arg 2 hands
// the channels to the grid's columns (multicore on, as the chain's default:
// give it two cores).
void BM_Multiband3WebChain(benchmark::State& state) {
    static WebChainSettings web;
    Rig& r = rig();
    BlockDesc desc{&r.windows, r.pool};
    desc.set(kExponent, kLength, kOverlap, 2.0f * kOverlap / kLength, 44100.0f, false);
    auto m = std::make_unique<Multiband3>(false, &web.block(), 30);
    const int kind = int(state.range(0));
    m->referencePath = kind == 1 ? 1 : 0;
    Jobs jobs;
    jobs.stage = m.get();
    WorkerGrid workers(1, jobs);
    if (kind == 2) workers.startRow(0);
    uint8_t toggle = 0;
    for (auto _ : state) {
        float* b = r.refill();
        m->process(r.set, &workers, 0, kind == 2, toggle, desc, b, 2, nullptr, nullptr);
        benchmark::DoNotOptimize(b[17]);
        benchmark::ClobberMemory();
    }
    workers.stop();
    state.counters["per_frame"] = benchmark::Counter(
        double(kHop), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["realtime"] =
        benchmark::Counter(double(kHop) / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
    const char* how[3] = {"", ", band after band", ", grid columns"};
    state.SetLabel(std::string("web chain: five bands, mode 1, coupling, flatness") + how[kind]);
}
BENCHMARK(BM_Multiband3WebChain)->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

// The web chain's band compressors alone after one block's detection: their
// limiter envelopes and gain kernels side by side, the first arg 0 of the
// ten (channel 0's five bands, then channel 1's: 5 is a grid column's
// share, 10 one thread's).  Counters per 2048 new frames of the block.
void BM_Multiband3WebChainKernels(benchmark::State& state) {
    static WebChainSettings web;
    Rig& r = rig();
    BlockDesc desc{&r.windows, r.pool};
    desc.set(kExponent, kLength, kOverlap, 2.0f * kOverlap / kLength, 44100.0f, false);
    auto m = std::make_unique<Multiband3>(false, &web.block(), 30);
    Jobs jobs;
    jobs.stage = m.get();
    WorkerGrid workers(1, jobs);
    uint8_t toggle = 0;
    float* b = r.refill();
    m->process(r.set, &workers, 0, false, toggle, desc, b, 2, nullptr, nullptr);
    const int wanted = int(state.range(0));
    const int n = m->bandCountInUse();
    Compressor* comps[Multiband3::kBands * 2];
    int ch[Multiband3::kBands * 2];
    bool exportGains[Multiband3::kBands * 2], deferred[Multiband3::kBands * 2];
    int k = 0;
    for (int band = 0; band < n; ++band) {
        Compressor& comp = *m->compressor(band);
        comp.detectPeaks(r.set[0], desc, m->bandArea(band, 0), 2);
        comp.attachTransformSet(r.set);
        for (int c = 0; c < 2; ++c) comp.detectChannel(c);
        comp.linkChannelLevels();
    }
    for (int c = 0; c < 2; ++c)
        for (int band = 0; band < n && k < wanted; ++band) {
            comps[k] = m->compressor(band);
            ch[k] = c;
            exportGains[k++] = true;
        }
    for (auto _ : state) {
        Compressor::limiterEnvelopesOf(comps, ch, k);
        Compressor::computeBandGainsSideBySide(comps, ch, k, exportGains, true, deferred);
        benchmark::ClobberMemory();
    }
    for (int band = 0; band < n; ++band) m->compressor(band)->releaseLevelBuffers();
    workers.stop();
    state.counters["per_frame"] = benchmark::Counter(
        double(kHop), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(std::to_string(k) + " band compressors");
}
BENCHMARK(BM_Multiband3WebChainKernels)->Arg(4)->Arg(5)->Arg(8)->Arg(10)->UseRealTime();

// The web chain's whole budget at 30x real time is 1e9 / (30 x 44,100) =
// 756 ns per stereo frame; multiband compressor 3 may take half of it.
constexpr double kWebChainBudgetNs = 1e9 / (30.0 * 44100.0);
constexpr double kMultiband3BudgetNs = 0.5 * kWebChainBudgetNs;

// Keeps the ns per frame of every run for the summary.
class Summary : public benchmark::ConsoleReporter {
public:
    Summary() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // The median of repetitions where they are reported, else the best run.
        for (const Run& r : runs) {
            const auto it = r.counters.find("per_frame");
            if (it == r.counters.end()) continue;
            const double ns = 1e9 * double(it->second);
            const std::string key = r.run_name.function_name + "/" + r.run_name.args;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                medians[key] = ns;
                figures[key] = ns;
            } else if (r.run_type == Run::RT_Iteration && medians.count(key) == 0) {
                auto& best = figures[key];
                best = best > 0.0 ? std::min(best, ns) : ns;
            }
        }
    }
    std::map<std::string, double> figures, medians;
};

}  // namespace
}  // namespace brevant

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    brevant::Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    const auto& f = summary.figures;
    if (f.count("BM_Multiband3WebChain/0") != 0) {
        const double web = f.at("BM_Multiband3WebChain/0");
        std::printf(
            "\nweb chain's multiband compressor 3: %.1f ns per stereo frame, %.1fx real time; "
            "budget %.1f ns (half of the %.1f ns of 30x real time for the whole chain): %s\n",
            web, 1e9 / 44100.0 / web, brevant::kMultiband3BudgetNs, brevant::kWebChainBudgetNs,
            web <= brevant::kMultiband3BudgetNs ? "met" : "missed");
        if (f.count("BM_ReferenceFftRoundTrip/") != 0)
            std::printf(
                "reference (an FFT round trip of both channels per block): %.1f ns per stereo frame; "
                "the stage takes %.1f of them\n",
                f.at("BM_ReferenceFftRoundTrip/"), web / f.at("BM_ReferenceFftRoundTrip/"));
        if (f.count("BM_Multiband3WebChain/1") != 0)
            std::printf("band after band: %.1f ns per stereo frame (%.2fx the time)\n",
                        f.at("BM_Multiband3WebChain/1"), f.at("BM_Multiband3WebChain/1") / web);
        if (f.count("BM_Multiband3WebChain/2") != 0)
            std::printf("on the grid's columns: %.1f ns per stereo frame (%.2fx the time)\n",
                        f.at("BM_Multiband3WebChain/2"), f.at("BM_Multiband3WebChain/2") / web);
    }
    benchmark::Shutdown();
    return 0;
}
