// The JACK driver against a server of the test's own (dummy driver): the
// texts of failed loads and opens, a sine through in_1 -> out_1 with the
// slot-side reads and writes in between, the ring length, the reset
// requests of buffer-size changes, a killed server, and ports taken away.
#include "hosts/standalone/jack_asio_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hosts/standalone/asio_conversions.h"
#include "platform/audio/jack_client.h"
#include "tests/core/devices/jack_rig.h"
#include "tests/hosts/standalone/jack_device_rig.h"
#include "tests/support/alloc_counter.h"

namespace brevant {
namespace {

using testing::Clock;
using testing::JackServer;
using testing::Mover;
using testing::openLoop;
using testing::Probe;
using testing::within;
using testing::worstResidualDb;

class JackAsioDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::haveJack()) GTEST_SKIP() << "jackd missing";
    }
};

TEST_F(JackAsioDeviceTest, FailureTexts) {
    JackServer server(44100, 256, {"-C", "4", "-P", "4"});
    ASSERT_TRUE(server.ready());
    struct Case {
        const char* name;
        int32_t driver;
        std::vector<int32_t> inputs, outputs;
        float rate;
        int32_t type;
        std::string text;
    };
    const Case cases[] = {
        {"no driver", -1, {0}, {0}, 44100, 19, "No ASIO driver selected"},
        {"input twice", 0, {0, 1, 1, 2}, {0}, 44100, 19, "Error: Input channel 2 is used twice!"},
        {"output twice", 0, {0}, {3, 3}, 44100, 19, "Error: Output channel 4 is used twice!"},
        {"rate", 0, {0}, {0}, 48000, 19, "Closest sample rate is 44100 instead of 48000"},
        {"within 1000 Hz", 0, {0}, {0}, 45000, 19, ""},
        {"input 9 of 4",
         0,
         {8},
         {0},
         44100,
         19,
         "ASIO channel not available (does not exist or is in use; creating buffer failed)"},
        {"output 5 of 4",
         0,
         {0},
         {4},
         44100,
         19,
         "ASIO channel not available (does not exist or is in use; creating buffer failed)"},
        {"big-endian", 0, {0}, {0}, 44100, asio::kInt16MSB, "Getting ASIO channel info failed"},
        {"big-endian float", 0, {0}, {0}, 44100, asio::kFloat32MSB, "Getting ASIO channel info failed"},
        {"little-endian 24", 0, {0, 1}, {0, 1}, 44100, asio::kInt24LSB, ""},
    };
    JackAsioDevice d;
    EXPECT_EQ(d.driverCount(), 1);
    EXPECT_EQ(d.driverName(0), "JACK (" + JackClient::serverName() + ")");
    EXPECT_EQ(d.driverName(1), "");
    for (const Case& c : cases) {
        d.close();
        d.setSampleType(c.type);
        if (d.load(c.driver, static_cast<int>(c.inputs.size()), static_cast<int>(c.outputs.size()))) {
            for (int32_t ch : c.inputs) d.useInputChannel(ch);
            for (int32_t ch : c.outputs) d.useOutputChannel(ch);
            d.open(c.rate, 0.1f, 0.1f, 0.02f, 0.1f);
        }
        EXPECT_EQ(std::string(d.statusText()), c.text) << c.name;
        EXPECT_EQ(d.running(), c.text.empty()) << c.name;
        if (c.text.empty()) {
            EXPECT_EQ(d.sampleRate(), 44100.0f) << c.name;
        }
    }
    d.close();
    EXPECT_STREQ(d.showAsioControlPanel(), "No ASIO Control Panel is available for this ASIO device.");
}

TEST_F(JackAsioDeviceTest, NoServerFailsFastWithoutStartingOne) {
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    ::setenv("JACK_DEFAULT_SERVER", "brevant_test_none", 1);
    JackAsioDevice d;
    const auto t0 = Clock::now();
    EXPECT_FALSE(d.load(0, 2, 2));
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));
    EXPECT_STREQ(d.statusText(), "Could not load ASIO driver");
    EXPECT_EQ(d.driverName(0), "JACK (brevant_test_none)");
    // Nothing was started under that name.
    EXPECT_NE(testing::runFor({"/usr/bin/jack_lsp"}, 2000), 0);
}

// A sine through in_1, the slots' read and write, and out_1, for the
// driver's sample types and the hang-up passes; the process callback and
// the mover allocate nothing.
TEST_F(JackAsioDeviceTest, SineThroughTheLoop) {
    JackServer server(48000, 256);
    ASSERT_TRUE(server.ready());
    struct Case {
        int32_t type;
        int passes;
    };
    const Case cases[] = {{asio::kFloat32LSB, 0}, {asio::kFloat32LSB, 3}, {asio::kInt16LSB, 0},
                          {asio::kInt24LSB, 0},   {asio::kInt32LSB, 0},   {asio::kFloat64LSB, 0},
                          {asio::kInt32LSB16, 1}, {asio::kInt32LSB24, 0}};
    for (const Case& c : cases) {
        // A run the machine's load broke with xruns is run again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            JackAsioDevice d;
            d.setSampleType(c.type);
            d.setHangupPasses(c.passes);
            ASSERT_TRUE(openLoop(d)) << d.statusText();
            EXPECT_EQ(d.blockSize(), 256);
            EXPECT_EQ(d.ringLength(), 34560);
            EXPECT_EQ(d.outputLatency(0), 1024);  // 960 frames rounded up to blocks
            Probe probe(48000 / 2);
            ASSERT_TRUE(probe.start("probe"));
            ASSERT_TRUE(probe.client.connect(0, "Brevant:in_1"));
            ASSERT_TRUE(probe.client.connect(1, "Brevant:out_1"));
            static JackAsioDevice* counted;
            counted = &d;
            int64_t allocations = 0;
            {
                Mover mover(d);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                testing::AllocationScope scope([] { return counted->client().onProcessThread(); });
                EXPECT_TRUE(within(3000, [&] { return probe.count() >= probe.recorded().size(); }));
                allocations = scope.count();
            }
            EXPECT_EQ(allocations, 0) << c.type;
            if (d.xrunCount() > 0 && attempt < 2) continue;
            int windows = 0;
            const double worst = worstResidualDb(probe.recorded(), probe.count(), 48000, windows);
            EXPECT_GE(windows, 3) << c.type;
            EXPECT_LT(worst, -90.0) << "type " << c.type << " passes " << c.passes;
            EXPECT_FALSE(d.resetRequested());
            float length = 0, level = 0;
            EXPECT_TRUE(d.outputFill(0, 0, length, level));
            EXPECT_EQ(length, 1024.0f);
            EXPECT_TRUE(d.inputFill(0, 0, length, level));
            EXPECT_NEAR(length, 34560.0f / 48000, 1e-6);
            EXPECT_GT(d.clockRatio(), 0.5);
            probe.client.close();
            d.close();
            EXPECT_FALSE(d.running());
            break;
        }
    }
}

TEST_F(JackAsioDeviceTest, BufferSizeChangeRaisesOneResetRequest) {
    JackServer server(48000, 256);
    ASSERT_TRUE(server.ready());
    JackAsioDevice d;
    ASSERT_TRUE(openLoop(d)) << d.statusText();
    {
        Mover mover(d);
        ASSERT_TRUE(within(1000, [&] { return d.bufferSwitches() > 4; }));
        EXPECT_FALSE(d.resetRequested());
        ASSERT_EQ(testing::runFor({"/usr/bin/jack_bufsize", "512"}, 5000), 0);
        EXPECT_TRUE(within(2000, [&] { return d.resetRequested(); }));
        EXPECT_EQ(d.resetCount(), 1);
    }
    // Reads return at once while the request stands.
    std::vector<float> block(512);
    const int32_t pair[2] = {0, -1};
    const auto t0 = Clock::now();
    d.readBlock(0, pair, 256, 0, block.data());
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(50));
    // The reopen runs on 512-frame blocks.
    d.close();
    d.clearResetRequest();
    ASSERT_TRUE(openLoop(d)) << d.statusText();
    EXPECT_EQ(d.blockSize(), 512);
    EXPECT_EQ(d.ringLength(), 512 * ((512 + 9600 + 24575) / 512 + 1));
    EXPECT_TRUE(within(1000, [&] { return d.bufferSwitches() > 4; }));
    EXPECT_FALSE(d.resetRequested());
}

TEST_F(JackAsioDeviceTest, KilledServerStopsTheDeviceAndARestartedOneIsUsed) {
    auto server = std::make_unique<JackServer>(48000, 256);
    ASSERT_TRUE(server->ready());
    JackAsioDevice d;
    ASSERT_TRUE(openLoop(d)) << d.statusText();
    {
        Mover mover(d);
        ASSERT_TRUE(within(1000, [&] { return d.bufferSwitches() > 4; }));
        server->kill(SIGKILL);
        EXPECT_TRUE(within(3000, [&] { return !d.running(); }));
    }
    // The dead client is closed at the server's shutdown, before a server
    // of its name can start: no close is left for the reopen.
    EXPECT_TRUE(within(1000, [&] { return !d.client().isOpen(); }));
    EXPECT_TRUE(d.isStalled());
    EXPECT_TRUE(d.resetRequested());
    EXPECT_FALSE(d.detectStall());  // not running: the reset request reopens
    EXPECT_NE(std::string(d.statusText()).find(d.driverName(0)), std::string::npos) << d.statusText();
    const auto t0 = Clock::now();
    d.close();
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(100));
    d.clearResetRequest();
    EXPECT_FALSE(d.load(0, 1, 1));
    EXPECT_STREQ(d.statusText(), "Could not load ASIO driver");
    server = std::make_unique<JackServer>(48000, 256);
    ASSERT_TRUE(server->ready());
    ASSERT_TRUE(openLoop(d)) << d.statusText();
    EXPECT_TRUE(within(1000, [&] { return d.bufferSwitches() > 4; }));
    EXPECT_FALSE(d.isStalled());
}

// A reader that has not read for more than a lap (the ring holds 0.72 s)
// moves on to the newest block instead of copying a lap-old ring the
// driver is overwriting: after one block read, less than two blocks wait.
TEST_F(JackAsioDeviceTest, AReaderALapBehindMovesOnToTheNewestBlock) {
    JackServer server(48000, 256);
    ASSERT_TRUE(server.ready());
    JackAsioDevice d;
    ASSERT_TRUE(openLoop(d)) << d.statusText();
    const int64_t lap = d.ringLength() / d.blockSize();
    ASSERT_TRUE(within(3000, [&] { return d.bufferSwitches() > lap + 8; }));
    std::vector<float> block(2 * 256);
    const int32_t pair[2] = {0, -1};
    d.readBlock(0, pair, 256, 0, block.data());
    float length = 0, level = 0;
    ASSERT_TRUE(d.inputFill(0, 0, length, level));
    EXPECT_LT(level * 48000.0f, 2 * 256.0f);
    EXPECT_FALSE(d.isStalled());
}

// The driver's switches (the client deactivated) and a low-latency writer
// of one block after each switch, in turn on the test's thread.  The writer
// misses one switch and then three and writes the missed blocks after the
// next; misses three and drops them; writes half a block before a switch
// and the rest after it.  The output's lag (frames from an input frame to
// its playing) comes back to the steady one within two lead windows each
// time; the samples of every block played are one run of input frames in
// order, each block's later than the one before.
TEST_F(JackAsioDeviceTest, ALateWriterReturnsToTheSteadyLag) {
    constexpr int kFrames = 128;
    JackServer server(48000, kFrames);
    ASSERT_TRUE(server.ready());
    JackAsioDevice d;
    ASSERT_TRUE(d.load(0, 0, 1)) << d.statusText();
    d.useOutputChannel(0);
    d.open(48000.0f, 0.1f, 0.1f, 0.001f, 0.1f);
    ASSERT_TRUE(d.running()) << d.statusText();
    ASSERT_EQ(d.outputLatency(1), kFrames);
    d.client().deactivate();
    std::vector<float> port(kFrames);
    const float* in[1] = {nullptr};
    float* out[1] = {port.data()};
    // Input frame f carries f % kSpan + 1, within 16-bit full scale.
    constexpr int64_t kSpan = 200 * kFrames;
    int64_t switches = 0, frames = 0, lag = -1, last = -1;
    bool runs = true, later = true;
    const auto write = [&](int64_t n) {
        for (; n > 0 && frames < switches * kFrames; --n, ++frames)
            d.writeSample(1, 0, static_cast<float>(frames % kSpan + 1));
    };
    // One switch, then up to `blocks` blocks of the input so far written.
    const auto step = [&](int blocks) {
        d.switchBuffers(in, out);
        ++switches;
        // The port carries the ring's values over 32,768.
        const auto value = [&](int i) { return std::lround(port[static_cast<size_t>(i)] * 32768.0f); };
        int first = 0, end = kFrames;
        while (first < kFrames && value(first) == 0) ++first;
        while (end > first && value(end - 1) == 0) --end;
        lag = -1;
        if (first < end) {
            const int64_t v = value(first);
            for (int i = first; i < end; ++i) runs = runs && value(i) == v + i - first;
            if (last >= 0) later = later && (v - 1 - last + kSpan) % kSpan < kSpan / 2;
            last = v - 1 + end - first;
            lag = ((switches * kFrames + first - (v - 1)) % kSpan + kSpan) % kSpan;
        }
        write(blocks * kFrames);
    };
    const int64_t window = 2 * JackAsioDevice::kLeadWindow / kFrames + 4;
    for (int k = 0; k < window; ++k) step(1);
    // The block written after switch n plays at switch n + 2.
    const int64_t steady = lag;
    EXPECT_EQ(steady, 3 * kFrames);
    enum Late { kCaughtUp, kDropped, kHalf };
    struct Case {
        int missed;
        Late late;
    };
    for (const Case c : {Case{1, kCaughtUp}, Case{3, kCaughtUp}, Case{3, kDropped}, Case{1, kHalf}}) {
        if (c.late == kHalf) {
            step(0);
            write(kFrames / 2);
            step(0);
            write(kFrames + kFrames / 2);
        } else {
            for (int k = 0; k < c.missed; ++k) step(0);
            if (c.late == kDropped) frames = switches * kFrames;
            step(c.late == kCaughtUp ? c.missed + 1 : 1);
        }
        int64_t after = 0;
        for (int k = 0; k < 4; ++k) {
            step(1);
            after = std::max(after, lag);
        }
        for (int k = 0; k < window; ++k) step(1);
        std::printf("missed %d (%s): lag %lld frames after, %lld in the end, %lld trims\n", c.missed,
                    c.late == kCaughtUp  ? "caught up"
                    : c.late == kDropped ? "dropped"
                                         : "half",
                    static_cast<long long>(after), static_cast<long long>(lag),
                    static_cast<long long>(d.leadTrims()));
        EXPECT_EQ(lag, steady) << c.missed << " missed, case " << c.late;
    }
    EXPECT_TRUE(runs);
    EXPECT_TRUE(later);
    EXPECT_EQ(d.leadTrims(), 3);
    d.close();
}

// The buffer switch for 4 inputs and 6 outputs at 256 frames against a
// plain memcpy of the same bytes (each input block into two rings, each
// output block out of its ring and the ring block cleared): under 3 times.
TEST_F(JackAsioDeviceTest, TheBufferSwitchCostsUnderThreeMemcpys) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "timed without sanitizers";
#endif
    constexpr int kIn = 4, kOut = 6, kFrames = 256;
    JackServer server(48000, kFrames, {"-C", "4", "-P", "6"});
    ASSERT_TRUE(server.ready());
    JackAsioDevice d;
    ASSERT_TRUE(d.load(0, kIn, kOut)) << d.statusText();
    for (int c = 0; c < kIn; ++c) d.useInputChannel(c);
    for (int c = 0; c < kOut; ++c) d.useOutputChannel(c);
    d.open(48000.0f, 0.1f, 0.1f, 0.02f, 0.1f);
    ASSERT_TRUE(d.running()) << d.statusText();
    d.client().deactivate();
    std::vector<float> ports(kFrames * (kIn + kOut), 0.25f), rings(kFrames * (2 * kIn + kOut));
    const float* in[kIn];
    float* out[kOut];
    for (int c = 0; c < kIn; ++c) in[c] = &ports[static_cast<size_t>(c * kFrames)];
    for (int c = 0; c < kOut; ++c) out[c] = &ports[static_cast<size_t>((kIn + c) * kFrames)];
    const auto copy = [&] {
        for (int c = 0; c < kIn; ++c)
            for (int r = 0; r < 2; ++r)
                std::memcpy(&rings[static_cast<size_t>((2 * c + r) * kFrames)], in[c],
                            kFrames * sizeof(float));
        for (int c = 0; c < kOut; ++c) {
            float* ring = &rings[static_cast<size_t>((2 * kIn + c) * kFrames)];
            std::memcpy(out[c], ring, kFrames * sizeof(float));
            std::memset(ring, 0, kFrames * sizeof(float));
        }
    };
    // The fastest of 20 runs of 500 calls each.
    const auto fastest = [](auto&& f) {
        double best = 1e30;
        for (int run = 0; run < 20; ++run) {
            const auto t0 = Clock::now();
            for (int i = 0; i < 500; ++i) f();
            best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / 500);
        }
        return best;
    };
    const double memcpyNs = fastest([&] {
        copy();
        asm volatile("" : : "r"(rings.data()), "r"(ports.data()) : "memory");
    });
    const double switchNs = fastest([&] {
        d.switchBuffers(in, out);
        asm volatile("" : : "r"(ports.data()) : "memory");
    });
    std::printf("buffer switch %.0f ns, memcpy %.0f ns: %.2fx\n", switchNs, memcpyNs, switchNs / memcpyNs);
    EXPECT_LT(switchNs, 3.0 * memcpyNs);
    d.close();
}

// A server that stops answering (SIGSTOP) under an open client: the close
// and the next open return within their bounds, the close is counted as
// left behind, and once the server runs again the device opens on it.
TEST_F(JackAsioDeviceTest, AServerThatStopsAnsweringHoldsNoCallBeyondItsBound) {
    JackServer server(48000, 256);
    ASSERT_TRUE(server.ready());
    JackAsioDevice d;
    ASSERT_TRUE(openLoop(d)) << d.statusText();
    const int64_t left = JackClient::abandonedCalls();
    server.signal(SIGSTOP);
    auto t0 = Clock::now();
    d.close();
    const double closeMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    t0 = Clock::now();
    const bool loaded = d.load(0, 1, 1);
    const double openMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    server.signal(SIGCONT);
    std::printf("close %.0f ms, open %.0f ms against a stopped server\n", closeMs, openMs);
    EXPECT_LT(closeMs, JackClient::kCloseMs + 300);
    EXPECT_LT(openMs, JackClient::kOpenMs + 300);
    EXPECT_FALSE(loaded);
    EXPECT_STREQ(d.statusText(), "Could not load ASIO driver");
    EXPECT_GE(JackClient::abandonedCalls(), left + 1);
    d.close();
    EXPECT_TRUE(within(5000, [&] { return openLoop(d); })) << d.statusText();
    EXPECT_TRUE(within(1000, [&] { return d.bufferSwitches() > 4; }));
}

}  // namespace
}  // namespace brevant
