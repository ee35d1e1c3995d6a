#include "engine/stage/block_routines.h"

#include <algorithm>
#include <cmath>

#include "engine/stage/stage_context.h"
#include "platform/env/simd_clones.h"

namespace brevant {

void interleaveBlock(const float* planar, float* destination, int channels, int frames) {
    if (channels == 1) {
        for (int i = 0; i < frames; ++i) destination[2 * i] = destination[2 * i + 1] = planar[i];
        return;
    }
    const float* left = planar;
    const float* right = planar + kPlaneStride;
    for (int i = 0; i < frames; ++i) {
        destination[2 * i] = left[i];
        destination[2 * i + 1] = right[i];
    }
}

void deinterleaveBlock(const float* source, float* planar, int channels, int frames) {
    if (channels == 1) {
        for (int i = 0; i < frames; ++i) planar[i] = 0.5f * (source[2 * i] + source[2 * i + 1]);
        return;
    }
    float* left = planar;
    float* right = planar + kPlaneStride;
    for (int i = 0; i < frames; ++i) {
        left[i] = source[2 * i];
        right[i] = source[2 * i + 1];
    }
}

BREVANT_CLONES void apply_edge_window(float* destination, const float* source, int count, int n,
                                      bool windowFirst, bool windowLast, const float* window) {
    n = std::clamp(n, 0, count / 2);
    for (int i = 0; i < n; ++i) destination[i] = windowFirst ? source[i] * window[i] : source[i];
    for (int i = n; i < count - n; ++i) destination[i] = source[i];
    for (int i = count - n; i < count; ++i) destination[i] = windowLast ? source[i] * window[i] : source[i];
}

BREVANT_CLONES void multiply_add_or_copy(const float* source, float* destination, int count, int n,
                                         bool addFirst, bool windowLast, const float* window) {
    n = std::clamp(n, 0, count / 2);
    for (int i = 0; i < n; ++i) {
        if (addFirst)
            destination[i] += source[i] * window[i];
        else
            destination[i] = source[i];
    }
    for (int i = n; i < count - n; ++i) destination[i] = source[i];
    for (int i = count - n; i < count; ++i) destination[i] = windowLast ? source[i] * window[i] : source[i];
}

float build_band_curve(const BandCurveView& curve, float sampleRate, int length, float* out, bool floorMode) {
    const int K = std::max(1, length / 2);
    const int m = curve.count;
    const float e = sampleRate * 0.5f / static_cast<float>(K);
    const float pi = 3.1415927f;
    for (int i = 0; i < K; ++i) {
        const float o = static_cast<float>(i) * e;
        const float l = static_cast<float>(std::max(i - 1, 0)) * e;
        const float h = static_cast<float>(i + 1) * e;
        const float s = std::max(o - l, h - o);
        const float stepF = 0.09999f * s;
        float sumU = 0.0f, sumUV = 0.0f, g = 0.0f;
        if (m >= 2 && stepF > 0.0f) {
            for (float f = l; f < h; f += stepF) {
                const float B = std::clamp(f, 10.0f, 24000.0f);
                float p = (std::log(B) - 2.3025851f) * static_cast<float>(m) * 0.12848146f;
                p = std::clamp(p, 0.0f, static_cast<float>(m) - 1.01f);
                const int ip = static_cast<int>(p);
                const float frac = p - static_cast<float>(ip);
                const float v = curve.values[ip] + (curve.values[ip + 1] - curve.values[ip]) * frac;
                const float u = 0.5f + 0.5f * std::cos((B - o) * pi / s);
                sumU += u;
                sumUV += u * v;
                if (o >= f) g = v;
            }
        }
        const float a = sumU != 0.0f ? sumUV / sumU : (m > 0 ? curve.values[0] : 0.0f);
        out[i] = curve.combineMode == -1 ? std::min(g, a) : curve.combineMode == 1 ? std::max(g, a) : a;
    }
    if (floorMode) {
        for (int i = 0; i < K; ++i) out[i] = std::max(out[i], curve.floor);
    } else {
        const float d = 2.0f * (1.0f + (4096.0f / static_cast<float>(length) - 1.0f) * 0.125f);
        for (int i = K - 2; i >= 0; --i) out[i] = std::clamp(out[i], out[i + 1] - d, out[i + 1] + d);
        for (int i = 1; i < K; ++i) out[i] = std::clamp(out[i], out[i - 1] - d, out[i - 1] + d);
    }
    out[K] = out[K - 1];
    return out[K];
}

}  // namespace brevant
