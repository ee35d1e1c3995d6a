// Makes thread creation fail (EAGAIN from pthread_create, as at a task
// limit) while a scope is active.  Linked into test programs that check
// what happens when a thread cannot be made.
#pragma once

#include <cstdint>

namespace brevant::testing {

class ThreadCreationFailure {
public:
    // The first `allowed` creations in the scope succeed, the next `refused`
    // fail (below 0: every later one).
    explicit ThreadCreationFailure(int64_t allowed = 0, int64_t refused = -1);
    ~ThreadCreationFailure();
    ThreadCreationFailure(const ThreadCreationFailure&) = delete;
    ThreadCreationFailure& operator=(const ThreadCreationFailure&) = delete;
    // Creations refused so far.
    int64_t refused() const;
};

// pthread_create calls of the process so far (refused ones included).
int64_t thread_creations();

}  // namespace brevant::testing
