// Declip: the declipper (job code 10) or the dequantizer (job code 50) of a
// chain step.  It copies its settings into its eight channel objects before
// every block, derives the iteration count from the quality settings and
// runs the channels on the calling worker's grid row (channel c on column c)
// or, without auxiliary threads, one after the other on the caller.
#pragma once

#include <cstdint>

#include "dsp/restoration/declip_channel.h"
#include "engine/settings/restore_settings.h"
#include "engine/stage/audio.h"

namespace brevant {

class WorkerGrid;

class Declip : public Audio {
public:
    static constexpr int kChannels = 8;
    static constexpr int kDeclipJob = 10;
    static constexpr int kDequantizeJob = 50;

    explicit Declip(const DeclipSettings* settings);
    explicit Declip(const DequantizerSettings* settings);
    void reset() override;
    void setBlockBits(int n);

    // The block entry.  `fftScratch` holds 4,608 floats per channel; the
    // buffers hold a plane of kPlaneStride floats per channel.  On return
    // `result` holds every channel's output.  `columns`: the eight
    // transform contexts of the grid row (null: the block context's for all).
    void process(const StageContext& context, const StageContext* columns, WorkerGrid* grid, int row,
                 float* fftScratch, const float* block, float* result, const float* incomingCopy,
                 float* scratchA, float* scratchB, int overlap1, int overlap2, int count);
    // The per-channel job of the grid threads.
    void processChannel(int c);

    // Iteration counts of the two forms for a settings record (clamped as
    // the block entry clamps them); `geometricSum` receives F.
    static int declipIterations(const DeclipSettings& s);
    static int dequantizeIterations(const DequantizerSettings& s, float* geometricSum);

    int mode = 1;  // 1 declipper, 2 dequantizer
    int jobCode = kDeclipJob;
    // Read by the block entry only; the chain points them at the block's record.
    const DeclipSettings* declipSettings = nullptr;
    const DequantizerSettings* dequantizerSettings = nullptr;
    // Set by the wrapper before each block.
    const float* weight = nullptr;
    const float* reciprocal = nullptr;
    const float* changeWeight = nullptr;
    float windowSum = 0.0f;
    bool useAuxiliaryThreads = false;

    Declip1Ch channels[kChannels];
    uint8_t keepMask[kChannels][kPlaneStride];  // 1 reliable, 0 rebuilt (declipper form)
    bool accepted[kChannels] = {};
    float gainCap[kChannels] = {};
    float channelPeak[kChannels] = {};
    int iterations = 0;
    int overlaps[2] = {0, 0};
    int channelCount = 0;

private:
    void init();
    float* unwindowed(int c) { return unwindowed_ + static_cast<size_t>(kPlaneStride) * c; }
    float* results(int c) { return results_ + static_cast<size_t>(kPlaneStride) * c; }
    float* raw(int c) { return raw_ + static_cast<size_t>(kPlaneStride) * c; }

    alignas(64) float unwindowed_[kChannels * kPlaneStride];
    alignas(64) float results_[kChannels * kPlaneStride];
    alignas(64) float raw_[kChannels * kPlaneStride];
    alignas(64) float veilLanes_[4 * Declip1Ch::kMaxSamples];
    const float* block_ = nullptr;
    const float* incoming_ = nullptr;
    float* scratchA_ = nullptr;
    float* scratchB_ = nullptr;
    float* fftScratch_ = nullptr;
};

}  // namespace brevant
