// The pre-ringing killer and FM hiss removal through the console program.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

// Makes 16-bit stereo noise or tones, sends them through the console program and compares the
// written WAV with the input. The path through runWith serves two tests: export the settings, edit
// them, write settings and audio, run, read the audio back. The loudness test spells out the same
// steps, as it passes other options and searches the program's error text. The random generators
// have fixed seeds, and each test requires equal lengths before it indexes the output by input
// position.
constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

std::vector<int16_t> runWith(TempDir& dir, const std::vector<SettingsEdit>& edits,
                             const std::vector<int16_t>& in) {
    const std::string home = dir.path();
    const std::string exported = resetSettings(home);
    // A fatal ASSERT returns without a value, which gtest does not allow in a function that
    // returns a vector. So failures here are recorded and the steps go on; the callers stop at
    // their own ASSERT on the length.
    EXPECT_FALSE(exported.empty());
    const std::string settings = editSettings(exported, edits);
    writeFile(dir / "on.bvp", std::vector<uint8_t>(settings.begin(), settings.end()));
    writeFile(dir / "in.wav", makeWav(in));
    const RunResult r = runQuendra({"-q", "-s", dir / "on.bvp", dir / "in.wav", dir / "out.wav"}, home);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return audioOf(readFile(dir / "out.wav"));
}

// Steady noise has nothing before an attack to lower: it leaves the
// pre-ringing killer unchanged and in time (the console removes the delay).
TEST(DelossifierProgram, SteadyNoiseLeavesUnchangedAndInTime) {
    TempDir dir{"quendra_delossifier"};
    const int frames = 4 * kRate;
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> noise(-8000, 8000);
    // Interleaved: channel c of frame i is at 2 * i + c, so 4 s take 2 * 176400 = 352800 values.
    std::vector<int16_t> in(2 * static_cast<size_t>(frames));
    for (int16_t& v : in) v = static_cast<int16_t>(noise(rng));
    // The hole filler is off so that a difference from the input cannot come from it.
    const auto out = runWith(dir,
                             {{"[Delossifier]", "Enabled=", "1"},
                              {"[Delossifier]", "Pre-ringing killer enabled=", "1"},
                              {"[Delossifier]", "Spectral hole filler - Enabled=", "0"}},
                             in);
    ASSERT_EQ(out.size(), in.size());
    for (int c = 0; c < 2; ++c) {
        double signal = 0.0, error = 0.0;
        // Half a second is left out at each end: frames 22050 to 154349 count.
        for (int i = kRate / 2; i < frames - kRate / 2; ++i) {
            const size_t k = 2 * static_cast<size_t>(i) + c;
            signal += double(in[k]) * in[k];
            error += (double(out[k]) - in[k]) * (double(out[k]) - in[k]);
        }
        // At -30 dB the error holds at most a thousandth of the input's energy. This also checks
        // the timing: noise shifted by one frame no longer matches itself, and the error would be
        // near +3 dB. The floor of 1e-9 keeps the logarithm finite when the output equals the
        // input.
        EXPECT_LE(10.0 * std::log10(std::max(error, 1e-9) / signal), -30.0) << "channel " << c;
    }
}

// A quiet input asks the loudness normalisation for measuring passes, which
// take the input part (the pre-ringing killer among it) as it came: an
// impulse still comes out where it went in, with the killer on or off.
TEST(DelossifierProgram, LoudnessPassesKeepTheTimingWithTheKiller) {
    const int frames = 3 * kRate;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> noise(-60, 60);
    std::vector<int16_t> in(2 * static_cast<size_t>(frames));
    for (int16_t& v : in) v = static_cast<int16_t>(noise(rng));
    // Each channel has its impulse at another frame, 22050 and 33075, so exchanged channels would
    // fail too.
    const int at[2] = {kRate / 2, 3 * kRate / 4};
    // 400 stands far above the noise, which stays within 60, so the largest magnitude marks the
    // impulse. It replaces the noise sample there.
    for (int c = 0; c < 2; ++c) in[2 * static_cast<size_t>(at[c]) + c] = 400;
    for (const char* killer : {"1", "0"}) {
        SCOPED_TRACE(std::string("killer ") + killer);
        TempDir dir{"quendra_delossifier_r128"};
        const std::string home = dir.path();
        const std::string exported = resetSettings(home);
        ASSERT_FALSE(exported.empty());
        const std::string settings =
            editSettings(exported, {{"[Delossifier]", "Enabled=", "1"},
                                    {"[Delossifier]", "Pre-ringing killer enabled=", killer},
                                    {"[Delossifier]", "Spectral hole filler - Enabled=", "0"},
                                    {"[Common]", "Pre amplifier=", "1"}});
        writeFile(dir / "on.bvp", std::vector<uint8_t>(settings.begin(), settings.end()));
        writeFile(dir / "in.wav", makeWav(in));
        const RunResult r = runQuendra(
            {"-s", dir / "on.bvp", "-1", "--r128-target", "5", dir / "in.wav", dir / "out.wav"}, home);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_NE(r.err.find("R128 pass 2"), std::string::npos) << r.err;  // a measuring pass ran
        const std::vector<int16_t> out = audioOf(readFile(dir / "out.wav"));
        ASSERT_EQ(out.size(), in.size());
        for (int c = 0; c < 2; ++c) {
            // Starts from frame 0 and moves only on a strictly larger magnitude, so the earliest
            // of equal peaks wins.
            int peak = 0;
            for (int i = 0; i < frames; ++i)
                if (std::abs(out[2 * static_cast<size_t>(i) + c]) >
                    std::abs(out[2 * static_cast<size_t>(peak) + c]))
                    peak = i;
            EXPECT_NEAR(peak, at[c], 1) << "channel " << c;
        }
    }
}

// Mono tones with noise only in the side signal, 30 dB down: the side
// noise loses at least 6 dB, the mid keeps its level.
TEST(DelossifierProgram, FmHissTakesTheSideNoise) {
    TempDir dir{"quendra_fm_hiss"};
    const int frames = 7 * kRate;
    const double hz[3] = {441.0, 997.0, 1613.0}, amp[3] = {6000.0, 3600.0, 2100.0};
    std::vector<double> mid(frames), side(frames);
    std::mt19937 rng(23);
    std::normal_distribution<double> g(0.0, 1.0);
    // The tones' energy is summed as they are built, because the noise level below is derived from
    // it.
    double midEnergy = 0.0;
    for (int i = 0; i < frames; ++i) {
        for (int k = 0; k < 3; ++k)
            mid[i] += amp[k] * std::sin(2.0 * kPi * hz[k] * i / kRate + 0.3 * (k + 1));
        midEnergy += mid[i] * mid[i];
    }
    // The tones have an RMS of about 5166, the root of (6000² + 3600² + 2100²) / 2; 30 dB less
    // gives noise of about 163.
    const double sideRms = std::sqrt(midEnergy / frames) * std::pow(10.0, -30.0 / 20.0);
    for (double& s : side) s = sideRms * g(rng);
    std::vector<int16_t> in(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        // Left is mid plus side and right is mid minus side. The tones together peak below 11700,
        // which leaves ample room in 16 bits for the noise.
        in[2 * static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(mid[i] + side[i]));
        in[2 * static_cast<size_t>(i) + 1] = static_cast<int16_t>(std::lround(mid[i] - side[i]));
    }
    const auto out = runWith(dir, {{"[FM Hiss]", "Enabled=", "1"}}, in);
    ASSERT_EQ(out.size(), in.size());
    double sideIn = 0.0, sideOut = 0.0, midIn = 0.0, midOut = 0.0;
    // Only 4 s to 6.5 s is measured, which leaves out the start and the last half second.
    for (int i = 4 * kRate; i < frames - kRate / 2; ++i) {
        const size_t k = 2 * static_cast<size_t>(i);
        // Undoes the mix: samples 1100 and 900 give mid 1000 and side 100. Rounding to 16 bits
        // leaves small errors in both, so the input is decoded again here instead of using the
        // exact mid and side.
        const double mi = 0.5 * (in[k] + in[k + 1]), si = 0.5 * (in[k] - in[k + 1]);
        const double mo = 0.5 * (out[k] + out[k + 1]), so = 0.5 * (out[k] - out[k + 1]);
        sideIn += si * si, sideOut += so * so, midIn += mi * mi, midOut += mo * mo;
    }
    // 6 dB means that about a quarter of the side energy is left; 0.1 dB lets the mid energy move
    // by about 2 %, up or down.
    EXPECT_GE(10.0 * std::log10(sideIn / sideOut), 6.0);
    EXPECT_LT(std::fabs(10.0 * std::log10(midOut / midIn)), 0.1);
}

}  // namespace
}  // namespace brevant::testing
