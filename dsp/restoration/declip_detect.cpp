/*
 * Finds the samples of a block that clipping made unreliable. detectLevels searches for the phase
 * rotation that makes the signal's peak-to-peak range smallest, rotates the block by the running
 * estimate, and derives clip levels from histograms of the result. markRuns and the veil steps
 * then set and clear flags in clip, and markUnreliable turns the surviving flags into the keep
 * mask. The order is fixed, since each stage reads what the one before it stored. The histogram
 * ring, its totals and the tilt estimate carry over from block to block until setBlockBits clears
 * them.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/restoration/declip_channel.h"
#include "dsp/restoration/declip_kernels.h"
#include "engine/stage/bounded_int.h"

#if defined(__SSE2__)
#include <xmmintrin.h>

#include "engine/stage/sse_lanes.h"
#endif

namespace brevant {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Rotates bins `from` .. `to` of the packed spectrum by -t half-turns.
void rotate(const float* in, float* out, int N, float t, int to) {
    // A t of 0.5 is a quarter turn: the bin (1, 0) becomes (0, -1). Magnitudes stay the same, so
    // only the shape of the waveform changes.
    const float c = static_cast<float>(std::cos(kPi * t));
    const float s = static_cast<float>(std::sin(kPi * t));
    out[0] = in[0];
    out[1] = in[1];
    const int last = std::min(to, N / 2);
    int k = 1;
#if defined(__SSE2__)
    // Two bins a vector: im c - re s as im c + re (-s), the same bits.
    const __m128 cv = _mm_set1_ps(c), sv = _mm_set_ps(-s, s, -s, s);
    for (; k + 2 <= last + 1; k += 2) {
        const __m128 v = _mm_loadu_ps(in + 2 * k);
        const __m128 swapped = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
        _mm_storeu_ps(out + 2 * k, _mm_add_ps(_mm_mul_ps(v, cv), _mm_mul_ps(swapped, sv)));
    }
#endif
    for (; k <= last; ++k) {
        const float re = in[2 * k], im = in[2 * k + 1];
        out[2 * k] = re * c + im * s;
        out[2 * k + 1] = im * c - re * s;
    }
    // Bins above `to` are copied unrotated. The tilt search stops at N/2 - 1 and so leaves the
    // Nyquist bin alone, while the final rotation in detectLevels includes it.
    if (k <= N / 2)
        std::memcpy(out + 2 * k, in + 2 * k, sizeof(float) * 2 * static_cast<size_t>(N / 2 + 1 - k));
}

}  // namespace

void declipBlendTables();

Declip1Ch::Declip1Ch() {
    declipBlendTables();  // built once, off the audio path
    stores.buildWindows();
    std::memset(clip, 0, sizeof clip);
    std::memset(keep, 1, sizeof keep);
    std::memset(runLength, 0, sizeof runLength);
    std::memset(upperVeil, 0, sizeof upperVeil);
    std::memset(lowerVeil, 0, sizeof lowerVeil);
    std::memset(positiveHistogram, 0, sizeof positiveHistogram);
    std::memset(negativeHistogram, 0, sizeof negativeHistogram);
    std::memset(output, 0, sizeof output);
    std::fill(std::begin(spectrumArea), std::end(spectrumArea), -1.0f);
    std::memset(tiltTable, 0, sizeof tiltTable);
    // Also clears the ring and its totals, which the lines above do not touch.
    setBlockBits(order);
}

void Declip1Ch::setBlockBits(int n) {
    Audio::setBlockBits(n);
    // The ring spans 65,536 samples for blocks of 512 and up: N = 2,048 gives 32 slots and N =
    // 4,096 gives 16. Shorter blocks stay at 128 slots and so span less time.
    ringSlots = std::clamp(kRingSlots / std::max(1, length / 512), 1, kRingSlots);
    ringPosition = 0;
    ringFull = false;
    tiltEstimate = 0.0f;
    firstEstimate = true;
    // totals is the running sum of the ring's slots, so the two must be cleared together.
    std::memset(totals, 0, sizeof totals);
    std::memset(ring, 0, sizeof ring);
}

ClipLevel findClipLevel(const int32_t* H, int a) {
    constexpr int B = Declip1Ch::kBins;
    int S[B];
    // M[i]: the largest of H[max(0, i - 16)] .. H[i], by windows of 2, 4, 8,
    // 16 and 17 bins, each the larger of two overlapping shorter ones.
    int M[B], T[B];
    // out[i] = max(a[i], b[max(0, i - k)]).
    const auto widen = [](const int* a, const int* b, int* out, int k) {
        for (int i = 0; i < k; ++i) out[i] = std::max(a[i], b[0]);
        for (int i = k; i < B; ++i) out[i] = std::max(a[i], b[i - k]);
    };
    widen(H, H, M, 1);
    widen(M, M, T, 2);
    widen(T, T, M, 4);
    widen(M, M, T, 8);
    widen(T, H, M, 16);
    int floor = 0;
    for (int i = 0; i < B; ++i) {
        // From bin 16 on the floor can only fall, so S keeps what rises above the lowest 17-bin
        // maximum met so far. With a floor of 3 before bin 300 and a count of 50 in it, S[300] is
        // 47. Counts that merely thin out toward the loud end leave little or nothing.
        floor = i < 16 ? M[i] : std::min(floor, M[i]);
        S[i] = std::max(0, H[i] - floor);
    }
    int s = 0;
    for (int i = 1; i < B; ++i)
        if (S[i] > S[s]) s = i;
    // Keeps the three-bin sums below inside the array.
    s = std::min(s, B - 3);
    int f = B - 1;
    if (S[s] + S[s + 1] + S[s + 2] != 0) {
        // Walks down from the tallest bin to the nearest gap of three empty bins; the spike starts
        // right above it. With S filled from 300 to 302, the gap is found at k = 297 and f becomes
        // 300. Without a gap, or with an empty S, f stays at the last bin, 639.
        for (int k = s - 1; k >= 0; --k) {
            if (S[k] + S[k + 1] + S[k + 2] == 0) {
                f = k + 3;
                break;
            }
        }
    }
    ClipLevel r;
    r.start = a * f;
    // The counts are not negative: the running sum only grows, so the last
    // bin below half the sum is found by stopping at the first at or above.
    int last = -1;
    for (int j = B - 1; j >= 0; --j) {
        if (S[j] > 0) {
            last = j;
            break;
        }
    }
    int d = f;
    // Trims the spike until it is about as wide below its middle as above. m is the last bin
    // before half the count is reached, v the highest filled bin, and 2m - v mirrors v around m: m
    // = 307 and v = 310 move d to 304. When the first bin already holds half the count, m stays 0
    // and d falls back to f.
    for (int pass = 0; pass < 4; ++pass) {
        int sum = 0;
        for (int j = d; j < B; ++j) sum += S[j];
        const int u = sum / 2;
        const int v = last >= d ? last : 0;
        int m = 0, run = 0;
        for (int j = d; j < B; ++j) {
            run += S[j];
            if (run >= u) break;
            m = j;
        }
        d = std::max(f, 2 * m - v);
    }
    r.symmetric = a * std::max(f, d);
    return r;
}

void Declip1Ch::rotatedExtremes(float t, float& maximum, float& minimum) {
    const int N = length;
    // Uses the detilted array as scratch and leaves the spectrum intact for the next trial.
    // detectLevels fills the array again with the final rotation once the search is over.
    float* x = detilted();
    rotate(spectrum(), x, N, t, N / 2 - 1);
    fftInverse(x, order);
    rangeExtremes(x, 32, N - 32, maximum, minimum);
}

// Searches the tilt range by halving steps, each round trying one tilt on either side of the best
// so far, then judges whether the minimum is pronounced enough to trust. The block is rotated by
// the running estimate and not directly by the tilt found, so one odd block moves the result
// little.
void Declip1Ch::findTilt(float& used) {
    const int N = length;
    auto entry = [&](float t) {
        float mx, mn;
        // A tilt tried before (the same bits) gives the same extremes.
        int seen = 0;
        while (seen < tiltEntries && std::memcmp(&tiltTable[seen][0], &t, sizeof t) != 0) ++seen;
        if (seen < tiltEntries) {
            mx = tiltTable[seen][2];
            mn = tiltTable[seen][3];
        } else {
            rotatedExtremes(t, mx, mn);
        }
        // A repeated tilt is appended too, so the table grows by exactly two entries a round.
        float* e = tiltTable[tiltEntries++];
        e[0] = t;
        e[1] = mx - mn;
        e[2] = mx;
        e[3] = mn;
        return e[1];
    };
    tiltEntries = 0;
    float c = (dc.tiltMin + dc.tiltMax) / 2.0f;
    float h = (dc.tiltMax - dc.tiltMin) / 2.0f;
    // Capped before it converts: a range from a settings file may be infinite.
    const int R = static_cast<int>(std::min(28.0, std::trunc(std::log2(std::max(1.0, 720.0 * h)))));
    entry(c);
    bool G = true;
    float J = 0.0f;
    for (int r = 0; r < R; ++r) {
        entry(c - h);
        entry(c + h);
        // When no range is below 131,072, the centre in row 0 stays the best tilt.
        float best = 131072.0f;
        int bi = 0;
        for (int i = 0; i < tiltEntries; ++i) {
            if (tiltTable[i][1] < best) {
                best = tiltTable[i][1];
                bi = i;
                // G survives as long as each tilt that takes the lead in a scan reaches
                // neverClippedBelow on at least one side. Quieter blocks therefore cannot yield a
                // detected tilt.
                G = G &&
                    (tiltTable[i][2] >= dc.neverClippedBelow || tiltTable[i][3] <= -dc.neverClippedBelow);
            }
        }
        c = tiltTable[bi][0];
        J = tiltTable[bi][1];
        h *= 0.5f;
    }
    const float A = entry(c - 0.25f);
    const float B = entry(c + 0.25f);
    // A tilt counts as detected when the range grows by more than a tenth at 0.25 half-turns to
    // both sides. The mean growth is the confidence q: J = 1,000, A = 1,300 and B = 1,500 give
    // growths of about 0.3 and 0.5, so q is about 0.4.
    const bool aAbove = A > 1.1f * J, bAbove = B > 1.1f * J;
    const bool detected = G && aAbove && bAbove;
    const float tA = aAbove ? (1.0f + A) / (1.0f + J) - 1.0f : 0.0f;
    const float tB = bAbove ? (1.0f + B) / (1.0f + J) - 1.0f : 0.0f;
    const float q = std::min(1.0f, (tA + tB) / 2.0f);
    // With marking off, markRuns leaves clip empty and veilMarks sets no flag, so the whole block
    // counts as reliable.
    if (!(J < A && J < B) && dc.stopIfNoTilt) marking_ = false;

    // The maxima should form a V and the minima a hump around the found tilt.
    float sorted[kTiltEntries][4];
    std::memcpy(sorted, tiltTable, sizeof(float) * 4 * static_cast<size_t>(tiltEntries));
    int idx[kTiltEntries];
    for (int i = 0; i < tiltEntries; ++i) idx[i] = i;
    // Insertion sort: stable and without the temporary buffer of std::stable_sort.
    for (int i = 1; i < tiltEntries; ++i)
        for (int j = i; j > 0 && sorted[idx[j]][0] < sorted[idx[j - 1]][0]; --j)
            std::swap(idx[j], idx[j - 1]);
    bool rose = false, fellAfterRise = false, fell = false, roseAfterFall = false;
    float vMax = 0.0f, hMin = 0.0f;
    // Walks the tilts in ascending order. vMax ends at the last tilt where the maximum still fell,
    // the bottom of a V, and hMin at the last one where the minimum still rose, the top of a hump.
    for (int i = 1; i < tiltEntries; ++i) {
        const float* p = sorted[idx[i - 1]];
        const float* e = sorted[idx[i]];
        if (e[2] > p[2]) rose = true;
        if (e[2] < p[2]) {
            if (rose) fellAfterRise = true;
            vMax = e[0];
        }
        if (e[3] < p[3]) fell = true;
        if (e[3] > p[3]) {
            if (fell) roseAfterFall = true;
            hMin = e[0];
        }
    }
    const bool vShape = rose && !fellAfterRise;
    const bool hump = fell && !roseAfterFall;
    bool accepted = detected && c > dc.tiltMin && c < dc.tiltMax;
    // The shape tests can only veto: a clear V or hump that turns more than 0.03 half-turns away
    // from c rejects the tilt, while a curve without such a shape has no say.
    if (vShape && std::fabs(c - vMax) > 0.03f) accepted = false;
    if (hump && std::fabs(c - hMin) > 0.03f) accepted = false;
    tiltFound = c;
    tiltAccepted = accepted;

    // The estimate relaxes toward the default by the block's share of 400
    // steps of 1,024 samples; blocks shorter than a step do not pull it away.
    const float k = std::max(0.0f, dc.tiltMaxStep * static_cast<float>(N - 1024) / 409600.0f);
    const float E = (1.0f - k) * tiltEstimate + k * dc.tiltDefault;
    if (accepted) {
        // The first accepted tilt is taken as it is, since there is no history to protect. Later
        // ones are limited to tiltMaxStep around E and then blended by q: with E = 0, a step of
        // 0.02, c = 0.1 and q = 0.5, the estimate moves to 0.01.
        if (firstEstimate) {
            tiltEstimate = c;
            firstEstimate = false;
        } else {
            const float lo = std::min(E - dc.tiltMaxStep, E + dc.tiltMaxStep);
            const float hi = std::max(E - dc.tiltMaxStep, E + dc.tiltMaxStep);
            const float limited = std::max(lo, std::min(hi, c));
            tiltEstimate = (1.0f - q) * E + q * limited;
        }
    } else {
        tiltEstimate = E;
    }
    used = tiltEstimate;
}

void Declip1Ch::analyse(const float* x, int peak) {
    detectClipping(x, peak);
    markUnreliable(x);
}

void Declip1Ch::detectClipping(const float* x, int peak) {
    detectLevels(x, peak);
    veils(detilted());
}

void Declip1Ch::detectLevels(const float* input, int peak) {
    const int N = length;
    // Quieter blocks get finer bins that still cover their peak: 640 bins of 16 reach 10,240 for
    // peaks below 8,192, bins of 32 reach 20,480 for peaks below 16,384, and bins of 64 reach
    // 40,960.
    const int w = peak >= 16384 ? 64 : peak < 8192 ? 16 : 32;
    fftForward(input, spectrum(), order);
    // Set before the tilt search, which may switch it off for this block.
    marking_ = true;

    float used = dc.tiltDefault;
    if (dc.tiltDetection) {
        findTilt(used);
    } else {
        // Keeps the estimate at the default, so that a search enabled later drifts from there and
        // not from an old block.
        tiltEstimate = dc.tiltDefault;
        tiltAccepted = false;
        tiltFound = dc.tiltDefault;
    }
    tiltUsed = used;
    float* x = detilted();
    rotate(spectrum(), x, N, used, N / 2);
    fftInverse(x, order);

    histograms(x, w);
    markRuns();
}

void Declip1Ch::histograms(const float* x, int w) {
    const int N = length;
    int32_t* slot = ring[ringPosition];
    // The slot about to be reused holds the oldest block, and its counts must leave the totals
    // before they are overwritten. Until the ring has wrapped once, the slots ahead are still
    // zero.
    if (ringFull) {
        for (int j = 0; j < 2 * kBins; ++j) totals[j] -= slot[j];
    }
    // Counted in kSubHistograms interleaved parts, so that neighbouring
    // samples in one bin do not wait for each other's count, and summed.
    // The signed level b of a sample counts in bin b of the positive
    // histogram (0 for b < 0) and bin -b of the negative one (0 for b > 0).
    std::memset(signedParts_, 0, sizeof signedParts_);
    std::memset(ringParts_, 0, sizeof ringParts_);
    if (N > 64) {
        // w is a power of two: the product is the quotient.
        const float perBin = 1.0f / static_cast<float>(w);
        constexpr int kChunk = 256;
        int32_t levelBin[kChunk], ringBin[kChunk];
        for (int from = 32; from < N - 32; from += kChunk) {
            const int to = std::min(N - 32, from + kChunk);
            int i = from;
#if defined(__SSE2__)
            // Four samples a vector: bounded_int is the clamped and truncated
            // value (the bounds are whole), 0 for a NaN; the division by 64
            // rounds toward 0.
            const __m128 scale = _mm_set1_ps(perBin);
            const __m128 levelLo = _mm_set1_ps(-(kBins - 1)), levelHi = _mm_set1_ps(kBins - 1);
            const __m128 ringLo = _mm_set1_ps(-64 * (kBins + 1)), ringHi = _mm_set1_ps(64 * (kBins + 1));
            const __m128i levelOffset = _mm_set1_epi32(kBins - 1), ringOffset = _mm_set1_epi32(kBins);
            const __m128i round = _mm_set1_epi32(63), top = _mm_set1_epi32(2 * kBins - 1);
            for (; i + 4 <= to; i += 4) {
                const __m128 v = _mm_loadu_ps(x + i);
                const __m128i number = _mm_castps_si128(_mm_cmpord_ps(v, v));
                const __m128i b = _mm_and_si128(
                    number, _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(v, scale), levelLo), levelHi)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(levelBin + (i - from)),
                                 _mm_add_epi32(b, levelOffset));
                const __m128i r =
                    _mm_and_si128(number, _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, ringLo), ringHi)));
                __m128i j = _mm_add_epi32(
                    _mm_srai_epi32(_mm_add_epi32(r, _mm_and_si128(_mm_srai_epi32(r, 31), round)), 6),
                    ringOffset);
                j = _mm_andnot_si128(_mm_srai_epi32(j, 31), j);
                const __m128i over = _mm_cmpgt_epi32(j, top);
                j = _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, j));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(ringBin + (i - from)), j);
            }
#endif
            // Handles the samples left over from the vectors, or all of them without SSE2. With w
            // = 32, a sample of 100 has level 3 and counts in level bin 642 and ring bin 641; a
            // sample of -100 has level -3 and counts in bins 636 and 639.
            for (; i < to; ++i) {
                // A NaN counts as a zero sample.
                levelBin[i - from] = bounded_int(x[i] * perBin, -(kBins - 1), kBins - 1, 0) + kBins - 1;
                ringBin[i - from] = std::clamp(
                    bounded_int(x[i], -64 * (kBins + 1), 64 * (kBins + 1), 0) / 64 + kBins, 0, 2 * kBins - 1);
            }
            for (i = from; i < to; ++i) {
                const int part = i & (kSubHistograms - 1);
                ++signedParts_[part][levelBin[i - from]];
                ++ringParts_[part][ringBin[i - from]];
            }
        }
    }
    int32_t below = 0, above = 0;
    for (int b = 0; b < 2 * kBins - 1; ++b) {
        int32_t n = 0;
        for (int p = 0; p < kSubHistograms; ++p) n += signedParts_[p][b];
        if (b <= kBins - 1) below += n;
        if (b >= kBins - 1) above += n;
        if (b > kBins - 1) positiveHistogram[b - (kBins - 1)] = n;
        if (b < kBins - 1) negativeHistogram[kBins - 1 - b] = n;
    }
    positiveHistogram[0] = below;
    negativeHistogram[0] = above;
    for (int j = 0; j < 2 * kBins; ++j) {
        int32_t n = 0;
        for (int p = 0; p < kSubHistograms; ++p) n += ringParts_[p][j];
        slot[j] = n;
        totals[j] += n;
    }
    // Advances once per block, even for a block too short to count any sample. ringFull stays set
    // after the first wrap.
    if (++ringPosition >= ringSlots) {
        ringPosition = 0;
        ringFull = true;
    }

    // Levels that the loudest few samples exceed, over the ring and the block.
    auto negativeLevel = [](const int32_t* bins, int64_t n) {
        int64_t sum = 0;
        for (int z = 0; z < kBins; ++z) {
            sum += bins[z];
            if (sum > n) return 40960 - 64 * z;
        }
        return 0;
    };
    auto positiveLevel = [](const int32_t* bins, int64_t n) {
        int64_t sum = 0;
        for (int z = 0; z < kBins; ++z) {
            sum += bins[2 * kBins - 1 - z];
            if (sum > n) return 40896 - 64 * z;
        }
        return 0;
    };
    // The long allowance grows with the samples the full ring can hold: N = 4,096, 16 slots and
    // 0.31 percent allow 199 samples. The block allowance below does not depend on N: 0.62 percent
    // allows 25.
    const auto nL =
        static_cast<int64_t>(static_cast<double>(N - 64) * ringSlots * 0.01 * dc.ignorePercentLong);
    const auto nS = static_cast<int64_t>(40.96 * dc.ignorePercentShort);
    const int NL = negativeLevel(totals, nL), PL = positiveLevel(totals, nL);
    const int NS = negativeLevel(slot, nS), PS = positiveLevel(slot, nS);
    // Z is the least value the three levels may take, so a quiet block does not get its ordinary
    // peaks marked. The side levels use the louder of the ring and the block, two units below the
    // bin edge.
    const float Z = dc.neverClippedBelow - 1.0f;
    const float P = static_cast<float>(std::max(PL, PS) - 2);
    const float M = static_cast<float>(std::max(NL, NS) - 2);
    const float side[2] = {P, M};
    for (int s = 0; s < 2; ++s) {
        definitelyLevel_[s] = std::max(Z, dc.definitelyClipped * side[s]);
        likelyLevel_[s] = std::max(Z, dc.likelyClipped * side[s]);
        possiblyLevel_[s] = std::max(Z, dc.possiblyClipped * side[s]);
    }

    // Clip levels from the spikes the flat runs leave in the histograms.
    const bool dynamic = dc.dynamicLikely || dc.dynamicPossibly;
    ClipLevel blockLevel[2], longLevel[2];
    if (dc.declipIfType != 2 || dynamic) {
        blockLevel[0] = findClipLevel(positiveHistogram, w);
        blockLevel[1] = findClipLevel(negativeHistogram, w);
    }
    if (dc.declipIfType != 1 || dynamic) {
        int32_t folded[2][kBins];
        // Splits the signed totals in the middle so that both halves run outward from zero, the
        // direction findClipLevel expects.
        for (int i = 0; i < kBins; ++i) {
            folded[0][i] = totals[kBins + i];
            folded[1][i] = totals[kBins - 1 - i];
        }
        longLevel[0] = findClipLevel(folded[0], 64);
        longLevel[1] = findClipLevel(folded[1], 64);
    }
    for (int s = 0; s < 2; ++s) {
        const int b = dc.symmetricOnly ? blockLevel[s].symmetric : blockLevel[s].start;
        const int l = dc.symmetricOnly ? longLevel[s].symmetric : longLevel[s].start;
        if (dc.dynamicLikely)
            likelyLevel_[s] = std::max({likelyLevel_[s], static_cast<float>(blockLevel[s].symmetric),
                                        static_cast<float>(longLevel[s].symmetric)});
        // Kept apart from possiblyLevel_, because markRuns fills gaps down to the plain level
        // while veilMarks clears flags under the raised one.
        raisedPossibly_[s] = possiblyLevel_[s];
        if (dc.dynamicPossibly)
            raisedPossibly_[s] = std::max(
                possiblyLevel_[s], static_cast<float>(std::min(blockLevel[s].start, longLevel[s].start)));
        // Type 3 takes the lower of the two levels, which marks more. Type 4 takes the block's
        // level unless the long-term one, scaled by the margin, is higher: b = 20,000, l = 30,000
        // and a margin of 0.9 give 27,000. For other types the level is 0, and a possibly-clipped
        // level that is not negative decides alone.
        switch (dc.declipIfType) {
            case 1:
                spikeLevel_[s] = static_cast<float>(b);
                break;
            case 2:
                spikeLevel_[s] = static_cast<float>(l);
                break;
            case 3:
                spikeLevel_[s] = static_cast<float>(std::min(b, l));
                break;
            case 4:
                // Bounded before it converts: the margin may be huge or NaN.
                spikeLevel_[s] = static_cast<float>(
                    std::max(b, bounded_int(static_cast<float>(l) * dc.longShortMargin, 0, 1 << 24, 0)));
                break;
            default:
                spikeLevel_[s] = 0.0f;
                break;
        }
    }
}

void Declip1Ch::markRuns() {
    const int N = length;
    const float* x = detilted();
    std::memset(clip, 0, sizeof(int32_t) * static_cast<size_t>(N));
    // Leaves after clearing clip, so flags of the previous block cannot survive.
    if (!marking_) return;

    // First marks: samples at or beyond the spike level, and the samples
    // between two of them when none fell below the possibly-clipped level.
    const float pp = possiblyLevel_[0], np = possiblyLevel_[1];
    // last is the latest marked sample and a its value, or 0 once the signal has dropped between
    // the two levels. lo and hi are the extremes since then; they catch a jump straight to the
    // other side, which does not reset a. With pp = 20,000 and a spike level of 30,000, the
    // samples 30,100, 25,000, 30,200 are all marked; with 15,000 in the middle, that one is not.
    int last = 0;
    float a = 0.0f, lo = 32767.0f, hi = -32768.0f;
    for (int i = 0; i < N; ++i) {
        const float v = x[i];
        if (v >= pp) {
            if (v >= spikeLevel_[0]) {
                if (a >= pp && lo >= pp)
                    for (int j = last + 1; j < i; ++j) clip[j] = 1;
                clip[i] = 1;
                last = i;
                a = lo = hi = v;
            } else {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        } else if (v <= -np) {
            if (v <= -spikeLevel_[1]) {
                if (a <= -np && hi <= -np)
                    for (int j = last + 1; j < i; ++j) clip[j] = 2;
                clip[i] = 2;
                last = i;
                a = lo = hi = v;
            } else {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        } else {
            a = 0.0f;
#if defined(__SSE2__)
            // The samples between the two levels only clear a: four at a
            // time pass.
            const __m128 above = _mm_set1_ps(pp), below = _mm_set1_ps(-np);
            while (i + 4 < N) {
                const __m128 w = _mm_loadu_ps(x + i + 1);
                if (_mm_movemask_ps(_mm_or_ps(_mm_cmpge_ps(w, above), _mm_cmple_ps(w, below))) != 0) break;
                i += 4;
            }
#endif
        }
    }

    // Shape tests on every closed run of two or more samples: the run must
    // not dip under the straight line between its halves' peaks, and must not
    // be a small bump between higher peaks.
    int s = 0;
    for (int i = 1; i <= N; ++i) {
#if defined(__SSE2__)
        // Four samples at a time through the run (its tests change only
        // samples before i).
        const __m128i runFlag = _mm_set1_epi32(clip[s]);
        while (i + 4 <= N &&
               _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(clip + i)),
                                                 runFlag)) == 0xFFFF)
            i += 4;
#endif
        if (i < N && clip[i] == clip[s]) continue;
        const int flag = clip[s];
        const int L = i - s;
        // A run that reaches the end of the block is not tested, since its real length is unknown.
        const bool closed = i < N;
        if (flag != 0 && closed && L >= 2) {
            const bool pos = flag == 1;
            const float sign = pos ? 1.0f : -1.0f;  // negative runs mirrored
            const int h = L / 2;
            float K = -32768.0f, H = -32768.0f;
            int i1 = 0, i2 = 0;
            for (int j = 0; j < h; ++j)
                if (sign * x[s + j] > K) {
                    K = sign * x[s + j];
                    i1 = j;
                }
            for (int j = 0; j < L - h; ++j)
                if (sign * x[s + h + j] > H) {
                    H = sign * x[s + h + j];
                    i2 = j;
                }
            // The first peak lies before the middle and the second at or after it, so D is at
            // least 1 and the division is defined.
            const float D = static_cast<float>(i2 + h - i1);
            const float g = (H - K) / D;
            // m is the height of the line at the middle of the run. With L = 16, K = 30,000 at 2
            // and H = 30,500 at 12, g is 50 and m is 30,300.
            const float m = static_cast<float>(h - i1) * g + K;
            const float Lf = static_cast<float>(L);
            // Peaks closer together than an eighth of the run give an unreliable slope, so it is
            // flattened in proportion; positive runs shorter than 12 samples are flattened
            // further. The line turns around the middle of the run, which is why base starts from
            // the height there.
            float slope = g * std::min(1.0f, D / (Lf / 8.0f));
            if (pos) slope *= std::min(1.0f, Lf / 12.0f);
            const float base = std::max(m, H - g * static_cast<float>(i2)) - static_cast<float>(h) * slope -
                               std::fabs(std::max(K, H)) * dc.straightLineMargin;
            const float likely = likelyLevel_[pos ? 0 : 1];
            for (int j = 0; j < L; ++j) {
                const float v = sign * x[s + j];
                // A sample loses its flag when it lies under the line and also under the
                // likely-clipped level; one at or above that level stays marked whatever the
                // shape.
                if (v < static_cast<float>(j) * slope + base && v < likely) clip[s + j] = 0;
            }
            if (dc.noHigherPeaks) {
                const float f = 1.0f + dc.higherPeaksSize;
                for (int j = s; j < i; ++j) {
                    const float v = sign * x[j];
                    float before = 0.0f;
                    bool any = false;
                    // Looks at up to 10 samples before and 9 after, also beyond the run. Both
                    // sides must be higher by the factor f: with a higherPeaksSize of 0.05, a
                    // sample of 20,000 is cleared when both sides exceed 21,000. The first sample
                    // of the block has nothing before it, so before stays 0.
                    for (int k = std::max(0, j - 10); k < j; ++k) {
                        before = any ? std::max(before, sign * x[k]) : sign * x[k];
                        any = true;
                    }
                    float after = v;
                    for (int k = j + 1; k < std::min(N, j + 10); ++k) after = std::max(after, sign * x[k]);
                    if (before > v * f && after > v * f) clip[j] = 0;
                }
            }
        }
        s = i;
    }
}

Declip1Ch::VeilRates Declip1Ch::veilRates() const {
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    // An elasticity of 6 halves the veil in one millisecond: at 48,000 Hz the factor is 2^(-1/48)
    // per sample.
    const float fn = std::exp2(-dc.veilBaseElasticity / 6.0f * 1000.0f / rate);
    const float fs = std::exp2(-dc.veilSpikeElasticity / 6.0f * 1000.0f / rate);
    // The step takes the factor from the spike rate back to the normal one in equal parts over
    // veilSpikeToNormal milliseconds, 96 samples for 2 ms at 48,000 Hz. The small bound stands in
    // for a time of zero and makes the return immediate.
    const float r = (fn - fs) / rate / std::max(1e-10f, 0.001f * dc.veilSpikeToNormal);
    // A veil's factor after a sample beyond it: min(fn, fs + r); otherwise
    // min(fn, f + r), which does not wait for the comparison.
    return {fn, r, std::min(fn, fs + r)};
}

// Builds a decaying envelope on each side of zero. A sample that pushes a veil out switches it to
// the spike rate, from which the factor climbs back to normal: with a reset of 0.90, a rise of
// 0.01 and a normal factor of 0.99, a peak of 1,000 is followed by 900, 819 and about 753.
void Declip1Ch::veils(const float* x) {
    const int N = length;
    const VeilRates vr = veilRates();
    const float fn = vr.normal, r = vr.rise, reset = vr.reset;
    // The upper and the lower veil run side by side: forward, then back.
    float U = 0.0f, f = fn, V = 0.0f, g = fn;
    for (int i = 0; i < N; ++i) {
        const float v = x[i];
        const float d = U * f;
        const float fr = std::min(fn, f + r);
        U = std::max(v, d);
        upperVeil[i] = U;
        f = v > d ? reset : fr;
        const float e = V * g;
        const float gr = std::min(fn, g + r);
        V = std::min(v, e);
        lowerVeil[i] = V;
        g = v < e ? reset : gr;
    }
    // The way back starts from the veils' last values with the normal factor. It takes the forward
    // veil as its input, so the result falls off on both sides of a peak.
    f = g = fn;
    for (int i = N - 1; i >= 0; --i) {
        const float d = U * f;
        const float st = upperVeil[i];
        const float fr = std::min(fn, f + r);
        U = std::max(st, d);
        upperVeil[i] = U;
        f = st > d ? reset : fr;
        const float e = V * g;
        const float sl = lowerVeil[i];
        const float gr = std::min(fn, g + r);
        V = std::min(sl, e);
        lowerVeil[i] = V;
        g = sl < e ? reset : gr;
    }
    veilMarks(x);
}

void Declip1Ch::analysePair(Declip1Ch& a, const float* xa, int peakA, Declip1Ch& b, const float* xb,
                            int peakB, float* lanes) {
    // Both channels finish their levels and first marks before the shared loop starts. That loop
    // needs equal lengths, a multiple of four samples and bit-identical rates; otherwise the
    // channels go through veils one after the other. The lanes are read and written with aligned
    // operations, so they must start on a 16-byte boundary.
    a.detectLevels(xa, peakA);
    b.detectLevels(xb, peakB);
    const VeilRates ra = a.veilRates(), rb = b.veilRates();
    const int N = a.length;
#if defined(__SSE2__)
    if (N == b.length && N % 4 == 0 && std::memcmp(&ra, &rb, sizeof ra) == 0) {
        // Lanes: a's upper veil, a's lower veil of the negated signal, the
        // same of b.  The lower veil is the negated upper veil of -x (min is
        // max with both sides negated, the same choice), so each lane runs
        // veils()' upper chain.
        const float* ta = a.detilted();
        const float* tb = b.detilted();
        const __m128 fn = _mm_set1_ps(ra.normal), r = _mm_set1_ps(ra.rise), reset = _mm_set1_ps(ra.reset);
        const __m128 flip = _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f);
        const auto input = [&](int i) {
            const __m128 v = _mm_unpacklo_ps(_mm_load_ss(ta + i), _mm_load_ss(tb + i));
            return _mm_xor_ps(_mm_unpacklo_ps(v, v), flip);
        };
        __m128 U = flip, f = fn;  // V = +0 is -V = -0
        for (int i = 0; i < N; ++i) {
            const __m128 v = input(i);
            const __m128 d = _mm_mul_ps(U, f);
            const __m128 fr = vmin(fn, _mm_add_ps(f, r));
            U = vmax(v, d);
            _mm_store_ps(lanes + 4 * i, U);
            f = pick(_mm_cmpgt_ps(v, d), reset, fr);
        }
        f = fn;
        for (int i = N - 1; i >= 0; --i) {
            const __m128 d = _mm_mul_ps(U, f);
            const __m128 st = _mm_load_ps(lanes + 4 * i);
            const __m128 fr = vmin(fn, _mm_add_ps(f, r));
            U = vmax(st, d);
            _mm_store_ps(lanes + 4 * i, U);
            f = pick(_mm_cmpgt_ps(st, d), reset, fr);
        }
        const __m128 sign = _mm_setr_ps(-0.0f, -0.0f, -0.0f, -0.0f);
        for (int i = 0; i < N; i += 4) {
            __m128 r0 = _mm_load_ps(lanes + 4 * i), r1 = _mm_load_ps(lanes + 4 * i + 4),
                   r2 = _mm_load_ps(lanes + 4 * i + 8), r3 = _mm_load_ps(lanes + 4 * i + 12);
            // Turns four samples of four lanes into four samples per veil; the lower veils get
            // their sign back as they are stored.
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(a.upperVeil + i, r0);
            _mm_storeu_ps(a.lowerVeil + i, _mm_xor_ps(r1, sign));
            _mm_storeu_ps(b.upperVeil + i, r2);
            _mm_storeu_ps(b.lowerVeil + i, _mm_xor_ps(r3, sign));
        }
        a.veilMarks(ta);
        b.veilMarks(tb);
        // The flags were found on the rotated signal, but the neighbours are judged on the input,
        // whose samples the keep mask describes.
        a.markUnreliable(xa);
        b.markUnreliable(xb);
        return;
    }
#endif
    (void)lanes;
    a.veils(a.detilted());
    b.veils(b.detilted());
    a.markUnreliable(xa);
    b.markUnreliable(xb);
}

void Declip1Ch::veilMarks(const float* x) {
    const int N = length;
    // The marks of each sample in turn: beyond the definitely-clipped
    // levels, cleared under the raised possibly-clipped ones and inside the
    // veils.
    const float pd = definitelyLevel_[0], nd = definitelyLevel_[1];
    const float pr = raisedPossibly_[0], nr = raisedPossibly_[1];
    const bool mark = marking_, dynamic = dc.dynamicPossibly;
    const float vm = dc.veilMargin;
    int i = 0;
#if defined(__SSE2__)
    // Four samples a vector, each lane's choices in the loop's order.
    const __m128 pdv = _mm_set1_ps(pd), ndv = _mm_set1_ps(-nd), prv = _mm_set1_ps(pr), nrv = _mm_set1_ps(-nr);
    const __m128 vmv = _mm_set1_ps(vm), zero = _mm_setzero_ps();
    const __m128i one = _mm_set1_epi32(1), two = _mm_set1_epi32(2);
    const auto set = [](__m128i c, __m128 m, __m128i to) {
        const __m128i mi = _mm_castps_si128(m);
        return _mm_or_si128(_mm_and_si128(mi, to), _mm_andnot_si128(mi, c));
    };
    const auto clear = [](__m128i c, __m128 m) { return _mm_andnot_si128(_mm_castps_si128(m), c); };
    for (; i + 4 <= N; i += 4) {
        const __m128 v = _mm_loadu_ps(x + i);
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(clip + i));
        if (mark) c = set(c, _mm_cmpge_ps(v, pdv), one);
        if (dynamic) c = clear(c, _mm_and_ps(_mm_cmpgt_ps(v, zero), _mm_cmplt_ps(v, prv)));
        if (mark) c = set(c, _mm_cmple_ps(v, ndv), two);
        if (dynamic) c = clear(c, _mm_and_ps(_mm_cmpgt_ps(v, nrv), _mm_cmplt_ps(v, zero)));
        c = clear(c, _mm_and_ps(_mm_cmpgt_ps(v, _mm_mul_ps(vmv, _mm_loadu_ps(lowerVeil + i))),
                                _mm_cmplt_ps(v, _mm_mul_ps(vmv, _mm_loadu_ps(upperVeil + i)))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(clip + i), c);
    }
#endif
    for (; i < N; ++i) {
        const float v = x[i];
        int32_t c = clip[i];
        c = mark && v >= pd ? 1 : c;
        c = dynamic && v > 0.0f && v < pr ? 0 : c;
        c = mark && v <= -nd ? 2 : c;
        c = dynamic && v > -nr && v < 0.0f ? 0 : c;
        // A flag survives when the sample comes close to its veil: with a margin of 0.95 and an
        // upper veil of 30,000, a sample of 29,000 keeps its flag and one of 28,000 loses it.
        c = v > vm * lowerVeil[i] && v < vm * upperVeil[i] ? 0 : c;
        clip[i] = c;
    }
}

void Declip1Ch::markUnreliable(const float* x) {
    const int N = length;
    std::memset(keep, 1, static_cast<size_t>(N));
    // Without MP3 input the factor is nearly zero, so practically any neighbour on the same side
    // of zero counts as dirty. With a margin of 0.5, a flagged sample of 20,000 takes along
    // neighbours of 10,000 or more.
    const float e = std::max(1e-7f, dc.mp3Input ? dc.mp3Margin : 0.0f);
    const int W = dc.mp3DirtySamples;
    // One pass: every write is a 0, so the flagged samples and their dirty
    // neighbours may be marked in any order.
    for (int i = 1; i < N - 1; ++i) {
#if defined(__SSE2__)
        // Four unflagged samples at a time pass.
        while (i + 4 <= N - 1 &&
               _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(clip + i)),
                                                 _mm_setzero_si128())) == 0xFFFF)
            i += 4;
        if (i >= N - 1) break;
#endif
        if (clip[i] == 0) continue;
        keep[i] = 0;
        const float v = x[i];
        const float u = e * v;
        auto dirty = [&](int j) { return v > 0.0f ? x[j] >= u : x[j] <= u; };
        // Neighbours are tested just at the edges of a run, up to W samples outward. Each is
        // judged by itself, so a reliable sample may remain between dirty ones. The limits keep
        // this spreading away from the first four and last three samples, and W = 0 turns it off.
        if (clip[i - 1] == 0)
            for (int j = std::max(4, i - W); j < i; ++j)
                if (dirty(j)) keep[j] = 0;
        if (clip[i + 1] == 0)
            for (int j = i + 1; j <= std::min(i + W, N - 4); ++j)
                if (dirty(j)) keep[j] = 0;
    }
}

}  // namespace brevant
