/*
 * Turns a band's settings into the coefficients and tables of one block and runs the block through
 * the compressor's steps. process() first lets prepareBlock check the geometry, claim two pool
 * buffers and fill the coefficients; detector levels then go into levelBuffer, the gain computer
 * turns them into rawGains, and post-processing, linking and applying follow in that order. A
 * successful prepareBlock leaves the buffers claimed until releaseBuffers, so an owner calling the
 * steps itself has to finish with that call. Gain, ramp and decay tables are kept between blocks
 * and rebuilt when their inputs change. Statistics and the make-up factor are relaxed atomics, so
 * another thread can read them while a block runs.
 */
#include "dsp/dynamics/compressor2.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "dsp/dynamics/agc_level.h"
#include "platform/threads/relaxed_field.h"

namespace brevant {

namespace {

// In member order: level 4096, no velocity, both oils and the gate level at 0, curve and held gain
// at 1, so a slot starts without gain reduction.
constexpr Compressor2State kResetState{4096.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f};

// As long as a whole slot area, because the gain computer clamps its sample range to kArea and may
// read the modulation up to there.
alignas(64) constexpr std::array<float, Compressor2::kArea> kOnes = [] {
    std::array<float, Compressor2::kArea> a{};
    a.fill(1.0f);
    return a;
}();

}  // namespace

const float* Compressor2::ones() {
    return kOnes.data();
}

// The four gain areas share one allocation, in the order raw, final, linked, history. With two
// slots, finalGains starts 2 * kArea floats after rawGains, and slot c of an area starts at c *
// kArea.
Compressor2::Compressor2(const Compressor2BandSettings* s, int slots)
    : settings(s), slots_(std::clamp(slots, 1, kSlots)) {
    makeupInverse = 1.0f;
    const size_t areaFloats = static_cast<size_t>(slots_) * kArea;
    gainAreas_.allocate(4 * areaFloats);
    rawGains = gainAreas_.data();
    finalGains = rawGains + areaFloats;
    linkedGains = finalGains + areaFloats;
    crossfadeHistory = linkedGains + areaFloats;
    // Covers the raw, final and linked areas in one run, since they lie back to back, and stops
    // where the history area begins.
    std::fill(rawGains, crossfadeHistory, 1.0f);
    std::fill(std::begin(curveDb), std::end(curveDb), 0.0f);
    std::fill(std::begin(weighting), std::end(weighting), 1.0f);
    std::fill(std::begin(gainTable), std::end(gainTable), 1.0f);
    std::fill(std::begin(decayPower), std::end(decayPower), 0.0f);
    std::fill(std::begin(ramp), std::end(ramp), 1.0f);
    for (int c = 0; c < kSlots; ++c) lookahead[c] = kResetState;
    for (int c = 0; c < kSlots; ++c) {
        for (auto& h : histogram[c]) h.store(0, std::memory_order_relaxed);
        blockCounter[c].store(0, std::memory_order_relaxed);
        statisticsCalls[c].store(0, std::memory_order_relaxed);
        lastMedian[c].store(0.0f, std::memory_order_relaxed);
    }
    curve_.init();
    setBlockBits(kMaxOrder);
    // The qualified name fixes the call to this class's reset, which is also what virtual dispatch
    // gives inside a constructor.
    Compressor2::reset();
    overlapAboveHalf = 0;
    noiseSeed = 0;
}

// The look-ahead states stay as they are: a block that starts at sample 0 reads the committed
// state instead. Both owner scales return to 1, so an owner using them must set them again after a
// reset.
void Compressor2::reset() {
    for (int c = 0; c < kSlots; ++c) {
        committed[c] = kResetState;
        activity[c] = 1.0f;
        minGain[c].store(0.0f, std::memory_order_relaxed);
        minTotalGain[c].store(1.0f, std::memory_order_relaxed);
        minActivity[c].store(1.0f, std::memory_order_relaxed);
    }
    thresholdScale = 1.0f;
    ceilingScale = 1.0f;
    clearHistory();
}

// Setting statisticsCalls to 0 makes the next medianGain call derive a fresh value instead of
// returning the cached one.
void Compressor2::clearHistory() {
    for (int c = 0; c < kSlots; ++c) {
        for (auto& h : histogram[c]) h.store(0, std::memory_order_relaxed);
        blockCounter[c].store(0, std::memory_order_relaxed);
        statisticsCalls[c].store(0, std::memory_order_relaxed);
        lastMedian[c].store(0.0f, std::memory_order_relaxed);
    }
}

// Call numbers run 0 to 8 and wrap; number 0 walks the histogram, the other eight return the
// cached median. With 10 blocks counted, the walk stops at the first bin where the running sum
// reaches 5; bin 63 then gives 64 / 128 = 0.5. Fewer than two blocks give 0.
float Compressor2::medianGain(int slot) {
    if (slot < 0 || slot >= kSlots) return 0.0f;
    const int call = statisticsCalls[slot].load(std::memory_order_relaxed);
    statisticsCalls[slot].store((call + 1) % 9, std::memory_order_relaxed);
    if (call != 0) return lastMedian[slot].load(std::memory_order_relaxed);
    const uint64_t count = blockCounter[slot].load(std::memory_order_relaxed);
    float median = 0.0f;
    if (count >= 2) {
        const uint64_t halfCount = count / 2;
        uint64_t sum = 0;
        for (int i = 0; i < kHistogramBins; ++i) {
            sum += histogram[slot][i].load(std::memory_order_relaxed);
            if (sum >= halfCount) {
                median = static_cast<float>(i + 1) / kHistogramBins;
                break;
            }
        }
    }
    lastMedian[slot].store(median, std::memory_order_relaxed);
    return median;
}

// Entry i is the gain at a level of threshold * 64 / i, so entry 64 is the threshold and small
// entries are loud levels. With both ratios 4 and no knee, entry 4 (16 times the threshold) holds
// (1/16)^0.75 = 0.125: 24 dB over becomes about 6 dB over. The three arguments are stored first,
// as the key prepareBlock compares.
void Compressor2::buildGainTable(float K, float P, float Ph) {
    gainTableKnee = K;
    gainTableRatio = P;
    gainTableHighRatio = Ph;
    const double R = 1.0 - 1.0 / std::max(1.0, static_cast<double>(P));
    const double sLow = Ph > 998.0f ? 1.0 : 1.0 - 1.0 / std::max(1.0, std::max<double>(P, Ph));
    const double sHigh = P > 998.0f ? 1.0 : R;
    // Base curve over u = j / 64: its log slope runs from sLow to sHigh.
    double c[66];
    // Entry 65 exists for the interpolation below, which reads c[j + 1] even at j = 64.
    c[64] = c[65] = 1.0;
    for (int j = 63; j >= 0; --j) {
        const double u = j / 64.0, e = (1.0 - u) * sLow + u * sHigh;
        // Going down from the threshold, each step multiplies by the ratio of neighbouring powers
        // with the local slope. The curve stays continuous while the slope moves from sHigh near
        // the threshold to sLow at the loudest levels.
        c[j] = c[j + 1] * std::pow(u, e) / std::pow((j + 1) / 64.0, e);
    }
    // Between 1/K and K the position is bent on a log scale so that it meets x at 1/K and 1 at K.
    // For K = 2, x = 1 gives z = 0.75, so reduction already begins at the threshold. With K = 1
    // the middle branch can't be reached, which keeps the division by lnK = 0 out.
    const double V = 1.0 / K, lnK = std::log(static_cast<double>(K));
    for (int i = 0; i < kTableSize; ++i) {
        const double x = i / 64.0;
        double z;
        if (x > K)
            z = 1.0;
        else if (x > V)
            z = V + (1.0 - V) * 0.5 * (1.0 + std::log(x) / lnK);
        else
            z = x;
        const double at = std::clamp(z * 64.0, 0.0, 64.0);
        const int j = std::min(static_cast<int>(at), 64);
        const double f = at - j;
        gainTable[i] = static_cast<float>((1.0 - f) * c[j] + f * c[j + 1]);
    }
}

// Estimates in dB how much the static curve lets through above the threshold and returns the
// inverse as a factor. Ratio 4, drive 4, drive scale 1, no feedback and no window: L is about 12
// dB, a quarter of it 3 dB, so the result is about 0.71.
float Compressor2::makeupInverseFor(const Compressor2BandSettings& s) {
    const BandSettings& b = *s.band;
    const float aM = 1.0f / std::max(1.0f, b.ratio);
    const float R = 1.0f - aM;
    const float Q = b.feedbackMix;
    const float L = std::log(std::max(0.01f, driveScaleOf(s) * b.drive)) * 8.68588924f;
    // The gains take a window below zero as none (windowRange): so does the
    // makeup, which a negative window raised by half of it.  Held at 120 dB,
    // far above what the ranges reach.
    constexpr float kLargest = 1e6f;
    const float window = std::min(kMaxWindowDb, std::max(0.0f, s.window));
    return std::min(kLargest, 1.0f / std::pow(10.0f, 0.05f * ((aM + 0.5f * R * std::sqrt(R) * Q * Q) * L +
                                                              0.5f * window)));
}

// Must stay the same product as the one prepareBlock stores in makeupGain_, since readers may use
// either. The band pointer has to be set.
float Compressor2::makeupFor(const Compressor2BandSettings& s) {
    return driveScaleOf(s) * s.band->drive * s.band->outputTrim * makeupInverseFor(s);
}

// The argument checks come before anything is changed, so a refused block leaves the previous
// coefficients in place. The steps below depend on their order: the weighting needs the new
// geometry and curve, and the decays need the balanced shapes.
bool Compressor2::prepareBlock(const StageContext* transformSet, const BlockDesc& desc) {
    if (settings == nullptr || settings->band == nullptr || desc.windows == nullptr || desc.pool == nullptr)
        return false;
    if (desc.exponent < 1 || desc.exponent > kMaxOrder) return false;
    if (desc.length < 1 || desc.length > (1 << desc.exponent) || desc.overlap < 0 ||
        desc.overlap > desc.length)
        return false;
    const Compressor2BandSettings& s = *settings;
    const BandSettings& b = *s.band;

    // Geometry.
    if (transformSet != nullptr) attachTransformSet(transformSet);
    const BlockWindows& w = *desc.windows;
    keptWindows[0] = w.plain(0);
    fadeWindow = w.plain(1);
    peakWindow = w.plain(2);
    bodyWindow = w.plain(4);
    keptWindows[1] = w.plain(7);
    keptWindows[2] = w.plain(16);
    blockLength = desc.length;
    overlap = desc.overlap;
    sampleRate = desc.rate;
    overlapAboveHalf = desc.overlapAboveHalf;
    if (desc.exponent != order) setBlockBits(desc.exponent);
    pool = desc.pool;
    if (b.peqOn) b.publishedPeqCurve.tryLoad(curve_);  // a store under way: the last curve
    buildWeighting(curve_);
    levelBuffer = claim_ss_named(pool, "normalized_");
    inputBuffer = claim_ss_named(pool, "input_");
    // One buffer without the other is no use: whichever was claimed goes back, so false means that
    // nothing is held. The pool must already be stored in the member for that.
    if (levelBuffer == nullptr || inputBuffer == nullptr) {
        releaseBuffers();
        return false;
    }
    std::fill(std::begin(useLinked), std::end(useLinked), uint8_t{0});

    // Coefficients.
    const float rate = sampleRate;
    const float P = b.ratio;
    const float aM = 1.0f / std::max(1.0f, P);
    const float R = 1.0f - aM;
    const float Q = b.feedbackMix;
    feedbackMix = Q;
    makeupInverse = makeupInverseFor(s);
    // Half the window in dB, as a factor: a 12 dB window gives 10^0.3, about 2. The negated test
    // on the next line also sends a NaN, like a negative or tiny window, to exactly 1.
    windowRange = std::pow(10.0f, 0.025f * std::min(s.window, kMaxWindowDb));
    if (!(windowRange >= 1.001f)) windowRange = 1.0f;
    windowRangeInverse = 1.0f / windowRange;
    const float E = s.feedbackTimeScaling ? Q * R + 1.0f : 1.0f;
    // A negative knee is a hard knee.
    const float knee = b.knee > 0.0f ? b.knee : 0.0f;
    // The limit of 4 ties the knee to the table: the quietest level, threshold / K, reads position
    // 64 * K, which must not pass 256.
    const float K = std::min(4.0f, std::pow(10.0f, 0.05f * knee));
    kneeFactor = K;
    if (K != gainTableKnee || P != gainTableRatio || b.highRatio != gainTableHighRatio)
        buildGainTable(K, P, b.highRatio);

    const float ramped = 0.001f * rate * s.limitSpeed;
    // The limit is applied before the cast, so a huge value can't overflow the int. At 48000 Hz a
    // speed of 5 gives 240 samples; less than one sample gives 0, and then the whole ramp is 1.
    const int newRamp = ramped >= 1.0f ? static_cast<int>(std::min(ramped, static_cast<float>(kMaxRamp))) : 0;
    if (newRamp != rampLength) {
        rampLength = newRamp;
        for (int i = 0; i < kRampSize; ++i)
            ramp[i] = i < rampLength ? static_cast<float>(i) / static_cast<float>(rampLength) : 1.0f;
    }

    const float ta = 0.25f * E * b.attack * b.attackMultiplier;
    // A release time below zero (a negative release or release multiplier,
    // outside their ranges) turned the release round: the gain fell toward
    // silence.  Held at 0, the fastest release.
    const float tr =
        std::max(0.0f, 0.4f * E * b.release * b.releaseMultiplier / std::max(0.01f, b.aggressiveness));
    // The state after this many samples is where the next block starts. Length 1024 with overlap
    // 256 commits after 768 samples; the other 256 are look-ahead and are computed again.
    commitIndex = blockLength - overlap;
    const float ad = std::min(1.0f, std::sqrt(ta * tr) * 0.00333333341f);
    const float H =
        s.autoFixAttackShape ? 10.0f * std::sqrt(std::max(0.001f, ta) / std::max(0.001f, tr)) : 1.0f;
    const float G = s.autoFixReleaseShape ? std::max(1.0f, 100.0f / H) : 1.0f;
    const float fixA = (std::max(1.0f, H) - 1.0f) * ad + 1.0f;
    const float fixR = ad * (G - 1.0f) + 1.0f;
    if (writeBack != nullptr) {
        relaxedStore(writeBack->attackShapeFix, fixA);
        relaxedStore(writeBack->releaseShapeFix, fixR);
    }
    const float aj = std::min(1.0f, 0.1f * std::sqrt(ta));
    const float ai = std::min(1.0f, 0.1f * std::sqrt(tr));
    // aj fades the shape out for short times: at ta = 25 it is 0.5, so the shape counts half and
    // the neutral value 1 the other half. At ta = 0 the shape is 2.5 whatever the setting.
    float sa = 2.5f * (s.attackShape * fixA * aj + 1.0f - aj);
    // A release shape below its range (a negative one turned the release
    // round: the gain fell toward silence) is held at its lowest.
    float sr = 2.5f * (std::max(0.25f, s.releaseShape) * fixR * ai + 1.0f - ai);
    float theta = std::max(0.1f, b.threshold / std::max(0.01f, b.drive * driveScaleOf(s))) * thresholdScale;
    if (b.mode == 1) theta *= 1.3f;
    threshold = theta;

    attackOilEffect = s.attackOilTemperatureEffect;
    releaseOilEffect = s.releaseOilTemperatureEffect;
    attackOilRise = s.attackOilTemperatureRiseSpeed;
    releaseOilRise = s.releaseOilTemperatureRiseSpeed;
    // A limit below 0 dB per step would turn the bound's sign (the gain
    // forced down every sample): held at 0.
    attackSpeedLimit = std::max(0.0f, std::pow(10.0f, 0.05f * s.maxAttackSpeed) - 1.0f);
    releaseSpeedLimit = std::max(0.0f, std::pow(10.0f, 0.05f * s.maxReleaseSpeed) - 1.0f);
    const float rateFloor = std::max(1.0f, rate);
    // A time of 0 makes the exponent infinite, and the limit of 0.999 then applies. It also keeps
    // 1 - coefficient above 0 for the powers taken from it below.
    attackCoef = std::min(0.999f, std::pow(10.0f, 300.0f / (ta * rateFloor)) - 1.0f);
    releaseCoef = std::min(0.999f, std::pow(10.0f, 300.0f / (tr * rateFloor)) - 1.0f);
    levelFloor = theta / K;
    gateSmoothing = std::pow(1.0f - releaseCoef, s.releaseGateSpeed);
    gateStop = s.releaseGateStop;
    gateSlope = 1.0f / std::max(1.0f, b.gateHigh - s.releaseGateStop);

    // Keep attack and release speeds within 2000 : 1 and 1 : 25.
    const float ka = sa * attackCoef * attackCoef;
    const float kr = sr * releaseCoef * releaseCoef;
    if (kr != 0.0f && ka / kr > 2000.0f) {
        // Dividing one shape and multiplying the other by u changes their ratio by u squared. A
        // ratio of 8000 gives u = 2 and lands on 2000. The second test does the same the other
        // way: 100 gives u = 2 and lands on 25.
        const float u = std::sqrt(0.0005f * ka / kr);
        sa /= u;
        sr *= u;
    }
    if (ka != 0.0f && kr / ka > 25.0f) {
        const float u = std::sqrt(0.04f * kr / ka);
        sa *= u;
        sr /= u;
    }
    // Steps and decays are taken from the shapes after both corrections; computed earlier, they
    // would not match the balanced speeds.
    attackStep = sa * attackCoef;
    attackStepInverse = 1.0f / attackStep;
    attackDecay = s.attackDecayOn ? std::pow(1.0f - attackCoef, sa) : 0.0f;
    releaseStep = sr * releaseCoef;
    releaseDecay = std::pow(1.0f - releaseCoef, sr);
    // A negative exponential release is off.
    const float exponential = s.exponentialRelease > 0.0f ? s.exponentialRelease : 0.0f;
    exponentialReleaseOffset = exponential * theta;
    exponentialReleaseSlope = 1.0f - exponential;
    fallAsymmetry = 1.0f - 1.0f / std::max(0.1f, s.peakMode);
    velocityAsymmetry = 1.0f - s.peakMode;
    tableScale = 64.0f * theta;
    detectorCeiling = std::max(kLowestCeiling, b.peakCeiling) * ceilingScale;
    // Filled only when the exponential release is on, because no other path reads it. The base is
    // remembered so that an unchanged decay skips 258 powers per block.
    if (exponential > 0.0f && releaseDecay != decayPowerBase) {
        decayPowerBase = releaseDecay;
        for (int i = 0; i < kTableSize; ++i)
            decayPower[i] = static_cast<float>(std::pow(static_cast<double>(releaseDecay), i));
    }
    makeupGain_.store(driveScaleOf(s) * b.drive * b.outputTrim * makeupInverse, std::memory_order_relaxed);
    return true;
}

// Can be called again or after a failed claim: null pointers are skipped, and both are cleared
// after release.
void Compressor2::releaseBuffers() {
    if (pool != nullptr) {
        if (inputBuffer != nullptr) release_ss(pool, inputBuffer);
        if (levelBuffer != nullptr) release_ss(pool, levelBuffer);
    }
    inputBuffer = nullptr;
    levelBuffer = nullptr;
}

void Compressor2::process(const StageContext* transformSet, const BlockDesc& desc, float* block,
                          int channelCount, bool& orderFlag) {
    if (block == nullptr || !prepareBlock(transformSet, desc)) return;
    const int count = std::clamp(channelCount, 1, slots_);
    // Every pass flips the direction, so the slots are walked forwards and backwards in turn. A
    // block makes three passes, which leaves the flag inverted and starts the next block from the
    // other end.
    const auto forSlots = [&](auto&& f) {
        if (!orderFlag) {
            for (int c = 0; c < count; ++c) f(c);
        } else {
            for (int c = count - 1; c >= 0; --c) f(c);
        }
        orderFlag = !orderFlag;
    };
    forSlots([&](int c) { prepareLevels(block, levelBuffer, c); });
    // Runs over the full block, including the overlap part, so the later steps can look ahead past
    // the commit index.
    compute_gain_slots(levelBuffer, count, nullptr, 0, blockLength, 1.0f);
    forSlots([&](int c) {
        // Gains past the block's frames (a block shorter than N) hold its last.
        float* raw = rawGains + static_cast<size_t>(kArea) * c;
        std::fill(raw + blockLength, raw + length, raw[blockLength - 1]);
        post_block(c);
    });
    // Needs the final gains of all slots, so it sits between two complete passes instead of inside
    // one.
    linkGains(finalGains, count);
    forSlots([&](int c) { applyGains(block, c, count == 1); });
    releaseBuffers();
}

}  // namespace brevant
