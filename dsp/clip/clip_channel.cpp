// The channel part's block: its ceilings from the block's own spectrum, the
// pre-limiter, the highs-gap cycles, the final pass run and the output copy.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/clip/clip_math.h"
#include "dsp/clip/clip_part.h"
#include "dsp/clip/clip_spread.h"
#include "engine/stage/bounded_int.h"
#include "engine/stage/finite_or.h"
#include "engine/stage/windows.h"
#include "platform/env/simd_clones.h"

namespace brevant {
namespace {

// The result is the square root of the normalized window, so a sample multiplied by it twice ends
// up weighted by the normalized window itself.
void rootWindow(float* w, int L, int overlap) {
    make_normalized_window(w, L, overlap, false);
    for (int i = 0; i < L; ++i) w[i] = newton_sqrt(w[i]);
}

}  // namespace

// Compares the amplitude from 2500 Hz up with that below 2000 Hz; the bins between count for
// neither. The result is 0 while the highs are no stronger than the lows and reaches 1 at twice
// their amplitude: at 1.5 times it is 0.5. Both energies start at 1, so silence gives 0 and the
// division is defined.
float Clip1Ch::highsExcess(const float* X) const {
    const int N = length;
    const float r = 1.0f / std::max(1.0f, sampleRate);
    const int top = N / 2 - 1;
    const int lo = std::min(top, static_cast<int>(2000.0f * r * static_cast<float>(N)));
    const int hi = std::min(top, static_cast<int>(2500.0f * r * static_cast<float>(N)));
    float El = 1.0f, Eh = 1.0f;
    for (int k = 0; k < lo; ++k) El += X[2 * k] * X[2 * k] + X[2 * k + 1] * X[2 * k + 1];
    for (int k = hi; k < N / 2; ++k) Eh += X[2 * k] * X[2 * k] + X[2 * k + 1] * X[2 * k + 1];
    const float l = std::sqrt(El);
    return std::min(1.0f, std::max(0.0f, std::sqrt(Eh) - l) / l);
}

// Prepares what the passes of process read and leaves the transform of the input in spectrum,
// which clipMultiband may reuse. Tables that depend only on settings are kept from block to block
// behind keys; the ceilings are computed anew for each block.
BREVANT_CLONES void Clip1Ch::buildCeilings(float* spectrum, const float* input, const float* cleanInput) {
    const int N = length;
    const int H = N / 2;
    const float fs = sampleRate;
    const float perHz = static_cast<float>(N) / fs;
    bassBandGain = midsBandGain = highsBandGain = sloppyLimit;
    std::memcpy(workBlocks[0], input, sizeof(float) * static_cast<size_t>(N));
    // Only the pointer is kept, so the caller's buffer has to stay valid while the block is
    // processed.
    cleanBlock = cleanInput;
    // The 0.1 keeps the reference above zero for a silent block, because emitOutput divides by it.
    outputReference = 0.1f + (N > 0 ? sumSquares(cleanInput, N) : 0.0f);

    overlap1024 = 512;
    overlap256 = 128;
    if (takeShortcuts && (order == 10 || order == 12)) overlap256 = 64;
    if (takeShortcuts && order == 11) overlap256 = 32;
    const int s = strictness;
    passCount = std::max(s, 0) + 2;
    static constexpr int kDoubleRate[6] = {1, 2, 3, 3, 4, 4};
    strictClip = s >= 6 ? 1 : 0;
    // The clamp keeps the index inside the table for negative strictness. A strictness of 3 gives
    // 5 passes with the value 3 here; from 6 on this is 0 and strictClip is set instead.
    doubleRatePasses = s >= 6 ? 0 : kDoubleRate[std::clamp(s, 0, 5)];

    // Windows, then the weight tables when a window or a key changed.
    bool rebuilt = false;
    // The upper limit of 12 makes the largest window 4096 samples, exactly the extent filled in
    // preLimitWindow below.
    const int bands = std::clamp(preLimiterBands, 4, 12);
    if (windowKey[0] != overlap256 || windowKey[1] != bands) {
        windowKey[0] = overlap256;
        windowKey[1] = bands;
        rootWindow(segmentWindow256, 256, overlap256);
        const int D = 1 << bands;
        rootWindow(preLimitWindow, D, D / 2);
        std::fill(preLimitWindow + D, preLimitWindow + 4096, 0.0f);
        rebuilt = true;
    }
    if (!window1024Built) {
        rootWindow(segmentWindow1024, 1024, 512);
        window1024Built = 1;
        rebuilt = true;
    }
    // The per-segment ceilings are built only for orders above T, so smallFilter1024 adds blocks
    // of 1024 samples to those that get them. The same test decides below whether the full-length
    // weights take the brilliance.
    const int T = smallFilter1024 ? 9 : 10;
    // The brilliance held at 0 .. 100: far below, the highs' weights turn
    // negative and the ceiling clears the block (-1e30 gave silence).
    const float brilliance = heldUpTo(sparklingHighsBrilliance, 100.0f);
    const float B = sparklingHighs ? brilliance : 0.0f;
    const float key[7] = {static_cast<float>(N),
                          dirtyBass,
                          dirtyMids,
                          dirtyHighs,
                          fs,
                          brilliance,
                          static_cast<float>(sparklingHighs)};
    // The comparison is exact, so a NaN among the keys makes the tables rebuild on every block.
    if (rebuilt || !std::equal(key, key + 7, weightKey)) {
        std::copy(key, key + 7, weightKey);
        buildDirtyWeights(dirtyWeights, N, order > T ? dirtyHighs + B : dirtyHighs);
        buildDirtyWeights(dirtyWeights256, 256, dirtyHighs);
        buildDirtyWeights(dirtyWeights1024, 1024, dirtyHighs + 0.5f * B);
        ++tableBuilds;
    }

    // Gains the band curve allows.
    const float* c = bandCurve;
    auto curve = [c](int k) { return c != nullptr ? c[k] : 0.0f; };
    if (controlledDistortion) {
        // imdSensitivity belongs to the key because the protection step below overwrites
        // distortionGain. When the sensitivity falls to zero, that step stops running and the
        // mismatch here restores the plain curve.
        if (gainKeyState != 1 || gainKeyLength != N || curveChanged || gainKeyImd != imdSensitivity) {
            gainKeyState = 1;
            gainKeyLength = N;
            gainKeyImd = imdSensitivity;
            curveChanged = 0;
            for (int k = 0; k <= H; ++k) distortionGain[k] = 1.0f + curve(k);
            // Segment bin j and block bin j * (N / 256) lie at the same frequency: with N = 2048
            // the step is 8, and j = 128 lands on the last bin, 1024.
            for (int j = 0; j <= 128; ++j) distortionGain256[j] = 1.0f + curve(std::min(j * (N / 256), H));
            for (int j = 0; j <= 512; ++j) distortionGain1024[j] = 1.0f + curve(std::min(j * (N / 1024), H));
        }
    } else if (gainKeyState != 0 || gainKeyLength != N) {
        gainKeyState = 0;
        gainKeyLength = N;
        std::fill(distortionGain, distortionGain + kBinFloats, 1.0f);
        std::fill(distortionGain256, distortionGain256 + 129, 1.0f);
        std::fill(distortionGain1024, distortionGain1024 + 513, 1.0f);
    }

    fftForward(workBlocks[0], spectrum, order);
    float* mag = frameMagnitudes;
    binMagnitudes(spectrum, mag, H + 1);

    // Intermodulation protection around isolated strong components.
    if (controlledDistortion && imdSensitivity > 0.0f) {
        // For each bin the ratio compares its 2m + 1 centre bins with the rest of a neighbourhood
        // about 250 Hz to either side. At N = 4096 and 48000 Hz, Hb is 21 and m is 2, so a flat
        // spectrum gives 5/38, about 0.13, while an isolated tone gives far more.
        const float P = imdSensitivity, Q = imdThreshold;
        const int Hb = std::max(2, static_cast<int>(250.0f * perHz));
        const int m = std::min(Hb / 5, 2);
        std::fill(imdRatio, imdRatio + H + 1, 0.0f);
        if (H - Hb >= Hb) {
            float Sm = 0.0f, SH = 0.0f;
            for (int i = Hb - m; i <= Hb + m; ++i) Sm += mag[i];
            for (int i = 0; i <= 2 * Hb; ++i) SH += mag[i];
            for (int k = Hb; k <= H - Hb; ++k) {
                // Both sums slide by one bin, adding the entering and dropping the leaving
                // magnitude. The loop bounds keep k + Hb and k - Hb - 1 inside the spectrum.
                if (k > Hb) {
                    Sm += mag[k + m] - mag[k - m - 1];
                    SH += mag[k + Hb] - mag[k - Hb - 1];
                }
                imdRatio[k] = Sm / std::max(1.0f, SH - Sm);
            }
            std::fill(imdRatio + (H - Hb), imdRatio + H + 1, 0.0f);
        }
        float O = 0.0f;
        for (int k = static_cast<int>(300.0f * perHz); static_cast<float>(k) < 5000.0f * perHz && k <= H; ++k)
            O = std::max(O, imdRatio[k]);
        O = std::min(O, 2.0f);
        // The step per bin amounts to 0.5 per 200 Hz, so an allowance pushed down to 0 needs 400
        // Hz to climb back to 1.
        const float r = 0.5f / (200.0f * perHz);
        float e = 1.0f;
        // The upward sweep drops at once at a strong component and recovers only gradually above
        // it. The value is stored before the recovery step, and negative values are stored as 0.
        for (int k = 0; k <= H; ++k) {
            e = std::clamp(std::min(e, Q - imdRatio[k] * P), -1.0f, 1.0f);
            imdRise[k] = std::max(0.0f, e);
            e = std::min(e + r, 1.0f);
        }
        // The downward sweep does the same towards lower bins, with its sensitivity scaled by the
        // strongest ratio between 300 and 5000 Hz. It starts from the e the first sweep left. The
        // larger of the two allowances scales the curve, so the gain is cut back only where both
        // are low.
        for (int k = H - 1; k >= 0; --k) {
            e = std::clamp(std::min(e, Q - imdRatio[k] * O * P), -1.0f, 1.0f);
            distortionGain[k] = 1.0f + std::max(imdRise[k], e) * curve(k);
            e = std::min(e + r, 1.0f);
        }
        distortionGain[H] = 1.0f + imdRise[H] * curve(H);
    }

    // Tone fullness above 2500 Hz.
    float b = 1.0f;
    if (protectTones) {
        // The floor of 5000 Hz keeps the start bin, before up8, at or below N/2 for low sample
        // rates.
        const int s0 = up8(static_cast<int>(2500.0f * static_cast<float>(N) / std::max(5000.0f, fs)));
        if (s0 < H) {
            float peak = 0.0f;
            for (int k = s0; k < H; ++k) peak = std::max(peak, mag[k]);
            int n = 0;
            float sigma = 0.0f;
            for (int k = s0; k < H; ++k) {
                if (mag[k] < peak / 16.0f) {
                    ++n;
                    sigma += mag[k];
                }
            }
            const float Z = static_cast<float>(H - s0);
            // Two measures, the larger wins. The quiet bins, under 1/16 of the peak, score 0 at a
            // mean of 1/64 of the peak and 1 at 1/32. The share of louder bins scores 0 at 1/16
            // and 1 at 1/8. A lone tone over silence thus gives b = 0, while silence or a band
            // without quiet bins keeps b at 1.
            if (n > 0 && peak > 0.0f) {
                const float full = 64.0f * sigma / (peak * static_cast<float>(n)) - 1.0f;
                const float sparse = 16.0f * (Z - static_cast<float>(n)) / Z - 1.0f;
                b = std::max(std::clamp(full, 0.0f, 1.0f), std::clamp(sparse, 0.0f, 1.0f));
            }
        }
    }
    const float K = ((1.0f - sparklingHighsSoftFocus) * b + sparklingHighsSoftFocus) * sparklingStrength;
    // A brilliance of -1 makes this divisor zero; the finite test below then falls back to b.
    const float lift = sparklingHighsPunch / (1.0f + brilliance);
    const float h = sparklingHighs ? std::max(b, std::isfinite(lift) ? lift : b) : 0.0f;
    const float I = onlyForLoudHighs ? highsExcess(spectrum) : 1.0f;

    // rho is 1 up to about 1000 Hz and falls to 0 at 2000 Hz, handing over from the full dirty
    // weight to the share h. At 1500 Hz with h = 0.4 and I = 1, U is 0.7 and the result is 0.3 +
    // 0.7 * dirtyWeights[l].
    auto weight = [&](int l) {
        const float rho =
            std::clamp(2.0f - static_cast<float>(l + 1) * fs / (1000.0f * static_cast<float>(N)), 0.0f, 1.0f);
        const float U = I * (rho + (1.0f - rho) * h);
        return (1.0f - U) + U * dirtyWeights[l];
    };
    float* ceiling = spectralCeiling;
    if (bassShapeStrength <= 0.0f) {
        for (int l = 0; l <= H; ++l)
            ceiling[2 * l] = ceiling[2 * l + 1] = mag[l] * weight(l) * distortionGain[l] + 1e-8f;
    } else {
        std::fill(bassHarmonics, bassHarmonics + H + 1, 0.0f);
        const float F = bassShapeMaxHarmonic * perHz;
        int M = bounded_int(std::min(2.0f * F, 600.0f * perHz), -1, 1 << 24, -1);
        M = std::min(M, N / 4 - 10);
        // For N = 4096 and a strength of 1 this is 0.5, so the envelope below is fed with the mean
        // of two neighbouring magnitudes.
        const float G = std::ldexp(1.0f, -12) * static_cast<float>(N) * bassShapeStrength * 0.5f;
        const float c0 = N > 2048 ? 0.005f : 0.0001f;
        const int spreadEnd = std::min(M, H + 1);
        float u = 0.0f, previous = 0.0f;
        // u carries an envelope of the lower bins upwards, and it is updated after use, so a bin's
        // own magnitude does not raise its V. The ceiling exceeds the bin's own magnitude only
        // where both the spread harmonics and this decayed envelope do.
        for (int l = 0; l <= H; ++l) {
            const float a = mag[l];
            const int q = std::max(l, 1);
            // Harmonic positions past the last bin are skipped.
            if (l < spreadEnd) clip_spread::spreadHarmonics(bassHarmonics, H, q, a);
            // The decay per bin eases with frequency: for N = 4096 the floor of 0.707 holds
            // through bin 7, bin 10 keeps about 0.77 and bin 100 about 0.97.
            const float cw = std::max(0.70710677f, std::pow(c0, 0.5f / static_cast<float>(q)));
            // Without a top harmonic frequency the falling term is taken as 0.
            const float fall = F > 0.0f ? std::clamp(2.0f - static_cast<float>(l) / F, 0.0f, 1.0f) : 0.0f;
            const float V = std::sqrt(fall) * cw * u;
            const float cap = std::min(1.5f * bassHarmonics[l], V);
            ceiling[2 * l] = ceiling[2 * l + 1] = weight(l) * distortionGain[l] * std::max(a, cap) + 1e-8f;
            u = std::max((previous + a) * G, V);
            previous = a;
        }
    }
    // These bins are set to exactly zero, without the small offset the other bins get. A limit of
    // 15000 at 48000 Hz and N = 4096 clears from bin 1281 on.
    if (partLimitOn) {
        const int from = static_cast<int>(static_cast<float>(partLimit) * perHz) + 1;
        for (int l = std::max(from, 0); l <= H; ++l) ceiling[2 * l] = ceiling[2 * l + 1] = 0.0f;
    }
    fillCeilingValleys(N / 32, H, 0.05f, 8, ceiling, K);

    if (order > T) {
        const bool floor = bassShapeStrength > 0.0f;
        buildSegmentCeilings(bandScratch, 8, 256, overlap256, segmentWindow256, segmentCeilings256,
                             dirtyWeights256, distortionGain256, finalClipperStep ? 2.0f : I, floor, K);
        if (order > 11 && !finalClipperStep)
            buildSegmentCeilings(bandScratch, 10, 1024, 512, segmentWindow1024, segmentCeilings1024,
                                 dirtyWeights1024, distortionGain1024, I, floor, K);
    }
}

// k is the work block that holds the result, as runPasses returns it. An empty block writes no
// samples but still sets outputPower, so readers do not see the previous block's value.
void Clip1Ch::emitOutput(float* output, int k, float reference) {
    const int N = length;
    if (N <= 0) {
        outputPower = 1.0f / reference;
        return;
    }
    std::memcpy(output, workBlocks[k], sizeof(float) * static_cast<size_t>(N));
    outputPower = (1.0f + sumSquares(output, N)) / reference;
}

// Returns 1 when a pre-limiter monitor or difference signal was written as the final output; in a
// composite pass the driver then skips the two-channel part. A 0 from a composite pass means that
// output was not written and the block waits in workBlocks[0].
int Clip1Ch::process(float* scratch, const float* input, const float* cleanInput, float* output,
                     bool oversample) {
    buildCeilings(scratch, input, cleanInput);
    const int N = length;
    const int H = N / 2;
    const float fs = sampleRate;
    const float perHz = static_cast<float>(N) / fs;
    const size_t bytes = sizeof(float) * static_cast<size_t>(N);
    float* W = workBlocks[0];
    // Until the pre-limiter runs, scratch holds the transform of W.
    if (advancedBassProtection && preLimiterAfterAbdp) {
        spectrumOfBlock = 1;
        clipMultiband(scratch, W, oversample);
    }

    // The excluded combination leaves W unlimited here; the driver hands the same pre-limiter
    // settings to the two-channel part.
    if (preLimiterEnabled && !finalClipperStep &&
        !(composite && advancedBassProtection && preLimiterAfterAbdp)) {
        beginPreLimitBlock();
        float* preFull = workAreas[0];
        float* preLow = workAreas[1];
        float* preMid = workAreas[2];
        float* S = outTmpColumn != nullptr ? outTmpColumn : columns[0];
        if (preLimiterDifference && diffColumn != nullptr) std::memcpy(diffColumn, W, bytes);
        std::memcpy(preFull, W, bytes);
        fftForward(W, S, order);
        // The fade runs from 4500 to 5500 Hz, bins 385 to 470 at N = 4096 and 48000 Hz. Its
        // factors stay strictly between 0 and 1, and everything from hi up is cleared.
        const int lo = static_cast<int>(std::min(static_cast<float>(H), 4500.0f * perHz + 1.0f));
        const int hi = static_cast<int>(std::min(static_cast<float>(H), 5500.0f * perHz + 1.0f));
        for (int k = 0; k < hi - lo; ++k) {
            const float g = 1.0f - static_cast<float>(k + 1) / static_cast<float>(hi - lo + 1);
            S[2 * (lo + k)] *= g;
            S[2 * (lo + k) + 1] *= g;
        }
        std::fill(S + 2 * hi, S + 2 * H + 2, 0.0f);
        fftInverseTo(S, preLow, order);
        // S still holds the low-passed spectrum, and fading in its lowest 800 Hz turns it into the
        // middle band. The inverse transform into preLow therefore has to leave S intact.
        const int b = static_cast<int>(std::max(0.0f, std::min(static_cast<float>(H), 800.0f * perHz)));
        for (int k = 0; k < b; ++k) {
            const float g = static_cast<float>(k + 1) / static_cast<float>(b + 1);
            S[2 * k] *= g;
            S[2 * k + 1] *= g;
        }
        fftInverseTo(S, preMid, order);
        const float level = preLimiterLevel * 32768.0f;
        // Only the three copies are clipped. W stays as it was, so the limiting below can work
        // from the unclipped block and its clipped versions together.
        clipToLevels(preFull, clipLevels, level, false);
        clipToLevels(preLow, clipLevels, level, false);
        clipToLevels(preMid, clipLevels, level, false);
        const int bands = std::clamp(preLimiterBands, 4, 12);
        if (bands < order) {
            const int L = 1 << bands;
            preLimitSegments(scratch, bands, L, N, L / 2, preFull, preLow, preMid, W, workBlocks[1],
                             preLimiterLevel, preLimitWindow, fftWork);
            // The segments are written to the second work block, but all later steps read W, so
            // the result is copied back.
            std::memcpy(W, workBlocks[1], bytes);
        } else {
            float sum = 0.0f;
            for (int i = 0; i < N; ++i) sum += clipLevels[i];
            float* low = outTmpMidbassColumn != nullptr ? outTmpMidbassColumn : columns[1];
            float* mid = outTmpMidColumn != nullptr ? outTmpMidColumn : columns[2];
            fftForward(W, scratch, order);
            fftForward(preFull, S, order);
            fftForward(preLow, low, order);
            fftForward(preMid, mid, order);
            // The sum divided by N is the mean of the clip levels, which scales the floor to the
            // block's window.
            preLimitSpectrum(S, low, mid, scratch, N, level * preLimiterFloor / static_cast<float>(N) * sum);
            fftInverseTo(scratch, W, order);
        }
        publishPreLimitStats();
        if (preLimiterMonitor || preLimiterDifference) {
            // The power is measured on the limited block, before the difference is formed. The
            // difference is the limited signal minus the copy taken before limiting.
            emitOutput(output, 0, outputReference);
            if (preLimiterDifference && diffColumn != nullptr)
                for (int i = 0; i < N; ++i) output[i] -= diffColumn[i];
            return 1;
        }
    }
    if (advancedBassProtection && !preLimiterAfterAbdp) {
        // Once the pre-limiter has run, W has changed and scratch no longer holds its transform,
        // so clipMultiband may reuse the spectrum only when the pre-limiter was skipped.
        spectrumOfBlock = !(preLimiterEnabled && !finalClipperStep);
        clipMultiband(scratch, W, oversample);
    }
    if (finalClipperStep) bassSafetyClip(scratch, W);
    if (composite) return 0;
    applyBandGains(overlap256, overlap1024);

    // Highs-gap cycles: a low-passed copy and the full block clipped apart,
    // joined in the spectrum.  Every bin index stays at or below N/2.
    const int R = highsGapMode == 3 || (highsGapMode == 2 && highQuality) ? 3 : highsGapMode;
    float spread = 0.0f;
    if (R > 0 && highsGapCount <= 0 && xOrgColumn != nullptr && xColumn != nullptr && yColumn != nullptr) {
        const int O = up8(N / 64);
        const int P = up8(std::clamp(static_cast<int>(4800.0f * perHz), 0, std::max(H - O, 0)));
        // Q is held at or below P, so the crossfade length P - Q is not negative and the divisor
        // of c is at least 1.
        const int Q = std::min(up8(std::min(static_cast<int>(2400.0f * perHz), H - 1)), P);
        const float r = 1.0f / static_cast<float>(std::max(O, 1));
        const float c = 1.0f / static_cast<float>(P - Q + 1);
        auto lowpass = [&](float* z) {
            for (int k = 0; k < O && P + k <= H; ++k) {
                const float g = 1.0f - 0.5f * r - static_cast<float>(k) * r;
                z[2 * (P + k)] *= g;
                z[2 * (P + k) + 1] *= g;
            }
            if (2 * (P + O) < N) std::fill(z + 2 * (P + O), z + N, 0.0f);
        };
        float* I = xOrgColumn;
        float* U = yColumn;
        float* V = xColumn;
        for (int j = 0; j < R; ++j) {
            std::memcpy(I, W, bytes);
            fftForward(W, order);
            lowpass(W);
            fftInverse(W, order);
            runPasses(scratch, false, overlap256, overlap1024, 3, 0, 0, 0.0f, true);
            std::memcpy(U, W, bytes);
            std::memcpy(W, I, bytes);
            runPasses(scratch, oversample, overlap256, overlap1024, 3, 1, 0, 0.0f, true);
            // This has to come before W is transformed in place below. It compares the lows left
            // by clipping the full block with those left by clipping the lows alone. Equal levels
            // give a spread of 0; an amplitude ratio of 0.96 gives g of about 0.95 and a spread of
            // about 0.5. The value then serves the later cycles and the final run.
            if (j == 0) {
                fftForward(W, V, order);
                lowpass(V);
                fftInverse(V, order);
                const float eA = 1.0f + sumSquares(U, N);
                const float eB = 1.0f + sumSquares(V, N);
                const float g = std::pow(std::sqrt(eB) / newton_sqrt(eA), 1.25f);
                spread = std::clamp((1.0f - g) * 15.0f - 0.25f, 0.0f, 1.0f);
            }
            fftForward(W, order);
            fftForward(U, order);
            // Bins below Q come from the low-passed run alone, bins from P up from the full run
            // alone, and t blends the two in between.
            std::copy(U, U + 2 * Q, W);
            for (int k = 0; k < P - Q; ++k) {
                const float t = 0.5f * c + static_cast<float>(k) * c;
                const int at = 2 * (Q + k);
                W[at] = W[at] * t + U[at] * (1.0f - t);
                W[at + 1] = W[at + 1] * t + U[at + 1] * (1.0f - t);
            }
            fftInverse(W, order);
            // The first cycle's result is taken whole. Later cycles count only by the measured
            // spread, so at 0 they hand back their input.
            if (j >= 1)
                for (int i = 0; i < N; ++i) W[i] = (1.0f - spread) * I[i] + spread * W[i];
        }
    }
    // The result may lie in a work block other than the first, so the returned index has to reach
    // emitOutput. The spread is 0 when the cycles did not run.
    const int k = runPasses(scratch, oversample, overlap256, overlap1024, passCount, doubleRatePasses,
                            passCount, spread, false);
    emitOutput(output, k, outputReference);
    return 0;
}

}  // namespace brevant
