// The UECP server over loopback: clients drive it, the values are checked in
// the live records and in the groups a bit-level decoder reads; the
// allow-list and the listener's address, several clients at once, idle
// clients, restore on close, bind failures and stopping.
#include "core/uecp/uecp_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cerrno>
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
// One RDS group: 104 bits at 1187.5 bit/s.
constexpr double kGroupMs = 104.0 / 1187.5 * 1000.0;

int64_t msSince(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// The text of PS or RadioText groups without the encoder's padding.
std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \r");
    const size_t b = s.find_last_not_of(" \r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

struct Served {
    explicit Served(int32_t mode, const char* allow = kDefaultAllowList, int idleMs = kUecpClientIdleMs)
        : rds(std::make_unique<RdsData>()) {
        rds->clockTime = 0;
        rds->setPs("STORED", false, false);
        rds->setRadioText("Stored text", false, false);
        rds->setRtEnabled(true, false);
        rds->setPi(0x1111, false);
        link.mode = mode;
        port = freePort();
        server = std::make_unique<UecpServer>(port, link, *rds, AllowList::parse(allow), AffinitySetting{},
                                              idleMs);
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
    // A port below the range the system hands to connecting sockets: once
    // freed, no other test's connection can take it before the server binds.
    int holder = -1;
    for (int p = 20000 + static_cast<int>(::getpid() % 9000); holder < 0 && p < 30000; ++p)
        holder = tcp_listen(static_cast<uint16_t>(p), 1, error);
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

// The listener's address as the kernel lists it: 127.0.0.1 alone while the
// list admits only loopback peers (so another loopback address finds no
// listener), every address once it admits any other peer.  Clients on
// 127.0.0.1 reach the server either way; only admitted ones are read.
TEST(UecpServer, ListensOnLoopbackAloneForALoopbackListAndOnEveryAddressOtherwise) {
    struct Case {
        const char* list;
        bool loopbackOnly;
        bool admitsLoopback;
    };
    const Case cases[] = {
        {kDefaultAllowList, true, true},     {"127.0.0.0/8", true, true},
        {"127.0.0.2 127.1/16", true, false}, {"", true, false},
        {"10.0.0.0/8", false, false},        {"127.0.0.1 10.0.0.0/8", false, true},
        {"127.0.0.0/7", false, true},        {"0.0.0.0/0", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        Served s(1, c.list);
        EXPECT_EQ(listeningAddressOf(s.port), c.loopbackOnly ? 0x7F000001 : 0);
        const int other = connectFrom(s.port, "127.0.0.1", "127.0.0.3");
        EXPECT_EQ(other >= 0, !c.loopbackOnly);
        if (other >= 0) ::close(other);
        const int fd = connectWithin(s.port, kSettleMs);
        ASSERT_GE(fd, 0);
        if (c.admitsLoopback) {
            ASSERT_TRUE(sendAll(fd, bytesOf("PS=LOCAL\n")));
            EXPECT_TRUE(within(kSettleMs, [&] { return s.ps() == "LOCAL"; })) << s.ps();
        } else {
            EXPECT_TRUE(closedByPeer(fd, kSettleMs));
            EXPECT_EQ(s.ps(), "STORED");
        }
        ::close(fd);
    }
}

// A client that connected and sends nothing (a terminal's "nc") does not
// keep another one's frame off air: the frame's PS is live within a group
// period, and the PS pass after the one on air carries it.
TEST(UecpServer, AnIdleClientDoesNotHoldAnotherClientsFrameOffAir) {
    Served s(0);
    const int idle = connectWithin(s.port, kSettleMs);
    ASSERT_GE(idle, 0);
    ASSERT_TRUE(within(kSettleMs, [&] { return s.server->clients() == 1; }));
    const int fd = connectWithin(s.port, kSettleMs);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(within(kSettleMs, [&] { return s.server->clients() == 2; }));
    RdsGroupDecoder decode(s.rds->scheduler());
    EXPECT_EQ(trim(rdsPsOf(decode.groups(16))), "STORED");
    const auto sent = Clock::now();
    ASSERT_TRUE(sendAll(fd, uecpFrame(0, 0x02, 0, 0, bytesOf("ON AIR 2"))));
    ASSERT_TRUE(within(kSettleMs, [&] { return s.ps() == "ON AIR 2"; })) << s.ps();
    const int64_t ms = msSince(sent);
    std::printf("PS live %lld ms after the frame with an idle client beside\n", static_cast<long long>(ms));
    EXPECT_LT(static_cast<double>(ms), kGroupMs);
    // The scheduler ends the PS pass on air, then every PS group is new.
    const std::vector<RdsGroup> groups = decode.groups(16);
    size_t first = groups.size();
    for (size_t i = 0; i < groups.size(); ++i) {
        const RdsGroup& g = groups[i];
        if (g.type() != 0) continue;
        const size_t seg = g.block[1] & 3u;
        if (first == groups.size() && seg != 0) continue;
        if (first == groups.size()) first = i;
        EXPECT_EQ(static_cast<char>(g.block[3] >> 8), "ON AIR 2"[seg * 2]) << i;
        EXPECT_EQ(static_cast<char>(g.block[3] & 0xFF), "ON AIR 2"[seg * 2 + 1]) << i;
    }
    EXPECT_LE(first, 4u);
    EXPECT_EQ(rdsPsOf(groups), "ON AIR 2");
    ::close(fd);
    ASSERT_TRUE(within(kSettleMs, [&] { return s.server->clientsFinished() == 1; }));
    EXPECT_EQ(s.link.connected.load(), 1);  // the idle one is still there
    ::close(idle);
    EXPECT_TRUE(within(kSettleMs, [&] { return s.link.connected.load() == 0; }));
}

// Two clients whose commands arrive in pieces, one inside the other's: each
// client's stream is read on its own, so both commands arrive whole.
TEST(UecpServer, CommandsOfTwoClientsNeverMix) {
    for (const int32_t mode : {1, 0}) {
        SCOPED_TRACE(mode);
        Served s(mode);
        const int a = connectWithin(s.port, kSettleMs);
        const int b = connectWithin(s.port, kSettleMs);
        ASSERT_TRUE(a >= 0 && b >= 0);
        ASSERT_TRUE(within(kSettleMs, [&] { return s.server->clients() == 2; }));
        // a's RadioText in two pieces, b's PS and PTY between them.
        std::vector<uint8_t> first, second, between;
        if (mode == 1) {
            first = bytesOf("RT=Hello ");
            second = bytesOf("world\n");
            between = bytesOf("PS=BBBBBBBB\nPTY=7\n");
        } else {
            const std::vector<uint8_t> rt =
                uecpFrame(0, 0x0A, 0, 0, {12, 0, 'H', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
            first.assign(rt.begin(), rt.begin() + 9);
            second.assign(rt.begin() + 9, rt.end());
            between = uecpFrame(0, 0x02, 0, 0, bytesOf("BBBBBBBB"));
            const std::vector<uint8_t> pty = uecpFrame(0, 0x07, 0, 0, {7});
            between.insert(between.end(), pty.begin(), pty.end());
        }
        ASSERT_TRUE(sendAll(a, first));
        ASSERT_TRUE(sendAll(b, between));
        ASSERT_TRUE(within(kSettleMs, [&] { return s.rds->live.pty.load() == 7; }));
        EXPECT_EQ(s.ps(), "BBBBBBBB");
        EXPECT_EQ(s.rt(), "Stored text");
        ASSERT_TRUE(sendAll(a, second));
        EXPECT_TRUE(within(kSettleMs, [&] { return s.rt() == "Hello world"; })) << s.rt();
        EXPECT_EQ(s.ps(), "BBBBBBBB");
        ::close(a);
        ::close(b);
    }
}

// Two hundred encoders connecting at once: the kernel holds them all for the
// accepts, the set's first ones are served and the rest closed, every one
// within a second; the served ones and later ones still get on air.
TEST(UecpServer, TwoHundredClientsAtOnceAreAllServedOrClosedWithinASecond) {
    constexpr int kClients = 200;
    Served s(1);
    std::array<int, kClients> fd{};
    const auto start = Clock::now();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(s.port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int& f : fd) {
        f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(f, 0);
        const int r = ::connect(f, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ASSERT_TRUE(r == 0 || errno == EINPROGRESS) << errno;
    }
    // Each one connected, then closed by the server or still open.
    std::array<int, kClients> state{};  // 0 connecting, 1 open, 2 closed, 3 failed
    int closed = 0;
    while (msSince(start) < 1000) {
        std::array<pollfd, kClients> p{};
        for (int i = 0; i < kClients; ++i)
            p[static_cast<size_t>(i)] = {
                fd[static_cast<size_t>(i)],
                static_cast<short>(state[static_cast<size_t>(i)] == 0 ? POLLOUT : POLLIN), 0};
        (void)::poll(p.data(), kClients, 10);
        for (size_t i = 0; i < kClients; ++i) {
            if (state[i] == 0 && (p[i].revents & (POLLOUT | POLLERR | POLLHUP))) {
                int error = 0;
                socklen_t n = sizeof error;
                ::getsockopt(fd[i], SOL_SOCKET, SO_ERROR, &error, &n);
                state[i] = error == 0 ? 1 : 3;
            } else if (state[i] == 1 && (p[i].revents & (POLLIN | POLLHUP))) {
                char c;
                state[i] = ::recv(fd[i], &c, 1, MSG_DONTWAIT) == 0 ? 2 : 3;
                if (state[i] == 2) ++closed;
            }
        }
        if (closed == kClients - kUecpMaxClients && s.server->clients() == kUecpMaxClients) break;
    }
    const int64_t ms = msSince(start);
    std::printf("%d clients at once: %d closed, %d served after %lld ms\n", kClients, closed,
                s.server->clients(), static_cast<long long>(ms));
    EXPECT_LT(ms, 1000);
    int open = 0;
    for (const int st : state) {
        EXPECT_NE(st, 0);  // every one connected
        EXPECT_NE(st, 3);  // nothing failed or was reset
        open += st == 1;
    }
    EXPECT_EQ(open, kUecpMaxClients);
    EXPECT_EQ(closed, kClients - kUecpMaxClients);
    EXPECT_EQ(s.server->peersTurnedAway(), kClients - kUecpMaxClients);
    for (size_t i = 0; i < kClients; ++i) {
        if (state[i] != 1) continue;
        ASSERT_TRUE(sendAll(fd[i], bytesOf("PS=SERVED\n")));
        break;
    }
    EXPECT_TRUE(within(kSettleMs, [&] { return s.ps() == "SERVED"; })) << s.ps();
    for (int f : fd) ::close(f);
    ASSERT_TRUE(within(kSettleMs, [&] { return s.server->clients() == 0; }));
    const int later = connectWithin(s.port, kSettleMs);
    ASSERT_TRUE(sendAll(later, bytesOf("PS=LATER\n")));
    EXPECT_TRUE(within(kSettleMs, [&] { return s.ps() == "LATER"; })) << s.ps();
    ::close(later);
}

// A client silent for the idle time is closed; one that keeps sending stays
// however long it is connected.  The stored values come back only when the
// last client has gone, not while the other is on air.
TEST(UecpServer, AClientSilentForTheIdleTimeIsDroppedAndKeepsItsValuesOnAir) {
    constexpr int kIdleMs = 400;
    Served s(1, kDefaultAllowList, kIdleMs);
    s.link.restoreOnClose = 1;
    const int idle = connectWithin(s.port, kSettleMs);
    ASSERT_GE(idle, 0);
    const auto connected = Clock::now();
    const int busy = connectWithin(s.port, kSettleMs);
    ASSERT_TRUE(sendAll(busy, bytesOf("PS=BUSY\n")));
    ASSERT_TRUE(within(kSettleMs, [&] { return s.ps() == "BUSY"; }));
    int64_t droppedAt = -1;
    // Three idle times with a command every 100 ms from the busy client.
    while (msSince(connected) < 3 * kIdleMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(sendAll(busy, bytesOf("MS=1\n")));
        pollfd p{idle, POLLIN, 0};
        if (droppedAt < 0 && ::poll(&p, 1, 0) == 1) droppedAt = msSince(connected);
    }
    std::printf("idle client dropped after %lld ms (idle time %d ms)\n", static_cast<long long>(droppedAt),
                kIdleMs);
    EXPECT_GE(droppedAt, kIdleMs);
    EXPECT_TRUE(closedByPeer(idle, 0));
    ::close(idle);
    EXPECT_EQ(s.server->clientsIdleDropped(), 1);
    EXPECT_EQ(s.server->clients(), 1);
    EXPECT_EQ(s.ps(), "BUSY");
    EXPECT_EQ(s.link.connected.load(), 1);
    // Now the busy one falls silent too.
    // Dropped for silence, its texts stay on air: it did not disconnect.
    EXPECT_TRUE(closedByPeer(busy, kIdleMs + kSettleMs));
    ::close(busy);
    ASSERT_TRUE(within(kSettleMs, [&] { return s.server->clientsFinished() == 2; }));
    EXPECT_EQ(s.server->clientsIdleDropped(), 2);
    EXPECT_EQ(s.ps(), "BUSY");
    EXPECT_EQ(s.link.connected.load(), 0);
    // A client that closes its connection brings the stored values back.
    const int later = connectWithin(s.port, kSettleMs);
    ASSERT_TRUE(sendAll(later, bytesOf("PS=LATER\n")));
    EXPECT_TRUE(within(kSettleMs, [&] { return s.ps() == "LATER"; })) << s.ps();
    ::close(later);
    EXPECT_TRUE(within(kSettleMs, [&] { return s.ps() == "STORED"; })) << s.ps();
}

// Seven clients that send a byte now and then but never a whole command,
// beside a real encoder, hold the places no longer than the idle time: a
// ninth client is served within the idle time and a group period of the
// moment it was first turned away.  The tricklers were dropped for silence,
// so the stored values do not come back; the real encoder stays.
TEST(UecpServer, ClientsThatTrickleBytesHoldNoPlaceBeyondTheIdleTime) {
    constexpr int kIdleMs = 600;
    constexpr int kPeriodMs = 150;  // a byte from each trickler, a command from the real one
    struct Case {
        int32_t mode;
        std::vector<uint8_t> trickled, real, ninth;
    };
    const Case cases[] = {
        {1, bytesOf("PS=TRICKLE\n"), bytesOf("RT=Real encoder\n"), bytesOf("PS=NINTH\n")},
        {0, uecpFrame(0, 0x02, 0, 0, bytesOf("TRICKLE!")),
         uecpFrame(0, 0x0A, 0, 0, {13, 0, 'R', 'e', 'a', 'l', ' ', 'e', 'n', 'c', 'o', 'd', 'e', 'r'}),
         uecpFrame(0, 0x02, 0, 0, bytesOf("NINTH   "))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Served s(c.mode, kDefaultAllowList, kIdleMs);
        s.link.restoreOnClose = 1;
        TrickleCrowd crowd(c.trickled, c.real, kPeriodMs);
        ASSERT_TRUE(crowd.connect(s.port, kSettleMs));
        ASSERT_TRUE(within(kSettleMs, [&] { return s.server->clients() == kUecpMaxClients; }));
        const TrickleCrowd::Ninth ninth = crowd.ninth(s.port, c.ninth, 4 * kIdleMs);
        ASSERT_GE(ninth.fd, 0) << "turned away " << ninth.refusals << " times";
        EXPECT_GT(ninth.refusals, 0);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(ninth.served - ninth.firstRefused);
        std::printf("ninth client served %lld ms after it was first turned away (idle time %d ms)\n",
                    static_cast<long long>(ms.count()), kIdleMs);
        ASSERT_TRUE(within(kSettleMs, [&] { return trim(s.ps()) == "NINTH"; })) << s.ps();
        EXPECT_LT(static_cast<double>(ms.count()), kIdleMs + kGroupMs);
        EXPECT_EQ(s.server->clientsIdleDropped(), TrickleCrowd::kTricklers);
        EXPECT_EQ(crowd.closedTricklers(), TrickleCrowd::kTricklers);
        EXPECT_EQ(s.server->clients(), 2);
        EXPECT_EQ(s.rt(), "Real encoder");
        RdsGroupDecoder decode(s.rds->scheduler());
        const std::vector<RdsGroup> groups = decode.groups(64);
        EXPECT_EQ(trim(rdsPsOf(groups)), "NINTH");
        EXPECT_EQ(trim(rdsRadioTextOf(groups)), "Real encoder");
        ::close(ninth.fd);
    }
}

}  // namespace
}  // namespace brevant
