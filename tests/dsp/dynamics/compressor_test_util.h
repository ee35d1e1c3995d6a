// Settings and runners shared by the compressor tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/dynamics/compressor.h"
#include "engine/stage/sample_pool.h"
#include "tests/support/stage_bench.h"

namespace brevant::testing {

// A band and its compressor record at their defaults, linked.
struct CompressorRecords {
    BandSettings band;
    CompressorBandSettings comp;
    CompressorRecords() {
        band.reset();
        comp.setDefaults();
        comp.band = &band;
    }
    // The static curve alone: feed-forward, hard knee, no gass rise, gate,
    // fast path, limiter, look-ahead, slope bound or detector cap.
    void plain(float ratio, float threshold = 8192.0f) {
        band.feedbackMix = 0.0f;
        band.knee = 0.0f;
        band.ratio = ratio;
        band.threshold = threshold;
        band.gateHigh = 0.0f;
        band.peakCeiling = 2e9f;
        band.detectorCap = 0;
        band.channelSeparation = 1.0f;
        comp.gassMode = 0.0f;
        comp.fastAttackEnabled = false;
        comp.lookAheadTime = 0.0f;
        comp.gainSlopeLimit = 0;
    }
};

// Planar buffer: channel c at c * frames.
struct Signal {
    int frames;
    int channels;
    std::vector<float> data;
    Signal(int n, int ch = 2) : frames(n), channels(ch), data(size_t(n) * ch, 0.0f) {}
    float* ch(int c) { return data.data() + size_t(frames) * c; }
    const float* ch(int c) const { return data.data() + size_t(frames) * c; }
};

// Deterministic uniform noise in [-1, 1).
struct Noise {
    uint32_t state = 12345u;
    float operator()() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
};

// One block of a signal straight into the stage (no analysis window): the
// planes of the block in `planes` (kPlaneStride apart).
inline void runBlock(Compressor& comp, StageBench& bench, float* planes, int channels, bool& toggle) {
    reset_ss(bench.pool());
    comp.process(bench.context(), bench.desc(), planes, channels, toggle);
}

}  // namespace brevant::testing
