/*
 * Holds the bins of interleaved spectra (re, im, re, im) under per-bin limits, scaling down a bin
 * whose magnitude is too large and keeping its phase when both its limits agree. The limiting
 * loops run from the widest vector path down to a plain loop, each taking over at the bin where
 * the wider one stopped. On top of them, limitBins and limitBinsBack limit one spectrum and can
 * then smooth its mid band towards a reference. limitToReference works on a time block:
 * analyseReference writes a row of ceilings per short frame into segmentCeilings256, and framePass
 * later reads the rows in the same order. The methods share fftWork, tmp and the work blocks as
 * scratch, so calls on one object must not overlap in time.
 */
#include "dsp/clip/clip_part.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/clip/clip_lanes16.h"
#include "dsp/clip/clip_math.h"
#include "dsp/dynamics/wide_lanes.h"
#include "dsp/restoration/spectral_limiter.h"
#include "engine/stage/block_routines.h"
#include "engine/stage/bounded_int.h"
#include "engine/stage/sse_lanes.h"
#include "platform/env/simd_clones.h"
#include "platform/fft/fft.h"

namespace brevant {

namespace {

// The transform order of one frame, 2^8 = 256 samples. It must stay the base-2 logarithm of
// kFrame, because framePass scales by 1 / kFrame and the rows are filled for bins 0 to 128.
constexpr int kFrameOrder = 8;

}  // namespace

// The limits lie like the spectrum, one float for re and one for im; unequal values in a pair
// would turn the bin's phase. Bins from `from` up to but not including `to` are done, so it can
// finish what a vector loop left. Example: bin (3, 4) has magnitude 5; with limit 2 and factor 1
// the gain is 2 x 0.2 = 0.4, giving (1.2, 1.6) of magnitude 2.
void Clip1Ch::limitMagnitudesPlain(float* spectrum, const float* limits, int from, int to, float factor) {
    for (int k = from; k < to; ++k) {
        float& re = spectrum[2 * k];
        float& im = spectrum[2 * k + 1];
        const float m = std::sqrt(re * re + im * im);
        // The negated test also skips a NaN magnitude, which `m <= 0` would let through; the
        // vector paths' keep masks do the same.
        if (!(m > 0.0f)) continue;  // an empty bin keeps factor 1
        const float inv = 1.0f / m;
        re *= std::min(limits[2 * k] * factor * inv, 1.0f);
        im *= std::min(limits[2 * k + 1] * factor * inv, 1.0f);
    }
}

#if defined(__SSE2__)
namespace {

// Four bins' limited values (x times min(1, limit x factor / |x|), a bin of
// magnitude 0 or a non-number kept as it is).  Four bins share one square
// root and one division; both lanes of a bin take its magnitude
// re^2 + im^2 (the sum's order only matters for a non-number).  The same
// operations in the same order as the plain loop, so the result is its to
// the bit.
inline void limitFourBins(const float* spectrum, const float* limits, __m128 f, __m128& y0, __m128& y1) {
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 x0 = _mm_loadu_ps(spectrum), x1 = _mm_loadu_ps(spectrum + 4);
    const __m128 m = binMagnitudes(x0, x1);
    const __m128 inv = _mm_div_ps(one, m);
    // A zero magnitude makes inv infinite and the gain possibly NaN. The mask discards that
    // product and returns the input, which replaces the plain loop's branch.
    const __m128 keep = _mm_cmpgt_ps(m, zero);
    // unpacklo doubles the values of bins 0 and 1 to (0, 0, 1, 1), so re and im of a bin meet the
    // same inverse magnitude. `one` must stay the first operand: the minimum then yields the
    // second for a NaN, as std::min(v, 1) does.
    const __m128 g0 =
        _mm_min_ps(one, _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(limits), f), _mm_unpacklo_ps(inv, inv)));
    const __m128 g1 =
        _mm_min_ps(one, _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(limits + 4), f), _mm_unpackhi_ps(inv, inv)));
    const __m128 k0 = _mm_unpacklo_ps(keep, keep), k1 = _mm_unpackhi_ps(keep, keep);
    y0 = pick(k0, _mm_mul_ps(x0, g0), x0);
    y1 = pick(k1, _mm_mul_ps(x1, g1), x1);
}

// The same for two bins.
inline __m128 limitTwoBins(const float* spectrum, const float* limits, __m128 f) {
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 x = _mm_loadu_ps(spectrum);
    const __m128 sq = _mm_mul_ps(x, x);
    // The shuffle swaps the neighbours, so one lane sums re^2 + im^2 and the other im^2 + re^2.
    // Both lanes of a bin hold its magnitude without the unpacking that the four-bin form needs.
    const __m128 m = _mm_sqrt_ps(_mm_add_ps(sq, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(2, 3, 0, 1))));
    const __m128 inv = _mm_div_ps(one, m);
    // _mm_min_ps(a, b) gives b unless a < b: std::min(v, 1) is min(1, v).
    const __m128 g = _mm_min_ps(one, _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(limits), f), inv));
    const __m128 keep = _mm_cmpgt_ps(m, zero);
    return pick(keep, _mm_mul_ps(x, g), x);
}

}  // namespace
#endif

#if defined(BREVANT_WIDE_LANES)
namespace {

// limitFourBins for eight bins: bins 0-3 in a, 4-7 in b.  Each 128-bit half
// does what limitFourBins does (the magnitudes come as bins 0, 1, 4, 5 and
// 2, 3, 6, 7 and go back the same way), so every bin gets its bits.
BREVANT_WIDE void limitEightBins(const float* spectrum, const float* limits, __m256 f, __m256& y0,
                                 __m256& y1) {
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    const __m256 x0 = _mm256_loadu_ps(spectrum), x1 = _mm256_loadu_ps(spectrum + 8);
    const __m256 qa = _mm256_mul_ps(x0, x0), qb = _mm256_mul_ps(x1, x1);
    // The two shuffles gather the re squares and the im squares inside each 128-bit half. The
    // later unpacks also stay inside the halves, so the mixed bin order undoes itself and no
    // cross-lane permute is needed.
    const __m256 m = _mm256_sqrt_ps(_mm256_add_ps(_mm256_shuffle_ps(qa, qb, _MM_SHUFFLE(2, 0, 2, 0)),
                                                  _mm256_shuffle_ps(qa, qb, _MM_SHUFFLE(3, 1, 3, 1))));
    const __m256 inv = _mm256_div_ps(one, m);
    // An ordered comparison is false for NaN, so such a bin takes the blend's first operand, the
    // unchanged input.
    const __m256 keep = _mm256_cmp_ps(m, zero, _CMP_GT_OQ);
    const __m256 g0 = _mm256_min_ps(
        one, _mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(limits), f), _mm256_unpacklo_ps(inv, inv)));
    const __m256 g1 = _mm256_min_ps(
        one, _mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(limits + 8), f), _mm256_unpackhi_ps(inv, inv)));
    y0 = _mm256_blendv_ps(x0, _mm256_mul_ps(x0, g0), _mm256_unpacklo_ps(keep, keep));
    y1 = _mm256_blendv_ps(x1, _mm256_mul_ps(x1, g1), _mm256_unpackhi_ps(keep, keep));
}

// Bins from k on, eight at a time while eight remain before `bins`: the
// limited values to the spectrum (kWriteBack) and times scale to out
// (out != nullptr).  Returns the first bin left.
template <bool kWriteBack>
__attribute__((target("avx2"))) int limitWide(float* spectrum, const float* limits, int k, int bins,
                                              float factor, float scale, float* out) {
    const __m256 f = _mm256_set1_ps(factor), s = _mm256_set1_ps(scale);
    // k counts bins and each bin is two floats, hence the offsets of 2 * k and a step of 16 floats
    // for eight bins.
    for (; k + 8 <= bins; k += 8) {
        __m256 y0, y1;
        limitEightBins(spectrum + 2 * k, limits + 2 * k, f, y0, y1);
        if (kWriteBack) {
            _mm256_storeu_ps(spectrum + 2 * k, y0);
            _mm256_storeu_ps(spectrum + 2 * k + 8, y1);
        }
        if (out != nullptr) {
            _mm256_storeu_ps(out + 2 * k, _mm256_mul_ps(y0, s));
            _mm256_storeu_ps(out + 2 * k + 8, _mm256_mul_ps(y1, s));
        }
    }
    return k;
}

}  // namespace
#endif

#if defined(BREVANT_LANES16)
namespace {

// limitWide sixteen bins a step: bins 0-7 in x0, 8-15 in x1, each 128-bit
// lane as limitEightBins' (magnitudes as bins 0, 1, 8, 9 | 2, 3, 10, 11 |
// ... and back the same way).
template <bool kWriteBack>
BREVANT_LANES16_FN int limitWide16(float* spectrum, const float* limits, int k, int bins, float factor,
                                   float scale, float* out) {
    const __m512 one = _mm512_set1_ps(1.0f), zero = _mm512_setzero_ps();
    const __m512 f = _mm512_set1_ps(factor), s = _mm512_set1_ps(scale);
    for (; k + 16 <= bins; k += 16) {
        const __m512 x0 = _mm512_loadu_ps(spectrum + 2 * k), x1 = _mm512_loadu_ps(spectrum + 2 * k + 16);
        const __m512 qa = _mm512_mul_ps(x0, x0), qb = _mm512_mul_ps(x1, x1);
        const __m512 m = sqrt16(_mm512_add_ps(_mm512_shuffle_ps(qa, qb, _MM_SHUFFLE(2, 0, 2, 0)),
                                              _mm512_shuffle_ps(qa, qb, _MM_SHUFFLE(3, 1, 3, 1))));
        const __m512 inv = _mm512_div_ps(one, m);
        // The mask is made from the already unpacked magnitudes, one bit per float, so it lines up
        // with the gains of x0 without any widening of its own.
        const __mmask16 keep0 = _mm512_cmp_ps_mask(unpacklo16(m, m), zero, _CMP_GT_OQ);
        const __mmask16 keep1 = _mm512_cmp_ps_mask(unpackhi16(m, m), zero, _CMP_GT_OQ);
        const __m512 g0 = min16(
            one, _mm512_mul_ps(_mm512_mul_ps(_mm512_loadu_ps(limits + 2 * k), f), unpacklo16(inv, inv)));
        const __m512 g1 = min16(
            one, _mm512_mul_ps(_mm512_mul_ps(_mm512_loadu_ps(limits + 2 * k + 16), f), unpackhi16(inv, inv)));
        const __m512 y0 = _mm512_mask_blend_ps(keep0, x0, _mm512_mul_ps(x0, g0));
        const __m512 y1 = _mm512_mask_blend_ps(keep1, x1, _mm512_mul_ps(x1, g1));
        if (kWriteBack) {
            _mm512_storeu_ps(spectrum + 2 * k, y0);
            _mm512_storeu_ps(spectrum + 2 * k + 16, y1);
        }
        if (out != nullptr) {
            _mm512_storeu_ps(out + 2 * k, _mm512_mul_ps(y0, s));
            _mm512_storeu_ps(out + 2 * k + 16, _mm512_mul_ps(y1, s));
        }
    }
    return k;
}

}  // namespace
#endif

// `bins` counts complex bins, so 2 x bins floats are read and written. Every path gives the same
// bits, so where one width hands over to the next does not show in the result. Example: with 129
// bins the sixteen-wide loop takes bins 0 to 127, the eight-, four- and two-wide loops find too
// few left, and the plain loop takes bin 128.
void Clip1Ch::limitMagnitudes(float* spectrum, const float* limits, int bins, float factor) {
    int k = 0;
#if defined(BREVANT_LANES16)
    if (Clip1Ch::widestLoops()) k = limitWide16<true>(spectrum, limits, 0, bins, factor, 1.0f, nullptr);
#endif
#if defined(BREVANT_WIDE_LANES)
    // Starts at k, not 0: a second pass over bins already done would apply the limit to them
    // twice.
    if (Clip1Ch::wideLoops()) k = limitWide<true>(spectrum, limits, k, bins, factor, 1.0f, nullptr);
#endif
#if defined(__SSE2__)
    const __m128 f = _mm_set1_ps(factor);
    for (; k + 4 <= bins; k += 4) {
        __m128 y0, y1;
        limitFourBins(spectrum + 2 * k, limits + 2 * k, f, y0, y1);
        _mm_storeu_ps(spectrum + 2 * k, y0);
        _mm_storeu_ps(spectrum + 2 * k + 4, y1);
    }
    for (; k + 2 <= bins; k += 2)
        _mm_storeu_ps(spectrum + 2 * k, limitTwoBins(spectrum + 2 * k, limits + 2 * k, f));
#endif
    // With SSE2 at most one bin is left here; without it this loop does whatever the wider paths
    // left, up to the whole spectrum.
    limitMagnitudesPlain(spectrum, limits, k, bins, factor);
}

namespace {

// limitMagnitudes' steps with the results times scale in out, and with
// kWriteBack also in the spectrum as limitMagnitudes leaves them.
template <bool kWriteBack>
void limitScaled(float* spectrum, const float* limits, int bins, float factor, float scale, float* out) {
    // `out` must not be null here: limitWide and limitWide16 check it, but the narrower loops
    // below store to it unconditionally.
    int k = 0;
#if defined(BREVANT_LANES16)
    if (Clip1Ch::widestLoops()) k = limitWide16<kWriteBack>(spectrum, limits, 0, bins, factor, scale, out);
#endif
#if defined(BREVANT_WIDE_LANES)
    if (Clip1Ch::wideLoops()) k = limitWide<kWriteBack>(spectrum, limits, k, bins, factor, scale, out);
#endif
#if defined(__SSE2__)
    const __m128 f = _mm_set1_ps(factor), s = _mm_set1_ps(scale);
    for (; k + 4 <= bins; k += 4) {
        __m128 y0, y1;
        limitFourBins(spectrum + 2 * k, limits + 2 * k, f, y0, y1);
        if (kWriteBack) {
            _mm_storeu_ps(spectrum + 2 * k, y0);
            _mm_storeu_ps(spectrum + 2 * k + 4, y1);
        }
        _mm_storeu_ps(out + 2 * k, _mm_mul_ps(y0, s));
        _mm_storeu_ps(out + 2 * k + 4, _mm_mul_ps(y1, s));
    }
    for (; k + 2 <= bins; k += 2) {
        const __m128 y = limitTwoBins(spectrum + 2 * k, limits + 2 * k, f);
        if (kWriteBack) _mm_storeu_ps(spectrum + 2 * k, y);
        _mm_storeu_ps(out + 2 * k, _mm_mul_ps(y, s));
    }
#endif
    // Works on copies of re and im, as the spectrum must stay untouched without kWriteBack. An
    // empty bin is not skipped as in limitMagnitudesPlain, because its value still has to reach
    // `out`.
    for (; k < bins; ++k) {
        float re = spectrum[2 * k], im = spectrum[2 * k + 1];
        const float m = std::sqrt(re * re + im * im);
        if (m > 0.0f) {
            const float inv = 1.0f / m;
            re *= std::min(limits[2 * k] * factor * inv, 1.0f);
            im *= std::min(limits[2 * k + 1] * factor * inv, 1.0f);
        }
        if (kWriteBack) {
            spectrum[2 * k] = re;
            spectrum[2 * k + 1] = im;
        }
        out[2 * k] = re * scale;
        out[2 * k + 1] = im * scale;
    }
}

}  // namespace

void Clip1Ch::limitMagnitudesScaled(const float* spectrum, const float* limits, int bins, float factor,
                                    float scale, float* out) {
    // The cast is sound because the <false> form never stores to the spectrum; switching it to
    // <true> would write through the caller's const pointer.
    limitScaled<false>(const_cast<float*>(spectrum), limits, bins, factor, scale, out);
}

// reach_ is set in the initialiser list because clearState already branches on it.
Clip1Ch::Clip1Ch(Reach reach) : reach_(reach) {
    clearState();
}

void Clip1Ch::clearState() {
    blockDesc = nullptr;
    bandCurve = nullptr;
    clipLevels = overlapWindow = levelWeights = nullptr;
    highsGapBuffer = nullptr;
    // tmp is where limitBinsInto keeps its bin magnitudes. It points at the object's own buffer
    // until something redirects it, and a replacement needs room for count / 2 + 1 floats.
    tmp = ownTmp;
    channel = -1;
    curveChanged = 1;
    windowKey[0] = windowKey[1] = -1;
    window1024Built = 0;
    std::fill(std::begin(weightKey), std::end(weightKey), -1.0f);
    gainKeyLength = gainKeyState = -1;
    gainKeyImd = -1.0f;
    std::fill(std::begin(peakMagnitudes), std::end(peakMagnitudes), -1.0f);
    for (auto& h : histories) std::fill(std::begin(h), std::end(h), -1.0f);
    // This reach prepares just what the frame limit touches and leaves the other arrays uncleared.
    // Among them is peakMap, which limitBinsInto reads when it gets a reference; framePass passes
    // none, so it never gets that far.
    if (reach_ == Reach::kFrameLimit) {
        // The frame limit's rows, work blocks and spectrum made resident
        // here rather than by the first block.
        std::fill(segmentCeilings256, segmentCeilings256 + kFrameRows * rowFloats(kFrame), -1.0f);
        for (float* w : {workBlocks[0], workBlocks[1], spectrumWork}) std::fill(w, w + kColumnFloats, 0.0f);
        std::memset(frameMagnitudes, 0, sizeof frameMagnitudes);
        std::memset(sqrtWindow, 0, sizeof sqrtWindow);
        std::memset(smoothWeights, 0, sizeof smoothWeights);
        reset();
        return;
    }
    std::memset(workBlocks, 0, sizeof workBlocks);
    std::memset(workAreas, 0, sizeof workAreas);
    std::memset(columns, 0, sizeof columns);
    std::memset(peakMap, 0, sizeof peakMap);
    std::fill(std::begin(segmentCeilings256), std::end(segmentCeilings256), -1.0f);
    std::fill(std::begin(segmentCeilings1024), std::end(segmentCeilings1024), -1.0f);
    std::memset(cleared, 0, sizeof cleared);
    std::memset(ownTmp, 0, sizeof ownTmp);
    std::memset(spectralCeiling, 0, sizeof spectralCeiling);
    std::memset(segmentWindow256, 0, sizeof segmentWindow256);
    std::memset(segmentWindow1024, 0, sizeof segmentWindow1024);
    std::memset(sqrtWindow, 0, sizeof sqrtWindow);
    std::memset(smoothWeights, 0, sizeof smoothWeights);
    reset();
}

// Returns the settings and reports to their defaults but leaves the work buffers, ceilings and
// pointers alone. clearState ends with it on both of its paths.
void Clip1Ch::reset() {
    partGain = 1.0f;
    strictness = 6;
    partFlag = 0;
    smoothMidFrequencies = 4.0f;
    highQuality = 0;
    report1 = 1.0f;
    report2 = 0.0f;
    report3 = 2.0f;
    outputPower = 1.0f;
    partScaleA = partScaleB = 1.0f;
    partLimitOn = 0;
    partLimit = 0;
    std::fill(std::begin(indexes), std::end(indexes), -1);
    std::fill(std::begin(marks), std::end(marks), -1.0f);
    std::fill(std::begin(unity), std::end(unity), 1.0f);
    runFlag = 1;
    // No smoothing width in use is below 1, so -1 forces limitBinsInto to rebuild smoothWeights.
    // clearState relies on this, having just zeroed that table.
    smoothWidth = -1;
    resetBassProtection();
}

// `count` is the transform length, not the number of bins: bins 0 to count / 2 are limited, so the
// spectrum and the limits need count + 2 floats each.
void Clip1Ch::limitBins(float* spectrum, const float* limits, const float* reference, int count, float factor,
                        bool keepBin0) {
    limitBinsInto(spectrum, limits, reference, count, factor, keepBin0, nullptr);
}

void Clip1Ch::limitBinsBack(float* spectrum, float* block, const float* limits, const float* reference,
                            int count, float factor, bool keepBin0) {
    // Gives the base-2 logarithm when count is a power of two, which it must be: 1,024 gives 10.
    const int n = std::countr_zero(static_cast<unsigned>(count));
    // The short way uses fftWork as the inverse's input, so it must exist, differ from both caller
    // buffers and hold count + 2 floats. Otherwise, or when referenceTransforms asks for it,
    // limiting and inverse run as separate steps.
    if (referenceTransforms || fftWork == nullptr || spectrum == fftWork || block == fftWork ||
        count > kWorkFloats - 2) {
        limitBins(spectrum, limits, reference, count, factor, keepBin0);
        fft_inverse(n, spectrum, block, fftWork);
        return;
    }
    // The limited bins are written to fftWork already multiplied by 1 / count, which saves the
    // inverse a scaling run over the whole spectrum.
    limitBinsInto(spectrum, limits, reference, count, factor, keepBin0, fftWork);
    fft_inverse_prescaled(n, fftWork, block);
}

BREVANT_CLONES void Clip1Ch::limitBinsInto(float* spectrum, const float* limits, const float* reference,
                                           int count, float factor, bool keepBin0, float* scaled) {
    // Saved before the limit, which treats bin 0 like the others. The restore below covers just
    // the real part; the imaginary part stays limited.
    const float bin0 = spectrum[0];
    const int bins = count / 2;
    // With `scaled` every change to the spectrum is mirrored there times 1/count.
    const float scale = 1.0f / static_cast<float>(count);
    if (scaled != nullptr) {
        limitScaled<true>(spectrum, limits, bins + 1, factor, scale, scaled);
    } else {
        limitMagnitudes(spectrum, limits, bins + 1, factor);
    }
    if (keepBin0) {
        spectrum[0] = bin0;
        if (scaled != nullptr) scaled[0] = bin0 * scale;
    }
    // Without a reference the work ends at the plain limit. What follows draws mid-band bins
    // towards the reduction their neighbouring peaks received, so that a limited peak does not
    // leave its surroundings standing out.
    if (reference == nullptr) return;

    const int n = count;
    const float rate = sampleRate;
    // Written negated so that a NaN rate leaves here as well as zero or a negative one, before it
    // is used as a divisor.
    if (!(rate > 0.0f)) return;
    // 200 Hz in bins of a transform of `length` samples, rounded to the nearest. Example: length
    // 4,096 at 48,000 Hz gives 17.07, so 17.
    const float widthBins = std::floor(200.0f * static_cast<float>(length) / rate + 0.5f);
    // A stored width below 0 or beyond an int (a bad settings file) turns the smoothing off.
    const int g = bounded_int(std::min({64.0f, smoothMidFrequencies, widthBins}), 0, 64, 0);
    if (g <= 0) return;
    // The targets are renewed every h bins, half the window's half-width g, so successive windows
    // overlap. The floor of 1 keeps the modulo and the divisions by h valid when g is 1.
    const int h = std::max(1, g / 2);
    const float nf = static_cast<float>(n);
    // The band starts at 150 Hz but not below bin g, which keeps the window's lowest index, j + h
    // - g - 1, from going negative.
    const int m = std::max(g, static_cast<int>(150.0f * nf / rate));
    const int u = std::max(g, static_cast<int>(350.0f * nf / rate));
    // Keeps the window's highest index below n / 2. Example for the edges with n = 4,096 at 48,000
    // Hz: m = 12, u = 29, t = 298, o = 384, so the effect fades in over bins 12 to 29 and out over
    // 298 to 384.
    const int r = n / 2 - g - h;
    const int t = std::min(static_cast<int>(3500.0f * nf / rate), r);
    const int o = std::min(static_cast<int>(4500.0f * nf / rate), r);
    // The table depends on g alone and is kept until g changes. For g = 4 the weights are 1 at the
    // centre and one bin away, then about 0.995, 0.83 and 0.47 at the edge.
    if (g != smoothWidth) {
        smoothWidth = g;
        for (int x = -g; x <= g; ++x) {
            const float e =
                std::min(1.0f, static_cast<float>(g + 1 - std::abs(x)) * 1.25f / static_cast<float>(g));
            smoothWeights[x + g] = std::sin(1.57f * e);
        }
    }
    // Every bin the window below reads: up to o - 1 + h + g - 1.
    float* P = tmp;
    const int top = std::max(0, std::min(o + g + h, bins + 1));
    // A snapshot of the magnitudes after the limit and before the smoothing. The loop below scales
    // the spectrum but not P, so each window sees the limiter's result rather than bins already
    // smoothed. The small offset keeps the later division by P[j] finite.
    for (int i = 0; i < top; ++i) {
        const float re = spectrum[2 * i], im = spectrum[2 * i + 1];
        P[i] = std::sqrt(re * re + im * im) + 1e-8f;
    }
    if (top <= bins) P[top] = 0.0f;
    // The band can be empty for a short transform or a low sample rate.
    if (m >= o) return;
    // G is the running ratio of limited to reference magnitude and Q the running cap on the drop.
    // Starting at 1 and 0 means no reduction at the band's lower edge.
    float G = 1.0f, Q = 0.0f, dG = 0.0f, dQ = 0.0f;
    for (int j = m; j < o; ++j) {
        if ((j - m) % h == 0) {
            float H = 1.0f;
            if (j < u) H = static_cast<float>(j + h - m) / static_cast<float>(u - m);
            if (j > t) H = static_cast<float>(o - h - j + 1) / static_cast<float>(o - t);
            float D = 0.0f, A = 0.0f, I = 1.0f;
            // The window is centred on bin j + h - 1, the bin at which the ramps set below arrive
            // at their targets.
            for (int k = h - g - 1; k <= h + g - 1; ++k) {
                const int b = j + k;
                // Bins not marked in peakMap are passed over. A window without a marked bin leaves
                // D = 0 and I = 1, so the ramps lead back to no reduction.
                if (peakMap[b] == 0) continue;
                const float L = H * smoothWeights[k - h + 1 + g];
                const float a = reference[b] * L;
                const float bb = P[b] * L;
                D = std::max(D, a - bb);
                // The ratio comes from the bin with the largest weighted reference. The weight
                // cancels in bb / a, so the fade H weakens the drop D but not I. Example: a = 2
                // and bb = 1 give D = 1 and I = 0.5.
                if (a > A) {
                    A = a;
                    I = bb / a;
                }
            }
            dG = (I - G) / static_cast<float>(h);
            dQ = (D - Q) / static_cast<float>(h);
        }
        G += dG;
        Q += dQ;
        const float ref = reference[j];
        // Acts where the bin kept over 1 % more of its reference than the neighbourhood did; the
        // reference must be above 0. Example: ref = 1, P = 0.9, G = 0.5, Q = 0.3: 0.9 exceeds
        // 0.505, the drop is min(0.5, 0.3) = 0.3, and s = 0.7 / 0.9 brings the bin to 0.7.
        if (P[j] / ref > 1.01f * G && G < 1.0f) {
            const float y = std::max(0.0f, std::min(ref - G * ref, Q));
            const float s = std::min(1.0f, (ref - y) / P[j]);
            spectrum[2 * j] *= s;
            spectrum[2 * j + 1] *= s;
            // The scaled copy is what limitBinsBack transforms, so a change missing here would not
            // reach the block.
            if (scaled != nullptr) {
                scaled[2 * j] = spectrum[2 * j] * scale;
                scaled[2 * j + 1] = spectrum[2 * j + 1] * scale;
            }
        }
    }
}

// Row f belongs to the frame at f x hop. framePass steps by kFrameHop and takes row f for its
// frame f, so the two match in time when hop equals kFrameHop. A block shorter than a frame writes
// no rows. scratch needs kFrame + 2 floats for the spectrum.
BREVANT_CLONES void Clip1Ch::analyseReference(float* scratch, int hop, const float* reference, bool spread) {
    const int N = length;
    if (N < kFrame) return;
    int f = 0;
    for (int t = 0; t <= N - kFrame; t += hop, ++f) {
        float* row = segmentCeilings256 + static_cast<size_t>(f) * rowFloats(kFrame);
        // The two flags say whether a neighbouring frame overlaps on that side; the first frame's
        // head and the last frame's tail have none.
        apply_edge_window(scratch, reference + t, kFrame, kFrameHop, t > 0, t < N - kFrame, sqrtWindow);
        fft_forward_inplace(kFrameOrder, scratch, fftWork);
        if (!spread) {
            for (int k = 0; k < 128; ++k) {
                // Each magnitude is stored twice, for re and im, in the layout the limit loops
                // read. The offset keeps a ceiling above zero even for a silent reference.
                const float x = scratch[2 * k] * scratch[2 * k] + scratch[2 * k + 1] * scratch[2 * k + 1];
                row[2 * k] = row[2 * k + 1] = newton_sqrt(x) + 1e-8f;
            }
            const float x = scratch[256] * scratch[256] + scratch[257] * scratch[257];
            row[256] = row[257] = std::sqrt(x) + 1e-8f;
            continue;
        }
        // Bin magnitudes first (four at a time, each lane the scalar's
        // operations), then the running maxima over them.
        float* mag = frameMagnitudes;
        int k = 0;
#if defined(__SSE2__)
        const __m128 floor = _mm_set1_ps(1e-8f);
        for (; k + 4 <= 129; k += 4) {
            const __m128 m = binMagnitudes(_mm_loadu_ps(scratch + 2 * k), _mm_loadu_ps(scratch + 2 * k + 4));
            _mm_storeu_ps(mag + k, _mm_add_ps(m, floor));
        }
#endif
        // Takes bin 128, which the groups of four leave over, or all 129 bins without SSE2.
        for (; k <= 128; ++k)
            mag[k] =
                std::sqrt(scratch[2 * k] * scratch[2 * k] + scratch[2 * k + 1] * scratch[2 * k + 1]) + 1e-8f;
        float previous = 0.0f;
        // First of two steps towards the maximum over a bin and both its neighbours: here each bin
        // is joined with the one below it.
        for (k = 0; k <= 128; ++k) {
            row[2 * k] = std::max(mag[k], previous);
            previous = mag[k];
        }
        // Joins each bin with the one above. Going upwards in place works because row[2k + 2]
        // still holds the first step's value when it is read. Example: magnitudes 1, 5, 2, 0, 0
        // become 1, 5, 5, 2, 0 and then 5, 5, 5, 2, 0.
        for (int k = 0; k < 128; ++k) row[2 * k] = row[2 * k + 1] = std::max(row[2 * k], row[2 * k + 2]);
        row[257] = row[256];
        // The four lowest bins get extra room, from double at bin 0 down to a quarter more at bin
        // 3.
        static constexpr float kRoom[4] = {2.0f, 1.75f, 1.5f, 1.25f};
        for (int k = 0; k < 4; ++k) {
            row[2 * k] *= kRoom[k];
            row[2 * k + 1] *= kRoom[k];
        }
    }
}

// Limits the block frame by frame against the stored rows and overlap-adds into destination.
// Source and destination must be different buffers, as the next frame still reads samples the
// current one has written. length - kFrame must be a multiple of kFrameHop, or the end of
// destination is not written.
void Clip1Ch::framePass(float* scratch, const float* source, float* destination, float factor) {
    const int N = length;
    int f = 0;
    for (int t = 0; t <= N - kFrame; t += kFrameHop, ++f) {
        const float* row = segmentCeilings256 + static_cast<size_t>(f) * rowFloats(kFrame);
        const bool inner0 = t > 0, inner1 = t < N - kFrame;
        apply_edge_window(scratch, source + t, kFrame, kFrameHop, inner0, inner1, sqrtWindow);
        fft_forward_inplace(kFrameOrder, scratch, fftWork);
        // Bin 0 escapes the magnitude limit and is held within twice its ceiling, whatever
        // `factor` is. With spread rows the ceiling is itself doubled: a maximum of 1 gives row[0]
        // = 2 and c = 4.
        const float c = 2.0f * row[0];
        if (referenceTransforms || fftWork == nullptr) {
            limitBins(scratch, row, nullptr, kFrame, factor, true);
            scratch[0] = std::clamp(scratch[0], -c, c);
            fft_inverse_inplace(kFrameOrder, scratch, fftWork);
        } else {
            // The limit writes the inverse's scaled copy itself; bin 0
            // keeps its value within the clamp.
            const float s = 1.0f / static_cast<float>(kFrame);
            limitMagnitudesScaled(scratch, row, kFrame / 2 + 1, factor, s, fftWork);
            // scratch[0] is still the unlimited value here, since limitMagnitudesScaled leaves its
            // input alone. The clamp comes before the scaling because c is in unscaled units.
            fftWork[0] = std::clamp(scratch[0], -c, c) * s;
            fft_inverse_prescaled(kFrameOrder, fftWork, scratch);
        }
        // The same window is applied before the forward and after the inverse transform, so its
        // squares must add up to 1 across overlapping frames for an unlimited frame to come back
        // unchanged.
        multiply_add_or_copy(scratch, destination + t, kFrame, kFrameHop, inner0, inner1, sqrtWindow);
    }
}

// Limits target in place against reference. With singlePass one frame pass at factor 1 is all, and
// blockFactor and frameFactor are not used. With analyse off the rows of an earlier call are used
// again, so that call must have had the same length, hop and singlePass. Neither target nor
// reference may be workBlocks[1], which the first pass overwrites. A block shorter than a frame is
// left as it is.
void Clip1Ch::limitToReference(float* scratch, int hop, bool singlePass, float blockFactor, float frameFactor,
                               float* target, const float* reference, bool analyse) {
    const int N = length;
    if (N < kFrame) return;
    if (analyse) analyseReference(scratch, hop, reference, !singlePass);
    float* work = workBlocks[1];
    framePass(scratch, target, work, 1.0f);
    if (singlePass) {
        std::memcpy(target, work, sizeof(float) * static_cast<size_t>(N));
        return;
    }
    // Out-of-place forwards (FFTW's in-place real plans run slower): the
    // reference's spectrum in the other work block, the pass's in
    // spectrumWork; the caller's reference stays as it was.
    float* spectrum = workBlocks[0];
    fft_forward(order, reference, spectrum, fftWork);
    fft_forward(order, work, spectrumWork, fftWork);
    // Holds the spectrum of the whole block against the reference's, resolving far finer
    // frequencies than a 256-sample frame can.
    limit_to_envelope(spectrumWork, spectrum, N, blockFactor);
    fft_inverse(order, spectrumWork, work, fftWork);
    // The whole-block step spreads its changes over the full length and can lift single frames
    // above their ceilings again, so the frames are limited once more, this time with frameFactor
    // and into target.
    framePass(scratch, work, target, frameFactor);
}

}  // namespace brevant
