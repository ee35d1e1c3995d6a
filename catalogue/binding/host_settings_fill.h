// The host settings record after a store pass: what the core holds
// (gatherHostSettings), then the values only the configuration mirror of
// the catalogue's core adapter holds.  Instance thread, after the store.
#pragma once

#include "catalogue/binding/core_engine.h"
#include "core/host/host_settings.h"

namespace brevant {

// Values of the configuration mirror that no core field carries yet.
void overlayConfigurationValues(const ConfigurationValues& v, HostSettings& out);

// gatherHostSettings over the engine's core, then the overlay.
void fillHostSettings(CoreEngine& engine, HostSettings& out);

}  // namespace brevant
