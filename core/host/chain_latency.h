// The chain's latency, in one place: what a host is told, and the part of it
// the stages add beyond the framework's block delay.  The plug-in's latency
// report, the display delays of the block driver and the collect thread,
// the feeds' alignment and the host output's delay all read it from here.
#pragma once

#include "core/host/host_settings.h"

namespace brevant {

// The rates that turn the processing block's samples into host frames: the
// rate multiplier D (host rate over base rate), the base rate F and the
// reduced rate S (settings_application.h).  A rate that is not positive
// counts as one host frame a sample.
struct ChainRates {
    int multiplier = 1;
    float baseRate = 0.0f;
    float reducedRate = 0.0f;
};

struct ChainLatency {
    // Host frames a host is told as the initial delay: 0 while bypassed,
    // else `processing`.
    int reported = 0;
    // Host frames the processed output trails the input by, whatever the
    // bypass: the block 2^E (D x 2^E F / S frames) plus the stages' delay.
    int processing = 0;
    // Samples the stages add beyond the framework's delay, at the processing
    // block's rate (the reduced rate while high frequencies are ignored):
    // the pre-ringing killer's look-ahead while the DeLossifier runs it,
    // which it does only on blocks of more than 2^11 samples, the phase
    // equaliser's delay while it is on, the low-latency phase rotator's
    // look-ahead on blocks up to 2^10 and the spectral phase rotator's delay
    // on longer ones.  Counted while bypassed too (the
    // engine keeps running behind a bypassed host output).
    int stageDelay = 0;
    // The stages' delay in host frames (D x stageDelay x F / S, rounded).
    int stageFrames = 0;
};

// From the bypass switch, the latency exponent (clamped as the settings
// application clamps it), the DeLossifier's and the phase equaliser's
// switches, at the given rates (the defaults: one host frame a sample).
ChainLatency chainLatency(const HostSettings& s, const ChainRates& rates = {});

}  // namespace brevant
