/*
 * Shapes a block's spectrum with one gain per bin, built by buildCurve from the chosen time
 * constant or loudness weighting and an optional level curve. The gains are cached and recomputed
 * when a compared input changes, so buildCurve can run on every block. The planar path can also
 * apply a complex phase table, while the interleaved path can turn down a channel dominated by a
 * few partials. Rate and block order must be set before the curve is built, because both fix the
 * frequency of each bin.
 */
#include "dsp/path/emphasis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/band_curve.h"
#include "dsp/path/path_common.h"
#include "engine/stage/block_routines.h"
#include "engine/stage/sse_lanes.h"
#include "platform/env/simd_clones.h"
#include "platform/log/assert_log.h"

namespace brevant {

namespace {

// Squared magnitude of a pre-emphasis: (1 + Z f^2) / (1 + P f^2).
constexpr float kZero50us = 9.869604e-8f;   // (2 pi 50 us)^2
constexpr float kZero75us = 2.220661e-7f;   // (2 pi 75 us)^2
constexpr float kPoleNrsc = 1.3210964e-8f;  // (2 pi 18.3 us)^2: the NRSC pole near 8.7 kHz
// At 24 kHz the term Z f^2 is about 6e-9, which float rounding drops beside 1, so the gain is
// exactly 1.
constexpr float kZeroFlat = 1e-17f;         // an unknown standard: almost flat
// At the corner Z f^2 equals 1, so pre-emphasis raises the level there by sqrt(2), about 3 dB.
constexpr float kCorner50us = 3183.0989f;   // 1 / (2 pi 50 us), Hz
constexpr float kCorner75us = 2122.066f;    // 1 / (2 pi 75 us), Hz
constexpr double kTwoPiMicro = 6.283185308e-6;
constexpr int kOversampling = 8;  // the phase-correct low-pass runs at 8 fs

// Bass correction of the loudness weighting: (Hz, gain), linear between.
constexpr float kBassHz[] = {0, 10, 20, 30, 40, 50, 60, 80, 100, 200, 300};
constexpr float kBassGain[] = {0.02f,  0.063f, 0.224f, 0.4f,   0.53f, 0.631f,
                               0.724f, 0.794f, 0.861f, 0.966f, 1.0f};
// Each slope has to match the step between its neighbouring gains, or the curve jumps at a
// breakpoint: 0.02 + 0.0043 * 10 = 0.063. A change to one table needs the others adjusted.
constexpr float kBassSlope[] = {0.0043f, 0.0161f, 0.0176f,  0.013f,   0.0101f,
                                0.0093f, 0.0035f, 0.00335f, 0.00105f, 0.00034f};
// Head correction: a shelf from 400 Hz to 4 kHz.
constexpr float kHeadHz[] = {400, 500, 750, 1000, 1500, 2000, 3000, 4000};
constexpr float kHeadGain[] = {1.0f, 1.03f, 1.1f, 1.23f, 1.35f, 1.43f, 1.51f, 1.57f};
constexpr float kHeadSlope[] = {0.0003f, 0.00028f, 0.00052f, 0.00024f, 0.00016f, 0.00008f, 0.00006f};

// start + slope (f - segment start) on the segment holding f; `last` above.
template <size_t P>
float piecewise(const float (&hz)[P], const float (&gain)[P], const float (&slope)[P - 1], float f) {
    if (f >= hz[P - 1]) return gain[P - 1];
    size_t s = 0;
    while (s + 1 < P - 1 && f >= hz[s + 1]) ++s;
    // For the bass table, 25 Hz falls in the segment from 20 Hz and gives 0.224 + 0.0176 * 5 =
    // 0.312. An f below the first point extends the first segment's line.
    return gain[s] + slope[s] * (f - hz[s]);
}

// Tone reduction: the band searched for strong partials.
constexpr float kToneLowHz = 300.0f, kToneHighHz = 1500.0f;
constexpr int kToneSearches = 4;

}  // namespace

float loudnessBassCorrection(float f) {
    return piecewise(kBassHz, kBassGain, kBassSlope, f);
}

// Below 400 Hz the first slope is simply extended, down to 0.88 at 0 Hz, so callers have to test
// the frequency themselves as buildCurve does.
float loudnessHeadCorrection(float f) {
    return piecewise(kHeadHz, kHeadGain, kHeadSlope, f);
}

Emphasis::Emphasis(bool pre, const CurveSettings* s, Phase phase, Tone tone)
    : preEmphasis(pre ? 1 : 0), settings(s) {
    if (phase == Phase::Table) phaseMemory_.allocate(kPhaseFloats);
    if (tone == Tone::Reduction) {
        // One allocation in three equal parts: the first two hold both channels' magnitudes
        // interleaved, the third holds the current channel's.
        toneMemory_.allocate(3 * static_cast<size_t>(kMagnitudeBins));
        magnitudes_ = toneMemory_.data();
        binMagnitudes_ = magnitudes_ + 2 * kMagnitudeBins;
    }
    phaseTable = phaseMemory_.data();
    noCurve_.init();
    sampleRate = 0.0f;
    setBlockBits(11);
    Emphasis::reset();
    // Z is never negative, so these values make the first buildCurve compute the gains.
    cachedZero_ = cachedPole_ = cachedRate_ = -1.0f;
    cachedHead_ = cachedBass_ = cachedDeemph_ = cachedCurveOn_ = 0;
    cachedCounter_ = 0;
    cachedLength_ = -1;
    weightingMode = 0;
    phaseActive = 0;
}

void Emphasis::reset() {
    // weightingMode, preEmphasis and standardOverride are left as the owner set them. The cache
    // need not be cleared, because buildCurve compares what the options reset here contribute to
    // the gains.
    nrscCurve = 0;
    customTimeConstant = 0;
    toneReduction = 0.0f;
    headCorrection = 0;
    bassCorrection = 0;
    deemphasizeWeighting = 0;
    phaseCorrect = 0;
    timeConstantUs = 25.0f;
}

void Emphasis::buildCurve(const CurveTable& levels) {
    float Z, P = 0.0f, fc = 0.0f;
    // An override of -2 defers to the settings, and without settings the standard is -1, which
    // selects the flat curve. The NRSC curve and then a custom time constant take precedence over
    // it.
    const int standard = standardOverride != -2 ? standardOverride : settings ? settings->mode : -1;
    if (nrscCurve) {
        Z = kZero75us;
        P = kPoleNrsc;
    } else if (customTimeConstant) {
        // The default of 25 us gives t = 1.5708e-4 and Z = 2.467e-8, a quarter of the 50 us value.
        const double t = double(timeConstantUs) * kTwoPiMicro;
        Z = static_cast<float>(t * t);
    } else if (standard == 0) {
        Z = kZero50us;
        fc = kCorner50us;
    } else if (standard == 1) {
        Z = kZero75us;
        fc = kCorner75us;
    } else {
        Z = kZeroFlat;
    }
    // fc is set only for the two standards, so a custom or NRSC curve gets no phase, and neither
    // does pre-emphasis.
    uint8_t phase = (!preEmphasis && fc > 0.0f && phaseCorrect) ? 1 : 0;
    // Without the table the filter falls back to the magnitude-only de-emphasis. The flag passed
    // to the check is 0 just the first time, which keeps the log to one entry.
    if (phase && phaseTable == nullptr) {
        assertLog(phaseRefused_, "Emphasis: phase asked of a filter without its table");
        phaseRefused_ = 1;
        phase = 0;
    }
    const uint8_t curveOn = settings && settings->curveOn ? 1 : 0;
    const int N = length;
    const float fs = sampleRate;
    // The level table's counter matters only while the curve is on, so edits to an unused curve
    // cause no rebuild. Switching the curve on differs in curveOn and rebuilds anyway.
    if (Z == cachedZero_ && P == cachedPole_ && fs == cachedRate_ && headCorrection == cachedHead_ &&
        bassCorrection == cachedBass_ && deemphasizeWeighting == cachedDeemph_ && curveOn == cachedCurveOn_ &&
        (!curveOn || levels.changeCounter == cachedCounter_) && N == cachedLength_ && phase == cachedPhase_) {
        phaseActive = phase;
        return;
    }
    cachedZero_ = Z, cachedPole_ = P, cachedRate_ = fs;
    cachedHead_ = headCorrection, cachedBass_ = bassCorrection, cachedDeemph_ = deemphasizeWeighting;
    cachedCurveOn_ = curveOn, cachedCounter_ = levels.changeCounter, cachedLength_ = N, cachedPhase_ = phase;
    phaseActive = phase;
    ++rebuilds;

    if (curveOn) {
        build_band_curve(levels, fs, N, bandLevels, false);
    }
    // Bin N/2 gets no gain here; without the phase table it passes through unchanged.
    for (int k = 0; k < N / 2; ++k) {
        const float f = static_cast<float>(k) * fs / static_cast<float>(N);
        // The constants describe squared magnitudes, hence the roots. With the NRSC pole the rise
        // levels off towards sqrt(Z / P), about 4.1 or 12 dB, where the plain curves keep
        // climbing.
        const float emphasis = std::sqrt(1.0f + Z * f * f) / std::sqrt(1.0f + P * f * f);
        float g;
        if (weightingMode) {
            g = bassCorrection ? piecewise(kBassHz, kBassGain, kBassSlope, f) : 1.0f;
            // Replacing g loses nothing, because the bass correction is already 1 from 300 Hz up.
            // The test also keeps the shelf from being extended below its first point.
            if (headCorrection && f >= kHeadHz[0]) g = piecewise(kHeadHz, kHeadGain, kHeadSlope, f);
            if (deemphasizeWeighting && !phaseActive) g /= emphasis;
        } else {
            // The phase table carries the magnitude of the de-emphasis as well, so the gain stays
            // 1; dividing here too would apply it twice. The weighting branch skips its division
            // for the same reason.
            g = phaseActive ? 1.0f : preEmphasis ? emphasis : 1.0f / emphasis;
        }
        // Levels are in dB: -20 gives a factor of 0.1 and +6 about 2.
        if (curveOn) g *= std::pow(10.0f, 0.05f * bandLevels[k]);
        binGains[k] = g;
    }
    if (phaseActive) {
        // First-order low-pass by the bilinear transform at 8 fs: its impulse
        // response over 8 N samples, transformed; bin k lies at k fs / N.
        const int M = kOversampling * N;
        // The bilinear transform distorts frequencies near half its rate; at 8 fs the audible band
        // lies far below that. The gain at 0 Hz is 2 b / (1 + a) = 1. For 50 us at 48 kHz, b is
        // about 0.0254 and a about -0.949.
        const double K = std::tan(std::numbers::pi * fc / (kOversampling * double(fs)));
        const double b = K / (1.0 + K), a = (K - 1.0) / (1.0 + K);
        double xPrev = 0.0, yPrev = 0.0;
        for (int j = 0; j < M; ++j) {
            const double x = j == 0 ? 1.0 : 0.0;
            const double y = (x + xPrev) * b - yPrev * a;
            phaseTable[j] = static_cast<float>(y);
            xPrev = x;
            yPrev = y;
        }
        // Eight times the length is three orders more. Both rate and length grow by 8, so the bin
        // spacing stays fs / N and table bin k lines up with block bin k.
        fftForward(phaseTable, order + 3);
        phaseTable[N] = phaseTable[N + 1] = 0.0f;  // bin N/2
    }
}

// Rate and order are set before buildCurve, which reads both. An order outside 2 .. 12 is refused,
// and process then leaves the output untouched.
bool Emphasis::ready(const BlockDesc& desc) {
    if (desc.exponent < 2 || desc.exponent > kMaxOrder) return false;
    sampleRate = desc.rate;
    setBlockBits(desc.exponent);
    buildCurve(settings ? settings->curve : noCurve_);
    return true;
}

void Emphasis::process(const StageContext& context, const BlockDesc& desc, const float* input, float* output,
                       int channels, bool& toggle) {
    attachBlock(context);
    if (!ready(desc)) return;
    const int n = order, N = length;
    path::forEachChannel(std::clamp(channels, 0, 8), toggle, [&](int c) {
        const float* x = input + static_cast<size_t>(kPlaneStride) * c;
        float* y = output + static_cast<size_t>(kPlaneStride) * c;
        if (x == y)
            fftForward(y, n);
        else
            fftForward(x, y, n);
        for (int k = 0; k < N / 2; ++k) {
            y[2 * k] *= binGains[k];
            y[2 * k + 1] *= binGains[k];
        }
        if (phaseActive) {
            // A complex product per bin. It includes bin N/2, which the zeroed table entry
            // silences.
            for (int k = 0; k <= N / 2; ++k) {
                const float re = y[2 * k], im = y[2 * k + 1];
                const float hr = phaseTable[2 * k], hi = phaseTable[2 * k + 1];
                y[2 * k] = re * hr - im * hi;
                y[2 * k + 1] = re * hi + im * hr;
            }
        }
        fftInverse(y, n);
    });
}

void Emphasis::processInterleaved(const StageContext& context, const BlockDesc& desc, const void* ignored,
                                  float* spectrum, const float* input, float* output) {
    (void)ignored;
    attachBlock(context);
    if (desc.exponent < 2 || desc.exponent > kMaxOrder) return;
    sampleRate = desc.rate;
    setBlockBits(desc.exponent);
    // Only rate and order are needed up to here, because applyStereoSpectrum builds the curve
    // itself.
    forwardFftStereo(spectrum, order, input);
    applyStereoSpectrum(spectrum);
    inverseFftStereo(spectrum, order, output);
}

BREVANT_CLONES void Emphasis::applyStereoSpectrum(float* spectrum) {
    if (order > kMaxOrder) return;  // the tables hold transforms up to 4096 points
    // Uses the current rate and order, so a caller that comes here directly must have set both for
    // this block.
    buildCurve(settings ? settings->curve : noCurve_);
    const int N = length;
    // Each bin holds four floats: real and imaginary part of channel 0, then of channel 1.
    for (int k = 0; k < N / 2; ++k)
        for (int f = 0; f < 4; ++f) spectrum[4 * k + f] *= binGains[k];
    if (toneReduction > 0.0f && magnitudes_ == nullptr) {
        assertLog(toneRefused_, "Emphasis: tone reduction asked of a filter without its tables");
        toneRefused_ = 1;
    } else if (toneReduction > 0.0f) {
        for (int c = 0; c < 2; ++c) reduceTone(spectrum, c);
    }
}

void Emphasis::reduceTone(float* spectrum, int c) {
    const int N = length;
    const float fs = sampleRate;
    auto magnitude = [&](int k) {
        const float re = spectrum[4 * k + 2 * c], im = spectrum[4 * k + 2 * c + 1];
        return std::sqrt(re * re + im * im);
    };
    // At 48 kHz and N = 2048 the band is bins 12 to 64. The limits keep at - 1 and at + 1 inside
    // the spectrum when a partial is removed. In very short blocks lo reaches hi, no search runs
    // and the gain comes out as 1.
    const int lo = std::max(1, path::clampedTrunc(kToneLowHz * N / fs, 0, N / 2));
    const int hi = std::min(path::clampedTrunc(kToneHighHz * N / fs, 0, N / 2), N / 2 - 1);
    // Every bin's magnitude once, four bins at a time where there are.
    float* full = binMagnitudes_;
    const int bins = std::min(N / 2, kMagnitudeBins);
    int b = 0;
#if defined(__SSE2__)
    // pick joins the chosen channel's halves of two neighbouring bins. b is shared with the plain
    // loop below, which finishes what is left, or does all bins without SSE2.
    auto four = [&](auto pick) {
        for (; b + 4 <= bins; b += 4) {
            __m128 q[4];
            for (int j = 0; j < 4; ++j) {
                const __m128 v = _mm_loadu_ps(spectrum + 4 * (b + j));
                q[j] = _mm_mul_ps(v, v);
            }
            // Channel c's squares (re, im) of bins b, b + 1 in x, b + 2, b + 3 in y.
            const __m128 x = pick(q[0], q[1]), y = pick(q[2], q[3]);
            const __m128 re = _mm_shuffle_ps(x, y, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 im = _mm_shuffle_ps(x, y, _MM_SHUFFLE(3, 1, 3, 1));
            _mm_storeu_ps(full + b, _mm_sqrt_ps(_mm_add_ps(re, im)));
        }
    };
    if (c == 0)
        four([](__m128 u, __m128 v) { return _mm_shuffle_ps(u, v, _MM_SHUFFLE(1, 0, 1, 0)); });
    else
        four([](__m128 u, __m128 v) { return _mm_shuffle_ps(u, v, _MM_SHUFFLE(3, 2, 3, 2)); });
#endif
    for (; b < bins; ++b) full[b] = magnitude(b);
    auto magnitudeOf = [&](int k) { return k < bins ? full[k] : magnitude(k); };
    float* mag = magnitudes_ + c;  // channel c at every second float
    float P1 = 1.0f, P4 = 1.0f;
    // The search zeroes entries, so it works on this copy; the sums further down still need the
    // untouched magnitudes.
    if (lo <= hi)
        for (int k = lo; k <= hi; ++k) mag[2 * k] = magnitudeOf(k);
    if (lo < hi) {
        // The four strongest partials above 1.0, each taken out with its neighbours.
        for (int search = 0; search < kToneSearches; ++search) {
            float top = 1.0f;
            int at = -1;
            for (int k = lo; k < hi; ++k)
                if (mag[2 * k] > top) top = mag[2 * k], at = k;
            // A partial spreads into the bins beside it, so they go too; otherwise the next search
            // could find the same one again.
            if (at >= 0) mag[2 * (at - 1)] = mag[2 * at] = mag[2 * (at + 1)] = 0.0f;
            if (search == 0) P1 = top;
            if (search == kToneSearches - 1) P4 = top;
        }
    }
    // Starting at 1 keeps the division below valid for a silent channel.
    double T = 1.0;
    for (int k = 0; k < N / 2; ++k) T += magnitudeOf(k);
    double S = 0.0, Sc = 0.0;
    if (lo < hi) {
        // The clip sits well above the fourth partial unless the strongest towers over it: P1 =
        // 1000 and P4 = 10 give 250. If all four are about equal, 3 P4 clips nothing and the
        // channel keeps its level.
        const float clip = std::max(3.0f * P4, 0.25f * P1);
        for (int k = lo; k < hi; ++k) {
            const float m = magnitudeOf(k);
            S += m;
            Sc += std::min(m, clip);
        }
    }
    // The share of the total that survives clipping. One bin of 1000 beside 99 of weaker band
    // content, with nothing outside the band, gives T = 1100, S = 1099 and Sc = 349, so r = 350 /
    // 1100 = 0.318.
    const float r = static_cast<float>(std::min(1.0, (T - S + Sc) / T));
    // Squaring deepens the cut, while toneReduction bounds it: r = 0.318 asks for 0.10, but a
    // setting of 0.5 holds the gain at 0.5.
    const float gain = std::max(1.0f - toneReduction, r * r);
    // The gain turns down the whole channel and not just the partials, so its tonal balance is
    // kept.
    for (int k = 0; k < N / 2; ++k) {
        spectrum[4 * k + 2 * c] *= gain;
        spectrum[4 * k + 2 * c + 1] *= gain;
    }
}

}  // namespace brevant
