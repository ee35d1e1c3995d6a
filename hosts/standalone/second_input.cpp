/*
 * Moves the second input into a ring on a thread of its own, so the reader paces itself by
 * positions and does not wait for the card. start lays out the ring before the thread exists;
 * after that loop alone advances the write position, while the reader owns the read position and
 * clears the near flag that loop raises. stop ends the thread, and the destructor relies on it.
 */
#include "hosts/standalone/second_input.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "hosts/standalone/standalone_slots.h"
#include "platform/log/error_state.h"

namespace brevant {

SecondInputRing::SecondInputRing(int maxRate) : capacity_(20 * std::clamp(maxRate, 8000, 384000)) {
    ring_ = std::make_unique<float[]>(static_cast<size_t>(capacity_));
}

SecondInputRing::~SecondInputRing() {
    stop();
}

bool SecondInputRing::start(StandaloneSlots& slots, int32_t n) {
    if (thread_.joinable()) return false;
    // The product is taken in 64 bits before the clamp. With n = 4096 the ring has 16384 values,
    // writing starts at 8192 and reading at 0, half a ring apart.
    length_ = static_cast<int32_t>(std::clamp<int64_t>(4 * static_cast<int64_t>(n), 2, capacity_));
    std::fill_n(ring_.get(), length_, 0.0f);
    write_.store(length_ / 2, std::memory_order_release);
    read_.store(0, std::memory_order_relaxed);
    near_.store(0, std::memory_order_release);
    stop_.store(0, std::memory_order_release);
    running_.store(1, std::memory_order_release);
    StandaloneSlots* s = &slots;
    if (!thread_.start(
            "Ar2Thread", [this, s] { loop(*s); }, ThreadPriority::TimeCritical, kStackBytes)) {
        running_.store(0, std::memory_order_release);
        return false;
    }
    return true;
}

bool SecondInputRing::stop() {
    running_.store(0, std::memory_order_release);
    stop_.store(1, std::memory_order_release);
    if (!thread_.joinable()) return true;
    if (thread_.join_for(kJoinMs)) return true;
    set_last_message(kThreadDidNotCloseMessage);
    flag_error();
    return false;
}

float SecondInputRing::value(int32_t position) const {
    return position >= 0 && position < length_ ? ring_[static_cast<size_t>(position)] : 0.0f;
}

void SecondInputRing::setReadPosition(int32_t position) {
    // The double remainder also wraps negative positions: at length 16384, -1 becomes 16383.
    read_.store(length_ > 0 ? ((position % length_) + length_) % length_ : 0, std::memory_order_relaxed);
}

void SecondInputRing::loop(StandaloneSlots& slots) {
    alive_.store(1, std::memory_order_release);
    while (running_.load(std::memory_order_acquire) && !stop_.load(std::memory_order_acquire)) {
        if (!slots.secondInputActive()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSleepMs));
            continue;
        }
        int32_t w = write_.load(std::memory_order_relaxed);
        // Even positions take channel 0 and odd ones channel 1; the even length keeps that pairing
        // across the wrap.
        ring_[static_cast<size_t>(w)] = slots.readSecondInputSample(w % 2);
        if (++w >= length_) w = 0;
        write_.store(w, std::memory_order_release);
        if (std::abs(w - read_.load(std::memory_order_relaxed)) < kNearValues)
            near_.store(1, std::memory_order_release);
    }
    alive_.store(0, std::memory_order_release);
}

}  // namespace brevant
