// The catalogue's view of a ProcessorCore: the processing section's engine
// and the configuration section's values.  Lives in its own target
// (catalogue_binding) so that the catalogue itself builds without the
// engine's stages.
#pragma once

#include "catalogue/configuration/configuration_section.h"
#include "catalogue/processing_engine.h"
#include "core/processor_core.h"
#include "platform/threads/affinity.h"

namespace brevant {

// A tilt stage of the core as its "RC 2" element asks it.
class CoreTiltLink final : public TiltDifference {
public:
    explicit CoreTiltLink(Tilt* tilt) : tilt_(tilt) {}
    float differenceTilt() override { return tilt_ != nullptr ? tilt_->differenceTilt() : -100000.0f; }

private:
    Tilt* tilt_;
};

// The core's RDS data as the configuration passes see it.
class CoreRdsAccess : public RdsAccess {
public:
    explicit CoreRdsAccess(ProcessorCore& core) : core_(core) {}

    void read(RdsValues& out) override;
    void write(RdsField field, int32_t index, const RdsValues& v) override;

private:
    ProcessorCore& core_;
    RdsValues held_;  // what the passes see while the core has no RDS data
};

class CoreEngine : public ProcessingEngine, public ConfigurationEngine {
public:
    explicit CoreEngine(ProcessorCore& core)
        : core_(core), rds_(core), inputTilt_(core.tilts[0].get()), fmTilt_(core.tilts[2].get()) {
        pullConfiguration();
    }

    StageSettings& stageSettings() override { return core_.settings; }
    Relaxed<float>& relativeNonFmLoudness() override { return core_.config.relativeNonFmLoudness; }
    Relaxed<float>& preAmplifier() override { return core_.config.preAmplifier; }
    Relaxed<float>& postAmplifier() override { return core_.config.postAmplifier; }
    Relaxed<uint8_t>& afterDeclipper() override { return core_.config.afterDeclipper; }
    Relaxed<uint8_t>& phaseRotationEarly() override { return core_.config.atStartOfProcessing; }
    Relaxed<uint8_t>& allPhaseEffects() override { return core_.config.allPhaseEffects; }
    Relaxed<uint8_t>& stereoEnhancements() override { return core_.config.stereoEnabled; }
    // The first of the analysis set's four switches that start at 1.
    Relaxed<uint8_t>& postAmplifierLimit() override { return core_.analysis->switches[0]; }
    uint8_t deprecatedShown() const override { return values_.deprecatedShown ? 1 : 0; }
    float vezoRuvaHighpass() const override {
        const CoreChain* chain = core_.chain();
        return chain != nullptr ? chain->vezoRuvaHighpass() : 0.0f;
    }
    bool chainTwoOutputs() const override {
        const CoreChain* chain = core_.chain();
        return chain != nullptr && chain->twoOutputs();
    }
    // Until the first application of settings: the input AGC's start gain
    // from "Startup input level", handed to the chain for its next block.
    void updateAgcCoefficient() override;
    void storeFinished() override;

    ConfigurationValues& configurationValues() override { return values_; }
    RdsAccess* rdsAccess() override { return &rds_; }
    // The sound-card input's tilt (459) and the FM output's (463).
    TiltDifference* tiltStage(int32_t id) override {
        return id == 459 ? &inputTilt_ : id == 463 ? static_cast<TiltDifference*>(&fmTilt_) : nullptr;
    }

    // Copies every value the core holds into the mirror, and back; the
    // values without a core field stay in the mirror (core_engine.cpp).
    void pullConfiguration() override;
    void pushConfiguration() override;
    // The mirror and the core's flag.
    void setSignalRouting(bool on) override;
    void setOutputSyncUnavailable(bool on) override;
    // The UECP link's lamp, the RDS data's refresh stamp and the sample
    // rate from the core; the rest from the mirror.
    LayoutInputs layoutInputs() override;

    ProcessorCore& core() { return core_; }

private:
    ProcessorCore& core_;
    ConfigurationValues values_;
    CoreRdsAccess rds_;
    CoreTiltLink inputTilt_, fmTilt_;
};

}  // namespace brevant
