// The round trip from a player write to the recorder's read over a JACK
// loop, against what the settings give and beside jack_iodelay's figure
// for a direct port loop on the same server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/audio_player.h"
#include "core/audio_recorder.h"
#include "core/devices/alsa_wave_devices.h"
#include "tests/core/devices/jack_rig.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

using testing::JackServer;
using Clock = std::chrono::steady_clock;

double secondsOf(Clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// jack_iodelay on a loop of its own ports: its last round-trip figure in
// frames, or -1.
double iodelayFrames() {
    testing::TempDir dir;
    const std::string out = dir / "iodelay.txt";
    const pid_t pid = testing::spawnTo({"/usr/bin/stdbuf", "-oL", "/usr/bin/jack_iodelay"}, out.c_str());
    if (pid <= 0) return -1;
    bool joined = false;
    for (int i = 0; i < 40 && !joined; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        joined = testing::runFor({"/usr/bin/jack_connect", "jack_delay:out", "jack_delay:in"}, 2000) == 0;
    }
    if (joined) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream f(out);
    double frames = -1;
    for (std::string line; std::getline(f, line);)
        if (line.find("total roundtrip latency") != std::string::npos) frames = std::stod(line);
    return frames;
}

TEST(JackRoundTrip, PlayerToRecorderWithinAPeriodOfTheSettings) {
    if (!testing::haveJack() || ::access("/usr/bin/jack_iodelay", X_OK) != 0 ||
        ::access("/usr/bin/stdbuf", X_OK) != 0)
        GTEST_SKIP() << "jackd or jack_iodelay is not installed";
    constexpr int kRate = 48000;
    JackServer jack(kRate);
    ASSERT_TRUE(jack.ready());
    const double iodelay = iodelayFrames();
    ASSERT_GT(iodelay, 0) << "no figure from jack_iodelay";

    AudioRecorder rec;
    ASSERT_TRUE(rec.openWaveInput(std::make_shared<AlsaWaveInDevice>("bvin"), kRate, 2, 16, 1.0f, true, true))
        << rec.statusText();
    AudioPlayer player;
    auto out = std::make_shared<AlsaWaveOutDevice>("bvout");
    ASSERT_TRUE(player.openWaveOutput(out, kRate, 2, 16, 0.1f, true, false)) << player.statusText();
    ASSERT_TRUE(jack.connect());

    // Silence with one click every half second from 1 s on; the writer
    // keeps the player's queue full and notes when each click is written
    // and how many frames were ahead of it in the player.
    constexpr int kClicks = 5;
    const int64_t clickAt0 = kRate, clickStep = kRate / 2;
    const int64_t total = clickAt0 + kClicks * clickStep + kRate / 2;
    double writtenAt[kClicks] = {}, aheadFrames[kClicks] = {};
    std::atomic<bool> failed{false};
    std::thread writer([&] {
        constexpr int kFrames = 256;
        float l[kFrames], r[kFrames];
        int64_t at = 0;
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (at < total) {
            if (Clock::now() > end || player.deviceGone()) {
                failed = true;
                break;
            }
            player.collectFinished();
            if (player.queuedSamples() + player.pendingSamples() + 2 * kFrames > player.queueLimit()) {
                player.wake().wait_for(100);
                continue;
            }
            std::fill(l, l + kFrames, 0.0f);
            const int64_t k = (at + kFrames - 1 - clickAt0) / clickStep;
            const int64_t click = clickAt0 + k * clickStep;
            const bool here = at + kFrames > clickAt0 && k < kClicks && click >= at;
            if (here) {
                l[click - at] = 16000.0f;
                aheadFrames[k] = (player.queuedSamples() + player.pendingSamples()) / 2.0 +
                                 static_cast<double>(click - at);
                writtenAt[k] = secondsOf(Clock::now());
            }
            std::copy(l, l + kFrames, r);
            player.writeBlock(l, r, kFrames, 1.0f, 1.0f);
            at += kFrames;
        }
        player.drain();
    });

    // Each completed header's last frame came in about when the recorder
    // made it valid: a click's arrival is that moment less the frames
    // after it.
    std::vector<double> arrivedAt;
    int32_t readPos = 0;
    int64_t seen = 0;
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (static_cast<int>(arrivedAt.size()) < kClicks && Clock::now() < end && !rec.detectStall()) {
        rec.dataEvent().wait_for(100);
        const double now = secondsOf(Clock::now());
        const int32_t fill = rec.fillPosition();
        const int16_t* ring = rec.ring();
        std::vector<int16_t> fresh;
        if (fill < readPos) {
            for (int32_t i = readPos; i + 1 < rec.wrapPoint(); i += 2) fresh.push_back(ring[i]);
            readPos = 0;
        }
        for (int32_t i = readPos; i + 1 < fill; i += 2) fresh.push_back(ring[i]);
        readPos = fill;
        for (size_t i = 0; i < fresh.size(); ++i)
            if (fresh[i] > 8000) arrivedAt.push_back(now - static_cast<double>(fresh.size() - 1 - i) / kRate);
        seen += static_cast<int64_t>(fresh.size());
    }
    writer.join();
    const PcmGranted g = out->granted();
    player.stop();
    rec.stop();
    ASSERT_FALSE(failed.load());
    ASSERT_EQ(static_cast<int>(arrivedAt.size()), kClicks) << "clicks back through the loop";

    // The settings: the frames ahead in the player, the device's buffer and
    // the server's loop (the server moves a period at a time, the device
    // refills a period at a time).
    for (int k = 0; k < kClicks; ++k) {
        const double measured = (arrivedAt[k] - writtenAt[k]) * kRate;
        const double expected = aheadFrames[k] + static_cast<double>(g.bufferFrames) + iodelay;
        std::printf(
            "click %d: round trip %.0f frames (%.1f ms), settings %.0f frames; jack_iodelay %.0f "
            "frames; device period %lld, buffer %lld\n",
            k, measured, 1000.0 * measured / kRate, expected, iodelay, static_cast<long long>(g.periodFrames),
            static_cast<long long>(g.bufferFrames));
        EXPECT_NEAR(measured, expected, static_cast<double>(g.periodFrames)) << "click " << k;
    }
}

}  // namespace
}  // namespace brevant
