// Thin wrappers over the Linux futex on a 32-bit atomic word, for the
// lock-free events.  A wait sleeps only while the word still holds the
// value the caller saw, so a change made before the sleep is never missed;
// wake-ups may be spurious and callers look at their own state again.
// Neither call allocates.  A wake on a word whose owner was destroyed right
// after the change is harmless: a private futex wake only hashes the
// address.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace brevant {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

// Sleeps while `word` holds `expected`, until woken or `deadline` passed.
void futex_wait_until(std::atomic<uint32_t>& word, uint32_t expected,
                      std::chrono::steady_clock::time_point deadline);
// Without a deadline.
void futex_wait(std::atomic<uint32_t>& word, uint32_t expected);
// Wakes up to `count` threads sleeping on `word`.
void futex_wake(std::atomic<uint32_t>& word, int count);

}  // namespace brevant
