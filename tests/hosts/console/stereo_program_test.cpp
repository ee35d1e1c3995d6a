// The stereo image stage through the program: a right channel three samples
// behind the left one comes out aligned with the azimuth correction on, and
// the mid phase with equal magnitudes makes the two channels one.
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

// The tests multiply this to turn seconds into frame offsets: a `from` of kRate skips the first
// second.
constexpr int kRate = 44100;
// Must stay inside the -6 to 6 range that peakLag searches.
constexpr int kDelay = 3;

// Noise, the right channel kDelay samples late.
std::vector<int16_t> delayedPair(int seconds) {
    // The fixed seed repeats the same generator sequence on each run.
    std::mt19937 rng(17);
    // At a deviation of 3000 the int16_t limit is almost 11 deviations away, so the samples are
    // cast without clamping.
    std::normal_distribution<double> noise(0.0, 3000.0);
    std::vector<double> x(static_cast<size_t>(kRate) * seconds);
    for (double& v : x) v = noise(rng);
    std::vector<int16_t> in;
    for (size_t i = 0; i < x.size(); ++i) {
        in.push_back(static_cast<int16_t>(std::lround(x[i])));
        in.push_back(static_cast<int16_t>(std::lround(i >= kDelay ? x[i - kDelay] : 0.0)));
    }
    return in;
}

// Normalised cross-correlation of left and right at `lag` (right shifted
// back by lag) over the frames from `from`.
double correlation(const std::vector<int16_t>& x, int lag, size_t from) {
    // With lag 3, left frame i meets right frame i + 3, which in delayedPair's output holds the
    // same sample, so the result is 1. A silent channel gives 0 / 0, a NaN.
    double lr = 0, ll = 0, rr = 0;
    const size_t frames = x.size() / 2;
    // The margin of 10 frames at both ends keeps i + lag inside the vector; it must not be smaller
    // than the largest lag tried.
    for (size_t i = std::max<size_t>(from, 10); i + 10 < frames; ++i) {
        const double l = x[2 * i], r = x[2 * (i + lag) + 1];
        lr += l * r;
        ll += l * l;
        rr += r * r;
    }
    return lr / std::sqrt(ll * rr);
}

// The search starts from lag 0 and moves only on a strictly greater value, so ties, and the NaN of
// a silent channel, leave 0.
int peakLag(const std::vector<int16_t>& x, size_t from) {
    int best = 0;
    for (int lag = -6; lag <= 6; ++lag)
        if (correlation(x, lag, from) > correlation(x, best, from)) best = lag;
    return best;
}

class StereoProgram : public ::testing::Test {
protected:
    std::vector<int16_t> run(const std::vector<SettingsEdit>& edits) {
        // The stage itself is on and its three parts are off, so each test switches on just what
        // it examines and run({}) serves as the control.
        std::vector<SettingsEdit> all = {{"[Stereo]", "Enabled=", "1"},
                                         {"[Stereo]", "Stereo Boost Enabled=", "0"},
                                         {"[Stereo]", "Stereo AZIMUTH Enabled=", "0"},
                                         {"[Stereo]", "Stereo Image Enabled=", "0"}};
        all.insert(all.end(), edits.begin(), edits.end());
        const std::string text = editSettings(reset, all);
        writeFile(home.path + "/st.bvp", std::vector<uint8_t>(text.begin(), text.end()));
        const RunResult r = runQuendra(
            {"-q", "-s", home.path + "/st.bvp", home.path + "/in.wav", home.path + "/out.wav"}, home.path);
        // ASSERT macros need a void function, so a failed run continues here and the callers check
        // the output size themselves.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return audioOf(readFile(home.path + "/out.wav"));
    }
    void SetUp() override {
        // A fatal failure here keeps the test body from running; run() needs both the exported
        // text and in.wav.
        reset = resetSettings(home.path);
        ASSERT_FALSE(reset.empty());
        in = delayedPair(8);
        writeFile(home.path + "/in.wav", makeWav(in));
    }
    TempHome home;
    std::string reset;
    std::vector<int16_t> in;
};

TEST_F(StereoProgram, AzimuthCorrectionAlignsTheChannels) {
    ASSERT_EQ(peakLag(in, 0), kDelay);
    const std::vector<int16_t> off = run({});
    ASSERT_EQ(off.size(), in.size());
    // The stage alone must keep the delay, so that the alignment below can be credited to the
    // correction.
    EXPECT_EQ(peakLag(off, 0), kDelay);
    const std::vector<int16_t> on = run({{"[Stereo]", "Stereo AZIMUTH Enabled=", "1"},
                                         {"[Stereo]", "AZIMUTH limit=", "66"},
                                         {"[Stereo]", "AZIMUTH change speed=", "2"}});
    ASSERT_EQ(on.size(), in.size());
    // After the first seconds of convergence.
    EXPECT_EQ(peakLag(on, 4 * static_cast<size_t>(kRate)), 0);
    // Silence would also give a peak lag of 0; this check fails on it.
    EXPECT_GT(correlation(on, 0, 4 * static_cast<size_t>(kRate)), 0.95);
}

TEST_F(StereoProgram, MidPhaseAndEqualWidthGiveOneChannel) {
    const std::vector<int16_t> off = run({});
    // Noise samples three frames apart are nearly uncorrelated, so the channels start out unlike
    // at lag 0.
    EXPECT_LT(correlation(off, 0, kRate), 0.5);
    const std::vector<int16_t> on = run({{"[Stereo]", "Stereo Image Enabled=", "1"},
                                         {"[Stereo]", "Image phase amplifier=", "0"},
                                         {"[Stereo]", "Image width amplifier=", "0"}});
    ASSERT_EQ(on.size(), in.size());
    EXPECT_GT(correlation(on, 0, kRate), 0.98);
}

}  // namespace
}  // namespace brevant
