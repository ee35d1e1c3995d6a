/*
 * Attaches the two self tests to the frameworks once, then passes changed switches on as stored
 * flags.
 */
#include "hosts/standalone/self_test_wiring.h"

#include "core/processor_core.h"

namespace brevant {

StandaloneSelfTest::StandaloneSelfTest(ProcessorCore& core) {
    if (!core.frameworksRunning()) return;
    core.frameworkB().setSelfTest(&normal_);
    if (core.lowLatencyChain() != nullptr) core.frameworkA().setSelfTest(&lowLatency_);
}

void StandaloneSelfTest::apply(bool send, bool check, const std::string& folder) {
    report_.setFolder(folder);
    // Called again on every apply with a switch on; its result does not stop the switches from
    // being set.
    if (send || check) (void)report_.start();
    normal_.sending.store(send ? 1 : 0);
    normal_.checking.store(check ? 1 : 0);
    lowLatency_.sending.store(send ? 1 : 0);
}

}  // namespace brevant
