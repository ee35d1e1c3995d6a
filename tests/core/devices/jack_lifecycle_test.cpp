// Open and stop cycles of the wave devices over a JACK server, and what
// they do when the server dies.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "core/audio_player.h"
#include "core/audio_recorder.h"
#include "core/devices/alsa_wave_devices.h"
#include "tests/core/devices/jack_rig.h"
#include "tests/support/proc_entries.h"

namespace brevant {
namespace {

using testing::JackServer;
using Clock = std::chrono::steady_clock;

using testing::msSince;

int entries(const char* dir) {
    return testing::procEntries(dir);
}

bool openBoth(AudioRecorder& rec, AudioPlayer& player) {
    return rec.openWaveInput(std::make_shared<AlsaWaveInDevice>("bvin"), 48000, 2, 16, 0.1f, true, true) &&
           player.openWaveOutput(std::make_shared<AlsaWaveOutDevice>("bvout"), 48000, 2, 16, 0.1f, true,
                                 true);
}

TEST(JackLifecycle, CyclesLeaveNoThreadOrDescriptorAndStopQuickly) {
    if (!testing::haveJack()) GTEST_SKIP() << "jackd is not installed";
    JackServer jack(48000);
    ASSERT_TRUE(jack.ready());
    AudioRecorder rec;
    AudioPlayer player;
    ASSERT_TRUE(openBoth(rec, player)) << rec.statusText() << player.statusText();
    rec.stop();
    player.stop();
    const int tasks = entries("/proc/self/task"), fds = entries("/proc/self/fd");
    double worst = 0;
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(openBoth(rec, player)) << rec.statusText() << player.statusText();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto t0 = Clock::now();
        player.stop();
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

TEST(JackLifecycle, ServerKilledStallsAndStopsInTime) {
    if (!testing::haveJack()) GTEST_SKIP() << "jackd is not installed";
    JackServer jack(48000);
    ASSERT_TRUE(jack.ready());
    AudioRecorder rec;
    AudioPlayer player;
    ASSERT_TRUE(openBoth(rec, player)) << rec.statusText() << player.statusText();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(rec.detectStall());
    jack.kill(SIGKILL);
    const auto killed = Clock::now();
    bool stalled = false;
    while (!stalled && msSince(killed) < 3000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stalled = rec.detectStall();
    }
    EXPECT_TRUE(stalled);
    std::printf("stall seen %.0f ms after the kill\n", msSince(killed));
    EXPECT_EQ(rec.hangupCountdown(), 2);
    auto t0 = Clock::now();
    player.stop();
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
    std::vector<std::string> argv = {BREVANT_DEVICES_TOOL, "record", "bvin", "48000", "0.1", "30",
                                     dir / "rec.wav"};
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    // Killed once the tool's client is on the server (and a moment later).
    const auto spawned = Clock::now();
    while (msSince(spawned) < 10000 &&
           testing::runFor({"/bin/sh", "-c", "/usr/bin/jack_lsp | grep -q '^bvin:'"}, 2000) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    jack.kill(SIGKILL);
    const auto killed = Clock::now();
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0 && msSince(killed) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double ms = msSince(killed);
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the tool did not end";
    }
    EXPECT_LT(ms, 3000.0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    std::ifstream f(out);
    const std::string text{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, "brevant_devices: recording stalled on bvin\n");
}

}  // namespace
}  // namespace brevant
