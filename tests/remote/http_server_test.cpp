// The web server over real loopback sockets: where it listens, whom it
// admits, its threads, its workers' faults, a taken port and its stop.
#include "remote/http_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log/error_state.h"
#include "tests/remote/web_test_support.h"

namespace brevant {
namespace {

using namespace brevant::testing;

// An allow-list text the test may change while the server runs.
class AllowText {
public:
    explicit AllowText(std::string text) : text_(std::move(text)) {}
    void set(std::string text) {
        std::lock_guard<std::mutex> lock(m_);
        text_ = std::move(text);
    }
    AllowTextReader reader() {
        return [this](char* out, size_t capacity) {
            std::lock_guard<std::mutex> lock(m_);
            return static_cast<size_t>(std::snprintf(out, capacity, "%s", text_.c_str()));
        };
    }

private:
    std::mutex m_;
    std::string text_;
};

struct Served {
    explicit Served(std::string allow = kDefaultAllowList) : text(std::move(allow)) {
        reset_error_state();
        port = freeWebPort();
        server = std::make_unique<HttpServer>(port, text.reader(), AffinitySetting{});
    }
    bool listens(int ms = 3000) {
        return holdsWithin(ms, [this] { return server->listening(); });
    }
    AllowText text;
    uint16_t port = 0;
    std::unique_ptr<HttpServer> server;
};

TEST(HttpServer, ListensOnLoopbackWhileTheListIsLoopbackOnly) {
    struct Case {
        const char* allow;
        int64_t address;
    } const cases[] = {
        {"127.0.0.1/32", 0x7F000001},       {"127.0.0.0/8", 0x7F000001},
        {"127.0.0.1/32 192.168.0.0/16", 0}, {"0.0.0.0/0", 0},
        {"10.0.0.1/40", 0x7F000001},  // malformed: admits nobody
    };
    for (const Case& c : cases) {
        Served s(c.allow);
        ASSERT_TRUE(s.listens()) << c.allow;
        EXPECT_EQ(listeningOn(s.port), c.address) << c.allow;
    }
}

TEST(HttpServer, AListCrossingTheLoopbackLineMovesTheListener) {
    Served s;
    ASSERT_TRUE(s.listens());
    EXPECT_EQ(listeningOn(s.port), 0x7F000001);
    s.text.set("127.0.0.1 192.168/16");
    EXPECT_TRUE(holdsWithin(3000, [&] { return listeningOn(s.port) == 0; }));
    EXPECT_NE(webRequest(s.port, kGet).find("Page not found!"), std::string::npos);
    s.text.set("127.0.0.1/32");
    EXPECT_TRUE(holdsWithin(3000, [&] { return listeningOn(s.port) == 0x7F000001; }));
}

TEST(HttpServer, AdmitsThePeersOfTheListAndAnswersNotFound) {
    struct Case {
        const char* allow;
        bool local, second;   // 127.0.0.1, 127.0.0.2 admitted
        const char* message;  // part of the message stored, or ""
    } const cases[] = {
        {"127.0.0.1/32", true, false, ""},
        {"127.0.0.0/8", true, true, ""},
        {"127.0.0.2", false, true, ""},
        {"127.0.0.300/8", false, false, "127.0.0.300/8"},
        {"10.0.0.1/40", false, false, "10.0.0.1/40"},
        {"/8", false, false, "/8"},
        {"", false, false, "empty"},
    };
    for (const Case& c : cases) {
        Served s(c.allow);
        ASSERT_TRUE(s.listens()) << c.allow;
        const std::string local = webRequest(s.port, kGet, "127.0.0.1");
        const std::string second = webRequest(s.port, kGet, "127.0.0.2");
        EXPECT_EQ(local, c.local ? kHttpNotFoundReply : refusal_page("127.0.0.1")) << c.allow;
        EXPECT_EQ(second, c.second ? kHttpNotFoundReply : refusal_page("127.0.0.2")) << c.allow;
        EXPECT_EQ(s.server->peersRefused(), !c.local + !c.second) << c.allow;
        if (c.message[0] != 0) {
            EXPECT_NE(last_message().find(c.message), std::string::npos) << last_message();
            EXPECT_NE(last_message().find("nobody is admitted"), std::string::npos) << last_message();
            EXPECT_EQ(error_state().errorCount.load(), 1) << c.allow;  // once, not per connection
        } else {
            EXPECT_EQ(error_state().errorCount.load(), 0) << c.allow << ": " << last_message();
        }
    }
}

TEST(HttpServer, AChangedListAppliesFromTheNextConnection) {
    Served s;
    ASSERT_TRUE(s.listens());
    EXPECT_EQ(webRequest(s.port, kGet, "127.0.0.2"), refusal_page("127.0.0.2"));
    s.text.set("127.0.0.0/8");
    EXPECT_EQ(webRequest(s.port, kGet, "127.0.0.2"), kHttpNotFoundReply);
    s.text.set("127.0.0.1");
    EXPECT_EQ(webRequest(s.port, kGet, "127.0.0.2"), refusal_page("127.0.0.2"));
    EXPECT_EQ(webRequest(s.port, kGet, "127.0.0.1"), kHttpNotFoundReply);
}

TEST(HttpServer, RunsOneServerAndTenWorkerThreadsAndEndsThem) {
    const int servers = threadsNamed("HTTP Server"), workers = threadsNamed("HTTP Worker");
    const int descriptors = descriptorCount();
    {
        Served s;
        ASSERT_TRUE(s.listens());
        EXPECT_EQ(threadsNamed("HTTP Server"), servers + 1);
        EXPECT_EQ(threadsNamed("HTTP Worker"), workers + kHttpWorkers);
    }
    // A thread just joined may stay listed a moment.
    EXPECT_TRUE(holdsWithin(1000, [&] {
        return threadsNamed("HTTP Server") == servers && threadsNamed("HTTP Worker") == workers;
    }));
    EXPECT_EQ(descriptorCount(), descriptors);
}

TEST(HttpServer, AWorkerFaultIsReportedAndTheNextRequestAnswered) {
    Served s;
    ASSERT_TRUE(s.listens());
    s.server->throwInNextRequests(kHttpWorkers + 1);  // every worker, one twice
    for (int i = 0; i <= kHttpWorkers; ++i) EXPECT_EQ(webRequest(s.port, kGet), "");
    EXPECT_EQ(s.server->workerCrashes(), kHttpWorkers + 1);
    EXPECT_EQ(last_message().rfind("HTTP Worker (Exception 0xe06d7363", 0), 0u) << last_message();
    EXPECT_EQ(error_state().errorCount.load(), kHttpWorkers + 1);
    for (int i = 0; i < 2 * kHttpWorkers; ++i) EXPECT_EQ(webRequest(s.port, kGet), kHttpNotFoundReply);
    // A worker counts itself free just after its reply's close.
    EXPECT_TRUE(holdsWithin(1000, [&] { return s.server->busyWorkers() == 0; })) << s.server->busyWorkers();
}

TEST(HttpServer, ATakenPortIsReportedOnceAndBoundSoonAfterItsRelease) {
    const uint16_t port = freeWebPort();
    int error = 0;
    int holder = tcp_listen(port, 4, error, kTcpLoopbackAddress);
    ASSERT_GE(holder, 0);
    reset_error_state();
    HttpServer server(port, nullptr, AffinitySetting{});
    ASSERT_TRUE(holdsWithin(2000, [&] { return server.bindFailures() >= 1; }));
    EXPECT_EQ(last_message().rfind("Web interface: port " + std::to_string(port) + " cannot be bound (", 0),
              0u)
        << last_message();
    EXPECT_NE(last_message().find("); retrying every 5 s"), std::string::npos);
    close_socket(holder);
    const auto released = Clock::now();
    ASSERT_TRUE(holdsWithin(6500, [&] { return server.listening(); }));
    EXPECT_LT(Clock::now() - released, std::chrono::milliseconds(6000));
    EXPECT_EQ(error_state().errorCount.load(), 1);
    EXPECT_EQ(webRequest(port, kGet), kHttpNotFoundReply);
}

TEST(HttpServer, StopsWithTenBusyWorkersAndWaitingClientsWithinASecond) {
    auto s = std::make_unique<Served>();
    ASSERT_TRUE(s->listens());
    s->server->holdRequests(60000);
    std::vector<int> clients;
    for (int i = 0; i < 2 * kHttpWorkers; ++i) {
        clients.push_back(webConnect(s->port));
        if (i < kHttpWorkers) sendText(clients.back(), kGet);
    }
    ASSERT_TRUE(holdsWithin(2000, [&] {
        return s->server->busyWorkers() == kHttpWorkers && s->server->pendingConnections() == kHttpWorkers;
    }));
    const auto start = Clock::now();
    s.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kHttpStopMs));
    for (int fd : clients) {
        bool closed = false;
        EXPECT_EQ(readUntilClosed(fd, 1000, &closed), "");
        EXPECT_TRUE(closed);
        ::close(fd);
    }
}

TEST(HttpServer, TenStuckRequestsAreShutDownWhenAnotherWaitsForAWorker) {
    Served s;
    ASSERT_TRUE(s.listens());
    s.server->holdRequests(60000);
    std::vector<int> stuck;
    for (int i = 0; i < kHttpWorkers; ++i) {
        stuck.push_back(webConnect(s.port));
        sendText(stuck.back(), kGet);
    }
    ASSERT_TRUE(holdsWithin(2000, [&] { return s.server->busyWorkers() == kHttpWorkers; }));
    const auto start = Clock::now();
    const int eleventh = webConnect(s.port);
    sendText(eleventh, kGet);
    // Its worker holds it too: it is taken, then shut down with the next round.
    ASSERT_TRUE(holdsWithin(6000, [&] { return s.server->forcedFrees() >= 1; }));
    const auto forced = Clock::now() - start;
    EXPECT_GE(forced, std::chrono::milliseconds(kHttpForceFreeMs - 100));
    EXPECT_LT(forced, std::chrono::milliseconds(kHttpForceFreeMs + 1000));
    for (int fd : stuck) {
        bool closed = false;
        EXPECT_EQ(readUntilClosed(fd, 1000, &closed), "");
        EXPECT_TRUE(closed);
        ::close(fd);
    }
    s.server->holdRequests(0);
    EXPECT_EQ(webRequest(s.port, kGet), kHttpNotFoundReply);
    ::close(eleventh);
}

}  // namespace
}  // namespace brevant
