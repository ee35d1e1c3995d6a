/*
 * Splits a stereo block into S - 1 frequency bands, runs per-frame gain computers on them and sums
 * them back into the block. prepareBlock() brings rate, block length, overlap and windows, and
 * process() then rebuilds the band edges and curves if a setting changed, splits the spectrum with
 * splitBands(), runs one of the frame loops and ends in recombine(). Blocks overlap, so the gain
 * state is saved at frame N - overlap by snapshot() and the next block resumes from that copy. The
 * four-lane and eight-lane loops follow the scalar reference loop operation for operation. Meters
 * and trackers pass to readers through relaxed atomics at the block's end.
 */
#include "dsp/multiband/multiband2.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "dsp/dynamics/wide_lanes.h"
#include "engine/stage/finite_or.h"
#include "engine/stage/sse_lanes.h"
#include "engine/stage/stage_context.h"
#include "platform/env/simd_clones.h"
#include "platform/fft/fft.h"

namespace brevant {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Share of the raised-cosine crossover at x (0 .. 1).
inline float raised(float x) {
    // Runs from 0 at x = 0 over 0.5 in the middle to 1 at x = 1, and raised(x) + raised(1 - x) is
    // 1. For x = 0.25 the two are 0.146 and 0.854. One band's fall and the next band's rise over
    // the same bins therefore add up to the full signal.
    return 0.5f * (1.0f - std::cos(kPi * x));
}

// Neighbour weights of the ten-band detector, bands 1 .. 10.
constexpr float kNeighbourWeight[11] = {0.0f,       0.2185792f, 0.2185792f, 0.2185792f,
                                        0.2185792f, 0.2384501f, 0.2583209f, 0.2781918f,
                                        0.3179334f, 0.3576751f, 0.3974168f};

// One step of a peak gain computer: x the detector value, t the threshold,
// floorTerm added to x; e the attack mix, f the release rate.
inline void gainStep(float x, float floorTerm, float t, float e, float f, float& g, float& h) {
    // The detector is judged after the present gain, so g settles where (x + floorTerm) * g is
    // about t. A NaN fails the comparison below and causes no attack.
    const float y = (x + floorTerm) * g;
    if (y > t) {
        // The factor lies between 1 and t / y. With e = 1 the gain lands on the threshold in one
        // frame; with e = 0.5, t = 1 and y = 2 it is 0.5 + 0.25 = 0.75. As t is not negative, y >
        // t also means that the division is not by zero.
        g *= (1.0f - e) + e * t / y;
        h = 0.0f;
    }
    // h is the release's run-up: an attack sets it to 0 and it then climbs by 4f a frame up to 1,
    // so the gain starts back slowly. With f = 0.01 the first step moves g by 0.04 * 0.01 = 0.0004
    // of its distance to 1, and from the 25th step on by 0.01 of it. This part runs in attack
    // frames too.
    h = std::min(h + 4.0f * f, 1.0f);
    g = h * f + (1.0f - h * f) * g;
}

// Four lanes at a time, each operation the scalar code's: vmin(a, b) and
// vmax(a, b) are std::min(a, b) and std::max(a, b), NaN cases included.
using V4 = __m128;
const V4 kOne = _mm_set1_ps(1.0f);
const V4 kHalf = _mm_set1_ps(0.5f);
const V4 kSign = _mm_set1_ps(-0.0f);
inline V4 vabs(V4 a) {
    // kSign has just the sign bit set, so the and-not clears that bit and leaves the rest, NaN
    // payloads included.
    return _mm_andnot_ps(kSign, a);
}
inline float laneMask(bool on) {
    // All ones read as a float is a NaN, so the result is of use as bits in a select and not in
    // arithmetic or comparisons.
    return std::bit_cast<float>(on ? 0xffffffffu : 0u);
}

// gainStep on four lanes.
inline void gainStep4(V4 x, V4 floorTerm, V4 t, V4 e, V4 f, V4& g, V4& h) {
    const V4 y = _mm_mul_ps(_mm_add_ps(x, floorTerm), g);
    const V4 over = _mm_cmpgt_ps(y, t);
    // Worked out for all four lanes, whether they are over or not. A lane with y = 0 may divide 0
    // by 0 here; the ordered comparison left its mask clear, so pick() drops the NaN and keeps g.
    const V4 down = _mm_mul_ps(g, _mm_add_ps(_mm_sub_ps(kOne, e), _mm_div_ps(_mm_mul_ps(e, t), y)));
    g = pick(over, down, g);
    h = _mm_andnot_ps(over, h);
    h = vmin(_mm_add_ps(h, _mm_mul_ps(_mm_set1_ps(4.0f), f)), kOne);
    const V4 hf = _mm_mul_ps(h, f);
    g = _mm_add_ps(hf, _mm_mul_ps(_mm_sub_ps(kOne, hf), g));
}

// A gain computer's speed as a mix factor: outside 0 .. 1 (or not a number)
// its recursion runs away and leaves the band's gain NaN for good.
inline float unitSpeed(float v) {
    // Written as a negated comparison so that NaN ends here as well. A speed of 0 freezes its side
    // of the gain computer: no attack with e = 0, no release with f = 0.
    if (!(v > 0.0f)) return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

// The side's factor held to 0 .. 1, its range: at +-1e30 the side left the
// float range (silence).  Below 0, and NaN, is 0.
inline float heldWidthFactor(float v) {
    return heldUpTo(v, 1.0f);
}

inline int histogramBin(float g) {
    // Sorts a gain of 0 .. 1 into 128 bins: 0.5 goes to bin 64, and 1 or more to bin 127. NaN and
    // negative gains go to bin 0. Both ends are handled before the conversion, so the cast never
    // sees a value outside the int range.
    if (!(g >= 0.0f)) return 0;
    if (g >= 1.0f) return 127;
    return std::min(static_cast<int>(g * 128.0f), 127);
}

// The width sums carried from block to block, restarted by the readers'
// flags (the first reader's restart also clears the second copy's level).
void loadWidthSums(Multiband2Meters& m, float* level, float* sideSum, uint32_t* count, float* processed) {
    // The exchange takes the flag and clears it in one step, so one request restarts the sums
    // once. The flags do not follow the index c below: flag 0 zeroes level, side sum and count at
    // both indexes, flag 1 both processed sums. A request that arrives after this point waits for
    // the next block.
    const bool restart0 = m.restart[0].exchange(false, std::memory_order_relaxed);
    const bool restart1 = m.restart[1].exchange(false, std::memory_order_relaxed);
    for (int c = 0; c < 2; ++c) {
        level[c] = restart0 ? 0.0f : m.levelSum[c].load(std::memory_order_relaxed);
        sideSum[c] = restart0 ? 0.0f : m.sideSum[c].load(std::memory_order_relaxed);
        count[c] = restart0 ? 0u : m.count[c].load(std::memory_order_relaxed);
        processed[c] = restart1 ? 0.0f : m.processedSide[c].load(std::memory_order_relaxed);
    }
}

void storeWidthSums(Multiband2Meters& m, const float* level, const float* sideSum, const uint32_t* count,
                    const float* processed) {
    // Plain stores that overwrite whatever is there, which is why a reader asks for a restart by
    // flag instead of zeroing a sum itself. Each value is atomic alone, but the relaxed order
    // gives readers no common moment for the whole set.
    for (int c = 0; c < 2; ++c) {
        m.levelSum[c].store(level[c], std::memory_order_relaxed);
        m.sideSum[c].store(sideSum[c], std::memory_order_relaxed);
        m.count[c].store(count[c], std::memory_order_relaxed);
        m.processedSide[c].store(processed[c], std::memory_order_relaxed);
    }
}

}  // namespace

// Takes all working memory once, so the block functions work in buffers that are already there.
// Bands count from 1 and index 0 stays unused, hence S entries for S - 1 bands. spectra_ is cut
// into six spectra of equal size: the input, the current band and the re-synthesis sum, each for
// left and right. sums_ holds the four planes that recombine() uses.
template <int S, int W, int L, int T, int L2>
Multiband2<S, W, L, T, L2>::Multiband2(const Settings* s) : settings(s) {
    setBlockBits(11);
    setFrameStep(0);
    bands_.allocate(static_cast<size_t>(S) * 6 * kMaxFrames);
    curves_.allocate(static_cast<size_t>(S) * kCurveFloats);
    resynth_.allocate(static_cast<size_t>(S) * kCurveFloats);
    spectra_.allocate(6 * static_cast<size_t>(kSpectrumFloats));
    sums_.allocate(4 * static_cast<size_t>(kMaxFrames));
    specL_ = spectra_.data();
    specR_ = specL_ + kSpectrumFloats;
    bandSpecL_ = specR_ + kSpectrumFloats;
    bandSpecR_ = bandSpecL_ + kSpectrumFloats;
    resL_ = bandSpecR_ + kSpectrumFloats;
    resR_ = resL_ + kSpectrumFloats;
    for (int b = 0; b < S; ++b) {
        // -1 lies outside the usual centres and gains, so the first process() finds a difference
        // and calls configure(), without which the curves would not be built.
        cachedCentre_[b] = -1.0f;
        cachedGain_[b] = -1.0f;
        // The gains need a value before reset() runs: it lowers them to at most 1 with std::min
        // and does not set them.
        live_.gL[b] = live_.gR[b] = 1.0f;
        live_.gM[b] = live_.gS[b] = 1.0f;
    }
    saved_ = live_;
    reset();
    ran = 0;
}

template <int S, int W, int L, int T, int L2>
void Multiband2<S, W, L, T, L2>::reset() {
    // Gain reduction in progress survives a reset, as gains below 1 are kept, while the release
    // run-ups, smoothing factors, envelopes and meters start over. At the end saved_ takes live_,
    // because process() resumes from saved_ and would otherwise bring back the older gains.
    for (State* st : {&live_, &saved_}) {
        for (int b = 0; b < S; ++b) {
            st->gL[b] = std::min(st->gL[b], 1.0f);
            st->gR[b] = std::min(st->gR[b], 1.0f);
            st->gM[b] = std::min(st->gM[b], 1.0f);
            st->gS[b] = std::min(st->gS[b], 1.0f);
            st->hL[b] = st->hR[b] = st->hM[b] = st->hS[b] = 0.0f;
            st->mL[b] = st->mR[b] = 1.0f;
            st->iL[b] = st->iR[b] = 0.0f;
            st->aL[b] = st->aR[b] = 1.0f;
            st->blL[b] = st->blR[b] = st->buL[b] = st->buR[b] = 1.0f;
            st->env[b] = 0.0f;
        }
        st->frameCounter = 0;
    }
    saved_ = live_;
    // This also clears the detection tails that splitBands() adds to the next block, so nothing
    // from before the reset leaks into its first frames. Band 0's planes become zero too, and the
    // eight-lane limiter reads them as lane 0.
    std::memset(bands_.data(), 0, bands_.size() * sizeof(float));
    for (int c = 0; c < 2; ++c) {
        meters.levelSum[c].store(0.0f, std::memory_order_relaxed);
        meters.sideSum[c].store(0.0f, std::memory_order_relaxed);
        meters.count[c].store(0, std::memory_order_relaxed);
        meters.processedSide[c].store(0.0f, std::memory_order_relaxed);
    }
    for (int b = 0; b < S; ++b) {
        readerGains[b] = 1.0f;
    }
}

template <int S, int W, int L, int T, int L2>
void Multiband2<S, W, L, T, L2>::changeOrder(int n) {
    // n is the exponent of the block length. The lower bound of 2 means at least four frames, the
    // unit in which the eight-lane loops transpose; the upper bound keeps the block within planes
    // sized for kMaxFrames.
    setBlockBits(std::clamp(n, 2, kMaxOrder));
    setFrameStep(stepShift);
    // No usable rate equals -1, so the next process() rebuilds edges and curves for the new
    // length.
    cachedRate_ = -1.0f;
}

template <int S, int W, int L, int T, int L2>
void Multiband2<S, W, L, T, L2>::prepareBlock(const StageContext& context, const BlockDesc& desc) {
    attachBlock(context);
    overlapAboveHalf = desc.overlapAboveHalf;
    sampleRate = desc.rate;
    if (desc.exponent != order) changeOrder(desc.exponent);
    // A block without windows keeps the pointers from an earlier one, and until a first set has
    // arrived process() returns with the block untouched. w3, w4 and w20 are held as pointers, so
    // the tables must stay alive for as long as blocks use them.
    if (desc.windows != nullptr) {
        w3 = desc.windows->ramp();
        w4 = desc.windows->analysisOverRamp();
        w20 = desc.windows->tailNormSoft();
    }
    overlap = desc.overlap;
}

template <int S, int W, int L, int T, int L2>
void Multiband2<S, W, L, T, L2>::configure() {
    ++configureCount_;
    const int N = length;
    const double fs = sampleRate;
    const int top = N / 2 + 1;
    // Cleared before the rate is looked at, so a rate that is zero, negative or NaN leaves default
    // edges and not those of the previous rate.
    for (int b = 0; b < S; ++b) edges_[b] = Edges{};
    if (!(fs > 0.0)) return;
    // Bins from frequencies, truncated, never below 0 or above N/2 + 1.
    auto bin = [&](float hz) {
        // With N = 2048 at 44100 Hz, 1000 Hz gives 46.4 and so bin 46. The negated test sends NaN
        // to 0, and the upper limit N/2 + 1, one past the highest bin, is applied before the cast
        // to int.
        double v = static_cast<double>(hz) * N / fs;
        if (!(v >= 0.0)) v = 0.0;
        return static_cast<int>(std::min(v, static_cast<double>(top)));
    };
    double lo[S + 1] = {}, hi[S + 1] = {};
    if constexpr (S == 6) {
        for (int c = 1; c <= 4; ++c) {
            // Each of the four crossovers lies four times as high as the one before. The first
            // runs from 0.75 * 86.13 = 64.6 Hz to 1.25 * 172.27 = 215.3 Hz, which is bins 3 and 10
            // for N = 2048 at 44100 Hz.
            lo[c] = 0.75 * 22050.0 / std::ldexp(1.0, 10 - 2 * c);
            hi[c] = 1.25 * 22050.0 / std::ldexp(1.0, 9 - 2 * c);
        }
        // An Edges holds f0, f1, f2 and f3: the weight rises from f0 to f1, is flat to f2 and
        // falls to f3. The lowest band has no rise (0, 0) and the highest no fall (top, top). In
        // between, a band's fall uses the same two bins as the next band's rise, and the sum stays
        // flat only while they match.
        edges_[1] = {0, 0, bin(float(lo[1])), bin(float(hi[1]))};
        for (int b = 2; b <= 4; ++b)
            edges_[b] = {bin(float(lo[b - 1])), bin(float(hi[b - 1])), bin(float(lo[b])), bin(float(hi[b]))};
        edges_[5] = {bin(float(lo[4])), bin(float(hi[4])), top, top};
    } else {
        double X[S + 1] = {};
        if constexpr (S == 8) {
            // Centres an octave apart, from 344.5 Hz for band 1 to 22050 Hz for band 7. The
            // crossover between two bands starts 10% above the lower centre and ends 10% below the
            // upper one: band 1 fades into band 2 from 379 to 620 Hz.
            for (int b = 1; b <= 7; ++b) X[b] = 22050.0 / std::ldexp(1.0, 7 - b);
            for (int b = 1; b <= 7; ++b) {
                lo[b] = 0.9 * X[b];
                hi[b] = 1.1 * X[b];
            }
        } else {
            for (int b = 1; b < S; ++b) X[b] = finiteOr(settings->bandCentreHz[b], 0.0f);
            // The comparison is exact, which works because these centres are representable in
            // float. One of them changed by the smallest amount turns the substitution off. It
            // concerns blocks of order 9 and affects the local X, so the settings and the cached
            // centres keep their values.
            if (order == 9 && X[3] == 172.265625 && X[4] == 344.53125 && X[5] == 689.0625 &&
                X[6] == 1378.125) {
                X[4] = 250.0;
                X[5] = 600.0;
            }
            lo[1] = 0.8 * X[1];
            // Between two neighbouring centres the crossover covers 10% to 80% of the distance.
            // For 172.27 and 344.53 Hz the lower band stays flat up to 189.5 Hz and the upper one
            // is full from 310.1 Hz.
            for (int b = 2; b < S; ++b) lo[b] = X[b] - 0.2 * (X[b] - X[b - 1]);
            for (int b = 1; b < S - 1; ++b) hi[b] = X[b] + 0.1 * (X[b + 1] - X[b]);
        }
        edges_[1] = {0, 0, bin(float(hi[1])), bin(float(lo[2]))};
        for (int b = 2; b < S - 1; ++b)
            edges_[b] = {bin(float(hi[b - 1])), bin(float(lo[b])), bin(float(hi[b])), bin(float(lo[b + 1]))};
        edges_[S - 1] = {bin(float(hi[S - 2])), bin(float(lo[S - 1])), top, top};
    }
    const bool shape = settings->crossoverShape;
    for (int b = 1; b < S; ++b) {
        Edges& e = edges_[b];
        // Unordered centres from a file still give an ordered band.
        e.f1 = std::max(e.f1, e.f0);
        e.f2 = std::max(e.f2, e.f1);
        e.f3 = std::max(e.f3, e.f2);
        // The divisor is at least 1, so a crossover of no width does not divide by zero. For f2 =
        // 3 and f3 = 10 the fall slope is -1/7: the position is 1 at bin 3 and would reach 0 at
        // bin 10, mirroring the next band's rise from 0 to 1 over the same bins.
        riseSlope_[b] = 1.0f / static_cast<float>(std::max(1, e.f1 - e.f0));
        fallSlope_[b] = -1.0f / static_cast<float>(std::max(1, e.f3 - e.f2));
        float* c = curveOf(b);
        // The band gain is built into the curve itself, which is why process() treats a changed
        // gain like a changed centre and calls configure(). The re-synthesis curve below leaves it
        // out, so it is applied once.
        const float g = geff_[b];
        auto weight = [&](float x) {
            const float r = raised(x);
            return g * (shape ? std::sqrt(std::sqrt(r)) : r);
        };
        const int end = N / 2 + 8;
        for (int k = 0; k < end; ++k) {
            float v = 0.0f;
            if (k < e.f0)
                v = 0.0f;
            else if (k < e.f1)
                v = weight(static_cast<float>(k - e.f0) * riseSlope_[b]);
            else if (k < e.f2)
                v = g;
            else if (k < e.f3)
                v = weight(1.0f + static_cast<float>(k - e.f2) * fallSlope_[b]);
            c[k] = v;
        }
        // Clears what a longer block may have left in the upper part of the curve.
        for (int k = end; k < kCurveFloats; ++k) c[k] = 0.0f;
        // Re-synthesis of the flat-response form: the three-quarter power,
        // so the band's weights multiply to the raised cosine.
        float* r = resynth_.data() + static_cast<size_t>(b) * kCurveFloats;
        // The analysis curve has the fourth root of the raised cosine in this form, and 1/4 + 3/4
        // = 1. At the middle of a crossover the two weights are 0.841 and 0.595, whose product is
        // 0.5.
        for (int k = 0; k < kCurveFloats; ++k) r[k] = 0.0f;
        for (int k = e.f0; k < std::min(e.f1, N / 2 + 1); ++k)
            r[k] = std::pow(raised(static_cast<float>(k - e.f0) * riseSlope_[b]), 0.75f);
        for (int k = e.f1; k < std::min(e.f2, N / 2 + 1); ++k) r[k] = 1.0f;
        for (int k = e.f2; k < std::min(e.f3, N / 2 + 1); ++k)
            r[k] = std::pow(raised(1.0f + static_cast<float>(k - e.f2) * fallSlope_[b]), 0.75f);
    }
    if constexpr (S != 6) {
        // transition_ says how far neighbouring gains may differ in tenBandBlock() and
        // smoothingFrame(), growing with the width of the band's fall in bins. A fall of 7 bins
        // gives 8^0.707 = 4.35, and for bands above the first a block of 2048 multiplies that by
        // 4^0.25 = 1.41.
        const float q = std::pow(static_cast<float>(N) / 512.0f, 0.25f);
        for (int b = 1; b < S - 1; ++b) {
            const float t = std::pow(static_cast<float>(edges_[b].f3 - edges_[b].f2 + 1),
                                     std::numbers::sqrt2_v<float> / 2);
            transition_[b] = b == 1 ? t : t * q;
        }
        // The highest band has no fall to measure, so it takes twice the value of the band below.
        // The loop above must have run first.
        transition_[S - 1] = 2.0f * transition_[S - 2];
    }
}

template <int S, int W, int L, int T, int L2>
BREVANT_CLONES void Multiband2<S, W, L, T, L2>::splitBands() {
    const int N = length;
    const int top = N / 2 + 1;
    // Held to the block, as ov serves as an index into the detection planes below and a value
    // outside 0 .. N would reach past them.
    const int ov = std::clamp(overlap, 0, N);
    for (int b = 1; b < S; ++b) {
        // Counted anew for each block by the frame loop and read by recombine(), which decides
        // from it how a band is put together.
        clipCount_[b] = 0;
        const Edges& e = edges_[b];
        const float* c = curveOf(b);
        // One pair of spectra serves all bands in turn, so the previous band's bins have to go
        // first. N + 2 floats are the N/2 + 1 complex bins.
        std::memset(bandSpecL_, 0, static_cast<size_t>(N + 2) * sizeof(float));
        std::memset(bandSpecR_, 0, static_cast<size_t>(N + 2) * sizeof(float));
        const int end = std::min(e.f3, top);
        for (int k = e.f0; k < end; ++k) {
            const float w = c[k];
            bandSpecL_[2 * k] = specL_[2 * k] * w;
            bandSpecL_[2 * k + 1] = specL_[2 * k + 1] * w;
            bandSpecR_[2 * k] = specR_[2 * k] * w;
            bandSpecR_[2 * k + 1] = specR_[2 * k + 1] * w;
        }
        float* hl = bandL(b);
        float* hr = bandR(b);
        // Zero outside [f0, end): the pruned inverse gives the full one's bits.
        fft_inverse_band(order, bandSpecL_, hl, e.f0, end, fftWork);
        fft_inverse_band(order, bandSpecR_, hr, e.f0, end, fftWork);
        float* dl = detL(b);
        float* dr = detR(b);
        // The tail of the previous block's detection signal continues into
        // this block's overlap.
        // Four frames a step: each reads its tail before the step's stores,
        // and no step reads what an earlier one stored (N - ov + i >= i).
        int i0 = 0;
        for (; i0 + 4 <= ov && !referencePath; i0 += 4) {
            const V4 w = _mm_loadu_ps(w4 + i0);
            const V4 tl = _mm_loadu_ps(dl + N - ov + i0), tr = _mm_loadu_ps(dr + N - ov + i0);
            _mm_storeu_ps(dl + i0, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(hl + i0), w), tl));
            _mm_storeu_ps(dr + i0, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(hr + i0), w), tr));
        }
        // Takes the frames the vector loop left over, or all of them on the reference path.
        // Ascending order matters: frame i reads entry N - ov + i, which lies at or after i, so it
        // is read before it is overwritten. With N = 2048 and ov = 512, frame 0 adds entry 1536.
        for (int i = i0; i < ov; ++i) {
            dl[i] = hl[i] * w4[i] + dl[N - ov + i];
            dr[i] = hr[i] * w4[i] + dr[N - ov + i];
        }
        // These frames have no earlier part to add. The plane's last ov entries, windowed but not
        // yet complete, wait here for the next block, so detL and detR must not be touched between
        // blocks.
        for (int i = ov; i < N; ++i) {
            dl[i] = hl[i] * w4[i];
            dr[i] = hr[i] * w4[i];
        }
    }
}

// One frame of the width path for one band. Two gain computers with the same speeds and threshold
// follow the mean magnitude of the channels and their half difference, and the ratio of the two
// gains scales the side. The same ratio is applied to the detection signal, so that a limiter
// behind it can judge the widened signal.
template <int S, int W, int L, int T, int L2>
[[gnu::always_inline]] inline void Multiband2<S, W, L, T, L2>::widthStep(State& st, const WidthConsts& wc,
                                                                         int b, float fd, float gd, float H,
                                                                         float I, float E, float F, float Tb,
                                                                         float& outH, float& outI,
                                                                         float& detMid, float& detSide) {
    const float K = 0.5f * (std::abs(fd) + std::abs(gd));
    const float side = 0.5f * (H - I), mid = 0.5f * (H + I);
    // A peak follower that falls by the factor 1 - F a frame. The floor of 1e-7 keeps the division
    // below finite in silence. As env is never below K, the scaled level K * r does not exceed Vm
    // * 32768, whatever the signal's loudness.
    const float env = std::max((1.0f - F) * st.env[b], std::max(K, 0.0000001f));
    st.env[b] = env;
    const float r = wc.Vm * 32768.0f / env;
    float gM = st.gM[b], hM = st.hM[b], gS = st.gS[b], hS = st.hS[b];
    gainStep(std::abs(K * r), Tb, Tb, E, F, gM, hM);
    gainStep(std::abs(0.5f * (fd - gd) * r), Tb, Tb, E, F, gS, hS);
    st.gM[b] = gM;
    st.hM[b] = hM;
    st.gS[b] = gS;
    st.hS[b] = hS;
    float P = gS / gM;
    // The cap comes before the check for unusable ratios. An infinite ratio thus becomes maxRatio
    // where a cap is set and 1 where none is, while the NaN of 0 / 0 passes through std::min and
    // becomes 1 either way.
    if (wc.capRatio) P = std::min(P, wc.maxRatio);
    // Both gains closed (a band level at or below zero) gave 0 / 0, and an
    // open side over a closed mid an infinite ratio: the side passes.
    if (!(P <= std::numeric_limits<float>::max())) P = 1.0f;
    float Q = wc.factor * side * P;
    if (wc.neverNarrower && std::abs(side) > std::abs(Q)) Q = side;
    // For H = 1 and I = 0.5 mid is 0.75 and side 0.25. With factor 1 and P = 0.5 the outputs are
    // 0.875 and 0.625: the sum of the channels stays, just their difference changes.
    outH = mid + Q;
    outI = mid - Q;
    detMid = 0.5f * (fd + gd);
    const float ds = 0.5f * (fd - gd);
    float dq = wc.factor * ds * P;
    if (wc.neverNarrower && std::abs(ds) > std::abs(dq)) dq = ds;
    detSide = dq;
}

template <int S, int W, int L, int T, int L2>
void Multiband2<S, W, L, T, L2>::tenBandBlock() {
    const Settings& s = *settings;
    // Summed before the levels are rescaled below, so the sum limit follows the levels as
    // process() set them.
    float sum = 0.0f;
    for (int b = 1; b < S; ++b) sum += T_[b];
    // A limit below its range (below zero) scaled the bands by a large
    // negative factor at every sample over it: held at zero.
    sumLimit_ = std::max(0.0f, s.sumLimitFactor) * sum;
    if (order == 9 && s.bandCentreHz[1] < 60.0f && s.bandCentreHz[2] == 86.1328125f &&
        s.bandCentreHz[3] == 172.265625f && s.bandCentreHz[4] == 344.53125f &&
        s.bandCentreHz[5] == 689.0625f) {
        // The order counts, as band 1 is derived from the already halved band 2: a level of 1 in
        // band 2 becomes 0.5 and gives band 1 0.109. The scaling does not pile up over the blocks
        // because process() sets T_ afresh each time.
        T_[2] *= 0.5f;
        T_[1] = T_[2] * 0.2185792f;
        T_[3] *= 1.15f;
        T_[4] *= 1.175f;
    }
    // Readers' band gains: the user gains with their slopes limited.
    if (s.gainSmoothingOn && s.useBandGains) {
        // U is an envelope above the user gains and D one below them, each allowed to change by at
        // most the factor Sb from band to band; two sweeps spread it both ways. For gains 1, 4, 1
        // and Sb = 2, U is 2, 4, 2 and D is 1, 2, 1, so their mean G is 1.5, 3, 1.5.
        float U[S] = {}, D[S] = {}, G[S] = {}, Sb[S] = {};
        for (int b = 1; b < S; ++b) Sb[b] = 1.0f + 4.0f * s.gainSmoothingStrength * transition_[b];
        U[1] = D[1] = s.bandGain[1];
        for (int b = 2; b < S; ++b) {
            U[b] = std::max(s.bandGain[b], U[b - 1] / Sb[b]);
            D[b] = std::min(s.bandGain[b], D[b - 1] * Sb[b]);
        }
        for (int b = S - 2; b >= 1; --b) {
            U[b] = std::max(U[b], U[b + 1] / Sb[b]);
            D[b] = std::min(D[b], D[b + 1] * Sb[b]);
        }
        for (int b = 1; b < S; ++b) G[b] = 0.5f * (U[b] + D[b]);
        // Two passes move G back towards the user's gain as far as the neighbours allow. The bands
        // are updated in place, so band b already sees the new value of band b - 1.
        for (int pass = 0; pass < 2; ++pass) {
            for (int b = 1; b < S - 1; ++b) {
                // Band 1 has no lower neighbour. Sb[1] * G[1] stands in for it, and divided by
                // Sb[1] again it keeps the lowering case from going under G[1] itself.
                const float lo = b == 1 ? Sb[1] * G[1] : G[b - 1];
                const float hi = G[b + 1];
                const float g = s.bandGain[b];
                if (g < G[b])
                    G[b] = std::max(g, std::max(lo, hi) / Sb[b]);
                else if (g > G[b])
                    G[b] = std::min(g, std::min(lo, hi) * Sb[b]);
            }
        }
        // Replaces the plain gains that process() put there. Nothing else is changed: the audio
        // takes its band gains from the curves.
        for (int b = 1; b < S; ++b) readerGains[b] = G[b];
    }
}

template <int S, int W, int L, int T, int L2>
[[gnu::always_inline]] inline void Multiband2<S, W, L, T, L2>::smoothingFrame(State& st) {
    const Settings& s = *settings;
    // New targets come once in 16 frames and the factors move towards them in every frame. The
    // counter is part of the state, so a block that resumes from the snapshot keeps the rhythm.
    if (++st.frameCounter >= 16) {
        st.frameCounter = 0;
        for (int ch = 0; ch < 2; ++ch) {
            const float* A = ch ? st.aR : st.aL;
            float* bl = ch ? st.blR : st.blL;
            float* bu = ch ? st.buR : st.buL;
            const float* m = ch ? st.mR : st.mL;
            float* inc = ch ? st.iR : st.iL;
            float fl = 0.0f, fu = 0.0f;
            const float g10 = s.useBandGains ? s.bandGain[S - 1] : 1.0f;
            // The top band starts the downward sweep, so its entries must be fresh before the loop
            // reads them.
            bl[S - 1] = bu[S - 1] = A[S - 1] * g10;
            for (int b = 1; b < S; ++b) {
                // A[b] is the limiter's final gain from the frame before, here with the user's
                // gain on top, since it is the total step between bands that is to be limited.
                const float a = A[b] * (s.useBandGains ? s.bandGain[b] : 1.0f);
                const float sb = 1.0f + transition_[b] * s.gainSmoothingStrength;
                fl = b == 1 ? a : std::min(a, fl * sb);
                fu = b == 1 ? a : std::max(a, fu / sb);
                if (b < S - 1) {
                    // The loop climbs, so bl[b + 1] and bu[b + 1] still hold the previous update's
                    // values below the top band. Limits from above therefore travel down one band
                    // per update, and these arrays have to live in the state rather than on the
                    // stack.
                    bl[b] = std::min(a, bl[b + 1] * sb);
                    bu[b] = std::max(a, bu[b + 1] / sb);
                }
                const float lower = std::min(fl, bl[b]), upper = std::max(fu, bu[b]);
                float t = 1.0f;
                // The target is the harmonic mean of the lower and upper envelope, relative to a.
                // For lower = 0.5, upper = 1 and a = 1 it is 2 / (2 + 1) = 0.667. Gains near zero
                // skip the division and leave the factor's target at 1.
                if (lower > 1e-30f && upper > 1e-30f && a > 1e-30f)
                    t = 2.0f / (1.0f / lower + 1.0f / upper) / a;
                if (!std::isfinite(t)) t = 1.0f;
                // Sixteen equal steps, the first of them taken in this same frame, so the factor
                // arrives just before the next target is set. From 1 to 0.667 a step is about
                // -0.021.
                inc[b] = (t - m[b]) / 16.0f;
            }
        }
    }
    for (int b = 1; b < S; ++b) {
        st.mL[b] += st.iL[b];
        st.mR[b] += st.iR[b];
    }
}

template <int S, int W, int L, int T, int L2>
void Multiband2<S, W, L, T, L2>::snapshot(const State& st) {
    // The next block's frame 0 continues at this block's frame N - ov, so this copy and not the
    // state at the block's end is what process() resumes from. Callers that keep gains in
    // registers must write them into st first.
    saved_ = st;
    for (int b = 1; b < S; ++b) {
        histogram[b][0][histogramBin(st.gL[b])].fetch_add(1, std::memory_order_relaxed);
        histogram[b][1][histogramBin(st.gR[b])].fetch_add(1, std::memory_order_relaxed);
    }
    // Goes up by one a block, as each histogram of a band and channel does, and so can serve
    // readers as the total to divide by.
    snapshots.fetch_add(1, std::memory_order_relaxed);
}

template <int S, int W, int L, int T, int L2>
void Multiband2<S, W, L, T, L2>::runFrames() {
#if defined(BREVANT_WIDE_LANES)
    // Two forms have an eight-lane loop: the limiter alone and the five-band width path. The
    // ten-band form takes the four-lane code below. The test at run time is needed because the
    // processor may lack the instructions, and wideLanesOff can turn them off at any block.
    if constexpr ((kLimit && !kTen && !kWidth && kLanes == 8) || (kWidth && !kLimit && !kTen && S == 6)) {
        if (wide_lanes_available() && !wideLanesOff.load(std::memory_order_relaxed)) {
            runFramesWide();
            return;
        }
    }
#endif
    // Every band of a frame side by side (lane b = band b; lane 0 and the
    // lanes from S on compute values nobody reads).  Frames move through a
    // tile of kTile frames, so each band plane is read and written a cache
    // line at a time.  Every expression is the reference's, in its order.
    constexpr int V = kLanes;
    constexpr int kTile = 16;
    // One lane would do for the neighbours, but four keep lane 0 on a 16-byte boundary, which the
    // aligned loads from D, own and the locked gains require.
    constexpr int kPad = 4;  // lanes before and after, for the neighbours of lanes 0 and V - 1
    constexpr int kWidthFrom = kTen ? 3 : 2;
    const Settings& s = *settings;
    const int N = length;
    const int ov = std::clamp(overlap, 0, N);
    // Without overlap N - ov would be N, a frame that the loop does not reach, and no snapshot
    // would be taken; the last frame stands in for it.
    const int snapFrame = std::min(N - ov, N - 1);
    State st = live_;

    alignas(16) float E[V] = {}, F[V] = {}, Tb[V] = {}, P0[V] = {}, nw[V] = {};
    bool clipOn[S] = {};
    for (int b = 1; b < S; ++b) {
        E[b] = unitSpeed(s.attackMix[b]);
        F[b] = unitSpeed(s.releaseRate[b]);
        Tb[b] = T_[b];
        // A clip ratio of 20 or more counts as no clipper. Such a band also stays out of the total
        // that the sum limit measures.
        clipOn[b] = s.clipEnable && s.clipRatio[b] < 20.0f;
        // A band without its clipper never passes an infinite limit; a
        // limit below zero (a band level or clip position below its range)
        // would put every sample at it, inverted: held at zero.
        P0[b] = clipOn[b] ? std::max(0.0f, T_[b] * s.clipRatio[b]) : std::numeric_limits<float>::infinity();
        nw[b] = kTen ? kNeighbourWeight[b < 11 ? b : 10] : 0.0f;
    }
    for (int b = S; b < V; ++b) P0[b] = std::numeric_limits<float>::infinity();
    const bool widthOn = kWidth && s.widthOn != 0;
    const float Vm32 = std::max(0.001f, s.widthDetectorScale) * 32768.0f;
    const float maxRatio = s.widthMaxRatio, factor = heldWidthFactor(s.widthFactor);
    // A negative maximum ratio means that the ratio is not capped.
    const bool capRatio = s.widthMaxRatio >= 0.0f, neverNarrower = s.widthNeverNarrower;
    const float floorFactor = s.floorFactor;

    float level[2], sideSum[2], processed[2];
    uint32_t count[2];
    loadWidthSums(meters, level, sideSum, count, processed);

    // Clip trackers [channel][copy][lane] and clip counts [lane].
    alignas(16) float tracker[2][2][V] = {};
    alignas(16) int32_t clips[V] = {};
    for (int b = 1; b < S; ++b)
        for (int c = 0; c < 2; ++c) {
            tracker[c][0][b] = clipAmount[b][c][0].load(std::memory_order_relaxed);
            tracker[c][1][b] = clipReset[b][c].exchange(false, std::memory_order_relaxed)
                                   ? 0.0f
                                   : clipAmount[b][c][1].load(std::memory_order_relaxed);
        }

    const float lambda = s.lowBandLink;
    const float phi = s.voiceProtection;
    const int floorFirst = std::clamp(s.floorBandFirst, 1, S - 1);
    const int floorLast = std::clamp(s.floorBandLast, 1, S - 1);
    const bool sumLimit = kTen && s.sumLimitFactor < 0.991f;

    // Tiles: band signals, detectors (padded for the neighbours), outputs.
    alignas(16) float tileIn[kTile][2][V] = {};
    alignas(16) float tileDet[kTile][2][V + 2 * kPad] = {};
    alignas(16) float tileOut[kTile][2][V] = {};
    // Per-frame lanes.
    alignas(16) float lockedG[2][V + 2 * kPad] = {};
    alignas(16) float floorG[2][V] = {};
    alignas(16) float detW[2][V] = {};  // detectors after the width path
    alignas(16) float widthOut[2][V] = {};
    alignas(16) float meterK[V] = {}, meterSide[V] = {}, meterQ[V] = {};
    alignas(16) float oldBuf[V + 2 * kPad] = {}, ownBuf[V + 2 * kPad] = {};
    float* const oldG = oldBuf + kPad;
    float* const own = ownBuf + kPad;
    // Lane masks: b > 1, b < S - 1, b <= 2, b + 1 <= 2.
    alignas(16) float aboveFirst[V], belowLast[V], lowPair[V], lowPairNext[V];
    // The masks turn the reference's conditions on the band number into selects. Lanes that hold
    // no band get masks as well, but their results are not copied to an output plane.
    for (int b = 0; b < V; ++b) {
        aboveFirst[b] = laneMask(b > 1);
        belowLast[b] = laneMask(b < S - 1);
        lowPair[b] = laneMask(b <= 2);
        lowPairNext[b] = laneMask(b + 1 <= 2);
    }

    for (int j0 = 0; j0 < N; j0 += kTile) {
        const int n = std::min(kTile, N - j0);
        // Frames before the overlap's end detect on the detection planes.
        const int fromDet = std::clamp(ov - j0, 0, n);
        for (int b = 1; b < S; ++b) {
            const float* hL = bandL(b) + j0;
            const float* hR = bandR(b) + j0;
            const float* dL = fromDet > 0 ? detL(b) + j0 : hL;
            const float* dR = fromDet > 0 ? detR(b) + j0 : hR;
            for (int k = 0; k < n; ++k) {
                tileIn[k][0][b] = hL[k];
                tileIn[k][1][b] = hR[k];
            }
            // A tile may straddle the overlap's end. With ov = 520 the tile from frame 512 takes 8
            // frames from the detection planes and the other 8 from the band signals.
            for (int k = 0; k < fromDet; ++k) {
                tileDet[k][0][kPad + b] = dL[k];
                tileDet[k][1][kPad + b] = dR[k];
            }
            for (int k = fromDet; k < n; ++k) {
                tileDet[k][0][kPad + b] = hL[k];
                tileDet[k][1][kPad + b] = hR[k];
            }
        }
        for (int k = 0; k < n; ++k) {
            const int j = j0 + k;
            const bool inOverlap = j < ov;
            // Inside the overlap the detector already holds the sum of both blocks and meets the
            // full threshold. After it the detector is this block's signal without its window, and
            // the threshold is scaled by w4 instead.
            const float sw = inOverlap ? 1.0f : w4[j];
            // The clip limit follows the ramp but keeps a fifth of its height: w3 = 1 gives the
            // full limit, 0.5 gives 0.6 and 0 gives 0.2.
            const float clipShape = 0.8f * w3[j] + 0.2f;
            const float clipWindow = w3[j] * w4[j];
            const float w20j = w20[j];
            const float* HL = tileIn[k][0];
            const float* HR = tileIn[k][1];
            const float* DL = tileDet[k][0] + kPad;
            const float* DR = tileDet[k][1] + kPad;
            bool locked = false;
            if constexpr (kTen) {
                if (s.gainSmoothingOn) smoothingFrame(st);
                locked = lambda > 0.0f;
                if (locked) {
                    // Ties the two lowest bands together by mixing the reciprocals of their gains.
                    // For gains 1 and 0.5, lambda = 1 gives both 0.667, while lambda = 0.5 gives
                    // 0.8 and 0.571. The mix uses the gains before this frame's step and goes to
                    // separate storage, so each gain computer goes on from its own value.
                    const float h = 0.5f * lambda;
                    lockedG[0][kPad + 1] = 1.0f / ((1.0f - h) / st.gL[1] + h / st.gL[2]);
                    lockedG[0][kPad + 2] = 1.0f / (h / st.gL[1] + (1.0f - h) / st.gL[2]);
                    lockedG[1][kPad + 1] = 1.0f / ((1.0f - h) / st.gR[1] + h / st.gR[2]);
                    lockedG[1][kPad + 2] = 1.0f / (h / st.gR[1] + (1.0f - h) / st.gR[2]);
                }
                // Up to 1.05 the whole step is skipped, here and where the floor is used; the two
                // conditions must agree or stale floors would be applied.
                if (phi > 1.05f) {
                    for (int c = 0; c < 2; ++c) {
                        const float* g = c ? st.gR : st.gL;
                        float* fl = floorG[c];
                        for (int b = 0; b < V; ++b) fl[b] = 0.0f;
                        for (int u = floorFirst; u <= floorLast; ++u) {
                            // A missing neighbour counts as the band itself.
                            auto nb = [&](int q) { return (q >= 1 && q < S) ? g[q] : g[u]; };
                            // The floor lets a band that is held down more than its surroundings
                            // rise to them. For a gain of 0.4 with 0.7 and 0.5 next to it and 0.8
                            // and 0.9 two bands away, it is min(0.8, 0.7) = 0.7. Bands outside the
                            // range keep a floor of 0, which changes nothing, and a first band
                            // above the last leaves them all at 0.
                            fl[u] = std::max(g[u], std::min(std::min(nb(u - 2), nb(u + 2)),
                                                            std::max(nb(u - 1), nb(u + 1))));
                        }
                    }
                }
            }

            // Width: mid and side gain computers of every band at once.
            const float* OL = HL;
            const float* OR = HR;
            const float* XL = DL;
            const float* XR = DR;
            if (widthOn) {
                const V4 w20v = _mm_set1_ps(w20j), swv = _mm_set1_ps(sw);
                // Bands below the width path pass.
                for (int b = 0; b < kWidthFrom; ++b) {
                    // Copied because OL and OR are about to point at widthOut for all bands, these
                    // included.
                    widthOut[0][b] = HL[b];
                    widthOut[1][b] = HR[b];
                    detW[0][b] = DL[b];
                    detW[1][b] = DR[b];
                }
                // The width bands kWidthFrom .. S - 1 fill whole vectors.
                constexpr int kWidthTo = kWidth ? S : kWidthFrom;
                // The forms with a width path give 6 - 2 = 4 and 11 - 3 = 8 bands. Any other
                // remainder would make the last vector read and write beyond band S - 1.
                static_assert((kWidthTo - kWidthFrom) % 4 == 0);
                for (int b = kWidthFrom; b < kWidthTo; b += 4) {
                    const V4 fs = _mm_mul_ps(_mm_loadu_ps(DL + b), w20v);
                    const V4 gs = _mm_mul_ps(_mm_loadu_ps(DR + b), w20v);
                    const V4 H = _mm_loadu_ps(HL + b), I = _mm_loadu_ps(HR + b);
                    const V4 Fv = _mm_loadu_ps(F + b), Ev = _mm_loadu_ps(E + b), Tv = _mm_loadu_ps(Tb + b);
                    const V4 K = _mm_mul_ps(kHalf, _mm_add_ps(vabs(fs), vabs(gs)));
                    const V4 side = _mm_mul_ps(kHalf, _mm_sub_ps(H, I));
                    const V4 mid = _mm_mul_ps(kHalf, _mm_add_ps(H, I));
                    const V4 env = vmax(_mm_mul_ps(_mm_sub_ps(kOne, Fv), _mm_loadu_ps(st.env + b)),
                                        vmax(K, _mm_set1_ps(0.0000001f)));
                    const V4 r = _mm_div_ps(_mm_set1_ps(Vm32), env);
                    V4 gM = _mm_loadu_ps(st.gM + b), hM = _mm_loadu_ps(st.hM + b);
                    V4 gS = _mm_loadu_ps(st.gS + b), hS = _mm_loadu_ps(st.hS + b);
                    const V4 diff = _mm_mul_ps(kHalf, _mm_sub_ps(fs, gs));
                    gainStep4(vabs(_mm_mul_ps(K, r)), Tv, Tv, Ev, Fv, gM, hM);
                    gainStep4(vabs(_mm_mul_ps(diff, r)), Tv, Tv, Ev, Fv, gS, hS);
                    V4 P = _mm_div_ps(gS, gM);
                    if (capRatio) P = vmin(P, _mm_set1_ps(maxRatio));
                    P = pick(_mm_cmple_ps(P, _mm_set1_ps(std::numeric_limits<float>::max())), P, kOne);
                    const V4 factorv = _mm_set1_ps(factor);
                    V4 Q = _mm_mul_ps(_mm_mul_ps(factorv, side), P);
                    V4 dq = _mm_mul_ps(_mm_mul_ps(factorv, diff), P);
                    if (neverNarrower) {
                        Q = pick(_mm_cmpgt_ps(vabs(side), vabs(Q)), side, Q);
                        dq = pick(_mm_cmpgt_ps(vabs(diff), vabs(dq)), diff, dq);
                    }
                    const V4 detMid = _mm_mul_ps(kHalf, _mm_add_ps(fs, gs));
                    _mm_storeu_ps(st.env + b, env);
                    _mm_storeu_ps(st.gM + b, gM);
                    _mm_storeu_ps(st.hM + b, hM);
                    _mm_storeu_ps(st.gS + b, gS);
                    _mm_storeu_ps(st.hS + b, hS);
                    const V4 oH = _mm_add_ps(mid, Q);
                    const V4 oI = _mm_sub_ps(mid, Q);
                    _mm_storeu_ps(widthOut[0] + b, oH);
                    _mm_storeu_ps(widthOut[1] + b, oI);
                    _mm_storeu_ps(meterK + b, K);
                    _mm_storeu_ps(meterSide + b, vabs(side));
                    _mm_storeu_ps(meterQ + b, vabs(_mm_mul_ps(kHalf, _mm_sub_ps(oH, oI))));
                    // Just the ten-band form limits after widening. Its widened detectors get the
                    // factor sw here, the same one that scales the threshold.
                    if constexpr (kTen) {
                        _mm_storeu_ps(detW[0] + b, _mm_mul_ps(_mm_add_ps(detMid, dq), swv));
                        _mm_storeu_ps(detW[1] + b, _mm_mul_ps(_mm_sub_ps(detMid, dq), swv));
                    }
                }
                // The meters add band after band, as the reference does.
                for (int b = kWidthFrom; b < S; ++b) {
                    level[0] += meterK[b];
                    level[1] += meterK[b];
                    sideSum[0] += meterSide[b];
                    sideSum[1] += meterSide[b];
                    processed[0] += meterQ[b];
                    processed[1] += meterQ[b];
                }
                count[0] += S - kWidthFrom;
                count[1] += S - kWidthFrom;
                OL = widthOut[0];
                OR = widthOut[1];
                if constexpr (kTen) {
                    XL = detW[0];
                    XR = detW[1];
                }
            }

            for (int c = 0; c < 2; ++c) {
                const float* O = c ? OR : OL;
                float* out = tileOut[k][c];
                if constexpr (kLimit) {
                    const float* D = c ? DR : DL;
                    const float* X = c ? XR : XL;
                    float* g = c ? st.gR : st.gL;
                    float* h = c ? st.hR : st.hL;
                    const V4 swv = _mm_set1_ps(sw), ffv = _mm_set1_ps(floorFactor);
                    for (int b = 0; b < V; b += 4) {
                        V4 x = vabs(_mm_load_ps(X + b));
                        if constexpr (kTen) {
                            const V4 fd = _mm_load_ps(D + b);
                            // At the lowest and highest band, 0.7625 of the band's own detector
                            // takes the place of the missing neighbour.
                            const V4 edge = _mm_mul_ps(_mm_set1_ps(0.7625f), fd);
                            const V4 pl = pick(_mm_load_ps(aboveFirst + b), _mm_loadu_ps(D + b - 1), edge);
                            const V4 nl = pick(_mm_load_ps(belowLast + b), _mm_loadu_ps(D + b + 1), edge);
                            // Neighbours enter as they were before the width path and the band
                            // itself as it is after it. With a weight of 0.238, a band at 1
                            // between two at 3 reads 7 * 0.238 = 1.67 and is limited harder, while
                            // three equal bands give 0.71 and leave its own level of 1 in force.
                            // The additions keep the reference's left-to-right order.
                            const V4 sum = _mm_add_ps(_mm_add_ps(pl, _mm_load_ps(X + b)), nl);
                            x = vmax(vabs(_mm_mul_ps(_mm_load_ps(nw + b), sum)), x);
                        }
                        const V4 t = _mm_mul_ps(swv, _mm_load_ps(Tb + b));
                        V4 gv = _mm_load_ps(g + b), hv = _mm_load_ps(h + b);
                        // The reference works band after band, so at band b the gain of band b + 1
                        // has not been stepped yet. Here all lanes step at once, and the old gains
                        // have to be kept to give the same result.
                        _mm_store_ps(oldG + b, gv);
                        gainStep4(x, _mm_mul_ps(ffv, t), t, _mm_load_ps(E + b), _mm_load_ps(F + b), gv, hv);
                        _mm_store_ps(g + b, gv);
                        _mm_store_ps(h + b, hv);
                    }
                    const float* A = g;
                    if constexpr (kTen) {
                        // Band b sees band b - 1's gain of this frame and
                        // band b + 1's of the previous one.
                        const float* lk = lockedG[c] + kPad;
                        float* a = c ? st.aR : st.aL;
                        for (int b = 0; b < V; b += 4) {
                            const V4 gv = _mm_load_ps(g + b);
                            _mm_store_ps(
                                own + b,
                                locked ? pick(_mm_load_ps(lowPair + b), _mm_load_ps(lk + b), gv) : gv);
                        }
                        const V4 third = _mm_set1_ps(1.0f / 3.0f), phiv = _mm_set1_ps(phi);
                        for (int b = 0; b < V; b += 4) {
                            const V4 ownv = _mm_load_ps(own + b);
                            const V4 lo = pick(_mm_load_ps(aboveFirst + b), _mm_loadu_ps(own + b - 1), ownv);
                            V4 up = _mm_loadu_ps(oldG + b + 1);
                            if (locked) up = pick(_mm_load_ps(lowPairNext + b), _mm_loadu_ps(lk + b + 1), up);
                            const V4 hi = pick(_mm_load_ps(belowLast + b), up, ownv);
                            // The mean of the band and its two neighbours can lower a gain but not
                            // raise it. A gain of 0.9 between two of 0.6 becomes 0.7, whereas 0.5
                            // between two of 0.8 stays 0.5. At the ends the band's own gain fills
                            // the gap.
                            V4 av = vmin(ownv, _mm_mul_ps(_mm_add_ps(_mm_add_ps(lo, ownv), hi), third));
                            // Raises the gain to the floor, but by no more than the factor phi:
                            // 0.4 with a floor of 0.7 and phi = 1.5 becomes 0.6.
                            if (phi > 1.05f)
                                av = vmax(av, vmin(_mm_load_ps(floorG[c] + b), _mm_mul_ps(av, phiv)));
                            _mm_store_ps(a + b, av);
                        }
                        A = a;
                    }
                    const float* m = c ? st.mR : st.mL;
                    float* tr0 = tracker[c][0];
                    float* tr1 = tracker[c][1];
                    const V4 shapev = _mm_set1_ps(clipShape), windowv = _mm_set1_ps(clipWindow);
                    for (int b = 0; b < V; b += 4) {
                        const V4 o = _mm_mul_ps(_mm_mul_ps(_mm_load_ps(O + b), _mm_load_ps(A + b)),
                                                _mm_load_ps(m + b));
                        const V4 P = _mm_mul_ps(_mm_load_ps(P0 + b), shapev);
                        const V4 mag = vabs(o);
                        const V4 over = _mm_cmpgt_ps(mag, P);
                        // The share that the clipper takes off, weighted by the windows so that
                        // the block's edges count less. A magnitude of 1 over a limit of 0.8 gives
                        // 0.2. Lanes at 0 may yield NaN or an infinity here, which the selects
                        // below drop.
                        const V4 amount = _mm_mul_ps(_mm_sub_ps(kOne, _mm_div_ps(P, mag)), windowv);
                        __m128i* cl = reinterpret_cast<__m128i*>(clips + b);
                        // A true comparison is -1 when read as an integer, so subtracting the mask
                        // counts the clipped lanes.
                        _mm_store_si128(cl, _mm_sub_epi32(_mm_load_si128(cl), _mm_castps_si128(over)));
                        const V4 t0 = _mm_load_ps(tr0 + b), t1 = _mm_load_ps(tr1 + b);
                        _mm_store_ps(tr0 + b, pick(over, vmax(t0, amount), t0));
                        _mm_store_ps(tr1 + b, pick(over, vmax(t1, amount), t1));
                        const V4 limit = pick(_mm_cmpgt_ps(o, _mm_setzero_ps()), P, _mm_xor_ps(P, kSign));
                        _mm_store_ps(out + b, pick(over, limit, o));
                    }
                } else {
                    for (int b = 0; b < V; b += 4) _mm_store_ps(out + b, _mm_load_ps(O + b));
                }
            }

            // Must follow the clippers of all bands, as it works on their finished outputs of this
            // frame.
            if (sumLimit) {
                for (int c = 0; c < 2; ++c) {
                    float* out = tileOut[k][c];
                    float total = 0.0f;
                    for (int b = 1; b < S; ++b)
                        if (clipOn[b]) total += out[b];
                    if (!(std::abs(total) > sumLimit_)) continue;
                    // The total counts the bands with a clipper, while the reduction falls on all
                    // bands that have the total's sign; bands of the other sign already pull it
                    // down and stay as they are.
                    float same = 0.0f;
                    for (int b = 1; b < S; ++b) {
                        const float o = out[b];
                        if ((o > 0.0f) == (total > 0.0f) && o != 0.0f) same += o;
                    }
                    if (same == 0.0f) continue;
                    // For outputs 0.8, 0.6 and -0.2 and a limit of 1, the total is 1.2 and same is
                    // 1.4. The factor 1 - 0.2 / 1.4 = 0.857 gives 0.686 and 0.514, and the sum is
                    // 1 again. A same of 0 was sorted out before this division.
                    const float kk = 1.0f - (std::abs(total) - sumLimit_) / std::abs(same);
                    for (int b = 1; b < S; ++b) {
                        float& o = out[b];
                        if ((o > 0.0f) == (total > 0.0f) && o != 0.0f) o *= kk;
                    }
                }
            }
            if (j == snapFrame) snapshot(st);
        }
        for (int b = 1; b < S; ++b) {
            float* oL = outL(b) + j0;
            float* oR = outR(b) + j0;
            for (int k = 0; k < n; ++k) {
                oL[k] = tileOut[k][0][b];
                oR[k] = tileOut[k][1][b];
            }
        }
    }
    live_ = st;
    storeWidthSums(meters, level, sideSum, count, processed);
    for (int b = 1; b < S; ++b) {
        // splitBands() set the count to 0, so after this it covers one block and both channels,
        // which is what recombine() expects.
        clipCount_[b] += clips[b];
        for (int c = 0; c < 2; ++c) {
            clipAmount[b][c][0].store(tracker[c][0][b], std::memory_order_relaxed);
            clipAmount[b][c][1].store(tracker[c][1][b], std::memory_order_relaxed);
        }
        currentGain[b][0].store(st.gL[b], std::memory_order_relaxed);
        currentGain[b][1].store(st.gR[b], std::memory_order_relaxed);
    }
}

#if defined(BREVANT_WIDE_LANES)
namespace {

using V8 = __m256;
BREVANT_WIDE V8 vabs8(V8 a) {
    return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a);
}
// std::min(a, b), std::max(a, b) and mask ? a : b, as vmin, vmax and pick.
BREVANT_WIDE V8 vmin8(V8 a, V8 b) {
    // The instruction returns its second operand when a value is NaN or both are zeros, and
    // std::min(a, b) returns a in these cases. The swapped operands make the two agree bit for
    // bit.
    return _mm256_min_ps(b, a);
}
BREVANT_WIDE V8 vmax8(V8 a, V8 b) {
    return _mm256_max_ps(b, a);
}
BREVANT_WIDE V8 pick8(V8 mask, V8 a, V8 b) {
    // The blend takes its second operand where the mask's sign bit is set, hence b before a.
    return _mm256_blendv_ps(b, a, mask);
}
// lo in lanes 0 .. 3, hi in 4 .. 7.
BREVANT_WIDE V8 both(V4 lo, V4 hi) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

// Frames 0 .. n - 1 (n a multiple of 4) of eight planes into a tile of
// eight lanes a frame.
BREVANT_WIDE void planesToTile(const float* const* p, int n, float (*tile)[2][8], int c) {
    for (int k = 0; k < n; k += 4) {
        __m256 v[4];
        wideLoad4(p, k, v);
        for (int t = 0; t < 4; ++t) _mm256_store_ps(tile[k + t][c], v[t]);
    }
}

// The inverse, to the planes of lanes 1 .. used - 1.
BREVANT_WIDE void tileToPlanes(const float (*tile)[2][8], int c, int n, float* const* p, int used) {
    for (int k = 0; k < n; k += 4) {
        __m256 v[4];
        for (int t = 0; t < 4; ++t) v[t] = _mm256_load_ps(tile[k + t][c]);
        __m128 out[8];
        wideUnload4(v, out);
        // Starts at lane 1 so that nothing is written to the planes of band 0, which are read as
        // zeros in the next block.
        for (int l = 1; l < used; ++l) _mm_storeu_ps(p[l] + k, out[l]);
    }
}

}  // namespace

// The five-band width path: bands 2 .. 5 in four lanes, the mid and side
// gain computers side by side in the eight lanes of one register, each
// lane the four-lane path's operations in their order.  Band 1 passes.
template <int S, int W, int L, int T, int L2>
void Multiband2<S, W, L, T, L2>::runWidthWide() {
    // The condition repeats the one in runFramesWide(), so for the other forms the body is dropped
    // at compile time and need not compile for their S.
    if constexpr (kWidth && !kLimit && !kTen && S == 6) {
        constexpr int kTile = 16;
        constexpr int kFrom = 2;  // first band of the width path
        const Settings& s = *settings;
        const int N = length;
        const int ov = std::clamp(overlap, 0, N);
        const int snapFrame = std::min(N - ov, N - 1);
        State st = live_;
        const bool widthOn = s.widthOn != 0;

        float level[2], sideSum[2], processed[2];
        uint32_t count[2];
        loadWidthSums(meters, level, sideSum, count, processed);
        float tracker[S][2][2];
        loadBandTrackers(tracker);
        // Bands the width path leaves alone pass as they are.
        for (int b = 1; b < (widthOn ? kFrom : S); ++b) {
            std::memcpy(outL(b), bandL(b), static_cast<size_t>(N) * sizeof(float));
            std::memcpy(outR(b), bandR(b), static_cast<size_t>(N) * sizeof(float));
        }
        // With the width off no gain moves during the block, so the snapshot can be taken at once.
        // It is still needed for the histogram and the count of snapshots.
        if (!widthOn && snapFrame >= 0) snapshot(st);
        if (widthOn) {
            alignas(32) float E[4], F[4], Tb[4];
            for (int l = 0; l < 4; ++l) {
                E[l] = unitSpeed(s.attackMix[kFrom + l]);
                F[l] = unitSpeed(s.releaseRate[kFrom + l]);
                Tb[l] = T_[kFrom + l];
            }
            const float maxRatio = s.widthMaxRatio, factor = heldWidthFactor(s.widthFactor);
            const bool capRatio = s.widthMaxRatio >= 0.0f, neverNarrower = s.widthNeverNarrower;
            const V4 half = _mm_set1_ps(0.5f), one4 = _mm_set1_ps(1.0f);
            // What does not change over the block (1 - F, 1 - E, 4F and E * T) is worked out once.
            // These are the same single operations the four-lane path does in each frame, so the
            // results keep their bits.
            const V4 F4 = _mm_load_ps(F), keepF = _mm_sub_ps(one4, F4);
            const V4 vm = _mm_set1_ps(std::max(0.001f, s.widthDetectorScale) * 32768.0f);
            const V4 tiny = _mm_set1_ps(0.0000001f), big = _mm_set1_ps(std::numeric_limits<float>::max());
            const V4 maxRatiov = _mm_set1_ps(maxRatio), factorv = _mm_set1_ps(factor);
            const V8 one = _mm256_set1_ps(1.0f);
            const V8 Ev = both(_mm_load_ps(E), _mm_load_ps(E)), Fv = both(F4, F4);
            const V8 Tv = both(_mm_load_ps(Tb), _mm_load_ps(Tb));
            const V8 keepE = _mm256_sub_ps(one, Ev), rise = _mm256_mul_ps(_mm256_set1_ps(4.0f), Fv);
            const V8 et = _mm256_mul_ps(Ev, Tv);
            V4 env = _mm_loadu_ps(st.env + kFrom);
            V8 g = both(_mm_loadu_ps(st.gM + kFrom), _mm_loadu_ps(st.gS + kFrom));
            V8 h = both(_mm_loadu_ps(st.hM + kFrom), _mm_loadu_ps(st.hS + kFrom));
            // The level and side sums of the two copies start equal but for
            // a reader's restart; equal, one sum stands for both.
            const bool oneLevel = std::bit_cast<uint32_t>(level[0]) == std::bit_cast<uint32_t>(level[1]) &&
                                  std::bit_cast<uint32_t>(sideSum[0]) == std::bit_cast<uint32_t>(sideSum[1]);
            // Both copies receive the same additions in the same order, so equal starting bits
            // give equal ends. Comparing bits rather than values tells +0 from -0 and lets equal
            // NaNs match.
            const bool oneProcessed =
                std::bit_cast<uint32_t>(processed[0]) == std::bit_cast<uint32_t>(processed[1]);

            const float* inP[2][4];
            const float* detP[2][4];
            float* outP[2][4];
            for (int l = 0; l < 4; ++l) {
                inP[0][l] = bandL(kFrom + l);
                inP[1][l] = bandR(kFrom + l);
                detP[0][l] = detL(kFrom + l);
                detP[1][l] = detR(kFrom + l);
                outP[0][l] = outL(kFrom + l);
                outP[1][l] = outR(kFrom + l);
            }
            alignas(16) float tileIn[kTile][2][4];
            alignas(16) float tileDet[kTile][2][4];
            alignas(16) float tileOut[kTile][2][4];
            alignas(16) float meter[3][4];
            auto toTile = [](const float* const* p, int j0, int n, float(*tile)[2][4], int c) {
                // Turns four frames of four planes into four vectors, one per frame with a lane
                // for each band. n has to be a multiple of 4, which the block lengths and the tile
                // size ensure.
                for (int k = 0; k < n; k += 4) {
                    V4 v0 = _mm_loadu_ps(p[0] + j0 + k), v1 = _mm_loadu_ps(p[1] + j0 + k);
                    V4 v2 = _mm_loadu_ps(p[2] + j0 + k), v3 = _mm_loadu_ps(p[3] + j0 + k);
                    _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
                    _mm_store_ps(tile[k][c], v0);
                    _mm_store_ps(tile[k + 1][c], v1);
                    _mm_store_ps(tile[k + 2][c], v2);
                    _mm_store_ps(tile[k + 3][c], v3);
                }
            };
            for (int j0 = 0; j0 < N; j0 += kTile) {
                const int n = std::min(kTile, N - j0);
                const int fromDet = std::clamp(ov - j0, 0, n);
                for (int c = 0; c < 2; ++c) {
                    toTile(inP[c], j0, n, tileIn, c);
                    // Rounded up because frames are transposed in fours: 5 frames load 8. The
                    // extra ones are not used, as the choice of D below switches to the band
                    // signals at fromDet.
                    if (fromDet > 0) toTile(detP[c], j0, (fromDet + 3) & ~3, tileDet, c);
                }
                for (int k = 0; k < n; ++k) {
                    const int j = j0 + k;
                    const V4 w20v = _mm_set1_ps(w20[j]);
                    const float(*D)[4] = k < fromDet ? tileDet[k] : tileIn[k];
                    const V4 fs = _mm_mul_ps(_mm_load_ps(D[0]), w20v);
                    const V4 gs = _mm_mul_ps(_mm_load_ps(D[1]), w20v);
                    const V4 H = _mm_load_ps(tileIn[k][0]), I = _mm_load_ps(tileIn[k][1]);
                    const V4 K = _mm_mul_ps(half, _mm_add_ps(vabs(fs), vabs(gs)));
                    const V4 side = _mm_mul_ps(half, _mm_sub_ps(H, I));
                    const V4 mid = _mm_mul_ps(half, _mm_add_ps(H, I));
                    env = vmax(_mm_mul_ps(keepF, env), vmax(K, tiny));
                    const V4 r = _mm_div_ps(vm, env);
                    const V4 diff = _mm_mul_ps(half, _mm_sub_ps(fs, gs));
                    // gainStep4 of the mid (low lanes) and the side (high lanes).
                    const V8 x = vabs8(_mm256_mul_ps(both(K, diff), both(r, r)));
                    const V8 y = _mm256_mul_ps(_mm256_add_ps(x, Tv), g);
                    const V8 over = _mm256_cmp_ps(y, Tv, _CMP_GT_OS);
                    const V8 down = _mm256_mul_ps(g, _mm256_add_ps(keepE, _mm256_div_ps(et, y)));
                    g = pick8(over, down, g);
                    h = _mm256_andnot_ps(over, h);
                    h = vmin8(_mm256_add_ps(h, rise), one);
                    const V8 hf = _mm256_mul_ps(h, Fv);
                    g = _mm256_add_ps(hf, _mm256_mul_ps(_mm256_sub_ps(one, hf), g));
                    // Side gain over mid gain, the high half of the register divided by the low
                    // half. The order given to both() above decides which is which.
                    V4 P = _mm_div_ps(_mm256_extractf128_ps(g, 1), _mm256_castps256_ps128(g));
                    if (capRatio) P = vmin(P, maxRatiov);
                    P = pick(_mm_cmple_ps(P, big), P, one4);
                    V4 Q = _mm_mul_ps(_mm_mul_ps(factorv, side), P);
                    if (neverNarrower) Q = pick(_mm_cmpgt_ps(vabs(side), vabs(Q)), side, Q);
                    const V4 oH = _mm_add_ps(mid, Q);
                    const V4 oI = _mm_sub_ps(mid, Q);
                    _mm_store_ps(tileOut[k][0], oH);
                    _mm_store_ps(tileOut[k][1], oI);
                    _mm_store_ps(meter[0], K);
                    _mm_store_ps(meter[1], vabs(side));
                    _mm_store_ps(meter[2], vabs(_mm_mul_ps(half, _mm_sub_ps(oH, oI))));
                    // The meters add band after band.
                    for (int l = 0; l < 4; ++l) {
                        level[0] += meter[0][l];
                        sideSum[0] += meter[1][l];
                        processed[0] += meter[2][l];
                        if (!oneLevel) {
                            level[1] += meter[0][l];
                            sideSum[1] += meter[1][l];
                        }
                        if (!oneProcessed) processed[1] += meter[2][l];
                    }
                    // During the block the gains exist just in the registers. They are written to
                    // st here because snapshot() copies st, and without this the next block would
                    // resume from the gains this one started with.
                    if (j == snapFrame) {
                        _mm_storeu_ps(st.env + kFrom, env);
                        _mm_storeu_ps(st.gM + kFrom, _mm256_castps256_ps128(g));
                        _mm_storeu_ps(st.gS + kFrom, _mm256_extractf128_ps(g, 1));
                        _mm_storeu_ps(st.hM + kFrom, _mm256_castps256_ps128(h));
                        _mm_storeu_ps(st.hS + kFrom, _mm256_extractf128_ps(h, 1));
                        snapshot(st);
                    }
                }
                for (int c = 0; c < 2; ++c)
                    for (int k = 0; k < n; k += 4) {
                        V4 v0 = _mm_load_ps(tileOut[k][c]), v1 = _mm_load_ps(tileOut[k + 1][c]);
                        V4 v2 = _mm_load_ps(tileOut[k + 2][c]), v3 = _mm_load_ps(tileOut[k + 3][c]);
                        _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
                        _mm_storeu_ps(outP[c][0] + j0 + k, v0);
                        _mm_storeu_ps(outP[c][1] + j0 + k, v1);
                        _mm_storeu_ps(outP[c][2] + j0 + k, v2);
                        _mm_storeu_ps(outP[c][3] + j0 + k, v3);
                    }
            }
            // The second copy was left out of the additions and takes over the finished sum of the
            // first.
            if (oneLevel) {
                level[1] = level[0];
                sideSum[1] = sideSum[0];
            }
            if (oneProcessed) processed[1] = processed[0];
            // The same total as the four-lane path's addition of S - 2 in each frame: a block of
            // 2048 frames adds 8192.
            for (int c = 0; c < 2; ++c) count[c] += static_cast<uint32_t>(N) * (S - kFrom);
            _mm_storeu_ps(st.env + kFrom, env);
            _mm_storeu_ps(st.gM + kFrom, _mm256_castps256_ps128(g));
            _mm_storeu_ps(st.gS + kFrom, _mm256_extractf128_ps(g, 1));
            _mm_storeu_ps(st.hM + kFrom, _mm256_castps256_ps128(h));
            _mm_storeu_ps(st.hS + kFrom, _mm256_extractf128_ps(h, 1));
        }
        live_ = st;
        storeWidthSums(meters, level, sideSum, count, processed);
        publishBandTrackers(tracker, st);
    }
}

// The four-lane path's limiter and clipper with all eight bands in one
// register (lane b = band b, lane 0 computes zeros nobody reads), each lane
// the same operations in the same order.  The gains stay in registers for
// the block; the gain step's division and the clipper's updates run only
// where some lane is over, the lanes that are not keeping their values as
// the selects of the four-lane path do.
template <int S, int W, int L, int T, int L2>
void Multiband2<S, W, L, T, L2>::runFramesWide() {
    if constexpr (kWidth && !kLimit && !kTen && S == 6) {
        runWidthWide();
    } else if constexpr (kLimit && !kTen && !kWidth && kLanes == 8) {
        constexpr int kTile = 16;
        const Settings& s = *settings;
        const int N = length;
        const int ov = std::clamp(overlap, 0, N);
        const int snapFrame = std::min(N - ov, N - 1);
        State st = live_;

        alignas(32) float E[8] = {}, F[8] = {}, Tb[8] = {}, P0[8] = {};
        // With no clipper on in any band the limits are all infinite and nothing could be over, so
        // the frame loop skips the clipper altogether.
        bool anyClip = false;
        for (int b = 1; b < S; ++b) {
            E[b] = unitSpeed(s.attackMix[b]);
            F[b] = unitSpeed(s.releaseRate[b]);
            Tb[b] = T_[b];
            const bool clipOn = s.clipEnable && s.clipRatio[b] < 20.0f;
            anyClip = anyClip || clipOn;
            P0[b] = clipOn ? std::max(0.0f, T_[b] * s.clipRatio[b]) : std::numeric_limits<float>::infinity();
        }
        const float floorFactor = s.floorFactor;

        float level[2], sideSum[2], processed[2];
        uint32_t count[2];
        loadWidthSums(meters, level, sideSum, count, processed);

        alignas(32) float tracker[2][2][8] = {};
        alignas(32) int32_t clips[8] = {};
        for (int b = 1; b < S; ++b)
            for (int c = 0; c < 2; ++c) {
                tracker[c][0][b] = clipAmount[b][c][0].load(std::memory_order_relaxed);
                tracker[c][1][b] = clipReset[b][c].exchange(false, std::memory_order_relaxed)
                                       ? 0.0f
                                       : clipAmount[b][c][1].load(std::memory_order_relaxed);
            }

        // Band planes by lane; lane 0's are band 0's, which stay zero.
        const float* inP[2][8];
        const float* detP[2][8];
        float* outP[2][8];
        for (int b = 0; b < 8; ++b) {
            inP[0][b] = bandL(b);
            inP[1][b] = bandR(b);
            detP[0][b] = detL(b);
            detP[1][b] = detR(b);
            outP[0][b] = outL(b);
            outP[1][b] = outR(b);
        }

        const V8 one = _mm256_set1_ps(1.0f), sign = _mm256_set1_ps(-0.0f), zero = _mm256_setzero_ps();
        const V8 Ev = _mm256_load_ps(E), Fv = _mm256_load_ps(F), Tv = _mm256_load_ps(Tb);
        const V8 P0v = _mm256_load_ps(P0), ffv = _mm256_set1_ps(floorFactor);
        const V8 keepE = _mm256_sub_ps(one, Ev), rise = _mm256_mul_ps(_mm256_set1_ps(4.0f), Fv);
        V8 g[2] = {_mm256_loadu_ps(st.gL), _mm256_loadu_ps(st.gR)};
        V8 h[2] = {_mm256_loadu_ps(st.hL), _mm256_loadu_ps(st.hR)};
        // Constant for the block: the smoothing that moves these factors runs in the ten-band form
        // alone, so they need not be written back either.
        const V8 m[2] = {_mm256_loadu_ps(st.mL), _mm256_loadu_ps(st.mR)};
        V8 tr0[2] = {_mm256_load_ps(tracker[0][0]), _mm256_load_ps(tracker[1][0])};
        V8 tr1[2] = {_mm256_load_ps(tracker[0][1]), _mm256_load_ps(tracker[1][1])};
        __m256i clipsv = _mm256_load_si256(reinterpret_cast<const __m256i*>(clips));

        alignas(32) float tileIn[kTile][2][8];
        alignas(32) float tileDet[kTile][2][8];
        alignas(32) float tileOut[kTile][2][8];
        for (int j0 = 0; j0 < N; j0 += kTile) {
            const int n = std::min(kTile, N - j0);
            // Frames before the overlap's end detect on the detection planes,
            // the others on the band signals.
            const int fromDet = std::clamp(ov - j0, 0, n);
            for (int c = 0; c < 2; ++c) {
                const float* in[8];
                const float* det[8];
                for (int b = 0; b < 8; ++b) {
                    in[b] = inP[c][b] + j0;
                    det[b] = detP[c][b] + j0;
                }
                planesToTile(in, n, tileIn, c);
                // Loads whole groups of four, so a few frames past fromDet may be read; the choice
                // of X below leaves them unused. The detection tile is not filled when the tile
                // lies wholly behind the overlap, and is not read then.
                if (fromDet > 0) planesToTile(det, (fromDet + 3) & ~3, tileDet, c);
            }
            for (int k = 0; k < n; ++k) {
                const int j = j0 + k;
                const float sw = j < ov ? 1.0f : w4[j];
                // The threshold and what follows from it depend on the frame and not on the
                // channel, so they are formed once for both.
                const V8 t = _mm256_mul_ps(_mm256_set1_ps(sw), Tv);
                const V8 floorTerm = _mm256_mul_ps(ffv, t);
                const V8 et = _mm256_mul_ps(Ev, t);
                const V8 shapev = _mm256_set1_ps(0.8f * w3[j] + 0.2f);
                const V8 windowv = _mm256_set1_ps(w3[j] * w4[j]);
                const float(*X)[8] = k < fromDet ? tileDet[k] : tileIn[k];
                for (int c = 0; c < 2; ++c) {
                    // gainStep4
                    const V8 x = vabs8(_mm256_load_ps(X[c]));
                    const V8 y = _mm256_mul_ps(_mm256_add_ps(x, floorTerm), g[c]);
                    const V8 over = _mm256_cmp_ps(y, t, _CMP_GT_OS);
                    if (_mm256_movemask_ps(over) != 0) {
                        const V8 down = _mm256_mul_ps(g[c], _mm256_add_ps(keepE, _mm256_div_ps(et, y)));
                        g[c] = pick8(over, down, g[c]);
                        h[c] = _mm256_andnot_ps(over, h[c]);
                    }
                    // Outside the branch, because the release goes on in each frame whether or not
                    // a lane was over. Inside it, gains would stop recovering as soon as the
                    // signal fell below the threshold.
                    h[c] = vmin8(_mm256_add_ps(h[c], rise), one);
                    const V8 hf = _mm256_mul_ps(h[c], Fv);
                    g[c] = _mm256_add_ps(hf, _mm256_mul_ps(_mm256_sub_ps(one, hf), g[c]));
                    // The clipper.
                    V8 o = _mm256_mul_ps(_mm256_mul_ps(_mm256_load_ps(tileIn[k][c]), g[c]), m[c]);
                    if (anyClip) {
                        const V8 P = _mm256_mul_ps(P0v, shapev);
                        const V8 mag = vabs8(o);
                        const V8 clip = _mm256_cmp_ps(mag, P, _CMP_GT_OS);
                        if (_mm256_movemask_ps(clip) != 0) {
                            const V8 amount =
                                _mm256_mul_ps(_mm256_sub_ps(one, _mm256_div_ps(P, mag)), windowv);
                            clipsv = _mm256_sub_epi32(clipsv, _mm256_castps_si256(clip));
                            tr0[c] = pick8(clip, vmax8(tr0[c], amount), tr0[c]);
                            tr1[c] = pick8(clip, vmax8(tr1[c], amount), tr1[c]);
                            const V8 limit =
                                pick8(_mm256_cmp_ps(o, zero, _CMP_GT_OS), P, _mm256_xor_ps(P, sign));
                            o = pick8(clip, limit, o);
                        }
                    }
                    _mm256_store_ps(tileOut[k][c], o);
                }
                // Just the gains and run-ups are written, as nothing else in the state changes in
                // this form.
                if (j == snapFrame) {
                    _mm256_storeu_ps(st.gL, g[0]);
                    _mm256_storeu_ps(st.gR, g[1]);
                    _mm256_storeu_ps(st.hL, h[0]);
                    _mm256_storeu_ps(st.hR, h[1]);
                    snapshot(st);
                }
            }
            for (int c = 0; c < 2; ++c) {
                float* out[8];
                for (int b = 0; b < 8; ++b) out[b] = outP[c][b] + j0;
                tileToPlanes(tileOut, c, n, out, S);
            }
        }
        // A second write-back, for the state at the block's end: currentGain is published from st
        // below.
        _mm256_storeu_ps(st.gL, g[0]);
        _mm256_storeu_ps(st.gR, g[1]);
        _mm256_storeu_ps(st.hL, h[0]);
        _mm256_storeu_ps(st.hR, h[1]);
        for (int c = 0; c < 2; ++c) {
            _mm256_store_ps(tracker[c][0], tr0[c]);
            _mm256_store_ps(tracker[c][1], tr1[c]);
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(clips), clipsv);
        live_ = st;
        storeWidthSums(meters, level, sideSum, count, processed);
        for (int b = 1; b < S; ++b) {
            clipCount_[b] += clips[b];
            for (int c = 0; c < 2; ++c) {
                clipAmount[b][c][0].store(tracker[c][0][b], std::memory_order_relaxed);
                clipAmount[b][c][1].store(tracker[c][1][b], std::memory_order_relaxed);
            }
            currentGain[b][0].store(st.gL[b], std::memory_order_relaxed);
            currentGain[b][1].store(st.gR[b], std::memory_order_relaxed);
        }
    }
}
#endif

// The clip trackers of bands 1 .. S-1 as the block starts (a reset asked
// for since the last block clears the second), and published at its end
// beside the bands' gains.
template <int S, int W, int L, int T, int L2>
void Multiband2<S, W, L, T, L2>::loadBandTrackers(float (&tracker)[S][2][2]) {
    for (int b = 1; b < S; ++b)
        for (int c = 0; c < 2; ++c) {
            tracker[b][c][0] = clipAmount[b][c][0].load(std::memory_order_relaxed);
            tracker[b][c][1] = clipReset[b][c].exchange(false, std::memory_order_relaxed)
                                   ? 0.0f
                                   : clipAmount[b][c][1].load(std::memory_order_relaxed);
        }
}

template <int S, int W, int L, int T, int L2>
void Multiband2<S, W, L, T, L2>::publishBandTrackers(const float (&tracker)[S][2][2], const State& st) {
    for (int b = 1; b < S; ++b) {
        for (int c = 0; c < 2; ++c) {
            clipAmount[b][c][0].store(tracker[b][c][0], std::memory_order_relaxed);
            clipAmount[b][c][1].store(tracker[b][c][1], std::memory_order_relaxed);
        }
        currentGain[b][0].store(st.gL[b], std::memory_order_relaxed);
        currentGain[b][1].store(st.gR[b], std::memory_order_relaxed);
    }
}

// The scalar form of the frame loop and the measure for the others: they repeat its expressions in
// its order, so a change to the arithmetic here has to be made in runFrames() and the eight-lane
// loops as well for the outputs to stay equal.
template <int S, int W, int L, int T, int L2>
void Multiband2<S, W, L, T, L2>::runFramesReference() {
    const Settings& s = *settings;
    const int N = length;
    const int ov = std::clamp(overlap, 0, N);
    const int snapFrame = std::min(N - ov, N - 1);
    // Working copies, so the stores of the band outputs alias none of them.
    State st = live_;
    float Tb_[S];
    float* hl[S];
    float* hr[S];
    float* dtl[S];
    float* dtr[S];
    float* ol[S];
    float* orr[S];
    for (int b = 1; b < S; ++b) {
        Tb_[b] = T_[b];
        hl[b] = bandL(b);
        hr[b] = bandR(b);
        dtl[b] = detL(b);
        dtr[b] = detR(b);
        ol[b] = outL(b);
        orr[b] = outR(b);
    }
    bool locked = false;
    float lockedL[3] = {}, lockedR[3] = {};
    float floorL[S] = {}, floorR[S] = {};

    float E[S], F[S], P0[S];
    bool clipOn[S];
    for (int b = 1; b < S; ++b) {
        E[b] = unitSpeed(s.attackMix[b]);
        F[b] = unitSpeed(s.releaseRate[b]);
        // Below zero every sample would be put at the limit, inverted.
        P0[b] = std::max(0.0f, T_[b] * s.clipRatio[b]);
        // Here the flag alone decides whether a band is clipped, so P0 may stay finite, unlike in
        // the vector loops, where an infinite limit does this work.
        clipOn[b] = s.clipEnable && s.clipRatio[b] < 20.0f;
    }
    const bool widthOn = kWidth && s.widthOn != 0;
    const WidthConsts wc{std::max(0.001f, s.widthDetectorScale), s.widthMaxRatio,
                         heldWidthFactor(s.widthFactor), s.widthMaxRatio >= 0.0f, s.widthNeverNarrower};
    const int widthFrom = kTen ? 3 : 2;
    const float floorFactor = s.floorFactor;

    // Width meters, counted locally and published at the end of the block.
    float level[2], sideSum[2], processed[2];
    uint32_t count[2];
    loadWidthSums(meters, level, sideSum, count, processed);

    float trackers[S][2][2];
    loadBandTrackers(trackers);

    const float lambda = s.lowBandLink;
    const float phi = s.voiceProtection;
    const int floorFirst = std::clamp(s.floorBandFirst, 1, S - 1);
    const int floorLast = std::clamp(s.floorBandLast, 1, S - 1);

    for (int j = 0; j < N; ++j) {
        const bool inOverlap = j < ov;
        const float sw = inOverlap ? 1.0f : w4[j];
        const float clipShape = 0.8f * w3[j] + 0.2f;
        const float clipWindow = w3[j] * w4[j];
        if constexpr (kTen) {
            if (s.gainSmoothingOn) smoothingFrame(st);
            locked = lambda > 0.0f;
            if (locked) {
                const float h = 0.5f * lambda;
                lockedL[1] = 1.0f / ((1.0f - h) / st.gL[1] + h / st.gL[2]);
                lockedL[2] = 1.0f / (h / st.gL[1] + (1.0f - h) / st.gL[2]);
                lockedR[1] = 1.0f / ((1.0f - h) / st.gR[1] + h / st.gR[2]);
                lockedR[2] = 1.0f / (h / st.gR[1] + (1.0f - h) / st.gR[2]);
            }
            if (phi > 1.05f) {
                for (int b = 0; b < S; ++b) floorL[b] = floorR[b] = 0.0f;
                for (int u = floorFirst; u <= floorLast; ++u) {
                    // A missing neighbour counts as the band itself.
                    auto n = [&](const float* g, int k) { return (k >= 1 && k < S) ? g[k] : g[u]; };
                    floorL[u] = std::max(st.gL[u], std::min(std::min(n(st.gL, u - 2), n(st.gL, u + 2)),
                                                            std::max(n(st.gL, u - 1), n(st.gL, u + 1))));
                    floorR[u] = std::max(st.gR[u], std::min(std::min(n(st.gR, u - 2), n(st.gR, u + 2)),
                                                            std::max(n(st.gR, u - 1), n(st.gR, u + 1))));
                }
            }
        }
        // Gathers the outputs of the bands with a clipper for the sum limit further down.
        float sumL = 0.0f, sumR = 0.0f;
        for (int b = 1; b < S; ++b) {
            const float H = hl[b][j], I = hr[b][j];
            const float fd = inOverlap ? dtl[b][j] : H;
            const float gd = inOverlap ? dtr[b][j] : I;
            float oH = H, oI = I;
            float dL = fd, dR = gd;
            if (widthOn && b >= widthFrom) {
                const float fs = fd * w20[j], gs = gd * w20[j];
                float detMid = 0.0f, detSide = 0.0f;
                widthStep(st, wc, b, fs, gs, H, I, E[b], F[b], Tb_[b], oH, oI, detMid, detSide);
                const float K = 0.5f * (std::abs(fs) + std::abs(gs));
                ++count[0];
                ++count[1];
                level[0] += K;
                level[1] += K;
                sideSum[0] += std::abs(0.5f * (H - I));
                sideSum[1] += std::abs(0.5f * (H - I));
                const float q = std::abs(0.5f * (oH - oI));
                processed[0] += q;
                processed[1] += q;
                if constexpr (kTen) {
                    dL = (detMid + detSide) * sw;
                    dR = (detMid - detSide) * sw;
                }
            }
            if constexpr (kLimit) {
                const float Tb = Tb_[b];
                float xL = std::abs(dL), xR = std::abs(dR);
                if constexpr (kTen) {
                    // Neighbours are read straight from the input planes, so the order in which
                    // bands are handled does not affect the detector. It does affect the gains
                    // further down.
                    const float pl = b > 1 ? (inOverlap ? dtl[b - 1][j] : hl[b - 1][j]) : 0.7625f * fd;
                    const float pr = b > 1 ? (inOverlap ? dtr[b - 1][j] : hr[b - 1][j]) : 0.7625f * gd;
                    const float nl = b < S - 1 ? (inOverlap ? dtl[b + 1][j] : hl[b + 1][j]) : 0.7625f * fd;
                    const float nr = b < S - 1 ? (inOverlap ? dtr[b + 1][j] : hr[b + 1][j]) : 0.7625f * gd;
                    const float c = kNeighbourWeight[b];
                    xL = std::max(std::abs(c * (pl + dL + nl)), xL);
                    xR = std::max(std::abs(c * (pr + dR + nr)), xR);
                }
                const float t = sw * Tb;
                gainStep(xL, floorFactor * t, t, E[b], F[b], st.gL[b], st.hL[b]);
                gainStep(xR, floorFactor * t, t, E[b], F[b], st.gR[b], st.hR[b]);
                float AL = st.gL[b], AR = st.gR[b];
                if constexpr (kTen) {
                    auto gainOf = [&](const float* g, const float* lk, int k) {
                        return (locked && k <= 2) ? lk[k] : g[k];
                    };
                    // At the ends lo or hi falls on b itself, which then counts twice in the mean.
                    // For lo the gain has already been stepped in this frame and for hi it has
                    // not, as the bands are handled in ascending order; the locked pair comes from
                    // before the step for both.
                    const int lo = std::max(b - 1, 1), hi = std::min(b + 1, S - 1);
                    const float ownL = gainOf(st.gL, lockedL, b), ownR = gainOf(st.gR, lockedR, b);
                    AL = std::min(ownL, (gainOf(st.gL, lockedL, lo) + ownL + gainOf(st.gL, lockedL, hi)) *
                                            (1.0f / 3.0f));
                    AR = std::min(ownR, (gainOf(st.gR, lockedR, lo) + ownR + gainOf(st.gR, lockedR, hi)) *
                                            (1.0f / 3.0f));
                    if (phi > 1.05f) {
                        AL = std::max(AL, std::min(floorL[b], AL * phi));
                        AR = std::max(AR, std::min(floorR[b], AR * phi));
                    }
                    st.aL[b] = AL;
                    st.aR[b] = AR;
                }
                float oL = oH * AL * st.mL[b];
                float oR = oI * AR * st.mR[b];
                if (clipOn[b]) {
                    const float P = P0[b] * clipShape;
                    if (std::abs(oL) > P) {
                        ++clipCount_[b];
                        const float amount = (1.0f - P / std::abs(oL)) * clipWindow;
                        trackers[b][0][0] = std::max(trackers[b][0][0], amount);
                        trackers[b][0][1] = std::max(trackers[b][0][1], amount);
                        oL = oL > 0.0f ? P : -P;
                    }
                    if (std::abs(oR) > P) {
                        ++clipCount_[b];
                        const float amount = (1.0f - P / std::abs(oR)) * clipWindow;
                        trackers[b][1][0] = std::max(trackers[b][1][0], amount);
                        trackers[b][1][1] = std::max(trackers[b][1][1], amount);
                        oR = oR > 0.0f ? P : -P;
                    }
                    // Adds the output after clipping, as the sum limit is to act on what the
                    // clippers leave.
                    sumL += oL;
                    sumR += oR;
                }
                oH = oL;
                oI = oR;
            }
            ol[b][j] = oH;
            orr[b][j] = oI;
        }
        if constexpr (kTen) {
            if (s.sumLimitFactor < 0.991f) {
                for (int c = 0; c < 2; ++c) {
                    const float total = c ? sumR : sumL;
                    if (!(std::abs(total) > sumLimit_)) continue;
                    float same = 0.0f;
                    for (int b = 1; b < S; ++b) {
                        const float o = c ? orr[b][j] : ol[b][j];
                        if ((o > 0.0f) == (total > 0.0f) && o != 0.0f) same += o;
                    }
                    if (same == 0.0f) continue;
                    const float k = 1.0f - (std::abs(total) - sumLimit_) / std::abs(same);
                    for (int b = 1; b < S; ++b) {
                        float& o = c ? orr[b][j] : ol[b][j];
                        if ((o > 0.0f) == (total > 0.0f) && o != 0.0f) o *= k;
                    }
                }
            }
        }
        if (j == snapFrame) snapshot(st);
    }
    live_ = st;
    storeWidthSums(meters, level, sideSum, count, processed);
    publishBandTrackers(trackers, st);
}

template <int S, int W, int L, int T, int L2>
void Multiband2<S, W, L, T, L2>::recombine(float* block, bool subtract) {
    // Adds the bands up again in one of two ways. A band that was not clipped is added sample by
    // sample. A clipped one is transformed and just the bins in and near its range are kept, which
    // removes most of what clipping spread over the rest of the spectrum. All such bands share one
    // inverse transform at the end.
    const Settings& s = *settings;
    const int N = length;
    float* left = block;
    float* right = block + kPlaneStride;
    float* Fs = sums_.data();
    float* Gs = Fs + kMaxFrames;
    std::memset(Fs, 0, static_cast<size_t>(N) * sizeof(float));
    std::memset(Gs, 0, static_cast<size_t>(N) * sizeof(float));
    const bool shape = s.crossoverShape;
    const bool resynthAny = kLimit && (s.clipEnable || s.alwaysResynthesise || shape);
    bool any = false;
    for (int b = 1; b < S; ++b) {
        const float* ol = outL(b);
        const float* orr = outR(b);
        // With the flat-response form every band has to take the spectral way, because its
        // analysis curve is only the fourth root and needs the second weight to be complete.
        if (!resynthAny || (!s.alwaysResynthesise && clipCount_[b] == 0 && !shape)) {
            for (int j = 0; j < N; ++j) {
                Fs[j] += ol[j];
                Gs[j] += orr[j];
            }
            continue;
        }
        // The sum spectrum is cleared when the first band needs it, and any then tells the end of
        // the method that there is something to transform back.
        if (!any) {
            std::memset(resL_, 0, static_cast<size_t>(N + 2) * sizeof(float));
            std::memset(resR_, 0, static_cast<size_t>(N + 2) * sizeof(float));
            any = true;
        }
        // Reads the band spectra, which splitBands() has finished with and which serve as scratch
        // here; transform() must have filled bin k first.
        auto add = [&](int k, float w) {
            resL_[2 * k] += bandSpecL_[2 * k] * w;
            resL_[2 * k + 1] += bandSpecL_[2 * k + 1] * w;
            resR_[2 * k] += bandSpecR_[2 * k] * w;
            resR_[2 * k + 1] += bandSpecR_[2 * k + 1] * w;
        };
        const Edges& e = edges_[b];
        const int last = N / 2;  // highest bin
        // Only the bins the sums read are transformed.
        const auto transform = [&](int from, int to) {
            fft_forward_bins(order, ol, bandSpecL_, from, to, fftWork);
            fft_forward_bins(order, orr, bandSpecR_, from, to, fftWork);
        };
        if (shape) {
            const float* r = resynth_.data() + static_cast<size_t>(b) * kCurveFloats;
            transform(e.f0, std::min(e.f3, last + 1));
            for (int k = e.f0; k < std::min(e.f3, last + 1); ++k) add(k, r[k]);
        } else {
            int skirt = 3;
            if (b >= 3) {
                // J is the widest skirt: 16 bins for N = 2048, 4 for 512 and never below 3.
                const int J = std::min(16, std::max(3, 16 * N / 2048));
                // The more a band was clipped and the faster its gain computer, the narrower the
                // skirt. With 5 clipped samples, attack 0.01 and release 0.00001, used is 5 + 2 =
                // 7 and leaves 16 - 7 = 9 bins.
                const int used =
                    static_cast<int>(static_cast<float>(clipCount_[b]) +
                                     unitSpeed(s.attackMix[b]) * 20000000.0f * unitSpeed(s.releaseRate[b]));
                // From below the skirt is held by a share that grows with the band number: 3 bins
                // for band 3 at N = 2048, however much was clipped.
                skirt = std::max(std::max(J - used, 0), N * b / 2048);
            }
            // For short blocks that share rounds down to 0, and the step below would then divide
            // by zero.
            skirt = std::max(skirt, 1);
            const int K0 = std::max(e.f0, 0);
            int U = std::min(e.f3, last);
            if (s.lowpassOn && cutBin_ < U) U = cutBin_;
            // A low-pass that cuts below the band's start would put the end before the beginning;
            // the range becomes empty instead.
            U = std::max(U, K0);
            transform(K0 - std::min(K0, skirt), U + std::min(last + 1 - U, skirt));
            for (int k = K0; k < U; ++k) add(k, 1.0f);
            // The skirts fall in a straight line. With K0 = 10, U = 40 and a skirt of 3, bins 40,
            // 41 and 42 get 1, 0.667 and 0.333, and bins 9, 8 and 7 the same. The min() bounds
            // stop at the highest bin and at bin 0.
            const float step = 1.0f / static_cast<float>(skirt);
            for (int i = 0; i < std::min(last + 1 - U, skirt); ++i) add(U + i, 1.0f - step * i);
            for (int i = 0; i < std::min(K0, skirt); ++i) add(K0 - 1 - i, 1.0f - step * i);
        }
    }
    if (any) {
        // The third and fourth plane of sums_, behind the two that already hold the bands added
        // directly.
        float* rl = Gs + kMaxFrames;
        float* rr = rl + kMaxFrames;
        fftInverseTo(resL_, rl, order);
        fftInverseTo(resR_, rr, order);
        for (int j = 0; j < N; ++j) {
            Fs[j] += rl[j];
            Gs[j] += rr[j];
        }
    }
    // Leaves in the block what the bands took away from it. A form without a limiter ignores the
    // request and returns the sum.
    if (kLimit && subtract) {
        for (int j = 0; j < N; ++j) {
            left[j] -= Fs[j];
            right[j] -= Gs[j];
        }
    } else {
        std::memcpy(left, Fs, static_cast<size_t>(N) * sizeof(float));
        std::memcpy(right, Gs, static_cast<size_t>(N) * sizeof(float));
    }
}

template <int S, int W, int L, int T, int L2>
void Multiband2<S, W, L, T, L2>::process(float* block, bool subtract) {
    // Returns before anything is written, so the block passes unchanged and ran keeps its value.
    if (settings == nullptr || block == nullptr || w3 == nullptr || w4 == nullptr || w20 == nullptr) return;
    const Settings& s = *settings;
    // A longer block would not fit the planes, which are sized for kMaxFrames. This comes before N
    // is read, since changeOrder() sets the length.
    if (order > kMaxOrder) changeOrder(kMaxOrder);
    const int N = length;

    // 1. Change detection.
    bool changed = false;
    for (int b = 1; b < S; ++b) {
        // Replaced before it is compared: a NaN differs from itself and would set off configure()
        // in every block.
        const float c = finiteOr(s.bandCentreHz[b], 0.0f);
        if (c != cachedCentre_[b]) changed = true;
        cachedCentre_[b] = c;
        const float g = s.useBandGains ? finiteOr(s.bandGain[b], 1.0f) : 1.0f;
        // The loop goes on after the first difference, as each cached value and geff_ must be
        // brought up to date before configure() reads them.
        if (g != cachedGain_[b]) changed = true;
        cachedGain_[b] = g;
        geff_[b] = g;
    }
    const int shape = s.crossoverShape ? 1 : 0;
    if (sampleRate != cachedRate_ || changed || shape != cachedShape_ || order != cachedOrder_) {
        cachedRate_ = sampleRate;
        cachedShape_ = shape;
        cachedOrder_ = order;
        configure();
    }

    // 2. Band levels in use.
    const bool scale = s.useBandGains && s.gainsScaleLevels;
    // A level below 0 (out of range, from a file) is 0: the gain computers'
    // negative thresholds and the sum limit took the whole output down.
    for (int b = 1; b < S; ++b) {
        // Set afresh from the settings in each block, which lets tenBandBlock() scale the values
        // in place.
        T_[b] = std::max(0.0f, s.bandLevel[b] * (scale ? s.bandGain[b] : 1.0f));
        readerGains[b] = s.bandGain[b];
    }
    // Has to come after configure(), whose transition_ it reads, and after the loop above, whose
    // levels and gains it changes.
    if constexpr (kTen) tenBandBlock();

    // 3. Both channels to the frequency domain.
    fftForward(block, specL_, order);
    fftForward(block + kPlaneStride, specR_, order);

    // 4. Spectral low-pass.
    cutBin_ = 99999999;
    if (s.lowpassOn && sampleRate > 0.0f) {
        const double hz = std::clamp(static_cast<double>(finiteOr(s.lowpassHz, 0.0f)), 0.0, 1e7);
        // For 15000 Hz at 44100 Hz and N = 2048, C is 696 and the ramp is 10 bins wide, so it
        // starts at D = 686. The weight is 1 there, falls by 0.1 a bin to 0.1 at bin 695, and the
        // bins from 696 are zeroed.
        int C = static_cast<int>(N * hz / sampleRate);
        const float width = static_cast<float>(std::max(2, 10 * N / 2048)) * 44100.0f / sampleRate;
        int D = static_cast<int>(static_cast<float>(C) - width);
        const double Es = 1.0 / ((C - D) + 0.00001);
        // The cutoff is so low that the ramp would start at or below bin 0. The means take the
        // ramp's value at bin 0: for C = 4 and D = -6 that is 1 - 0.6 = 0.4, and the ramp goes on
        // from the same value.
        if (D <= 0) {
            meanLeft *= static_cast<float>(1.0 + D * Es);
            meanRight *= static_cast<float>(1.0 + D * Es);
        }
        float h = 1.0f;
        if (D < 0) {
            h = static_cast<float>(1.0 + D * Es);
            D = 0;
        }
        // Clamped after the slope was formed, so the ramp stays as steep. A cutoff well above half
        // the rate leaves D at or above C, both loops run empty and the spectrum stays as it is.
        C = std::clamp(C, 0, N / 2);
        for (int k = D; k < C; ++k) {
            specL_[2 * k] *= h;
            specL_[2 * k + 1] *= h;
            specR_[2 * k] *= h;
            specR_[2 * k + 1] *= h;
            h -= static_cast<float>(Es);
        }
        for (int k = C; k < N / 2; ++k)
            specL_[2 * k] = specL_[2 * k + 1] = specR_[2 * k] = specR_[2 * k + 1] = 0.0f;
        // Tells recombine() where to end a band, so that clipping products above the cutoff are
        // not added back.
        cutBin_ = C;
    }

    // 5.-6. Band split.
    splitBands();
    // 7. Gain computers resume where the previous block's snapshot left them.
    live_ = saved_;
    // A width envelope pushed far beyond any real level (one sample far out
    // of range) would hold the width off for many seconds: it starts again.
    for (int b = 0; b < S; ++b)
        if (!(live_.env[b] <= 1e13f)) live_.env[b] = 0.0f;
    if constexpr (kTen) {
        // The frame loops multiply by these factors whether smoothing is on or not, so they must
        // be 1 while it is off. They are set on live_ after it was restored, since saved_ may
        // still hold factors from when it was on.
        if (!s.gainSmoothingOn)
            for (int b = 0; b < S; ++b) {
                live_.mL[b] = live_.mR[b] = 1.0f;
                live_.iL[b] = live_.iR[b] = 0.0f;
            }
    }
    // 8. Sample by sample.
    if (referencePath)
        runFramesReference();
    else
        runFrames();
    // 9. Sum.
    recombine(block, subtract);
    ran = 1;
}

// The member functions are defined in this source file, so these three forms are the ones other
// code can link against, and a new one needs its line here. The first widens without limiting, the
// second limits without widening, and the third does both with the ten-band additions.
template class Multiband2<6, 1, 0, 0, 0>;
template class Multiband2<8, 0, 1, 0, 1>;
template class Multiband2<11, 1, 1, 1, 1>;

}  // namespace brevant
