// A bounded queue of pending command codes: any thread queues (the web
// remote's button presses, the window's actions), the window's handler
// takes.  Lock-free (a ring of sequence-numbered cells); a full queue drops
// the new code, and the first drop of each full spell is logged.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/log/assert_log.h"

namespace brevant {

class CommandQueue {
public:
    static constexpr uint32_t kCapacity = 64;

    CommandQueue() {
        for (uint32_t i = 0; i < kCapacity; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
    }
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // False when the queue was full (the code is dropped).
    bool push(int32_t code) {
        uint32_t pos = tail_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& c = cells_[pos % kCapacity];
            const uint32_t seq = c.sequence.load(std::memory_order_acquire);
            const auto diff = static_cast<int32_t>(seq - pos);
            if (diff == 0) {
                if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    c.code.store(code, std::memory_order_relaxed);
                    c.sequence.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                if (!dropReported_.exchange(true, std::memory_order_relaxed))
                    assertLog(false, "CommandQueue: full, a command was dropped");
                return false;
            } else {
                pos = tail_.load(std::memory_order_relaxed);
            }
        }
    }

    // The oldest code, or false when none is pending.
    bool take(int32_t& code) {
        uint32_t pos = head_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& c = cells_[pos % kCapacity];
            const uint32_t seq = c.sequence.load(std::memory_order_acquire);
            const auto diff = static_cast<int32_t>(seq - (pos + 1));
            if (diff == 0) {
                if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    code = c.code.load(std::memory_order_relaxed);
                    c.sequence.store(pos + kCapacity, std::memory_order_release);
                    dropReported_.store(false, std::memory_order_relaxed);
                    return true;
                }
            } else if (diff < 0) {
                return false;
            } else {
                pos = head_.load(std::memory_order_relaxed);
            }
        }
    }

private:
    struct Cell {
        std::atomic<uint32_t> sequence{0};
        std::atomic<int32_t> code{0};
    };
    std::array<Cell, kCapacity> cells_;
    alignas(64) std::atomic<uint32_t> tail_{0};
    alignas(64) std::atomic<uint32_t> head_{0};
    std::atomic<bool> dropReported_{false};
};

}  // namespace brevant
