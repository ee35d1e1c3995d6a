// brevant_devices stream-play into a WAV file through libvlc, then
// stream-record of that file: the tone and the length survive both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/audio/vlc_library.h"
#include "tests/core/devices/jack_rig.h"
#include "tests/core/devices/sine_fit.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

// 16-bit stereo samples of a plain WAV (44-byte header) or of one with
// more chunks; empty when it is none.
std::vector<int16_t> wavSamples(const std::string& path, uint32_t& rate) {
    // The whole file is read at once; one that can't be opened gives no bytes and fails the size
    // check below.
    std::ifstream f(path, std::ios::binary);
    const std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> v;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return v;
    // Walks the chunks from byte 12, behind "RIFF", the size and "WAVE". Each pass needs the 8
    // bytes of a chunk's name and length.
    for (size_t p = 12; p + 8 <= b.size();) {
        uint32_t n = 0;
        std::memcpy(&n, b.data() + p + 4, 4);
        // The rate lies 12 bytes into the chunk: 8 of header, 2 of format, 2 of channel count.
        // `rate` keeps the caller's value if no such chunk comes before the data.
        if (std::memcmp(b.data() + p, "fmt ", 4) == 0 && p + 16 <= b.size())
            std::memcpy(&rate, b.data() + p + 12, 4);
        if (std::memcmp(b.data() + p, "data", 4) == 0) {
            // The header may claim more than the file holds, so the length is limited to the bytes
            // left. Halving drops an odd last byte.
            v.resize(std::min<size_t>(n, b.size() - p - 8) / 2);
            std::memcpy(v.data(), b.data() + p + 8, v.size() * 2);
            break;
        }
        // Chunks are padded to an even length: one of 5 bytes moves p by 8 + 5 + 1 = 14.
        p += 8 + n + (n & 1);
    }
    return v;
}

TEST(StreamTool, PlayIntoAFileThenRecordIt) {
    if (!VlcLibrary().loaded()) GTEST_SKIP() << "libvlc5 is not installed";
    if (std::strlen(BREVANT_DEVICES_TOOL) == 0) GTEST_SKIP() << "no device tool";
    testing::TempDir dir;
    constexpr int kRate = 32000;
    // The peak for -12 dBFS, about 8231 of 32768.
    const double amplitude = 32768.0 * std::pow(10.0, -12.0 / 20.0);
    {
        // The stream lives in its own block, so the file is flushed and closed before the tool
        // opens it.
        std::ofstream f(dir / "in.wav", std::ios::binary);
        // Two seconds: 64000 frames of 4 bytes, 256000 bytes of data.
        const uint32_t frames = 2 * kRate, data = frames * 4;
        auto u32 = [&](uint32_t x) { f.write(reinterpret_cast<const char*>(&x), 4); };
        auto u16 = [&](uint16_t x) { f.write(reinterpret_cast<const char*>(&x), 2); };
        f.write("RIFF", 4);
        // The RIFF length leaves out its own first 8 bytes: 44 of header less 8 is 36.
        u32(36 + data);
        f.write("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(2);
        u32(kRate);
        u32(kRate * 4);
        u16(4);
        u16(16);
        f.write("data", 4);
        u32(data);
        for (uint32_t i = 0; i < frames; ++i) {
            const auto s = static_cast<int16_t>(
                std::lround(amplitude * std::sin(2.0 * testing::kPi * testing::kFrequency * i / kRate)));
            u16(static_cast<uint16_t>(s));
            u16(static_cast<uint16_t>(s));
        }
    }
    const std::string played = dir / "played.wav";
    const std::string text = "--sout=#transcode{acodec=s16l}:std{access=file,mux=wav,dst=" + played + "}";
    // The tool must have ended before the next step, which reads the file it wrote.
    EXPECT_EQ(
        testing::exitWithin(
            testing::spawnTo({BREVANT_DEVICES_TOOL, "stream-play", text, "32000", dir / "in.wav"}), 15000),
        0);
    EXPECT_EQ(testing::exitWithin(testing::spawnTo({BREVANT_DEVICES_TOOL, "stream-record", "file://" + played,
                                                    "1.5", dir / "rec.wav"}),
                                  15000),
              0);
    uint32_t rate = 0;
    const std::vector<int16_t> rec = wavSamples(dir / "rec.wav", rate);
    EXPECT_EQ(rate, static_cast<uint32_t>(kRate));
    // Exactly 1.5 s in stereo: 2 * 48000 = 96000 samples. The fit below relies on this length.
    ASSERT_EQ(rec.size(), static_cast<size_t>(2 * 3 * kRate / 2));
    std::vector<double> left;
    for (size_t i = 0; i < rec.size(); i += 2) left.push_back(rec[i]);
    // Skips the first 8000 frames (0.25 s) and fits the next 32000 (1 s) of the 48000. Time may
    // start at 0 because only the amplitude is used, not the phase.
    const testing::Fit fit = testing::fitSine(left.data() + kRate / 4, kRate, 0, kRate);
    // 0.1 dB is about 1.2% of the amplitude.
    EXPECT_NEAR(20.0 * std::log10(fit.amplitude / amplitude), 0.0, 0.1);
}

}  // namespace
}  // namespace brevant
