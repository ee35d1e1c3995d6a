// Valley filling and the band gains of the channel part's ceilings.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/clip/clip_part.h"
#include "engine/stage/bounded_int.h"
#include "platform/env/simd_clones.h"

namespace brevant {
namespace {

int up8(int v) {
    return (v + 7) & ~7;
}

// Level histogram walk: the first level whose running count reaches target.
int percentileLevel(const float* histogram, int target) {
    float sum = 0.0f;
    for (int level = 0; level <= 32; ++level) {
        sum += histogram[level];
        if (sum >= static_cast<float>(target)) return level;
    }
    return -1;
}

// The largest of start and ceiling[2k] for k = from .. to-1 (values that
// are not greater, NaN among them, never replace it), four at a time: with
// no zero and no NaN kept, the order of the comparisons does not matter.
float largestValue(const float* ceiling, int from, int to, float start) {
    float f = start;
    int k = from;
#if defined(__SSE2__)
    if (start > 0.0f && to - from >= 8) {
        __m128 m = _mm_set1_ps(start);
        for (; k + 4 <= to; k += 4) {
            const __m128 c = _mm_shuffle_ps(_mm_loadu_ps(ceiling + 2 * k), _mm_loadu_ps(ceiling + 2 * k + 4),
                                            _MM_SHUFFLE(2, 0, 2, 0));
            m = _mm_max_ps(c, m);  // c > m ? c : m
        }
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, m);
        for (const float l : lanes) f = std::max(f, l);
    }
#endif
    for (; k < to; ++k) f = std::max(f, ceiling[2 * k]);
    return f;
}

}  // namespace

void Clip1Ch::fillCeilingValleys(int c0, int n, float x, int type, float* ceiling, float K) {
    fillValleys(c0, n, x, type, ceiling, K, false);
}

void Clip1Ch::fillCeilingValleysPlain(int c0, int n, float x, int type, float* ceiling, float K) {
    fillValleys(c0, n, x, type, ceiling, K, true);
}

void Clip1Ch::fillValleys(int c0, int n, float x, int type, float* ceiling, float K,
                          [[maybe_unused]] bool plain) {
    float b, g;
    if (n >= 2048) {
        b = airyHighsLong;
        g = std::sqrt(0.5f * airyHighsLong);
    } else if (n == 512) {
        b = 8.0f * airyHighsShort;
        g = std::sqrt(0.5f * airyHighsShort);
    } else if (n == 128) {
        b = 12.0f * airyHighsShort;
        g = std::sqrt(airyHighsShort);
    } else {
        return;
    }
    b *= K;
    if (!(b != 0.0f)) return;

    // No filling while the highs above 4 kHz are quiet.
    const int o = up8(static_cast<int>(8000.0f * static_cast<float>(n) / std::max(8000.0f, sampleRate)));
    if (o < n) {
        float S = 0.0f;
        for (int k = o; k < n; ++k) S += ceiling[2 * k];
        b *= std::clamp(S * 0.0002f / static_cast<float>(n - o) - 1.0f, 0.0f, 1.0f);
    }
    if (b < 0.01f) return;

    int I = 0;
    for (int v = c0; v <= n && I < static_cast<int>(std::size(valleyBands)); v += c0 / 4 + I) {
        const int w = std::min(4 * v / 3, n), a = 3 * v / 4;
        const float f = largestValue(ceiling, a, w + 1, 1.0f);
        // Counted in integers over four interleaved tables (a band holds at
        // most n + 1 <= 2049 values); the running sum in whole numbers finds
        // the level the float table's percentile walk finds.
        alignas(16) uint16_t counts[4][40];
#if defined(__SSE2__)
        // Cleared with vector stores: a string store costs more at this size,
        // and the empty asm keeps the compiler from turning the loop into one.
        for (int i = 0; i < 4 * 40 / 8; ++i) {
            _mm_store_si128(reinterpret_cast<__m128i*>(&counts[0][0]) + i, _mm_setzero_si128());
            asm("" ::: "memory");
        }
#else
        std::fill(&counts[0][0], &counts[0][0] + 4 * 40, uint16_t{0});
#endif
        const float scale = 32.0f / f;
        // Levels from 0 to 32; a value below 0 or not a number counts at 0.
        auto slot = [&](int k) {
            const float y = ceiling[2 * k] * scale + 0.5f;
            return static_cast<int>(std::min(y > 0.0f ? y : 0.0f, 32.0f));
        };
        int k = a;
#if defined(__SSE2__)
        const __m128 sv = _mm_set1_ps(scale), half = _mm_set1_ps(0.5f), top = _mm_set1_ps(32.0f);
        const __m128 zero = _mm_setzero_ps();
        for (; !plain && k + 4 <= w + 1; k += 4) {
            const __m128 c = _mm_shuffle_ps(_mm_loadu_ps(ceiling + 2 * k), _mm_loadu_ps(ceiling + 2 * k + 4),
                                            _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 y = _mm_add_ps(_mm_mul_ps(c, sv), half);
            // max(y, 0) gives 0 for a non-number; min(.., 32) then truncation
            // is the scalar slot's value.
            alignas(16) int32_t q[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(q),
                            _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(y, zero), top)));
            ++counts[0][q[0]];
            ++counts[1][q[1]];
            ++counts[2][q[2]];
            ++counts[3][q[3]];
        }
#endif
        for (; k + 4 <= w + 1; k += 4) {
            ++counts[0][slot(k)];
            ++counts[1][slot(k + 1)];
            ++counts[2][slot(k + 2)];
            ++counts[3][slot(k + 3)];
        }
        for (; k <= w; ++k) ++counts[0][slot(k)];
        int level = -1;
        if (w >= a) {
            const int target = (w - a) / 5;
            int sum = 0;
            for (int l = 0; l <= 32; ++l) {
                sum += counts[0][l] + counts[1][l] + counts[2][l] + counts[3][l];
                if (sum >= target) {
                    level = l;
                    break;
                }
            }
        }
        float e = level < 0 ? 0.0f : static_cast<float>(level) * f * (1.0f / 32.0f);
        e -= airyHighsToneSensitivity * 0.2f * std::max(0.0f, f - 8.0f * e);
        valleyBands[I++] = std::max(0.0f, e);
    }
    if (I == 0) return;

    float D = 0.0f;
    for (int i = 0; i < I; ++i) D = std::max(D, valleyBands[i]);
    if (D > 0.0f) {
        std::fill(std::begin(valleyHistogram), std::end(valleyHistogram), 0.0f);
        int loud = 0;
        for (int i = 0; i < I; ++i) {
            if (valleyBands[i] > 1.0f) {
                // An infinite band over an infinite largest one is the top level.
                valleyHistogram[bounded_int(valleyBands[i] * 32.0f / D + 0.5f, 0, 32, 32)] += 1.0f;
                ++loud;
            }
        }
        const int level = percentileLevel(valleyHistogram, loud / 2);
        const float M = level < 0 ? 0.0f : static_cast<float>(level) * D / 32.0f;
        // From the second loud band down no band rises above the ones above it.
        int met = 0;
        float R = 0.0f;
        for (int i = I - 1; i >= 0; --i) {
            float& band = valleyBands[i];
            if (i < 4 && i + 1 < I) band = std::min(band, 1.25f * valleyBands[i + 1]);
            if (band > 1.0f) ++met;
            if (met < 2) continue;
            if (met == 2 && band > 1.0f && R == 0.0f) R = std::max(band, M);
            band = std::min(band, R);
            R = std::max(band, M);
        }
        const float low[3] = {0.25f, 0.5f, 0.75f};
        for (int i = 0; i < std::min(I, 3); ++i) valleyBands[i] *= low[i];
        for (int i = 1; i + 1 < I; ++i) {
            valleyBands[i] = std::min(valleyBands[i], std::max(valleyBands[i - 1], valleyBands[i + 1]));
        }
    }

    const int s = std::max(c0, type), t = n - type;
    if (t < s) return;
    // The ramp C and the band level F per bin, then the raise of each bin
    // from its neighbours' second values, which the raise does not change:
    // read from a copy, so the pairs can be written as they are finished.
    float* Cr = valleyRamp;
    float* Fl = valleyLevel;
    float* U = valleyNeighbours;
    int l = 0, p = 0, J = c0 / 4 + 1;
    float C = 0.0f;
    for (int k = s; k <= t; ++k) {
        C = std::min(C + x, 1.0f);
        const float r = static_cast<float>(p) / static_cast<float>(J);
        const int l0 = std::min(l, I - 1), l1 = std::min(l + 1, I - 1);
        Cr[k] = C;
        Fl[k] = (valleyBands[l0] * (1.0f - r) + valleyBands[l1] * r) * b;
        if (++p == J) {
            p = 0;
            ++l;
            ++J;
        }
    }
    const int r0 = type == 8 ? 3 : 1;
    for (int j = s - r0; j <= t + r0; ++j) U[j] = ceiling[2 * j + 1];
    auto raise = [&](int k) {
        const float F = Fl[k], C = Cr[k];
        float T = std::max(std::min(U[k], F), 0.70710677f * std::min(F, std::max(U[k - 1], U[k + 1])));
        if (type == 8) {
            T = std::max({std::min(U[k], F), 0.9238795f * std::min(F, std::max(U[k - 1], U[k + 1])),
                          0.70710677f * std::min(F, std::max(U[k - 2], U[k + 2])),
                          0.38268343f * std::min(F, std::max(U[k - 3], U[k + 3]))});
        }
        const float y = ceiling[2 * k];
        ceiling[2 * k] = ceiling[2 * k + 1] = std::min(std::max(y, C * T), (1.0f + C * g) * y);
    };
    int k = s;
#if defined(__SSE2__)
    // Four bins a vector; std::min(a, b) is _mm_min_ps(b, a) and std::max(a,
    // b) is _mm_max_ps(b, a), which keep the scalar results for equal values
    // and non-numbers.
    const __m128 gv = _mm_set1_ps(g), one = _mm_set1_ps(1.0f);
    const __m128 w1 = _mm_set1_ps(type == 8 ? 0.9238795f : 0.70710677f);
    const __m128 w2 = _mm_set1_ps(0.70710677f), w3 = _mm_set1_ps(0.38268343f);
    auto ld = [&](int j) { return _mm_loadu_ps(U + j); };
    for (; !plain && k + 4 <= t + 1; k += 4) {
        const __m128 F = _mm_loadu_ps(Fl + k), Cv = _mm_loadu_ps(Cr + k);
        const __m128 t0 = _mm_min_ps(F, ld(k));                                             // min(u, F)
        const __m128 t1 = _mm_mul_ps(w1, _mm_min_ps(_mm_max_ps(ld(k + 1), ld(k - 1)), F));  // w min(F, max)
        __m128 T;
        if (type == 8) {
            const __m128 t2 = _mm_mul_ps(w2, _mm_min_ps(_mm_max_ps(ld(k + 2), ld(k - 2)), F));
            const __m128 t3 = _mm_mul_ps(w3, _mm_min_ps(_mm_max_ps(ld(k + 3), ld(k - 3)), F));
            // max of a list: the first largest, a later value only when greater.
            T = _mm_max_ps(t3, _mm_max_ps(t2, _mm_max_ps(t1, t0)));
        } else {
            T = _mm_max_ps(t1, t0);
        }
        const __m128 a = _mm_loadu_ps(ceiling + 2 * k), c = _mm_loadu_ps(ceiling + 2 * k + 4);
        const __m128 y = _mm_shuffle_ps(a, c, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 z =
            _mm_min_ps(_mm_mul_ps(_mm_add_ps(one, _mm_mul_ps(Cv, gv)), y), _mm_max_ps(_mm_mul_ps(Cv, T), y));
        _mm_storeu_ps(ceiling + 2 * k, _mm_unpacklo_ps(z, z));
        _mm_storeu_ps(ceiling + 2 * k + 4, _mm_unpackhi_ps(z, z));
    }
#endif
    for (; k <= t; ++k) raise(k);
}

namespace {

// Gain of a frequency from the bass (below 250 Hz), mids (500 - 4000 Hz) and
// highs (from 6 kHz) gains with linear crossovers; equal gains give it exactly.
float bandWeight(float f, float gb, float gm, float gh) {
    if (f < 250.0f) return gb;
    if (f < 500.0f) return gm + (gb - gm) * ((500.0f - f) * 0.004f);
    if (f < 4000.0f) return gm;
    if (f < 6000.0f) return gh + (gm - gh) * ((6000.0f - f) * 0.0005f);
    return gh;
}

void scalePair(float* ceiling, int k, float gain) {
    ceiling[2 * k] *= gain;
    ceiling[2 * k + 1] *= gain;
}

}  // namespace

BREVANT_CLONES void Clip1Ch::applyBandGains(int overlap256, int overlap1024) {
    const float gb = bassBandGain, gm = midsBandGain, gh = highsBandGain;
    const float fs = sampleRate;
    const int N = length;
    auto segments = [&](float* area, int size, int overlap) {
        const int half = size / 2;
        int c = static_cast<int>(6000.0f * static_cast<float>(size) / fs + 0.5f);
        c = c < half ? std::min(up8(c), half) : half;
        for (int k = 0; k < c; ++k) {
            bandGainTable[k] = bandWeight(static_cast<float>(k) * fs / static_cast<float>(size), gb, gm, gh);
        }
        const int hop = size - overlap;
        if (N < size || hop <= 0) return;
        for (int p = 0, row = 0; p <= N - size && row < kRows; p += hop, ++row) {
            float* seg = area + static_cast<size_t>(rowFloats(size)) * row;
            for (int k = 0; k < c; ++k) scalePair(seg, k, bandGainTable[k]);
            for (int k = c; k <= half; ++k) scalePair(seg, k, gh);
        }
    };
    segments(segmentCeilings256, 256, overlap256);
    segments(segmentCeilings1024, 1024, overlap1024);

    const int half = N / 2;
    const float perHz = static_cast<float>(N) / fs;
    auto nearest = [&](float hz, bool round8) {
        int v = static_cast<int>(hz * perHz + 0.5f);
        if (round8) v = up8(v);
        return std::min(v, half);
    };
    const int u = nearest(250.0f, false), w = nearest(500.0f, false);
    const int a = nearest(4000.0f, true), v = nearest(6000.0f, true);
    float* ceiling = spectralCeiling;
    auto ramp = [&](int from, int to, float g0, float g1) {
        const float beta = 1.0f / static_cast<float>(to - from + 1);
        float C = 1.0f - 0.5f * beta;
        for (int k = from; k < to; ++k, C -= beta) scalePair(ceiling, k, g1 + (g0 - g1) * C);
    };
    for (int k = 0; k < u; ++k) scalePair(ceiling, k, gb);
    ramp(u, w, gb, gm);
    for (int k = w; k < a; ++k) scalePair(ceiling, k, gm);
    ramp(a, v, gm, gh);
    for (int k = v; k <= half; ++k) scalePair(ceiling, k, gh);
}

}  // namespace brevant
