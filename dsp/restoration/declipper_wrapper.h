// DeclipperWrapper: the chain's side of a declipping step.  It chooses the
// weight tables that undo the block window, keeps a copy of the block, runs
// its Declip on it and writes the repaired samples back in place; for the
// display it keeps a capture of the middle of the block and the running
// peak levels before and after repair.
//
// Threads: process runs on one worker at a time (the chain orders the
// step's blocks).  The display thread reads the capture only while
// `captureReady` is set (acquire) and clears it (release) when it wants a new
// one; the stage writes a capture only while it is clear.
#pragma once

#include <atomic>
#include <cstdint>

#include "dsp/restoration/declip.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"

namespace brevant {

class WorkerGrid;

class DeclipperWrapper : public Audio {
public:
    static constexpr int kCapture = 2368;
    static constexpr int kInnerCapture = 1216;
    static constexpr int kWeightFloats = 4640;
    enum CaptureArray {
        kInputLeft,
        kInputRight,
        kDetiltedLeft,
        kDetiltedRight,
        kUpperLeft,
        kUpperRight,
        kLowerLeft,
        kLowerRight,
        kOutputLeft,
        kOutputRight,
        kRepairedLeft,
        kRepairedRight,
        kCaptureArrays
    };

    DeclipperWrapper();
    void reset() override;

    // Declips `block` (count planes) in place.  `grid`/`row`: the worker's
    // row of the auxiliary grid, `columns` its eight transform contexts;
    // `fftScratch` 4,608 floats per channel.
    void process(const StageContext& context, const StageContext* columns, WorkerGrid* grid, int row,
                 const BlockDesc& desc, float* fftScratch, float* block, Declip& declip, int count);

    // Set by the chain before every block.
    bool useAuxiliaryThreads = true;
    bool rewindowInput = false;        // the block still carries the framework's window
    bool inputAlreadyChanged = false;  // an earlier step changed the block

    float weightWindow[kWeightFloats];
    float windowReciprocal[kWeightFloats];

    // Display hand-over.
    int captureLength = 2;
    int captureZoom = 0;  // captureLength minus the inner display window
    float capture[kCaptureArrays][kCapture];
    std::atomic<bool> captureReady{false};
    std::atomic<bool> captureHold{false};
    std::atomic<bool> restartPeaks{true};
    std::atomic<bool> peaksValid{false};
    // Highest input left/right and output left/right since the last restart.
    std::atomic<float> peaks[4] = {};
};

}  // namespace brevant
