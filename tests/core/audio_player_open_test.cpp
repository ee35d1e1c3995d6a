/*
 * Drives an AudioPlayer against a fake device that can refuse to open, stall, hang or vanish on
 * request. Blocks written to the player are first pending, then queued to the device as headers;
 * the fake's play() lets frames finish, and collectFinished() takes them off the queue and into
 * the timing. Queue and pending sizes are in samples over both channels, so a stereo frame counts
 * as two. Several tests bound the wall time of stop() and drain(), so a device that gives nothing
 * back may delay the caller but not block it.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/audio_player.h"
#include "platform/log/error_state.h"
#include "platform/threads/thread.h"
#include "tests/core/fake_wave_device.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/proc_entries.h"

namespace brevant {
namespace {

using testing::FakeDevice;
using Clock = std::chrono::steady_clock;

using testing::msSince;

// Applied to /proc/self/task this gives the number of threads, as Linux keeps one entry there per
// thread of the process.
int entries(const char* dir) {
    return testing::procEntries(dir);
}

// Writes `frames` of a constant block (in 64-frame blocks) through the player.
void writeFrames(AudioPlayer& p, int frames) {
    std::vector<float> l(64, 1000.0f), r(64, -1000.0f);
    // Whole blocks only, so a count that is not a multiple of 64 is rounded up: 2400 frames become
    // 38 blocks, or 2432 frames. Tests that check exact sample counts pass multiples of 64.
    for (int done = 0; done < frames; done += 64) p.writeBlock(l.data(), r.data(), 64, 1.0f, 1.0f);
}

TEST(AudioPlayerOpen, OpenTexts) {
    struct Case {
        int result;
        const char* text;
    };
    // The device answers with a negative errno, but the number in the text is not that errno:
    // EINVAL is 22 on Linux and reads as 16 here. Both missing-device errors share one text, which
    // leaves out the format.
    const Case cases[] = {
        {-EBUSY,
         "Cannot open output: SOUND CARD IS IN USE! (2 channels, 16 bits/sample, sample rate 48000: 10)"},
        {-ENOENT,
         "Cannot open output: BAD DEVICE ID. Please select a valid sound card or restart Velmor Brevant."},
        {-ENODEV,
         "Cannot open output: BAD DEVICE ID. Please select a valid sound card or restart Velmor Brevant."},
        {-EINVAL, "Cannot open output (2 channels, 16 bits/sample, sample rate 48000: Error 16)"},
    };
    for (const Case& c : cases) {
        AudioPlayer p;
        auto dev = std::make_shared<FakeDevice>();
        dev->openResult = c.result;
        EXPECT_FALSE(p.openWaveOutput(dev, 48000, 2, 16, 0.1f, true, false));
        EXPECT_STREQ(p.statusText(), c.text) << c.result;
        EXPECT_FALSE(p.isOpen());
    }
}

TEST(AudioPlayerOpen, LatencyZeroSizes) {
    AudioPlayer p;
    auto dev = std::make_shared<FakeDevice>();
    ASSERT_TRUE(p.openWaveOutput(dev, 44100, 2, 16, 0.0f, true, true));
    EXPECT_EQ(p.queueLimit(), 512);
    EXPECT_EQ(dev->openedRate, 44100);
    EXPECT_EQ(dev->openedLatency, 128);
    p.stop();
    EXPECT_EQ(dev->closes, 1);
}

// A second open answers false and touches only timing, countdown and text.
TEST(AudioPlayerOpen, OpeningAnOpenDevice) {
    SlotActivity activity;
    AudioPlayer p(&activity);
    auto dev = std::make_shared<FakeDevice>(4096);
    ASSERT_TRUE(p.openWaveOutput(dev, 48000, 2, 16, 0.01f, true, true));
    writeFrames(p, 1024);
    dev->play(1024);
    p.collectFinished();
    ASSERT_GT(p.timing().index(), 0u);
    EXPECT_EQ(activity.stalls.load(), 1);
    const int queued = p.queuedSamples(), pending = p.pendingSamples(), ring = p.ringLength();
    p.setHangupCountdown(2);
    // Rate, latency and device all differ from the first open, so any of them taken over by the
    // refused call would show in the checks below.
    EXPECT_FALSE(p.openWaveOutput(std::make_shared<FakeDevice>(), 96000, 2, 16, 1.0f, false, false));
    EXPECT_STREQ(p.statusText(), "Sound card restarted after HANGUP!\n");
    // The refused open still uses up one step of the countdown, from 2 to 1, along with showing
    // the note.
    EXPECT_EQ(p.hangupCountdown(), 1);
    EXPECT_TRUE(p.isOpen());
    EXPECT_EQ(p.rate(), 48000);
    EXPECT_EQ(p.queuedSamples(), queued);
    EXPECT_EQ(p.pendingSamples(), pending);
    EXPECT_EQ(p.ringLength(), ring);
    EXPECT_EQ(dev->opens, 1);
    p.collectFinished();  // the collect thread applies the timing reset
    EXPECT_EQ(p.timing().index(), 0u);
    p.stop();
}

TEST(AudioPlayerOpen, HangupNoteOnlyOnce) {
    AudioPlayer p;
    p.setHangupCountdown(2);
    ASSERT_TRUE(p.openWaveOutput(std::make_shared<FakeDevice>(), 48000, 2, 16, 0.1f, false, true));
    EXPECT_STREQ(p.statusText(), "Sound card restarted after HANGUP!\n");
    p.stop();
    EXPECT_STREQ(p.statusText(), "");
    // The countdown now stands at 1, which no longer produces the note; only the open that finds
    // it at 2 does.
    ASSERT_TRUE(p.openWaveOutput(std::make_shared<FakeDevice>(), 48000, 2, 16, 0.1f, false, true));
    EXPECT_STREQ(p.statusText(), "");
    p.stop();
    p.setHangupCountdown(2);
    // With true as the sixth argument the open clears the countdown instead of stepping it, so no
    // note appears even though it was just set to 2.
    ASSERT_TRUE(p.openWaveOutput(std::make_shared<FakeDevice>(), 48000, 2, 16, 0.1f, true, true));
    EXPECT_STREQ(p.statusText(), "");
    EXPECT_EQ(p.hangupCountdown(), 0);
    p.stop();
}

// Each completed header is one timing entry of its audio seconds.
TEST(AudioPlayerOpen, TimingAndBufferLevel) {
    AudioPlayer p;
    float length = 0, low = 0;
    EXPECT_FALSE(p.bufferLevel(length, low));
    auto dev = std::make_shared<FakeDevice>(1 << 16);
    ASSERT_TRUE(p.openWaveOutput(dev, 48000, 2, 16, 0.1f, true, true));
    writeFrames(p, 9600);
    ASSERT_EQ(p.queuedSamples(), 19200);
    // Half of the 9600 frames finish: 9600 samples stay queued, and 4800 / 48000 gives the 0.1 s
    // of audio in the timing.
    dev->play(4800);
    p.collectFinished();
    EXPECT_EQ(p.queuedSamples(), 9600);
    EXPECT_NEAR(p.timing().sumAudio(), 0.1, 1e-9);
    ASSERT_TRUE(p.bufferLevel(length, low));
    EXPECT_FLOAT_EQ(length, 0.2f);
    // The lowest fill is what was left after the collect: 9600 samples / 2 channels / 48000 = 0.1
    // s.
    EXPECT_FLOAT_EQ(low, 0.1f);
    ASSERT_TRUE(p.bufferLevel(length, low));
    EXPECT_FLOAT_EQ(low, 0.1f);  // restarted at the current queue
    p.stop();
    EXPECT_FALSE(p.bufferLevel(length, low));
}

// The thread relays the device's progress to the data event.
TEST(AudioPlayerOpen, ThreadSignalsData) {
    AudioPlayer p;
    auto dev = std::make_shared<FakeDevice>();
    ASSERT_TRUE(p.openWaveOutput(dev, 48000, 2, 16, 0.1f, true, false));
    EXPECT_EQ(p.noWait.load(), 0);
    dev->wakeWait();
    EXPECT_TRUE(p.wake().wait_for(2000));
    const auto t0 = Clock::now();
    p.stop();
    EXPECT_LT(msSince(t0), 100.0);
}

// Headers the device never finishes end the stop after 300 passes.
TEST(AudioPlayerOpen, StopEndsOnStuckQueue) {
    AudioPlayer p;
    auto dev = std::make_shared<FakeDevice>();
    ASSERT_TRUE(p.openWaveOutput(dev, 48000, 2, 16, 0.01f, true, true));
    writeFrames(p, 1024);
    ASSERT_GT(p.headers().queued(), 0);
    // Set only once headers are queued, so that stop() meets a queue that cannot empty.
    dev->stuck = true;
    const auto t0 = Clock::now();
    p.stop();
    const double ms = msSince(t0);
    EXPECT_GE(ms, 300.0);
    EXPECT_LT(ms, 3000.0);
    // The headers are dropped although the device never finished them, which leaves the player
    // ready for another open.
    EXPECT_EQ(p.headers().queued(), 0);
    EXPECT_FALSE(p.isOpen());
    EXPECT_EQ(dev->closes, 1);
    EXPECT_EQ(p.queueLimit(), 512);  // sized for latency 0
}

// Drain submits what is pending and waits for the device, within bounds.
TEST(AudioPlayerOpen, DrainSubmitsPendingAndEndsOnStuckHead) {
    AudioPlayer p;
    auto dev = std::make_shared<FakeDevice>();
    ASSERT_TRUE(p.openWaveOutput(dev, 48000, 2, 16, 0.1f, true, true));
    writeFrames(p, 640);
    ASSERT_EQ(p.pendingSamples(), 1280);
    const auto t0 = Clock::now();
    // No play() is called, so the submitted 1280 samples never finish: drain() gives up after its
    // bound and leaves them queued rather than discarding them.
    p.drain();
    EXPECT_GE(msSince(t0), 300.0);
    EXPECT_EQ(p.pendingSamples(), 0);
    EXPECT_EQ(p.queuedSamples(), 1280);
    dev->stuck = true;
    p.stop();
}

TEST(AudioPlayerOpen, StopBoundsTheJoin) {
    // The error count is compared with exactly 1 below, so errors from earlier tests must not be
    // in it.
    reset_error_state();
    AudioPlayer p;
    auto dev = std::make_shared<FakeDevice>();
    ASSERT_TRUE(p.openWaveOutput(dev, 48000, 2, 16, 0.1f, true, true));
    writeFrames(p, 9600);
    dev->hangMs = 1500;
    // Ends the wait the thread is already in, so that its next one is the 1500 ms hang.
    dev->wakeWait();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the thread is inside the long wait
    const auto t0 = Clock::now();
    p.stop();
    const double ms = msSince(t0);
    EXPECT_GE(ms, 1000.0);
    // About 1350 ms of the hang remain when stop() begins, so returning before 1300 ms shows that
    // it gave up on the thread rather than waiting for it.
    EXPECT_LT(ms, 1300.0);
    EXPECT_EQ(last_message(), "AudioPlayer: WaitFor hThread TIMEOUT");
    EXPECT_EQ(error_state().errorCount.load(), 1);
    EXPECT_FALSE(p.isOpen());
    dev.reset();  // the detached thread keeps its device, ring and headers
    ASSERT_TRUE(p.openWaveOutput(std::make_shared<FakeDevice>(), 48000, 2, 16, 0.1f, true, true));
    writeFrames(p, 9600);
    p.stop();
    // Longer than the whole 1500 ms hang. A thread still alive in a later test could upset the
    // thread count in CyclesLeaveNoThread.
    std::this_thread::sleep_for(std::chrono::milliseconds(1700));  // the detached thread ends
    reset_error_state();
}

TEST(AudioPlayerOpen, GoneDeviceEndsThread) {
    AudioPlayer p;
    auto dev = std::make_shared<FakeDevice>();
    // Set before the open so that the thread finds the device gone from its start. The data event
    // must be raised in this case too, or a caller waiting for data would sit out its full
    // timeout.
    dev->gone = true;
    ASSERT_TRUE(p.openWaveOutput(dev, 48000, 2, 16, 0.1f, true, true));
    EXPECT_TRUE(p.wake().wait_for(2000));
    EXPECT_TRUE(p.deviceGone());
    const auto t0 = Clock::now();
    p.stop();
    EXPECT_LT(msSince(t0), 100.0);
}

// Open/stop cycles leave no thread behind.
TEST(AudioPlayerOpen, CyclesLeaveNoThread) {
    AudioPlayer p;
    // Counted after the first cycle: a sanitizer's runtime starts a thread
    // of its own with the first thread it sees.
    int before = 0;
    for (int i = 0; i < 200; ++i) {
        // Read between two cycles, while no player is open; the 199 cycles that follow must bring
        // the count back to exactly this value.
        if (i == 1) before = entries("/proc/self/task");
        auto dev = std::make_shared<FakeDevice>();
        ASSERT_TRUE(p.openWaveOutput(dev, 48000, 2, 16, 0.05f, true, true));
        writeFrames(p, 2400);
        p.stop();
    }
    EXPECT_EQ(entries("/proc/self/task"), before);
}

// Filter for the allocation count. The string has to equal the name the player's thread runs
// under, otherwise that thread's allocations are not the ones counted.
bool onPlayerThread() {
    return std::strcmp(current_thread_name(), "AudioPlayer") == 0;
}

TEST(AudioPlayerOpen, ThreadAllocatesNothing) {
    AudioPlayer p;
    auto dev = std::make_shared<FakeDevice>();
    ASSERT_TRUE(p.openWaveOutput(dev, 48000, 2, 16, 0.1f, true, false));
    testing::AllocationScope scope(onPlayerThread);
    for (int k = 0; k < 200; ++k) {
        dev->wakeWait();
        // Waiting for the signal before the next wake takes the thread through its loop in each
        // round.
        ASSERT_TRUE(p.wake().wait_for(2000));
    }
    EXPECT_EQ(scope.count(), 0);
    p.stop();
}

}  // namespace
}  // namespace brevant
