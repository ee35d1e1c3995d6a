// The plug-in's host parameter entries: a write while blocks run (queued:
// what the host's audio thread pays), a burst of 100 such writes, beside
// one store pass with its reports (what a write costs where no blocks run,
// and what the control thread pays after a block); a read; and the 4217
// names a host lists at every load.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "hosts/vst/abrevant.h"

namespace {

using namespace brevant;

intptr_t quietHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// An instance; with `running` one block has run, so writes hand their store over.
struct Plugin {
    explicit Plugin(bool running) : effect(vst_host::createEffectInstance(quietHost)) {
        if (effect == nullptr) return;
        e = effect->getAeffect();
        e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        e->dispatcher(e, vst::effSetBlockSize, 0, 64, nullptr, 0.0f);
        e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
        if (!running) return;
        block();
    }
    // One block (its start closes the group of queued writes).
    void block() {
        float* ins[2] = {l.data(), r.data()};
        float* outs[2] = {ol.data(), orr.data()};
        effect->processReplacing(ins, outs, 64);
    }
    // Every `n` timed writes: a block and the store the control thread would
    // run after it, outside the timing, so that the queue never fills.
    void drainEvery(benchmark::State& state, int n) {
        if (++writes < n) return;
        writes = 0;
        state.PauseTiming();
        block();
        effect->runPendingStore();
        state.ResumeTiming();
    }
    ~Plugin() {
        if (e != nullptr) e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
    }
    vst_host::ABrevant* effect;
    vst::AEffect* e = nullptr;
    std::vector<float> l = std::vector<float>(64), r = l, ol = l, orr = l;
    int writes = 0;
};

void BM_SetParameterWhileBlocksRun(benchmark::State& state) {
    Plugin p(true);
    if (p.e == nullptr) return state.SkipWithError("no instance");
    float x = 0.001f;
    for (auto _ : state) {
        p.e->setParameter(p.e, 3939, x);
        x = x < 0.009f ? x + 0.001f : 0.001f;
        p.drainEvery(state, 4096);
    }
}
BENCHMARK(BM_SetParameterWhileBlocksRun);

void BM_BurstOf100WhileBlocksRun(benchmark::State& state) {
    Plugin p(true);
    if (p.e == nullptr) return state.SkipWithError("no instance");
    float x = 0.25f;
    for (auto _ : state) {
        for (int32_t i = 0; i < 100; ++i) p.e->setParameter(p.e, 3000 + i, x);
        x = 1.0f - x;
        p.drainEvery(state, 40);
    }
}
BENCHMARK(BM_BurstOf100WhileBlocksRun);

// Without blocks the write runs its store pass, the reports and the latency.
void BM_SetParameterWithStorePass(benchmark::State& state) {
    Plugin p(false);
    if (p.e == nullptr) return state.SkipWithError("no instance");
    float x = 0.001f;
    for (auto _ : state) {
        p.e->setParameter(p.e, 3939, x);
        x = x < 0.009f ? x + 0.001f : 0.001f;
    }
}
BENCHMARK(BM_SetParameterWithStorePass)->Unit(benchmark::kMicrosecond);

void BM_GetParameter(benchmark::State& state) {
    Plugin p(true);
    if (p.e == nullptr) return state.SkipWithError("no instance");
    int32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.e->getParameter(p.e, i));
        i = i == 4216 ? 0 : i + 1;
    }
}
BENCHMARK(BM_GetParameter);

void BM_AllParameterNames(benchmark::State& state) {
    Plugin p(false);
    if (p.e == nullptr) return state.SkipWithError("no instance");
    char text[64];
    for (auto _ : state) {
        for (int32_t i = 0; i < vst_host::kHostParameters; ++i) {
            p.e->dispatcher(p.e, vst::effGetParamName, i, 0, text, 0.0f);
            p.e->dispatcher(p.e, vst::effGetParamLabel, i, 0, text, 0.0f);
        }
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_AllParameterNames)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
