// Objects of the per-worker hard limiter: its chain values, scales and the
// two per-sample level histories of its step.
#pragma once

#include <cstdint>

#include "engine/stage/audio.h"

namespace brevant {

struct BassBoostConfig;

class HardLimit : public Audio {
public:
    static constexpr int kHistoryFloats = 65568;

    explicit HardLimit(const BassBoostConfig* settings);
    // Flags, scales, counter and gain back to their start values; the
    // histories stay.
    void reset() override;

    uint8_t chainFlagA = 0;
    float chainLevel = 1.0f;  // 1.0013123 or 1.0007019, set by the chain
    uint8_t chainFlagB = 0;
    float levelOffset = 0.0f;  // fixed share
    uint8_t oversampleDetect = 0;
    float upperScale = 1.0f;  // positive level
    float lowerScale = 1.0f;  // negative level
    uint8_t asymmetryRan = 0;
    int counter = 0;
    float gain = 1.0f;
    // Left and right: 16 values per sample.
    alignas(64) float levelHistory[2][kHistoryFloats];
    const BassBoostConfig* settings;
};

}  // namespace brevant
