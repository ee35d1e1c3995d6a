// Stream inputs and outputs opened and stopped 100 times: no thread, no
// instance and no memory left behind (LSan under ASan; threads from
// /proc/self/task, resident memory from /proc/self/statm).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/audio_player.h"
#include "core/audio_recorder.h"
#include "core/devices/vlc_stream_devices.h"
#include "tests/support/proc_entries.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

double residentMb() {
    std::ifstream f("/proc/self/statm");
    long pages = 0, resident = 0;
    f >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

bool writeSilentWav(const std::string& path) {
    std::ofstream f(path, std::ios::binary);
    const uint32_t data = 48000 * 4;
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    u32(36 + data);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(48000);
    u32(48000 * 4);
    u16(4);
    u16(16);
    f.write("data", 4);
    u32(data);
    for (uint32_t i = 0; i < data / 2; ++i) u16(static_cast<uint16_t>(i % 2000));
    return static_cast<bool>(f);
}

TEST(VlcCycles, HundredOpenStopCyclesLeaveNothing) {
    if (!VlcStreamInput().loaded()) GTEST_SKIP() << "libvlc5 is not installed";
    testing::TempDir dir;
    const std::string wav = dir / "a.wav";
    ASSERT_TRUE(writeSilentWav(wav));
    const std::string in = "file://" + wav;
    const std::string out =
        "--sout=#transcode{acodec=s16l}:std{access=file,mux=wav,dst=" + dir / "o.wav" + "}";
    // Counted after the first cycle: a sanitizer starts its own thread at
    // the first one.
    int threads = 0;
    double afterTen = 0;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int kCycles = 20;  // each takes about 1.6 s under ThreadSanitizer
#else
    constexpr int kCycles = 100;
#endif
    std::vector<float> block(2048);
    AudioRecorder rec;
    AudioPlayer player;
    for (int i = 0; i < kCycles; ++i) {
        ASSERT_TRUE(rec.openStreamInput(std::make_shared<VlcStreamInput>(), in.c_str(), i == 0)) << i;
        EXPECT_TRUE(rec.readBlock(1024, 0, block.data())) << i;
        ASSERT_TRUE(player.openStreamOutput(std::make_shared<VlcStreamOutput>(), out.c_str(), 48000, i == 0))
            << i;
        player.writeBlock(block.data(), block.data() + 1024, 1024, 1.0f, 1.0f);
        rec.stop();
        player.stop();
        if (i == 0) threads = testing::procEntries("/proc/self/task");
        EXPECT_EQ(testing::procEntries("/proc/self/task"), threads) << i;
        if (i == 9) afterTen = residentMb();
    }
    const double after = residentMb();
    std::printf("resident after 10 cycles %.1f MB, after %d %.1f MB\n", afterTen, kCycles, after);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (A sanitizer's quarantine holds freed memory.)
    EXPECT_LT(after - afterTen, 2.0);
#endif
}

}  // namespace
}  // namespace brevant
