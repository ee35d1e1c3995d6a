// Long runs over a JACK server: many open/stop cycles, and the event
// threads' CPU beside aplay's and arecord's on the same PCMs.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/audio_player.h"
#include "core/audio_recorder.h"
#include "core/devices/alsa_wave_devices.h"
#include "tests/core/devices/jack_rig.h"
#include "tests/core/devices/thread_cpu.h"
#include "tests/support/proc_entries.h"

namespace brevant {
namespace {

using testing::JackServer;
using testing::msSince;
using Clock = std::chrono::steady_clock;

// The sanitizers' own work and memory (quarantine, shadow) cover what the
// figures measure: looser there, and no resident-memory bound.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kCpuShare = 0.1;
constexpr double kStopMs = 250;
constexpr bool kResidentBound = false;
#else
// Over the 20 s run this allows 0.2 s of CPU time, against 2 s under the sanitizers.
constexpr double kCpuShare = 0.01;
constexpr double kStopMs = 100;
constexpr bool kResidentBound = true;
#endif

// After the first cycle, 200 more leave the same threads and descriptors
// and resident memory within 1 MB.
TEST(JackEndurance, TwoHundredCycles) {
    if (!testing::haveJack()) GTEST_SKIP() << "jackd is not installed";
    JackServer jack(48000);
    ASSERT_TRUE(jack.ready());
    AudioRecorder rec;
    AudioPlayer player;
    // One cycle runs before the baseline, so that whatever the first open sets up once and keeps
    // is not counted as a leak.
    ASSERT_TRUE(testing::openLoopPair(rec, player)) << rec.statusText() << player.statusText();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    player.stop();
    rec.stop();
    const int tasks = testing::procEntries("/proc/self/task"), fds = testing::procEntries("/proc/self/fd");
    const long rss = testing::residentKb();
    double worst = 0;
    const auto t0 = Clock::now();
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(testing::openLoopPair(rec, player))
            << "cycle " << i << ": " << rec.statusText() << player.statusText();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Each stop is timed alone and the slowest is kept, so one slow stop in 400 fails the test
        // where an average would hide it.
        auto t = Clock::now();
        player.stop();
        worst = std::max(worst, msSince(t));
        t = Clock::now();
        rec.stop();
        worst = std::max(worst, msSince(t));
    }
    const long rssAfter = testing::residentKb();
    std::printf("200 cycles in %.1f s, slowest stop %.1f ms, resident %ld kB after the first, %ld kB after\n",
                msSince(t0) / 1000.0, worst, rss, rssAfter);
    EXPECT_EQ(testing::procEntries("/proc/self/task"), tasks);
    EXPECT_EQ(testing::procEntries("/proc/self/fd"), fds);
    EXPECT_LT(worst, kStopMs) << "slowest stop (ms)";
    if (kResidentBound) {
        // Only growth is bounded; a process that shrank passes.
        EXPECT_LT(rssAfter - rss, 1024) << "resident growth (kB)";
    }
}

// A child's CPU seconds once it ended (at most `ms` more), or -1.
double childCpu(pid_t pid, int ms) {
    // wait4 reaps the child and gives the usage of that child alone, so aplay and arecord can be
    // told apart. With WNOHANG it returns 0 as long as the child runs.
    int status = 0;
    rusage u{};
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (::wait4(pid, &status, WNOHANG, &u) == 0) {
        // The killed child is still waited for, so no zombie stays behind. The -1 fails the
        // caller's check for a figure of at least 0.
        if (Clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &u);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // User and system time together: 0.15 s and 0.05 s give 0.2.
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// 20 s at 48 kHz on a server of 256-frame periods: the player's and the
// recorder's threads take under 1 % of a core; aplay and arecord run on the
// same PCMs at the same time with the same periods for comparison.
TEST(JackEndurance, EventThreadCpuBesideAplayAndArecord) {
    if (!testing::haveJack() || ::access("/usr/bin/aplay", X_OK) != 0 ||
        ::access("/usr/bin/arecord", X_OK) != 0)
        GTEST_SKIP() << "jackd or alsa-utils is not installed";
    constexpr int kSeconds = 20;
    // 256 frames at 48 kHz make 187.5 periods a second, so the event threads have frequent
    // wake-ups to pay for.
    JackServer jack(48000, 256);
    ASSERT_TRUE(jack.ready());
    AudioRecorder rec;
    auto in = std::make_shared<AlsaWaveInDevice>("bvin");
    ASSERT_TRUE(rec.openWaveInput(in, 48000, 2, 16, 1.0f, true, true)) << rec.statusText();
    AudioPlayer player;
    auto out = std::make_shared<AlsaWaveOutDevice>("bvout");
    ASSERT_TRUE(player.openWaveOutput(out, 48000, 2, 16, 0.1f, true, false)) << player.statusText();
    // 960000 frames, after which aplay and arecord end by themselves, about when the writer does.
    const std::string frames = std::to_string(48000 * kSeconds);
    // The children ask for the sizes our devices were granted, not those we asked for; with other
    // periods they would wake at another rate and the figures could not be compared.
    const std::string outPeriod = std::to_string(out->granted().periodFrames);
    const std::string outBuffer = std::to_string(out->granted().bufferFrames);
    const std::string inPeriod = std::to_string(in->granted().periodFrames);
    const std::string inBuffer = std::to_string(in->granted().bufferFrames);
    const pid_t aplay = testing::spawnTo({"/usr/bin/aplay", "-q", "-D", "bvout", "-t", "raw", "-f", "S16_LE",
                                          "-c", "2", "-r", "48000", "--period-size=" + outPeriod,
                                          "--buffer-size=" + outBuffer, "-s", frames, "/dev/zero"});
    const pid_t arecord = testing::spawnTo({"/usr/bin/arecord", "-q", "-D", "bvin", "-t", "raw", "-f",
                                            "S16_LE", "-c", "2", "-r", "48000", "--period-size=" + inPeriod,
                                            "--buffer-size=" + inBuffer, "-s", frames, "/dev/null"});
    ASSERT_GT(aplay, 0);
    ASSERT_GT(arecord, 0);

    // Both baselines come after the opens and the spawns, so set-up cost stays out of the result.
    // RUSAGE_SELF does not include the children.
    rusage self0{};
    ::getrusage(RUSAGE_SELF, &self0);
    const double ours0 =
        testing::threadCpuSeconds("AudioRecorder") + testing::threadCpuSeconds("AudioPlayer");
    std::atomic<double> writerCpu{0};
    // The sine is made on a thread of its own so that its cost can be measured and taken off the
    // process total.
    std::thread writer([&] {
        constexpr int kFrames = 256;
        float l[kFrames], r[kFrames];
        // 12 dB below full scale, about 8231.
        const double amplitude = 32768.0 * std::pow(10.0, -12.0 / 20.0);
        int64_t at = 0;
        const auto end = Clock::now() + std::chrono::seconds(kSeconds);
        while (Clock::now() < end && !player.deviceGone()) {
            player.collectFinished();
            // The queue is counted in values, two per frame, so a block needs room for 512. With a
            // limit of 9600, a fill of 9088 still takes the block and 9216 waits.
            if (player.queuedSamples() + player.pendingSamples() + 2 * kFrames > player.queueLimit()) {
                // The wait is bounded, so the loop returns to its deadline and to deviceGone even
                // when nothing wakes it.
                player.wake().wait_for(100);
                continue;
            }
            // `at` carries the frame position from block to block, which keeps the phase of the
            // sine continuous.
            for (int i = 0; i < kFrames; ++i)
                l[i] = r[i] = static_cast<float>(
                    std::round(amplitude * std::sin(2.0 * 3.14159265358979 * 997.0 * (at + i) / 48000.0)));
            player.writeBlock(l, r, kFrames, 1.0f, 1.0f);
            at += kFrames;
        }
        // RUSAGE_THREAD covers just the calling thread, so the writer has to read its own usage
        // before it ends.
        rusage u{};
        ::getrusage(RUSAGE_THREAD, &u);
        writerCpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                    1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    });
    writer.join();
    // Taken before the stops below, while the event threads are still there to be looked up by
    // name.
    const double ours =
        testing::threadCpuSeconds("AudioRecorder") + testing::threadCpuSeconds("AudioPlayer") - ours0;
    rusage self1{};
    ::getrusage(RUSAGE_SELF, &self1);
    const auto seconds = [](const rusage& u) {
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    };
    // The process less the test's writer: our threads and libjack's.
    const double process = seconds(self1) - seconds(self0) - writerCpu.load();
    // Asked before stop, while the recorder is still running. A stalled recorder does little work,
    // and its low CPU figure would then prove nothing.
    const bool stalled = rec.detectStall();
    player.stop();
    rec.stop();
    // The children had the whole run already; each gets up to 10 s more to finish.
    const double aplayCpu = childCpu(aplay, 10000), arecordCpu = childCpu(arecord, 10000);
    std::printf(
        "%d s: event threads %.2f %% of a core (process less the writer %.2f %%); aplay %.2f %%, arecord "
        "%.2f %%\n",
        kSeconds, 100 * ours / kSeconds, 100 * process / kSeconds, 100 * aplayCpu / kSeconds,
        100 * arecordCpu / kSeconds);
    EXPECT_FALSE(stalled);
    // Only our event threads have a bound. The figures for the whole process, aplay and arecord
    // are printed for comparison.
    EXPECT_LT(ours, kCpuShare * kSeconds);
    EXPECT_GE(aplayCpu, 0) << "aplay did not end";
    EXPECT_GE(arecordCpu, 0) << "arecord did not end";
}

}  // namespace
}  // namespace brevant
