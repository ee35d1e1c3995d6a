// The bands section's view of a ProcessorCore: the processing section's
// adapter plus the core's own values that the bands pages write.
#pragma once

#include "catalogue/bands/bands_section.h"
#include "catalogue/binding/core_engine.h"

namespace brevant {

class CoreBandsEngine : public CoreEngine, public BandsEngine {
public:
    explicit CoreBandsEngine(ProcessorCore& core) : CoreEngine(core) {}

    Relaxed<uint8_t>& allBassHighsEffects() override;
    Relaxed<uint8_t>* linkedSpeeds(int32_t which) override;
    Relaxed<uint8_t>* coreSwitch(BandsSwitch which) override;
    Relaxed<float>* coreLevel(BandsLevel which) override;
    // The core keeps its statistics tracks in its own form and has no band
    // display, spectrum or pre-clip object yet: the default null sources stay.
};

}  // namespace brevant
