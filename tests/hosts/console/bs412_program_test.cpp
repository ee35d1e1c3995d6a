// The multiplex power limiter through the program: five minutes of loud,
// compressed stereo noise with level steps, FM transmitter and limiter on;
// every minute of the output's multiplex power estimate, measured on the
// written file, stays at the reference.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"

namespace brevant {
namespace {

using namespace brevant::testing;

constexpr double kZeroDbr = 5869.854;  // RMS of a +-19 kHz deviation at 16-bit scale

double framePower(double l, double r) {
    const double m = (l + r) * 0.5, q = (l - r) * 0.5 * 0.70710677;
    return m * m + q * q;
}

// Power of every 60-s window (1-s steps) relative to 0 dBr, in dB.
std::vector<double> minuteWindowsDb(const std::vector<int16_t>& x, int rate) {
    std::vector<double> seconds;
    double acc = 0.0;
    const size_t frames = x.size() / 2;
    for (size_t i = 0; i < frames; ++i) {
        acc += framePower(x[2 * i], x[2 * i + 1]);
        if ((i + 1) % static_cast<size_t>(rate) == 0) {
            seconds.push_back(acc);
            acc = 0.0;
        }
    }
    std::vector<double> db;
    double window = 0.0;
    for (size_t i = 0; i < seconds.size(); ++i) {
        window += seconds[i];
        if (i >= 60) window -= seconds[i - 60];
        if (i >= 59) db.push_back(10.0 * std::log10(window / (60.0 * rate) / (kZeroDbr * kZeroDbr)));
    }
    return db;
}

TEST(Bs412Program, EveryMinuteOfTheOutputStaysAtTheReference) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    constexpr int kRate = 44100;
    constexpr int kSeconds = 300;
    // Noise at about +5 dBr, in 3 dB steps every 20 s, soft-limited so its
    // peaks stay inside 16 bits.
    std::mt19937 rng(412);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<int16_t> in;
    in.reserve(2 * static_cast<size_t>(kRate) * kSeconds);
    for (int i = 0; i < kRate * kSeconds; ++i) {
        const int segment = i / (20 * kRate);
        const double db = 5.0 + 3.0 * ((segment % 3) - 1);
        const double a = kZeroDbr * std::pow(10.0, db / 20.0);
        const double m = noise(rng), s = 0.5 * noise(rng);
        const double l = 32000.0 * std::tanh(a * 1.1 * (m + s) / 32000.0);
        const double r = 32000.0 * std::tanh(a * 1.1 * (m - s) / 32000.0);
        in.push_back(static_cast<int16_t>(std::lround(l)));
        in.push_back(static_cast<int16_t>(std::lround(r)));
    }
    const std::vector<double> before = minuteWindowsDb(in, kRate);
    ASSERT_GT(*std::min_element(before.begin(), before.end()), 2.0);
    writeFile(home.path + "/in.wav", makeWav(in));
    const std::string text =
        editSettings(exported, {{"[FM Transmitter]", "Enabled", "1"}, {"[BS412]", "Enabled", "1"}});
    writeFile(home.path + "/bs412.bvp", std::vector<uint8_t>(text.begin(), text.end()));
    const RunResult r = runQuendra(
        {"-q", "-s", home.path + "/bs412.bvp", home.path + "/in.wav", home.path + "/out.wav"}, home.path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<int16_t> out = audioOf(readFile(home.path + "/out.wav"));
    ASSERT_EQ(out.size(), in.size());
    const std::vector<double> after = minuteWindowsDb(out, kRate);
    const double loudest = *std::max_element(after.begin(), after.end());
    EXPECT_LE(loudest, 0.2);
    EXPECT_GE(loudest, -1.5);
}

// The limiter reads the collect thread's measurement at a fixed block, not
// whatever had arrived and not one a worker count back: runs repeat their
// bytes, and one, three and seven workers make the same output (driven
// 12 dB into the limiter, so that its gain moves).
TEST(Bs412Program, RunsRepeatTheirBytesAtEveryWorkerCount) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    constexpr int kRate = 32000;
    std::vector<int16_t> in;
    for (int i = 0; i < 6 * kRate; ++i) {
        const double t = static_cast<double>(i) / kRate;
        in.push_back(static_cast<int16_t>(std::lround(16000.0 * std::sin(2.0 * M_PI * 1000.0 * t))));
        in.push_back(static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * M_PI * 440.0 * t) +
                                                      8000.0 * std::sin(2.0 * M_PI * 5000.0 * t))));
    }
    writeFile(home.path + "/in.wav", makeWav(in));
    std::vector<uint8_t> first;
    for (const char* threads : {"4", "4", "1", "3", "7"}) {
        const std::string text =
            editSettings(exported, {{"[FM Transmitter]", "Enabled", "1"},
                                    {"[FM Transmitter]", "RDS ClockTime Enabled", "0"},
                                    {"[BS412]", "Enabled", "1"},
                                    {"[BS412]", "Input amplification", "4"},
                                    {"[Brevant Configuration]", "CPU threads", threads}});
        writeFile(home.path + "/bs412.bvp", std::vector<uint8_t>(text.begin(), text.end()));
        const RunResult r = runQuendra(
            {"-q", "-s", home.path + "/bs412.bvp", home.path + "/in.wav", home.path + "/out.wav"}, home.path);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::vector<uint8_t> out = readFile(home.path + "/out.wav");
        if (first.empty())
            first = out;
        else
            EXPECT_TRUE(out == first) << threads << " workers";
    }
}

// Left and right swapped at the input come out swapped: the limiter's power
// measurement weighs both channels alike, with and without the stereo
// encoder (whose multiplex this run does not make at four times the rate).
TEST(Bs412Program, SwappedChannelsComeOutSwapped) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    constexpr int kRate = 48000;
    constexpr int kSeconds = 6;
    // A loud left and a quieter right, partly correlated, about +3 dBr.
    std::mt19937 rng(46);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<int16_t> in, swapped;
    for (int i = 0; i < kRate * kSeconds; ++i) {
        const double m = noise(rng), a = noise(rng), b = noise(rng);
        const double l = 32000.0 * std::tanh(kZeroDbr * 1.6 * (0.9 * m + 0.3 * a) / 32000.0);
        const double r = 32000.0 * std::tanh(kZeroDbr * 1.6 * (0.5 * m + 0.3 * b) / 32000.0);
        in.push_back(static_cast<int16_t>(std::lround(l)));
        in.push_back(static_cast<int16_t>(std::lround(r)));
        swapped.push_back(in[in.size() - 1]);
        swapped.push_back(in[in.size() - 2]);
    }
    for (const char* encoder : {"1", "0"}) {
        SCOPED_TRACE(::testing::Message() << "stereo encoder " << encoder);
        const std::string text =
            editSettings(exported, {{"[FM Transmitter]", "Enabled", "1"},
                                    {"[FM Transmitter]", "Stereo encoder enabled", encoder},
                                    {"[FM Transmitter]", "RDS ClockTime Enabled", "0"},
                                    {"[BS412]", "Enabled", "1"}});
        writeFile(home.path + "/in.wav", makeWav(in));
        const std::vector<int16_t> a = runOnInput(home.path, text);
        writeFile(home.path + "/in.wav", makeWav(swapped));
        const std::vector<int16_t> b = runOnInput(home.path, text);
        ASSERT_EQ(a.size(), in.size());
        ASSERT_EQ(b.size(), in.size());
        // The limiter works: the last seconds come out below the input.
        double powerIn = 0.0, powerOut = 0.0;
        for (size_t i = in.size() / 2; i + 1 < in.size(); i += 2) {
            powerIn += framePower(in[i], in[i + 1]);
            powerOut += framePower(a[i], a[i + 1]);
        }
        EXPECT_LT(10.0 * std::log10(powerOut / powerIn), -1.0);
        // Sample for sample, up to the dither's one step.
        int worst = 0;
        for (size_t i = 0; i + 1 < a.size(); i += 2)
            worst = std::max({worst, std::abs(a[i] - b[i + 1]), std::abs(a[i + 1] - b[i])});
        EXPECT_LE(worst, 1);
    }
}

}  // namespace
}  // namespace brevant
