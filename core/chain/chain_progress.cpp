#include "core/chain/chain_progress.h"

#include <algorithm>
#include <chrono>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/log/error_state.h"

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
    for (int i = 0; i < kSpins; ++i) {
        if (left(marks_[p].load(std::memory_order_acquire), sequence - 1, group)) return true;
        pause();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    for (;;) {
        if (stop_.load(std::memory_order_acquire)) return false;
        // Said before the look at the mark, both sequentially consistent: a
        // post after that look sees the sleeper and signals.
        sleepers_[p].fetch_add(1);
        if (left(marks_[p].load(), sequence - 1, group)) {
            sleepers_[p].fetch_sub(1);
            return true;
        }
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const bool woken = rest.count() > 0 && events_[p].wait_for(static_cast<int>(rest.count()) + 1);
        sleepers_[p].fetch_sub(1);
        if (woken) continue;  // look again: a set may be an older post's
        if (left(marks_[p].load(std::memory_order_acquire), sequence - 1, group)) return true;
        if (stop_.load(std::memory_order_acquire)) return false;
        timeouts_.fetch_add(1, std::memory_order_relaxed);
        set_last_message("ProcessingChain: the previous block did not leave its group in time");
        flag_error();
        return false;
    }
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
    if (sleepers_[slot].load() > 0) events_[slot].set();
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
