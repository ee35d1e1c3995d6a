// The stereo image stage with azimuth, the bass harmonics generator with both
// paths and the hard limiter (per channel, oversampled, multiplex) at 48 kHz
// on the default block (2^12 frames, hop 2048), beside the FFT round trip of
// both planes measured in the same run.
//
//   image_limiter_bench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
//
// per_sample: time per block over its 2048 new stereo frames; realtime:
// multiples of real time on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "bench/stage_rig.h"
#include "dsp/clip/hard_limit.h"
#include "dsp/path/output_filter.h"
#include "dsp/path/stereo.h"
#include "dsp/path/vezo_ruva.h"
#include "engine/framework/conversion_interfaces.h"
#include "engine/settings/stage_settings.h"

namespace brevant {
namespace {

using namespace bench;

struct Rig : PlanarRig {
    Rig() {
        // Loud noise: the limiter works on every block.
        fillPlanarNoise(source.data(), 80000.0f);
        // The right channel three samples behind the left, for the azimuth.
        for (int i = kLength - 1; i >= 3; --i) source[kPlaneStride + i] = source[i - 3];
    }
};

Rig& rig() {
    static Rig r;
    return r;
}

template <class F>
void run(benchmark::State& state, F&& f) {
    runOnBlock(state, rig(), true, f);
    perSampleCounter(state);
    realtimeCounter(state);
}

void BM_ReferenceFftRoundTrip(benchmark::State& state) {
    run(state, [](Rig& r, float* b) { r.fftRoundTrip(b); });
}
BENCHMARK(BM_ReferenceFftRoundTrip);

void BM_StereoAzimuthAndImage(benchmark::State& state) {
    StereoSettings s;
    s.azimuthEnabled = true;
    s.azimuthActive = 1;
    s.imageActive = 1;
    s.phaseAmplifier = 0.7f;
    s.widthAmplifier = 1.3f;
    auto st = std::make_unique<Stereo>(&s);
    run(state, [&](Rig& r, float* b) { st->process(r.ctx, r.desc, b, state.range(0) != 0, r.toggle, 0); });
    state.SetLabel(state.range(0) ? "with boost" : "spectral pass");
}
BENCHMARK(BM_StereoAzimuthAndImage)->Arg(0)->Arg(1);

void BM_VezoRuvaBothPaths(benchmark::State& state) {
    VezoRuvaSettings s;
    s.init();
    s.enabled = true;
    auto vr = std::make_unique<VezoRuva>(&s);
    AlignedArray<float> org0{2 * kPlaneStride}, org1{2 * kPlaneStride};
    float* org[2] = {org0.data(), org1.data()};
    run(state, [&](Rig& r, float* b) {
        VezoRuvaSelection sel = vr->select(false);
        for (int i = 0; i < 2; ++i) vr->path(i).process(r.ctx, r.desc, b, org[i], 2, r.toggle);
        const float* o[2] = {org[0], org[1]};
        VezoRuva::mix(sel, b, nullptr, 2, kLength, 1.0f, o, r.toggle);
    });
}
BENCHMARK(BM_VezoRuvaBothPaths);

// The composite of the worker's multiplex stage in its plainest form.
class SumAssembler : public MultiplexAssembler {
public:
    void assemble(float* planes, int stride, int samples, int factor, bool, bool) override {
        const float* r = planes + stride;
        for (int i = 0; i < samples * factor; ++i) {
            const float s = std::sin(0.7f * static_cast<float>(i));
            planes[i] = (planes[i] + r[i]) + (planes[i] - r[i]) * s;
        }
    }
};

void BM_HardLimit(benchmark::State& state) {
    BassBoostConfig config;
    auto h = std::make_unique<HardLimit>(&config);
    auto up = std::make_unique<OutputFilter>(14, 0, 2, false);
    SumAssembler mpx;
    const int mode = static_cast<int>(state.range(0));
    h->oversample_detect = mode == 1 ? 1 : 0;
    h->fixed_share = 0.1f;
    run(state, [&](Rig& r, float* b) { h->process(r.ctx, r.desc, b, *up, 2, mode == 2, &mpx, r.toggle); });
    state.SetLabel(mode == 0 ? "per channel" : mode == 1 ? "oversampled" : "multiplex");
}
BENCHMARK(BM_HardLimit)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
