// The two slot readers of one recorder over a JACK loop: each reads the
// whole stream on its own thread at its own grain, and a server that goes
// away makes both give up and count stalls.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "core/audio_player.h"
#include "core/audio_recorder.h"
#include "core/devices/alsa_wave_devices.h"
#include "tests/core/devices/jack_rig.h"
#include "tests/core/devices/sine_fit.h"

namespace brevant {
namespace {

using testing::JackServer;
using Clock = std::chrono::steady_clock;

// The player loops a stereo sine into the recorder while two threads read it, one per slot. The
// two copies are compared sample by sample, then one second of reader 0's copy is fitted, so the
// fit speaks for both.
TEST(JackReaders, BothReadersGetTheWholeSine) {
    if (!testing::haveJack()) GTEST_SKIP() << "jackd is not installed";
    constexpr int kRate = 48000;
    constexpr int kSeconds = 3;
    // Declared before the recorder and player, so it is destroyed after them and the server
    // outlives its clients.
    JackServer jack(kRate);
    ASSERT_TRUE(jack.ready());
    AudioRecorder rec;
    ASSERT_TRUE(rec.openWaveInput(std::make_shared<AlsaWaveInDevice>("bvin"), kRate, 2, 16, 1.0f, true, true))
        << rec.statusText();
    AudioPlayer player;
    ASSERT_TRUE(
        player.openWaveOutput(std::make_shared<AlsaWaveOutDevice>("bvout"), kRate, 2, 16, 0.1f, true, false))
        << player.statusText();
    // The ports exist only while both PCMs are open, so the join comes after the two opens.
    ASSERT_TRUE(jack.connect());

    const double amplitude = 32768.0 * std::pow(10.0, -12.0 / 20.0);
    const int64_t playFrames = int64_t{kSeconds} * kRate;
    std::atomic<bool> playing{true};
    std::thread writer([&] {
        constexpr int kFrames = 256;
        float l[kFrames], r[kFrames];
        int64_t at = 0;
        const auto end = Clock::now() + std::chrono::seconds(kSeconds + 10);
        while (at < playFrames && Clock::now() < end && !player.deviceGone()) {
            player.collectFinished();
            // Both counts are in samples, two per frame, so a block of 256 frames needs room for
            // 512. Waiting leaves the position unmoved, and the sine continues without a gap.
            if (player.queuedSamples() + player.pendingSamples() + 2 * kFrames > player.queueLimit()) {
                player.wake().wait_for(100);
                continue;
            }
            for (int i = 0; i < kFrames; ++i) {
                const double ph =
                    2.0 * testing::kPi * testing::kFrequency * static_cast<double>(at + i) / kRate;
                l[i] = static_cast<float>(std::round(amplitude * std::sin(ph)));
                // The right channel is the left negated, so a mix of the two would cancel to
                // silence.
                r[i] = -l[i];
            }
            player.writeBlock(l, r, kFrames, 1.0f, 1.0f);
            at += kFrames;
        }
        player.drain();
        playing = false;
    });
    // Reader 0 in blocks of 480 frames, reader 1 in blocks of 1,000.
    const size_t want = static_cast<size_t>(playFrames + kRate) * 2;
    // Each reader collects (144,000 + 48,000) * 2 = 384,000 floats, 4 s of stereo, which leaves a
    // second for the loop's delay around the 3 s sine. That is exactly 400 blocks of 480 frames or
    // 192 of 1,000.
    std::vector<float> got[2];
    int failedReads[2] = {0, 0};
    // Each thread touches only its own reader's elements of the two arrays, so no lock is needed;
    // the results are looked at after the join.
    auto read = [&](int reader, int frames) {
        std::vector<float> block(static_cast<size_t>(frames) * 2);
        got[reader].reserve(want + block.size());
        const auto end = Clock::now() + std::chrono::seconds(kSeconds + 10);
        while (got[reader].size() < want && Clock::now() < end) {
            if (!rec.readBlock(frames, reader, block.data())) {
                // A failed read appends nothing and is tried again until the deadline, 13 s after
                // the start.
                ++failedReads[reader];
                continue;
            }
            got[reader].insert(got[reader].end(), block.begin(), block.end());
        }
    };
    std::thread second(read, 1, 1000);
    read(0, 480);
    second.join();
    writer.join();
    EXPECT_EQ(failedReads[0], 0);
    EXPECT_EQ(failedReads[1], 0);
    EXPECT_EQ(rec.stallCount(), 0);
    player.stop();
    rec.stop();
    ASSERT_GE(got[0].size(), want);
    ASSERT_GE(got[1].size(), want);
    EXPECT_TRUE(
        std::equal(got[0].begin(), got[0].begin() + static_cast<std::ptrdiff_t>(want), got[1].begin()));

    // Left and right (negated) from 0.5 s after the sine's arrival, 1 s.
    const auto first =
        std::find_if(got[0].begin(), got[0].end(), [](float v) { return std::fabs(v) > 0.5f; });
    ASSERT_NE(first, got[0].end());
    // Two floats make a frame: a first loud float at index 9,601 is frame 4,800, and the window
    // starts at 4,800 + 24,000 = 28,800. The division also holds when the right channel is the
    // first found.
    const int64_t start = (first - got[0].begin()) / 2 + kRate / 2;
    // Keeps the copy below inside the samples that were compared.
    ASSERT_LE(static_cast<size_t>(start + kRate) * 2, want);
    std::vector<double> l(kRate), r(kRate);
    for (int i = 0; i < kRate; ++i) {
        l[static_cast<size_t>(i)] = got[0][static_cast<size_t>(start + i) * 2];
        r[static_cast<size_t>(i)] = -got[0][static_cast<size_t>(start + i) * 2 + 1];
    }
    // Only amplitude and residual are used, so the time offset can be 0. A frame lost or repeated
    // inside the window would shift the rest of the sine and raise the residual.
    const testing::Fit fl = testing::fitSine(l.data(), kRate, 0, kRate);
    const testing::Fit fr = testing::fitSine(r.data(), kRate, 0, kRate);
    std::printf("reader 0: amplitude %.1f / %.1f (want %.1f), residual %.1f dBFS\n", fl.amplitude,
                fr.amplitude, amplitude, testing::dbfs(std::max(fl.residual, fr.residual)));
    EXPECT_NEAR(fl.amplitude, amplitude, 1.0);
    EXPECT_NEAR(fr.amplitude, amplitude, 1.0);
    EXPECT_LT(testing::dbfs(std::max(fl.residual, fr.residual)), -80.0);
}

// The server killed under the readers: once they have read what was valid
// their reads give up within their waits, and the recorder stays stalled
// although the readers' last blocks were complete.
TEST(JackReaders, ServerGoneStallsTheReaders) {
    if (!testing::haveJack()) GTEST_SKIP() << "jackd is not installed";
    JackServer jack(48000);
    ASSERT_TRUE(jack.ready());
    AudioRecorder rec;
    ASSERT_TRUE(rec.openWaveInput(std::make_shared<AlsaWaveInDevice>("bvin"), 48000, 2, 16, 0.2f, true, true))
        << rec.statusText();
    std::vector<float> block(960);
    // No ports are joined here, as only the arrival of frames matters. This read shows that
    // recording runs before the kill, and it moves reader 0 alone.
    ASSERT_TRUE(rec.readBlock(480, 0, block.data()));
    // Returns once the server's process has ended, so the drain below is finite.
    jack.kill(SIGKILL);
    // Drain what was valid, then the reads fail within their waits.
    const auto end = Clock::now() + std::chrono::seconds(10);
    for (int reader = 0; reader < 2; ++reader) {
        // The loop normally ends on a failed read. The timed read after it therefore starts with
        // no full block left and shows the whole wait.
        while (rec.readBlock(480, reader, block.data()) && Clock::now() < end) {
        }
        const auto t0 = Clock::now();
        EXPECT_FALSE(rec.readBlock(480, reader, block.data()));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        EXPECT_GT(ms, 500.0);
        EXPECT_LT(ms, 1500.0);
    }
    EXPECT_TRUE(rec.isStalled());
    EXPECT_TRUE(rec.detectStall());
    rec.stop();
}

}  // namespace
}  // namespace brevant
