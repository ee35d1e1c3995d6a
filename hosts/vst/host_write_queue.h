// Host parameter writes made while blocks run, handed to the control thread
// in the groups the blocks separate: the writes a host makes between two
// blocks reach the engine in one store pass.  Any thread may push (no lock,
// no allocation); a block's start closes the group of what was pushed
// before it; one thread at a time takes the closed groups.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace brevant::vst_host {

class HostWriteQueue {
public:
    static constexpr uint32_t kCapacity = 8192;

    struct Write {
        int32_t index = 0;
        float value = 0.0f;
    };

    HostWriteQueue() {
        for (uint32_t i = 0; i < kCapacity; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
    }

    // False when the queue is full.
    bool push(int32_t index, float value) {
        uint64_t pos = tail_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& c = cells_[pos % kCapacity];
            const uint64_t seq = c.sequence.load(std::memory_order_acquire);
            if (seq == pos) {
                if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    c.write = Write{index, value};
                    c.sequence.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (seq < pos) {
                return false;  // full
            } else {
                pos = tail_.load(std::memory_order_relaxed);
            }
        }
    }

    // A block starts: what was pushed so far may be taken.  Only a change
    // is written (one thread closes groups): the taking thread reads the
    // mark after every block, and a write would take its line from it.
    void closeGroup() {
        const uint64_t tail = tail_.load(std::memory_order_acquire);
        if (closed_.load(std::memory_order_relaxed) != tail) closed_.store(tail, std::memory_order_release);
    }

    // Takes the writes of the closed groups (all with `everything`), in
    // order, into `take`; stops at a write still being made.  The number taken.
    template <class F>
    uint32_t drain(bool everything, F&& take) {
        const uint64_t end =
            everything ? tail_.load(std::memory_order_acquire) : closed_.load(std::memory_order_acquire);
        uint32_t n = 0;
        while (head_ < end) {
            Cell& c = cells_[head_ % kCapacity];
            if (c.sequence.load(std::memory_order_acquire) != head_ + 1) break;
            const Write w = c.write;
            c.sequence.store(head_ + kCapacity, std::memory_order_release);
            ++head_;
            take(w);
            ++n;
        }
        return n;
    }

    bool empty() const { return head_ == tail_.load(std::memory_order_acquire); }

private:
    struct Cell {
        std::atomic<uint64_t> sequence{0};
        Write write;
    };
    // The pushers', the closing thread's and the taking thread's marks,
    // each on its own cache line.
    static constexpr size_t kLine = 64;
    std::array<Cell, kCapacity> cells_;
    alignas(kLine) std::atomic<uint64_t> tail_{0};
    alignas(kLine) std::atomic<uint64_t> closed_{0};
    alignas(kLine) uint64_t head_ = 0;  // the taking thread's
};

}  // namespace brevant::vst_host
