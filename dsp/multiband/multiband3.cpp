/*
 * Splits each channel of a block into bands in the frequency domain, runs one compressor per band
 * and sums the bands back into the block. process drives this: set-up on the calling thread, a
 * split job per channel, the steps that need all channels together, a gain job per channel, then
 * finishChannel, which couples the bands' gains, applies what is still unapplied and adds up the
 * output. Mode 1 runs Compressor objects over this class's band areas, mode 2 Compressor2 objects
 * over their own input buffers. The scalar and vector helpers keep the same operations in the same
 * order, so their results can be compared bit for bit.
 */
#include "dsp/multiband/multiband3.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <immintrin.h>
#include <xmmintrin.h>
#endif

#include "dsp/dynamics/lane_count.h"
#include "dsp/dynamics/wide_lanes.h"
#include "engine/framework/worker_grid.h"
#include "engine/stage/finite_or.h"
#include "engine/stage/sample_pool.h"
#include "engine/stage/sse_lanes.h"
#include "platform/env/simd_clones.h"
#include "platform/fft/fft.h"

namespace brevant {

namespace {

// A factor of 1.0075 is about 0.065 dB, so a gain needs about 93 samples to halve or double.
// applyBandGain holds the same number as kStep; the two must stay equal or the reference path
// gives other results.
constexpr float kGainStep = 1.0075f;  // largest gain change per sample in mode 1

// applyBandGain on K bands side by side (the independent recursions overlap).
template <int K>
void boundAndApply(float* const* gains, float* const* signals, const float* factors, int N) {
    // Two passes bound the gain's slope in both directions. The backward pass lowers the samples
    // ahead of a drop: 1, 1, 0.5 become about 0.5075, 0.50375, 0.5, so the reduction is reached in
    // time. The forward pass holds back rises, letting 0.5 become at most 0.50375 one sample
    // later. The gain array keeps the backward result; the forward one goes straight into the
    // signal.
    float* g[K];
    float* x[K];
    float t[K], m[K];
    for (int j = 0; j < K; ++j) {
        g[j] = gains[j];
        x[j] = signals[j];
        m[j] = factors[j];
        t[j] = g[j][N - 1];
    }
    for (int i = N - 2; i >= 0; --i)
        for (int j = 0; j < K; ++j) {
            const float v = std::min(g[j][i], kGainStep * t[j]);
            g[j][i] = v;
            t[j] = v;
        }
    for (int j = 0; j < K; ++j) t[j] = g[j][0];
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < K; ++j) {
            t[j] = std::min(g[j][i], kGainStep * t[j]);
            x[j][i] *= m[j] * t[j];
        }
}

#if defined(__SSE2__)
// boundAndApply with the bands in vector lanes (up to 4 G, G groups side by
// side), four samples at a time through a 4 x 4 transpose.
template <int G>
void boundAndApplyLanes(float* const* gains, float* const* signals, const float* factors, int count, int N) {
    float* g[G][4];
    float* x[G][4];
    float m[G][4];
    int used[G];
    __m128 t[G];
    const __m128 k = _mm_set1_ps(kGainStep);
    for (int q = 0; q < G; ++q) {
        // Five bands with G = 2 leave one used lane in the second group. Spare lanes point at band
        // 0 so that every load has a valid address, and their results are dropped because the
        // stores stop at used[q].
        used[q] = std::clamp(count - 4 * q, 0, 4);
        for (int j = 0; j < 4; ++j) {
            const int at = 4 * q + j < count ? 4 * q + j : 0;
            g[q][j] = gains[at];
            x[q][j] = signals[at];
            m[q][j] = factors[at];
        }
        t[q] = _mm_setr_ps(g[q][0][N - 1], g[q][1][N - 1], g[q][2][N - 1], g[q][3][N - 1]);
    }
    // After the transpose v[j] holds sample i + j of the group's four bands, so going from v[j] to
    // v[j + 1] is one step in time for each band. This is why N has to be a multiple of four.
    auto load = [&](int q, int i, __m128* v) {
        for (int j = 0; j < 4; ++j) v[j] = _mm_loadu_ps(g[q][j] + i);
        _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
    };
    // Backward: the last sample stays, every earlier one is bounded.
    for (int i = N - 4; i >= 0; i -= 4)
        for (int q = 0; q < G; ++q) {
            __m128 v[4];
            load(q, i, v);
            // Sample N - 1 sits at j = 3 of the last group and has already seeded t, so that group
            // starts at j = 2.
            for (int j = i == N - 4 ? 2 : 3; j >= 0; --j) {
                // _mm_min_ps returns its second operand when the comparison fails on a NaN, which
                // is what std::min(g, k * t) does in the scalar form. Swapping the operands would
                // break that match.
                v[j] = _mm_min_ps(_mm_mul_ps(k, t[q]), v[j]);
                t[q] = v[j];
            }
            _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
            for (int j = 0; j < used[q]; ++j) _mm_storeu_ps(g[q][j] + i, v[j]);
        }
    // Forward: the running gain, applied with the make-up factor.
    for (int i = 0; i < N; i += 4)
        for (int q = 0; q < G; ++q) {
            __m128 v[4];
            load(q, i, v);
            for (int j = 0; j < 4; ++j) {
                t[q] = _mm_min_ps(_mm_mul_ps(k, t[q]), v[j]);
                v[j] = t[q];
            }
            _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
            for (int j = 0; j < used[q]; ++j) {
                float* y = x[q][j] + i;
                // The factor and the gain are multiplied first and the signal last, as in x *= m *
                // t; another grouping would round differently.
                _mm_storeu_ps(y, _mm_mul_ps(_mm_loadu_ps(y), _mm_mul_ps(_mm_set1_ps(m[q][j]), v[j])));
            }
        }
}

#if defined(BREVANT_WIDE_LANES)
// Five to eight bands in one eight-lane group where the processor has AVX2.
bool wideBands(int count) {
    // Up to four bands fit one four-lane group, so eight lanes are used from the fifth band on.
    // The flag forces the four-lane path on a processor that has AVX2.
    return count > 4 && wide_lanes_available() && !Compressor::wideLanesOff;
}

// boundAndApplyLanes<1> eight lanes wide (processors with AVX2), 5 .. 8 bands:
// the same operations lane for lane.
__attribute__((target("avx2"))) void boundAndApplyWide(float* const* gains, float* const* signals,
                                                       const float* factors, int count, int N) {
    float* g[8];
    float* x[8];
    alignas(32) float last[8];
    for (int j = 0; j < 8; ++j) {
        // Lanes from count to 7 repeat band 0 to keep the loads valid and are not stored. The
        // factors need no filler, since they are read for j below count.
        const int at = j < count ? j : 0;
        g[j] = gains[at];
        x[j] = signals[at];
        last[j] = g[j][N - 1];
    }
    const __m256 k = _mm256_set1_ps(kGainStep);
    __m256 t = _mm256_load_ps(last);
    // Backward: the last sample stays, every earlier one is bounded.
    for (int i = N - 4; i >= 0; i -= 4) {
        __m256 v[4];
        __m128 out[8];
        wideLoad4(g, i, v);
        for (int j = i == N - 4 ? 2 : 3; j >= 0; --j) {
            v[j] = _mm256_min_ps(_mm256_mul_ps(k, t), v[j]);
            t = v[j];
        }
        wideUnload4(v, out);
        for (int j = 0; j < count; ++j) _mm_storeu_ps(g[j] + i, out[j]);
    }
    // Forward: the running gain, applied with the make-up factor.
    for (int i = 0; i < N; i += 4) {
        __m256 v[4];
        __m128 out[8];
        wideLoad4(g, i, v);
        for (int j = 0; j < 4; ++j) {
            t = _mm256_min_ps(_mm256_mul_ps(k, t), v[j]);
            v[j] = t;
        }
        wideUnload4(v, out);
        for (int j = 0; j < count; ++j) {
            float* y = x[j] + i;
            _mm_storeu_ps(y, _mm_mul_ps(_mm_loadu_ps(y), _mm_mul_ps(_mm_set1_ps(factors[j]), out[j])));
        }
    }
}
#else
// This answer keeps applyBandGains on the four-lane path. boundAndApplyWide must still exist in
// this build, because the call to it is compiled either way.
bool wideBands(int) {
    return false;
}
void boundAndApplyWide(float* const* gains, float* const* signals, const float* factors, int count, int N) {
    boundAndApplyLanes<2>(gains, signals, factors, count, N);
}
#endif

#endif

// One band's coupled gains: out[i] = 1 / t with t the sum, from 0 and in k's
// order, of w[k] / max(g[k][i], 1e-30), pulled down to own[i] where own is
// given.  The sums stay in registers; the scalar loop is the vector's lane.
inline float coupledGain(const float* w, const float* const* g, int count, const float* own, int i) {
    // With weights that sum to 1 this is a weighted harmonic mean, so a low gain pulls harder than
    // a high one: weights 0.8 and 0.2 on gains 1 and 0.25 give t = 0.8 + 0.8 = 1.6 and a gain of
    // 0.625, where the plain mean would be 0.85. The floor of 1e-30 keeps a gain of zero from
    // dividing by zero.
    float t = 0.0f;
    for (int k = 0; k < count; ++k) t += w[k] / std::max(g[k][i], 1e-30f);
    return own != nullptr ? std::min(1.0f / t, own[i]) : 1.0f / t;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Whether the processor runs the sixteen-lane (AVX-512) steps below: the
// coupled gains sixteen samples a step (its divisions run twice the samples
// of AVX2's a cycle) and the band weights eight bins a step.  Neither has a
// product and a sum to fuse.
bool sixteenLanes() {
    // The processor is asked once; later calls, made per band inside the channel jobs, read the
    // stored answer.
    static const bool available = __builtin_cpu_supports("avx512f");
    return available;
}

__attribute__((target("avx512f"))) void coupledGains16(const float* w, const float* const* g, int count,
                                                       const float* own, float* out, int N) {
    // The constant comes first in the maximum and own first in the minimum, so a NaN comes out as
    // it does from std::max(g, 1e-30f) and std::min(1 / t, own). Vector samples and leftover
    // samples then agree.
    const __m512 tiny = _mm512_set1_ps(1e-30f), one = _mm512_set1_ps(1.0f);
    const __mmask16 all = 0xffff;  // the masked forms: the plain ones read an undefined source
    int i = 0;
    for (; i + 16 <= N; i += 16) {
        __m512 t = _mm512_setzero_ps();
        for (int k = 0; k < count; ++k)
            t = _mm512_add_ps(t, _mm512_div_ps(_mm512_set1_ps(w[k]),
                                               _mm512_maskz_max_ps(all, tiny, _mm512_loadu_ps(g[k] + i))));
        __m512 r = _mm512_div_ps(one, t);
        if (own != nullptr) r = _mm512_maskz_min_ps(all, _mm512_loadu_ps(own + i), r);
        _mm512_storeu_ps(out + i, r);
    }
    // Samples after the last whole group of sixteen; a block of eight samples runs entirely here.
    for (; i < N; ++i) out[i] = coupledGain(w, g, count, own, i);
}

// out = x weighted bin by bin (x re, im at 2 k, 2 k + 1, weight w[k]) and
// scaled by s, for bins 0 .. H, eight bins a step.
__attribute__((target("avx512f"))) void weightBins16(const float* x, const float* w, float s, float* out,
                                                     int H) {
    const __mmask16 all = 0xffff;
    // Doubles each weight so that it covers the real and the imaginary part of its bin. The
    // indices stop at 7, so the upper half of the register, undefined after the cast, is not read.
    const __m512i pairs = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
    const __m512 sv = _mm512_set1_ps(s);
    int k = 0;
    for (; k + 8 <= H + 1; k += 8) {
        const __m512 wk = _mm512_castps256_ps512(_mm256_loadu_ps(w + k));
        const __m512 ww = _mm512_mask_permutexvar_ps(wk, all, pairs, wk);
        _mm512_storeu_ps(out + 2 * k, _mm512_mul_ps(_mm512_mul_ps(_mm512_loadu_ps(x + 2 * k), ww), sv));
    }
    // H + 1 bins do not divide by eight when H does: for H = 2048, 256 steps cover bins 0 to 2047
    // and bin 2048 is done here. In total out receives 2 H + 2 floats, two more than the block
    // length when H is half of it.
    for (; k <= H; ++k) {
        out[2 * k] = x[2 * k] * w[k] * s;
        out[2 * k + 1] = x[2 * k + 1] * w[k] * s;
    }
}
#else
// With sixteenLanes false in this build the callers take their other branch; these bodies keep the
// calls compiling and form the products in the same order as the vector version.
void weightBins16(const float* x, const float* w, float s, float* out, int H) {
    for (int k = 0; k <= H; ++k) {
        out[2 * k] = x[2 * k] * w[k] * s;
        out[2 * k + 1] = x[2 * k + 1] * w[k] * s;
    }
}
bool sixteenLanes() {
    return false;
}
void coupledGains16(const float* w, const float* const* g, int count, const float* own, float* out, int N) {
    for (int i = 0; i < N; ++i) out[i] = coupledGain(w, g, count, own, i);
}
#endif

}  // namespace

// own_ keeps the record the object was built from, and the compressors are made from it, while
// settings is read again at each block. The two on-demand arguments put off building the
// compressors: until makeFirstKind or makeBands has run, process leaves a block that needs them as
// it is. A makeBands failure here becomes an exception, as the constructor has no result to
// return.
Multiband3::Multiband3(bool nd, const Multiband3Settings* s, int base, bool firstKindOnDemand, int channels,
                       bool bandsOnDemand)
    : variantND(nd ? 1 : 0), jobBase(base), settings(s), own_(s) {
    // There is room for two channels even when one is asked for. The value is also the stride
    // between bands in inputBands and outputBands, so stages that hand bands to each other must
    // agree on it.
    channelRoom_ = std::clamp(channels, 2, kChannels);
    kindFlags_ = s->kindFlags;
    secondKind_ = (kindFlags_ & 2) != 0 && s->compressor2BandSettings[0] != nullptr;
    mode_ = s->mode;
    setFftOrder(kMaxOrder);
    sampleRate = 60000.0f;
    // A stage with both kinds runs mode 2 unless its settings say 1.
    const bool deferFirst = firstKindOnDemand && !variantND && (kindFlags_ & 3) == 3 && s->mode != 1;
    if (!deferFirst) makeFirstKind();
    if (!bandsOnDemand && !makeBands(kBands)) throw std::bad_alloc();
    const size_t curves = size_t(kBands) * kCurveFloats;
    for (AlignedArray<float>* a : {&splitCurves_, &postCurves_}) a->allocate(curves);
    flatTopCurve_.allocate(kCurveFloats);
    table_.allocate(kGrid / 2 + 8);
    couplingScratch_.allocate(size_t(channelRoom_) * kArea);
    gateHistory_.allocate(size_t(channelRoom_) * kArea);
    for (AlignedArray<float>* a : {&splitCurves_, &postCurves_, &flatTopCurve_})
        std::fill(a->data(), a->data() + a->size(), 0.0f);
    display_ = std::make_unique<SeqLock<DisplayBand>[]>(kBands);
    displayScratch_ = std::make_unique<DisplayBand>();
    reset();
}

Multiband3::~Multiband3() = default;

// Can be called again after a failure: whatever was built is kept and skipped, and the flag goes
// up once the whole set is there. The release store lets a thread that reads the flag with acquire
// also see the finished compressors.
bool Multiband3::makeFirstKind() {
    if (firstKindMade()) return true;
    try {
        // The band areas only mode 1 reads (zero-filled).
        if (bandSignals_.size() == 0) bandSignals_.allocate(size_t(kBands) * channelRoom_ * kArea);
        for (int b = 0; b < kBands; ++b) {
            if (compressors_[b] || !(kindFlags_ & 1) || own_->compressorBandSettings[b] == nullptr) continue;
            compressors_[b] = std::make_unique<Compressor>(own_->compressorBandSettings[b]);
            compressors_[b]->bandIndex = b;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    firstKindMade_.store(true, std::memory_order_release);
    return true;
}

// Grows the set of second-kind compressors and does not shrink it. With three made and five asked
// for it builds bands 3 and 4. If band 4 runs out of memory, band 3 stays built and published in
// liveBands2_, but bandsMade_ stays at 3, so process does not count on the larger set; the next
// call skips band 3 and tries band 4 again.
bool Multiband3::makeBands(int count) {
    const int n = std::clamp(count, 0, kBands);
    const int made = bandsMade();
    if (n <= made) return true;
    try {
        for (int b = made; b < n; ++b) {
            if (compressors2_[b] || !(kindFlags_ & 2) || own_->compressor2BandSettings[b] == nullptr)
                continue;
            compressors2_[b] = std::make_unique<Compressor2>(own_->compressor2BandSettings[b], channelRoom_);
            liveBands2_[b].store(compressors2_[b].get(), std::memory_order_release);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    bandsMade_.store(n, std::memory_order_release);
    return true;
}

// Forgets coupling, link and gate state. The band compressors keep their histories here;
// clearCompressorHistories deals with those.
void Multiband3::reset() {
    multicore = 1;
    differenceListening = 0;
    couplingInUseCopy.store(0, std::memory_order_relaxed);
    for (auto& f : linkFlagsCopy) f.store(0, std::memory_order_relaxed);
    std::fill(std::begin(linkFlags_), std::end(linkFlags_), false);
    anyLink_ = false;
    std::fill(std::begin(keyAuto_), std::end(keyAuto_), uint8_t{0});
    std::fill(std::begin(keyNormalize_), std::end(keyNormalize_), uint8_t{0});
    keyBands_ = -1;  // the next block with coupling rebuilds the matrix
    std::fill(std::begin(gateState_), std::end(gateState_), 1.0f);
    std::fill(gateHistory_.data(), gateHistory_.data() + gateHistory_.size(), 0.0f);
    gateOn_ = false;
}

void Multiband3::clearCompressorHistories() {
    const bool first = (settings->mode == 1 || variantND) && firstKindMade();
    for (int b = 0; b < kBands; ++b) {
        if (first && compressors_[b]) compressors_[b]->clearHistory();
        if (Compressor2* c2 = compressor2(b); !first && c2 != nullptr) c2->clearHistory();
    }
}

float Multiband3::largestBandGain(const Multiband3Settings& s) const {
    const int n = bandsOf(s);
    const bool first = s.mode == 1 || variantND || !secondKind_;
    float best = 0.0f;
    for (int b = 0; b < n; ++b) {
        const BandSettings* band = s.bandSettings[b];
        if (band == nullptr) continue;
        // From the settings handed in (a block's own), not from what the
        // band compressor last prepared, which may be another block's.
        const Compressor2BandSettings* c2 = s.compressor2BandSettings[b];
        const Compressor2* made = compressor2(b);
        const float g = first ? Compressor::makeupFor(*band) * band->outputGain
                        : c2 != nullptr && c2->band != nullptr
                            ? Compressor2::makeupFor(*c2) * band->outputGain
                        : made != nullptr ? made->makeupGain() * band->outputGain
                                          : band->outputGain;
        best = std::max(best, g);
    }
    return best > 0.0f ? best : 1.0f;
}

// In mode 2 the band lives in its compressor's input buffer, so that compressor must exist before
// this is called. The choice follows mode_, which process sets before any band is touched.
float* Multiband3::bandSignal(int b, int c) {
    if (mode_ == 1) return bandArea(b, c);
    return compressors2_[b]->inputBuffer + size_t(kArea) * c;
}

// Works in place on channels kArea apart. Each channel needs two floats of room past the block
// length, because finishChannel may transform it in place and a half spectrum takes N + 2 floats.
// Lengths other than a power of two from 8 up to the largest order are refused and leave the block
// as it was.
void Multiband3::process(const StageContext* transformSet, WorkerGrid* grid, int row, bool allowGrid,
                         uint8_t& toggle, const BlockDesc& desc, float* block, int channels,
                         float* inputBands, float* outputBands) {
    const Multiband3Settings& s = *settings;
    if (block == nullptr || transformSet == nullptr || desc.pool == nullptr || desc.windows == nullptr ||
        desc.exponent < 3 || desc.exponent > kMaxOrder || desc.length != (1 << desc.exponent))
        return;
    const int chans = std::clamp(channels, 1, channelRoom_);
    // A NaN in the first sample is the mark passBands leaves when a stage had no bands to hand on.
    // The bands are then ignored and the block itself is split.
    if (inputBands != nullptr && std::isnan(inputBands[0])) inputBands = nullptr;
    attachTransformSet(transformSet);
    attachBlock(transformSet[0]);
    // A file's band count is clamped; a huge exponent never reaches here.
    mode_ = s.mode == 1 ? 1 : 2;
    // The variant, and a stage without compressors of the second kind, have just mode 1 to run,
    // whatever the settings ask for.
    if (variantND || !secondKind_) mode_ = 1;
    if (mode_ == 1 && (!firstKindMade() || !compressors_[0])) return;
    grid_ = grid;
    row_ = row;
    multicore_ = allowGrid && multicore != 0;
    toggle_ = &toggle;
    sampleRate = desc.rate;
    blockOverlap_ = desc.overlap;
    if (desc.exponent != order) setFftOrder(desc.exponent);
    const int N = length;
    inputBands_ = nullptr;
    inputBlock_ = inputBands == nullptr ? block : nullptr;
    bandCount_ = bandsOf(s);
    const int n = bandCount_;
    // A band with a row of its own (couplingAuto 0) turns coupling on even at an amount of 0,
    // since that row can mix in other bands' gains.
    couplingInUse_ = s.coupling > 0.0f;
    for (int b = 0; b < n; ++b)
        if (s.couplingAuto[b] == 0) couplingInUse_ = true;
    couplingInUseCopy.store(couplingInUse_ ? 1 : 0, std::memory_order_relaxed);
    channels_ = chans;
    updateLinkFlags();
    anyMonitor_ = false;
    // Runs over every slot rather than the bands in use, so that flags from an earlier block with
    // more bands are cleared.
    for (int b = 0; b < kBands; ++b) {
        const bool on = b < n && s.monitor[b] && monitorEnabled;
        if (on) anyMonitor_ = true;
        monitorCopy[b].store(on ? 1 : 0, std::memory_order_relaxed);
    }
    designOnWorker();

    // Without its sets the block passes; bands to hand on are marked
    // unset (a NaN first sample), and the next stage splits the block itself.
    auto passBands = [&] {
        if (outputBands != nullptr) outputBands[0] = std::numeric_limits<float>::quiet_NaN();
    };
    // The band count can be raised before the compressors for it are made; blocks pass until
    // makeBands has caught up.
    if (mode_ == 2 && bandsMade() < n) return passBands();
    SampleSetPool* pool = desc.pool;
    fftBuffer_ = claim_ss_named(pool, "fft");
    if (fftBuffer_ == nullptr) return passBands();
    // Band compressors' block set-up; a band that cannot run leaves the block.
    bool ready = true;
    // Counts the bands whose set-up succeeded. If band 3 fails, releaseBands gives back bands 0 to
    // 2 and leaves the failed one alone.
    int prepared = 0;
    for (int b = 0; b < n && ready; ++b) {
        if (mode_ == 1) {
            Compressor& comp = *compressors_[b];
            comp.settings = s.compressorBandSettings[b];
            ready = comp.detectPeaks(transformSet[0], desc, bandArea(b, 0), chans);
            if (ready) comp.attachTransformSet(transformSet);
        } else {
            Compressor2& comp = *compressors2_[b];
            comp.settings = s.compressor2BandSettings[b];
            comp.writeBack = writeBack != nullptr ? writeBack->compressor2BandSettings[b] : nullptr;
            ready = comp.prepareBlock(transformSet, desc);
        }
        if (ready) ++prepared;
    }
    auto releaseBands = [&] {
        for (int b = 0; b < prepared; ++b) {
            if (mode_ == 1)
                compressors_[b]->releaseLevelBuffers();
            else
                compressors2_[b]->releaseBuffers();
        }
    };
    if (!ready) {
        releaseBands();
        release_ss(pool, fftBuffer_);
        fftBuffer_ = nullptr;
        return passBands();
    }
    // Either value at 1 or above turns the gate on; a value that is not finite counts as 0.
    gateOn_ = !variantND && mode_ == 2 &&
              (finiteOr(s.wideGateStop, 0.0f) >= 1.0f || finiteOr(s.wideGateLevel, 0.0f) >= 1.0f);
    levelLink_ = s.levelLinkOn != 0 && mode_ == 2;
    const float g = s.density;
    // Scales the handed-in bands where they are, so the caller's array is changed.
    if (inputBands != nullptr && g != 1.0f)
        for (int b = 0; b < n; ++b)
            for (int c = 0; c < chans; ++c) {
                float* x = inputBands + (size_t(channelRoom_) * b + c) * kArea;
                for (int i = 0; i < N; ++i) x[i] *= g;
            }
    fftMulBuffer_ = claim_ss_named(pool, "fft_mull");
    inputBands_ = inputBands;
    if (fftMulBuffer_ == nullptr) {
        releaseBands();
        release_ss(pool, fftBuffer_);
        fftBuffer_ = nullptr;
        return passBands();
    }
    // When this returns, every channel has its bands and levels, which linking levels across
    // channels depends on. The product buffer is needed for the split alone and goes back to the
    // pool straight away.
    runChannels(kSplitJob, chans);
    release_ss(pool, fftMulBuffer_);
    fftMulBuffer_ = nullptr;
    if (mode_ == 1 && !variantND)
        for (int b = 0; b < n; ++b) compressors_[b]->linkChannelLevels();
    gateBuffer_ = nullptr;
    // The gate follows the input, so it has to be computed before finishChannel overwrites the
    // block with the output. If no buffer can be claimed, the modulation pointer stays null and
    // this block runs without the gate.
    if (gateOn_) {
        gateBuffer_ = claim_ss_named(pool, "gating");
        if (gateBuffer_ != nullptr)
            computeGate(block, chans, gateBuffer_, desc.windows->inverseRamp(),
                        desc.windows->analysisOverRamp(), std::clamp(desc.overlap, 0, N));
    }
    if (mode_ == 1)
        for (int b = 0; b < n; ++b) compressors_[b]->prepareChunkTables();
    // Writes the weights and band ranges the channel jobs read, possibly at the same time on
    // several threads, so it runs once here, before those jobs start.
    updateMatrix();
    // Without steps that join the channels after their gains, each channel
    // job ends its channel.
    block_ = block;
    outputBands_ = outputBands;
    // True when no later step needs another channel's gains, so a job can go on to its output
    // without waiting. In mode 2 and in the variant the channels are linked after the job, and
    // finishChannel runs from the loop at the end of process.
    const bool finished = mode_ == 1 && !variantND && !levelLink_ && !referencePath;
    finishInJobs_ = finished;
    runChannels(kGainJob, chans);
    finishInJobs_ = false;
    if (gateBuffer_ != nullptr) release_ss(pool, gateBuffer_);
    gateBuffer_ = nullptr;
    // Linking needs the gains of all channels, so it waits for the gain job; it comes before
    // finishChannel, which applies them.
    if (mode_ == 2)
        for (int b = 0; b < n; ++b) compressors2_[b]->linkGains(compressors2_[b]->finalGains, chans);
    if (variantND) {
        for (int b = 0; b < n; ++b) {
            Compressor& comp = *compressors_[b];
            if (comp.settings->chunkMode == 0) continue;  // the kernel applied its gains
            comp.holdAndLinkChunkGains();
            // Coupled and linked bands get their gains in the coupling step.
            if (couplingInUse_ || linkFlags_[b]) continue;
            // While the difference is listened to, a band outside the monitor stays without its
            // gains here, and finishChannel adds it at a factor of 1.
            if (differenceListening && anyMonitor_ && !(s.monitor[b] && monitorEnabled)) continue;
            for (int c = 0; c < chans; ++c) {
                float* x = bandSignal(b, c);
                const float* gains = comp.gainArray(c);
                for (int i = 0; i < N; ++i) x[i] *= gains[i];
            }
        }
    }
    if (!finished)
        for (int c = 0; c < chans; ++c) finishChannel(c);
    releaseBands();
    release_ss(pool, fftBuffer_);
    fftBuffer_ = nullptr;
}

// Coupling and links, the output sum and the flat tops of channel c.
BREVANT_CLONES void Multiband3::finishChannel(int c) {
    const Multiband3Settings& s = *settings;
    const int n = bandCount_;
    const int N = length;
    if (couplingInUse_ || anyLink_) coupleChannel(c);
    const float out = outputGainOf(s);
    float* y = block_ + size_t(kArea) * c;
    // The first band that is heard overwrites the input still in the block and later ones add to
    // it, so no clearing pass is needed.
    bool first = true;
    for (int b = 0; b < n; ++b) {
        if (mode_ == 2) compressors2_[b]->applyGains(compressors2_[b]->inputBuffer, c, channels_ == 1);
        const float* x = bandSignal(b, c);
        float* ob = outputBands_ != nullptr ? outputBands_ + (size_t(channelRoom_) * b + c) * kArea : nullptr;
        float k = out;
        // With bands 0 to 2 and just band 1 monitored, the output is band 1 times the output gain,
        // and the other two hand on zeros. When the difference is listened to, those two are added
        // as well, at a factor of 1 instead of the output gain.
        if (anyMonitor_ && !(s.monitor[b] && monitorEnabled)) {
            if (!differenceListening) {
                if (ob != nullptr) std::fill(ob, ob + N, 0.0f);
                continue;
            }
            k = 1.0f;
        }
        for (int i = 0; i < N; ++i) {
            const float v = k * x[i];
            if (ob != nullptr) ob[i] = v;
            y[i] = first ? v : y[i] + v;
        }
        first = false;
    }
    // Without this the block would still hold its input, since no band has overwritten it.
    if (first) std::fill(y, y + N, 0.0f);  // every band muted by the monitor
    if (designFlatTops_) {
        // The limit comes to half for the lengths process accepts: with half = 2048 the first term
        // is 2051 and the minimum gives 2048, so the last bin is weighted too.
        const int top = std::min(4 * (half / 4) + 3, half);
        float* work = channelFftWork[c] != nullptr ? channelFftWork[c] : fftWork;
        fft_forward_inplace(order, y, work);
        const float* f = flatTopCurve_.data();
        for (int k = 0; k <= top; ++k) {
            y[2 * k] *= f[k];
            y[2 * k + 1] *= f[k];
        }
        fft_inverse_inplace(order, y, work);
    }
}

// Has three routes: the grid, a plain loop over the channels, and for mode 1 gains on one thread a
// single call that covers all channels, which fills the kernels' lanes better than one channel at
// a time. The split and the gains are separate jobs because process has work to do between them
// that needs every channel.
void Multiband3::runChannels(int job, int channels) {
    // On one thread the band compressors of all channels run side by side.
    if (job == kGainJob && !(grid_ != nullptr && multicore_) && mode_ == 1 && !levelLink_ && !referencePath) {
        if (grid_ != nullptr) *toggle_ = *toggle_ != 0 ? 0 : 1;  // as the grid's one-thread pass
        runBandKernels(0, channels);
        if (finishInJobs_)
            for (int c = 0; c < channels; ++c) finishChannel(c);
        return;
    }
    if (grid_ != nullptr) {
        grid_->dispatch(row_, jobBase + job, channels, multicore_, *toggle_);
        return;
    }
    for (int c = 0; c < channels; ++c) {
        if (job == kSplitJob)
            processChannel(c);
        else
            runBandCompressors(c);
    }
}

// One forward transform serves all bands of the channel; each band then needs a weighting and an
// inverse transform. Each channel has its own slice of the shared buffers, so channels can run at
// the same time. Bands handed in by an earlier stage skip the transforms and are copied.
void Multiband3::processChannel(int c) {
    const int N = length;
    const int H = half;
    float* work = channelFftWork[c] != nullptr ? channelFftWork[c] : fftWork;
    float* spectrum = fftBuffer_ + size_t(kArea) * c;
    float* bandSpectrum = fftMulBuffer_ + size_t(kArea) * c;
    if (inputBands_ == nullptr) fft_forward(order, inputBlock_ + size_t(kArea) * c, spectrum, work);
    for (int b = 0; b < bandCount_; ++b) {
        float* x = bandSignal(b, c);
        if (inputBands_ != nullptr) {
            std::memcpy(x, inputBands_ + (size_t(channelRoom_) * b + c) * kArea, sizeof(float) * size_t(N));
        } else {
            const float* w = splitCurves_.data() + size_t(kCurveFloats) * b;
            if (sixteenLanes() && !Compressor::wideLanesOff) {
                // Scaled here as the transform would scale it (by 1 / N),
                // the weighted spectrum is the transform's work area: the
                // bits of fft_inverse.
                weightBins16(spectrum, w, 1.0f / static_cast<float>(N), bandSpectrum, H);
                fft_inverse_prescaled(order, bandSpectrum, x);
            } else {
                // The products go to a second buffer because the channel's spectrum is needed
                // again for the next band.
                for (int k = 0; k <= H; ++k) {
                    bandSpectrum[2 * k] = spectrum[2 * k] * w[k];
                    bandSpectrum[2 * k + 1] = spectrum[2 * k + 1] * w[k];
                }
                fft_inverse(order, bandSpectrum, x, work);
            }
        }
        if (mode_ == 1)
            compressors_[b]->detectChannel(c);
        else
            compressors2_[b]->prepareLevels(compressors2_[b]->inputBuffer, compressors2_[b]->levelBuffer, c);
    }
}

// Computes the gains of one channel by one of three routes: the side-by-side kernels of mode 1, a
// whole-block pass without level link, or steps of 64 samples with it. Level link occurs in mode 2
// alone, which is why the last part uses compressors2_ without testing the mode.
void Multiband3::runBandCompressors(int c) {
    const int n = bandCount_;
    const int N = length;
    const float* modulation = gateBuffer_ != nullptr ? gateBuffer_ + size_t(kArea) * c : nullptr;
    if (!levelLink_) {
        if (mode_ == 1 && !referencePath) {
            runBandKernels(c, 1);
            if (finishInJobs_) finishChannel(c);
            return;
        }
        if (mode_ != 1) {
            float ones[kBands];
            std::fill(ones, ones + kBands, 1.0f);
            computeGainsOf(c, modulation, 0, N, ones);
        }
        if (mode_ != 1) postBlocks(c);
        for (int b = 0; b < n; ++b) {
            if (mode_ == 1) compressors_[b]->computeBandGain(c, couplingInUse_ || linkFlags_[b]);
            postWeightBand(c, b);
        }
        return;
    }
    const Multiband3Settings& s = *settings;
    // In level link the bands' gains steer each other, so the block is cut into short steps and
    // the mean over the bands is taken anew before each one. The first step reads the committed
    // state and later ones the look-ahead state.
    for (int start = 0; start < N; start += 64) {
        const int end = std::min(start + 64, N);
        float mean = 0.0f;
        for (int b = 0; b < n; ++b) {
            const Compressor2& comp = *compressors2_[b];
            mean += start == 0 ? comp.committed[c].curveGain : comp.lookahead[c].curveGain;
        }
        mean /= static_cast<float>(n);
        float scales[kBands];
        // All scales of a step are found before computeGainsOf moves any band on, so every band is
        // compared with the same mean.
        for (int b = 0; b < n; ++b) {
            const Compressor2& comp = *compressors2_[b];
            const float G = start == 0 ? comp.committed[c].curveGain : comp.lookahead[c].curveGain;
            // A band is scaled when its gain lies below the mean. Take the fallback values 2.5, 3
            // and 2, a mean of 0.5 and a band at 0.1: e = 1.5, r = 5, h = 3.5, so f = 5 - 1.5 =
            // 3.5, then 2.5 x 3 + 1 = 8.5, and squared 72.25. The curved form meets the straight
            // one at r = h, where both give 2. A band at or above the mean has r = 1 and keeps a
            // scale of 1.
            const float e = finiteOr(s.levelLinkWidth[b], 2.5f) - 1.0f;
            const float r = std::max(1.0f, mean / std::max(1e-7f, G));
            const float h = 2.0f + e;
            float f = 1.0f;
            if (r > h)
                f = std::max(1.0f, r - e);
            else if (r > 1.0f)
                f = s.levelLinkCurved ? 1.0f + std::pow(r / h, h) : std::max(1.0f, r - e);
            f = (f - 1.0f) * finiteOr(s.levelLinkAmount[b], 3.0f) + 1.0f;
            float scale = std::pow(f, finiteOr(s.levelLinkExponent[b], 2.0f));
            // An overflow or an invalid power drops the link for this band and step instead of
            // passing on an infinite or NaN scale.
            if (!std::isfinite(scale)) scale = 1.0f;
            scales[b] = scale;
        }
        computeGainsOf(c, modulation, start, end, scales);
    }
    postBlocks(c);
    for (int b = 0; b < n; ++b) postWeightBand(c, b);
}

// Mode 2: the band compressors' gains of channel c over [start, end), side
// by side.
// Smoothing and look-ahead of the band compressors' gains of channel c.
void Multiband3::postBlocks(int c) {
    Compressor2* comps[kBands];
    for (int b = 0; b < bandCount_; ++b) comps[b] = compressors2_[b].get();
    Compressor2::post_blocks(comps, bandCount_, c);
}

// A block may be covered in several calls, which go forward and adjoin: 0 to 64, 64 to 128 and so
// on. scales holds one factor per band and applies to the whole range.
void Multiband3::computeGainsOf(int c, const float* modulation, int start, int end, const float* scales) {
    Compressor2* comps[kBands];
    for (int b = 0; b < bandCount_; ++b) comps[b] = compressors2_[b].get();
    Compressor2::compute_gain_blocks(comps, bandCount_, c, modulation, start, end, scales);
}

// Mode 1: the band compressors of channels first .. first + count - 1 with
// their limiter envelopes, kernels and the slope bounds of the exported
// gains side by side.
void Multiband3::runBandKernels(int first, int count) {
    // Sorts the band and channel pairs into those the kernel takes, those in chunk mode and the
    // rest, which go one at a time through computeBandGain. The arrays are sized for every band of
    // every channel, so they cannot overflow.
    const int n = bandCount_;
    constexpr int kMost = kBands * kChannels;
    Compressor* ready[kMost] = {};
    int channel[kMost] = {};
    bool exportGains[kMost] = {}, deferredBy[kMost] = {};
    float* deferred[kMost] = {};
    int k = 0, slopes = 0;
    for (int c = first; c < first + count; ++c)
        for (int b = 0; b < n; ++b)
            if (compressors_[b]->kernelRuns(c)) {
                ready[k] = compressors_[b].get();
                channel[k] = c;
                // A coupled or linked band exports its gains, because coupleChannel still has to
                // change them before applyBandGains multiplies them into the signal.
                exportGains[k++] = couplingInUse_ || linkFlags_[b];
            }
    Compressor::limiterEnvelopesOf(ready, channel, k);
    Compressor::computeBandGainsSideBySide(ready, channel, k, exportGains, true, deferredBy);
    // These entries left the slope bound of their exported gains to this method; they are
    // collected here and bounded together at the end.
    for (int j = 0; j < k; ++j)
        if (deferredBy[j]) deferred[slopes++] = ready[j]->gainArray(channel[j]);
    // Chunk-mode compressors side by side too.
    Compressor* chunked[kMost] = {};
    int chunkChannel[kMost] = {};
    int chunks = 0;
    for (int c = first; c < first + count; ++c)
        for (int b = 0; b < n; ++b)
            if (compressors_[b]->chunkRuns(c)) {
                chunked[chunks] = compressors_[b].get();
                chunkChannel[chunks++] = c;
            }
    Compressor::computeChunkGainsSideBySide(chunked, chunkChannel, chunks);
    for (int c = first; c < first + count; ++c)
        for (int b = 0; b < n; ++b) {
            Compressor& comp = *compressors_[b];
            if (!comp.kernelRuns(c) && !comp.chunkRuns(c))
                comp.computeBandGain(c, couplingInUse_ || linkFlags_[b]);
            postWeightBand(c, b);
        }
    // Must be done before finishChannel runs for these channels, as coupling reads the bounded
    // gains.
    Compressor::boundSlopes(deferred, slopes, length);
}

// Weights a finished band with its post curve. It does nothing when the flatness is zero or NaN,
// when finishChannel weights the sum with the flat-top curve instead, or in mode 2 with the
// compatible design. In mode 2 the band's gains have not been applied at this point, so the
// weighting comes before them.
void Multiband3::postWeightBand(int c, int b) {
    if (!(designFlatness_ > 0.0f) || designFlatTops_ || (designCompat_ && mode_ == 2)) return;
    float* x = bandSignal(b, c);
    float* work = channelFftWork[c] != nullptr ? channelFftWork[c] : fftWork;
    fft_forward_inplace(order, x, work);
    const float* p = postCurves_.data() + size_t(kCurveFloats) * b;
    for (int k = 0; k <= half; ++k) {
        x[2 * k] *= p[k];
        x[2 * k + 1] *= p[k];
    }
    fft_inverse_inplace(order, x, work);
}

// The flags follow the block's link amounts alone: a band is flagged when
// a link that is on changes it or is followed by it.
void Multiband3::updateLinkFlags() {
    const Multiband3Settings& s = *settings;
    const int n = bandCount_;
    bool f[kBands] = {};
    // With two bands both links join the same pair. From three bands on, a link flags both of its
    // bands, the source as well, so that the source's gains are exported and can be read: with
    // five bands, linkN2N1 alone flags bands 3 and 2. The two inner links need at least four
    // bands, and a single band has none.
    if (n == 2) {
        f[0] = f[1] = s.link21 > 0.0f || s.linkN1N > 0.0f;
    } else if (n >= 3) {
        const bool l21 = s.link21 > 0.0f, l32 = s.link32 > 0.0f && n >= 4;
        const bool ln2 = s.linkN2N1 > 0.0f && n >= 4, ln1 = s.linkN1N > 0.0f;
        f[0] = f[0] || l21;
        f[1] = f[1] || l21 || l32;
        f[2] = f[2] || l32;
        f[n - 1] = f[n - 1] || ln1;
        f[n - 2] = f[n - 2] || ln1 || ln2;
        f[n - 3] = f[n - 3] || ln2;
    }
    anyLink_ = false;
    for (int b = 0; b < kBands; ++b) {
        linkFlags_[b] = f[b];
        linkFlagsCopy[b].store(f[b] ? 1 : 0, std::memory_order_relaxed);
        anyLink_ = anyLink_ || f[b];
    }
}

// Builds one row of weights per band for the coupled gains and notes which span of each row
// matters. The rows are kept between blocks and rebuilt when a compared setting changes. Rows
// reach writeBack through atomic stores, since another thread may be reading them.
void Multiband3::updateMatrix() {
    const Multiband3Settings& s = *settings;
    const int n = bandCount_;
    auto storeRow = [&](int j, const float* row) {
        if (writeBack == nullptr) return;
        for (int k = 0; k < kBands; ++k)
            std::atomic_ref<float>(writeBack->couplingMatrix[j][k]).store(row[k], std::memory_order_relaxed);
    };
    auto changed = [&] {
        if (writeBack != nullptr)
            std::atomic_ref<uint8_t>(writeBack->matrixChanged).store(1, std::memory_order_relaxed);
    };
    if (!couplingInUse_) {
        // When coupling goes off, identity rows are stored once, so a reader of the matrix sees
        // each band depending on itself alone. couplingWasInUse_ keeps this from being repeated at
        // every block.
        if (couplingWasInUse_) {
            for (int j = 0; j < kBands; ++j) {
                float row[kBands] = {};
                row[j] = 1.0f;
                storeRow(j, row);
            }
            changed();
            couplingWasInUse_ = false;
        }
        return;
    }
    bool change = false;
    // Goes through all bands even after a difference is found, so that every stored key is brought
    // up to date in one pass; stopping early would trigger another rebuild at the next block.
    for (int b = 0; b < n; ++b) {
        if (s.couplingAuto[b] != keyAuto_[b] || s.couplingNormalize[b] != keyNormalize_[b]) {
            keyAuto_[b] = s.couplingAuto[b];
            keyNormalize_[b] = s.couplingNormalize[b];
            change = true;
        }
        if (s.couplingAuto[b] == 0)
            for (int k = 0; k < n; ++k)
                if (s.couplingMatrix[b][k] != keyRows_[b][k]) {
                    keyRows_[b][k] = s.couplingMatrix[b][k];
                    change = true;
                }
    }
    if (!change && s.coupling == keyCoupling_ && n == keyBands_ && s.lastFreedom == keyLastFreedom_ &&
        s.firstFreedom == keyFirstFreedom_) {
        couplingWasInUse_ = true;
        return;
    }
    keyCoupling_ = s.coupling;
    keyBands_ = n;
    keyLastFreedom_ = s.lastFreedom;
    keyFirstFreedom_ = s.firstFreedom;
    const float coupling = std::clamp(finiteOr(s.coupling, 0.0f), 0.0f, 1.0f);
    const float lastFreedom = finiteOr(s.lastFreedom, 0.0f), firstFreedom = finiteOr(s.firstFreedom, 0.0f);
    bool automatic = false;
    for (int j = 0; j < n; ++j) {
        float* M = matrix_[j];
        std::fill(M, M + kBands, 0.0f);
        if (s.couplingAuto[j]) {
            automatic = true;
            for (int k = 0; k < n; ++k) {
                // The weight falls with the distance in octaves: at a coupling of 0.5, bands
                // centred at 100 and 400 Hz have r = 4, two octaves, and a weight of 0.25. The
                // ratio is turned over when below 1, so the direction does not matter. A band's
                // weight on itself is a power of 0, thus 1, even at a coupling of 0.
                float r = std::max(1.0f, finiteOr(s.centreHz[j], 1.0f)) /
                          std::max(1.0f, finiteOr(s.centreHz[k], 1.0f));
                if (r < 1.0f) r = 1.0f / r;
                M[k] = std::pow(coupling, std::log2(r));
                if (!std::isfinite(M[k])) M[k] = 0.0f;
            }
            // Raises the weight of the last band in every row, most in the middle range: 0.5
            // becomes 0.75 at a freedom of 1, while 0 and 1 stay. The last band's own row loses
            // its other weights in proportion, so at 1 that band follows itself alone. The next
            // step does the same for the first band.
            if (lastFreedom > 0.0f) {
                M[n - 1] += M[n - 1] * (1.0f - M[n - 1]) * lastFreedom;
                if (j == n - 1 && n > 1)
                    for (int k = 0; k < n - 1; ++k) M[k] *= 1.0f - lastFreedom;
            }
            if (firstFreedom > 0.0f) {
                M[0] += M[0] * (1.0f - M[0]) * firstFreedom;
                if (j == 0 && n > 1)
                    for (int k = 1; k < n; ++k) M[k] *= 1.0f - firstFreedom;
            }
            // The row is stored before the scaling below, so readers get the plain weights, with 1
            // for the band itself.
            storeRow(j, M);
        } else {
            for (int k = 0; k < n; ++k) M[k] = std::max(0.0f, finiteOr(s.couplingMatrix[j][k], 0.0f));
        }
        float S = 0.0f;
        for (int k = 0; k < n; ++k) S += M[k];
        // Scaling to a sum of 1 makes the coupled gain a true mean: equal gains in all bands come
        // out unchanged. A row of zeros gets a small equal weight everywhere, so the sum that
        // coupledGain divides by is not zero.
        const float q = s.couplingNormalize[j] && S > 0.0f ? 1.0f / S : 1.0f;
        const float a = S > 0.0f ? 0.0f : 0.0001f;
        for (int k = 0; k < n; ++k) M[k] = M[k] * q + a;
        S = 0.0f;
        for (int k = 0; k < n; ++k) S += M[k];
        first_[j] = last_[j] = 0;
        bool any = false;
        // Cuts weights under half a percent of the sum off both ends of the row to save divisions.
        // Small weights between the ends still count: for 0.001, 0.2, 0.003 and 0.6 the threshold
        // is 0.00402, the span runs from band 1 to band 3, and the 0.003 is summed.
        for (int k = 0; k < n; ++k)
            if (M[k] >= 0.005f * S) {
                if (!any) first_[j] = k;
                last_[j] = k;
                any = true;
            }
    }
    if (automatic) changed();
    couplingWasInUse_ = true;
}

// Pulls target towards source where source is lower. For a target of 0.6, a source of 0.4 and an
// amount of 0.5, the linear form gives 0.5, half of the way down. The non-linear form turns the
// source into a ceiling of 1 - 0.6 x 0.5 = 0.7 and leaves 0.6 as it is.
void Multiband3::linkGains(float* target, const float* source, float a, bool nonLinear, int n) {
    // An amount above 1, its range's top, acts as 1: far above it (1e30 from
    // a file) the linear form cancelled to a gain of 0 and the non-linear
    // one gave a huge negative gain.
    a = std::min(a, 1.0f);
    // Close to full amount the target simply follows the lower of the two, which avoids a small
    // remainder of the old gain. The loop below then finds nothing left to pull down for source
    // gains up to 1.
    if (a > 0.995f)
        for (int i = 0; i < n; ++i) target[i] = std::min(target[i], source[i]);
    if (nonLinear) {
        for (int i = 0; i < n; ++i) target[i] = std::min(target[i], 1.0f - (1.0f - source[i]) * a);
    } else {
        for (int i = 0; i < n; ++i) target[i] = (1.0f - a) * target[i] + a * std::min(target[i], source[i]);
    }
}

// The gains each band of channel `c` ends with (coupled, or its own) and
// each band's own gains.
void Multiband3::bandGains(int c, float** gains, const float** own) const {
    // Coupled gains go to a second array per band, because the rows of later bands still read this
    // band's own gains. Without coupling both pointers are the same, and linkNeighbours changes
    // the band's own gains in place.
    for (int j = 0; j < bandCount_; ++j) {
        float* mine =
            mode_ == 1 ? compressors_[j]->gainArray(c) : compressors2_[j]->finalGains + size_t(kArea) * c;
        own[j] = mine;
        if (!couplingInUse_)
            gains[j] = mine;
        else
            gains[j] = mode_ == 1 ? compressors_[j]->gainBuffer(c)
                                  : compressors2_[j]->linkedGains + size_t(kArea) * c;
    }
}

// The edge bands' gains linked to their neighbours', as the settings ask.
void Multiband3::linkNeighbours(float* const* gains) const {
    const Multiband3Settings& s = *settings;
    const int n = bandCount_;
    const int N = length;
    const bool nl = s.nonLinear != 0;
    // The inner link runs before the edge link, so a reduction can travel outwards. With gains of
    // 1, 1, 0.5 and 1, link32 at 1 and link21 at 0.5 in the linear form, band 1 first drops to 0.5
    // and band 0 then to 0.75. The top end follows the same order.
    if (n >= 4 && s.link32 > 0.0f && linkFlags_[1]) linkGains(gains[1], gains[2], s.link32, nl, N);
    if (n >= 2 && s.link21 > 0.0f && linkFlags_[0]) linkGains(gains[0], gains[1], s.link21, nl, N);
    if (n >= 4 && s.linkN2N1 > 0.0f && linkFlags_[n - 2])
        linkGains(gains[n - 2], gains[n - 3], s.linkN2N1, nl, N);
    if (n >= 2 && s.linkN1N > 0.0f && linkFlags_[n - 1])
        linkGains(gains[n - 1], gains[n - 2], s.linkN1N, nl, N);
}

// Sets the final gains of one channel: coupling, then the links between neighbours, then, in mode
// 1, the multiplication into the signal. In mode 2 that last step belongs to applyGains, and
// useLinked tells it to take the coupled array.
BREVANT_CLONES void Multiband3::coupleChannel(int c) {
    if (referencePath) {
        coupleChannelReference(c);
        return;
    }
    const Multiband3Settings& s = *settings;
    const int n = bandCount_;
    const int N = length;
    float* gains[kBands] = {};
    const float* own[kBands] = {};
    bandGains(c, gains, own);
    if (couplingInUse_) {
        // Sample by sample the same sums, band weight after band weight.
        float* t = couplingScratch_.data() + size_t(kArea) * c;
        for (int j = 0; j < n; ++j) {
            if (mode_ == 2) compressors2_[j]->useLinked[c] = 1;
            if (sixteenLanes() && !Compressor::wideLanesOff) {
                // Collects the own gains of the bands in the row's span, in the row's order; the
                // weights passed along start at the same first band.
                const float* g[kBands];
                int count = 0;
                for (int k = first_[j]; k <= last_[j]; ++k) g[count++] = own[k];
                coupledGains16(matrix_[j] + first_[j], g, count, s.onlyPullDown ? own[j] : nullptr, gains[j],
                               N);
                continue;
            }
            std::fill(t, t + N, 0.0f);
            for (int k = first_[j]; k <= last_[j]; ++k) {
                const float w = matrix_[j][k];
                const float* g = own[k];
                for (int i = 0; i < N; ++i) t[i] += w / std::max(g[i], 1e-30f);
            }
            float* out = gains[j];
            if (s.onlyPullDown) {
                const float* g = own[j];
                for (int i = 0; i < N; ++i) out[i] = std::min(1.0f / t[i], g[i]);
            } else {
                for (int i = 0; i < N; ++i) out[i] = 1.0f / t[i];
            }
        }
    }
    linkNeighbours(gains);
    if (mode_ == 1) {
        // Other bands are left out because their kernel has already applied their gains, and
        // applying them again would compress twice.
        int bands[kBands], count = 0;
        for (int j = 0; j < n; ++j)
            if (couplingInUse_ || linkFlags_[j]) bands[count++] = j;
        applyBandGains(bands, count, c, couplingInUse_);
    }
}

// applyBandGain of several bands of channel c, side by side.
void Multiband3::applyBandGains(const int* bands, int count, int c, bool useCoupled) {
    const int N = length;
    // The meter shows the gain where the next block's overlap begins: sample 3072 for 4096 samples
    // and an overlap of 1024. Without an overlap the position is held at the last sample.
    const int at = std::clamp(N - std::clamp(blockOverlap_, 0, N), 0, N - 1);
    while (count > 0) {
        const int k = std::min(count, 8);
        float* g[8];
        float* x[8];
        float m[8];
        for (int j = 0; j < k; ++j) {
            Compressor& comp = *compressors_[bands[j]];
            g[j] = useCoupled ? comp.gainBuffer(c) : comp.gainArray(c);
            x[j] = bandArea(bands[j], c);
            m[j] = comp.outputGainProduct;
        }
#if defined(__SSE2__)
        // Lengths accepted by process are powers of two from 8 up, so they fit the vector forms.
        // The generic form takes any other length and builds without SSE2.
        if (N % 4 == 0 && N >= 8) {
            if (wideBands(k))
                boundAndApplyWide(g, x, m, k, N);
            else if (k <= 4)
                boundAndApplyLanes<1>(g, x, m, k, N);
            else
                boundAndApplyLanes<2>(g, x, m, k, N);
        } else
#endif
        {
            withLaneCount(k, [&](auto K) { boundAndApply<decltype(K)::value>(g, x, m, N); });
        }
        for (int j = 0; j < k; ++j)
            compressors_[bands[j]]->bandGainMeter[c].store(g[j][at], std::memory_order_relaxed);
        bands += k;
        count -= k;
    }
}

// Does coupleChannel's work one sample at a time, as the measure for the faster paths. The sum
// starts at 0 and follows the order of k; a change to the arithmetic has to be made in both
// places.
void Multiband3::coupleChannelReference(int c) {
    const Multiband3Settings& s = *settings;
    const int n = bandCount_;
    const int N = length;
    float* gains[kBands] = {};
    const float* own[kBands] = {};
    bandGains(c, gains, own);
    if (couplingInUse_) {
        for (int j = 0; j < n; ++j) {
            float* out = gains[j];
            for (int i = 0; i < N; ++i) {
                float t = 0.0f;
                for (int k = first_[j]; k <= last_[j]; ++k) t += matrix_[j][k] / std::max(own[k][i], 1e-30f);
                float g = 1.0f / t;
                if (s.onlyPullDown) g = std::min(g, own[j][i]);
                out[i] = g;
            }
            if (mode_ == 2) compressors2_[j]->useLinked[c] = 1;
        }
    }
    linkNeighbours(gains);
    if (mode_ == 1)
        for (int j = 0; j < n; ++j)
            if (couplingInUse_ || linkFlags_[j]) applyBandGain(j, c, couplingInUse_);
}

void Multiband3::applyBandGain(int b, int c, bool useCoupled) {
    Compressor& comp = *compressors_[b];
    float* g = useCoupled ? comp.gainBuffer(c) : comp.gainArray(c);
    float* x = bandArea(b, c);
    const int N = length;
    constexpr float kStep = 1.0075f;
    // Lowers the gains ahead of each drop, from the last sample to the first, and stays in the
    // array; the forward bound lives in y alone. The meter therefore shows the backward-bounded
    // gain, as in applyBandGains.
    for (int i = N - 2; i >= 0; --i) g[i] = std::min(g[i], kStep * g[i + 1]);
    const float m = comp.outputGainProduct;
    float y = g[0];
    for (int i = 0; i < N; ++i) {
        y = std::min(g[i], kStep * y);
        x[i] *= m * y;
    }
    const int at = std::clamp(N - std::clamp(blockOverlap_, 0, N), 0, N - 1);
    comp.bandGainMeter[c].store(g[at], std::memory_order_relaxed);
}

// Follows the level of the input with a one-pole smoother and maps it to a gate value from 0 to 1
// per sample. It needs the second-kind compressors, because the smoothing factor comes from the
// mean of their release coefficients.
void Multiband3::computeGate(const float* block, int channels, float* gate, const float* tailWindow,
                             const float* overlapWindow, int V) {
    const Multiband3Settings& s = *settings;
    const int N = length;
    const int n = std::max(1, bandCount_);
    float R = 0.0f;
    for (int b = 0; b < n; ++b) R += compressors2_[b]->releaseCoef;
    R /= static_cast<float>(n);
    const float m = std::pow(std::clamp(1.0f - R, 0.0f, 1.0f), finiteOr(s.wideGateSpeed, 4.0f));
    const float lo = finiteOr(s.wideGateStop, 0.0f);
    // A follower value of 300 with a stop of 100 and a level of 500 gives (300 - 100) / 400 = 0.5.
    // The width of at least 1 keeps the division valid when the level lies at or below the stop.
    const float span = std::max(1.0f, finiteOr(s.wideGateLevel, 512.0f) - lo);
    // The state is committed where the next block's overlap begins (N - V);
    // that block's overlap reads what this one stored from N - V on.
    const int commit = N - V;
    int scalarChannels = channels;
#if defined(__SSE2__)
    if (channels == 2 && !referencePath) {
        gatePair(block, gate, tailWindow, overlapWindow, V, m, lo, span);
        scalarChannels = 0;
    }
#endif
    for (int c = 0; c < scalarChannels; ++c) {
        const float* x = block + size_t(kArea) * c;
        float* g = gate + size_t(kArea) * c;
        float* hist = gateHistory_.data() + size_t(kArea) * c;
        float e = gateState_[c];
        // Written as a negated test so that a NaN fails it as well and the follower restarts from
        // 0; otherwise one bad sample would stay in the state for good.
        if (!(e >= 0.0f && e <= 1e13f)) e = 0.0f;
        auto value = [&](float v) { return std::min(1.0f, std::max(0.0f, (v - lo) / span)); };
        for (int i = 0; i < V; ++i) {
            if (i == commit) gateState_[c] = e;  // an overlap above half
            // In the overlap the follower sees the windowed samples added to the tail the previous
            // block stored. The history is therefore overwritten after this loop, not before.
            e = m * e + (1.0f - m) * std::fabs(x[i] * overlapWindow[i] + hist[commit + i]);
            g[i] = value(e);
        }
        for (int i = V; i < N; ++i) {
            // The state is taken before sample N - V is added, since the next block goes over that
            // stretch again. With N = 4096 and V = 1024 that is sample 3072.
            if (i == commit) gateState_[c] = e;
            e = m * e + (1.0f - m) * std::fabs(x[i]) * tailWindow[i];
            g[i] = value(e);
        }
        // With no overlap neither loop reaches the commit position, so the state after the last
        // sample is kept.
        if (commit >= N) gateState_[c] = e;
        for (int i = commit; i < N; ++i) hist[i] = x[i] * overlapWindow[i];
    }
    if (gateTap != nullptr) std::memcpy(gateTap, gate, sizeof(float) * size_t(N));
}

#if defined(__SSE2__)
// computeGate's follower of two channels side by side (lane c = channel c),
// each lane the scalar loop's operations in their order.
void Multiband3::gatePair(const float* block, float* gate, const float* tailWindow,
                          const float* overlapWindow, int V, float m, float lo, float span) {
    const int N = length;
    const int commit = N - V;
    const float* x0 = block;
    const float* x1 = block + size_t(kArea);
    float* g0 = gate;
    float* g1 = gate + size_t(kArea);
    const float* h0 = gateHistory_.data();
    const float* h1 = h0 + size_t(kArea);
    float e0 = gateState_[0], e1 = gateState_[1];
    if (!(e0 >= 0.0f && e0 <= 1e13f)) e0 = 0.0f;
    if (!(e1 >= 0.0f && e1 <= 1e13f)) e1 = 0.0f;
    const __m128 mv = _mm_set1_ps(m), rest = _mm_set1_ps(1.0f - m), lov = _mm_set1_ps(lo);
    const __m128 spanv = _mm_set1_ps(span), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 sign = _mm_set1_ps(-0.0f);
    // The two low lanes carry the channels' followers. They are checked one by one beforehand, so
    // a bad state in one channel does not reset the other.
    __m128 e = _mm_unpacklo_ps(_mm_set_ss(e0), _mm_set_ss(e1));
    auto pair = [](const float* a, const float* b, int i) {
        return _mm_unpacklo_ps(_mm_load_ss(a + i), _mm_load_ss(b + i));
    };
    // Saves the state before the update, as the scalar loop does; both loops below go through this
    // step, so an overlap above half commits at the right sample too.
    auto step = [&](int i, __m128 u) {
        if (i == commit) {
            gateState_[0] = _mm_cvtss_f32(e);
            gateState_[1] = _mm_cvtss_f32(_mm_shuffle_ps(e, e, 1));
        }
        e = _mm_add_ps(_mm_mul_ps(mv, e), u);
        const __m128 g = vmin(one, vmax(zero, _mm_div_ps(_mm_sub_ps(e, lov), spanv)));
        _mm_store_ss(g0 + i, g);
        _mm_store_ss(g1 + i, _mm_shuffle_ps(g, g, 1));
    };
    for (int i = 0; i < V; ++i) {
        const __m128 w = _mm_set1_ps(overlapWindow[i]);
        const __m128 a = _mm_add_ps(_mm_mul_ps(pair(x0, x1, i), w), pair(h0, h1, commit + i));
        step(i, _mm_mul_ps(rest, _mm_andnot_ps(sign, a)));
    }
    for (int i = V; i < N; ++i) {
        // Multiplies by 1 - m before the window, the order in which the scalar expression is
        // evaluated, so both versions round alike.
        const __m128 a = _mm_mul_ps(rest, _mm_andnot_ps(sign, pair(x0, x1, i)));
        step(i, _mm_mul_ps(a, _mm_set1_ps(tailWindow[i])));
    }
    if (commit >= N) {
        gateState_[0] = _mm_cvtss_f32(e);
        gateState_[1] = _mm_cvtss_f32(_mm_shuffle_ps(e, e, 1));
    }
    // Comes last because the first loop still reads the previous block's tail from the same
    // positions.
    for (int c = 0; c < 2; ++c) {
        const float* x = block + size_t(kArea) * c;
        float* hist = gateHistory_.data() + size_t(kArea) * c;
        for (int i = commit; i < N; ++i) hist[i] = x[i] * overlapWindow[i];
    }
}
#endif

}  // namespace brevant
