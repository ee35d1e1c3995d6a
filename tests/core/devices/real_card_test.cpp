// The wave devices on a real sound card: BREVANT_TEST_PCM names its ALSA
// PCM (both directions); without it these cases skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "core/audio_player.h"
#include "core/audio_recorder.h"
#include "core/devices/alsa_wave_devices.h"
#include "tests/support/proc_entries.h"

namespace brevant {
namespace {

using testing::msSince;
using Clock = std::chrono::steady_clock;

// An unset variable and an empty one both give "", on which the tests skip.
std::string testPcm() {
    const char* pcm = std::getenv("BREVANT_TEST_PCM");
    return pcm == nullptr ? std::string() : std::string(pcm);
}

// Plays a sine while recording for `seconds`; the audio/wall ratios after
// the first second (the start fills the buffers) and whether it stalled.
struct CardRun {
    // Audio time over wall time: 1.0 means the card keeps its nominal rate, 0.99 that it runs 1%
    // slow.
    double recRatio = 0, playRatio = 0;
    bool stalled = false, playerGone = false;
    double stopMs = 0;
};

// Opens the recorder and the player on the same PCM and feeds the player from this thread until
// the time is up, the player's device is gone or the recorder stalls. Both are stopped before the
// return, so runs can follow each other.
CardRun runCard(const std::string& pcm, int rate, double seconds) {
    CardRun run;
    AudioRecorder rec;
    AudioPlayer player;
    EXPECT_TRUE(rec.openWaveInput(std::make_shared<AlsaWaveInDevice>(pcm), rate, 2, 16, 1.0f, true, true))
        << rec.statusText();
    EXPECT_TRUE(
        player.openWaveOutput(std::make_shared<AlsaWaveOutDevice>(pcm), rate, 2, 16, 0.1f, true, false))
        << player.statusText();
    // An EXPECT doesn't end the function, so a failed open leaves here with the zeros of a fresh
    // CardRun.
    if (!rec.isOpen() || !player.isOpen()) return run;
    constexpr int kFrames = 256;
    float l[kFrames], r[kFrames];
    int64_t at = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    bool settled = false;
    double recAudio = 0, recWall = 0, playAudio = 0, playWall = 0;
    while (Clock::now() < end && !player.deviceGone() && !rec.detectStall()) {
        // The sums at the first pass after 1 s are kept and subtracted at the end. A shorter run
        // never gets here: its ratios cover the start as well and mean little, so the cycle test
        // reads only stopMs.
        if (!settled && msSince(start) > 1000) {
            settled = true;
            recAudio = rec.timing().sumAudio();
            recWall = rec.timing().sumWall();
            playAudio = player.timing().sumAudio();
            playWall = player.timing().sumWall();
        }
        // Finished buffers are collected before the queue is measured, so that the check below
        // works on the current fill.
        player.collectFinished();
        // A stereo block is 2 * 256 = 512 samples. If it would pass the limit, the thread waits
        // for the player's wake, at most 100 ms, then goes back through the loop's conditions; a
        // dead device therefore can't hold it here.
        if (player.queuedSamples() + player.pendingSamples() + 2 * kFrames > player.queueLimit()) {
            player.wake().wait_for(100);
            continue;
        }
        // `at` counts frames over all blocks, so the sine runs on without a phase jump at block
        // borders. It advances only when a block is written.
        for (int i = 0; i < kFrames; ++i)
            l[i] = r[i] = static_cast<float>(
                std::round(8000.0 * std::sin(2.0 * 3.14159265358979 * 997.0 * (at + i) / rate)));
        player.writeBlock(l, r, kFrames, 1.0f, 1.0f);
        at += kFrames;
    }
    // The stall and the lost device are read before the stops, so they describe the run and not
    // the shutdown.
    run.stalled = rec.detectStall();
    run.playerGone = player.deviceGone();
    run.recRatio = (rec.timing().sumAudio() - recAudio) / (rec.timing().sumWall() - recWall);
    run.playRatio = (player.timing().sumAudio() - playAudio) / (player.timing().sumWall() - playWall);
    // One time for both stops in sequence, the player's first.
    const auto t0 = Clock::now();
    player.stop();
    rec.stop();
    run.stopMs = msSince(t0);
    return run;
}

// The card runs at its rate in both directions without a stall.
TEST(RealCard, PlaysAndRecordsAtTheRate) {
    const std::string pcm = testPcm();
    if (pcm.empty()) GTEST_SKIP() << "BREVANT_TEST_PCM names no sound card";
    for (const int rate : {44100, 48000}) {
        // Of the 4 s about 3 s are measured, so the tolerance of 0.01 allows roughly 30 ms of
        // drift.
        const CardRun run = runCard(pcm, rate, 4.0);
        std::printf("%s at %d: audio/wall %.4f (in) %.4f (out), stop %.1f ms\n", pcm.c_str(), rate,
                    run.recRatio, run.playRatio, run.stopMs);
        EXPECT_FALSE(run.stalled) << rate;
        EXPECT_FALSE(run.playerGone) << rate;
        EXPECT_NEAR(run.recRatio, 1.0, 0.01) << rate;
        EXPECT_NEAR(run.playRatio, 1.0, 0.01) << rate;
        EXPECT_LT(run.stopMs, 200.0) << rate;
    }
}

// Open/stop cycles on the card leave no thread or descriptor.
TEST(RealCard, CyclesLeaveNoThreadOrDescriptor) {
    const std::string pcm = testPcm();
    if (pcm.empty()) GTEST_SKIP() << "BREVANT_TEST_PCM names no sound card";
    // One run before the counts, so that whatever the first open loads or starts once for the
    // process is already in the baseline.
    runCard(pcm, 48000, 0.2);
    const int tasks = testing::procEntries("/proc/self/task"), fds = testing::procEntries("/proc/self/fd");
    double worst = 0;
    for (int i = 0; i < 20; ++i) worst = std::max(worst, runCard(pcm, 48000, 0.05).stopMs);
    EXPECT_EQ(testing::procEntries("/proc/self/task"), tasks);
    EXPECT_EQ(testing::procEntries("/proc/self/fd"), fds);
    EXPECT_LT(worst, 200.0) << "slowest stop of both (ms)";
}

}  // namespace
}  // namespace brevant
