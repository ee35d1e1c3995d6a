#include "dsp/restoration/fm_hiss.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/stage/sample_pool.h"

namespace brevant {

namespace {

// Buffer sizes (floats) inside the one allocation, in order.
constexpr size_t kSpectrumFloats = 4096;
constexpr size_t kPreviousHopFloats = 1024;
constexpr size_t kOverlapFloats = 2048;
constexpr size_t kInputRingFloats = 2048;
constexpr size_t kOutputRingFloats = 2048;
constexpr size_t kSpareFloats = 4096;
constexpr size_t kFadeRampFloats = 512;
constexpr size_t kBinFloats = FmHiss::kMaxBins;
constexpr size_t kTotalFloats = kSpectrumFloats + kPreviousHopFloats + kOverlapFloats + kInputRingFloats +
                                kOutputRingFloats + kSpareFloats + kFadeRampFloats + 5 * kBinFloats +
                                2 * FmHiss::kHistory;

// The value of rank k (from 0 at the bottom) of source[0 .. count-1], as
// an ascending sort of the copy would place it; the copy is left partly
// ordered.  Not-a-number values count as the largest.
float ranked(const float* source, float* copy, int count, int k) {
    for (int i = 0; i < count; ++i) {
        const float v = source[i];
        copy[i] = v == v ? v : std::numeric_limits<float>::infinity();
    }
    std::nth_element(copy, copy + k, copy + count);
    return copy[k];
}

// Ranks index the sorted arrays: percentages outside 0 .. 100 (or not a
// number) are held inside.
float percent(float v) {
    return v > 0.0f ? std::min(v, 100.0f) : 0.0f;
}

float magnitude(float re, float im) {
    return std::sqrt(re * re + im * im);
}

}  // namespace

FmHiss::FmHiss(const FmHissSettings* s) : settings(s) {
    memory_.allocate(kTotalFloats);
    float* p = memory_.data();
    auto take = [&p](size_t floats) {
        float* q = p;
        p += floats;
        return q;
    };
    frameSpectrum_ = take(kSpectrumFloats);
    previousHop_ = reinterpret_cast<StagePair*>(take(kPreviousHopFloats));
    overlapStore_ = reinterpret_cast<StagePair*>(take(kOverlapFloats));
    pending = take(kInputRingFloats);
    outRing = take(kOutputRingFloats);
    spare = take(kSpareFloats);
    fadeRamp = take(kFadeRampFloats);
    meanMagnitude_ = take(kBinFloats);
    sideLevel_ = take(kBinFloats);
    toneLevel_ = take(kBinFloats);
    sortedSide_ = take(kBinFloats);
    sortedTone_ = take(kBinFloats);
    estimateHistory_ = take(kHistory);
    sortedHistory_ = take(kHistory);
    useOrder(kFrameOrder);
    display.values[5].store(fixedOne, std::memory_order_relaxed);
}

void FmHiss::resetFrameState() {
    smoothedEstimate = 0.0f;
    toneHold = true;
    toneHoldFrames = toneWindow = toneMute = 0;
    lastFluctuation_ = 0.0f;
    std::fill(estimateHistory_, estimateHistory_ + kHistory, 0.0f);
    std::fill(sortedTone_, sortedTone_ + kBinFloats, 0.0f);
}

void FmHiss::useOrder(int o) {
    if (o == order && window == fadeRamp) return;
    setStreamOrder(o);
    resetFrameState();
}

void FmHiss::storeHistory() {
    buildFrame(previousHop_, frameSpectrum_);
    removeHiss(frameSpectrum_, programmeFrame());
    emitFrame(frameSpectrum_, overlapStore_, 0);
}

// A block's stream is the block and then its first D floats again, and
// consecutive blocks overlap: of its frames, those across the block's ends
// (the join with the previous block's stream and the wrap to its own
// start) and the repeated one are no frames of the programme, and those
// near the ends see the programme faded by the block window.  The history
// takes only the frames inside the block whose centres lie in the block's
// own hop, the middle L - V pairs: as many frames per block as the
// programme has in it, whatever the block length.  A stream of L + N pairs
// per block keeps the frame ends N/2 apart from each block's start, so the
// frame that ends at (L + N) / 2 is one of them at every overlap.
bool FmHiss::programmeFrame() const {
    if (!blockStreaming_) return true;
    const int end = blockPushed_ / 2, N = length;
    const int L = blockPairs_, V = blockOverlap_, H = L - V;
    if (end < N || end > L) return false;
    return 2 * end >= V + N && 2 * end < V + 2 * H + N;
}

void FmHiss::process(const StageContext& context, float* workArea, const BlockDesc& desc, float* scratch,
                     float** block, bool difference) {
    workArea_ = workArea;
    attachBlock(context);
    sampleRate = desc.rate;
    if (block == nullptr || *block == nullptr || leftArea == nullptr) return;
    const int e = desc.exponent;
    if (e < 1) return;
    if (e < kFrameOrder) {
        useOrder(e);
        if (scratch != nullptr && (!difference || workArea != nullptr))
            processSmallBlock(scratch, *block, 1 << e, difference ? 3 : 2);
        return;
    }
    useOrder(kFrameOrder);
    if (desc.windows == nullptr || desc.pool == nullptr) return;
    const int c = 2 << e;
    const int D = 2 * length;
    if (c > kSampleSetFloats) return;
    const float* s = desc.windows->inverseRampStereo();
    const float* w = desc.windows->flooredRampStereo();
    float* x = *block;
    float* R = claim_ss_named(desc.pool, "in_between_result");
    if (R == nullptr) return;
    // The block once and its first D floats again; the first D outputs land
    // in R's last D places and are overwritten by the last D.
    blockPairs_ = 1 << e;
    blockOverlap_ = std::clamp(desc.overlap, 0, blockPairs_ - 1);
    blockPushed_ = 0;
    blockStreaming_ = true;
    for (int k = -D; k < c; ++k) {
        const int i = k + D < c ? k + D : k + D - c;
        ++blockPushed_;
        collectValue(x[i] * s[i]);
        const int j = k < 0 ? k + c : k;
        R[j] = takeOutput() * w[j];
    }
    blockStreaming_ = false;
    if (!difference) {
        release_ss(desc.pool, x);
        *block = R;
    } else {
        for (int i = 0; i < c; ++i) x[i] -= R[i];
        release_ss(desc.pool, R);
    }
}

void FmHiss::processSmallBlock(float* scratch, float* block, int count, int mode) {
    forwardFftStereo(scratch, order, block);
    removeHiss(scratch);
    if (mode == 3) {
        inverseFftStereo(scratch, order, workArea_);
        for (int i = 0; i < 2 * count; ++i) block[i] -= workArea_[i];
    } else {
        inverseFftStereo(scratch, order, block);
    }
}

void FmHiss::removeHiss(float* X, bool advance) {
    const FmHissSettings& st = *settings;
    const int N = length, H = half;
    const int n = std::min(N / 2, kMaxBins);
    const float pos = percent(st.medianPosition);
    const float mul = st.medianMultiplier;
    const float J = st.reduction * 0.01f;
    const float hs = st.historySeconds;
    const float hm = percent(st.historyMedian);

    // 1. Per bin: mean magnitude, uncorrelated level, tone-weighted level.
    for (int i = 0; i < n; ++i) {
        const float* b = X + 4 * i;
        const float a = magnitude(b[0], b[1]), r = magnitude(b[2], b[3]);
        const float low = std::min(a, r);
        const float M = magnitude(0.5f * (b[0] + b[2]), 0.5f * (b[1] + b[3]));
        meanMagnitude_[i] = 0.5f * (a + r);
        const float g = (0.5f * (a + r) - M + 1e-7f) / (low + 1e-7f);
        sideLevel_[i] = low * g;
        toneLevel_[i] = low * std::min(1.0f, 2.0f * g * g * g);
    }
    // 2, 3. Order statistics of the frame.
    const int k = std::clamp(static_cast<int>(static_cast<float>(n) * (0.99999f - pos * 0.00999f)), 0, n - 1);
    float e = ranked(sideLevel_, sortedSide_, n, k) * mul;
    float t = ranked(toneLevel_, sortedTone_, n, k) * mul;
    // A NaN, infinite or overflowing frame counts as silence: in the history
    // and the smoothed estimate it would stay for good.
    if (!std::isfinite(e)) e = 0.0f;
    if (!std::isfinite(t)) t = 0.0f;
    rawEstimate = e;

    // 4. The history of estimates.
    const double frames =
        static_cast<double>(hs) * static_cast<double>(sampleRate) / static_cast<double>(N - H);
    const int C = frames >= 1.0 ? static_cast<int>(std::min(frames, 1e6)) : 0;
    int f = C;
    if (C < 1) {
        historyLevel = limitedEstimate = noiseEstimate = e;
        fluctuation = 0.0f;
    } else {
        f = std::min(C, kHistory - 1);
        if (advance) {
            for (int j = f; j > 0; --j) estimateHistory_[j] = estimateHistory_[j - 1];
            estimateHistory_[0] = e;
            const int rank = std::clamp(static_cast<int>(hm * 0.00999f * static_cast<float>(f)), 0, f - 1);
            historyLevel = ranked(estimateHistory_, sortedHistory_, f, rank) * 1.5f;
        }
        e = std::min(e, historyLevel);
        limitedEstimate = noiseEstimate = e;
        if (advance) {
            const float r = hs > 0.0f ? std::min(1.0f, 0.025f / hs) : 1.0f;
            smoothedEstimate = e * r + (1.0f - r) * smoothedEstimate;
            float S = 0.0f;
            for (int j = 0; j < f; ++j) S += estimateHistory_[j];
            const float G = 1.0f / (S / static_cast<float>(f) + 1e-7f);
            float V = 0.0f;
            for (int j = 0; j < f; ++j) {
                const float d = std::max(0.0f, estimateHistory_[j] - smoothedEstimate);
                V += G * d * d;
            }
            lastFluctuation_ = (1.0f / 3.0f) / (S + 1e-7f) * V;
        }
        const float F = lastFluctuation_;
        const float T = 0.01f * hm;
        if (advance) fluctuation = T > 0.0f ? F / T : 1.0f;
        if (F > T) {
            const float T2 = 0.02f * hm;
            e = (F >= T2 || T2 == 0.0f) ? 0.0f : e * (T2 - F) / (T + 1e-7f);
        }
        noiseEstimate = e;
    }

    // 5. Tone watch, counted in the history's frames.
    if (advance) {
        if (t > 1.5f * e) {
            if (toneWindow <= 0)
                toneHold = true;
            else
                toneWindow = toneMute = 2 * f;
        }
        if (toneHold) {
            if (toneHoldFrames + 1 > static_cast<int>(2.5f * static_cast<float>(f))) {
                toneHold = false;
                toneHoldFrames = 0;
                toneWindow = 2 * f;
            } else {
                ++toneHoldFrames;
            }
        }
    }
    if (toneMute > 0) {
        if (advance) --toneMute;
        t = 0.0f;
    }
    if (advance && toneWindow > 0) --toneWindow;

    // 6. Removal of the anti-correlated part of each bin.
    const float lim = std::max(J, 1.0f);
    float removed = 0.0f, input = 0.0f, side = 0.0f;
    for (int i = 0; i < n; ++i) {
        float* b = X + 4 * i;
        const float m = meanMagnitude_[i];
        toneLevel_[i] = std::min(t, toneLevel_[i]);
        const float o = std::min(m, std::max(std::min(e, sideLevel_[i]), toneLevel_[i]) * J);
        sideLevel_[i] = o;
        if (!(std::fabs(m) >= 1e-12f)) continue;
        const float c = 1.0f - (m + 1e-7f - o) / (m + 1e-7f);
        float Ar = c * b[0], Ai = c * b[1], Br = c * b[2], Bi = c * b[3];
        float F = magnitude(Ar, Ai), Hb = magnitude(Br, Bi);
        if (F > lim * Hb) {
            const float q = lim * Hb / F;
            Ar *= q, Ai *= q, F *= q;
        } else if (Hb > lim * F) {
            const float q = lim * F / Hb;
            Br *= q, Bi *= q, Hb *= q;
        }
        if (F > 0.0f && Hb > 0.0f) {
            const float q = F / Hb;
            const float Qr = (q * Br + Ar) / (1.0f + q), Qi = (q * Bi + Ai) / (1.0f + q);
            Ar -= Qr, Ai -= Qi, Br -= Qr, Bi -= Qi;
        }
        const float l = magnitude(b[0], b[1]), rr = magnitude(b[2], b[3]);
        removed += magnitude(Ar, Ai) + magnitude(Br, Bi);
        input += l + rr;
        side += l + rr - magnitude(b[0] + b[2], b[1] + b[3]);
        b[0] -= Ar, b[1] -= Ai, b[2] -= Br, b[3] -= Bi;
    }
    removedSum.store(removed, std::memory_order_relaxed);
    inputSum.store(input, std::memory_order_relaxed);
    sideSum = side;
    publishDisplay(n, pos);
    // 7.
    frameDone.store(true, std::memory_order_release);
}

void FmHiss::publishDisplay(int n, float medianPosition) {
    if (!display.wanted.load(std::memory_order_relaxed)) return;
    // The order statistic left the copy partly ordered; nothing reads it
    // before the next frame's copy.
    std::sort(sortedSide_, sortedSide_ + n);
    for (int i = 0; i < n; ++i) display.levels[i].store(sortedSide_[i], std::memory_order_relaxed);
    const float values[kDisplayValues] = {historyLevel,
                                          rawEstimate,
                                          limitedEstimate,
                                          noiseEstimate,
                                          fluctuation,
                                          fixedOne,
                                          removedSum.load(std::memory_order_relaxed),
                                          inputSum.load(std::memory_order_relaxed),
                                          sideSum};
    for (int i = 0; i < kDisplayValues; ++i) display.values[i].store(values[i], std::memory_order_relaxed);
    display.medianPosition.store(medianPosition, std::memory_order_relaxed);
    display.length.store(length, std::memory_order_release);
}

}  // namespace brevant
