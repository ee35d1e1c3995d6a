/*
 * Moves stereo audio into spectra and back, and rejoins overlapping frames into a continuous
 * stream. Streaming input enters one float at a time through collectValue, which calls the virtual
 * storeHistory whenever pending is full; takeOutput reads the result from outRing. An override can
 * turn the pending frame into a spectrum with buildFrame and back into ring output with emitFrame.
 * The geometry must be set first, and attachBlock must run before the transforms, because the
 * channel areas, the frame buffer and fftWork are borrowed from the worker's context.
 */
#include "engine/stage/audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/fft/fft.h"

namespace brevant {

Audio::Audio()
    : doubleLength(14272),
      delayOffset(12288),
      frameFloats(14336),
      pendingCount(0),
      meanLeft(0.0f),
      meanRight(0.0f),
      frameMode(0),
      ringDelay(0),
      order(13),
      length(8192),
      step(1024),
      mask(8191),
      half(4096),
      halfMask(4095),
      ringLength(14338),
      started(0),
      ringPos(0),
      writePos(0),
      readPos(14337),
      readStep(0),
      stageWords{0, 0} {
    Audio::reset();
}

// Restarts priming and the frame ring position only. pendingCount, the output ring indexes and
// readStep keep their values until setFrameStep.
void Audio::reset() {
    started = 0;
    frameMode = 0;
    ringDelay = 0;
    ringPos = 0;
}

void Audio::attachBlock(const StageContext& context) {
    blockBuffer = reinterpret_cast<StagePair*>(context.blockBuffer);
    if (context.blockBuffer) {
        leftArea = context.blockBuffer + kLeftAreaOffset;
        rightArea = context.blockBuffer + kRightAreaOffset;
    } else {
        leftArea = rightArea = nullptr;
    }
    fftWork = context.fftWork;
}

void Audio::attachTransformSet(const StageContext* set) {
    for (int c = 0; c < 8; ++c) channelFftWork[c] = set ? set[c].fftWork : nullptr;
}

// The clamp keeps length a power of two from 2 to 65,536, which the index wrap with mask in
// ringFrame relies on. step and the frame lengths still describe the previous size until
// setFrameStep runs.
void Audio::setBlockBits(int n) {
    n = std::clamp(n, 1, 16);
    length = 1 << n;
    order = n;
    mask = length - 1;
    half = length >> 1;
    halfMask = half - 1;
}

void Audio::setBlockBitsWithStep(int n) {
    setBlockBits(n);
    step = half;
}

// Reads length, so it must follow setBlockBits. With N = 8192 and k = 2, step is 1024, a frame is
// 16384 - 2048 = 14336 floats, the ring has 14338 and delayOffset is 12288. A shift that would
// bring step to zero gives 1.
void Audio::setFrameStep(int k) {
    const int N = length;
    stepShift = std::clamp(k, 0, 30);
    step = std::max(1, (N / 2) >> stepShift);
    doubleLength = 2 * N;
    frameFloats = 2 * N - 2 * step;
    ringLength = 2 * N - 2 * step + 2;
    delayOffset = 2 * N - 4 * step;
    pendingCount = 0;
    writePos = 0;
    readPos = ringLength - 1;
    readStep = 0;
    stageWords[0] = stageWords[1] = 0;
}

// --- transforms -----------------------------------------------------------

void Audio::fftForward(const float* src, float* dst, int n) {
    fft_forward(n, src, dst, fftWork);
}
void Audio::fftForward(float* buffer, int n) {
    fft_forward_inplace(n, buffer, fftWork);
}
void Audio::fftInverse(float* buffer, int n) {
    fft_inverse_inplace(n, buffer, fftWork);
}
void Audio::fftInverseTo(const float* src, float* dst, int n) {
    fft_inverse(n, src, dst, fftWork);
}

void Audio::deinterleaveStereo(int n, const float* source) {
    const int N = 1 << n;
    for (int m = 0; m < N; ++m) {
        leftArea[m] = source[2 * m];
        rightArea[m] = source[2 * m + 1];
    }
}

void Audio::interleaveStereo(int n, float* destination) {
    const int N = 1 << n;
    for (int m = 0; m < N; ++m) {
        destination[2 * m] = leftArea[m];
        destination[2 * m + 1] = rightArea[m];
    }
}

// The source is read completely before destination is written, so both may be the same buffer. Bin
// N/2 + 1 lies past the transform's output and copies whatever the areas held there, so each area
// needs N + 4 floats.
void Audio::forwardFftStereo(float* destination, int n, const float* source) {
    deinterleaveStereo(n, source);
    fftForward(leftArea, n);
    fftForward(rightArea, n);
    const int bins = (1 << n) / 2 + 2;  // bins 0 .. N/2 + 1, two at a time
    for (int k = 0; k < bins; ++k) {
        destination[4 * k] = leftArea[2 * k];
        destination[4 * k + 1] = leftArea[2 * k + 1];
        destination[4 * k + 2] = rightArea[2 * k];
        destination[4 * k + 3] = rightArea[2 * k + 1];
    }
}

void Audio::inverseFftStereo(const float* source, int n, float* destination) {
    const int bins = (1 << n) / 2 + 2;
    for (int k = 0; k < bins; ++k) {
        leftArea[2 * k] = source[4 * k];
        leftArea[2 * k + 1] = source[4 * k + 1];
        rightArea[2 * k] = source[4 * k + 2];
        rightArea[2 * k + 1] = source[4 * k + 3];
    }
    fftInverse(leftArea, n);
    fftInverse(rightArea, n);
    interleaveStereo(n, destination);
}

// a / 2 equals log2 of a for the two accepted values. With N = 1024 and a = 4, floats 1026 to 4103
// are cleared and the inverse runs at order 12; its 1/4096 scale against a 1024-point forward
// gives the quarter amplitude.
void Audio::upsampleFft(float* buffer, int a) {
    if (a != 2 && a != 4) return;
    const int N = length;
    fftForward(buffer, order);
    std::fill(buffer + N + 2, buffer + a * N + 8, 0.0f);
    fftInverse(buffer, order + a / 2);
}

void Audio::downsampleFft(float* buffer, int a, bool spectrumOnly) {
    if (a != 2 && a != 4) return;
    fftForward(buffer, order + a / 2);
    // The shorter inverse reads just the low bins, so the upper ones drop out without being
    // cleared.
    if (!spectrumOnly) fftInverse(buffer, order);
}

// The zero bins survive from call to call because the forward transform writes only bins 0 to A
// and the inverse takes its source as const. The caller must therefore keep spectrum and recorded
// together and use the buffer for nothing else in between. For orders 10 and 11, floats 1026 to
// 2049 are cleared once.
void Audio::upsampleChannelSpectrum(const float* src, int nIn, float* dst, int nOut, float* spectrum,
                                    int recorded[2]) {
    if (nOut < nIn) return;
    fftForward(src, spectrum, nIn);
    const int A = (1 << nIn) / 2;
    const int C = (1 << nOut) / 2;
    if (recorded[0] != A - 1 || recorded[1] != C) {
        recorded[0] = A - 1;
        recorded[1] = C;
        // Bins above the input's Nyquist (A + 1 .. C); bins 0 .. A were just
        // written by the transform and carry signal.
        if (C > A) std::fill(spectrum + 2 * (A + 1), spectrum + 2 * C + 2, 0.0f);
    }
    fftInverseTo(spectrum, dst, nOut);
}

void Audio::multiplyResponse(float* spectrum) const {
    if (!responseRe || !responseIm) return;
    // Above order 12 the bins from 2048 upwards pass unchanged, as does the Nyquist bin at every
    // order.
    const int bins = std::min(half, kResponseBins);
    for (int b = 0; b < bins; ++b) {
        const float x = spectrum[2 * b], y = spectrum[2 * b + 1];
        const float R = responseRe[b], I = responseIm[b];
        spectrum[2 * b] = x * R + y * I;
        spectrum[2 * b + 1] = y * R - x * I;
    }
}

void Audio::applyFrequencyResponse(const StageContext& context, float* planes, int count, bool& direction) {
    attachBlock(context);
    const bool descending = direction;
    direction = !descending;
    for (int j = 0; j < count; ++j) {
        // With two planes and direction false the order is 0, 1; the next call takes 1, 0.
        const int c = descending ? count - 1 - j : j;
        float* plane = planes + static_cast<size_t>(kPlaneStride) * c;
        fftForward(plane, order);
        multiplyResponse(plane);
        fftInverse(plane, order);
    }
}

// --- frame machinery --------------------------------------------------------

void Audio::outPut(float v) {
    outRing[writePos] = v;
    if (++writePos >= ringLength) writePos = 0;
}

void Audio::storeHistory() {
    for (int i = 0; i < frameFloats; ++i) outPut(pending[i]);
}

// While priming, each input value also sends one older value to the ring, 2 * step floats behind.
// With the default sizes, the first 2048 calls emit what pending held before and call 2049 emits
// pending[0]. Once started, output comes from storeHistory, a whole frame at a time.
void Audio::collectValue(float value) {
    const int p = pendingCount;
    pending[pendingCount++] = value;
    if (!started) {
        int j = p + delayOffset;
        if (j >= frameFloats) j -= frameFloats;
        outPut(pending[j]);
        if (pendingCount >= frameFloats) {
            pendingCount = 0;
            started = 1;
            readStep = 1;
        }
        return;
    }
    if (pendingCount >= frameFloats) {
        if (!buffersCleared) {
            std::fill(pending, pending + 2 * length, 0.0f);
            std::fill(outRing, outRing + ringLength, 0.0f);  // the ring is shorter than 2 N
            if (spare) std::fill(spare, spare + 4 * length, 0.0f);
            buffersCleared = 1;
        }
        // pendingCount is cleared only after the callback, which thus sees a full frame.
        storeHistory();
        pendingCount = 0;
        started = 1;
        readStep = 1;
    }
}

// Until readStep becomes 1 this repeats the last ring slot. The ring's two extra floats let a new
// frame be written while one older value is still unread, provided there is one read per collected
// value.
float Audio::takeOutput() {
    const float v = outRing[readPos];
    readPos += readStep;
    if (readPos >= ringLength) readPos -= ringLength;
    return v;
}

void Audio::ringFrame(const StagePair* newPairs, StagePair* fr) {
    const int N = length, n = ringCount;
    for (int j = 0; j < n; ++j) frameRing[(ringPos + j) & mask] = newPairs[j];
    // The position now points at the oldest pair, so reading N pairs from it gives time order with
    // the newest at N - 1.
    ringPos = (ringPos + n) & mask;
    // The quarter below N/4 is cleared, so no stale block data enters the transform.
    for (int q = 0; q < N / 4; ++q) fr[q] = StagePair{0.0f, 0.0f};
    for (int q = N / 4; q < N; ++q) fr[q] = frameRing[(ringPos + q) & mask];
}

void Audio::buildFrame(StagePair* newPairs, float* spectrum) {
    const int N = length, S = step;
    StagePair* fr = frame();
    if (frameMode > 0) {
        ringFrame(newPairs, fr);
        forwardFftStereo(spectrum, order, reinterpret_cast<float*>(fr));
        return;
    }
    const auto* H = reinterpret_cast<const StagePair*>(pending);
    double sl = 0.0, sr = 0.0;
    for (int j = 0; j < N - S; ++j) sl += H[j].l, sr += H[j].r;
    for (int j = 0; j < S; ++j) sl += newPairs[j].l, sr += newPairs[j].r;
    meanLeft = static_cast<float>(sl / N);
    meanRight = static_cast<float>(sr / N);
    for (int j = 0; j < S; ++j) {
        const float w = window[j];
        const StagePair t = H[N - 2 * S + j];
        fr[N - S + j] = StagePair{(t.l - meanLeft) * (1.0f - w), (t.r - meanRight) * (1.0f - w)};
        fr[j] = StagePair{(newPairs[j].l - meanLeft) * w, (newPairs[j].r - meanRight) * w};
        // Saves the end of the history for the next frame; the faded start must be computed first,
        // since it uses the old value.
        newPairs[j] = t;
    }
    for (int j = 0; j < N - 2 * S; ++j) fr[S + j] = StagePair{H[j].l - meanLeft, H[j].r - meanRight};
    forwardFftStereo(spectrum, order, reinterpret_cast<float*>(fr));
}

void Audio::buildFrameDecimated(StagePair* newPairs, float* spectrum, int k) {
    const int N = length, S = step, D = 1 << k;
    StagePair* fr = frame();
    if (frameMode > 0) {
        ringFrame(newPairs, fr);
    } else {
        const auto* H = reinterpret_cast<const StagePair*>(pending);
        double sl = 0.0, sr = 0.0;
        for (int j = 0; j < N - S; ++j) sl += H[j].l, sr += H[j].r;
        for (int j = 0; j < S; ++j) sl += newPairs[j].l, sr += newPairs[j].r;
        meanLeft = static_cast<float>(sl / N);
        meanRight = static_cast<float>(sr / N);
        for (int j = 0; j < S; j += D) {
            const float w = window[j];
            const StagePair t = H[N - 2 * S + j];
            fr[(N - S + j) / D] = StagePair{(t.l - meanLeft) * (1.0f - w), (t.r - meanRight) * (1.0f - w)};
            fr[j / D] = StagePair{(newPairs[j].l - meanLeft) * w, (newPairs[j].r - meanRight) * w};
            newPairs[j] = t;
        }
        for (int j = 0; j < N - 2 * S; j += D)
            fr[(S + j) / D] = StagePair{H[j].l - meanLeft, H[j].r - meanRight};
    }
    const int dOrder = order - k;
    forwardFftStereo(spectrum, dOrder, reinterpret_cast<float*>(fr));
    // A transform of N/D points is D times smaller than a full one, hence the scale. For N = 8192
    // and k = 1, bins 0 to 2047 are doubled and 2048 to 4095 cleared, so the spectrum keeps its
    // full-rate layout.
    const int kept = N / (2 * D);
    const float scale = static_cast<float>(D);
    for (int b = 0; b < kept; ++b)
        for (int f = 0; f < 4; ++f) spectrum[4 * b + f] *= scale;
    std::fill(spectrum + 4 * kept, spectrum + 4 * (N / 2), 0.0f);
}

void Audio::setStreamOrder(int o) {
    setBlockBits(o);
    setFrameStep(0);  // hop H = N/2, frame step 2 (N - H) floats, ring 2 (N - H) + 2
    // The limit matches the ramp's room for 512 values; longer blocks keep the window they had.
    if (length <= 1024) buildFadeRamp();
}

void Audio::buildFadeRamp() {
    if (fadeRamp == nullptr) return;
    const int H = half;
    for (int j = 0; j < H; ++j)
        fadeRamp[j] = std::clamp(1.2f * static_cast<float>(j) / static_cast<float>(H) - 0.1f, 0.0f, 1.0f);
    window = fadeRamp;
}

// In history mode this writes N - S pairs, exactly one pending frame, and keeps the last S in
// overlap for the next call. overlap is stored at the decimated rate, so k must stay the same from
// one frame to the next.
void Audio::emitFrame(float* spectrum, StagePair* overlap, int k) {
    const int N = length, S = step, D = 1 << k;
    StagePair* fr = frame();
    inverseFftStereo(spectrum, order - k, reinterpret_cast<float*>(fr));
    const float invD = 1.0f / static_cast<float>(D);
    if (frameMode > 0) {
        const int n = ringCount, a = ringDelay;
        const float inc = 1.0f / static_cast<float>(n);
        float r = 0.0f;
        for (int i = 0; i < n; ++i, r += inc) {
            // The previous frame's tail covers the same input pairs as this segment, because the
            // ring has moved on by n. For n = 4 the new frame's weight runs 0, 0.25, 0.5, 0.75.
            // The segment stays clear of the zeroed quarter only if a + 2 n is at most 3N/4.
            const StagePair p = fr[(N + i - a - 2 * n) / D];
            const StagePair q = fadeTail[i];
            fadeTail[i] = fr[(N + i - a - n) / D];
            outPut((p.l * r + q.l * (1.0f - r)) * invD);
            outPut((p.r * r + q.r * (1.0f - r)) * invD);
        }
        return;
    }
    // For S = 1024 this is 87 pairs, or 256 with longFade. The fade has to come before the means
    // are added back, or it would dent the constant part at each joint. A tiny S gives F = 0 and
    // the loop is skipped.
    const int F = static_cast<int>(static_cast<float>(S) * (longFade ? 0.25f : 0.085f));
    for (int d = 1; d - 1 < F; d += D) {
        const float g = static_cast<float>(d) / static_cast<float>(F);
        StagePair& a = fr[(d - 1) / D];
        a.l *= g, a.r *= g;
        StagePair& b = fr[(N - d) / D];
        b.l *= g, b.r *= g;
    }
    if (meanLeft != 0.0f || meanRight != 0.0f) {  // a NaN mean counts as not zero
        for (int j = 0; j < S; j += D) {
            const float w = window[j];
            StagePair& t = fr[(N - S + j) / D];
            t.l += meanLeft * (1.0f - w), t.r += meanRight * (1.0f - w);
            StagePair& h = fr[j / D];
            h.l += meanLeft * w, h.r += meanRight * w;
        }
        for (int j = 0; j < N - 2 * S; j += D) {
            StagePair& m = fr[(S + j) / D];
            m.l += meanLeft, m.r += meanRight;
        }
        meanLeft = meanRight = 0.0f;
    }
    for (int i = 0; i < S; ++i) {
        outPut((overlap[i / D].l + fr[i / D].l) * invD);
        outPut((overlap[i / D].r + fr[i / D].r) * invD);
    }
    for (int i = S; i < N - S; ++i) {
        outPut(fr[i / D].l * invD);
        outPut(fr[i / D].r * invD);
    }
    for (int i = 0; i < S; ++i) overlap[i / D] = fr[(N - S + i) / D];
}

}  // namespace brevant
