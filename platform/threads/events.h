// Hand-over primitives with bounded waits: auto-reset and manual-reset
// events and a mutex with a timed lock.  Time-outs are in milliseconds on
// std::chrono::steady_clock; a negative time-out counts as 0 (a poll).
// set() and the waits never allocate.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace brevant {

// One set() releases one waiter and the event is clear again; a set() with
// no waiter stays set until the next wait consumes it.  Setting an event
// that is already set has no further effect, also while a woken waiter has
// not consumed it yet: two quick sets may release one waiter, so an event
// has one waiting thread, which reads its shared state again after every
// wake.  Lock-free: a set() with no thread asleep is one atomic operation,
// and one with a sleeper wakes it with a single system call.
class AutoResetEvent {
public:
    explicit AutoResetEvent(bool initiallySet = false) : state_(initiallySet ? kSet : 0) {}
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void set();
    void reset();
    void wait();
    // True when the event was consumed, false on time-out.
    bool wait_for(int ms);
    bool wait_until(std::chrono::steady_clock::time_point deadline);

    // Threads blocked in wait()/wait_for() right now (for tests and displays).
    int waiting_count() const;

private:
    static constexpr uint32_t kSet = 1;
    static constexpr uint32_t kWaiter = 2;
    // Consumes the set state, or counts this thread in (`registered`).
    bool consumeOrRegister(uint32_t& state, bool& registered);

    // Bit 0: set; the bits above: threads registered to wait, in units of kWaiter.
    std::atomic<uint32_t> state_;
};

// Stays set until reset(); set() releases every waiter, including those
// blocked at the moment of a set() that is followed at once by reset().
class ManualResetEvent {
public:
    explicit ManualResetEvent(bool initiallySet = false) : signaled_(initiallySet) {}
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void set();
    void reset();
    bool is_set() const;
    void wait();
    // True when the event was set during the wait (or already set).
    bool wait_for(int ms);

    int waiting_count() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool signaled_;
    uint64_t generation_ = 0;  // counts set() calls: releases waiters of a set()+reset() pulse
    int waiting_ = 0;
};

// A mutex with a timed lock, built on std::mutex + condition_variable
// (std::timed_mutex::try_lock_for uses pthread_mutex_clocklock, which
// ThreadSanitizer does not see).  Lockable and TimedLockable, so
// std::unique_lock<TimedMutex> lock(m, std::chrono::milliseconds(10000)) works.
// Not recursive.
class TimedMutex {
public:
    TimedMutex() = default;
    TimedMutex(const TimedMutex&) = delete;
    TimedMutex& operator=(const TimedMutex&) = delete;

    void lock();
    bool try_lock();
    // True when the lock was taken within `ms` milliseconds.
    bool lock_for(int ms);
    void unlock();

    // Time-outs and deadlines beyond the clock's range wait without end.
    template <class Rep, class Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& timeout) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point now = Clock::now();
        if (std::chrono::duration<double>(timeout) >=
            std::chrono::duration<double>(Clock::time_point::max() - now))
            return lock_until(Clock::time_point::max());
        return lock_until(now + std::chrono::ceil<Clock::duration>(timeout));
    }
    template <class Duration>
    bool try_lock_until(const std::chrono::time_point<std::chrono::steady_clock, Duration>& deadline) {
        using Clock = std::chrono::steady_clock;
        if (std::chrono::duration<double>(deadline.time_since_epoch()) >=
            std::chrono::duration<double>(Clock::time_point::max().time_since_epoch()))
            return lock_until(Clock::time_point::max());
        return lock_until(std::chrono::time_point_cast<Clock::duration>(deadline));
    }

private:
    bool lock_until(std::chrono::steady_clock::time_point deadline);

    std::mutex mutex_;
    std::condition_variable released_;
    bool locked_ = false;
};

}  // namespace brevant
