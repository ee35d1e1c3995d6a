#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/restoration/declip_channel.h"
#include "dsp/restoration/declip_kernels.h"
#include "dsp/restoration/spectral_limiter.h"
#include "engine/stage/sse_lanes.h"

namespace brevant {

namespace {

constexpr float kPi = 3.14159265358979f;

// x - estimate keeps x's sign and is not x itself: the estimate stays on
// the inner side of the sample.
bool staysInside(float x, float estimate) {
    const float d = x - estimate;
    return std::signbit(d) == std::signbit(x) && d != x;
}

// Rotation steps of the raised-cosine blends: for a blend of n steps,
// cos and sin of pi / n, and the first blend weight 0.5 - 0.5 cos(pi / n).
// For the blends up to kWeightedSteps steps, their weights
// 0.5 - 0.5 cos(pi p) at p = 0, 1 / n, .. 1 as the rotation gives them
// (weights[weightStart[n] + p n]).
struct BlendSteps {
    static constexpr int kSize = Declip1Ch::kMaxSamples + 2;
    static constexpr int kWeightedSteps = 256;
    double cosStep[kSize];
    double sinStep[kSize];
    float firstWeight[kSize];
    int weightStart[kWeightedSteps + 1];
    float weights[(kWeightedSteps + 1) * (kWeightedSteps + 2) / 2];
    BlendSteps() {
        for (int n = 1; n < kSize; ++n) {
            cosStep[n] = std::cos(static_cast<double>(kPi) / n);
            sinStep[n] = std::sin(static_cast<double>(kPi) / n);
            firstWeight[n] = 0.5f - 0.5f * std::cos(kPi / static_cast<float>(n));
        }
        cosStep[0] = sinStep[0] = 0.0;
        firstWeight[0] = 0.0f;
        int at = 0;
        for (int n = 0; n <= kWeightedSteps; ++n) {
            weightStart[n] = at;
            double cp = 1.0, sp = 0.0;
            for (int k = 0; k <= n; ++k) {
                weights[at++] = 0.5f - 0.5f * static_cast<float>(cp);
                const double c2 = cp * cosStep[n] - sp * sinStep[n];
                sp = sp * cosStep[n] + cp * sinStep[n];
                cp = c2;
            }
        }
    }
};

const BlendSteps& blendSteps() {
    static const BlendSteps table;
    return table;
}

#if defined(__SSE2__)
// The largest of `start` and the four lanes (each lane a largest of numbers
// that started from `start`, so the order does not matter).
float largestLane(__m128 v, float start) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    for (const float l : lanes) start = std::max(start, l);
    return start;
}
#endif

// The weights of the blends longer than the table, built the first time a
// pass of the block needs them (each run blends over one of three step
// counts in every pass), as the rotation gives them; null when the area is
// full (the rotation then runs sample by sample).
class LongBlends {
public:
    LongBlends(float* area, int size) : area_(area), size_(size) {}
    const float* weights(int steps, double cd, double sd) {
        for (int m = 0; m < count_; ++m)
            if (memo_[m].steps == steps) return area_ + memo_[m].at;
        if (count_ == kMemo || used_ + steps + 1 > size_) return nullptr;
        float* w = area_ + used_;
        double cp = 1.0, sp = 0.0;
        for (int k = 0; k <= steps; ++k) {
            w[k] = 0.5f - 0.5f * static_cast<float>(cp);
            const double c2 = cp * cd - sp * sd;
            sp = sp * cd + cp * sd;
            cp = c2;
        }
        memo_[count_++] = {steps, used_};
        used_ += steps + 1;
        return w;
    }

private:
    static constexpr int kMemo = 64;
    struct Entry {
        int steps, at;
    };
    float* area_;
    int size_;
    int used_ = 0;
    int count_ = 0;
    Entry memo_[kMemo];
};

// Equal offsets from a 128-byte boundary: the transforms take the same plan.
bool sameAlignment(const void* a, const void* b) {
    return ((reinterpret_cast<uintptr_t>(a) ^ reinterpret_cast<uintptr_t>(b)) & 127) == 0;
}

}  // namespace

bool acceptRepair(const float* x, const float* y, const uint8_t* keep, int N, float T, float peakIncreaseMin,
                  float textureIncreaseMin) {
    if (peakIncreaseMin <= 0.0f) return true;
    int V = 0;
    float rel = 0.0f, texIn = 0.0f, texOut = 0.0f;
    for (int i = 1; i < N - 1; ++i) {
        if (keep[i] || y[i] == x[i]) continue;
        ++V;
        // Relative to at least 1: a sample at 0 (grown into a run) does not
        // make the mean infinite.
        rel += std::fabs((y[i] - x[i]) / std::max(std::fabs(x[i]), 1.0f));
        if (!keep[i - 1]) {
            texIn += std::fabs(x[i] - x[i - 1]);
            texOut += std::fabs(y[i] - y[i - 1]);
        }
    }
    const float f = static_cast<float>(V) / static_cast<float>(N);
    const float mean = rel / static_cast<float>(std::max(V, 1));
    const float ratio = (texOut + 1e-4f) / (texIn + 1e-4f);
    return (mean > std::min(0.1f * T + 0.115f, 0.25f * T * f) ||
            ratio > std::min(0.125f * T + 1.25f, 0.5f * T * f + 1.0f)) &&
           ratio > textureIncreaseMin;
}

void declipBlendTables() {
    (void)blendSteps();
}

void Declip1Ch::limitShortTime(const float* p, const float* q, float* out, float f, float* frames) {
    limitSpectrumShortTime(frames, length, p, q, out, f, window256(), fftWork);
}

bool Declip1Ch::reconstruct(const float* b, const float* x, float* y, int iterations, float* gainCap,
                            const float* z, float* A, float* B, int overlap1, int overlap2,
                            bool finishRejected) {
    const int N = length;
    const int n2 = N / 2;

    int L = 1;
    if (N > 64)
        for (int i = 32; i < N - 32; ++i) L += keep[i];
    if (dc.analogInput && N > 1) {
        uint8_t prev = keep[0];
        for (int i = 0; i < N; ++i) {
            const uint8_t here = keep[i];
            const uint8_t next = i + 1 < N ? keep[i + 1] : 1;
            keep[i] = static_cast<uint8_t>(prev & here & next);
            prev = here;
        }
    }
    const int edge = std::min(16, N);
    for (int i = 0; i < edge; ++i) keep[i] = keep[N - 1 - i] = 1;
    // The unreliable runs, in order, and their lengths.
    int runs = 0;
    for (int i = 0; i < N;) {
        if (keep[i]) {
            ++i;
            continue;
        }
        int e = i;
        while (e < N && !keep[e]) ++e;
        runLength[i] = static_cast<uint16_t>(e - i);
        runStart_[runs++] = static_cast<uint16_t>(i);
        i = e;
    }

    float* X = spectrum();
    fftForward(x, X, order);
    // The same samples at the same alignments transform to the same bits:
    // z's spectrum is X's, kept in B (unused until the limits).
    const bool zIsX = sameAlignment(x, z) && sameAlignment(X, B) &&
                      std::memcmp(x, z, sizeof(float) * static_cast<size_t>(N)) == 0;
    const size_t spectrumBytes = sizeof(float) * static_cast<size_t>(N + 2);
    if (zIsX) std::memcpy(B, X, spectrumBytes);
    float P = 1.0f;
    {
        int i = 0;
#if defined(__SSE2__)
        // The largest is a choice among numbers: lanes, then their largest.
        const __m128 sign = _mm_set1_ps(-0.0f);
        __m128 Pv = _mm_set1_ps(P);
        for (; i + 4 <= N; i += 4)
            Pv = vmax(Pv, _mm_mul_ps(_mm_andnot_ps(sign, _mm_loadu_ps(x + i)), _mm_loadu_ps(reciprocal + i)));
        P = largestLane(Pv, P);
#endif
        for (; i < N; ++i) P = std::max(P, std::fabs(x[i]) * reciprocal[i]);
    }

    // Bass share: a low-heavy block needs a stronger case for acceptance.
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    const int Ab = std::min(n2, static_cast<int>(std::min<float>(N, 100.0f * N / rate)));
    const int Bb = std::min(n2, static_cast<int>(std::min<float>(N, 5000.0f * N / rate)));
    auto energy = [&](int from, int to) {
        float e = 1.0f;
        for (int k = from; k <= to; ++k) e += X[2 * k] * X[2 * k] + X[2 * k + 1] * X[2 * k + 1];
        return e;
    };
    const float eLow = energy(0, Ab), eMid = energy(Ab, Bb), eHigh = Bb >= n2 ? 1.0f : energy(Bb, n2 - 1);
    const float bass = std::max(0.0f, eLow / (eLow + eMid + eHigh) - 0.4f) * 3.3333333f;
    const float T = std::min((1.0f + bass) * dc.peakIncreaseMin, bass + dc.peakIncreaseMin);

    float c = 1.0f;
    {
        int k = 1;
#if defined(__SSE2__)
        __m128 cv = _mm_set1_ps(c);
        for (; k + 4 <= n2; k += 4)
            cv = vmax(cv, binMagnitudes(_mm_loadu_ps(X + 2 * k), _mm_loadu_ps(X + 2 * k + 4)));
        c = largestLane(cv, c);
#endif
        for (; k < n2; ++k) c = std::max(c, std::sqrt(X[2 * k] * X[2 * k] + X[2 * k + 1] * X[2 * k + 1]));
    }

    const float limit = dc.maxRestoredPeak * P;
    float C = 1.0f;
    float G = 1.0f;
    float* s = X;
    const BlendSteps& blend = blendSteps();
    // Each pass rewrites every run sample and no other: the reliable ones
    // stay x from this copy.
    std::memcpy(y, x, sizeof(float) * static_cast<size_t>(N));
    // The output area is free until the limits (and unused by blocks of 256
    // samples or fewer, whose runs are all within the table).
    LongBlends longBlend(output, N > 256 ? kMaxSamples : 0);
    for (int j = 0; j <= iterations; ++j) {
        G = std::max({1.0f, 1.0f + C / P, static_cast<float>(N - 64) / static_cast<float>(L)});
        *gainCap = G;
        // No unreliable run: the pass would give y = x with C = 1, and the
        // spectrum it leaves is rewritten before its next use.
        if (runs == 0) break;
        const float d = dc.maxDistortion * std::pow(dc.stepReduction, static_cast<float>(j));
        const float t = c * d;
        const float norm = 1.0f - d;
        // Every bin shrinks by t (soft threshold), its phase kept.
        softThresholdBins(X, n2 + 1, t, norm, G);
        fftInverse(X, order);
        C = 1.0f;
#if defined(__SSE2__)
        // The vector loops' largest changes, over all runs of the pass; the
        // largest change is a choice among numbers, in any order.
        __m128 Cv = _mm_set1_ps(C);
#endif
        for (int r = 0; r < runs; ++r) {
            const int i = runStart_[r];
            const int n = runLength[i];
            const int e = i + n;
            float gv = x[i - 1] - s[i - 1];
            float gu = x[e] - s[e];
            const float w = blend.firstWeight[n + 1];
            int steps = n + 1;
            float startPhase = 1.0f;
            if (staysInside(x[i], gv * (1.0f - w) + s[i] + gu * w)) {
                gv = x[i] - s[i];
                steps = n;
                startPhase = 0.0f;
            }
            if (staysInside(x[e - 1], gu * (1.0f - w) + s[e - 1] + gv * w)) {
                gu = x[e - 1] - s[e - 1];
                --steps;
            }
            steps = std::max(steps, 1);
            const auto put = [&](int k, float h) {
                float v = (1.0f - h) * gv + h * gu + s[k];
                const float bound = std::fabs(weight[k] * limit);
                v = std::min(std::max(v, -bound), bound);
                if (dc.forceHigher) v = x[k] > 0.0f ? std::max(v, x[k]) : std::min(v, x[k]);
                y[k] = v;
                C = std::max(C, std::fabs(v - x[k]) * changeWeight[k]);
            };
            const int phase = startPhase > 0.0f ? 1 : 0;
            const float* weights = steps <= BlendSteps::kWeightedSteps
                                       ? blend.weights + blend.weightStart[steps]
                                       : longBlend.weights(steps, blend.cosStep[steps], blend.sinStep[steps]);
            if (weights != nullptr) {
                // The rotation's weights from the table: no chain of
                // rotations from sample to sample.
                const float* h = weights + phase - i;
                int k = i;
#if defined(__SSE2__)
                // Four samples a vector, each lane as put() does it.
                const __m128 one = _mm_set1_ps(1.0f), gvv = _mm_set1_ps(gv), guv = _mm_set1_ps(gu),
                             lim = _mm_set1_ps(limit), zero = _mm_setzero_ps();
                const __m128 sign = _mm_set1_ps(-0.0f);
                for (; k + 4 <= e; k += 4) {
                    const __m128 hk = _mm_loadu_ps(h + k), xk = _mm_loadu_ps(x + k);
                    __m128 v =
                        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, hk), gvv), _mm_mul_ps(hk, guv)),
                                   _mm_loadu_ps(s + k));
                    const __m128 bound = _mm_andnot_ps(sign, _mm_mul_ps(_mm_loadu_ps(weight + k), lim));
                    v = vmin(vmax(v, _mm_xor_ps(bound, sign)), bound);
                    if (dc.forceHigher) v = pick(_mm_cmpgt_ps(xk, zero), vmax(v, xk), vmin(v, xk));
                    _mm_storeu_ps(y + k, v);
                    Cv = vmax(Cv, _mm_mul_ps(_mm_andnot_ps(sign, _mm_sub_ps(v, xk)),
                                             _mm_loadu_ps(changeWeight + k)));
                }
#endif
                for (; k < e; ++k) put(k, h[k]);
                continue;
            }
            // cos(pi p) by rotation, p advancing by step; one rotation of
            // (1, 0) gives (cd, sd) exactly.
            const double cd = blend.cosStep[steps], sd = blend.sinStep[steps];
            double cp = phase > 0 ? cd : 1.0;
            double sp = phase > 0 ? sd : 0.0;
            for (int k = i; k < e; ++k) {
                put(k, 0.5f - 0.5f * static_cast<float>(cp));
                const double c2 = cp * cd - sp * sd;
                sp = sp * cd + cp * sd;
                cp = c2;
            }
        }
#if defined(__SSE2__)
        C = largestLane(Cv, C);
#endif
        if (j < iterations) fftForward(y, X, order);
    }

    const bool accepted = acceptRepair(x, y, keep, N, T, dc.peakIncreaseMin, dc.textureIncreaseMin);

    damage = 0;
    if (N > 256 && runs > 0) {
        int count = 0;
        for (int i = 0; i < N; ++i) {
            count += keep[i] ? 0 : 1;
            if (i >= 256) count -= keep[i - 256] ? 0 : 1;
            damage = std::max(damage, count);
        }
    }

    std::memcpy(A, y, sizeof(float) * static_cast<size_t>(N));
    if (runs == 0 && zIsX) {
        // y is x, whose spectrum X still holds; held to itself with G >= 1,
        // no bin changes.
        std::memcpy(y, X, spectrumBytes);
    } else {
        fftForward(y, order);
        if (!zIsX) fftForward(z, B, order);
        limit_to_envelope(y, B, N, G);
    }
    fftInverse(y, order);
    float* W = output;
    if (N > 256) limitShortTime(y, A, W, 1.0f, B);

    const int from = overlap1 / 2, to = N - overlap2 / 2 - 1;
    const float* result = N > 256 ? W : y;
    float inPeak = 0.0f, outPeak = 0.0f;
    {
        int i = std::max(0, from);
        const int last = std::min(to, N - 1);
#if defined(__SSE2__)
        __m128 iv = _mm_setzero_ps(), ov = iv;
        for (; i + 4 <= last + 1; i += 4) {
            iv = vmax(iv, _mm_loadu_ps(z + i));
            ov = vmax(ov, _mm_loadu_ps(result + i));
        }
        inPeak = largestLane(iv, inPeak);
        outPeak = largestLane(ov, outPeak);
#endif
        for (; i <= last; ++i) {
            inPeak = std::max(inPeak, z[i]);
            outPeak = std::max(outPeak, result[i]);
        }
    }
    inputPeak = inPeak;
    outputPeak = outPeak;
    if (N <= 256 || (!accepted && !finishRejected)) return accepted;

    const float q = std::max(1.0f, 256.0f / static_cast<float>(std::max(1, 256 - damage)));
    if (q < 6.0f)
        limitShortTime(W, b, y, q * (1.0f + outputPeak) / (1.0f + inputPeak), B);
    else
        std::memcpy(y, W, sizeof(float) * static_cast<size_t>(N));
    return accepted;
}

}  // namespace brevant
