#include "core/host/chain_latency.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "dsp/path/phase_rotation.h"
#include "engine/framework/block_params.h"

namespace brevant {

namespace {

// The pre-ringing killer runs on blocks above this exponent.
constexpr int kPreRingingMinExponent = 12;
// The low-latency phase rotator runs on blocks up to this exponent.
constexpr int kLowLatencyMaxExponent = 10;

int roundedFrames(double frames) {
    return static_cast<int>(std::lround(std::clamp(frames, 0.0, static_cast<double>(INT_MAX / 2))));
}

}  // namespace

ChainLatency chainLatency(const HostSettings& s, const ChainRates& rates) {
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
    // F / S base frames a sample, D host frames a base frame; the block is
    // a whole number of base frames.
    const double perSample =
        rates.reducedRate > 0.0f && rates.baseRate > 0.0f
            ? static_cast<double>(rates.baseRate) / static_cast<double>(rates.reducedRate)
            : 1.0;
    const int D = std::max(1, rates.multiplier);
    l.stageFrames = roundedFrames(l.stageDelay * perSample * D);
    const int block = roundedFrames(static_cast<double>(1 << E) * perSample) * D;
    // The host aligns by what it is told: every stage delay the output carries.
    l.processing = block + l.stageFrames;
    l.reported = s.bypass ? 0 : l.processing;
    return l;
}

}  // namespace brevant
