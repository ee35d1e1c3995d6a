// Block reads of the driver's main input on a JACK server of the test's
// own (dummy driver, 128-frame periods at 48 kHz): 10,000 reads of one
// period each, every one timed from the cycle that delivered it (a client
// beside the driver stamps each cycle).  Each returns within one period
// plus 2 ms of that delivery.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "hosts/standalone/jack_asio_device.h"
#include "platform/audio/jack_client.h"
#include "platform/threads/steady_ns.h"
#include "tests/core/devices/jack_rig.h"
#include "tests/hosts/standalone/jack_device_rig.h"

namespace brevant {
namespace {

// Stamps the start of every cycle.
class Stamper : public JackClient::Handler {
public:
    bool start() { return client.open("stamp", {}, this) && client.activate(); }
    int process(uint32_t) override {
        last.store(steadyNs(), std::memory_order_release);
        return 0;
    }
    JackClient client;
    std::atomic<int64_t> last{0};
};

TEST(JackBlockRead, EachReadReturnsWithinAPeriodAndTwoMillisecondsOfItsDelivery) {
    if (!testing::haveJack()) GTEST_SKIP() << "jackd missing";
    constexpr int kRate = 48000, kPeriod = 128, kReads = 10000;
    testing::JackServer server(kRate, kPeriod);
    ASSERT_TRUE(server.ready());
    Stamper stamps;
    ASSERT_TRUE(stamps.start());
    JackAsioDevice d;
    ASSERT_TRUE(testing::openLoop(d)) << d.statusText();
    ASSERT_EQ(d.blockSize(), kPeriod);
    std::vector<float> block(2 * kPeriod);
    std::vector<int64_t> late;
    late.reserve(kReads);
    const int32_t pair[2] = {0, -1};
    // The first reads catch up with what was delivered before.
    for (int i = 0; i < 50; ++i) d.readBlock(0, pair, kPeriod, 0, block.data());
    const int64_t stallsBefore = d.isStalled() ? 1 : 0;
    for (int i = 0; i < kReads && d.running(); ++i) {
        d.readBlock(0, pair, kPeriod, 0, block.data());
        late.push_back(steadyNs() - stamps.last.load(std::memory_order_acquire));
    }
    (void)stamps.client.close();
    ASSERT_EQ(late.size(), static_cast<size_t>(kReads)) << d.statusText();
    EXPECT_EQ(stallsBefore, 0);
    EXPECT_FALSE(d.isStalled());
    std::vector<int64_t> sorted = late;
    std::sort(sorted.begin(), sorted.end());
    const double periodMs = 1000.0 * kPeriod / kRate;
    const double worstMs = static_cast<double>(sorted.back()) / 1e6;
    std::printf(
        "block reads after their delivery: median %.3f ms, 99.9 %% %.3f ms, worst %.3f ms of %d "
        "(period %.3f ms)\n",
        static_cast<double>(sorted[sorted.size() / 2]) / 1e6,
        static_cast<double>(sorted[sorted.size() * 999 / 1000]) / 1e6, worstMs, kReads, periodMs);
    EXPECT_LE(worstMs, periodMs + 2.0);
}

}  // namespace
}  // namespace brevant
