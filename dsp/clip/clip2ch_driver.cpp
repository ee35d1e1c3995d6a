// The pass driver of the two-channel clipper: one series of composite
// passes over the channel parts' work blocks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/clip/clip.h"
#include "dsp/clip/clip_pair.h"
#include "dsp/clip/clip_part.h"
#include "dsp/mpx/mpx.h"
#include "engine/settings/clip_settings.h"
#include "platform/fft/fft.h"

namespace brevant {

namespace {

// Partial factors of the last passes, from the last pass downwards.
void buildFactors(float* f, int n, int count) {
    // Entries the tables do not reach stay at 1, as does the whole list for counts below 3 or
    // above 12.
    std::fill(f, f + n, 1.0f);
    static const float k3[] = {4.5f};
    static const float k4[] = {4.5f, 3.0f};
    static const float k5[] = {5.0f, 3.0f, 1.75f};
    static const float k6[] = {6.0f, 4.0f, 2.5f, 1.75f};
    static const float k7[] = {5.0f, 4.0f, 3.5f, 2.5f, 1.75f};
    static const float k8[] = {4.0f, 3.75f, 3.25f, 2.75f, 2.25f, 1.75f};
    static const float k10[] = {4.0f, 3.75f, 3.25f, 2.25f, 2.0f, 1.75f, 1.5f, 1.25f};
    const float* t = nullptr;
    int m = 0;
    // Each table is at most count - 2 long, so passes 0 and 1 keep factor 1 and the index below
    // cannot go negative.
    switch (count) {
        case 3:
            t = k3, m = 1;
            break;
        case 4:
            t = k4, m = 2;
            break;
        case 5:
            t = k5, m = 3;
            break;
        case 6:
            t = k6, m = 4;
            break;
        case 7:
            t = k7, m = 5;
            break;
        case 8:
        case 9:
            t = k8, m = 6;
            break;
        case 10:
        case 11:
        case 12:
            t = k10, m = 8;
            break;
        default:
            return;
    }
    // The first table entry belongs to the last pass. For count 5: f[4] = 5, f[3] = 3, f[2] =
    // 1.75, and f[0] and f[1] stay 1.
    for (int j = 0; j < m; ++j) f[count - 1 - j] = t[j];
}

}  // namespace

// One channel's half of a pass, with all its arguments in passCommand so that either column can
// run it. The result index says which work block now holds the channel; the caller must use it
// instead of p.pair afterwards.
void Clip2Ch::spectralStep(int c) {
    PassCommand& p = passCommand;
    Clip1Ch& part = *parts[c];
    float* q = part.workBlocks[p.pair];
    // Each channel has its own transform work area because both may be in this call at once.
    if (p.transformed) fft_forward_inplace(order, q, c == 0 ? fftWork : secondFftWork);
    p.result[c] = part.passSpectralStep(p.scratch[c], p.counter, p.pair, p.count, p.overlap1024, p.overlap256,
                                        p.segmentLimit, p.haveSpectrum, p.spread[c], p.noReference);
}

// Compares the values by which the parts' steps could differ. If they do, the per-channel lanes
// are off, since a lane prepares the next pass from its own result pair while the driver goes on
// with a single pair for both.
bool Clip2Ch::stepsAgree() const {
    const Clip1Ch& a = *parts[0];
    const Clip1Ch& b = *parts[1];
    return a.order == b.order && a.smallFilter1024 == b.smallFilter1024 &&
           a.finalClipperStep == b.finalClipperStep && a.mediumFilteringSteps == b.mediumFilteringSteps;
}

// One lane of a pass, in an order that must hold: the seams of the clip just made are closed, the
// spectral step runs on the complete block, the lows are restored after a pre-pass, and only then
// is the next pass prepared from the final samples.
void Clip2Ch::seriesChannel(int c) {
    PassCommand& p = passCommand;
    if (p.seamFinish) {
        finishSplitChannel(p.finishSet, c, p.seamBlock, p.seamLevel, p.seamChannelLevel);
        // Both channels share one correction signal, so only channel 0's lane handles it, here and
        // in the preparation below.
        if (c == 0 && p.seamCorrection) finishSplitCorrection(p.finishSet, p.seamLevel, p.seamChannelLevel);
    }
    spectralStep(c);
    // Both parts' steps return the same pair (stepsAgree): each lane goes on
    // with its own.
    float* s = parts[c]->workBlocks[p.result[c]];
    float* w = c == 0 ? fftWork : secondFftWork;
    if (p.restoreInput) {
        // The pre-pass keeps the input below H and hands over to its own
        // result up to I.
        const int H = p.restoreH, I = p.restoreI;
        const float* in = p.inputSpectrum[c];
        fft_forward_inplace(order, s, w);
        std::copy(in, in + 2 * H, s);
        for (int i = 0; i < I - H; ++i) {
            const float v = static_cast<float>(i + 1) / static_cast<float>(I - H + 1);
            s[2 * (H + i)] = v * s[2 * (H + i)] + (1.0f - v) * in[2 * (H + i)];
            s[2 * (H + i) + 1] = v * s[2 * (H + i) + 1] + (1.0f - v) * in[2 * (H + i) + 1];
        }
        fft_inverse_inplace(order, s, w);
    }
    // Does for the next pass what runPasses does itself at the start of the first one, in the same
    // order; after the last pass there is nothing to prepare.
    if (p.prepareNext) {
        parts[c]->spreadCeiling(p.nextPass);
        if (p.nextHighBand) clipHighBandChannel(c, s);
        prepareSplitChannel(p.prepareSet, c, s);
        if (c == 0 && p.nextCorrection) prepareSplitCorrection(p.prepareSet);
    }
}

// Runs the pre-passes (k below 0) and then count passes on work block pair 0, and returns the pair
// that holds the result. Each pass clips both channels together at 4x, 8x or 16x and then runs the
// spectral step per channel. Pair 0 must hold the input on entry; its content is not kept.
int Clip2Ch::runPasses(float* scratch, bool allowHighRate, int overlap256, int overlap1024, int count,
                       int firstHighRatePass, int segmentLimit, float spread0, float spread1, bool measure,
                       bool multipath, bool noReference, bool correction) {
    const int L = length;
    const float rate = std::max(1.0f, sampleRate);
    auto pairOf = [&](int k, float** b) {
        b[0] = parts[0]->workBlocks[k];
        b[1] = parts[1]->workBlocks[k];
    };

    // Both allow overshoots by a factor of at least 1: below it (a stored
    // 0 or NaN) the slew threshold would close and cut every step.
    rfLevelScale = std::max(1.0f, multipath  ? mpx->multipathLevel
                                  : settings ? settings->vezizorazeOvershoot
                                             : 1.0f);
    const float useArea = settings ? settings->vezizorazeUseArea : 1.0f;
    // With a use area of 0.5 and an overlap of half of L / 2, the fraction is 1 - 0.5 * 0.5 =
    // 0.75. Without settings it is 1.
    areaFraction = std::clamp(
        1.0f - (1.0f - useArea) * static_cast<float>(blockOverlap) / static_cast<float>(std::max(1, L / 2)),
        0.0f, 1.0f);
    // Measuring and multipath take the 16x clip from pass 0 on, so the 8x stage in between drops
    // out.
    const int firstHighRate = measure || multipath ? 0 : firstHighRatePass;
    const int G = std::max(0, highsGapCount);
    float* first[2];
    pairOf(0, first);
    float* spectra[2] = {inputSpectra_.data(), inputSpectra_.data() + 4 * Rf::kMaxBlock + 8};
    // The input spectra serve the level ratio and the restored lows of the pre-passes, so without
    // pre-passes they are neither filled nor read.
    if (G > 0)
        for (int c = 0; c < 2; ++c) fft_forward(order, first[c], spectra[c], fftWork);
    if (count != passFactorsKey) {
        passFactorsKey = count;
        buildFactors(passFactors, kFactorEntries, count);
    }

    // Level ratio of the pre-passes: the lows against the highs.
    float X = 1.0f;
    // Sums the magnitudes of both channels below 2000 Hz and from 5000 Hz up. A threshold of 0.5
    // with sums 9 and 3 gives 1.5, which raises the pre-passes' clip level by half; a result below
    // 1 counts as 1. Both sums start at 1, so silence cannot divide by zero.
    if (G > 0) {
        const int D = L / 2;
        const int F = std::min(D, static_cast<int>(2000.0f * static_cast<float>(L) / rate + 0.5f));
        const int E = std::min(D, static_cast<int>(5000.0f * static_cast<float>(L) / rate + 0.5f));
        double low = 1.0, high = 1.0;
        for (int c = 0; c < 2; ++c) {
            const float* s = spectra[c];
            for (int b = 0; b < F; ++b) low += std::hypot(s[2 * b], s[2 * b + 1]);
            for (int b = E; b < D; ++b) high += std::hypot(s[2 * b], s[2 * b + 1]);
        }
        X = std::max(1.0f, static_cast<float>(highsGapThreshold * low / high));
    }
    // For count 10 this is min(5, 3) = 3, for count 4 it is 2. In efficiency mode, passes below
    // passShare - 1 may stay at the 4x rate.
    passShare = std::max(2, std::min(count / 2, count / 6 + 2));

    // Correction iterations: only the correction signal and the residues move.
    if (correction && settings) {
        const size_t bytes = sizeof(float) * static_cast<size_t>(L);
        float* save[2] = {correctionSave_.data(), correctionSave_.data() + 4 * Rf::kMaxBlock + 8};
        for (int c = 0; c < 2; ++c) std::memcpy(save[c], first[c], bytes);
        const int N = std::max(0, settings->asymmetryExtraSteps);
        for (int g = 0; g < N; ++g) {
            partialMode = 1;
            // For three iterations the cap is 0, 0.5 and 1; a single one uses 0, which avoids
            // dividing by N - 1 = 0.
            const float cap =
                N < 2 ? static_cast<float>(g) : static_cast<float>(g) / static_cast<float>(N - 1);
            clipShaped8x(false, first, clipLevel, 16384.0f, g + 1, cap,
                         2.0f * static_cast<float>(g) / static_cast<float>(N) + 1.0f, true, true);
            ++passRuns[1];
            // Puts the audio back after each iteration, so the next one and the main series both
            // start from the unchanged input.
            for (int c = 0; c < 2; ++c) std::memcpy(first[c], save[c], bytes);
        }
    }

    int pair = 0;
    // Pass numbers per clip kind; 4x and 16x share c4. Pre-passes never run at 8x, so c8 is still
    // 0 when the passes begin, while c4 starts again at pass 0 if that pass uses it.
    int c8 = 0, c4 = 0;
    // With count 6 the step is 0.25: capOffset is 0 for passes 0 and 1 and reaches 1 at pass 5,
    // the last.
    const float capStep = count >= 3 ? 1.0f / static_cast<float>(count - 2) : 1.0f;
    // The pre-pass hands over from the input below 2400 Hz to its own
    // result at 4800 Hz; both bins within the half spectrum.
    const int H = std::min(L / 2, (static_cast<int>(2400.0f * static_cast<float>(L) / rate) + 4) / 8 * 8);
    const int I = std::min(L / 2, (static_cast<int>(4800.0f * static_cast<float>(L) / rate) + 4) / 8 * 8);
    // Split with agreeing steps: each channel's lane (command 96 on its
    // column) also finishes the seams of the pass before its step and
    // prepares the next pass after it, so that between two passes only one
    // hand-over is made.
    const bool lanes = multicore != 0 && channelLanes != 0 && stepsAgree();
    if (lanes) prepareSeams();
    // Holds for passes 1 to highsDistortionStrictness - 1, never for pre-passes or pass 0. The
    // lanes ask it for k + 1, so both paths must share this one rule.
    auto highBandBefore = [&](int k) {
        return k > 0 && k < highsDistortionStrictness && advancedBassProtection;
    };
    for (int k = -G; k < count; ++k) {
        partialMode = k < 0 ? 0 : efficiencyMode;
        const float w = k < 0 ? X : 1.0f;
        const float capOffset = static_cast<float>(std::max(k - 1, 0)) * capStep;
        float* b[2];
        pairOf(pair, b);
        // With lanes, seriesChannel already did this for every pass but the first; doing it again
        // would clip the high band twice.
        if (!lanes || k == -G) {
            parts[0]->spreadCeiling(k);
            parts[1]->spreadCeiling(k);
            if (highBandBefore(k)) clipHighBand(b);
        }
        const float partial = efficiencyMode && k >= 2 ? passFactors[std::min(k, kFactorEntries - 1)] : 1.0f;
        int rateKind;
        // Efficiency mode keeps early passes at 4x, except the last truePeakPrecision ones. With
        // count 10, passShare 3 and precision 2 these are passes 0 and 1. passShare is at least 2,
        // so pre-passes then stay at 4x too.
        if (!allowHighRate ||
            (efficiencyMode && (k < 0 || k < count - truePeakPrecision) && k < passShare - 1))
            rateKind = 0;
        else if (k < 0 || k >= firstHighRate)
            rateKind = 2;
        else
            rateKind = 1;
        ++passRuns[rateKind];
        seamFinishDeferred_ = lanes;
        // Cleared before the clip so that the lanes cannot take up a finish left from an earlier
        // pass.
        seamFinish_.pending = false;
        if (rateKind == 0) {
            c4 = k == 0 ? 1 : c4 + 1;
            clipShaped4x(b, clipLevel, clipLevelSplit, 32768.0f * w, 32768.0f * w, false, c4, capOffset,
                         partial, correction);
        } else if (rateKind == 2) {
            c4 = k == 0 ? 1 : c4 + 1;
            clipShaped16x(b, clipLevel, 8192.0f * w, c4, capOffset, count, k >= 0 && measure,
                          k >= 0 && multipath, partial, correction);
        } else {
            c8 = k == 0 ? 1 : c8 + 1;
            clipShaped8x(true, b, clipLevel, 16384.0f * w, c8, capOffset, partial, correction, false);
        }
        seamFinishDeferred_ = false;
        // With allowHighRate the step is told that it gets a spectrum even after a 4x clip, so
        // that clip's samples must be transformed first. After the higher rates this is done in
        // the step only with multicore on.
        const bool transformed = rateKind == 0 ? allowHighRate : multicore != 0;

        PassCommand& p = passCommand;
        if (lanes) {
            const SeamFinish& f = seamFinish_;
            p.seamFinish = f.pending;
            p.seamBlock[0] = f.block[0];
            p.seamBlock[1] = f.block[1];
            p.seamLevel = f.level;
            p.seamChannelLevel = f.channelLevel;
            p.seamCorrection = f.correction;
            // The seams being closed and those being prepared live in two different sets, because
            // one lane may still finish this pass while the other prepares the next.
            p.finishSet = seamSet_;
            p.prepareSet = seamNext_;
            p.restoreInput = k < 0;
            p.restoreH = H;
            p.restoreI = I;
            p.inputSpectrum[0] = spectra[0];
            p.inputSpectrum[1] = spectra[1];
            p.prepareNext = k + 1 < count;
            p.nextPass = k + 1;
            p.nextHighBand = highBandBefore(k + 1);
            p.nextCorrection = correction;
            // Counted here on the caller, once per pass, instead of in the two lanes that may run
            // together.
            if (p.nextHighBand) ++highBandRuns;
            seamsPrepared_ = p.prepareNext;
        }
        p.code = 96;
        p.counter = k;
        p.pair = pair;
        p.count = count;
        p.overlap1024 = overlap1024;
        p.overlap256 = overlap256;
        p.segmentLimit = segmentLimit;
        p.haveSpectrum = allowHighRate;
        p.spread[0] = spread0;
        p.spread[1] = spread1;
        p.transformed = transformed;
        p.noReference = noReference;
        if (multicore) {
            p.scratch[0] = workA.data();
            p.scratch[1] = workB.data();
            if (lanes) {
                if (columns != nullptr) {
                    columns->dispatch(kJob, 2, true);
                    if (columns->crashed(1)) seriesChannel(1);
                } else {
                    seriesChannel(0);
                    seriesChannel(1);
                }
            } else if (columns != nullptr) {
                columns->dispatch(kJob, 2, true);
                if (columns->crashed(1)) spectralStep(1);
            } else {
                spectralStep(0);
                spectralStep(1);
            }
            pair = p.result[0];
        } else {
            // Both steps share one scratch area, so channel 0 must be finished before channel 1
            // starts.
            p.scratch[0] = p.scratch[1] = scratch;
            spectralStep(0);
            spectralStep(1);
            pair = p.result[1];
        }

        // The lanes do this within their own hand-over. Here it must follow the update of pair, as
        // the step may have moved the result to other blocks.
        if (k < 0 && !lanes) {
            pairOf(pair, b);
            for (int c = 0; c < 2; ++c) {
                float* s = b[c];
                fft_forward_inplace(order, s, fftWork);
                std::copy(spectra[c], spectra[c] + 2 * H, s);
                for (int i = 0; i < I - H; ++i) {
                    const float v = static_cast<float>(i + 1) / static_cast<float>(I - H + 1);
                    s[2 * (H + i)] = v * s[2 * (H + i)] + (1.0f - v) * spectra[c][2 * (H + i)];
                    s[2 * (H + i) + 1] = v * s[2 * (H + i) + 1] + (1.0f - v) * spectra[c][2 * (H + i) + 1];
                }
                fft_inverse_inplace(order, s, fftWork);
            }
        }
    }
    return pair;
}

}  // namespace brevant
