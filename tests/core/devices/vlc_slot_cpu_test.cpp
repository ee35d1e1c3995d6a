// 20 s of stream input and output at 48 kHz on slots 2 and 4: the CPU the
// program's own threads take (the block thread reading slot 2 and playing
// slot 4, the player's thread) beside what libvlc's threads take.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/audio_recorder.h"
#include "core/devices/alsa_wave_devices.h"
#include "core/devices/stream_device_list.h"
#include "core/soundcard_set.h"
#include "platform/audio/vlc_library.h"
#include "tests/core/devices/jack_rig.h"
#include "tests/core/devices/paced_sine_server.h"
#include "tests/core/devices/thread_cpu.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

// A stream is read on slot 2 and played on slot 4 for 20 s while the test thread measures the CPU
// spent. A loop thread moves the blocks, and the test thread takes readings before and near the
// end of the run, by thread name for the program's own threads and through this function for the
// whole process. The share of the named threads is limited to 5 % of a core; the process total is
// only printed.
double processCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

TEST(VlcSlotCpu, StreamInAndOutAt48kHzTakeLittleOfOneCore) {
    if (!VlcLibrary::available() || ::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "libvlc5 or python3 missing";
    constexpr double kSeconds = 20.0;
    testing::TempDir dir;
    const uint16_t port = testing::freePort();
    const pid_t server = testing::spawnTo(testing::pacedSineServer(dir, port));
    ASSERT_GT(server, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    AlsaDeviceList waves{{}, {}};
    VlcStreamSource streams;
    // Declared after the two sources whose addresses it is given, so it is destroyed before them.
    SoundcardSet s;
    s.setDeviceSource(&waves);
    s.setStreamSource(&streams);
    for (int j : {2, 4}) {
        s.enabled[j] = 1;
        s.channelPair[j][0] = -1;
        s.device[j] = 0;
        s.rate[j] = 48000;
    }
    std::snprintf(s.slotTexts[2], SoundcardSet::kTextChars, "http://127.0.0.1:%u/s.wav :network-caching=300",
                  static_cast<unsigned>(port));
    const std::string out = dir / "out.wav";
    std::snprintf(s.slotTexts[4], SoundcardSet::kTextChars,
                  "--sout=#transcode{acodec=s16l}:std{access=file,mux=wav,dst=%s}", out.c_str());
    ASSERT_TRUE(s.pollStatus(1000));
    s.restartDevices(1000);  // the opens on this thread: libvlc's threads take its name
    ASSERT_TRUE(s.isVlcSlot(2));
    ASSERT_TRUE(s.isVlcSlot(4));

    // The loop thread writes these without a lock; they are read only after the join.
    int blocks = 0, full = 0;
    double wall = 0;
    std::thread loop([&] {
        ::pthread_setname_np(::pthread_self(), "bv-blocks");
        constexpr int kFrames = 1024;
        std::vector<float> block(2 * kFrames);
        // Two planes, left then right. The right one starts at kPlaneFrames, not at the end of the
        // 1024 frames in use.
        std::vector<float> planes(static_cast<size_t>(2 * SoundcardSet::kPlaneFrames));
        // Fetched once, which holds because no restart runs while the loop does.
        AudioRecorder* rec = s.recorders[2];
        const auto t0 = std::chrono::steady_clock::now();
        while ((wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()) <
               kSeconds) {
            // The loop has no sleep of its own, so its pace rests on readBlock. A block that is
            // not full is still played.
            if (rec->readBlock(kFrames, 0, block.data())) ++full;
            ++blocks;
            for (int i = 0; i < kFrames; ++i) {
                planes[static_cast<size_t>(i)] = block[static_cast<size_t>(2 * i)];
                planes[static_cast<size_t>(SoundcardSet::kPlaneFrames + i)] =
                    block[static_cast<size_t>(2 * i + 1)];
            }
            s.pushOutput(4, 2, planes.data(), kFrames, 1.0f);
        }
    });
    // The baseline takes out what these threads used before the run.
    const double ours0 = testing::threadCpuSeconds("bv-blocks") + testing::threadCpuSeconds("AudioPlayer");
    const double all0 = processCpuSeconds();
    // The loop thread's own CPU is read just before it ends.
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds - 0.2));
    // A thread that has ended no longer appears under /proc/self/task and would add nothing, so
    // this is read at about 19.8 s, while the loop still runs.
    const double ours =
        testing::threadCpuSeconds("bv-blocks") + testing::threadCpuSeconds("AudioPlayer") - ours0;
    const double all = processCpuSeconds() - all0;
    // The loop uses slot 2's recorder and pushes to slot 4, so it must be over before either slot
    // is closed.
    loop.join();
    s.closeSlot(2);
    s.closeSlot(4);
    ::kill(server, SIGKILL);
    testing::exitWithin(server, 2000);
    const double seconds = kSeconds - 0.2;
    std::printf(
        "%d blocks (%d full) in %.1f s: our threads %.2f %% of a core, the process with libvlc's %.2f %%\n",
        blocks, full, wall, 100.0 * ours / seconds, 100.0 * all / seconds);
    // At least 844 of about 937 possible blocks must be full, so that a low CPU figure cannot come
    // from a stream that hardly ran.
    EXPECT_GT(full, static_cast<int>(0.9 * kSeconds * 48000 / 1024));
    // Over 19.8 s this allows just under 0.99 s of CPU.
    EXPECT_LT(ours / seconds, 0.05);
}

}  // namespace
}  // namespace brevant
