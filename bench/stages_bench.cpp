// The signal-path stages at 48 kHz on the default block (2^12 frames, overlap
// 2048, so a block brings 2048 new stereo samples), beside two references
// measured in the same run: a plain copy of the stereo block and one FFT
// round trip per channel at the block's order.
//
//   stages_bench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
//
// Every benchmark refills the stereo block from the same noise before the
// stage runs (the stages work in place), so each includes one block copy.
// The counter per_sample is the time per block over its 2048 new stereo
// samples ("13.3n" reads 13.3 ns per stereo sample).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "bench/stage_rig.h"
#include "dsp/path/channel_delay.h"
#include "dsp/path/emphasis.h"
#include "dsp/path/equalizer.h"
#include "dsp/path/output_filter.h"
#include "dsp/path/output_filter_iir.h"
#include "dsp/path/phase_equalizer.h"
#include "dsp/path/phase_rotation.h"
#include "dsp/path/phase_rotation_iir.h"
#include "dsp/path/stereo_delay.h"
#include "dsp/path/tilt.h"

namespace brevant {
namespace {

using namespace bench;

// The planar block, and the same block interleaved for the stages that take it so.
struct Rig : PlanarRig {
    AlignedArray<float> interleaved{2 * kLength + 8};
    AlignedArray<float> scratch{2 * kLength + 8}, spectrum{2 * kLength + 8};
    Rig() { fillPlanarNoise(source.data(), 8000.0f); }
    float* refillInterleaved() {
        for (int i = 0; i < kLength; ++i) {
            interleaved[2 * i] = source[i];
            interleaved[2 * i + 1] = source[kPlaneStride + i];
        }
        return interleaved.data();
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
}

// --- references -------------------------------------------------------------

void BM_ReferenceBlockCopy(benchmark::State& state) {
    run(state, [](Rig&, float*) {});
}
BENCHMARK(BM_ReferenceBlockCopy);

void BM_ReferenceFftRoundTrip(benchmark::State& state) {
    run(state, [](Rig& r, float* b) { r.fftRoundTrip(b); });
}
BENCHMARK(BM_ReferenceFftRoundTrip);

// --- stages -------------------------------------------------------------------

void BM_OutputFilterProcess(benchmark::State& state) {
    auto f = std::make_unique<OutputFilter>(0, 0, 0, false);
    f->sampleRate = kRate;
    f->configure(kExponent);
    f->settings->lowpassHz = 15000.0f;
    f->settings->highpassOn = 1;
    run(state, [&](Rig& r, float* b) { f->process(r.ctx, b, 2, r.toggle); });
}
BENCHMARK(BM_OutputFilterProcess);

void BM_OutputFilterBankComplement(benchmark::State& state) {
    auto f = std::make_unique<OutputFilter>(0, 0, 0, false);
    f->sampleRate = kRate;
    f->configure(kExponent);
    f->settings->lowpassHz = 15000.0f;
    run(state, [&](Rig& r, float*) {
        float* x = r.refillInterleaved();
        f->runFilter(r.ctx, r.scratch.data(), r.spectrum.data(), x, r.spectrum.data(), nullptr, kLength, 0, 3,
                     1);
    });
}
BENCHMARK(BM_OutputFilterBankComplement);

void BM_OutputFilterIIROrder8(benchmark::State& state) {
    IirFilterSettings s;
    s.highpassOrder = 8;
    auto f = std::make_unique<OutputFilterIIR>(&s);
    f->cutoff_hz = 100.0f;
    run(state, [&](Rig& r, float* b) { f->process(r.desc, b, 2, r.toggle); });
}
BENCHMARK(BM_OutputFilterIIROrder8);

void BM_PhaseRotation(benchmark::State& state) {
    PhaseRotationSettings s;
    auto p = std::make_unique<PhaseRotation>(&s);
    run(state, [&](Rig& r, float* b) {
        p->sampleRate = kRate;
        p->setFftOrder(kExponent);
        p->updateResponse();
        p->applyFrequencyResponse(r.ctx, b, 2, r.toggle);
    });
}
BENCHMARK(BM_PhaseRotation);

void BM_PhaseRotationIIR(benchmark::State& state) {
    PhaseRotationSettings rs;
    PhaseRotationIirSettings s;
    s.lookahead = static_cast<int32_t>(state.range(0));
    s.lookback = static_cast<int32_t>(state.range(1));
    auto rotation = std::make_unique<PhaseRotation>(&rs);
    auto p = std::make_unique<PhaseRotationIIR>(&s);
    run(state, [&](Rig& r, float* b) { p->process(r.ctx, r.desc, b, 2, *rotation, r.toggle); });
}
BENCHMARK(BM_PhaseRotationIIR)->Args({100, 400})->Args({1000, 1000});

void draw_bass_delay(PhaseEqualizerSettings& s) {
    CurveTable& c = s.delayCurve;
    for (int i = 0; i < c.valueCount; ++i)
        c.values[i] = i < 90 ? 2.0f : i > 135 ? 0.0f : 2.0f * (135 - i) / 45.0f;
    ++c.changeCounter;
    s.publishDelayCurve();
}

void BM_PhaseEqualizer(benchmark::State& state) {
    PhaseEqualizerSettings s;
    s.init();
    draw_bass_delay(s);  // 2 ms more below 150 Hz: about 210 taps
    s.directConvolution = state.range(0) != 0;
    auto p = std::make_unique<PhaseEqualizer>(&s);
    run(state, [&](Rig& r, float* b) { p->process(r.ctx, r.desc, b, 2, r.toggle); });
    state.SetLabel(s.directConvolution ? "direct" : "fft");
}
BENCHMARK(BM_PhaseEqualizer)->Arg(0)->Arg(1);

// Arg 1: the detector one sample at a time, the form the chunked passes
// match bit for bit.
void BM_StereoDelay(benchmark::State& state) {
    StereoDelaySettings s;
    auto d = std::make_unique<StereoDelay>(&s);
    d->referencePath = state.range(0) != 0;
    run(state, [&](Rig& r, float* b) { d->process(r.ctx, r.desc, b); });
    state.SetLabel(d->referencePath ? "one sample at a time" : "chunked");
}
BENCHMARK(BM_StereoDelay)->Arg(0)->Arg(1);

void BM_ChannelDelay(benchmark::State& state) {
    ChannelDelaySettings s;
    s.delay = 0.002f;
    auto d = std::make_unique<ChannelDelay>(&s);
    run(state, [&](Rig& r, float* b) { d->process(r.desc, b); });
}
BENCHMARK(BM_ChannelDelay);

void BM_Equalizer(benchmark::State& state) {
    EqualizerSettings s;
    s.init();
    for (int i = 0; i < s.curve.valueCount; ++i) s.curve.values[i] = 6.0f * std::sin(0.05f * i);
    ++s.curve.changeCounter;
    s.publishCurve();
    auto e = std::make_unique<Equalizer>(&s);
    run(state, [&](Rig& r, float* b) { e->process(r.ctx, r.desc, b, 2, r.toggle, 0); });
}
BENCHMARK(BM_Equalizer);

void BM_TiltTwoChannels(benchmark::State& state) {
    auto t = std::make_unique<Tilt>();
    t->sampleRate = kRate;
    t->rc_seconds = 0.0005f;
    t->rc2_seconds = 0.002f;
    t->rc2_same_as_rc = false;
    t->fade_speed = 1.0f;  // each section twice: the dearest form
    run(state, [&](Rig&, float* b) {
        t->updateCoefficients();
        for (int i = 0; i < kHop; ++i) {
            b[i] = t->filterSample(b[i], 0);
            b[kPlaneStride + i] = t->filterSample(b[kPlaneStride + i], 1);
        }
    });
}
BENCHMARK(BM_TiltTwoChannels);

void BM_EmphasisPhaseCorrectDeemphasis(benchmark::State& state) {
    CurveSettings s;
    s.init();
    auto e = std::make_unique<Emphasis>(false, &s, Emphasis::Phase::Table);
    e->phaseCorrect = 1;
    run(state, [&](Rig& r, float* b) { e->process(r.ctx, r.desc, b, b, 2, r.toggle); });
}
BENCHMARK(BM_EmphasisPhaseCorrectDeemphasis);

void BM_EmphasisStereoToneReduction(benchmark::State& state) {
    CurveSettings s;
    s.init();
    auto e = std::make_unique<Emphasis>(true, &s, Emphasis::Phase::None, Emphasis::Tone::Reduction);
    e->toneReduction = 0.5f;
    run(state, [&](Rig& r, float*) {
        float* x = r.refillInterleaved();
        e->processInterleaved(r.ctx, r.desc, nullptr, r.spectrum.data(), x, x);
    });
}
BENCHMARK(BM_EmphasisStereoToneReduction);

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
