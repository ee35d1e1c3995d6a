// The processing chain on framework B at 48 kHz stereo, beside the
// framework with an identity chain in the same run: process CPU time (all
// threads) in ns per stereo sample, with every step off and with the path
// stages on, for 1 and 7 workers.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <functional>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "core/chain/processing_chain.h"
#include "core/chain/stage_settings_snapshots.h"
#include "engine/framework/framework.h"
#include "engine/settings/stage_settings.h"
#include "platform/fft/fft.h"
#include "tests/engine/framework/framework_test_support.h"

namespace {

using namespace brevant;
using namespace brevant::bench;

constexpr float kRate = 48000.0f;
constexpr int kFrames = 48000;  // one second of audio per iteration

// `tagFor` gives the settings tag of the blocks (none: -1).
void run(benchmark::State& state, ChainRunner& chain,
         const std::function<int32_t(const Framework&)>& tagFor = {}) {
    const int workers = static_cast<int>(state.range(0));
    testing::PlainFilters filters;
    Framework fw(FrameworkConfig::instanceB(), &filters, &chain);
    fw.setWorkerCount(workers);
    if (tagFor) fw.setSettingsTag(tagFor(fw));
    const BlockParams p = computeBlockParams(12, 1.0, kRate, 0.0f, true, 2);
    (void)fw.prepareGeometry(p);
    fw.setBlockParams(p);
    std::vector<float> buf = testing::sines(kFrames, 2, kRate, 0.4f * kRate, 7);
    for (int t = 0; t < kFrames; ++t) fw.processFrame(buf.data() + 2 * t);  // fill the pipeline
    double cpu = 0.0;
    for (auto _ : state) {
        const double c0 = process_cpu_seconds();
        for (int t = 0; t < kFrames; ++t) fw.processFrame(buf.data() + 2 * t);
        cpu += process_cpu_seconds() - c0;
    }
    state.counters["cpu_ns_per_stereo_sample"] =
        1e9 * cpu / (static_cast<double>(state.iterations()) * kFrames);
    fw.stop();
}

void BM_FrameworkIdentity(benchmark::State& state) {
    init_fft();
    testing::PassChain chain;
    run(state, chain);
}
BENCHMARK(BM_FrameworkIdentity)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

void chainBench(benchmark::State& state, bool pathStages) {
    init_fft();
    auto settings = std::make_unique<StageSettings>();
    settings->equalizer.init();
    settings->phaseEqualizer.init();
    ChainSettings cs;
    if (pathStages) {
        cs.highpassIirOn = cs.phaseRotatorEarlyOn = cs.stereoDelayOn = cs.channelDelayOn = 1;
        cs.phaseEqualizerOn = cs.equalizerOn = cs.bandpassOn = 1;
    }
    auto snaps = std::make_unique<StageSettingsSnapshots>();
    ProcessingChain chain(ChainEnvironment{nullptr, settings.get(), nullptr, snaps.get()});
    run(state, chain, [&](const Framework& fw) {
        const int slot = snaps->beginWrite();
        snaps->slot(slot).copyValues(*settings);
        snaps->publish(slot);
        (void)snaps->adoptNewest();
        return snaps->refresh(cs, 1, [&fw](int32_t t) { return fw.blocksHolding(t); });
    });
    (void)chain.stop_threads();
}

void BM_ChainAllOff(benchmark::State& state) {
    chainBench(state, false);
}
BENCHMARK(BM_ChainAllOff)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChainPathStages(benchmark::State& state) {
    chainBench(state, true);
}
BENCHMARK(BM_ChainPathStages)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
