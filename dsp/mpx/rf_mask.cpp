// The RF mask tables and the mask measurement of the composite clipper.
#include <algorithm>
#include <cmath>

#include "dsp/mpx/rf.h"
#include "engine/stage/bounded_int.h"
#include "platform/fft/fft.h"

namespace brevant {

namespace {

// Attenuation in dB that the ITU-R SM.1268 mask asks for at d kHz from the
// carrier; -100 where it asks for less than 15 dB (no constraint).
double maskAttenuation(double d) {
    double m;
    if (d <= 74.0)
        m = 0.0;
    else if (d <= 107.5)
        m = (d - 74.0) * 0.4477612;
    else if (d <= 124.0)
        m = (d - 107.5) * 0.9090909 + 15.0;
    else if (d <= 152.5)
        m = (d - 124.0) * 0.3508772 + 30.0;
    else
        m = -100.0;
    return m < 15.0 ? -100.0 : m;
}

constexpr float kWeightFloor = 1e-7f;

}  // namespace

void Rf::prepareTables(float width, int k) {
    const int w = 128 * std::clamp(k, 1, 2);
    if (w == tableWindow && sampleRate == tableRate && width == tableWidth && length == tableLength) return;
    tableWindow = w;
    tableRate = sampleRate;
    tableWidth = width;
    tableLength = length;

    const float c = static_cast<float>(w - 1) / 2.0f;
    float sum = 0.0f;
    for (int i = 0; i < w; ++i) {
        const float t = (static_cast<float>(i) - c) / (width * c);
        window[i] = std::exp(-0.5f * t * t);
        sum += window[i];
    }
    windowSum = sum;

    const int bins = w / 2;
    const double r = sampleRate;
    const double carrierPower = 0.25 * static_cast<double>(sum) * sum;
    for (int b = 0; b < bins; ++b) {
        const double d = std::abs(b * 4.0 * r / w - r) / 1000.0;
        const double m = maskAttenuation(d);
        maskWeight[b] = static_cast<float>(1.0 / (carrierPower * std::pow(10.0, (-1.0 - m) / 10.0)));
    }

    // Edges where the weight crosses the floor: rise, fall, rise, fall;
    // starts rounded down and ends up to multiples of 8.
    int edges[4] = {bins, bins, bins, bins};
    int found = 0;
    bool above = false;
    for (int b = 0; b < bins && found < 4; ++b) {
        const bool now = maskWeight[b] > kWeightFloor;
        if (now != above) {
            edges[found++] = b;
            above = now;
        }
    }
    for (int e = 0; e < 4; ++e) {
        const int v = (e % 2 == 0) ? edges[e] / 8 * 8 : (edges[e] + 7) / 8 * 8;
        maskRanges[e] = std::min(v, bins);
    }
}

void Rf::measureMaskExcess(int part, const float* x, const float* level, float* maskExcess, bool oddStep,
                           bool lastMeasure, float areaFraction) {
    if (part != 2) quadrupleRate = 4.0f * sampleRate;
    const float w = 75000.0f / (4.0f * sampleRate);
    if (part != 2) prepareTables(2.03125e-6f * sampleRate, 1);
    const int L = length;
    const int total = 16 * L;
    const int half = 8 * L;
    const int m = 512 * static_cast<int>((1.0f - areaFraction) * 0.5f * static_cast<float>(total) / 512.0f);
    const int e = part == 2 ? half : m;
    const int t = part == 1 ? half : total - m;
    const int kind = part == 2 ? 1 : 0;
    float* out = fm[kind];
    float* ex = excess[kind];
    float* work = part == 2 ? secondWork : fftWork;
    if (t <= e) return;
    cacheIndices[kind] = L;
    cacheLevels[kind] = level[0];

    // The settings' levels are unbounded: a NaN step counts as a sample of
    // 0, a huge one as whole turns (2^24 is 4,096 of them), not as an
    // undefined conversion.
    auto step = [&](int p, int n) {
        const int inc = bounded_int(1024.0f - x[n] * w * level[n / 16], -(1 << 24), 1 << 24, 1024);
        return (p + inc) & (kSineLength - 1);
    };
    int p = 0;
    // The second half starts as if the block's end came before it; its
    // windows across the block end read that run-in.
    if (part == 2 && m > 0)
        for (int n = total - 128; n < total; ++n) {
            out[n] = sineTable[p];
            p = step(p, n);
        }
    for (int n = e; n < t; ++n) {
        out[n] = sineTable[p];
        p = step(p, n);
    }
    // The first half runs on into the block's start, which its windows
    // across the half end read as the continuation.
    if (part == 1 && m > 0)
        for (int n = 0; n < 128; ++n) {
            out[n] = sineTable[p];
            p = step(p, n);
        }

    for (int i = e / 32; i < t / 32 + 4; ++i) ex[i] = kExcessFloor;

    const int lo1 = maskRanges[0], hi1 = maskRanges[1], lo2 = maskRanges[2], hi2 = maskRanges[3];
    float* seg = segment[kind];
    auto measure = [&](auto sampleAt) {
        for (int j = 0; j < 128; ++j) seg[j] = sampleAt(j) * window[j];
        fft_forward_inplace(7, seg, work);
        float g = 0.0f;
        for (int b = lo1; b < hi1; ++b)
            g = std::max(g, (seg[2 * b] * seg[2 * b] + seg[2 * b + 1] * seg[2 * b + 1]) * maskWeight[b]);
        for (int b = lo2; b < hi2; ++b)
            g = std::max(g, (seg[2 * b] * seg[2 * b] + seg[2 * b + 1] * seg[2 * b + 1]) * maskWeight[b]);
        return g;
    };
    const int o = (oddStep && !lastMeasure) ? 32 : 0;
    const int hop = lastMeasure ? 32 : 64;
    for (int s0 = e + o; s0 + 128 <= t; s0 += hop) {
        const float g = measure([&](int j) { return out[s0 + j]; });
        if (g > 1.0f) {
            const float v = std::sqrt(g);
            for (int q = 0; q < 4; ++q) ex[s0 / 32 + q] = std::max(ex[s0 / 32 + q], v);
        }
    }
    if (part != 3) {
        const int v = t == half ? half : total;
        for (int y = 0; y < 4; ++y) {
            const int s0 = v - 128 + 32 * y;
            const float g = measure([&](int j) {
                const int n = s0 + j;
                return out[n < v ? n : n - half];
            });
            if (g > 1.0f) {
                const float sg = std::sqrt(g);
                for (int q = 0; q < 4; ++q) {
                    int i = s0 / 32 + q;
                    if (i >= v / 32) i -= half / 32;
                    ex[i] = std::max(ex[i], sg);
                }
            }
        }
    }
    std::copy(ex + e / 32, ex + t / 32, maskExcess + e / 32);
}

}  // namespace brevant
