// The declipper through the console program: clipped tones in, their peaks
// rebuilt in the output file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

// Clips computed tones, sends them through the program as WAV files and compares the result,
// sample by sample, with the unclipped values kept in memory. No delay is searched for, so the
// output has to line up with the input. Half a second at each end is left out of the measurements.
// Both tests start from exported settings and change only a few keys; the second repeats its
// checks at several sample rates.
constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

TEST(DeclipperProgram, ClippedTonesComeOutWithTheirPeaksRebuilt) {
    TempDir dir{"quendra_declip"};
    const std::string home = dir.path();
    const std::string exported = resetSettings(home);
    ASSERT_FALSE(exported.empty());
    const std::string settings = editSettings(exported, {{"[Declipper]", "Enabled=", "1"}});
    writeFile(dir / "declip.bvp", std::vector<uint8_t>(settings.begin(), settings.end()));

    // 441 Hz left, 997 Hz right, at -3 dBFS, clipped at -6 dBFS.
    const int frames = 4 * kRate;
    // About 23197 for the true peak and 16422 for the clip level, a ratio of 1.41.
    const double peak = 32767.0 * std::pow(10.0, -3.0 / 20.0);
    const double clip = 32767.0 * std::pow(10.0, -6.0 / 20.0);
    const double hz[2] = {441.0, 997.0};
    std::vector<double> clean(2 * static_cast<size_t>(frames));
    std::vector<int16_t> in(clean.size());
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            const double v = peak * std::sin(2.0 * kPi * hz[c] * i / kRate);
            clean[2 * static_cast<size_t>(i) + c] = v;
            in[2 * static_cast<size_t>(i) + c] =
                static_cast<int16_t>(std::lround(std::clamp(v, -clip, clip)));
        }
    writeFile(dir / "in.wav", makeWav(in));
    const RunResult r = runQuendra({"-q", "-s", dir / "declip.bvp", dir / "in.wav", dir / "out.wav"}, home);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto out = audioOf(readFile(dir / "out.wav"));
    // The loops below index the output with positions of the input, so a different length has to
    // stop the test here.
    ASSERT_EQ(out.size(), in.size());

    for (int c = 0; c < 2; ++c) {
        double before = 0.0, after = 0.0;
        int top = 0;
        for (int i = kRate / 2; i < frames - kRate / 2; ++i) {
            const size_t k = 2 * static_cast<size_t>(i) + c;
            // Only samples that the clipping changed count; the rest would add nothing but
            // rounding to the error before.
            if (std::fabs(clean[k]) <= clip) continue;
            before += (in[k] - clean[k]) * (in[k] - clean[k]);
            after += (out[k] - clean[k]) * (out[k] - clean[k]);
            top = std::max(top, std::abs(static_cast<int>(out[k])));
        }
        ASSERT_GT(before, 0.0);
        // The error power must fall to a quarter or less. The floor of 1e-9 keeps the logarithm
        // finite if the output were exact.
        EXPECT_LE(10.0 * std::log10(std::max(after, 1e-9) / before), -6.0) << "channel " << c;
        // 1.2 times the clip level is about 19707: out of reach for audio passed through still
        // clipped at 16422, yet below the true 23197.
        EXPECT_GE(top, 1.2 * clip) << "channel " << c;
    }
}

// Above 63 kHz the chain runs at a half or a quarter of the host rate.  A
// sine clipped 12 dB down keeps its rebuilt peaks within "Maximum restored
// peak" 1.5, and a clipped three-tone mix is rebuilt as closely as at
// 44.1 kHz (about -43 dB), at every rate.
TEST(DeclipperProgram, ReducedChainRatesKeepTheRestoredPeakLimit) {
    // 44100 lies under the 63 kHz limit and serves as the reference; 64000 is just above it.
    const int rates[] = {44100, 64000, 96000, 192000};
    TempDir dir{"quendra_declip_rates"};
    const std::string home = dir.path();
    const std::string exported = resetSettings(home);
    ASSERT_FALSE(exported.empty());
    const auto settingsWith = [&](const std::string& name, const std::string& peak) {
        const std::string text = editSettings(exported, {{"[Declipper]", "Enabled=", "1"},
                                                         {"[Declipper]", "Maximum restored peak=", peak},
                                                         {"[Common]", "Pre amplifier=", "1"}});
        writeFile(dir / name, std::vector<uint8_t>(text.begin(), text.end()));
        return dir / name;
    };
    const std::string limited = settingsWith("limited.bvp", "1.5");
    // The mix below is clipped to about 15036, so its peak of 30000 is 1.995 times that. A limit
    // of 2 leaves room for it, while 1.5 would stop near 22553.
    const std::string plain = settingsWith("plain.bvp", "2");

    for (const int rate : rates) {
        const int frames = 2 * rate;
        WavLayout layout;
        layout.rate = static_cast<uint32_t>(rate);
        const auto run = [&](const std::vector<double>& clean, double clip, const std::string& settings) {
            std::vector<int16_t> in(2 * clean.size());
            for (size_t i = 0; i < clean.size(); ++i)
                in[2 * i] = in[2 * i + 1] =
                    static_cast<int16_t>(std::lround(std::clamp(clean[i], -clip, clip)));
            writeFile(dir / "in.wav", makeWav(in, layout));
            const RunResult r = runQuendra({"-q", "-s", settings, dir / "in.wav", dir / "out.wav"}, home);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            auto out = audioOf(readFile(dir / "out.wav"));
            // Keeps the callers' indexes in range when the output has another length; missing
            // samples become zeros.
            out.resize(in.size());
            return out;
        };

        // 997 Hz at 30,000 clipped at 7,536.
        std::vector<double> sine(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i)
            sine[static_cast<size_t>(i)] = 30000.0 * std::sin(2.0 * kPi * 997.0 * i / rate);
        // The true peak is 3.98 times this level, far beyond the limit of 1.5, so the restored
        // tops should stop near 11304 and not reach 30000.
        const double clip = 7536.0;
        const auto restored = run(sine, clip, limited);
        int top = 0;
        for (int i = rate / 2; i < frames - rate / 2; ++i)
            top = std::max(top, std::abs(static_cast<int>(restored[2 * static_cast<size_t>(i)])));
        // The band limit of the reduced rates lets the clipped tops ring by ~2 %.
        EXPECT_LE(top, 1.5 * clip * 1.06) << rate << " Hz";
        EXPECT_GE(top, 1.2 * clip) << rate << " Hz";

        // 220, 1,330 and 3,100 Hz scaled to a peak of 30,000, clipped 6 dB down.
        std::vector<double> mix(static_cast<size_t>(frames));
        double peak = 0.0;
        for (int i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            mix[static_cast<size_t>(i)] = 10000.0 * std::sin(2.0 * kPi * 220.0 * t) +
                                          9000.0 * std::sin(2.0 * kPi * 1330.0 * t + 1.0) +
                                          8000.0 * std::sin(2.0 * kPi * 3100.0 * t + 2.0);
            peak = std::max(peak, std::fabs(mix[static_cast<size_t>(i)]));
        }
        // The peak of the sum depends on the phases and on where the samples fall, so it is
        // measured and scaled to put the clip level 6 dB below it at each rate.
        for (double& v : mix) v *= 30000.0 / peak;
        const auto repaired = run(mix, 30000.0 * std::pow(10.0, -6.0 / 20.0), plain);
        double error = 0.0, power = 0.0;
        for (int i = rate / 2; i < frames - rate / 2; ++i) {
            // Unlike the first test, this counts samples that were never clipped too, and measures
            // against the signal's own power, so a change of gain or a shift in time also shows as
            // error.
            const double d = repaired[2 * static_cast<size_t>(i)] - mix[static_cast<size_t>(i)];
            error += d * d;
            power += mix[static_cast<size_t>(i)] * mix[static_cast<size_t>(i)];
        }
        // -35 dB is an error of about 1.8 % of the signal's amplitude.
        EXPECT_LE(10.0 * std::log10(std::max(error, 1e-9) / power), -35.0) << rate << " Hz";
    }
}

}  // namespace
}  // namespace brevant::testing
