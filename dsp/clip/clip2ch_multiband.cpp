// The multiband clipper of the stereo pair: the channel parts' deep bass,
// bass, mids and highs clipped as composite pairs against a common deep-bass
// curve, the measurements taken over both channels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/clip/clip_math.h"
#include "dsp/clip/clip_pair.h"
#include "dsp/clip/clip_part.h"
#include "dsp/mpx/mpx.h"
#include "platform/fft/fft.h"

namespace brevant {

namespace {

constexpr float kPi = 3.14159265358979f;

// One buffer role of both channel parts.
struct Pair {
    // The conversion below returns a pointer into this array, so it is valid only as long as the
    // Pair itself.
    float* h[2];
    operator float* const*() const { return h; }
    float* operator[](int c) const { return h[c]; }
};

// 1 / sqrt(x) refined by one Newton step.
float newtonRsqrt(float x) {
    // x has to be above zero; finishChannel adds 1 to its sum for that reason.
    const float r = 1.0f / std::sqrt(x);
    return r * (1.5f - 0.5f * x * r * r);
}

}  // namespace

// Works in place on both channels' blocks. Without compositeAlsoLows the low bands are not
// rebuilt, and the steps from the highs onward read whatever deepBass, bass and mids of the parts
// already hold.
void Clip2Ch::clipMultiband(float* const* blocks, bool oversample) {
    Clip1Ch& p0 = *parts[0];
    Clip1Ch& p1 = *parts[1];
    const int N = length;
    const int H = N / 2;
    const size_t bytes = sizeof(float) * static_cast<size_t>(N);
    const float F1 = strictClippingFreq1, F2 = strictClippingFreq2;
    // Shorter blocks have coarser bins, so the crossovers get wider: order 11 gives 60, order 8 or
    // less 150, order 13 or more 0.
    const int gi = std::clamp((13 - order) * 30, 0, 150);
    const float g = static_cast<float>(gi);
    const bool keepDc = !partFlag;
    const bool perChannel = compositeGain != 0;
    auto pairOf = [&](auto member) { return Pair{{p0.*member, p1.*member}}; };
    const Pair deepBass = pairOf(&Clip1Ch::deepBass), bass = pairOf(&Clip1Ch::bass);
    const Pair mids = pairOf(&Clip1Ch::mids), highs = pairOf(&Clip1Ch::highs);
    const Pair mixWork = pairOf(&Clip1Ch::mixWork), bassFreeEffect = pairOf(&Clip1Ch::bassFreeEffect);
    const Pair highsEffect = pairOf(&Clip1Ch::highsEffect), lowHighsEffect = pairOf(&Clip1Ch::lowHighsEffect);
    const Pair midsClipped = pairOf(&Clip1Ch::midsClipped), bandScratch = pairOf(&Clip1Ch::bandScratch);
    const Pair deepBassCopy = pairOf(&Clip1Ch::deepBassCopy);
    const Pair deepBassCopyLow = pairOf(&Clip1Ch::deepBassCopyLow);
    const Pair inputCopy = pairOf(&Clip1Ch::inputCopy);
    const float* ceilings[2] = {p0.spectralCeiling, p1.spectralCeiling};
    // The input spectra are needed until the last step, for the mids, the highs and the pair
    // command, so nothing in between may use workA or workB as scratch.
    float* spectra[2] = {workA.data(), workB.data()};
    // The first argument is true for a pair holding samples; the highs, already transformed when
    // they are limited, pass false.
    auto spectralLimit = [&](const Pair& x) { spectralLimitPair(true, x, ceilings, nullptr, N, keepDc); };
    auto forEach = [&](auto&& f) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < N; ++i) f(c, i);
    };

    // 1-2: the input copy and the input spectra.
    if (bassProtectionDifference)
        for (int c = 0; c < 2; ++c) std::memcpy(inputCopy[c], blocks[c], bytes);
    for (int c = 0; c < 2; ++c) fft_forward(order, blocks[c], spectra[c], fftWork);

    if (compositeAlsoLows) {
        // 3: each channel's deep bass, bass and level curve.
        pairCommand.spectrum[0] = spectra[0];
        pairCommand.spectrum[1] = spectra[1];
        pairCommand.bandWidening = gi;
        // The command has to be filled before this call, as the halves take their input from it.
        runPairHalves(48);

        // 4-5: one curve for both channels; the split passes' copy continues
        // its ends across the block's middle.
        float* common = p0.deepBassLevels;
        float* split = p1.deepBassLevels;
        // The average has to come before the copy below, because split is the second channel's own
        // curve until then.
        for (int i = 0; i < N; ++i) common[i] = 0.5f * (common[i] + split[i]);
        if (!compositeGain) {
            std::memcpy(split, common, bytes);
            const int base = order <= 9 ? 16 : order == 10 ? 24 : 32;
            const bool ssb = mpx && mpx->ssb;
            // The bound of N / 4 keeps the ranges written below apart from those read around the
            // middle, so the loop never reads a value it has already blended.
            const int count = std::min(ssb ? 2 * base : base, N / 4);
            const int start = ssb ? count / 2 : count / 4;
            if (curveSeamKey[0] != count || curveSeamKey[1] != start) {
                curveSeamKey[0] = count;
                curveSeamKey[1] = start;
                for (int i = 0; i < count; ++i) {
                    const float t = std::clamp(
                        static_cast<float>(i - start) / static_cast<float>(count - start), 0.0f, 1.0f);
                    // The weight is 1 up to start and then falls along a half cosine. For order 11
                    // without ssb, count is 32 and start 8: entries 0 to 8 are 1 and entry 20 is
                    // 0.5.
                    curveSeam[i] = 0.5f + 0.5f * std::cos(kPi * t);
                }
            }
            for (int i = 0; i < count; ++i) {
                const float w = curveSeam[i];
                // Each half is one period in its transform, so the first half's end at H - 1 wraps
                // to sample 0. Giving sample 0 the value at H continues the curve there; the next
                // line does the same for the second half, whose end wraps to H.
                split[i] = (1.0f - w) * split[i] + w * split[H + i];
                split[N - 1 - i] = (1.0f - w) * split[N - 1 - i] + w * split[H - 1 - i];
            }
        }

        // 6-8: deep-bass passes and the final deep-bass clip.
        if (smoothSlope)
            for (int c = 0; c < 2; ++c) std::memcpy(deepBassCopy[c], deepBass[c], bytes);
        const int n = std::max(0, bassClippingStrictness);
        for (int j = 0; j < n; ++j) {
            // Rises evenly from 0 to 1 over the passes: 0, 0.5, 1 for three. A single pass gets 0,
            // and the inner max avoids a division by zero.
            const float cap = static_cast<float>(j) / static_cast<float>(std::max(1, n - 1));
            clipShaped4x(deepBass, common, split, 32768.0f, 32768.0f, perChannel, j + 1, cap, 1.0f, false);
            spectralLimit(deepBass);
        }
        // The spectral limit that ends each pass can lift peaks above the curve again, so a hard
        // clip closes the series.
        clipHard4x(deepBass, common, split, 32768.0f, perChannel);

        // 9: bins the clipping made quieter than the unclipped deep bass's
        // upper part come back from the copy.
        if (smoothSlope) {
            lowpassIntoPair(deepBass, deepBassCopyLow, F1, F2);
            // deepBassCopyLow now joins the clipped low part with the unclipped upper part, which
            // makes it a full spectrum to compare with.
            moveUpperBandPair(deepBassCopy, deepBassCopyLow, F1, F2);
            for (int c = 0; c < 2; ++c) {
                float* x = deepBass[c];
                float* y = deepBassCopyLow[c];
                fft_forward_inplace(order, x, fftWork);
                fft_forward_inplace(order, y, fftWork);
                for (int k = 0; k <= H; ++k) {
                    const float a = y[2 * k], b = y[2 * k + 1];
                    // Compares power and takes both floats of the louder bin, so its phase comes
                    // along: (3, 4) with 25 replaces (0, 4) with 16. Equal bins stay.
                    if (a * a + b * b > x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]) {
                        x[2 * k] = a;
                        x[2 * k + 1] = b;
                    }
                }
                fft_inverse_inplace(order, x, fftWork);
            }
        }

        // 10-12: the deep bass's spill to the bass, the bass passes, the
        // bass's low spill back to the deep bass.
        moveUpperBandPair(deepBass, bass, std::max(0.0f, F1 - 50.0f), F1);
        const float bassLevel = partGain * 32768.0f;
        for (int k = 0; k < std::min(n, 2); ++k) {
            clipShaped4x(bass, clipLevel, clipLevelSplit, bassLevel, bassLevel, perChannel, k + 1,
                         static_cast<float>(k), 1.0f, false);
            spectralLimit(bass);
        }
        clipHard4x(bass, clipLevel, clipLevelSplit, bassLevel, perChannel);
        // Adding all of the bass and subtracting what survives the filter hands exactly the
        // removed lows to the deep bass. With deep bass 10 and bass 6 filtered to 4, the deep bass
        // becomes 12 and the sum stays 16.
        forEach([&](int c, int i) { deepBass[c][i] += bass[c][i]; });
        bandFilterPair(bass, F1, F2);
        forEach([&](int c, int i) { deepBass[c][i] -= bass[c][i]; });

        // 13-14: the mids, and how much the deep bass ducks them when both
        // clip, measured over both channels.
        extractBandPair(spectra, mids, 500.0f + g, 800.0f, 5000.0f, 6000.0f);
        float a = midsClippingLevel;
        // A gain still above 1 keeps the measurement running after reduceVoiceVibrations is
        // switched off. Looking at p0 is enough, since both channels are given the same value
        // below.
        if (reduceVoiceVibrations || p0.midsBandGain > 1.0f) {
            MidsClipMeasure m(N, sampleRate, H);
            float s[2] = {0.0f, 0.0f}, levelSum = 0.0f, peak = 0.0f;
            for (int i = 0; i < N; ++i) levelSum += clipLevel[i];
            forEach([&](int c, int i) {
                mixWork[c][i] = mids[c][i] + deepBass[c][i];
                s[c] += std::fabs(deepBass[c][i]);
                peak = std::max(peak, std::fabs(deepBass[c][i]));
            });
            // Lowers the test level by the mean deep bass per unit of level, taken from the louder
            // channel: a mean of 8000 at level 1 gives 24768. A level sum of zero lowers nothing.
            const float x = 32768.0f - (levelSum > 0.0f ? std::max(s[0], s[1]) / levelSum : 0.0f);
            clipToLevelsCopyPair(mids, midsClipped, clipLevel, x);
            clipHard4x(mixWork, clipLevel, clipLevelSplit, x, true);
            for (int c = 0; c < 2; ++c) {
                // highs, highsEffect and bassFreeEffect serve as spectrum scratch here; each is
                // filled anew later, so this measurement has to stay ahead of the highs.
                fft_forward(order, mids[c], highs[c], fftWork);
                fft_forward(order, midsClipped[c], highsEffect[c], fftWork);
                fft_forward(order, mixWork[c], bassFreeEffect[c], fftWork);
                m.add(highs[c], highsEffect[c], bassFreeEffect[c]);
            }
            float gain = p0.midsBandGain;
            const float f = MidsClipMeasure::follow(m.ratio(), gain, midsLevelFloor);
            p0.midsBandGain = p1.midsBandGain = gain;
            // The measured level applies only with the option on; otherwise just the gain is
            // carried on and the mids keep midsClippingLevel.
            if (reduceVoiceVibrations) a = MidsClipMeasure::level(midsClippingLevel, f, peak);
        }

        // 15-16: the bass's upper spill to the mids, the mids passes.
        moveUpperBandPair(bass, mids, 400.0f - g, 500.0f + g);
        // Three clips with a spectral limit between them, ending on a clip so that the level holds
        // last.
        clipHard4x(mids, clipLevel, clipLevelSplit, 32768.0f * a, perChannel);
        for (int t = 0; t < 2; ++t) {
            spectralLimit(mids);
            clipHard4x(mids, clipLevel, clipLevelSplit, 32768.0f * a, perChannel);
        }
    }

    // 17-20: the highs with the mids' upper spill, clipped as a pair twice
    // around a spectral limit and a high-pass.
    extractBandPair(spectra, highs, 5000.0f, 6000.0f, -1.0f, -1.0f);
    moveUpperBandPair(mids, highs, 3600.0f, 5000.0f);
    const float highsLevel = (oversample ? 0.95f : 1.0f) * 32768.0f * highsClippingLevel;
    clipHard4x(highs, clipLevel, clipLevelSplit, highsLevel, false);
    // The limit and the high-pass share one trip into the spectrum, which saves a pair of
    // transforms per channel.
    for (int c = 0; c < 2; ++c) fft_forward_inplace(order, highs[c], fftWork);
    spectralLimitPair(false, highs, ceilings, nullptr, N, true);
    highpassSpectraPair(highs, 500.0f + g);
    for (int c = 0; c < 2; ++c) fft_inverse_inplace(order, highs[c], fftWork);
    clipHard4x(highs, clipLevel, clipLevelSplit, highsLevel, false);

    // 21-22: deep bass and bass split anew; the highs' share of both
    // channels relaxes their band gain.
    forEach([&](int c, int i) { bass[c][i] += deepBass[c][i]; });
    lowpassIntoPair(bass, deepBass, F1, F2);
    float highsEnergy = 0.0f, bandEnergy = 0.0f;
    forEach([&](int c, int i) {
        // The deep bass was taken out of the combined signal, so subtracting it leaves the bass as
        // the remainder and their sum unchanged.
        bass[c][i] -= deepBass[c][i];
        const float y = deepBass[c][i] + bass[c][i] + mids[c][i];
        highsEnergy += highs[c][i] * highs[c][i];
        bandEnergy += y * y;
    });
    // Silent bands: highs alone count as a full share, no highs as none.
    const float q = highsEnergy > 0.0f ? (bandEnergy > 0.0f ? highsEnergy / bandEnergy : 1e30f) : 0.0f;
    // A share of 0.1 or less resets the gain to 1, and 0.35 or more keeps it. In between it moves
    // evenly: gain 1.4 with q 0.225 becomes 1.2.
    float highsGain = (p0.highsBandGain - 1.0f) * std::clamp((q - 0.1f) * 4.0f, 0.0f, 1.0f) + 1.0f;
    // The gain is stored for later blocks, so one invalid block must not leave a NaN or infinity
    // behind.
    if (!std::isfinite(highsGain)) highsGain = 1.0f;
    p0.highsBandGain = p1.highsBandGain = highsGain;

    // 23: what the highs add to the clipped mix, with and without the deep
    // bass.
    forEach([&](int c, int i) {
        const float y = bass[c][i] + mids[c][i] + highs[c][i];
        mixWork[c][i] = deepBass[c][i] + y;
        bassFreeEffect[c][i] = y;
    });
    if (upsampledHighsClipping) {
        clipHard16x(mixWork, clipLevel);
        clipHard16x(bassFreeEffect, clipLevel);
    } else {
        clipHard4x(mixWork, clipLevel, clipLevelSplit, 32768.0f, false);
        clipHard4x(bassFreeEffect, clipLevel, clipLevelSplit, 32768.0f, false);
    }
    forEach([&](int c, int i) { bandScratch[c][i] = deepBass[c][i] + bass[c][i] + mids[c][i]; });
    clipHard4x(bandScratch, clipLevel, clipLevelSplit, 32768.0f, false);
    forEach([&](int c, int i) {
        // The effect is the clipped mix minus the clipped bands without highs. At a flat limit of
        // 32768, bands of 30000 and highs of 5000 leave 2768. bandScratch can take its next
        // content only after this difference.
        highsEffect[c][i] = mixWork[c][i] - bandScratch[c][i];
        bandScratch[c][i] = bass[c][i] + mids[c][i];
    });
    clipHard4x(bandScratch, clipLevel, clipLevelSplit, 32768.0f, false);
    forEach([&](int c, int i) { bassFreeEffect[c][i] -= bandScratch[c][i]; });

    // 24: the effect's lows apart, its highs above 1.2-3.6 kHz kept.
    lowpassIntoPair(highsEffect, lowHighsEffect, 125.0f, 275.0f);
    lowpassIntoPair(highsEffect, mixWork, 200.0f, 250.0f);
    bandFilterPair(highsEffect, 1200.0f, 3600.0f);
    bandFilterPair(bassFreeEffect, 1200.0f, 3600.0f);

    // 25-27: the clipped bands, each channel's last step, the difference.
    forEach([&](int c, int i) { blocks[c][i] = deepBass[c][i] + bass[c][i] + mids[c][i]; });
    clipHard4x(blocks, clipLevel, clipLevelSplit, 32768.0f * partGain, perChannel);
    PairCommand& p = pairCommand;
    for (int c = 0; c < 2; ++c) {
        p.spectrum[c] = spectra[c];
        p.block[c] = blocks[c];
        p.mixWork[c] = mixWork[c];
        p.bassFreeEffect[c] = bassFreeEffect[c];
        p.highsEffect[c] = highsEffect[c];
    }
    p.strictness = highsDistortionStrictness;
    runPairHalves(112);
    // Turns the output into the change against the input, so it has to follow the last step.
    if (bassProtectionDifference) forEach([&](int c, int i) { blocks[c][i] -= inputCopy[c][i]; });
}

// Scales the low part of the highs' effect against the energy of the clipped block, then assembles
// the output. It works on channel c's part and the buffers handed in.
void Clip2Ch::finishChannel(float* spectrum, int c, float* block, float* mix, int strictness, float* bassFree,
                            float* highsFx) {
    Clip1Ch& part = *parts[c];
    const int N = length;
    part.bandFilter(block, 0.0f, 0.0f, 200.0f, 250.0f);
    float d, e;
    // Both energies are taken now because block is overwritten with the mix's low part right
    // after.
    sumSquares2(block, mix, N, d, e);
    d += 1.0f;
    e += 1.0f;
    part.lowpassInto(mix, block, 0.0f, 200.0f);
    const float b = 1.0f + sumSquares(block, N);
    const float rb = std::sqrt(b), re = std::sqrt(e);
    // Near 1 when the part below 200 Hz carries at least half of the mix's amplitude, and smaller
    // the less it carries; it doubles both shares below at most.
    const float G0 = std::min(1.0f, rb / std::max(1.0f, re - rb));
    const float r = re * newtonRsqrt(d);
    const float lowShare = 0.05f + 0.05f * G0, highShare = 0.1f + 0.1f * G0;
    // Below its allowed share the effect passes unchanged; above it, it is scaled down to that
    // share. With G0 1 and r 0.4, iL is 0.25 and iH 0.5.
    const float iL = lowShare / std::max(lowShare, r);
    const float iH = highShare / std::max(highShare, r);
    // iH weights the part of the mix held in block, iL the remainder above it.
    for (int i = 0; i < N; ++i) mix[i] = iH * block[i] + iL * (mix[i] - block[i]);
    if (strictness > 0) part.controlHighsWindows(spectrum, 50, bassFree, highsFx);
    part.assembleOutput(spectrum, block);
}

}  // namespace brevant
