// The "Display VU Meters" thread of an instance: it sleeps on an event and
// runs one refresh per wake.  Wakes that come while one is pending (a burst
// of block ticks) give one refresh; a wake during a refresh gives one more.
//
// A plain refresh takes the paint mutex only when it is free; a forced one
// waits for it up to kForceWaitMs and, failing that, skips its frame and
// wakes the thread again (still forced).  An exception out of a frame is
// caught: the thread goes on with the next wake.  Messages (the engine's
// last message, posted ones, a frame's exception) are shown in the warning
// text and logged, each distinct text at most once per kRepeatWindowMs; its
// repeats in that time follow as one record with their count.
//
// Stop: within a bound; a thread still in a refresh then is left running
// with its shared state and its painter (the painter keeps alive what it
// reads), and stop reports it.
//
// Threads: start and stop on the instance's thread; wake on any thread,
// the audio thread included (no lock, no allocation); postMessage on any
// thread but the audio thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/threads/events.h"
#include "platform/threads/thread.h"

namespace brevant::ui {

// What a refresh does, on the display thread.
class DisplayPainter {
public:
    virtual ~DisplayPainter() = default;
    // The main window is ready and shown: only then frames paint and
    // messages are taken.
    virtual bool active() { return false; }
    // The client area; frames paint only when both are 2 or more.
    virtual void clientSize(int32_t& width, int32_t& height) { width = height = 0; }
    // One frame (twice at the first refresh after a start); may throw.
    virtual void paintFrame(bool /*force*/) {}
    // Once per refresh, painted or not: the refresh credit.
    virtual void refreshTaken() {}
    // A refresh while no frame paints (the window hidden to the tray): the
    // tray icon's picture.
    virtual void paintTray() {}
    // The block driver asked for a look at the polled settings file (its
    // request taken here or through requestPoll).
    virtual bool takePollRequest() { return false; }
    virtual void poll() {}
    // Once per wake: the thread's CPU placement.
    virtual void placeThread() {}
    // The engine's last message is taken here (false: another thread, the
    // stand-alone program's watchdog, shows and logs it).
    virtual bool takesLastMessage() { return true; }
    // The warning text (at most kWarningChars) to show, and a log record.
    virtual void showWarning(const char* /*text*/) {}
    virtual void logRecord(const char* /*text*/) {}
};

class DisplayThread {
public:
    static constexpr const char* kThreadName = "Display VU Meters";
    static constexpr size_t kStackBytes = 64 * 1024;
    static constexpr int kForceWaitMs = 2000;
    // A refresh (and a frame caught in it) gets this long at a stop.
    static constexpr int kStopBoundMs = 250;
    static constexpr int64_t kRepeatWindowMs = 60000;
    static constexpr size_t kWarningChars = 511;
    static constexpr const char* kWarningPrefix = "EXCEPTION OCCURRED IN ";
    static constexpr const char* kNotClosedMessage =
        "Thread didn't close in the normal way - could be caused because it's called from a DLL unload "
        "routine";
    // Milliseconds of a steady clock.
    using Clock = int64_t (*)();

    DisplayThread();
    ~DisplayThread();  // stop()
    DisplayThread(const DisplayThread&) = delete;
    DisplayThread& operator=(const DisplayThread&) = delete;

    // Starts the thread on `painter` (first refresh runs its frame twice).
    // False when the thread is running already or the system refused it.
    bool start(std::shared_ptr<DisplayPainter> painter);
    // Ends the thread within boundMs.  False when it was still refreshing:
    // kNotClosedMessage is stored as the last message (flagged) and the
    // thread runs on with what it holds.
    bool stop(int boundMs = kStopBoundMs);
    bool running() const { return thread_.joinable(); }

    // Any thread: `force` repaints everything (unless force requests are
    // locked); signals the event unless a wake is pending.
    void wake(bool force);
    // The block driver's poll request, taken by the next refresh.
    void requestPoll();
    void setForceLocked(bool locked);
    // Queues a message for the next active refresh (cut to 1023 characters;
    // a full queue drops it, counted).
    void postMessage(const char* text);

    // Waits up to boundMs until no refresh paints; false on time-out.
    bool waitIdle(int boundMs);
    bool painting() const;
    // Held by every refresh that paints.
    TimedMutex& paintMutex();
    // Tests: the clock of the forced wait and of the repeat window.
    void setClock(Clock clock);

    int64_t refreshes() const;
    int64_t framesPainted() const;
    int64_t forcedSkips() const;
    int64_t messagesDropped() const;
    // The thread's handle (for its CPU time); 0 when not running.
    pthread_t nativeHandle() const { return thread_.joinable() ? thread_.native_handle() : pthread_t{}; }

    struct Shared;

private:
    Shared& live() const { return *live_.load(std::memory_order_acquire); }

    // The state of the running (or next) thread; wakes on other threads
    // read it through live_, so one a stop left behind stays (retired_)
    // until the destructor.
    std::shared_ptr<Shared> shared_;
    std::atomic<Shared*> live_{nullptr};
    std::vector<std::shared_ptr<Shared>> retired_;
    Thread thread_;
};

}  // namespace brevant::ui
