// The channel part's multiband clipper: deep bass, bass, mids and highs
// clipped apart, each band's clipping spill handed to its neighbour, the
// highs entering the output only through what they add to the clipped mix.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "dsp/clip/clip_math.h"
#include "dsp/clip/clip_part.h"
#include "engine/settings/clip_settings.h"
#include "platform/env/simd_clones.h"
#include "platform/fft/fft.h"

namespace brevant {
void Clip1Ch::resetBassProtection() {
    midsLevelFloor = 1.0f;
    asymmetryHistory[0] = asymmetryHistory[1] = 1.0f;
    std::fill(std::begin(releaseEnvelopes), std::end(releaseEnvelopes), 0.0f);
    releaseRingPos = 0;
    bassRmsIndex = 0;
    std::fill(std::begin(bassRmsHistory), std::end(bassRmsHistory), 0.0f);
    if (reach_ == Reach::kAll) {  // a frame-limit part never runs the multiband clipper
        std::memset(overshootByEight, 0, sizeof overshootByEight);
        std::memset(releaseRing, 0, sizeof releaseRing);
        std::memset(windowHistogram, 0, sizeof windowHistogram);
    }
    std::fill(std::begin(windowRatioPeaks), std::end(windowRatioPeaks), 1.0f);
    // No cap until the highs window control has measured a block.
    std::fill(std::begin(highsCaps), std::end(highsCaps), 65536.0f);
    bassLevelLow = bassLevelPeak = 0.0f;
    bassAnalysisCount = 0;
}

void Clip1Ch::copyBassProtection(const ClipSettings& s, bool fc) {
    advancedBassProtection = fc ? 0 : s.advancedBassProtection;
    sloppyLimit = !fc && s.advancedBassProtection ? std::max(1.0f, s.sloppyFollowUp) : 1.0f;
    if (!(sloppyLimit < 1e30f)) sloppyLimit = 1.0f;
    takeOversamplingShortcuts = fc ? 1 : s.takeOversamplingShortcuts;
    reduceVoiceVibrations = fc ? 0 : s.reduceVoiceVibrations;
    strictClippingFreq1 = s.strictClippingFreq1;
    strictClippingFreq2 = s.strictClippingFreq2;
    reduceBassForMids = s.reduceBassForMids;
    reduceBassForHighs = s.reduceBassForHighs;
    // The per-segment sensitivity has no setting of its own: the option
    // that follows the highs sensitivity.
    bassSegmentSensitivity = s.bassOptionB;
    // partGain carries the composite low reduction; the levels follow it.
    deepBassLevel = s.deepBassLevel * partGain;
    deepBassCeiling = s.deepBassCeiling * partGain;
    delayClippingLevel = s.delayClippingLevel * partGain;
    peakDetectionSteepness = s.peakDetectionSteepness;
    allowedHighsDistortion = s.allowedHighsDistortion;
    highsClippingLevel = s.highsClippingLevel;
    upsampledHighsClipping = s.upsampledHighsClipping;
    midsClippingLevel = s.midsClippingLevel;
    reduceAsymmetricBass = s.reduceAsymmetricBass;
    smoothSlope = s.smoothSlope;
    delayClipping = s.delayClipping;
    delayClippingSpeed = s.delayClippingSpeed;
    delayClippingSensitivity = s.delayClippingSensitivity;
    // A pass count: bounded so that no stored value stalls the block.
    bassClippingStrictness = std::clamp(s.bassClippingStrictness, 0, 100);
    highsPriority = std::max(0.0f, s.highsPriority);  // a bound for both signs: not below 0
    bassProtectionDifference = s.bassProtectionDifference;
}

BREVANT_CLONES void Clip1Ch::clipMultiband(float* spectrum, float* block, bool oversample) {
    const int N = length;
    const int H = N / 2;
    const size_t bytes = sizeof(float) * static_cast<size_t>(N);
    const float* cl = clipLevels;
    const float F1 = strictClippingFreq1, F2 = strictClippingFreq2;
    const int gi = std::clamp((13 - order) * 30, 0, 150);
    const float g = static_cast<float>(gi);
    const bool keepDc = !partFlag;
    auto spectralLimit = [&](float* x) {
        limitBinsBack(spectrumOf(x), x, spectralCeiling, nullptr, N, 1.0f, keepDc);
    };

    // 1-3: input copy, spectrum, deep bass and bass with the deep bass's curve.
    if (bassProtectionDifference) std::memcpy(inputCopy, block, bytes);
    // The caller's spectrum may already be this transform of this block.
    if (!spectrumOfBlock) fft_forward(order, block, spectrum, fftWork);
    spectrumOfBlock = 0;
    analyseBassClipLevels(spectrum, gi);
    const float deepBassPeak = peakOf(deepBass, N);
    if (smoothSlope) std::memcpy(deepBassCopy, deepBass, bytes);

    // 5-6: deep-bass passes and the final deep-bass clip.
    const int n = bassClippingStrictness;
    for (int j = 0; j < n; ++j) {
        const float h = static_cast<float>(j) / static_cast<float>(std::max(1, n - 1));
        clipPass(deepBass, deepBassLevels, 32768.0f, 0.0f, j + 1, true, h, bassBandDcOnly != 0);
        spectralLimit(deepBass);
    }
    clipToLevels(deepBass, deepBassLevels, 32768.0f, bassBandDcOnly != 0);

    // 7: bins the clipping made quieter than the unclipped deep bass's upper
    // part come back from the copy.
    if (smoothSlope) {
        // The low pass's transform of the deep bass is the one the
        // comparison needs: kept in spectrumWork, which moveUpperBand leaves.
        float* X = deepBass;
        const float* Y = deepBassCopyLow;
        if (referenceTransforms) {
            lowpassInto(deepBass, deepBassCopyLow, F1, F2);
            moveUpperBand(deepBassCopy, deepBassCopyLow, F1, F2);
            forwardInPlace(deepBass, order);
            forwardInPlace(deepBassCopyLow, order);
        } else {
            X = spectrumWork;
            fft_forward(order, deepBass, X, fftWork);
            shapeBandBack(X, deepBassCopyLow, 0.0f, 0.0f, F1, F2);
            moveUpperBand(deepBassCopy, deepBassCopyLow, F1, F2);
            fft_forward(order, deepBassCopyLow, bandScratch, fftWork);
            Y = bandScratch;
        }
        for (int k = 0; k <= H; ++k) {
            const float a = Y[2 * k], b = Y[2 * k + 1];
            const float c = X[2 * k], d = X[2 * k + 1];
            if (a * a + b * b > c * c + d * d) {
                X[2 * k] = a;
                X[2 * k + 1] = b;
            }
        }
        backTo(X, deepBass);
    }

    // 8-10: the deep bass's spill to the bass, the bass passes, the bass's
    // low spill back to the deep bass.
    deepBassClipGain = std::min(deepBassClipGain, clipGainOf(deepBassPeak, peakOf(deepBass, N)));
    moveUpperBand(deepBass, bass, std::max(0.0f, F1 - 50.0f), F1);
    const float bassPeak = peakOf(bass, N);
    const float bassLevel = 32768.0f * partGain;
    for (int k = 0; k < std::min(n, 2); ++k) {
        clipPass(bass, clipLevels, bassLevel, 0.0f, k + 1, true, static_cast<float>(k), false);
        spectralLimit(bass);
    }
    clipToLevels(bass, clipLevels, bassLevel, false);
    bassClipGain = std::min(bassClipGain, clipGainOf(bassPeak, peakOf(bass, N)));
    for (int i = 0; i < N; ++i) deepBass[i] += bass[i];
    bandFilter(bass, F1, F2, -1.0f, -1.0f);
    for (int i = 0; i < N; ++i) deepBass[i] -= bass[i];

    // 11-12: mids, and how much the deep bass ducks them when both clip.
    extractBand(spectrum, mids, 500.0f + g, 800.0f, 5000.0f, 6000.0f);
    float a = midsClippingLevel;
    if (reduceVoiceVibrations || sloppyLimit > 1.0f) {
        MidsClipMeasure m(N, sampleRate, H);
        float absSum = 0.0f, levelSum = 0.0f, peak = 0.0f;
        for (int i = 0; i < N; ++i) {
            mixWork[i] = mids[i] + deepBass[i];
            absSum += std::fabs(deepBass[i]);
            levelSum += cl[i];
            peak = std::max(peak, std::fabs(deepBass[i]));
        }
        const float s = levelSum > 0.0f ? absSum / levelSum : 0.0f;
        clipToLevelsCopy(mids, midsClipped, clipLevels, 32768.0f - s);
        clipToLevels(mixWork, clipLevels, 32768.0f - s, false);
        fft_forward(order, mids, highs, fftWork);
        fft_forward(order, midsClipped, highsEffect, fftWork);
        fft_forward(order, mixWork, bassFreeEffect, fftWork);
        m.add(highs, highsEffect, bassFreeEffect);
        const float f = MidsClipMeasure::follow(m.ratio(), midsBandGain, midsLevelFloor);
        if (reduceVoiceVibrations) a = MidsClipMeasure::level(midsClippingLevel, f, peak);
    }

    // 13-14: the bass's upper spill to the mids, the mids passes.
    moveUpperBand(bass, mids, 400.0f - g, 500.0f + g);
    clipToLevels(mids, clipLevels, 32768.0f * a, false);
    for (int t = 0; t < 2; ++t) {
        spectralLimit(mids);
        clipToLevels(mids, clipLevels, 32768.0f * a, false);
    }
    if (composite) return;

    // 16-19: highs with the mids' upper spill, clipped twice around a
    // spectral limit.
    extractBand(spectrum, highs, 5000.0f, 6000.0f, -1.0f, -1.0f);
    moveUpperBand(mids, highs, 3600.0f, 5000.0f);
    float* highsSpectrum = highs;
    auto clipHighs = [&](bool toSpectrum) {
        if (!oversample || takeOversamplingShortcuts) {
            const float v = (oversample ? 0.95f : 1.0f) * 32768.0f * highsClippingLevel;
            clipToLevels(highs, clipLevels, v, false);
            if (toSpectrum) highsSpectrum = spectrumOf(highs);
        } else {
            upsampleBlock(highs, 4);
            clipToLevels4x(highs, clipLevels, 8192.0f * highsClippingLevel);
            if (toSpectrum) {
                downsampleToSpectrum(highs, 4);
            } else {
                downsampleBlock(highs, 4);
            }
        }
    };
    clipHighs(true);
    limitBins(highsSpectrum, spectralCeiling, nullptr, N, 1.0f, true);
    shapeBandBack(highsSpectrum, highs, 500.0f + g, 1000.0f, -1.0f, -1.0f);
    clipHighs(false);

    // 20-21: deep bass and bass split anew; the highs' share relaxes their
    // band gain.
    for (int i = 0; i < N; ++i) bass[i] += deepBass[i];
    lowpassInto(bass, deepBass, F1, F2);
    float highsEnergy = 0.0f, bandEnergy = 0.0f;
    for (int i = 0; i < N; ++i) {
        bass[i] -= deepBass[i];
        const float y = deepBass[i] + bass[i] + mids[i];
        highsEnergy += highs[i] * highs[i];
        bandEnergy += y * y;
    }
    // Silent bands: the highs' share counts as complete, none as nothing.
    const float q = highsEnergy > 0.0f ? (bandEnergy > 0.0f ? highsEnergy / bandEnergy : 1e30f) : 0.0f;
    highsBandGain = (highsBandGain - 1.0f) * std::clamp((q - 0.1f) * 4.0f, 0.0f, 1.0f) + 1.0f;

    // 22: what the highs add to the clipped mix, with and without the deep bass.
    auto clampTo = [cl](int i, float x) {
        const float L = 32768.0f * cl[i];
        return std::max(-L, std::min(L, x));
    };
    if (oversample) {
        for (int i = 0; i < N; ++i) {
            const float y = bass[i] + mids[i] + highs[i];
            mixWork[i] = deepBass[i] + y;
            bassFreeEffect[i] = y;
        }
        for (float* x : {mixWork, bassFreeEffect}) {
            if (upsampledHighsClipping) {
                upsampleBlock(x, 4);
                clipToLevels4x(x, clipLevels, 8192.0f);
                downsampleBlock(x, 4);
            } else {
                clipToLevels(x, clipLevels, 32768.0f, false);
            }
        }
        for (int i = 0; i < N; ++i) {
            highsEffect[i] = mixWork[i] - clampTo(i, deepBass[i] + bass[i] + mids[i]);
            bassFreeEffect[i] -= clampTo(i, bass[i] + mids[i]);
        }
    } else {
        for (int i = 0; i < N; ++i) {
            const float lows = deepBass[i] + bass[i] + mids[i];
            highsEffect[i] = clampTo(i, lows + highs[i]) - clampTo(i, lows);
            bassFreeEffect[i] = clampTo(i, bass[i] + mids[i] + highs[i]) - clampTo(i, bass[i] + mids[i]);
        }
    }

    // 23: the effect's lows apart, its highs above 1.2-3.6 kHz kept; both
    // low parts from one transform of the effect.
    // The effect's transform serves its high pass too (spectrumWork stays
    // untouched by the inverses in between).
    const size_t spectrumBytes = sizeof(float) * static_cast<size_t>(N + 2);
    if (referenceTransforms) {
        fft_forward(order, highsEffect, lowHighsEffect, fftWork);
        std::memcpy(mixWork, lowHighsEffect, spectrumBytes);
        shapeBand(lowHighsEffect, 0.0f, 0.0f, 125.0f, 275.0f);
        fft_inverse_inplace(order, lowHighsEffect, fftWork);
        shapeBand(mixWork, 0.0f, 0.0f, 200.0f, 250.0f);
        fft_inverse_inplace(order, mixWork, fftWork);
        bandFilter(highsEffect, 1200.0f, 3600.0f, -1.0f, -1.0f);
    } else {
        // Three inverses from the one transform, which the shaping leaves.
        fft_forward(order, highsEffect, spectrumWork, fftWork);
        shapeBandBack(spectrumWork, lowHighsEffect, 0.0f, 0.0f, 125.0f, 275.0f);
        shapeBandBack(spectrumWork, mixWork, 0.0f, 0.0f, 200.0f, 250.0f);
        shapeBandBack(spectrumWork, highsEffect, 1200.0f, 3600.0f, -1.0f, -1.0f);
    }
    bandFilter(bassFreeEffect, 1200.0f, 3600.0f, -1.0f, -1.0f);

    // 24: the effect's lows scaled against the clipped mix's lows.
    for (int i = 0; i < N; ++i) block[i] = clampTo(i, deepBass[i] + bass[i] + mids[i]);
    bandFilter(block, 0.0f, 0.0f, 200.0f, 250.0f);
    float d, c;
    sumSquares2(block, mixWork, N, d, c);
    d += 1.0f;
    c += 1.0f;
    lowpassInto(mixWork, block, 0.0f, 200.0f);
    const float b = 1.0f + sumSquares(block, N);
    const float rb = std::sqrt(b), rc = std::sqrt(c);
    const float G0 = std::min(1.0f, rb / std::max(1.0f, rc - rb));
    const float hr = rc / std::sqrt(d);
    const float lowShare = 0.05f + 0.05f * G0, highShare = 0.1f + 0.1f * G0;
    const float iL = lowShare / std::max(lowShare, hr);
    const float iH = highShare / std::max(highShare, hr);
    for (int i = 0; i < N; ++i) mixWork[i] = iH * block[i] + iL * (mixWork[i] - block[i]);

    // 25-27.
    if (highsDistortionStrictness > 0) controlHighsWindows(spectrum, 50, bassFreeEffect, highsEffect);
    assembleOutput(spectrum, block);
    if (bassProtectionDifference)
        for (int i = 0; i < N; ++i) block[i] -= inputCopy[i];
}

}  // namespace brevant
