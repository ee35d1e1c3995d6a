// The RF spectrum analyser: the fed signal frequency-modulated onto a
// carrier and measured the way a spectrum analyser with a short Gaussian
// window and peak hold would show it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "dsp/mpx/rf.h"
#include "platform/fft/fft.h"

namespace brevant {

namespace {

// Relative Gaussian width per Hz of the fed rate.
constexpr float kWidthPerHz = 9.369141e-7f;
constexpr int kSpectrumHop = 32;

}  // namespace

void Rf::addSample(float x) {
    const int L = length;
    if (L > kMaxBlock || L < 64) return;
    analysisRing[analysisWrite] = x;
    analysisWrite = (analysisWrite + 1) & (L - 1);
    if (analysisCounter + 1 < 3 * L / 4) {
        ++analysisCounter;
        return;
    }
    analysisCounter = 0;
    if (!(sampleRate > 0.0f)) return;

    // The frame from its oldest sample, with linear ramps over L / 8
    // samples at both ends.
    const int e = L / 4;
    float* f = analysisFrame;
    for (int i = 0; i < L; ++i) {
        float g = 1.0f;
        if (i < e)
            g = std::min(1.0f, 2.0f * static_cast<float>(i) / static_cast<float>(e));
        else if (i >= L - e)
            g = std::min(1.0f, 2.0f * static_cast<float>(L - i) / static_cast<float>(e));
        f[i] = analysisRing[(analysisWrite + i) & (L - 1)] * g;
    }
    upsampleFft(f, 4);

    // Carrier at a quarter of the upsampled rate.  The phase is a 32-bit
    // fraction of a cycle: it wraps by itself and stays exact over the
    // frame; its top 12 bits index the sine table.
    const int total = 4 * L;
    constexpr double kCycle = 4294967296.0;
    const double h = 75000.0 / (4.0 * static_cast<double>(sampleRate)) / 8192.0 * kCycle;
    constexpr double kLimit = 1e6;  // keeps the step finite and in range
    uint32_t phase = 0;
    for (int j = 0; j < total; ++j) {
        rfSamples[j] = sineTable[phase >> 20];
        const double v = f[j];
        const double u = v > kLimit ? kLimit : v >= -kLimit ? v : -kLimit;  // NaN: -kLimit
        phase += static_cast<uint32_t>(static_cast<int64_t>(0.25 * kCycle - u * h));
    }

    prepareTables(kWidthPerHz * sampleRate, 2);
    prepareBands();

    const int W = kAnalysisWindow;
    std::fill(binMaxima, binMaxima + W, 0.0f);
    const int spectra = (2 * L + 128 + kSpectrumHop - 1) / kSpectrumHop;
    float* t = analysisTransform;
    for (int m = 0; m < spectra; ++m) {
        const int start = L - 64 + kSpectrumHop * m;
        if (start < 0 || start + W > total) continue;
        for (int i = 0; i < W; ++i) t[i] = rfSamples[start + i] * window[i];
        fft_forward_inplace(8, t, fftWork);
        for (int b = 0; b < W / 2; ++b)
            binMaxima[b] = std::max(binMaxima[b], t[2 * b] * t[2 * b] + t[2 * b + 1] * t[2 * b + 1]);
    }
    holdBands();
}

void Rf::prepareBands() {
    if (bandRate == sampleRate && bandWindow == tableWindow) return;
    bandRate = sampleRate;
    bandWindow = tableWindow;
    const double w = tableWindow > 0 ? tableWindow : kAnalysisWindow;
    const double r = std::max(1.0f, sampleRate);
    for (int j = 0; j < kBands; ++j) {
        const double F = -610000.0 + 5000.0 * j;
        const double position = w / 4.0 * (1.0 + F / (4.0 * r));
        const double i = std::floor(position);
        bandIndex[j] = static_cast<int>(std::clamp(i, -2.0, static_cast<double>(kAnalysisWindow)));
        bandWeight[j] = static_cast<float>(position - i);
    }
}

void Rf::holdBands() {
    const float a = windowSum > 0.0f ? 2.0f / windowSum : 0.0f;
    // Positions outside the bins read 0 (low rates put the outer bands there).
    auto level = [&](int i) { return i >= 0 && i < kAnalysisWindow ? std::sqrt(binMaxima[i]) : 0.0f; };
    for (int j = 0; j < kBands; ++j) {
        const int i = bandIndex[j];
        const float f = bandWeight[j];
        const float v = (level(i) * (1.0f - f) + level(i + 1) * f) * a;
        raiseHold(bandPeaksA[j], v);
        frameBands[j] = v;
    }
    currentBands.publish(frameBands, kBands);
    // Only a change counts for the readers: wraps after 2^32 frames.
    frameCount = static_cast<int32_t>(static_cast<uint32_t>(frameCount.load()) + 1u);
}

void Rf::raiseHold(std::atomic<float>& hold, float v) {
    float old = hold.load(std::memory_order_relaxed);
    // Fails when a reader cleared the entry meanwhile (or spuriously);
    // readers only store 0, so the loop ends after a round or two.
    while (v > old && !hold.compare_exchange_weak(old, v, std::memory_order_relaxed)) {
    }
}

void Rf::clearHolds() {
    for (auto& a : bandPeaksA) a.store(0.0f, std::memory_order_relaxed);
}

}  // namespace brevant
