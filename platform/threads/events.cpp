/*
 * Blocking here takes two forms: the auto-reset event keeps its whole state in one atomic word and
 * sleeps on it through the futex calls, while the manual-reset event and the timed mutex guard
 * plain fields with a std::mutex and sleep on a condition variable. Both waits of the auto-reset
 * event loop over consumeOrRegister(), which either takes the set bit or leaves the thread counted
 * in the word before it sleeps. Millisecond time-outs become one absolute deadline up front, so
 * repeated wake-ups do not lengthen a wait.
 */
#include "platform/threads/events.h"

#include "platform/threads/futex.h"

namespace brevant {

namespace {

std::chrono::steady_clock::time_point deadline_after(int ms) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
}

}  // namespace

// A waiter registers in the state word before it sleeps, and sleeps only
// while the word is what it saw: a set() after the registration changes the
// word (no lost wake-up) and sees the waiter.  The set state is taken with
// acquire order, so what the setter wrote before set() is visible after the
// wait.

void AutoResetEvent::set() {
    const uint32_t old = state_.fetch_or(kSet, std::memory_order_release);
    // Waking is needed only on the change from clear to set with a thread registered: old 4 (two
    // waiters, clear) becomes 5 and wakes one, while old 5 or 0 makes no system call.
    if ((old & kSet) == 0 && old >= kWaiter) futex_wake(state_, 1);
}

void AutoResetEvent::reset() {
    state_.fetch_and(~kSet, std::memory_order_relaxed);
}

bool AutoResetEvent::consumeOrRegister(uint32_t& state, bool& registered) {
    for (;;) {
        if ((state & kSet) != 0) {
            // Taking the event and leaving the waiter count is one exchange: 5 seen by a
            // registered thread becomes 2, clear with one waiter left.
            const uint32_t next = (state & ~kSet) - (registered ? kWaiter : 0);
            if (state_.compare_exchange_weak(state, next, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
                registered = false;
                return true;
            }
        } else if (registered) {
            return false;
        } else if (state_.compare_exchange_weak(state, state + kWaiter, std::memory_order_relaxed)) {
            // A successful exchange leaves `state` at the old value; it must match the word again,
            // or the futex wait would return at once.
            state += kWaiter;
            registered = true;
            return false;
        }
    }
}

void AutoResetEvent::wait() {
    uint32_t state = state_.load(std::memory_order_relaxed);
    bool registered = false;
    while (!consumeOrRegister(state, registered)) {
        futex_wait(state_, state);
        state = state_.load(std::memory_order_relaxed);
    }
}

bool AutoResetEvent::wait_for(int ms) {
    // A poll of a clear event returns without ever registering.
    if ((state_.load(std::memory_order_relaxed) & kSet) == 0 && ms <= 0) return false;
    return wait_until(deadline_after(ms));
}

bool AutoResetEvent::wait_until(std::chrono::steady_clock::time_point deadline) {
    uint32_t state = state_.load(std::memory_order_relaxed);
    bool registered = false;
    for (;;) {
        if (consumeOrRegister(state, registered)) return true;
        // Checked only after a failed consume, so the thread is registered here and subtracting
        // kWaiter cannot underflow.
        if (std::chrono::steady_clock::now() >= deadline) {
            // Leave, unless a set() came first: then it is ours.
            if (state_.compare_exchange_weak(state, state - kWaiter, std::memory_order_relaxed)) return false;
            continue;
        }
        futex_wait_until(state_, state, deadline);
        state = state_.load(std::memory_order_relaxed);
    }
}

int AutoResetEvent::waiting_count() const {
    // The division drops the set bit: 5 / 2 gives 2 waiters.
    return static_cast<int>(state_.load(std::memory_order_relaxed) / kWaiter);
}

void ManualResetEvent::set() {
    std::lock_guard<std::mutex> lock(mutex_);
    signaled_ = true;
    ++generation_;
    wake_.notify_all();
}

void ManualResetEvent::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signaled_ = false;
}

bool ManualResetEvent::is_set() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return signaled_;
}

void ManualResetEvent::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Read under the mutex, so only a set() after this point counts as a change of generation.
    const uint64_t start = generation_;
    ++waiting_;
    wake_.wait(lock, [&] { return signaled_ || generation_ != start; });
    --waiting_;
}

bool ManualResetEvent::wait_for(int ms) {
    const auto deadline = deadline_after(ms);
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t start = generation_;
    ++waiting_;
    const bool got = wake_.wait_until(lock, deadline, [&] { return signaled_ || generation_ != start; });
    --waiting_;
    return got;
}

int ManualResetEvent::waiting_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
}

void TimedMutex::lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    // mutex_ is released during the sleep and after return; ownership lies in locked_ alone.
    released_.wait(guard, [this] { return !locked_; });
    locked_ = true;
}

bool TimedMutex::try_lock() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (locked_) {
        return false;
    }
    locked_ = true;
    return true;
}

bool TimedMutex::lock_for(int ms) {
    return lock_until(deadline_after(ms));
}

bool TimedMutex::lock_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (!released_.wait_until(guard, deadline, [this] { return !locked_; })) {
        return false;
    }
    locked_ = true;
    return true;
}

void TimedMutex::unlock() {
    std::lock_guard<std::mutex> guard(mutex_);
    locked_ = false;
    // Another thread may take the lock before the woken one runs; the predicate then sends that
    // one back to sleep.
    released_.notify_one();
}

}  // namespace brevant
