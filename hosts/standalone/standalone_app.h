// The stand-alone program: its one application instance on the
// stand-alone steps, the device slots, the host block interface and the
// playback thread, and the watchdog loop that runs on the main thread for
// the whole life of the process.  The watchdog shows and logs the
// exceptions the threads report, answers sound-card timeouts with a reopen
// and, when the settings allow it, restarts the program with its own
// argument vector.
//
// The main window shows when a display answers (unless the program starts
// in the tray) and its close ends the program; the loop waits on a signalfd
// of SIGTERM, SIGINT and SIGHUP; SIGTERM and SIGINT set the quit flag.  A box's text is printed to
// stderr and kept (boxText).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/instance_edits.h"
#include "hosts/standalone/low_latency.h"
#include "hosts/standalone/playback_thread.h"

namespace brevant {

class AppInstance;
class AsioDevice;
class SoundCardList;
class FlavourSteps;
class HostBlockHooks;
class HostInterface;
class StandaloneSelfTest;
class ParamList;
class StandaloneBlockEntry;
class StandaloneSlots;
class StreamDeviceSource;

inline constexpr char kStartFailedMessage[] = "InitInstance Step1";
inline constexpr char kExceptionRestartText[] = "\n\nRestart will be attempted.";
inline constexpr char kExceptionAdviceText[] =
    "\n\nEnable 'Restart on crashes' under Configuration to automatically restart if this happens again.";

struct StandaloneOptions {
    // How long a pending restart waits (ms).
    int restartDelayMs = 7500;
    // Starts the new process (argv null-terminated); null: posix_spawn of
    // /proc/self/exe.  True when it started.
    std::function<bool(char* const* argv)> spawn;
    // Waits on a signalfd of SIGTERM, SIGINT and SIGHUP (blocked for the
    // process); off: plain 5 ms sleeps (tests set `quit`).
    bool signals = true;
    // The watchdog's clock in milliseconds (null: the steady clock).
    std::function<int64_t()> clockMs;
    // Sets the driver's latency lines from the slots (the list mutex held;
    // null: none), after the start, after each web edit's store, and on the
    // watchdog after each open of the slots and each change of the
    // processing latency.
    std::function<void(ParamList&, StandaloneSlots&, int32_t processingLatency)> feedLatencyLines;
    // The low-latency driver (null: none).
    AsioDevice* asio = nullptr;
    // The slots' stream devices (null: libvlc's, when built with it); it
    // must outlive the program.
    StreamDeviceSource* streams = nullptr;
    // Runs in the playback thread's block loop (tests).
    std::function<void(PlaybackThreadState&)> blockHook;
    std::function<void(PlaybackThreadState&, int frames)> entryHook;
    // Runs at the start of every pass of the low-latency thread (tests).
    std::function<void(LowLatencyPath&)> lowLatencyHook;
};

class StandaloneApp {
public:
    static constexpr int kExceptionLimit = 256;
    static constexpr int kTimeoutRestartAttempts = 4;
    static constexpr int kLoopSleepMs = 5;
    static constexpr int kPlaybackStackBytes = 256 * 1024;

    explicit StandaloneApp(StandaloneOptions options = {});
    ~StandaloneApp();
    StandaloneApp(const StandaloneApp&) = delete;
    StandaloneApp& operator=(const StandaloneApp&) = delete;

    // The watchdog loop over the process's `argv` (kept for a restart; it
    // must live as long as the process).  Returns the exit status (0).
    int run(int argc, char** argv);

    // Asks the watchdog to quit (the window's close command, SIGTERM); any
    // thread.  The loop sets the quit flag itself, so that it never reads
    // the engine the ending playback thread deletes.
    void requestQuit() { quitAsked_.store(true, std::memory_order_release); }
    PlaybackThreadState& state() { return state_; }
    // The low-latency path (null before the start, or when the core has no
    // low-latency chain).
    LowLatencyPath* lowLatency() { return lowLatency_.get(); }
    AppInstance& app() { return *app_; }
    // The warning box's last text ("" before any).
    std::string boxText() const;
    int64_t boxes() const { return boxes_.load(); }
    // A restart was started.
    bool restarted() const { return restarted_.load(); }
    // Milliseconds from the start of run to the first processed block (-1
    // before it).
    int64_t firstBlockMs() const { return firstBlockMs_.load(); }
    // Web edits stored and published to the host interface.
    int64_t webStores() const { return webStores_.load(std::memory_order_acquire); }
    // The self test (null before the start).
    StandaloneSelfTest* selfTest() { return selfTest_.get(); }

private:
    // A web edit's store: the engine, then the host interface's settings
    // record (a web worker's thread, the list mutex free).
    class WebStore final : public EditStoreHook {
    public:
        explicit WebStore(StandaloneApp& app) : app_(app) {}
        void storeWebEdit() override { app_.storeWebEdit(); }

    private:
        StandaloneApp& app_;
    };

    void storeWebEdit();
    void publishSettings();
    // The watchdog: the latency lines again when the slots opened again or
    // the processing latency changed since it last fed them.
    void refreshLatencyLines();
    // The self test's switches and folder from their elements.
    void applySelfTest();
    // Before the host interface goes: no web edit reaches it after.
    void endWebStores();
    void startStandalone();
    void stopAudioThreads();
    void showBox(const std::string& text);
    bool spawnSelf(char* const* argv);
    void watchdog(char** argv);

    StandaloneOptions options_;
    PlaybackThreadState state_;
    std::unique_ptr<FlavourSteps> steps_;
    // Declared before the instance, whose list reads it.
    std::unique_ptr<SoundCardList> drivers_;
    // Before the instance too: its frameworks call it until the core goes.
    std::unique_ptr<StandaloneSelfTest> selfTest_;
    std::unique_ptr<StreamDeviceSource> streams_;
    std::unique_ptr<AppInstance> app_;
    std::unique_ptr<StandaloneSlots> slots_;
    std::unique_ptr<HostBlockHooks> hooks_;
    std::unique_ptr<HostInterface> host_;
    std::unique_ptr<StandaloneBlockEntry> entry_;
    std::unique_ptr<LowLatencyPath> lowLatency_;
    int signalFd_ = -1;
    std::atomic<bool> quitAsked_{false};
    bool shutDown_ = false;
    mutable std::mutex boxMutex_;
    std::string boxText_;
    std::atomic<int64_t> boxes_{0};
    std::atomic<bool> restarted_{false};
    std::atomic<int64_t> firstBlockMs_{-1};
    std::atomic<int64_t> webStores_{0};
    WebStore webStore_{*this};
    int64_t startNs_ = 0;
    // What the watchdog last fed the latency lines with.
    uint32_t fedOpens_ = 0;
    int32_t fedLatency_ = -1;
};

// The exception entry of the watchdog ("Exception in: %s\nRestarting: %s\n").
std::string exceptionLogEntry(const std::string& message, bool restart);

}  // namespace brevant
