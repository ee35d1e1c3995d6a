#include "hosts/console/stage_report.h"

#include "hosts/console/console_text.h"

namespace brevant::console {

// The stage lines read the stages' working settings; until the stages are
// bound to them the report says so rather than show values nothing uses.
void printStageReport(ProcessorCore& /*core*/) {
    repeat('-', 76);
    say("\n");
    say("Stage summary not available in this version.\n");
    repeat('-', 76);
    say("\n\n");
}

}  // namespace brevant::console
