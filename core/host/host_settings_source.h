// Fills the host block interface's settings record from the working values
// of a core: CoreConfig, the stage settings blocks and the affinity table.
// Run on the instance thread after a store pass, then publish the record
// (HostInterface::publishSettings).  Fields the core holds no value for keep
// what `out` holds.
#pragma once

#include "core/host/host_settings.h"
#include "core/processor_core.h"

namespace brevant {

void gatherHostSettings(const ProcessorCore& core, HostSettings& out);

}  // namespace brevant
