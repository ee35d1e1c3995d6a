// Declip1Ch: one channel of the declipper and the dequantizer.  Detection
// (declip_detect.cpp) finds the samples that clipping made unreliable;
// reconstruction (declip_reconstruct.cpp) rebuilds them by iterated spectral
// shrinking and consistency with the reliable samples.  All storage is
// inside the object; nothing allocates after construction.
#pragma once

#include <cstdint>

#include "engine/settings/restore_settings.h"
#include "engine/stage/audio.h"
#include "engine/stage/declip_windows.h"

namespace brevant {

// Histogram of 640 bins: the start level (a x the first bin of the clip
// spike, a x 639 without one) and the symmetric level.
struct ClipLevel {
    int start = 0;
    int symmetric = 0;
};
ClipLevel findClipLevel(const int32_t* histogram, int binWidth);

// The acceptance test of a reconstruction: over the unreliable samples that
// changed, the repair must raise them enough (relative change) or raise the
// texture between neighbours, and the texture must rise by more than
// `textureIncreaseMin`; T is the strength (raised for bass-heavy blocks).
// Always true when peakIncreaseMin <= 0.
bool acceptRepair(const float* x, const float* y, const uint8_t* keep, int N, float T, float peakIncreaseMin,
                  float textureIncreaseMin);

class Declip1Ch : public Audio {
public:
    static constexpr int kMaxSamples = 4608;
    static constexpr int kMaxOrder = 12;  // the stores hold spectra of 4,096 points
    static constexpr int kBins = 640;
    static constexpr int kRingSlots = 128;
    static constexpr int kTiltEntries = 59;

    Declip1Ch();
    void setBlockBits(int n);

    // --- detection ---------------------------------------------------------
    // `x`: the unwindowed input (N samples); `peak`: its largest magnitude.
    void analyse(const float* x, int peak);
    // analyse() of two channels of one block (a and b may differ in length
    // or settings: then one after the other); their veils run side by side.
    // `lanes`: 4 x kMaxSamples floats of scratch.
    static void analysePair(Declip1Ch& a, const float* xa, int peakA, Declip1Ch& b, const float* xb,
                            int peakB, float* lanes);
    void detectClipping(const float* x, int peak);
    void markUnreliable(const float* x);
    // Largest and smallest sample (from 0) over 32 .. N - 33 of the input
    // spectrum rotated by -t half-turns, bins 1 .. N/2 - 1.
    void rotatedExtremes(float t, float& maximum, float& minimum);

    // --- reconstruction --------------------------------------------------
    // b: block samples, x: their copy, y: result, z: the block before any
    // re-windowing; A and B scratch of kMaxSamples floats.  True when the
    // result passed the acceptance test.  Without `finishRejected` a
    // rejected result skips the last limit (y then holds no result).
    bool reconstruct(const float* b, const float* x, float* y, int iterations, float* gainCap, const float* z,
                     float* A, float* B, int overlap1, int overlap2, bool finishRejected = true);

    // --- dequantizer ---------------------------------------------------
    // x: the block (N samples), y: result; `frames` 4,608 floats of frame
    // area, `accumulator` N floats; n iterations after the first shrink.
    void dequantize(float* frames, const float* x, float* y, int n, float* accumulator);
    // The core on M = 2^exponent samples u: shrink the spectrum toward a
    // sparser one, project each sample of v back into u[j] +- w[j] q.
    void dequantizeBlock(int exponent, int M, const float* u, float* v, int n, const float* w, float W,
                         float c);
    // The core on frames of g samples at hop g / 2, overlap-added into
    // `accumulator`; nothing when the block is shorter than g.
    void dequantizeFrames(float* frames, int exponent, int g, const float* x, float* accumulator, int n,
                          const float* window, float c);

    // Settings copy (declipper form: every field but enabled and quality,
    // clamped to what the arithmetic allows).
    DeclipSettings dc;
    // Dequantizer form: stepReduction, inputBits, maxReduction, first shrink step, blockSizes.
    float dqStepReduction = 0.0f;
    float dqInputBits = 16.0f;
    float dqMaxReduction = 0.0f;
    float dqFirstStep = 0.0f;
    int32_t dqBlockSizes = 2;
    // Window tables of the block: analysis weight, its reciprocal, the
    // change weight (0 near the ends) and the sum of the floored window.
    const float* weight = nullptr;
    const float* reciprocal = nullptr;
    const float* changeWeight = nullptr;
    float windowSum = 0.0f;

    // Per sample: clip flag (0, 1 positive, 2 negative), keep mask (1
    // reliable), run length at the first sample of each unreliable run, and
    // the upper and lower veils of the detilted signal.
    int32_t clip[kMaxSamples];
    uint8_t keep[kMaxSamples];
    uint16_t runLength[kMaxSamples];
    float upperVeil[kMaxSamples];
    float lowerVeil[kMaxSamples];
    // firstCache: the detilted signal.  The transforms run on 16-byte
    // aligned buffers only (others take FFTW's slower, allocating plans), and
    // secondCache is not, so the spectrum work area is an array of its own.
    alignas(64) Declip1ChWindows stores;
    alignas(64) float spectrumArea[Declip1ChWindows::kCacheFloats];
    float* detilted() { return stores.firstCache; }
    float* spectrum() { return spectrumArea; }
    const float* window256() const { return stores.windows[0]; }

    // Block histograms and the long-term ring of the last 65,536 / N blocks.
    int32_t positiveHistogram[kBins];
    int32_t negativeHistogram[kBins];
    int32_t ring[kRingSlots][2 * kBins];
    int32_t totals[2 * kBins];
    int ringSlots = 1;
    int ringPosition = 0;
    bool ringFull = false;

    // Tilt (half-turns): the running estimate and the search table (tilt,
    // peak-to-peak, maximum, minimum).
    float tiltEstimate = 0.0f;
    bool firstEstimate = true;
    float tiltTable[kTiltEntries][4];
    int tiltEntries = 0;
    // Of the last search: the best tilt, whether it was taken, the tilt used.
    float tiltFound = 0.0f;
    bool tiltAccepted = false;
    float tiltUsed = 0.0f;

    alignas(64) float output[kMaxSamples];  // output work area
    float inputPeak = 0.0f;
    float outputPeak = 0.0f;
    int damage = 0;  // most unreliable samples in 256 consecutive ones

private:
    void findTilt(float& used);
    void histograms(const float* x, int binWidth);
    void markRuns();
    void detectLevels(const float* x, int peak);
    void veils(const float* x);
    void veilMarks(const float* x);
    // The veils' factors: normal, the step back to it, after a push.
    struct VeilRates {
        float normal, rise, reset;
    };
    VeilRates veilRates() const;
    void limitShortTime(const float* p, const float* q, float* out, float f, float* frames);

    // Levels of this block (16-bit full scale, magnitudes).
    float definitelyLevel_[2] = {}, likelyLevel_[2] = {}, possiblyLevel_[2] = {}, raisedPossibly_[2] = {};
    float spikeLevel_[2] = {};
    bool marking_ = true;
    uint16_t runStart_[kMaxSamples / 2 + 1];  // first samples of the unreliable runs
    // Parts of the block's histograms (signed levels) and of its ring slot.
    static constexpr int kSubHistograms = 4;
    int32_t signedParts_[kSubHistograms][2 * kBins - 1];
    int32_t ringParts_[kSubHistograms][2 * kBins];
    float frameWeight_[1024];  // weights of one dequantizer frame
};

}  // namespace brevant
