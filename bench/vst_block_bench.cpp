// The plug-in shell's cost per host block: processReplacing of an instance
// (interleave, the block driver, the level and de-interleave) beside the
// block driver Modify_samples alone on an engine of its own, called in turn
// in the same loop, for host blocks of 32 to 4096 frames at 44.1 and 48 kHz.
// Counters: mean and worst thread CPU time per call of each, in
// microseconds, and the shell's share over the driver's in percent.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/app_instance.h"
#include "bench/bench_support.h"
#include "core/host/host_interface.h"
#include "core/host/host_settings_source.h"
#include "hosts/vst/abrevant.h"

namespace {

using namespace brevant;
using namespace brevant::bench;

intptr_t quietHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

void BM_ProcessReplacing(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    vst_host::ABrevant* effect = vst_host::createEffectInstance(quietHost);
    if (effect == nullptr) {
        state.SkipWithError("no instance");
        return;
    }
    vst::AEffect* e = effect->getAeffect();
    e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    e->dispatcher(e, vst::effSetBlockSize, 0, block, nullptr, 0.0f);
    e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);

    // The reference: the driver alone, on an engine started the same way.
    AppInstance app;
    if (!app.start_instance(HostWindow{})) {
        state.SkipWithError("no engine");
        e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
        return;
    }
    // With the same hooks: a block wakes their control thread as the plug-in's does.
    auto driver = std::make_unique<HostInterface>(*app.core(), app.serverHooks());
    HostSettings settings;
    gatherHostSettings(*app.core(), settings);
    driver->publishSettings(settings);

    std::vector<float> l(static_cast<size_t>(block)), r(l.size()), ol(l.size()), orr(l.size());
    std::vector<float> in(2 * l.size()), out(in.size());
    for (int k = 0; k < block; ++k) {
        l[static_cast<size_t>(k)] = static_cast<float>(0.25 * std::sin(2 * M_PI * 997.0 * k / rate));
        r[static_cast<size_t>(k)] = -l[static_cast<size_t>(k)];
        in[2 * static_cast<size_t>(k)] = l[static_cast<size_t>(k)] * 32768.0f;
        in[2 * static_cast<size_t>(k) + 1] = r[static_cast<size_t>(k)] * 32768.0f;
    }
    float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {ol.data(), orr.data()};
    // A second of audio per iteration, after a second to fill the pipelines.
    const int calls = std::max(1, rate / block);
    for (int i = 0; i < calls; ++i) {
        e->processReplacing(e, ins, outs, block);
        driver->Modify_samples(in.data(), out.data(), block, 32, 2, rate);
    }
    double shell = 0.0, alone = 0.0, shellWorst = 0.0, aloneWorst = 0.0;
    int64_t n = 0;
    for (auto _ : state) {
        for (int i = 0; i < calls; ++i) {
            const double t0 = thread_cpu_seconds();
            e->processReplacing(e, ins, outs, block);
            const double t1 = thread_cpu_seconds();
            driver->Modify_samples(in.data(), out.data(), block, 32, 2, rate);
            const double t2 = thread_cpu_seconds();
            shell += t1 - t0;
            alone += t2 - t1;
            shellWorst = std::max(shellWorst, t1 - t0);
            aloneWorst = std::max(aloneWorst, t2 - t1);
        }
        n += calls;
        benchmark::DoNotOptimize(ol.data());
        benchmark::DoNotOptimize(out.data());
    }
    const double calls_ = static_cast<double>(std::max<int64_t>(n, 1));
    state.counters["plugin_mean_us"] = 1e6 * shell / calls_;
    state.counters["plugin_worst_us"] = 1e6 * shellWorst;
    state.counters["driver_mean_us"] = 1e6 * alone / calls_;
    state.counters["driver_worst_us"] = 1e6 * aloneWorst;
    state.counters["overhead_pct"] = alone > 0.0 ? 100.0 * (shell - alone) / alone : 0.0;
    driver.reset();
    app.shutdown();
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
}
BENCHMARK(BM_ProcessReplacing)
    ->ArgsProduct({{44100, 48000}, {32, 64, 128, 256, 512, 1024, 2048, 4096}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
