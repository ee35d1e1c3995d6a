// brevant_devices slots on the JACK rig: a stand-alone settings file puts
// the main input on "default", alsa-lib's JACK PCM fed by aplay with a
// 997 Hz sine; the tool opens every slot as the program does and records
// slot 2 block by block for 20 s.  The blocks, their fill, the stalls and
// the sine as slot 2 read it (residual, phase) are checked.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/devices/jack_rig.h"
#include "tests/core/devices/sine_fit.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;
constexpr double kAmplitude = 32768.0 * 0.251188643150958;  // -12 dBFS

using testing::leftOf;
using testing::readText;

// The default PCM: a JACK client of its own name on the dummy server's
// capture ports; aplay's "bvout" is joined to it.
std::string defaultOnJack() {
    return "pcm.!default { type plug slave.pcm { type jack name \"bvdef\" capture_ports { 0 system:capture_1 "
           "1 system:capture_2 } playback_ports { 0 system:playback_1 1 system:playback_2 } } }\n";
}

TEST(SlotsTool, SlotTwoReadsTwentySecondsOfTheSineBlockByBlock) {
    if (std::strlen(BREVANT_DEVICES_TOOL) == 0 || !testing::haveJack() ||
        ::access("/usr/bin/aplay", X_OK) != 0)
        GTEST_SKIP() << "the tool, jackd or aplay missing";
    testing::JackServer jack(kRate);
    if (!jack.ready()) GTEST_SKIP() << "the JACK server did not start";
    testing::AlsaRig alsa(testing::jackLoopConf() + defaultOnJack());
    testing::TempDir dir;
    {
        std::ofstream raw(dir / "sine.raw", std::ios::binary);
        for (int i = 0; i < 30 * kRate; ++i) {
            const auto v = static_cast<int16_t>(
                std::lround(kAmplitude * std::sin(2.0 * testing::kPi * testing::kFrequency * i / kRate)));
            raw.write(reinterpret_cast<const char*>(&v), 2);
            raw.write(reinterpret_cast<const char*>(&v), 2);
        }
        std::ofstream(dir / "standalone.ini")
            << "[Soundcard - Input]\r\nDevice ID=default\r\nSample rate=48000\r\n"
               "Buffer size=1\r\n";
    }
    const pid_t aplay = testing::spawnTo({"/usr/bin/aplay", "-q", "-D", "bvout", "-t", "raw", "-f", "S16_LE",
                                          "-c", "2", "-r", "48000", dir / "sine.raw"});
    ASSERT_GT(aplay, 0);
    const pid_t tool =
        testing::spawnTo({BREVANT_DEVICES_TOOL, "slots", dir / "standalone.ini", "20", dir / "out.wav"},
                         (dir / "out.txt").c_str());
    ASSERT_GT(tool, 0);
    bool joined = false;
    for (int i = 0; i < 100 && !joined; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        joined = testing::runFor({"/usr/bin/jack_connect", "bvout:out_000", "bvdef:in_000"}, 2000) == 0 &&
                 testing::runFor({"/usr/bin/jack_connect", "bvout:out_001", "bvdef:in_001"}, 2000) == 0;
    }
    const int status = testing::exitWithin(tool, 40000);
    ::kill(aplay, SIGKILL);
    testing::exitWithin(aplay, 2000);
    const std::string out = readText(dir / "out.txt");
    std::printf("%s", out.c_str());
    ASSERT_TRUE(joined);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("slot 2: active 1, device -1, status -"), std::string::npos);
    int granularity = 0, blocks = 0, full = 0, stalls = -1;
    const size_t at = out.find("granularity ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(out.c_str() + at, "granularity %d, blocks %d, full %d, stalls %d", &granularity,
                          &blocks, &full, &stalls),
              4);
    EXPECT_EQ(granularity, 128);
    EXPECT_NEAR(blocks, 7500, 150);
    EXPECT_EQ(full, blocks);
    EXPECT_EQ(stalls, 0);
    double seconds = 0;
    ASSERT_NE(out.find("read in "), std::string::npos);
    std::sscanf(out.c_str() + out.find("read in "), "read in %lf", &seconds);
    EXPECT_NEAR(seconds, 20.0, 0.4) << "read at the device's pace";

    // 100 ms windows from the sine's arrival: the fit's residual and its
    // phase from window to window (one sine of one phase throughout).
    const std::vector<double> x = leftOf(dir / "out.wav");
    ASSERT_GE(x.size(), static_cast<size_t>(19 * kRate));
    constexpr int kWindow = kRate / 10;
    size_t first = 0;
    while (
        first + kWindow <= x.size() &&
        std::fabs(testing::fitSine(x.data() + first, kWindow, static_cast<int64_t>(first), kRate).amplitude -
                  kAmplitude) > 0.01 * kAmplitude)
        first += kWindow;
    first += kWindow;  // the window the sine arrived in may hold its start
    double worst = -400, worstStep = 0, phase = 0;
    int windows = 0;
    for (size_t w = first; w + kWindow <= x.size(); w += kWindow, ++windows) {
        const testing::Fit f = testing::fitSine(x.data() + w, kWindow, static_cast<int64_t>(w), kRate);
        worst = std::max(worst, testing::dbfs(f.residual));
        if (windows > 0)
            worstStep = std::max(worstStep, std::fabs(std::remainder(f.phase - phase, 2 * testing::kPi)));
        phase = f.phase;
    }
    std::printf("%d windows from %.2f s: worst residual %.1f dBFS, worst phase step %.2e rad\n", windows,
                static_cast<double>(first) / kRate, worst, worstStep);
    EXPECT_GE(windows, 150);
    EXPECT_LT(worst, -80.0);
    EXPECT_LT(worstStep, 1e-3);
}

// The main input on a card the machine does not have: slot 2 stays closed
// with its text, the normal output opens all the same.
TEST(SlotsTool, AMissingInputCardLeavesTheOutputOpen) {
    if (std::strlen(BREVANT_DEVICES_TOOL) == 0 || !testing::haveJack())
        GTEST_SKIP() << "the tool or jackd missing";
    testing::JackServer jack(kRate);
    if (!jack.ready()) GTEST_SKIP() << "the JACK server did not start";
    testing::AlsaRig alsa(testing::jackLoopConf() + defaultOnJack());
    testing::TempDir dir;
    std::ofstream(dir / "standalone.ini")
        << "[Soundcard - Input]\r\nDevice ID=Gone (Card9)\r\nSample rate=48000\r\n"
           "[Soundcard - Normal output]\r\nEnabled=1\r\nDevice ID=default\r\n";
    const int status = testing::exitWithin(
        testing::spawnTo({BREVANT_DEVICES_TOOL, "slots", dir / "standalone.ini", "0.5", dir / "out.wav"},
                         (dir / "out.txt").c_str()),
        20000);
    const std::string out = readText(dir / "out.txt");
    std::printf("%s", out.c_str());
    EXPECT_EQ(status, 2) << "slot 2 did not open";
    EXPECT_NE(out.find("slot 2: active 0"), std::string::npos);
    EXPECT_NE(out.find("BAD DEVICE ID"), std::string::npos);
    EXPECT_NE(out.find("slot 4: active 1, device -1, status -"), std::string::npos);
}

}  // namespace
}  // namespace brevant
