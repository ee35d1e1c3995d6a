#include "platform/threads/events.h"

namespace brevant {

namespace {

std::chrono::steady_clock::time_point deadline_after(int ms) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
}

}  // namespace

// Notifying under the lock keeps the event alive for the notify even when
// the woken waiter destroys it right after returning.

void AutoResetEvent::set() {
    std::lock_guard<std::mutex> lock(mutex_);
    signaled_ = true;
    wake_.notify_one();
}

void AutoResetEvent::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signaled_ = false;
}

void AutoResetEvent::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    wake_.wait(lock, [this] { return signaled_; });
    --waiting_;
    signaled_ = false;
}

bool AutoResetEvent::wait_for(int ms) {
    const auto deadline = deadline_after(ms);
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    const bool got = wake_.wait_until(lock, deadline, [this] { return signaled_; });
    --waiting_;
    if (got) {
        signaled_ = false;
    }
    return got;
}

int AutoResetEvent::waiting_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_;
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
    released_.notify_one();
}

}  // namespace brevant
