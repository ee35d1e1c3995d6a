// The stand-alone program's audio thread: it applies the process priority
// the user chose, reopens the device slots when they changed, reads one
// block of the main input (a test tone when it does not run) and of the
// second input, mixes the second input in as an added or a backup source,
// watches the input backlog and hands the block to the block entry.  When
// it ends for good it runs the application's shutdown.
//
// A reopen waits at most kPauseWaitMs for the low-latency thread
// (low_latency.h) to pause, when one was started (`lowLatencyStarted`).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "hosts/standalone/input_mix.h"
#include "hosts/standalone/second_input.h"
#include "platform/threads/events.h"
#include "platform/threads/thread.h"

namespace brevant {

class HostInterface;
class PEnum;
class ProcessorCore;
class StandaloneBlockEntry;
class StandaloneSlots;

inline constexpr char kPlaybackThreadName[] = "PlaybackThread";
inline constexpr char kPlaybackInternalMessage[] = "PlaybackThread internal";
inline constexpr char kLowLatencyNotPausedMessage[] = "LowLatencyPlaybackThread not paused";

// The priority boxes (a title line, then the text).
inline constexpr char kRealtimeRefusedText[] =
    "Could not set priority to REALTIME\n"
    "Could not set the priority to REALTIME.\n\n"
    "Real-time scheduling was not granted to Brevant.\n\n"
    "If you need realtime priority anyway, allow it for the user (for example the rtprio limit of the "
    "audio group in /etc/security/limits.d/) and restart Brevant.";
inline constexpr char kPriorityRefusedText[] =
    "Could not set requested priority\n"
    "Could not set the requested priority.\n\n"
    "The scheduling it needs was not granted to Brevant.\n\n"
    "If you need this priority anyway, allow real-time scheduling for the user (for example the rtprio "
    "limit of the audio group in /etc/security/limits.d/) and restart Brevant.";

struct PlaybackThreadState {
    static constexpr int kBlockValues = 4096;
    static constexpr int kPauseWaitMs = 2000;
    static constexpr int kLoopRestartMs = 250;

    // Set by the program before the thread starts.
    ProcessorCore* core = nullptr;
    StandaloneSlots* slots = nullptr;
    HostInterface* host = nullptr;
    // The block entry every block goes to (null: `host` directly).
    StandaloneBlockEntry* entry = nullptr;
    // The input's sample-rate choice; it follows a stream's own rate (null:
    // none).
    PEnum* rateChoice = nullptr;
    // Runs when the thread ends for good (the application's shutdown).
    std::function<void()> shutdown;
    // Tests: runs at the start of every block loop iteration.
    std::function<void(PlaybackThreadState&)> blockHook;
    // Tests: runs with the block of `frames` frames just before the block entry.
    std::function<void(PlaybackThreadState&, int frames)> entryHook;

    Thread playbackThread;
    std::atomic<bool> quit{false};  // the application's quit flag
    std::atomic<bool> audioThreadsOn{false}, playbackRunning{false}, lowLatencyStarted{false},
        lowLatencyRunning{false}, paused{false};
    AutoResetEvent pausedEvent{false}, resumeEvent{false};
    std::atomic<bool> restartRequest{false};

    // Setting 335 as the thread last applied it, and the scheduling read
    // back after it (ThreadScheduling::packed).
    std::atomic<int32_t> prioritySetting{0};
    std::atomic<int64_t> appliedScheduling{0};
    // A priority box to show (1 realtime refused, 2 another refused); the
    // watchdog takes it.
    std::atomic<int32_t> priorityBox{0};
    std::atomic<int32_t> priorityBoxes{0};

    bool lastInput2Enabled = false;
    bool ringMode = false;
    BackupMix backup;
    BacklogWatch backlog;
    TestTone tone1 = testTone1(), tone2 = testTone2();
    SecondInputRing ring{192000};
    std::atomic<int32_t> pauseTimeouts{0};

    // Counters for the watchdog and tests.
    std::atomic<int64_t> blocks{0};
    std::atomic<int64_t> reopens{0};
    std::atomic<int64_t> toneBlocks{0};

    alignas(64) float inputBlock[kBlockValues] = {};
    float input2Block[kBlockValues] = {};
    float lowLatencyBlock[kBlockValues] = {};
};

// Sets the slots' restart flag: every slot reopens before the next block.
void askSoundcardRestart(PlaybackThreadState& state);

// The thread body; returns when the program quits.
void PlaybackThread(PlaybackThreadState& state);

// Process-wide state of the priority step: the last applied setting and the
// quiet flag of the first application (tests reset it).
void resetPriorityState();

}  // namespace brevant
