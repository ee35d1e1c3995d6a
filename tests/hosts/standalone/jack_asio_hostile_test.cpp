// The JACK driver under hostile server changes: 100 buffer-size changes,
// connections and a feeding client taken away while it runs.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace brevant
