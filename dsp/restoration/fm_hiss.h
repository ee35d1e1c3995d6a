// FM stereo hiss removal: per 1,024-point frame of interleaved stereo, the
// uncorrelated part of each bin is measured, a hiss level is estimated from
// order statistics and their history, and an anti-correlated part of each
// bin up to that level is taken from both channels, so the mono content
// stays as it is.
#pragma once

#include <atomic>

#include "engine/settings/restore_settings.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"

namespace brevant {

class FmHiss : public Audio {
public:
    static constexpr int kFrameOrder = 10;  // streaming frames of 1,024 pairs
    static constexpr int kMaxBins = 512;
    static constexpr int kHistory = 1024;

    explicit FmHiss(const FmHissSettings* settings);
    void reset() override {}
    // One streaming frame: built from the input ring, cleaned, overlap-added.
    void storeHistory() override;

    // The step entry.  `block` names an interleaved stereo pool buffer of
    // 2 x 2^e floats; on return it may name another buffer of the same pool
    // (the one the caller then releases).  `workArea` holds at least 2,048
    // floats and `scratch` 4,104 (used by blocks below 1,024 samples).
    void process(const StageContext& context, float* workArea, const BlockDesc& desc, float* scratch,
                 float** block, bool difference);
    // Hiss estimate and removal of one bin-interleaved stereo spectrum of the
    // stage's length, bins 0 .. N/2 - 1, in place.  With `advance` clear the
    // frame is not one of the programme's own: the history, the smoothed
    // estimate, the fluctuation and the tone watch stay as they are, and the
    // frame's estimate is only limited and gated by them.
    void removeHiss(float* spectrum, bool advance = true);
    // Blocks shorter than 1,024 samples: one whole-block transform; mode 3
    // leaves what was removed, mode 2 the cleaned block.
    void processSmallBlock(float* scratch, float* block, int count, int mode);

    // The display's side: true once per finished frame.
    bool takeFrame() { return frameDone.exchange(false, std::memory_order_acquire); }

    // The record the FM hiss display reads, published at the end of every
    // frame while a display wants it: the frame's transform length, its
    // bins' uncorrelated levels in ascending order (the order statistics'
    // array), the nine display values in their order (below) and the median
    // position the frame ranked with.  Written by the worker that runs the
    // frame a value at a time; any thread reads without waiting (a read
    // during a publication may mix two frames).
    static constexpr int kDisplayValues = 9;
    struct DisplayRecord {
        std::atomic<bool> wanted{false};  // set by the display's reader
        std::atomic<int32_t> length{0};   // 0: nothing published yet
        std::atomic<float> levels[kMaxBins] = {};
        std::atomic<float> values[kDisplayValues] = {};
        std::atomic<float> medianPosition{0.0f};
    };
    DisplayRecord display;

    const FmHissSettings* settings;

    // Display values (glossary): historyLevel, the history's order statistic
    // x 1.5; rawEstimate, the frame's order statistic x multiplier;
    // limitedEstimate, the raw one held below the history level;
    // noiseEstimate, after the fluctuation rule; fluctuation, relative to
    // its threshold; sideSum, the frame's uncorrelated magnitude.
    float historyLevel = 0.0f;
    float rawEstimate = 0.0f;
    float limitedEstimate = 0.0f;
    float noiseEstimate = 0.0f;
    float fluctuation = 0.0f;
    float fixedOne = 1.0f;
    std::atomic<float> removedSum{0.0f};  // magnitudes taken out of the last frame
    std::atomic<float> inputSum{0.0f};    // magnitudes of the last frame's input
    float sideSum = 0.0f;
    std::atomic<bool> frameDone{false};

    // Estimator state: the history (newest first), the one-pole smoothed
    // estimate and the tone watch (hold, its frame count, the window and the
    // mute countdowns).
    float smoothedEstimate = 0.0f;
    bool toneHold = true;
    int toneHoldFrames = 0;
    int toneWindow = 0;
    int toneMute = 0;

private:
    // The frame's levels (bins 0 .. n - 1, sorted here) and values into
    // the display record, when it is wanted.
    void publishDisplay(int n, float medianPosition);
    // setStreamOrder when the order changes, with the estimator state reset.
    void useOrder(int o);
    void resetFrameState();
    // Whether the frame that ends at the current push is one of the
    // programme's own frames: always outside a block's stream.
    bool programmeFrame() const;

    AlignedArray<float> memory_;
    float* frameSpectrum_ = nullptr;  // 4,096 floats
    StagePair* previousHop_ = nullptr;
    StagePair* overlapStore_ = nullptr;
    float* workArea_ = nullptr;
    float* meanMagnitude_ = nullptr;
    float* sideLevel_ = nullptr;
    float* toneLevel_ = nullptr;
    float* sortedSide_ = nullptr;
    float* sortedTone_ = nullptr;
    float* estimateHistory_ = nullptr;
    float* sortedHistory_ = nullptr;

    // The block being streamed: its length and overlap in pairs and the
    // floats pushed from its stream so far (the frame step runs inside the
    // push); blockStreaming_ is clear outside the block loop.
    bool blockStreaming_ = false;
    int blockPushed_ = 0;
    int blockPairs_ = 0;
    int blockOverlap_ = 0;
    float lastFluctuation_ = 0.0f;  // F of the last frame that took the history forward
};

}  // namespace brevant
