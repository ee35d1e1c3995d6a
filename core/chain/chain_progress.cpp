#include "core/chain/chain_progress.h"

#include <algorithm>
#include <chrono>

#include "platform/log/error_state.h"

namespace brevant {

ChainProgress::ChainProgress(int slots, int timeoutMs)
    : slots_(std::clamp(slots, 2, kMaxSlots)), timeoutMs_(std::max(timeoutMs, 1)) {
    for (auto& m : marks_) m.store(kNone, std::memory_order_relaxed);
    marks_[slots_ - 1].store(kFinished, std::memory_order_release);
    events_[slots_ - 1].set();
}

bool ChainProgress::waitForPredecessor(int slot, int group) {
    const int p = previous(slot);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    while (marks_[p].load(std::memory_order_acquire) <= group) {
        if (stop_.load(std::memory_order_acquire)) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !events_[p].wait_for(static_cast<int>(left.count()) + 1)) {
            if (marks_[p].load(std::memory_order_acquire) > group) break;
            if (stop_.load(std::memory_order_acquire)) return false;
            timeouts_.fetch_add(1, std::memory_order_relaxed);
            set_last_message("ProcessingChain: the previous block did not leave its group in time");
            flag_error();
            return false;
        }
    }
    return true;
}

void ChainProgress::postProgress(int slot, int group) {
    if (stop_.load(std::memory_order_acquire)) return;
    marks_[slot].store(group, std::memory_order_release);
    events_[slot].set();
}

void ChainProgress::finish(int slot) {
    if (stop_.load(std::memory_order_acquire)) return;
    int expected = kFinished;
    marks_[previous(slot)].compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    postProgress(slot, kFinished);
}

void ChainProgress::stopAll() {
    stop_.store(true, std::memory_order_release);
    for (int s = 0; s < slots_; ++s) {
        marks_[s].store(kFinished, std::memory_order_release);
        events_[s].set();
    }
}

}  // namespace brevant
