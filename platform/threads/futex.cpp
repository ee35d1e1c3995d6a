#include "platform/threads/futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brevant {

namespace {

uint32_t* address(std::atomic<uint32_t>& word) {
    return reinterpret_cast<uint32_t*>(&word);
}

// The time argument of the futex call: seconds and nanoseconds, each the
// width of a long, as the call takes them on both 64- and 32-bit builds.
struct KernelTime {
    long seconds;
    long nanoseconds;
};

}  // namespace

void futex_wait_until(std::atomic<uint32_t>& word, uint32_t expected,
                      std::chrono::steady_clock::time_point deadline) {
    // steady_clock is CLOCK_MONOTONIC, the clock of an absolute bitset wait.
    const auto since = deadline.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    KernelTime at{};
    at.seconds = static_cast<long>(seconds.count() > 0 ? seconds.count() : 0);
    at.nanoseconds =
        seconds.count() > 0
            ? static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())
            : 0;
    (void)syscall(SYS_futex, address(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected, &at, nullptr,
                  FUTEX_BITSET_MATCH_ANY);
}

void futex_wait(std::atomic<uint32_t>& word, uint32_t expected) {
    (void)syscall(SYS_futex, address(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futex_wake(std::atomic<uint32_t>& word, int count) {
    (void)syscall(SYS_futex, address(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace brevant
