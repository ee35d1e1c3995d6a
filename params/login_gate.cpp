/*
 * Puts a growing delay in front of the password check. Both logIn forms hold the gate's mutex from
 * the back-off test through the check to the count, so attempts run one after another and each
 * sees the result of the one before. They differ in where the typed text comes from: the list
 * itself or a request copied out earlier.
 */
#include "params/login_gate.h"

#include <algorithm>
#include <cstdio>

#include "params/param_list.h"
#include "params/string_params.h"
#include "platform/log/error_state.h"

namespace brevant {

namespace {

constexpr int32_t kTypedPassword = 10717;

// A null client is the local window, which leaves no message.
void remoteMessage(const char* what, const char* client) {
    if (client == nullptr) return;
    char text[128];
    std::snprintf(text, sizeof text, "Web interface: %s from %s", what, client);
    set_last_message_text(text);
    flag_error();
}

}  // namespace

LoginGate::LoginGate(ParamList& list) : list_(list) {}

int LoginGate::failures() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return failures_;
}

bool LoginGate::refuses(Clock::time_point now) const {
    if (failures_ < kFreeFailures) return false;
    // Failure 3 gives 1 s, failure 4 gives 2 s, failure 7 gives 16 s; from failure 8 on, 32 is cut
    // to 30. Capping the exponent at 5 keeps the shift in range however high the count goes.
    const int doubling = std::min(failures_ - kFreeFailures, 5);
    const auto backOff = std::chrono::seconds(std::min(1 << doubling, kMaxBackOffSeconds));
    return now - lastFailure_ < backOff;
}

// The caller must hold the mutex. A refused attempt does not come here, so it neither raises the
// count nor prolongs the delay.
LoginGate::Result LoginGate::count(bool ok, Clock::time_point now, const char* client) {
    if (ok) {
        failures_ = 0;
        return Result::kAccepted;
    }
    // The ceiling keeps the count from overflowing.
    failures_ = std::min(failures_ + 1, 1 << 20);
    lastFailure_ = now;
    remoteMessage("wrong password", client);
    return Result::kRejected;
}

LoginGate::Result LoginGate::logIn(RegistryCore& core, const char* client) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Read before the check, so the delay is measured from the start of the failed attempt.
    const Clock::time_point now = now_ ? now_() : Clock::now();
    if (refuses(now)) {
        // The typed text never stays behind, checked or not.
        if (auto* typed = dynamic_cast<PString*>(list_.find(kTypedPassword))) typed->setValue("");
        remoteMessage("log-in refused (too many wrong passwords)", client);
        return Result::kRefused;
    }
    return count(check_ ? check_(core, nullptr) : list_.logIn(core), now, client);
}

LoginGate::Result LoginGate::logIn(RegistryCore& core, const LogInRequest& request, const char* client) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = now_ ? now_() : Clock::now();
    if (refuses(now)) {
        remoteMessage("log-in refused (too many wrong passwords)", client);
        return Result::kRefused;
    }
    const bool ok = check_ ? check_(core, &request) : request.matches();
    (void)list_.finishLogIn(core, ok);
    return count(ok, now, client);
}

// Leaves the failure count as it is, so logging out does not shorten a running delay.
void LoginGate::logOut(RegistryCore& core) {
    list_.logOut(core);
}

}  // namespace brevant
