// Small numeric helpers of the clipper.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevant {

// Square root from the reciprocal square root and one Newton step:
// x r (3 - x r^2) / 2, and 0 below the smallest normal float.
inline float newton_sqrt(float x) {
    if (std::fabs(x) < std::numeric_limits<float>::min()) return 0.0f;
    const float r = 1.0f / std::sqrt(x);
    return x * r * (3.0f - x * r * r) * 0.5f;
}

// v rounded up to a multiple of 8 (v >= 0).
inline int up8(int v) {
    return (v + 7) / 8 * 8;
}

// binMagnitudes eight bins at a time from bin 0 where the clip part's
// sixteen-lane loops run; returns the first bin left.
int binMagnitudesWide(const float* spectrum, float* out, int bins);

// |re + i im| of bins 0 .. bins-1 of a packed spectrum into out, equal to
// std::hypot to the bit: for finite parts the C library's hypotf is the
// double square root of the double sum of squares rounded to float, and
// that is what runs here two bins at a time; infinite or non-number parts
// go to std::hypot itself.
inline void binMagnitudes(const float* spectrum, float* out, int bins) {
    int k = bins >= 8 ? binMagnitudesWide(spectrum, out, bins) : 0;
#if defined(__SSE2__)
    const __m128d inf = _mm_set1_pd(std::numeric_limits<double>::infinity());
    for (; k + 2 <= bins; k += 2) {
        const __m128 x = _mm_loadu_ps(spectrum + 2 * k);
        const __m128d a = _mm_cvtps_pd(x);                    // re k, im k
        const __m128d b = _mm_cvtps_pd(_mm_movehl_ps(x, x));  // re k+1, im k+1
        const __m128d qa = _mm_mul_pd(a, a), qb = _mm_mul_pd(b, b);
        const __m128d s = _mm_add_pd(_mm_unpacklo_pd(qa, qb), _mm_unpackhi_pd(qa, qb));
        if (_mm_movemask_pd(_mm_cmplt_pd(s, inf)) != 3) {
            out[k] = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);
            out[k + 1] = std::hypot(spectrum[2 * k + 2], spectrum[2 * k + 3]);
            continue;
        }
        const __m128 m = _mm_cvtpd_ps(_mm_sqrt_pd(s));
        _mm_storel_pi(reinterpret_cast<__m64*>(out + k), m);
    }
#endif
    for (; k < bins; ++k) out[k] = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);
}

// The voice-vibration measure of the multiband clippers on the bins of
// 1 - 3 kHz: the mids' spectrum W beside the mids clipped alone (C) and
// clipped with the deep bass (D), their magnitude sums and their excesses
// over W, each from 1, over one channel or several.
struct MidsClipMeasure {
    int from = 0, to = 0;
    float sW = 1.0f, sC = 1.0f, sD = 1.0f, eC = 1.0f, eD = 1.0f;

    // N: the block length at `sampleRate`, H: its last bin.
    MidsClipMeasure(int N, float sampleRate, int H) {
        const float perHz = static_cast<float>(N) / sampleRate;
        from = up8(std::min(H, static_cast<int>(1000.0f * perHz + 0.5f)));
        to = up8(std::min(H, static_cast<int>(3000.0f * perHz + 0.5f)));
    }
    void add(const float* W, const float* C, const float* D) {
        auto mag = [](const float* z, int k) {
            return newton_sqrt(z[2 * k] * z[2 * k] + z[2 * k + 1] * z[2 * k + 1]);
        };
        for (int k = from; k < to; ++k) {
            const float w = mag(W, k), c = mag(C, k), d = mag(D, k);
            sW += w;
            sC += c;
            sD += d;
            eC += std::max(0.0f, c - w);
            eD += std::max(0.0f, d - w);
        }
    }
    // How much more the deep bass's clipping excites the mids than their own.
    float ratio() const {
        const float lossD = std::max(0.0f, 1.0f - sD / sW);
        return lossD > 0.0f ? (eD / eC) * std::max(0.0f, 1.0f - sC / sW) / lossD : 0.0f;
    }
    // The mids' band gain and level floor follow the ratio h; the factor of
    // their clipping level comes back.
    static float follow(float h, float& bandGain, float& levelFloor) {
        bandGain = (bandGain - 1.0f) * std::clamp(1.0f - 0.4f * (h - 1.5f), 0.0f, 1.0f) + 1.0f;
        const float f = std::max(std::clamp(1.0f - (h - 6.0f) / 6.0f, 0.5f, 1.0f), levelFloor);
        levelFloor = std::clamp(1.0f - 0.4f * (h - 2.5f), 0.5f, 1.0f);
        return f;
    }
    // The mids' clipping level with factor f, not below what the deep bass's
    // peak leaves.
    static float level(float clippingLevel, float f, float peak) {
        return std::min(clippingLevel,
                        std::max(clippingLevel * f, std::clamp(1.0f - peak / 32768.0f, 0.0f, 1.0f)));
    }
};

// The largest magnitude of x[0 .. n - 1].
inline float peakOf(const float* x, int n) {
    float p = 0.0f;
    for (int i = 0; i < n; ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}

// How far a clip brought a peak down: after / before, at most 1; 1 for a
// block too quiet to tell (40 dB or more below full scale).
inline float clipGainOf(float before, float after) {
    return before > 327.68f ? std::min(1.0f, after / before) : 1.0f;
}

inline float sumSquares(const float* x, int n) {
    float s = 0.0f;
    for (int i = 0; i < n; ++i) s += x[i] * x[i];
    return s;
}

// sumSquares of x and of y in one walk, each summed in its own order.
inline void sumSquares2(const float* x, const float* y, int n, float& sx, float& sy) {
    float a = 0.0f, b = 0.0f;
    for (int i = 0; i < n; ++i) {
        a += x[i] * x[i];
        b += y[i] * y[i];
    }
    sx = a;
    sy = b;
}

}  // namespace brevant
