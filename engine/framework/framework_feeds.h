// Call points for what watches or plays the framework's streams: display
// histories and their markers, meters, the RF analyser, the output tilt and
// the sound-card slots.  A null FrameworkFeeds means none of them run.
#pragma once

#include <cstdint>

#include "engine/framework/chain_runner.h"

namespace brevant {

constexpr int kOutputRings = 4;
constexpr int kMonitorRing = 0;
constexpr int kAlternateMonitorRing = 1;
constexpr int kMeterRing = 2;
constexpr int kHostOutputRing = 3;
constexpr int kFrameFloats = 8;  // ring frames: up to 8 floats, channel c at float c

// What one ring received of a collected block.
struct RingRegion {
    bool present = false;  // the block wrote this ring
    int32_t position = 0;  // first frame of the region that is now final
    int32_t hop = 0;       // frames in that region
    int32_t length = 0;
    int32_t overlap = 0;
    float rate = 0.0f;
};

// What the collect thread hands the feeds after collecting one block.  All
// values are copies: the worker may already run its next block.
struct CollectedBlock {
    int worker = 0;
    int channels = 2;
    int marker = 0;
    int64_t number = 0;
    bool failed = false;  // the worker crashed: the block's output is silence
    RingRegion rings[kOutputRings];
    const float* ring[kOutputRings] = {};
    int32_t ringFrames = 0;
    int32_t frameFloats = kFrameFloats;  // floats per ring frame, channel c at float c
    // Unprocessed source: the input ring and the frame where this block starts.
    const float* inputRing = nullptr;
    int32_t bypassReadPos = 0;
    // Scratch for one region, frameFloats planes `stagingStride` floats apart.
    float* stagingBuffer = nullptr;
    int32_t stagingStride = 0;
    float outputTrim = 1.0f;  // 0.99 while the processing and chain blocks differ in length
    float outputGain = 1.0f;
    int outputMode = 2;
    bool alternateMonitor = false;  // ring 1 replaces ring 0 for the capture and slot 0
    bool monitorAudio = false;      // the monitor rings hold the channels, not a multiplex
    float chainRate = 0.0f;
    int32_t chainOverlap = 0;
    int32_t chainMpxLength = 0;
};

class FrameworkFeeds {
public:
    virtual ~FrameworkFeeds() = default;
    // Front thread, at every hand-off of instance B: the input-following
    // histories record their write position under `marker`.
    virtual void markInputHistories(int /*marker*/) {}
    // Worker thread, after the chain (instance B): the declipping display.
    virtual void workerDisplays(const WorkerBlock&) {}
    // Collect thread, after each block: monitor, host-output and meter
    // sections, sound-card hand-off, display alignment.  An exception here
    // ends the collect thread like any crash.
    virtual void collected(const CollectedBlock&) {}
};

}  // namespace brevant
