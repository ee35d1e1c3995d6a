#include "core/chain/chain_progress.h"

#include <algorithm>
#include <chrono>
#include <climits>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/log/error_state.h"
#include "platform/threads/futex.h"

namespace brevant {

namespace {

void pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

}  // namespace

ChainProgress::ChainProgress(int slots, int timeoutMs)
    : slots_(std::clamp(slots, 2, kMaxSlots)), timeoutMs_(std::max(timeoutMs, 1)) {
    // Slot s starts with the block one round before the first: s - slots.
    for (int s = 0; s < kMaxSlots; ++s) {
        marks_[s].store(pack(s - slots_, kNone), std::memory_order_relaxed);
        needs_[s].store(kNoNeed, std::memory_order_relaxed);
        finished_[s].store(s - slots_, std::memory_order_relaxed);
        passed_[s].store(pack(s - slots_, kFinished), std::memory_order_relaxed);
    }
    marks_[slots_ - 1].store(pack(-1, kFinished), std::memory_order_release);
}

bool ChainProgress::left(int p, int64_t block, int64_t need) const {
    // A newer block holding the slot says nothing of a late one.
    const int64_t m = marks_[p].load(std::memory_order_acquire);
    return (sequenceOf(m) == block && m > need) || finished_[p].load(std::memory_order_acquire) == block;
}

int ChainProgress::passedAt(int slot, int64_t sequence) const {
    const int64_t r = passed_[slot].load(std::memory_order_acquire);
    return sequenceOf(r) == sequence ? groupOf(r) : kFinished;
}

void ChainProgress::notePassed(int slot, int64_t sequence, int group) {
    const int64_t next = pack(sequence, group);
    int64_t r = passed_[slot].load(std::memory_order_relaxed);
    while ((sequenceOf(r) != sequence || next < r) && !passed_[slot].compare_exchange_weak(r, next)) {
    }
}

bool ChainProgress::waitForPredecessor(int slot, int64_t sequence, int group) {
    int p = previous(slot);
    int64_t block = sequence - 1;
    // At most once round the ring: the last block looked at ran in this
    // slot, and only its end counts.
    for (int depth = 1;; ++depth) {
        if (!waitForBlock(p, block, group)) {
            notePassed(slot, sequence, group);
            return false;
        }
        // A block that timed out at or before this group may have left it
        // while the block before it is still inside.
        if (depth == slots_ || passedAt(p, block) > group) return true;
        p = previous(p);
        --block;
    }
}

bool ChainProgress::waitForBlock(int p, int64_t block, int group) {
    const int64_t need = pack(block, group);
    // The stop sets every mark to finished: a mark seen then says nothing.
    for (int i = 0; i < kSpins; ++i) {
        if (left(p, block, need)) return !stop_.load();
        pause();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    for (;;) {
        if (stop_.load(std::memory_order_acquire)) return false;
        if (sleepUntil(p, block, need, deadline)) return !stop_.load();
        if (std::chrono::steady_clock::now() < deadline) continue;
        if (left(p, block, need)) return !stop_.load();
        if (stop_.load(std::memory_order_acquire)) return false;
        timeouts_.fetch_add(1, std::memory_order_relaxed);
        set_last_message("ProcessingChain: the previous block did not leave its group in time");
        flag_error();
        return false;
    }
}

bool ChainProgress::sleepUntil(int p, int64_t block, int64_t need,
                               std::chrono::steady_clock::time_point deadline) {
    // The wake count is read before the need is stated and the mark looked
    // at (all sequentially consistent): a post after that look sees the need
    // and moves the count, so the sleep below returns at once.
    const uint32_t seen = wakes_[p].load();
    int64_t lowest = needs_[p].load();
    while (need < lowest && !needs_[p].compare_exchange_weak(lowest, need)) {
    }
    const int64_t m = marks_[p].load();
    if ((sequenceOf(m) == block && m > need) || finished_[p].load() == block) return true;
    if (stop_.load()) return false;
    sleepers_[p].fetch_add(1);
    futex_wait_until(wakes_[p], seen, deadline);
    sleepers_[p].fetch_sub(1, std::memory_order_relaxed);
    return left(p, block, need);
}

void ChainProgress::wakeFor(int slot, int64_t m) {
    int64_t lowest = needs_[slot].load();
    while (m > lowest) {
        // Whoever takes the needs back wakes every sleeper; the others state theirs again.
        if (needs_[slot].compare_exchange_weak(lowest, kNoNeed)) {
            wakeAll(slot);
            return;
        }
    }
}

void ChainProgress::wakeAll(int slot) {
    wakes_[slot].fetch_add(1);
    if (sleepers_[slot].load() > 0) futex_wake(wakes_[slot], INT_MAX);
}

void ChainProgress::postProgress(int slot, int64_t sequence, int group) {
    if (stop_.load(std::memory_order_acquire)) return;
    const int64_t next = pack(sequence, group);
    int64_t m = marks_[slot].load(std::memory_order_relaxed);
    do {
        if (sequenceOf(m) > sequence) {
            latePosts_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    } while (
        !marks_[slot].compare_exchange_weak(m, next, std::memory_order_seq_cst, std::memory_order_relaxed));
    wakeFor(slot, next);
}

void ChainProgress::finish(int slot, int64_t sequence) {
    if (stop_.load(std::memory_order_acquire)) return;
    int64_t expected = pack(sequence - 1, kFinished);
    marks_[previous(slot)].compare_exchange_strong(expected, pack(sequence - 1, 0),
                                                   std::memory_order_acq_rel);
    finished_[slot].store(sequence);
    postProgress(slot, sequence, kFinished);
}

void ChainProgress::stopAll() {
    stop_.store(true);
    for (int s = 0; s < slots_; ++s) {
        // The holder stays: only the group says finished.
        const int64_t m = marks_[s].load(std::memory_order_relaxed);
        marks_[s].store(pack(sequenceOf(m), kFinished), std::memory_order_release);
        needs_[s].store(kNoNeed);
        wakeAll(s);
    }
}

}  // namespace brevant
