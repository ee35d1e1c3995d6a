// The preset application's view of a processor core: the registry and
// catalogue engine the instance's list was built over, the core's reset and
// the chain's multiband histories.
#pragma once

#include "catalogue/binding/core_engine.h"
#include "catalogue/binding/host_settings_fill.h"
#include "core/host/host_interface.h"
#include "core/processor_core.h"
#include "presets/preset_core.h"

namespace brevant {

class CorePresetTarget : public PresetCore {
public:
    CorePresetTarget(ProcessorCore& core, RegistryCore& registry, ProcessingEngine& engine, Flavour flavour)
        : core_(core), registry_(registry), engine_(engine), flavour_(flavour) {}

    RegistryCore& registry() override { return registry_; }
    ProcessingEngine& engine() override { return engine_; }
    Flavour flavour() const override { return flavour_; }
    void resetAll() override { core_.resetAll(false); }
    void clearMultibandHistories() override {
        if (CoreChain* chain = core_.chain()) chain->clearMultibandHistories();
    }
    // With a host interface, applications publish their record once, whole.
    void setHost(HostInterface* host, CoreEngine* settingsSource) {
        host_ = host;
        source_ = settingsSource;
    }
    void beginApplication() override {
        if (host_ != nullptr) host_->holdPublishing();
    }
    void endApplication() override {
        if (host_ == nullptr) return;
        HostSettings settings;
        if (source_ != nullptr) fillHostSettings(*source_, settings);
        host_->releasePublishing(settings);
    }

private:
    ProcessorCore& core_;
    RegistryCore& registry_;
    ProcessingEngine& engine_;
    Flavour flavour_;
    HostInterface* host_ = nullptr;
    CoreEngine* source_ = nullptr;
};

}  // namespace brevant
