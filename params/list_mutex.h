// The one mutex of a parameter list that every walk over it holds: the
// transfer passes, the relayout, the layout and dependent-range passes,
// settings loads and saves.  Recursive (a pass may nest a load, a load runs
// the passes), with a bounded wait for the loader and saver and a try-lock
// for the display thread, which skips its frame's walk rather than waits.
// Built on std::mutex + condition_variable so ThreadSanitizer sees it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace brevant {

class ListMutex {
public:
    ListMutex() = default;
    ListMutex(const ListMutex&) = delete;
    ListMutex& operator=(const ListMutex&) = delete;

    void lock();
    bool try_lock();
    // True when the lock was taken within `ms` milliseconds (negative: no bound).
    bool lock_for(int ms);
    void unlock();

private:
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::thread::id owner_;
    int32_t depth_ = 0;
};

// Holds the list mutex for a scope, as taken by one of the three ways.
class ListLock {
public:
    enum class Wait { kBlock, kTry };
    explicit ListLock(ListMutex& m, Wait w = Wait::kBlock) : m_(m) {
        owns_ = w == Wait::kTry ? m.try_lock() : (m.lock(), true);
    }
    ListLock(ListMutex& m, int ms) : m_(m), owns_(m.lock_for(ms)) {}
    ~ListLock() {
        if (owns_) m_.unlock();
    }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
    bool owns() const { return owns_; }
    // Releases the mutex before the scope ends.
    void unlock() {
        if (owns_) m_.unlock();
        owns_ = false;
    }

private:
    ListMutex& m_;
    bool owns_;
};

}  // namespace brevant
