// The multiplex power limiter's step before the clipper: input
// amplification, de-basser, de-esser, main compressor and the history.
#include <algorithm>
#include <cmath>

#include "dsp/dynamics/bs412.h"
#include "engine/stage/sample_pool.h"

namespace brevant {

namespace {

// Level of a 0 dBr multiplex sine relative to the compressors' target unit.
constexpr float kTargetScale = 3.012f;

// The de-basser's and de-esser's compressors move at the main compressor's
// speed raised to the third power of its complement.
float cubedSpeed(float speed) {
    const float c = 1.0f - speed;
    // A speed of 0.1 becomes 0.271 and 0.5 becomes 0.875, the share that three successive steps at
    // the given speed would cover. 0 and 1 map to themselves, so a speed within 0 .. 1 stays
    // within it.
    return 1.0f - c * c * c;
}

// A level as the Agc's integer target: NaN is 0, a level beyond the range
// is held at its top (it became 0, and a high target silenced the output).
int32_t truncLevel(float v) {
    // The negated test also catches NaN, which compares false with everything. Levels at or below
    // -2e9 become 0 here as well.
    if (!(v > -2e9f)) return 0;
    // 2147483520 is the largest float below 2^31; casting a larger one to int32_t would be
    // undefined.
    if (v >= 2147483520.0f) return 2147483520;
    return static_cast<int32_t>(v);
}

// The ratio of two limited copies, kept where the divisor is 1 or less.
float nextRatio(float ratio, float numerator, float divisor) {
    const float d = std::fabs(divisor);
    // In near silence the quotient of two tiny values would jump about, so the previous ratio
    // carries on. A numerator of 3000 over a divisor of -4000 gives 0.75: signs play no part. A
    // NaN divisor keeps the ratio too.
    return d > 1.0f ? std::fabs(numerator) / d : ratio;
}

// Gives a set back once; a set never claimed (null) is left alone.
void releaseSet(SampleSetPool* pool, float*& set) {
    // Clearing the caller's pointer lets deEss give a set back early and still name it again in
    // its releases at the end.
    if (set != nullptr) release_ss(pool, set);
    set = nullptr;
}

}  // namespace

// Needs the six compressors and the complement filter to exist already. It creates the weighting
// stage, which setFftOrder dereferences, so it must run before the first geometry is set.
void BS412::setUpStages() {
    for (Agc* a : {mainAgc.get(), deEsserMeasureAgc.get(), deEsserNormalAgc.get(), deEsserPreemphAgc.get(),
                   deBasserNormalAgc.get(), deBasserWeightedAgc.get()}) {
        a->channelSeparation = 1.0f;
        a->gateLevel = 0.0f;
        a->softTarget = false;
        a->scale100 = true;
    }
    complementFilter->order = -1;
    weightingSettings.mode = 0;
    weightingSettings.curveOn = 0;
    weighting = std::make_unique<Emphasis>(false, &weightingSettings);
    weighting->weightingMode = 1;
    weighting->bassCorrection = 1;
    weighting->headCorrection = 0;
    weighting->customTimeConstant = 1;
    weighting->timeConstantUs = 0.0f;
}

// deBass runs both filters on the stage's own blocks, so they have to take a new exponent together
// with it. process calls this when a block's exponent differs from the current order.
void BS412::setFftOrder(int exponent) {
    Audio::setFftOrder(exponent);
    complementFilter->configure(exponent);
    weighting->setBlockBits(exponent);
}

void BS412::setHistoryMin(int array, float v) {
    std::atomic<float>* history = history_.load(std::memory_order_acquire);
    if (history == nullptr) return;
    const int32_t slot = historyIndex_.load(std::memory_order_relaxed);
    // The arrays lie one after the other: array 3, slot 10 is entry 3 * 345600 + 10 = 1036810.
    std::atomic<float>& h = history[static_cast<size_t>(array) * kHistorySlots + static_cast<size_t>(slot)];
    // A negative entry is a slot without data.
    const float old = h.load(std::memory_order_relaxed);
    if (old < 0.0f || v < old) h.store(v, std::memory_order_relaxed);
}

// The meter value goes into the running slot first, so a slot that ends with this block still
// includes it. The calls after the slot change then write to whichever slot is current, old or
// new.
void BS412::updateHistory(float gainTarget, float meterValue, int hop) {
    setHistoryMin(3, meterValue);
    setHistoryMax(4, meterValue);
    historyTime_ += static_cast<float>(std::max(0, hop));
    const float slotFrames = 0.25f * sampleRate;
    if (slotFrames > 0.0f && historyTime_ >= slotFrames) {
        // The remainder is carried over so that slots keep their average length. At 48000 Hz a
        // slot is 12000 frames: a count of 12288 opens a new slot and leaves 288.
        historyTime_ -= slotFrames;
        const int32_t slot = (historyIndex_.load(std::memory_order_relaxed) + 1) % kHistorySlots;
        // Arrays 5 and 7 collect minima and start at 100, arrays 6 and 8 collect maxima and start
        // at 0, so the first ratio that deBass or deEss reports within 0 .. 100 replaces both. A
        // slot in which neither reports keeps 100 and 0.
        const float fresh[kHistoryArrays] = {gainTarget, std::max(1e-11f, powerRatio),
                                             blockGain,  meterValue,
                                             meterValue, 100.0f,
                                             0.0f,       100.0f,
                                             0.0f,       0.0f};
        if (std::atomic<float>* history = history_.load(std::memory_order_acquire))
            for (int a = 0; a < kHistoryArrays; ++a)
                history[static_cast<size_t>(a) * kHistorySlots + static_cast<size_t>(slot)].store(
                    fresh[a], std::memory_order_relaxed);
        // The index advances even while there is no history. From here on, the values deBass and
        // deEss report later in the same block land in the new slot.
        historyIndex_.store(slot, std::memory_order_relaxed);
    }
    setHistoryMin(0, gainTarget);
    setHistoryMax(1, powerRatio);
    setHistoryMin(2, blockGain);
    setHistoryMin(3, meterValue);
    setHistoryMax(4, meterValue);
    historyChanged_[0].store(1, std::memory_order_relaxed);
    historyChanged_[1].store(1, std::memory_order_relaxed);
}

// Compresses the block twice, with the plain and with the bass-weighted signal as first input, and
// turns the samples down by the ratio of the two results. Returns the ratio from the middle of the
// block, which process uses for the main gate. If a work buffer can't be claimed, the samples pass
// unchanged and the result is 1.
float BS412::deBass(const StageContext& context, float* scratch, const BlockDesc& desc, float* spectrum,
                    float* samples, int n) {
    const BS412Settings& s = *settings;
    SampleSetPool* pool = desc.pool;
    float* limitedNormal = claim_ss_named(pool, "limited_normal 2");
    float* limited1770 = claim_ss_named(pool, "limited_1770");
    float* incoming1770 = claim_ss_named(pool, "incoming_1770");
    float e = 1.0f;
    if (limitedNormal != nullptr && limited1770 != nullptr && incoming1770 != nullptr) {
        bool weighted = true;
        if (s.deBasserCompat) {
            // The samples minus their part below 300 Hz.
            complementFilter->settings->lowpassHz = 300.0f;
            complementFilter->settings->rampStartHz = 0.0f;
            complementFilter->runFilter(context, scratch, spectrum, samples, incoming1770, nullptr, n, 0, 3,
                                        1);
        } else if (float* planes = claim_ss_named(pool, "mus_1770")) {
            // The weighting stage works on two channel planes, while the compressors and the mix
            // below use interleaved frames, hence the copy there and back.
            for (int i = 0; i < n; ++i) {
                planes[i] = samples[2 * i];
                planes[kPlaneStride + i] = samples[2 * i + 1];
            }
            bool toggle = false;
            weighting->process(context, desc, planes, planes, 2, toggle);
            for (int i = 0; i < n; ++i) {
                incoming1770[2 * i] = planes[i];
                incoming1770[2 * i + 1] = planes[kPlaneStride + i];
            }
            releaseSet(pool, planes);
        } else {
            weighted = false;
        }
        if (weighted) {
            deBasserNormalAgc->process(context, desc, samples, samples, limitedNormal, n, 0.0f, false);
            deBasserWeightedAgc->process(context, desc, incoming1770, samples, limited1770, n, 0.0f, false);
            // P = 1 turns the whole signal down (pumping), P = 0 only what
            // the weighting took out (the bass).
            const float p = pumpingOf(s);
            float r = 1.0f;
            // One ratio runs through both channels, so a value with a weighted level of 1 or less
            // takes over the ratio of the value before it. With 3000 against 6000, r = 0.5; for x
            // = 1000 and m = 400, P = 1 gives 500, P = 0 gives 400 + 600 * 0.5 = 700, and P = 0.5
            // gives 600.
            for (int k = 0; k < 2 * n; ++k) {
                r = nextRatio(r, limitedNormal[k], limited1770[k]);
                const float a = std::min(1.0f, r);
                const float x = samples[k];
                const float m = incoming1770[k];
                samples[k] = p * a * x + (1.0f - p) * (m + (x - m) * a);
                // Index n is the middle of the 2n interleaved values, so this runs once a block. r
                // is taken before the hold at 1 and can be larger.
                if (k == n) {
                    setHistoryMin(7, r);
                    setHistoryMax(8, r);
                    e = r;
                }
            }
        }
    }
    releaseSet(pool, incoming1770);
    releaseSet(pool, limited1770);
    releaseSet(pool, limitedNormal);
    return e;
}

// Leaves the samples pre-emphasised, fully or by the share d, on each path, because process runs
// the de-emphasis afterwards. A new early return has to keep to this.
void BS412::deEss(const StageContext& context, float* scratch, const BlockDesc& desc, float* spectrum,
                  float* samples, int n, Emphasis& pre) {
    const BS412Settings& s = *settings;
    SampleSetPool* pool = desc.pool;
    mainAgc->upSpeed = deEsserMeasureAgc->upSpeed = s.attackSpeed;
    mainAgc->downSpeed = deEsserMeasureAgc->downSpeed = s.decaySpeed;
    // The measuring compressor takes the main one's target and speeds, so the ratio is taken at
    // levels close to those the main compressor will work towards.
    deEsserMeasureAgc->targetLevel[0] = deEsserMeasureAgc->targetLevel[1] = mainAgc->targetLevel[0];
    float* processed = claim_ss_named(pool, "processed_temp");
    if (processed == nullptr) {
        // Without its sets the block keeps its highs: all of the
        // pre-emphasised copy, which the de-emphasis after undoes.
        pre.processInterleaved(context, desc, scratch, spectrum, samples, samples);
        return;
    }
    deEsserMeasureAgc->process(context, desc, samples, samples, processed, n, 0.0f, false);
    const int32_t target = truncLevel(static_cast<float>(mainAgc->targetLevel[0]) * 0.5f * s.deEsserFactor);
    for (Agc* a : {deEsserNormalAgc.get(), deEsserPreemphAgc.get()}) {
        a->targetLevel[0] = a->targetLevel[1] = target;
        a->upSpeed = cubedSpeed(mainAgc->upSpeed);
        a->downSpeed = cubedSpeed(mainAgc->downSpeed);
    }
    float* limitedNormal = claim_ss_named(pool, "limited_normal");
    float* limitedPreemp = claim_ss_named(pool, "limited_preemp");
    float* processedPreemp = claim_ss_named(pool, "processed_preemp_temp");
    float* incomingPreemp = nullptr;
    if (limitedNormal != nullptr && limitedPreemp != nullptr && processedPreemp != nullptr) {
        pre.processInterleaved(context, desc, scratch, spectrum, processed, processedPreemp);
        deEsserNormalAgc->process(context, desc, processed, processed, limitedNormal, n, 0.0f, false);
        deEsserPreemphAgc->process(context, desc, processedPreemp, processed, limitedPreemp, n, 0.0f, false);
        // Given back before the next claim, so that the de-esser holds at most four sets at a
        // time.
        releaseSet(pool, processedPreemp);
        incomingPreemp = claim_ss_named(pool, "incoming_preemp");
    }
    if (incomingPreemp != nullptr) {
        pre.processInterleaved(context, desc, scratch, spectrum, samples, incomingPreemp);
        // d is the share of the pre-emphasised copy; above 1 it would add highs.
        float d = 1.0f;
        // If the pre-emphasised run comes out at 3000 and the plain one at 4000, d = 0.75: a
        // sample of 100 whose pre-emphasised copy is 180 becomes 160.
        for (int k = 0; k < 2 * n; ++k) {
            d = std::clamp(nextRatio(d, limitedPreemp[k], limitedNormal[k]), 0.0f, 1.0f);
            samples[k] += (incomingPreemp[k] - samples[k]) * d;
        }
        setHistoryMin(5, d);
        setHistoryMax(6, d);
    } else {
        pre.processInterleaved(context, desc, scratch, spectrum, samples, samples);
    }
    releaseSet(pool, incomingPreemp);
    releaseSet(pool, processedPreemp);
    releaseSet(pool, limitedPreemp);
    releaseSet(pool, limitedNormal);
    releaseSet(pool, processed);
}

// The order of steps matters. The history and the targets use the gains left by the previous
// block, the main target must be set before deBass and deEss derive theirs from it, and the main
// compressor runs between pre-emphasis and de-emphasis.
void BS412::process(const StageContext& context, float* scratch, const BlockDesc& desc, float* spectrum,
                    float* samples, Emphasis& pre, Emphasis& de) {
    if (settings == nullptr || samples == nullptr || desc.pool == nullptr) return;
    const BS412Settings& s = *settings;
    sampleRate = desc.rate;
    if (desc.exponent != order) setFftOrder(desc.exponent);
    complementFilter->sampleRate = sampleRate;
    weighting->sampleRate = sampleRate;
    const int n = std::clamp(desc.length, 0, Agc::kMaxBlock);

    Agc* all[] = {mainAgc.get(),           deEsserMeasureAgc.get(), deEsserNormalAgc.get(),
                  deEsserPreemphAgc.get(), deBasserNormalAgc.get(), deBasserWeightedAgc.get()};
    for (Agc* a : all) {
        a->upSpeed = s.attackSpeed;
        a->downSpeed = s.decaySpeed;
        a->monoDetect = true;
        // Both channels everywhere: a mono input stays mono.
        a->peakCeiling[0] = a->peakCeiling[1] = s.removePeaksAbove;
    }
    enableHistory();

    const float amplification = 2.0f * amplificationOf(s);
    for (int k = 0; k < 2 * n; ++k) samples[k] *= amplification;

    // The target falls steeply with the long-term gain, and by up to 0.02 more as the power ratio
    // goes from 0.95 to 1. A gain of 0.9 with shape 3 gives 0.9^6 = 0.531; a ratio of 0.975 takes
    // off 0.01, leaving 0.521.
    const float a = std::pow(longTermGain, 2.0f * dropShapeOf(s)) -
                    0.02f * std::clamp((powerRatio - 0.95f) * 20.0f, 0.0f, 1.0f);
    const float gainTarget = std::max(1e-4f, a);
    // Full scale is 1, reached at a combined gain of 0.005: a combined gain of 0.0025 with a block
    // gain of 0.8 shows 0.4.
    const float meterValue = 200.0f * std::min(0.005f, mainAgc->combinedGain[0]) * blockGain;
    // Successive blocks share the overlap, so only the remaining frames count as new time.
    updateHistory(gainTarget, meterValue, n - desc.overlap);

    Agc& main = *mainAgc;
    main.upSpeed = s.attackSpeed;
    main.downSpeed = std::max(0.0f, s.decaySpeed);
    main.targetLevel[0] = main.targetLevel[1] = truncLevel(kTargetScale * s.mainTarget * gainTarget);
    for (Agc* b : {deBasserNormalAgc.get(), deBasserWeightedAgc.get()}) {
        b->targetLevel[0] = b->targetLevel[1] =
            truncLevel(static_cast<float>(main.targetLevel[0]) * s.deBasserFactor);
        b->upSpeed = cubedSpeed(main.upSpeed);
        b->downSpeed = cubedSpeed(main.downSpeed);
    }
    const float e = n < 1 ? 1.0f : deBass(context, scratch, desc, spectrum, samples, n);

    const bool deEsser = deEsserOn != 0;
    if (deEsser) deEss(context, scratch, desc, spectrum, samples, n, pre);

    // The gate follows the square of the de-basser's ratio, so that material it has turned down
    // does not drop below the gate: e = 0.5 leaves a quarter of the level.
    main.gateLevel = kTargetScale * e * e * s.audioTarget;
    main.riseLimitOn = s.riseLimit != 0;
    main.process(context, desc, samples, samples, samples, n, 0.0f, false);

    if (deEsser) de.processInterleaved(context, desc, scratch, spectrum, samples, samples);
}

}  // namespace brevant
