// The deep bass's clip level curve: lowered when mids and highs are loud and
// when the deepest bass is lopsided, fitted to the band's energy, blended per
// segment and raised where the deep bass attacks faster than its look-ahead
// release envelope allows.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/clip/clip_math.h"
#include "dsp/clip/clip_part.h"
#include "engine/stage/block_geometry.h"
#include "platform/env/simd_clones.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

float sumSquares(const float* x, int from, int to) {
    float s = 0.0f;
    for (int i = from; i < to; ++i) s += x[i] * x[i];
    return s;
}

}  // namespace

BREVANT_CLONES void Clip1Ch::raiseBand(const float* source, float* work, float x, float* out) {
    const int N = length;
    const float* cl = clipLevels;
    const int c = binOfFrequency(strictClippingFreq1), e = binOfFrequency(strictClippingFreq2);
    const float rx = 1.0f / x;
    for (int k = 0; k < c; ++k) {
        work[2 * k] *= rx;
        work[2 * k + 1] *= rx;
    }
    if (e >= c) {
        const int n = e - c + 1;
        for (int i = 0; i < n; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(n);
            const float f = 1.0f / ((1.0f - t) * x + t);
            work[2 * (c + i)] *= f;
            work[2 * (c + i) + 1] *= f;
        }
    }
    fft_inverse_inplace(order, work, fftWork);
    for (int i = 0; i < N; ++i)
        out[i] = std::fabs(source[i]) * std::min(1.0f, 32768.0f * cl[i] / (std::fabs(work[i]) + 0.00001f));
}

float Clip1Ch::fitGoal(const float* source, float* work, float x, float target, float* out) {
    const int N = length;
    raiseBand(source, work, x, out);
    const float P0 = 1.0f + sumSquares(work, 0, N);
    clipToLevels(work, clipLevels, 32768.0f, false);
    const float P1 = 1.0f + sumSquares(work, 0, N);
    // The level whose clip of the source keeps the energy the raised band
    // keeps after its clip.
    return target * P1 / P0;
}

BREVANT_CLONES void Clip1Ch::fitRuns(const float* source, float m, float* out, bool plain) const {
    // Long runs above the level get one level of their own that takes off
    // what the curve took off.
    const int N = length;
    const float* cl = clipLevels;
    for (int i = 0; i < N;) {
        if (!(out[i] > m * cl[i])) {
            ++i;
            continue;
        }
        const float o = m * cl[i];
        const int start = i;
        float s = 0.0f;
        int j = i;
        for (; j < N && (out[j] > o || std::fabs(source[j]) > o); ++j)
            s += std::max(0.0f, source[j] - out[j]);
        if (j - start > 48) {
            float w = m, st = 0.125f * m;
            // A step of the search from the run's sum u at level w.
            auto step = [&](float u) {
                const bool moved = s < u || s > u;
                if (s < u) {
                    w += st;
                } else if (s > u) {
                    w -= st;
                }
                st *= 0.5f;
                return moved;
            };
            for (int round = 0; round < 7;) {
                if (plain || round == 6) {
                    float u = 0.0f;
                    for (int t = start; t < j; ++t) u += std::max(0.0f, source[t] - w * cl[t]);
                    step(u);
                    ++round;
                    continue;
                }
                // Two rounds a pass: the sums at w and at both levels the
                // next round may take, each in its own order.
                const float up = w + st, down = w - st;
                float u = 0.0f, uUp = 0.0f, uDown = 0.0f;
                for (int t = start; t < j; ++t) {
                    u += std::max(0.0f, source[t] - w * cl[t]);
                    uUp += std::max(0.0f, source[t] - up * cl[t]);
                    uDown += std::max(0.0f, source[t] - down * cl[t]);
                }
                const bool rose = s < u;
                ++round;
                if (!step(u)) continue;  // the level stayed: the next round sums again
                step(rose ? uUp : uDown);
                ++round;
            }
            for (int t = start; t < j; ++t) out[t] = w * cl[t];
        }
        i = j;
    }
    for (int i = 0; i < N; ++i) out[i] = std::max(out[i], m * cl[i]);
}

void Clip1Ch::fitClipLevelCurve(const float* source, float* work, float x, float target, float* out) {
    const int N = length;
    const float* cl = clipLevels;
    fft_forward(order, source, work, fftWork);
    const float goal = fitGoal(source, work, x, target, out);
    float h = 0.5f * (1.0f + x), step = 0.5f * (1.0f - x);
    for (int round = 0; round < 7; ++round) {
        float t = 1.0f;
        for (int j = 0; j < N; ++j) {
            const float y = std::min(std::fabs(source[j]), 32768.0f * h * cl[j]);
            t += y * y;
        }
        step *= 0.5f;
        if (goal < t) {
            h -= step;
        } else if (goal > t) {
            h += step;
        }
    }
    fitRuns(source, 32768.0f * h, out);
}

BREVANT_CLONES void Clip1Ch::fitClipLevelCurves(const float* source, float* work, float x0, float x1,
                                                float target, float* out0, float* out1) {
    const int N = length;
    const float* cl = clipLevels;
    const size_t spectrumBytes = sizeof(float) * static_cast<size_t>(N + 2);
    // One transform of the source serves both curves: the second raised
    // band is made in fitSpectrum, and fitGoal's energies of both bands are
    // summed side by side, each in its own order.
    fft_forward(order, source, work, fftWork);
    std::memcpy(fitSpectrum, work, spectrumBytes);
    raiseBand(source, work, x0, out0);
    raiseBand(source, fitSpectrum, x1, out1);
    float e0, e1, c0, c1;
    sumSquares2(work, fitSpectrum, N, e0, e1);
    clipToLevels(work, cl, 32768.0f, false);
    clipToLevels(fitSpectrum, cl, 32768.0f, false);
    sumSquares2(work, fitSpectrum, N, c0, c1);
    const float goal0 = target * (1.0f + c0) / (1.0f + e0);
    const float goal1 = target * (1.0f + c1) / (1.0f + e1);

    // The two searches side by side: each sum keeps its own order.
    float h0 = 0.5f * (1.0f + x0), step0 = 0.5f * (1.0f - x0);
    float h1 = 0.5f * (1.0f + x1), step1 = 0.5f * (1.0f - x1);
    for (int round = 0; round < 7; ++round) {
        float t0 = 1.0f, t1 = 1.0f;
        const float l0 = 32768.0f * h0, l1 = 32768.0f * h1;
        for (int j = 0; j < N; ++j) {
            const float a = std::fabs(source[j]);
            const float y0 = std::min(a, l0 * cl[j]);
            const float y1 = std::min(a, l1 * cl[j]);
            t0 += y0 * y0;
            t1 += y1 * y1;
        }
        step0 *= 0.5f;
        step1 *= 0.5f;
        if (goal0 < t0) {
            h0 -= step0;
        } else if (goal0 > t0) {
            h0 += step0;
        }
        if (goal1 < t1) {
            h1 -= step1;
        } else if (goal1 > t1) {
            h1 += step1;
        }
    }
    fitRuns(source, 32768.0f * h0, out0);
    fitRuns(source, 32768.0f * h1, out1);
}

BREVANT_CLONES float Clip1Ch::buildBassClipCurve(const float* spectrum, int g) {
    const int N = length;
    const float* cl = clipLevels;
    const float* lw = levelWeights;
    const int S = std::min(N, 512);
    const int M = std::min((N + S - 1) / S, 16);
    // The segments' weighted and plain energies; the block's energy and the
    // sum of its clip levels come back, each summed in sample order beside
    // the others.
    float C = 0.0f;
    auto segmentSums = [&](bool keepLarger) {
        float e = 0.0f, c = 0.0f;
        int i = 0;
        for (int s = 0; s < M; ++s) {
            float a = 0.0f, b = 0.0f;
            for (; i < std::min(N, (s + 1) * S); ++i) {
                const float y = lw[i] * deepBass[i];
                a += y * y;
                b += deepBass[i] * deepBass[i];
                e += deepBass[i] * deepBass[i];
                c += cl[i];
            }
            segmentWeightedEnergy[s] = keepLarger ? std::max(segmentWeightedEnergy[s], a) : a;
            segmentEnergy[s] = keepLarger ? std::max(segmentEnergy[s], b) : b;
        }
        for (; i < N; ++i) {
            e += deepBass[i] * deepBass[i];
            c += cl[i];
        }
        C = c;
        return e;
    };

    // 1-2: the mids and highs that the deep bass gives way to.
    const float k = reduceBassForHighs / std::max(0.0001f, reduceBassForMids);
    float E;
    if (reduceBassForHighs >= reduceBassForMids) {
        extractMidsWithShelf(spectrum, deepBass, k);
        E = segmentSums(false);
    } else {
        extractBand(spectrum, deepBass, 400.0f, 600.0f, 5000.0f, 6000.0f);
        const float E1 = segmentSums(false);
        extractBand(spectrum, deepBass, 400.0f, 600.0f, -1.0f, -1.0f);
        const float D = segmentSums(true);
        E = std::max(E1, k * k * D);
    }
    const bool blend = 2 * S < N;
    if (blend) {
        segmentWeightedEnergy[0] = segmentWeightedEnergy[1];
        segmentWeightedEnergy[M - 1] = segmentWeightedEnergy[M - 2];
    }

    // 3-4: the lower and upper factors, the per-segment weights.
    const float a = C > 0.0f ? std::sqrt(E / C) : 0.0f;
    const float K = a / 32768.0f * std::max(0.0001f, reduceBassForMids);
    float L = std::max(0.00001f, std::min(deepBassCeiling, std::max(deepBassLevel, 1.0f - K)));
    float U = deepBassCeiling;
    float v = 1.0f;
    for (int s = 0; s < M; ++s) v = std::max(v, segmentEnergy[s]);
    const float K2 = K / std::sqrt(v) * bassSegmentSensitivity;
    for (int s = 0; s < N / S && s < M; ++s) {
        if (deepBassCeiling > L) {
            const float level = std::max(
                L, std::min(deepBassCeiling,
                            std::max(deepBassLevel, 1.0f - std::sqrt(segmentWeightedEnergy[s]) * K2)));
            segmentWeightedEnergy[s] = (level - L) / (deepBassCeiling - L);
        } else {
            segmentWeightedEnergy[s] = 0.0f;
        }
    }

    // 5-6: the bass band; lopsided deepest bass lowers both factors.
    extractBand(spectrum, bass, 0.0f, 0.0f, 500.0f + static_cast<float>(g), 800.0f);
    if (reduceAsymmetricBass) {
        extractBand(spectrum, deepBass, 0.0f, 0.0f, 150.0f, 200.0f);
        float hi = 1.0f, lo = 1.0f;
        for (int i = 0; i < N; ++i) {
            const float r = deepBass[i] / (0.9f * cl[i] + 0.1f);
            hi = std::max(hi, r);
            lo = std::min(lo, r);
        }
        const float big = std::max(hi, -lo), small = std::min(hi, -lo);
        const float bigOld = asymmetryHistory[0], smallOld = asymmetryHistory[1];
        const float q =
            std::max(small, smallOld) / std::min(1.05f * std::min(big, bigOld), std::max(big, bigOld)) +
            0.025f;
        asymmetryHistory[0] = big;
        asymmetryHistory[1] = small;
        const float r = std::min(1.0f, a / 4096.0f);
        const float R = std::clamp(1.025f - r + r * std::min(1.0f, q), 0.5f, 1.0f);
        const float P = std::min(deepBassLevel, deepBassCeiling);
        L = std::max(L * R, P);
        U = std::max(U * R, P);
    }

    // 7-8: the split and the two fitted curves.
    const float top = std::min(order < 12 ? 500.0f : 450.0f, strictClippingFreq2 + 100.0f);
    bassBandDcOnly = static_cast<uint8_t>(lowpassInto(bass, deepBassSplit, strictClippingFreq2, top));
    for (int i = 0; i < N; ++i) bass[i] -= deepBassSplit[i];
    const float T = 1.0f + sumSquares(deepBassSplit, 0, N);
    fitClipLevelCurves(deepBassSplit, deepBass, U, L, T, deepBassLevelsUpper, deepBassLevelsLower);
    for (int i = 0; i < N; ++i)
        deepBassLevelsUpper[i] = std::min(deepBassLevelsUpper[i], U * 32768.0f * cl[i]);
    std::memcpy(deepBass, deepBassSplit, sizeof(float) * static_cast<size_t>(N));

    // 9: the blend of the two curves.
    const float O = std::max(deepBassCeiling, 0.5f * (1.0f + deepBassCeiling));
    const float* upper = deepBassLevelsUpper;
    const float* lower = deepBassLevelsLower;
    constexpr float kFull = 1.0f / 32768.0f;
    if (blend) {
        const float* w = segmentWeightedEnergy;
        for (int s = 0; s < M; ++s) {
            float wa = w[s], wb = w[s];
            for (int t = std::max(0, s - 2); t < s; ++t) wa = std::min(wa, w[t]);
            for (int t = s + 1; t <= s + 2 && t < M && t * S < N; ++t) wb = std::min(wb, w[t]);
            if (s == 0) wa = wb;
            if (s == M - 1) wb = wa;
            const int from = s * S, to = std::min(N, from + S);
            for (int i = from; i < to; ++i) {
                const float ww = wa + (wb - wa) * static_cast<float>(i - from) / static_cast<float>(S);
                const float mixed = (lower[i] + (upper[i] - lower[i]) * ww) * kFull;
                deepBassLevels[i] = std::min(O * cl[i], std::max({lower[i] * kFull, L * cl[i], mixed}));
            }
        }
    } else {
        for (int i = 0; i < N; ++i)
            deepBassLevels[i] = std::min(O * cl[i], std::max(lower[i] * kFull, L * cl[i]));
    }
    return L;
}

BREVANT_CLONES float Clip1Ch::correctBassAttacks(int A) {
    const int N = length;
    const float* cl = clipLevels;
    const float* ow = overlapWindow;
    const float* lw = levelWeights;
    const auto* desc = static_cast<const BlockDesc*>(blockDesc);
    const int V = desc != nullptr ? std::clamp(desc->overlap, 0, N) / 8 * 8 : 0;
    const int groups = N / 8, overlapGroups = V / 8;
    auto over = [&](int i) { return std::max(0.0f, std::fabs(deepBass[i]) - 32768.0f * deepBassLevels[i]); };

    // Overshoot per eight samples; in the overlap it joins the previous
    // block's value at the same time.
    for (int k = 0; k < overlapGroups; ++k) {
        const int i = 8 * k + 4, back = N - V + 8 * k + 4;
        overshootByEight[k] =
            over(i) * ow[i] + ow[back] * overshootByEight[k + groups - overlapGroups] * cl[back];
    }
    for (int k = overlapGroups; k < groups; ++k) overshootByEight[k] = over(8 * k + 4) * lw[8 * k + 4];

    // Four peak followers of falling speed into the ring, the overlap first.
    const float d = std::pow(0.5f, 2.0f * delayClippingSpeed / sampleRate);
    const float d2 = d * d, d4 = d2 * d2, d8 = d4 * d4, d16 = d8 * d8;
    const float decay[4] = {d16, d8, d4, d2};
    constexpr int R = kReleaseRing;
    int p = ((releaseRingPos - V) % R + R) % R;
    float e[4];
    std::copy(releaseEnvelopes, releaseEnvelopes + 4, e);
    for (int k = 0; k < groups; ++k) {
        for (int j = 0; j < 4; ++j) e[j] = std::max(e[j] * decay[j], overshootByEight[k]);
        const float value = std::min({4.0f * e[0], 2.0f * e[1], 1.4142135f * e[2], 1.1892071f * e[3]});
        for (int t = 0; t < 8; ++t) {
            releaseRing[p] = value;
            p = p + 1 == R ? 0 : p + 1;
        }
        if (k + 1 == overlapGroups) std::copy(e, e + 4, releaseEnvelopes);
    }
    if (overlapGroups == 0) std::copy(e, e + 4, releaseEnvelopes);
    releaseRingPos = p;

    // Deep-bass RMS of the newest blocks against the ones before them.
    bassRmsHistory[bassRmsIndex] = std::sqrt(sumSquares(deepBass, 0, N));
    const int n = std::max(1, std::min(15, 4096 / std::max(N, 1)));
    float h = 1.0f, o = 1.0f;
    for (int t = 0; t < n; ++t) {
        h += bassRmsHistory[(bassRmsIndex - t + 64) % 32];
        o += bassRmsHistory[(bassRmsIndex - n - t + 64) % 32];
    }
    bassRmsIndex = (bassRmsIndex + 1) % 32;
    float f = 0.0f;
    if (!(h > 1.125f * o)) return f;

    // A rising bass: the curve rises where the overshoot beats the envelope
    // of A samples before.
    int t = ((releaseRingPos - N - A) % R + R) % R;
    for (int i = 0; i < N; ++i) {
        const float b = releaseRing[t] * cl[i];
        t = t + 1 == R ? 0 : t + 1;
        const float ex = over(i);
        if (!(ex > b)) continue;
        float x = (ex - b) / 32768.0f;
        x = std::min(x, std::max(0.0f, delayClippingLevel * cl[i] - deepBassLevels[i]));
        x = std::min(x, x - (deepBassCeiling * cl[i] - deepBassLevels[i]) * delayClippingSensitivity);
        deepBassLevels[i] += x;
        f = std::max(f, x * std::min(4.0f, lw[i]));
    }
    return f;
}

void Clip1Ch::analyseBassClipLevels(const float* spectrum, int g) {
    const float L = buildBassClipCurve(spectrum, g);
    const float span = sampleRate * delayClipping;
    const int A = span >= 2.0f ? static_cast<int>(std::min(span, 19199.0f)) : 0;
    const float f = A >= 2 ? correctBassAttacks(A) : 0.0f;
    bassLevelLow = L;
    bassLevelPeak = L + f;
    ++bassAnalysisCount;
}

}  // namespace brevant
