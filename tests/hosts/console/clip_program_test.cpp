// The clip that holds the processed block below its incoming copy, through
// the console program: with nothing between the copy and the clip adding
// gain, the programme comes out as it went in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// The line of the verbose report that lists the steps not built yet.
std::string notBuiltLine(const std::string& err) {
    const size_t at = err.find("NOT BUILT: ");
    if (at == std::string::npos) return "";
    return err.substr(at, err.find('\n', at) - at);
}

TEST(ClipProgram, IncomingCopyClipLeavesAnUnchangedProgrammeAlone) {
    TempDir dir{"quendra_clip"};
    const std::string home = dir.path();
    const std::string exported = resetSettings(home);
    ASSERT_FALSE(exported.empty());
    // Bass Boost at strength 0 adds nothing and keeps the incoming copy.
    const std::string settings =
        editSettings(exported, {{"[Bass Boost]", "Enabled=", "1"}, {"[Bass Boost]", "Strength=", "0"}});
    writeFile(dir / "clip.bvp", std::vector<uint8_t>(settings.begin(), settings.end()));

    // A -20 dBFS programme: three tones and noise, different per channel.
    const int frames = 3 * kRate;
    const double peak = 32767.0 * std::pow(10.0, -20.0 / 20.0);
    std::vector<int16_t> in(2 * static_cast<size_t>(frames));
    uint32_t seed = 99;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(seed >> 8) / 16777216.0) * 2.0 - 1.0;
            const double t = static_cast<double>(i) / kRate;
            const double v = 0.3 * std::sin(2 * kPi * (110.0 + 30 * c) * t) +
                             0.3 * std::sin(2 * kPi * 1000.0 * t + c) + 0.2 * std::sin(2 * kPi * 6500.0 * t) +
                             0.2 * noise;
            in[2 * static_cast<size_t>(i) + c] = static_cast<int16_t>(std::lround(peak * v));
        }
    writeFile(dir / "in.wav", makeWav(in));
    const RunResult r = runQuendra({"-v", "-s", dir / "clip.bvp", dir / "in.wav", dir / "out.wav"}, home);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string notBuilt = notBuiltLine(r.err);
    ASSERT_FALSE(notBuilt.empty()) << r.err;
    EXPECT_EQ(notBuilt.find("ICN3"), std::string::npos) << notBuilt;

    const auto out = audioOf(readFile(dir / "out.wav"));
    ASSERT_EQ(out.size(), in.size());
    double signal = 0.0, error = 0.0;
    for (size_t k = 0; k < in.size(); ++k) {
        const double d = static_cast<double>(out[k]) - in[k];
        signal += static_cast<double>(in[k]) * in[k];
        error += d * d;
    }
    EXPECT_LE(10.0 * std::log10(std::max(error, 1e-9) / signal), -40.0);
}

// "Extra FM pre/de-emphasis" (FM on, neither stereo nor RDS) pre-emphasises
// the block before the Advanced Clipper and de-emphasises it after: a 9 kHz
// tone meets the clipper 5.9 dB hotter at 30 us and comes out lower, while
// a 1 kHz tone beside it hardly moves.
TEST(ClipProgram, ExtraFmEmphasisWrapsTheAdvancedClipper) {
    TempDir dir{"quendra_clip"};
    const std::string home = dir.path();
    const std::string exported = resetSettings(home);
    ASSERT_FALSE(exported.empty());
    const int frames = 3 * kRate;
    std::vector<int16_t> in;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const int16_t v = static_cast<int16_t>(
            std::lround(14700.0 * (std::sin(2 * kPi * 1000.0 * t) + std::sin(2 * kPi * 9000.0 * t))));
        in.push_back(v);
        in.push_back(v);
    }
    writeFile(dir / "in.wav", makeWav(in));
    double level[2][2];  // [emphasis][1 kHz, 9 kHz], dB against the input
    for (int emphasis = 0; emphasis < 2; ++emphasis) {
        const char* lossy = "[Lossy compression output optimization]";
        const std::string settings =
            editSettings(exported, {{"[FM Transmitter]", "Enabled=", "1"},
                                    {"[Common]", "Extra loudness - Enabled=", "1"},
                                    {"[Common]", "Extra loudness=", "2"},
                                    {lossy, "Enabled FM=", emphasis ? "1" : "0"},
                                    {lossy, "Spike Protation pre-emphasis time FM=", "30"}});
        const auto out = runOnInput(dir.path(), settings);
        ASSERT_EQ(out.size(), in.size());
        for (int k = 0; k < 2; ++k)
            level[emphasis][k] =
                20.0 * std::log10(toneAmplitude(out, 0, kRate, k ? 9000.0 : 1000.0, 1.0, 2.5) / 14700.0);
    }
    EXPECT_NEAR(level[1][0], level[0][0], 1.0);
    EXPECT_LT(level[1][1], level[0][1] - 3.0);
}

// AM asymmetry lets the positive peaks out higher; "Volume reduction for
// asymmetry headroom" scales the whole output at the chain's end to make
// room for them: at 0.5 the output is the output at 1 halved.
TEST(ClipProgram, AsymmetryHeadroomScalesTheOutput) {
    TempDir dir{"quendra_clip"};
    const std::string home = dir.path();
    const std::string exported = resetSettings(home);
    ASSERT_FALSE(exported.empty());
    const int frames = 2 * kRate;
    std::vector<int16_t> in;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        in.push_back(static_cast<int16_t>(std::lround(26000.0 * std::sin(2 * kPi * 400.0 * t))));
        in.push_back(static_cast<int16_t>(std::lround(20000.0 * std::sin(2 * kPi * 700.0 * t))));
    }
    writeFile(dir / "in.wav", makeWav(in));
    std::vector<int16_t> out[2];
    for (int k = 0; k < 2; ++k) {
        const char* am = "[AM Transmitter]";
        const std::string settings =
            editSettings(exported, {{am, "AM Enabled=", "1"},
                                    {am, "Asymmetry Enabled=", "1"},
                                    {am, "Volume reduction for asymmetry headroom=", k ? "0.5" : "1"},
                                    {"[Common]", "Extra loudness - Enabled=", "1"}});
        out[k] = runOnInput(dir.path(), settings);
        ASSERT_EQ(out[k].size(), in.size());
    }
    int peak = 0, worst = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        peak = std::max(peak, std::abs(int(out[0][i])));
        worst = std::max(worst, std::abs(int(out[0][i]) - 2 * int(out[1][i])));
    }
    EXPECT_GT(peak, 10000);
    EXPECT_LE(worst, 2);
}

// "AM mono output" (caption "AM Downmix to mono") gives both channels the
// mean of the two; off, the AM path keeps them apart.
TEST(ClipProgram, AmMonoOutputDownmixesTheChannels) {
    TempDir dir{"quendra_clip"};
    const std::string home = dir.path();
    const std::string exported = resetSettings(home);
    ASSERT_FALSE(exported.empty());
    std::vector<int16_t> in;
    for (int i = 0; i < 2 * kRate; ++i) {
        const double t = static_cast<double>(i) / kRate;
        in.push_back(static_cast<int16_t>(std::lround(16000.0 * std::sin(2 * kPi * 400.0 * t))));
        in.push_back(static_cast<int16_t>(std::lround(8000.0 * std::sin(2 * kPi * 700.0 * t))));
    }
    writeFile(dir / "in.wav", makeWav(in));
    for (int mono = 0; mono < 2; ++mono) {
        SCOPED_TRACE(mono ? "mono" : "stereo");
        const char* am = "[AM Transmitter]";
        const auto out =
            runOnInput(dir.path(), editSettings(exported, {{am, "AM Enabled=", "1"},
                                                           {am, "AM mono output=", mono ? "1" : "0"},
                                                           {am, "AM Stereo C-QUAM=", "0"}}));
        ASSERT_EQ(out.size(), in.size());
        // [channel][400 Hz, 700 Hz] against the input's left 400 Hz and right 700 Hz
        double level[2][2];
        for (int ch = 0; ch < 2; ++ch) {
            level[ch][0] = toneAmplitude(out, ch, kRate, 400.0, 0.5, 1.9) / 16000.0;
            level[ch][1] = toneAmplitude(out, ch, kRate, 700.0, 0.5, 1.9) / 8000.0;
        }
        const double own = mono ? 0.5 : 1.0, other = mono ? 0.5 : 0.0;
        EXPECT_NEAR(level[0][0], own, 0.01);
        EXPECT_NEAR(level[1][1], own, 0.01);
        EXPECT_NEAR(level[0][1], other, 0.01);
        EXPECT_NEAR(level[1][0], other, 0.01);
    }
}

// AM stereo (C-QUAM) with the Advanced Clipper clips the left/right pair
// and then the sum and difference: a mono programme (a clipped 30 Hz bass
// driven into the clipper, and steps to and from a large DC level) has no
// difference and must come out with both channels alike.
TEST(ClipProgram, AmStereoClipKeepsAMonoProgrammeMono) {
    TempDir dir{"quendra_clip"};
    const std::string exported = resetSettings(dir.path());
    ASSERT_FALSE(exported.empty());
    const char* am = "[AM Transmitter]";
    const std::string settings = editSettings(exported, {{am, "AM Enabled=", "1"},
                                                         {am, "AM mono output=", "0"},
                                                         {am, "AM Stereo C-QUAM=", "1"},
                                                         {"[Common]", "Extra loudness - Enabled=", "1"},
                                                         {"[Brevant Configuration]", "Gain=", "4"}});
    using Signal = double (*)(double);
    const struct {
        const char* name;
        Signal x;
    } cases[] = {
        {"clipped bass",
         [](double t) { return std::clamp(60000.0 * std::sin(2 * kPi * 30.0 * t), -30000.0, 30000.0); }},
        {"DC steps", [](double t) { return std::fmod(t, 0.5) < 0.25 ? 0.0 : 32767.0; }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> in;
        for (int i = 0; i < 3 * kRate; ++i) {
            const auto v = static_cast<int16_t>(std::lround(c.x(static_cast<double>(i) / kRate)));
            in.insert(in.end(), {v, v});
        }
        writeFile(dir / "in.wav", makeWav(in));
        const auto out = runOnInput(dir.path(), settings);
        ASSERT_EQ(out.size(), in.size());
        int peak = 0, difference = 0;
        for (size_t i = 0; i + 1 < out.size(); i += 2) {
            peak = std::max(peak, std::abs(int(out[i])));
            difference = std::max(difference, std::abs(int(out[i]) - int(out[i + 1])));
        }
        EXPECT_GT(peak, 8000);
        EXPECT_LE(difference, 2);
    }
}

// The advanced clipper's channel parts carry release envelopes and bass
// history from block to block: one, two and seven workers write the same
// bytes (the start-up preset with the clipper on, loud noise and tones).
TEST(ClipProgram, AdvancedClipperGivesTheSameBytesAtEveryWorkerCount) {
    TempDir dir{"quendra_clip_workers"};
    const std::string home = dir.path();
    const std::string exported = exportedSettings(home);
    ASSERT_FALSE(exported.empty());
    constexpr int kWorkersRate = 48000;
    std::mt19937 rng(539);
    std::normal_distribution<double> noise(0.0, 5000.0);
    std::vector<int16_t> in;
    for (int i = 0; i < 4 * kWorkersRate; ++i) {
        const double t = static_cast<double>(i) / kWorkersRate;
        const double swell = 0.5 + 0.5 * std::sin(2 * kPi * 0.7 * t);
        const double l = noise(rng) + 10000.0 * swell * std::sin(2 * kPi * 220.0 * t);
        const double r = noise(rng) + 10000.0 * (1.0 - swell) * std::sin(2 * kPi * 1500.0 * t);
        in.push_back(static_cast<int16_t>(std::lround(std::clamp(l, -32767.0, 32767.0))));
        in.push_back(static_cast<int16_t>(std::lround(std::clamp(r, -32767.0, 32767.0))));
    }
    writeFile(dir / "in.wav", makeWav(in));
    std::vector<int16_t> first;
    for (const char* threads : {"1", "2", "7"}) {
        SCOPED_TRACE(std::string(threads) + " workers");
        const std::string settings =
            changeSettings(exported, {{"[Common]", "Extra loudness - Enabled=", "1"},
                                      {"[Brevant Configuration]", "CPU threads=", threads}});
        const std::vector<int16_t> out = runOnInput(home, settings);
        ASSERT_EQ(out.size(), in.size());
        if (first.empty()) {
            first = out;
            continue;
        }
        size_t differing = 0;
        for (size_t i = 0; i < out.size(); ++i) differing += out[i] != first[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u);
    }
}

}  // namespace
}  // namespace brevant::testing
