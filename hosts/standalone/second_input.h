// The second input's own thread: with "Separate thread" on, slot 3 is read
// value by value into a ring of its own, so that a second card running a
// little faster or slower than the main input never makes the playback
// thread wait.  The playback thread takes the values from the ring and
// moves its read position by half the ring when the near flag is raised.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/threads/thread.h"

namespace brevant {

class StandaloneSlots;

class SecondInputRing {
public:
    static constexpr int kNearValues = 256;
    static constexpr size_t kStackBytes = 64 * 1024;
    // A pause of the thread while slot 3 delivers nothing.
    static constexpr int kIdleSleepMs = 2;

    // One ring for `maxRate` (20 x the rate values, allocated here once).
    explicit SecondInputRing(int maxRate = 192000);
    ~SecondInputRing();
    SecondInputRing(const SecondInputRing&) = delete;
    SecondInputRing& operator=(const SecondInputRing&) = delete;

    // Starts the thread over `slots` for a ring of 4 x `n` values (at most
    // the capacity), zeroed, writing from its middle; false when the
    // thread runs already or cannot start.
    bool start(StandaloneSlots& slots, int32_t n);
    // Ends the thread (at most kJoinMs).
    static constexpr int kJoinMs = 1000;
    bool stop();

    int32_t capacity() const { return capacity_; }
    int32_t length() const { return length_; }
    int32_t writePosition() const { return write_.load(std::memory_order_acquire); }
    int32_t readPosition() const { return read_.load(std::memory_order_relaxed); }
    // The reader's side (the playback thread).
    float value(int32_t position) const;
    void setReadPosition(int32_t position);
    bool near() const { return near_.load(std::memory_order_acquire) != 0; }
    void clearNear() { near_.store(0, std::memory_order_release); }
    bool alive() const { return alive_.load(std::memory_order_acquire) != 0; }
    bool running() const { return running_.load(std::memory_order_acquire) != 0; }

private:
    void loop(StandaloneSlots& slots);

    std::unique_ptr<float[]> ring_;
    int32_t capacity_;
    int32_t length_ = 0;
    std::atomic<int32_t> write_{0}, read_{0};
    std::atomic<uint8_t> running_{0}, stop_{0}, near_{0}, alive_{0};
    Thread thread_;
};

}  // namespace brevant
