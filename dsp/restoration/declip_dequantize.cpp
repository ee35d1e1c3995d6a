/*
 * Recovers detail below the quantizer step by alternating two moves: shrink the spectrum, then
 * pull the samples back to values the quantizer could have rounded to the input. dequantize does
 * this on the whole block first, then on shorter overlapping frames, and merges those results into
 * y one frame size after another. The detilted and spectrum arrays of the detector serve as work
 * areas here, and output holds first the single frames and then the merged block.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/restoration/declip_channel.h"
#include "dsp/restoration/spectral_limiter.h"

namespace brevant {

namespace {

constexpr float kTiny = 1e-10f;

// Every bin of S scaled to max(0, r_k - b, |S_k| - g), its phase kept; r
// holds the input's magnitudes in the real slots.
void shrink(float* S, const float* r, int M, float b, float g) {
    for (int k = 0; k <= M / 2; ++k) {
        const float re = S[2 * k], im = S[2 * k + 1];
        const float s = std::sqrt(re * re + im * im) + kTiny;
        // A pass lowers a bin by at most g and not below r_k - b. With r = 100, b = 30 and |S| =
        // 90, a step of 5 gives 85, while a step of 25 stops at 70.
        const float target = std::max({0.0f, r[2 * k] - b, s - g});
        const float gain = target / s;
        S[2 * k] = re * gain;
        S[2 * k + 1] = im * gain;
    }
}

}  // namespace

void Declip1Ch::dequantize(float* frames, const float* x, float* y, int n, float* accumulator) {
    const int N = length;
    // Fewer than one input bit (below the range) made the step the whole
    // 16-bit scale, and the shrink took the programme to silence.
    const float c = std::exp2(std::isfinite(dqInputBits) ? std::clamp(dqInputBits, 1.0f, 30.0f) : 16.0f);
    dequantizeBlock(order, N, x, y, n, weight, windowSum, c);
    if (dqBlockSizes == 0) return;
    static constexpr int kAll[] = {1024, 512, 256};
    static constexpr int kIntermediate[] = {512};
    const int* sizes = dqBlockSizes == 1 ? kIntermediate : kAll;
    const int count = dqBlockSizes == 1 ? 1 : 3;
    float f = dqBlockSizes == 1 ? 2.5f : 4.0f;
    for (int i = 0; i < count; ++i) {
        const int g = sizes[i];
        const int slot = g == 256 ? 0 : g == 512 ? 1 : 2;
        dequantizeFrames(frames, 8 + slot, g, x, accumulator, n, stores.windows[slot], c);
        // A size that does not fit inside the block is left out before f doubles, so a block of
        // 1,024 samples starts with frames of 512 at f = 4.
        if (g >= N) continue;
        limitSpectrumShortTime(frames, N, y, accumulator, output, f, window256(), fftWork);
        std::memcpy(y, output, sizeof(float) * static_cast<size_t>(N));
        f *= 2.0f;
    }
}

void Declip1Ch::dequantizeBlock(int exponent, int M, const float* u, float* v, int n, const float* w, float W,
                                float c) {
    const float b = 16384.0f * dqMaxReduction * std::sqrt(std::max(W, 0.0f)) / c;
    const float g0 = dqFirstStep * b;
    // Half a quantizer step on the 16-bit scale: 8 input bits give c = 256 and q = 128, 16 bits
    // give 0.5.
    const float q = 32768.0f / c;
    float* R = detilted();
    float* S = spectrum();
    fftForward(u, R, exponent);
    std::memcpy(S, R, sizeof(float) * static_cast<size_t>(M + 2));
    for (int k = 0; k <= M / 2; ++k) {
        R[2 * k] = std::sqrt(R[2 * k] * R[2 * k] + R[2 * k + 1] * R[2 * k + 1]) + kTiny;
        R[2 * k + 1] = 0.0f;
    }
    shrink(S, R, M, b, g0);
    float g = g0;
    for (int i = 0;; ++i) {
        fftInverse(S, exponent);
        for (int j = 0; j < M; ++j) {
            const float d = w[j] * q;
            v[j] = std::max(u[j] - d, std::min(u[j] + d, S[j]));
        }
        // Leaving after the projection keeps the result within w[j] q of the input, even with n =
        // 0, which still shrinks once.
        if (i >= n) return;
        g *= dqStepReduction;
        fftForward(v, S, exponent);
        shrink(S, R, M, b, g);
    }
}

void Declip1Ch::dequantizeFrames(float* frames, int exponent, int g, const float* x, float* accumulator,
                                 int n, const float* window, float c) {
    const int N = length;
    if (N < g) return;
    const int h = g / 2;
    float* area = frames;
    for (int o = 0; o <= N - g; o += h) {
        const bool first = o == 0;
        const bool last = o == N - g;
        float sum = 0.0f;
        for (int i = 0; i < g; ++i) {
            const bool weigh = i < h ? !first : !last;
            // The outer halves of the first and last frames have no neighbour to overlap and stay
            // unwindowed. The frame weight takes the same factor as the samples, so the tolerance
            // scales with them.
            const float wi = weigh ? window[i] : 1.0f;
            frameWeight_[i] = weight[o + i] * wi;
            sum += frameWeight_[i];
            area[i] = x[o + i] * wi;
        }
        dequantizeBlock(exponent, g, area, output, n, frameWeight_, sum, c);
        for (int i = 0; i < h; ++i) {
            if (first)
                accumulator[o + i] = output[i];
            else
                accumulator[o + i] += output[i] * window[i];
        }
        // The second half is assigned and the next frame adds to it, so the accumulator needs no
        // clearing.
        for (int i = h; i < g; ++i) accumulator[o + i] = last ? output[i] : output[i] * window[i];
    }
}

}  // namespace brevant
