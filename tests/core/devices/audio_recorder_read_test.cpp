#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/audio_recorder.h"
#include "tests/core/fake_wave_in_device.h"

namespace brevant {
namespace {

using testing::FakeInDevice;
using Clock = std::chrono::steady_clock;

// A device that is there but delivers nothing: its waits report activity,
// so only the readers count stalls.
class SilentDevice : public FakeInDevice {
public:
    int wait(int ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 20)));
        return 1;
    }
};

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

bool waitForFill(const AudioRecorder& rec, int32_t previous) {
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (rec.fillPosition() == previous) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Two readers take the same stream, each at its own pace and grain, across
// two wraps of the ring.
TEST(AudioRecorderRead, TwoReadersReadTheSameDataIndependently) {
    AudioRecorder rec;
    auto dev = std::make_shared<FakeInDevice>();
    ASSERT_TRUE(rec.openWaveInput(dev, 44100, 2, 16, 0.0f, true, true));
    const int header = rec.headerLength();  // 2048 values, 8 per ring
    const int frames = header / 2;
    int64_t next[2] = {0, 0};
    int bad[2] = {0, 0};
    dev->complete(1);  // the first buffer is made valid by the second
    std::vector<float> block(static_cast<size_t>(header));
    for (int step = 0; step < 20; ++step) {
        const int32_t before = rec.fillPosition();
        dev->complete(1);
        ASSERT_TRUE(waitForFill(rec, before)) << step;
        // Reader 0: one block.
        ASSERT_TRUE(rec.readBlock(frames, 0, block.data())) << step;
        for (float v : block) bad[0] += v != static_cast<float>(static_cast<int16_t>(next[0]++));
        // Reader 1: blocks of 7 frames, the rest value by value.
        int done = 0;
        for (; done + 7 <= frames; done += 7) {
            ASSERT_TRUE(rec.readBlock(7, 1, block.data()));
            for (int i = 0; i < 14; ++i)
                bad[1] +=
                    block[static_cast<size_t>(i)] != static_cast<float>(static_cast<int16_t>(next[1]++));
        }
        for (int i = 0; i < 2 * (frames - done); ++i) {
            int16_t v = 0;
            ASSERT_TRUE(rec.readSample(v, 1));
            bad[1] += v != static_cast<int16_t>(next[1]++);
        }
        EXPECT_EQ(rec.readerPosition(0), rec.readerPosition(1));
    }
    EXPECT_EQ(bad[0], 0);
    EXPECT_EQ(bad[1], 0);
    EXPECT_EQ(next[0], 20 * header);
    EXPECT_EQ(next[1], 20 * header);
    EXPECT_EQ(rec.stallCount(), 0);
    rec.stop();
}

// A device that delivers nothing adds one stall per 6 waits of 100 ms; the
// values not read stay as they were; a completed block clears the count.
TEST(AudioRecorderRead, SilentDeviceAddsOneStallPerSixWaits) {
    AudioRecorder rec;
    auto dev = std::make_shared<SilentDevice>();
    ASSERT_TRUE(rec.openWaveInput(dev, 44100, 2, 16, 0.0f, true, true));
    std::vector<float> block(128, 5.0f);
    const auto t0 = Clock::now();
    EXPECT_FALSE(rec.readBlock(64, 0, block.data()));
    EXPECT_EQ(rec.stallCount(), 1);
    int16_t v = 3;
    EXPECT_FALSE(rec.readSample(v, 1));
    EXPECT_EQ(rec.stallCount(), 2);
    const double ms = msSince(t0);
    EXPECT_GE(ms, 2 * 6 * 100 - 20);
    EXPECT_LT(ms, 2 * 6 * 100 + 1000);
    EXPECT_EQ(block[0], 5.0f);
    EXPECT_EQ(block[127], 5.0f);
    EXPECT_EQ(v, 3);

    dev->complete(2);
    ASSERT_TRUE(waitForFill(rec, 0));
    EXPECT_TRUE(rec.readBlock(64, 0, block.data()));
    EXPECT_EQ(rec.stallCount(), 0);
    rec.stop();
}

// A device gone stays stalled when a reader then completes a block from
// the data still valid.
TEST(AudioRecorderRead, GoneDeviceStaysStalledAfterACompleteRead) {
    AudioRecorder rec;
    auto dev = std::make_shared<FakeInDevice>();
    ASSERT_TRUE(rec.openWaveInput(dev, 44100, 2, 16, 0.0f, true, true));
    dev->complete(2);
    ASSERT_TRUE(waitForFill(rec, 0));
    dev->gone = true;
    dev->wakeWait();
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (!rec.isStalled() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(rec.isStalled());
    std::vector<float> block(256);
    EXPECT_TRUE(rec.readBlock(128, 0, block.data()));
    EXPECT_TRUE(rec.isStalled());
    EXPECT_TRUE(rec.detectStall());
    rec.stop();
    // A fresh open clears it.
    dev->gone = false;
    ASSERT_TRUE(rec.openWaveInput(dev, 44100, 2, 16, 0.0f, true, true));
    EXPECT_FALSE(rec.isStalled());
    rec.stop();
}

TEST(AudioRecorderRead, StalledAboveTen) {
    AudioRecorder rec;
    ASSERT_TRUE(rec.openWaveInput(std::make_shared<SilentDevice>(), 44100, 2, 16, 0.0f, true, true));
    const struct {
        int stalls;
        bool stalled;
    } cases[] = {{0, false}, {10, false}, {11, true}, {31, true}};
    for (const auto& c : cases) {
        rec.setStallCount(c.stalls);
        EXPECT_EQ(rec.isStalled(), c.stalled) << c.stalls;
    }
    rec.stop();
}

// A closed recorder reads nothing and waits for nothing.
TEST(AudioRecorderRead, ClosedOrBadReaderReadsNothing) {
    AudioRecorder rec;
    float block[4] = {1, 2, 3, 4};
    int16_t v = 9;
    EXPECT_FALSE(rec.readBlock(2, 0, block));
    EXPECT_FALSE(rec.readSample(v, 0));
    ASSERT_TRUE(rec.openWaveInput(std::make_shared<FakeInDevice>(), 44100, 2, 16, 0.0f, true, true));
    const auto t0 = Clock::now();
    EXPECT_FALSE(rec.readBlock(2, 2, block));
    EXPECT_FALSE(rec.readSample(v, -1));
    EXPECT_LT(msSince(t0), 50.0);
    EXPECT_EQ(block[0], 1.0f);
    EXPECT_EQ(v, 9);
    rec.stop();
}

}  // namespace
}  // namespace brevant
