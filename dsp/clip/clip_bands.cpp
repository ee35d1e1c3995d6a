// Band splits of a channel part in the transform domain, the highs caps and
// the bass safety clip.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/clip/clip_lanes16.h"
#include "dsp/clip/clip_part.h"
#include "dsp/dynamics/wide_lanes.h"
#include "platform/env/simd_clones.h"
#include "platform/fft/fft.h"

namespace brevant {

namespace {

// Real and imaginary part get the same real factor, which leaves the phase alone. d may be s.
inline void setBin(float* d, const float* s, int k, float f) {
    d[2 * k] = s[2 * k] * f;
    d[2 * k + 1] = s[2 * k + 1] * f;
}

#if defined(BREVANT_WIDE_LANES)
// shapeBandInto's loop four bins at a time from bin k: each range's factor
// taken where the bin lies in it, in the same order, so every value gets
// its bits.  Returns the first bin left.
__attribute__((target("avx2"))) int shapeBandWide(const float* spectrum, float* d, float scale, int half,
                                                  int b1, int b2, int b3, int b4, float up, float down,
                                                  int k) {
    // Each bin index appears twice because a bin is a pair of floats, real and imaginary, and both
    // lanes need the same factor.
    const __m256i pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i v1 = _mm256_set1_epi32(b1), v2 = _mm256_set1_epi32(b2);
    const __m256i v3 = _mm256_set1_epi32(b3), v4 = _mm256_set1_epi32(b4);
    const __m256 upv = _mm256_set1_ps(up), downv = _mm256_set1_ps(down), one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps(), sv = _mm256_set1_ps(scale);
    const __m256i all = _mm256_set1_epi32(-1);
    // There are half + 1 bins. With half = 512 this loop does 128 steps and leaves bin 512 to the
    // scalar loop.
    for (; k + 4 <= half + 1; k += 4) {
        const __m256i kv = _mm256_add_epi32(_mm256_set1_epi32(k), pairs);
        // k < b, k >= b as masks
        const __m256i below1 = _mm256_cmpgt_epi32(v1, kv), below2 = _mm256_cmpgt_epi32(v2, kv);
        const __m256i below3 = _mm256_cmpgt_epi32(v3, kv), below4 = _mm256_cmpgt_epi32(v4, kv);
        const __m256i rise = _mm256_andnot_si256(below1, below2);
        const __m256i fall = _mm256_andnot_si256(below3, below4);
        const __m256i past = _mm256_xor_si256(below4, all);
        __m256 x = _mm256_loadu_ps(spectrum + 2 * k);
        // The bins below b1 are multiplied by zero, not replaced by it, as in the scalar loop.
        // Signed zeros come out the same, and an infinite or NaN input still gives NaN.
        x = _mm256_blendv_ps(x, _mm256_mul_ps(x, zero), _mm256_castsi256_ps(below1));
        const __m256 fr = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(kv, v1)), upv);
        x = _mm256_blendv_ps(x, _mm256_mul_ps(x, fr), _mm256_castsi256_ps(rise));
        const __m256 ff =
            _mm256_sub_ps(one, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(kv, v3)), downv));
        // The fall is applied to the result of the rise, so a bin in both ranges gets the product
        // of the two factors.
        x = _mm256_blendv_ps(x, _mm256_mul_ps(x, ff), _mm256_castsi256_ps(fall));
        x = _mm256_blendv_ps(x, _mm256_mul_ps(x, zero), _mm256_castsi256_ps(past));
        _mm256_storeu_ps(d + 2 * k, _mm256_mul_ps(x, sv));
    }
    return k;
}
#endif

#if defined(BREVANT_LANES16)
// shapeBandWide eight bins a step: the same factors in the same order.
BREVANT_LANES16_FN int shapeBandWide16(const float* spectrum, float* d, float scale, int half, int b1, int b2,
                                       int b3, int b4, float up, float down) {
    const __m512i pairs = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
    const __m512i v1 = _mm512_set1_epi32(b1), v2 = _mm512_set1_epi32(b2);
    const __m512i v3 = _mm512_set1_epi32(b3), v4 = _mm512_set1_epi32(b4);
    const __m512 upv = _mm512_set1_ps(up), downv = _mm512_set1_ps(down), one = _mm512_set1_ps(1.0f);
    const __m512 zero = _mm512_setzero_ps(), sv = _mm512_set1_ps(scale);
    int k = 0;
    // Sixteen lanes hold eight bins. Whatever is left at the end goes to the narrower loops, which
    // continue from the returned bin.
    for (; k + 8 <= half + 1; k += 8) {
        const __m512i kv = _mm512_add_epi32(_mm512_set1_epi32(k), pairs);
        // k < b as masks
        const __mmask16 below1 = _mm512_cmpgt_epi32_mask(v1, kv), below2 = _mm512_cmpgt_epi32_mask(v2, kv);
        const __mmask16 below3 = _mm512_cmpgt_epi32_mask(v3, kv), below4 = _mm512_cmpgt_epi32_mask(v4, kv);
        const __mmask16 rise = static_cast<__mmask16>(~below1 & below2);
        const __mmask16 fall = static_cast<__mmask16>(~below3 & below4);
        const __mmask16 past = static_cast<__mmask16>(~below4);
        __m512 x = _mm512_loadu_ps(spectrum + 2 * k);
        x = _mm512_mask_blend_ps(below1, x, _mm512_mul_ps(x, zero));
        const __m512 fr =
            _mm512_mul_ps(_mm512_mask_cvtepi32_ps(zero, kLanes16, _mm512_sub_epi32(kv, v1)), upv);
        x = _mm512_mask_blend_ps(rise, x, _mm512_mul_ps(x, fr));
        const __m512 ff = _mm512_sub_ps(
            one, _mm512_mul_ps(_mm512_mask_cvtepi32_ps(zero, kLanes16, _mm512_sub_epi32(kv, v3)), downv));
        x = _mm512_mask_blend_ps(fall, x, _mm512_mul_ps(x, ff));
        x = _mm512_mask_blend_ps(past, x, _mm512_mul_ps(x, zero));
        _mm512_storeu_ps(d + 2 * k, _mm512_mul_ps(x, sv));
    }
    return k;
}
#endif

}  // namespace

int Clip1Ch::binOfFrequency(float f) const {
    // As in the pair's version, a negative frequency stands for the last bin, which leaves that
    // edge open.
    if (f < 0.0f) return half;
    const float b = f * static_cast<float>(length) / sampleRate;
    if (!(b < static_cast<float>(half))) return half;
    return static_cast<int>(b);
}

int Clip1Ch::shapeBandInto(const float* spectrum, float* d, float scale, float f1, float f2, float f3,
                           float f4) const {
    const int b1 = binOfFrequency(f1);
    int b2 = binOfFrequency(f2);
    const int b3 = binOfFrequency(f3);
    const int b4 = binOfFrequency(f4);
    // Without this the rise would start at bin 0 with factor 0 and remove DC, although the edge
    // lies within the lowest bin.
    if (b1 == 0 && b2 == 1) b2 = 0;  // the DC bin passes
    // An empty range takes slope 0. This also avoids a division by zero when b2 is b1 - 1.
    const float up = b1 < b2 ? 1.0f / static_cast<float>(b2 - b1 + 1) : 0.0f;
    const float down = b3 < b4 ? 1.0f / static_cast<float>(b4 - b3 + 1) : 0.0f;
    // Per bin: nothing below b1, the rise from b1, the fall from b3, nothing
    // from b4; a bin inside two ranges takes both factors in that order.
    int k = 0;
#if defined(BREVANT_LANES16)
    if (widestLoops()) k = shapeBandWide16(spectrum, d, scale, half, b1, b2, b3, b4, up, down);
#endif
#if defined(BREVANT_WIDE_LANES)
    // The loops chain through k: each takes over at the first bin the one before left. With half =
    // 512 the widest loop does bins 0 to 511, this one finds no group of four and the scalar loop
    // does bin 512.
    if (wideLoops()) k = shapeBandWide(spectrum, d, scale, half, b1, b2, b3, b4, up, down, k);
#endif
    for (; k <= half; ++k) {
        float re = spectrum[2 * k], im = spectrum[2 * k + 1];
        if (k < b1) {
            re *= 0.0f;
            im *= 0.0f;
        }
        if (k >= b1 && k < b2) {
            const float f = static_cast<float>(k - b1) * up;
            re *= f;
            im *= f;
        }
        if (k >= b3 && k < b4) {
            const float f = 1.0f - static_cast<float>(k - b3) * down;
            re *= f;
            im *= f;
        }
        if (k >= b4) {
            re *= 0.0f;
            im *= 0.0f;
        }
        d[2 * k] = re * scale;
        d[2 * k + 1] = im * scale;
    }
    // Returns 1 when no bin but DC can be left: the rise spares bin 0 and everything from bin 1 up
    // is zeroed.
    return b2 == 0 && b4 == 1 ? 1 : 0;
}

int Clip1Ch::shapeBand(float* spectrum, float f1, float f2, float f3, float f4) const {
    return shapeBandInto(spectrum, spectrum, 1.0f, f1, f2, f3, f4);
}

int Clip1Ch::shapeBandBack(float* spectrum, float* block, float f1, float f2, float f3, float f4) {
    // The quick route builds the shaped spectrum in fftWork, so neither argument may be that
    // buffer. This route shapes the spectrum in place and the other leaves it alone, so callers
    // cannot count on its contents afterwards.
    if (referenceTransforms || fftWork == nullptr || spectrum == fftWork || block == fftWork) {
        const int r = shapeBand(spectrum, f1, f2, f3, f4);
        fft_inverse(order, spectrum, block, fftWork);
        return r;
    }
    // The scale of 1 / length goes in with the band factors, which spares a separate pass over the
    // data. The block may be the spectrum's own buffer, as the bins have moved to fftWork before
    // the block is written.
    const int r = shapeBandInto(spectrum, fftWork, 1.0f / static_cast<float>(length), f1, f2, f3, f4);
    fft_inverse_prescaled(order, fftWork, block);
    return r;
}

void Clip1Ch::bandFilter(float* signal, float f1, float f2, float f3, float f4) {
    shapeBandBack(spectrumOf(signal), signal, f1, f2, f3, f4);
}

int Clip1Ch::lowpassInto(const float* source, float* destination, float f3, float f4) {
    // The destination first holds the spectrum and then the samples, so it needs room for length +
    // 2 floats. The source is not changed.
    fft_forward(order, source, destination, fftWork);
    return shapeBandBack(destination, destination, 0.0f, 0.0f, f3, f4);
}

BREVANT_CLONES void Clip1Ch::moveUpperBand(float* source, float* destination, float f1, float f2) {
    fft_forward(order, source, bandScratch, fftWork);
    // If the rise ends below bin 2 it is dropped, and everything but the last bin moves, DC
    // included.
    if (binOfFrequency(f2) >= 2)
        shapeBandBack(bandScratch, bandScratch, f1, f2, -1.0f, -1.0f);
    else
        shapeBandBack(bandScratch, bandScratch, 0.0f, 0.0f, -1.0f, -1.0f);
    // What the source loses the destination gains, so their sum stays the same apart from
    // rounding.
    for (int i = 0; i < length; ++i) {
        source[i] -= bandScratch[i];
        destination[i] += bandScratch[i];
    }
}

void Clip1Ch::extractMidsWithShelf(const float* spectrum, float* destination, float shelf) {
    const int b1 = binOfFrequency(400.0f), b2 = binOfFrequency(600.0f);
    const int b3 = binOfFrequency(5000.0f), b4 = binOfFrequency(6000.0f);
    for (int k = 0; k < b1; ++k) setBin(destination, spectrum, k, 0.0f);
    for (int i = 0; i < b2 - b1; ++i)
        setBin(destination, spectrum, b1 + i, static_cast<float>(i) / static_cast<float>(b2 - b1 + 1));
    for (int k = std::max(b1, b2); k < b3; ++k) setBin(destination, spectrum, k, 1.0f);
    // The fall ends at the shelf, not at zero. With shelf 0.5, b3 = 106 and b4 = 128, bin 117 gets
    // 1 - 11 x 0.5 / 23, about 0.76. The loop after it carries the shelf through to the last bin
    // inclusive.
    for (int i = 0; i < b4 - b3; ++i)
        setBin(destination, spectrum, b3 + i,
               1.0f - static_cast<float>(i) * (1.0f - shelf) / static_cast<float>(b4 - b3 + 1));
    for (int k = std::max(b3, b4); k <= half; ++k) setBin(destination, spectrum, k, shelf);
    fft_inverse_inplace(order, destination, fftWork);
}

void Clip1Ch::clipToLevelsCopy(const float* source, float* destination, const float* curve,
                               float level) const {
    for (int i = 0; i < length; ++i) {
        // The two directions have scales of their own, so the limits need not be symmetric: level
        // 2, curve 0.5 and scales 1 and 0.8 give 1 and -0.8. The order of the arguments matters
        // too: a NaN sample fails the comparison in std::min and comes out as hi.
        const float hi = level * partScaleA * curve[i], lo = -level * partScaleB * curve[i];
        destination[i] = std::max(lo, std::min(hi, source[i]));
    }
}

BREVANT_CLONES void Clip1Ch::extractBand(const float* spectrum, float* destination, float f1, float f2,
                                         float f3, float f4) {
    const int b1 = binOfFrequency(f1), b2 = binOfFrequency(f2);
    const int b3 = binOfFrequency(f3), b4 = binOfFrequency(f4);
    // With the work buffer the bins go straight into the inverse's scaled
    // copy; each bin keeps the last of the writes below.
    const bool prescaled =
        !referenceTransforms && fftWork != nullptr && destination != fftWork && spectrum != fftWork;
    // The factors are written either to fftWork with the scale included or straight to the
    // destination. In the second case the spectrum must be another buffer, because the first loop
    // zeroes every destination bin before the later ones read the spectrum again.
    float* d = prescaled ? fftWork : destination;
    const float s = prescaled ? 1.0f / static_cast<float>(length) : 1.0f;
    auto put = [&](int k, float f) {
        d[2 * k] = spectrum[2 * k] * f * s;
        d[2 * k + 1] = spectrum[2 * k + 1] * f * s;
    };
    for (int k = 0; k <= half; ++k) put(k, 0.0f);
    for (int i = 0; i < b2 - b1; ++i) put(b1 + i, static_cast<float>(i) / static_cast<float>(b2 - b1 + 1));
    // Starting at the greater of b1 and b2 keeps the flat part from overwriting the rise. With f3
    // and f4 at -1 it runs up to half - 1, and the last bin keeps its zero.
    for (int k = std::max(b1, b2); k < b3; ++k) put(k, 1.0f);
    for (int i = 0; i < b4 - b3; ++i)
        put(b3 + i, 1.0f - static_cast<float>(i) / static_cast<float>(b4 - b3 + 1));
    if (prescaled)
        fft_inverse_prescaled(order, d, destination);
    else
        fft_inverse_inplace(order, destination, fftWork);
}

void Clip1Ch::limitHighs(float* scratch, float* block) {
    fft_forward(order, block, scratch, fftWork);
    extractBand(scratch, highs, 5000.0f, 6000.0f, -1.0f, -1.0f);
    // The band is taken out, capped alone and put back, so the caps act on the highs without
    // touching what lies below. Even an unclamped sample passes through a subtraction and an
    // addition and may be rounded. Afterwards highs holds the capped band.
    for (int i = 0; i < length; ++i) block[i] -= highs[i];
    applyHighsCaps(highs);
    for (int i = 0; i < length; ++i) block[i] += highs[i];
}

BREVANT_CLONES void Clip1Ch::applyHighsCaps(float* x) const {
    const int N = length;
    const float* c = highsCaps;
    const float* l = clipLevels;
    auto clampTo = [&](int i, float cap) {
        const float m = cap * l[i];
        x[i] = std::clamp(x[i], -m, m);
    };
    // For N = 1024, W is 39: the fades cover samples 12 to 961 and the rest uses c[38]. highsCaps
    // must hold W entries. Below 100 samples there is no room for the windows, and the first cap
    // serves the whole block.
    const int W = N / 25 - 1;
    if (W <= 2) {
        for (int i = 0; i < N; ++i) clampTo(i, c[0]);
        return;
    }
    for (int i = 0; i < 12; ++i) clampTo(i, c[0]);
    // Samples 12..36 fade from the first cap to the first window's, as the
    // windows fade from theirs to the next.
    for (int j = -1; j <= W - 3; ++j) {
        for (int t = 0; t < 25; ++t) {
            const float w = 0.04f * static_cast<float>(t);
            // Neighbouring windows share a cap, so the limit has no jump at their border: a window
            // ends at weight 0.96 towards c[j + 2], and the next starts exactly there.
            clampTo(25 * j + 37 + t, (1.0f - w) * c[j + 1] + w * c[j + 2]);
        }
    }
    // After the last window: its end cap.
    for (int i = 25 * (W - 2) + 37; i < N; ++i) clampTo(i, c[W - 1]);
}

void Clip1Ch::bassSafetyClip(float* scratch, float* block) {
    fft_forward(order, block, scratch, fftWork);
    // With both lower edges at 0 there is no rise and DC belongs to the bass. At length 1024 and a
    // rate of 48000 bins 0 to 2 pass whole, bins 3 to 5 get 0.8, 0.6 and 0.4, and the rest is
    // zero.
    extractBand(scratch, deepBass, 0.0f, 0.0f, 125.0f, 300.0f);
    const float* l = clipLevels;
    for (int i = 0; i < length; ++i) {
        const float low = deepBass[i];
        const float a = 30000.0f * l[i], b = 24000.0f * l[i];
        // The bass and the remainder are clamped apart, so a strong bass does not use up the room
        // of the other. At level 1, a sample of 40000 with 30000 of bass becomes 10000 + 24000 =
        // 34000. The sum can reach 54000 times the level.
        block[i] = std::clamp(block[i] - low, -a, a) + std::clamp(low, -b, b);
    }
}

}  // namespace brevant
