// The plug-in shell's own cost per host block, for host blocks of 32 to 4096
// frames at 44.1 and 48 kHz.  One instance: its processReplacing (flush-to-
// zero scope, the write queue's group and the block driver's stereo entry,
// which reads the host's channels and writes its outputs at the level
// itself) and, on the same instance's block interface, the block driver
// Modify_samples alone, in place on an interleaved block (its cheapest
// call), the two calls alternating in a fixed random order.  The link wraps
// both driver entries (--wrap), so that inside processReplacing the
// driver's part of each call is timed too: the shell's own time outside
// the driver is the call's minus the driver's within the same call, which
// the driver's large spread from call to call (the hand-off of each hop,
// the settings apply) does not reach.  The driver alone is split the same
// way: what its split leaves outside the driver (the wrapper, and the
// readings, which cost more after the driver's work than back to back, the
// more the longer the block) is the split's own residue, which the shell's
// time holds too.  What the stereo entry costs beyond the interleaved call
// (its reads of the channels, its level) lies inside the driver's part:
// only the difference of the two means holds it.  Around each call the
// bench does what a host does, untimed: it takes the previous output and
// writes the next input.
//
// Counters, per host block, in microseconds of the calling thread's CPU
// time (each clock reading's own cost taken off):
//   plugin_mean_us, plugin_worst_us  processReplacing.
//   driver_mean_us, driver_worst_us  Modify_samples alone.
//   shell_us  processReplacing minus its own driver call, and shell_pct that
//       over driver_mean_us: the shell's overhead outside the driver.  The
//       shell's work runs only on the host's audio thread, and that
//       thread's time is what a host's block deadline counts; the workers
//       run the same chain either way and would only dilute the share, so
//       the 2 % bound is against this one.
//   split_residual_us  the driver alone minus its own split-off call;
//       shell_net_us shell_us less that, shell_net_pct that over
//       driver_mean_us.
//   shell_diff_us  plugin_mean_us minus driver_mean_us (the whole shell,
//       the stereo entry's reads and level included, within the driver's
//       spread), shell_diff_pct that over driver_mean_us.
//   plugin_proc_us, driver_proc_us  the process's CPU time per block (every
//       thread: the chain's workers and the collect thread too), over runs of
//       a second of audio of one kind at a time, without the inner timing
//       (the process clock counts other threads up to their last tick, which
//       cancels over a run); shell_proc_pct the shell's time over the
//       driver's process time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "core/host/host_interface.h"
#include "hosts/vst/abrevant.h"

namespace {
// The driver's time inside processReplacing, while `timing` is set.
bool timing = false;
double driverInside = 0.0;
}  // namespace

extern "C" {
void __real__ZN7brevant13HostInterface14Modify_samplesEPKfPfiiiiS2_S2_(brevant::HostInterface*, const float*,
                                                                       float*, int, int, int, int,
                                                                       const float*, const float*);
void __wrap__ZN7brevant13HostInterface14Modify_samplesEPKfPfiiiiS2_S2_(brevant::HostInterface* self,
                                                                       const float* input, float* output,
                                                                       int frames, int bits, int channels,
                                                                       int sampleRate, const float* multiplex,
                                                                       const float* sca) {
    if (!timing) {
        __real__ZN7brevant13HostInterface14Modify_samplesEPKfPfiiiiS2_S2_(
            self, input, output, frames, bits, channels, sampleRate, multiplex, sca);
        return;
    }
    const double t0 = brevant::bench::thread_cpu_seconds();
    __real__ZN7brevant13HostInterface14Modify_samplesEPKfPfiiiiS2_S2_(self, input, output, frames, bits,
                                                                      channels, sampleRate, multiplex, sca);
    driverInside += brevant::bench::thread_cpu_seconds() - t0;
}

void __real__ZN7brevant13HostInterface13processStereoEPKfS2_PfS3_iiff(brevant::HostInterface*, const float*,
                                                                      const float*, float*, float*, int, int,
                                                                      float, float);
void __wrap__ZN7brevant13HostInterface13processStereoEPKfS2_PfS3_iiff(brevant::HostInterface* self,
                                                                      const float* left, const float* right,
                                                                      float* outLeft, float* outRight,
                                                                      int frames, int sampleRate,
                                                                      float inputScale, float outputScale) {
    if (!timing) {
        __real__ZN7brevant13HostInterface13processStereoEPKfS2_PfS3_iiff(
            self, left, right, outLeft, outRight, frames, sampleRate, inputScale, outputScale);
        return;
    }
    const double t0 = brevant::bench::thread_cpu_seconds();
    __real__ZN7brevant13HostInterface13processStereoEPKfS2_PfS3_iiff(
        self, left, right, outLeft, outRight, frames, sampleRate, inputScale, outputScale);
    driverInside += brevant::bench::thread_cpu_seconds() - t0;
}
}

namespace {

using namespace brevant;
using namespace brevant::bench;

intptr_t quietHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// What one reading of the thread clock adds to an interval it ends: the
// median of back-to-back readings.
double threadClockCost() {
    std::vector<double> d(1001);
    for (double& v : d) {
        const double t0 = thread_cpu_seconds();
        v = thread_cpu_seconds() - t0;
    }
    std::nth_element(d.begin(), d.begin() + 500, d.end());
    return d[500];
}

struct Tally {
    double sum = 0.0, worst = 0.0, process = 0.0, own = 0.0;
};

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
    HostInterface* driver = effect->hostInterface();

    // The signal, the host's channels and the driver's interleaved block.
    std::vector<float> sl(static_cast<size_t>(block)), sr(sl.size()), in(2 * sl.size());
    for (size_t k = 0; k < sl.size(); ++k) {
        sl[k] = static_cast<float>(0.25 * std::sin(2 * M_PI * 997.0 * static_cast<double>(k) / rate));
        sr[k] = -sl[k];
        // The block as the shell hands it on.
        in[2 * k] = sl[k] * 32768.0f;
        in[2 * k + 1] = sr[k] * 32768.0f;
    }
    std::vector<float> l(sl.size()), r(sl.size()), ol(sl.size()), orr(sl.size()), engine(in.size());
    float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {ol.data(), orr.data()};
    auto plugin = [&] { e->processReplacing(e, ins, outs, block); };
    auto alone = [&] { driver->Modify_samples(engine.data(), engine.data(), block, 32, 2, rate); };
    // What a host does around each block, untimed: it takes the previous
    // output and writes the next input, so that either call finds its
    // buffers as a host leaves them (the same amount read and written).
    float taken = 0.0f;
    auto hostPlugin = [&] {
        taken += std::accumulate(ol.begin(), ol.end(), 0.0f) + std::accumulate(orr.begin(), orr.end(), 0.0f);
        std::copy(sl.begin(), sl.end(), l.begin());
        std::copy(sr.begin(), sr.end(), r.begin());
    };
    auto hostDriver = [&] {
        taken += std::accumulate(engine.begin(), engine.end(), 0.0f);
        std::copy(in.begin(), in.end(), engine.begin());
    };

    // A second of audio per run (at least 32 blocks), after a second of
    // each to fill the pipelines.
    const int calls = std::max(32, rate / block);
    for (int i = 0; i < calls; ++i) {
        hostPlugin();
        plugin();
        hostDriver();
        alone();
    }
    const double clockCost = threadClockCost();
    // A reading brackets what the call did, its clock's own cost and two
    // more readings (one of them inside the driver's split-off call).
    auto timed = [&](auto& host, auto& call, Tally& t) {
        host();
        driverInside = 0.0;
        timing = true;
        const double t0 = thread_cpu_seconds();
        call();
        const double d = thread_cpu_seconds() - t0 - 3 * clockCost;
        timing = false;
        t.sum += d;
        t.worst = std::max(t.worst, d);
        t.own += d - (driverInside - clockCost);
    };
    auto run = [&](auto& host, auto& call, Tally& t) {
        const double p0 = process_cpu_seconds();
        for (int i = 0; i < calls; ++i) {
            host();
            call();
        }
        t.process += process_cpu_seconds() - p0;
    };
    // A fixed random order: the engine's own periodic work (the hand-off of
    // each hop, the settings apply) falls on either call alike.
    std::minstd_rand order(1);
    Tally shell, bare;
    int64_t rounds = 0;
    for (auto _ : state) {
        for (int i = 0; i < calls; ++i) {
            const bool pluginFirst = (order() & 1) == 0;
            if (pluginFirst) timed(hostPlugin, plugin, shell);
            timed(hostDriver, alone, bare);
            if (!pluginFirst) timed(hostPlugin, plugin, shell);
        }
        if ((rounds & 1) == 0) {
            run(hostPlugin, plugin, shell);
            run(hostDriver, alone, bare);
        } else {
            run(hostDriver, alone, bare);
            run(hostPlugin, plugin, shell);
        }
        ++rounds;
        benchmark::DoNotOptimize(taken);
    }
    const double n = static_cast<double>(std::max<int64_t>(rounds * calls, 1));
    const double plugin_us = 1e6 * shell.sum / n, driver_us = 1e6 * bare.sum / n;
    const double plugin_proc_us = 1e6 * shell.process / n, driver_proc_us = 1e6 * bare.process / n;
    state.counters["plugin_mean_us"] = plugin_us;
    state.counters["plugin_worst_us"] = 1e6 * shell.worst;
    state.counters["driver_mean_us"] = driver_us;
    state.counters["driver_worst_us"] = 1e6 * bare.worst;
    const double own_us = 1e6 * shell.own / n;
    state.counters["shell_us"] = own_us;
    state.counters["shell_pct"] = driver_us > 0.0 ? 100.0 * own_us / driver_us : 0.0;
    const double residual_us = 1e6 * bare.own / n;
    state.counters["split_residual_us"] = residual_us;
    state.counters["shell_net_us"] = own_us - residual_us;
    state.counters["shell_net_pct"] = driver_us > 0.0 ? 100.0 * (own_us - residual_us) / driver_us : 0.0;
    state.counters["shell_diff_us"] = plugin_us - driver_us;
    state.counters["shell_diff_pct"] = driver_us > 0.0 ? 100.0 * (plugin_us - driver_us) / driver_us : 0.0;
    state.counters["plugin_proc_us"] = plugin_proc_us;
    state.counters["driver_proc_us"] = driver_proc_us;
    state.counters["shell_proc_pct"] = driver_proc_us > 0.0 ? 100.0 * own_us / driver_proc_us : 0.0;
    e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
}
BENCHMARK(BM_ProcessReplacing)
    ->ArgsProduct({{44100, 48000}, {32, 64, 128, 256, 512, 1024, 2048, 4096}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
