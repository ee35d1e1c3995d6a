/*
 * Implements a recursive lock as an owner and a depth; the inner mutex guards just these two and
 * is not kept while the caller holds the lock.
 */
#include "params/list_mutex.h"

namespace brevant {

void ListMutex::lock() {
    lock_for(-1);
}

bool ListMutex::try_lock() {
    std::lock_guard<std::mutex> g(mutex_);
    const std::thread::id me = std::this_thread::get_id();
    if (depth_ > 0 && owner_ != me) return false;
    owner_ = me;
    ++depth_;
    return true;
}

bool ListMutex::lock_for(int ms) {
    std::unique_lock<std::mutex> g(mutex_);
    const std::thread::id me = std::this_thread::get_id();
    if (depth_ > 0 && owner_ != me) {
        // The inner mutex is released during the wait, so the owner can get into unlock.
        const auto free = [&] { return depth_ == 0; };
        if (ms < 0)
            freed_.wait(g, free);
        else if (!freed_.wait_for(g, std::chrono::milliseconds(ms), free))
            return false;
    }
    owner_ = me;
    ++depth_;
    return true;
}

void ListMutex::unlock() {
    std::lock_guard<std::mutex> g(mutex_);
    // A call from a thread that does not own the lock changes nothing.
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;
    // Waiters are woken only when the outermost level is released.
    if (--depth_ == 0) {
        owner_ = std::thread::id();
        freed_.notify_one();
    }
}

}  // namespace brevant
