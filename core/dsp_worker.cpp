/*
 * Runs a kernel on its own thread, one pass per wake-up, with events and flags in a record that
 * owner and thread share. start() fills the record before the thread exists, signal() wakes it,
 * and stop() ends it or lets it go after the bound.
 */
#include "core/dsp_worker.h"

#include "engine/framework/crash_history.h"
#include "platform/log/error_state.h"
#include "platform/threads/crash_guard.h"
#include "platform/threads/denormals.h"

namespace brevant {

DspWorker::DspWorker() : control_(std::make_shared<Control>()) {}

DspWorker::~DspWorker() {
    stop(kEngineTeardownJoinMs);
}

bool DspWorker::start(DspKernel* kernel) {
    if (thread_.joinable()) return false;
    control_->kernel = kernel;
    control_->stop.store(false);
    std::shared_ptr<Control> c = control_;  // the thread's own reference
    return thread_.start(
        kDspWorkerThreadName,
        [c] {
            enable_flush_to_zero();
            if (!run_guarded([&] { loop(*c); })) flag_error();
        },
        ThreadPriority::Normal, kEngineStackBytes);
}

void DspWorker::loop(Control& c) {
    while (!c.stop.load(std::memory_order_acquire)) {
        c.start.wait();
        // The second look at the flag keeps a stop wake-up from running the kernel. That wake-up,
        // like one with a null kernel, still counts as a pass and sets done.
        if (!c.stop.load(std::memory_order_acquire) && c.kernel) c.kernel->run();
        c.passes.fetch_add(1);
        c.done.set();
    }
    c.stop.store(false, std::memory_order_release);  // tells the owner the loop has ended
}

void DspWorker::signal() {
    control_->start.set();
}

bool DspWorker::stop(int boundMs) {
    if (!thread_.joinable()) return true;
    // The flag must precede the event, or the thread could wake, miss it and sleep again.
    control_->stop.store(true, std::memory_order_release);
    control_->start.set();
    if (join_engine_thread(thread_, boundMs)) return true;
    // Still running: it keeps the control record; never freed under it.
    thread_.detach();
    return false;
}

}  // namespace brevant
