// What a preset application needs of the instance's engine: the registry
// core the passes take, the catalogue's engine view (whose fields the
// fix-ups write), the core's full reset and the multiband histories.
#pragma once

#include "catalogue/configuration/configuration_section.h"
#include "catalogue/processing_engine.h"
#include "params/registry_services.h"

namespace brevant {

class PresetCore {
public:
    virtual RegistryCore& registry() = 0;
    virtual ProcessingEngine& engine() = 0;
    // The catalogue flavour the list was built with (which configuration
    // elements exist).
    virtual Flavour flavour() const = 0;
    // ProcessorCore::resetAll without the devices.
    virtual void resetAll() = 0;
    // Clears the compressor histories of the third multiband compressor.
    virtual void clearMultibandHistories() = 0;
    // Around an application: the engine publishes no settings copy between
    // begin and end, and one at the end (every exit).
    virtual void beginApplication() {}
    virtual void endApplication() {}

protected:
    virtual ~PresetCore() = default;
};

}  // namespace brevant
