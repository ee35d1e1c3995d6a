// A value that one thread writes and others read without a lock: the core's
// working values (resets and the store pass on the instance thread, the block
// driver on the audio thread) and the state of parameter elements (the host
// thread sets a value while painters and the web remote read it).  Relaxed
// order: nothing else is published through it.  Plain fields of records that
// are copied whole (the stage settings) use relaxed_field.h instead.
#pragma once

#include <atomic>

namespace brevant {

template <class T>
class Relaxed {
public:
    Relaxed() = default;
    constexpr Relaxed(T v) : v_(v) {}  // NOLINT: reads like the plain field it stands for
    Relaxed(const Relaxed&) = delete;
    Relaxed& operator=(const Relaxed&) = delete;

    operator T() const { return v_.load(std::memory_order_relaxed); }  // NOLINT
    T load() const { return v_.load(std::memory_order_relaxed); }
    Relaxed& operator=(T v) {
        v_.store(v, std::memory_order_relaxed);
        return *this;
    }
    T exchange(T v) { return v_.exchange(v, std::memory_order_relaxed); }

private:
    std::atomic<T> v_{};
};

}  // namespace brevant
