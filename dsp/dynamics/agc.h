// Agc: the automatic gain control engine of the AGC stages.  It measures a
// block's energy in sub-blocks of 256 frames, moves slow left and right
// gains toward a target RMS level frame by frame, limits short peaks with
// look-ahead and writes the input times the resulting per-sample gain.  Its
// per-frame row slots let an owner link several Agc objects (bands).
//
// Levels are linear at 16-bit full scale, samples interleaved (left, right)
// pairs, gains linear factors.  The owner writes the settings before each
// call; nothing here allocates after construction.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"

namespace brevant {

class Agc : public Audio {
public:
    static constexpr int kRows = 16;
    static constexpr int kSubBlocks = 16;
    static constexpr int kSubLength = 256;
    static constexpr int kMaxBlock = 4096;
    static constexpr int kPrevPairs = 4608;
    static constexpr int kMaxFade = 8192;
    static constexpr float kPlainMix = 0.0010015023f;  // below it: the plain kernel

    Agc();
    void reset() override;

    // detector: what is measured; input: what the gain multiplies; output
    // (may be null: gains, rows and meters only) gets the result.  All are
    // `length` interleaved pairs and may be the same buffer.
    void process(const StageContext& context, const BlockDesc& desc, const float* detector,
                 const float* input, float* output, int length, float mix, bool dbStyle);
    // The block core, with the block values already in place.
    void processBlock(const float* detector, const float* input, float* output, int length, float mix,
                      bool dbStyle);

    // Main and fast gains of both channels (internal scale).
    void setStartGain(float g);

    // The frame lengths the engine offers; any other value is taken to the
    // next of these (at least 512, above 2048 the whole block).
    static int clampFrameLength(int32_t frames);

    // ---- settings, written by the owner ------------------------------------------
    int32_t targetLevel[2];
    float upSpeed, downSpeed, windowDb;
    float peakCeiling[2];
    bool lowerBoundOn, upperBoundOn, ratioLinkOn;
    float ratioLinkAmount, ratioLinkRatio;
    float gateLevel, speedScale;
    bool jumpProtectionOn;
    float jumpThreshold, jumpSlope;
    float channelSeparation;
    bool limitCurveOn, softTarget, peakMinMode;
    float limitCurveScale;
    bool scale100;
    float upPush;
    bool linkChannels, monoDetect, monoDetectAlt, riseLimitOn, approachDesired;
    int32_t frameLength;
    bool matrixDetect;
    float matrixReduce, matrixMix;
    bool matrixMax;

    // ---- values of the block (process) ---------------------------------------------
    int overlapLength = 0;
    int hopLength = 0;
    const float* baseWindow = nullptr;       // plain table 0
    const float* crossfadeWindow = nullptr;  // plain table 1
    const float* analysisWindow = nullptr;   // plain table 3

    // ---- running state ----------------------------------------------------------------
    float mainGain[2], fastGain[2], combinedGain[2];
    float releaseRamp[4], releaseBoost[4];  // main L, main R, fast L, fast R
    float levelHistory[2][5];               // newest first
    int32_t jumpCounter[2];
    float jumpBlend[2], jumpBlendDecay[2];
    float riseTracker[2];
    float longLevelRing[8][2];
    int longLevelIndex = 0;
    float peakInverseMax[2];
    float lastOutGain[2] = {1.0f, 1.0f};
    float windowSquare = 1.0f;

    // ---- rows: one per frame of the block ----------------------------------------------
    struct Row {
        StagePair lowerMain, lowerFast, upperMain, upperFast, ratioRef, limitFactor;
        const StagePair* limitCurve;  // 16 per-sub-block limits of another Agc
        StagePair mainGain, fastGain, combinedGain;
        StagePair mainOrPrev, fastOrPrev, combinedOrPrev;
        StagePair peakLimits[kSubBlocks];
        StagePair framePeakGain;
    };
    Row rows[kRows];

    // ---- meters (maxGain is read by other threads) ------------------------------------
    std::atomic<float> maxGain[2];
    float gainRatio[2];
    float peakReductionMin[2], peakReductionMinAll[2];
    float peakGainMin[2];
    float gateFactor;
    float frameLevel[2];

    float meterMaxGain() const {
        const float l = maxGain[0].load(std::memory_order_relaxed);
        const float r = maxGain[1].load(std::memory_order_relaxed);
        return l > r ? l : r;
    }

private:
    // head: the input of the frame's crossfade part (the frame's first half).
    void frameKernel(int row, const float* input, const float* head, float* output, int frames,
                     const StagePair* energy, int mapping, float mix);

    // Block values shared by the frames of one block.
    float scaleIn_ = 1.0f, scaleOut_ = 1.0f;
    float target_[2] = {};
    float upSetting_ = 0.0f;  // upSpeed, floored at 0
    float up_ = 0.0f, down_ = 0.0f;

    StagePair prevBlock_[kPrevPairs];
    // In place: the input of a frame's second half, which the next frame
    // crossfades over after this frame has overwritten it.
    StagePair inPlaceHead_[2][kMaxBlock / 4];
    StagePair subEnergy_[kSubBlocks];
    StagePair frameEnergy_[kSubBlocks];
    float energyNorm_[kSubBlocks] = {};
    int normLength_ = -1, normOverlap_ = -1;
    float fadeIn_[kMaxFade] = {};
    int fadeLength_ = -1;
    bool firstPeakInverse_ = true, firstPeakReduction_ = true, firstPeakGain_[2] = {true, true};
};

}  // namespace brevant
