// The spectral pre-limiter: clipped candidates of a block take over only the
// bins where the unclipped block rises above the candidate's own peak.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/clip/clip_math.h"
#include "dsp/clip/clip_part.h"
#include "engine/stage/block_routines.h"
#include "engine/stage/windows.h"
#include "platform/fft/fft.h"

namespace brevant {
void Clip1Ch::preparePreLimitWindow(int L) {
    L = std::clamp(L, 2, 4096);
    make_normalized_window(preLimitWindow, L, L / 2, false);
    for (int i = 0; i < L; ++i) preLimitWindow[i] = std::sqrt(preLimitWindow[i]);
}

void Clip1Ch::preLimitSegments(float* scratch, int k, int L, int N, int overlap, const float* full,
                               const float* low, const float* mid, const float* reference, float* output,
                               float level, const float* window, float* work) {
    float* first = preSpectra[0];
    float* second = preSpectra[1];
    float* refSpectrum = scratch + 2304;
    const int hop = L - overlap;
    if (L >= N || L > 2048 || hop <= 0) return;
    for (int p = 0; p <= N - L; p += hop) {
        const bool head = p > 0, tail = p < N - L;
        apply_edge_window(scratch, clipLevels + p, L, overlap, head, tail, window);
        float sum = 0.0f;
        for (int i = 0; i < L; ++i) sum += scratch[i];
        const float K = preLimiterFloor * 32768.0f * (1.0f / static_cast<float>(L)) * level * sum;
        apply_edge_window(scratch, full + p, L, overlap, head, tail, window);
        apply_edge_window(first, low + p, L, overlap, head, tail, window);
        apply_edge_window(second, mid + p, L, overlap, head, tail, window);
        apply_edge_window(refSpectrum, reference + p, L, overlap, head, tail, window);
        fft_forward_inplace(k, scratch, work);
        fft_forward_inplace(k, first, work);
        fft_forward_inplace(k, second, work);
        fft_forward_inplace(k, refSpectrum, work);
        preLimitSpectrum(scratch, first, second, refSpectrum, L, K);
        fft_inverse_inplace(k, refSpectrum, work);
        multiply_add_or_copy(refSpectrum, output + p, L, overlap, head, tail, window);
    }
}

void Clip1Ch::preLimitSpectrum(float* full, float* low, float* mid, float* ref, int L, float K) {
    const int h = std::min(L / 2, 2048);
    const float fs = sampleRate > 0.0f ? sampleRate : 48000.0f;
    const float perHz = static_cast<float>(L) / fs;
    const int b45 = static_cast<int>(std::min(4500.0f * perHz, static_cast<float>(h)));
    int b8 = static_cast<int>(std::min(800.0f * perHz + 2.0f, static_cast<float>(h)));
    if (h < 64) b8 = b45;
    b8 = std::min(b8, b45);

    const float o = preLimiterSmothering;
    const float lambda =
        std::max(1e-9f, preLimiterTonesOnly * 0.5f * std::max(0.01f, 1.0f - preLimiterTonesThreshold));
    const float mu = preLimiterTonesThreshold * preLimiterTonesOnly * 0.5f;
    // Magnitudes of a comparison, bin 0 halved.
    auto mag = [](const float* m, int k) { return k == 0 ? 0.5f * (m[0] + 1e-8f) : m[k] + 1e-8f; };
    float* refMag = preMagnitudes[0];
    float* candidateMag = preMagnitudes[1];
    binMagnitudes(ref, refMag, h + 1);

    struct Range {
        int from, to;
        float* candidate;
    };
    const Range ranges[3] = {{0, b45, low}, {b8, b45, mid}, {0, h + 1, full}};
    for (const Range& r : ranges) {
        if (r.to <= r.from) continue;
        float* T = r.candidate;
        binMagnitudes(T + 2 * r.from, candidateMag + r.from, r.to - r.from);
        float A = 1.0f, W = 1.0f, P = 1.0f;
        for (int k = r.from; k < r.to; ++k) {
            const float mr = mag(refMag, k), mt = mag(candidateMag, k);
            A = std::max(A, mr - mt);
            W += std::max(0.0f, mr - mt);
            P = std::max(P, mt);
        }
        const float G = std::max(P, K * static_cast<float>(h));
        const float E = std::clamp((A / W - mu) / lambda, 0.0f, 1.0f);
        for (int k = r.from; k < r.to; ++k) {
            const float H = E * std::max(0.0f, (1.0f + o) * std::max(0.0f, mag(refMag, k) - G) / A - o);
            T[2 * k] = H * T[2 * k] + (1.0f - H) * ref[2 * k];
            T[2 * k + 1] = H * T[2 * k + 1] + (1.0f - H) * ref[2 * k + 1];
        }
    }

    float* peak = preLimitStats.peak;
    float* reduction = preLimitStats.reduction;
    for (int k = 0; k <= h; ++k) {
        peak[k] = std::max(peak[k], refMag[k]);
        const float* chosen = full;
        if (k < b8) {
            chosen = low;
        } else if (k < b45) {
            const float m2 = mid[2 * k] * mid[2 * k] + mid[2 * k + 1] * mid[2 * k + 1];
            const float l2 = low[2 * k] * low[2 * k] + low[2 * k + 1] * low[2 * k + 1];
            chosen = m2 <= l2 ? mid : low;
        }
        ref[2 * k] = chosen[2 * k];
        ref[2 * k + 1] = chosen[2 * k + 1];
    }
    binMagnitudes(ref, candidateMag, h + 1);
    for (int k = 0; k <= h; ++k) reduction[k] = std::max(reduction[k], refMag[k] - candidateMag[k]);
    preLimitStats.fresh = 1;
}

void Clip1Ch::beginPreLimitBlock() {
    if (!preLimitClearRequest.exchange(false, std::memory_order_acq_rel)) return;
    std::memset(preLimitStats.peak, 0, sizeof preLimitStats.peak);
    std::memset(preLimitStats.reduction, 0, sizeof preLimitStats.reduction);
    preLimitStats.fresh = 0;
}

void Clip1Ch::publishPreLimitStats() {
    preLimitShown.store(preLimitStats);
}

}  // namespace brevant
