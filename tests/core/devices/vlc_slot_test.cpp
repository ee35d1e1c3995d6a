// Sound-card slot 2 on the stream entry through libvlc, fed by a local
// HTTP server that paces a 997 Hz sine in real time: the server is killed
// mid-stream and started again.  The stall rule reopens the slot, its text
// names the restart, the audio comes back, and no read or reopen hangs.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/audio_recorder.h"
#include "core/devices/alsa_wave_devices.h"
#include "core/devices/stream_device_list.h"
#include "core/soundcard_set.h"
#include "platform/audio/vlc_library.h"
#include "tests/core/devices/jack_rig.h"
#include "tests/core/devices/paced_sine_server.h"
#include "tests/core/devices/sine_fit.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kSlower = 3.0;
#else
constexpr double kSlower = 1.0;
#endif

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Slot {
    Slot() {
        set.setDeviceSource(&waves);
        set.setStreamSource(&streams);
    }
    AlsaDeviceList waves{{}, {}};  // no wave devices: the stream is device 0
    VlcStreamSource streams;
    SoundcardSet set;
};

TEST(VlcSlot, AnHttpStreamCutByItsServerIsReopenedAndRecovers) {
    if (!VlcLibrary::available() || ::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "libvlc5 or python3 missing";
    testing::TempDir dir;
    const uint16_t port = testing::freePort();
    const std::vector<std::string> serverArgs = testing::pacedSineServer(dir, port);
    pid_t server = testing::spawnTo(serverArgs);
    ASSERT_GT(server, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    Slot slot;
    SoundcardSet& s = slot.set;
    ASSERT_TRUE(s.isStreamDevice(0, 0));
    s.enabled[2] = 1;
    s.channelPair[2][0] = -1;
    s.device[2] = 0;
    std::snprintf(s.slotTexts[2], SoundcardSet::kTextChars, "http://127.0.0.1:%u/s.wav :network-caching=300",
                  static_cast<unsigned>(port));

    // The playback thread's round: poll, reopen when due, read a block.
    constexpr int kFrames = 1024;
    std::vector<float> block(2 * kFrames);
    std::vector<double> left;
    double worstRead = 0, worstReopen = 0;
    int reopens = 0;
    std::string restartText;
    auto round = [&](int64_t nowMs) {
        if (s.pollStatus(nowMs)) {
            const auto t = Clock::now();
            s.restartDevices(nowMs);
            worstReopen = std::max(worstReopen, msSince(t));
            ++reopens;
            char text[128];
            if (s.statusText(2, text) && restartText.empty()) restartText = text;
        }
        AudioRecorder* rec = s.recorders[2];
        if (rec == nullptr) return false;
        const auto t = Clock::now();
        const bool full = rec->readBlock(kFrames, 0, block.data());
        worstRead = std::max(worstRead, msSince(t));
        return full;
    };
    // Reads until `frames` full frames of the sine came, or `ms` passed.
    auto readSine = [&](int frames, double ms) {
        left.clear();
        const auto t0 = Clock::now();
        while (static_cast<int>(left.size()) < frames && msSince(t0) < ms) {
            const bool full = round(static_cast<int64_t>(msSince(t0)) + 100000 * (reopens + 1));
            if (!full) {
                left.clear();
                continue;
            }
            for (int i = 0; i < kFrames; ++i) left.push_back(block[static_cast<size_t>(2 * i)]);
        }
        return static_cast<int>(left.size()) >= frames;
    };
    auto sineFits = [&] {
        const testing::Fit f = testing::fitSine(left.data() + 4800, 48000, 0, 48000);
        return std::fabs(20.0 * std::log10(f.amplitude / (32768.0 * 0.251188643150958))) < 0.2 &&
               testing::dbfs(f.residual) < -80.0;
    };

    ASSERT_TRUE(readSine(60000, 5000)) << "the stream never arrived";
    EXPECT_TRUE(s.isVlcInput());
    EXPECT_EQ(s.vlcInputRate(), 48000);
    EXPECT_TRUE(sineFits());
    const int opensBefore = reopens;

    ::kill(server, SIGKILL);
    testing::exitWithin(server, 2000);
    // Cut: the reads stall, the stall rule reopens (the server refuses now).
    const auto cut = Clock::now();
    while (reopens < opensBefore + 2 && msSince(cut) < 10000)
        round(200000 + static_cast<int64_t>(msSince(cut)));
    std::printf("cut: %d reopens in %.0f ms, text \"%s\"\n", reopens - opensBefore, msSince(cut),
                restartText.c_str());
    EXPECT_GE(reopens, opensBefore + 2);
    EXPECT_EQ(restartText, "Stream restarted after ERROR!\n");

    server = testing::spawnTo(serverArgs);
    ASSERT_GT(server, 0);
    const auto back = Clock::now();
    const bool recovered = readSine(60000, 15000);
    std::printf("recovered after %.0f ms; worst read %.0f ms, worst reopen %.0f ms\n", msSince(back),
                worstRead, worstReopen);
    EXPECT_TRUE(recovered);
    if (recovered) {
        EXPECT_TRUE(sineFits());
    }
    const auto t = Clock::now();
    s.closeSlot(2);
    EXPECT_LT(msSince(t), 1000.0);
    ::kill(server, SIGKILL);
    testing::exitWithin(server, 2000);
    // A sanitizer's start of the decoder takes several times as long.
    EXPECT_LT(worstRead, 1000.0 * kSlower);
    EXPECT_LT(worstReopen, 1000.0 * kSlower);
}

}  // namespace
}  // namespace brevant
