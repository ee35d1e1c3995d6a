// Segment ceilings of the channel part's clean block and the dirty weights.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/clip/clip_math.h"
#include "dsp/clip/clip_part.h"
#include "dsp/clip/clip_spread.h"
#include "engine/stage/block_routines.h"
#include "engine/stage/bounded_int.h"
#include "platform/env/simd_clones.h"
#include "platform/fft/fft.h"

namespace brevant {
BREVANT_CLONES void Clip1Ch::buildSegmentCeilings(float* spectrum, int order, int L, int overlap,
                                                  const float* window, float* output,
                                                  const float* dirtyWeights, const float* distortionGain,
                                                  float F, bool bassFloor, float d) {
    const int N = length;
    const int h = L / 2;
    const int hop = L - overlap;
    // The last test keeps a row of h + 1 bins, two floats each, within kRowFloats.
    if (!cleanBlock || L > N || hop <= 0 || h + 1 > kRowFloats / 2) return;
    const float delta = 1.0f / static_cast<float>(L);
    const float fs = sampleRate;
    // segmentLimit steps through the block the same way, so row s here belongs to its segment s as
    // long as both use the same L and overlap.
    for (int p = 0, s = 0; p <= N - L && s < kRows; p += hop, ++s) {
        float* ceiling = output + static_cast<size_t>(rowFloats(L)) * s;
        apply_edge_window(spectrumWork, cleanBlock + p, L, overlap, p > 0, p < N - L, window);
        fft_forward(order, spectrumWork, spectrum, fftWork);
        binMagnitudes(spectrum, frameMagnitudes, h + 1);
        for (int j = 0; j <= h; ++j) {
            const float y = frameMagnitudes[j];
            // Outside the final step F scales only the part of the weight above 1: a weight of 1.5
            // with F = 0.5 gives 1.25, and a weight of 1 gives 1 whatever F is.
            frameMagnitudes[j] = finalClipperStep
                                     ? y * F + 1e-8f
                                     : ((dirtyWeights[j] - 1.0f) * F + 1.0f) * distortionGain[j] * y + 1e-8f;
        }
        int t = h;
        // A t of -1 or 0 means no downward walk: the first loop is skipped and the second one
        // covers all bins from 0.
        if (partLimitOn)
            t = bounded_int(static_cast<float>(partLimit) * static_cast<float>(L) / fs, -1, h, -1);
        // The upward walk and, below bin t, the downward one side by side:
        // neither reads the other, and the downward one is taken in after.
        float u = 0.0f;
        // The test on t also keeps the index from going negative.
        float v = t > 0 ? d * (static_cast<float>(h + 1) * delta) * frameMagnitudes[t] : 0.0f;
        int j = 0;
        for (; j < t; ++j) {
            // A bin is held up to its lower neighbour's value times d * j / L, so the skirt grows
            // wider with frequency: at j = L / 2 half of d remains, and bin 0 passes nothing on.
            const float value = std::max(frameMagnitudes[j], u);
            ceiling[2 * j] = ceiling[2 * j + 1] = value;
            u = d * (static_cast<float>(j) * delta) * value;
            const int k = t - 1 - j;
            const float w = std::max(frameMagnitudes[k], v);
            downWalk[k] = w;
            v = d * (static_cast<float>(k) * delta) * w;
        }
        for (; j <= h; ++j) {
            const float value = std::max(frameMagnitudes[j], u);
            ceiling[2 * j] = ceiling[2 * j + 1] = value;
            u = d * (static_cast<float>(j) * delta) * value;
        }
        ceiling[2 * h] = ceiling[2 * h + 1] = 0.0f;
        // Both walks start from the bin's own magnitude and only raise it, so the smaller of the
        // two still does not cut below that magnitude.
        for (int k = 0; k < t; ++k)
            ceiling[2 * k] = ceiling[2 * k + 1] = std::min(ceiling[2 * k], downWalk[k]);

        if (bassFloor) {
            std::fill(bassHarmonics, bassHarmonics + h + 1, 0.0f);
            const float fb = bassShapeMaxHarmonic;
            const int more = L < N ? 1 : 0;
            // The settings' frequencies are unbounded: huge, negative or NaN
            // ones give no harmonic rather than an undefined conversion.
            const int B = bounded_int(static_cast<float>(L) * fb / fs, -1, 1 << 24, -1) + more;
            // The extra range shrinks as fb grows: 20 Hz reaches to 40, 100 Hz to 130, and from
            // 400 Hz on nothing is added.
            const float reach = fb + std::min(40.0f * std::max(0.0f, 1.0f - 0.0025f * fb), fb);
            const int J = std::min(bounded_int(reach * static_cast<float>(L) / fs, -1, h, -1) + more, h);
            float w = 0.0f, q = 0.0f;
            for (int j = 0; j <= J; ++j) {
                const float a = ceiling[2 * j];
                // The order must be ascending. From bin 2 on the spread lands strictly above its
                // source, so a bin has received what lower bins send before it is read. Bin 0
                // spreads as if it were bin 1, since its own harmonics would all fall on 0.
                clip_spread::spreadHarmonics(bassHarmonics, h, std::max(j, 1), a);
                float next = (q + a) * bassShapeStrength;
                // Without a top harmonic the falling term is taken as 0.
                const float fall =
                    B > 0 ? std::clamp(2.0f - static_cast<float>(j) / static_cast<float>(B), 0.0f, 1.0f)
                          : 0.0f;
                // The power is the decay per bin, steep at the bottom: about 0.29 at bin 1 and
                // 0.88 at bin 10. w is what the previous bin left, so Q is 0 at bin 0.
                const float Q = std::pow(0.00005f, 0.5f / static_cast<float>(std::max(4 * j, 1))) * fall * w;
                // At this order the carried level may rise towards Q, but to no more than
                // bassShapeBadness + 1 times itself.
                if (order == 10) next = std::min((bassShapeBadness + 1.0f) * next, std::max(next, Q));
                ceiling[2 * j] = ceiling[2 * j + 1] =
                    std::max(a, 0.5f * std::min(1.5f * bassHarmonics[j], Q)) + 1e-8f;
                // Carries the level read before the floor was applied, so a raised ceiling does
                // not feed the bins after it.
                q = d * a;
                w = next;
            }
            // Fades the floor out over up to seven more bins instead of stopping at J; a ceiling
            // already higher keeps its value apart from the tiny offset.
            for (int j = J + 1; j <= std::min(J + 7, h); ++j) {
                q *= 0.5f * d;
                ceiling[2 * j] = ceiling[2 * j + 1] = std::max(ceiling[2 * j], q) + 1e-8f;
            }
        }

        if (L == 256) {
            fillCeilingValleys(8, h, 0.1f, 2, ceiling, d);
        } else {
            fillCeilingValleys(16, h, 0.05f, 8, ceiling, d);
        }
    }
}

void Clip1Ch::buildDirtyWeights(float* table, int L, float high) const {
    for (int i = 0; i <= L / 2; ++i) {
        // The three shares sum to 1 at every frequency: 250 Hz is half low and half mid, 4000 Hz
        // half mid and half top. With all three settings at 0 the table is 1 throughout.
        const float f = static_cast<float>(i) * sampleRate / static_cast<float>(L);
        float low = 0.0f, mid = 0.0f, top = 0.0f;
        if (f < 150.0f) {
            low = 1.0f;
        } else if (f < 350.0f) {
            low = (350.0f - f) * 0.005f;
            mid = 1.0f - low;
        } else if (f < 3000.0f) {
            mid = 1.0f;
        } else if (f < 5000.0f) {
            mid = (5000.0f - f) * 0.0005f;
            top = 1.0f - mid;
        } else {
            top = 1.0f;
        }
        table[i] = 1.0f + low * dirtyBass + mid * dirtyMids + top * high;
    }
}

}  // namespace brevant

namespace brevant {

// Source and destination must be different blocks: segments overlap, and a later one would
// otherwise read samples that an earlier one has already written.
void Clip1Ch::segmentLimit(float* scratch, int order, int L, int overlap, const float* source,
                           float* destination, float factor, const float* window, const float* ceilings) {
    const int N = length;
    const int hop = L - overlap;
    if (L > N || hop <= 0) return;
    for (int p = 0, s = 0; p <= N - L && s < kRows; p += hop, ++s) {
        const bool head = p > 0, tail = p < N - L;
        apply_edge_window(scratch, source + p, L, overlap, head, tail, window);
        fft_forward(order, scratch, spectrumWork, fftWork);
        const float* row = ceilings + static_cast<size_t>(rowFloats(L)) * s;
        // The shorter path leaves the limited spectrum, already scaled by 1 / L, in fftWork for
        // the inverse to start from, so it cannot be taken without that buffer.
        if (referenceTransforms || fftWork == nullptr) {
            limitBins(spectrumWork, row, nullptr, L, factor, false);
            fft_inverse(order, spectrumWork, scratch, fftWork);
        } else {
            // The limit writes the inverse's scaled copy itself.
            limitMagnitudesScaled(spectrumWork, row, L / 2 + 1, factor, 1.0f / static_cast<float>(L),
                                  fftWork);
            fft_inverse_prescaled(order, fftWork, scratch);
        }
        multiply_add_or_copy(scratch, destination + p, L, overlap, head, tail, window);
    }
}

// Acts on a few passes only and returns at once for others, including the negative pre-pass
// numbers. The ceiling is changed in place, so its widening stays for later passes.
void Clip1Ch::spreadCeiling(int i) {
    const int N = length;
    const int H = N / 2;
    float d;
    int e = 0;
    float lower = 0.0f;  // the upward walk's decrement
    if (smoothHighsEarly && (i == 2 || i == 4)) {
        d = static_cast<float>(i) * 0.125f;
        // Rounds 3000 Hz to a multiple of 8 bins: N = 2048 at 44.1 kHz gives 139, then 136. Bins
        // below it are left alone.
        e = ((static_cast<int>(3000.0f * static_cast<float>(N) / sampleRate) + 4) / 8) * 8;
        lower = 1.0f;
    } else if (i >= 11 && i <= 13) {
        const float r = static_cast<float>(i - 3) * 0.1f;
        d = 0.25f * r * r;
    } else {
        return;
    }
    // Shorter blocks take the decay to a higher power.
    for (int t = std::clamp(12 - order, 0, 4); t > 0; --t) d *= d;
    // The decay factor climbs from 0 and reaches d after H / 2 bins, where min(d, u) holds it.
    const float step = 2.0f * d / static_cast<float>(H);
    float* c = spectralCeiling;
    float carry = 0.0f, u = 0.0f;
    for (int b = e; b < H; ++b) {
        c[2 * b] = c[2 * b + 1] = std::max(c[2 * b], carry - lower);
        carry = std::min(d, u) * c[2 * b];
        u += step;
    }
    // u is not reset: it steps back down from where the upward walk left it, so both directions
    // use nearly the same decay at a given bin.
    for (int b = H - 1; b >= e; --b) {
        c[2 * b] = c[2 * b + 1] = std::max(c[2 * b], carry);
        carry = std::min(d, u) * c[2 * b];
        u -= step;
    }
}

}  // namespace brevant

namespace brevant {

// Returns the index of the work block that holds the result, since each segment limit moves the
// signal to the other block. Callers must go on with that index.
int Clip1Ch::passSpectralStep(float* scratch, int i, int k, int n, int overlap1024, int overlap256,
                              int segmentLimitPasses, bool haveSpectrum, float spread, bool noReference) {
    float f = 1.0f;
    if (efficiencyActive && i >= 0) {
        // The limits loosen at the end, by 5 percent in the last pass but one and 20 percent in
        // the last.
        if (i == n - 2) f = 1.05f;
        if (i == n - 1) f = 1.2f;
    }
    const int N = length;
    if (i < n) {
        float* q = workBlocks[k];
        // After an oversampled clip the block already contains its spectrum, and transforming it
        // again would treat bins as samples.
        float* X = haveSpectrum ? q : spectrumOf(q);
        const float* reference = i >= 0 && advancedBassProtection && !noReference ? peakMagnitudes : nullptr;
        const float late = 1.0f + std::max(0.0f, static_cast<float>(i - 14) * 0.005f);
        limitBinsBack(X, q, spectralCeiling, reference, N, late * f, !partFlag);
    }
    const bool segments = smallFilter1024 ? order > 9 : order > 10;
    if (!segments || i >= segmentLimitPasses) return k;
    const float late = f * (1.0f + std::max(0.0f, static_cast<float>(i - 12) * 0.01f));
    // In the final clipper step the 256-sample limit is kept for the last permitted pass.
    if (!(finalClipperStep && i < segmentLimitPasses - 1)) {
        const float factor = (1.0f + spread) * (timeSpreadShort + 1.0f) * late;
        segmentLimit(scratch, 8, 256, overlap256, workBlocks[k], workBlocks[1 - k], factor, segmentWindow256,
                     segmentCeilings256);
        k = 1 - k;
    }
    if (order > 11 && !finalClipperStep && i >= 0 && i < mediumFilteringSteps) {
        const float factor = (0.5f * spread + 1.0f) * (timeSpreadMedium + 1.0f) * late;
        segmentLimit(scratch, 10, 1024, overlap1024, workBlocks[k], workBlocks[1 - k], factor,
                     segmentWindow1024, segmentCeilings1024);
        k = 1 - k;
    }
    return k;
}

}  // namespace brevant

namespace brevant {

void Clip1Ch::forwardInPlace(float* block, int n) {
    const int count = 1 << n;
    // A spectrum is two floats longer than its samples, so both the work buffer and the caller's
    // block need that room.
    if (count > kWorkFloats - 2) return;
    fft_forward(n, block, spectrumWork, fftWork);
    std::memcpy(block, spectrumWork, sizeof(float) * static_cast<size_t>(count + 2));
}

// The result may be the shared spectrumWork, so it must be used before another transform
// overwrites that buffer.
float* Clip1Ch::spectrumOf(float* block) {
    if (referenceTransforms) {
        forwardInPlace(block, order);
        return block;
    }
    fft_forward(order, block, spectrumWork, fftWork);
    return spectrumWork;
}

void Clip1Ch::backTo(float* spectrum, float* block) {
    // The inverse's scaled copy goes through fftWork either way, so the
    // plan and the bits are the in-place inverse's.
    fft_inverse(order, spectrum, block, fftWork);
}

// The block must have room for a * N samples. The longer inverse divides by a * N, so samples come
// out a times smaller; this is why runPasses clips at 16384 and 8192 instead of 32768.
void Clip1Ch::upsampleBlock(float* block, int a) {
    const int N = length;
    if ((a != 2 && a != 4) || a * N + 2 > kWorkFloats) return;
    fft_forward(order, block, spectrumWork, fftWork);
    std::fill(spectrumWork + N + 2, spectrumWork + a * N + 2, 0.0f);
    fft_inverse_band(order + a / 2, spectrumWork, block, 0, N / 2 + 1, fftWork);
}

void Clip1Ch::downsampleToSpectrum(float* block, int a) {
    const int N = length;
    if ((a != 2 && a != 4) || a * N + 2 > kWorkFloats) return;
    // Keeps only bins up to the original Nyquist, which removes the harmonics that clipping put
    // above it. The block is left as a spectrum, not samples.
    fft_forward_bins(order + a / 2, block, spectrumWork, 0, N / 2 + 1, fftWork);
    std::memcpy(block, spectrumWork, sizeof(float) * static_cast<size_t>(N + 2));
}

void Clip1Ch::downsampleBlock(float* block, int a) {
    // Repeats the check of downsampleToSpectrum, which returns silently; without it the inverse
    // would run on samples.
    if ((a != 2 && a != 4) || a * length + 2 > kWorkFloats) return;
    downsampleToSpectrum(block, a);
    fft_inverse_inplace(order, block, fftWork);
}

int Clip1Ch::runPasses(float* scratch, bool oversampling, int overlap256, int overlap1024, int n,
                       int doubleRatePasses, int segmentLimitPasses, float spread, bool noReference) {
    const int G = highsGapBuffer ? std::max(highsGapCount, 0) : 0;
    const int N = length;
    // Saved before any pass changes the block, because the pre-passes restore their lows from it.
    if (G > 0) fft_forward(order, workBlocks[0], highsGapBuffer);
    if (n + G <= 0) return 0;
    int k = 0, c1 = 0, c4 = 0;
    for (int j = 0; j < G + n; ++j) {
        // The G pre-passes come first and have negative i, so the settings counted by pass number
        // start with the first regular pass.
        const int i = j - G;
        float* B = workBlocks[k];
        spreadCeiling(i);
        if (i > 0 && i < highsDistortionStrictness && advancedBassProtection) limitHighs(scratch, B);
        // Reflection grows by 1.5 per pass: with n = 10 it is about 1/58 of reflectionStrength at
        // pass 0 and 1/1.5 of it at pass 9.
        const float o = reflectionStrength / std::pow(1.5f, static_cast<float>(n - std::max(i, 0)));
        const float m = i < 0 ? 1.1f : 1.0f;
        const float h = static_cast<float>(std::max(i - 1, 0)) / static_cast<float>(std::max(n - 2, 1));
        const int rem = G + n - j;
        const bool plain = (i <= 3 && rem > 6) || o < 0.0025f;
        if (oversampling && i >= 0 && i < doubleRatePasses) {
            upsampleBlock(B, 2);
            if (plain) {
                clipToLevels2x(B, clipLevels, 16384.0f * m);
            } else {
                reflectClip2x(B, clipLevels, 16384.0f * m, (1.0f - o) * 16384.0f * m);
            }
            downsampleToSpectrum(B, 2);
        } else if (oversampling) {
            upsampleBlock(B, 4);
            if (plain && !strictClip) {
                clipToLevels4x(B, clipLevels, 8192.0f * m);
            } else {
                // The count restarts at pass 0, so pre-passes do not add to it.
                c4 = i == 0 ? 1 : c4 + 1;
                clipPass4x(0, B, clipLevels, 8192.0f * m, (1.0f - o) * 8192.0f * m, c4, false, h);
            }
            downsampleToSpectrum(B, 4);
        } else if (plain && !strictClip) {
            clipToLevels(B, clipLevels, 32768.0f * m, false);
        } else {
            c1 = i == 0 ? 1 : c1 + 1;
            clipPass(B, clipLevels, 32768.0f * m, (1.0f - o) * 32768.0f * m, c1, false, h, false);
        }
        // Both oversampled branches end in a spectrum, so the oversampling flag also tells the
        // step that none has to be computed.
        k = passSpectralStep(scratch, i, k, n, overlap1024, overlap256, segmentLimitPasses, oversampling,
                             spread, noReference);
        B = workBlocks[k];
        if (i >= 0) continue;
        // Pre-pass: the lows below about 2.4 kHz back from the saved
        // spectrum, crossfading up to about 4.8 kHz; bins end at N/2 at any rate.
        const float perHz = static_cast<float>(N) / sampleRate;
        // With N = 4096 at 48 kHz, v is 208 and C is 408.
        const int v = std::min(N / 2, ((static_cast<int>(2400.0f * perHz) + 4) / 8) * 8);
        const int C = std::min(N / 2, ((static_cast<int>(4800.0f * perHz) + 4) / 8) * 8);
        // The second round blends the result of the first, so a bin's remaining deviation from the
        // saved spectrum is e squared: 0.25 where e is 0.5.
        for (int twice = 0; twice < 2; ++twice) {
            float* X = spectrumOf(B);
            std::copy(highsGapBuffer, highsGapBuffer + 2 * v + 2, X);
            for (int t = 0; t <= C - v; ++t) {
                const float e = static_cast<float>(t + 1) / static_cast<float>(C - v + 1);
                const int b = v + t;
                for (int r = 0; r < 2; ++r) {
                    const float saved = highsGapBuffer[2 * b + r];
                    X[2 * b + r] = saved + (X[2 * b + r] - saved) * e;
                }
            }
            backTo(X, B);
        }
    }
    return k;
}

}  // namespace brevant
