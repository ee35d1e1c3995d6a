// The final clipper of the chain (step FC): a look-ahead peak limiter.  Each
// channel passes a delay line of half the look-ahead while the peaks of the
// intervals ahead set a gain that moves linearly from interval to interval,
// so the delayed samples never exceed full scale.
//
// Glossary (FinalClipperCore):
//   lookahead, interval   samples of look-ahead (2,048) and per gain interval (512)
//   lookaheadCount        samples the owner feeds before the block (= lookahead)
//   excess, excessIncrement  how far the current gain holds the signal above full
//                         scale, and its per-sample change
//   delayLength, delayMask   delay line of lookahead / 2 samples (0 until prepared)
//   intervalCounter       position in the current interval; -1 before the first
//   peaks, peakIndex      peak values of past intervals
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/settings/clip_settings.h"
#include "engine/stage/audio.h"
#include "engine/stage/block_geometry.h"

namespace brevant {

struct FinalClipperCore {
    static constexpr int kDelayCapacity = 1024;
    static constexpr int kPeaks = 256;

    FinalClipperCore();
    // Sizes the delay line for the look-ahead; clears the state when that
    // size changes, keeps it otherwise.
    void prepare();
    // One sample through the delay line; `gain` receives the gain applied.
    float processSample(float x, float& gain);
    // `count` samples through the delay line as processSample takes them:
    // the delayed samples into `delayed`, the excess after each sample into
    // `excessAfter` (the gain is 32767 / (32767 + excess)).
    void run(const float* in, float* delayed, float* excessAfter, int count);

    int32_t lookahead = 0;
    int32_t interval = 0;
    int32_t lookaheadCount = 0;
    float excess = 0.0f;
    float excessIncrement = 0.0f;
    int32_t delayLength = 0;
    int32_t delayMask = 0;
    int32_t intervalCounter = -1;
    int32_t writeIndex = 0;
    std::array<float, kDelayCapacity> delay{};
    std::array<float, kPeaks> peaks{};
    int32_t peakIndex = 0;
    float invInterval = 0.0f;

private:
    // The interval boundary: the peak of the last interval sets the new slope.
    void closeInterval(float peak);
    float intervalPeak() const;
};

class FinalClipper : public Audio {
public:
    static constexpr int kPeakSlots = 64;

    static constexpr int kSlotValues = 2048;  // counted output values per history slot

    explicit FinalClipper(const FinalClipperSettings* settings);
    // Brings the derived values in line with the settings: the companion's
    // look-ahead geometry; not limiting, output gain 1.
    void reset() override;

    void setBlockBits(int n) { Audio::setBlockBits(n); }
    // Planar block (channel c at kPlaneStride c) of the descriptor's length;
    // the channels in the toggle's order, which is then inverted.
    void process(const BlockDesc& desc, float* block, int channels, bool& toggle);

    const FinalClipperSettings* settings;
    FinalClipperCore core;
    // Copied by the chain before each call.
    uint8_t finalClipperFlag = 0;  // keep the peak meters and history
    uint8_t bs412On = 0;           // leave the output gain to the power limiter
    uint8_t advancedClipperOn = 0;

    float outputGain = 1.0f;  // of the last call
    uint8_t limiting = 0;     // the last call ran with the clip level
    // Meters, one copy per reader and channel; a reader takes and resets its own.
    std::atomic<float> minGainA[2] = {1.0f, 1.0f};  // smallest gain of a block
    std::atomic<float> minGainB[2] = {1.0f, 1.0f};
    std::atomic<float> peakA[2] = {0.0f, 0.0f};  // largest output magnitude
    std::atomic<float> peakB[2] = {0.0f, 0.0f};
    std::array<std::atomic<float>, kPeakSlots> peakHistory[2] = {};
    std::atomic<int32_t> peakSlot{0};
    int32_t slotValues = 0;  // values counted into the current slot
    // Runs every sample through FinalClipperCore::processSample (the
    // reference the block path must match bit for bit).
    bool referencePath = false;

private:
    static constexpr int kRunFloats = kPlaneStride + 3 * FinalClipperCore::kDelayCapacity;

    // `inverse`: the block's inverse analysis window, or none.
    void runChannel(float* plane, int n, float drive, float factor, int channel, const float* inverse);
    void runChannelReference(float* plane, int n, float drive, float factor, int channel,
                             const float* inverse);
    void storeMinGain(int channel, float smallest);
    void meter(const float* plane, int n, int channel);

    // Work areas of the block path: inputs, delayed samples, excesses, gains.
    std::array<float, kRunFloats> runIn_{};
    std::array<float, kRunFloats> runDelayed_{};
    std::array<float, kRunFloats> runExcess_{};
    std::array<float, kRunFloats> runWindowed_{};  // the windowed inputs, in feeding order
};

}  // namespace brevant
