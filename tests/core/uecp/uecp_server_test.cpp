// The UECP server over loopback: clients drive it, the values are checked in
// the live records and in the groups a bit-level decoder reads; the
// allow-list, restore on close, bind failures and stopping.
#include "core/uecp/uecp_server.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsp/mpx/rds_data.h"
#include "platform/log/error_state.h"
#include "platform/net/tcp.h"
#include "tests/core/uecp/uecp_test_support.h"
#include "tests/dsp/mpx/rds_group_decoder.h"

namespace brevant {
namespace {

using namespace brevant::testing;
using Clock = std::chrono::steady_clock;

// What a fault would add: a stop that waits for the join's time-out.
constexpr int kStopBoundMs = kUecpStopJoinMs / 2;
// Waits for a value the server thread sets (long: loaded CI machines).
constexpr int kSettleMs = 5000;

// The text of PS or RadioText groups without the encoder's padding.
std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \r");
    const size_t b = s.find_last_not_of(" \r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

struct Served {
    explicit Served(int32_t mode, const char* allow = kDefaultAllowList) : rds(std::make_unique<RdsData>()) {
        rds->clockTime = 0;
        rds->setPs("STORED", false, false);
        rds->setRadioText("Stored text", false, false);
        rds->setRtEnabled(true, false);
        rds->setPi(0x1111, false);
        link.mode = mode;
        port = freePort();
        server = std::make_unique<UecpServer>(port, link, *rds, AllowList::parse(allow), AffinitySetting{});
        EXPECT_TRUE(within(kSettleMs, [&] { return server->listening(); }));
    }
    std::string ps() const { return textOf(rds->livePs()); }
    std::string rt() const { return textOf(rds->liveRadioText()); }

    UecpLink link;
    std::unique_ptr<RdsData> rds;
    uint16_t port = 0;
    std::unique_ptr<UecpServer> server;
};

TEST(UecpServer, ALoopbackTextClientIsDecodedOnAir) {
    Served s(1);
    const int fd = connectWithin(s.port, kSettleMs);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, bytesOf("PS=HELLO\r\n")));
    ASSERT_TRUE(sendAll(fd, bytesOf("rt:Song ")));
    ASSERT_TRUE(sendAll(fd, bytesOf("title\nPI=C201\nPTY=10\n")));
    ASSERT_TRUE(within(kSettleMs, [&] { return s.rds->live.pty.load() == 16; }));
    EXPECT_TRUE(within(kSettleMs, [&] { return s.link.connected.load() == 1; }));
    EXPECT_EQ(s.ps(), "HELLO");
    EXPECT_EQ(s.rt(), "Song title");
    EXPECT_EQ(s.rds->getPs(), "STORED");

    RdsGroupDecoder decode(s.rds->scheduler());
    const std::vector<RdsGroup> groups = decode.groups(64);
    for (const RdsGroup& g : groups) {
        EXPECT_TRUE(g.good);
        EXPECT_EQ(g.block[0], 0xC201);
        EXPECT_EQ(g.pty(), 16);
    }
    EXPECT_EQ(trim(rdsPsOf(groups)), "HELLO");
    EXPECT_EQ(trim(rdsRadioTextOf(groups)), "Song title");
    ::close(fd);
    EXPECT_TRUE(within(kSettleMs, [&] { return s.server->clientsFinished() == 1; }));
    EXPECT_EQ(s.link.connected.load(), 0);
}

// Senders that write one command per chunk without a line end ("printf
// 'RT=...' | nc"): the line runs once the client pauses, or when it leaves.
TEST(UecpServer, ATextCommandWithoutALineEndRunsWhenTheClientPausesOrLeaves) {
    Served s(1);
    int fd = connectWithin(s.port, kSettleMs);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, bytesOf("PS=HELLO")));
    EXPECT_TRUE(within(kSettleMs, [&] { return s.ps() == "HELLO"; })) << s.ps();
    ASSERT_TRUE(sendAll(fd, bytesOf("RT=Now playing")));
    ::close(fd);
    ASSERT_TRUE(within(kSettleMs, [&] { return s.server->clientsFinished() == 1; }));
    EXPECT_EQ(s.rt(), "Now playing");
}

// A client without line ends whose command was too long: the pause after
// it ends the overlong line as it ends any other, and the next command runs
// (it was dropped with every later one until the client left).
TEST(UecpServer, APauseEndsAnOverlongLine) {
    Served s(1);
    const int fd = connectWithin(s.port, kSettleMs);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, bytesOf("RT=" + std::string(600, 'x'))));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_TRUE(sendAll(fd, bytesOf("PS=NEXT")));
    EXPECT_TRUE(within(kSettleMs, [&] { return s.ps() == "NEXT"; })) << s.ps();
    EXPECT_EQ(s.rt(), "Stored text");
    ::close(fd);
}

TEST(UecpServer, ABinaryClientIsDecodedOnAirAndFramesSplitAcrossWritesCount) {
    Served s(0);
    s.link.siteAddress = 1;
    s.link.encoderAddress = 2;
    const int fd = connectWithin(s.port, kSettleMs);
    ASSERT_GE(fd, 0);
    const std::vector<uint8_t> ps = uecpFrame(0x0042, 0x02, 0, 0, bytesOf("UECP ON "));
    const std::vector<uint8_t> pi = uecpFrame(0x0042, 0x01, 0, 0, {0xD3, 0x7A});
    ASSERT_TRUE(sendAll(fd, std::vector<uint8_t>(ps.begin(), ps.begin() + 5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<uint8_t> rest(ps.begin() + 5, ps.end());
    rest.insert(rest.end(), pi.begin(), pi.end());
    ASSERT_TRUE(sendAll(fd, rest));
    // Ignored: another encoder.
    ASSERT_TRUE(sendAll(fd, uecpFrame(0x0043, 0x07, 0, 0, {9})));
    ASSERT_TRUE(sendAll(fd, uecpFrame(0x0042, 0x07, 0, 0, {7})));
    ASSERT_TRUE(within(kSettleMs, [&] { return s.rds->live.pty.load() == 7; }));
    EXPECT_EQ(s.rds->live.pi.load(), 0xD37A);
    RdsGroupDecoder decode(s.rds->scheduler());
    const std::vector<RdsGroup> groups = decode.groups(48);
    EXPECT_EQ(trim(rdsPsOf(groups)), "UECP ON");
    EXPECT_EQ(groups.back().block[0], 0xD37A);
    ::close(fd);
}

TEST(UecpServer, TheDefaultListClosesAPeerOutsideLoopbackOneBeforeReadingAByte) {
    Served s(1);
    const int refused = connectWithin(s.port, kSettleMs, "127.0.0.2");
    ASSERT_GE(refused, 0);
    sendAll(refused, bytesOf("PS=EVIL\n"));
    EXPECT_TRUE(closedByPeer(refused, kSettleMs));
    ::close(refused);
    EXPECT_TRUE(within(kSettleMs, [&] { return s.server->peersRefused() == 1; }));
    EXPECT_EQ(s.server->clientsFinished(), 0);
    EXPECT_EQ(s.ps(), "STORED");
    const int admitted = connectWithin(s.port, kSettleMs, "127.0.0.1");
    ASSERT_TRUE(sendAll(admitted, bytesOf("PS=GOOD\n")));
    EXPECT_TRUE(within(kSettleMs, [&] { return s.ps() == "GOOD"; }));
    ::close(admitted);
}

TEST(UecpServer, AWiderListAdmitsTheSecondLoopbackAddressAndAnEmptyOneNobody) {
    {
        Served s(1, "127.0.0.0/8");
        const int fd = connectWithin(s.port, kSettleMs, "127.0.0.2");
        ASSERT_TRUE(sendAll(fd, bytesOf("PS=WIDE\n")));
        EXPECT_TRUE(within(kSettleMs, [&] { return s.ps() == "WIDE"; }));
        ::close(fd);
    }
    for (const char* list : {"", "127.0.0.1/40"}) {
        Served s(1, list);
        const int fd = connectWithin(s.port, kSettleMs, "127.0.0.1");
        EXPECT_TRUE(closedByPeer(fd, kSettleMs)) << list;
        ::close(fd);
        EXPECT_EQ(s.ps(), "STORED");
    }
}

TEST(UecpServer, RestoreOnClosePutsTheStoredValuesBackOnAir) {
    for (const bool restore : {true, false}) {
        SCOPED_TRACE(restore);
        Served s(1);
        s.link.restoreOnClose = restore ? 1 : 0;
        const int fd = connectWithin(s.port, kSettleMs);
        ASSERT_TRUE(sendAll(fd, bytesOf("PS=HELLO\nRT=Received\nPI=C201\n")));
        ASSERT_TRUE(within(kSettleMs, [&] { return s.rds->live.pi.load() == 0xC201; }));
        ::close(fd);
        ASSERT_TRUE(within(kSettleMs, [&] { return s.server->clientsFinished() == 1; }));
        EXPECT_EQ(s.ps(), restore ? "STORED" : "HELLO");
        EXPECT_EQ(s.rt(), restore ? "Stored text" : "Received");
        EXPECT_EQ(s.rds->live.pi.load(), restore ? 0x1111 : 0xC201);
        RdsGroupDecoder decode(s.rds->scheduler());
        const std::vector<RdsGroup> groups = decode.groups(64);
        EXPECT_EQ(trim(rdsPsOf(groups)), restore ? "STORED" : "HELLO");
        EXPECT_EQ(groups.back().block[0], restore ? 0x1111 : 0xC201);
    }
}

TEST(UecpServer, APortInUseIsReportedAndBoundOnceFreed) {
    reset_error_state();
    int error = 0;
    int holder = tcp_listen(0, 1, error);
    ASSERT_GE(holder, 0);
    const uint16_t port = tcp_local_port(holder);
    UecpLink link;
    RdsData rds;
    UecpServer server(port, link, rds, AllowList::parse(kDefaultAllowList), AffinitySetting{});
    ASSERT_TRUE(within(kSettleMs, [&] { return server.bindFailures() >= 1; }));
    EXPECT_FALSE(server.listening());
    EXPECT_EQ(error_state().errorCount.load(), 1);
    EXPECT_NE(last_message().find("cannot be bound"), std::string::npos) << last_message();
    close_socket(holder);
    const auto freed = Clock::now();
    ASSERT_TRUE(within(kBindRetryMs + 4000, [&] { return server.listening(); }));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - freed).count(), 6000);
    // The retries after the first stay silent.
    EXPECT_EQ(error_state().errorCount.load(), 1);
    const int fd = connectWithin(port, kSettleMs);
    EXPECT_GE(fd, 0);
    ::close(fd);
}

TEST(UecpServer, StopsAtOnceWithAnIdleClientOrWithTheListenerWaiting) {
    for (const bool withClient : {false, true}) {
        SCOPED_TRACE(withClient);
        Served s(1);
        int fd = -1;
        if (withClient) {
            fd = connectWithin(s.port, kSettleMs);
            ASSERT_TRUE(within(kSettleMs, [&] { return s.link.connected.load() == 1; }));
        }
        const auto t0 = Clock::now();
        s.server->stop();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        std::printf("stop %s a client: %lld ms\n", withClient ? "with" : "without",
                    static_cast<long long>(ms));
        EXPECT_LT(ms, kStopBoundMs);
        EXPECT_FALSE(s.server->started());
        EXPECT_EQ(s.link.connected.load(), 0);
        if (fd >= 0) {
            EXPECT_TRUE(closedByPeer(fd, kSettleMs));
            ::close(fd);
        }
    }
}

TEST(UecpServer, RunsOnItsNamedThreadPlacedOnlyOnceASpecificPlacementCame) {
    Served s(1);
    char name[32] = {};
    pthread_getname_np(s.server->thread().native_handle(), name, sizeof name);
    EXPECT_EQ(std::string(name), std::string(kUecpServerThreadName).substr(0, 15));
    EXPECT_EQ(s.server->thread().name(), kUecpServerThreadName);
    const int64_t calls = thread_affinity_calls();
    s.server->setThreadAffinity(AffinitySetting{});
    EXPECT_EQ(thread_affinity_calls(), calls);
    cpu_set_t set;
    CPU_ZERO(&set);
    int first = -1;
    for (int c = 0; c < CPU_SETSIZE && first < 0; ++c)
        if (CPU_ISSET(c, &process_cpu_set())) first = c;
    ASSERT_GE(first, 0);
    s.server->setThreadAffinity(AffinitySetting{first, -1});
    pthread_getaffinity_np(s.server->thread().native_handle(), sizeof set, &set);
    EXPECT_EQ(CPU_COUNT(&set), 1);
    EXPECT_TRUE(CPU_ISSET(first, &set));
    s.server->setThreadAffinity(AffinitySetting{});
    pthread_getaffinity_np(s.server->thread().native_handle(), sizeof set, &set);
    EXPECT_EQ(CPU_COUNT(&set), CPU_COUNT(&process_cpu_set()));
}

}  // namespace
}  // namespace brevant
