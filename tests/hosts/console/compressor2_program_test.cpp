// The second single-band compressor through the console program: stepped
// tones come out on its static curve.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

constexpr int kRate = 44100;
constexpr double kToneHz = 1000.0;
constexpr int kStepFrames = kRate;  // one second per level
const double kStepsDb[] = {-36, -30, -24, -18, -12, -6};

std::vector<int16_t> steppedTone() {
    const int steps = static_cast<int>(std::size(kStepsDb));
    std::vector<int16_t> w(static_cast<size_t>(steps) * kStepFrames * 2);
    for (int s = 0; s < steps; ++s) {
        // Full scale is 32768, so -36 dB gives a peak of about 519 and -6 dB about 16423; the
        // loudest step stays well inside the int16_t range.
        const double a = 32768.0 * std::pow(10.0, kStepsDb[s] / 20.0);
        for (int i = 0; i < kStepFrames; ++i) {
            // The time index counts from the start of the signal, not of the step, so the phase
            // matches the reference sine that toneAmplitude builds from absolute frame numbers.
            const int t = s * kStepFrames + i;
            const auto v =
                static_cast<int16_t>(std::lround(a * std::sin(2 * std::numbers::pi * kToneHz * t / kRate)));
            w[2 * static_cast<size_t>(t)] = w[2 * static_cast<size_t>(t) + 1] = v;
        }
    }
    return w;
}

// Amplitude of the 1 kHz component of one channel over [from, to) frames.
double toneAmplitude(const std::vector<int16_t>& w, int channel, int from, int to) {
    // Correlates the channel with a sine and a cosine and joins both sums, so a delay or phase
    // shift in the output does not change the result. Harmonics added by the compressor hardly
    // count, unlike in a peak reading. The test's window of 20002 frames is about 453.6 periods,
    // long enough that the cut last period barely matters.
    double s = 0.0, c = 0.0;
    for (int t = from; t < to; ++t) {
        const double x = w[2 * static_cast<size_t>(t) + channel];
        const double a = 2 * std::numbers::pi * kToneHz * t / kRate;
        s += x * std::sin(a);
        c += x * std::cos(a);
    }
    return 2.0 * std::hypot(s, c) / (to - from);
}

struct Compressor2ProgramTest : ::testing::Test {
    TempDir dir{"quendra-compressor2"};
    std::string home() const { return dir.path(); }

    // Needs in.wav in the folder first. The name goes into both the settings and the output file,
    // so the "off" and "on" runs keep separate files. A failed run is recorded but does not stop
    // here; the size checks in the test do that.
    std::vector<int16_t> run(const std::string& settings, const std::string& name) {
        writeFile(dir / (name + ".bvp"), std::vector<uint8_t>(settings.begin(), settings.end()));
        const RunResult r =
            runQuendra({"-q", "-s", dir / (name + ".bvp"), dir / "in.wav", dir / (name + ".wav")}, home());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return audioOf(readFile(dir / (name + ".wav")));
    }
};

TEST_F(Compressor2ProgramTest, SteppedTonesComeOutOnTheStaticCurve) {
    const std::string exported = resetSettings(home());
    ASSERT_FALSE(exported.empty());
    const auto in = steppedTone();
    writeFile(dir / "in.wav", makeWav(in));
    const std::string section = "[Singleband Compressor 2]";
    // With the compressor off this run gives the reference level, so a constant gain elsewhere in
    // the path cancels out of the ratio below.
    const auto off = run(editSettings(exported, {}), "off");
    const auto on = run(editSettings(exported, {{section, "Enabled=", "1"},
                                                {section, "Compressor Type=", "New"},
                                                {section, "Feedback=", "0"},
                                                {section, "Knee=", "0"},
                                                {section, "Ratio=", "4"},
                                                {section, "Threshold level=", "4096"}}),
                        "on");
    ASSERT_EQ(off.size(), in.size());
    ASSERT_EQ(on.size(), in.size());
    for (size_t s = 0; s < std::size(kStepsDb); ++s) {
        // The settled second half of each step.
        const int from = static_cast<int>(s) * kStepFrames + kStepFrames / 2,
                  to = (static_cast<int>(s) + 1) * kStepFrames - 2048;
        for (int ch = 0; ch < 2; ++ch) {
            const double A = toneAmplitude(off, ch, from, to);
            // Above the threshold T a ratio of 4 turns a peak A into T * (A/T)^(1/4), which is a
            // gain of (T/A)^(3/4). For A = 16423 that is 0.249^0.75, about 0.35 or -9 dB. Below
            // the threshold the power exceeds 1 and min holds the gain at 1.
            const double expected = std::min(1.0, std::pow(4096.0 / A, 0.75));
            const double gain = toneAmplitude(on, ch, from, to) / A;
            EXPECT_NEAR(20.0 * std::log10(gain / expected), 0.0, 1.0)
                << kStepsDb[s] << " dBFS, channel " << ch << ": gain " << gain << ", expected " << expected;
        }
    }
}

}  // namespace
}  // namespace brevant::testing
