// The core's DSP worker thread (the RDS clock tracker's worker): it sleeps
// on its start event, runs its kernel on the core's work buffer when woken
// with the stop flag clear, and signals its done event.  Nothing in the
// engine wakes it for work yet; the kernel comes with the clock tracker.
//
// The thread's control record is shared with the thread, so a thread that
// does not end within the teardown bound keeps it alive: it is never freed
// under a running thread.
#pragma once

#include <atomic>
#include <memory>

#include "core/teardown_bounds.h"
#include "platform/threads/events.h"
#include "platform/threads/thread.h"

namespace brevant {

inline constexpr char kDspWorkerThreadName[] = "rdsClockThread";

// What the worker runs when woken: one pass over the work buffer.
class DspKernel {
public:
    virtual ~DspKernel() = default;
    virtual void run() = 0;
};

class DspWorker {
public:
    // Events and flags only; start() starts the thread.
    DspWorker();
    ~DspWorker();  // stop()
    DspWorker(const DspWorker&) = delete;
    DspWorker& operator=(const DspWorker&) = delete;

    // `kernel` (may be null) must outlive the thread.  False when the
    // system refused the thread.
    bool start(DspKernel* kernel);
    // Hands one pass to the worker.
    void signal();
    // Stop flag, start event, bounded join (10 ms, then the stored message
    // and `boundMs` more).  True when the thread ended (or never ran).
    bool stop(int boundMs);

    bool running() const { return thread_.joinable(); }
    const Thread& thread() const { return thread_; }
    // Passes the thread has run (the done event was signalled).
    int passes() const { return control_->passes.load(); }
    bool waitDone(int ms) { return control_->done.wait_for(ms); }

private:
    struct Control {
        AutoResetEvent start{false};
        AutoResetEvent done{false};
        std::atomic<bool> stop{false};
        std::atomic<int> passes{0};
        DspKernel* kernel = nullptr;
    };
    static void loop(Control& c);

    std::shared_ptr<Control> control_;
    Thread thread_;
};

}  // namespace brevant
