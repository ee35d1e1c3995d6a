// The single-band compressor through the console program: a settings file
// that turns it on, stepped tones in, each step's settled level out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

constexpr int kRate = 44100;
constexpr int kStepFrames = kRate / 2;
constexpr int kSteps = 6;  // -36 .. -6 dBFS in 6 dB steps

// Interleaved stereo 1 kHz tone, both channels alike, rising 6 dB per step.
std::vector<int16_t> steppedTones() {
    std::vector<int16_t> w(size_t(2) * kSteps * kStepFrames);
    for (int s = 0; s < kSteps; ++s) {
        // Step 0 peaks at about 519 and step 5 at about 16422, so the threshold of 4096 used below
        // falls inside the range covered.
        const double a = 32767.0 * std::pow(10.0, (-36.0 + 6.0 * s) / 20.0);
        for (int i = 0; i < kStepFrames; ++i) {
            const int t = s * kStepFrames + i;
            const auto v = static_cast<int16_t>(std::lround(a * std::sin(2.0 * M_PI * 1000.0 * t / kRate)));
            w[size_t(2) * t] = w[size_t(2) * t + 1] = v;
        }
    }
    return w;
}

// Largest magnitude of channel 0 over the settled end of step s.
double stepPeak(const std::vector<int16_t>& out, int s) {
    // Skips the first 60 % of the step, where the gain may still be moving, and the last 5 %, next
    // to the following louder step. For step 0 this is frames 13230 to 20948, about 175 periods of
    // the tone.
    const int from = s * kStepFrames + kStepFrames * 6 / 10, to = (s + 1) * kStepFrames - kStepFrames / 20;
    int peak = 0;
    // The sample is widened to int before abs, so -32768 gives 32768 instead of overflowing 16
    // bits.
    for (int t = from; t < to; ++t) peak = std::max(peak, std::abs(int(out[size_t(2) * t])));
    return peak;
}

struct CompressorProgramTest : ::testing::Test {
    TempDir dir{"quendra_compressor"};
    std::string home() const { return dir.path(); }

    // Both runs use the same c.bvp and out.wav, so the second overwrites the first; the samples
    // are returned by value and outlive that. The caller must have written in.wav.
    std::vector<int16_t> run(const std::string& settings) {
        writeFile(dir / "c.bvp", std::vector<uint8_t>(settings.begin(), settings.end()));
        const RunResult r = runQuendra({"-q", "-s", dir / "c.bvp", dir / "in.wav", dir / "out.wav"}, home());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return audioOf(readFile(dir / "out.wav"));
    }
};

TEST_F(CompressorProgramTest, SteppedTonesComeOutOnTheStaticCurve) {
    const std::string exported = resetSettings(home());
    ASSERT_FALSE(exported.empty());
    const auto in = steppedTones();
    writeFile(dir / "in.wav", makeWav(in));
    const auto off = run(editSettings(exported, {}));
    const std::string section = "[Singleband Compressor 2]";
    // The edits are applied after editSettings has set the "Enabled=" lines to 0, so this
    // section's switch ends up at 1 while the others stay off.
    const auto on = run(editSettings(exported, {{section, "Enabled=", "1"},
                                                {section, "Compressor Type=", "Old"},
                                                {section, "Feedback=", "0"},
                                                {section, "Knee=", "0"},
                                                {section, "Ratio=", "4"},
                                                {section, "Threshold level=", "4096"}}));
    ASSERT_EQ(off.size(), in.size());
    ASSERT_EQ(on.size(), in.size());
    int compressed = 0;
    for (int s = 0; s < kSteps; ++s) {
        const double A = stepPeak(off, s);
        // The quietest step should read near 519. Stopping here on a silent or much weakened
        // reference also keeps A from being zero in the divisions below.
        ASSERT_GT(A, 400.0) << s;
        // Ratio 4 leaves a quarter of the decibels above the threshold, hence the exponent 1 -
        // 1/4. A peak of 8231 gives (4096/8231)^0.75, about 0.59 or -4.5 dB.
        const double expected = std::min(1.0, std::pow(4096.0 / A, 0.75));
        const double measured = stepPeak(on, s) / A;
        EXPECT_NEAR(20.0 * std::log10(measured), 20.0 * std::log10(expected), 1.0)
            << "step " << s << " at peak " << A;
        // A gain below 0.5 needs a peak above 4096 * 2^(4/3), about 10321, which of these input
        // levels just the -6 dB step reaches. The count proves that real compression was tested,
        // not merely steps where the expected gain is 1.
        if (expected < 0.5) ++compressed;
    }
    EXPECT_GE(compressed, 1);  // the top steps lie well above the threshold
}

}  // namespace
}  // namespace brevant::testing
