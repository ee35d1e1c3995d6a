// Band operations on both channels of the two-channel clipper's buffer
// pairs, its own band windows and the pair form of the spectral limit.
#include <algorithm>

#include "dsp/clip/clip.h"
#include "dsp/clip/clip_pair.h"
#include "dsp/clip/clip_part.h"
#include "platform/fft/fft.h"
#include "platform/threads/thread.h"

namespace brevant {

namespace {

// Bins [from, to) of spectra c0 .. c1 - 1 (both by default): out = in x
// (a + b (k - from)).
void rampBins(const float* const* in, float* const* out, int from, int to, float a, float b, int c0 = 0,
              int c1 = 2) {
    // The gain starts at a on bin from and changes by b per bin. With from 10, to 14, a 0 and b
    // 0.2 the bins get 0, 0.2, 0.4 and 0.6. An empty range writes nothing, and in may equal out
    // because each value is read just before it is replaced.
    for (int k = from; k < to; ++k) {
        const float g = a + b * static_cast<float>(k - from);
        for (int c = c0; c < c1; ++c) {
            out[c][2 * k] = in[c][2 * k] * g;
            out[c][2 * k + 1] = in[c][2 * k + 1] * g;
        }
    }
}

void clearBins(float* const* out, int from, int to, int c0 = 0, int c1 = 2) {
    // A reversed range is undefined for std::fill, so it ends here. rampBins needs no such check,
    // as its loop does not run then.
    if (to <= from) return;
    for (int c = c0; c < c1; ++c) std::fill(out[c] + 2 * from, out[c] + 2 * to, 0.0f);
}

}  // namespace

int Clip2Ch::binOfFrequency(float f) const {
    const int h = length / 2;
    // Callers pass a negative frequency for an open upper edge. It lands on the last bin instead
    // of turning into a negative index.
    if (f < 0.0f) return h;
    const float b = f * static_cast<float>(length) / sampleRate;
    // Above the half rate, and a rate of 0 or NaN: the last bin.
    if (!(b < static_cast<float>(h))) return h;
    // Truncation picks the bin at or below the frequency: 5000 Hz at length 1024 and a rate of
    // 48000 gives 106.67, so bin 106.
    return static_cast<int>(b);
}

void Clip2Ch::bandFilterPair(float* const* pair, float f1, float f2) {
    // With both upper edges at -1 the fall starts and ends on the last bin, so at the top nothing
    // but that bin is lost.
    for (int c = 0; c < 2; ++c) parts[c]->bandFilter(pair[c], f1, f2, -1.0f, -1.0f);
}

void Clip2Ch::lowpassIntoPair(const float* const* source, float* const* destination, float f3, float f4) {
    for (int c = 0; c < 2; ++c) parts[c]->lowpassInto(source[c], destination[c], f3, f4);
}

void Clip2Ch::moveUpperBandPair(float* const* source, float* const* destination, float f1, float f2) {
    for (int c = 0; c < 2; ++c) parts[c]->moveUpperBand(source[c], destination[c], f1, f2);
}

void Clip2Ch::clipToLevelsCopyPair(const float* const* source, float* const* destination, const float* curve,
                                   float level) {
    for (int c = 0; c < 2; ++c) parts[c]->clipToLevelsCopy(source[c], destination[c], curve, level);
}

void Clip2Ch::extractBandPair(const float* const* spectra, float* const* outputs, float f1, float f2,
                              float f3, float f4) {
    const int h = length / 2;
    // Edges taken in order, so that every bin is written exactly once.
    const int b1 = binOfFrequency(f1);
    const int b2 = std::max(b1, binOfFrequency(f2));
    const int b3 = std::max(b2, binOfFrequency(f3));
    const int b4 = std::max(b3, binOfFrequency(f4));
    clearBins(outputs, 0, b1);
    // The extra 1 in the divisor stops the ramp short of unity, which the next range supplies. For
    // 5000 to 6000 Hz at length 1024 and a rate of 48000, bins 106 to 127 get 0 to 21/23 and bin
    // 128 gets 1. The divisor is at least 1 because b2 is never below b1.
    rampBins(spectra, outputs, b1, b2, 0.0f, 1.0f / static_cast<float>(b2 - b1 + 1));
    rampBins(spectra, outputs, b2, b3, 1.0f, 0.0f);
    const float fall = 1.0f / static_cast<float>(b4 - b3 + 1);
    rampBins(spectra, outputs, b3, b4, 1.0f, -fall);
    // Bin h is cleared in every case, as b4 is at most h. Each output therefore needs room for
    // length + 2 floats.
    clearBins(outputs, b4, h + 1);
    for (int c = 0; c < 2; ++c) fft_inverse_inplace(order, outputs[c], fftWork);
}

void Clip2Ch::highpassSpectraPair(float* const* spectra, float f) {
    const int h = length / 2;
    const int b1 = binOfFrequency(f);
    // If f lies above 1000 Hz the rise is empty and the edge is abrupt. Bins from b2 to h - 1 are
    // left as they are.
    const int b2 = std::max(b1, binOfFrequency(1000.0f));
    clearBins(spectra, 0, b1);
    rampBins(spectra, spectra, b1, b2, 0.0f, 1.0f / static_cast<float>(b2 - b1 + 1));
    clearBins(spectra, h, h + 1);
}

void Clip2Ch::spectralLimitPair(bool transform, float* const* pair, const float* const* ceilings,
                                const float* const* third, int n, bool keepDc) {
    // The operands go into the shared command before the dispatch, because runPairCommand reads
    // them from there on either column.
    PairCommand& p = pairCommand;
    for (int c = 0; c < 2; ++c) {
        p.block[c] = pair[c];
        p.ceiling[c] = ceilings[c];
        p.third[c] = third ? third[c] : nullptr;
    }
    p.count = n;
    p.factor = 1.0f;
    p.keepDc = keepDc;
    if (transform && multicore) {
        runPairHalves(64);
        return;
    }
    // Without transform the pair already holds spectra, and the caller limits both channels itself
    // even in multicore mode. The channels go one after the other, as both use fftWork.
    for (int c = 0; c < 2; ++c) {
        if (transform) fft_forward_inplace(order, pair[c], fftWork);
        parts[c]->limitBins(pair[c], p.ceiling[c], p.third[c], n, 1.0f, keepDc);
        if (transform) fft_inverse_inplace(order, pair[c], fftWork);
    }
}

void Clip2Ch::matchWorkerPriority() {
    workerScheduling = requested_thread_scheduling().packed();
}

void Clip2Ch::runPairHalves(int code) {
    // Just the code changes here: the operands must already stand in pairCommand.
    passCommand.code = code;
    if (multicore && columns != nullptr) {
        columns->dispatch(kJob, 2, true);
        // A crashed column left channel 1 undone: it runs here instead.
        if (columns->crashed(1)) runPairCommand(1);
        return;
    }
    runPairCommand(0);
    runPairCommand(1);
}

void Clip2Ch::runPairCommand(int column) {
    const int c = column == 0 ? 0 : 1;
    // A record of -1 switches this off. Otherwise the thread about to do channel 1 takes over the
    // scheduling noted by matchWorkerPriority, and only if its own differs.
    if (c == 1 && workerScheduling != -1 && requested_thread_scheduling().packed() != workerScheduling)
        set_current_thread_scheduling(ThreadScheduling::from_packed(workerScheduling));
    PairCommand& p = pairCommand;
    // Both columns may be inside a transform at once, so each channel has its own work buffer.
    float* work = c == 0 ? fftWork : secondFftWork;
    switch (passCommand.code) {
        case 48:
            parts[c]->analyseBassClipLevels(p.spectrum[c], p.bandWidening);
            break;
        case 64:
            fft_forward_inplace(order, p.block[c], work);
            parts[c]->limitBins(p.block[c], p.ceiling[c], p.third[c], p.count, p.factor, p.keepDc);
            fft_inverse_inplace(order, p.block[c], work);
            break;
        case 112:
            finishChannel(p.spectrum[c], c, p.block[c], p.mixWork[c], p.strictness, p.bassFreeEffect[c],
                          p.highsEffect[c]);
            break;
        default:
            break;
    }
}

void Clip2Ch::clipHighBand(float* const* block) {
    const int N = length;
    float* spectra[2] = {highBandSpectra[0].data(), highBandSpectra[1].data()};
    float* band[2] = {highBandSignal[0].data(), highBandSignal[1].data()};
    for (int c = 0; c < 2; ++c) fft_forward(order, block[c], spectra[c], fftWork);
    extractBandPair(spectra, band, 5000.0f, 6000.0f, -1.0f, -1.0f);
    // The spectra are free now: they keep the band as it was, so that only
    // what the clamp took is taken from the channels (unclamped samples
    // stay bit for bit).
    for (int c = 0; c < 2; ++c) std::copy(band[c], band[c] + N, spectra[c]);
    clampHighBand(band);
    // A sample of 900 whose band part of 300 was clamped to 200 becomes 900 + 200 - 300 = 800.
    // Where band and copy agree, the difference is exactly 0.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < N; ++i) block[c][i] += band[c][i] - spectra[c][i];
    ++highBandRuns;
}

void Clip2Ch::clampHighBand(float* const* band) {
    for (int c = 0; c < 2; ++c) clampHighBandChannel(c, band[c]);
}

void Clip2Ch::clampHighBandChannel(int c, float* x) {
    const int N = length;
    const float* l = clipLevel;
    // The table length is taken from the array itself and bounds the segments below, so that g[i +
    // 2] stays inside it.
    constexpr int kCaps = static_cast<int>(sizeof(Clip1Ch::highsCaps) / sizeof(float));
    // Segments i use caps i + 1 and i + 2.
    const int segments = std::min(N / 25 - 3, kCaps - 2);
    const float* g = parts[c]->highsCaps;
    for (int n = 0; n < std::min(12, N); ++n) {
        const float m = g[0] * l[n];
        x[n] = std::clamp(x[n], -m, m);
    }
    for (int i = 0; i < segments; ++i) {
        for (int t = 0; t < 25; ++t) {
            const int n = 25 * i + 37 + t;
            // The weight runs from 0 to 0.96, and the next segment starts at the cap this one
            // fades to. Caps 1 and 0.5 give 0.76 at t = 12.
            const float w = 0.04f * static_cast<float>(t);
            const float m = ((1.0f - w) * g[i + 1] + w * g[i + 2]) * l[n];
            x[n] = std::clamp(x[n], -m, m);
        }
    }
}

void Clip2Ch::clipHighBandChannel(int c, float* channel) {
    const int N = length;
    float* spectra[2] = {highBandSpectra[0].data(), highBandSpectra[1].data()};
    float* band[2] = {highBandSignal[0].data(), highBandSignal[1].data()};
    // Work buffer, spectrum and band all belong to channel c, so the two channels can run at the
    // same time on different columns.
    float* w = c == 0 ? fftWork : secondFftWork;
    fft_forward(order, channel, spectra[c], w);
    // extractBandPair's band for this channel alone.
    const int h = length / 2;
    const int b1 = binOfFrequency(5000.0f);
    const int b2 = std::max(b1, binOfFrequency(6000.0f));
    // The -1 gives the last bin, so the fall is an empty range with divisor 1, and the final clear
    // covers bin h alone.
    const int b3 = std::max(b2, binOfFrequency(-1.0f));
    const int b4 = b3;
    clearBins(band, 0, b1, c, c + 1);
    rampBins(spectra, band, b1, b2, 0.0f, 1.0f / static_cast<float>(b2 - b1 + 1), c, c + 1);
    rampBins(spectra, band, b2, b3, 1.0f, 0.0f, c, c + 1);
    const float fall = 1.0f / static_cast<float>(b4 - b3 + 1);
    rampBins(spectra, band, b3, b4, 1.0f, -fall, c, c + 1);
    clearBins(band, b4, h + 1, c, c + 1);
    fft_inverse_inplace(order, band[c], w);
    std::copy(band[c], band[c] + N, spectra[c]);
    clampHighBandChannel(c, band[c]);
    for (int i = 0; i < N; ++i) channel[i] += band[c][i] - spectra[c][i];
}

}  // namespace brevant
