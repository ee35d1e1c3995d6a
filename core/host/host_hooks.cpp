#include "core/host/host_hooks.h"

#include "core/teardown_bounds.h"
#include "platform/log/error_state.h"
#include "platform/threads/crash_guard.h"

namespace brevant {

HostControl::HostControl() : shared_(std::make_shared<Shared>()) {}

HostControl::~HostControl() {
    stop(kEngineTeardownJoinMs);
}

bool HostControl::start(HostBlockHooks* hooks) {
    if (thread_.joinable() || hooks == nullptr) return false;
    shared_->hooks = hooks;
    shared_->stop.store(false, std::memory_order_relaxed);
    std::shared_ptr<Shared> s = shared_;  // the thread's own reference
    const bool ok = thread_.start(
        kHostControlThreadName, [s] { loop(*s); }, ThreadPriority::Normal, kHostControlStackBytes);
    if (!ok) flag_error();
    return ok;
}

void HostControl::loop(Shared& s) {
    bind_thread_location(&s.location);
    for (;;) {
        s.wake.wait();
        if (s.stop.load(std::memory_order_acquire)) break;
        const uint32_t requests = s.requests.exchange(0, std::memory_order_acquire);
        // A hook that throws ends its pass, not the thread: the next pass
        // tries again.
        if (!run_guarded(s.location, [&] { runPass(s, requests); })) flag_error();
        s.passes.fetch_add(1, std::memory_order_release);
    }
    bind_thread_location(nullptr);
}

void HostControl::runPass(Shared& s, uint32_t requests) {
    HostBlockHooks& h = *s.hooks;
    const auto due = [&](uint32_t r) {
        return (requests & r) != 0 && !s.stop.load(std::memory_order_acquire);
    };
    if (due(kUpdateServers)) h.updateServers();
    if (due(kPollSoundcards)) h.pollSoundcards();
    if (due(kRestartDevices)) h.restartDevices();
    if (due(kWakeServers))
        h.wakeServers(s.hostLatency.load(std::memory_order_relaxed),
                      AffinitySetting::from_packed(s.serverPlacement.load(std::memory_order_relaxed)));
}

bool HostControl::stop(int boundMs) {
    if (!thread_.joinable()) return true;
    shared_->stop.store(true, std::memory_order_release);
    shared_->wake.set();
    if (thread_.join_for(boundMs)) return true;
    // Still in a hook: it keeps its record and ends alone.
    set_last_message(kThreadDidNotCloseMessage);
    flag_error();
    thread_.detach();
    return false;
}

// ---- audio thread -------------------------------------------------------------

void HostControl::ask(uint32_t requests) {
    batch_ |= requests;
    if (batchDepth_ == 0) handOver();
}

void HostControl::endBatch() {
    if (batchDepth_ > 0 && --batchDepth_ == 0) handOver();
}

void HostControl::setServerWake(float hostLatencySeconds, AffinitySetting placement) {
    shared_->hostLatency.store(hostLatencySeconds, std::memory_order_relaxed);
    shared_->serverPlacement.store(placement.packed(), std::memory_order_relaxed);
}

void HostControl::handOver() {
    if (batch_ == 0) return;
    const uint32_t requests = batch_;
    batch_ = 0;
    if (!thread_.joinable()) return;
    // The release orders the apply's results (slot rates) before the hooks.
    // Only the first request since the thread's last take needs the event.
    if (shared_->requests.fetch_or(requests, std::memory_order_release) == 0) shared_->wake.set();
}

}  // namespace brevant
