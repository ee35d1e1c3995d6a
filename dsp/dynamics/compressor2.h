// Compressor2: a look-ahead band compressor with a table-driven gain curve.
// A level state with velocity follows the detector; attack and release speed
// limits give way under sustained pressure ("oil temperatures"); a gated
// level can stop the release; the table gain is held within a window,
// smoothed, limited by the gain a little later, linked between the channel
// slots and applied with make-up gain and an output peak limiter.
//
// One object compresses up to eight channel slots of one signal (as many as
// it is made for: the gain areas are sized by them).  The chain
// steps call process(); a multiband owner calls the building blocks in its
// own order.  Everything is sized for blocks of up to 4096 samples at
// construction; nothing is allocated while processing.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "engine/settings/band_settings.h"
#include "engine/settings/curve_table.h"
#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"
#include "engine/stage/sample_pool.h"
#include "engine/stage/stage_context.h"

namespace brevant {

// The density drive; one at or below 0 (out of range, from a file) is none:
// the threshold floored it while the make-up took it as it stood.  One above
// 10, the range's top, acts as 10: the threshold floors it too, and the
// make-up took the band past the float range the chain keeps.
inline float driveScaleOf(const Compressor2BandSettings& s) {
    return s.driveScale > 0.0f ? std::min(s.driveScale, 10.0f) : 1.0f;
}

// The option tests of the gain computer, taken once per call.
struct Compressor2Options {
    bool exponential = false;   // exponential release
    bool attackLimit = false;   // attack speed limit and attack oil temperature
    bool releaseLimit = false;  // release speed limit and release oil temperature
    int feedback = 0;           // 0 none, 1 mixed, 2 full
    bool velocityReset = false;
    bool peak = false;
    bool gate = false;
    bool cap = false;  // detector cap

    // Index 0 .. 383 of the specialised loop, outermost test first.
    int index() const {
        int i = exponential ? 1 : 0;
        i = i * 2 + (attackLimit ? 1 : 0);
        i = i * 2 + (releaseLimit ? 1 : 0);
        i = i * 3 + feedback;
        i = i * 2 + (velocityReset ? 1 : 0);
        i = i * 2 + (peak ? 1 : 0);
        i = i * 2 + (gate ? 1 : 0);
        return i * 2 + (cap ? 1 : 0);
    }
    static Compressor2Options fromIndex(int i);
};

// The seven values of the gain computer's state of one slot.
//   level D: smoothed detector level, at least levelFloor after each sample
//   velocity v: rate of change of the level
//   releaseOil B, attackOil A: memories of speed cut off by the speed limits
//   gateLevel w: smoothed detector input of the release gate
//   curveGain g: gain read from the gain table at the last sample
//   heldGain C: the gain held within the window
struct Compressor2State {
    float level, velocity, releaseOil, attackOil, gateLevel, curveGain, heldGain;
};

class Compressor2 : public Audio {
public:
    static constexpr int kSlots = 8;
    static constexpr int kArea = kPlaneStride;  // floats per slot area
    static constexpr int kMaxOrder = 12;
    static constexpr int kBins = 2336;  // bins 0 .. N/2 for N up to 4096
    static constexpr int kTableSize = 258;
    static constexpr int kHistogramBins = 128;
    static constexpr int kMaxRamp = 1920;
    static constexpr int kRampSize = kMaxRamp + 4096 + 32 + 8;
    static constexpr int kLoops = 384;
    static constexpr float kLimiterOff = 2000000.0f;
    // The lowest "Limit level": below it (a negative one turns the
    // limiter's gain negative and huge) the limit is held there.
    static constexpr float kLowestCeiling = 0.1f;
    // Highest level a block starts from when the detector hears no fed-back
    // gain and lifts nothing (times the detector's own gain; with feedback
    // the unfed share of it or the fed-back level of that signal, and 64 x
    // the threshold at least).
    static constexpr float kLevelCeiling = 2097152.0f;

    // `settings` is read by every block; an owner may point it at another
    // copy of the record between blocks.
    // `slots`: the channel slots the owner's blocks can hold (1 .. kSlots).
    explicit Compressor2(const Compressor2BandSettings* settings, int slots = kSlots);
    int slots() const { return slots_; }
    void reset() override;

    // --- the chain step's entry -------------------------------------------
    // `transformSet`: eight contexts whose FFT work buffers serve the slots
    // (may be null: the object's attached context serves them all).  The
    // block passes unchanged when the geometry does not fit or the pool has
    // no buffers.
    void process(const StageContext* transformSet, const BlockDesc& desc, float* block, int channelCount,
                 bool& orderFlag);

    // --- building blocks ----------------------------------------------------
    // Geometry, coefficients and tables; claims "normalized_" and "input_".
    // False (nothing claimed) when the block cannot be processed.
    bool prepareBlock(const StageContext* transformSet, const BlockDesc& desc);
    void buildWeighting(const CurveTable& curve);
    void prepareLevels(float* block, float* levels, int slot);
    void compute_gain_block(const float* levels, int channel, const float* modulation, int start, int end,
                            float scale);
    // The same values through the single loop with the tests inside.
    void compute_gain_block_generic(const float* levels, int channel, const float* modulation, int start,
                                    int end, float scale);
    // With the given options instead of the settings' (tests and benchmarks).
    void compute_gain_block_with(const Compressor2Options& options, bool specialised, const float* levels,
                                 int channel, const float* modulation, int start, int end, float scale);
    // compute_gain_block of `count` band compressors on one channel, each on
    // its own levelBuffer with its own scale: the same values.  Up to
    // kTogether with the same options and commit index run up to eight at a time.
    static constexpr int kTogether = 9;
    // Set: the eight-lane paths are off, the gain computers run five to
    // eight as two vectors of four, the smoothings four at a time (tests).
    static inline std::atomic<uint8_t> wideLanesOff{0};
    static void compute_gain_blocks(Compressor2* const* comps, int count, int channel,
                                    const float* modulation, int start, int end, const float* scales);
    // compute_gain_block of slots 0 .. count - 1 with one scale: the same
    // values, the slots side by side.
    void compute_gain_slots(const float* levels, int count, const float* modulation, int start, int end,
                            float scale);
    Compressor2Options options() const;
    void post_block(int slot);
    // post_block of `count` band compressors, two smoothings side by side.
    static void post_blocks(Compressor2* const* comps, int count, int slot);
    void linkGains(float* gains, int count);
    void applyGains(float* block, int slot, bool single);
    void releaseBuffers();
    void clearHistory();

    // --- readers of the block statistics (another thread) ------------------
    float minGainOf(int slot) const { return minGain[slot].load(std::memory_order_relaxed); }
    float minTotalGainOf(int slot) const { return minTotalGain[slot].load(std::memory_order_relaxed); }
    // 1 - the smallest activity since the last call, which sets it back to 1.
    float takeActivity(int slot) {
        return 1.0f - minActivity[slot].exchange(1.0f, std::memory_order_relaxed);
    }
    // Median gain of the slot's histogram, derived on every ninth call.
    float medianGain(int slot);
    uint64_t histogramCount(int slot, int bin) const {
        return histogram[slot][bin].load(std::memory_order_relaxed);
    }
    uint64_t blockCount(int slot) const { return blockCounter[slot].load(std::memory_order_relaxed); }
    // Make-up factor of the last prepared block (driveScale x drive x trim /
    // the static curve's loss); readable while a block runs.
    float makeupGain() const { return makeupGain_.load(std::memory_order_relaxed); }
    // The same factor from a band's settings alone, as the block prepared
    // with them has it.
    static float makeupFor(const Compressor2BandSettings& s);
    // 1 / the static curve's loss at the band's drive.
    static float makeupInverseFor(const Compressor2BandSettings& s);

    // --- owner's values -------------------------------------------------
    const Compressor2BandSettings* settings;
    // Where the shape fixes go back (the engine's own record); null: nowhere.
    Compressor2BandSettings* writeBack = nullptr;
    float thresholdScale = 1.0f;  // times the threshold
    float ceilingScale = 1.0f;    // times the detector and output ceilings

    // --- coefficients of the block (prepareBlock) -------------------------
    int commitIndex = 0;
    float attackOilEffect = 0, releaseOilEffect = 0, attackOilRise = 0, releaseOilRise = 0;
    float feedbackMix = 0;
    float attackSpeedLimit = 0, releaseSpeedLimit = 0;
    float attackCoef = 0, releaseCoef = 0;
    float levelFloor = 0;
    float gateSmoothing = 0, gateStop = 0, gateSlope = 0;
    float attackStep = 0, attackStepInverse = 0, attackDecay = 0;
    float exponentialReleaseOffset = 0, exponentialReleaseSlope = 1;
    float fallAsymmetry = 0, velocityAsymmetry = 0;
    float tableScale = 0;
    float releaseStep = 0, releaseDecay = 0;
    float detectorCeiling = 0;
    float windowRange = 1, windowRangeInverse = 1;
    float makeupInverse = 1.0f;
    float threshold = 0;   // θ, the effective threshold
    float kneeFactor = 1;  // K

    // --- block geometry ---------------------------------------------------
    const float* keptWindows[3] = {};  // tables 0, 7 and 16, kept for owners
    const float* fadeWindow = nullptr;
    const float* bodyWindow = nullptr;
    const float* peakWindow = nullptr;
    int blockLength = 0;
    int overlap = 0;
    uint8_t overlapAboveHalf = 0;
    SampleSetPool* pool = nullptr;

    // --- per-slot state ---------------------------------------------------
    Compressor2State committed[kSlots];
    Compressor2State lookahead[kSlots];
    float activity[kSlots];  // gate factor x modulation at the commit index
    std::atomic<float> minGain[kSlots];
    std::atomic<float> minTotalGain[kSlots];
    std::atomic<float> minActivity[kSlots];

    // --- buffers ----------------------------------------------------------
    float* inputBuffer = nullptr;  // "input_", for a multiband owner's band signals
    float* levelBuffer = nullptr;  // "normalized_": detector levels, then the limiter's gain
    uint8_t useLinked[kSlots] = {};
    // slots() areas of kArea floats each.
    float* rawGains = nullptr;
    float* finalGains = nullptr;
    float* linkedGains = nullptr;
    float* crossfadeHistory = nullptr;
    // kArea values of 1, the modulation of a call without one (one table
    // for every object, read only).
    static const float* ones();

    // Detector weighting and its cache.
    uint8_t weightHead = 0, weightBass = 0, weightPeq = 0;
    int32_t weightCounter = -1;
    float weightRate = -1.0f;
    int weightLength = -1;
    alignas(64) float curveDb[kBins];
    alignas(64) float weighting[kBins];
    float weightingPeak = 1.0f;  // the largest of weighting[]

    // Gain table over q = 64 θ / level and what it was built from.
    float gainTable[kTableSize];
    float gainTableKnee = -1, gainTableRatio = -1, gainTableHighRatio = -1;
    // releaseDecay^i and the decay it was built for.
    float decayPower[kTableSize];
    float decayPowerBase = -1;
    // Linear rise over rampLength samples, then 1.
    float ramp[kRampSize];
    int rampLength = -1;

    // Statistics.
    std::atomic<uint64_t> histogram[kSlots][kHistogramBins];
    std::atomic<uint64_t> blockCounter[kSlots];
    std::atomic<int> statisticsCalls[kSlots];
    std::atomic<float> lastMedian[kSlots];
    uint32_t noiseSeed = 0;

private:
    int slots_ = kSlots;
    AlignedArray<float> gainAreas_;  // the four per-slot areas above, one after the other

    void buildGainTable(float K, float P, float highRatio);
    void smooth(const float* raw, float* out, int radius) const;
    int smoothingRadius() const;
    void lookAheadMinimum(float* out) const;
    CurveTable curve_;  // snapshot of the band's published curve
    std::atomic<float> makeupGain_{1.0f};
};

}  // namespace brevant
