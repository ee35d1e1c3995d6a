// The stage tracks of the history set: one time graph per row of the table
// below, filled at every statistics tick from the chain's stages.
//
// The values cross from the workers to the host's audio thread in two
// ways: fields the stages keep as atomics are read (and reset) in place;
// plain fields of a stage are copied into StageDisplays by the worker that
// ran the stage's step, right after it, and read from there.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "core/chain/chain_object.h"
#include "core/host/block_statistics.h"
#include "platform/threads/relaxed.h"

namespace brevant {

// Where each group of stage tracks starts, in table order.
struct StageTrackLayout {
    static constexpr int kAgcValues = 0;         // 4: (v - 1, 0, -1)
    static constexpr int kAgcSections = 4;       // 3 sections x 2 detectors
    static constexpr int kCompressorB = 10;      // 2, step AG-C
    static constexpr int kCompressorB2 = 12;     // 2, step AG-C2
    static constexpr int kMultiband10 = 14;      // 10 bands x 2 channels
    static constexpr int kNoiseGate = 34;        // 7 bands x 2 channels
    static constexpr int kClipRecord = 48;       // 4: clipping gain, then the bass gains, per channel
    static constexpr int kStereoBoost = 52;      // 3
    static constexpr int kStereo = 55;           // 6
    static constexpr int kStereoDelay = 61;      // 2
    static constexpr int kDeesser = 63;          // 1
    static constexpr int kBassAgc = 64;          // 2
    static constexpr int kBassBoost = 66;        // 2
    static constexpr int kVezoRuva = 68;         // 2 paths x 2 channels
    static constexpr int kDeclipper = 72;        // 2
    static constexpr int kOutputAgc = 74;        // 2: the final AGC or Singleband
    static constexpr int kCompressorA = 76;      // 2, step SB2
    static constexpr int kCompressorA2 = 78;     // 2, step ICN2
    static constexpr int kRavodudUrudezor = 80;  // 9 bands x 4
    static constexpr int kMultiband3 = 116;      // 9 bands x 2
    static constexpr int kMultiband5 = 134;      // 9 bands x 2
    static constexpr int kHoleFillerMpeg = 152;  // 2: MPEG detection per channel
    static constexpr int kUsed = 154;            // tracks 154 .. kStageTracks - 1 stay empty
    static constexpr int kMultibandBands = 9;
    // The field of a band track of the two compressor stages that holds the
    // band's median gain (float bits; -1 while the median display is hidden).
    static constexpr int kMedianField = 0;
};
static_assert(StageTrackLayout::kUsed <= StatisticsLayout::kStageTracks);

// One stage track as the dump and the tests name it.
struct StageTrackInfo {
    char name[40] = {};
    ChainObject object = ChainObject::None;     // the stage; None: no source
    ChainObject alternate = ChainObject::None;  // the other stage a switch may pick
    uint8_t columns = 0;                        // bit c: column c is used
    uint8_t reductions = 0;                     // bit c: column c is a gain reduction (0 .. 1)
};
// The table, built once (not on the audio thread).
const std::array<StageTrackInfo, StatisticsLayout::kStageTracks>& stageTrackTable();

// A lowest gain shared between its writer (min-merged) and one reader,
// which takes it and sets it back to 1.  A reset racing with an update
// only moves one reduction to the next point.
class LowestGain {
public:
    void lower(float g) {
        if (!(g >= 0.0f)) g = 0.0f;  // NaN and negatives count as full reduction
        if (g < v_.load(std::memory_order_relaxed)) v_.store(g, std::memory_order_relaxed);
    }
    float take() { return v_.exchange(1.0f, std::memory_order_relaxed); }
    float peek() const { return v_.load(std::memory_order_relaxed); }

private:
    std::atomic<float> v_{1.0f};
};

// What the workers hand over of their stages' plain fields, written in the
// stage's own step (block order), read at the statistics tick.
struct StageDisplays {
    // Steps run per object (a stage that never ran is "off").
    std::array<std::atomic<int64_t>, kChainObjects + 1> runs{};
    // Input AGC: the three band sections' largest and slow gains per
    // channel (internal scale, 0.01 is unity), the first one's gate, and
    // the ratio and its scale switch of the block.
    Relaxed<float> sectionGain[3][2][2];
    Relaxed<float> gate{1.0f};
    Relaxed<float> ratio{1000.0f};
    Relaxed<uint8_t> ratioDb{0};
    // Bass AGC, the AGC de-esser and the final AGC: gain per channel and the
    // lowest peak gain since the last tick.
    Relaxed<float> bassGain[2];
    LowestGain bassLowest[2];
    LowestGain deesserLowest;
    Relaxed<float> finalGain[2];
    LowestGain finalLowest[2];
    // The single-band follower's gain per channel.
    Relaxed<float> singlebandGain[2];
    // The three multiband stages (ND, MB3, the second MB3): the band
    // compressors in use are the first kind, and the median display is on.
    Relaxed<uint8_t> firstKind[3];
    Relaxed<uint8_t> medianShown[3];

    StageDisplays();
    int64_t runsOf(ChainObject o) const { return runs[objectIndex(o)].load(std::memory_order_relaxed); }
};

// The state of the tick's own derived values (audio thread only).
struct StageTrackState {
    // Stereo boost: the last band-energy ratios.
    float boostRatio[2] = {1.0f, 1.0f};
    // The ten-band compressor's gain snapshots at the last tick.
    uint64_t multibandSnapshots = 0;
    // The Compressor bands' median histograms of the two compressor
    // stages, per band and detector.
    BandHistogram medians[2][StageTrackLayout::kMultibandBands][2];
};

}  // namespace brevant
