// The set-up and release of an editor's interface state: the blind-user
// switch, the sections restored from the settings and the hover-help timer
// thread with its bounded stop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace brevant {
class ParamList;
}

namespace brevant::ui {

struct FrameState;

// BVBLIND is exactly "1" or "YES".
bool is_blind_mode();

// Area 0 (and the list's kept main section) takes mainSection, the bottom
// block (and the list's) bottomSection, each only when it is a sub-level of
// the list; area 0 repaints in every case.
void restoreOpenSections(FrameState& frame, ParamList& list, int32_t mainSection, int32_t bottomSection);

// The hover-help timer: sleeps until poked or, after a pointer move, until
// its time-out passes, then calls onTimeout.  Its state is shared with the
// thread, so a thread that does not end in time keeps what it reads.
class HoverTimer {
public:
    static constexpr int kHoverDelayMs = 1000;
    // Wait bound of stop(): one hover wake.
    static constexpr int kStopWaitMs = kHoverDelayMs;
    static constexpr const char* kNotClosedMessage =
        "Thread didn't close in the normal way - could be caused because it's called from a DLL unload "
        "routine";

    HoverTimer() = default;
    ~HoverTimer();
    HoverTimer(const HoverTimer&) = delete;
    HoverTimer& operator=(const HoverTimer&) = delete;

    // Called on the timer thread when the time-out passes after a poke.
    void start(std::function<void()> onTimeout);
    // A pointer move: the time-out runs from now.
    void poke();
    // Stops the thread and joins it within `boundMs`; false when it did not
    // end in time (it is left to finish on its own with the state it holds).
    bool stop(int boundMs = kStopWaitMs);
    bool running() const { return thread_.joinable(); }

private:
    struct Shared {
        std::mutex m;
        std::condition_variable wake;
        std::condition_variable ended;
        bool stop = false;
        bool poked = false;
        bool exited = false;
        std::function<void()> onTimeout;
    };
    static void loop(std::shared_ptr<Shared> s);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// An editor's interface from set-up to release: the frame state and the
// hover-help timer.  Nothing of it exists before setUp.
class EditorInterface {
public:
    EditorInterface() = default;
    ~EditorInterface() { releaseGui(); }
    EditorInterface(const EditorInterface&) = delete;
    EditorInterface& operator=(const EditorInterface&) = delete;

    // The six areas, the sections at their start, the hover timer.  A
    // second call does nothing.
    void setUp();
    // Stops the hover timer within its bound and frees the frame state; when
    // the thread did not end in time the message is stored and the state it
    // reads stays with the thread.  A second call does nothing.
    void releaseGui();

    bool running() const { return running_; }
    FrameState* frame() { return frame_.get(); }
    // The frame state for a thread that must keep it past the release.
    std::shared_ptr<FrameState> sharedFrame() const { return frame_; }
    HoverTimer& hover() { return hover_; }
    // Wait bound of the release (tests shorten it).
    void setStopBoundMs(int ms) { stopBoundMs_ = ms; }
    // Called on the timer thread after the hover time-out (tests hold it).
    void setHoverHook(std::function<void()> hook) { hoverHook_ = std::move(hook); }
    const std::string& lastError() const { return lastError_; }
    int32_t errorCount() const { return errorCount_; }

private:
    bool running_ = false;
    std::shared_ptr<FrameState> frame_;
    HoverTimer hover_;
    int stopBoundMs_ = HoverTimer::kStopWaitMs;
    std::function<void()> hoverHook_;
    std::string lastError_;
    int32_t errorCount_ = 0;
};

}  // namespace brevant::ui
