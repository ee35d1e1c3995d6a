// Open and stop cycles of the wave devices over a JACK server, and what
// they do when the server dies.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/audio_player.h"
#include "core/audio_recorder.h"
#include "core/devices/alsa_wave_devices.h"
#include "tests/core/devices/jack_rig.h"
#include "tests/core/devices/period_run.h"
#include "tests/core/devices/sine_fit.h"
#include "tests/support/proc_entries.h"

namespace brevant {
namespace {

using testing::JackServer;
using Clock = std::chrono::steady_clock;

using testing::msSince;

int entries(const char* dir) {
    return testing::procEntries(dir);
}

// The counts are taken after a first full cycle, so what the first open keeps for good is part of
// the baseline. That cycle stops the recorder first and the 30 measured ones stop the player
// first, so both orders are run.
TEST(JackLifecycle, CyclesLeaveNoThreadOrDescriptorAndStopQuickly) {
    if (!testing::haveJack()) GTEST_SKIP() << "jackd is not installed";
    JackServer jack(48000);
    ASSERT_TRUE(jack.ready());
    AudioRecorder rec;
    AudioPlayer player;
    ASSERT_TRUE(testing::openLoopPair(rec, player)) << rec.statusText() << player.statusText();
    rec.stop();
    player.stop();
    const int tasks = entries("/proc/self/task"), fds = entries("/proc/self/fd");
    double worst = 0;
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(testing::openLoopPair(rec, player)) << rec.statusText() << player.statusText();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto t0 = Clock::now();
        player.stop();
        // Keeps the slowest single stop; the 20 ms of running before it is not timed.
        worst = std::max(worst, msSince(t0));
        const auto t1 = Clock::now();
        rec.stop();
        worst = std::max(worst, msSince(t1));
    }
    EXPECT_EQ(entries("/proc/self/task"), tasks);
    EXPECT_EQ(entries("/proc/self/fd"), fds);
    EXPECT_LT(worst, 100.0) << "slowest stop (ms)";
    std::printf("slowest stop %.1f ms\n", worst);
}

// SIGKILL gives the server no chance to say goodbye to its clients, so the recorder has to notice
// by itself that the data ended, and both stops have to return without a server to answer them.
TEST(JackLifecycle, ServerKilledStallsAndStopsInTime) {
    if (!testing::haveJack()) GTEST_SKIP() << "jackd is not installed";
    JackServer jack(48000);
    ASSERT_TRUE(jack.ready());
    AudioRecorder rec;
    AudioPlayer player;
    ASSERT_TRUE(testing::openLoopPair(rec, player)) << rec.statusText() << player.statusText();
    // The loop runs a while first, and the check after it shows that a healthy stream is not
    // reported as stalled; without that, the later stall would prove little.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(rec.detectStall());
    jack.kill(SIGKILL);
    const auto killed = Clock::now();
    bool stalled = false;
    // detectStall is polled every 20 ms, so the printed delay is coarse by about that much.
    while (!stalled && msSince(killed) < 3000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stalled = rec.detectStall();
    }
    EXPECT_TRUE(stalled);
    std::printf("stall seen %.0f ms after the kill\n", msSince(killed));
    EXPECT_EQ(rec.hangupCountdown(), 2);
    auto t0 = Clock::now();
    player.stop();
    // A stop may take far longer here than the 100 ms allowed with a live server, but it must
    // still end. Player and recorder are timed separately, so neither can use up the other's time.
    EXPECT_LT(msSince(t0), 1100.0);
    t0 = Clock::now();
    rec.stop();
    EXPECT_LT(msSince(t0), 1100.0);
}

// The device tool's recording ends naming the stall when its server dies.
TEST(JackLifecycle, ToolRecordingNamesTheStall) {
    if (!testing::haveJack()) GTEST_SKIP() << "jackd is not installed";
    JackServer jack(48000);
    ASSERT_TRUE(jack.ready());
    testing::TempDir dir;
    const std::string out = dir / "out.txt";
    const pid_t pid = testing::spawnTo(
        {BREVANT_DEVICES_TOOL, "record", "bvin", "48000", "0.1", "30", dir / "rec.wav"}, out.c_str());
    ASSERT_GT(pid, 0);
    // Killed once the tool's client is on the server (and a moment later).
    const auto spawned = Clock::now();
    // jack_lsp lists the ports of the server, and grep succeeds once one belongs to a client named
    // bvin. Killing the server earlier would test a failed open instead of a stall.
    while (msSince(spawned) < 10000 &&
           testing::runFor({"/bin/sh", "-c", "/usr/bin/jack_lsp | grep -q '^bvin:'"}, 2000) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    jack.kill(SIGKILL);
    const auto killed = Clock::now();
    int status = 0;
    // waitpid returns 0 while the tool runs. When it has ended, this call reaps it and `status`
    // keeps its exit state.
    while (::waitpid(pid, &status, WNOHANG) == 0 && msSince(killed) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double ms = msSince(killed);
    // After a reap in the loop there is no child left, so this returns -1 and leaves `status`
    // alone. A result of 0 can only mean that the tool is still running after the 5 s.
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the tool did not end";
    }
    EXPECT_LT(ms, 3000.0);
    // An end by a signal has no exit code, so this has to hold before the code is compared.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    std::ifstream f(out);
    const std::string text{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    // The whole output is compared, so any extra line from the tool fails the test too.
    EXPECT_EQ(text, "brevant_devices: recording stalled on bvin\n");
}

// Periods of one frame and of one second asked of the JACK PCMs: granted as
// the plug-in allows, the frames move at about the rate and the waiting
// thread does not spin.
TEST(JackLifecycle, ExtremePeriods) {
    if (!testing::haveJack()) GTEST_SKIP() << "jackd is not installed";
    JackServer jack(48000);
    ASSERT_TRUE(jack.ready());
    constexpr double kSeconds = 0.6;
    // The player asks for buffers of four periods, 4 and 192000 frames, and the recorder for two,
    // 2 and 96000.
    for (const int64_t period : {int64_t{1}, int64_t{48000}}) {
        AlsaWaveOutDevice out("bvout");
        ASSERT_EQ(out.open(48000, period, 4 * period), 0) << period;
        // The grant can differ from the request, and the bounds below depend on what was granted.
        const PcmGranted og = out.granted();
        const testing::PeriodRun played = testing::runDevice<AlsaWaveOutDevice, WaveHeader>(out, kSeconds);
        AlsaWaveInDevice in("bvin");
        ASSERT_EQ(in.open(48000, static_cast<int>(2 * period)), 0) << period;
        const PcmGranted ig = in.granted();
        const testing::PeriodRun recorded = testing::runDevice<AlsaWaveInDevice, WaveInHeader>(in, kSeconds);
        std::printf(
            "period %lld asked: out %lld / %lld granted, %lld frames, CPU %.2f %%; in %lld / %lld, %lld "
            "frames, CPU %.2f %%\n",
            static_cast<long long>(period), static_cast<long long>(og.periodFrames),
            static_cast<long long>(og.bufferFrames), static_cast<long long>(played.frames),
            100 * played.cpuSeconds / played.seconds, static_cast<long long>(ig.periodFrames),
            static_cast<long long>(ig.bufferFrames), static_cast<long long>(recorded.frames),
            100 * recorded.cpuSeconds / recorded.seconds);
        for (const testing::PeriodRun* run : {&played, &recorded}) {
            EXPECT_EQ(run->failed, 0) << period;
            // A thread that spun instead of sleeping would use close to all of the run time, far
            // above this tenth.
            EXPECT_LT(run->cpuSeconds, 0.1 * run->seconds) << period;
        }
        // Played: the buffer's fill and the rate; recorded: whole periods.
        EXPECT_GT(played.frames, 0.5 * 48000 * played.seconds) << period;
        // The device can take a full buffer before anything has been played, so that much is
        // allowed on top of the rate. For a run of 0.6 s the limits are 14400 and 43200 plus the
        // buffer.
        EXPECT_LT(played.frames, 1.5 * 48000 * played.seconds + og.bufferFrames) << period;
        // Frames arrive in whole periods, so up to one may be missing at the end of the run. With
        // 1024 granted, 0.6 s needs more than 14400 - 1024 = 13376; with a period longer than the
        // run, the lower limit drops below zero and no frames at all are accepted.
        EXPECT_GT(recorded.frames, 0.5 * 48000 * recorded.seconds - ig.periodFrames) << period;
        EXPECT_LT(recorded.frames, 1.5 * 48000 * recorded.seconds + ig.periodFrames) << period;
    }
}

// The device tool plays a sine WAV into the loop while a second one records
// it: what came back fits the sine in every 100 ms window.
TEST(JackLifecycle, ToolPlaysAndRecordsTheLoop) {
    if (!testing::haveJack()) GTEST_SKIP() << "jackd is not installed";
    constexpr int kRate = 48000;
    JackServer jack(kRate);
    ASSERT_TRUE(jack.ready());
    testing::TempDir dir;
    const double amplitude = 32768.0 * std::pow(10.0, -12.0 / 20.0);
    const int frames = 2 * kRate;
    {
        // 22 values of 16 bits leave room for the 44-byte header; two values per frame follow.
        std::vector<int16_t> wav(22 + 2 * static_cast<size_t>(frames));
        const uint32_t bytes = static_cast<uint32_t>(4 * frames);
        // Eleven 32-bit words, copied as they lie in memory, which gives a valid WAV header on a
        // little-endian machine. The sample byte count, 384000 here, goes in twice, once with 36
        // added for the rest of the header.
        const uint32_t head[] = {0x46464952u, 36 + bytes, 0x45564157u, 0x20746d66u, 16,   0x00020001u,
                                 kRate,       4 * kRate,  0x00100004u, 0x61746164u, bytes};
        std::memcpy(wav.data(), head, sizeof head);
        for (int i = 0; i < frames; ++i)
            wav[22 + 2 * i] = wav[23 + 2 * i] = static_cast<int16_t>(
                std::lround(amplitude * std::sin(2.0 * testing::kPi * testing::kFrequency * i / kRate)));
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the play tool is started.
        std::ofstream(dir / "in.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(2 * wav.size()));
    }
    // Recording is started before playing, so that it is already under way or close to it when the
    // sine begins.
    const pid_t rec = testing::spawnTo(
        {BREVANT_DEVICES_TOOL, "record", "bvin", "48000", "1.0", "4", dir / "out.wav"}, "/dev/null");
    ASSERT_GT(rec, 0);
    const pid_t play = testing::spawnTo(
        {BREVANT_DEVICES_TOOL, "play", "bvout", "48000", "0.1", dir / "in.wav"}, "/dev/null");
    ASSERT_GT(play, 0);
    bool joined = false;
    // The ports can be joined only when both tools have opened theirs, so connecting is tried for
    // about a second.
    for (int i = 0; i < 40 && !joined; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        joined = jack.connect();
    }
    // Not an ASSERT: the test must go on to wait for both tools, or they would be left running.
    EXPECT_TRUE(joined);
    EXPECT_EQ(testing::exitWithin(play, 10000), 0);
    EXPECT_EQ(testing::exitWithin(rec, 10000), 0);

    std::ifstream f(dir / "out.wav", std::ios::binary);
    const std::vector<char> b{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    ASSERT_GT(b.size(), 44u);
    std::vector<double> left;
    // Skips the header and takes the left value of each 4-byte frame; an incomplete frame at the
    // end is dropped. memcpy reads the value without relying on the alignment of the char buffer.
    for (size_t at = 44; at + 4 <= b.size(); at += 4) {
        int16_t v = 0;
        std::memcpy(&v, b.data() + at, 2);
        left.push_back(v);
    }
    // The samples are whole numbers, so above 0.5 means not zero.
    const auto first = std::find_if(left.begin(), left.end(), [](double v) { return std::abs(v) > 0.5; });
    ASSERT_NE(first, left.end()) << "nothing came back through the loop";
    // The loop joins while the sine plays: from its first to its last
    // sample that came back.
    const auto last = std::find_if(left.rbegin(), left.rend(), [](double v) { return std::abs(v) > 0.5; });
    // `end` is one past the last sample that is not zero: with ten samples and the last such one
    // at index 7, rend - last is 8.
    const int64_t start = first - left.begin(), end = left.rend() - last;
    ASSERT_GT(end - start, frames / 2) << "too little of the sine came back";
    const int window = kRate / 10;
    double worst = -400;
    // Leaves out the first half second after the join and at least one window before the end,
    // where the signal may not be steady. The length check above ensures that some windows remain:
    // 48001 samples still give four, starting at 24000, 28800, 33600 and 38400 from `start`.
    for (int64_t w0 = start + 5 * window; w0 + 2 * window <= end; w0 += window) {
        const testing::Fit fit = testing::fitSine(left.data() + w0, window, w0 - start, kRate);
        worst = std::max(worst, testing::dbfs(fit.residual));
        // Within one 16-bit step of the amplitude written, about 8231, so a gain change anywhere
        // in the loop shows up here.
        EXPECT_NEAR(fit.amplitude, amplitude, 1.0);
    }
    std::printf("tool loop: worst window residual %.1f dBFS\n", worst);
    EXPECT_LT(worst, -80.0);
}

}  // namespace
}  // namespace brevant
