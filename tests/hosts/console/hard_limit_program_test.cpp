// The output hard limiter through the program: noise with a 60 Hz tone and
// bursts reaching full scale, raised 12 dB by the input gain, with the post
// amplifier at 0.5: every written sample stays at half scale.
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

std::vector<int16_t> loudInput(int rate, int seconds) {
    std::mt19937 rng(31);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<int16_t> in;
    for (int i = 0; i < rate * seconds; ++i) {
        const double tone = 6000.0 * std::sin(2 * M_PI * 60.0 * i / rate);
        // A burst of 0.3 s every 2 s, at full scale.
        const bool burst = (i % (2 * rate)) < (3 * rate) / 10;
        const double a = burst ? 20000.0 : 3000.0;
        for (int c = 0; c < 2; ++c) {
            const double x = std::clamp(tone + a * noise(rng), -32767.0, 32767.0);
            in.push_back(static_cast<int16_t>(std::lround(x)));
        }
    }
    return in;
}

TEST(HardLimitProgram, EveryOutputSampleStaysInsideThePostAmplifiedLimit) {
    TempHome home;
    const std::string reset = resetSettings(home.path);
    ASSERT_FALSE(reset.empty());
    constexpr int kRate = 44100;
    const std::vector<int16_t> in = loudInput(kRate, 12);
    writeFile(home.path + "/in.wav", makeWav(in));
    auto run = [&](const char* hardLimit) {
        const std::string text = editSettings(reset, {{"[Common]", "Hard limit output=", hardLimit},
                                                      {"[Common]", "Post amplifier=", "0.5"},
                                                      {"[Brevant Configuration]", "Gain=", "4"}});
        writeFile(home.path + "/hl.bvp", std::vector<uint8_t>(text.begin(), text.end()));
        const RunResult r = runQuendra(
            {"-q", "-s", home.path + "/hl.bvp", home.path + "/in.wav", home.path + "/out.wav"}, home.path);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return audioOf(readFile(home.path + "/out.wav"));
    };
    constexpr double kLimit = 0.5 * 32768.0 + 4.0;
    auto peakAndRms = [&](const std::vector<int16_t>& x) {
        double peak = 0.0, sum = 0.0;
        // The first second holds the engine's start.
        for (size_t i = 2 * kRate; i < x.size(); ++i) {
            peak = std::max(peak, std::abs(static_cast<double>(x[i])));
            sum += static_cast<double>(x[i]) * x[i];
        }
        return std::pair{peak, std::sqrt(sum / static_cast<double>(x.size() - 2 * kRate))};
    };
    const std::vector<int16_t> limited = run("1");
    ASSERT_EQ(limited.size(), in.size());
    const auto [peak, rms] = peakAndRms(limited);
    EXPECT_LE(peak, kLimit);
    EXPECT_GE(rms, kLimit / 4);
    // Without the limiter the same run goes far over it.
    const auto [openPeak, openRms] = peakAndRms(run("0"));
    EXPECT_GT(openPeak, 1.5 * kLimit);
    EXPECT_GT(openRms, rms * 0.9);
}

}  // namespace
}  // namespace brevant
