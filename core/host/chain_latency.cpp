#include "core/host/chain_latency.h"

#include <algorithm>

#include "dsp/path/phase_rotation.h"
#include "engine/framework/block_params.h"

namespace brevant {

namespace {

// The pre-ringing killer runs on blocks above this exponent.
constexpr int kPreRingingMinExponent = 12;
// The low-latency phase rotator runs on blocks up to this exponent.
constexpr int kLowLatencyMaxExponent = 10;

}  // namespace

ChainLatency chainLatency(const HostSettings& s) {
    const int E = std::clamp(s.latencyExponent, kMinBlockExponent, kMaxBlockExponent);
    ChainLatency l;
    const int lookAhead = s.delossifier && s.preRingingKiller && E >= kPreRingingMinExponent
                              ? std::max(0, s.delossifierLookAhead)
                              : 0;
    const int phaseDelay = s.allPhaseEffects && s.phaseDelay ? std::max(0, s.phaseEqualizerDelay) : 0;
    const int lowLatency =
        s.lowLatencyDelayOn && E <= kLowLatencyMaxExponent ? std::max(0, s.lowLatencyDelay) : 0;
    // The spectral phase rotator's delay on longer blocks.
    const int rotation =
        s.allPhaseEffects && s.phaseRotation && E > kLowLatencyMaxExponent ? PhaseRotation::delayOf(E) : 0;
    l.stageDelay = lookAhead + phaseDelay + lowLatency + rotation;
    // The host aligns by what it is told: every stage delay the output carries.
    l.reported = s.bypass ? 0 : (1 << E) + l.stageDelay;
    return l;
}

}  // namespace brevant
