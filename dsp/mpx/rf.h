// The transmitter's RF signal model: an FM modulator over a 4096-entry sine
// table, four times oversampled, and the areas of the RF mask measurement.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/stage/audio.h"
#include "platform/threads/peak_epochs.h"
#include "platform/threads/relaxed.h"

namespace brevant {

class Rf : public Audio {
public:
    static constexpr int kSineLength = 4096;
    static constexpr int kMaxBlock = 4096;
    static constexpr int kFmFloats = 16 * kMaxBlock;
    static constexpr int kExcessFloats = 16 * kMaxBlock / 32 + 4;

    // `source` is the second pointer of the attach data.
    Rf(const StageContext& context, const void* source);
    void reset() override;
    void setFftOrder(int n);

    // Window of 128 k points (Gaussian of relative width `width`), the
    // inverse of the power the RF mask allows per bin of its transform for a
    // full-scale carrier at a quarter of the modulation rate (4 x the rate),
    // and the bin ranges below and above the carrier where that weight
    // matters.  Rebuilt only when k, the rate, the width or the length changed.
    void prepareTables(float width, int k);
    // The clamped 16x composite of one part (1 first half, 2 second half, 3
    // whole block) frequency-modulated and measured against the mask: the
    // excess per 32 samples into `maskExcess` (0.04 where it is inside).
    // The rate must be 4 x the block rate and the length the block's.
    void measureMaskExcess(int part, const float* composite, const float* rfLevel, float* maskExcess,
                           bool oddStep, bool lastMeasure, float areaFraction);

    static constexpr int kMaxWindow = 256;
    static constexpr float kExcessFloor = 0.04f;
    // Mask tables: window and its sum, weight per bin, ranges [lo1, hi1)
    // and [lo2, hi2).
    float window[kMaxWindow];
    float windowSum = 0.0f;
    float maskWeight[kMaxWindow / 2];
    int maskRanges[4] = {0, 0, 0, 0};
    int tableWindow = -1;
    float tableRate = -1.0f;
    float tableWidth = -1.0f;
    int tableLength = -1;
    // FFT work of the second half's measurement (the first uses fftWork).
    float* secondWork = nullptr;

    uint8_t resetPending = 0;
    int counterA = 0;
    int counterB = 0;
    int counterC = 0;
    float cacheLevelA = -1.0f;
    int threeQuarterLength = 0;
    int quadrupleLength = 0;
    float quadrupleRate = -1.0f;
    float cacheLevelB = -1.0f;
    float cacheLevelC = -1.0f;
    int cacheIndex = -1;
    int cacheIndices[4];
    float cacheLevels[4];
    alignas(64) float sineTable[kSineLength];
    // Modulator output of the two halves of a pass, and the excess of the
    // mask measurement per part.
    alignas(64) float fm[2][kFmFloats];
    alignas(64) float excess[2][kExcessFloats];
    // Windowed segment and its spectrum, per part kind.
    alignas(64) float segment[2][kMaxWindow + 8];
    int counters[4];
    const void* source = nullptr;
    int blockCounter = 0;

    // ---- Spectrum analyser of the transmitted signal (collect thread) ----
    // Fed one sample at a time at `sampleRate` (8,192 after the 4x
    // upsampling, that is 32,768 at the input, deviates the carrier by
    // 75 kHz).  Every three quarters of a frame the frame is upsampled 4
    // times, frequency-modulated onto a carrier at a quarter of the
    // upsampled rate and measured by 260 short Gaussian-windowed spectra;
    // their per-bin maxima go into the band holds.
    static constexpr int kBands = 245;
    static constexpr int kAnalysisWindow = 256;
    static constexpr int kCarrierBand = 122;  // the band at the carrier
    void addSample(float x);
    // The held spectrum raised from the bin maxima, the frame's bands
    // published as the current spectrum's next epoch; counts the frame.
    void holdBands();
    // Raises one entry of a hold array to at least `v`; a clear by a reader
    // between the load and the store is never overwritten.
    static void raiseHold(std::atomic<float>& hold, float v);
    // Band j shows the carrier + (j - 122) x 1,250 Hz: its bin position
    // for the current rate.
    void prepareBands();
    // The held spectrum back to 0 (a reset of its display).
    void clearHolds();
    float heldBand(int j) const { return bandPeaksA[j].load(std::memory_order_relaxed); }
    int32_t changeCounter() const { return frameCount.load(); }

    float analysisRing[kMaxBlock] = {};
    int analysisWrite = 0;
    int analysisCounter = 0;
    alignas(64) float analysisFrame[4 * kMaxBlock + 8] = {};
    alignas(64) float rfSamples[4 * kMaxBlock] = {};
    alignas(64) float analysisTransform[kAnalysisWindow + 2] = {};
    float binMaxima[kAnalysisWindow] = {};
    int bandIndex[kBands] = {};
    float bandWeight[kBands] = {};
    // The held spectrum, raised by the collect thread and cleared only on a
    // reset of the display; the current one, each frame's bands published
    // for the readers to take what arrived since their previous read.
    std::atomic<float> bandPeaksA[256] = {};
    PeakEpochs<kBands> currentBands;
    float frameBands[kBands] = {};
    float bandRate = -1.0f;
    int bandWindow = -1;
    Relaxed<int32_t> frameCount{0};
};

}  // namespace brevant
