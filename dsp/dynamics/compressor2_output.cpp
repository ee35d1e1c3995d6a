// Around the gain computer: the detector of one slot (optionally weighted in
// frequency, crossfaded across overlapping blocks), smoothing and look-ahead
// minimum of the raw gains, linking of the slots, and the gain output with
// make-up gain, output peak limiter and the meters' statistics.
#include <algorithm>
#include <cmath>

#include "dsp/band_curve.h"
#include "dsp/dynamics/compressor2.h"
#include "dsp/dynamics/detector_input.h"
#include "dsp/dynamics/wide_lanes.h"
#include "engine/stage/block_routines.h"
#include "engine/stage/sse_lanes.h"
#include "platform/fft/fft.h"

#if defined(__SSE__) || defined(_M_X64)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace brevant {

namespace {

// Low-frequency part of the loudness weighting: (Hz, factor), linear between.
constexpr float kBassHz[] = {0, 10, 20, 30, 40, 50, 60, 80, 100, 200, 300};
// Paired with kBassHz by index, eleven entries in both, and bassFactor's loop bound repeats that
// number: a point added to one table has to be added to the other and counted there. At 45 Hz the
// segment is 40 to 50 Hz, so the factor is 0.53 + 0.101 * 5 / 10 = 0.5805.
constexpr float kBassFactor[] = {0.175f, 0.225f, 0.3f,   0.4f,   0.53f, 0.631f,
                                 0.724f, 0.794f, 0.861f, 0.966f, 1.0f};

// Takes the first breakpoint above f and interpolates from the one before it. An f exactly on a
// breakpoint falls into the next segment with a zero offset and gets the table's own number. From
// 300 Hz up, and for a NaN, no comparison holds and the factor is 1.
float bassFactor(float f) {
    for (int i = 1; i < 11; ++i) {
        if (f < kBassHz[i])
            return kBassFactor[i - 1] + (kBassFactor[i] - kBassFactor[i - 1]) * (f - kBassHz[i - 1]) /
                                            (kBassHz[i] - kBassHz[i - 1]);
    }
    return 1.0f;
}

// High-frequency shelf of the same weighting, +4 dB from 5 kHz.
float headFactor(float f) {
    // Each line starts at the value where the one before it ends (1.04 at 800 Hz, 1.08 at 1000,
    // 1.26 at 1400), so changing one slope means changing the constants after it or the curve
    // jumps. At 1200 Hz the result is 1.08 + 0.00045 * 200 = 1.17. Below 500 Hz this first line
    // would drop under 1, which is why buildWeighting calls the function from 500 Hz on.
    if (f < 800.0f) return 1.0f + 0.000133333335f * (f - 500.0f);
    if (f < 1000.0f) return 1.04f + 0.0002f * (f - 800.0f);
    if (f < 1400.0f) return 1.08f + 0.00045f * (f - 1000.0f);
    if (f < 2000.0f) return 1.26f + 0.00023333334f * (f - 1400.0f);
    if (f < 3000.0f) return 1.42f + 0.00011f * (f - 2000.0f);
    if (f < 5000.0f) return 1.53f + 0.00002745f * (f - 3000.0f);
    return 1.5849f;
}

// Slots lie kArea floats apart whatever the current block length is, so a slot keeps its place
// when the length changes. The product is formed in size_t, and the slot is not checked here:
// callers do that first.
float* area(float* buffer, int slot) {
    return buffer + static_cast<size_t>(Compressor2::kArea) * slot;
}

}  // namespace

// Fills one real factor per spectrum bin for prepareLevels, which reads the table without checking
// that it matches the current settings. This therefore has to run before the levels of a block
// whose rate, length or weighting switches have changed.
void Compressor2::buildWeighting(const CurveTable& curve) {
    if (settings == nullptr || settings->band == nullptr) return;
    const BandSettings& b = *settings->band;
    // bs1770 switches both parts on. The switches are reduced to 0 or 1 so that they compare
    // directly with the stored key.
    const uint8_t head = (b.bs1770Head || b.bs1770) ? 1 : 0;
    const uint8_t bass = (b.bs1770Bass || b.bs1770) ? 1 : 0;
    const uint8_t peq = b.peqOn ? 1 : 0;
    const int N = length;
    // The table is kept while its inputs are unchanged. The curve's change counter takes part only
    // while the equaliser is on, so edits to a curve that is switched off cost no rebuild;
    // switching it on changes weightPeq and forces one anyway.
    if (sampleRate == weightRate && head == weightHead && bass == weightBass && peq == weightPeq &&
        (!peq || curve.changeCounter == weightCounter) && N == weightLength)
        return;
    weightRate = sampleRate;
    weightHead = head;
    weightBass = bass;
    weightPeq = peq;
    weightCounter = curve.changeCounter;
    weightLength = N;
    build_band_curve(curve, sampleRate, N, curveDb, false);
    // A real spectrum of N samples has N / 2 + 1 bins, both ends included, and bin k lies at k *
    // sampleRate / N. With 48000 Hz and N = 4096, bin 100 is 1171.875 Hz.
    for (int k = 0; k <= N / 2; ++k) {
        const float f = static_cast<float>(k) * sampleRate / static_cast<float>(N);
        float F = 1.0f;
        // The bass part ends at 300 Hz and the head part starts at 500 Hz, so plain assignments
        // are enough: no bin gets both, and between the two F stays 1.
        if (bass && f < 300.0f) F = bassFactor(f);
        if (head && f >= 500.0f) F = headFactor(f);
        // The curve is in dB and the table holds amplitude factors, hence 0.05, which is 1 / 20: a
        // curve value of 6 dB multiplies F by about 1.995. It multiplies instead of assigning, so
        // the equaliser adds to the loudness weighting.
        if (peq) F = F * std::pow(10.0f, 0.05f * curveDb[k]);
        weighting[k] = F;
    }
    weightingPeak = *std::max_element(weighting, weighting + N / 2 + 1);
}

// Turns one slot's block into detector levels and scales the block by the output gain in place.
// The last `overlap` samples of the faded detector signal stay in crossfadeHistory and are added
// to the start of the slot's next block, so calls for a slot have to follow the order of its
// blocks, once per block.
void Compressor2::prepareLevels(float* block, float* levels, int slot) {
    if (block == nullptr || levels == nullptr || slot < 0 || slot >= slots_ || fadeWindow == nullptr) return;
    const BandSettings& b = *settings->band;
    float* X = area(block, slot);
    float* L = area(levels, slot);
    float* H = area(crossfadeHistory, slot);
    const float d = b.outputGain;
    const int n = overlap, c = blockLength;
    const float* fade = fadeWindow;
    const float* body = bodyWindow;
    if (!(b.bs1770 || b.bs1770Head || b.bs1770Bass || b.peqOn)) {
        // The head of the block mixes the new signal, faded by the window, with the tail the
        // previous call left at H[c - n]. This loop has to come before the next one, which
        // overwrites that tail. The absolute value is taken after the sum, so the two parts are
        // mixed with their signs.
        for (int i = 0; i < n; ++i) {
            X[i] = d * X[i];
            L[i] = std::fabs(detectorSample(X[i]) * fade[i] + H[c - n + i]);
        }
        // The rest of the block gives two products from one detector value: the faded part kept
        // for the next block, and this block's level under the body window.
        for (int i = n; i < c; ++i) {
            X[i] = d * X[i];
            const float v = detectorSample(X[i]);
            H[i] = v * fade[i];
            L[i] = std::fabs(v * body[i]);
        }
        return;
    }
    // Weighted: the detector hears the spectrum times the weighting (and d,
    // which thus enters the level twice).
    const int N = length;
    // A slot without a work buffer of its own falls back on the shared fftWork, so two such slots
    // must not run at the same time.
    float* work = channelFftWork[slot] != nullptr ? channelFftWork[slot] : fftWork;
    // Has to run while X is still unscaled. The loops below multiply X by d, and a spectrum taken
    // after them would bring d into the level once more.
    detectorSpectrum(order, N, X, L, work);
    // L holds the spectrum as pairs of two floats per bin, N + 2 floats in all, so a slot's area
    // must have room for two more than the block. Both floats of a pair get the same real factor,
    // which changes the magnitude of a bin and leaves its phase alone.
    for (int k = 0; k <= N / 2; ++k) {
        const float gk = weighting[k] * d;
        L[2 * k] *= gk;
        L[2 * k + 1] *= gk;
    }
    fft_inverse_inplace(order, L, work);
    for (int i = 0; i < n; ++i) {
        X[i] = d * X[i];
        L[i] = std::fabs(L[i] * fade[i] + H[c - n + i]) * d;
    }
    for (int i = n; i < c; ++i) {
        X[i] = d * X[i];
        // H has to be taken from L before the next line overwrites L[i] with the finished level.
        // Here the stored tail is still without the second d; that factor comes in when the next
        // block adds the tail.
        H[i] = L[i] * fade[i];
        L[i] = std::fabs(L[i] * body[i]) * d;
    }
}

namespace {

// Centred moving average, each window cut at the block's edges, one sample
// a step.
struct MovingAverage {
    // raw and out must be different memory: step reads raw[i - r] long after it has written out[i
    // - r], so smoothing in place would subtract values that were never added.
    const float* raw;
    float* out;
    int N, r;
    // Before step(i) this is the sum of raw from max(0, i - r) to min(N - 1, i + r). It is a
    // double because thousands of additions and subtractions run through it and rounding left
    // behind by one would stay in the sum for the rest of the block.
    double sum = 0.0;
    float middle = 1.0f;
    MovingAverage() : raw(nullptr), out(nullptr), N(0), r(0) {}
    MovingAverage(const float* raw_, float* out_, int N_, int r_) : raw(raw_), out(out_), N(N_), r(r_) {
        const int first = std::min(r, N - 1);
        for (int i = 0; i <= first; ++i) sum += raw[i];
        middle = 1.0f / static_cast<float>(2 * r + 1);
    }
    // Call it for i = 0, 1, 2 and so on without gaps, since the slide at the end prepares the sum
    // for i + 1. With N = 8 and r = 2, i = 1 has the window 0 to 3 and divides by 4, while i = 3
    // has 1 to 5 and uses `middle`, 1 / 5.
    void step(int i) {
        const int lo = std::max(0, i - r), hi = std::min(N - 1, i + r);
        if (i - r >= 0 && i + r <= N - 1)
            out[i] = static_cast<float>(sum) * middle;
        else
            out[i] = static_cast<float>(sum / static_cast<double>(hi - lo + 1));
        // Slide: add i + r + 1, drop i - r.
        if (i + r + 1 <= N - 1) sum += raw[i + r + 1];
        if (i - r >= 0) sum -= raw[i - r];
    }
};

}  // namespace

void Compressor2::smooth(const float* raw, float* out, int r) const {
    MovingAverage m(raw, out, length, r);
    for (int i = 0; i < length; ++i) m.step(i);
}

// Half a period of the filter frequency in samples, at most a quarter of the block, rounded to the
// nearest multiple of eight. At 48000 Hz, 2000 Hz gives 12, and (12 + 4) & ~7 is 16; 8000 Hz gives
// 3, which becomes 0, and the callers take 0 as no smoothing.
int Compressor2::smoothingRadius() const {
    const float quarter = static_cast<float>(length / 4);
    float span = 0.5f * sampleRate / settings->lowpassFilterFrequency;
    if (!(span < quarter)) span = quarter;  // also a NaN or an infinite span
    if (!(span > 0.0f)) span = 0.0f;
    return (static_cast<int>(span) + 4) & ~7;
}

// Lets a gain reduction begin earlier by comparing each sample with the one a samples later; the
// samples between the two are not looked at. The look-ahead is in milliseconds: 1 at 48000 Hz
// gives 48.5, and a = 48 after rounding to a multiple of eight.
void Compressor2::lookAheadMinimum(float* out) const {
    const int N = length;
    float ahead = 0.5f + 0.001f * sampleRate * settings->lookahead;
    if (!(ahead < static_cast<float>(N))) ahead = static_cast<float>(N);
    if (!(ahead > 0.0f)) ahead = 0.0f;
    // A distance beyond the block would reach before its start: at most N.
    const int a = std::min((static_cast<int>(ahead) + 4) & ~7, N);
    if (a > 0) {
        // Works in place and depends on going upward: out[i + a] has not been changed yet when it
        // is read. Going downward, a dip would be copied on from one result to the next and travel
        // further than a.
        for (int i = 0; i < N - a; ++i) out[i] = std::min(out[i], out[i + a]);
        const float last = out[N - 1];
        // The last a samples have no partner inside the block and use the block's final gain
        // instead. With a = N this loop covers the whole block and the one above does nothing.
        for (int i = std::max(0, N - a); i < N; ++i) out[i] = std::min(out[i], last);
    }
}

// Raw gains stay as they are and the result goes to finalGains, so even without smoothing they are
// copied first: the look-ahead then works in place on the copy.
void Compressor2::post_block(int slot) {
    if (slot < 0 || slot >= slots_ || settings == nullptr) return;
    const int N = length;
    const float* raw = area(rawGains, slot);
    float* out = area(finalGains, slot);
    const int r = smoothingRadius();
    if (r > 0)
        smooth(raw, out, r);
    else
        std::copy(raw, raw + N, out);
    lookAheadMinimum(out);
}

#if defined(__SSE2__)
namespace {

// Up to four moving averages over blocks of one length, two to a vector of
// doubles while every window lies inside the block; each lane adds and
// subtracts as its own average steps.  Lanes past `count` repeat lane 0 and
// store nothing.
void smoothLanes(MovingAverage* m, int count, int N) {
    int r = 0;
    for (int l = 0; l < count; ++l) r = std::max(r, m[l].r);
    // From lo up to hi every lane's window is whole and has a next sample to add, judged by the
    // largest radius. With N = 512 and r = 24 that is 24 to 486, and at 486 the added sample is
    // 511, the last one. If the windows are too wide for the block, hi equals lo and the scalar
    // steps do all the work.
    const int lo = std::min(r, N), hi = std::max(lo, N - 1 - r);
    for (int i = 0; i < lo; ++i)
        for (int l = 0; l < count; ++l) m[l].step(i);
    if (lo < hi) {
        const MovingAverage* q[4];
        for (int l = 0; l < 4; ++l) q[l] = &m[l < count ? l : 0];
        __m128d s01 = _mm_setr_pd(q[0]->sum, q[1]->sum), s23 = _mm_setr_pd(q[2]->sum, q[3]->sum);
        const __m128 middle = _mm_setr_ps(q[0]->middle, q[1]->middle, q[2]->middle, q[3]->middle);
        const float* in[4];
        const float* drop[4];
        for (int l = 0; l < 4; ++l) {
            // Shifted pointers let one index i serve lanes of different radii: in[l][i] is raw[i +
            // r + 1] and drop[l][i] is raw[i - r]. They are read from lo on, where i - r is not
            // negative for any lane.
            in[l] = q[l]->raw + q[l]->r + 1;
            drop[l] = q[l]->raw - q[l]->r;
        }
        for (int i = lo; i < hi; ++i) {
            alignas(16) float out[4];
            // Output first, then add, then subtract, in the order of MovingAverage::step, with the
            // sum rounded to float before the multiplication as there. Keep that order so that
            // bands give the same values whichever path they take.
            _mm_store_ps(out, _mm_mul_ps(_mm_movelh_ps(_mm_cvtpd_ps(s01), _mm_cvtpd_ps(s23)), middle));
            for (int l = 0; l < count; ++l) m[l].out[i] = out[l];
            s01 = _mm_add_pd(s01, _mm_setr_pd(in[0][i], in[1][i]));
            s23 = _mm_add_pd(s23, _mm_setr_pd(in[2][i], in[3][i]));
            s01 = _mm_sub_pd(s01, _mm_setr_pd(drop[0][i], drop[1][i]));
            s23 = _mm_sub_pd(s23, _mm_setr_pd(drop[2][i], drop[3][i]));
        }
        alignas(16) double sums[4];
        _mm_store_pd(sums, s01);
        _mm_store_pd(sums + 2, s23);
        // The scalar steps from hi on continue from these sums, so they must be written back. Only
        // real lanes are, because the repeats of lane 0 have no average of their own.
        for (int l = 0; l < count; ++l) m[l].sum = sums[l];
    }
    for (int i = hi; i < N; ++i)
        for (int l = 0; l < count; ++l) m[l].step(i);
}

#if defined(BREVANT_WIDE_LANES)
BREVANT_WIDE __m256 both(__m128 a, __m128 b) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(a), b, 1);
}

// smoothLanes for up to eight averages in two vectors of four doubles
// (processors with AVX2), four samples at a time through the transposes of
// wide_lanes.h.
__attribute__((target("avx2"))) void smoothWide(MovingAverage* m, int count, int N) {
    // Same split as in smoothLanes: scalar steps at both edges, where windows are cut, and vectors
    // between them, where each step adds one sample and drops one.
    int r = 0;
    for (int l = 0; l < count; ++l) r = std::max(r, m[l].r);
    const int lo = std::min(r, N), hi = std::max(lo, N - 1 - r);
    for (int i = 0; i < lo; ++i)
        for (int l = 0; l < count; ++l) m[l].step(i);
    if (lo < hi) {
        const MovingAverage* q[8];
        for (int l = 0; l < 8; ++l) q[l] = &m[l < count ? l : 0];
        __m256d s0 = _mm256_setr_pd(q[0]->sum, q[1]->sum, q[2]->sum, q[3]->sum);
        __m256d s1 = _mm256_setr_pd(q[4]->sum, q[5]->sum, q[6]->sum, q[7]->sum);
        const __m256 middle = _mm256_setr_ps(q[0]->middle, q[1]->middle, q[2]->middle, q[3]->middle,
                                             q[4]->middle, q[5]->middle, q[6]->middle, q[7]->middle);
        const float* in[8];
        const float* drop[8];
        for (int l = 0; l < 8; ++l) {
            in[l] = q[l]->raw + q[l]->r + 1;
            drop[l] = q[l]->raw - q[l]->r;
        }
        // The average before the sample, then the slide; lane l of `add`
        // and `sub` from average l.
        const auto sample = [&](__m256 add, __m256 sub) __attribute__((target("avx2"), always_inline)) {
            const __m256 y = _mm256_mul_ps(both(_mm256_cvtpd_ps(s0), _mm256_cvtpd_ps(s1)), middle);
            s0 = _mm256_add_pd(s0, _mm256_cvtps_pd(_mm256_castps256_ps128(add)));
            s1 = _mm256_add_pd(s1, _mm256_cvtps_pd(_mm256_extractf128_ps(add, 1)));
            s0 = _mm256_sub_pd(s0, _mm256_cvtps_pd(_mm256_castps256_ps128(sub)));
            s1 = _mm256_sub_pd(s1, _mm256_cvtps_pd(_mm256_extractf128_ps(sub, 1)));
            return y;
        };
        int i = lo;
        // a[t] and d[t] hold sample i + t of all eight lanes, so the four calls to `sample` have
        // to run in the order of t. wideUnload4 turns the four results back into four consecutive
        // samples per lane.
        for (; i + 4 <= hi; i += 4) {
            __m256 a[4], d[4], y[4];
            wideLoad4(in, i, a);
            wideLoad4(drop, i, d);
            for (int t = 0; t < 4; ++t) y[t] = sample(a[t], d[t]);
            __m128 out[8];
            wideUnload4(y, out);
            for (int l = 0; l < count; ++l) _mm_storeu_ps(m[l].out + i, out[l]);
        }
        // Up to three samples are left before hi; they are gathered one lane at a time and go
        // through the same `sample`, so the sums carry on without a break.
        for (; i < hi; ++i) {
            const auto at = [&](const float* const* p) __attribute__((target("avx2"), always_inline)) {
                return _mm256_setr_ps(p[0][i], p[1][i], p[2][i], p[3][i], p[4][i], p[5][i], p[6][i], p[7][i]);
            };
            alignas(32) float out[8];
            _mm256_store_ps(out, sample(at(in), at(drop)));
            for (int l = 0; l < count; ++l) m[l].out[i] = out[l];
        }
        alignas(32) double sums[8];
        _mm256_store_pd(sums, s0);
        _mm256_store_pd(sums + 4, s1);
        for (int l = 0; l < count; ++l) m[l].sum = sums[l];
    }
    for (int i = hi; i < N; ++i)
        for (int l = 0; l < count; ++l) m[l].step(i);
}
#endif

}  // namespace
#endif

// Gives every band what post_block would, but runs bands side by side where it can: first groups
// of three or more, then pairs, then single bands. Ten equal bands with AVX2 go as 8 and a pair;
// five without it go as 4 and 1.
void Compressor2::post_blocks(Compressor2* const* comps, int count, int slot) {
    if (slot < 0) return;
    // One band without this slot stops the whole call before any band has been changed.
    for (int b = 0; b < count; ++b)
        if (slot >= comps[b]->slots_) return;
    int b = 0;
#if defined(__SSE2__)
    // Three or four (with AVX2 up to eight) smoothed bands of one length at a time.
    int most = 4;
#if defined(BREVANT_WIDE_LANES)
    const bool wide = wide_lanes_available() && !wideLanesOff;
    if (wide) most = 8;
#endif
    while (b + 3 <= count) {
        int k = 0;
        while (k < most && b + k < count) {
            const Compressor2& c = *comps[b + k];
            // A group ends at the first band with another length, no settings or a radius of 0.
            // Radii may differ within a group. A band without smoothing needs the plain copy,
            // which post_block makes.
            if (c.settings == nullptr || c.length != comps[b]->length || c.smoothingRadius() <= 0) break;
            ++k;
        }
        // One or two bands are left to the loops below. Leaving the loop here also sends the bands
        // after them there, even if those would form a group.
        if (k < 3) break;
        MovingAverage m[8];
        for (int l = 0; l < k; ++l) {
            Compressor2& c = *comps[b + l];
            m[l] = MovingAverage(area(c.rawGains, slot), area(c.finalGains, slot), c.length,
                                 c.smoothingRadius());
        }
#if defined(BREVANT_WIDE_LANES)
        if (wide)
            smoothWide(m, k, comps[b]->length);
        else
#endif
            smoothLanes(m, k, comps[b]->length);
        for (int l = 0; l < k; ++l) comps[b + l]->lookAheadMinimum(area(comps[b + l]->finalGains, slot));
        b += k;
    }
#endif
    // Each moving average is one chain of additions: two side by side
    // overlap.
    for (; b + 2 <= count; b += 2) {
        Compressor2& p = *comps[b];
        Compressor2& q = *comps[b + 1];
        if (p.settings == nullptr || q.settings == nullptr || p.length != q.length) break;
        const int rp = p.smoothingRadius(), rq = q.smoothingRadius();
        if (rp <= 0 || rq <= 0) break;
        MovingAverage mp(area(p.rawGains, slot), area(p.finalGains, slot), p.length, rp);
        MovingAverage mq(area(q.rawGains, slot), area(q.finalGains, slot), q.length, rq);
        for (int i = 0; i < p.length; ++i) {
            mp.step(i);
            mq.step(i);
        }
        p.lookAheadMinimum(area(p.finalGains, slot));
        q.lookAheadMinimum(area(q.finalGains, slot));
    }
    for (; b < count; ++b) comps[b]->post_block(slot);
}

// Works on attenuations, the reciprocals of the gains: each slot moves toward the strongest
// attenuation m by 1 - channelSeparation. With gains 0.5 and 1 and a separation of 0.5, the
// attenuations are 2 and 1, the second becomes 0.5 + 0.5 * 2 = 1.5, and its gain 0.667. At 0 the
// slots all take m; from 1 up, or for a NaN, nothing is linked.
void Compressor2::linkGains(float* gains, int count) {
    if (gains == nullptr || settings == nullptr) return;
    const float lambda = settings->band->channelSeparation;
    count = std::min(count, slots_);
    if (!(lambda < 1.0f) || count <= 1) return;
    const int N = length;
    // Reciprocals by the estimate and one Newton step; gains floored at
    // 1e-30 (a NaN too) so that no reciprocal is infinite.
    const float rest = 1.0f - lambda;
#if defined(__SSE__) || defined(_M_X64)
    const __m128 tiny = _mm_set1_ps(1e-30f), two = _mm_set1_ps(2.0f);
    const __m128 l = _mm_set1_ps(lambda), r = _mm_set1_ps(rest);
    const auto reciprocal = [&](__m128 x) {
        const __m128 e = _mm_rcp_ps(x);
        return _mm_mul_ps(e, _mm_sub_ps(two, _mm_mul_ps(x, e)));
    };
    __m128 att[kSlots];
    for (int i = 0; i + 4 <= N; i += 4) {
        __m128 m = _mm_setzero_ps();
        for (int k = 0; k < count; ++k) {
            // The operand order matters: _mm_max_ps returns its second operand when one is NaN, so
            // a NaN gain becomes `tiny`.
            att[k] = reciprocal(_mm_max_ps(_mm_loadu_ps(area(gains, k) + i), tiny));
            m = _mm_max_ps(m, att[k]);
        }
        const __m128 mr = _mm_mul_ps(r, m);
        for (int k = 0; k < count; ++k) {
            // m is at least att[k], so the mix is not below att[k] except by rounding; the maximum
            // keeps linking from raising a gain that way.
            const __m128 a = _mm_max_ps(att[k], _mm_add_ps(_mm_mul_ps(l, att[k]), mr));
            _mm_storeu_ps(area(gains, k) + i, reciprocal(a));
        }
    }
#else
    float att[kSlots];
    for (int i = 0; i < N; ++i) {
        float m = 0.0f;
        for (int k = 0; k < count; ++k) {
            const float g = area(gains, k)[i];
            att[k] = 1.0f / (g > 1e-30f ? g : 1e-30f);
            m = std::max(m, att[k]);
        }
        for (int k = 0; k < count; ++k)
            area(gains, k)[i] = 1.0f / std::max(att[k], lambda * att[k] + rest * m);
    }
#endif
}

// Last step for a slot, changing the block in place: gain with make-up, then the peak limiter,
// then the meters. The gains must be final by now, from post_block or post_blocks and, where
// useLinked is set, in linkedGains.
void Compressor2::applyGains(float* block, int slot, bool single) {
    if (block == nullptr || slot < 0 || slot >= slots_ || settings == nullptr) return;
    const Compressor2BandSettings& s = *settings;
    const BandSettings& b = *s.band;
    const int N = length;
    float* X = area(block, slot);
    const float* G = useLinked[slot] ? area(linkedGains, slot) : area(finalGains, slot);
    const float M = driveScaleOf(s) * b.drive * b.outputTrim * makeupInverse;
    const bool limiter = b.peakCeiling < kLimiterOff && levelBuffer != nullptr && peakWindow != nullptr;
    // With the limiter the first groups of 16 get their gain in the pass
    // that finds their peaks.
    int gained = 0;
#if defined(__SSE2__)
    // Whole groups of 16 are left to the peak pass, the rest to the loop below. N = 500 gives 496
    // here and four samples there. Both ranges must meet exactly, or samples would get the gain
    // twice or not at all.
    if (limiter && N % 4 == 0) gained = N / 16 * 16;
#endif
    for (int i = gained; i < N; ++i) X[i] = G[i] * M * X[i];

    float* Lg = limiter ? area(levelBuffer, slot) : nullptr;
    if (limiter) {
        // outputTrim is in the ceiling as well as in M, so it cancels in c / t: trimming the
        // output shifts the limited signal without changing how hard it is limited.
        const float c = b.outputTrim * std::max(kLowestCeiling, b.peakCeiling) * ceilingScale;
        const int e0 = (rampLength + 7) & ~7;
        const float* pw = peakWindow;
        // The peak of each group of four, which both passes read: the largest
        // of 0 and the group's numbers.
        const auto peakOf = [&](int j) {
            float t = 0.0f;
            for (int k = 0; k < 4; ++k) t = std::max(t, std::fabs(X[j + k] * pw[j + k]));
            return t;
        };
        alignas(16) float peaks[kArea / 4];
        const int groups = N / 4;
        int q = 0;
#if defined(__SSE2__)
        if (N % 4 == 0) {
            const __m128 sign = _mm_set1_ps(-0.0f), m = _mm_set1_ps(M);
            for (; 4 * q < gained; q += 4) {
                __m128 r[4];
                for (int k = 0; k < 4; ++k) {
                    const int j = 4 * (q + k);
                    const __m128 x = _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(G + j), m), _mm_loadu_ps(X + j));
                    _mm_storeu_ps(X + j, x);
                    r[k] = _mm_andnot_ps(sign, _mm_mul_ps(x, _mm_loadu_ps(pw + j)));
                }
                // After the transpose each vector holds one sample position of four groups, so the
                // maximum down the four vectors gives four group peaks at once, in order.
                _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
                __m128 t = _mm_setzero_ps();
                for (int k = 0; k < 4; ++k) t = vmax(t, r[k]);
                _mm_store_ps(peaks + q, t);
            }
        }
#endif
        // Groups start at N - 4 going back, at 0 going on: the same when N
        // is a multiple of four.
        const bool table = N % 4 == 0;
        if (table)
            for (; q < groups; ++q) peaks[q] = peakOf(4 * q);
        const auto peak = [&](int j) { return table ? peaks[j / 4] : peakOf(j); };
        // Backward: falls toward each loud group over rampLength samples.
        float g = 1.0f, h = 0.0f;
        int e = e0;
        for (int j = N - 4; j >= 0; j -= 4) {
            const float t = peak(j);
#if defined(__SSE2__)
            // Lg[j + k] = h ramp[e + 3 - k] + g, lane by lane.
            const __m128 back =
                _mm_shuffle_ps(_mm_loadu_ps(ramp + e), _mm_loadu_ps(ramp + e), _MM_SHUFFLE(0, 1, 2, 3));
            _mm_storeu_ps(Lg + j, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(h), back), _mm_set1_ps(g)));
#else
            for (int k = 0; k < 4; ++k) Lg[j + k] = h * ramp[e + 3 - k] + g;
#endif
            // Lg[j] uses the furthest ramp entry of the group. With c = 0.9, t = 1.2 and a gain of
            // 1, 1.2 exceeds 0.9: g becomes 0.75, h 0.25, and the four samples get 0.75, which
            // brings the peak to 0.9. Earlier groups then follow 0.25 * ramp + 0.75 from the start
            // of the ramp.
            if (Lg[j] * t > c) {
                g = c / t;
                h = 1.0f - c / t;
                for (int k = 0; k < 4; ++k) Lg[j + k] = g;
                e = 0;
            } else {
                // The cap keeps the four entries read from ramp + e inside the table, however long
                // no loud group follows.
                e = std::min(e + 4, kRampSize - 8);
            }
        }
        // Forward: rises after each loud group, and the gain goes on.
        g = 1.0f;
        float f = 0.0f;
        e = e0;
        for (int j = 0; j + 4 <= N; j += 4) {
            const float t = peak(j);
#if defined(__SSE2__)
            const __m128 env = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(f), _mm_loadu_ps(ramp + e)), _mm_set1_ps(g));
            const float env3 = _mm_cvtss_f32(_mm_shuffle_ps(env, env, _MM_SHUFFLE(3, 3, 3, 3)));
#else
            float env[4];
            for (int k = 0; k < 4; ++k) env[k] = f * ramp[e + k] + g;
            const float env3 = env[3];
#endif
            // A hit sets the curve for the groups after it and leaves this group's env as it was.
            // The backward pass has already brought Lg down for this group, and the minimum below
            // takes it.
            if (env3 * t > c) {
                g = c / t;
                f = 1.0f - c / t;
                e = 0;
            } else {
                e = std::min(e + 4, kRampSize - 8);
            }
#if defined(__SSE2__)
            const __m128 l = vmin(_mm_loadu_ps(Lg + j), env);
            _mm_storeu_ps(Lg + j, l);
            _mm_storeu_ps(X + j, _mm_mul_ps(_mm_loadu_ps(X + j), l));
#else
            for (int k = 0; k < 4; ++k) {
                Lg[j + k] = std::min(Lg[j + k], env[k]);
                X[j + k] = X[j + k] * Lg[j + k];
            }
#endif
        }
    }

    // Statistics over the middle of the block: the smallest of 1 and the
    // numbers.  Four running minima give the same value; only a zero, whose
    // sign depends on which came first, takes the serial loop.
    const int h0 = overlap / 2;
    float smallest = 1.0f, smallestTotal = 1.0f;
    // Starts again from 1 because it also runs after the vector loop, whose result it replaces.
    // The total is gain times limiter gain; the make-up factor M is in neither number.
    const auto serialMinima = [&] {
        smallest = 1.0f;
        smallestTotal = 1.0f;
        for (int i = h0; i <= N - h0 - 1; ++i) {
            smallest = std::min(smallest, G[i]);
            if (limiter) smallestTotal = std::min(smallestTotal, G[i] * Lg[i]);
        }
    };
#if defined(__SSE2__)
    {
        __m128 s4 = _mm_set1_ps(1.0f), t4 = s4;
        int i = h0;
        for (; i + 4 <= N - h0; i += 4) {
            const __m128 gv = _mm_loadu_ps(G + i);
            s4 = vmin(s4, gv);
            if (limiter) t4 = vmin(t4, _mm_mul_ps(gv, _mm_loadu_ps(Lg + i)));
        }
        alignas(16) float s[4], t[4];
        _mm_store_ps(s, s4);
        _mm_store_ps(t, t4);
        for (int k = 0; k < 4; ++k) {
            smallest = std::min(smallest, s[k]);
            smallestTotal = std::min(smallestTotal, t[k]);
        }
        for (; i <= N - h0 - 1; ++i) {
            smallest = std::min(smallest, G[i]);
            if (limiter) smallestTotal = std::min(smallestTotal, G[i] * Lg[i]);
        }
        if (smallest == 0.0f || smallestTotal == 0.0f) serialMinima();
    }
#else
    serialMinima();
#endif
    const float act = activity[slot];
    const auto lower = [&](int sl) {
        // Lowers the shared minimum without a lock. A failed exchange reloads cur, so the loop
        // ends as soon as another thread has stored something as low. A NaN activity compares
        // false and is not stored.
        float cur = minActivity[sl].load(std::memory_order_relaxed);
        while (act < cur && !minActivity[sl].compare_exchange_weak(cur, act, std::memory_order_relaxed)) {
        }
    };
    // Histogram of the mid-block gain, dithered.
    const float wv = 128.0f * G[N / 2];
    // One step of a linear congruential generator, giving a number from 0 up to but not including
    // 1. It advances noiseSeed, so the bins depend on the blocks before.
    const auto step = [&] {
        noiseSeed = noiseSeed * 214013u + 2531011u;
        return static_cast<float>((noiseSeed >> 16) & 0x7fff) * (1.0f / 32768.0f);
    };
    // Bin 127 stays for gains of 1 and above and for numbers that are not finite. Below that the
    // noise spreads a value over two bins: a gain with wv = 63.3 lands in 64 about three times in
    // ten and in 63 otherwise.
    int bin = 127;
    if (std::isfinite(wv)) {
        const float first = wv + step();
        if (first > -1.0f && first < 128.0f) {
            // The second draw can land on 128: clamped.
            const float second = std::clamp(wv + step(), 0.0f, 127.0f);
            bin = std::clamp(static_cast<int>(second), 0, 127);
        }
    }
    // With `single` the next slot's meters get the same numbers, as far as there is a next slot.
    // The activity minimum below is lowered for the slot itself only.
    const int last = single ? std::min(slot + 1, kSlots - 1) : slot;
    for (int sl = slot; sl <= last; ++sl) {
        minGain[sl].store(smallest, std::memory_order_relaxed);
        minTotalGain[sl].store(smallestTotal, std::memory_order_relaxed);
        histogram[sl][bin].fetch_add(1, std::memory_order_relaxed);
        blockCounter[sl].fetch_add(1, std::memory_order_relaxed);
    }
    lower(slot);
}

}  // namespace brevant
