// LoginGate: the log-in every caller of one instance shares (the main
// window, the web remote's buttons), throttled so that the network cannot
// try passwords faster than a person: each check costs a slow digest.
// After the third failure in a row, an attempt within 2^(k-3) s of the
// k-th failure (at most kMaxBackOffSeconds) is refused without a check and
// not counted; a success resets the count.  Each failed or refused remote
// attempt stores one message with the client's address.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "params/login_request.h"

namespace brevant {

class ParamList;
class RegistryCore;

class LoginGate {
public:
    using Clock = std::chrono::steady_clock;
    enum class Result { kAccepted, kRejected, kRefused };

    static constexpr int kFreeFailures = 3;
    static constexpr int kMaxBackOffSeconds = 30;

    explicit LoginGate(ParamList& list);

    // Checks the typed text (element 10717) against the password and applies
    // the lock (ParamList::logIn), unless the back-off refuses the attempt
    // (the typed text is cleared then too).  `client`: the remote peer's
    // dotted address, or null for the window.
    Result logIn(RegistryCore& core, const char* client = nullptr);
    // The same for a request taken out before (ParamList::takeLogIn): the
    // digest runs under the gate's own mutex only, the list mutex is taken
    // to apply the result.
    Result logIn(RegistryCore& core, const LogInRequest& request, const char* client);
    void logOut(RegistryCore& core);

    // Failures in a row counted so far.
    int failures() const;

    // Test hooks: the clock, and the check that computes the digest (given
    // the request taken out before, or null when it reads the list).
    using Check = std::function<bool(RegistryCore&, const LogInRequest*)>;
    void setClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }
    void setCheck(Check check) { check_ = std::move(check); }

private:
    // Under mutex_: whether the back-off refuses an attempt now.
    bool refuses(Clock::time_point now) const;
    Result count(bool ok, Clock::time_point now, const char* client);

    ParamList& list_;
    mutable std::mutex mutex_;  // one check at a time; the count with it
    int failures_ = 0;
    Clock::time_point lastFailure_{};
    std::function<Clock::time_point()> now_;
    Check check_;
};

}  // namespace brevant
