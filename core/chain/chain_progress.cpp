#include "core/chain/chain_progress.h"

#include <algorithm>
#include <chrono>

#include "platform/log/error_state.h"

namespace brevant {

ChainProgress::ChainProgress(int slots, int timeoutMs)
    : slots_(std::clamp(slots, 2, kMaxSlots)), timeoutMs_(std::max(timeoutMs, 1)) {
    // Slot s starts with the block one round before the first: s - slots.
    for (int s = 0; s < kMaxSlots; ++s) marks_[s].store(pack(s - slots_, kNone), std::memory_order_relaxed);
    marks_[slots_ - 1].store(pack(-1, kFinished), std::memory_order_release);
    events_[slots_ - 1].set();
}

bool ChainProgress::left(int64_t m, int64_t predecessor, int group) {
    const int64_t holder = sequenceOf(m);
    // A newer block in the slot: the predecessor is long done.
    return holder > predecessor || (holder == predecessor && groupOf(m) > group);
}

bool ChainProgress::waitForPredecessor(int slot, int64_t sequence, int group) {
    const int p = previous(slot);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    while (!left(marks_[p].load(std::memory_order_acquire), sequence - 1, group)) {
        if (stop_.load(std::memory_order_acquire)) return false;
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (rest.count() <= 0 || !events_[p].wait_for(static_cast<int>(rest.count()) + 1)) {
            if (left(marks_[p].load(std::memory_order_acquire), sequence - 1, group)) break;
            if (stop_.load(std::memory_order_acquire)) return false;
            timeouts_.fetch_add(1, std::memory_order_relaxed);
            set_last_message("ProcessingChain: the previous block did not leave its group in time");
            flag_error();
            return false;
        }
    }
    return true;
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
        !marks_[slot].compare_exchange_weak(m, next, std::memory_order_release, std::memory_order_relaxed));
    events_[slot].set();
}

void ChainProgress::finish(int slot, int64_t sequence) {
    if (stop_.load(std::memory_order_acquire)) return;
    int64_t expected = pack(sequence - 1, kFinished);
    marks_[previous(slot)].compare_exchange_strong(expected, pack(sequence - 1, 0),
                                                   std::memory_order_acq_rel);
    postProgress(slot, sequence, kFinished);
}

void ChainProgress::stopAll() {
    stop_.store(true, std::memory_order_release);
    for (int s = 0; s < slots_; ++s) {
        // The holder stays: only the group says finished.
        const int64_t m = marks_[s].load(std::memory_order_relaxed);
        marks_[s].store(pack(sequenceOf(m), kFinished), std::memory_order_release);
        events_[s].set();
    }
}

}  // namespace brevant
