// Per-window caps on what the highs add to the clipped mix where the deep
// bass makes that effect louder, and the multiband clipper's output with its
// peak map.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/clip/clip_math.h"
#include "dsp/clip/clip_part.h"
#include "platform/env/simd_clones.h"
#include "platform/fft/fft.h"

namespace brevant {

BREVANT_CLONES void Clip1Ch::controlHighsWindows(const float* /*spectrum*/, int /*windowLength*/,
                                                 const float* bfe, float* he) {
    const int N = length;
    const float* cl = clipLevels;
    const float* lw = levelWeights;
    const int c = std::min(N / 25, 197);  // the window arrays hold 200
    const int W = c - 1;                  // windows 0 .. c - 2
    float* R = windowRatioPeaks;
    float* gain = windowGains;

    // 1: levels of the window's effects, relative to the clip level.
    float P = 0.0f;
    for (int j = 0; j < W; ++j) {
        float a = 0.001f, b = 0.001f, s = 0.001f;
        for (int i = 25 * j; i < 25 * j + 50; ++i) {
            // A zero level would leave the ratio undefined.
            const float l = std::max(cl[i], 1e-6f);
            const float x = bfe[i] / l, y = he[i] / l;
            a += x * x;
            b += y * y;
            s += bfe[i] * bfe[i];
        }
        bassFreeLevel[j] = std::sqrt(a);
        highsEffectLevel[j] = std::sqrt(b);
        P = std::max(P, std::sqrt(s));
    }
    auto r = [&](int w) { return highsEffectLevel[w] / bassFreeLevel[w]; };

    // 2-3: three-window peaks of the ratio; the quietest of the loud windows.
    for (int w : {0, 1, c - 3, c - 2, c - 1})
        if (w >= 0) R[w] = 1.0f;
    float e = 2.0f, f = 1e14f;
    if (c >= 6) {
        for (int w = 2; w <= c - 4; ++w) R[w] = std::max({r(w - 1), r(w), r(w + 1)});
        for (int w = 2; w <= c - 4; ++w) {
            if (!(bassFreeLevel[w] > 0.5f * P)) continue;
            e = std::min(e, R[w]);
            f = std::min(f,
                         std::max({highsEffectLevel[w - 1], highsEffectLevel[w], highsEffectLevel[w + 1]}));
        }
    }

    // 4: the fifth-lowest ratio.
    for (int w = 0; w < W; ++w)
        if (R[w] < 1023.5f / 1024.0f && R[w] >= 0.0f)
            ++windowHistogram[static_cast<int>(1024.0f * R[w] + 0.5f)];
    const int limit = (c - 1) / 5;
    int v = 0, count = 0;
    for (int k = 0; k < 1024; ++k) {
        count += windowHistogram[k];
        windowHistogram[k] = 0;
        if (count <= limit) v = k;
    }
    const float o = 1.0f - 3.0f * (1.0f - static_cast<float>(v + 1) / 1024.0f);

    // 5: windows whose bass-free level moves allow more.
    for (int j = 0; j < W; ++j) {
        float h = 0.0f;
        for (int x = std::max(1, j - 16); x <= std::min(c - 2, j + 16); ++x)
            h += std::fabs(bassFreeLevel[x] - bassFreeLevel[j]) *
                 (1.0f - 0.05f * static_cast<float>(std::abs(x - j)));
        const float k = std::max(1.05f, 1.0125f + 0.0125f * h / bassFreeLevel[j]) * e;
        R[j] = std::min(1.0f, std::max({R[j], k, o}));
    }

    // 6-8: gains through the valleys between ratio peaks, ramps at the edges.
    std::fill(gain, gain + std::min(c + 2, 200), 1.0f);
    int rightEdge = -1, leftEdge = -1;
    if (c >= 6) {
        for (int i = 0; i <= c - 6; ++i) {
            const int p = 2 + i;
            const bool rises = R[p] >= R[p - 1] || i == 0;
            const bool falls = R[p] > R[p + 1] || (R[p] == R[p + 1] && i == 0) || i == c - 6;
            if (!rises || !falls) continue;
            float D = R[p], u = R[p];
            int wr = -1, wl = -1;
            for (int w = p + 2; w < c - 1; ++w) {
                if (R[w] < D) {
                    D = R[w];
                    wr = w;
                } else if (R[w] > D + 0.2f * (R[p] - D)) {
                    break;
                }
            }
            for (int w = p - 2; w > 0; --w) {
                if (R[w] < u) {
                    u = R[w];
                    wl = w;
                } else if (R[w] > u + 0.2f * (R[p] - u)) {
                    break;
                }
            }
            if (i == 0 && wr - wl < 20) rightEdge = wr;
            if (i == c - 6 && wr - wl < 20) leftEdge = wl;
            if (wl >= 0 && wr >= 0 && wl + 1 < wr)
                for (int w = wl + 1; w < wr; ++w)
                    gain[w] = std::min(
                        gain[w], u + static_cast<float>(w - wl) * (D - u) / static_cast<float>(wr - wl));
        }
    }
    if (rightEdge >= 0 && gain[rightEdge + 1] < 1.0f && gain[rightEdge + 2] < 1.0f) {
        const float step = std::fabs(gain[rightEdge + 1] - gain[rightEdge + 2]);
        float g = gain[rightEdge + 1];
        for (int w = rightEdge - 1; w >= 0; --w) {
            g = std::min(1.0f, g + step);
            gain[w] = std::min(gain[w], g);
        }
    }
    if (leftEdge >= 2 && gain[leftEdge - 1] < 1.0f && gain[leftEdge - 2] < 1.0f) {
        const float step = std::fabs(gain[leftEdge - 1] - gain[leftEdge - 2]);
        float g = gain[leftEdge - 1];
        for (int w = leftEdge + 1; w <= c - 2; ++w) {
            g = std::min(1.0f, g + step);
            gain[w] = std::min(gain[w], g);
        }
    }
    const float boost = 1.0f + std::clamp(allowedHighsDistortion, 0.0f, 1.0f);
    for (int w = 0; w < W; ++w) gain[w] = std::min(1.0f, gain[w] * boost);

    // 10: the largest cap (steps of 128) whose clamp keeps the window's
    // energy within the allowed level.
    for (int j = 0; j < W; ++j) {
        const float H = std::max(gain[j] * bassFreeLevel[j], f);
        if (H > 0.95f * bassFreeLevel[j]) {
            highsCaps[j] = 65536.0f;
            continue;
        }
        highsCaps[j] = highsCapFor(he + 25 * j, lw + 25 * j, H * H);
    }
    applyHighsCaps(he);
}

float Clip1Ch::highsCapFor(const float* he, const float* lw, float T) {
    // The steps samples fall on, as bits.
    uint64_t used[9] = {};
    auto count = [&](int k) {
        ++windowHistogram[k];
        used[k >> 6] |= uint64_t{1} << (k & 63);
    };
    int i = 0;
#if defined(__SSE2__)
    // Four steps a vector: the division by 128 is an exact scaling, so the
    // product with 1/128 has its bits; min(v, 512) is std::min(512, v),
    // non-numbers included, and the step is at least 0.75.
    const __m128 sign = _mm_set1_ps(-0.0f), scale = _mm_set1_ps(1.0f / 128.0f);
    const __m128 offset = _mm_set1_ps(0.75f), top = _mm_set1_ps(512.0f);
    for (; i + 4 <= 50; i += 4) {
        const __m128 a = _mm_andnot_ps(sign, _mm_mul_ps(_mm_loadu_ps(he + i), _mm_loadu_ps(lw + i)));
        const __m128 q = _mm_min_ps(_mm_add_ps(_mm_mul_ps(a, scale), offset), top);
        alignas(16) int32_t k[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(k), _mm_cvttps_epi32(q));
        count(k[0]);
        count(k[1]);
        count(k[2]);
        count(k[3]);
    }
#endif
    for (; i < 50; ++i) {
        const float q = std::min(512.0f, std::fabs(he[i] * lw[i]) / 128.0f + 0.75f);
        count(q >= 0.0f ? static_cast<int>(q) : 512);
    }
    int below = 0;
    float low = 0.0f, cap = 0.0f;
    auto fits = [&](int k) {
        const float m = 128.0f * static_cast<float>(k);
        return m * m * static_cast<float>(50 - below) + low <= T;
    };
    // Steps no sample falls on leave below and low as they are, so the
    // clamped energy only grows along them: the steps that fit are a
    // prefix, whose end a bisection finds.
    auto emptySteps = [&](int from, int to) {
        if (from > to || !fits(from)) return;
        while (from < to) {
            const int mid = (from + to + 1) / 2;
            if (fits(mid)) {
                from = mid;
            } else {
                to = mid - 1;
            }
        }
        cap = 128.0f * static_cast<float>(from);
    };
    int k = 0;
    for (int w = 0; w < 9; ++w) {
        for (uint64_t bits = used[w]; bits != 0; bits &= bits - 1) {
            const int next = 64 * w + std::countr_zero(bits);
            emptySteps(k, next - 1);
            const float m = 128.0f * static_cast<float>(next);
            below += windowHistogram[next];
            low += static_cast<float>(windowHistogram[next]) * m * m;
            windowHistogram[next] = 0;
            if (fits(next)) cap = m;
            k = next + 1;
        }
    }
    // Above the loudest sample every level is counted.
    emptySteps(k, 512);
    return cap;
}

BREVANT_CLONES void Clip1Ch::assembleOutput(float* spectrum, float* block) {
    const int N = length;
    const int H = N / 2;
    for (int i = 0; i < N; ++i) {
        const float y = deepBass[i] + bass[i] + mids[i];
        const float b = std::fabs(y) * highsPriority;
        lowHighsEffect[i] = std::clamp(lowHighsEffect[i], -b, b);
        highsEffect[i] += lowHighsEffect[i];
        const float out = y + highsEffect[i];
        block[i] = mixWork[i] + out;
        mixWork[i] = out;
    }
    const float a = onlyForLoudHighs ? highsExcess(spectrum) : 1.0f;
    fft_forward(order, mixWork, spectrum, fftWork);
    const float c =
        std::max(0.0f, 1.0f - 0.01f * peakDetectionSteepness * sampleRate / static_cast<float>(N));
    float e = 0.0f;
    binMagnitudes(spectrum, peakMagnitudes, H + 1);
    for (int k = 0; k <= H; ++k) {
        const float X = peakMagnitudes[k];
        const float m = (1.0f + (dirtyWeights[k] - 1.0f) * a) * distortionGain[k] * X + 0.00000001f;
        peakMagnitudes[k] = m;
        if (m >= e) {
            peakMap[k] = 1;
            e = m;
        } else {
            peakMap[k] = 0;
        }
        e *= c;
    }
    for (int k = H; k >= 0; --k) {
        if (peakMagnitudes[k] >= e) {
            e = peakMagnitudes[k];
        } else {
            peakMap[k] = 0;
        }
        e *= c;
    }
}

}  // namespace brevant
