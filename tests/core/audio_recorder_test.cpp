#include "core/audio_recorder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/log/error_state.h"
#include "tests/core/fake_wave_in_device.h"
#include "tests/support/alloc_counter.h"

namespace brevant {
namespace {

using testing::FakeInDevice;
using Clock = std::chrono::steady_clock;

// Waits up to 2 s for `done`.
template <class F>
bool eventually(F done) {
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

TEST(AudioRecorder, HeaderLengthByRateAndSize) {
    struct Case {
        int rate;
        bool small;
        int header;
    };
    const Case cases[] = {{44100, true, 2048},   {44100, false, 4096}, {96000, true, 6144},
                          {96000, false, 12288}, {32000, true, 2048},  {192000, false, 24576}};
    for (const Case& c : cases) {
        AudioRecorder rec;
        auto dev = std::make_shared<FakeInDevice>();
        ASSERT_TRUE(rec.openWaveInput(dev, c.rate, 2, 16, 0.0f, c.small, true));
        EXPECT_EQ(rec.headerLength(), c.header) << c.rate << " " << c.small;
        EXPECT_EQ(dev->openedHeader, c.header);
        // Latency 0: the ring holds eight headers.
        EXPECT_EQ(rec.ringLength(), 8 * c.header);
        rec.stop();
    }
    // A latency longer than eight headers sizes the ring by itself.
    AudioRecorder rec;
    ASSERT_TRUE(rec.openWaveInput(std::make_shared<FakeInDevice>(), 48000, 2, 16, 1.0f, true, true));
    EXPECT_EQ(rec.ringLength(), 96000);
}

// The first completed buffer is queued again but not made valid; then every
// buffer is, the header position wrapping at the ring's end and the fill
// position with it (the wrap point kept).
TEST(AudioRecorder, FirstBufferRequeuedThenRingWraps) {
    AudioRecorder rec;
    auto dev = std::make_shared<FakeInDevice>();
    ASSERT_TRUE(rec.openWaveInput(dev, 44100, 2, 16, 0.0f, true, true));
    const int h = rec.headerLength();
    EXPECT_EQ(dev->queued(), 2);
    dev->complete(1);
    ASSERT_TRUE(eventually([&] { return dev->unprepared.load() == 1 && dev->queued() == 2; }));
    ASSERT_TRUE(rec.dataEvent().wait_for(1000));
    EXPECT_EQ(rec.fillPosition(), 0);
    EXPECT_EQ(rec.timing().index(), 0u);
    for (int k = 1; k <= 9; ++k) {
        dev->complete(1);
        ASSERT_TRUE(eventually([&] { return dev->unprepared.load() == k + 1; }));
        ASSERT_TRUE(rec.dataEvent().wait_for(1000));
    }
    // Nine buffers valid in a ring of eight headers: wrapped once.
    EXPECT_EQ(rec.fillPosition(), h);
    EXPECT_EQ(rec.wrapPoint(), 8 * h);
    EXPECT_EQ(rec.timing().index(), 9u);
    // The valid data: the stream from the second buffer on, header by header.
    const int16_t* ring = rec.ring();
    EXPECT_EQ(ring[0], static_cast<int16_t>(8 * h));
    EXPECT_EQ(ring[h], static_cast<int16_t>(9 * h));
    rec.stop();
    ASSERT_GE(dev->starts.size(), 12u);
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(dev->starts[i] - ring, static_cast<long>((i % 8) * static_cast<size_t>(h))) << i;
}

TEST(AudioRecorder, OpenTexts) {
    struct Case {
        int error;
        const char* text;
    };
    const Case cases[] = {
        {-EBUSY,
         "Cannot open input: SOUND CARD IS IN USE! (2 channels, 16 bits/sample, sample rate 48000: 10)"},
        {-ENOENT,
         "Cannot open input: BAD DEVICE ID. Please select a valid sound card or restart Velmor Brevant."},
        {-ENODEV,
         "Cannot open input: BAD DEVICE ID. Please select a valid sound card or restart Velmor Brevant."},
        {-EINVAL, "Cannot open input (2 channels, 16 bits/sample, sample rate 48000: Error 16)"},
        {-EIO, "Cannot open input (2 channels, 16 bits/sample, sample rate 48000: Error 5)"},
    };
    for (const Case& c : cases) {
        AudioRecorder rec;
        auto dev = std::make_shared<FakeInDevice>();
        dev->openResult = c.error;
        EXPECT_FALSE(rec.openWaveInput(dev, 48000, 2, 16, 0.1f, true, true));
        EXPECT_STREQ(rec.statusText(), c.text);
        EXPECT_FALSE(rec.isOpen());
        float length = 0, fill = 0;
        EXPECT_FALSE(rec.bufferLevel(length, fill));
    }
}

// Opening an open device answers false and changes only the timing, the
// countdown and the status text.
TEST(AudioRecorder, OpeningAnOpenDevice) {
    AudioRecorder rec;
    auto dev = std::make_shared<FakeInDevice>();
    ASSERT_TRUE(rec.openWaveInput(dev, 48000, 2, 16, 0.1f, true, true));
    dev->complete(2);
    ASSERT_TRUE(eventually([&] { return rec.timing().index() == 1u; }));
    rec.setStallCount(11);
    ASSERT_TRUE(rec.detectStall());
    const int ring = rec.ringLength(), header = rec.headerLength(), fill = rec.fillPosition();
    auto other = std::make_shared<FakeInDevice>();
    EXPECT_FALSE(rec.openWaveInput(other, 96000, 2, 16, 2.0f, false, false));
    EXPECT_EQ(other->opens, 0);
    EXPECT_STREQ(rec.statusText(), "Sound card restarted after HANGUP!\n");
    EXPECT_EQ(rec.hangupCountdown(), 1);
    EXPECT_TRUE(eventually([&] { return rec.timing().index() == 0u; }));
    EXPECT_EQ(rec.ringLength(), ring);
    EXPECT_EQ(rec.headerLength(), header);
    EXPECT_EQ(rec.fillPosition(), fill);
    EXPECT_EQ(rec.rate(), 48000);
    EXPECT_TRUE(rec.isOpen());
    EXPECT_EQ(dev->opens, 1);
}

// After a stall the next open that is not fresh shows the restart note, the
// one after it nothing; a fresh open clears the countdown.
TEST(AudioRecorder, HangupNoteAfterStall) {
    AudioRecorder rec;
    ASSERT_TRUE(rec.openWaveInput(std::make_shared<FakeInDevice>(), 48000, 2, 16, 0.1f, true, true));
    rec.setStallCount(11);
    ASSERT_TRUE(rec.detectStall());
    EXPECT_EQ(rec.hangupCountdown(), 2);
    rec.stop();
    EXPECT_FALSE(rec.detectStall());  // closed
    const char* expected[] = {"Sound card restarted after HANGUP!\n", "", ""};
    for (const char* text : expected) {
        ASSERT_TRUE(rec.openWaveInput(std::make_shared<FakeInDevice>(), 48000, 2, 16, 0.1f, true, false));
        EXPECT_STREQ(rec.statusText(), text);
        rec.stop();
    }
    rec.setStallCount(0);
    ASSERT_TRUE(rec.openWaveInput(std::make_shared<FakeInDevice>(), 48000, 2, 16, 0.1f, true, true));
    EXPECT_EQ(rec.hangupCountdown(), 0);
}

// Waits that find nothing count as stalls: a device that delivers nothing
// makes the stall test fire after about 11 waits of 100 ms, and a device
// that is gone at once; data resets the count.
TEST(AudioRecorder, EmptyWaitsAndGoneDeviceStall) {
    {
        AudioRecorder rec;
        auto dev = std::make_shared<FakeInDevice>();
        const auto t0 = Clock::now();
        ASSERT_TRUE(rec.openWaveInput(dev, 48000, 2, 16, 0.1f, true, true));
        EXPECT_FALSE(rec.detectStall());
        ASSERT_TRUE(eventually([&] { return rec.detectStall(); }));
        EXPECT_GE(msSince(t0), 1000.0);
        EXPECT_LE(msSince(t0), 1800.0);
        dev->complete(1);
        ASSERT_TRUE(eventually([&] { return rec.stallCount() == 0; }));
    }
    {
        AudioRecorder rec;
        auto dev = std::make_shared<FakeInDevice>();
        dev->gone = true;
        ASSERT_TRUE(rec.openWaveInput(dev, 48000, 2, 16, 0.1f, true, true));
        ASSERT_TRUE(eventually([&] { return rec.detectStall(); }));
        const auto t0 = Clock::now();
        rec.stop();
        EXPECT_LT(msSince(t0), 100.0);
    }
}

// A queue head that the device never gives back ends the stop after 300
// unchanged passes; one that it gives back ends it at once.
TEST(AudioRecorder, StopEndsOnStuckQueue) {
    for (bool stuck : {false, true}) {
        AudioRecorder rec;
        auto dev = std::make_shared<FakeInDevice>();
        ASSERT_TRUE(rec.openWaveInput(dev, 48000, 2, 16, 0.1f, true, true));
        dev->stuck = stuck;
        const auto t0 = Clock::now();
        rec.stop();
        const double ms = msSince(t0);
        if (stuck) {
            EXPECT_GE(ms, 300.0);
            EXPECT_LT(ms, 1500.0);
            EXPECT_EQ(dev->unprepared.load(), 0);
        } else {
            EXPECT_LT(ms, 100.0);
            EXPECT_EQ(dev->unprepared.load(), 2);
        }
        EXPECT_FALSE(rec.isOpen());
        EXPECT_EQ(dev->closes, 1);
        // Reopening works after either.
        ASSERT_TRUE(rec.openWaveInput(std::make_shared<FakeInDevice>(), 48000, 2, 16, 0.1f, true, true));
    }
}

// A thread that does not end within 1000 ms is left to run on with its own
// state; one error is stored and the recorder opens again.
TEST(AudioRecorder, StopBoundsTheJoin) {
    reset_error_state();
    AudioRecorder rec;
    auto dev = std::make_shared<FakeInDevice>();
    ASSERT_TRUE(rec.openWaveInput(dev, 48000, 2, 16, 0.1f, true, true));
    dev->hangMs = 1500;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the thread is inside the long wait
    const auto t0 = Clock::now();
    rec.stop();
    const double ms = msSince(t0);
    EXPECT_GE(ms, 1000.0);
    EXPECT_LT(ms, 1300.0);
    EXPECT_EQ(last_message(), "AudioRecorder: WaitFor hThread TIMEOUT");
    EXPECT_EQ(error_state().errorCount.load(), 1);
    EXPECT_FALSE(rec.isOpen());
    dev.reset();  // the detached thread keeps its device
    ASSERT_TRUE(rec.openWaveInput(std::make_shared<FakeInDevice>(), 48000, 2, 16, 0.1f, true, true));
    rec.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(1700));  // the detached thread ends
    reset_error_state();
}

bool onEventThread() {
    return std::strcmp(current_thread_name(), "AudioRecorder EventThread") == 0;
}

TEST(AudioRecorder, EventThreadAllocatesNothing) {
    AudioRecorder rec;
    auto dev = std::make_shared<FakeInDevice>();
    ASSERT_TRUE(rec.openWaveInput(dev, 48000, 2, 16, 0.0f, true, true));
    testing::AllocationScope scope(onEventThread);
    for (int k = 1; k <= 200; ++k) {
        dev->complete(1);
        ASSERT_TRUE(eventually([&] { return dev->unprepared.load() == k; }));
    }
    EXPECT_EQ(scope.count(), 0);
    EXPECT_EQ(rec.timing().index(), 199u);
    float length = 0, fill = 0;
    ASSERT_TRUE(rec.bufferLevel(length, fill));
    EXPECT_FLOAT_EQ(length, static_cast<float>(rec.ringLength() / 2 / 48000.0 / 2));
}

}  // namespace
}  // namespace brevant
