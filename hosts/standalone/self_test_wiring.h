// The stand-alone program's self test: a SelfTest on each framework, both
// sending when "Send self test audio" is on (framework B on the normal and
// FM outputs, framework A on the low-latency output), framework B's
// checking the main input when "Check self test audio" is on, and the
// report's writer, whose thread starts with the first switch turned on.
//
// Threads: apply on a control thread (a store of the settings); the
// frameworks call the objects on their own threads.  The object must
// outlive the core's frameworks (the program frees the core first).
#pragma once

#include <string>

#include "dsp/selftest/self_test.h"
#include "dsp/selftest/self_test_report.h"

namespace brevant {

class ProcessorCore;

class StandaloneSelfTest {
public:
    explicit StandaloneSelfTest(ProcessorCore& core);
    StandaloneSelfTest(const StandaloneSelfTest&) = delete;
    StandaloneSelfTest& operator=(const StandaloneSelfTest&) = delete;

    void apply(bool send, bool check, const std::string& folder);

    SelfTestReport& report() { return report_; }
    SelfTest& normal() { return normal_; }

private:
    SelfTestReport report_{false};
    SelfTest normal_{&report_};
    // One checker only: two of the same input would write each step twice.
    SelfTest lowLatency_{nullptr};
};

}  // namespace brevant
