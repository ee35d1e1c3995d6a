// The two-channel block: both channel parts' prepared blocks analysed,
// pre-limited, put through the highs-gap cycles and the final composite pass
// series as one stereo pair, then copied out with the multiplex's correction
// signal overlapped onto the previous block's.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/clip/clip.h"
#include "dsp/clip/clip_math.h"
#include "dsp/clip/clip_pair.h"
#include "dsp/clip/clip_part.h"
#include "dsp/mpx/mpx.h"
#include "engine/settings/clip_settings.h"
#include "engine/stage/stage_context.h"

namespace brevant {
// Takes its buffers only from analysisCommand, so the same call works on a grid column or on the
// caller; processBlock must fill the command before it runs.
void Clip2Ch::analyseChannel(int c) {
    const AnalysisCommand& a = analysisCommand;
    parts[c]->buildCeilings(a.scratch[c], a.input[c], a.clean[c]);
}

void Clip2Ch::processBlock(float* scratch, const float* input, const float* cleanInput, float* output,
                           bool oversample, Mpx* blockMpx) {
    mpx = blockMpx;
    Clip1Ch& p0 = *parts[0];
    Clip1Ch& p1 = *parts[1];
    Clip1Ch* part[2] = {&p0, &p1};
    mpx->correctionCutoff = p0.partLimitOn ? static_cast<float>(p0.partLimit) : 16000.0f;
    // Without settings the correction stays off; otherwise both the setting and the multiplex's
    // flag are needed. It reaches only the final series, not the highs-gap runs.
    const bool A = settings != nullptr && settings->allowLrAsymmetry && mpx->driverFlagA;
    if (multicore) matchWorkerPriority();

    const int N = length;
    const int H = N / 2;
    // The floor of 1 keeps perHz finite. At N = 4096 and 48 kHz perHz is about 0.0853 bins per
    // hertz, so 4800 Hz falls in bin 409.
    const float fs = std::max(1.0f, sampleRate);
    const float perHz = static_cast<float>(N) / fs;
    const size_t bytes = sizeof(float) * static_cast<size_t>(N);
    constexpr size_t kColumn = Clip::kColumn;
    // Work block 0 of each part carries the signal from stage to stage: each stage below must
    // leave its result there before the next one starts.
    float* W[2] = {p0.workBlocks[0], p1.workBlocks[0]};

    // Analysis values of the block.
    if (compositeAlsoLows) {
        AnalysisCommand& a = analysisCommand;
        for (int c = 0; c < 2; ++c) {
            a.input[c] = input + kColumn * c;
            a.clean[c] = cleanInput + kColumn * c;
        }
        // Both channels may run at the same time here, so each gets its own scratch; the serial
        // path runs them one after the other and can share the caller's.
        if (multicore) {
            a.scratch[0] = workA.data();
            a.scratch[1] = workB.data();
            // The passes dispatch the same job with code 96, so the code must be set before this
            // dispatch.
            passCommand.code = 80;
            if (columns != nullptr) {
                columns->dispatch(kJob, 2, true);
                // Column 0 runs on the caller; only channel 1 can be lost on another column, and
                // it is then done again here.
                if (columns->crashed(1)) analyseChannel(1);
            } else {
                analyseChannel(0);
                analyseChannel(1);
            }
        } else {
            a.scratch[0] = a.scratch[1] = scratch;
            analyseChannel(0);
            analyseChannel(1);
        }
    }
    const int ov1024 = p0.overlap1024;
    const int ov256 = p0.overlap256;
    const int passes = p0.passCount;
    const int doubleRate = p0.doubleRatePasses;
    // The clamp gives segments of 2^4 = 16 to 2^12 = 4096 samples, which fits the 4096-entry
    // window filled below.
    const int B = std::clamp(preLimiterBands, 4, 12);
    const int K = std::min(1 << B, 4096);
    for (Clip1Ch* p : part) {
        // The analysis builds this window; a part whose key went stale
        // rebuilds it here.
        if (p->windowKey[1] != B) {
            p->windowKey[1] = B;
            p->preparePreLimitWindow(K);
            std::fill(p->preLimitWindow + K, p->preLimitWindow + 4096, 0.0f);
        }
    }

    // With advancedBassProtection on, the conditions here and below let exactly one clipMultiband
    // call run per block, before, after or instead of the pre-limiter. A new branch must keep
    // that, or the bands are clipped twice. Only the monitor's early return can leave the later
    // call out.
    const bool multibandFirst = advancedBassProtection && preLimiterAfterAbdp;
    if (multibandFirst) clipMultiband(W, oversample);

    // Pre-limiter: a full-band, a low and a mid copy clipped and recombined
    // band by band.
    if (preLimiterEnabled) {
        // With compositeAlsoLows off, the pre-limiter runs only if the multiband clipper already
        // ran first; otherwise the multiband clipper takes its place.
        if (!compositeAlsoLows && !multibandFirst) {
            if (advancedBassProtection) clipMultiband(W, oversample);
        } else {
            float* full[2] = {p0.workAreas[0], p1.workAreas[0]};
            float* low[2] = {p0.workAreas[1], p1.workAreas[1]};
            float* mid[2] = {p0.workAreas[2], p1.workAreas[2]};
            // The low copy fades out between lo and hi, the mid copy fades in between a and b, all
            // capped at the half spectrum. At N = 4096 and 48 kHz, hi is bin 470, a is 34 and b is
            // 68.
            const int lo = static_cast<int>(std::min(static_cast<float>(H), 4500.0f * perHz + 1.0f));
            const int hi = static_cast<int>(std::min(static_cast<float>(H), 5500.0f * perHz + 1.0f));
            const int a = static_cast<int>(std::max(0.0f, std::min(static_cast<float>(H), 400.0f * perHz)));
            const int b = static_cast<int>(std::max(0.0f, std::min(static_cast<float>(H), 800.0f * perHz)));
            for (int c = 0; c < 2; ++c) {
                Clip1Ch& p = *part[c];
                p.beginPreLimitBlock();
                // W is overwritten by the limited result, so the difference monitor needs the
                // block's input kept here.
                if (preLimiterDifference && p.diffColumn != nullptr) std::memcpy(p.diffColumn, W[c], bytes);
                std::memcpy(full[c], W[c], bytes);
                float* S = p.outTmpColumn != nullptr ? p.outTmpColumn : p.columns[0];
                p.fftForward(W[c], S, order);
                // The ramp never reaches 1 or 0 itself: with three bins between lo and hi the
                // gains are 0.75, 0.5 and 0.25.
                for (int k = 0; k < hi - lo; ++k) {
                    const float g = 1.0f - static_cast<float>(k + 1) / static_cast<float>(hi - lo + 1);
                    S[2 * (lo + k)] *= g;
                    S[2 * (lo + k) + 1] *= g;
                }
                std::fill(S + 2 * hi, S + 2 * H + 2, 0.0f);
                p.fftInverseTo(S, low[c], order);
                // S is already low-passed from the step before, so removing the bins below a makes
                // the mid copy a band from about 400 to 5500 Hz. The low copy must therefore be
                // taken first.
                std::fill(S, S + 2 * a, 0.0f);
                for (int k = 0; k < b - a; ++k) {
                    const float g = static_cast<float>(k + 1) / static_cast<float>(b - a + 1);
                    S[2 * (a + k)] *= g;
                    S[2 * (a + k) + 1] *= g;
                }
                p.fftInverseTo(S, mid[c], order);
            }
            const float level = preLimiterLevel * 32768.0f;
            const bool perChannel = compositeGain != 0;
            clipHard4x(full, clipLevel, clipLevelSplit, level, perChannel);
            clipHard4x(low, clipLevel, clipLevelSplit, level, perChannel);
            clipHard4x(mid, clipLevel, clipLevelSplit, level, perChannel);
            float s = 0.0f;
            // The sum is needed only when the whole block is one segment; there s / N, the mean
            // root of clipLevel, scales the floor given to preLimitSpectrum.
            if (order <= B)
                for (int i = 0; i < N; ++i) s += std::sqrt(clipLevel[i]);
            for (int c = 0; c < 2; ++c) {
                Clip1Ch& p = *part[c];
                if (order > B) {
                    p.preLimitSegments(scratch, B, K, N, K / 2, full[c], low[c], mid[c], W[c],
                                       p.workBlocks[1], preLimiterLevel, p.preLimitWindow, p.fftWork);
                    // The segments are built in work block 1 because W is still read as their
                    // reference; the result then goes back to block 0 for the next stage.
                    std::memcpy(W[c], p.workBlocks[1], bytes);
                } else {
                    float* ref = p.preSpectra[0];
                    float* fullSpectrum = p.preSpectra[1];
                    float* lowSpectrum =
                        p.outTmpMidbassColumn != nullptr ? p.outTmpMidbassColumn : p.columns[1];
                    float* midSpectrum = p.outTmpMidColumn != nullptr ? p.outTmpMidColumn : p.columns[2];
                    p.fftForward(W[c], ref, order);
                    p.fftForward(full[c], fullSpectrum, order);
                    p.fftForward(low[c], lowSpectrum, order);
                    p.fftForward(mid[c], midSpectrum, order);
                    // ref goes in as the spectrum of the unclipped block and comes out as the
                    // result, which is why the inverse transform below reads it.
                    p.preLimitSpectrum(fullSpectrum, lowSpectrum, midSpectrum, ref, N,
                                       level * preLimiterFloor * s / static_cast<float>(N));
                    p.fftInverseTo(ref, W[c], order);
                }
                p.publishPreLimitStats();
            }
            // The monitors end the block here: the gap cycles, the final series and the
            // multiplex's overlap do not run. The difference is the limited output minus the kept
            // input.
            if (preLimiterMonitor || preLimiterDifference) {
                for (int c = 0; c < 2; ++c) {
                    Clip1Ch& p = *part[c];
                    float* out = output + kColumn * c;
                    p.emitOutput(out, 0, p.outputReference);
                    if (preLimiterDifference && p.diffColumn != nullptr)
                        for (int i = 0; i < N; ++i) out[i] -= p.diffColumn[i];
                }
                return;
            }
            if (advancedBassProtection && !preLimiterAfterAbdp) clipMultiband(W, oversample);
        }
    } else if (advancedBassProtection && !preLimiterAfterAbdp) {
        // Without the pre-limiter the multiband clipper still runs: the
        // channel parts stopped at their bands, and the passes take their
        // peak reference from its output of this block.
        clipMultiband(W, oversample);
    }

    p0.applyBandGains(ov256, ov1024);
    p1.applyBandGains(ov256, ov1024);

    // Highs-gap cycles: a low-passed copy and the full block clipped apart
    // and joined in the spectrum between Q and P.  Every bin stays within
    // the half spectrum at any rate.
    const int O = up8(N / 64);
    const float r = 1.0f / static_cast<float>(std::max(O, 1));
    // P leaves room for the O-bin fade below H, and Q never exceeds P, so the divisor of cq is at
    // least 1 and the joining loop is simply empty when they meet.
    const int P = up8(std::clamp(static_cast<int>(4800.0f * perHz), 0, std::max(H - O, 0)));
    const int Q = std::min(up8(std::min(static_cast<int>(2400.0f * perHz), H - 1)), P);
    const float cq = 1.0f / static_cast<float>(P - Q + 1);
    // Bins below P pass unchanged, then O bins fall linearly. With O = 64 the gains run from 1 -
    // 1/128 down to 1/128.
    auto lowpass = [&](float* z) {
        for (int j = 0; j < O && P + j <= H; ++j) {
            const float g = 1.0f - 0.5f * r - static_cast<float>(j) * r;
            z[2 * (P + j)] *= g;
            z[2 * (P + j) + 1] *= g;
        }
        if (2 * (P + O) < N) std::fill(z + 2 * (P + O), z + N, 0.0f);
    };
    // Mode 3, or mode 2 with highQuality, gives three cycles; other modes give their own number,
    // so 0 skips the loop and leaves both weights at 0.
    const int R = highsGapMode == 3 || (highsGapMode == 2 && highQuality) ? 3 : highsGapMode;
    float w[2] = {0.0f, 0.0f};
    const bool haveColumns =
        p0.xOrgColumn && p0.xColumn && p0.yColumn && p1.xOrgColumn && p1.xColumn && p1.yColumn;
    for (int j = 0; haveColumns && j < R; ++j) {
        // The third of three cycles makes one pass per run instead of three.
        const int count = R == 3 && j == 2 ? 1 : 3;
        float* I[2] = {p0.xOrgColumn, p1.xOrgColumn};
        float* U[2] = {p0.yColumn, p1.yColumn};
        for (int c = 0; c < 2; ++c) {
            std::memcpy(I[c], W[c], bytes);
            part[c]->fftForward(W[c], order);
            lowpass(W[c]);
            part[c]->fftInverse(W[c], order);
        }
        int k = runPasses(scratch, false, ov256, ov1024, count, 0, 0, 0.0f, 0.0f, false, false, true, false);
        for (int c = 0; c < 2; ++c) {
            // runPasses may end in any pair and the second run reuses the work blocks, so the
            // first result must be copied out now.
            std::memcpy(U[c], part[c]->workBlocks[k], bytes);
            std::memcpy(W[c], I[c], bytes);
        }
        k = runPasses(scratch, settings != nullptr && settings->oversampledPreClipping, ov256, ov1024, count,
                      1, 0, 0.0f, 0.0f, false, false, true, false);
        for (int c = 0; c < 2; ++c) {
            Clip1Ch& p = *part[c];
            float* X = p.workBlocks[k];
            // The first cycle alone sets the weight, from how much low-band energy the full clip
            // lost against the low band clipped alone. A ratio g of 0.95 gives 0.05 * 15 - 0.25 =
            // 0.5; g above about 0.983 gives 0. The added 1 keeps silent blocks from dividing by
            // zero.
            if (j == 0) {
                float* V = p.xColumn;
                p.fftForward(X, V, order);
                lowpass(V);
                p.fftInverse(V, order);
                const float eA = 1.0f + sumSquares(U[c], N);
                const float eB = 1.0f + sumSquares(V, N);
                const float g = std::pow(std::sqrt(eB) / std::sqrt(eA), 1.25f);
                w[c] = std::clamp((1.0f - g) * 15.0f - 0.25f, 0.0f, 1.0f);
            }
            p.fftForward(X, order);
            p.fftForward(U[c], order);
            // Below Q the lows come from the run without highs, above P all comes from the full
            // run. For a gap of three bins, t is 0.125, 0.375 and 0.625.
            std::copy(U[c], U[c] + 2 * Q, X);
            for (int i = 0; i < P - Q; ++i) {
                const float t = 0.5f * cq + static_cast<float>(i) * cq;
                const int at = 2 * (Q + i);
                X[at] = X[at] * t + U[c][at] * (1.0f - t);
                X[at + 1] = X[at + 1] * t + U[c][at + 1] * (1.0f - t);
            }
            if (j == 0) {
                if (X == W[c])
                    p.fftInverse(X, order);
                else
                    p.fftInverseTo(X, W[c], order);
            } else {
                p.fftInverse(X, order);
                const float v = w[c];
                // Later cycles move only the share w away from their input. X may be W itself;
                // each sample is read before it is written, so that is harmless.
                for (int i = 0; i < N; ++i) W[c][i] = (1.0f - v) * I[c][i] + v * X[i];
            }
        }
    }
    highsGapWeights[0] = w[0];
    highsGapWeights[1] = w[1];

    // The final series.
    const bool measure = mpx->rfMeasure != 0;
    // The weights of the first cycle go on as the spread of each channel. The result may lie in
    // any pair, so the output must be taken from the returned k.
    const int k = runPasses(scratch, oversample, ov256, ov1024, passes, doubleRate, passes, w[0], w[1],
                            measure, !measure && mpx->multipath, false, A);
    for (int c = 0; c < 2; ++c) part[c]->emitOutput(output + kColumn * c, k, part[c]->outputReference);
    if (mpx->quadDesc != nullptr) mpx->overlapCorrection(*mpx->quadDesc);
}

}  // namespace brevant
