// The verbose stage report: one line per main stage, read from the
// engine's working settings.
#pragma once

#include "core/processor_core.h"

namespace brevant::console {

void printStageReport(ProcessorCore& core);

}  // namespace brevant::console
