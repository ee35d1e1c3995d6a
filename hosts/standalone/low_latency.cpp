#include "hosts/standalone/low_latency.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/host/host_interface.h"
#include "core/processor_core.h"
#include "hosts/standalone/playback_thread.h"
#include "hosts/standalone/standalone_slots.h"
#include "platform/log/error_state.h"

namespace brevant {

namespace {

// A settings value as the low-latency path reads it: limited to lo..hi.
int limited(int32_t v, int lo, int hi) {
    return std::clamp<int32_t>(v, lo, hi);
}

float inputGain(const CoreConfig& c, int channel) {
    const float g = heldInputGain(c.inputGain), k = c.inputBalance;
    if (channel == 1 && k > 1.0f) return g * std::min(2.0f, k);
    if (channel == 0 && k < 1.0f) return g / std::max(0.5f, k);
    return g;
}

// A new block: the geometry and framework A's parameters for it.
void startBlock(LowLatencyEngine& e, float sampleRate) {
    ProcessorCore& core = e.core;
    Framework& fw = core.frameworkA();
    const int exponent = lowLatencyExponent(core);
    const int length = 1 << exponent;
    const BlockDesc* normal = core.blockDescs[0].get();
    const float descRate = normal != nullptr && normal->rate > 0.0f ? normal->rate : sampleRate;
    if (e.desc.exponent != exponent || e.desc.rate != descRate)
        e.desc.set(exponent, length, length / 2, 1.0f, descRate, false);
    const int workers = lowLatencyWorkers(core);
    if (workers != e.workers) {
        // Both workers exist since the core was built: this only asks.
        fw.setWorkerCount(workers);
        e.workers = workers;
    }
    if (!e.paramsSet || e.params.exponent != exponent || e.params.hostRate != sampleRate) {
        const BlockParams p = computeBlockParams(exponent, 1.0, sampleRate, 0.0f, false, 2);
        fw.setBlockParams(p);
        e.params = p;
        e.paramsSet = true;
    }
    fw.setOutputMode(2);
    // The front applies it to this thread when it changes.
    fw.setFrontAffinity(core.affinity.at(kLowLatencyFrontPlace).packed());
}

}  // namespace

int lowLatencyExponent(const ProcessorCore& core) {
    return limited(core.config.lowLatencyExponent, 7, 8);
}

int lowLatencyWorkers(const ProcessorCore& core) {
    return limited(core.config.lowLatencyWorkers, 1, 2);
}

int lowLatencySample(LowLatencyEngine& e, float value, float sampleRate, bool first) {
    ProcessorCore& core = e.core;
    if (core.lowLatencyChain() == nullptr || !core.frameworksRunning()) return e.channel;
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate)) return e.channel;
    if (first) startBlock(e, sampleRate);
    const int c = e.channel;
    if (c == 0) e.dither = static_cast<float>(e.random.next()) * kLowLatencyDither;
    float x = (value + e.dither) * inputGain(core.config, c);
    // What the normal entry takes as silence does not reach the chain either.
    if (!(std::fabs(x) < 4e8f)) x = 0.0f;
    e.frame[c] = x;
    Framework& fw = core.frameworkA();
    // The chain's settings for the blocks handed from here on.
    if (e.settingsTag != nullptr) fw.setSettingsTag(e.settingsTag->load(std::memory_order_acquire));
    if (c == 1) fw.processFrame(e.frame);
    e.channel = c ^ 1;
    return e.channel;
}

LowLatencyPath::LowLatencyPath(PlaybackThreadState& s, ProcessorCore& core) : state(s), engine(core) {
    if (s.host != nullptr) engine.settingsTag = &s.host->publishedTag();
}

bool LowLatencyPath::start() {
    state.lowLatencyStarted.store(true, std::memory_order_release);
    if (thread.start(
            kLowLatencyThreadName, [this] { LowLatencyPlaybackThread(*this); }, ThreadPriority::Highest,
            kStackBytes))
        return true;
    state.lowLatencyStarted.store(false, std::memory_order_release);
    return false;
}

void LowLatencyPath::join() {
    if (thread.joinable()) thread.join();
}

namespace {

// The idle pass's sleep, cut short by a pause or the quit (a reopen need not
// wait for it).
void idle(const PlaybackThreadState& st) {
    for (int ms = 0; ms < LowLatencyPath::kIdleMs; ++ms) {
        if (st.paused.load(std::memory_order_acquire) || st.quit.load(std::memory_order_acquire)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// One pass of the loop.
void pass(LowLatencyPath& path) {
    PlaybackThreadState& st = path.state;
    if (path.passHook) path.passHook(path);
    if (st.paused.load(std::memory_order_acquire)) {
        st.pausedEvent.set();
        // Bounded, so that a quit never waits on a resume that does not come.
        (void)st.resumeEvent.wait_for(PlaybackThreadState::kPauseWaitMs);
        // Resumed: this pause's signal must not answer the next pause.
        if (!st.paused.load(std::memory_order_acquire)) st.pausedEvent.reset();
        return;
    }
    StandaloneSlots* slots = st.slots;
    if (slots == nullptr) {
        idle(st);
        return;
    }
    SoundcardSet& set = slots->set();
    const bool mainRuns = slots->usesAsio(2) ? slots->asio().running()
                                             : set.recorders[2].load() != nullptr && set.active[2] != 0;
    if (set.active[1] == 0 || !mainRuns) {
        idle(st);
        return;
    }
    const int n = std::clamp<int>(slots->granularity(), 1, PlaybackThreadState::kBlockValues / 2);
    slots->transferSoundcardBlock(2, n, 1, st.lowLatencyBlock);
    if (st.paused.load(std::memory_order_acquire)) return;
    const int32_t r = path.engine.core.config.sampleRate;
    const float rate = r >= 1 ? static_cast<float>(r) : 44100.0f;
    for (int i = 0; i < 2 * n; ++i) (void)lowLatencySample(path.engine, st.lowLatencyBlock[i], rate, i == 0);
    path.blocks.fetch_add(1, std::memory_order_release);
}

}  // namespace

void LowLatencyPlaybackThread(LowLatencyPath& path) {
    PlaybackThreadState& st = path.state;
    st.lowLatencyRunning.store(true, std::memory_order_release);
    while (!st.quit.load(std::memory_order_acquire)) {
        try {
            pass(path);
        } catch (...) {
            set_last_message(kLowLatencyInternalMessage);
            flag_error();
            path.exceptions.fetch_add(1, std::memory_order_relaxed);
            st.pausedEvent.set();
        }
    }
    st.lowLatencyRunning.store(false, std::memory_order_release);
}

}  // namespace brevant
