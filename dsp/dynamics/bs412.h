// Multiplex power limiter: keeps the power of the FM multiplex, integrated
// over any 60 seconds, under a reference level.
//
// The collect thread measures the multiplex (accumulateMpx or
// accumulateMpxStereo); a chain worker turns the measurement into gains
// (limitMpxPower).  Only the collect thread writes the measurement; the
// worker asks it to restart by a request counter, and reads the 60-second
// energy as 0 until the collect thread has done the restart.  Every buffer
// is sized for the largest geometry at construction; the measurement's rings
// lie on fresh pages, written only while a multiplex rate is set, and are
// made resident by makeRings before the first record that can set one.
//
// Glossary:
//   energy60        sum of clamped squared multiplex samples of the last 60 s
//   chunk ring      64-bit energies of 256-sample chunks of the last 60 s
//   hopEnergy       squared multiplex samples since the last limitMpxPower
//   hop ring        hop energies of the last 60 s, newest at hopIndex
//   slowGain        long-term gain (also longTermGain), rises 2 % a hop at most
//   predictionGain  smallest gain the prediction passes allowed
//   gainMemory      level the block gain recovers from
//   releaseState    0 .. 1, slows the recovery after rises of gainMemory
//   reference       RMS level of the allowed multiplex power
//
// Before the clipper (process) the stage raises the audio by its input
// amplification, turns down bass (de-basser) and highs (de-esser) where they
// would drive the multiplex power up, and runs the main compressor, whose
// target follows the long-term gain.  The history keeps four slots a second
// for a day: arrays 0-8 are the worker's, array 9 (multiplex peaks) the
// collect thread's.  An owner whose limiter may never run makes the history
// when it is first needed (makeHistory, off the audio threads).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/dynamics/agc.h"
#include "dsp/path/emphasis.h"
#include "dsp/path/output_filter.h"
#include "engine/settings/clip_settings.h"
#include "engine/settings/curve_table.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"
#include "engine/stage/bounded_int.h"
#include "engine/stage/fresh_pages.h"

namespace brevant {

class BS412 : public Audio {
public:
    static constexpr int kChunk = 256;
    static constexpr int kMaxChunks = 45000;  // 60 s at 192 kHz
    static constexpr int kMaxHops = 45000;    // 60 s of 256-frame hops at 192 kHz
    static constexpr int kHistoryArrays = 10;
    static constexpr int kHistorySlots = 345600;  // 4 a second for 24 hours

    // Without `history` the history is made by makeHistory (24 hours of
    // slots, 14 MB), until then without data, and the rings by makeRings.
    explicit BS412(const BS412Settings* settings, bool history = true);
    ~BS412() override;
    BS412(const BS412&) = delete;
    BS412& operator=(const BS412&) = delete;

    void reset() override;
    // The input amplification as the chain applies it: its size held to 2,
    // its range's top; far past it the samples left the float range the
    // chain keeps (1e20 gave silence).
    static float amplificationOf(const BS412Settings& s) {
        return std::clamp(s.inputAmplification, -2.0f, 2.0f);
    }
    // Values the limiter and its meter read held to their ranges (a NaN as
    // the default): far past them the targets fell to nothing or the gains
    // left the float range, and the output went silent.
    static float heldTo(float v, float lo, float hi, float nan) { return bounded_float(v, lo, hi, nan); }
    static float headroomOf(float v) { return heldTo(v, 0.0f, 0.5f, 0.15f); }
    static float maxDeviationOf(const BS412Settings& s) {
        return heldTo(s.maxDeviationKhz, 37.5f, 75.0f, 75.0f);
    }
    // The target maximum level's bottom (its top is held at 120 dB where
    // the targets are derived).
    static float targetLevelOf(float db) { return heldTo(db, -3.0f, 120.0f, 0.0f); }
    static float dynamicsOf(float db) { return heldTo(db, -5.0f, 5.0f, 2.75f); }
    static float dropShapeOf(const BS412Settings& s) { return heldTo(s.dropShape, 1.0f, 5.0f, 3.0f); }
    static float pumpingOf(const BS412Settings& s) { return heldTo(s.deBasserPumping, 0.0f, 1.0f, 0.0f); }
    // Restarts the measurement and the long-term gains; the history stays.
    void clearState();

    // --- collect thread -------------------------------------------------
    void accumulateMpx(float x);
    // The stereo audio's multiplex power: mid plus the difference at the
    // power it has on the subcarrier.
    void accumulateMpxStereo(float l, float r);
    // After each collected block, measured or not: marks what the
    // measurement held at the block's end for the worker of a later block.
    void blockMeasured(int64_t number);

    // --- worker ---------------------------------------------------------
    // Sets the block geometry of the stage and of its own filters.
    void setFftOrder(int exponent);
    // Step before the clipper, in place on the block's interleaved frames.
    // `scratch` and `spectrum` are the caller's work buffers of the filters;
    // `pre` and `de` the chain's emphasis pair of this stage.
    void process(const StageContext& context, float* scratch, const BlockDesc& desc, float* spectrum,
                 float* samples, Emphasis& pre, Emphasis& de);
    // Step after the final clipper, in place on `frames` interleaved frames.
    void limitMpxPower(const BlockDesc& desc, float* samples);
    // The same on two channel planes (one plane, mono: right == left).
    void limitMpxPowerPlanar(const BlockDesc& desc, float* left, float* right);

    // The 60-second energy as the worker sees it (0 while a restart is pending).
    int64_t energy60() const;
    // Chunk ring entries of the current measurement (collect thread's view).
    int32_t chunkRingLength() const { return chunkLength_.load(std::memory_order_relaxed); }
    int32_t hopRingLength() const { return hopRingLength_; }

    float history(int array, int slot) const {
        const std::atomic<float>* h = history_.load(std::memory_order_acquire);
        if (h == nullptr) return -1.0f;
        return h[static_cast<size_t>(array) * kHistorySlots + static_cast<size_t>(slot)].load(
            std::memory_order_relaxed);
    }
    // Makes the history (every slot without data) unless it exists: never
    // on an audio thread.  False when there is no memory for it.
    bool makeHistory();
    bool hasHistory() const { return history_.load(std::memory_order_acquire) != nullptr; }
    // Makes the measurement's rings (0.9 MB) resident unless they are: never
    // on an audio thread, and before a multiplex rate reaches the limiter
    // (while none is set, neither thread writes them).
    void makeRings();
    bool ringsResident() const { return ringsResident_; }
    int32_t historyIndex() const { return historyIndex_.load(std::memory_order_relaxed); }
    // Lets the collect thread write the peak track (set at the first step
    // before the clipper, or by an owner that shows the history).
    void enableHistory();

    // One byte per display reader, set at every step before the clipper.
    bool takeHistoryChanged(int reader) {
        return historyChanged_[reader & 1].exchange(0, std::memory_order_relaxed) != 0;
    }

    const BS412Settings* settings;
    uint8_t deEsserOn = 0;  // written by the chain before each step
    // Written by the chain before the step after the clipper: the block's
    // number.  The block reads the measurement as it stood after block
    // number - kBlocksBehind, which has finished at every worker count, so a
    // run's gains depend neither on the collect thread's timing nor on the
    // worker count.  A negative number reads the measurement as it stands.
    static constexpr int kBlocksBehind = 7;  // the most workers
    int64_t blockNumber = -1;
    std::unique_ptr<Agc> mainAgc;
    std::unique_ptr<Agc> deEsserMeasureAgc;
    std::unique_ptr<Agc> deEsserNormalAgc;
    std::unique_ptr<Agc> deEsserPreemphAgc;
    std::unique_ptr<Agc> deBasserNormalAgc;
    std::unique_ptr<Agc> deBasserWeightedAgc;
    std::unique_ptr<OutputFilter> complementFilter;  // compatibility mode of the de-basser
    CurveSettings weightingSettings;                 // no standard, no curve
    std::unique_ptr<Emphasis> weighting;             // the loudness weighting's bass correction
    float longTermGain = 1.0f;
    float powerRatio = 0.0f;
    float blockGain = 1.0f;
    float reference = 32768.0f;
    float slowGain = 1.0f;
    float predictionGain = 1.0f;
    float gainMemory = 1.0f;
    float releaseState = 0.0f;

private:
    float blockPower(const BlockDesc& desc, const float* left, const float* right, int stride) const;
    // The block gain from the block power T; 1 while the rates are unset.
    float updateGain(const BlockDesc& desc, double power);
    void feed(float power, float peak);
    void restartMeasurement(uint32_t request);
    void setUpStages();
    void setHistoryMax(int array, float v);
    void setHistoryMin(int array, float v);
    void updateHistory(float gainTarget, float meterValue, int hop);
    // De-basser and de-esser, in place; return the last ratios.
    float deBass(const StageContext& context, float* scratch, const BlockDesc& desc, float* spectrum,
                 float* samples, int n);
    void deEss(const StageContext& context, float* scratch, const BlockDesc& desc, float* spectrum,
               float* samples, int n, Emphasis& pre);

    // Worker's side.
    float cachedMpxRate_ = -2.0f;
    float cachedRate_ = -2.0f;
    uint32_t resetRequested_ = 0;
    FreshArray<float> hopRing_;
    FreshArray<float> walkPrefix_;
    FreshArray<float> walkWeight_;
    int32_t hopRingLength_ = -1;
    int32_t hopIndex_ = 0;

    // The measurement at a block's end (`number` written last).
    struct Mark {
        std::atomic<int64_t> number{-1};
        std::atomic<int64_t> energy{0};
        std::atomic<float> hop{0.0f};  // flushed hop energy of the block
        std::atomic<uint32_t> request{0};
    };
    static constexpr int kMarks = 32;
    static constexpr int kMarksRead = 16;  // the most marks one block reads
    // The 60-second energy and the hop energy since the last read, as the
    // measurement stood after block `through`.
    void readMarks(int64_t through, double& energy, float& hop);
    int64_t marksRead_ = -1;  // the newest block whose hop energy was taken
    bool marksLagging_ = false;

    // Handed between the threads.
    Mark marks_[kMarks];
    std::atomic<int64_t> lastMarked_{-1};
    std::atomic<uint32_t> resetRequest_{0};
    std::atomic<uint32_t> resetDone_{0};
    std::atomic<float> measureRate_{-1.0f};
    std::atomic<int64_t> energy60_{0};
    std::atomic<float> hopEnergy_{0.0f};
    std::atomic<int32_t> chunkLength_{0};
    std::atomic<int32_t> historyIndex_{0};
    std::atomic<bool> historyValid_{false};

    // Collect thread's side.
    uint32_t resetSeen_ = 0;
    FreshArray<int64_t> chunkRing_;
    int32_t chunkIndex_ = 0;
    int64_t energyTotal_ = 0;
    float chunkEnergy_ = 0.0f;
    float hopPending_ = 0.0f;
    float blockHop_ = 0.0f;  // flushed since the last mark
    uint32_t chunkCount_ = 0;

    // Written once by makeHistory; the writers skip their stores while null.
    std::unique_ptr<std::atomic<float>[]> historyOwner_;
    bool ringsResident_ = false;  // makeRings's
    std::atomic<std::atomic<float>*> history_{nullptr};
    float historyTime_ = 0.0f;  // frames counted toward the next slot
    std::atomic<uint8_t> historyChanged_[2] = {0, 0};
};

}  // namespace brevant
