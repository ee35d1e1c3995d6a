// The preset application's view of a processor core: the registry and
// catalogue engine the instance's list was built over, the core's reset and
// the chain's multiband histories.
#pragma once

#include <atomic>
#include <utility>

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
    // Any thread; an application under way keeps the host it began with.
    void setHost(HostInterface* host, CoreEngine* settingsSource) {
        source_.store(settingsSource, std::memory_order_release);
        host_.store(host, std::memory_order_release);
    }
    void beginApplication() override {
        applying_ = host_.load(std::memory_order_acquire);
        if (applying_ != nullptr) applying_->holdPublishing();
    }
    void endApplication() override {
        HostInterface* host = std::exchange(applying_, nullptr);
        if (host == nullptr) return;
        HostSettings settings;
        if (CoreEngine* source = source_.load(std::memory_order_acquire)) fillHostSettings(*source, settings);
        host->releasePublishing(settings);
    }

private:
    ProcessorCore& core_;
    RegistryCore& registry_;
    ProcessingEngine& engine_;
    Flavour flavour_;
    std::atomic<HostInterface*> host_{nullptr};
    std::atomic<CoreEngine*> source_{nullptr};
    HostInterface* applying_ = nullptr;  // one application at a time (the menu's mutex)
};

}  // namespace brevant
