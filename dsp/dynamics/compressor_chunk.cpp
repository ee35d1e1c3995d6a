// Chunk mode of Compressor: a level expander on chunks of eight samples.  It
// lifts a band where its level rises above slow upper and lower trackers,
// shaped by a transient measure over a short span, by the spread of the
// band's level and by bounded pre-rise and release slopes.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/dynamics/chunk_rows.h"
#include "dsp/dynamics/compressor.h"
#include "engine/stage/sse_lanes.h"

namespace brevant {

namespace {

// Applied once per chunk, so an average with this weight has a time constant of about 12483
// chunks, or 99864 samples: some 2.1 s at 48000 Hz.
constexpr float kTrackerWeight = 8.0108642578125e-05f;  // 21 / 2^18
// Largest growth of the slow tracker in one chunk, about 0.00035 dB. At 48000 Hz, with 6000 chunks
// a second, it can rise by some 2.1 dB per second; kFastFall bounds the fall of the fast tracker
// at the same rate.
constexpr float kSlowRise = 1.00004005f;
constexpr float kFastFall = 0.99995995f;
// A transient limit from here up counts as no limit, and the first hold pass is left out.
constexpr float kNoTransientLimit = 9.99999f;

// Triangular hold: a value above the falling line restarts it with a fall
// to 0 over `samples`.
struct Hold {
    // References to the caller's variables: the state outlives the object, and holdPass can copy
    // it out in the middle of a run.
    float& value;
    float& slope;
    float samples;
    float operator()(float x) {
        float v = value - slope;
        if (x > v) {
            // One call is one chunk, hence the 8. With x = 2 and 800 samples the line falls by
            // 0.02 per call and reaches 0 after 100. Once it is below 0, an x of 0 restarts it
            // flat at 0.
            slope = 8.0f * x / samples;
            v = x;
        }
        value = v;
        return v;
    }
};

}  // namespace

// Two raised-cosine fades over the overlap, one entry per chunk; chunkRise_ is chunkFall_ delayed
// by the span. With overlap 64 and span 16, chunkFall_ reaches 0.5 at chunk 4 and chunkRise_ at
// chunk 6. The key makes repeated calls cheap.
void Compressor::buildChunkTables(int span) {
    const int N = length;
    if (chunkKey_[0] == N && chunkKey_[1] == span && chunkKey_[2] == overlap_) return;
    chunkKey_[0] = N, chunkKey_[1] = span, chunkKey_[2] = overlap_;
    // Without overlap the divisor is 1, so a fade is complete within a chunk instead of dividing
    // by zero.
    const float ov = static_cast<float>(std::max(1, overlap_));
    const int chunks = (N + 7) / 8;
    for (int j = 0; j < chunks; ++j) {
        const float a = std::clamp((8.0f * j - static_cast<float>(span)) / ov, 0.0f, 1.0f);
        const float b = std::clamp(8.0f * j / ov, 0.0f, 1.0f);
        chunkRise_[j] = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * a);
        chunkFall_[j] = 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * b);
    }
}

// The span setting is in seconds; the result is a whole number of chunks, in samples, and at least
// one chunk. 0.0053 s at 48000 Hz is 254 samples, nearest to 32 chunks, so 256.
int Compressor::chunkSpan() const {
    const float spanSamples =
        std::clamp(std::floor(settings->transientSpan * sampleRate + 0.5f), 0.0f, 8.0f * kMaxChunks);
    return std::max(8, 8 * static_cast<int>(std::floor(spanSamples / 8.0f + 0.5f)));
}

// Builds the tables ahead of the channels. The call inside chunkLevels then finds its key
// unchanged and writes nothing to these shared tables until the length, overlap or span changes.
void Compressor::prepareChunkTables() {
    if (settings != nullptr) buildChunkTables(chunkSpan());
}

// The three stages pass their data through the channel's part of chunkScratch_: chunkLevels leaves
// the transients there, chunkGains turns them into chunk gains, chunkSamples spreads those over
// the samples. The order is fixed.
void Compressor::computeChunkGain(int c) {
    const float e = chunkLevels(c, true);
    chunkGains(c, e);
    chunkSamples(c);
}

// The added 1 keeps the divisor in Hold above zero when the hold factor or the span is 0; the
// clamp keeps a huge product finite.
float Compressor::chunkHoldSamples() const {
    const CompressorBandSettings& s = *settings;
    return std::clamp(std::floor(sampleRate * s.holdFactor * s.transientSpan + 0.5f), 0.0f, 1e9f) + 1.0f;
}

// Returns the expansion factor e and leaves the transient measure in T. With `holds` false the
// triangular holds are skipped and the caller must run them before using T, as chunkGainsInLanes
// does.
float Compressor::chunkLevels(int c, bool holds) {
    const CompressorBandSettings& s = *settings;
    const int N = length, n = N / 8;
    // Blocks overlap, so chunk k8 of this block is chunk 0 of the next. State carried across
    // blocks is therefore saved just before k8, while the loops run on to the end. With length
    // 1024 and overlap 256, n = 128 and k8 = 96. Without overlap k8 equals n and the save comes
    // after the loop.
    const int k8 = (N - overlap_) / 8;
    const float* y = samples_ + size_t(kPlaneStride) * c;
    const float* Lv = smoothLevel(c);
    ChunkState& st = chunk_[c];
    float* prev = previousChunkLevel_.data() + size_t(kMaxChunks) * c;
    // Four rows of kMaxChunks per channel: A, T, H and G in this order. chunkGains, chunkSamples
    // and chunkGainsInLanes compute the places of T and G by themselves, so a change of layout
    // must be made there too.
    float* A = chunkScratch_.data() + size_t(4 * kMaxChunks) * c;
    float* T = A + kMaxChunks;
    float* H = T + kMaxChunks;
    float* G = H + kMaxChunks;

    // C1: span.
    const int span = chunkSpan();
    const int span8 = span / 8, ov8 = overlap_ / 8;

    // C2: chunk level (each chunk's peak first, four chunks at a time).
    int j0 = 0;
#if defined(__SSE2__)
    for (; j0 + 4 <= n; j0 += 4) {
        __m128 ys[8], fs[8];
        chunkRows(y + 8 * j0, ys);
        chunkRows(fadeOut_ + 8 * j0, fs);
        __m128 pk = _mm_setzero_ps();
        for (int t = 0; t < 8; ++t) pk = vmax(pk, _mm_mul_ps(chunkMagnitude(ys[t]), fs[t]));
        _mm_storeu_ps(A + j0, pk);
    }
#endif
    for (int j = j0; j < n; ++j) {
        float pk = 0.0f;
        for (int t = 0; t < 8; ++t) pk = std::max(pk, std::fabs(y[8 * j + t]) * fadeOut_[8 * j + t]);
        A[j] = pk;
    }
    float Pk = st.peak;
    for (int j = 0; j < n; ++j) {
        if (j == k8) st.peak = Pk;
        // A peak hold without a decay of its own: it comes down because the smooth level caps it.
        // With Pk = 500, a chunk peak of 300 and a level of 400, the result is 400.
        Pk = std::min(std::max(Pk, A[j]), Lv[j]);
        A[j] = Pk;
    }
    if (k8 >= n) st.peak = Pk;

    // C3, C4: transient.
    buildChunkTables(span);
    // The levels each chunk compares first (B in H, D in T, E in G: at
    // chunk j the entry clamp(j + shift, 0, n - 1) of this block's levels A
    // where it lies before j, of the previous block's prev otherwise), then
    // the ratios, four chunks at a time.  shifted: dst[j] = src[clamp(j +
    // shift, 0, n - 1)] for j in [from, n).
    auto shifted = [n](float* dst, const float* src, int shift, int from) {
        int j = from;
        for (; j < n && j + shift < 0; ++j) dst[j] = src[0];
        const int end = std::min(n, n - shift);
        if (j < end) std::copy(src + j + shift, src + end + shift, dst + j), j = end;
        for (; j < n; ++j) dst[j] = src[n - 1];
    };
    // Overlaps are at most half the block: H's entries never lie before j,
    // G's do from j = 1 on where d < 0.
    shifted(H, prev, n - ov8, 0);
    // The level one span earlier. The first span8 entries only repeat A[0], but chunkRise_ is 0
    // there, so the ratio takes the previous block's levels in G instead.
    shifted(T, A, -span8, 0);
    // prev[n - ov8 + j] is the same moment as chunk j, so prev[d + j] lies one span before it. A
    // negative d means the span reaches back beyond the start of the previous block's levels.
    const int d = n - span8 - ov8;
    if (d >= 0) {
        shifted(G, prev, d, 0);
    } else {
        G[0] = prev[0];
        shifted(G, A, d, 1);
    }
    // Only now may prev be replaced: H and G above are read from the previous block's levels. The
    // next block will read these.
    std::copy(A, A + n, prev);
    const float gain = s.transientGain, offset = s.transientOffset;
    int jr = 0;
#if defined(__SSE2__)
    const __m128 one = _mm_set1_ps(1.0f), vgain = _mm_set1_ps(gain), voffset = _mm_set1_ps(offset);
    for (; jr + 4 <= n; jr += 4) {
        const __m128 w1 = _mm_loadu_ps(chunkRise_ + jr), w2 = _mm_loadu_ps(chunkFall_ + jr);
        const __m128 num = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(A + jr), w2), one),
                                      _mm_mul_ps(_mm_sub_ps(one, w2), _mm_loadu_ps(H + jr)));
        const __m128 den = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(T + jr), w1), one),
                                      _mm_mul_ps(_mm_sub_ps(one, w1), _mm_loadu_ps(G + jr)));
        const __m128 ratio = _mm_sub_ps(_mm_div_ps(num, den), one);
        // Overwrites T in place. This works because the four delayed levels have already been
        // loaded from the same entries, and no chunk reads another chunk's T.
        _mm_storeu_ps(T + jr, vmax(_mm_setzero_ps(), _mm_sub_ps(_mm_mul_ps(ratio, vgain), voffset)));
    }
#endif
    for (int j = jr; j < n; ++j) {
        const float B = H[j], D = T[j], E = G[j];
        const float w1 = chunkRise_[j], w2 = chunkFall_[j];
        // Level now against level one span ago, both crossfaded from the previous block to this
        // one. The added 1 keeps silence from dividing by zero and damps tiny levels. With both
        // fades complete, A = 300 and D = 99 give 301 / 100 - 1 = 2.01; a gain of 1 and an offset
        // of 0.5 leave 1.51.
        const float ratio = (A[j] * w2 + 1.0f + (1.0f - w2) * B) / (D * w1 + 1.0f + (1.0f - w1) * E) - 1.0f;
        T[j] = std::max(0.0f, ratio * gain - offset);
    }

    // C5: spread.
    const int s8 = ((span / 2) / 8 * 8) / 8;
    if (s8 > 0)
        for (int j = 0; j + s8 < n; ++j) T[j] = std::max(T[j], T[j + s8]);

    // C6: triangular hold (unless the caller runs it).
    const float holdSamples = chunkHoldSamples();
    // Runs the hold forward and then backward over its own output, so a peak gets a falling slope
    // on both sides. The saved state comes from the forward run alone; the backward run starts
    // from wherever that one ended.
    auto holdPass = [&](float& value, float& slope, const float* x, float* out) {
        float v = value, sl = slope;
        Hold hold{v, sl, holdSamples};
        for (int j = 0; j < n; ++j) {
            if (j == k8) value = v, slope = sl;
            out[j] = hold(x[j]);
        }
        if (k8 >= n) value = v, slope = sl;
        for (int j = n - 1; j >= 0; --j) out[j] = hold(out[j]);
    };
    if (holds) {
        if (s.transientLimit < kNoTransientLimit) {
            holdPass(st.heldA, st.slopeA, T, H);
            // The bound is the limit divided by the held transient: with a limit of 2 and a held
            // value of 4, T is at most 0.5. The floor of 1e-8 keeps a held value of 0 from
            // dividing by zero and leaves a very large bound.
            for (int j = 0; j < n; ++j) T[j] = std::min(T[j], s.transientLimit / std::max(1e-8f, H[j]));
        }
        holdPass(st.heldB, st.slopeB, T, T);
    }

    // C7: spread of the level.
    uint32_t* bins = st.levels;
    // Integer decay by a tenth per block, rounded down, so old counts really vanish: a count of 1
    // becomes 0 at once.
    for (int b = 0; b < kLevelBins; ++b) bins[b] = bins[b] * 9u / 10u;
    // Each chunk's bin, four at a time, then the counts a run of equal bins
    // at a time (n <= kLaneChunks).
    int32_t index[kLaneChunks];
    int j7 = 0;
#if defined(__SSE2__)
    // From 0 up floor is the truncation; below 0 and NaN give bin 0 (min
    // hands NaN on, max then takes the 0).  x / 128 as x * (1 / 128): the
    // same value.
    const __m128 top = _mm_set1_ps(511.0f), scale = _mm_set1_ps(1.0f / 128.0f);
    for (; j7 + 4 <= n; j7 += 4) {
        const __m128 x = _mm_mul_ps(_mm_loadu_ps(Lv + j7), scale);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(index + j7),
                         _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(top, x), _mm_setzero_ps())));
    }
#endif
    for (; j7 < n; ++j7) {
        const float b = std::floor(Lv[j7] / 128.0f);
        // Bins are 128 wide, so a level of 1000 goes to bin 7. The comparison with 0 is false for
        // a NaN, which therefore lands in bin 0 and is never converted to an integer.
        index[j7] = b >= 0.0f ? (b < 511.0f ? static_cast<int>(b) : 511) : 0;
    }
    int run = index[0];
    uint32_t add = 0;
    for (int j = 0; j < n; ++j) {
        if (index[j] != run) bins[run] += add, run = index[j], add = 0;
        add += 8;
    }
    bins[run] += add;
    // The bins add up to less than 10 x 8 x 512, so every term and partial
    // sum of the moments is an integer below 2^53: summed as integers they
    // are the same values as summed in doubles, in any order.
    uint64_t sum0 = 0, sum1 = 0, sum2 = 0;
    for (int b = 0; b < kLevelBins; ++b) {
        const uint64_t v = bins[b];
        sum0 += v;
        sum1 += v * uint64_t(b);
        sum2 += v * uint64_t(b) * uint64_t(b);
    }
    const double count = double(sum0), first = double(sum1), second = double(sum2);
    const double m1 = std::max(1.0, std::floor(first / std::max(1.0, count)));
    const double m2 = std::max(1.0, std::floor(second / std::max(1.0, count)));
    // Mean over root mean square of the bin numbers: q is 0 for a steady level and grows with the
    // spread. Half the counts in bin 10 and half in bin 30 give a mean of 20 and a mean square of
    // 500, q = 0.106, and with no offset e = 1 - 0.325 = 0.675.
    const float q = static_cast<float>(std::max(0.0, 1.0 - m1 / std::sqrt(m2)));
    const float e = std::clamp(1.0f + s.expansionOffset - std::sqrt(q), 0.0f, 1.0f);
    chunkExpansion[c].store(e, std::memory_order_relaxed);
    return e;
}

// Needs T with its holds already applied and the e of chunkLevels. chunkGainsInLanes repeats these
// steps in vectors, so a change to a formula or to the moment a state is saved belongs in both.
void Compressor::chunkGains(int c, float e) {
    const CompressorBandSettings& s = *settings;
    const int N = length, n = N / 8;
    const float rate = sampleRate;
    const int k8 = (N - overlap_) / 8;
    const float* Lv = smoothLevel(c);
    ChunkState& st = chunk_[c];
    float* T = chunkScratch_.data() + size_t(4 * kMaxChunks) * c + kMaxChunks;
    float* G = T + 2 * kMaxChunks;

    // C8: raw chunk gain.
    const float w = kTrackerWeight;
    // The setting is a speed per sample, the tracker moves once per chunk: 0.01 per sample becomes
    // 1 - 0.99^8 = 0.077.
    const float follow = 1.0f - std::pow(1.0f - s.trackerSpeed, 8.0f);
    float Lt = st.tracker;
    for (int j = 0; j < n; ++j) {
        if (j == k8) st.tracker = Lt;
        // Held at 1 or above because the level is a divisor below.
        const float lev = std::max(1.0f, Lv[j]);
        // st.slow and st.fast are bounded by the tracker of the chunk before, so they must be
        // updated ahead of Lt. They advance in the state itself through the whole block, while the
        // tracker is carried over from k8.
        st.slow = std::max(std::min(st.slow * (1.0f - w) + lev * w, st.slow * kSlowRise), Lt * 0.03125f);
        st.fast = std::min(std::max(st.fast * (1.0f - w) + lev * w, st.fast * kFastFall), 32.0f * Lt);
        const float x = std::max(st.slow / lev, lev / st.fast);
        // The tracker moves at its set speed while the level is near the two bounds and up to 32
        // times faster outside them. A level of 100 with a slow tracker of 1000 gives x = 10 and z
        // = 9.
        const float z = std::min(32.0f, std::max(1.0f, x - 1.0f));
        const float u = z * follow;
        Lt = Lt * (1.0f - u) + u * lev;
        // With level 3000, tracker 1000, weight 0.5 and offset 0.1 this is 1.5 + 0.5 - 0.1 = 1.9,
        // if the boost limit allows it. The result does not go below 1 from the ratio alone, so a
        // quiet level is not turned down.
        const float v = std::min(
            1.0f + s.maxBoost,
            std::max(1.0f, lev * s.levelRatioWeight / Lt + (1.0f - s.levelRatioWeight) - s.levelRatioOffset));
        // A level more than eight times the fast tracker has its boost reduced in proportion:
        // sixteen times leaves half of it.
        const float cap = std::min(1.0f, 8.0f * st.fast / lev);
        G[j] = cap * e * (v - 1.0f) + 1.0f;
    }
    if (k8 >= n) st.tracker = Lt;
    // A tracker state that went non-finite starts again.
    if (!(std::fabs(st.tracker) < 1e30f)) st.tracker = 1.0f;
    if (!(std::fabs(st.slow) < 1e30f)) st.slow = 1.0f;
    if (!(std::fabs(st.fast) < 1e30f) || !(st.fast > 0.0f)) st.fast = 1.0f;

    // C9: transient shaping.
    float Gp = st.previousGain, Acc = st.accumulated;
    // Saves the shaping state and publishes the meter values at the same chunk, so the display
    // shows the gain at the point where the next block takes over.
    auto commitShape = [&] {
        st.previousGain = Gp;
        st.accumulated = Acc;
        displayGain[c].store(2.0f * std::max(0.0f, Gp - 1.0f), std::memory_order_relaxed);
        displayGainFirst[c].store(2.0f * std::max(0.0f, Acc - 1.0f), std::memory_order_relaxed);
    };
    for (int j = 0; j < n; ++j) {
        if (j == k8) commitShape();
        const float g = G[j];
        const float weight = s.transientWeighting ? T[j] : 1.0f;
        // Rises count only as far as the transient weight lets them, falls at once. From Gp = Acc
        // = 1, a raw gain of 1.6 with weight 0.5 gives 1.3; a following raw gain of 1.2 pulls Acc
        // down to 1.2.
        if (g > Gp) Acc = Acc + (g - Gp) * weight;
        Acc = std::min(Acc, g);
        G[j] = s.expansionAmount * s.transientAmount * (Acc - 1.0f) + 1.0f;
        Gp = g;
    }
    if (k8 >= n) commitShape();

    // C10: slopes.
    const float perChunk = 8.0f * 1000.0f / std::max(1.0f, rate);
    // Speeds below zero would make the slopes grow (to infinity): held at 0.
    const float f1 = std::pow(std::pow(10.0f, -std::max(0.0f, s.preRiseSpeed) * 0.05f), perChunk);
    const float f2 = std::pow(std::pow(10.0f, -std::max(0.0f, s.chunkReleaseSpeed) * 0.05f), perChunk);
    float fol = 0.0f;
    // Backward, so the gain climbs ahead of a peak by at most the pre-rise slope. The forward
    // release pass follows and works on this result; it starts from the gain the previous block
    // reached, while this one starts from 0 since nothing after the block is known.
    for (int j = n - 1; j >= 0; --j) {
        G[j] = std::max(G[j], f1 * fol);
        fol = G[j];
    }
    float Gr = st.release;
    for (int j = 0; j < n; ++j) {
        if (j == k8) st.release = Gr;
        G[j] = std::max(G[j], f2 * Gr);
        Gr = G[j];
    }
    if (k8 >= n) st.release = Gr;
    // A release that is not finite would feed itself back through the maximum in the following
    // blocks. 0 removes its influence, because G[j] then wins.
    if (!(std::fabs(st.release) < 1e30f)) st.release = 0.0f;
}

// Straight lines between chunk gains: a chunk starts at its own gain and heads for the next one.
// Gains 1 and 2 give 1 at t = 0, 1.5 at t = 4 and 1.875 at t = 7.
void Compressor::chunkSamples(int c) {
    const int n = length / 8;
    const float* G = chunkScratch_.data() + size_t(4 * kMaxChunks) * c + 3 * kMaxChunks;

    // C11: samples.
    float* out = gainArray(c);
    int from = 0;
#if defined(__SSE2__)
    // x / 8 as x * 0.125: the same rounding.
    const __m128 eighth = _mm_set1_ps(0.125f);
    const __m128 fallLo = _mm_setr_ps(8.0f, 7.0f, 6.0f, 5.0f), fallHi = _mm_setr_ps(4.0f, 3.0f, 2.0f, 1.0f);
    const __m128 riseLo = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f), riseHi = _mm_setr_ps(4.0f, 5.0f, 6.0f, 7.0f);
    for (; from + 1 < n; ++from) {
        const __m128 a = _mm_set1_ps(G[from]), b = _mm_set1_ps(G[from + 1]);
        float* o = out + 8 * from;
        _mm_storeu_ps(o, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(a, fallLo), eighth),
                                    _mm_mul_ps(_mm_mul_ps(b, riseLo), eighth)));
        _mm_storeu_ps(o + 4, _mm_add_ps(_mm_mul_ps(_mm_mul_ps(a, fallHi), eighth),
                                        _mm_mul_ps(_mm_mul_ps(b, riseHi), eighth)));
    }
#endif
    // After the vector loop `from` is already n - 1 and nothing is left to do here.
    for (int j = from; j + 1 < n; ++j)
        for (int t = 0; t < 8; ++t)
            out[8 * j + t] =
                G[j] * static_cast<float>(8 - t) / 8.0f + G[j + 1] * static_cast<float>(t) / 8.0f;
    // The last chunk has no successor in this block, so its gain is held for its eight samples.
    for (int t = 0; t < 8; ++t) out[8 * (n - 1) + t] = G[n - 1];
}

bool Compressor::chunkRuns(int c) const {
    const CompressorBandSettings& s = *settings;
    return c >= 0 && c < channels_ && raw_ != nullptr && !s.normaliseMode && !s.detectorOutput && s.chunkMode;
}

#if defined(__SSE2__)
template <int Groups>
void Compressor::chunkGainsInLanes(Compressor* const* cs, const int* ch, const float* e, int real) {
    constexpr int L = 4 * Groups;
    const int N = cs[0]->length, n = N / 8;
    const int k8 = (N - cs[0]->overlap_) / 8;
    const float* Lv[L];
    const float* T[L];
    float* G[L];
    alignas(16) float follow[L], maxGain[L], ratioWeight[L], ratioRest[L], ratioOffset[L], weighting[L];
    alignas(16) float shape[L], f1[L], f2[L], slow[L], fast[L], tracker[L], gp[L], acc[L], release[L];
    alignas(16) float holdSamples[L], limited[L], limit[L], heldA[L], slopeA[L], heldB[L], slopeB[L];
    bool anyLimited = false;
    for (int l = 0; l < L; ++l) {
        Compressor& comp = *cs[l];
        const int c = ch[l];
        const CompressorBandSettings& s = *comp.settings;
        Lv[l] = comp.smoothLevel(c);
        T[l] = comp.chunkScratch_.data() + size_t(4 * kMaxChunks) * c + kMaxChunks;
        G[l] = const_cast<float*>(T[l]) + 2 * kMaxChunks;
        follow[l] = 1.0f - std::pow(1.0f - s.trackerSpeed, 8.0f);
        maxGain[l] = 1.0f + s.maxBoost;
        ratioWeight[l] = s.levelRatioWeight;
        ratioRest[l] = 1.0f - s.levelRatioWeight;
        ratioOffset[l] = s.levelRatioOffset;
        weighting[l] = s.transientWeighting ? 1.0f : 0.0f;
        shape[l] = s.expansionAmount * s.transientAmount;
        const float perChunk = 8.0f * 1000.0f / std::max(1.0f, comp.sampleRate);
        f1[l] = std::pow(std::pow(10.0f, -std::max(0.0f, s.preRiseSpeed) * 0.05f), perChunk);
        f2[l] = std::pow(std::pow(10.0f, -std::max(0.0f, s.chunkReleaseSpeed) * 0.05f), perChunk);
        const ChunkState& st = comp.chunk_[c];
        slow[l] = st.slow, fast[l] = st.fast, tracker[l] = st.tracker;
        gp[l] = st.previousGain, acc[l] = st.accumulated, release[l] = st.release;
        holdSamples[l] = comp.chunkHoldSamples();
        const bool lim = s.transientLimit < kNoTransientLimit;
        // One limited lane is enough to run the first hold pass for all of them. The other lanes
        // drop its result through `pick`, and their heldA and slopeA are not written back.
        anyLimited = anyLimited || lim;
        limited[l] = lim ? 1.0f : 0.0f;
        limit[l] = s.transientLimit;
        heldA[l] = st.heldA, slopeA[l] = st.slopeA, heldB[l] = st.heldB, slopeB[l] = st.slopeB;
    }
    // Per group lane-interleaved transients (then, in place, gains) and
    // holds, in its first lane's storage: TW[g][4 j + l] is chunk j of the
    // group's lane l.  N <= kMaxLength, so n <= kLaneChunks.
    float* TW[Groups];
    float* HW[Groups];
    for (int g = 0; g < Groups; ++g) {
        TW[g] = cs[4 * g]->chunkWork_.data() + size_t(kChunkWork) * ch[4 * g];
        HW[g] = TW[g] + 4 * kLaneChunks;
        // T is copied into interleaved order so that one aligned load fetches the same chunk of
        // four lanes.
        for (int j = 0; j < n; ++j)
            for (int l = 0; l < 4; ++l) TW[g][4 * j + l] = T[4 * g + l][j];
    }
    const __m128 one = _mm_set1_ps(1.0f), w = _mm_set1_ps(kTrackerWeight),
                 restW = _mm_set1_ps(1.0f - kTrackerWeight);
    const __m128 rise = _mm_set1_ps(kSlowRise), fall = _mm_set1_ps(kFastFall);
    const __m128 c32 = _mm_set1_ps(32.0f), c8 = _mm_set1_ps(8.0f), c1_32 = _mm_set1_ps(0.03125f);
    __m128 vfollow[Groups], vmaxGain[Groups], vrw[Groups], vrr[Groups], vro[Groups], ve[Groups];
    __m128 vshape[Groups], weighted[Groups], vholdSamples[Groups];
    for (int g = 0; g < Groups; ++g) {
        const int b = 4 * g;
        vfollow[g] = _mm_load_ps(follow + b), vmaxGain[g] = _mm_load_ps(maxGain + b);
        vrw[g] = _mm_load_ps(ratioWeight + b), vrr[g] = _mm_load_ps(ratioRest + b);
        vro[g] = _mm_load_ps(ratioOffset + b);
        ve[g] = _mm_loadu_ps(e + b), vshape[g] = _mm_load_ps(shape + b);
        weighted[g] = _mm_cmpneq_ps(_mm_load_ps(weighting + b), _mm_setzero_ps());
        vholdSamples[g] = _mm_load_ps(holdSamples + b);
    }
    // C6.
    auto holdPass = [&](float* value, float* slope, float* const* x, float* const* out) {
        __m128 v[Groups], sl[Groups];
        for (int g = 0; g < Groups; ++g)
            v[g] = _mm_load_ps(value + 4 * g), sl[g] = _mm_load_ps(slope + 4 * g);
        auto hold = [&](int g, __m128 xv) {
            const __m128 t = _mm_sub_ps(v[g], sl[g]);
            const __m128 restart = _mm_cmpgt_ps(xv, t);
            // The slope is chosen by the same mask as the value, the vector form of the branch in
            // Hold; lanes without a restart keep their old slope.
            sl[g] = pick(restart, _mm_div_ps(_mm_mul_ps(c8, xv), vholdSamples[g]), sl[g]);
            v[g] = pick(restart, xv, t);
            return v[g];
        };
        auto store = [&] {
            for (int g = 0; g < Groups; ++g)
                _mm_store_ps(value + 4 * g, v[g]), _mm_store_ps(slope + 4 * g, sl[g]);
        };
        for (int j = 0; j < n; ++j) {
            if (j == k8) store();
            for (int g = 0; g < Groups; ++g) _mm_store_ps(out[g] + 4 * j, hold(g, _mm_load_ps(x[g] + 4 * j)));
        }
        if (k8 >= n) store();
        for (int j = n - 1; j >= 0; --j)
            for (int g = 0; g < Groups; ++g)
                _mm_store_ps(out[g] + 4 * j, hold(g, _mm_load_ps(out[g] + 4 * j)));
    };
    if (anyLimited) {
        holdPass(heldA, slopeA, TW, HW);
        const __m128 tiny = _mm_set1_ps(1e-8f);
        for (int g = 0; g < Groups; ++g) {
            const __m128 on = _mm_cmpneq_ps(_mm_load_ps(limited + 4 * g), _mm_setzero_ps());
            const __m128 vlimit = _mm_load_ps(limit + 4 * g);
            float* t4 = TW[g];
            const float* h4 = HW[g];
            for (int j = 0; j < n; ++j) {
                const __m128 t = _mm_load_ps(t4 + 4 * j);
                const __m128 bound = vmin(t, _mm_div_ps(vlimit, vmax(tiny, _mm_load_ps(h4 + 4 * j))));
                _mm_store_ps(t4 + 4 * j, pick(on, bound, t));
            }
        }
    }
    holdPass(heldB, slopeB, TW, TW);

    __m128 vslow[Groups], vfast[Groups], Lt[Groups], Gp[Groups], Acc[Groups];
    for (int g = 0; g < Groups; ++g) {
        const int b = 4 * g;
        vslow[g] = _mm_load_ps(slow + b), vfast[g] = _mm_load_ps(fast + b), Lt[g] = _mm_load_ps(tracker + b);
        Gp[g] = _mm_load_ps(gp + b), Acc[g] = _mm_load_ps(acc + b);
    }
    // C8 and C9 share one loop here, so the tracker is saved together with the shaping state. slow
    // and fast are stored after the loop, matching chunkGains, where they run on past k8.
    auto commitShape = [&] {
        for (int g = 0; g < Groups; ++g) {
            _mm_store_ps(tracker + 4 * g, Lt[g]);
            _mm_store_ps(gp + 4 * g, Gp[g]);
            _mm_store_ps(acc + 4 * g, Acc[g]);
        }
    };
    // C8 and C9 per chunk, the groups' recursions side by side.
    for (int j = 0; j < n; ++j) {
        if (j == k8) commitShape();
        for (int g = 0; g < Groups; ++g) {
            const int b = 4 * g;
            const __m128 lev = vmax(one, _mm_setr_ps(Lv[b][j], Lv[b + 1][j], Lv[b + 2][j], Lv[b + 3][j]));
            const __m128 lw = _mm_mul_ps(lev, w);
            vslow[g] = vmax(vmin(_mm_add_ps(_mm_mul_ps(vslow[g], restW), lw), _mm_mul_ps(vslow[g], rise)),
                            _mm_mul_ps(Lt[g], c1_32));
            vfast[g] = vmin(vmax(_mm_add_ps(_mm_mul_ps(vfast[g], restW), lw), _mm_mul_ps(vfast[g], fall)),
                            _mm_mul_ps(c32, Lt[g]));
            const __m128 x = vmax(_mm_div_ps(vslow[g], lev), _mm_div_ps(lev, vfast[g]));
            const __m128 z = vmin(c32, vmax(one, _mm_sub_ps(x, one)));
            const __m128 u = _mm_mul_ps(z, vfollow[g]);
            Lt[g] = _mm_add_ps(_mm_mul_ps(Lt[g], _mm_sub_ps(one, u)), _mm_mul_ps(u, lev));
            const __m128 v = vmin(
                vmaxGain[g],
                vmax(one,
                     _mm_sub_ps(_mm_add_ps(_mm_div_ps(_mm_mul_ps(lev, vrw[g]), Lt[g]), vrr[g]), vro[g])));
            const __m128 cap = vmin(one, _mm_div_ps(_mm_mul_ps(c8, vfast[g]), lev));
            const __m128 gv = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(cap, ve[g]), _mm_sub_ps(v, one)), one);
            float* W = TW[g] + 4 * j;
            // Reads the transient from the entry that receives the chunk's gain a few lines below,
            // so the load has to stay ahead of that store.
            const __m128 weight = pick(weighted[g], _mm_load_ps(W), one);
            Acc[g] = pick(_mm_cmpgt_ps(gv, Gp[g]),
                          _mm_add_ps(Acc[g], _mm_mul_ps(_mm_sub_ps(gv, Gp[g]), weight)), Acc[g]);
            Acc[g] = vmin(Acc[g], gv);
            _mm_store_ps(W, _mm_add_ps(_mm_mul_ps(vshape[g], _mm_sub_ps(Acc[g], one)), one));
            Gp[g] = gv;
        }
    }
    if (k8 >= n) commitShape();
    for (int g = 0; g < Groups; ++g)
        _mm_store_ps(slow + 4 * g, vslow[g]), _mm_store_ps(fast + 4 * g, vfast[g]);
    // C10.
    __m128 vf1[Groups], vf2[Groups], fol[Groups], Gr[Groups];
    for (int g = 0; g < Groups; ++g) {
        vf1[g] = _mm_load_ps(f1 + 4 * g), vf2[g] = _mm_load_ps(f2 + 4 * g);
        fol[g] = _mm_setzero_ps(), Gr[g] = _mm_load_ps(release + 4 * g);
    }
    for (int j = n - 1; j >= 0; --j)
        for (int g = 0; g < Groups; ++g) {
            fol[g] = vmax(_mm_load_ps(TW[g] + 4 * j), _mm_mul_ps(vf1[g], fol[g]));
            _mm_store_ps(TW[g] + 4 * j, fol[g]);
        }
    auto storeRelease = [&] {
        for (int g = 0; g < Groups; ++g) _mm_store_ps(release + 4 * g, Gr[g]);
    };
    for (int j = 0; j < n; ++j) {
        if (j == k8) storeRelease();
        for (int g = 0; g < Groups; ++g) {
            Gr[g] = vmax(_mm_load_ps(TW[g] + 4 * j), _mm_mul_ps(vf2[g], Gr[g]));
            _mm_store_ps(TW[g] + 4 * j, Gr[g]);
        }
    }
    if (k8 >= n) storeRelease();
    // Only here does anything reach the compressors' own state. The checks for values that are not
    // finite are the ones in chunkGains.
    for (int l = 0; l < real; ++l) {
        Compressor& comp = *cs[l];
        const int c = ch[l];
        ChunkState& st = comp.chunk_[c];
        const float* W = TW[l / 4] + l % 4;
        for (int j = 0; j < n; ++j) G[l][j] = W[4 * j];
        st.tracker = tracker[l], st.slow = slow[l], st.fast = fast[l];
        if (!(std::fabs(st.tracker) < 1e30f)) st.tracker = 1.0f;
        if (!(std::fabs(st.slow) < 1e30f)) st.slow = 1.0f;
        if (!(std::fabs(st.fast) < 1e30f) || !(st.fast > 0.0f)) st.fast = 1.0f;
        st.previousGain = gp[l], st.accumulated = acc[l];
        comp.displayGain[c].store(2.0f * std::max(0.0f, gp[l] - 1.0f), std::memory_order_relaxed);
        comp.displayGainFirst[c].store(2.0f * std::max(0.0f, acc[l] - 1.0f), std::memory_order_relaxed);
        st.release = release[l];
        if (limited[l] != 0.0f) st.heldA = heldA[l], st.slopeA = slopeA[l];
        st.heldB = heldB[l], st.slopeB = slopeB[l];
        if (!(std::fabs(st.release) < 1e30f)) st.release = 0.0f;
    }
}
#endif

// Takes the channels in batches of up to twelve: fourteen go as 12 and 2. A batch uses the lanes
// when it has more than one channel and all agree in length and overlap; otherwise its channels go
// one by one through chunkGains.
void Compressor::computeChunkGainsSideBySide(Compressor* const* compressors, const int* channels, int count) {
    constexpr int kMostLanes = 12;
    for (int first = 0; first < count; first += kMostLanes) {
        const int m = std::min(kMostLanes, count - first);
        Compressor* const* cs = compressors + first;
        const int* ch = channels + first;
        bool same = m > 1;
        for (int l = 1; l < m; ++l)
            same = same && cs[l]->length == cs[0]->length && cs[l]->overlap_ == cs[0]->overlap_;
#if !defined(__SSE2__)
        same = false;
#endif
        // With lanes the holds run in them.
        float e[kMostLanes];
        // The levels are always computed channel by channel, and all of a batch before any gain,
        // because the lanes need the transients and e of every channel they hold.
        for (int l = 0; l < m; ++l) e[l] = cs[l]->chunkLevels(ch[l], !same);
#if defined(__SSE2__)
        if (same) {
            // Groups of four lanes; missing lanes repeat the first, and only
            // real lanes are written back.
            const int groups = (m + 3) / 4;
            Compressor* lanes[kMostLanes];
            int c12[kMostLanes];
            float e12[kMostLanes];
            for (int l = 0; l < 4 * groups; ++l) {
                const int k = l < m ? l : 0;
                lanes[l] = cs[k], c12[l] = ch[k], e12[l] = e[k];
            }
            // The groups run side by side in their first lanes' storage:
            // where two of those are one (a pair given twice), one by one.
            bool apart = true;
            for (int g = 1; g < groups; ++g)
                for (int h = 0; h < g; ++h)
                    apart = apart && (lanes[4 * g] != lanes[4 * h] || c12[4 * g] != c12[4 * h]);
            if (groups == 3 && apart)
                chunkGainsInLanes<3>(lanes, c12, e12, m);
            else if (groups == 2 && apart)
                chunkGainsInLanes<2>(lanes, c12, e12, m);
            else
                for (int g = 0; g < groups; ++g)
                    chunkGainsInLanes<1>(lanes + 4 * g, c12 + 4 * g, e12 + 4 * g, std::min(4, m - 4 * g));
        } else
#endif
        {
            for (int l = 0; l < m; ++l) cs[l]->chunkGains(ch[l], e[l]);
        }
        // Both ways leave the chunk gains in the channel's own scratch row, so the spreading over
        // samples is the same for them.
        for (int l = 0; l < m; ++l) cs[l]->chunkSamples(ch[l]);
    }
}

}  // namespace brevant
