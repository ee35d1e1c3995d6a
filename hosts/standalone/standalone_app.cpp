/*
 * Builds the application instance with its slots, host interface, block entry and audio threads,
 * then keeps watch on the calling thread until the program quits or restarts itself. run calls
 * startStandalone and then the watchdog, which stops the audio threads and may spawn a new process
 * at its end. Once the playback thread runs, it tears the engine down through the shutdown
 * callback; stopAudioThreads does so only when that thread never ran. Settings reach the blocks
 * through publishSettings, at the start and after each web edit.
 */
#include "hosts/standalone/standalone_app.h"

#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "app/app_instance.h"
#include "app/instance_steps.h"
#include "core/host/host_interface.h"
#include "core/host/host_settings_source.h"
#if BREVANT_HAVE_STREAMS
#include "core/devices/stream_device_list.h"
#endif
#include "hosts/standalone/asio_device.h"
#include "hosts/standalone/block_entry.h"
#include "hosts/standalone/self_test_wiring.h"
#include "hosts/standalone/standalone_slots.h"
#include "params/enum_params.h"
#include "params/int_params.h"
#include "params/list_mutex.h"
#include "params/param_list.h"
#include "params/string_params.h"
#include "platform/fft/fft.h"
#include "platform/log/error_state.h"
#include "platform/threads/crash_guard.h"
#include "platform/threads/denormals.h"
#include "platform/threads/steady_ns.h"

namespace brevant {

namespace {

// The input's sample-rate choice.
constexpr int32_t kInputRateId = 500;
constexpr int32_t kSelfTestSendId = 11072, kSelfTestCheckId = 11073, kSelfTestFolderId = 4216;

// The control thread's jobs for the stand-alone program: the servers' upkeep;
// the device slots belong to the playback thread.  The window's painter
// takes its refresh credit and poll requests from the host interface, and
// the blocks wake its display thread, as in the plug-in.
class StandaloneHooks : public HostBlockHooks {
public:
    explicit StandaloneHooks(AppInstance& app) : app_(app) {}
    void attachHost(HostInterface* host) override { app_.steps().attachHost(host); }
    void wakeDisplayThread() override { app_.steps().wakeDisplayThread(false); }
    void updateServers() override {
        if (HostBlockHooks* h = app_.serverHooks()) h->updateServers();
    }
    void wakeServers(float latency, AffinitySetting placement) override {
        if (HostBlockHooks* h = app_.serverHooks()) h->wakeServers(latency, placement);
    }

private:
    AppInstance& app_;
};

// Shared by run, which blocks these signals for the signalfd, and spawnSelf, which gives the same
// ones their default action in the new process.
void sigmaskOf(sigset_t& set) {
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
}

}  // namespace

std::string exceptionLogEntry(const std::string& message, bool restart) {
    return "Exception in: " + message + "\nRestarting: " + (restart ? "YES" : "NO") + "\n";
}

// The steps and the instance need each other: the instance is built with the steps' pointer, and
// bind then gives the steps the instance. The low-latency driver stays the caller's and is also
// captured by the control panel callback, so it must outlive this object.
StandaloneApp::StandaloneApp(StandaloneOptions options) : options_(std::move(options)) {
    steps_ = std::make_unique<FlavourSteps>(Flavour::kStandalone);
    app_ = std::make_unique<AppInstance>(steps_.get());
    steps_->bind(app_.get());
    if (options_.asio != nullptr) {
        drivers_ = std::make_unique<AsioDriverList>(*options_.asio);
        app_->setDriverList(drivers_.get());
        app_->setControlPanel([asio = options_.asio] { (void)asio->showAsioControlPanel(); });
    }
    StreamDeviceSource* streams = options_.streams;
#if BREVANT_HAVE_STREAMS
    if (streams == nullptr) {
        streams_ = std::make_unique<VlcStreamSource>();
        streams = streams_.get();
    }
#endif
    app_->setStreamSource(streams);
    // The main window's close ends the program (window thread).
    steps_->setCloseHandler([this] { requestQuit(); });
    state_.blockHook = options_.blockHook;
    state_.entryHook = options_.entryHook;
    // The web server starts with the instance: its edits wait for the host
    // interface's store.
    app_->edits().expectStoreHook();
}

// After a normal run the watchdog has stopped everything already; the second call then finds no
// audio threads and shutDown_ set, and has nothing left to tear down.
StandaloneApp::~StandaloneApp() {
    stopAudioThreads();
    if (signalFd_ >= 0) ::close(signalFd_);
}

std::string StandaloneApp::boxText() const {
    const std::lock_guard<std::mutex> lock(boxMutex_);
    return boxText_;
}

void StandaloneApp::showBox(const std::string& text) {
    {
        const std::lock_guard<std::mutex> lock(boxMutex_);
        boxText_ = text;
    }
    // Raised after the text is stored, so whoever sees the new count reads this text or a later
    // one.
    boxes_.fetch_add(1);
    std::fprintf(stderr, "Brevant: %s\n", text.c_str());
}

// Builds from the engine outwards: slots, hooks, host interface, block entry, then the threads,
// since each takes references to what came before. An instance that does not start returns quietly
// without audio threads; a throw is turned into a fatal message by run. All of state_ must be
// filled in before the playback thread starts, as its body works from these pointers.
void StandaloneApp::startStandalone() {
    if (!init_fft()) throw std::runtime_error("FFT set-up failed");
    if (!app_->start_instance(HostWindow{}) || app_->core() == nullptr || app_->params() == nullptr) return;
    ProcessorCore& core = *app_->core();
    selfTest_ = std::make_unique<StandaloneSelfTest>(core);
    slots_ = std::make_unique<StandaloneSlots>(core.soundcards, options_.asio, nullptr,
                                               SoundcardHooks::kInputWindow, SoundcardHooks::kOutputWindow,
                                               &core.resampler);
    hooks_ = std::make_unique<StandaloneHooks>(*app_);
    {
        // Its first record copies the live values, which the web server's
        // page passes write under the list mutex.
        const ListLock lock(app_->params()->listMutex());
        host_ = std::make_unique<HostInterface>(core, hooks_.get());
    }
    entry_ = std::make_unique<StandaloneBlockEntry>(core, *host_, slots_.get());
    // No window reads the history rings.
    if (core.analysis) core.analysis->detachReaders();
    // Must follow the host interface and come before the playback thread, so that the first block
    // already finds the user's settings.
    publishSettings();
    steps_->bindPresetHost(host_.get());
    steps_->showStartWindow(*app_);
    state_.core = &core;
    state_.slots = slots_.get();
    state_.host = host_.get();
    state_.entry = entry_.get();
    state_.rateChoice = dynamic_cast<PEnum*>(app_->params()->find(kInputRateId));
    // Web edits store through the host interface from now on; one made
    // while it was made is stored now.
    app_->edits().setStoreHook(&webStore_);
    // Runs on the playback thread when it ends for good. Web stores end first because they use the
    // host interface; the block entry goes before the host interface it refers to, and the slots
    // release their set before the engine they were built on is shut down. The slots object itself
    // stays until stopAudioThreads has joined the thread, so the watchdog's pointer to it remains
    // valid.
    state_.shutdown = [this] {
        endWebStores();
        steps_->bindPresetHost(nullptr);
        state_.host = nullptr;
        state_.entry = nullptr;
        state_.rateChoice = nullptr;
        entry_.reset();
        host_.reset();
        slots_->releaseSet();
        app_->shutdown();
        shutDown_ = true;
        state_.core = nullptr;
        state_.slots = nullptr;
    };
    const std::function<void(PlaybackThreadState&)> test = options_.blockHook;
    state_.blockHook = [this, test](PlaybackThreadState& st) {
        // The hook runs at the start of an iteration, so the time is taken one iteration after the
        // first counted block. A negative value means not yet recorded; 1250000000 ns since run
        // began is stored as 1250.
        if (firstBlockMs_.load(std::memory_order_relaxed) < 0 && st.blocks.load() > 0)
            firstBlockMs_.store((steadyNs() - startNs_) / 1000000);
        if (test) test(st);
    };
    state_.paused = true;
    state_.audioThreadsOn = true;
    // The low-latency thread first: it waits paused for the first reopen.
    if (core.lowLatencyChain() != nullptr) {
        lowLatency_ = std::make_unique<LowLatencyPath>(state_, core);
        lowLatency_->passHook = options_.lowLatencyHook;
        // A low-latency thread that cannot start is dropped, and the normal playback goes on
        // without it.
        if (!lowLatency_->start()) lowLatency_.reset();
    }
    // On failure audioThreadsOn goes back to false, so that stopAudioThreads later frees the
    // engine itself instead of joining a thread that never ran. The low-latency thread is running
    // by then, hence quit and the join before the throw.
    if (!state_.playbackThread.start(
            kPlaybackThreadName, [this] { PlaybackThread(state_); }, ThreadPriority::Highest,
            kPlaybackStackBytes)) {
        state_.audioThreadsOn = false;
        state_.quit.store(true, std::memory_order_release);
        if (lowLatency_) lowLatency_->join();
        throw std::runtime_error("no playback thread");
    }
}

void StandaloneApp::stopAudioThreads() {
    if (state_.audioThreadsOn.load()) {
        state_.quit.store(true, std::memory_order_release);
        // Ends a wait for the low-latency thread's pause at once, rather than letting the join
        // below last as long as that wait.
        state_.pausedEvent.set();
        state_.playbackThread.join();
        // It ended before the playback thread freed the engine.
        if (lowLatency_) lowLatency_->join();
        state_.audioThreadsOn = false;
    } else if (app_ && app_->started() && !shutDown_) {
        // No playback thread ran: the stop is ours.
        endWebStores();
        entry_.reset();
        host_.reset();
        if (slots_) slots_->releaseSet();
        app_->shutdown();
        shutDown_ = true;
    }
    // The slots' set went with the engine; they touch nothing of it here.
    slots_.reset();
}

// Needs the core and the host interface to exist. The lock is held from gathering to publishing,
// so the blocks get one consistent set and the self test switches belong to the same store.
void StandaloneApp::publishSettings() {
    // The engine's values as one store left them: a web preset writes them
    // under the list mutex alone.
    const ListLock lock(app_->params()->listMutex());
    HostSettings settings;
    gatherHostSettings(*app_->core(), settings);
    host_->publishSettings(settings);
    applySelfTest();
    if (options_.feedLatencyLines && slots_)
        options_.feedLatencyLines(*app_->params(), *slots_, host_->processingLatency());
}

void StandaloneApp::refreshLatencyLines() {
    if (!options_.feedLatencyLines || !slots_ || !host_ || app_->params() == nullptr) return;
    const uint32_t opens = slots_->opens();
    const int32_t latency = host_->processingLatency();
    // Most passes end here. The fed values are updated only after a feed: if opens goes from 3 to
    // 4 while the list is busy, fedOpens_ stays 3 and the next pass tries again.
    if (opens == fedOpens_ && latency == fedLatency_) return;
    // Never a wait here: a busy list is fed on a later pass.
    const ListLock lock(app_->params()->listMutex(), ListLock::Wait::kTry);
    if (!lock.owns()) return;
    options_.feedLatencyLines(*app_->params(), *slots_, latency);
    fedOpens_ = opens;
    fedLatency_ = latency;
}

void StandaloneApp::applySelfTest() {
    // Under the list mutex (the store's).
    ParamList& params = *app_->params();
    const auto* send = dynamic_cast<const PBool*>(params.find(kSelfTestSendId));
    const auto* check = dynamic_cast<const PBool*>(params.find(kSelfTestCheckId));
    auto* folder = dynamic_cast<PString*>(params.find(kSelfTestFolderId));
    // A switch that is missing or of another type gives a null pointer, and the self test then
    // keeps its state; only the folder may be missing.
    if (selfTest_ && send && check)
        selfTest_->apply(send->getValue(), check->getValue(), folder ? folder->valueToText(0) : "");
}

// The order matters: the edit goes into the engine first, because publishSettings gathers from the
// engine and not from the parameter list. The counter is raised last, so whoever sees it change
// finds the edit already published.
void StandaloneApp::storeWebEdit() {
    // The hook is taken away before the host interface goes, and that
    // waits for a store under way.
    if (!host_) return;
    const ScopedFlushToZero flushToZero;
    app_->params()->storeToEngine(app_->registry());
    publishSettings();
    app_->hostChangedParams = true;
    steps_->settingsChanged();
    webStores_.fetch_add(1, std::memory_order_acq_rel);
}

void StandaloneApp::endWebStores() {
    if (app_) app_->edits().setStoreHook(nullptr);
}

bool StandaloneApp::spawnSelf(char* const* argv) {
    if (options_.spawn) return options_.spawn(argv);
    // Nothing of this process goes to the new one but its arguments and
    // environment.
    syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    // A signal mask survives the execution of a new program, so the signals blocked in run would
    // otherwise start out blocked there too.
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t all;
    sigmaskOf(all);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // The error comes back as the return value, not in errno.
    const int rc = posix_spawn(&pid, "/proc/self/exe", nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) std::fprintf(stderr, "Brevant: restart failed (error %d)\n", rc);
    return rc == 0;
}

int StandaloneApp::run(int argc, char** argv) {
    startNs_ = steadyNs();
    if (options_.signals) {
        // Blocked before any thread starts, so that every thread inherits it
        // and only the loop's signalfd takes them.
        sigset_t set;
        sigmaskOf(set);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        signalFd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    ErrorState& e = error_state();
    set_last_message("");
    e.messagePending = false;
    e.fatalError = false;
    // The autostart entry starts the program as it was started.
    {
        std::vector<std::string> command;
        char exe[4096];
        // readlink adds no terminating zero, so the string is built from the returned length. The
        // resolved path replaces argv[0], which may be relative; the arguments from 1 on are kept
        // as given.
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            command.emplace_back(exe, static_cast<size_t>(n));
            for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i)
                command.emplace_back(argv[i]);
        }
        app_->setStartCommand(std::move(command));
    }
    try {
        startStandalone();
    } catch (...) {
        // A failed start does not end the program here: it is left as a fatal message for the
        // watchdog's first pass, which shows and logs it.
        set_last_message(kStartFailedMessage);
        e.messagePending = true;
        e.fatalError = true;
    }
    watchdog(argc >= 1 ? argv : nullptr);
    return 0;
}

// Each pass reports pending messages, waits briefly, checks for quit, then polls the cards and the
// restart delay. attempts counts timeouts since the cards last all responded, and waited the
// milliseconds a restart has been pending.
void StandaloneApp::watchdog(char** argv) {
    ErrorState& e = error_state();
    const auto nowMs = [this] { return options_.clockMs ? options_.clockMs() : steadyNs() / 1000000; };
    int64_t lastTick = nowMs();
    bool restartPending = false;
    int attempts = 0;
    int64_t waited = 0;
    // Reads the engine's configuration directly, so it may be used only while quit is not set;
    // without an engine every switch counts as off.
    auto setting = [this](auto field) -> bool {
        ProcessorCore* core = app_->core();
        return core != nullptr && core->config.*field != 0;
    };
    while (!state_.quit.load(std::memory_order_acquire)) {
        const bool restartCrashes = setting(&CoreConfig::watchdogRestart);
        const bool restartTimeouts = setting(&CoreConfig::watchdogRestartTimeouts);
        // A fatal signal restarts at once when crashes may restart.
        set_fatal_restart(restartCrashes && argv != nullptr ? argv : nullptr);
        if (e.messagePending.load()) {
            const std::string message = last_message();
            // A single ordinary error is only shown and logged. A fatal one, or a count above
            // kExceptionLimit, leads to a restart if the user allows it, and otherwise to advice
            // in the box.
            const bool beyond = e.fatalError.load() || e.errorCount.load() > kExceptionLimit;
            const bool restart = restartCrashes && beyond;
            std::string text = "EXCEPTION OCCURRED IN " + message;
            if (restart)
                text += kExceptionRestartText;
            else if (beyond)
                text += kExceptionAdviceText;
            if (text.size() > 511) text.resize(511);
            showBox(text);
            (void)append_exceptions_record(exceptionLogEntry(message, restart).c_str());
            e.messagePending = false;
            e.fatalError = false;
            set_last_message("");
            restartPending = restart;
        }
        // Taking and clearing in one step keeps a box that is set at the same moment for the next
        // pass.
        const int32_t box = state_.priorityBox.exchange(0);
        if (box != 0) showBox(box == 1 ? kRealtimeRefusedText : kPriorityRefusedText);

        if (signalFd_ >= 0) {
            struct pollfd p = {signalFd_, POLLIN, 0};
            // The poll is also the loop's sleep, so a signal cuts the wait short. The descriptor
            // does not block, so the read loop ends once the queue is empty; SIGHUP is taken as
            // well but asks for no quit.
            if (::poll(&p, 1, kLoopSleepMs) > 0) {
                signalfd_siginfo info = {};
                while (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                    if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) requestQuit();
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(kLoopSleepMs));
        }
        // From here on the playback thread may delete the engine.
        if (quitAsked_.load(std::memory_order_acquire)) {
            state_.quit.store(true, std::memory_order_release);
            break;
        }
        const int64_t now = nowMs();
        // A long gap, such as a suspended machine, must not count as a silent card: 30000 ms is
        // taken as 1000, and a clock that steps back as 0.
        const int32_t elapsed = static_cast<int32_t>(std::clamp<int64_t>(now - lastTick, 0, 1000));
        lastTick = now;

        if (setting(&CoreConfig::watchdogTimeouts) && slots_ && state_.playbackRunning.load()) {
            bool timeout = false, all = false;
            slots_->pollSoundcardTimeout(elapsed, timeout, all);
            if (all) attempts = 0;
            if (timeout) {
                ++attempts;
                char text[256];
                std::snprintf(text, sizeof text,
                              "Timeout detected: Sound card input or output did not respond (attempt %d%s",
                              attempts, restartTimeouts ? " of 4)" : ")");
                std::string shown = text;
                // Once a restart is pending, further timeouts are still shown but neither decide
                // again nor repeat the restart text.
                if (restartTimeouts && !restartPending) {
                    restartPending = attempts > kTimeoutRestartAttempts;
                    if (restartPending) shown += kExceptionRestartText;
                }
                if (shown.size() > 255) shown.resize(255);
                (void)append_exceptions_record(
                    (std::string("Timeout detected: Sound card input or output did not "
                                 "respond.\nRestarting: ") +
                     (restartPending ? "YES" : "NO") + "\n")
                        .c_str());
                showBox(shown);
                // Every timeout also reopens the slots, so a card that comes back recovers without
                // a restart of the program.
                askSoundcardRestart(state_);
            }
        }
        if (state_.playbackRunning.load()) refreshLatencyLines();
        // With a delay of 3000 ms and passes of 100 ms, the loop ends on the 30th pending pass.
        // Dropping the pending state starts the count afresh.
        waited = restartPending ? waited + elapsed : 0;
        if (restartCrashes || restartTimeouts) {
            if (state_.quit.load() || waited >= options_.restartDelayMs) break;
        } else {
            waited = 0;
        }
    }
    // Disarmed before the teardown, so that a fatal signal while stopping does not start a new
    // process.
    set_fatal_restart(nullptr);
    stopAudioThreads();
    // waited tells a due restart from a plain quit. The audio threads have been stopped and the
    // engine shut down by now, so the new process does not compete with this one for the devices.
    if (waited >= options_.restartDelayMs && argv != nullptr) restarted_ = spawnSelf(argv);
}

}  // namespace brevant
