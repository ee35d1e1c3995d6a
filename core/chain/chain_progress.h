// The chain's progress ring: one mark and one auto-reset event per block
// slot.  A block posts the group it has reached into its own slot's mark;
// before an ordered group k its successor waits until that mark is above k
// (the predecessor left group k), so the stages of a group see consecutive
// blocks in order.  99 marks a finished block.  The first block's
// predecessor slot (the last) starts at 99; the others start at -1.
//
// Each mark carries the sequence number of the block that posted it (block
// s runs in slot s modulo the slot count).  A post from a block older than
// the one the slot holds now is dropped, and a successor waits for its own
// predecessor's marks: a block that comes late after its successor timed
// out cannot release the successor of the block that took its slot since.
//
// A successor spins a moment before it sleeps (a predecessor with its steps
// off leaves a group within microseconds), unless the predecessor sleeps
// in a wait itself: that one needs a wake-up first, longer than the spin.
// Before it sleeps it states the mark it needs; a post wakes the slot's
// sleepers only when its mark is past the lowest such need, and takes the
// needs back as it wakes them (woken successors that must wait on state
// theirs again), so a predecessor running through several groups wakes its
// successor once, and a successor sleeps through the posts that cannot let
// it on.
//
// A block that must wait before group G has done the work of the group it
// entered last (g), so before it sleeps it marks itself between g and g + 1:
// the blocks behind it go on into g instead of queueing one per group
// behind it, and mostly only the block at the head of the queue is woken
// when a group comes free.  Not past a group between g and G that it
// passed over: its predecessor may still be in there.
//
// A successor waiting on a predecessor that is at work inside a long group
// (or queued right before it, its own predecessor inside) sleeps only until
// shortly before the group usually lets the predecessor go, then spins for
// the post: on the busiest group the hand-off costs neither a wake-up call
// on the predecessor nor the wake-up latency of the successor.  The posts
// keep that time per group: a running mean from a block's entry to the
// mark with which it left the group.
//
// Every wait is bounded by the hand-off time-out: a block that times out
// (or meets the stop flag) passes its remaining steps unchanged, flags an
// error and still posts its marks, so the blocks after it go on.  Those
// marks say nothing of the block it gave up on, so the block records the
// group it timed out at; a successor whose predecessor timed out at or
// before the group it enters also waits (bounded) until the block before
// that one left the group, and so on back along the ring.  A block that
// times out on any of these waits passes too.
//
// Threads: wait/post/finish on the workers, each for its own block;
// stopAll on any thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace brevant {

class ChainProgress {
public:
    static constexpr int kMaxSlots = 8;
    static constexpr int kFinished = 99;
    static constexpr int kNone = -1;

    // `timeoutMs` below 0: the waits have no bound but the stop.
    ChainProgress(int slots, int timeoutMs);

    int slots() const { return slots_; }
    int previous(int slot) const { return (slot + slots_ - 1) % slots_; }

    // Waits (bounded) until block `sequence - 1`, the predecessor of block
    // `sequence` in `slot`, left `group`.  False on time-out or stop: the
    // block then passes.  A wait at the entry of `group` moves the block's
    // own mark to it; a wait from inside an earlier group (`fromInside`)
    // leaves the mark, which keeps the next block out of that group.
    bool waitForPredecessor(int slot, int64_t sequence, int group, bool fromInside = false);
    // The first group block `sequence` in `slot` timed out at (kFinished
    // when none).
    int passedAt(int slot, int64_t sequence) const;
    void postProgress(int slot, int64_t sequence, int group);
    // Block `sequence` in `slot` is finished: the predecessor's slot is free
    // for its next block (mark 0), this slot's mark is 99.
    void finish(int slot, int64_t sequence);
    // Teardown: every mark to 99, every event set; later waits return false.
    void stopAll();
    bool stopped() const { return stop_.load(std::memory_order_acquire); }

    // The group the slot's block reached (waiting before group G: G - 1).
    int mark(int slot) const { return groupOf(marks_[slot].load(std::memory_order_acquire)); }
    // The sequence number of the block whose mark the slot holds.
    int64_t holder(int slot) const { return sequenceOf(marks_[slot].load(std::memory_order_acquire)); }
    int64_t timeouts() const { return timeouts_.load(std::memory_order_relaxed); }
    // Posts dropped because a newer block holds the slot.
    int64_t latePosts() const { return latePosts_.load(std::memory_order_relaxed); }
    // Waits that went to sleep, and posts that woke sleepers (a system call each).
    int64_t sleeps() const { return sleeps_.load(std::memory_order_relaxed); }
    int64_t wakeCalls() const { return wakeCalls_.load(std::memory_order_relaxed); }

private:
    // A mark: (sequence + kSequenceBias) x 256 + 2 (group + 1), or one less
    // for "between group - 1 and group" (the block waits to enter group).
    // Block `predecessor` left `group` exactly when the mark is above
    // pack(predecessor, group) and still its own.
    static constexpr int64_t kSequenceBias = 2 * kMaxSlots;
    static constexpr int kGroups = 127;
    static constexpr int kSpins = 256;  // a few microseconds of pause
    // How long before a predecessor's expected leave its successor wakes,
    // and how long past it the successor spins before it looks again.
    static constexpr int64_t kEarlyWakeNs = 200'000;
    // Groups that usually take less are waited for as any other: the spin
    // would cost more than the wake-up it saves.
    static constexpr int64_t kPlannedHoldNs = 4 * kEarlyWakeNs;
    static int64_t pack(int64_t sequence, int group) {
        return (sequence + kSequenceBias) * 256 + 2 * (group + 1);
    }
    static int64_t before(int64_t sequence, int group) { return pack(sequence, group) - 1; }
    static int groupOf(int64_t m) { return static_cast<int>(m % 256) / 2 - 1; }
    static int64_t sequenceOf(int64_t m) { return m / 256 - kSequenceBias; }
    static bool entered(int64_t m) { return m % 2 == 0; }
    static constexpr int64_t kNoNeed = INT64_MAX;
    // Block `block` (in slot `p`) left the group of `need` or finished.
    bool left(int p, int64_t block, int64_t need) const;
    // Block `block` in slot `p` sleeps in a wait of its own: it needs a
    // wake-up before it can move, longer than the spin.
    bool asleep(int p, int64_t block) const;
    // The bounded wait of block `sequence` in `slot` for block `block` in
    // `p`; false on time-out or stop.  `head`: the wait for the direct
    // predecessor, which marks this block as waiting before `group`.
    bool waitForBlock(int slot, int64_t sequence, int p, int64_t block, int group, bool head);
    // Moves the block's mark to `m` (above its current one), timing the
    // group it leaves; false when a newer block holds the slot.
    bool advance(int slot, int64_t sequence, int64_t m);
    // When block `block` in slot `p` is expected to leave `group` (clock ns):
    // known while it works inside the group or waits right before it with
    // an expected entry, and once the group's usual time is measured.
    bool expectedLeave(int p, int64_t block, int group, int64_t& at) const;
    // Spins until the block left `need`, the clock passes `until` or stop.
    bool spinUntil(int p, int64_t block, int64_t need, int64_t until) const;
    void notePassed(int slot, int64_t sequence, int group);
    // The sleep of a successor that needs a mark above `need` on slot `p`.
    bool sleepUntil(int p, int64_t block, int64_t need, std::chrono::steady_clock::time_point deadline);
    // Wakes the sleepers of `slot` when `m` is past their lowest need.
    void wakeFor(int slot, int64_t m);
    void wakeAll(int slot);

    int slots_;
    int timeoutMs_;
    std::array<std::atomic<int64_t>, kMaxSlots> marks_;
    // Per slot: the last block that finished, and pack(block, group) of
    // the group the slot's block first timed out at.
    std::array<std::atomic<int64_t>, kMaxSlots> finished_;
    std::array<std::atomic<int64_t>, kMaxSlots> passed_;
    // Per slot: the lowest mark a sleeping successor needs (kNoNeed: none
    // stated), a wake count the sleepers wait on, and the threads asleep.
    std::array<std::atomic<int64_t>, kMaxSlots> needs_;
    std::array<std::atomic<uint32_t>, kMaxSlots> wakes_{};
    std::array<std::atomic<int>, kMaxSlots> sleepers_{};
    // Per slot: the block asleep in a wait of its own (kNobody: none).
    static constexpr int64_t kNobody = INT64_MIN;
    std::array<std::atomic<int64_t>, kMaxSlots> asleep_;
    // Per slot: the clock when its block entered the group it is in, and
    // when it is expected to enter the group it waits for (0: not known);
    // per group: the usual time from a block's entry to its leave (0: not
    // measured yet).  Predictions only: the marks alone order the blocks.
    std::array<std::atomic<int64_t>, kMaxSlots> enteredAt_{};
    std::array<std::atomic<int64_t>, kMaxSlots> entryExpected_{};
    std::array<std::atomic<int>, kMaxSlots> waitingFor_{};  // the group of that wait
    std::array<std::atomic<int64_t>, kGroups> holdNs_{};
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> timeouts_{0};
    std::atomic<int64_t> latePosts_{0};
    std::atomic<int64_t> sleeps_{0};
    std::atomic<int64_t> wakeCalls_{0};
};

}  // namespace brevant
