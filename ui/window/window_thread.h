// The "GUI Event Handler" thread of an instance: it reads the events of the
// instance's windows from their connection and hands each to a handler.
//
// The window lock: the thread holds it while it takes events from the
// connection and while the handler runs; the instance's thread takes it for
// every call it makes on that connection (creating, placing, hiding,
// destroying windows) and nudges the thread when it lets go, since its
// calls may have queued events that no longer wait on the socket.  The lock
// is recursive: a handler may call what the instance's thread calls.
//
// An exception out of the handler is stored as "GUI Event Handler" with its
// text (the last message) and counted; the thread goes on.  Stop: within a
// bound; a thread still in its handler then is left running with what it
// holds (the handler, the `keep` object that owns the connection).
//
// Threads: start and stop on the instance's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/gui/x11_window.h"
#include "platform/threads/thread.h"

namespace brevant::ui {

// What the window thread hands the events to.
class WindowEventHandler {
public:
    virtual ~WindowEventHandler() = default;
    // On the window thread, with the window lock held; may throw.
    virtual void onWindowEvent(const gui::WindowEvent& event) = 0;
};

class WindowThread {
public:
    static constexpr const char* kThreadName = "GUI Event Handler";
    static constexpr size_t kStackBytes = 256 * 1024;
    static constexpr int kStopBoundMs = 250;
    using WindowLock = std::recursive_mutex;

    WindowThread();
    ~WindowThread();  // stop()
    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

    // Reads the events of `connection` (owned by `keep`, which the thread
    // holds until it ends).  False when running already or refused.
    bool start(gui::X11Connection& connection, std::shared_ptr<WindowEventHandler> handler,
               std::shared_ptr<void> keep);
    // Ends the thread within boundMs; false (the message stored) when it
    // was still in its handler, which runs on with what it holds.
    bool stop(int boundMs = kStopBoundMs);
    bool running() const { return thread_.joinable(); }

    // The window lock of the connection (also before start and after stop).
    WindowLock& lock();
    // The connection may hold events read by another call: the thread
    // looks at once.  The instance's thread.
    void nudge();

    int64_t eventsHandled() const;
    int64_t exceptions() const;
    pthread_t nativeHandle() const { return thread_.joinable() ? thread_.native_handle() : pthread_t{}; }

    struct State;

private:
    std::shared_ptr<State> state_;
    Thread thread_;
};

// The paint requests as client messages to the main window: type
// kTagType, the tag in the first value (four ASCII bytes in memory order).
inline constexpr const char* kTagType = "BREVANT_PAINT";
inline constexpr long kTagGui = 0x21495547;   // "GUI!": repaint (force: the second value)
inline constexpr long kTagPoll = 0x4C4C4F50;  // "POLL": look at the polled settings file

// What the windows need of their own events: the main window's client size
// from its configure events, a forced repaint when it is exposed, the close
// request of a window; every event then goes on to `next` (pointer, keys,
// messages), when one is set.
class BasicWindowEvents : public WindowEventHandler {
public:
    // wake(force) on any event that needs a repaint; close(window) on a
    // close request.  Both on the window thread.
    BasicWindowEvents(std::function<void(bool)> wake, std::function<void(unsigned long)> close)
        : wake_(std::move(wake)), close_(std::move(close)) {}

    // Under the window lock (the handler reads them on the window thread).
    void setMainWindow(unsigned long id, int32_t width, int32_t height);
    void setTagAtom(unsigned long atom) { tagAtom_ = atom; }
    void setNext(WindowEventHandler* next) { next_ = next; }

    void onWindowEvent(const gui::WindowEvent& event) override;

    // The main window's client size (any thread).
    int32_t clientWidth() const { return width_.load(std::memory_order_relaxed); }
    int32_t clientHeight() const { return height_.load(std::memory_order_relaxed); }
    int64_t exposes() const { return exposes_.load(); }

private:
    std::function<void(bool)> wake_;
    std::function<void(unsigned long)> close_;
    unsigned long main_ = 0;
    unsigned long tagAtom_ = 0;
    WindowEventHandler* next_ = nullptr;
    std::atomic<int32_t> width_{0}, height_{0};
    std::atomic<int64_t> exposes_{0};
};

// Holds the window lock for the calls of one scope and nudges the thread at
// its end.
class WindowCalls {
public:
    explicit WindowCalls(WindowThread& thread) : thread_(thread), lock_(thread.lock()) {}
    ~WindowCalls() {
        lock_.unlock();
        thread_.nudge();
    }
    WindowCalls(const WindowCalls&) = delete;
    WindowCalls& operator=(const WindowCalls&) = delete;

private:
    WindowThread& thread_;
    std::unique_lock<WindowThread::WindowLock> lock_;
};

}  // namespace brevant::ui
