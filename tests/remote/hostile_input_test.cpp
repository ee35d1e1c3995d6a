// The web server against hostile clients over loopback: silent clients,
// heads over the limit or holding a NUL, random bytes, refused floods,
// large bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/error_state.h"
#include "remote/http_server.h"
#include "tests/remote/web_test_support.h"

namespace brevant {
namespace {

using namespace brevant::testing;

struct Hostile : ::testing::Test {
    void SetUp() override {
        reset_error_state();
        // A thread just joined may stay listed a moment.
        (void)holdsWithin(1000,
                          [] { return threadsNamed("HTTP Server") + threadsNamed("HTTP Worker") == 0; });
        threadsBefore = threadsNamed("HTTP Server") + threadsNamed("HTTP Worker");
        descriptorsBefore = descriptorCount();
        port = freeWebPort();
        server = std::make_unique<HttpServer>(port, nullptr, AffinitySetting{});
        ASSERT_TRUE(holdsWithin(3000, [this] { return server->listening(); }));
    }
    // Still answering, with its eleven threads.
    void expectWhole() {
        EXPECT_EQ(webRequest(port, kGet), kHttpNotFoundReply);
        EXPECT_EQ(threadsNamed("HTTP Server") + threadsNamed("HTTP Worker"),
                  threadsBefore + 1 + kHttpWorkers);
    }
    int threadsBefore = 0, descriptorsBefore = 0;
    uint16_t port = 0;
    std::unique_ptr<HttpServer> server;
};

TEST_F(Hostile, TenSilentClientsHoldNoWorkerAndGoAtTheHeadDeadline) {
    std::vector<int> silent;
    for (int i = 0; i < kHttpWorkers; ++i) silent.push_back(webConnect(port));
    ASSERT_TRUE(holdsWithin(2000, [this] { return server->pendingConnections() == kHttpWorkers; }));
    const auto start = Clock::now();
    EXPECT_EQ(webRequest(port, kGet, "127.0.0.1", 7000), kHttpNotFoundReply);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(6000));
    for (int fd : silent) {
        bool closed = false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::milliseconds(6500) - (Clock::now() - start));
        EXPECT_EQ(readUntilClosed(fd, static_cast<int>(std::max<int64_t>(0, left.count())), &closed), "");
        EXPECT_TRUE(closed);
        ::close(fd);
    }
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kHttpHeadMs - 500));
    // The counts follow the closes a moment later.
    EXPECT_TRUE(holdsWithin(
        1000,
        [this] { return server->requestsDropped() == kHttpWorkers && server->pendingConnections() == 0; }))
        << server->requestsDropped() << " dropped, " << server->pendingConnections() << " pending";
}

TEST_F(Hostile, AHundredClientsSendingAByteASecondHoldNobodyUp) {
    std::vector<int> slow;
    for (int i = 0; i < 100; ++i) slow.push_back(webConnect(port));
    const auto start = Clock::now();
    std::chrono::steady_clock::duration slowest{};
    int answered = 0;
    for (int second = 0; Clock::now() - start < std::chrono::milliseconds(kHttpHeadMs + 1000); ++second) {
        for (int fd : slow)
            (void)::send(fd, &kGet[static_cast<size_t>(second) % kGet.size()], 1, MSG_NOSIGNAL);
        for (int k = 0; k < 4; ++k) {
            const auto asked = Clock::now();
            answered += webRequest(port, kGet, "127.0.0.1", 7000) == kHttpNotFoundReply;
            slowest = std::max(slowest, Clock::now() - asked);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
    EXPECT_GE(answered, 20);
    EXPECT_LT(slowest, std::chrono::milliseconds(6000));
    int closed = 0;
    for (int fd : slow) {
        bool c = false;
        (void)readUntilClosed(fd, 100, &c);
        closed += c;
        ::close(fd);
    }
    EXPECT_EQ(closed, 100);  // none whole within the head deadline
    expectWhole();
}

TEST_F(Hostile, BadHeadsAreClosedWithoutReply) {
    const std::string line = "X-Filler: " + std::string(90, 'a') + "\r\n";
    // A path whose reply is short and fixed.
    std::string big = "GET /favicon.ico HTTP/1.0\r\n";
    while (big.size() < kHttpHeadLimit + 1024) big += line;
    std::string under = "GET /favicon.ico HTTP/1.0\r\n";
    while (under.size() + line.size() + 2 < kHttpHeadLimit) under += line;
    struct Case {
        const char* name;
        std::string sent;
        bool answered;
    } const cases[] = {
        {"over 32 KB", big, false},
        {"a NUL", std::string("GET / HTTP/1.0\r\nX: a\0b\r\n\r\n", 26), false},
        {"a NUL first", std::string("\0\r\n\r\n", 5), false},
        {"just under 32 KB", under + "\r\n", true},
        {"lines ended by LF", "GET /favicon.ico HTTP/1.0\nHost: x\n\n", true},
    };
    for (const Case& c : cases) {
        const int fd = webConnect(port);
        ASSERT_GE(fd, 0);
        sendText(fd, c.sent);
        bool closed = false;
        const auto start = Clock::now();
        const std::string reply = readUntilClosed(fd, 3000, &closed);
        ::close(fd);
        EXPECT_TRUE(closed) << c.name;
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000)) << c.name;
        EXPECT_EQ(reply, c.answered ? kHttpNotFoundReply : "") << c.name;
    }
    expectWhole();
}

TEST_F(Hostile, AThousandConnectionsOfRandomBytesLeaveItWhole) {
    uint32_t x = 12345;
    const auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    std::vector<std::thread> clients;
    std::atomic<int> connected{0};
    for (int t = 0; t < 4; ++t) {
        std::vector<std::string> texts;
        for (int i = 0; i < 250; ++i) {
            std::string s(1 + next() % 3000, '\0');
            for (char& ch : s) ch = static_cast<char>(next() >> 24);
            texts.push_back(std::move(s));
        }
        clients.emplace_back([this, texts = std::move(texts), &connected] {
            for (const std::string& s : texts) {
                const int fd = webConnect(port);
                if (fd < 0) continue;
                ++connected;
                sendText(fd, s);
                ::shutdown(fd, SHUT_WR);
                (void)readUntilClosed(fd, 6000);
                ::close(fd);
            }
        });
    }
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(connected.load(), 1000);
    expectWhole();
    ASSERT_TRUE(holdsWithin(2000, [this] { return server->busyWorkers() == 0; }));
    server.reset();
    EXPECT_TRUE(holdsWithin(1000, [this] { return descriptorCount() == descriptorsBefore; }));
}

TEST_F(Hostile, RefusedPeersFloodingInGetTheRefusalPageAndAdmittedOnesStayQuick) {
    const std::string page = refusal_page("127.0.0.2");
    std::atomic<bool> flooding{true};
    std::atomic<int> refused{0}, otherReplies{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < 3; ++t)
        flood.emplace_back([&] {
            while (flooding.load()) {
                const int fd = webConnect(port, "127.0.0.2");
                if (fd < 0) continue;
                sendText(fd, kGet);
                if (readUntilClosed(fd, 1000) != page) ++otherReplies;
                ++refused;
                ::close(fd);
            }
        });
    std::vector<double> ms;
    for (int i = 0; i < 300; ++i) {
        const auto start = Clock::now();
        EXPECT_EQ(webRequest(port, kGet), kHttpNotFoundReply);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    flooding = false;
    for (std::thread& t : flood) t.join();
    std::sort(ms.begin(), ms.end());
    EXPECT_LT(ms[ms.size() * 99 / 100], 10.0);
    EXPECT_GT(refused.load(), 300);
    EXPECT_EQ(otherReplies.load(), 0);
    EXPECT_EQ(server->peersRefused(), refused.load());
    expectWhole();
}

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

TEST_F(Hostile, BodiesAnnouncedTooLargeGetTheirReplyOrACloseAndHoldNothing) {
    const auto post = [this](const std::string& announced, size_t sent) {
        const int fd = webConnect(port);
        if (fd < 0) return false;
        const std::string head = "POST /update HTTP/1.0\r\nContent-Length: " + announced + "\r\n\r\n";
        sendText(fd, head + std::string(sent, 'b'));  // may fail once the server closed
        bool closed = false;
        const std::string reply = readUntilClosed(fd, 6000, &closed);
        ::close(fd);
        return closed && (reply.empty() || reply == kHttpNotFoundReply);
    };
    // Warm: the workers' buffers and the listener's lists at their size.
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(post("99999999999", 1024));
    const auto start = Clock::now();
    EXPECT_TRUE(post("10485760", 10 << 20));
    const long before = residentKb();
    int good = 0;
    for (int i = 0; i < 100; ++i) good += post("99999999999", 1024);
    EXPECT_EQ(good, 100);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(6000));
    EXPECT_TRUE(holdsWithin(6000, [this] { return server->busyWorkers() == 0; }));
    EXPECT_LT(residentKb() - before, 1024);
    const auto asked = Clock::now();
    expectWhole();
    // At once (about 0.1 ms idle); the bound leaves room for a loaded machine.
    EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace brevant
