#include "dsp/mpx/calibrate.h"

#include <algorithm>
#include <cmath>

#include "engine/stage/block_geometry.h"
#include "platform/fft/fft.h"

namespace brevant {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kPointHz[Calibrate::kPoints] = {0,     20,    40,    80,    160,   320,   640,
                                                1280,  2560,  5120,  10240, 19000, 23000, 28000,
                                                33000, 38000, 43000, 48000, 53000, 57000};

// Fixed frequencies of waveform types 3-8.
double fixedFrequency(int type) {
    switch (type) {
        case 3:
            return 400.0;
        case 4:
            return 5023.11;
        case 5:
            return 6360.78;
        case 6:
            return 8665.62;
        case 7:
            return 13587.0;
        case 8:
            return 31189.4;
        default:
            return -1.0;
    }
}

}  // namespace

Calibrate::Calibrate(const StageContext& context, const CalibrationSettings* calibration)
    : settings(calibration), work_(alloc_fft_work_buffer()) {
    attachBlock(context);
    stageWord = 0;
    testPhase = 0.0f;
    setBlockBits(13);
    positiveLevel = negativeLevel = thirdGain = 1.0f;
    clear();
}

Calibrate::~Calibrate() {
    free_fft_work_buffer(work_);
}

void Calibrate::clear() {
    mix = 0.0f;
    tonePhase = 0.0;
}

float Calibrate::pointFrequency(int index) {
    if (index < 0 || index >= kPoints) return 192000.0f;
    return kPointHz[index];
}

float Calibrate::toneSample(float f) {
    const int mode = settings ? settings->channelMode : 0;
    if (mode != 1 && f >= 23000.0f && f <= 53000.0f) f = std::fabs(38000.0f - f);
    const double r = sampleRate;
    if (f < r / 2.0) {
        tonePhase += 2.0 * kPi * f / r;
        if (tonePhase > 2.0 * kPi) tonePhase -= 2.0 * kPi;
    } else {
        tonePhase = 0.707;
    }
    return static_cast<float>(std::sin(tonePhase) * 32767.0);
}

void Calibrate::generateTone(const BlockDesc& target, float* planes, int stride, int channels,
                             float rateRatio) {
    if (!settings || settings->channelMode == 0) return;
    sampleRate = target.rate;
    const int mode = settings->channelMode;
    const int n = target.length;
    const int o = target.overlap;
    const float* w = target.windows ? target.windows->analysisWindow() : nullptr;
    const float d = (1.0f - mix) * rateRatio;
    const float f = pointFrequency(settings->pointIndex);
    // The next block starts at its overlap, or after this one without any.
    const int next = o > 0 ? std::max(n - o, 0) : n;
    double kept = tonePhase;
    for (int i = 0; i < n; ++i) {
        if (i == next) kept = tonePhase;
        if (mode == -1) {
            if (channels > 1) planes[stride + i] = 0.0f;
            continue;
        }
        const float c = (w ? w[i] : 1.0f) * d * toneSample(f);
        planes[i] = c;
        for (int j = 1; j < channels; ++j) {
            float& y = planes[static_cast<size_t>(stride) * j + i];
            if (mode == 1)
                y = c;
            else if (mode == 3)
                y = -c;
            else if (mode == 2 || mode == 4 || mode == 5)
                y = 0.0f;
        }
    }
    if (next < n) tonePhase = kept;
}

float Calibrate::waveValue(int type, double k, double m, int harmonics) const {
    const double l = 2.0 * kPi * k;
    const bool sine = type == 0 || (type >= 3 && type <= 8) || ((type == 1 || type == 2) && m >= 0.025) ||
                      type < 0 || type > 10;
    if (sine) return static_cast<float>(std::sin(l) * 32767.0);
    if (type == 1 && m < 0.002) {
        if (k < 0.025) return static_cast<float>(std::sin(20.0 * kPi * k) * 32767.0);
        if (k > 0.475 && k < 0.525) return static_cast<float>(std::sin(20.0 * kPi * (0.5 - k)) * 32767.0);
        if (k > 0.975) return static_cast<float>(std::sin(20.0 * kPi * (k - 1.0)) * 32767.0);
        return k < 0.5 ? 32767.0f : -32768.0f;
    }
    if (type == 1 || type == 2) {
        const double s = std::sin(l);
        double x = s;
        if (m < 5.6689343e-5) {
            x = s < 0.0 ? -1.0 : 1.0;
        } else {
            const int h = harmonics;
            const double t = std::max(0.025, std::min(1.0, 2.0 * (1.0 - 0.1 * std::log2(std::max(1, h)))));
            if (s < -t) {
                x = -1.0;
            } else if (s > t) {
                x = 1.0;
            } else if (h > 3) {
                for (int q = 1; q <= (h - 2) / 2; ++q) {
                    const double g = h > 50 ? 1.0 - 2.0 * q / h : (1.0 - 2.0 * q / h) * (1.0 - 2.0 * q / h);
                    x += std::sin((2 * q + 1) * l) / (2 * q + 1) * g;
                }
            }
        }
        return static_cast<float>(std::min(1.0, std::max(-1.0, x * 4.0 / kPi)) * 32767.0);
    }
    // Sawtooth with a pause (9) or with a flat bottom (10).
    const double p = positiveLevel, q = negativeLevel;
    const double a = type == 9 ? p + q : 2.0 * std::max(p, q);
    const double h = type == 9 ? (a > 0.0 ? p / a : 0.0) : 0.5;
    double u = std::max(0.0, (k - 0.1) * 1.1111112);
    if (u > h) u -= 1.0;
    double g;
    if (u > h - 0.03333333) {
        const double d = (h - u) * 30.000002, e = (1.0 - d) * (1.0 - d);
        g = (u * (1.0 - e) + h * std::cos(1.5707964 * e) * e) * a * 32767.0;
    } else if (u < h - 1.0 + 0.03333333) {
        const double d = (h - 0.9666667 - u) * 30.000002, e = d * d;
        g = (u * (1.0 - e) + (h - 1.0) * std::cos(1.5707964 * e) * e) * a * 32767.0;
    } else {
        g = u * a * 32767.0;
    }
    return static_cast<float>(std::max(-q * 32767.0, std::min(p * 32767.0, g * 1.0280299)));
}

void Calibrate::testWaveform(const BlockDesc& target, float* planes, int stride, int channels, int length,
                             int overlap, float level) {
    if (!testSwitch()) return;
    const int type = settings->waveform;
    const double r = target.rate;
    const double fixed = fixedFrequency(type);
    const double f = fixed > 0.0 ? fixed : settings->testToneHz;
    const double m = f / r;
    const int harmonics =
        std::min(static_cast<int>(r / std::max(0.01, static_cast<double>(settings->testToneHz))) / 2, 5000);
    const float* w = target.windows ? target.windows->analysisWindow() : nullptr;
    const float gain = level * (testFlag ? thirdGain * 0.5f : 1.0f);
    const int next = overlap > 0 ? std::max(length - overlap, 0) : length;
    float kept = testPhase;
    for (int i = 0; i < length; ++i) {
        if (i == next) kept = testPhase;
        testPhase = static_cast<float>(testPhase + m);
        if (testPhase > 1.0f) testPhase -= 1.0f;
        const float v = waveValue(type, testPhase, m, harmonics) * (w ? w[i] : 1.0f) * gain;
        for (int j = 0; j < channels; ++j) planes[static_cast<size_t>(stride) * j + i] = v;
    }
    if (next < length) testPhase = kept;
}

void Calibrate::applyResponse(int exponent, float rate, const float* signal, float* out) {
    if (exponent != order) setBlockBits(exponent);
    sampleRate = rate;
    const int n = 1 << exponent;
    const int half = n / 2;
    fft_forward(exponent, signal, out, work_);
    float g[kPoints + 1], p[kPoints + 1];
    for (int k = 1; k <= 19; ++k) {
        g[k] = settings ? settings->volume[static_cast<size_t>(k)] : 1.0f;
        p[k] = settings ? settings->phase[static_cast<size_t>(k)] : 0.0f;
    }
    g[0] = g[1], p[0] = p[1];
    g[20] = g[19], p[20] = p[19];
    const int mode = settings ? settings->channelMode : 0;
    const int special = settings ? settings->pointIndex : 0;
    if (mode == 3) {
        p[11] += 0.25f;
        for (int k = 14; k <= 17; ++k) p[k] = 0.0f;
    }
    if (mode == 4 || (mode == -1 && special == -2)) {
        for (int k = 12; k <= 14; ++k) g[k] *= 2.0f;
        for (int k = 16; k <= 18; ++k) g[k] = 0.0f;
    }
    if (mode == 5 || (mode == -1 && special == -3)) {
        for (int k = 12; k <= 14; ++k) g[k] = 0.0f;
        for (int k = 16; k <= 18; ++k) g[k] *= 2.0f;
    }
    const double perHz = static_cast<double>(n) / rate;
    for (int k = 0; k < kPoints; ++k) {
        const int from = static_cast<int>(std::min<double>(half, kPointHz[k] * perHz));
        const float nextHz = k + 1 < kPoints ? kPointHz[k + 1] : 192000.0f;
        const int to = static_cast<int>(std::min<double>(half, nextHz * perHz));
        const int bins = to - from;
        for (int j = from; j < to; ++j) {
            const double t = static_cast<double>(j - from) / bins;
            const double gain = g[k] * (1.0 - t) + g[k + 1] * t;
            const double phi = kPi * (p[k] * (1.0 - t) + p[k + 1] * t);
            const double re = out[2 * j], im = out[2 * j + 1];
            const double c = std::cos(phi), s = std::sin(phi);
            out[2 * j] = static_cast<float>(gain * re * c + gain * im * s);
            out[2 * j + 1] = static_cast<float>(gain * im * c - gain * re * s);
        }
    }
    out[2 * half] = out[2 * half + 1] = 0.0f;
    fft_inverse_inplace(exponent, out, work_);
}

}  // namespace brevant
