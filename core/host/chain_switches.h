// The chain switches: the chain's switch record derived from one settings
// copy, the run flags and the analysis geometry of the same apply.  Audio
// thread; no allocation, no loop beyond the seven per-worker copies.
#pragma once

#include "core/chain/chain_object.h"
#include "core/chain/chain_settings.h"
#include "core/host/host_settings.h"
#include "core/host/run_flags.h"
#include "core/host/settings_application.h"
#include "engine/settings/stage_settings.h"

namespace brevant {

// Values of the block besides the settings.
struct ChainSwitchInputs {
    bool gainBypass = false;
    bool windowShown = false;  // main window open and not hidden in the tray
};

// The chain objects built on demand that `s` and the stage settings `st`
// can switch on, whatever the rate, geometry and pass mode (objectBit): a
// superset of what the switches derived from them reach.
uint64_t stageDemand(const HostSettings& s, const StageSettings& st);

// Fills every field of `out`; returns the subcarrier share 1 - mainChannelGain.
float updateChainSwitches(const HostSettings& s, const RunFlags& f, const AppliedSettings& a,
                          const ChainSwitchInputs& in, ChainSettings& out);

}  // namespace brevant
