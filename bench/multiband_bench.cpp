// The band stages at 48 kHz on the default block (2^12 frames, overlap 2048,
// so a block brings 2048 new stereo frames), beside an FFT round trip of
// both channels at the block's order measured in the same run.
//
//   multiband_bench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
//
// Every benchmark refills the stereo block from the same noise before the
// stage runs (the stages work in place).  Counter per_frame: time per block
// over its 2048 new stereo frames; realtime: how many times faster than
// real time on one core (48,000 frames a second).
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/stage_rig.h"
#include "dsp/multiband/multiband2.h"
#include "dsp/path/bass_boost.h"
#include "dsp/path/stereo_boost.h"

namespace brevant {
namespace {

using namespace bench;

struct Rig : PlanarRig {
    Rig() { fillPlanarNoise(source.data(), 12000.0f); }
};

Rig& rig() {
    static Rig r;
    return r;
}

template <class F>
void run(benchmark::State& state, F&& f) {
    runOnBlock(state, rig(), false, f);
    perSampleCounter(state, "per_frame");
    realtimeCounter(state);
}

void BM_ReferenceFftRoundTrip(benchmark::State& state) {
    run(state, [](Rig& r, float* b) { r.fftRoundTrip(b); });
}
BENCHMARK(BM_ReferenceFftRoundTrip);

// The ten-band compressor at its factory record: clipper on, flat response
// (every band re-synthesised), smoothing on.
void BM_Multiband10(benchmark::State& state) {
    auto s = std::make_unique<Multiband2Settings<11>>();
    const float levels[11] = {1000, 6270, 7290, 7290, 7120, 7120, 6780, 5420, 3560, 2200, 1190};
    const float clip[11] = {1.5f, 1.5f, 3.0f, 3.0f, 2.5f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f};
    const float centres[11] = {0.0f,      43.06640625f, 86.1328125f, 172.265625f, 344.53125f, 689.0625f,
                               1378.125f, 2756.25f,     5512.5f,     10000.0f,    15000.0f};
    for (int b = 0; b < 11; ++b) {
        s->bandLevel[b] = levels[b];
        s->releaseRate[b] = 5e-5f;
        s->attackMix[b] = 0.0004f;
        s->clipRatio[b] = clip[b];
        s->bandCentreHz[b] = centres[b];
        s->bandGain[b] = 1.0f;
    }
    s->crossoverShape = state.range(0) != 0;
    auto m = std::make_unique<Multiband2Compressor10>(s.get());
    run(state, [&](Rig& r, float* b) {
        m->prepareBlock(r.ctx, r.desc);
        m->process(b, false);
    });
    state.SetLabel(s->crossoverShape ? "flat response" : "plain crossovers");
}
BENCHMARK(BM_Multiband10)->Arg(1)->Arg(0);

void BM_NoiseGate7(benchmark::State& state) {
    auto s = std::make_unique<Multiband2Settings<8>>();
    for (int b = 0; b < 8; ++b) {
        s->bandLevel[b] = 32.768f;
        s->releaseRate[b] = 0.00015f;
        s->attackMix[b] = 0.2f;
        s->clipRatio[b] = 1.5f;
        s->bandGain[b] = 1.0f;
    }
    auto m = std::make_unique<Multiband2Gate7>(s.get());
    run(state, [&](Rig& r, float* b) {
        m->prepareBlock(r.ctx, r.desc);
        m->process(b, true);
    });
}
BENCHMARK(BM_NoiseGate7);

void BM_StereoBoostWrapper(benchmark::State& state) {
    StereoBoostWrapperSettings s;
    s.reverbProtection = state.range(0) != 0;
    auto w = std::make_unique<StereoBoostWrapper>(&s);
    run(state, [&](Rig& r, float* b) { w->process(r.ctx, r.desc, b); });
    state.SetLabel(s.reverbProtection ? "reverb protection" : "width only");
}
BENCHMARK(BM_StereoBoostWrapper)->Arg(0)->Arg(1);

void BM_BassBoost(benchmark::State& state) {
    BassBoostConfig s;
    s.preserveLouder = state.range(0) != 0;
    auto bb = std::make_unique<BassBoost>(&s);
    run(state, [&](Rig& r, float* b) {
        bb->clip_level = 1.5f * 32768.0f;
        bb->processPlanar(r.ctx, r.desc, b);
    });
    state.SetLabel(s.preserveLouder ? "preserve louder" : "plain");
}
BENCHMARK(BM_BassBoost)->Arg(1)->Arg(0);

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
