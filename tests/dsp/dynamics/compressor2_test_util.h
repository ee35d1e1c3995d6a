// Shared pieces of the Compressor2 tests: a band record pair with the chain
// steps' defaults, a compressor on it with a prepared block, level buffers.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "dsp/dynamics/compressor2.h"
#include "engine/settings/band_settings.h"
#include "tests/support/stage_bench.h"

namespace brevant::testing {

struct Compressor2Records {
    BandSettings band;
    Compressor2BandSettings comp;
    Compressor2Records() {
        band.reset();
        comp.band = &band;
        comp.setDefaults();
    }
    // Everything that shapes the static curve off: no feedback, hard knee,
    // no hold window, gate, detector cap, output limiter and speed limits.
    void plainCurve(float threshold, float ratio) {
        band.threshold = threshold;
        band.ratio = ratio;
        band.highRatio = 1.0f;
        band.feedbackMix = 0.0f;
        band.knee = 0.0f;
        band.gateHigh = 0.0f;
        band.detectorCap = 0;
        band.peakCeiling = 2.5e6f;
        comp.window = 0.0f;
        comp.releaseGateStop = 0.0f;
        comp.maxAttackSpeed = 50.0f;
        comp.maxReleaseSpeed = 50.0f;
        comp.peakMode = 1.0f;
    }
};

// Eight slot areas of levels (or audio), as the compressor's buffers hold them.
struct SlotAreas {
    std::vector<float> data =
        std::vector<float>(static_cast<size_t>(Compressor2::kSlots) * kPlaneStride, 0.0f);
    float* slot(int c) { return data.data() + static_cast<size_t>(kPlaneStride) * c; }
};

// Puts the eight-lane paths back on when a test that switched them leaves.
struct WideLanesBack {
    ~WideLanesBack() { Compressor2::wideLanesOff = 0; }
};

inline std::unique_ptr<Compressor2> preparedCompressor(const Compressor2BandSettings& s, StageBench& bench) {
    auto c = std::make_unique<Compressor2>(&s);
    reset_ss(bench.pool());
    c->prepareBlock(nullptr, bench.desc());
    c->releaseBuffers();
    return c;
}

inline bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The same bits, or both not numbers: which operand's NaN a sum or product
// passes on (its sign) follows the operand order the compiler picks for a
// commutative operation, and a state that is not finite restarts from its
// reset values before any use.
inline bool sameStateValue(float a, float b) {
    return sameBits(a, b) || (std::isnan(a) && std::isnan(b));
}

inline bool sameState(const Compressor2State& a, const Compressor2State& b) {
    return sameStateValue(a.level, b.level) && sameStateValue(a.velocity, b.velocity) &&
           sameStateValue(a.releaseOil, b.releaseOil) && sameStateValue(a.attackOil, b.attackOil) &&
           sameStateValue(a.gateLevel, b.gateLevel) && sameStateValue(a.curveGain, b.curveGain) &&
           sameStateValue(a.heldGain, b.heldGain);
}

// |noise| levels in bursts: quiet, loud (x20), medium, with a few spikes.
inline void fillBurstLevels(float* x, int n, float base, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> uni(0.0f, 1.0f);
    for (int i = 0; i < n; ++i) {
        const float envelope = (i / 512) % 3 == 1 ? 20.0f : (i / 512) % 3 == 2 ? 3.0f : 0.3f;
        x[i] = base * envelope * uni(rng);
        if (i % 997 == 0) x[i] = base * 60.0f;
    }
}

}  // namespace brevant::testing
