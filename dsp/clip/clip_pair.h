// The two-channel part of the clipper: the composite clipping of a stereo
// pair and its RF analyser.  Its processing builds on these members.
#pragma once

#include <cstdint>
#include <memory>

#include "dsp/mpx/rf.h"
#include "engine/stage/aligned.h"
#include "engine/stage/audio.h"

namespace brevant {

struct ClipSettings;
class Clip1Ch;

class Clip2Ch : public Audio {
public:
    static constexpr int kWorkFloats = 18464;

    Clip2Ch();
    ~Clip2Ch() override;
    Clip2Ch(const Clip2Ch&) = delete;
    Clip2Ch& operator=(const Clip2Ch&) = delete;
    void reset() override;

    void attachBlock(const StageContext& first, const StageContext& second, const ClipSettings* s,
                     const void* slots, int code);
    void detachBlock() { secondFftWork = nullptr; }

    uint8_t multicore = 0;
    uint8_t partFlag = 0;
    float reflectionStrength = 0.1f;
    uint8_t advancedBassProtection = 1;
    float strictClippingFreq1 = 150.0f;
    float strictClippingFreq2 = 250.0f;
    float smoothMidFrequencies = 4.0f;
    int highsGapMode = 2;
    uint8_t highQuality = 0;
    float highsClippingLevel = 2.0f;
    uint8_t upsampledHighsClipping = 0;
    uint8_t composite = 0;
    uint8_t compositeAlsoLows = 1;
    int bassClippingStrictness = 4;
    int highsDistortionStrictness = 3;
    uint8_t reduceVoiceVibrations = 0;
    int highsGapCount = 3;
    float highsGapBassPriority = 1.0f;
    float highsGapThreshold = 4.0f;
    uint8_t efficiencyMode = 1;
    int truePeakPrecision = 4;  // -1: off
    uint8_t compositeGain = 1;
    float partGain = 1.0f;
    uint8_t stateFlag = 0;
    float stateValue = 1.0f;
    int stateIndex = -1;

    const ClipSettings* settings = nullptr;
    const void* auxSlots = nullptr;
    int jobCode = 0;
    // Two FFT work buffers; the Rf is built from them.
    float* pairWork[2] = {nullptr, nullptr};
    std::unique_ptr<Rf> rf;
    float* secondFftWork = nullptr;
    Clip1Ch* parts[2] = {nullptr, nullptr};
    const void* blockDesc = nullptr;
    float* inputSpectra = nullptr;
    const float* clipLevel = nullptr;
    const float* rfLevel = nullptr;
    const float* clipLevelSplit = nullptr;
    const float* rfLevelSplit = nullptr;
    AlignedArray<float> workA;
    AlignedArray<float> workB;

    // Clipping state.
    alignas(64) float slewTable[1024][2];
    float marksA[4];
    float marksB[3];
    alignas(64) float areasShort[2][16416];
    alignas(64) float areasLong[2][65568];
    alignas(64) float areasTail[2][66048];
    int countersA[2][6];
    int countersB[2][3];
    uint8_t flags[5];
    int count = 100;
    int indexPairs[3][2];
};

}  // namespace brevant
