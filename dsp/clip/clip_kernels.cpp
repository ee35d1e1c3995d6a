// Sample-domain clips of a channel part at one, two and four times the rate.
#include <algorithm>
#include <cmath>

#include "dsp/clip/clip_part.h"

namespace brevant {

namespace {

inline float envelope(float s, float hi, float lo) {
    return std::max(lo, std::min(hi, s));
}

inline float reflect(float s, float vl, float al) {
    const float y = std::min(s, std::max(2.0f * vl - s, al));
    return std::max(y, std::min(-2.0f * vl - y, -al));
}

// The base samples a kernel covers: N rounded down to a multiple of 4.
inline int baseCount(int N) {
    return N & ~3;
}

template <int R>
void envelopeAt(float* __restrict x, const float* __restrict L, float v, float up, float down, int from,
                int to) {
    for (int i = from; i < to; ++i) {
        const float hi = v * up * L[i], lo = -v * down * L[i];
        for (int r = 0; r < R; ++r) x[R * i + r] = envelope(x[R * i + r], hi, lo);
    }
}

template <int R>
void reflectAt(float* __restrict x, const float* __restrict L, float v, float a, int from, int to) {
    for (int i = from; i < to; ++i) {
        const float vl = v * L[i], al = a * L[i];
        for (int r = 0; r < R; ++r) x[R * i + r] = reflect(x[R * i + r], vl, al);
    }
}

// The block, the residues and the levels never overlap: with that known the
// loops run four samples at a time.
template <int R>
void residueAt(float* __restrict x, float* __restrict residue, const float* __restrict L, float v, float up,
               float down, int b, float h, int from, int to) {
    if (b == 1) {
        for (int i = from; i < to; ++i) {
            const float hi = v * up * L[i], lo = -v * down * L[i];
            for (int r = 0; r < R; ++r) {
                const float s = x[R * i + r];
                const float y = envelope(s, hi, lo);
                x[R * i + r] = y;
                residue[R * i + r] = std::fabs(s - y);
            }
        }
        return;
    }
    const float cap = std::min(0.875f, 0.5f + h);
    for (int i = from; i < to; ++i) {
        const float hi = v * up * L[i], lo = -v * down * L[i];
        for (int r = 0; r < R; ++r) {
            const float s = x[R * i + r];
            const float y = envelope(s, hi, lo);
            const float e = s - y;
            const float q = std::min(std::fabs(e) / (residue[R * i + r] + 1.0f), cap);
            const float ay = std::fabs(y);
            const float t = std::clamp((1.0f / (1.0f - q) - 1.0f) * e, -ay, ay);
            x[R * i + r] = y - t;
            residue[R * i + r] = std::fabs(e + t);
        }
    }
}

}  // namespace

void Clip1Ch::clipToLevels(float* x, const float* L, float v, bool wholeBlock) {
    const int n = baseCount(length);
    if (!wholeBlock) {
        envelopeAt<1>(x, L, v, partScaleA, partScaleB, 0, n);
        return;
    }
    double sx = 0.0, sl = 0.0;
    for (int i = 0; i < n; ++i) {
        sx += x[i];
        sl += L[i];
    }
    const double upper = static_cast<double>(v) * sl * partScaleA;
    const double lower = static_cast<double>(v) * sl * partScaleB;
    double r = 1.0;
    bool scale = false;
    if (sx > upper) {
        r = upper / sx;
        scale = true;
    }
    if (sx < -lower) {
        r = lower / -sx;
        scale = true;
    }
    if (!scale) return;
    const float f = static_cast<float>(r);
    for (int i = 0; i < n; ++i) x[i] *= f;
}

void Clip1Ch::clipToLevels2x(float* x, const float* L, float v) {
    envelopeAt<2>(x, L, v, partScaleA, partScaleB, 0, baseCount(length));
}

void Clip1Ch::clipToLevels4x(float* x, const float* L, float v) {
    envelopeAt<4>(x, L, v, partScaleA, partScaleB, 0, baseCount(length));
}

void Clip1Ch::reflectClip(float* x, const float* L, float v, float a) {
    reflectAt<1>(x, L, v, a, 0, baseCount(length));
}

void Clip1Ch::reflectClip2x(float* x, const float* L, float v, float a) {
    reflectAt<2>(x, L, v, a, 0, baseCount(length));
}

void Clip1Ch::reflectClip4x(float* x, const float* L, float v, float a) {
    reflectAt<4>(x, L, v, a, 0, baseCount(length));
}

void Clip1Ch::clipPass(float* x, const float* L, float v, float a, int b, bool forceResidue, float h,
                       bool wholeBlock) {
    if (wholeBlock) {
        clipToLevels(x, L, v, true);
        return;
    }
    const int n = baseCount(length);
    if (!strictClip && !forceResidue && partScaleA == 1.0f && partScaleB == 1.0f) {
        reflectAt<1>(x, L, v, a, 0, n);
        return;
    }
    residueAt<1>(x, passResidue, L, v, partScaleA, partScaleB, b, h, 0, n);
}

void Clip1Ch::clipPass4x(int part, float* x, const float* L, float v, float a, int b, bool forceResidue,
                         float h) {
    const int n = baseCount(length);
    const int from = part == 2 ? n / 2 : 0;
    const int to = part == 1 ? n / 2 : n;
    if (!strictClip && !forceResidue && partScaleA == 1.0f && partScaleB == 1.0f) {
        reflectAt<4>(x, L, v, a, from, to);
        return;
    }
    residueAt<4>(x, passResidue, L, v, partScaleA, partScaleB, b, h, from, to);
}

}  // namespace brevant
