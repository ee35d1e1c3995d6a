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

int64_t clockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ChainProgress::ChainProgress(int slots, int timeoutMs)
    : slots_(std::clamp(slots, 2, kMaxSlots)), timeoutMs_(timeoutMs < 0 ? -1 : std::max(timeoutMs, 1)) {
    // Slot s starts with the block one round before the first: s - slots.
    for (int s = 0; s < kMaxSlots; ++s) {
        marks_[s].store(pack(s - slots_, kNone), std::memory_order_relaxed);
        needs_[s].store(kNoNeed, std::memory_order_relaxed);
        asleep_[s].store(kNobody, std::memory_order_relaxed);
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

bool ChainProgress::waitForPredecessor(int slot, int64_t sequence, int group, bool fromInside) {
    int p = previous(slot);
    int64_t block = sequence - 1;
    // At most once round the ring: the last block looked at ran in this
    // slot, and only its end counts.
    for (int depth = 1;; ++depth) {
        if (!waitForBlock(slot, sequence, p, block, group, depth == 1 && !fromInside)) {
            // Passed from the group after the last one this block entered:
            // the predecessor may still be in one it passed over.
            const int64_t m = marks_[slot].load(std::memory_order_relaxed);
            const int last = sequenceOf(m) == sequence ? groupOf(m) : kNone;
            notePassed(slot, sequence, std::min(group, last + 1));
            return false;
        }
        // A block that timed out at or before this group may have left it
        // while the block before it is still inside.
        if (depth == slots_ || passedAt(p, block) > group) return true;
        p = previous(p);
        --block;
    }
}

bool ChainProgress::expectedLeave(int p, int64_t block, int group, int64_t& at) const {
    if (group < 0 || group >= kGroups) return false;
    const int64_t hold = holdNs_[static_cast<size_t>(group)].load(std::memory_order_relaxed);
    const int64_t m = marks_[p].load(std::memory_order_acquire);
    if (hold < kPlannedHoldNs || sequenceOf(m) != block) return false;
    int64_t from = 0;
    if (m == pack(block, group))
        from = enteredAt_[p].load(std::memory_order_relaxed);
    else if (!entered(m) && waitingFor_[p].load(std::memory_order_relaxed) == group)
        from = entryExpected_[p].load(std::memory_order_relaxed);
    if (from <= 0) return false;
    at = from + hold;
    return true;
}

bool ChainProgress::spinUntil(int p, int64_t block, int64_t need, int64_t until) const {
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (left(p, block, need)) return true;
            pause();
        }
        if (stop_.load(std::memory_order_relaxed) || clockNs() > until) return left(p, block, need);
    }
}

bool ChainProgress::asleep(int p, int64_t block) const {
    const int64_t m = marks_[p].load(std::memory_order_acquire);
    return sequenceOf(m) == block && !entered(m) && asleep_[p].load(std::memory_order_relaxed) == block;
}

bool ChainProgress::waitForBlock(int slot, int64_t sequence, int p, int64_t block, int group, bool head) {
    const int64_t need = pack(block, group);
    // The stop sets every mark to finished: a mark seen then says nothing.
    if (left(p, block, need)) return !stop_.load();
    if (!asleep(p, block))
        for (int i = 0; i < kSpins; ++i) {
            if (left(p, block, need)) return !stop_.load();
            pause();
        }
    const auto deadline = timeoutMs_ < 0
                              ? std::chrono::steady_clock::time_point::max()
                              : std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    const auto sleep = [&](std::chrono::steady_clock::time_point until) {
        asleep_[slot].store(sequence, std::memory_order_relaxed);
        const bool done = sleepUntil(p, block, need, until);
        asleep_[slot].store(kNobody, std::memory_order_relaxed);
        return done;
    };
    int64_t expected = 0;
    bool planned = expectedLeave(p, block, group, expected);
    if (head) {
        // The expected entry first, so that a successor that sees the mark
        // below finds it.
        entryExpected_[slot].store(planned ? expected : 0, std::memory_order_relaxed);
        waitingFor_[slot].store(group, std::memory_order_relaxed);
        // Past the last group this block entered, which its predecessor had
        // left: not past a group it skipped, which the predecessor may still
        // be in (the blocks' switches can differ).
        const int64_t m = marks_[slot].load(std::memory_order_relaxed);
        if (sequenceOf(m) == sequence && entered(m) && groupOf(m) >= 0 && groupOf(m) < group)
            (void)advance(slot, sequence, before(sequence, groupOf(m) + 1));
    }
    for (;;) {
        if (stop_.load(std::memory_order_acquire)) return false;
        if (planned) {
            // Up shortly before the predecessor is expected to leave, then
            // spin for its post; late, look again.
            planned = false;
            const int64_t now = clockNs();
            if (expected + kEarlyWakeNs > now) {
                if (expected - kEarlyWakeNs > now) {
                    const auto wake = std::chrono::steady_clock::now() +
                                      std::chrono::nanoseconds(expected - kEarlyWakeNs - now);
                    if (sleep(std::min(deadline, wake))) return !stop_.load();
                }
                if (spinUntil(p, block, need, expected + kEarlyWakeNs)) return !stop_.load();
                int64_t again = 0;
                planned = expectedLeave(p, block, group, again) && again > expected;
                expected = again;
                if (head) entryExpected_[slot].store(planned ? expected : 0, std::memory_order_relaxed);
                if (planned && std::chrono::steady_clock::now() < deadline) continue;
                planned = false;
            }
        }
        if (sleep(deadline)) return !stop_.load();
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
    sleeps_.fetch_add(1, std::memory_order_relaxed);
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
    if (sleepers_[slot].load() > 0) {
        wakeCalls_.fetch_add(1, std::memory_order_relaxed);
        futex_wake(wakes_[slot], INT_MAX);
    }
}

bool ChainProgress::advance(int slot, int64_t sequence, int64_t next) {
    int64_t m = marks_[slot].load(std::memory_order_relaxed);
    do {
        if (sequenceOf(m) > sequence) {
            latePosts_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        if (sequenceOf(m) == sequence && m >= next) return true;
    } while (
        !marks_[slot].compare_exchange_weak(m, next, std::memory_order_seq_cst, std::memory_order_relaxed));
    // The time the block spent in the group it left, into the group's mean;
    // an entry starts the clock of the next.
    const int64_t now = clockNs();
    if (sequenceOf(m) == sequence && entered(m) && groupOf(m) >= 0 && groupOf(m) < kGroups) {
        std::atomic<int64_t>& mean = holdNs_[static_cast<size_t>(groupOf(m))];
        const int64_t sample = now - enteredAt_[slot].load(std::memory_order_relaxed);
        const int64_t old = mean.load(std::memory_order_relaxed);
        mean.store(old <= 0 ? sample : old + (sample - old) / 8, std::memory_order_relaxed);
    }
    if (entered(next)) enteredAt_[slot].store(now, std::memory_order_relaxed);
    wakeFor(slot, next);
    return true;
}

void ChainProgress::postProgress(int slot, int64_t sequence, int group) {
    if (stop_.load(std::memory_order_acquire)) return;
    (void)advance(slot, sequence, pack(sequence, group));
}

void ChainProgress::finish(int slot, int64_t sequence) {
    if (stop_.load(std::memory_order_acquire)) return;
    int64_t expected = pack(sequence - 1, kFinished);
    marks_[previous(slot)].compare_exchange_strong(expected, pack(sequence - 1, 0),
                                                   std::memory_order_acq_rel);
    finished_[slot].store(sequence);
    if (stop_.load(std::memory_order_acquire)) return;
    // A newer block holds the slot (this one came late): the post is
    // dropped, but the blocks waiting for this one's end see it finished.
    if (!advance(slot, sequence, pack(sequence, kFinished))) wakeFor(slot, pack(sequence, kFinished));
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
