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
// can switch on, whatever the geometry and pass mode (objectBit): a
// superset of what the switches derived from them reach.  `hostRate`: the
// rate the blocks run at (below 0: any rate); `slot0Wanted`: sound-card
// output slot 0 is enabled.
ObjectSet stageDemand(const HostSettings& s, const StageSettings& st, float hostRate = -1.0f,
                      bool slot0Wanted = false);
// Of those, the ones only the host rate or slot 0 decides: the output
// passes' composite clip (kPassClipPairBit).
ObjectSet rateDemand(const HostSettings& s, float hostRate, bool slot0Wanted);

// Fills every field of `out`; returns the subcarrier share 1 - mainChannelGain.
float updateChainSwitches(const HostSettings& s, const RunFlags& f, const AppliedSettings& a,
                          const ChainSwitchInputs& in, ChainSettings& out);

}  // namespace brevant
