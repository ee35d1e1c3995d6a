/*
 * Windows a stereo frame from both ends with one stored half window and transforms it. A change of
 * size or shift derives the lengths anew and rebuilds the window, so storeHistory finds both
 * ready. Callers fill the transform buffer first; storeHistory puts the spectrum in its place when
 * leftArea is set.
 */
#include "dsp/analysis/blackman_harris.h"

#include <algorithm>

#include "platform/fft/windowed_transform.h"

namespace brevant {

BlackmanHarris::BlackmanHarris(const StageContext& context)
    : transform_(static_cast<size_t>(kMaxEntries) * 4 + 8),
      windowed_(static_cast<size_t>(kMaxEntries) * 2),
      window_(static_cast<size_t>(kMaxEntries) / 2) {
    attachBlock(context);
    shift = 0;
    // No clamped size equals -1, so the setSizeBits call below cannot return early and the first
    // window gets built.
    sizeBits_ = -1;
    setSizeBits(kFirstSizeBits);
    clear();
}

void BlackmanHarris::reset() {
    resultReady = false;
    spectrumReady = false;
}

void BlackmanHarris::setSizeBits(int bits) {
    bits = std::clamp(bits, 1, kMaxSizeBits);
    if (bits == sizeBits_) return;
    sizeBits_ = bits;
    n = 1 << bits;
    nMask = n - 1;
    nHalf = n / 2;
    nHalfMask = nHalf - 1;
    configure(shift);
}

void BlackmanHarris::configure(int s) {
    // Held to sizeBits_ - 1 so that m stays at least 1: with 11 bits, shift 0 gives m 1,024 and c
    // 2,048, shift 10 gives m 1 and c 4,094.
    shift = std::clamp(s, 0, std::max(0, sizeBits_ - 1));
    m = nHalf >> shift;
    twoN = 2 * n;
    counters[0] = 0;
    c = twoN - 2 * m;
    cPlus2 = c + 2;
    cCopy = c;
    twoNLess4M = twoN - 4 * m;
    counters[1] = counters[2] = counters[3] = 0;
    cPlus1 = c + 1;
    computeWindow();
}

void BlackmanHarris::computeWindow() {
    nuttall_half_window(window_.data(), m);
    ++windowComputations_;
}

void BlackmanHarris::clear() {
    counters[0] = 0;
    counters[1] = 0;
}

void BlackmanHarris::storeHistory() {
    const int h = std::min(nHalf, m);
    const float* w = window_.data();
    float* entries = transform_.data();
    float* pairs = windowed_.data();
    for (int i = 0; i < h; ++i) {
        // The half window serves the frame's end mirrored: with n 2,048, entries 0 and 2,047 both
        // take w[0].
        const int j = n - 1 - i;
        pairs[2 * i] = entries[4 * i] * w[i];
        pairs[2 * i + 1] = entries[4 * i + 2] * w[i];
        pairs[2 * j] = entries[4 * j] * w[i];
        pairs[2 * j + 1] = entries[4 * j + 2] * w[i];
    }
    if (leftArea != nullptr) forwardFftStereo(entries, sizeBits_, pairs);
    resultReady = true;
    spectrumReady = true;
}

}  // namespace brevant
