// The chain's progress ring: one mark and one auto-reset event per block
// slot.  A block posts the group it has reached into its own slot's mark;
// before an ordered group k its successor waits until that mark is above k
// (the predecessor left group k), so the stages of a group see consecutive
// blocks in order.  99 marks a finished block.  The first block's
// predecessor slot (the last) starts at 99 with its event set; the others
// start at -1.
//
// Every wait is bounded by the hand-off time-out: a block that times out
// (or meets the stop flag) passes its remaining steps unchanged, flags an
// error and still posts its marks, so the blocks after it go on.
//
// Threads: wait/post/finish on the workers, each for its own block;
// stopAll on any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/threads/events.h"

namespace brevant {

class ChainProgress {
public:
    static constexpr int kMaxSlots = 8;
    static constexpr int kFinished = 99;
    static constexpr int kNone = -1;

    ChainProgress(int slots, int timeoutMs);

    int slots() const { return slots_; }
    int previous(int slot) const { return (slot + slots_ - 1) % slots_; }

    // Waits (bounded) until the predecessor of the block in `slot` left
    // `group`.  False on time-out or stop: the block then passes.
    bool waitForPredecessor(int slot, int group);
    void postProgress(int slot, int group);
    // The block in `slot` is finished: the predecessor's slot is free for
    // its next block (mark 0), this slot's mark is 99.
    void finish(int slot);
    // Teardown: every mark to 99, every event set; later waits return false.
    void stopAll();
    bool stopped() const { return stop_.load(std::memory_order_acquire); }

    int mark(int slot) const { return marks_[slot].load(std::memory_order_acquire); }
    int64_t timeouts() const { return timeouts_.load(std::memory_order_relaxed); }

private:
    int slots_;
    int timeoutMs_;
    std::array<std::atomic<int>, kMaxSlots> marks_;
    std::array<AutoResetEvent, kMaxSlots> events_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> timeouts_{0};
};

}  // namespace brevant
