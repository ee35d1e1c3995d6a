// The transmitter's RF signal model: an FM modulator over a 4096-entry sine
// table, four times oversampled, and the areas of the RF mask measurement.
#pragma once

#include <cstdint>

#include "engine/stage/audio.h"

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

    uint8_t resetPending = 0;
    float rows[2][256];
    int counterA = 0;
    alignas(64) float work[16384];
    alignas(64) uint8_t stateArea[262272];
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
    int counters[4];
    const void* source = nullptr;
    int blockCounter = 0;
};

}  // namespace brevant
