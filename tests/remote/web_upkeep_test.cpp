// The web server's upkeep: the cheap hand-over of (enabled, port), the
// server made, replaced and deleted on the control thread, ports outside
// 16 bits, placements, and create/destroy cycles.
#include "remote/web_upkeep.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/log/error_state.h"
#include "tests/remote/web_test_support.h"
#include "tests/support/alloc_counter.h"

namespace brevant {
namespace {

using namespace brevant::testing;

// Members are initialised in the order they are declared, so the two settings must stand before
// the upkeep object that is built from them. The error state is cleared for each instance, which
// lets a test compare the error count with an absolute number.
struct Upkept {
    Upkept() : upkeep(enabled, port) { reset_error_state(); }
    Relaxed<uint8_t> enabled{0};
    Relaxed<int32_t> port{8080};
    WebUpkeep upkeep;
    // A changed setting has its effect on the server only after both steps: the first hands the
    // pair over, the second acts on it.
    void pass() {
        upkeep.updateServers();
        upkeep.upkeep();
    }
};

TEST(WebUpkeep, OnMakesAServerInOnePassAPortChangeReplacesItOffDeletesIt) {
    Upkept u;
    const uint16_t first = freeWebPort();
    u.port = first;
    u.pass();
    // The port alone was changed here; while the switch is 0 no server is made.
    EXPECT_EQ(u.upkeep.server(), nullptr);
    u.enabled = 1;
    u.pass();
    ASSERT_NE(u.upkeep.server(), nullptr);
    EXPECT_EQ(u.upkeep.server()->port(), first);
    EXPECT_EQ(webRequest(first, kGet), kHttpNotFoundReply);
    // A pass with the same pair must leave the running server alone, so the count of creations
    // stays at 1.
    u.pass();
    EXPECT_EQ(u.upkeep.creations(), 1);

    const uint16_t second = freeWebPort();
    u.port = second;
    u.pass();
    ASSERT_NE(u.upkeep.server(), nullptr);
    EXPECT_EQ(u.upkeep.server()->port(), second);
    EXPECT_EQ(u.upkeep.creations(), 2);
    // The replaced server must have let go of its port by the end of the same pass.
    EXPECT_EQ(listeningOn(first), -1);
    EXPECT_EQ(webRequest(second, kGet), kHttpNotFoundReply);

    u.enabled = 0;
    u.pass();
    EXPECT_EQ(u.upkeep.server(), nullptr);
    EXPECT_EQ(listeningOn(second), -1);
    EXPECT_EQ(error_state().errorCount.load(), 0) << last_message();
}

// Only the hand-over is timed and watched for allocations; the upkeep call that may create a
// server comes after the rounds.
TEST(WebUpkeep, HandsOverWithoutAllocationWithinAMicrosecond) {
    Upkept u;
    u.enabled = 1;
    constexpr int kCalls = 20000;
    // A loaded machine can preempt any round: the mean must hold in the
    // best of three.
    std::chrono::nanoseconds best = std::chrono::hours(1);
    int handed = 0;
    for (int round = 0; round < 3; ++round) {
        AllocationScope allocations;
        const auto begin = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            // Each value differs from the one before, so every hundredth call finds a change:
            // round 1 at i = 200 sets -20201. That gives 200 changes a round and the 600 expected
            // below.
            if (i % 100 == 0) u.port = -(round * kCalls + i) - 1;  // no port: no server
            handed += u.upkeep.updateServers();
        }
        best = std::min<std::chrono::nanoseconds>(best, (Clock::now() - begin) / kCalls);
        EXPECT_EQ(allocations.count(), 0);
    }
    EXPECT_LT(best, std::chrono::microseconds(1));
    EXPECT_EQ(handed, 3 * kCalls / 100);
    // The upkeep sees just the last port set, -59901, which is out of range and makes no server.
    u.upkeep.upkeep();
    EXPECT_EQ(u.upkeep.creations(), 0);
}

// Cut to 16 bits, 65536 would become 0, -1 would become 65535 and 70000 would become 4464, so the
// range has to be checked on the full value. Three passes with an unchanged port must report once,
// not three times.
TEST(WebUpkeep, PortsOutside16BitsMakeNoServerAndOneMessage) {
    for (const int32_t port : {0, 65536, -1, 70000}) {
        Upkept u;
        u.enabled = 1;
        u.port = port;
        for (int i = 0; i < 3; ++i) u.pass();
        EXPECT_EQ(u.upkeep.server(), nullptr) << port;
        EXPECT_EQ(u.upkeep.creations(), 0) << port;
        EXPECT_EQ(error_state().errorCount.load(), 1) << port;
        EXPECT_EQ(last_message(),
                  "Web interface: port " + std::to_string(port) + " is outside 1-65535; no server");
    }
}

TEST(WebUpkeep, PlacesAllElevenThreadsOnTheCpuOfTheSetting) {
    // CPUs are numbered from 0, so CPU 2 exists only where there are at least three.
    if (machine_cpu_count() < 3) GTEST_SKIP() << "needs CPU 2";
    Upkept u;
    u.enabled = 1;
    u.port = freeWebPort();
    u.pass();
    ASSERT_NE(u.upkeep.server(), nullptr);
    ASSERT_TRUE(holdsWithin(2000, [&] { return u.upkeep.server()->listening(); }));
    // Taken once the server listens, so that the difference counts the calls of setPlacement: one
    // for the server thread and one for each worker.
    const int64_t calls = thread_affinity_calls();
    u.upkeep.setPlacement(AffinitySetting{2, 0});
    EXPECT_EQ(thread_affinity_calls(), calls + 1 + kHttpWorkers);
    u.upkeep.setPlacement(AffinitySetting{2, 0});  // unchanged: nothing applied
    EXPECT_EQ(thread_affinity_calls(), calls + 1 + kHttpWorkers);
    EXPECT_EQ(threadsOnCpu("HTTP Server", 2), 1);
    EXPECT_EQ(threadsOnCpu("HTTP Worker", 2), kHttpWorkers);
}

// The port alternates, so each round needs a new server. After every third round the server is
// also switched off, so the next one starts from nothing instead of replacing one.
TEST(WebUpkeep, TwoHundredCreateDestroyCyclesLeaveNothing) {
    // Counted before anything is made, as the baseline for the comparison at the end.
    const int descriptors = descriptorCount();
    Upkept u;
    const uint16_t ports[2] = {freeWebPort(), freeWebPort()};
    u.enabled = 1;
    for (int i = 0; i < 200; ++i) {
        u.port = ports[i % 2];
        u.pass();
        ASSERT_NE(u.upkeep.server(), nullptr);
        if (i % 50 == 0) {
            EXPECT_EQ(webRequest(ports[i % 2], kGet), kHttpNotFoundReply);
        }
        if (i % 3 == 0) {
            u.enabled = 0;
            u.pass();
            u.enabled = 1;
        }
    }
    // The last round, 199, is not a multiple of 3 and leaves a server running. It is stopped here
    // because the object itself outlives the checks below.
    u.upkeep.stopServer();
    // A thread just joined may stay listed a moment.
    EXPECT_TRUE(
        holdsWithin(1000, [] { return threadsNamed("HTTP Server") + threadsNamed("HTTP Worker") == 0; }));
    EXPECT_EQ(descriptorCount(), descriptors);
    EXPECT_EQ(error_state().errorCount.load(), 0) << last_message();
}

}  // namespace
}  // namespace brevant
