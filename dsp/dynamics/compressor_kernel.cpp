// The gain kernel's entries, its generic loop and the first half of the
// members' table (the body is in compressor_kernel.h).
#include "dsp/dynamics/compressor_kernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "dsp/dynamics/compressor.h"

namespace brevant {

using compressor_kernel::slopeBoundGains;

// The random offset r in [0, 1) dithers the rounding, so the bins average out to the true gain:
// 0.503 gives 64.384 and lands in bin 65 for r of 0.616 and up, otherwise in 64.
void Compressor::commitHistogram(int c, float g) {
    uint32_t& seed = histogramSeed_[c];
    seed = seed * 214013u + 2531011u;
    const float r = static_cast<float>((seed >> 16) & 0x7fff) / 32768.0f;
    const float b = std::floor(128.0f * g + r);
    // Gain 1 would reach bin 128 and is held at 127; a NaN fails both comparisons and counts in
    // bin 0.
    const int bin = b >= 0.0f ? (b < 127.0f ? static_cast<int>(b) : 127) : 0;
    // Load and store are separate steps, so counts add up only while a single thread writes a
    // channel.
    histogram[c][bin].store(histogram[c][bin].load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    histogramCount[c].store(histogramCount[c].load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Must run before the kernel, which reads both results. With a fall of 0.5, raw levels 0, 8, 0
// give a limiter level of 4, 8, 0, rising ahead of the peak, and lift the smooth level to at least
// 4, 8, 4.
void Compressor::limiterEnvelopes(int c) {
    const int N = length;
    const float d = k_.limiterFall;
    const float* r = rawLevel(c);
    float* s = smoothLevel(c);
    float* l = limiterLevel(c);
    float m = 0.0f;
    for (int i = N - 1; i >= 0; --i) {
        m = m - std::max(0.0f, m - r[i]) * d;
        m = std::max(m, r[i]);
        l[i] = m;
        s[i] = std::max(s[i], r[i]);
    }
    // m carries over from the backward pass, so this pass starts at l[0] and not at zero.
    for (int i = 0; i < N; ++i) {
        m = m - std::max(0.0f, m - r[i]) * d;
        m = std::max(m, r[i]);
        s[i] = std::max(s[i], m);
    }
}

Compressor::Selection Compressor::selection(bool exportGains) const {
    const CompressorBandSettings& s = *settings;
    const BandSettings& b = *s.band;
    Selection sel;
    sel.feedback = b.feedbackMix == 0.0f ? 0 : b.feedbackMix == 1.0f ? 1 : 2;
    sel.gass = s.gassMode == 0.0f ? 0 : s.gassMode == 1.0f ? 1 : 2;
    sel.post = s.lookAheadTime > 0.0f || exportGains || s.gainSlopeLimit;
    sel.fast = s.fastAttackEnabled;
    // Settings this close to 1 and 0 count as exactly that: the kernel then drops both terms from
    // the release step.
    sel.dynamic = s.dynamicReleaseSpeed < 0.98f || s.dynamicReleaseTo0dB > 0.02f;
    sel.cap = b.detectorCap != 0;
    return sel;
}

const Compressor::Member* Compressor::firstMembers() {
    static constexpr auto table = memberTable<0>(std::make_index_sequence<kFirstMembers>{});
    return table.data();
}

bool Compressor::runMemberAt(int index, int c, bool exportGains, bool deferSlope) {
    // Index 57 decodes in Fixed as feedback 57 / 16 / 3 = 1 and gass 0, with the low bits 1001
    // setting post and cap. The range is not checked here.
    const Member m = index < kFirstMembers ? firstMembers()[index] : secondMembers()[index - kFirstMembers];
    return (this->*m)(c, exportGains, deferSlope);
}

void Compressor::runMember(int index, int c, bool exportGains) {
    if (c < 0 || c >= channels_ || raw_ == nullptr || index < 0 || index >= kMembers) return;
    limiterEnvelopes(c);
    runMemberAt(index, c, exportGains, false);
}

void Compressor::runGeneric(int c, bool exportGains) {
    if (c < 0 || c >= channels_ || raw_ == nullptr) return;
    limiterEnvelopes(c);
    kernel(selection(exportGains), c, exportGains, false);
}

bool Compressor::kernelRuns(int c) const {
    const CompressorBandSettings& s = *settings;
    return c >= 0 && c < channels_ && raw_ != nullptr && !s.normaliseMode && !s.detectorOutput &&
           !s.chunkMode;
}
// False means either that nothing ran or that no slope bound is left to do; kernelRuns tells the
// two apart.
bool Compressor::computeBandGainAfterEnvelopes(int c, bool exportGains, bool deferSlope) {
    if (!kernelRuns(c)) return false;
    return runMemberAt(selection(exportGains).index(), c, exportGains, deferSlope);
}

void Compressor::computeBandGain(int c, bool exportGains) {
    if (c < 0 || c >= channels_ || raw_ == nullptr) return;
    const CompressorBandSettings& s = *settings;
    const BandSettings& b = *s.band;
    const int N = length;
    float* y = samples_ + size_t(kPlaneStride) * c;
    if (s.normaliseMode) {
        const float* sm = smoothLevel(c);
        for (int i = 0; i < N; ++i)
            y[i] = y[i] * makeupCompensation * 8192.0f / std::max(1024.0f, sm[i]) * b.outputGain * b.drive;
        return;
    }
    if (s.detectorOutput) {
        const float* sm = smoothLevel(0);
        float* y0 = samples_;
        for (int i = 0; i < N; ++i) y0[i] = sm[i] * detectorWindow_[i];
        return;
    }
    if (s.chunkMode) {
        computeChunkGain(c);
        return;
    }
    runMember(selection(exportGains).index(), c, exportGains);
}

bool Compressor::lanesFit(bool exportGains) const {
    const Selection s = selection(exportGains);
    // loadLane carries neither the fast path's state nor a look-ahead.
    return !s.fast && !(s.post && k_.lookAhead > 0);
}

// The post section of the kernel without a look-ahead, after the main loop.
bool Compressor::finishWithoutLookAhead(int c, bool exportGains, bool deferSlope) {
    const int N = length;
    float* y = samples_ + size_t(kPlaneStride) * c;
    float* Gs = gainArray(c);
    const float V = k_.V;
    if (settings->gainSlopeLimit != 0) {
        // True leaves the gains unbounded in the gain array, and the caller must still bound them.
        if (exportGains && deferSlope) return true;
        slopeBoundGains(Gs, y, N, V, exportGains);
    } else if (!exportGains) {
        for (int i = 0; i < N; ++i) y[i] = y[i] * V * Gs[i];
    }
    return false;
}

}  // namespace brevant
