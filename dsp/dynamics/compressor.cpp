/*
 * Compresses one band of up to kChannels channels, deriving the gain from a detector level with
 * look-ahead inside the block. For each block, detectPeaks claims three level buffers and rebuilds
 * those tables whose settings changed; detectChannel then fills the levels from the weighted,
 * windowed signal, as running RMS or as smoothed peaks. Channels are linked on their levels before
 * the gains are computed, or, in chunk mode, on the gains afterwards. The level buffers are shared
 * state between these steps: they are valid from a successful detectPeaks until
 * releaseLevelBuffers.
 */
#include "dsp/dynamics/compressor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/band_curve.h"
#include "dsp/dynamics/chunk_rows.h"
#include "dsp/dynamics/detector_input.h"
#include "dsp/path/emphasis.h"
#include "engine/stage/block_routines.h"
#include "engine/stage/sample_pool.h"
#include "engine/stage/sse_lanes.h"
#include "platform/env/simd_clones.h"
#include "platform/fft/fft.h"

namespace brevant {

namespace {

// As a base for decays it makes a smoothing time the time in which a level falls by 3 dB.
// buildStaticCurve also uses it to shape the knee.
constexpr float kSqrtHalf = 0.70710677f;
constexpr int kDetectorCleared = 4104;
// The lowest limit level ("Limit level" starts at 0.1 on the sample scale).
constexpr float kLowestCeiling = 0.1f;

// Below 300 Hz the bass correction, from 400 Hz up the head shelf.
constexpr float kBassCorrectionTop = 300.0f;
// Between the two limits neither correction applies and the weight stays 1, apart from the
// parametric curve.
constexpr float kHeadCorrectionFrom = 400.0f;

}  // namespace

// The low four bits are flags; the rest counts gass in steps of one and feedback in steps of
// three. Index 89 has the low bits 1001, so cap and post are set, and 89 >> 4 = 5 gives gass 2 and
// feedback 1.
Compressor::Selection Compressor::Selection::of(int index) {
    Selection s;
    s.cap = index & 1;
    s.dynamic = (index >> 1) & 1;
    s.fast = (index >> 2) & 1;
    s.post = (index >> 3) & 1;
    s.gass = (index >> 4) % 3;
    s.feedback = (index >> 4) / 3;
    return s;
}

Compressor::Compressor(const CompressorBandSettings* s) : settings(s) {
    detector_.allocate(size_t(kDetectorArea) * kChannels);
    tail_.allocate(size_t(kArea) * kChannels);
    gainBuffer_.allocate(size_t(kArea) * kChannels);
    gainArray_.allocate(size_t(kArea) * kChannels);
    chunkWork_.allocate(size_t(kChunkWork) * kChannels);
    previousChunkLevel_.allocate(size_t(kMaxChunks) * kChannels);
    chunkScratch_.allocate(size_t(4 * kMaxChunks) * kChannels);
    peqCurve_.init();
    sampleRate = 0.0f;
    setBlockBits(11);
    // The attack coefficients lie within 0 .. 1, so -1 can't match them and the first block builds
    // those tables. reset leaves these keys alone, since the shape tables depend on settings and
    // rate, not on the signal.
    for (auto& k : shapeKey_) k[0] = k[1] = -1.0f;
    for (auto& t : shape_) std::fill(std::begin(t), std::end(t), 0.0f);
    std::fill(std::begin(spectralWeights_), std::end(spectralWeights_), 1.0f);
    std::fill(std::begin(histogramSeed_), std::end(histogramSeed_), 0u);
    chunkKey_[0] = chunkKey_[1] = chunkKey_[2] = -1;
    // Comes after the allocations because it fills those buffers. A constructor can't reach an
    // override in a derived class, and the qualified name makes that plain.
    Compressor::reset();
}

void Compressor::clearHistory() {
    for (int c = 0; c < kChannels; ++c) {
        for (auto& h : histogram[c]) h.store(0, std::memory_order_relaxed);
        histogramCount[c].store(0, std::memory_order_relaxed);
    }
}

// Gains return to 1 and levels to 0, so the next block starts as if after silence. The keys of the
// static curve and the spectral weights are made invalid, so the next detectPeaks rebuilds both.
void Compressor::reset() {
    for (int c = 0; c < kChannels; ++c) {
        displayGain[c].store(1.0f, std::memory_order_relaxed);
        displayGainFirst[c].store(1.0f, std::memory_order_relaxed);
        displayMinLimiterGain[c].store(1.0f, std::memory_order_relaxed);
        bandGainMeter[c].store(0.0f, std::memory_order_relaxed);
        chunkExpansion[c].store(0.0f, std::memory_order_relaxed);
        gain_[c] = fastGain_[c] = fastGainAtStart_[c] = 1.0f;
        softRamp_[c] = fastReleaseRamp_[c] = limiterGain_[c] = 1.0f;
        burstWeight_[c] = inertiaSum_[c] = fastInertiaSum_[c] = 0.0f;
        ChunkState& k = chunk_[c];
        k.peak = k.heldA = k.slopeA = k.heldB = k.slopeB = 0.0f;
        k.tracker = k.slow = k.fast = k.previousGain = k.accumulated = 1.0f;
        k.release = 0.0f;
        std::fill(std::begin(k.levels), std::end(k.levels), 0u);
    }
    std::fill(std::begin(peqBinCurve_), std::end(peqBinCurve_), 1.0f);
    std::fill(gainBuffer_.data(), gainBuffer_.data() + gainBuffer_.size(), 1.0f);
    std::fill(gainArray_.data(), gainArray_.data() + gainArray_.size(), 1.0f);
    std::fill(tail_.data(), tail_.data() + tail_.size(), 0.0f);
    for (int c = 0; c < kChannels; ++c)
        std::fill(detectorSignal(c), detectorSignal(c) + kDetectorCleared, 0.0f);
    std::fill(previousChunkLevel_.data(), previousChunkLevel_.data() + previousChunkLevel_.size(), 0.0f);
    std::fill(std::begin(chunkRise_), std::end(chunkRise_), 0.0f);
    std::fill(std::begin(chunkFall_), std::end(chunkFall_), 0.0f);
    chunkKey_[0] = chunkKey_[1] = chunkKey_[2] = -1;
    // The first key is compared with a positive power of ten, so -1 can't match and the curve is
    // certain to be rebuilt.
    curveKey_[0] = curveKey_[1] = curveKey_[2] = -1.0f;
    weightRate_ = -1.0f;
    weightLength_ = -1;
    clearHistory();
    thresholdScale = 1.0f;
    outputGainProduct = 1.0f;
}

// Estimates the gain that offsets the drive, given how much of it the ratio lets through. With
// ratio 4, full feedback and a drive of 10 (20 dB), B = 1/3 and the exponent is 0.25 + 0.333 =
// 0.583, which gives 1 / 10^0.583 = 0.261; without feedback it is 1 / 10^0.25 = 0.562.
float Compressor::makeupFor(const BandSettings& b) {
    const float ratio = b.ratio;
    float B;
    if (ratio < 2.0f)
        B = (ratio - 1.0f) / 6.0f;
    else if (ratio < 4.0f)
        B = (ratio - 2.0f) / 12.0f + 1.0f / 6.0f;
    else if (ratio < 8.0f)
        B = (ratio - 4.0f) * 0.025f + 1.0f / 3.0f;
    else
        B = 0.5f - 0.5f / ratio;
    if (!(B == B)) B = 0.0f;  // a NaN ratio counts as 1
    const float f = std::clamp(b.feedbackMix, 0.0f, 1.0f);
    // std::max returns its first argument when the second is NaN, so a NaN ratio counts as 1 here
    // too.
    const float exponent = 1.0f / std::max(1.0f, ratio) + B * f * f;
    // 8.685889 is 20 / ln 10, which turns the natural logarithm into decibels. The floor of 0.01
    // holds a zero or negative drive at -40 dB.
    const float driveDb = std::log(std::max(0.01f, b.drive)) * 8.685889f;
    return 1.0f / std::pow(10.0f, 0.05f * exponent * driveDb);
}

void Compressor::process(const StageContext& context, const BlockDesc& desc, float* samples, int channelCount,
                         bool& toggle) {
    // On failure the samples are untouched and the level buffers already given back, so there is
    // nothing to clean up.
    if (!detectPeaks(context, desc, samples, channelCount)) return;
    const int n = channels_;
    auto each = [&](auto&& f) {
        const bool descending = toggle;
        // Each pass over the channels flips the caller's toggle, so successive passes run in
        // opposite directions: with two channels and the toggle false, detection takes 0, 1 and
        // the gain pass 1, 0.
        toggle = !descending;
        for (int j = 0; j < n; ++j) f(descending ? n - 1 - j : j);
    };
    const bool chunkMode = settings->chunkMode != 0;
    each([&](int c) { detectChannel(c); });
    // Needs the levels of both or all channels, so it has to wait for the whole detection pass. In
    // chunk mode the gains are linked instead, once they have been computed.
    if (!chunkMode) linkChannelLevels();
    if (n > 0 && kernelRuns(0)) {
        // The channels' limiter envelopes side by side, then their kernels.
        Compressor* self[kChannels];
        int channels[kChannels];
        for (int c = 0; c < n; ++c) self[c] = this, channels[c] = c;
        limiterEnvelopesOf(self, channels, n);
        each([&](int c) { computeBandGainAfterEnvelopes(c, false, false); });
    } else {
        each([&](int c) { computeBandGain(c, false); });
    }
    if (chunkMode) {
        // Linking compares the gains of all channels, so no channel may be multiplied before every
        // gain array is complete.
        holdAndLinkChunkGains();
        each([&](int c) {
            float* y = samples_ + size_t(kPlaneStride) * c;
            const float* g = gainArray(c);
            for (int i = 0; i < length; ++i) y[i] *= g[i];
        });
    }
    releaseLevelBuffers();
}

// The build steps depend on each other: weights and coefficients need the new rate and length, the
// static curve needs the detection factor, the coefficients need the makeup gain, the shape tables
// take their keys from the coefficients, and the lane tables copy the finished curves. After a
// true result the caller must end the block with releaseLevelBuffers.
bool Compressor::detectPeaks(const StageContext& context, const BlockDesc& desc, float* samples,
                             int channelCount) {
    // The length has to be exactly the power of two named by the exponent, and at least 8, because
    // the detector works in chunks of eight samples.
    if (settings == nullptr || settings->band == nullptr || samples == nullptr || desc.windows == nullptr ||
        desc.pool == nullptr || desc.exponent < 3 || desc.exponent > kMaxOrder ||
        desc.length != (1 << desc.exponent))
        return false;
    attachBlock(context);
    const BlockWindows& w = *desc.windows;
    fadeIn_ = w.analysisOverRamp();
    fadeOut_ = w.inverseRamp();
    detectorWindow_ = w.flooredRamp();
    if (desc.exponent != order) setBlockBits(desc.exponent);
    // At half a block or less, the fade-in at the start and the fade-out at the end of the
    // detector signal can't meet.
    overlap_ = std::clamp(desc.overlap, 0, length / 2);
    sampleRate = desc.rate;
    const BandSettings& band = *settings->band;
    if (band.peqOn) band.publishedPeqCurve.tryLoad(peqCurve_);
    buildSpectralWeights();
    // Mode 0 links peaks by their maximum, the others by their root mean square. Modes 1 and 4
    // detect RMS, and mode 1 also raises the threshold by the factor 1.3.
    peakLinkMax = band.mode == 0;
    rmsDetection = band.mode == 1 || band.mode == 4;
    detectionFactor = band.mode == 1 ? 1.3f : 1.0f;
    samples_ = samples;
    channels_ = std::clamp(channelCount, 0, kChannels);
    pool_ = desc.pool;
    raw_ = claim_ss_named(pool_, "raw_peak_per_sample");
    limiter_ = claim_ss_named(pool_, "smoothed_raw_peak_per_sample_limiter");
    smooth_ = claim_ss_named(pool_, "smooth_peak_per_sample");
    if (raw_ == nullptr || limiter_ == nullptr || smooth_ == nullptr) {
        releaseLevelBuffers();
        return false;
    }
    buildStaticCurve();
    makeupCompensation = makeupFor(band);
    outputGainProduct = band.outputGain * band.outputTrim * band.drive * makeupCompensation;
    buildCoefficients();
    buildShapeTables();
    if (laneTablesStale_) buildLaneTables();
    return true;
}

// Stores each point next to the step to its successor, so that an interpolation finds both
// together: points 1.0 and 0.8 become the pair 1.0, -0.2. It reads one point past the pair count,
// so a table must be longer than its number of pairs. Has to run after any rebuild that sets
// laneTablesStale_.
void Compressor::buildLaneTables() {
    laneTablesStale_ = false;
    auto pairs = [](const float* t, int n, float* out) {
        for (int j = 0; j < n; ++j) {
            out[2 * j] = t[j];
            out[2 * j + 1] = t[j + 1] - t[j];
        }
    };
    pairs(curveAbove_, kCurvePairs, curvePairs_);
    pairs(curveKnee_, kCurvePairs, curvePairs_ + 2 * kCurvePairs);
    pairs(shape_[0], kShapePairs, attackPairs_);
    pairs(shape_[1], kShapePairs, releasePairs_);
}

// Accepts a partly successful claim, since null pointers are skipped. With raw_ null,
// detectChannel and linkChannelLevels return at once.
void Compressor::releaseLevelBuffers() {
    for (float** p : {&raw_, &limiter_, &smooth_}) {
        if (*p != nullptr && pool_ != nullptr) release_ss(pool_, *p);
        *p = nullptr;
    }
}

void Compressor::buildSpectralWeights() {
    const BandSettings& b = *settings->band;
    const int N = length;
    // The curve's change counter matters only while the parametric curve is on. Edits made while
    // it is off are picked up when it is switched on, since that flag is a key as well.
    if (sampleRate == weightRate_ && b.bs1770Head == weightHead_ && b.bs1770Bass == weightBass_ &&
        b.peqOn == weightPeq_ && (!b.peqOn || peqCurve_.changeCounter == weightCounter_) &&
        N == weightLength_)
        return;
    weightRate_ = sampleRate;
    weightHead_ = b.bs1770Head;
    weightBass_ = b.bs1770Bass;
    weightPeq_ = b.peqOn;
    weightCounter_ = peqCurve_.changeCounter;
    weightLength_ = N;
    build_band_curve(peqCurve_, sampleRate, N, peqBinCurve_, false);
    for (int j = 0; j <= N / 2; ++j) {
        const float f = static_cast<float>(j) * sampleRate / static_cast<float>(N);
        float g = 1.0f;
        // At 48000 Hz and N = 2048 a bin is 23.4 Hz wide: bins up to 12 (281 Hz) take the bass
        // correction, 13 to 17 neither, and 18 (422 Hz) onwards the head correction.
        if (b.bs1770Bass && f < kBassCorrectionTop) g = loudnessBassCorrection(f);
        if (b.bs1770Head && f >= kHeadCorrectionFrom) g = loudnessHeadCorrection(f);
        if (b.peqOn) g *= std::pow(10.0f, 0.05f * peqBinCurve_[j]);
        spectralWeights_[j] = g;
    }
}

// Tabulates gains over a relative level L in steps of 1/128, so entry 128 is L = 1. In the knee
// table L = 1 is the upper end of the knee and L = g * g the lower. With a 6 dB knee (g = 0.501)
// and ratio 4 (m = 0.75), the lower end gives P = 2, S = 1, V = 1 and no reduction; the upper
// gives P = 0, S = 0, V = g and 0.501^0.75 = 0.596, or -4.5 dB.
void Compressor::buildStaticCurve() {
    const BandSettings& b = *settings->band;
    const float g = 1.0f / std::pow(10.0f, 0.05f * b.knee);
    const float m = 1.0f - 1.0f / std::max(1.0f, b.ratio);
    const float o = b.threshold * thresholdScale * detectionFactor;
    if (g == curveKey_[0] && m == curveKey_[1] && o == curveKey_[2]) return;
    curveKey_[0] = g, curveKey_[1] = m, curveKey_[2] = o;
    laneTablesStale_ = true;
    // A knee of 0 dB makes g = 1, whose logarithm is 0. The large constant turns the knee into a
    // corner instead: V is 1 below L = 1 and 1 / L above it.
    const float F = g == 1.0f ? -1e6f : -1.0f / std::log(g);
    for (int k = 0; k < kCurvePoints; ++k) {
        const float L = static_cast<float>(k) / 128.0f;
        curveAbove_[k] = std::pow(L, m);
        const float lnLg = (L == 0.0f || o == 0.0f) ? -1e6f : std::log(L / g);
        const float P = 1.0f - lnLg * F;
        const float R = std::clamp(P, 0.0f, 2.0f) / 2.0f;
        const float S = std::pow(R, 1.0f - kSqrtHalf * R);
        const float bound = L == 0.0f ? 1.0f : g / L;
        const float V = std::min(S + (1.0f - S) * g, bound);
        curveKnee_[k] = std::pow(V, m);
    }
}

void Compressor::buildCoefficients() {
    const CompressorBandSettings& s = *settings;
    const BandSettings& b = *s.band;
    const double rate = sampleRate;
    Coefficients& k = k_;
    const float a = 1.0f / std::max(0.01f, b.aggressiveness);
    const double tA = double(b.attack) / std::max(0.01f, s.attackDivisor) * b.attackMultiplier * 0.001 * rate;
    // After the attack time, a step of this share per sample leaves 17 % of the distance. 10 ms at
    // 48000 Hz with neutral multipliers is 480 samples, which gives 1 - 0.17^(1/480) = 0.00369.
    k.W = static_cast<float>(1.0 - std::pow(0.17, 1.0 / std::max(0.001, tA)));
    const double tF = double(s.fastAttack) * 0.001 * rate;
    k.X = static_cast<float>(1.0 - std::pow(0.17, 1.0 / std::max(0.001, tF)));
    auto rise = [&](float msPer10dB) {
        // The growth per sample that adds 10 dB, a factor of 3.162, in the given milliseconds. 100
        // ms at 48000 Hz gives a rise of 0.00024 per sample, which compounds to 3.162 over 4800
        // samples. The result is held at 1, a doubling per sample.
        const double step =
            std::pow(std::pow(10.0, 0.5 / std::max(1e-10, double(msPer10dB))), 1000.0 / std::max(1.0, rate));
        return std::min(1.0f, static_cast<float>(step - 1.0));
    };
    const float m = b.release * b.releaseMultiplier * a;
    const float Gr = rise(m);
    const float Kr = rise(m / s.fastReleaseSpeedup);
    // A continuous release below its range (below zero) turned round: the
    // gain fell at every sample, down to silence.  Held at its lowest.
    const float gass = std::max(0.0f, s.gassMode);
    k.gassRise = gass * Gr;
    k.fastGassRise = gass * Kr;
    // The remainder of the release, so that both shares add up to the full rise: a gass of 0.25
    // puts a quarter into gassRise and three quarters here.
    k.Hr = (1.0f - gass) * Gr;
    k.Lr = (1.0f - gass) * Kr;
    k.limiterRise = 1.0f + rise(s.limiterMaximumRelease);
    const float knee = std::pow(10.0f, std::max(0.0f, b.knee) * 0.05f);
    // Carries the same scale and detection factor as the key in buildStaticCurve. A threshold of
    // 1000 with neutral factors and a 6 dB knee puts the knee between 501 and 1995.
    k.T = std::max(0.01f, b.threshold) * thresholdScale * detectionFactor;
    k.lowerKnee = k.T / knee;
    k.upperKnee = k.T * knee;
    k.P = b.gateHigh > 0.0f ? 1.0f / b.gateHigh : 1e12f;
    // A soft release start below zero (outside its range) counts as zero: its
    // negative step drove the ramp below zero, the release turned into a fall
    // through zero and the gain grew without bound.
    const float o = s.softReleaseStart * s.softReleaseMultiplier * a;
    // The step per sample that covers 0 to 1 in o milliseconds: 50 ms at 48000 Hz is 1 / 2400. An
    // o of zero covers it in one sample.
    k.Q = o > 0.0f || o != o ? static_cast<float>(1000.0 / o / rate) : 1.0f;
    k.V = b.drive * b.outputGain * b.outputTrim * makeupCompensation;
    k.dynamicSpeed = s.dynamicReleaseSpeed;
    k.dynamicTo0dB = s.dynamicReleaseTo0dB;
    // A distortion outside 0 .. 1 would make the fall negative (the limiter
    // level grows without bound) or raise a negative base (NaN).
    k.limiterFall = 1.0f - std::pow(1.0f - std::clamp(s.limiterAttackDistortion, 0.0f, 1.0f),
                                    44100.0f / std::max(1.0f, sampleRate));
    // A limit level below its range is held at its lowest: a negative one made
    // the limiter gain negative and huge, silence came out at full scale.
    k.ceiling = std::max(kLowestCeiling, b.peakCeiling) / std::max(0.01f, makeupCompensation);
    // The feedback share is held to 0 .. 1: far below its range the detector
    // level was multiplied by about 1e6 and the output went silent.
    k.feedback = std::clamp(b.feedbackMix, 0.0f, 1.0f);
    // An inertia below zero (outside its range) counts as zero: a negative one
    // turned each release step into a fall once the sum grew, down through
    // zero, and the gain grew without bound.
    k.inertia = s.inertia < 0.0f ? 0.0f : s.inertia;
    k.fastRatio = s.fastAttackRatio;
    k.burstDrop = s.loudBurstMinimumDrop;
    const float la = std::floor(0.001f * s.lookAheadTime * sampleRate + 0.5f);
    // The comparison sends NaN, negative values and anything that rounds to less than one sample
    // to 0, and the upper limit keeps the cast within the int range.
    k.lookAhead = la >= 1.0f ? static_cast<int>(std::min(la, 1e6f)) : 0;
}

// Tables 0 and 2 hold the factors of the normal and the fast attack, tables 1 and 3 the steps of
// the normal and the fast release. Each is rebuilt only when its gamma or its coefficient has
// changed.
void Compressor::buildShapeTables() {
    const CompressorBandSettings& s = *settings;
    const float ga = std::max(1e-6f, s.attackGamma), gr = std::max(1e-6f, s.releaseGamma);
    const float keys[4][2] = {
        {s.attackGamma, k_.W}, {s.releaseGamma, k_.Hr}, {s.attackGamma, k_.X}, {s.releaseGamma, k_.Lr}};
    for (int t = 0; t < 4; ++t) {
        // A NaN key never equals the stored one: such tables are built every block.
        if (keys[t][0] == shapeKey_[t][0] && keys[t][1] == shapeKey_[t][1]) continue;
        shapeKey_[t][0] = keys[t][0];
        shapeKey_[t][1] = keys[t][1];
        ++shapeRebuilds_;
        laneTablesStale_ = true;
        float* table = shape_[t];
        const bool attack = t == 0 || t == 2;
        const float coefficient = keys[t][1];
        const float gamma = attack ? ga : gr;
        // Entry 64 stands for x = 0, so these entries cover negative x, where nothing moves:
        // factor 1 for the attack, step 0 for the release. The curves below start from the same
        // values, so there is no jump.
        for (int j = 0; j < 64; ++j) table[j] = attack ? 1.0f : 0.0f;
        for (int j = 0; j < kShapePoints - 64; ++j) {
            const float x = static_cast<float>(j) / 64.0f;
            // Held finite: a gamma far below its range made the points above
            // x = 1 infinite, and the pairs' steps between them NaN.
            const float p = std::min(std::pow(x, 1.0f / gamma), 1e30f);
            // With gamma 2 and a coefficient of 0.001, entry 80 is x = 0.25, p = 0.5 and a release
            // step of 0.0005; entry 128, at x = 1, gives the coefficient itself.
            table[64 + j] = attack ? 1.0f / (1.0f + coefficient * p) : coefficient * p;
        }
    }
}

// Weights the signal in the spectrum if asked to, joins it to the previous block by overlap-add
// and hands it to the RMS or the peak detector. The tail is state carried from block to block, so
// each channel must pass here exactly once a block.
void Compressor::detectChannel(int c) {
    if (c < 0 || c >= channels_ || raw_ == nullptr) return;
    const CompressorBandSettings& s = *settings;
    const BandSettings& b = *s.band;
    const int N = length, g = overlap_;
    const float h = b.outputGain * b.drive;
    const float* x = samples_ + size_t(kPlaneStride) * c;
    float* W = detectorSignal(c);
    float* tail = tail_.data() + size_t(kArea) * c;
    const float* u = x;
    if (b.bs1770Head || b.bs1770Bass || b.peqOn) {
        float* work = channelFftWork[c] != nullptr ? channelFftWork[c] : fftWork;
        // Bin N / 2 occupies W[N] and W[N + 1], so the detector signal needs two entries beyond
        // the block.
        detectorSpectrum(order, N, x, W, work);
        for (int k = 0; k <= N / 2; ++k) {
            W[2 * k] *= spectralWeights_[k];
            W[2 * k + 1] *= spectralWeights_[k];
        }
        fft_inverse_inplace(order, W, work);
        u = W;
    }
    for (int i = 0; i < g; ++i) W[i] = (detectorSample(u[i]) * fadeIn_[i] + tail[i]) * h;
    for (int i = g; i < N - g; ++i) W[i] = detectorSample(u[i]) * h;
    for (int i = N - g; i < N; ++i) {
        // With weighting on, u and W are the same memory. The sample is read once before W[i] is
        // overwritten, because the tail needs it as well.
        const float v = detectorSample(u[i]);
        // Kept without h, so that the next block applies its own drive and gain to both halves of
        // the crossfade.
        tail[i - (N - g)] = v * fadeIn_[i];
        W[i] = h * v * fadeOut_[i];
    }
    if (rmsDetection && !s.chunkMode)
        detectRms(c, W);
    else
        detectPeak(c, W);
}

// Takes the mean square in a window centred on each sample with one running sum, adding the sample
// that enters and removing the one that leaves. The divisor follows the window: it grows from m to
// 2m at the start of the block, stays at 2m and shrinks back towards m at the end.
void Compressor::detectRms(int c, const float* W) {
    const int N = length;
    const float span = std::min(std::max(1.0f, settings->rmsBlockSize * 0.0005f * sampleRate) + 7.0f, 1e6f);
    // Half the window, rounded up to a multiple of 8: 5 ms at 44100 Hz is 110.25 samples, plus 7
    // is 117.25, which gives 112.
    const int M = (static_cast<int>(span) / 8) * 8;
    const int m = std::min(M, N / 2);
    // Both levels receive the same values, because the averaging already smooths.
    float* raw = rawLevel(c);
    float* smooth = smoothLevel(c);
    double S = 0.0;
    for (int j = 0; j < m; ++j) S += double(W[j]) * W[j];
    // The running sums' mean squares a tile at a time, then their roots
    // (two at a time).
    constexpr int kTile = 256;
    double level[kTile];
    for (int at = 0; at < N; at += kTile) {
        const int end = std::min(N, at + kTile);
        for (int i = at; i < end; ++i) {
            if (i < m) {
                S += double(W[m + i]) * W[m + i];
                level[i - at] = S / (m + i);
            } else if (i < N - m) {
                // Rounding in the subtraction can leave the sum slightly below zero, and its root
                // would be NaN.
                S = std::max(0.0, S - double(W[i - m]) * W[i - m]);
                level[i - at] = S * 0.5 / m;
                S += double(W[i + m]) * W[i + m];
            } else {
                S = std::max(0.0, S - double(W[i - m]) * W[i - m]);
                level[i - at] = S / (N + m - i);
            }
        }
        int k = 0;
#if defined(__SSE2__)
        for (; at + k + 2 <= end; k += 2) {
            const __m128 v = _mm_cvtpd_ps(_mm_sqrt_pd(_mm_loadu_pd(level + k)));
            _mm_storel_pi(reinterpret_cast<__m64*>(raw + at + k), v);
            _mm_storel_pi(reinterpret_cast<__m64*>(smooth + at + k), v);
        }
#endif
        for (; at + k < end; ++k) raw[at + k] = smooth[at + k] = static_cast<float>(std::sqrt(level[k]));
    }
}

// Runs an envelope backwards through the block, so that the level starts to climb before a peak
// arrives, and holds it at or above the peaks themselves. Chunk mode adds a forward pass, which
// makes the level decay after a peak too.
void Compressor::detectPeak(int c, const float* W) {
    const CompressorBandSettings& s = *settings;
    const int N = length, n = N / 8;
    const float rate = sampleRate;
    // The decay per sample that reaches -3 dB after the smoothing time: 2 ms at 48000 Hz is 96
    // samples and gives 0.9964.
    const float K =
        static_cast<float>(std::pow(double(kSqrtHalf), 1.0 / (0.001 * double(s.peakSmoothing) * rate)));
    const float o = 1.0f - K;
    // At this step alpha needs 200 samples to climb from 0 to the full o, while std::min below
    // lowers it at once.
    const float v = 0.005f * o;
    // The sums fall by 3 dB in rate / (4 * setting) samples: 120 for a setting of 100 at 48000 Hz,
    // a quarter period of 100 Hz.
    const float lambda =
        static_cast<float>(std::pow(double(kSqrtHalf), 4.0 * double(s.peakBassDetection) / rate));
    const float lambda8 = static_cast<float>(std::pow(double(lambda), 8.0));
    // Powers above 5 would leave the levels unwritten: the setting is read as 0 .. 5.
    const int p = std::clamp<int32_t>(s.smoothingBassPower, 0, 5);
    // Starting at 1 keeps the first division defined and makes the first rho large, so with a bass
    // power above 0 the smoothing starts out slow.
    float sum = 1.0f, absSum = 1.0f;
    auto capOf = [&]() {
        if (p == 0) return o;
        // Samples of one sign, as in bass, bring rho close to 1, while high frequencies cancel in
        // sum and bring it close to 0. With rho = 0.5 and p = 2 the cap is a quarter of o, so the
        // envelope decays more slowly on bass and follows its waveform less.
        const float rho = std::min(1.0f, std::fabs(sum) / absSum);
        float f = 1.0f;
        for (int j = 0; j < p; ++j) f *= 1.0f - rho;
        return f * o;
    };
    float* raw = rawLevel(c);
    float* smooth = smoothLevel(c);
    float alpha = 0.0f, E = 0.0f;
    const bool chunkMode = s.chunkMode != 0;
    if (s.perSamplePeak && !chunkMode) {
        for (int i = N - 1; i >= 0; --i) {
            const float a = std::fabs(W[i]);
            sum = sum * lambda + W[i];
            absSum = absSum * lambda + a;
            alpha = std::min(alpha + v, capOf());
            raw[i] = a;
            E = alpha * a + (1.0f - alpha) * E;
            E = std::max(E, a);
            smooth[i] = E;
        }
        return;
    }
    float* cs = chunkWork_.data() + size_t(kChunkWork) * c;
    float* cp = cs + kMaxChunks;
    float* ca = cp + kMaxChunks;
    // Each chunk's sum, peak and sum of magnitudes first, four chunks at a time.
    int k0 = 0;
#if defined(__SSE2__)
    for (; k0 + 4 <= n; k0 += 4) {
        __m128 w[8];
        chunkRows(W + 8 * k0, w);
        __m128 su = _mm_setzero_ps(), pk = _mm_setzero_ps(), ab = _mm_setzero_ps();
        for (int j = 0; j < 8; ++j) {
            const __m128 m = chunkMagnitude(w[j]);
            su = _mm_add_ps(su, w[j]);
            pk = vmax(pk, m);
            ab = _mm_add_ps(ab, m);
        }
        _mm_storeu_ps(cs + k0, su);
        _mm_storeu_ps(cp + k0, pk);
        _mm_storeu_ps(ca + k0, ab);
    }
#endif
    for (int k = k0; k < n; ++k) {
        float su = 0.0f, pk = 0.0f, ab = 0.0f;
        for (int j = 0; j < 8; ++j) {
            const float w = W[8 * k + j];
            su += w;
            pk = std::max(pk, std::fabs(w));
            ab += std::fabs(w);
        }
        cs[k] = su, cp[k] = pk, ca[k] = ab;
    }
    for (int k = n - 1; k >= 0; --k) {
        const float su = cs[k], pk = cp[k], ab = ca[k];
        sum = sum * lambda8 + su;
        absSum = absSum * lambda8 + ab;
        alpha = std::min(alpha + 8.0f * v, capOf());
        if (chunkMode) {
            // The decay of eight samples in one step: alpha = 0.01 gives 0.99^8 = 0.923.
            const float q = 1.0f - alpha, q2 = q * q, q4 = q2 * q2, beta = q4 * q4;
            E = (1.0f - beta) * pk + beta * E;
            E = std::max(E, pk);
            // Chunk mode keeps one level per chunk, packed at index k, while the other mode puts
            // it at the chunk's first sample, 8 * k. Chunk mode leaves raw unwritten.
            smooth[k] = E;
        } else {
            const float kappa = std::min(0.99675f, 1.0f - alpha);
            E = (1.0f - kappa) * pk + kappa * E;
            E = std::max(E, pk);
            smooth[8 * k] = E;
        }
    }
    if (chunkMode) {
        float F = 0.0f;
        for (int k = 0; k < n; ++k) {
            sum = sum * lambda8 + cs[k];
            absSum = absSum * lambda8 + ca[k];
            alpha = std::min(alpha + 8.0f * v, capOf());
            const float q = 1.0f - alpha, q2 = q * q, q4 = q2 * q2, beta = q4 * q4;
            F = beta * F + (1.0f - beta) * smooth[k];
            F = std::max(F, cp[k]);
            // The larger of both directions, so the level stands on either side of a peak.
            smooth[k] = std::max(smooth[k], F);
        }
        return;
    }
    // Draws a straight line between the levels at the starts of neighbouring chunks: 800 followed
    // by 400 gives 600 at the fourth sample. The last chunk has no successor and keeps its level,
    // which the loop below handles.
    for (int k = 0; k < n - 1; ++k) {
        const float a0 = smooth[8 * k], a1 = smooth[8 * k + 8];
        raw[8 * k] = std::fabs(W[8 * k]);
        for (int j = 1; j < 8; ++j) {
            raw[8 * k + j] = std::fabs(W[8 * k + j]);
            smooth[8 * k + j] = a0 * static_cast<float>(8 - j) / 8.0f + a1 * static_cast<float>(j) / 8.0f;
        }
    }
    for (int i = N - 8; i < N; ++i) {
        raw[i] = std::fabs(W[i]);
        smooth[i] = smooth[N - 8];
    }
}

// A channel separation below its range counts as 0 (full link): a negative
// one pushed the quieter channel's levels far above the loudest and cut that
// channel to silence, and the chunk gains below zero.
static float heldSeparation(float s) {
    return s < 0.0f ? 0.0f : s;
}

// Mixes each channel's level with a common one. With s = 0.25 and levels of 1000 and 200, the
// maximum link gives 1000 and 0.25 * 200 + 0.75 * 1000 = 800; the RMS link has M = 721 and gives
// 791 and 591.
BREVANT_CLONES void Compressor::linkChannelLevels() {
    const float s = heldSeparation(settings->band->channelSeparation);
    const int n = channels_;
    // The negated test also returns on a NaN separation and leaves the levels unlinked.
    if (!(s < 1.0f) || n <= 1 || raw_ == nullptr) return;
    if (n == 2) {
        // The same steps for a pair of channels, in loops that vectorise.
        for (float* base : {raw_, smooth_}) {
            float* __restrict a = base;
            float* __restrict b = base + kArea;
            if (peakLinkMax) {
                for (int i = 0; i < length; ++i) {
                    // The common level is taken before either channel is changed, so the result
                    // doesn't depend on their order.
                    const float M = std::max(std::max(0.0f, a[i]), b[i]);
                    a[i] = std::max(a[i], s * a[i] + (1.0f - s) * M);
                    b[i] = std::max(b[i], s * b[i] + (1.0f - s) * M);
                }
            } else {
                for (int i = 0; i < length; ++i) {
                    const float M = std::sqrt((0.0f + a[i] * a[i] + b[i] * b[i]) / 2.0f);
                    a[i] = s * a[i] + (1.0f - s) * M;
                    b[i] = s * b[i] + (1.0f - s) * M;
                }
            }
        }
        return;
    }
    for (float* base : {raw_, smooth_}) {
        for (int i = 0; i < length; ++i) {
            if (peakLinkMax) {
                float M = 0.0f;
                for (int c = 0; c < n; ++c) M = std::max(M, base[size_t(kArea) * c + i]);
                for (int c = 0; c < n; ++c) {
                    float& x = base[size_t(kArea) * c + i];
                    x = std::max(x, s * x + (1.0f - s) * M);
                }
            } else {
                float sq = 0.0f;
                for (int c = 0; c < n; ++c) sq += base[size_t(kArea) * c + i] * base[size_t(kArea) * c + i];
                const float M = std::sqrt(sq / static_cast<float>(n));
                for (int c = 0; c < n; ++c) {
                    float& x = base[size_t(kArea) * c + i];
                    x = s * x + (1.0f - s) * M;
                }
            }
        }
    }
}

// Lets each gain take the value one look-ahead later if that is larger, then draws the channels
// towards the smallest gain. Works in place on the gain arrays, which process multiplies into the
// samples afterwards.
BREVANT_CLONES void Compressor::holdAndLinkChunkGains() {
    const int N = length, n = channels_;
    const float hs = std::trunc(sampleRate * 0.001f * settings->lookAheadTime + 0.5f);
    // A hold longer than the block (a look-ahead far outside its range) is the block.
    const float held = std::clamp(hs, 0.0f, float(N));
    // Rounds the look-ahead to the nearest whole chunk: 66 samples give floor(70 / 8) = 8 chunks,
    // or 64 samples. Fewer than 4 samples give 0 and skip the hold.
    const int L = std::min(N, 8 * static_cast<int>(std::floor((held + 4.0f) / 8.0f)));
    if (L > 0) {
        for (int c = 0; c < n; ++c) {
            float* g = gainArray(c);
            // The loop must run upwards, so that g[i + L] is still the gain as computed and not
            // one already raised.
            for (int i = 0; i < N - L; ++i) g[i] = std::max(g[i], g[i + L]);
            const float last = g[N - 1];
            // The gains a look-ahead later lie beyond the block here, so its last gain takes their
            // place.
            for (int i = N - L; i < N; ++i) g[i] = std::max(g[i], last);
        }
    }
    const float s = heldSeparation(settings->band->channelSeparation);
    if (s < 1.0f && n != 1) {
        // Per sample the smallest gain of the channels, a tile at a time in
        // loops that vectorise.
        constexpr int kTile = 256;
        float M[kTile];
        for (int at = 0; at < N; at += kTile) {
            const int m = std::min(kTile, N - at);
            // The start value also limits the common gain to 10.
            for (int i = 0; i < m; ++i) M[i] = 10.0f;
            for (int c = 0; c < n; ++c) {
                const float* __restrict g = gainArray(c) + at;
                for (int i = 0; i < m; ++i) {
                    const float a = M[i], b = g[i];
                    M[i] = b < a ? b : a;  // std::min(a, b), as a value
                }
            }
            for (int c = 0; c < n; ++c) {
                float* __restrict g = gainArray(c) + at;
                // The quieter gain wins, so a reduction in one channel carries over to the others:
                // with s = 0.25, gains of 0.5 and 0.9 become 0.5 and 0.25 * 0.9 + 0.75 * 0.5 =
                // 0.6.
                for (int i = 0; i < m; ++i) g[i] = s * g[i] + (1.0f - s) * M[i];
            }
        }
    }
}

}  // namespace brevant
