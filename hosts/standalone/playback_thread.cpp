/*
 * Runs the main audio loop: each pass takes one block of interleaved stereo from the main input,
 * or a test tone when that input is not running, optionally joins a second input to it, and hands
 * the block to the processing entry in place. The loop also owns device reopening: requests gather
 * in the soundcard set's restart flag, pollStatus decides, and the reopen first pauses the
 * low-latency thread through the paused flag and its two events. PlaybackThread wraps the loop,
 * restarting it after an exception and taking the helpers down on quit. Thread priority is
 * rechecked each pass, so a changed setting takes effect without a restart.
 */
#include "hosts/standalone/playback_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/audio_player.h"
#include "core/audio_recorder.h"
#include "core/host/host_interface.h"
#include "core/processor_core.h"
#include "hosts/standalone/block_entry.h"
#include "hosts/standalone/standalone_slots.h"
#include "params/enum_params.h"
#include "platform/log/error_state.h"

namespace brevant {

namespace {

// The last applied priority setting, and the quiet flag that keeps the
// first application from showing a box.
std::atomic<int32_t> gLastPriority{0};
std::atomic<bool> gPriorityQuiet{true};

// Reads a plain float field without tearing. Relaxed order means the value says nothing about
// other fields written around it.
float relaxedLoad(float& value) {
    return std::atomic_ref<float>(value).load(std::memory_order_relaxed);
}

// The device threads' SCHED_FIFO priority as they start (TimeCritical).
constexpr int kDeviceFifoPriority = 80;

// The RLIMIT_RTPRIO ceiling (the scheduler's maximum when unlimited, or
// when the limit is 0: then only a privileged process gets it, with no
// ceiling).
int fifoCeiling() {
    const int top = sched_get_priority_max(SCHED_FIFO);
    int ceiling = top;
    struct rlimit limit = {};
    // With a limit of 50 and a scheduler maximum of 99 the ceiling is 50; a limit above the
    // maximum is cut to 99.
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0)
        ceiling = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(top)));
    return ceiling;
}

// SCHED_FIFO one step below the ceiling, at least the lowest FIFO priority.
ThreadScheduling realtimeScheduling() {
    // A ceiling of 99 gives 98, which leaves a step for the device threads above. A ceiling of 1
    // would give 0, so the lower bound lifts it back to the FIFO minimum.
    return ThreadScheduling{SCHED_FIFO, std::max(sched_get_priority_min(SCHED_FIFO), fifoCeiling() - 1)};
}

// Slots 2 and 3 hold recorders, the others players. Null means there is no device in the slot or
// no thread to place.
const Thread* deviceThreadOf(SoundcardSet& set, int slot) {
    if (slot == 2 || slot == 3) {
        const AudioRecorder* r = set.recorders[slot].load();
        return r != nullptr ? r->deviceThread() : nullptr;
    }
    const AudioPlayer* p = set.players[slot].load();
    return p != nullptr ? p->deviceThread() : nullptr;
}

// The device threads that feed and drain the playback thread run above
// it: at their start priority (at most the ceiling), or one step above a
// real-time playback priority that reaches it.  Threads that were granted
// no real-time scheduling are left as they are.
void placeDeviceThreads(PlaybackThreadState& st) {
    const ThreadScheduling mine = current_thread_scheduling();
    const int ceiling = fifoCeiling();
    // With a ceiling of 99, a playback thread at 70 leaves this at 80, while one at 98 raises it
    // to 99. With a ceiling of 50 both steps end at 50.
    int want = std::min(kDeviceFifoPriority, ceiling);
    if (mine.realtime()) want = std::max(want, std::min(ceiling, mine.priority + 1));
    SoundcardSet& set = st.slots->set();
    for (int j = 0; j < SoundcardSet::kSlots; ++j) {
        const Thread* t = deviceThreadOf(set, j);
        if (t == nullptr) continue;
        int policy = SCHED_OTHER;
        sched_param p = {};
        if (pthread_getschedparam(t->native_handle(), &policy, &p) != 0) continue;
        if ((policy != SCHED_FIFO && policy != SCHED_RR) || p.sched_priority == want) continue;
        p.sched_priority = want;
        (void)pthread_setschedparam(t->native_handle(), SCHED_FIFO, &p);
    }
}

// Acts only when the setting differs from the last one applied; values outside 0 to 2 count as 0.
// The calling thread is the one rescheduled, so this must run on the playback thread.
void applyPriority(PlaybackThreadState& st) {
    int32_t s = st.core->config.processPriority;
    if (s < 0 || s > 2) s = 0;
    if (s != gLastPriority.load(std::memory_order_relaxed)) {
        ThreadScheduling wanted;
        if (s == 1) wanted = ThreadScheduling{SCHED_FIFO, 70};
        if (s == 2) wanted = realtimeScheduling();
        (void)set_current_thread_scheduling(wanted);
        const ThreadScheduling got = current_thread_scheduling();
        st.appliedScheduling.store(got.packed(), std::memory_order_relaxed);
        // Success is judged by the scheduling read back, not by the call's result. For settings 1
        // and 2 any real-time policy counts, whatever its priority.
        const bool granted = s == 0 ? !got.realtime() : got.realtime();
        if (!granted && !gPriorityQuiet.load(std::memory_order_relaxed)) {
            st.priorityBox.store(s == 2 ? 1 : 2, std::memory_order_release);
            st.priorityBoxes.fetch_add(1, std::memory_order_relaxed);
        }
        // Stored even after a refusal, so a denied setting is not retried, and no further box
        // raised, on every block.
        gLastPriority.store(s, std::memory_order_relaxed);
        st.prioritySetting.store(s, std::memory_order_relaxed);
        placeDeviceThreads(st);
    }
    gPriorityQuiet.store(false, std::memory_order_relaxed);
}

// Half of kBlockValues is the limit because a frame takes two values in the block buffers.
int blockFrames(const StandaloneSlots& slots) {
    return std::clamp<int>(slots.granularity(), 1, PlaybackThreadState::kBlockValues / 2);
}

float engineRate(const ProcessorCore& core) {
    const int32_t r = core.config.sampleRate;
    return r >= 1 ? static_cast<float>(r) : 44100.0f;
}

// A stream main input runs the engine at the stream's own rate, and the
// input's rate choice shows it.
void followStreamRate(PlaybackThreadState& st) {
    if (!st.slots->isVlcSlot(2)) return;
    const int32_t r = st.slots->set().vlcInputRate();
    if (r <= 0) return;
    CoreConfig& c = st.core->config;
    if (c.sampleRate != r) {
        c.sampleRate = r;
        c.sampleRateF = static_cast<float>(r);
    }
    // Compared first, so the choice is set only when it shows another rate, not on every block.
    if (st.rateChoice != nullptr && st.rateChoice->selectedValue() != r) st.rateChoice->setValue(r);
}

// The block entry (the host interface when there is none).
void enterBlock(PlaybackThreadState& st, int frames, float rate, const float* second) {
    const int r = static_cast<int>(rate);
    if (st.entry)
        st.entry->Modify_samples(st.inputBlock, st.inputBlock, frames, 16, 2, r, second);
    else if (st.host)
        st.host->Modify_samples(st.inputBlock, st.inputBlock, frames, 16, 2, r);
}

// Pauses the low-latency side, stops the second-input ring, sends one silent block through the
// entry and then opens the devices. When quitting it neither waits for the pause nor resumes.
void reopen(PlaybackThreadState& st, bool quitting) {
    StandaloneSlots& slots = *st.slots;
    SoundcardSet& set = slots.set();
    const int n = blockFrames(slots);
    const float rate = engineRate(*st.core);
    st.paused.store(true, std::memory_order_release);
    bool keepPaused = false;
    if (!quitting && st.lowLatencyStarted.load(std::memory_order_acquire) &&
        !st.pausedEvent.wait_for(PlaybackThreadState::kPauseWaitMs)) {
        // A low-latency thread stuck in its driver never hangs the reopen:
        // it stays paused until the next one.
        set_last_message(kLowLatencyNotPausedMessage);
        flag_error();
        st.pauseTimeouts.fetch_add(1, std::memory_order_relaxed);
        // The paused flag then stays set, so once the stuck thread comes back it signals
        // pausedEvent and waits instead of reading a device.
        keepPaused = true;
    }
    if (st.ring.alive()) st.ring.stop();
    // The flag is read again rather than taken from the parameter, since a quit may have come
    // during the pause wait.
    if (!st.quit.load(std::memory_order_acquire)) {
        std::fill(st.inputBlock, st.inputBlock + 2 * n, 0.0f);
        enterBlock(st, n, rate, nullptr);
        if (slots.secondInputActive() && !slots.usesAsio(3) && st.ringMode)
            (void)st.ring.start(slots, static_cast<int32_t>(5 * rate));
        if (!keepPaused) {
            st.paused.store(false, std::memory_order_release);
            st.resumeEvent.set();
        }
    }
    slots.openSoundcards();
    // Opening can bring new device threads, and applyPriority places them only when the setting
    // changes.
    placeDeviceThreads(st);
    (void)set;
    st.reopens.fetch_add(1, std::memory_order_relaxed);
}

// Direct mode always reports a block. In ring mode, has becomes false when the ring cannot be
// read, and the caller then fills the buffer with a tone.
void readSecondInput(PlaybackThreadState& st, int n, bool& has) {
    StandaloneSlots& slots = *st.slots;
    has = true;
    if (!st.ringMode) {
        slots.transferSoundcardBlock(3, n, 0, st.input2Block);
        return;
    }
    SecondInputRing& ring = st.ring;
    const int32_t length = ring.length();
    if (!ring.running() || length <= 0 || slots.usesAsio(3)) {
        has = false;
        return;
    }
    // The write position is taken once, so every gap below is measured against the same point even
    // while the ring goes on filling.
    const int32_t write = ring.writePosition();
    int32_t read = ring.readPosition();
    bool near = false;
    for (int i = 0; i < 2 * n; ++i) {
        st.input2Block[i] = ring.value(read);
        if (++read >= length) read = 0;
        int32_t gap = write - read;
        if (gap < 0) gap = -gap;
        if (gap < SecondInputRing::kNearValues) near = true;
    }
    if (near || ring.near()) {
        // Jumps half a lap away from the writer: with length 1000, read 700 becomes 200. The block
        // already copied stays as it is; the next one starts at the new place.
        read = (read + length / 2) % length;
        ring.clearNear();
    }
    ring.setReadPosition(read);
}

void blockLoop(PlaybackThreadState& st) {
    StandaloneSlots& slots = *st.slots;
    SoundcardSet& set = slots.set();
    ProcessorCore& core = *st.core;
    for (;;) {
        if (st.blockHook) st.blockHook(st);
        applyPriority(st);
        const bool input2 = set.enabled[3] != 0;
        if (input2 != st.lastInput2Enabled) {
            st.lastInput2Enabled = input2;
            askSoundcardRestart(st);
        }
        const bool ring = set.secondInputThread != 0 && set.addToInput == 0 && !slots.usesAsio(3);
        if (ring != st.ringMode) {
            st.ringMode = ring;
            askSoundcardRestart(st);
        }
        // Read once per pass, so the loop ends only after a pass that began with the quit set, and
        // a reopen in that pass knows it is the last.
        const bool quitting = st.quit.load(std::memory_order_acquire);
        if (slots.pollStatus()) reopen(st, quitting);
        if (!st.quit.load(std::memory_order_acquire)) {
            const int n = blockFrames(slots);
            const float rate = engineRate(core);
            const bool mainRuns = slots.usesAsio(2)
                                      ? slots.asio().running()
                                      : set.recorders[2].load() != nullptr && set.active[2] != 0;
            if (mainRuns) slots.transferSoundcardBlock(2, n, 0, st.inputBlock);
            const bool second = slots.secondInputActive();
            bool has2 = false;
            if (second) readSecondInput(st, n, has2);
            if (!mainRuns) {
                // Without a device read to pace it, the loop would spin; the sleep bounds it.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                st.tone1.fill(st.inputBlock, 2 * n, rate);
                st.toneBlocks.fetch_add(1, std::memory_order_relaxed);
            }
            if (second && !has2) st.tone2.fill(st.input2Block, 2 * n, rate);
            if (second && set.addToInput != 0) {
                if (set.backupInput != 0) {
                    const float r2 = static_cast<float>(set.rate[3].load());
                    st.backup.apply(st.inputBlock, st.input2Block, n, relaxedLoad(core.config.measurement[0]),
                                    relaxedLoad(core.config.measurement[1]), r2);
                } else {
                    st.backup.add(st.inputBlock, st.input2Block, n);
                }
            }
            float fill = 0.0f;
            int status = 0;
            if (slots.input_device_fill(2, fill, status)) {
                // A disabled output counts as zero latency, so only enabled ones raise the larger
                // value passed to the backlog check.
                const float out0 = set.enabled[0] != 0 ? static_cast<float>(set.latency[0]) : 0.0f;
                const float out4 = set.enabled[4] != 0 ? static_cast<float>(set.latency[4]) : 0.0f;
                if (st.backlog.step(fill, set.latency[2], std::max(out0, out4), n, rate))
                    askSoundcardRestart(st);
            }
            followStreamRate(st);
            if (st.entryHook) st.entryHook(st, n);
            // The second block goes with it unless it is mixed into the input.
            const bool withSecond = second && has2 && set.active[3] != 0 && set.addToInput == 0;
            // The rate is fetched anew because followStreamRate may just have changed it, for
            // example from 44100 to 48000.
            enterBlock(st, n, engineRate(core), withSecond ? st.input2Block : nullptr);
            st.blocks.fetch_add(1, std::memory_order_release);
        }
        if (quitting) return;
    }
}

void stopLowLatency(PlaybackThreadState& st) {
    // Wakes a thread waiting in its pause, so it sees the quit flag at once instead of after the
    // full wait.
    st.resumeEvent.set();
    if (st.lowLatencyStarted.load()) {
        while (st.lowLatencyRunning.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        st.lowLatencyStarted.store(false);
    }
}

}  // namespace

// Only leaves the request in the set; the playback loop does the reopening, so no device is
// touched on the caller's thread.
void askSoundcardRestart(PlaybackThreadState& state) {
    if (state.slots) state.slots->set().forceRestart = 1;
}

// Both values are process-wide and outlive a PlaybackThreadState. After this the next
// applyPriority again counts as the first and raises no box.
void resetPriorityState() {
    gLastPriority.store(0);
    gPriorityQuiet.store(true);
}

void PlaybackThread(PlaybackThreadState& st) {
    st.playbackRunning.store(true, std::memory_order_release);
    for (;;) {
        st.restartRequest.store(false);
        // Sleeps in steps of 10 ms so that a quit cuts the delay short. It applies to the first
        // start as well as to restarts.
        for (int waited = 0; waited < PlaybackThreadState::kLoopRestartMs && !st.quit.load(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        st.prioritySetting.store(0);
        st.appliedScheduling.store(current_thread_scheduling().packed(), std::memory_order_relaxed);
        bool failed = false;
        try {
            if (st.core && st.slots) blockLoop(st);
        } catch (...) {
            failed = true;
        }
        if (failed) {
            // The loop runs again after the pause; the low-latency side
            // stays paused until the next reopen.
            st.restartRequest.store(true);
            set_last_message(kPlaybackInternalMessage);
            flag_error();
            st.paused.store(true);
            st.resumeEvent.set();
        } else {
            stopLowLatency(st);
            if (st.ring.alive()) st.ring.stop();
        }
        if (st.restartRequest.load() && !st.quit.load()) continue;
        break;
    }
    // Needed when an exception and a quit coincide, as the failed branch stops nothing. After a
    // normal end it finds the work already done.
    stopLowLatency(st);
    if (st.ring.alive()) st.ring.stop();
    if (st.shutdown) st.shutdown();
    // Cleared last, so whoever sees false knows the shutdown callback has returned.
    st.playbackRunning.store(false, std::memory_order_release);
}

}  // namespace brevant
