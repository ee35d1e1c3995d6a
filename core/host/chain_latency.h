// The chain's latency, in one place: what a host is told, and the part of it
// the stages add beyond the framework's block delay.  The plug-in's latency
// report, the display delays of the block driver and the collect thread,
// the feeds' alignment and the host output's delay all read it from here.
#pragma once

#include "core/host/host_settings.h"

namespace brevant {

struct ChainLatency {
    // Samples a host is told as the initial delay: 0 while bypassed, else
    // the block length 2^E plus the stages' delay below.
    int reported = 0;
    // Samples the stages add beyond the framework's delay, at the processing
    // block's rate (the reduced rate while high frequencies are ignored):
    // the pre-ringing killer's look-ahead while the DeLossifier runs it,
    // which it does only on blocks of more than 2^11 samples, the phase
    // equaliser's delay while it is on, the low-latency phase rotator's
    // look-ahead on blocks up to 2^10 and the spectral phase rotator's delay
    // on longer ones.  Counted while bypassed too (the
    // engine keeps running behind a bypassed host output).
    int stageDelay = 0;
};

// From the bypass switch, the latency exponent (clamped as the settings
// application clamps it), the DeLossifier's and the phase equaliser's switches.
ChainLatency chainLatency(const HostSettings& s);

}  // namespace brevant
