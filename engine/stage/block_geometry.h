// Block geometry and its window tables.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/stage/aligned.h"
#include "engine/stage/fresh_pages.h"

namespace brevant {

struct SampleSetPool;
struct BlockDesc;

// The 22 window tables of one block geometry, one value per block position
// (the three stereo tables hold each value twice, left then right).
//
// Table numbers: the framework counts all 22 (record index below); the stages
// of the signal path and the clipper count only the 19 plain tables, so
// their table k is record table k + 3 (`plain(k)`).
//
//   record plain  role                    value at position x (R = ramp)
//    0      -     inverseRampStereo       S = 1 / (M + (1 - M) R), twice
//    1      -     flooredRampStereo       1 / S, twice
//    2      -     rampStereo              R, twice
//    3      0     ramp                    R: block window W (framework analysis window)
//    4      1     analysisOverRamp        s / R * g: crossfade C (framework synthesis window)
//    5      2     inverseRamp             S
//    6      3     inverseSoftRamp         1 / (v + (1 - v) R), the partial inverse
//    7      4     inverseSharpRamp        S in the first half, 1 / (a + (1 - a) R) in the second
//    8      5     rampOverLifted          R / Q
//    9      6     liftedOverRamp          Q / R
//   10      7     flooredRamp             1 / S
//   11      8     exactInverseRamp        1 / max(1e-10, R)
//   12      9     edgeRamp                R, first and last values drawn to the middle
//   13     10     edgeInverseRamp         1 / max(1e-10, R), likewise
//   14     11     liftedRamp              Q = 0.96 R' + 0.04 (R' the flat-top window)
//   15     12     clampedRamp             max(1e-10, R)
//   16     13     inverseLiftedRamp       1 / (M + (1 - M) Q)
//   17     14     exactInverseLifted      1 / max(1e-10, Q)
//   18     15     innerInverseRamp        S with the first and last 32 values 0
//   19     16     tailNorm                1 / (sum of the analysis x synthesis products)
//   20     17     tailNormSoft            (1 + e) / (Z + e)
//   21     18     tailNormFloored         (1 + M) / (Z + M)
class BlockWindows {
public:
    static constexpr int kTables = 22;
    static constexpr int kStereoTables = 3;
    static constexpr int kCrossfadeCapacity = 24576;
    static constexpr int kEdgeFadeCapacity = 1024;

    // Base length n: factor x 256 when `small`, else factor x 4,096 when
    // `first`, else factor x 6,144.  The tables' memory is reserved for n
    // values and made resident for n / factor (every geometry of factor 1);
    // the rest only as a commit or a rebuild reaches it.  `resident` false:
    // nothing resident until the first commit.
    BlockWindows(bool first, int factor, bool small, bool resident = true);
    ~BlockWindows() = default;
    BlockWindows(const BlockWindows&) = delete;
    BlockWindows& operator=(const BlockWindows&) = delete;

    // Control thread, before blocks of that length run (also while a block
    // reads the tables: the values stay): makes the pages of every table's
    // first `length` values resident.
    void commit(int length);
    int committedLength() const { return committed_.load(std::memory_order_relaxed); }
    // The reserved memory, for residency checks.
    const void* memory() const { return memory_.data(); }
    size_t memoryBytes() const { return memory_.bytes(); }

    // Rebuilds every table for the descriptor's geometry; nothing is done
    // when length, overlaps, exponent and flag are those of the last rebuild.
    // Scratch comes from big buffers 0, 6 and 12 of the descriptor's pool.
    void rebuild(const BlockDesc& desc, bool longEdgeFade);

    float* table(int recordIndex) { return tables_[recordIndex]; }
    const float* table(int recordIndex) const { return tables_[recordIndex]; }
    const float* plain(int k) const { return tables_[k + kStereoTables]; }

    const float* inverseRampStereo() const { return tables_[0]; }
    const float* flooredRampStereo() const { return tables_[1]; }
    const float* rampStereo() const { return tables_[2]; }
    const float* ramp() const { return tables_[3]; }
    const float* analysisOverRamp() const { return tables_[4]; }
    const float* inverseRamp() const { return tables_[5]; }
    const float* inverseSoftRamp() const { return tables_[6]; }
    const float* inverseSharpRamp() const { return tables_[7]; }
    const float* rampOverLifted() const { return tables_[8]; }
    const float* liftedOverRamp() const { return tables_[9]; }
    const float* flooredRamp() const { return tables_[10]; }
    const float* exactInverseRamp() const { return tables_[11]; }
    const float* edgeRamp() const { return tables_[12]; }
    const float* edgeInverseRamp() const { return tables_[13]; }
    const float* liftedRamp() const { return tables_[14]; }
    const float* clampedRamp() const { return tables_[15]; }
    const float* inverseLiftedRamp() const { return tables_[16]; }
    const float* exactInverseLifted() const { return tables_[17]; }
    const float* innerInverseRamp() const { return tables_[18]; }
    const float* tailNorm() const { return tables_[19]; }
    const float* tailNormSoft() const { return tables_[20]; }
    const float* tailNormFloored() const { return tables_[21]; }
    // Role names used by the framework.
    const float* analysisWindow() const { return ramp(); }
    const float* synthesisWindow() const { return analysisOverRamp(); }

    float floorWeight() const { return floorWeight_; }
    float rampSum() const { return rampSum_; }
    int baseLength() const { return baseLength_; }
    int fadeLength() const { return fadeLength_; }
    int fadeHold() const { return fadeHold_; }
    const float* crossfadeWindow() const { return crossfadeWindow_; }
    const float* edgeFade() const { return edgeFade_; }
    int rebuildCount() const { return rebuildCount_; }  // tables recomputed so far

private:
    FreshArray<float> memory_;
    std::atomic<int> committed_{0};
    float* tables_[kTables] = {};
    float floorWeight_ = 0.0f;
    float rampSum_ = 0.0f;
    int baseLength_ = 0;
    // geometry of the last rebuild
    int cachedLength_ = -1, cachedOverlap_ = -1, cachedOverlap2_ = -1, cachedExponent_ = -1;
    float cachedStep_ = 1.0f;
    uint8_t cachedFlag_ = 0;
    int fadeLength_ = -1, fadeHold_ = -1;
    int rebuildCount_ = 0;
    float edgeFade_[kEdgeFadeCapacity] = {};
    float* crossfadeWindow_ = nullptr;  // kCrossfadeCapacity values after the tables
};

// One block's geometry at one rate, with its window tables and the worker's pool.
struct BlockDesc {
    int length = -1;
    int overlap = -1;
    int overlap2 = -1;
    float ratio = 0.0f;
    int exponent = -1;
    float rate = -1.0f;
    // Host frames per frame of this block when the rate conversion made it
    // (1: the block holds the host's own samples).  Its window is the host
    // window read at that step, with the conversion's rounding near the ends.
    float step = 1.0f;
    uint8_t overlapAboveHalf = 0;
    BlockWindows* windows = nullptr;
    SampleSetPool* pool = nullptr;
    int hop = 0;

    BlockDesc(BlockWindows* w = nullptr, SampleSetPool* p = nullptr) : windows(w), pool(p) {}

    void set(int exp, int len, int ovl, float rat, float sampleRate, bool longEdgeFade);
    // hop, overlap flag and (when the geometry changed) the window tables.
    void update(bool longEdgeFade);
};

}  // namespace brevant
