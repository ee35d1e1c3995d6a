// One channel part of the clipper: its per-block copies of the settings, the
// frame limiter against a reference and the spectral magnitude limit shared
// by the clipping steps.  Every area is a member; the part allocates nothing.
#pragma once

#include <cstdint>

#include "engine/stage/audio.h"

namespace brevant {

class Clip1Ch : public Audio {
public:
    static constexpr int kFrame = 256;
    static constexpr int kFrameHop = 128;
    static constexpr int kRowFloats = 2080;
    static constexpr int kRows = 70;
    static constexpr int kWorkFloats = 16392;
    static constexpr int kColumnFloats = 4104;
    static constexpr int kBinFloats = 2056;

    Clip1Ch();
    void reset() override;
    // Pointers cleared, work areas zeroed, histories at -1, then reset().
    void clearState();

    // Frames of 256 at hop 128 of one channel (N = 2^order samples, 1024 to
    // 4096) held at or below the reference channel's frames.  Without
    // singlePass a full-block limit to blockFactor times the reference's
    // spectrum and a second frame pass with frameFactor follow.  `scratch` holds at least 260 floats.
    void limitToReference(float* scratch, int hop, bool singlePass, float blockFactor, float frameFactor,
                          float* target, const float* reference, bool analyse);
    // Rows of segmentCeilings256 from the reference's frames; with spread a
    // bin's limit is the largest of its own and its neighbours' magnitudes.
    void analyseReference(float* scratch, int hop, const float* reference, bool spread);
    // Every bin k = 0 .. count/2 of the count-point packed spectrum held at
    // limits (one value per float) x factor; bin 0's real value restored with
    // keepBin0.  With reference magnitudes (one per bin) the tone-protected
    // smoothing over the mid frequencies follows.
    void limitBins(float* spectrum, const float* limits, const float* reference, int count, float factor,
                   bool keepBin0);

    // --- per-block copies and options --------------------------------
    float partGain = 1.0f;
    const void* blockDesc = nullptr;
    int channel = -1;
    int strictness = 6;
    uint8_t partFlag = 0;
    float smoothMidFrequencies = 4.0f;
    uint8_t highQuality = 0;
    float report1 = 1.0f;
    float report2 = 0.0f;
    float report3 = 2.0f;
    float outputPower = 1.0f;
    float partScaleA = 1.0f;
    float partScaleB = 1.0f;
    uint8_t partLimitOn = 0;
    int partLimit = 0;
    const float* bandCurve = nullptr;
    uint8_t curveChanged = 1;
    const float* clipLevels = nullptr;
    const float* overlapWindow = nullptr;
    const float* levelWeights = nullptr;
    float* highsGapBuffer = nullptr;
    // Bin magnitudes of limitBins: the part's "tmp_" column, or its own area.
    float* tmp = nullptr;
    int smoothWidth = -1;

    alignas(64) float sqrtWindow[kFrame];
    alignas(64) float smoothWeights[132];
    // Rows of frame limits, (value, value) per bin.
    alignas(64) float segmentCeilings256[kRows * kRowFloats];
    alignas(64) float segmentCeilings1024[kRows * kRowFloats];
    alignas(64) float workBlocks[2][kWorkFloats];
    alignas(64) float workAreas[3][kWorkFloats];
    alignas(64) float columns[3][kColumnFloats];
    alignas(64) float peakMagnitudes[kBinFloats];
    alignas(64) float histories[2][kBinFloats];
    alignas(64) float cleared[kBinFloats];
    alignas(64) float ownTmp[kColumnFloats];
    uint8_t peakMap[kColumnFloats];

    // Running state of the processing steps, cleared by reset.
    int indexes[7];
    float marks[4];
    float unity[3];
    uint8_t runFlag = 1;
    alignas(64) float runArea[1025];
    alignas(64) float runAreaLong[19200];
    alignas(64) float runAreaShort[2][576];
    float runSmall[32];

private:
    void framePass(float* scratch, const float* source, float* destination, float factor);
};

}  // namespace brevant
