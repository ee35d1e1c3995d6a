// Engine threads on pthread: a name of any length (the system gets the first
// 15 characters), a stack size and a priority.
//
// Stopping: the engine sets its stop flag, signals the thread's event and
// calls join_for(10).  On a time-out the thread stays joinable and the caller
// may report it and join again later (join_for / join) or detach it.  A
// Thread destroyed while its thread still runs detaches it: the process
// neither blocks nor terminates, and the thread's record lives until the
// thread ends; what the body uses must then outlive it (owners stop and join
// before they destroy that state).
//
// A C++ exception escaping the body is caught (run_guarded with the thread's
// location): the crash message is stored, flag_error() is called, crashed()
// becomes true and the thread ends.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/threads/location.h"

namespace brevant {

enum class ThreadPriority {
    Normal,        // normal time-sharing
    AboveNormal,   // normal time-sharing (raising it would need privileges)
    Highest,       // SCHED_FIFO 70 (or the lower RLIMIT_RTPRIO ceiling) when permitted, else normal
    TimeCritical,  // SCHED_FIFO 80 (or the lower RLIMIT_RTPRIO ceiling) when permitted, else normal
};

// Engine threads' stack size.
constexpr size_t kEngineStackBytes = 64 * 1024;

// The stack size a thread gets for a request: at least PTHREAD_STACK_MIN,
// rounded up to whole pages (at most the largest whole-page size); in
// sanitizer builds 4 times the request plus 2 MB (instrumented frames, and
// the runtime's per-thread state, which glibc places on the thread's stack).
size_t thread_stack_size(size_t requestedBytes);

// Longest name the system keeps (pthread_setname_np).
constexpr size_t kSystemThreadNameLength = 15;

// Full name of the calling thread when a Thread started it, else "".
const char* current_thread_name();

// Threads Thread::start has created so far, any thread (for tests).
int64_t thread_starts();

// A number for the calling thread, unique in the process (never reused,
// unlike pthread handles), read without a system call.
uint64_t current_thread_serial();

// A thread's scheduling: SCHED_OTHER (priority 0) or a real-time policy and
// its priority; packed into one value for atomics (policy high, priority low).
struct ThreadScheduling {
    int policy = SCHED_OTHER;
    int priority = 0;

    bool realtime() const { return policy == SCHED_FIFO || policy == SCHED_RR; }
    int64_t packed() const;
    static ThreadScheduling from_packed(int64_t packed);
    bool operator==(const ThreadScheduling&) const = default;
};

// The calling thread's scheduling as the system has it (a system call).
ThreadScheduling current_thread_scheduling();

// For threads that a thread of scheduling `waiter` waits on: SCHED_FIFO one
// step below its priority (the lowest SCHED_FIFO priority at the least)
// when it runs a real-time policy, else normal.
ThreadScheduling scheduling_below(ThreadScheduling waiter);

// Gives the calling thread `s`.  A real-time priority that is not permitted
// falls back to the soft RLIMIT_RTPRIO ceiling when that is lower and above
// 0; when nothing real-time is permitted the thread keeps its scheduling.
// Never an error.  True when `s` or its fallback was granted.
bool set_current_thread_scheduling(ThreadScheduling s);

// What set_current_thread_scheduling last asked for on the calling thread
// (no system call); normal when it was never called.
ThreadScheduling requested_thread_scheduling();

// What a stopping owner reports when join_for times out.
inline constexpr char kThreadDidNotCloseMessage[] =
    "Thread didn't close in the normal way - could be caused because it's called from a DLL unload "
    "routine";

namespace detail {
struct ThreadRecord;
}

class Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts `body` on a new thread.  The priority request never makes this
    // fail.  False when this Thread is still joinable or the system cannot
    // create a thread.
    bool start(std::string_view name, std::function<void()> body,
               ThreadPriority priority = ThreadPriority::Normal, size_t stackBytes = kEngineStackBytes);

    // Waits up to `ms` milliseconds (negative counts as 0) for the body to
    // end, then joins.  True when joined or nothing is left to join; false on
    // time-out (still joinable) or when called from the thread itself.
    bool join_for(int ms);
    // Waits without bound (returns at once when called from the thread itself).
    void join();
    // Lets the thread run on alone; its record lives until it ends.
    void detach();

    bool joinable() const { return joinable_; }
    // The body has returned (or thrown).
    bool finished() const;
    // The body ended by an exception.
    bool crashed() const;
    // SCHED_FIFO was granted.
    bool realtime() const;

    const std::string& name() const;
    size_t stack_size() const;
    pthread_t native_handle() const { return handle_; }

    // The location slot the thread writes (unless its body binds another);
    // starts as the thread's name.
    const LocationSlot* location_slot() const;

private:
    std::shared_ptr<detail::ThreadRecord> record_;
    pthread_t handle_{};
    bool joinable_ = false;
};

}  // namespace brevant
