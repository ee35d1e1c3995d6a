// What the last settings application derived that the user interface's
// warnings follow.  The applying thread (the host's audio thread) publishes
// it at every apply through a sequence lock; the window thread copies it
// out, so it never reads the apply's own state.
#pragma once

#include <cstdint>

namespace brevant {

struct AppliedChecks {
    float outputRate = 0.0f;    // the FM output's sample rate
    uint8_t rdsInUse = 0;       // "Encode RDS" on, not both "Encode Stereo" and "Polar stereo"
    uint8_t stereoEncoder = 0;  // "Encode Stereo" as applied
    // The analysis block's length and the framework block's: they differ
    // while high frequencies are ignored (the chain runs at a reduced rate).
    int32_t analysisLength = 0;
    int32_t frameworkBlockLength = 0;
};

}  // namespace brevant
