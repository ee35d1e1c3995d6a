// Streams decoded by libvlc and read as sound-card slot 2 reads them
// (reader 0): WAV files over file:// and over HTTP from a local server.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/audio_recorder.h"
#include "core/devices/vlc_stream_devices.h"
#include "tests/core/devices/jack_rig.h"
#include "tests/core/devices/sine_fit.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sine waves written to WAV files are played back through libvlc into an AudioRecorder, and the
// level and frequency that arrive are compared with what was written. decode opens the stream,
// collects interleaved stereo blocks from reader 0 and drops the silence before the first value;
// measure then fits a sine to each side. The last test feeds streams without usable audio and
// times how soon the recorder stalls and how long stop takes. The tests skip when libvlc does not
// load. This factor stretches the start-up limit of the HTTP test, from 1000 ms to 3000 ms under a
// sanitizer.
constexpr double kSlower = 3.0;
#else
constexpr double kSlower = 1.0;
#endif

using Clock = std::chrono::steady_clock;
// About 8231 in 16-bit sample units. The decoded floats are compared with it directly, so the
// recorder is expected to deliver that scale and not -1 to 1.
constexpr double kAmplitude = 32768.0 * 0.251188643150958;  // -12 dBFS

// A 16-bit WAV of `seconds` of the 997 Hz sine, channel c at (c + 1) / n
// of the amplitude (a mono file at the full amplitude).
bool writeSineWav(const std::string& path, int rate, int channels, double seconds) {
    const uint32_t frames = static_cast<uint32_t>(seconds * rate);
    const uint32_t data = frames * static_cast<uint32_t>(channels) * 2;
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
    // data header make 36, plus the samples.
    u32(36 + data);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * channels * 2));
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    f.write("data", 4);
    u32(data);
    for (uint32_t i = 0; i < frames; ++i) {
        const double s = std::sin(2.0 * testing::kPi * testing::kFrequency * i / rate);
        for (int c = 0; c < channels; ++c) {
            // Each channel gets its own level, so swapped or mixed channels show up as a wrong
            // amplitude. In stereo the left is 0.5 and the right 1.0, about 6 dB apart; with six
            // channels the first two are 1/6 and 2/6.
            const double g = channels == 1 ? 1.0 : (c + 1.0) / channels;
            u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(kAmplitude * g * s))));
        }
    }
    return static_cast<bool>(f);
}

struct Decoded {
    std::vector<double> left, right;
    int rate = 0, channels = 0;
    double firstMs = -1;  // from the open to the first value
};

// Reads `frames` frames from the stream (or until 20 reads fail).
Decoded decode(const std::string& text, int frames) {
    // A refused open returns this empty result with rate 0, which the callers' size assertions
    // catch before anything is measured.
    Decoded d;
    AudioRecorder rec;
    // The clock starts before the open, so firstMs includes the time the open itself takes.
    const auto t0 = Clock::now();
    if (!rec.openStreamInput(std::make_shared<VlcStreamInput>(), text.c_str(), true)) return d;
    std::vector<float> block(2048);
    int failed = 0;
    while (static_cast<int>(d.left.size()) < frames && failed < 20) {
        // Failures are counted over the whole run, not in a row, which bounds the loop when a
        // stream dries up. The block is scanned after a failed read too.
        if (!rec.readBlock(1024, 0, block.data())) ++failed;
        for (size_t i = 0; i < block.size(); i += 2) {
            // Exact zeros on the left are skipped until the first sound. Later zero crossings are
            // kept because firstMs is set by then, and both sides start at the same frame.
            if (d.firstMs < 0 && block[i] != 0.0f)
                d.firstMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            if (d.firstMs >= 0) {
                d.left.push_back(block[i]);
                d.right.push_back(block[i + 1]);
            }
        }
    }
    d.rate = rec.vlcInputRate();
    d.channels = rec.vlcInputChannels();
    rec.stop();
    return d;
}

struct Measured {
    double amplitude = 0, frequency = 0;
};

// The amplitude over 1 s, and the frequency from the phase's drift between
// the first and the last 100 ms of it.
Measured measure(const std::vector<double>& x, int rate) {
    Measured m;
    // The fits use 1.25 s, a quarter second skipped and one second measured, and 1.5 s is
    // demanded. Shorter input gives amplitude 0, which fails the level checks instead of reading
    // past the end.
    if (static_cast<int>(x.size()) < rate + rate / 2) return m;
    const int64_t start = rate / 4;
    m.amplitude = testing::fitSine(x.data() + start, rate, 0, rate).amplitude;
    const int w = rate / 10;
    const testing::Fit a = testing::fitSine(x.data() + start, w, 0, rate);
    // The window's offset is passed along so that both phases refer to the same time origin. At
    // 48000 Hz the windows are 4800 samples long and start at 0 and 43200.
    const testing::Fit b = testing::fitSine(x.data() + start + rate - w, w, rate - w, rate);
    // Wrapping to half a turn either way keeps a crossing of pi small: phases of 3.1 and then -3.1
    // give a drift of 0.083, not -6.2.
    const double drift = std::remainder(b.phase - a.phase, 2.0 * testing::kPi);
    // The windows lie 0.9 s apart, so half a turn of drift is about 0.556 Hz. That is the largest
    // offset this can express, just above the 0.5 Hz the tests allow.
    m.frequency = testing::kFrequency + drift / (2.0 * testing::kPi * (rate - w) / rate);
    return m;
}

double db(double a, double b) {
    return 20.0 * std::log10(a / b);
}

std::string url(uint16_t port, const char* rest) {
    char text[256];
    std::snprintf(text, sizeof text, "http://127.0.0.1:%u%s", static_cast<unsigned>(port), rest);
    return text;
}

bool haveVlc() {
    return VlcStreamInput().loaded();
}

TEST(VlcInput, FilesAsSlotTwoReadsThem) {
    if (!haveVlc()) GTEST_SKIP() << "libvlc5 is not installed";
    testing::TempDir dir;
    struct Case {
        int rate, channels;
        double leftGain, rightGain;
    };
    // The gains are those writeSineWav gave the first two channels. Mono must reach both sides at
    // full level, and six channels must come through as the first two alone, since a downmix would
    // change the levels. The 32000 Hz case checks that the file's own rate is kept.
    const Case cases[] = {
        {48000, 2, 0.5, 1.0}, {32000, 2, 0.5, 1.0}, {48000, 1, 1.0, 1.0}, {48000, 6, 1.0 / 6, 2.0 / 6}};
    for (const Case& c : cases) {
        char name[64];
        std::snprintf(name, sizeof name, "s%d_%d.wav", c.rate, c.channels);
        const std::string path = dir / name;
        ASSERT_TRUE(writeSineWav(path, c.rate, c.channels, 2.0));
        // Three quarters of the 2 s file is asked for, 72000 frames at 48000 Hz, which is exactly
        // the least measure accepts.
        const Decoded d = decode("file://" + path, 3 * c.rate / 2);
        ASSERT_GE(static_cast<int>(d.left.size()), 3 * c.rate / 2) << path;
        EXPECT_EQ(d.rate, c.rate);
        EXPECT_EQ(d.channels, c.channels);
        const Measured l = measure(d.left, c.rate), r = measure(d.right, c.rate);
        std::printf(
            "%d Hz, %d channels: left %.3f dB %.3f Hz, right %.3f dB %.3f Hz, first value after %.0f ms\n",
            c.rate, c.channels, db(l.amplitude, kAmplitude * c.leftGain), l.frequency,
            db(r.amplitude, kAmplitude * c.rightGain), r.frequency, d.firstMs);
        EXPECT_NEAR(db(l.amplitude, kAmplitude * c.leftGain), 0.0, 0.2);
        EXPECT_NEAR(db(r.amplitude, kAmplitude * c.rightGain), 0.0, 0.2);
        EXPECT_NEAR(l.frequency, testing::kFrequency, 0.5);
        EXPECT_NEAR(r.frequency, testing::kFrequency, 0.5);
        if (c.channels == 1) {
            EXPECT_EQ(d.left, d.right);
        }
    }
}

// Over HTTP from a local server, with network-caching 300 ms.
TEST(VlcInput, HttpStream) {
    if (!haveVlc() || ::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "libvlc5 or python3 missing";
    testing::TempDir dir;
    ASSERT_TRUE(writeSineWav(dir / "a.wav", 48000, 2, 3.0));
    const uint16_t port = testing::freePort();
    const pid_t server = testing::spawnTo({"/usr/bin/python3", "-m", "http.server", std::to_string(port),
                                           "--bind", "127.0.0.1", "--directory", dir.path()});
    ASSERT_GT(server, 0);
    // The server needs time to start listening, as a connection refused here would leave too few
    // frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const Decoded d = decode(url(port, "/a.wav :network-caching=300"), 2 * 48000);
    ::kill(server, SIGTERM);
    // The server is ended before the assertions on the result, because a failing ASSERT leaves the
    // test at once and would skip this.
    testing::exitWithin(server, 5000);
    ASSERT_GE(static_cast<int>(d.left.size()), 2 * 48000);
    const Measured l = measure(d.left, 48000);
    std::printf("http: %.3f dB, %.3f Hz, first value after %.0f ms\n", db(l.amplitude, kAmplitude * 0.5),
                l.frequency, d.firstMs);
    EXPECT_NEAR(db(l.amplitude, kAmplitude * 0.5), 0.0, 0.2);
    EXPECT_NEAR(l.frequency, testing::kFrequency, 0.5);
    // A sanitizer's start of the decoder takes several times as long.
    EXPECT_LT(d.firstMs, 1000.0 * kSlower);
}

// Streams that give no audio: a refused connection, 1 MB of bytes that are
// no audio, a file that ends, a 5,000-character text with control bytes.
// Each ends not open with its text or, read as slot 2 reads it, stalled
// within 5 s; stop returns at once.
TEST(VlcInput, HostileStreamsStall) {
    if (!haveVlc()) GTEST_SKIP() << "libvlc5 is not installed";
    testing::TempDir dir;
    {
        std::ofstream f(dir / "noise.wav", std::ios::binary);
        // A fixed seed gives the same bytes on every run. The inner scope closes the file, and so
        // flushes it, before libvlc opens it.
        uint32_t x = 12345;
        for (int i = 0; i < 1 << 20; ++i) {
            x = x * 1664525u + 1013904223u;
            f.put(static_cast<char>(x >> 24));
        }
    }
    ASSERT_TRUE(writeSineWav(dir / "short.wav", 48000, 2, 0.2));
    std::string hostile = "file://" + dir / "none.wav --x=";
    // Every seventh character is a control byte from 1 to 31, for example 8 at i = 7. Zero is
    // never produced, since it would end the text early in c_str().
    for (int i = 0; i < 5000; ++i)
        hostile.push_back(static_cast<char>(i % 7 == 0 ? 1 + i % 31 : 'a' + i % 26));
    // Nothing is started on this free port, so the connection is refused.
    const std::string cases[] = {url(testing::freePort(), "/x.wav"), "file://" + dir / "noise.wav",
                                 "file://" + dir / "short.wav", hostile};
    for (const std::string& text : cases) {
        AudioRecorder rec;
        if (!rec.openStreamInput(std::make_shared<VlcStreamInput>(), text.c_str(), true)) {
            // libvlc refuses the arguments: not open, with its text.
            std::printf("%.40s: not open\n", text.c_str());
            EXPECT_STREQ(rec.statusText(), AudioRecorder::kStreamOpenFailed);
            continue;
        }
        std::vector<float> block(2048);
        // The 10 s cap keeps a stream that never stalls from hanging the test; it then fails the
        // checks below.
        const auto t0 = Clock::now();
        while (!rec.isStalled() && Clock::now() - t0 < std::chrono::seconds(10))
            rec.readBlock(1024, 0, block.data());
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::printf("%.40s: stalled after %.0f ms (stall count %d)\n", text.c_str(), ms, rec.stallCount());
        EXPECT_TRUE(rec.isStalled());
        EXPECT_LT(ms, 5000.0);
        const auto t1 = Clock::now();
        rec.stop();
        const double stopMs = std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
        EXPECT_LT(stopMs, 1000.0);
    }
}

}  // namespace
}  // namespace brevant
