/*
 * Runs up to eight channel planes through a cascade of one to four second-order high-pass
 * sections, block by overlapping block. Each pass sums the head with the stored tail of the
 * previous block, then filters head, middle and tail in that order, since the delay lines carry
 * from one region into the next. The state is copied before the tail is filtered and put back
 * afterwards, so the next block filters those samples again from the same point. Coefficients are
 * recomputed only when the grid point or the order changes, and the paired and single-channel
 * kernels must stay arithmetically identical.
 */
#include "dsp/path/output_filter_iir.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/path/path_common.h"

namespace brevant {

namespace {

constexpr double kDesignRate = 44100.0;   // the grid is laid out on the 44.1 kHz axis
constexpr double kRippleDb = 0.1;         // passband ripple
constexpr double kStateLimit = 4.0e14;    // a wound-back state beyond this restarts at 0
constexpr float kDenormalGuard = 1e-10f;  // added to every output sample

}  // namespace

OutputFilterIIR::OutputFilterIIR(const IirFilterSettings* s) : settings(s) {
    doubleLength = 0;
    tailHistory_.allocate(static_cast<size_t>(kChannels) * kPlaneStride);
    // The qualified call avoids virtual dispatch during construction. It must follow the
    // allocation, because reset() fills tailHistory_.
    OutputFilterIIR::reset();
}

// Coefficients and their cache keys are both left alone, so they still agree and the next design()
// can skip the work. Order 1 means zero sections until design() sets another.
void OutputFilterIIR::reset() {
    order = 1;
    std::memset(state, 0, sizeof(state));
    std::memset(saved_state, 0, sizeof(saved_state));
    std::fill(tailHistory_.data(), tailHistory_.data() + tailHistory_.size(), 0.0f);
}

int OutputFilterIIR::gridPoint(float cutoff, float fs) {
    float x = cutoff * 44100.0f / fs;
    // Clamping before the integer casts keeps an infinite ratio, as from a zero rate, out of them;
    // NaN ends at the lowest point, 5.
    x = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1000.0f);
    int c;
    if (x < 100.0f)
        c = std::max(5, 5 * static_cast<int>(0.2f * x + 0.5f));
    else if (x < 200.0f)
        c = 10 * static_cast<int>(0.1f * x + 0.5f);
    else if (x < 400.0f)
        c = 20 * static_cast<int>(0.05f * x + 0.5f);
    else
        c = 40 * static_cast<int>(0.5f + 0.025f * x);
    // The step widens with frequency. A 100 Hz cut-off at 48 kHz gives x = 91.875, 0.2 x + 0.5 =
    // 18.875, so c = 90; x = 700 gives 720, limited here to 600.
    return std::min(c, 600);
}

double OutputFilterIIR::designEdge(int c) {
    const int stepHz = c < 100 ? 5 : c < 200 ? 10 : c < 400 ? 20 : 40;
    // For c = 90 the step is 5 and the edge 90.9 + 1 = 91.9 Hz; for c = 100 it is 101 + 2 = 103
    // Hz.
    return 1.01 * c + stepHz / 5.0;
}

void OutputFilterIIR::design(float cutoff, int filterOrder) {
    order = filterOrder;
    if (filterOrder != 2 && filterOrder != 4 && filterOrder != 6 && filterOrder != 8) return;
    const int c = gridPoint(cutoff, sampleRate);
    // The rate needs no key of its own: it acts only through c, and the design below works at 44.1
    // kHz throughout.
    if (c == designedGrid_ && filterOrder == designedOrder_) return;
    designedGrid_ = c;
    designedOrder_ = filterOrder;

    // Analog low-pass prototype poles, low-pass to high-pass at the pre-warped
    // edge, bilinear transform; the highest-Q pair first.
    const int n = filterOrder;
    const double eps = std::sqrt(std::pow(10.0, kRippleDb / 10.0) - 1.0);
    const double mu = std::asinh(1.0 / eps) / n;
    const double fe = designEdge(c);
    // The bilinear transform compresses the frequency axis; the tangent offsets this so the edge
    // lands exactly on fe.
    const double we = 2.0 * kDesignRate * std::tan(std::numbers::pi * fe / kDesignRate);
    const double K = 2.0 * kDesignRate;
    double g = 1.0;
    for (int k = 1; k <= n / 2; ++k) {
        const double theta = (2 * k - 1) * std::numbers::pi / (2.0 * n);
        const std::complex<double> p(-std::sinh(mu) * std::sin(theta), std::cosh(mu) * std::cos(theta));
        // Dividing by the prototype pole turns low-pass into high-pass. The pole's conjugate is
        // covered by the real quadratic formed from 2 re and m2.
        const std::complex<double> q = we / p;
        const double m2 = std::norm(q), re = q.real();
        const double a0 = K * K - 2.0 * re * K + m2;
        const double a1 = 2.0 * (m2 - K * K) / a0;
        const double a2 = (K * K + 2.0 * re * K + m2) / a0;
        coefficients[2 * k - 1] = a2;
        coefficients[2 * k] = a1;
        g *= (1.0 - a1 + a2) / 4.0;  // each section's numerator is 4 at z = -1
    }
    coefficients[0] = g;  // gain exactly 1 at the Nyquist frequency
}

namespace {

// x[0 .. n) through S sections in place, their delay lines s (section k at
// 2k and 2k + 1, the older first) held in registers across the run.  GCC's
// straight-line vectoriser, packing neighbouring sections, gave results that
// differ from the one-section-at-a-time order (a few in 10^8): it stays off
// here.
#if defined(__GNUC__) && !defined(__clang__)
#define BREVANT_NO_SLP __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define BREVANT_NO_SLP
#endif
template <int S>
BREVANT_NO_SLP void runSections(const double* c, double* s, float* x, int n) {
    double w2[S > 0 ? S : 1], w1[S > 0 ? S : 1];
    for (int k = 0; k < S; ++k) w2[k] = s[2 * k], w1[k] = s[2 * k + 1];
    for (int i = 0; i < n; ++i) {
        float y = x[i];
        for (int k = 0; k < S; ++k) {
            const double in = k == 0 ? c[0] * y : y;
            // The delay lines hold w, not past outputs. The output is a second difference of w, so
            // with a low edge w can grow far larger than the samples, hence double precision.
            const double w = in - c[2 * k + 1] * w2[k] - c[2 * k + 2] * w1[k];
            // Rounding to float between sections is part of the result; the paired kernel rounds
            // at the same place to match it.
            y = static_cast<float>(w2[k] - 2.0 * w1[k] + w);
            w2[k] = w1[k];
            w1[k] = w;
        }
        x[i] = y;
    }
    for (int k = 0; k < S; ++k) s[2 * k] = w2[k], s[2 * k + 1] = w1[k];
}

// Two channels' runs in the lanes of one vector, each lane's arithmetic the
// one-channel kernel's.
template <int S>
BREVANT_NO_SLP void runSectionsPair(const double* c, double* sa, double* sb, float* xa, float* xb, int n) {
#if defined(__SSE2__)
    __m128d w2[S], w1[S], a2[S], a1[S];
    for (int k = 0; k < S; ++k) {
        // _mm_set_pd takes the high lane first, so channel a sits in lane 0 and channel b in lane
        // 1.
        w2[k] = _mm_set_pd(sb[2 * k], sa[2 * k]);
        w1[k] = _mm_set_pd(sb[2 * k + 1], sa[2 * k + 1]);
        a2[k] = _mm_set1_pd(c[2 * k + 1]);
        a1[k] = _mm_set1_pd(c[2 * k + 2]);
    }
    const __m128d g = _mm_set1_pd(c[0]), two = _mm_set1_pd(2.0);
    for (int i = 0; i < n; ++i) {
        __m128 y = _mm_setr_ps(xa[i], xb[i], 0.0f, 0.0f);
        for (int k = 0; k < S; ++k) {
            const __m128d u = _mm_cvtps_pd(y);
            const __m128d in = k == 0 ? _mm_mul_pd(g, u) : u;
            const __m128d w = _mm_sub_pd(_mm_sub_pd(in, _mm_mul_pd(a2[k], w2[k])), _mm_mul_pd(a1[k], w1[k]));
            y = _mm_cvtpd_ps(_mm_add_pd(_mm_sub_pd(w2[k], _mm_mul_pd(two, w1[k])), w));
            w2[k] = w1[k];
            w1[k] = w;
        }
        xa[i] = _mm_cvtss_f32(y);
        xb[i] = _mm_cvtss_f32(_mm_shuffle_ps(y, y, 1));
    }
    alignas(16) double lanes[2];
    for (int k = 0; k < S; ++k) {
        _mm_store_pd(lanes, w2[k]);
        sa[2 * k] = lanes[0], sb[2 * k] = lanes[1];
        _mm_store_pd(lanes, w1[k]);
        sa[2 * k + 1] = lanes[0], sb[2 * k + 1] = lanes[1];
    }
#else
    runSections<S>(c, sa, xa, n);
    runSections<S>(c, sb, xb, n);
#endif
}

// Samples from .. from + n of each channel plane through S sections, two
// channels at a time when `pairs`, the rest one at a time.
template <int S>
void runChannels(const double* c, double (*state)[OutputFilterIIR::kStateValues], float* block, int channels,
                 int from, int n, bool pairs) {
    int ch = 0;
    // With five channels, 0 and 1 then 2 and 3 run as pairs, and channel 4 falls to the loop
    // below.
    for (; pairs && ch + 2 <= channels; ch += 2)
        runSectionsPair<S>(c, state[ch], state[ch + 1], path::plane(block, ch) + from,
                           path::plane(block, ch + 1) + from, n);
    for (; ch < channels; ++ch) runSections<S>(c, state[ch], path::plane(block, ch) + from, n);
}

}  // namespace

void OutputFilterIIR::filterRun(float* block, int channels, int from, int n) {
    // The middle region is empty when the overlap is half the block.
    if (n <= 0) return;
    // Orders 0 and 1 both give zero sections and leave the samples unfiltered.
    switch (std::clamp(order, 0, kMaxOrder) / 2) {
        case 1:
            return runChannels<1>(coefficients, state, block, channels, from, n, !referencePath);
        case 2:
            return runChannels<2>(coefficients, state, block, channels, from, n, !referencePath);
        case 3:
            return runChannels<3>(coefficients, state, block, channels, from, n, !referencePath);
        case 4:
            return runChannels<4>(coefficients, state, block, channels, from, n, !referencePath);
        default:
            return;
    }
}

void OutputFilterIIR::process(const BlockDesc& desc, float* block, int channelCount, bool& toggle) {
    const int L = desc.length;
    if (!desc.windows || L <= 0 || L > kPlaneStride) return;
    const int V = std::clamp(desc.overlap, 0, L);
    sampleRate = desc.rate;
    // design() reads sampleRate, so the rate is stored first. Without settings the order is 0 and
    // nothing is filtered.
    design(cutoff_hz, settings ? settings->highpassOrder : 0);
    const float* W = desc.windows->ramp();
    const float* C = desc.windows->analysisOverRamp();
    const float* inverse = desc.windows->exactInverseRamp();
    const float* clamped = desc.windows->clampedRamp();
    const int count = std::clamp(channelCount, 0, kChannels);
    // The channels are independent: they run in pairs, region by region.
    toggle = !toggle;
    auto tailOf = [&](int ch) { return tailHistory_.data() + static_cast<size_t>(kPlaneStride) * ch; };
    for (int ch = 0; ch < count; ++ch) {
        float* x = path::plane(block, ch);
        const float* h = tailOf(ch);
        for (int i = 0; i < V; ++i) x[i] = x[i] * C[i] + h[L - V + i];
    }
    filterRun(block, count, 0, V);
    for (int ch = 0; ch < count; ++ch) {
        float* x = path::plane(block, ch);
        for (int i = 0; i < V; ++i) x[i] = x[i] * W[i] + kDenormalGuard;
    }
    // With L = 2048 and V = 512 the head is 0 to 511, the middle 512 to 1535 and the tail 1536 to
    // 2047.
    filterRun(block, count, V, L - 2 * V);
    const int tail = std::max(L - V, 0);
    for (int ch = 0; ch < count; ++ch) {
        float* x = path::plane(block, ch);
        float* h = tailOf(ch);
        for (int i = V; i < L - V; ++i) x[i] += kDenormalGuard;
        // This must stand between the middle and tail runs: the copy is the state just before the
        // first overlap sample, where the next block's head resumes.
        std::memcpy(saved_state[ch], state[ch], sizeof(state[ch]));
        for (int i = tail; i < L; ++i) {
            // Stored before the next line rescales x, so the next block receives the unfiltered
            // input.
            h[i] = x[i] * C[i];
            x[i] *= inverse[i];
        }
    }
    filterRun(block, count, tail, L - tail);
    for (int ch = 0; ch < count; ++ch) {
        float* x = path::plane(block, ch);
        for (int i = tail; i < L; ++i) x[i] = x[i] * clamped[i] + kDenormalGuard;
        for (int j = 0; j < kStateValues; ++j) {
            const double v = static_cast<float>(saved_state[ch][j]);
            // NaN fails both comparisons and infinity fails one, so either restarts that value at
            // 0 and cannot circulate into later blocks.
            state[ch][j] = (v > -kStateLimit && v < kStateLimit) ? v : 0.0;
        }
    }
}

}  // namespace brevant
