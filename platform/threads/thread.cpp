/*
 * Starts pthreads and keeps, for each one, a reference-counted record that the owning Thread and
 * the running thread share. start() fills the record and passes a heap-allocated reference through
 * pthread_create; thread_main takes it over, runs the body under run_guarded, then marks the
 * record done and wakes join_for(). Since the thread holds its own reference, the record outlives
 * a Thread that is destroyed or detached early. Real-time requests step down from the asked
 * priority to the RLIMIT_RTPRIO ceiling, and start() then goes on to normal scheduling. The free
 * functions read or change the calling thread's own state through thread-locals and pthread calls.
 */
#include "platform/threads/thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <utility>

#include "platform/log/error_state.h"
#include "platform/threads/crash_guard.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BREVANT_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The feature test sits in its own nested #if because a preprocessor without __has_feature could
// not parse the call, even behind a defined() check on the same line.
#define BREVANT_SANITIZED_BUILD 1
#endif
#endif

namespace brevant {

namespace detail {

// Held by shared_ptr from both sides. The location slot and the thread's current name point into
// this record, so name must not change once the thread has been started.
struct ThreadRecord {
    std::string name;
    std::function<void()> body;
    size_t stackBytes = 0;
    bool realtime = false;  // written by the starting thread only
    LocationSlot location{""};
    std::atomic<bool> crashed{false};

    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;  // guarded by mutex
};

}  // namespace detail

namespace {

// Points into the running thread's record, hence thread_main resets it before letting go of its
// reference.
thread_local const char* tCurrentName = "";
std::atomic<int64_t> g_threadStarts{0};
std::atomic<uint64_t> g_lastThreadSerial{0};
// Read on audio threads: initial-exec, so that even in a plug-in loaded with
// dlopen the first access of a thread allocates nothing.
__attribute__((tls_model("initial-exec"))) thread_local uint64_t tThreadSerial = 0;
__attribute__((tls_model("initial-exec"))) thread_local int64_t tRequestedScheduling = 0;  // packed: normal

constexpr int kHighestFifoPriority = 70;
constexpr int kTimeCriticalFifoPriority = 80;

void* thread_main(void* arg) {
    auto* handOver = static_cast<std::shared_ptr<detail::ThreadRecord>*>(arg);
    // The reference moves onto this thread's stack and the heap cell is freed at once. From here
    // the record lives at least until thread_main returns, whatever the owner does.
    const std::shared_ptr<detail::ThreadRecord> record = std::move(*handOver);
    delete handOver;

    char systemName[kSystemThreadNameLength + 1] = {};
    // copy() takes at most 15 characters and adds no terminator; the zero-filled sixteenth byte
    // ends the string. pthread_setname_np refuses longer names instead of cutting them.
    record->name.copy(systemName, kSystemThreadNameLength);
    pthread_setname_np(pthread_self(), systemName);

    tCurrentName = record->name.c_str();
    bind_thread_location(&record->location);
    install_signal_stack_for_this_thread();

    if (!run_guarded(record->body)) {
        // Stored before done is set, so an owner that sees finished() return true also gets the
        // final answer from crashed().
        record->crashed.store(true, std::memory_order_release);
        flag_error();
    }
    record->body = nullptr;  // captured state goes before a join returns

    remove_signal_stack_for_this_thread();
    bind_thread_location(nullptr);
    tCurrentName = "";
    {
        // The flag changes under the mutex so that a join_for() between its check and its sleep
        // cannot miss the wake-up. The local reference keeps the mutex and condition alive until
        // the lock is released.
        std::lock_guard<std::mutex> lock(record->mutex);
        record->done = true;
        record->doneChanged.notify_all();
    }
    return nullptr;
}

// 0 stands for "no real-time asked for", which covers Normal and AboveNormal alike.
int fifo_priority(ThreadPriority priority) {
    switch (priority) {
        case ThreadPriority::Highest:
            return kHighestFifoPriority;
        case ThreadPriority::TimeCritical:
            return kTimeCriticalFifoPriority;
        default:
            return 0;
    }
}

// Priorities worth trying, best first: the asked one, then the soft
// RLIMIT_RTPRIO ceiling when it is lower (what an unprivileged user may get).
int fifo_fallback(int asked) {
    rlimit limit = {};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 0;
    }
    // Capped at 99 while still an rlim_t, so a huge limit cannot turn into a wrong int. With 70
    // asked, a limit of 50 gives 50, while a limit of 95 gives 0, as the refusal then had another
    // cause and a retry would not help.
    const auto ceiling = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 99));
    return ceiling > 0 && ceiling < asked ? ceiling : 0;
}

// Returns an errno-style code like pthread_create. Only a return of 0 means that thread_main owns
// arg; after a failure the caller still does and may pass it again.
int create_with_policy(pthread_t* handle, pthread_attr_t* attr, int policy, int priority, void* arg) {
    sched_param param = {};
    param.sched_priority = priority;
    if (pthread_attr_setschedpolicy(attr, policy) != 0 || pthread_attr_setschedparam(attr, &param) != 0) {
        return EINVAL;
    }
    return pthread_create(handle, attr, thread_main, arg);
}

}  // namespace

size_t thread_stack_size(size_t requestedBytes) {
    const long page = sysconf(_SC_PAGESIZE);
    const size_t pageBytes = page > 0 ? static_cast<size_t>(page) : 4096;
    // Requests beyond the largest whole-page size stay there (and fail to
    // start) rather than wrapping around to a small size.
    const size_t largest = std::numeric_limits<size_t>::max() / pageBytes * pageBytes;
    size_t bytes = requestedBytes;
#ifdef BREVANT_SANITIZED_BUILD
    // Instrumented frames are larger, and glibc carves static TLS out of the
    // thread's stack: ThreadSanitizer's per-thread state alone takes ~800 KB.
    constexpr size_t kSanitizerExtra = size_t{2} << 20;
    // The comparison is made on the divided limit so that the multiplication cannot overflow. A 64
    // KB request becomes 256 KB + 2048 KB = 2304 KB.
    bytes = bytes <= (largest - kSanitizerExtra) / 4 ? bytes * 4 + kSanitizerExtra : largest;
#endif
    bytes = std::max<size_t>(bytes, static_cast<size_t>(PTHREAD_STACK_MIN));
    // Rounds up to whole pages: with 4096-byte pages, 70000 becomes 18 pages, 73728 bytes. The
    // test for largest comes first because adding pageBytes - 1 near the top of size_t would wrap.
    return bytes >= largest ? largest : (bytes + pageBytes - 1) / pageBytes * pageBytes;
}

const char* current_thread_name() {
    return tCurrentName;
}

int64_t thread_starts() {
    return g_threadStarts.load(std::memory_order_relaxed);
}

uint64_t current_thread_serial() {
    // 0 means "not numbered yet", so numbers start at 1. A thread takes its number on its first
    // call and pays one atomic increment; later calls read the thread-local alone.
    if (tThreadSerial == 0) tThreadSerial = g_lastThreadSerial.fetch_add(1, std::memory_order_relaxed) + 1;
    return tThreadSerial;
}

int64_t ThreadScheduling::packed() const {
    // Both halves pass through uint32_t so that a negative priority does not sign-extend over the
    // policy. On Linux SCHED_FIFO is 1, so FIFO at 70 packs to (1 << 32) + 70 = 4294967366, and
    // normal scheduling packs to 0, the starting value of tRequestedScheduling.
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(policy)) << 32) |
                                static_cast<uint64_t>(static_cast<uint32_t>(priority)));
}

ThreadScheduling ThreadScheduling::from_packed(int64_t packed) {
    const auto bits = static_cast<uint64_t>(packed);
    ThreadScheduling s;
    s.policy = static_cast<int>(static_cast<uint32_t>(bits >> 32));
    s.priority = static_cast<int>(static_cast<uint32_t>(bits & 0xFFFFFFFFu));
    return s;
}

ThreadScheduling current_thread_scheduling() {
    ThreadScheduling s;
    sched_param param = {};
    if (pthread_getschedparam(pthread_self(), &s.policy, &param) != 0) return ThreadScheduling{};
    s.priority = param.sched_priority;
    return s;
}

ThreadScheduling scheduling_below(ThreadScheduling waiter) {
    if (!waiter.realtime()) return ThreadScheduling{};
    const int lowest = sched_get_priority_min(SCHED_FIFO);
    const int highest = sched_get_priority_max(SCHED_FIFO);
    // A waiter at 70 gives 69. A waiter already at the lowest priority gives that same priority,
    // so the result is then equal to the waiter's and not below it. SCHED_RR waiters get
    // SCHED_FIFO too.
    return ThreadScheduling{SCHED_FIFO, std::clamp(waiter.priority - 1, lowest, highest)};
}

bool set_current_thread_scheduling(ThreadScheduling s) {
    // Recorded before the attempt, so requested_thread_scheduling() reports the wish even when the
    // system grants a lower priority or nothing.
    tRequestedScheduling = s.packed();
    sched_param param = {};
    // SCHED_OTHER accepts no priority but 0, so whatever a non-real-time request carries is
    // dropped.
    param.sched_priority = s.realtime() ? s.priority : 0;
    const int policy = s.realtime() ? s.policy : SCHED_OTHER;
    int rc = pthread_setschedparam(pthread_self(), policy, &param);
    if (rc == EPERM && s.realtime()) {
        const int ceiling = fifo_fallback(s.priority);
        if (ceiling > 0) {
            param.sched_priority = ceiling;
            rc = pthread_setschedparam(pthread_self(), policy, &param);
        }
    }
    return rc == 0;
}

ThreadScheduling requested_thread_scheduling() {
    return ThreadScheduling::from_packed(tRequestedScheduling);
}

Thread::~Thread() {
    if (!joinable_) {
        return;
    }
    if (finished()) {
        // The body has ended, so this join waits for the thread's last instructions at most; an
        // unfinished thread is detached below to keep the destructor from blocking.
        pthread_join(handle_, nullptr);
    } else {
        pthread_detach(handle_);
    }
}

Thread::Thread(Thread&& other) noexcept
    : record_(std::move(other.record_)),
      handle_(other.handle_),
      joinable_(std::exchange(other.joinable_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        Thread old(std::move(*this));  // joins or detaches what this held
        record_ = std::move(other.record_);
        handle_ = other.handle_;
        joinable_ = std::exchange(other.joinable_, false);
    }
    return *this;
}

bool Thread::start(std::string_view name, std::function<void()> body, ThreadPriority priority,
                   size_t stackBytes) {
    if (joinable_) {
        return false;
    }
    auto record = std::make_shared<detail::ThreadRecord>();
    record->name.assign(name.data(), name.size());
    record->body = std::move(body);
    record->stackBytes = thread_stack_size(stackBytes);
    // The slot gets a pointer to the record's own copy of the name, not to the caller's
    // string_view, which may end before the thread does.
    record->location.store(record->name.c_str(), std::memory_order_relaxed);

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return false;
    }
    pthread_attr_setstacksize(&attr, record->stackBytes);
    // Explicit even for normal priority, so a thread started from a
    // real-time thread does not inherit SCHED_FIFO.
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);

    auto* handOver = new std::shared_ptr<detail::ThreadRecord>(record);
    pthread_t handle{};
    // Stays non-zero when no real-time priority is asked for, which leads straight to the
    // SCHED_OTHER attempt below.
    int rc = -1;
    const int asked = fifo_priority(priority);
    if (asked > 0) {
        const int lowest = sched_get_priority_min(SCHED_FIFO);
        const int highest = sched_get_priority_max(SCHED_FIFO);
        rc = create_with_policy(&handle, &attr, SCHED_FIFO, std::clamp(asked, lowest, highest), handOver);
        if (rc == EPERM) {
            const int ceiling = fifo_fallback(asked);
            if (ceiling > 0) {
                rc = create_with_policy(&handle, &attr, SCHED_FIFO, std::clamp(ceiling, lowest, highest),
                                        handOver);
            }
        }
        record->realtime = rc == 0;
    }
    if (rc != 0) {
        // Not permitted (or no real-time asked for): normal priority, silently.
        rc = create_with_policy(&handle, &attr, SCHED_OTHER, 0, handOver);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No attempt started a thread, so nobody else will free the reference. record_ is left
        // alone, and this Thread still describes its previous run, if there was one.
        delete handOver;
        return false;
    }
    g_threadStarts.fetch_add(1, std::memory_order_relaxed);
    // Named here as well, so the name is in place when start returns (the
    // thread names itself too, but may not have run yet).
    char systemName[kSystemThreadNameLength + 1] = {};
    record->name.copy(systemName, kSystemThreadNameLength);
    // The handle stays valid even if the body has already ended, because the thread is neither
    // joined nor detached yet.
    pthread_setname_np(handle, systemName);
    record_ = std::move(record);
    handle_ = handle;
    joinable_ = true;
    return true;
}

bool Thread::join_for(int ms) {
    if (!joinable_) {
        return true;
    }
    // A thread waiting here for its own done flag could never see it set.
    if (pthread_equal(handle_, pthread_self())) {
        return false;
    }
    {
        std::unique_lock<std::mutex> lock(record_->mutex);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
        // The predicate is tested before sleeping, so a body that ended earlier returns at once
        // and a wait of 0 ms is a plain poll. The steady clock keeps the time-out unaffected by
        // changes of the system time.
        if (!record_->doneChanged.wait_until(lock, deadline, [this] { return record_->done; })) {
            return false;
        }
    }
    // The body has ended; only the thread's last few instructions remain.
    pthread_join(handle_, nullptr);
    joinable_ = false;
    return true;
}

void Thread::join() {
    if (joinable_ && !pthread_equal(handle_, pthread_self())) {
        pthread_join(handle_, nullptr);
        joinable_ = false;
    }
}

// record_ is kept, here and after a join, so finished(), crashed() and name() go on answering for
// the thread that ran.
void Thread::detach() {
    if (joinable_) {
        pthread_detach(handle_);
        joinable_ = false;
    }
}

bool Thread::finished() const {
    if (!record_) {
        return false;
    }
    std::lock_guard<std::mutex> lock(record_->mutex);
    return record_->done;
}

bool Thread::crashed() const {
    return record_ && record_->crashed.load(std::memory_order_acquire);
}

bool Thread::realtime() const {
    return record_ && record_->realtime;
}

const std::string& Thread::name() const {
    // Static so that the returned reference stays valid for a Thread that was never started.
    static const std::string kNone;
    return record_ ? record_->name : kNone;
}

size_t Thread::stack_size() const {
    return record_ ? record_->stackBytes : 0;
}

const LocationSlot* Thread::location_slot() const {
    return record_ ? &record_->location : nullptr;
}

}  // namespace brevant
