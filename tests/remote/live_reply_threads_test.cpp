// The live data poll's pacing: the block counter wakes every waiting
// worker, the waits run outside the request mutex, so that pages polling
// together neither queue behind each other nor hold other requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "params/params.h"
#include "remote/http_server.h"
#include "remote/live_reply.h"
#include "tests/params/registry_support.h"
#include "tests/remote/web_test_support.h"

namespace brevant {
namespace {

using namespace brevant::testing;

// Gives a fraction of a millisecond as well, which the bounds just below a full wait rely on.
double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

TEST(LiveReplyThreads, OneBlockWakesEveryWaitingWorker) {
    BlockCounter blocks;
    // Read before the threads start, so a thread that begins waiting after the block finds the
    // count already past this value and returns at once.
    const uint64_t seen = blocks.count();
    constexpr int kWaiters = 8;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i)
        waiters.emplace_back([&] {
            if (blocks.waitPast(seen, 5000)) woken.fetch_add(1);
        });
    // Gives the threads time to be really waiting, so that the test covers waking them.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto advanced = Clock::now();
    blocks.advance();
    for (std::thread& t : waiters) t.join();
    EXPECT_EQ(woken.load(), kWaiters);
    // Far below the 5000 ms limit, so waits that merely ran out could not pass.
    EXPECT_LT(msSince(advanced), 1000.0);
    // Without a block the wait runs out.
    const auto start = Clock::now();
    // The count is read afresh, since the earlier value has already been passed and would return
    // immediately.
    EXPECT_FALSE(blocks.waitPast(blocks.count(), 100));
    EXPECT_GE(msSince(start), 99.0);
}

// The smallest list the polls need. As in the other fixture, the configuration is assigned before
// the list is built, and the list comes last so that it goes before what it refers to.
class Lists {
public:
    Lists() {
        cat.configuration = [](ParamList& l, int32_t& p) {
            put<PBool>(l, p, 5, false, 0, makeHostNames(), "S", "Stereo", makeLabelSet("Stereo|%s"));
            put<PSubLevel>(l, p, 10707, 0, makeLabelSet("Processing"));
        };
        list = std::make_unique<ParamList>(core, cat, &passes);
    }
    TestCore core;
    FnCatalogue cat;
    RecordingPasses passes;
    std::unique_ptr<ParamList> list;
};

// Runs a real server on a free port. The server is declared after the list it serves, so it is
// destroyed first.
struct LiveServed : ::testing::Test {
    void SetUp() override {
        port = freeWebPort();
        server = std::make_unique<HttpServer>(port, nullptr, AffinitySetting{}, default_web_folders(),
                                              lists.list.get());
        // A poll sent before the server listens would fail to connect, so the tests start only
        // once it does.
        ASSERT_TRUE(holdsWithin(3000, [this] { return server->listening(); }));
    }
    // The time one poll of page n takes, in ms (negative: a bad reply).
    double poll(int n) {
        const auto start = Clock::now();
        const std::string r =
            webRequest(port, "GET /update" + std::to_string(n) + "/5,0,1,1,1/ HTTP/1.0\r\n\r\n");
        const double ms = msSince(start);
        // A good reply is the header followed by the 18 bytes of the one forced record. The sign
        // carries the verdict, so a single number gives the caller both time and result.
        return r.rfind(kLiveReplyHeader, 0) == 0 && r.size() == sizeof kLiveReplyHeader - 1 + 18 ? ms : -ms;
    }
    Lists lists;
    uint16_t port = 0;
    std::unique_ptr<HttpServer> server;
};

// Takes a copy because it sorts. For an even count it gives the upper of the two middle values: 1,
// 2, 3, 4 gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

TEST_F(LiveServed, EightPollersWithAudioStoppedWaitTogetherAndLeaveThePagesFree) {
    constexpr int kPollers = 8;
    std::atomic<bool> stop{false};
    // Each thread writes its own inner vector and the test reads them after the joins, so no lock
    // is needed.
    std::vector<std::vector<double>> times(kPollers);
    std::vector<std::thread> pollers;
    // The pages are 3, 5 and so on up to 15. The eighth poller wraps round to page 3, so two of
    // them share a page.
    for (int i = 0; i < kPollers; ++i)
        pollers.emplace_back([&, i] {
            while (!stop) times[static_cast<size_t>(i)].push_back(poll(3 + 2 * (i % 7)));
        });
    // Lets the pollers settle into their waits before the page requests are timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> pages;
    for (int k = 0; k < 3; ++k) {
        const auto start = Clock::now();
        const std::string r = webRequest(port, "GET /left/ HTTP/1.0\r\n\r\n");
        pages.push_back(msSince(start));
        EXPECT_EQ(r.substr(0, 15), "HTTP/1.0 200 OK");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    for (std::thread& t : pollers) t.join();
    for (const auto& t : times) {
        ASSERT_GE(t.size(), 3u);
        for (double ms : t) {
            EXPECT_GT(ms, 0.0) << "a bad reply";
            EXPECT_LT(ms, 160.0 + 100.0);
        }
        // Each waits its own 150 ms, not the others' too.
        EXPECT_GE(median(t), 145.0);
        // Eight waits of 150 ms in a queue would take about 1200 ms, far above this bound.
        EXPECT_LT(median(t), 200.0);
    }
    EXPECT_LT(*std::max_element(pages.begin(), pages.end()), 200.0);
    std::printf("audio stopped: poll median %.1f ms, /left/ at most %.1f ms\n", median(times[0]),
                *std::max_element(pages.begin(), pages.end()));
}

TEST_F(LiveServed, WithBlocksComingTheReplyFollowsTheNextBlock) {
    // Blocks of 512 frames at 48 kHz.
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        auto due = Clock::now();
        while (!stop) {
            // The due time is advanced from the previous due time, not from now, so a late wake-up
            // does not shift later blocks. 512 frames at 48 kHz last 10.667 ms.
            due += std::chrono::microseconds(10667);
            std::this_thread::sleep_until(due);
            server->blockDone();
        }
    });
    std::vector<double> t;
    for (int i = 0; i < 40; ++i) t.push_back(poll(3));
    stop = true;
    // The thread uses the server, so it has to end before the fixture destroys it.
    audio.join();
    for (double ms : t) EXPECT_GT(ms, 0.0) << "a bad reply";
    // One block period plus 5 ms of slack, well under the 150 ms wait without blocks. The median
    // keeps one slow poll from failing the test.
    EXPECT_LT(median(t), 10.7 + 5.0);
    std::printf("median poll with blocks %.2f ms\n", median(t));
}

}  // namespace
}  // namespace brevant
