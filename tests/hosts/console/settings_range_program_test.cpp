// Number settings are read as written, also far outside their ranges: one
// such line in the start-up settings leaves the programme audible (it made
// NaN in a stage, which the console writes as silence) and silence silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

constexpr int kRate = 48000;

// Two seconds of clipped sines, 440 Hz on the left and 330 Hz on the right
// (a wide stereo image), with a quieter 5 kHz tone on top.
std::vector<int16_t> programme() {
    std::vector<int16_t> w(2 * 2 * static_cast<size_t>(kRate));
    const auto clipped = [](double hz, double s) {
        return std::clamp(30000.0 * std::sin(2 * std::numbers::pi * hz * s), -16000.0, 16000.0);
    };
    for (size_t t = 0; t < w.size() / 2; ++t) {
        const double s = static_cast<double>(t) / kRate;
        const double y = 3000.0 * std::sin(2 * std::numbers::pi * 5000.0 * s);
        w[2 * t] = static_cast<int16_t>(std::lround(clipped(440.0, s) + y));
        w[2 * t + 1] = static_cast<int16_t>(std::lround(clipped(330.0, s) + y));
    }
    return w;
}

double rms(const std::vector<int16_t>& x) {
    double e = 0.0;
    for (const int16_t v : x) e += double(v) * v;
    return x.empty() ? 0.0 : std::sqrt(e / static_cast<double>(x.size()));
}

struct SettingsRangeProgram : ::testing::Test {
    TempDir dir{"quendra-settings-range"};

    std::vector<int16_t> run(const std::vector<int16_t>& in, const std::string& text) {
        writeFile(dir / "in.wav", makeWav(in));
        return runOnInput(dir.path(), text);
    }
};

TEST_F(SettingsRangeProgram, OneValueOutsideItsRangeLeavesTheProgrammeAudible) {
    const std::string exported = exportedSettings(dir.path());
    ASSERT_FALSE(exported.empty());
    const std::vector<int16_t> in = programme();
    const double reference = rms(run(in, exported));
    ASSERT_GT(reference, 300.0);
    const std::vector<std::vector<SettingsEdit>> rows = {
        {{"[Stereo Delay]", "Attenuation release speed=", "-1.5"}},
        {{"[Stereo Delay]", "Attenuation attack speed=", "2"}},
        {{"[Stereo Delay]", "Attenuation attack speed=", "-1"}},
        {{"[Stereo Delay]", "Peak follow release speed=", "-0.1"}},
        {{"[Stereo Delay]", "Peak follow attack speed=", "-0.01"}},
        {{"[Multiband Compressor 5]", "Window band 1=", "-1000"}},
        {{"[Ravodud Urudezor 2]", "Enabled=", "1"},
         {"[Ravodud Urudezor 2]", "Smooth time Left (dB/ms) - band 2=", "-10"}},
        {{"[Post Agc Compressor]", "Limiter attack distortion=", "-0.5"}},
        {{"[Singleband Compressor 2]", "Enabled=", "1"},
         {"[Singleband Compressor 2]", "Max Release Speed=", "-0.1"}},
        {{"[Common]", "Extra loudness - Enabled=", "1"},
         {"[Common]", "Extra loudness - Allow more distortion - Sparkling Highs Highs Brilliance=", "-1"}},
        {{"[Vezo Ruva]", "Upper slope per octave 1=", "-1"}},
        {{"[Common]", "Extra loudness - Enabled=", "1"},
         {"[Common]", "Extra loudness - Allow more distortion=", "-5"}},
        {{"[Common]", "Extra loudness - Enabled=", "1"},
         {"[Common]", "Extra loudness - Mids clipping level=", "-0.5"}},
        {{"[Post Agc Compressor]", "Compressor Type=", "New"},
         {"[Post Agc Compressor]", "Release Shape=", "-100"}},
        {{"[Stereo Delay]", "Enabled=", "1"},
         {"[Stereo Delay]", "Boost=", "3"},
         {"[Stereo Delay]", "Limit below=", "-1"}},
        {{"[Dequantizer]", "Enabled=", "1"},
         {"[Dequantizer]", "Maximum reduction=", "20"},
         {"[Dequantizer]", "Input bits=", "0.5"}},
        {{"[FM Transmitter]", "Enabled=", "1"},
         {"[BS412]", "Enabled=", "1"},
         {"[BS412]", "Target maximum level (dB)=", "99"}},
        {{"[FM Transmitter]", "Enabled=", "1"},
         {"[BS412]", "Enabled=", "1"},
         {"[BS412]", "Target maximum level (dB)=", "1000"}},
        {{"[Multiband Compressor 3]", "Compressor Type=", "Old"},
         {"[Multiband Compressor 3]", "Attack Gamma band 4=", "0"}},
        {{"[Post Agc Compressor]", "Gass mode=", "-1000"}},
    };
    for (const auto& edits : rows) {
        const std::string& key = edits.back().keyPrefix;
        SCOPED_TRACE(key + edits.back().value);
        const std::string text = changeSettings(exported, edits);
        ASSERT_NE(text, exported) << "the edit found its line";
        EXPECT_GT(rms(run(in, text)), 0.5 * reference);
    }
    // A negative total limit of the ten-band compressor scaled its bands by
    // a large negative factor, and a negative band clip level (a band limit
    // or clip position below zero) put every sample of the band at it,
    // inverted: near full scale, where the limits at their lowest leave the
    // output below the level without them.
    const std::vector<std::vector<SettingsEdit>> bounded = {
        {{"[Multiband Compressor 3]", "Enabled=", "0"},
         {"[Multiband Compressor]", "Enabled=", "1"},
         {"[Multiband Compressor]", "Final limiter value=", "-1"}},
        {{"[Multiband Compressor 3]", "Enabled=", "0"},
         {"[Multiband Compressor]", "Enabled=", "1"},
         {"[Multiband Compressor]", "Relative clip position - Band 0=", "-1000000"}},
        {{"[Multiband Compressor 3]", "Enabled=", "0"},
         {"[Multiband Compressor]", "Enabled=", "1"},
         {"[Multiband Compressor]", "Maximum volume - Band 0=", "-1000000"}},
        // A window below zero raised the second compressor kind's makeup
        // by half of it (+50 dB at -100) while its gains kept a window of 0.
        {{"[Singleband Compressor 2]", "Enabled=", "1"}, {"[Singleband Compressor 2]", "Window=", "-100"}},
    };
    for (const auto& edits : bounded) {
        SCOPED_TRACE(edits.back().keyPrefix + edits.back().value);
        const std::vector<SettingsEdit> context(edits.begin(), edits.end() - 1);
        const double level = rms(run(in, changeSettings(exported, context)));
        ASSERT_GT(level, 300.0);
        EXPECT_LT(rms(run(in, changeSettings(exported, edits))), 1.5 * level);
    }
    // The negative slope lifted the noise floor toward the top into a loud
    // tone, and a negative limit of the second compressor kind turned its
    // limiter's gain negative and huge on the floor.
    const std::vector<std::vector<SettingsEdit>> quiet = {
        {{"[Vezo Ruva]", "Upper slope per octave 1=", "-1"}},
        {{"[Post Agc Compressor]", "Compressor Type=", "New"},
         {"[Post Agc Compressor]", "Limit level=", "-1000000"}},
    };
    for (const auto& edits : quiet) {
        SCOPED_TRACE(edits.back().keyPrefix + edits.back().value);
        const std::vector<int16_t> out =
            run(std::vector<int16_t>(in.size(), 0), changeSettings(exported, edits));
        ASSERT_FALSE(out.empty());
        EXPECT_LT(rms(out), 10.0);
    }
}

// The pre-amplifier's and the input AGC drive's sizes are held to 40, their
// ranges' top: far past it the samples left the float range the chain keeps
// (and the pre-amplifier took the input AGC's start gain to nothing), so
// 1e20 and 1e30 gave silence.  The AGC's start-up level is held at 0 .. 1:
// at 1e30 its start gain fell to nothing as well.  Its target is held at
// 1000 .. 150000 by the AGC and by the stages that take it: at or below 0
// the AGC's targets fell to nothing (silence).  Its peak ceilings below 1
// act as 1, and the input gain's size is held to 40 as well.
TEST_F(SettingsRangeProgram, AnInputGainFarPastItsRangeActsAsItsTop) {
    const std::string exported = exportedSettings(dir.path());
    ASSERT_FALSE(exported.empty());
    const std::vector<int16_t> in = programme();
    struct Row {
        const char *section, *key, *value, *acts;
        double audible = 300.0;  // the least level of the value it acts as
    };
    const Row rows[] = {
        {"[Common]", "Pre amplifier=", "1e30", "40"},
        {"[Common]", "Pre amplifier=", "1e20", "40"},
        {"[Common]", "Pre amplifier=", "-1e30", "-40"},
        {"[Pre Compressor]", "Drive=", "1e30", "40"},
        {"[Pre Compressor]", "Drive=", "-1e30", "-40"},
        {"[Pre Compressor]", "Startup input level=", "1e30", "1"},
        {"[Pre Compressor]", "Maximum volume - Band 1=", "0", "1000", 10.0},
        {"[Pre Compressor]", "Maximum volume - Band 1=", "-1e30", "1000", 10.0},
        {"[Pre Compressor]", "Maximum volume - Band 1=", "1e30", "150000"},
        {"[Pre Compressor]", "Remove remaining peaks above (relative to maximum volume)=", "-1", "1"},
        {"[Pre Compressor]", "Remove remaining peaks above (relative to maximum volume)=", "0", "1"},
        {"[Brevant Configuration]", "Gain=", "-1e30", "-40"},
        {"[Brevant Configuration]", "Gain=", "1e30", "40"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.key) + r.value);
        const std::vector<int16_t> expected = run(in, changeSettings(exported, {{r.section, r.key, r.acts}}));
        ASSERT_GT(rms(expected), r.audible);
        EXPECT_EQ(run(in, changeSettings(exported, {{r.section, r.key, r.value}})), expected);
    }
}

// The clipper's drive ("Extra loudness", a factor) is held at 0.25 .. 4 and
// its short time spread at 0 .. 0.5, their ranges: a drive of 0 took the
// programme to nothing, and a spread of -1 every segment's limit.
TEST_F(SettingsRangeProgram, AClipperDriveOrTimeSpreadPastItsRangeActsAsItsEnd) {
    const std::string exported = exportedSettings(dir.path());
    ASSERT_FALSE(exported.empty());
    const std::vector<int16_t> in = programme();
    const std::vector<SettingsEdit> clipper = {{"[Common]", "Extra loudness - Enabled=", "1"}};
    struct Row {
        const char *key, *value, *acts;
    };
    const Row rows[] = {{"Extra loudness=", "0", "0.25"},
                        {"Extra loudness=", "-1e30", "0.25"},
                        {"Extra loudness=", "1e30", "4"},
                        {"Extra loudness - Time spread - Short=", "-1", "0"},
                        {"Extra loudness - Time spread - Short=", "1e30", "0.5"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.key) + r.value);
        auto with = [&](const char* value) {
            std::vector<SettingsEdit> edits = clipper;
            edits.push_back({"[Common]", r.key, value});
            return run(in, changeSettings(exported, edits));
        };
        const std::vector<int16_t> expected = with(r.acts);
        ASSERT_GT(rms(expected), 30.0);
        EXPECT_EQ(with(r.value), expected);
    }
}

// Gains held to their sizes' tops where the engine reads them: past them the
// post amplifier and the AM asymmetry headroom made every sample infinite
// (a full-scale output), and the final limiter's volume lowered the
// limiter's ceiling (2^31 gave silence).
TEST_F(SettingsRangeProgram, AGainFarPastItsRangeActsAsItsTop) {
    const std::string exported = exportedSettings(dir.path());
    ASSERT_FALSE(exported.empty());
    const std::vector<int16_t> in = programme();
    const std::vector<SettingsEdit> limiter = {{"[Final Limiter]", "Enabled=", "1"},
                                               {"[Final Limiter]", "Pre-limiter enabled=", "1"}};
    const std::vector<SettingsEdit> asymmetry = {{"[AM Transmitter]", "AM Enabled=", "1"},
                                                 {"[AM Transmitter]", "Asymmetry Enabled=", "1"}};
    struct Row {
        std::vector<SettingsEdit> context;
        const char *section, *key, *value, *acts;
    };
    const Row rows[] = {
        {{}, "[Common]", "Post amplifier=", "1e38", "10"},
        {{}, "[Common]", "Post amplifier=", "-3.4e38", "-10"},
        {limiter, "[Final Limiter]", "Pre-amp=", "10", "1.5"},
        {limiter, "[Final Limiter]", "Pre-amp=", "2147483648", "1.5"},
        {{}, "[Final Limiter]", "Pre-amp=", "-1e38", "-1.5"},
        {asymmetry, "[AM Transmitter]", "Volume reduction for asymmetry headroom=", "-3.4e38", "-1"},
        {asymmetry, "[AM Transmitter]", "Volume reduction for asymmetry headroom=", "3.4e38", "1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.key) + r.value);
        auto with = [&](const char* value) {
            std::vector<SettingsEdit> edits = r.context;
            edits.push_back({r.section, r.key, value});
            return run(in, changeSettings(exported, edits));
        };
        const std::vector<int16_t> expected = with(r.acts);
        ASSERT_GT(rms(expected), 300.0);
        EXPECT_EQ(with(r.value), expected);
    }
}

}  // namespace
}  // namespace brevant::testing
