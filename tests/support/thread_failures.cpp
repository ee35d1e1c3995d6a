/*
 * Defines pthread_create in the program itself, so that thread creation passes through here, is
 * counted, and can be made to fail with EAGAIN while a ThreadCreationFailure is alive. Other calls
 * go on to the next definition the dynamic linker finds.
 */
#include "tests/support/thread_failures.h"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace {

std::atomic<int64_t> g_creations{0};
std::atomic<bool> g_active{false};
std::atomic<int64_t> g_allowed{0};
std::atomic<int64_t> g_refused{0};
std::atomic<int64_t> g_refusals{-1};  // below 0: no end

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

CreateFunction next_create() {
    static const auto next = reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
    return next;
}

}  // namespace

// Every thread of the program, std::thread's included, is created here.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*),
                              void* arg) {
    g_creations.fetch_add(1, std::memory_order_relaxed);
    // fetch_sub returns the value before the subtraction: with 2 allowed, two calls see 2 and 1
    // and pass, the third sees 0. The allowance is used up only while active.
    if (g_active.load(std::memory_order_acquire) && g_allowed.fetch_sub(1, std::memory_order_relaxed) <= 0) {
        const int64_t limit = g_refusals.load(std::memory_order_relaxed);
        const int64_t before = g_refused.fetch_add(1, std::memory_order_relaxed);
        // With a limit of 2, the calls that see 0 and 1 are refused and later ones go through.
        if (limit < 0 || before < limit) return EAGAIN;
    }
    const CreateFunction next = next_create();
    return next != nullptr ? next(thread, attr, body, arg) : EAGAIN;
}

namespace brevant::testing {

ThreadCreationFailure::ThreadCreationFailure(int64_t allowed, int64_t refused) {
    g_allowed.store(allowed, std::memory_order_relaxed);
    g_refused.store(0, std::memory_order_relaxed);
    g_refusals.store(refused, std::memory_order_relaxed);
    // Stored last with release, so a thread that sees it set also sees the three values above.
    g_active.store(true, std::memory_order_release);
}

ThreadCreationFailure::~ThreadCreationFailure() {
    g_active.store(false, std::memory_order_release);
}

int64_t ThreadCreationFailure::refused() const {
    const int64_t limit = g_refusals.load(std::memory_order_relaxed);
    const int64_t n = g_refused.load(std::memory_order_relaxed);
    // The counter also rises for calls let through after the limit, hence the cap.
    return limit < 0 ? n : std::min(n, limit);
}

int64_t thread_creations() {
    return g_creations.load(std::memory_order_relaxed);
}

}  // namespace brevant::testing
