// A stream output encoded by libvlc from the player's stream ring into a
// WAV file (the output text's own chain).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/audio_player.h"
#include "core/devices/vlc_stream_devices.h"
#include "tests/core/devices/sine_fit.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

// A tone is played through an AudioPlayer whose libvlc chain writes a WAV file, and the file is
// then read back and compared with the tone. The player is stopped and destroyed before readWav
// opens the file, so what is measured is the finished output. Level comes from a sine fit over one
// second on each side, and length from the number of samples.
struct Wav {
    int rate = 0, channels = 0;
    std::vector<int16_t> samples;
};

// Walks the RIFF chunks up to the data chunk and takes the samples as 16-bit without checking the
// format's bit depth. A missing or foreign file gives zero channels, which the caller's assertion
// catches.
Wav readWav(const std::string& path) {
    Wav w;
    std::ifstream f(path, std::ios::binary);
    const std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return w;
    for (size_t p = 12; p + 8 <= b.size();) {
        uint32_t n = 0;
        std::memcpy(&n, b.data() + p + 4, 4);
        // The channel count sits at p + 10 and the rate at p + 12 to p + 15, so 16 bytes from the
        // chunk's start must be present.
        if (std::memcmp(b.data() + p, "fmt ", 4) == 0 && p + 16 <= b.size()) {
            uint16_t ch = 0;
            uint32_t r = 0;
            std::memcpy(&ch, b.data() + p + 10, 2);
            std::memcpy(&r, b.data() + p + 12, 4);
            w.channels = ch;
            w.rate = static_cast<int>(r);
        } else if (std::memcmp(b.data() + p, "data", 4) == 0) {
            // The size in the header may be larger than what the file holds, so it is cut to the
            // bytes really there.
            const size_t avail = std::min<size_t>(n, b.size() - p - 8);
            w.samples.resize(avail / 2);
            std::memcpy(w.samples.data(), b.data() + p + 8, w.samples.size() * 2);
            break;
        }
        // Chunks are padded to an even length: a size of 16 moves on by 24 bytes, a size of 5 by
        // 14.
        p += 8 + n + (n & 1);
    }
    return w;
}

TEST(VlcOutput, ToneIntoAWavFile) {
    if (!VlcStreamOutput().loaded()) GTEST_SKIP() << "libvlc5 is not installed";
    testing::TempDir dir;
    const std::string file = dir / "out.wav";
    const std::string text = "--sout=#transcode{acodec=s16l}:std{access=file,mux=wav,dst=" + file + "}";
    constexpr int kRate = 48000, kSeconds = 10, kBlock = 1024;
    const double amplitude = 32768.0 * std::pow(10.0, -12.0 / 20.0);
    {
        AudioPlayer player;
        ASSERT_TRUE(player.openStreamOutput(std::make_shared<VlcStreamOutput>(), text.c_str(), kRate, true))
            << player.statusText();
        std::vector<float> l(kBlock), r(kBlock);
        // The phase is computed from the absolute frame number, so the sine runs on unbroken
        // across blocks. 469 blocks are written, 480256 frames or about 10.005 s, well within the
        // 0.2 s allowed for the length.
        for (int64_t at = 0; at < int64_t{kSeconds} * kRate; at += kBlock) {
            for (int i = 0; i < kBlock; ++i) {
                const double ph =
                    2.0 * testing::kPi * testing::kFrequency * static_cast<double>(at + i) / kRate;
                // Whole numbers survive the 16-bit encoding without further rounding.
                l[static_cast<size_t>(i)] = static_cast<float>(std::round(amplitude * std::sin(ph)));
                r[static_cast<size_t>(i)] = -l[static_cast<size_t>(i)];
            }
            player.writeBlock(l.data(), r.data(), kBlock, 1.0f, 1.0f);
            // A block holds 21.3 ms of audio, so this feeds the player about four times faster
            // than real time, and the overflow count must still stay 0.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Gives audio still queued time to be encoded before the counter is read and the stop is
        // timed.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(player.streamOverflows.load(), 0);
        const auto t0 = std::chrono::steady_clock::now();
        player.stop();
        const double stopMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::printf("stop took %.0f ms\n", stopMs);
        EXPECT_LT(stopMs, 2000.0);
    }
    const Wav w = readWav(file);
    ASSERT_EQ(w.channels, 2);
    ASSERT_EQ(w.rate, kRate);
    const double seconds = static_cast<double>(w.samples.size()) / 2 / kRate;
    std::vector<double> left, right;
    for (size_t i = 0; i + 1 < w.samples.size(); i += 2) {
        left.push_back(w.samples[i]);
        // Undoes the sign flip given to the right side when it was written.
        right.push_back(-w.samples[i + 1]);
    }
    // The first sample of the tone, then 1 s from 0.5 s after it.
    size_t start = 0;
    while (start < left.size() && std::fabs(left[start]) < 0.5) ++start;
    // Half a second is skipped and one second fitted, so 72000 frames must follow the start or the
    // fit would read past the end.
    ASSERT_LT(start + 3 * kRate / 2, left.size());
    start += kRate / 2;
    const testing::Fit fl = testing::fitSine(left.data() + start, kRate, 0, kRate);
    const testing::Fit fr = testing::fitSine(right.data() + start, kRate, 0, kRate);
    const double dbl = 20.0 * std::log10(fl.amplitude / amplitude),
                 dbr = 20.0 * std::log10(fr.amplitude / amplitude);
    std::printf("file: %.3f s, left %.3f dB, right %.3f dB, residual %.1f dBFS\n", seconds, dbl, dbr,
                testing::dbfs(fl.residual));
    EXPECT_NEAR(dbl, 0.0, 0.1);
    EXPECT_NEAR(dbr, 0.0, 0.1);
    EXPECT_NEAR(seconds, kSeconds, 0.02 * kSeconds);
}

}  // namespace
}  // namespace brevant
