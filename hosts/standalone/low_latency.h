// The stand-alone program's low-latency monitoring output: a second reader
// of the main input pushes every value through lowLatencySample, which
// drives framework A with the core's low-latency chain; framework A's
// collect thread plays the result on device slot 1.
//
// The core makes the chain's workers, their threads and stages when it is
// built (CoreOptions::lowLatencyChain): nothing on this path allocates or
// creates a thread.  The dither is the path's own generator, so two runs of
// the same input give the same bytes.
//
// Threads: lowLatencySample runs on the low-latency thread only; the
// thread body follows the playback thread's pause protocol, every wait
// bounded by PlaybackThreadState::kPauseWaitMs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/core_random.h"
#include "engine/framework/block_params.h"
#include "engine/stage/block_geometry.h"
#include "platform/threads/thread.h"

namespace brevant {

class ProcessorCore;
struct PlaybackThreadState;

inline constexpr char kLowLatencyThreadName[] = "LowLatencyPlaybackThread";
inline constexpr char kLowLatencyInternalMessage[] = "LowLatencyPlaybackThread internal";

// Start of the dither sequence of the low-latency path.
constexpr uint32_t kLowLatencyDitherSeed = 0x1F123BB5u;
// Scale of one dither value (0-32767): at most about 5e-10.
constexpr float kLowLatencyDither = 1.5258789e-14f;

struct LowLatencyEngine {
    explicit LowLatencyEngine(ProcessorCore& c) : core(c) {}

    ProcessorCore& core;
    BlockDesc desc;      // the low-latency blocks
    BlockParams params;  // framework A's, as last set
    bool paramsSet = false;
    int workers = 0;  // asked of framework A last
    int channel = 0;  // of the next value
    float dither = 0.0f;
    float frame[kMaxChannels] = {};
    CoreRandom random{kLowLatencyDitherSeed};
    // The host interface's settings record for the blocks (null: none).
    const std::atomic<int32_t>* settingsTag = nullptr;
};

// Place in the core's affinity table of the pair the entry's thread takes
// (framework A's front): the input thread's.
constexpr int kLowLatencyFrontPlace = 62;

// The block exponent and worker count the settings give, limited to 7..8
// and 1..2.
int lowLatencyExponent(const ProcessorCore& core);
int lowLatencyWorkers(const ProcessorCore& core);

// One value of the interleaved stereo stream (16-bit full scale) at
// `sampleRate`; `first` on the first value of a block.  Returns the channel
// of the next value (0 or 1).  Without a low-latency chain in the core the
// value is dropped.
int lowLatencySample(LowLatencyEngine& engine, float value, float sampleRate, bool first);

// The thread's part of the program: started by the program after the
// playback thread, ended by the quit flag.
struct LowLatencyPath {
    static constexpr int kStackBytes = 256 * 1024;
    static constexpr int kIdleMs = 10;

    // The blocks' settings records come from `state.host` when set.
    LowLatencyPath(PlaybackThreadState& state, ProcessorCore& core);
    ~LowLatencyPath() { join(); }
    LowLatencyPath(const LowLatencyPath&) = delete;
    LowLatencyPath& operator=(const LowLatencyPath&) = delete;

    // Marks the thread started (the playback thread's reopens then wait for
    // it) and starts it.  False when the system refuses the thread.
    bool start();
    // Waits for the thread's end (the quit flag set).
    void join();

    PlaybackThreadState& state;
    LowLatencyEngine engine;
    Thread thread;
    // Tests: runs at the start of every pass (it may throw).
    std::function<void(LowLatencyPath&)> passHook;
    std::atomic<int64_t> blocks{0};      // blocks processed
    std::atomic<int64_t> exceptions{0};  // passes ended by an exception
};

// The thread body; returns when the quit flag is set.
void LowLatencyPlaybackThread(LowLatencyPath& path);

}  // namespace brevant
