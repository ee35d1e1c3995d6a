// The MPX spectrum paint (copy, transform, plot, compose) on a 1140 x 293
// display over a 192 kHz multiplex, and a 900 x 648 spectrogram paint,
// beside FFTW's 8192-point real transform alone in the same run.
// Target: each paint under 2 ms (43 frames a second), the MPX paint within
// 4 x the transform alone.  The peak records' publication beside the work
// it follows: the clipper's pre-limit spectrum of a 4096-point block and
// one frame of the RF analyser (each including its publication).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/clip/clip.h"
#include "dsp/mpx/rf.h"
#include "engine/history/old_samples.h"
#include "engine/settings/clip_settings.h"
#include "engine/stage/stage_context.h"
#include "params/stage_displays.h"
#include "params/wave_displays.h"
#include "platform/fft/fft.h"
#include "ui/displays/mpx.h"
#include "ui/displays/spectra.h"
#include "ui/skin/skin_store.h"

namespace {

using namespace brevant;
using namespace brevant::ui;

const StageContext kNoOwner{};

void BM_Fft8192Alone(benchmark::State& state) {
    init_fft();
    std::vector<float> buffer(8194), work(8194);
    for (size_t i = 0; i < 8192; ++i) buffer[i] = std::sin(0.01f * float(i));
    for (auto _ : state) {
        fft_forward_inplace(13, buffer.data(), work.data());
        benchmark::DoNotOptimize(buffer.data());
        buffer[0] = 0.0f;
    }
}
BENCHMARK(BM_Fft8192Alone);

void BM_MpxPaint(benchmark::State& state) {
    GuiState gui;
    gui.resize(1280, 900);
    load_skin_images(gui, 0);
    TextArea area;
    OldSamples ring(kNoOwner, 65536, 8);
    ring.setRate(192000.0f);
    std::vector<float> v(20000);
    // Arg 1: the pilot and a tone (most of the area unlit); 2: with noise
    // over the whole span as well (lit under the trace everywhere).
    const float noise = state.range(1) != 0 ? 3000.0f : 0.0f;
    uint32_t seed = 1;
    for (size_t i = 0; i < v.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        v[i] = 2000.0f * std::sin(2.0f * 3.14159265f * 19000.0f * float(i) / 192000.0f) +
               6000.0f * std::sin(2.0f * 3.14159265f * 1000.0f * float(i) / 192000.0f) +
               noise * (float(seed >> 8) / 8388608.0f - 1.0f);
    }
    ring.storeSamples(v.data(), int32_t(v.size()), 1.0f);
    ring.publishReadPosition(int64_t(v.size()));
    ring.beginRead(0);
    PMpx e(&area, 10251, &ring, 62000, uint8_t(state.range(0)));
    for (auto _ : state) {
        paint_mpx(gui, 130, 599, 1140, 293, e, MpxFrame{true, 0, 0.0f});
        benchmark::DoNotOptimize(gui.frameBuffer());
    }
}
// Arg 0: persistence; arg 1: the noise.
BENCHMARK(BM_MpxPaint)->Args({0, 0})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMicrosecond);

struct History : SpectrumSource {
    std::vector<float> frames[2];
    History() {
        for (auto& f : frames) {
            f.resize(size_t(kFrames) * size_t(kFrames));
            for (size_t i = 0; i < f.size(); ++i) f[i] = float((i * 2654435761u) % 100000u);
        }
    }
    int32_t frameCounter() const override { return 1000; }
    const float* frame(int32_t channel, int32_t index) const override {
        return frames[channel & 1].data() + size_t(index) * size_t(kFrames);
    }
    float level(int32_t) const override { return 50000.0f; }
};

void BM_SpectrogramPaint(benchmark::State& state) {
    GuiState gui;
    gui.resize(1280, 900);
    TextArea area;
    History history;
    PSpectrum e(&area, 10900, &history, int32_t(state.range(0)));
    e.pollChanged(0);
    for (auto _ : state) {
        paint_spectrum(gui, 20, 20, 900, 648, e, SpectraFrame{});
        benchmark::DoNotOptimize(gui.frameBuffer());
    }
}
BENCHMARK(BM_SpectrogramPaint)->Arg(0)->Arg(-1)->Unit(benchmark::kMicrosecond);

void BM_PreLimitBlockWithPublication(benchmark::State& state) {
    init_fft();
    ClipSettings settings;
    Clip clip(&settings, Clip::kChainJob);
    Clip1Ch& p = clip.parts[0];
    p.setFftOrder(12);
    p.sampleRate = 48000.0f;
    OwnedStageContext owned{false};
    p.attachBlock(owned.context());
    std::vector<float> levels(4096, 1.0f);
    p.clipLevels = levels.data();
    std::vector<float> spectrum(4096 + 8);
    for (size_t i = 0; i < spectrum.size(); ++i) spectrum[i] = float((i * 2654435761u) % 1000u);
    std::vector<float> full = spectrum, low = spectrum, mid = spectrum, out = spectrum;
    for (auto _ : state) {
        p.beginPreLimitBlock();
        p.preLimitSpectrum(full.data(), low.data(), mid.data(), out.data(), 4096, 0.5f);
        p.publishPreLimitStats();
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PreLimitBlockWithPublication)->Unit(benchmark::kMicrosecond);

// The epoch part alone: both arrays published and cleared for the next block.
void BM_PreclipEpochs(benchmark::State& state) {
    auto p = std::make_unique<Clip1Ch>();
    PreLimitStats& s = p->preLimitStats;
    for (auto _ : state) {
        p->preclipPeaks.publish(s.peak, Clip1Ch::kPreclipBins);
        p->preclipReductions.publish(s.reduction, Clip1Ch::kPreclipBins);
        std::fill_n(s.peak, Clip1Ch::kPreclipBins, 0.0f);
        std::fill_n(s.reduction, Clip1Ch::kPreclipBins, 0.0f);
        benchmark::DoNotOptimize(s.peak);
    }
}
BENCHMARK(BM_PreclipEpochs)->Unit(benchmark::kMicrosecond);

void BM_RfFrameWithPublication(benchmark::State& state) {
    init_fft();
    OwnedStageContext ctx{false};
    auto rf = std::make_unique<Rf>(ctx.context(), nullptr);
    rf->sampleRate = 192000.0f;
    float x = 0.0f;
    for (auto _ : state) {
        for (int k = 0; k < 3 * Rf::kMaxBlock / 4; ++k) rf->addSample(x += 0.001f);
        benchmark::DoNotOptimize(rf->frameCount.load());
    }
}
BENCHMARK(BM_RfFrameWithPublication)->Unit(benchmark::kMicrosecond);

void BM_RfEpoch(benchmark::State& state) {
    OwnedStageContext ctx{false};
    auto rf = std::make_unique<Rf>(ctx.context(), nullptr);
    for (auto _ : state) {
        rf->currentBands.publish(rf->frameBands, Rf::kBands);
        benchmark::DoNotOptimize(rf->frameBands);
    }
}
BENCHMARK(BM_RfEpoch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
