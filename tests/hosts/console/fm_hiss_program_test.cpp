// FM hiss removal through the console program, every other stage off: the
// side noise loses the same at every latency, the stage's frames being its
// own whatever the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"

namespace brevant::testing {
namespace {

// Sends one noisy stereo programme through the console program at four latencies and compares how
// much side noise each run removes. The input is made and written once; each pass edits the same
// reset settings, so no edit carries over to the next. Mid and side energies are measured per run,
// and the spread of the losses is judged after the loop.
constexpr int kRate = 44100;

// Three mono tones with Gaussian noise only in the side signal, 30 dB down.
std::vector<int16_t> hissyProgramme(int frames) {
    const double hz[3] = {441.0, 997.0, 1613.0}, amp[3] = {6000.0, 3600.0, 2100.0};
    std::vector<double> mid(frames, 0.0);
    double energy = 0.0;
    for (int i = 0; i < frames; ++i) {
        for (int k = 0; k < 3; ++k)
            mid[i] += amp[k] * std::sin(2.0 * std::numbers::pi * hz[k] * i / kRate + 0.3 * (k + 1));
        energy += mid[i] * mid[i];
    }
    // Needs the finished sum over all frames, hence the second loop for the noise: a tone RMS of
    // about 5166 gives about 163.
    const double sideRms = std::sqrt(energy / frames) * std::pow(10.0, -30.0 / 20.0);
    std::mt19937 rng(23);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<int16_t> in(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        // One draw serves both channels with opposite signs, so it cancels in their sum; separate
        // draws would put noise into the mid as well.
        const double s = sideRms * g(rng);
        in[2 * static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(mid[i] + s));
        in[2 * static_cast<size_t>(i) + 1] = static_cast<int16_t>(std::lround(mid[i] - s));
    }
    return in;
}

TEST(FmHissProgram, TheSideLosesTheSameAtEveryLatency) {
    TempHome home;
    ASSERT_FALSE(home.path.empty());
    const std::string reset = resetSettings(home.path);
    ASSERT_FALSE(reset.empty());
    const int frames = 6 * kRate;
    const std::vector<int16_t> in = hissyProgramme(frames);
    writeFile(home.path + "/in.wav", makeWav(in));
    // Start values beyond any loss that can occur, so the first run replaces both.
    double lowest = 1e9, highest = -1e9;
    for (const char* latency : {"1024", "2048", "4096", "8192"}) {
        SCOPED_TRACE(std::string("latency ") + latency);
        const std::string text = editSettings(
            reset, {{"[FM Hiss]", "Enabled=", "1"}, {"[Common]", "Latency (samples)=", latency}});
        const std::vector<int16_t> out = runOnInput(home.path, text);
        ASSERT_EQ(out.size(), in.size());
        // Past the history's start (2.5 s).
        double sideIn = 0.0, sideOut = 0.0, midIn = 0.0, midOut = 0.0;
        for (int i = 3 * kRate; i < frames - kRate / 2; ++i) {
            const size_t k = 2 * static_cast<size_t>(i);
            const double mi = 0.5 * (in[k] + in[k + 1]), si = 0.5 * (in[k] - in[k + 1]);
            const double mo = 0.5 * (out[k] + out[k + 1]), so = 0.5 * (out[k] - out[k + 1]);
            sideIn += si * si, sideOut += so * so, midIn += mi * mi, midOut += mo * mo;
        }
        // The floor keeps the loss finite even for a silent side, so the difference of the
        // extremes below stays a number.
        const double loss = 10.0 * std::log10(sideIn / std::max(sideOut, 1e-9));
        // The latency is part of the key because gtest keeps only the last value recorded under
        // one key.
        RecordProperty(std::string("side_loss_db_") + latency, std::to_string(loss));
        EXPECT_GE(loss, 6.0);
        EXPECT_LT(std::fabs(10.0 * std::log10(midOut / midIn)), 0.1);
        lowest = std::min(lowest, loss);
        highest = std::max(highest, loss);
    }
    // The 6 dB minimum alone would pass losses of 7 and 12 dB; this holds all four runs within 0.5
    // dB of each other.
    EXPECT_LE(highest - lowest, 0.5);
}

}  // namespace
}  // namespace brevant::testing
