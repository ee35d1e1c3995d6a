// A working value that one thread writes and others read without a lock
// (resets and the store pass on the instance thread, the block driver on
// the audio thread).  Relaxed order: nothing else is published through it.
#pragma once

#include <atomic>

namespace brevant {

template <class T>
class CoreValue {
public:
    CoreValue() = default;
    constexpr CoreValue(T v) : v_(v) {}  // NOLINT: reads like the plain field it stands for
    CoreValue(const CoreValue&) = delete;
    CoreValue& operator=(const CoreValue&) = delete;

    operator T() const { return v_.load(std::memory_order_relaxed); }  // NOLINT
    T load() const { return v_.load(std::memory_order_relaxed); }
    CoreValue& operator=(T v) {
        v_.store(v, std::memory_order_relaxed);
        return *this;
    }
    T exchange(T v) { return v_.exchange(v, std::memory_order_relaxed); }

private:
    std::atomic<T> v_{};
};

}  // namespace brevant
