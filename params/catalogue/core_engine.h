// The processing section's view of a ProcessorCore.  Lives in its own target
// (params_catalogue_core) so that the catalogue itself builds without the
// engine's stages.
#pragma once

#include "core/processor_core.h"
#include "params/catalogue/processing_engine.h"

namespace brevant {

class CoreEngine : public ProcessingEngine {
public:
    explicit CoreEngine(ProcessorCore& core) : core_(core) {}

    StageSettings& stageSettings() override { return core_.settings; }
    CoreValue<float>& relativeNonFmLoudness() override { return core_.config.relativeNonFmLoudness; }
    CoreValue<float>& preAmplifier() override { return core_.config.preAmplifier; }
    CoreValue<float>& postAmplifier() override { return core_.config.postAmplifier; }
    CoreValue<uint8_t>& afterDeclipper() override { return core_.config.afterDeclipper; }
    CoreValue<uint8_t>& phaseRotationEarly() override { return core_.config.atStartOfProcessing; }
    CoreValue<uint8_t>& allPhaseEffects() override { return core_.config.allPhaseEffects; }
    CoreValue<uint8_t>& stereoEnhancements() override { return core_.config.stereoEnabled; }
    // The first of the analysis set's four switches that start at 1.
    CoreValue<uint8_t>& postAmplifierLimit() override { return core_.analysis->switches[0]; }
    // The configuration section's byte is not in the core yet: deprecated
    // settings hide while inactive.
    uint8_t deprecatedShown() const override { return 0; }
    // The multiband AGC stages are not built yet: nothing to hand over.
    void updateAgcCoefficient() override {}

    ProcessorCore& core() { return core_; }

private:
    ProcessorCore& core_;
};

}  // namespace brevant
