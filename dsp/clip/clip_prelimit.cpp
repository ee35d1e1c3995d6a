// The spectral pre-limiter: clipped candidates of a block take over only the
// bins where the unclipped block rises above the candidate's own peak.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/clip/clip_math.h"
#include "dsp/clip/clip_part.h"
#include "dsp/dynamics/wide_lanes.h"
#include "engine/stage/block_routines.h"
#include "engine/stage/windows.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

// Bin k of T moved toward the reference by 1 - H.
inline void blendBin(float* T, const float* ref, int k, float H) {
    // H is the candidate's share: 1 keeps T as it is and 0 replaces it with the reference. Real
    // and imaginary parts sit side by side at 2k and 2k + 1 and take the same weight.
    T[2 * k] = H * T[2 * k] + (1.0f - H) * ref[2 * k];
    T[2 * k + 1] = H * T[2 * k + 1] + (1.0f - H) * ref[2 * k + 1];
}

#if defined(BREVANT_WIDE_LANES)
// The scalar blend of bins k on (k > 0), eight at a time while eight remain
// before `to`, with its operations in their order; returns the first bin left.
__attribute__((target("avx2"))) int blendWide(float* T, const float* ref, const float* refMag, int k, int to,
                                              float E, float o, float G, float A) {
    const __m256 e = _mm256_set1_ps(E), oo = _mm256_set1_ps(o), o1 = _mm256_set1_ps(1.0f + o);
    const __m256 g = _mm256_set1_ps(G), a = _mm256_set1_ps(A), tiny = _mm256_set1_ps(1e-8f);
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    for (; k + 8 <= to; k += 8) {
        // Adds the same 1e-8 as the scalar magnitude does but does not halve, which is why bin 0
        // must be handled before this loop.
        const __m256 mr = _mm256_add_ps(_mm256_loadu_ps(refMag + k), tiny);
        const __m256 over = _mm256_max_ps(_mm256_sub_ps(mr, g), zero);
        const __m256 H = _mm256_mul_ps(
            e, _mm256_max_ps(_mm256_sub_ps(_mm256_div_ps(_mm256_mul_ps(o1, over), a), oo), zero));
        // Each weight has to cover a real and imaginary pair. The unpacks work inside 128-bit
        // halves, giving weights 0, 1, 4, 5 and 2, 3, 6, 7; the permutes restore bin order, so h0
        // serves bins k to k + 3 and h1 the next four.
        const __m256 lo = _mm256_unpacklo_ps(H, H), hi = _mm256_unpackhi_ps(H, H);
        const __m256 h0 = _mm256_permute2f128_ps(lo, hi, 0x20), h1 = _mm256_permute2f128_ps(lo, hi, 0x31);
        float* t = T + 2 * k;
        const float* r = ref + 2 * k;
        _mm256_storeu_ps(t, _mm256_add_ps(_mm256_mul_ps(h0, _mm256_loadu_ps(t)),
                                          _mm256_mul_ps(_mm256_sub_ps(one, h0), _mm256_loadu_ps(r))));
        _mm256_storeu_ps(t + 8, _mm256_add_ps(_mm256_mul_ps(h1, _mm256_loadu_ps(t + 8)),
                                              _mm256_mul_ps(_mm256_sub_ps(one, h1), _mm256_loadu_ps(r + 8))));
    }
    return k;
}
#endif

}  // namespace
void Clip1Ch::preparePreLimitWindow(int L) {
    L = std::clamp(L, 2, 4096);
    make_normalized_window(preLimitWindow, L, L / 2, false);
    // The window is applied once before the transform and again after the inverse, so its square
    // root is stored and the two passes multiply back to the normalized window.
    for (int i = 0; i < L; ++i) preLimitWindow[i] = std::sqrt(preLimitWindow[i]);
}

void Clip1Ch::preLimitSegments(float* scratch, int k, int L, int N, int overlap, const float* full,
                               const float* low, const float* mid, const float* reference, float* output,
                               float level, const float* window, float* work) {
    float* first = preSpectra[0];
    float* second = preSpectra[1];
    float* refSpectrum = scratch + 2304;
    const int hop = L - overlap;
    // A 2048-sample segment has a spectrum of 2050 floats, which stays clear of the reference
    // spectrum kept at scratch + 2304. Without a positive hop the loop below would not end.
    if (L >= N || L > 2048 || hop <= 0) return;
    for (int p = 0; p <= N - L; p += hop) {
        // The block's outer ends have no neighbouring segment to overlap with. With N = 1024, L =
        // 256 and overlap 128 there are seven segments, at 0 to 768.
        const bool head = p > 0, tail = p < N - L;
        apply_edge_window(scratch, clipLevels + p, L, overlap, head, tail, window);
        float sum = 0.0f;
        for (int i = 0; i < L; ++i) sum += scratch[i];
        // The windowed clip levels are summed before scratch is reused for the full candidate. K
        // holds their mean, scaled; preLimitSpectrum multiplies it by L / 2 to bring it to the
        // size of a bin magnitude.
        const float K = preLimiterFloor * 32768.0f * (1.0f / static_cast<float>(L)) * level * sum;
        apply_edge_window(scratch, full + p, L, overlap, head, tail, window);
        apply_edge_window(first, low + p, L, overlap, head, tail, window);
        apply_edge_window(second, mid + p, L, overlap, head, tail, window);
        apply_edge_window(refSpectrum, reference + p, L, overlap, head, tail, window);
        fft_forward_inplace(k, scratch, work);
        fft_forward_inplace(k, first, work);
        fft_forward_inplace(k, second, work);
        fft_forward_inplace(k, refSpectrum, work);
        // The result replaces the reference spectrum, so that buffer is the one inverted and
        // overlap-added.
        preLimitSpectrum(scratch, first, second, refSpectrum, L, K);
        fft_inverse_inplace(k, refSpectrum, work);
        multiply_add_or_copy(refSpectrum, output + p, L, overlap, head, tail, window);
    }
}

void Clip1Ch::preLimitSpectrum(float* full, float* low, float* mid, float* ref, int L, float K) {
    const int h = std::min(L / 2, 2048);
    const float fs = sampleRate > 0.0f ? sampleRate : 48000.0f;
    const float perHz = static_cast<float>(L) / fs;
    // At 48 kHz and L = 1024 this gives b45 = 96 and b8 = 19. Below 128 samples b8 equals b45,
    // which leaves the mid range empty and lets low serve every bin under b45.
    const int b45 = static_cast<int>(std::min(4500.0f * perHz, static_cast<float>(h)));
    int b8 = static_cast<int>(std::min(800.0f * perHz + 2.0f, static_cast<float>(h)));
    if (h < 64) b8 = b45;
    b8 = std::min(b8, b45);

    const float o = preLimiterSmothering;
    // The lower bound keeps the division for E defined when preLimiterTonesOnly is 0; mu is then 0
    // too and E saturates at 1.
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
    // low and mid are both blended over b8 to b45 because the smaller of them is picked there
    // later. Each range gets its own excess and peak figures.
    const Range ranges[3] = {{0, b45, low}, {b8, b45, mid}, {0, h + 1, full}};
    for (const Range& r : ranges) {
        if (r.to <= r.from) continue;
        float* T = r.candidate;
        binMagnitudes(T + 2 * r.from, candidateMag + r.from, r.to - r.from);
        // Starting at 1 keeps A and W usable as divisors even when the reference never exceeds the
        // candidate.
        float A = 1.0f, W = 1.0f, P = 1.0f;
        for (int k = r.from; k < r.to; ++k) {
            const float mr = mag(refMag, k), mt = mag(candidateMag, k);
            A = std::max(A, mr - mt);
            W += std::max(0.0f, mr - mt);
            P = std::max(P, mt);
        }
        const float G = std::max(P, K * static_cast<float>(h));
        // A / W nears 1 when a single bin carries the excess and falls as it spreads. With
        // preLimiterTonesOnly 1 and preLimiterTonesThreshold 0.5, lambda and mu are 0.25: one bin
        // 100 over gives 100 / 101 and E = 1, four such bins give 100 / 401 and E = 0.
        const float E = std::clamp((A / W - mu) / lambda, 0.0f, 1.0f);
        int k = r.from;
        if (k == 0) {
            // P is at least the candidate's magnitude in each bin of the range, so the excess over
            // G cannot pass A and the weight stays at or below E. With o = 0.25 and E = 1, an
            // excess of A gives 1 and one of 0.2 A gives 0.
            blendBin(T, ref, 0, E * std::max(0.0f, (1.0f + o) * std::max(0.0f, mag(refMag, 0) - G) / A - o));
            k = 1;
        }
#if defined(BREVANT_WIDE_LANES)
        if (Clip1Ch::wideLoops()) k = blendWide(T, ref, refMag, k, r.to, E, o, G, A);
#endif
        for (; k < r.to; ++k)
            blendBin(T, ref, k, E * std::max(0.0f, (1.0f + o) * std::max(0.0f, mag(refMag, k) - G) / A - o));
    }

    const bool read = preclipPeaks.read() || preclipReductions.read();
    float* peak = preLimitStats.peak;
    float* reduction = preLimitStats.reduction;
    if (read)
        for (int k = 0; k <= h; ++k) peak[k] = std::max(peak[k], refMag[k]);
    for (int k = 0; k <= h; ++k) {
        // The candidates are fully blended by now, so ref can be overwritten. Its original
        // magnitudes live on in refMag for the reduction below.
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
    if (read) {
        binMagnitudes(ref, candidateMag, h + 1);
        for (int k = 0; k <= h; ++k) reduction[k] = std::max(reduction[k], refMag[k] - candidateMag[k]);
        // Remembers how far the statistics were written, so beginPreLimitBlock clears just that
        // much. blockBins grows even when nobody reads, and then zeros are published.
        statsBins = std::max(statsBins, h + 1);
    }
    preLimitStats.fresh = 1;
    blockBins = std::max(blockBins, h + 1);
    if (L >= 2) blockOrder = static_cast<int>(std::lround(std::log2(static_cast<float>(L))));
}

// Has to run before a block's first segment, because the segments merge into the statistics by
// maximum and would otherwise keep the previous block's peaks.
void Clip1Ch::beginPreLimitBlock() {
    // Beyond statsBins the statistics are 0 already.
    const size_t bins = static_cast<size_t>(std::clamp(statsBins, 0, kPreclipBins));
    std::fill_n(preLimitStats.peak, bins, 0.0f);
    std::fill_n(preLimitStats.reduction, bins, 0.0f);
    statsBins = 0;
    blockBins = 0;
    preLimitStats.fresh = 0;
}

void Clip1Ch::publishPreLimitStats() {
    preclipPeaks.publish(preLimitStats.peak, blockBins);
    preclipReductions.publish(preLimitStats.reduction, blockBins);
    // blockOrder is not reset between blocks, so a block without segments stores the last known
    // order again.
    if (blockOrder > 0) preclipOrder.store(blockOrder, std::memory_order_relaxed);
}

}  // namespace brevant
