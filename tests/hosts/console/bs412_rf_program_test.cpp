// The multiplex power limiter with its meter fed by the collect thread,
// through the program: white noise, FM stereo with pre-emphasis; the limiter
// lowers the output's last seconds, and computing the RF spectrum for the
// displays changes the output in nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"

// The signal's length and the last part measured, in seconds.
#ifndef BS412_RF_SECONDS
#define BS412_RF_SECONDS 60
#endif
#ifndef BS412_RF_MEASURED
#define BS412_RF_MEASURED 20
#endif
#ifndef BS412_RF_SUITE
#define BS412_RF_SUITE Bs412RfProgram
#endif

namespace brevant {
namespace {

using namespace brevant::testing;

// Power of frames [from, to) of the sum and the difference signal (the
// multiplex power without the pilot), in dB.
double powerDb(const std::vector<int16_t>& x, size_t from, size_t to) {
    double acc = 0.0;
    for (size_t i = from; i < to; ++i) {
        const double l = x[2 * i], r = x[2 * i + 1];
        const double m = (l + r) * 0.5, q = (l - r) * 0.5 * 0.70710677;
        acc += m * m + q * q;
    }
    return 10.0 * std::log10(acc / static_cast<double>(to - from));
}

TEST(BS412_RF_SUITE, LimiterLowersTheLastSecondsAndTheRfViewChangesNothing) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    constexpr int kRate = 44100;
    constexpr int kSeconds = BS412_RF_SECONDS;
    // White noise at -14 dBFS on each channel, independent.
    std::mt19937 rng(14);
    std::normal_distribution<double> noise(0.0, 32768.0 * std::pow(10.0, -14.0 / 20.0));
    std::vector<int16_t> in(2 * static_cast<size_t>(kRate) * kSeconds);
    for (int16_t& v : in) v = static_cast<int16_t>(std::lround(std::clamp(noise(rng), -32768.0, 32767.0)));
    writeFile(home.path + "/in.wav", makeWav(in));

    auto run = [&](const char* name, bool bs412, bool rf) {
        const std::string text =
            editSettings(exported, {{"[FM Transmitter]", "Enabled", "1"},
                                    {"[FM Transmitter]", "Stereo encoder enabled", "1"},
                                    {"[FM Transmitter]", "Pre-emphasize", "1"},
                                    {"[FM Transmitter]", "View RF output", rf ? "1" : "0"},
                                    // The multiplex (and the RF view) also for an output below 120 kHz.
                                    {"[FM Transmitter]", "Calculate FM signal even", "1"},
                                    {"[BS412]", "Enabled", bs412 ? "1" : "0"}});
        const std::string settings = home.path + "/" + name + ".bvp", out = home.path + "/" + name + ".wav";
        writeFile(settings, std::vector<uint8_t>(text.begin(), text.end()));
        const RunResult r = runQuendra({"-q", "-s", settings, home.path + "/in.wav", out}, home.path);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return readFile(out);
    };
    const std::vector<uint8_t> off = run("off", false, false);
    const std::vector<uint8_t> offRf = run("off-rf", false, true);
    const std::vector<uint8_t> on = run("on", true, false);
    const std::vector<uint8_t> onRf = run("on-rf", true, true);
    // Without the limiter the output is a function of the input alone: the
    // RF view leaves every byte as it was.
    EXPECT_TRUE(offRf == off) << "the RF view changed the output";
    const std::vector<int16_t> a = audioOf(off), b = audioOf(on), c = audioOf(onRf);
    ASSERT_EQ(a.size(), in.size());
    ASSERT_EQ(b.size(), in.size());
    ASSERT_EQ(c.size(), in.size());
    const size_t frames = in.size() / 2, last = frames - BS412_RF_MEASURED * static_cast<size_t>(kRate);
    const double offDb = powerDb(a, last, frames), onDb = powerDb(b, last, frames);
    EXPECT_LE(onDb, offDb - 1.0) << "off " << offDb << " dB, on " << onDb << " dB";
    // The limiter's gains follow the collect thread's measurement as far as
    // it got when the block ran, so two runs may differ in the last bits;
    // with the RF view the limiter does the same.
    EXPECT_NEAR(powerDb(c, last, frames), onDb, 0.05);
}

}  // namespace
}  // namespace brevant
