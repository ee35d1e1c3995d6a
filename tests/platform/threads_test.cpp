/*
 * Runs the thread primitives against real threads, the kernel's own answers and child processes.
 * Tests on events and the timed mutex first wait until the threads involved are blocked, then
 * release them and count what woke. Placement tests read CPU sets back from the system and compare
 * them with the set saved at program start. Crash tests share one process-wide error state, so
 * they reset it before use, and those that end the process or lower its limits run in a child
 * whose exit code or log file carries the result. The block timer tests bracket its readings with
 * clock readings of their own.
 */
#include <alloca.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/error_state.h"
#include "platform/threads/affinity.h"
#include "platform/threads/block_timer.h"
#include "platform/threads/crash_guard.h"
#include "platform/threads/events.h"
#include "platform/threads/location.h"
#include "platform/threads/thread.h"

namespace brevant {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls until `condition` holds; false after `limit`.
template <class F>
bool eventually(F&& condition, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = Clock::now() + limit;
    // The condition is evaluated before the clock on each pass, so one that already holds returns
    // without sleeping, and one that becomes true during the last sleep still counts although the
    // deadline has passed by then.
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

int64_t ms_since(Clock::time_point start) {
    // The cast truncates toward zero: 30.9 ms reads as 30. A lower bound such as "at least 30"
    // therefore still proves that 30 full milliseconds went by.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// ---------------------------------------------------------------------------
// Events and the timed mutex

TEST(AutoResetEvent, OneSetWakesExactlyOneOfSeveralWaiters) {
    constexpr int kWaiters = 3;
    AutoResetEvent event;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            event.wait();
            woken.fetch_add(1);
        });
    }
    // The sets must not begin until the three threads are blocked. A set that finds no waiter is
    // kept as a single state, and two such sets merge into one, so an early start would break the
    // one-to-one count below.
    ASSERT_TRUE(eventually([&] { return event.waiting_count() == kWaiters; }));

    // Round 1 expects one thread woken and two still waiting, round 3 expects three and none. The
    // wait accepts more than `round` wake-ups on purpose: a wrong double release then gets past it
    // and is caught by the exact comparison after the pause.
    for (int round = 1; round <= kWaiters; ++round) {
        event.set();
        ASSERT_TRUE(eventually([&] { return woken.load() >= round; }));
        std::this_thread::sleep_for(20ms);  // room for a wrong second wake-up
        EXPECT_EQ(woken.load(), round);
        EXPECT_EQ(event.waiting_count(), kWaiters - round);
    }
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_FALSE(event.wait_for(0)) << "each set was consumed by its waiter";
}

TEST(AutoResetEvent, StateWithoutWaitersIsKeptUntilAWaitConsumesIt) {
    enum Op { kSet, kReset };
    struct Case {
        const char* name;
        bool initiallySet;
        std::vector<Op> ops;
        std::vector<bool> pollResults;  // successive wait_for(0)
    };
    const Case cases[] = {
        {"initially clear", false, {}, {false}},
        {"initially set", true, {}, {true, false}},
        {"set with no waiter", false, {kSet}, {true, false}},
        {"two sets count once", false, {kSet, kSet}, {true, false}},
        {"reset clears a set", false, {kSet, kReset}, {false}},
        {"reset clears the initial state", true, {kReset}, {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AutoResetEvent event(c.initiallySet);
        for (Op op : c.ops) {
            op == kSet ? event.set() : event.reset();
        }
        // A poll that returns true also clears the event, so the order of the results matters.
        // {true, false} means that exactly one set was stored: for "two sets count once" the first
        // poll takes the merged state and the second finds nothing.
        for (bool expected : c.pollResults) {
            EXPECT_EQ(event.wait_for(0), expected);
        }
    }
}

TEST(AutoResetEvent, SetFromAnotherThreadEndsATimedWaitEarly) {
    AutoResetEvent event;
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        event.set();
    });
    // The clock starts after the setter thread, so the wait may last less than its 20 ms and just
    // an upper bound is checked. Staying below 4000 ms shows that the set ended the wait and not
    // the 5000 ms time-out. A set that comes before the wait is kept, so that order passes too.
    const auto start = Clock::now();
    EXPECT_TRUE(event.wait_for(5000));
    EXPECT_LT(ms_since(start), 4000);
    setter.join();
}

// Two threads hand a plain counter back and forth through two events, with
// the waits timed and the waiter sometimes asleep, sometimes not yet there:
// a lost wake-up shows as a timed-out wait, a missing order as a wrong count
// (and as a race under ThreadSanitizer).
TEST(AutoResetEvent, PingPongLosesNoWakeUpAndOrdersTheData) {
    constexpr int kRounds = 20000;
    AutoResetEvent ping;
    AutoResetEvent pong;
    int counter = 0;  // plain: only the events order the accesses
    std::atomic<int> timeouts{0};
    // Rounds divisible by 97 sleep, other multiples of 7 spin briefly, and the rest go straight
    // on. The other thread passes r + 3, so the two sides pause in different rounds: one sleeps in
    // round 97, the other in round 94.
    auto delay = [](int round) {
        if (round % 97 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        else if (round % 7 == 0)
            for (std::atomic<int> i{0}; i.fetch_add(1, std::memory_order_relaxed) < 500;) {
            }
    };
    std::thread other([&] {
        for (int r = 0; r < kRounds; ++r) {
            // A time-out is counted instead of ending the loop, so both threads still run through
            // their rounds and neither is left waiting for a partner that has gone.
            if (!ping.wait_for(10000)) ++timeouts;
            counter += 1;
            // The pause lies between the increment and the set, on both sides, so in a slow round
            // the partner is already asleep in its wait, while in a fast round the set can arrive
            // before the partner waits.
            delay(r + 3);
            pong.set();
        }
    });
    for (int r = 0; r < kRounds; ++r) {
        delay(r);
        counter += 1;
        ping.set();
        if (!pong.wait_for(10000)) ++timeouts;
    }
    other.join();
    EXPECT_EQ(timeouts.load(), 0);
    EXPECT_EQ(counter, 2 * kRounds);
    // Each set was paired with one wait, so nothing may remain: no counted waiter and no stored
    // state in either event.
    EXPECT_EQ(ping.waiting_count() + pong.waiting_count(), 0);
    EXPECT_FALSE(ping.wait_for(0));
    EXPECT_FALSE(pong.wait_for(0));
}

// The process's CPU time so far.
double process_cpu_ms() {
    // std::clock adds up the CPU time of the whole process, so a wait running in a second thread,
    // as in the timed mutex case, is covered as well. With the 1,000,000 clocks per second of
    // POSIX, 15,000 clocks come out as 15 ms.
    return static_cast<double>(std::clock()) * 1e3 / CLOCKS_PER_SEC;
}

TEST(Events, TimedWaitTimesOutAfterAtLeastItsTime) {
    constexpr int kTimeoutMs = 30;
    AutoResetEvent autoEvent;
    ManualResetEvent manualEvent;
    TimedMutex mutex;
    // Held until the end of the test, so that the mutex case has a holder to time out against.
    mutex.lock();
    struct Case {
        const char* name;
        std::function<bool()> wait;
    };
    const Case cases[] = {
        {"auto-reset event", [&] { return autoEvent.wait_for(kTimeoutMs); }},
        {"auto-reset event to a deadline",
         [&] {
             return autoEvent.wait_until(std::chrono::steady_clock::now() +
                                         std::chrono::milliseconds(kTimeoutMs));
         }},
        {"manual-reset event", [&] { return manualEvent.wait_for(kTimeoutMs); }},
        // From another thread: the mutex is held by this one.
        {"timed mutex",
         [&] {
             // Starts as true so that a passing result has to come from lock_for itself. The join
             // before the return orders the other thread's write ahead of the read.
             bool locked = true;
             std::thread other([&] { locked = mutex.lock_for(kTimeoutMs); });
             other.join();
             return locked;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        const double cpuStart = process_cpu_ms();
        EXPECT_FALSE(c.wait());
        const double cpu = process_cpu_ms() - cpuStart;
        const int64_t took = ms_since(start);
        EXPECT_GE(took, kTimeoutMs);
        // The 2 s of slack allow for a loaded machine. The lower bound has none, since a wait may
        // end late but not early.
        EXPECT_LT(took, kTimeoutMs + 2000);
        // It slept: a spinning wait would cost its whole time.
        EXPECT_LT(cpu, kTimeoutMs / 2.0);
    }
    // A waiter that timed out is no longer counted.
    EXPECT_EQ(autoEvent.waiting_count(), 0);
    mutex.unlock();
}

TEST(ManualResetEvent, SetWakesAllWaitersAndStaysSetUntilReset) {
    constexpr int kWaiters = 4;
    ManualResetEvent event;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&, i] {
            // Waiters 0 and 2 block without a limit and 1 and 3 with one, so a single set has to
            // release both kinds of wait.
            if (i % 2 == 0) {
                event.wait();
            } else {
                EXPECT_TRUE(event.wait_for(10000));
            }
            woken.fetch_add(1);
        });
    }
    ASSERT_TRUE(eventually([&] { return event.waiting_count() == kWaiters; }));
    event.set();
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(woken.load(), kWaiters);
    EXPECT_TRUE(event.wait_for(0));
    EXPECT_TRUE(event.wait_for(0)) << "a wait does not clear a manual-reset event";
    event.reset();
    EXPECT_FALSE(event.is_set());
    EXPECT_FALSE(event.wait_for(5));
}

TEST(ManualResetEvent, SetFollowedAtOnceByResetStillReleasesEveryBlockedWaiter) {
    constexpr int kWaiters = 3;
    ManualResetEvent event;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            EXPECT_TRUE(event.wait_for(10000));
            woken.fetch_add(1);
        });
    }
    ASSERT_TRUE(eventually([&] { return event.waiting_count() == kWaiters; }));
    // By the time a woken thread runs, the state may already be clear again. A wait that merely
    // looked at the state after waking would go back to sleep and fail at its 10 s limit, so the
    // release itself has to reach the threads that were blocked when set was called.
    event.set();
    event.reset();
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(woken.load(), kWaiters);
    EXPECT_FALSE(event.is_set());
}

TEST(TimedMutex, ExcludesOtherHoldersAndIsTakenOnceReleased) {
    TimedMutex mutex;
    int counter = 0;  // plain: only the mutex orders the increments
    constexpr int kRounds = 2000;
    auto work = [&] {
        for (int i = 0; i < kRounds; ++i) {
            // This constructor calls try_lock_for, so it can return without the lock, and the
            // increment is allowed only after owns_lock. Two threads of 2000 rounds must give
            // exactly 4000; an overlap of two plain increments would lose some.
            std::unique_lock<TimedMutex> lock(mutex, std::chrono::milliseconds(10000));
            ASSERT_TRUE(lock.owns_lock());
            ++counter;
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 2 * kRounds);

    ASSERT_TRUE(mutex.try_lock());
    std::atomic<bool> taken{false};
    std::thread waiter([&] { taken = mutex.lock_for(10000); });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(taken.load());
    mutex.unlock();
    waiter.join();
    EXPECT_TRUE(taken.load());
    // The waiter's thread has ended with the mutex still locked, and the unlock below comes from
    // this thread. The test relies on TimedMutex permitting a release by a thread that did not
    // take the lock, which std::timed_mutex does not.
    EXPECT_FALSE(mutex.try_lock()) << "held by the waiter that took it";
    mutex.unlock();
}

// Time-outs too long for the clock (up to the duration's maximum) wait for
// the holder, as "no time-out" would; they never fail at once.
TEST(TimedMutex, VeryLongTimeOutsWaitForTheHolder) {
    struct Case {
        const char* name;
        std::function<bool(TimedMutex&)> lock;
    };
    // The values differ in how they strain the deadline arithmetic. The maximum of milliseconds
    // does not fit a 64-bit count of nanoseconds, and 1e30 seconds is far beyond it. A million
    // hours is 3.6e18 ns and still fits below 9.2e18, and INT_MAX milliseconds is about 25 days.
    const Case cases[] = {
        {"milliseconds max", [](TimedMutex& m) { return m.try_lock_for(std::chrono::milliseconds::max()); }},
        {"seconds max", [](TimedMutex& m) { return m.try_lock_for(std::chrono::seconds::max()); }},
        {"hours max", [](TimedMutex& m) { return m.try_lock_for(std::chrono::hours::max()); }},
        {"a million hours", [](TimedMutex& m) { return m.try_lock_for(std::chrono::hours(1000000)); }},
        {"float seconds", [](TimedMutex& m) { return m.try_lock_for(std::chrono::duration<double>(1e30)); }},
        {"deadline in hours at the maximum",
         [](TimedMutex& m) {
             return m.try_lock_until(
                 std::chrono::time_point<std::chrono::steady_clock, std::chrono::hours>::max());
         }},
        {"steady deadline at the maximum",
         [](TimedMutex& m) { return m.try_lock_until(std::chrono::steady_clock::time_point::max()); }},
        {"int milliseconds max", [](TimedMutex& m) { return m.lock_for(INT_MAX); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimedMutex mutex;
        ASSERT_TRUE(mutex.try_lock());
        std::atomic<bool> done{false};
        bool taken = false;
        std::thread waiter([&] {
            taken = c.lock(mutex);
            done = true;
        });
        std::this_thread::sleep_for(30ms);
        // A deadline that wrapped into the past would have made the attempt return false by now.
        // `done` is atomic because it is read while the waiter runs; the plain `taken` is read
        // after the join.
        EXPECT_FALSE(done.load()) << "gave up while the lock was held";
        mutex.unlock();
        waiter.join();
        EXPECT_TRUE(taken);
        if (taken) mutex.unlock();
    }
}

// ---------------------------------------------------------------------------
// CPU placement

std::vector<int> cpus_of(const cpu_set_t& set) {
    std::vector<int> cpus;
    // Counting upward gives the list in ascending order. The tests depend on that: they compare
    // lists with ==, and take front() and back() as the lowest and the highest CPU.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) {
            cpus.push_back(cpu);
        }
    }
    return cpus;
}

// CPUs this process may use, read before any test changes a placement.
const std::vector<int> kProcessCpus = [] {
    // Runs during static initialisation, on the thread that goes on to main. The set is cleared
    // first, so a failed call yields an empty list, which the placement tests check for before
    // they use it.
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof(set), &set);
    return cpus_of(set);
}();

bool process_has_cpu(int cpu) {
    for (int c : kProcessCpus) {
        if (c == cpu) {
            return true;
        }
    }
    return false;
}

std::vector<int> current_thread_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);  // 0 = the calling thread
    return cpus_of(set);
}

std::vector<int> cpus_below(int limit, const std::vector<int>& from) {
    std::vector<int> out;
    // Keeps the order of the input, so the result can be compared directly with a list read from
    // the system: limit 32 turns {0, 5, 40} into {0, 5}.
    for (int cpu : from) {
        if (cpu < limit) {
            out.push_back(cpu);
        }
    }
    return out;
}

// CPUs are numbered from 0, so on a machine with 8 of them the first absent one is 8. The table is
// built without that count, and the test replaces this value before packing the step. It is looked
// for in `code` alone; the same number used as a mask simply means bit 31.
constexpr int32_t kFirstAbsentCpu = INT32_MIN;  // stands for machine_cpu_count()

enum class Expect {
    kUnchanged,        // the starting placement (one CPU of the process)
    kCpus,             // exactly `cpus`; skipped when one is not available
    kCpusOrUnchanged,  // `cpus` when all are available, else unchanged
    kAllCpus,          // every CPU of the process (and no CPU the machine lacks)
    kAllCpusBelow32,   // the same, limited to CPUs 0..31
};

struct PlacementCase {
    const char* name;
    std::vector<AffinitySetting> steps;  // applied in order on one place
    Expect expect;
    // Listed in ascending order to match what is read back. Empty for expectations that name no
    // CPU, which leaves `available` true in the test.
    std::vector<int> cpus;
};

class PlacementTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, ReadBackMatches) {
    const PlacementCase& c = GetParam();
    const int machine = machine_cpu_count();
    bool available = true;
    for (int cpu : c.cpus) {
        available = available && process_has_cpu(cpu);
    }
    if (c.expect == Expect::kCpus && !available) {
        GTEST_SKIP() << "a CPU of this case is not available to this process";
    }
    ASSERT_FALSE(kProcessCpus.empty());
    // The highest CPU of the process is the starting point, so that a case pinning to CPU 0 shows
    // a real move wherever there is more than one CPU.
    const int startCpu = kProcessCpus.back();

    std::vector<int> before, after;
    std::thread place([&] {
        // Fresh thread on one known CPU, so "unchanged" is visible.
        cpu_set_t start;
        CPU_ZERO(&start);
        CPU_SET(startCpu, &start);
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof(start), &start), 0);
        before = current_thread_cpus();
        // One site serves the steps of a case, because a later step may depend on an earlier one:
        // "any CPU" leaves a fresh thread alone but widens the placement after a specific CPU was
        // applied. A new site for each case keeps the cases independent.
        PlacementSite site;
        for (AffinitySetting step : c.steps) {
            if (step.code == kFirstAbsentCpu) {
                step.code = machine;
            }
            apply_thread_affinity(site, step.packed());
        }
        after = current_thread_cpus();
    });
    place.join();
    ASSERT_EQ(before, std::vector<int>{startCpu});

    switch (c.expect) {
        case Expect::kUnchanged:
            EXPECT_EQ(after, before);
            break;
        case Expect::kCpus:
            EXPECT_EQ(after, c.cpus);
            break;
        case Expect::kCpusOrUnchanged:
            EXPECT_EQ(after, available ? c.cpus : before);
            break;
        case Expect::kAllCpus:
        case Expect::kAllCpusBelow32: {
            // On a 64-CPU machine the second kind limits the comparison to CPUs 0..31, since a
            // custom mask has 32 bits. With 8 CPUs both kinds give a limit of 8.
            const int limit = c.expect == Expect::kAllCpus ? machine : std::min(machine, 32);
            // Never a CPU the process was not started on.
            EXPECT_EQ(after, cpus_below(limit, kProcessCpus));
            break;
        }
    }
}

// Code and mask pairs: mask 0x3 names CPUs 0 and 1, INT32_MIN has bit 31 alone and so names CPU
// 31, and -1 names CPUs 0..31. The two codes with a special meaning are 1022 and 1023, which makes
// 1021 the last that can be a CPU number. Case names become test names, so they must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Codes, PlacementTest,
    testing::Values(
        PlacementCase{"AnyCpuOnFreshPlaceLeavesThreadAlone", {{kAnyCpu, -1}}, Expect::kUnchanged, {}},
        PlacementCase{"CustomMaskCpus0And1", {{kCustomMask, 0x3}}, Expect::kCpus, {0, 1}},
        PlacementCase{"SingleCpu0", {{0, 0}}, Expect::kCpus, {0}},
        PlacementCase{"SingleCpu5", {{5, 0}}, Expect::kCpus, {5}},
        // Never wrapped: 35 is not CPU 3.
        PlacementCase{"Cpu35IsNotWrapped", {{35, 0}}, Expect::kCpusOrUnchanged, {35}},
        PlacementCase{"CpuBeyondMachineLeavesThreadAlone", {{kFirstAbsentCpu, 0}}, Expect::kUnchanged, {}},
        PlacementCase{"LastCodeBelowAnyCpu", {{1021, 0}}, Expect::kCpusOrUnchanged, {1021}},
        PlacementCase{"NegativeCodeLeavesThreadAlone", {{-1, 0}}, Expect::kUnchanged, {}},
        PlacementCase{"CustomMaskBit31Only", {{kCustomMask, INT32_MIN}}, Expect::kCpusOrUnchanged, {31}},
        PlacementCase{"CustomMaskEmptyLeavesThreadAlone", {{kCustomMask, 0}}, Expect::kUnchanged, {}},
        PlacementCase{
            "CustomMaskAllBitsKeepsMachineCpusBelow32", {{kCustomMask, -1}}, Expect::kAllCpusBelow32, {}},
        PlacementCase{"AnyCpuAfterSpecificRestoresAll", {{0, 0}, {kAnyCpu, -1}}, Expect::kAllCpus, {}},
        PlacementCase{
            "AbsentCpuAfterSpecificKeepsSpecific", {{0, 0}, {kFirstAbsentCpu, 0}}, Expect::kCpus, {0}}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(Placement, PackedValueAndMaskView) {
    struct Case {
        int64_t packed;
        int32_t code;
        int32_t mask;
        uint32_t maskView;
    };
    // The code is the low 32 bits and the mask the high 32: 0x00000005000003FF splits into code
    // 0x3FF, the custom mask, and mask 5. The row with code -1 and mask 0 shows that the sign must
    // not spill into the upper half when packing. In the mask view, code 3 becomes 1 << 3 = 8,
    // while 35 and -1 have no bit there and give 0.
    const Case cases[] = {
        {static_cast<int64_t>(0xFFFFFFFF000003FEull), kAnyCpu, -1, 0xFFFFFFFFu},
        {0x00000005000003FFll, kCustomMask, 5, 5u},
        {static_cast<int64_t>(0x80000001000003FFull), kCustomMask, INT32_MIN + 1, 0x80000001u},
        {0x0000000000000003ll, 3, 0, 0x8u},
        {0x000000000000001Fll, 31, 0, 0x80000000u},
        {0x0000000000000023ll, 35, 0, 0u},  // not 1 << 3
        {static_cast<int64_t>(0x00000000FFFFFFFFull), -1, 0, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.packed);
        const AffinitySetting s = AffinitySetting::from_packed(c.packed);
        EXPECT_EQ(s.code, c.code);
        EXPECT_EQ(s.mask, c.mask);
        EXPECT_EQ(s.packed(), c.packed);
        EXPECT_EQ(affinity_mask(s), c.maskView);
    }
    // A default setting is the first row above: any CPU, with a mask of -1.
    EXPECT_EQ(AffinitySetting{}.packed(), static_cast<int64_t>(0xFFFFFFFF000003FEull));
}

TEST(Placement, PlacesAnotherThread) {
    if (!process_has_cpu(0)) {
        GTEST_SKIP() << "CPU 0 is not available to this process";
    }
    AutoResetEvent placed;
    std::vector<int> seen;
    Thread t;
    ASSERT_TRUE(t.start("Placed", [&] {
        placed.wait();
        seen = current_thread_cpus();
    }));
    PlacementSite site;
    // The thread is held at `placed` while this one changes its CPU set from outside. It reads its
    // own set after the event, so it reports the new placement, and `seen` is read here after the
    // join.
    EXPECT_TRUE(apply_thread_affinity(site, t.native_handle(), AffinitySetting{0, 0}.packed()));
    EXPECT_TRUE(site.specific);
    placed.set();
    ASSERT_TRUE(t.join_for(5000));
    EXPECT_EQ(seen, std::vector<int>{0});
}

// A site called once per block reaches the system only when its setting
// changes, or when another thread calls it.
TEST(Placement, AppliedOnlyWhenTheSettingOrTheThreadChanges) {
    ASSERT_FALSE(kProcessCpus.empty());
    const int64_t single = AffinitySetting{kProcessCpus.front(), 0}.packed();
    const int64_t any = AffinitySetting{}.packed();
    PlacementSite site;
    // Calls reaching set_thread_affinity while one setting is applied 1,000 times.
    auto hops = [&site](int64_t packed) {
        // The counter belongs to the whole process, so the difference before and after is taken:
        // 1000 calls with one setting should raise it by 1, the first call, with the other 999
        // answered by the site alone.
        const int64_t before = thread_affinity_calls();
        for (int hop = 0; hop < 1000; ++hop) apply_thread_affinity(site, packed);
        return thread_affinity_calls() - before;
    };
    int64_t setOnce = -1, changed = -1, setAgain = -1, otherThread = -1;
    std::vector<int> placed, restored, placedOther;
    std::thread first([&] {
        setOnce = hops(single);
        placed = current_thread_cpus();
        changed = hops(any);
        restored = current_thread_cpus();
        setAgain = hops(single);
    });
    // The first thread is joined before the second starts, so the site is used by one thread at a
    // time. The system may then hand the second thread the pthread_t of the first, so the site
    // needs a way of telling threads apart that survives such reuse.
    first.join();
    std::thread second([&] {
        otherThread = hops(single);
        placedOther = current_thread_cpus();
    });
    second.join();
    EXPECT_EQ(setOnce, 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(setAgain, 1);
    EXPECT_EQ(otherThread, 1);
    EXPECT_EQ(placed, std::vector<int>{kProcessCpus.front()});
    EXPECT_EQ(restored, cpus_below(machine_cpu_count(), kProcessCpus));
    EXPECT_EQ(placedOther, std::vector<int>{kProcessCpus.front()});
}

// Two sites placing one thread in turn (two instances' fronts on one host
// thread): each call finds the thread where the other left it and places it
// again, and each of them places it on its own CPU.
TEST(Placement, TwoSitesOnOneThreadEachPlaceItAtTheirCalls) {
    if (kProcessCpus.size() < 2) GTEST_SKIP() << "needs two CPUs";
    const int cpuA = kProcessCpus.front(), cpuB = kProcessCpus.back();
    std::vector<std::vector<int>> seen;
    std::thread host([&] {
        // From the second round on, each site is called with the setting and the thread it already
        // knows. The shortcut for unchanged settings must still notice that the other site has
        // moved the thread in between.
        PlacementSite a, b;
        for (int call = 0; call < 4; ++call) {
            apply_thread_affinity(a, AffinitySetting{cpuA, 0}.packed());
            seen.push_back(current_thread_cpus());
            apply_thread_affinity(b, AffinitySetting{cpuB, 0}.packed());
            seen.push_back(current_thread_cpus());
        }
    });
    host.join();
    ASSERT_EQ(seen.size(), 8u);
    // Two entries come from each of the four rounds, so even indexes follow site `a` and odd ones
    // site `b`.
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], std::vector<int>{i % 2 ? cpuB : cpuA}) << "call " << i;
}

// Run in a copy of this program started on one CPU (the next test).
TEST(Placement, StartCpusChild) {
    // In an ordinary run the variables are absent and the test is skipped. The parent test sets
    // both and selects this test alone in the child.
    const char* start = std::getenv("BREVANT_TEST_START_CPU");
    const char* other = std::getenv("BREVANT_TEST_OTHER_CPU");
    if (!start || !other) {
        GTEST_SKIP() << "runs only when started by StaysWithinTheCpusTheProcessStartedOn";
    }
    const int a = std::atoi(start), b = std::atoi(other);
    EXPECT_EQ(cpus_of(process_cpu_set()), std::vector<int>{a});
    std::vector<int> afterOther, afterMask, afterAny;
    std::thread place([&] {
        PlacementSite site;
        EXPECT_FALSE(apply_thread_affinity(site, AffinitySetting{b, 0}.packed()));
        afterOther = current_thread_cpus();
        // The mask names CPUs 0..31, of which the process owns at most `a`. If `a` is 32 or higher
        // nothing of the mask is left and the thread stays where it was, so {a} is the right
        // answer either way.
        apply_thread_affinity(site, AffinitySetting{kCustomMask, -1}.packed());
        afterMask = current_thread_cpus();
        apply_thread_affinity(site, AffinitySetting{}.packed());
        afterAny = current_thread_cpus();
    });
    place.join();
    EXPECT_EQ(afterOther, std::vector<int>{a}) << "a CPU outside the start set is absent";
    EXPECT_EQ(afterMask, std::vector<int>{a});
    EXPECT_EQ(afterAny, std::vector<int>{a}) << "every CPU means every CPU the process started on";
}

// A process started on fewer CPUs (taskset) keeps every placement within them.
TEST(Placement, StaysWithinTheCpusTheProcessStartedOn) {
    if (kProcessCpus.size() < 2) {
        GTEST_SKIP() << "needs two CPUs";
    }
    const int a = kProcessCpus.back(), b = kProcessCpus.front();
    const std::string startEnv = "BREVANT_TEST_START_CPU=" + std::to_string(a);
    const std::string otherEnv = "BREVANT_TEST_OTHER_CPU=" + std::to_string(b);
    // The two settings come before the copied environment, so a lookup from the front finds them
    // ahead of inherited entries with the same names.
    std::vector<std::string> env = {startEnv, otherEnv};
    for (char** e = environ; *e; ++e) {
        env.emplace_back(*e);
    }
    std::vector<char*> envp;
    // The pointers are taken once `env` has its final size. Adding a string later could move the
    // others and leave pointers to their old text. The list must end with a null pointer.
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=Placement.StartCpusChild";
    char* argv[] = {self.data(), filter.data(), nullptr};

    pid_t child = -1;
    int spawned = -1;
    // A separate thread takes the single-CPU placement, so the test's own thread keeps its CPUs.
    // The placement survives the start of the new program, whose static initialisation then reads
    // {a} as the CPUs of its process.
    std::thread spawner([&] {  // the child inherits this thread's placement
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(a, &one);
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof(one), &one), 0);
        spawned = posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data());
    });
    spawner.join();
    ASSERT_EQ(spawned, 0);
    int status = 0;
    // The child belongs to the process and not to the spawner thread, so it can be waited for here
    // after that thread has ended.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's failures are in the test log above";
}

// ---------------------------------------------------------------------------
// Threads

TEST(Thread, KeepsFullNameAndGivesTheSystemTheFirst15Characters) {
    // One name is shorter than the limit, one has exactly 15 characters, and the last is cut by
    // the system to "ProcessingChain". The full text has to come back from Thread and from the
    // location all the same.
    const std::string names[] = {
        "Framework",
        "Exactly 15 char",
        "ProcessingChain Thread 3 of the collector",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string systemName, ownName, location;
        Thread t;
        ASSERT_TRUE(t.start(name, [&] {
            char buffer[64] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
            systemName = buffer;
            ownName = current_thread_name();
            location = thread_location();
        }));
        ASSERT_TRUE(t.join_for(5000));
        EXPECT_EQ(t.name(), name);
        EXPECT_EQ(ownName, name);
        EXPECT_EQ(location, name) << "a thread's location starts as its name";
        EXPECT_EQ(systemName, name.substr(0, kSystemThreadNameLength));
    }
    EXPECT_STREQ(current_thread_name(), "") << "this thread was not started by Thread";
}

TEST(Thread, StackSizeIsHonoured) {
    const long page = sysconf(_SC_PAGESIZE);
    // The last two are the awkward sizes: 1 must rise to the system's minimum, and 64 KiB + 1 must
    // round up to whole pages, at least 69,632 bytes with pages of 4096.
    const size_t requests[] = {kEngineStackBytes, 256 * 1024, 1, 64 * 1024 + 1};
    for (size_t request : requests) {
        SCOPED_TRACE(request);
        const size_t expected = thread_stack_size(request);
        EXPECT_GE(expected, request);
        EXPECT_GE(expected, static_cast<size_t>(PTHREAD_STACK_MIN));
        EXPECT_EQ(expected % static_cast<size_t>(page), 0u);

        size_t reported = 0;
        Thread t;
        ASSERT_TRUE(t.start(
            "Stack",
            [&] {
                pthread_attr_t attr;
                ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
                pthread_attr_getstacksize(&attr, &reported);
                pthread_attr_destroy(&attr);
                // Most of what was asked for is really usable.
                const size_t probeBytes = request / 4 * 3;
                // alloca takes the block from this thread's stack, and a write every 512 bytes
                // touches each page of it. Three quarters of the request leave room for the frames
                // already there. The division comes first, so a request of 1 probes 0 bytes and
                // skips the loop.
                volatile char* probe = static_cast<volatile char*>(alloca(probeBytes + 1));
                for (size_t i = 0; i < probeBytes; i += 512) {
                    probe[i] = static_cast<char>(i);
                }
            },
            ThreadPriority::Normal, request));
        ASSERT_TRUE(t.join_for(5000));
        EXPECT_EQ(t.stack_size(), expected);
        EXPECT_GE(reported, expected);
        // glibc may hand out a cached stack up to 4 times the size asked for.
        EXPECT_LE(reported, 4 * expected + static_cast<size_t>(page)) << "not the default stack";
    }
}

TEST(Thread, StackRequestsNearTheTopOfTheAddressRangeDoNotWrapAround) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t top = SIZE_MAX;
    // Rounding up by adding page - 1 would wrap: SIZE_MAX + 4095 becomes 4094 and would round to a
    // stack of 0 bytes. The expected result for SIZE_MAX is the last multiple of the page size,
    // 4095 below it, which is exactly the loss allowed here.
    const size_t requests[] = {top, top - page, top / 2 + 3, top / 4 + 1};
    for (size_t request : requests) {
        SCOPED_TRACE(request);
        const size_t bytes = thread_stack_size(request);
        EXPECT_EQ(bytes % page, 0u);
        EXPECT_GE(bytes, request - (page - 1)) << "no more than the rounding to whole pages is lost";
    }
    // No system grants such a stack: the start fails instead of running the
    // body on some other stack.
    std::atomic<bool> ran{false};
    Thread t;
    EXPECT_FALSE(t.start(
        "Huge stack", [&] { ran = true; }, ThreadPriority::Normal, top));
    EXPECT_FALSE(t.joinable());
    EXPECT_FALSE(ran.load());
    // The same object is started again, so a failed start must leave it unused and ready for
    // another attempt.
    ASSERT_TRUE(t.start("Normal stack", [&] { ran = true; }));
    ASSERT_TRUE(t.join_for(5000));
    EXPECT_TRUE(ran.load());
}

TEST(Thread, PriorityRequestNeverFails) {
    const ThreadPriority priorities[] = {ThreadPriority::Normal, ThreadPriority::AboveNormal,
                                         ThreadPriority::Highest, ThreadPriority::TimeCritical};
    for (ThreadPriority priority : priorities) {
        SCOPED_TRACE(static_cast<int>(priority));
        int policy = -1;
        Thread t;
        ASSERT_TRUE(t.start(
            "Priority",
            [&] {
                sched_param param = {};
                pthread_getschedparam(pthread_self(), &policy, &param);
            },
            priority));
        ASSERT_TRUE(t.join_for(5000));
        // The policy read inside the thread is compared with what Thread reports, so the check
        // holds whether or not this user is granted real-time scheduling. The two lower priorities
        // must not report it in either case.
        EXPECT_EQ(policy, t.realtime() ? SCHED_FIFO : SCHED_OTHER);
        if (priority == ThreadPriority::Normal || priority == ThreadPriority::AboveNormal) {
            EXPECT_FALSE(t.realtime());
        }
    }
}

struct RefusedRealTimeCase {
    const char* name;
    rlim_t rtLimit;  // RLIMIT_RTPRIO of an unprivileged user
    int policy;
    int priority;
};

// Child process: lowers the limit, gives up root, starts a Highest thread and
// exits 0 when the thread got the policy and priority of the case.
[[noreturn]] void run_refused_real_time(const RefusedRealTimeCase& c) {
    rlimit limit = {};
    // Lowering the soft and the hard limit together keeps the process from raising it again once
    // root is gone. This has to come before setuid, because setting a hard limit above the current
    // one needs the privilege given up there.
    limit.rlim_cur = limit.rlim_max = c.rtLimit;
    if (setrlimit(RLIMIT_RTPRIO, &limit) != 0) {
        _exit(2);
    }
    if (geteuid() == 0 && setuid(65534) != 0) {  // drops CAP_SYS_NICE
        _exit(3);
    }
    int policy = -1;
    sched_param param = {};
    Thread t;
    if (!t.start(
            "Refused", [&] { pthread_getschedparam(pthread_self(), &policy, &param); },
            ThreadPriority::Highest)) {
        _exit(4);
    }
    t.join();
    // The exit codes 2 to 5 tell which step failed. _exit ends the child at once, without running
    // exit handlers inherited from the test program.
    const bool asExpected =
        policy == c.policy && param.sched_priority == c.priority && t.realtime() == (c.policy == SCHED_FIFO);
    _exit(asExpected ? 0 : 5);
}

// Whether capability `bit` is in this process's effective set.
bool has_capability(int bit) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) == 0) {
            // Skips the 7 characters of "CapEff:"; stoull passes over the blank after it and reads
            // the mask as hexadecimal. Bit 24 of 0000000001000000 is set, so the result is true. A
            // status file without this line gives false.
            return ((std::stoull(line.substr(7), nullptr, 16) >> bit) & 1u) != 0;
        }
    }
    return false;
}

TEST(Thread, RefusedRealTimeFallsBackWithoutFailing) {
    // A fresh child process per case: the limit and the user change there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With a limit of 0 the thread must run under the ordinary policy. With a limit of 10 the
    // request lies above the ceiling, and the thread is expected at the ceiling, priority 10,
    // rather than without real-time scheduling.
    const RefusedRealTimeCase cases[] = {
        {"no real-time allowed", 0, SCHED_OTHER, 0},
        {"ceiling below the priority asked for", 10, SCHED_FIFO, 10},
    };
    rlimit current = {};
    ASSERT_EQ(getrlimit(RLIMIT_RTPRIO, &current), 0);
    for (const RefusedRealTimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (current.rlim_max != RLIM_INFINITY && current.rlim_max < c.rtLimit && !has_capability(24)) {
            std::printf("note: case \"%s\" left out: raising RLIMIT_RTPRIO needs CAP_SYS_RESOURCE\n", c.name);
            continue;
        }
        EXPECT_EXIT(run_refused_real_time(c), testing::ExitedWithCode(0), "");
    }
}

TEST(Thread, JoinTimesOutOnARunningThreadAndJoinsLater) {
    std::atomic<bool> stop{false};
    AutoResetEvent wake;
    Thread t;
    ASSERT_TRUE(t.start("Stubborn", [&] {
        while (!stop.load()) {
            wake.wait_for(1000);
        }
    }));
    const auto start = Clock::now();
    EXPECT_FALSE(t.join_for(10));
    EXPECT_GE(ms_since(start), 10);
    EXPECT_TRUE(t.joinable());
    EXPECT_FALSE(t.finished());

    // `stop` is written before the event is set: a thread woken by the set must find it true, or
    // it would go into another wait of up to a second.
    stop = true;
    wake.set();
    EXPECT_TRUE(t.join_for(5000));
    EXPECT_FALSE(t.joinable());
    EXPECT_TRUE(t.finished());
    EXPECT_FALSE(t.crashed());
    EXPECT_TRUE(t.join_for(0)) << "nothing left to join";
}

TEST(Thread, DestroyedWhileRunningLeavesTheThreadToEndAlone) {
    auto release = std::make_shared<ManualResetEvent>();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    const auto start = Clock::now();
    {
        Thread t;
        // The body holds shared pointers of its own, because the thread goes on after its Thread
        // object is gone and must not refer to anything that ends with it.
        ASSERT_TRUE(t.start("Left alone", [release, ended] {
            release->wait();
            ended->store(true);
        }));
    }
    EXPECT_LT(ms_since(start), 1000) << "the destructor must not wait for the thread";
    EXPECT_FALSE(ended->load());
    release->set();
    EXPECT_TRUE(eventually([&] { return ended->load(); }));
}

TEST(Thread, StartsAgainOnlyAfterJoin) {
    std::atomic<int> runs{0};
    AutoResetEvent go;
    Thread t;
    ASSERT_TRUE(t.start("Twice", [&] {
        go.wait();
        ++runs;
    }));
    // The refused body would add a run, so the final count of 2 also shows that it did not
    // execute: one run comes from the first start and one from the start after the join.
    EXPECT_FALSE(t.start("Twice", [&] { ++runs; })) << "still joinable";
    go.set();
    ASSERT_TRUE(t.join_for(5000));
    ASSERT_TRUE(t.start("Twice", [&] { ++runs; }));
    ASSERT_TRUE(t.join_for(5000));
    EXPECT_EQ(runs.load(), 2);
}

TEST(Thread, ExceptionEscapingTheBodyIsRecordedAndFlagged) {
    reset_error_state();
    Thread t;
    ASSERT_TRUE(t.start("Chain worker", [] {
        set_thread_location("Chain_HQ PC DC");
        throw std::runtime_error("step failed");
    }));
    ASSERT_TRUE(t.join_for(5000));
    EXPECT_TRUE(t.crashed());
    // The message carries the last location set before the throw and a fixed exception code with
    // address 0. The exception's own text "step failed" does not appear. Unlike run_guarded on its
    // own, Thread also raises the error count.
    EXPECT_EQ(last_message(), "Chain_HQ PC DC (Exception 0xe06d7363 at address 0x0). Offset-info: 0x0");
    EXPECT_EQ(error_state().errorCount.load(), 1);
    EXPECT_TRUE(error_state().messagePending.load());
    EXPECT_FALSE(error_state().fatalError.load());
    reset_error_state();
}

// ---------------------------------------------------------------------------
// Location texts and the crash guard

TEST(Location, EachThreadHasItsOwnTextAndAnOwnerCanHoldTheSlot) {
    set_thread_location("Test Main");
    LocationSlot workerLocation[2] = {{""}, {""}};
    std::atomic<bool> written{false};
    AutoResetEvent finish;
    std::string seenInside;
    std::thread worker([&] {
        EXPECT_STREQ(thread_location(), "") << "a new thread starts with no text";
        // From here the thread's location is written to the owner's slot 1, where the main thread
        // can read it. Slot 0 and the main thread's own text must stay as they were. The binding
        // is removed before the thread ends, so it does not outlive its use.
        bind_thread_location(&workerLocation[1]);
        set_thread_location("Framework");
        seenInside = thread_location();
        written = true;
        finish.wait();
        bind_thread_location(nullptr);
    });
    ASSERT_TRUE(eventually([&] { return written.load(); }));
    // Read by the owner while the worker runs.
    EXPECT_STREQ(workerLocation[1].load(), "Framework");
    EXPECT_STREQ(workerLocation[0].load(), "");
    EXPECT_STREQ(thread_location(), "Test Main");
    finish.set();
    worker.join();
    EXPECT_EQ(seenInside, "Framework");
    set_thread_location(nullptr);
    EXPECT_STREQ(thread_location(), "");
}

// Neither derived from std::exception nor a built-in type, so a guard that caught just
// std::exception would let it through.
struct NotAStdException {};

TEST(CrashGuard, ExceptionBecomesTheMessageWithTheLocationAtTheThrow) {
    struct Case {
        const char* name;
        std::function<void()> raise;
    };
    const Case cases[] = {
        {"std exception", [] { throw std::runtime_error("x"); }},
        {"int", [] { throw 7; }},
        {"non-std type", [] { throw NotAStdException{}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_error_state();
        LocationSlot location{"ProcessingChain Thread"};
        const bool ok = run_guarded(location, [&] {
            // The slot already holds another text when the guard starts. The message must show
            // this later one, so the guard has to read the slot when the exception arrives and not
            // keep a copy from its start.
            location.store("Chain_HQ PC DC");
            c.raise();
        });
        EXPECT_FALSE(ok);
        EXPECT_EQ(last_message(), "Chain_HQ PC DC (Exception 0xe06d7363 at address 0x0). Offset-info: 0x0");
        EXPECT_EQ(error_state().errorCount.load(), 0) << "flagging is the caller's decision";
    }
    reset_error_state();
}

TEST(CrashGuard, WorkerGoesOnAfterACaughtCrash) {
    reset_error_state();
    LocationSlot workerLocation{""};
    std::vector<std::string> messages;
    int completed = 0;
    std::thread worker([&] {
        bind_thread_location(&workerLocation);
        // A restart loop as a worker's handler would run it.
        for (int run = 0; run < 3; ++run) {
            // This form takes no slot and reports the location bound to the thread. Runs 0 and 1
            // throw and run 2 completes, which gives two messages and one completion.
            const bool ok = run_guarded([&] {
                set_thread_location(run == 0 ? "Chain_HQ PC DC" : "Chain_LQ Limiter");
                if (run < 2) {
                    throw std::logic_error("bad block");
                }
                ++completed;
            });
            if (!ok) {
                // Copied at once, since the next crash replaces the last message. The guard
                // reports failure and the loop decides to flag it, so two crashes make an error
                // count of 2.
                messages.push_back(last_message());
                flag_error();
            }
        }
        bind_thread_location(nullptr);
    });
    worker.join();
    EXPECT_EQ(completed, 1);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Chain_HQ PC DC (Exception 0xe06d7363 at address 0x0). Offset-info: 0x0");
    EXPECT_EQ(messages[1], "Chain_LQ Limiter (Exception 0xe06d7363 at address 0x0). Offset-info: 0x0");
    EXPECT_EQ(error_state().errorCount.load(), 2);
    EXPECT_STREQ(workerLocation.load(), "Chain_LQ Limiter");
    reset_error_state();
}

TEST(CrashGuard, FormatsTheCrashTextsExactly) {
    struct Case {
        const char* location;
        uint32_t code;
        uint64_t address;
        bool accessViolation;
        int64_t readWrite;
        uint64_t rwAddress;
        const char* expected;
    };
    // The read/write part appears for access violations alone. Its first number is signed decimal,
    // so -8 stays -8, while the addresses are unsigned hexadecimal up to sixteen digits. An empty
    // and a null location give the same text, which then begins with a blank.
    const Case cases[] = {
        {"Framework", kCppExceptionCode, 0, false, 0, 0,
         "Framework (Exception 0xe06d7363 at address 0x0). Offset-info: 0x0"},
        {"Chain_HQ PC DC", kAccessViolationCode, 0x7f12345678abull, true, 1, 0x10,
         "Chain_HQ PC DC (Exception 0xc0000005 at address 0x7f12345678ab, read/write=1, "
         "r/w location=0x10). Offset-info: 0x0"},
        {"ProcessingChain Thread", kAccessViolationCode, 0x401000, true, 0, 0xffffffffffffffffull,
         "ProcessingChain Thread (Exception 0xc0000005 at address 0x401000, read/write=0, "
         "r/w location=0xffffffffffffffff). Offset-info: 0x0"},
        {"X", kDivideByZeroCode, 0xffffffffffffffffull, false, 0, 0,
         "X (Exception 0xc0000094 at address 0xffffffffffffffff). Offset-info: 0x0"},
        {"", kAccessViolationCode, 0x1, true, -8, 0x20,
         " (Exception 0xc0000005 at address 0x1, read/write=-8, "
         "r/w location=0x20). Offset-info: 0x0"},
        {nullptr, kIllegalInstructionCode, 0x2a, false, 0, 0,
         " (Exception 0xc000001d at address 0x2a). Offset-info: 0x0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        reset_error_state();
        EXPECT_EQ(format_thread_crash_message(c.location, c.code, c.address, c.accessViolation, c.readWrite,
                                              c.rwAddress),
                  1);
        EXPECT_EQ(last_message(), c.expected);
    }
    reset_error_state();
}

// ---------------------------------------------------------------------------
// Fatal signals: the record in the exceptions log of a child that crashes

// Unmapped addresses, held in volatiles so the compiler cannot see them.
volatile uintptr_t gWriteFaultAddress = 0x10;
// Differs from the write address so that the location in the record, 0x10 or 0x20, shows which
// access faulted.
volatile uintptr_t gReadFaultAddress = 0x20;

[[gnu::noinline]] void write_fault() {
    *reinterpret_cast<volatile int*>(gWriteFaultAddress) = 1;
}
// Kept out of line so that the faulting instruction stays inside this function, where the test
// looks for the reported address. The volatile access makes the compiler perform the read although
// its value is dropped.
[[gnu::noinline]] void read_fault() {
    (void)*reinterpret_cast<volatile int*>(gReadFaultAddress);
}
void raise_sigfpe() {
    raise(SIGFPE);
}
void raise_sigill() {
    raise(SIGILL);
}
void raise_sigbus() {
    raise(SIGBUS);
}

struct SignalCase {
    const char* name;
    void (*crash)();
    const char* head;            // the record up to the address digits
    const char* tail;            // the record after them
    void (*faultingFunction)();  // when set, the address lies in this function
};

class FatalSignalTest : public testing::TestWithParam<SignalCase> {};

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A file that cannot be opened gives an empty string, which then fails the comparison with the
    // expected head of the record.
    text << in.rdbuf();
    return text.str();
}

TEST_P(FatalSignalTest, AppendsTheRecordAndEndsTheProcess) {
    const SignalCase& c = GetParam();
    GTEST_FLAG_SET(death_test_style, "fast");  // the child keeps `stateHome`
    std::string stateHome = testing::TempDir() + "brevant_threads_XXXXXX";
    // mkdtemp writes the final name over the X characters in place, so `stateHome` must be
    // complete and writable before the other paths are built from it.
    ASSERT_NE(mkdtemp(stateHome.data()), nullptr);
    const std::string folder = stateHome + "/brevant";
    const std::string logPath = folder + "/Brevant_Exceptions_Log.txt";

    // The statement runs in a child process, so the environment change, the handlers and the crash
    // do not touch this one. The log file is what remains of it, and it is read after the child
    // has ended.
    EXPECT_DEATH(
        {
            setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
            if (exceptions_log_path() != logPath || !install_fatal_signal_handlers()) {
                _exit(0);  // a clean exit fails the death test
            }
            set_thread_location("Death Place");
            c.crash();
        },
        "");

    const std::string record = read_all(logPath);
    const std::string head = c.head;
    const std::string tail = c.tail;
    ASSERT_EQ(record.substr(0, head.size()), head) << record;
    // The head ends with "0x" and the address changes from run to run, so its digits are skipped
    // and the rest compared as a whole. With "0x401a2b, read/write=1" the search stops at the
    // comma. The exact match of the tail also shows that the log holds a single record.
    const size_t digits = record.find_first_not_of("0123456789abcdef", head.size());
    ASSERT_NE(digits, std::string::npos) << record;
    ASSERT_GT(digits, head.size()) << record;
    EXPECT_EQ(record.substr(digits), tail) << record;
    if (c.faultingFunction != nullptr) {
        const uint64_t pc = std::stoull(record.substr(head.size(), digits - head.size()), nullptr, 16);
        const auto function = reinterpret_cast<uintptr_t>(c.faultingFunction);
        EXPECT_GE(pc, function);
        EXPECT_LT(pc, function + 4096) << "the address is the faulting instruction's";
    }
    struct stat info = {};
    EXPECT_EQ(stat(folder.c_str(), &info), 0);
    // The folder and the log must be closed to other users: 0700 and 0600.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(stat(logPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Removed from the inside out, because rmdir refuses a directory that still has entries.
    unlink(logPath.c_str());
    rmdir(folder.c_str());
    rmdir(stateHome.c_str());
}

// Shared by the cases for memory faults and ends just before the address digits, as the comparison
// needs.
constexpr const char* kAccessViolationHead =
    "---\nException in: Death Place (Exception 0xc0000005 at address 0x";

INSTANTIATE_TEST_SUITE_P(
    Signals, FatalSignalTest,
    testing::Values(SignalCase{"WriteFault", write_fault, kAccessViolationHead,
                               ", read/write=1, r/w location=0x10). Offset-info: 0x0 (NSA)\n", write_fault},
                    SignalCase{"ReadFault", read_fault, kAccessViolationHead,
                               ", read/write=0, r/w location=0x20). Offset-info: 0x0 (NSA)\n", read_fault},
                    // Raised, not a fault: no fault address to report.
                    SignalCase{"RaisedSigbus", raise_sigbus, kAccessViolationHead,
                               ", read/write=0, r/w location=0x0). Offset-info: 0x0 (NSA)\n", nullptr},
                    SignalCase{"RaisedSigfpe", raise_sigfpe,
                               "---\nException in: Death Place (Exception 0xc0000094 at address 0x",
                               "). Offset-info: 0x0 (NSA)\n", nullptr},
                    SignalCase{"RaisedSigill", raise_sigill,
                               "---\nException in: Death Place (Exception 0xc000001d at address 0x",
                               "). Offset-info: 0x0 (NSA)\n", nullptr}),
    [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

// A pipe where the log should be, with nobody reading it: the start goes
// on without the log, the handlers installed.
TEST(FatalSignalLog, APipeInPlaceOfTheLogDoesNotHoldUpTheStart) {
    GTEST_FLAG_SET(death_test_style, "fast");
    std::string stateHome = testing::TempDir() + "brevant_threads_XXXXXX";
    ASSERT_NE(mkdtemp(stateHome.data()), nullptr);
    const std::string folder = stateHome + "/brevant";
    const std::string logPath = folder + "/Brevant_Exceptions_Log.txt";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // Opening a pipe for writing normally blocks until somebody opens it for reading, and nobody
    // does here.
    ASSERT_EQ(mkfifo(logPath.c_str(), 0600), 0);

    // The child exits with 7 only if opening the log was reported as failed and the SIGSEGV
    // handler is in place with SA_SIGINFO. If the open blocks, the alarm kills the child after 10
    // s, which is not an exit with 7, so the test fails instead of hanging.
    EXPECT_EXIT(
        {
            setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
            alarm(10);  // an open that waits for a reader ends here
            const bool opened = install_fatal_signal_handlers();
            struct sigaction now = {};
            sigaction(SIGSEGV, nullptr, &now);
            _exit(!opened && (now.sa_flags & SA_SIGINFO) != 0 ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");

    unlink(logPath.c_str());
    rmdir(folder.c_str());
    rmdir(stateHome.c_str());
}

// ---------------------------------------------------------------------------
// Block timer

float ticks_of(std::chrono::nanoseconds d) {
    // Goes through seconds in double and narrows to float last, since the ring holds float values:
    // 20 ms becomes 0.02 times the ticks per second.
    return static_cast<float>(std::chrono::duration<double>(d).count() * BlockTimer::kTicksPerSecond);
}

TEST(BlockTimer, StartsClearAtTheClock) {
    const int64_t before = BlockTimer::now_ticks();
    auto timer = std::make_unique<BlockTimer>();
    const int64_t after = BlockTimer::now_ticks();
    EXPECT_GE(timer->startCounter, before);
    EXPECT_LE(timer->startCounter, after);
    // Both counters begin at the moment of construction, so the idle time before the first block
    // has a defined starting point.
    EXPECT_EQ(timer->endCounter, timer->startCounter);
    EXPECT_EQ(timer->index.load(), 0);
    for (int i = 0; i < BlockTimer::kRingSize; ++i) {
        EXPECT_EQ(timer->busy[i].load(), 0.0f);
        EXPECT_EQ(timer->idle[i].load(), 0.0f);
    }
}

TEST(BlockTimer, StopStoresTheBlocksBusyAndIdleTime) {
    BlockTimer timer;
    const auto outerStart = Clock::now();
    timer.start();
    std::this_thread::sleep_for(20ms);
    timer.stop();
    const auto outerBusy = Clock::now() - outerStart;
    std::this_thread::sleep_for(2ms);
    const auto idleStart = Clock::now();
    timer.start();
    timer.stop();

    EXPECT_EQ(timer.index.load(), 2);
    EXPECT_GE(timer.busy[0].load(), ticks_of(20ms));
    EXPECT_LE(timer.busy[0].load(), ticks_of(outerBusy));
    // Idle time is stored with the block that follows it, so the 2 ms gap appears in idle[1]. The
    // upper bound is generous: it also contains the first block's 20 ms.
    EXPECT_GE(timer.idle[1].load(), ticks_of(2ms));
    EXPECT_LE(timer.idle[1].load(), ticks_of(idleStart - outerStart));
    EXPECT_GE(timer.busy[1].load(), 0.0f);
    EXPECT_LT(timer.busy[1].load(), timer.busy[0].load());
}

TEST(BlockTimer, IndexWrapsAfterRingSizeBlocks) {
    BlockTimer timer;
    timer.start();
    std::this_thread::sleep_for(20ms);
    timer.stop();
    ASSERT_GE(timer.busy[0].load(), ticks_of(20ms));
    // Together with the long block above this makes exactly kRingSize blocks, so the index is back
    // at 0 and slot 0 still holds the 20 ms. The next block must replace it with a much shorter
    // time.
    for (int i = 1; i < BlockTimer::kRingSize; ++i) {
        timer.start();
        timer.stop();
    }
    EXPECT_EQ(timer.index.load(), 0);
    timer.start();
    timer.stop();
    EXPECT_EQ(timer.index.load(), 1);
    EXPECT_LT(timer.busy[0].load(), ticks_of(20ms)) << "the oldest entry is overwritten";
}

TEST(BlockTimer, NegativeTimeStoresNothing) {
    // 2^40 ticks, far more than pass between two calls here, so the difference is certain to be
    // negative.
    constexpr int64_t kSkew = int64_t{1} << 40;
    struct Case {
        const char* name;
        bool skewEndBeforeStart;  // previous end in the future: idle < 0
    };
    const Case cases[] = {{"negative busy", false}, {"negative idle", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockTimer timer;
        timer.start();
        timer.stop();
        ASSERT_EQ(timer.index.load(), 1);
        // Each counter is shifted at the point where it will still be used: the previous end
        // before start, which measures the idle time from it, and the start mark after start,
        // which would otherwise overwrite it.
        if (c.skewEndBeforeStart) {
            timer.endCounter += kSkew;
            timer.start();
        } else {
            timer.start();
            timer.startCounter += kSkew;
        }
        timer.stop();
        // One good block went into slot 0. The rejected one must neither advance the index nor
        // leave part of its values in slot 1.
        EXPECT_EQ(timer.index.load(), 1);
        EXPECT_EQ(timer.busy[1].load(), 0.0f);
        EXPECT_EQ(timer.idle[1].load(), 0.0f);

        // The rejected block must not leave the shifted counter behind, or the idle time here
        // would be negative again and this block would be dropped too instead of moving the index
        // to 2.
        timer.start();  // the clock is sane again
        timer.stop();
        EXPECT_EQ(timer.index.load(), 2);
    }
}

}  // namespace
}  // namespace brevant
