// RariDuDeriDuda's per-channel kernel: generation of the octave-up product,
// its shaping against the input and the final highpass.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

#include "dsp/restoration/rari_du_deri_duda.h"
#include "dsp/restoration/rari_du_deri_duda_column.h"
#include "engine/stage/block_routines.h"
#include "engine/stage/sse_lanes.h"
#include "platform/fft/fft.h"

namespace brevant {

namespace {

constexpr int kStep = 1024;  // the stage's step length, for the displayed frames

int truncate(double v) {
    if (!(v > -2.0e9 && v < 2.0e9)) return v > 0 ? 2000000000 : -2000000000;
    return static_cast<int>(v);
}

float magnitude(const float* s, int k) {
    return std::sqrt(s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1]);
}

// out[k] = magnitude(s, k) for k in [0, count).
void magnitudes(const float* s, int count, float* out) {
    int k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= count; k += 4)
        _mm_storeu_ps(out + k, binMagnitudes(_mm_loadu_ps(s + 2 * k), _mm_loadu_ps(s + 2 * k + 4)));
#endif
    for (; k < count; ++k) out[k] = magnitude(s, k);
}

// The factors a fade steps through, as its loop sums them: v[0] = start,
// v[t] = v[t - 1] + step.  Kept from band to band while step and start
// stay.
struct Ramp {
    float* v = nullptr;
    float step = 0.0f, start = 0.0f;
    int length = 0;
    const float* take(float s, float from, int count) {
        if (length == 0 || s != step || from != start) {
            step = s;
            start = from;
            v[0] = from;
            length = 1;
        }
        for (; length < count; ++length) v[length] = v[length - 1] + step;
        return v;
    }
};

// D[2 k + c] += S[2 k + c] * r[k - k0] for k in [k0, k1), c = 0, 1.
void addScaled(float* D, const float* S, const float* r, int k0, int k1) {
    int k = k0;
#if defined(__SSE2__)
    for (; k + 2 <= k1; k += 2) {
        const float r0 = r[k - k0], r1 = r[k - k0 + 1];
        float* d = D + 2 * k;
        _mm_storeu_ps(
            d, _mm_add_ps(_mm_loadu_ps(d), _mm_mul_ps(_mm_loadu_ps(S + 2 * k), _mm_set_ps(r1, r1, r0, r0))));
    }
#endif
    for (; k < k1; ++k) {
        D[2 * k] += S[2 * k] * r[k - k0];
        D[2 * k + 1] += S[2 * k + 1] * r[k - k0];
    }
}

// D += S over bins [i0, i3): fading in over [i0, i1), full over [i1, i2),
// fading out over [i2, i3).
void crossfadeAddSpectrum(float* D, const float* S, int i0, int i1, int i2, int i3, Ramp& in, Ramp& out) {
    if (i1 > i0)
        addScaled(D, S, in.take(1.0f / static_cast<float>(std::max(1, i1 - i0)), 0.0f, i1 - i0), i0, i1);
    for (int k = std::max(i0, i1); k < i2; ++k) {
        D[2 * k] += S[2 * k];
        D[2 * k + 1] += S[2 * k + 1];
    }
    const int from = std::max(i0, i2);
    if (i3 > from)
        addScaled(D, S, out.take(-(1.0f / static_cast<float>(std::max(1, i3 - i2))), 1.0f, i3 - from), from,
                  i3);
}

// v[i] = |v[i]| for i in [0, count).
#if defined(__x86_64__) && defined(__GNUC__)
#define BREVANT_RECTIFY_WIDE 1
__attribute__((target("avx2"))) void rectifyWide(float* v, int count) {
    for (int i = 0; i < count; ++i) v[i] = std::fabs(v[i]);
}
#endif
void rectifyValues(float* v, int count) {
#if defined(BREVANT_RECTIFY_WIDE)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) {
        rectifyWide(v, count);
        return;
    }
#endif
    for (int i = 0; i < count; ++i) v[i] = std::fabs(v[i]);
}

// Zero below b0, rising over [b0, b1), unchanged to b2, falling over
// [b2, b3), zero from b3 to the top bin.
void bandTrapezoid(float* X, int half, int b0, int b1, int b2, int b3) {
    for (int k = 0; k < std::min(b0, half + 1); ++k) X[2 * k] = X[2 * k + 1] = 0.0f;
    for (int k = b0; k < std::min(b1, half + 1); ++k) {
        const float r = static_cast<float>(k - b0) / static_cast<float>(std::max(1, b1 - b0));
        X[2 * k] *= r;
        X[2 * k + 1] *= r;
    }
    for (int k = b2; k < std::min(b3, half + 1); ++k) {
        const float r = 1.0f - static_cast<float>(k - b2) / static_cast<float>(std::max(1, b3 - b2));
        X[2 * k] *= r;
        X[2 * k + 1] *= r;
    }
    for (int k = std::max(0, b3); k <= half; ++k) X[2 * k] = X[2 * k + 1] = 0.0f;
}

// Each value keeps the peaks of its neighbouring rows, halved per row.
void holdFramePeaks(
    std::array<std::array<float, RariDuDeriDuda::kFrameBins>, RariDuDeriDuda::kMaxFrames>& rows, int k,
    int values) {
    if (k < 2) return;
    int v = 0;
#if defined(__SSE2__)
    // Four values at a time, each lane taking its rows in order.
    const __m128 half = _mm_set1_ps(0.5f);
    for (; v + 4 <= values; v += 4) {
        __m128 carry = _mm_setzero_ps();
        for (int i = 0; i + 1 < k; ++i) {
            float* r = rows[static_cast<size_t>(i)].data() + v;
            carry = vmax(vmax(_mm_mul_ps(half, carry), _mm_loadu_ps(r)),
                         _mm_loadu_ps(rows[static_cast<size_t>(i + 1)].data() + v));
            _mm_storeu_ps(r, carry);
        }
        carry = _mm_setzero_ps();
        for (int i = k - 1; i >= 1; --i) {
            float* r = rows[static_cast<size_t>(i)].data() + v;
            carry = vmax(vmax(_mm_mul_ps(half, carry), _mm_loadu_ps(r)),
                         _mm_loadu_ps(rows[static_cast<size_t>(i - 1)].data() + v));
            _mm_storeu_ps(r, carry);
        }
    }
#endif
    for (; v < values; ++v) {
        float carry = 0.0f;
        for (int i = 0; i + 1 < k; ++i) {
            carry = std::max({0.5f * carry, rows[static_cast<size_t>(i)][static_cast<size_t>(v)],
                              rows[static_cast<size_t>(i + 1)][static_cast<size_t>(v)]});
            rows[static_cast<size_t>(i)][static_cast<size_t>(v)] = carry;
        }
        carry = 0.0f;
        for (int i = k - 1; i >= 1; --i) {
            carry = std::max({0.5f * carry, rows[static_cast<size_t>(i)][static_cast<size_t>(v)],
                              rows[static_cast<size_t>(i - 1)][static_cast<size_t>(v)]});
            rows[static_cast<size_t>(i)][static_cast<size_t>(v)] = carry;
        }
    }
}

}  // namespace

// out[i s] = h_i = max(0.5 h_(i-1), p[i s]) for i in [0, count), h_(-1) = 0;
// p[i s] 0 or more, not a number never.  Halving keeps the order of its
// values, so h_i is the maximum of p[j s] halved i - j times over j <= i:
// four positions take the carry halved 1 .. 4 times and the halved peaks
// of their own values.  The carry is halved by one product while the
// results stay normal numbers (or the carry is 0), there the same as
// repeated halving.
void halvingPeaks(const float* p, float* out, int count, int s) {
    float c = 0.0f;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const float l0 = p[s * i];
        const float l1 = std::max(0.5f * l0, p[s * (i + 1)]);
        const float l2 = std::max(0.5f * l1, p[s * (i + 2)]);
        const float l3 = std::max(0.5f * l2, p[s * (i + 3)]);
        float c1, c2, c3, c4;
        if (c >= 0x1p-122f || c == 0.0f) {
            c1 = c * 0.5f;
            c2 = c * 0.25f;
            c3 = c * 0.125f;
            c4 = c * 0.0625f;
        } else {
            c1 = 0.5f * c;
            c2 = 0.5f * c1;
            c3 = 0.5f * c2;
            c4 = 0.5f * c3;
        }
        out[s * i] = std::max(c1, l0);
        out[s * (i + 1)] = std::max(c2, l1);
        out[s * (i + 2)] = std::max(c3, l2);
        c = std::max(c4, l3);
        out[s * (i + 3)] = c;
    }
    for (; i < count; ++i) {
        c = std::max(0.5f * c, p[s * i]);
        out[s * i] = c;
    }
}

void RariDuDeriDuda::processChannel(int c) {
    if (c < 0 || c >= kChannels || input_ == nullptr || output_ == nullptr) return;
    Column& col = columns_[static_cast<size_t>(c)];
    const RariDuDeriDudaSettings& s = *settings;
    const int N = length;
    const int H = N / 2;
    const float* x = input_ + static_cast<size_t>(kPlaneStride) * c;
    float* out = output_ + static_cast<size_t>(kPlaneStride) * c;
    float* G = col.G.data();
    float* W = col.W.data();
    float* work = col.fftWork.data();

    fft_forward(order, x, W, work);
    generate(col, x);  // G: the raw product's spectrum

    if (!nested_) {
        const bool single = s.singleBand;
        if (!single)
            for (int k = 0; k <= H; ++k) {
                G[2 * k] *= shapeGains_[2 * k];
                G[2 * k + 1] *= shapeGains_[2 * k + 1];
            }
        columnCutoff_[static_cast<size_t>(c)] = -1.0f;
        if (order <= 10) {
            shapeBins(col, c, W, G, H, -1.0f, nullptr);
        } else {
            fft_inverse_inplace(order, G, work);
            shapeLarge(col, c, x);
            fft_forward_inplace(order, G, work);
        }
        if (single) {
            const int b12 = binOf(12000.0f, N);
            bandTrapezoid(G, H, binOf(startFrequency_, N),
                          binOf(std::isfinite(s.slopeUpTo) ? s.slopeUpTo : 11025.0f, N), b12, b12);
        } else {
            const int low = binOf(lowerEdge, N);
            const int high = std::max(low, binOf(upperEdge, N));
            for (int k = 0; k < low; ++k) G[2 * k] = G[2 * k + 1] = 0.0f;
            const int r = high - low;
            for (int k = 0; k < r; ++k) {
                const float f = static_cast<float>(k) / static_cast<float>(r + 1);
                G[2 * (low + k)] *= f;
                G[2 * (low + k) + 1] *= f;
            }
        }
    }
    fft_inverse_inplace(order, G, work);
    if (differenceOnly_)
        std::memcpy(out, G, sizeof(float) * static_cast<size_t>(N));
    else
        for (int i = 0; i < N; ++i) out[i] = x[i] - G[i];
}

void RariDuDeriDuda::generate(Column& col, const float* x) {
    const RariDuDeriDudaSettings& s = *settings;
    const int N = length;
    const int H = N / 2;
    const bool x4 = s.oversample4x;
    const int areaOrder = x4 ? order + 2 : order;
    const int areaLength = 1 << areaOrder;
    float* G = col.G.data();
    float* area = col.area.data();
    float* work = col.fftWork.data();
    const float* W = col.W.data();
    std::fill(G, G + N + 2, 0.0f);
    (void)x;

    const auto rectify = [&] {
        fft_inverse_inplace(areaOrder, area, work);
        rectifyValues(area, areaLength);
        fft_forward_inplace(areaOrder, area, work);
    };

    if (s.singleBand) {
        // Direct mode: the band A/2 .. B, rectified as a whole.
        const float A = startFrequency_;
        const float B = std::isfinite(s.slopeUpTo) ? s.slopeUpTo : 11025.0f;
        std::fill(area, area + areaLength + 2, 0.0f);
        std::memcpy(area, W, sizeof(float) * static_cast<size_t>(N + 2));
        bandTrapezoid(area, H, binOf(0.5f * A, N), binOf(0.5f * B, N), binOf(A, N), binOf(B, N));
        rectify();
        std::memcpy(G, area, sizeof(float) * static_cast<size_t>(N + 2));
        G[2 * H + 1] = 0.0f;
        return;
    }

    const int w = bandBins;
    const int hop = std::max(1, truncate(w * static_cast<double>(shapeDistance_) + 0.9));
    // The shaping's gain areas hold the fades' factors until it runs.
    Ramp fadeIn, fadeOut;
    fadeIn.v = col.Y.data();
    fadeOut.v = col.X.data();
    for (int b = std::max(0, firstBin); b <= lastBin; b += hop) {
        std::fill(area, area + areaLength + 2, 0.0f);
        for (int j = 0; j < w && b + j <= H; ++j) {
            area[2 * (b + j)] = W[2 * (b + j)] * bandWindow_[j];
            area[2 * (b + j) + 1] = W[2 * (b + j) + 1] * bandWindow_[j];
        }
        const int e = std::max(0, 2 * b - 2 * w);
        const int f2 = std::min(2 * (b + 2 * w), H);
        const int i0 = std::max(0, e - 2 * w), i1 = std::min(e, H), i3 = std::min(f2 + 2 * w, H);
        // Only the band's bins enter and only the crossfade's leave.
        fft_inverse_band(areaOrder, area, area, b, b + w, work);
        rectifyValues(area, areaLength);
        fft_forward_bins(areaOrder, area, area, i0, std::max({i1, f2, i3}), work);
        crossfadeAddSpectrum(G, area, i0, i1, f2, i3, fadeIn, fadeOut);
    }
    G[2 * H + 1] = 0.0f;
}

// Frames of 1,024 over the block (G in the time domain, in and out).
void RariDuDeriDuda::shapeLarge(Column& col, int c, const float* x) {
    const int N = length;
    const bool fine = settings->fineWindow != 0;
    float* G = col.G.data();
    float* acc = col.acc.data();
    float* xf = col.xf.data();
    float* gf = col.gf.data();
    float* work = col.fftWork.data();
    const float* win = frameWindow_.data();
    const int hop = fine ? 256 : 512;
    const int frames = frameCount_;
    const int markLow = kStep / 2;
    const int markHigh = std::min(N - kStep / 2 - 512, N - 1280);
    int marked = 0;

    // Frame f of signal `v` into `dst`, windowed (edges of the block kept:
    // their halves are taken times 1).
    const auto frame = [&](const float* v, float* dst, int f) {
        const bool flatLow = f == 0, flatHigh = f + kFrame >= N;
        for (int k = 0; k < 512; ++k) dst[k] = v[f + k] * (flatLow ? 1.0f : win[k]);
        for (int k = 512; k < kFrame; ++k) dst[k] = v[f + k] * (flatHigh ? 1.0f : win[k]);
    };
    const auto addFrame = [&](const float* src, float* dst, int f) {
        const bool flatLow = f == 0, flatHigh = f + kFrame >= N;
        for (int k = 0; k < 512; ++k) dst[f + k] += src[k] * (flatLow ? 1.0f : win[k]);
        for (int k = 512; k < kFrame; ++k) dst[f + k] += src[k] * (flatHigh ? 1.0f : win[k]);
    };

    std::fill(acc, acc + N, 0.0f);
    for (int i = 0; i < frames; ++i) {
        const int f = hop * i;
        frame(x, xf, f);
        frame(G, gf, f);
        fft_forward_inplace(10, xf, work);
        fft_forward_inplace(10, gf, work);
        const bool mark = f >= markLow && f <= markHigh;
        const float marker = fine ? tonalMarker(col, c, xf) : -1.0f;
        shapeBins(col, c, xf, gf, kFrame / 2, marker,
                  fine ? col.state[static_cast<size_t>(i)].data() : nullptr);
        if (mark) recordRow(c, marked++, xf, gf);
        fft_inverse_inplace(10, gf, work);
        addFrame(gf, acc, f);
    }
    for (int k = 0; k < N; ++k) acc[k] *= frameNorm_[k];
    if (c == 0) historyAdvance = recordHistory_ ? marked : 0;

    if (!fine) {
        std::memcpy(G, acc, sizeof(float) * static_cast<size_t>(N));
        return;
    }
    // Between the passes the blocks of consecutive workers meet.
    if (relay_ != nullptr) (void)relay_->betweenPasses(relayWorker_, relayStep_);
    holdFramePeaks(col.state, frames, kFrame / 2);
    std::fill(G, G + N, 0.0f);
    for (int i = 0; i < frames; ++i) {
        const int f = hop * i;
        frame(acc, gf, f);
        fft_forward_inplace(10, gf, work);
        const float* b = col.state[static_cast<size_t>(i)].data();
        for (int k = 0; k < kFrame / 2; ++k) {
            gf[2 * k] *= b[k];
            gf[2 * k + 1] *= b[k];
        }
        fft_inverse_inplace(10, gf, work);
        addFrame(gf, G, f);
    }
    for (int k = 0; k < N; ++k) G[k] *= frameNorm_[k];
}

void RariDuDeriDuda::recordRow(int c, int frame, const float* A, const float* G) {
    if (!recordHistory_ || nested_ || history == nullptr || c > 1) return;
    const int row = (historyRow_ + frame) % HighsHistory::kRows;
    float* ra = historyRows_[static_cast<size_t>(2 * c)].data();
    float* rb = historyRows_[static_cast<size_t>(2 * c + 1)].data();
    magnitudes(A, kFrameBins, ra);
    int k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= kFrameBins; k += 4) {
        const float* a = A + 2 * k;
        const float* g = G + 2 * k;
        _mm_storeu_ps(rb + k, binMagnitudes(_mm_add_ps(_mm_loadu_ps(a), _mm_loadu_ps(g)),
                                            _mm_add_ps(_mm_loadu_ps(a + 4), _mm_loadu_ps(g + 4))));
    }
#endif
    for (; k < kFrameBins; ++k) {
        const float re = A[2 * k] + G[2 * k], im = A[2 * k + 1] + G[2 * k + 1];
        rb[k] = std::sqrt(re * re + im * im);
    }
    float peak = 0.0f;
    for (k = 0; k < kFrameBins; ++k) peak = std::max({peak, ra[k], rb[k]});
    if (settings->showHistograms) {
        std::sort(ra, ra + kFrameBins, std::greater<float>());
        std::sort(rb, rb + kFrameBins, std::greater<float>());
    }
    history->publishRow(HighsHistory::ringA(c), row, ra);
    history->publishRow(HighsHistory::ringB(c), row, rb);
    history->rowValues[static_cast<size_t>(c)][static_cast<size_t>(row)].store(peak,
                                                                               std::memory_order_relaxed);
}

void sortDescending(float* values, int n) {
    // Numbers from +0 to infinity order as their bit patterns do: a radix
    // sort of the complemented patterns, a byte a pass, ascending.  A
    // negative value or a non-number goes to std::sort.
    constexpr int kMost = RariDuDeriDuda::kFrameBins;
    if (n <= 1) return;
    if (n > kMost) {
        std::sort(values, values + n, std::greater<float>());
        return;
    }
    uint32_t a[kMost], b[kMost];
    uint32_t count[4][256] = {};
    bool plain = true;
    for (int i = 0; i < n; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], sizeof bits);
        plain = plain && bits <= 0x7f800000u;
        a[i] = ~bits;
        for (int d = 0; d < 4; ++d) ++count[d][(a[i] >> (8 * d)) & 255u];
    }
    if (!plain) {
        std::sort(values, values + n, std::greater<float>());
        return;
    }
    uint32_t* from = a;
    uint32_t* to = b;
    for (int d = 0; d < 4; ++d) {
        const int shift = 8 * d;
        if (count[d][(from[0] >> shift) & 255u] == static_cast<uint32_t>(n)) continue;  // one digit for all
        uint32_t at[256];
        uint32_t sum = 0;
        for (int j = 0; j < 256; ++j) {
            at[j] = sum;
            sum += count[d][j];
        }
        for (int i = 0; i < n; ++i) to[at[(from[i] >> shift) & 255u]++] = from[i];
        std::swap(from, to);
    }
    for (int i = 0; i < n; ++i) {
        const uint32_t bits = ~from[i];
        std::memcpy(&values[i], &bits, sizeof bits);
    }
}

void windowPeaksAndSums(const float* levels, int n, int d, float* peaks, float* sums) {
    // Up to j = d the window grows from bin 0: each value one step on.
    float p = 1.0f, s = 1.0f;
    int j = 0;
    for (; j < n && j <= d; ++j) {
        peaks[j] = p;
        sums[j] = s;
        p = std::max(p, levels[j]);
        s += levels[j];
    }
#if defined(__SSE2__)
    // Eight windows at a time, each lane adding its window's bins in order.
    const __m128 one = _mm_set1_ps(1.0f);
    for (; j + 8 <= n; j += 8) {
        __m128 p0 = one, p1 = one, s0 = one, s1 = one;
        for (const float* l = levels + j - d; l < levels + j; ++l) {
            const __m128 x0 = _mm_loadu_ps(l), x1 = _mm_loadu_ps(l + 4);
            p0 = vmax(p0, x0);
            p1 = vmax(p1, x1);
            s0 = _mm_add_ps(s0, x0);
            s1 = _mm_add_ps(s1, x1);
        }
        _mm_storeu_ps(peaks + j, p0);
        _mm_storeu_ps(peaks + j + 4, p1);
        _mm_storeu_ps(sums + j, s0);
        _mm_storeu_ps(sums + j + 4, s1);
    }
#endif
    for (; j < n; ++j) {
        p = 1.0f;
        s = 1.0f;
        for (int i = j - d; i < j; ++i) {
            p = std::max(p, levels[i]);
            s += levels[i];
        }
        peaks[j] = p;
        sums[j] = s;
    }
}

void fineWindowWeights(const float* a, const float* g, const float* cmp, int n, int d, float z, float* X,
                       float* peaks, float* sums, float* products) {
    float* P = peaks;
    float* S2 = sums;
    float* T = products;
    // The input's window maxima and sums do not depend on X: computed
    // beforehand.  T keeps cmp[j] * X[j] for X as it stands, the last
    // entry also in `newest`.  The maxima, of 1 and numbers of at least 0
    // (non-numbers skipped), come out the same in any order.
    windowPeaksAndSums(a, n, d, P, S2);
    float r = 1.0f, newest = 0.0f;
    // Position k, its window's maximum and sum taken on from bin `from` with
    // q and S1; true when it changed an earlier X.
    const auto position = [&](int k, float q, float S1, int from) {
        for (int j = from; j < k - 1; ++j) {
            q = std::max(q, T[j]);
            S1 += T[j];
        }
        const auto weight = [&](float top) {
            return std::clamp((std::min(top, z) + 1.0f) / (g[k] + 1.0f), 0.0f, 1.0f);
        };
        X[k] = weight(q);
        if (k > 0) {
            S1 += newest;
            // The newest product seldom raises the maximum: only then does
            // X[k] wait for it.
            if (q < newest) [[unlikely]]
                X[k] = weight(newest);
        }
        newest = T[k] = cmp[k] * X[k];
        r = std::max(std::min(r, S1), S2[k]);
        // S1 is 1 or more: r >= S1 leaves the factor at 1.
        if (k - d / 2 < 0 || r >= S1) return false;
        const int i = k - d / 2;
        X[i] *= std::min(1.0f, r / S1);
        T[i] = cmp[i] * X[i];
        if (i == k) newest = T[i];
        return true;
    };
    int k = 0;
    for (; k < n && k < d; ++k) (void)position(k, std::max(P[k], 2.0f * a[k]), 1.0f, 0);
#if defined(__SSE2__)
    // Four positions at a time: the first d - 3 bins of their windows lie
    // before the first of them, each lane adding them in order.  Once one
    // of the four changes an earlier X, the ones after it sum in full.
    if (d >= 4)
        for (; k + 4 <= n; k += 4) {
            __m128 q4 = _mm_set1_ps(1.0f), s4 = q4;
            for (const float* t = T + k - d; t < T + k - 3; ++t) {
                const __m128 v4 = _mm_loadu_ps(t);
                q4 = vmax(q4, v4);
                s4 = _mm_add_ps(s4, v4);
            }
            alignas(16) float qv[4], sv[4];
            _mm_store_ps(qv, q4);
            _mm_store_ps(sv, s4);
            bool ahead = true;
            for (int l = 0; l < 4; ++l) {
                const float q = std::max(P[k + l], 2.0f * a[k + l]);
                if (ahead)
                    ahead = !position(k + l, std::max(q, qv[l]), sv[l], k + l - 3);
                else
                    (void)position(k + l, q, 1.0f, k + l - d);
            }
        }
#endif
    for (; k < n; ++k) (void)position(k, std::max(P[k], 2.0f * a[k]), 1.0f, k - d);
}

// The tonal measure of an input frame: the level of the hole's edge (the
// marker) and, with MPEG detection, the channel's factor.
float RariDuDeriDuda::tonalMarker(Column& col, int c, const float* spectrum) {
    float* u = col.sorted.data();
    magnitudes(spectrum, kFrameBins, u);
    // Descending: a cut spectrum shows a steep drop from its last bins to
    // the silence above them.
    sortDescending(u, kFrameBins);
    float best = -1.0f;
    int p = 0;
    for (int j = 0; j <= 223; ++j) {
        for (int o = 0; o < 2; ++o) {
            const int i = 2 * j + 32 + o;
            const float r = u[i] / std::max(1e-4f, u[i + 16]);
            if (r > best) {
                best = r;
                p = i;
            }
        }
    }
    p -= 4;
    float marker = 0.0f;
    if (p > 169)
        marker = u[p];
    else
        p = 510;
    const float ratio = std::min(50.0f, std::max(1e-4f, u[p]) / std::max(1e-4f, u[std::min(p + 16, 510)]));
    if (history == nullptr) return marker;
    float& smoothed = history->tonalRatio[static_cast<size_t>(c)];
    smoothed = 0.01f * ratio + 0.99f * smoothed;
    if (settings->detectMpeg)
        channelFactor[static_cast<size_t>(c)] = std::clamp((smoothed - 1.8f) * 0.5555556f, 0.0f, 1.0f);
    if (c < 2)
        history->mpegDetection[static_cast<size_t>(c)].store(
            settings->detectMpeg ? channelFactor[static_cast<size_t>(c)] : 0.0f, std::memory_order_relaxed);
    return marker;
}

void RariDuDeriDuda::shapeBins(Column& col, int c, const float* A, float* G, int n, float marker,
                               float* stateRow) {
    if (settings->fineWindow != 0)
        shapeBinsAlternate(col, c, A, G, n, marker, stateRow);
    else
        shapeBinsMain(col, A, G, n);
}

int RariDuDeriDuda::peakDistance(const float* levels, int count, float multiplier, float* scratch,
                                 float* logs) {
    // Roughness of the level curve at 39 scales: the total variation of the
    // log of its maxima over sliding windows of j bins, times sqrt(j).
    // scratch[t] grows from the window [t, t] to [t, t + j - 1]; logs[t] is
    // the log of max(1, scratch[t]), taken again only when scratch[t] grows.
    constexpr int kScales = 39;
    std::array<double, kScales + 2> R{};
    for (int t = 0; t < count; ++t) {
        scratch[t] = levels[t];
        logs[t] = std::log(std::max(1.0f, levels[t]));
    }
    for (int j = 1; j <= kScales; ++j) {
        const int windows = count - j + 1;
        if (j > 1)
            for (int t = 0; t < windows; ++t) {
                const float x = levels[t + j - 1];
                if (scratch[t] < x) {
                    scratch[t] = x;
                    logs[t] = std::log(std::max(1.0f, x));
                }
            }
        double tv = 0.0;
        double prev = windows > 0 ? static_cast<double>(logs[0]) : 0.0;
        for (int t = 1; t < windows; ++t) {
            const double v = logs[t];
            tv += std::fabs(v - prev);
            prev = v;
        }
        R[static_cast<size_t>(j)] = std::max(1e-6, tv * std::sqrt(static_cast<double>(j)));
    }
    double q2 = 0.0, jq2 = 0.0;
    for (int j = 1; j <= kScales - 1; ++j) {
        const double q = std::max(0.0, R[static_cast<size_t>(j)] / R[static_cast<size_t>(j + 1)] - 1.0);
        q2 += q * q;
        jq2 += (j + 1) * q * q;
    }
    return truncate(multiplier / std::max(1e-4, q2) * jq2 + 0.5) + 1;
}

void RariDuDeriDuda::shapeBinsMain(Column& col, const float* inputSpectrum, float* G, int n) {
    const RariDuDeriDudaSettings& s = *settings;
    const float rate = std::max(1.0f, sampleRate);
    float* a = col.a.data();
    float* g = col.g.data();
    float* cmp = col.cmp.data();
    float* X = col.X.data();
    float* Y = col.Y.data();
    const int Lb = std::clamp(truncate(static_cast<double>(startFrequency_) * 2 * n / rate), 0, n);
    magnitudes(inputSpectrum, n + 1, a);
    magnitudes(G, n + 1, g);
    const float pdm = std::isfinite(s.peakDistanceMultiplier) ? s.peakDistanceMultiplier : 2.5f;
    const float pdx = std::isfinite(s.peakDistanceMaximum) ? s.peakDistanceMaximum : 1000.0f;
    int d = peakDistance(a, Lb, pdm, cmp, col.peakLogs.data());
    d = std::min(d, truncate(static_cast<double>(pdx) * 2 * n / rate + 0.5));
    d = std::clamp(d, 1, n);

    for (int k = 0; k <= n; ++k) {
        cmp[k] = k < Lb ? a[k] : g[k];
        X[k] = 1.0f;
        Y[k] = 1.0f;
    }
    float r = 1.0f;
    for (int k = 0; k < n; ++k) {
        const int m = std::max(0, k - d);
        float p = 1.0f, q = 1.0f, S1 = 1.0f, S2 = 1.0f, S3 = 1.0f;
        for (int j = m; j < k; ++j) {
            p = std::max(p, a[j]);
            q = std::max(q, cmp[j] * X[j]);
            S1 += cmp[j] * X[j];
            S2 += a[j];
        }
        for (int j = m / 2; j < k / 2; ++j) S3 += cmp[j];
        X[k] = std::min(1.0f, (std::max({p, q, 2.0f * a[k]}) + 1.0f) / (g[k] + 1.0f));
        const float u = std::min(1.0f, 2.0f * S1 / S3);
        Y[k] = 2.0f - std::min(1.0f, 4.0f * (1.0f - u));
        r = std::max(std::min(r, S1), S2);
        if (k - d / 2 >= 0) X[k - d / 2] *= std::min(1.0f, r / S1);
    }
    const int from = std::max(1, n - d / 2);
    for (int k = from; k <= n; ++k) X[k] = X[from - 1];
    // Held at 0 .. 2, the two users' ranges together (0 .. 1, 1 .. 2): far
    // above, the generated highs leave the float range the chain keeps.
    const float vol = std::isfinite(s.strength) ? std::clamp(s.strength, 0.0f, 2.0f) : 1.0f;
    for (int k = 0; k <= n; ++k) {
        const float f = std::min(1.0f, X[k] * Y[k]) * vol;
        G[2 * k] *= f;
        G[2 * k + 1] *= f;
    }
}

void RariDuDeriDuda::shapeBinsAlternate(Column& col, int c, const float* inputSpectrum, float* G, int n,
                                        float v, float* stateRow) {
    const RariDuDeriDudaSettings& s = *settings;
    const float rate = std::max(1.0f, sampleRate);
    float* a = col.a.data();
    float* g = col.g.data();
    float* cmp = col.cmp.data();
    float* X = col.X.data();
    const int Lb = std::clamp(truncate(static_cast<double>(startFrequency_) * 2 * n / rate), 0, n);
    magnitudes(inputSpectrum, n + 1, a);
    magnitudes(G, n + 1, g);
    for (int k = 0; k <= n; ++k) {
        cmp[k] = k < Lb ? a[k] : g[k];
        X[k] = 1.0f;
    }
    // 2. window of 1 kHz, cap level from the marker
    const int d = std::clamp(truncate(2.0 * n * 1000.0 / rate + 0.5), 1, n);
    const float thr = std::isfinite(s.threshold) ? s.threshold : 5.0f;
    const float e = thr * v;
    const float z = std::sqrt(static_cast<float>(std::max(1, d))) * e;
    // 3.
    fineWindowWeights(a, g, cmp, n, d, z, X, col.windowPeak.data(), col.windowSum.data(), col.product.data());
    const int from = std::max(1, n - d / 2);
    for (int k = from; k <= n; ++k) X[k] = X[from - 1];
    // 4.
    const float vol = std::isfinite(s.strength) ? std::clamp(s.strength, 0.0f, 2.0f) : 1.0f;
    for (int k = 0; k < n; ++k) {
        const float f = std::min(1.0f, X[k]) * vol;
        G[2 * k] *= f;
        G[2 * k + 1] *= f;
        g[k] *= f;
    }
    // 5. ratio of input to generated level over windows of n/16 bins
    // holding bins above the marker; entry -1 at R[0].
    float* R = col.ratio.data() + 1;
    const int m = n / 16;
    float last = 1.0f;
    int prev = -1;
    R[-1] = 0.0f;
    if (n - m >= 1 && m > 0) {
        // The bins' weights and the windows' steps, taken beforehand (the
        // gain areas of step 3 are free by now).
        float* wt = col.cmp.data();
        float* dW = col.X.data();
        float* dA = col.Y.data();
        float* dG = col.windowSum.data();
        int k5 = 0;
#if defined(__SSE2__)
        {
            const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), vv = _mm_set1_ps(v);
            for (; k5 + 4 <= n; k5 += 4) {
                const __m128 x = _mm_sub_ps(_mm_loadu_ps(a + k5), vv);
                _mm_storeu_ps(wt + k5, pick(_mm_cmplt_ps(x, zero), zero, pick(_mm_cmplt_ps(one, x), one, x)));
            }
        }
#endif
        for (; k5 < n; ++k5) wt[k5] = std::clamp(a[k5] - v, 0.0f, 1.0f);
        for (int j = 2; j <= n - m; ++j) {
            const float wo = wt[j - 1], wi = wt[j + m - 1];
            dW[j] = wi - wo;
            dA[j] = a[j + m - 1] * wi - a[j - 1] * wo;
            dG[j] = g[j + m - 1] * wi - g[j - 1] * wo;
        }
        double Wj = 0.0, SA = 0.0, SG = 0.0;
        for (int k = 1; k < 1 + m; ++k) {
            const float w = wt[k];
            Wj += w;
            SA += a[k] * w;
            SG += g[k] * w;
        }
        for (int j = 1; j <= n - m; ++j) {
            if (j > 1) {
                Wj += dW[j];
                SA += dA[j];
                SG += dG[j];
            }
            if (Wj > m / 2) {
                R[j] = std::min(1.0f, static_cast<float>(std::max(1.0, SA) / std::max(1.0, SG)));
                for (int i = prev + 1; i < j; ++i)
                    R[i] = R[prev] +
                           static_cast<float>(i - prev) * (R[j] - R[prev]) / static_cast<float>(j - prev);
                prev = j;
                last = R[j];
            } else {
                R[j] = last;
            }
        }
    }
    for (int j = std::max(0, n - m); j <= n; ++j)
        if (j >= 1) R[j] = last;
    R[n + 1] = 0.0f;
    // 6. spread
    float* S = col.spread.data();
    constexpr float kSide = 16.0f / 17.0f;
    for (int l = 0; l <= n; ++l) S[l] = std::max({0.0f, kSide * R[l - 1], R[l], kSide * R[l + 1]});
    // 7.
    const float factor = channelFactor[static_cast<size_t>(c)];
    const int lag = m / 2, lastSpread = std::max(0, n - m);
    const auto spreadBin = [&](int k) {
        const float f = S[std::clamp(k - lag, 0, lastSpread)] * factor;
        G[2 * k] *= f;
        G[2 * k + 1] *= f;
        g[k] *= f;
    };
    int k7 = 0;
    for (; k7 <= n && k7 < lag; ++k7) spreadBin(k7);
#if defined(__SSE2__)
    {
        // Four bins whose spread entries lie inside it, one after another.
        const __m128 fv = _mm_set1_ps(factor);
        for (; k7 + 3 <= n && k7 + 3 - lag <= lastSpread; k7 += 4) {
            const __m128 f = _mm_mul_ps(_mm_loadu_ps(S + k7 - lag), fv);
            float* Gk = G + 2 * k7;
            _mm_storeu_ps(Gk, _mm_mul_ps(_mm_loadu_ps(Gk), _mm_unpacklo_ps(f, f)));
            _mm_storeu_ps(Gk + 4, _mm_mul_ps(_mm_loadu_ps(Gk + 4), _mm_unpackhi_ps(f, f)));
            _mm_storeu_ps(g + k7, _mm_mul_ps(_mm_loadu_ps(g + k7), f));
        }
    }
#endif
    for (; k7 <= n; ++k7) spreadBin(k7);
    // 8, 9. weights of the excess over the input where it is below the cap
    float* E = col.excess.data();
    const float liftAtZero = e > 0.0f ? 1.0f : 0.0f;
    int k8 = 0;
#if defined(__SSE2__)
    {
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), ev = _mm_set1_ps(e);
        const __m128 atZero = _mm_set1_ps(liftAtZero);
        for (; k8 + 4 <= n; k8 += 4) {
            const __m128 av = _mm_loadu_ps(a + k8), g1 = _mm_add_ps(_mm_loadu_ps(g + k8), one);
            const __m128 x = _mm_sub_ps(_mm_div_ps(ev, av), one);
            const __m128 lift =
                pick(_mm_cmpgt_ps(av, zero),
                     pick(_mm_cmplt_ps(x, zero), zero, pick(_mm_cmplt_ps(one, x), one, x)), atZero);
            _mm_storeu_ps(E + k8, _mm_div_ps(_mm_mul_ps(lift, vmax(zero, _mm_sub_ps(g1, av))), g1));
        }
    }
#endif
    for (int k = k8; k < n; ++k) {
        const float lift = a[k] > 0.0f ? std::clamp(e / a[k] - 1.0f, 0.0f, 1.0f) : liftAtZero;
        E[k] = lift * std::max(0.0f, g[k] + 1.0f - a[k]) / (g[k] + 1.0f);
    }
    // E is 0 or more or not a number, h 0 or more: the larger of a pair
    // (non-numbers skipped) is taken beforehand, leaving one maximum for h.
    float* pair = col.windowPeak.data();
    for (int k = 0; k + 1 < n; ++k) pair[k] = std::max(std::max(0.0f, E[k]), E[k + 1]);
    halvingPeaks(pair, E, n - 1, 1);
    for (int k = 1; k < n; ++k) pair[k] = std::max(std::max(0.0f, E[k - 1]), E[k]);
    halvingPeaks(pair + std::max(0, n - 1), E + std::max(0, n - 1), n - 1, -1);
    // 10. below the input's level around half the frequency
    float* t = col.windowPeak.data();
    int h2 = 0;
#if defined(__SSE2__)
    if (n >= 2) {
        // h2 from 1 while h2 + 1 <= n - 1, all three neighbours inside.
        h2 = 1;
        const __m128 one = _mm_set1_ps(1.0f);
        for (; h2 + 4 <= n - 1 && 2 * (h2 + 4) <= n; h2 += 4) {
            const __m128 th = vmax(vmax(vmax(one, _mm_loadu_ps(a + h2 - 1)), _mm_loadu_ps(a + h2)),
                                   _mm_loadu_ps(a + h2 + 1));
            _mm_storeu_ps(t + 2 * h2, _mm_unpacklo_ps(th, th));
            _mm_storeu_ps(t + 2 * h2 + 4, _mm_unpackhi_ps(th, th));
        }
        t[0] = t[1] = std::max(std::max(1.0f, a[0]), a[1]);
    }
#endif
    for (; 2 * h2 < n; ++h2) {  // the same for k = 2 h2 and 2 h2 + 1
        float th = 1.0f;
        for (int j = std::max(0, h2 - 1); j <= std::min(n - 1, h2 + 1); ++j) th = std::max(th, a[j]);
        t[2 * h2] = th;
        if (2 * h2 + 1 < n) t[2 * h2 + 1] = th;
    }
    int k10 = 0;
#if defined(__SSE2__)
    {
        const __m128 one = _mm_set1_ps(1.0f);
        for (; k10 + 4 <= n; k10 += 4) {
            const __m128 f = vmin(_mm_loadu_ps(E + k10),
                                  _mm_div_ps(_mm_loadu_ps(t + k10), _mm_add_ps(one, _mm_loadu_ps(g + k10))));
            float* Gk = G + 2 * k10;
            _mm_storeu_ps(Gk, _mm_mul_ps(_mm_loadu_ps(Gk), _mm_unpacklo_ps(f, f)));
            _mm_storeu_ps(Gk + 4, _mm_mul_ps(_mm_loadu_ps(Gk + 4), _mm_unpackhi_ps(f, f)));
            _mm_storeu_ps(g + k10, _mm_mul_ps(_mm_loadu_ps(g + k10), f));
        }
    }
#endif
    for (int k = k10; k < n; ++k) {
        const float f = std::min(E[k], t[k] / (1.0f + g[k]));
        G[2 * k] *= f;
        G[2 * k + 1] *= f;
        g[k] *= f;
    }
    // 11. the frame's weights for the second pass
    if (stateRow != nullptr && s.spareFlagB) {
        std::fill(stateRow, stateRow + n, 1.0f);
    } else if (stateRow != nullptr) {
        const float top = std::max(v, 1.0f);
        int k11 = 0;
#if defined(__SSE2__)
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), tv = _mm_set1_ps(top);
        for (; k11 + 4 <= n; k11 += 4) {
            const __m128 x = _mm_sub_ps(one, _mm_div_ps(_mm_loadu_ps(a + k11), tv));
            _mm_storeu_ps(stateRow + k11,
                          _mm_sqrt_ps(pick(_mm_cmplt_ps(x, zero), zero, pick(_mm_cmplt_ps(one, x), one, x))));
        }
#endif
        for (int k = k11; k < n; ++k) stateRow[k] = std::sqrt(std::clamp(1.0f - a[k] / top, 0.0f, 1.0f));
    }
    // 12. above the input's cut-off nothing is generated
    if (s.reconstructTopIfLikely && history != nullptr) {
        int f = 0;
        if (v > 0.0f)
            for (int k = n - 1; k >= 0; --k)
                if (a[k] > v) {
                    f = k;
                    break;
                }
        float& T = history->cutoffBin[static_cast<size_t>(c)];
        if (f >= 1) {
            if (s.slowRise) {
                if (T < f)
                    T += 1.0f;
                else if (T > f)
                    T -= 0.5f;
            } else {
                T = std::max(static_cast<float>(f), T - 0.4f);
            }
        }
        const float hz = T * rate / static_cast<float>(kFrame);
        float& lowest = columnCutoff_[static_cast<size_t>(c)];
        if (lowest < 0.0f || lowest > hz) lowest = hz;
        const float cut = s.strongerFlutterProtection ? std::min(T, static_cast<float>(f))
                          : s.avoidFlutter            ? T
                                                      : std::max(T, static_cast<float>(f));
        for (int k = std::clamp(truncate(cut), 0, n); k < n; ++k) G[2 * k] = G[2 * k + 1] = 0.0f;
    } else if (!s.reconstructTopPart) {
        // 13. capped by the input's running maximum from the top
        float M = 0.0f;
        for (int k = n - 1; k >= 0; --k) {
            M = std::max(M, a[k]);
            const float f = std::min(1.0f, M / std::max(1.0f, g[k]));
            G[2 * k] *= f;
            G[2 * k + 1] *= f;
        }
    }
}

}  // namespace brevant
