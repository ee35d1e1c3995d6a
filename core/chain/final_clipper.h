// The final clipper of the chain (step FC) as the chain builds it: its
// look-ahead companion and meters in their start state.  The block entry
// comes with the clipper stages.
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
#include <cstdint>

#include "engine/settings/clip_settings.h"
#include "engine/stage/audio.h"

namespace brevant {

struct FinalClipperCore {
    static constexpr int kDelayCapacity = 1024;
    static constexpr int kPeaks = 256;

    FinalClipperCore();
    // Sizes the delay line for the look-ahead; clears the state when that
    // size changes, keeps it otherwise.
    void prepare();

    uint8_t residueMode = 0;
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
};

class FinalClipper : public Audio {
public:
    static constexpr int kPeakSlots = 64;

    explicit FinalClipper(const FinalClipperSettings* settings);
    // Brings the derived values in line with the settings: the companion's
    // look-ahead geometry.
    void reset() override;

    const FinalClipperSettings* settings;
    FinalClipperCore core;
    float minGainA[2] = {1.0f, 1.0f};  // smallest gain of a block, per reader copy and channel
    float minGainB[2] = {1.0f, 1.0f};
    float outputGain = 0.0f;
    float peakA[2] = {0.0f, 0.0f};  // largest output magnitude, per reader copy
    int32_t peakCount = 0;
    std::array<float, kPeakSlots> peakHistory[2] = {};
    int32_t peakSlot = 0;
    int32_t peakValues = 0;
};

}  // namespace brevant
