#include "core/host/chain_latency.h"

#include <algorithm>

#include "engine/framework/block_params.h"

namespace brevant {

namespace {

// The pre-ringing killer runs on blocks above this exponent.
constexpr int kPreRingingMinExponent = 12;

}  // namespace

ChainLatency chainLatency(const HostSettings& s) {
    const int E = std::clamp(s.latencyExponent, kMinBlockExponent, kMaxBlockExponent);
    ChainLatency l;
    if (s.delossifier && s.preRingingKiller && E >= kPreRingingMinExponent)
        l.stageDelay = std::max(0, s.delossifierLookAhead);
    l.reported = s.bypass ? 0 : (1 << E) + l.stageDelay;
    return l;
}

}  // namespace brevant
