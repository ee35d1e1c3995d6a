// The JACK driver under hostile server changes: 100 buffer-size changes,
// connections and a feeding client taken away while it runs, 100 servers
// killed under it and started again.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "hosts/standalone/jack_asio_device.h"
#include "tests/core/devices/jack_rig.h"
#include "tests/hosts/standalone/jack_device_rig.h"

namespace brevant {
namespace {

using testing::JackServer;
using testing::Mover;
using testing::openLoop;
using testing::Probe;

class JackAsioDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::haveJack()) GTEST_SKIP() << "jackd missing";
    }
};

TEST_F(JackAsioDeviceTest, HostileBufferSizeBurstAndPortsTakenAway) {
    JackServer server(48000, 256);
    ASSERT_TRUE(server.ready());
    JackAsioDevice d;
    ASSERT_TRUE(openLoop(d)) << d.statusText();
    Probe probe(4800);
    ASSERT_TRUE(probe.start("probe"));
    ASSERT_TRUE(probe.client.connect(0, "Brevant:in_1"));
    {
        Mover mover(d);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(testing::runFor({"/usr/bin/jack_bufsize", i % 2 == 0 ? "128" : "2048"}, 5000), 0);
        EXPECT_EQ(d.resetCount(), 1);
        EXPECT_TRUE(d.running());
        // Connections and a feeding client go under the device.
        EXPECT_EQ(testing::runFor({"/usr/bin/jack_disconnect", "system:capture_1", "Brevant:in_1"}, 5000), 0);
        EXPECT_EQ(testing::runFor({"/usr/bin/jack_disconnect", "Brevant:out_1", "system:playback_1"}, 5000),
                  0);
        probe.client.close();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(d.running());
    d.close();
    d.clearResetRequest();
    ASSERT_TRUE(openLoop(d)) << d.statusText();
    EXPECT_EQ(d.blockSize(), 2048);
    EXPECT_EQ(d.resetCount(), 1);
}

// The process's resident memory in kB.
long residentKb() {
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The server killed inside its periods and started again under its name,
// 100 times: each time the device stops, is closed and opens on the new
// server, and its memory stays where it was after the first ten.
TEST_F(JackAsioDeviceTest, AHundredServersKilledUnderTheDeviceLeaveItsMemoryFlat) {
    auto server = std::make_unique<JackServer>(48000, 256);
    ASSERT_TRUE(server->ready());
    const std::string name = server->name();
    JackAsioDevice d;
    long warm = 0;
    for (int cycle = 1; cycle <= 100; ++cycle) {
        ASSERT_TRUE(openLoop(d)) << cycle << ": " << d.statusText();
        {
            Mover mover(d);
            ASSERT_TRUE(testing::within(2000, [&] { return d.bufferSwitches() > 2; })) << cycle;
            server->kill(SIGKILL);
            ASSERT_TRUE(testing::within(3000, [&] { return !d.running(); })) << cycle;
        }
        d.close();
        d.clearResetRequest();
        server = testing::startJackAs(name, 48000, 256);
        ASSERT_NE(server, nullptr) << cycle;
        if (cycle == 10) warm = residentKb();
    }
    ASSERT_TRUE(openLoop(d)) << d.statusText();
    d.close();
    const long last = residentKb();
    std::printf("resident %ld kB after 10 cycles, %ld kB after 100\n", warm, last);
    EXPECT_LT(last - warm, 1024);
}

// The server killed and one of its name started at once while the device
// closes (libjack's close was seen to hang there, waiting for a lock its
// own thread held): 20 times, at moments spread over the new server's
// start-up, each close returns within its bound and the device opens on
// the new server.
TEST_F(JackAsioDeviceTest, ACloseWhileAServerOfItsNameStartsNeverHangsTheCaller) {
    auto server = std::make_unique<JackServer>(48000, 256);
    ASSERT_TRUE(server->ready());
    const std::string name = server->name();
    JackAsioDevice d;
    double worstMs = 0;
    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_TRUE(openLoop(d)) << cycle << ": " << d.statusText();
        ASSERT_TRUE(testing::within(2000, [&] { return d.bufferSwitches() > 2; })) << cycle;
        server->kill(SIGKILL);
        ASSERT_TRUE(testing::within(3000, [&] { return !d.running(); })) << cycle;
        std::unique_ptr<JackServer> next;
        std::thread starter([&] { next = testing::startJackAs(name, 48000, 256); });
        std::this_thread::sleep_for(std::chrono::milliseconds(40 * (cycle % 10)));
        const auto t0 = testing::Clock::now();
        d.close();
        worstMs =
            std::max(worstMs, std::chrono::duration<double, std::milli>(testing::Clock::now() - t0).count());
        starter.join();
        server = std::move(next);
        ASSERT_NE(server, nullptr) << cycle;
        d.clearResetRequest();
    }
    ASSERT_TRUE(openLoop(d)) << d.statusText();
    d.close();
    std::printf("worst close %.1f ms; calls left behind %lld\n", worstMs,
                static_cast<long long>(JackClient::abandonedCalls()));
    EXPECT_LT(worstMs, JackClient::kCloseMs + 500);
}

}  // namespace
}  // namespace brevant
