// The first multiband compressor through the console program: a settings
// file that turns it on, tones and noise in, measured levels out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

// Interleaved stereo at 44100 frames a second. A segment is 66150 frames, 1.5 s, so each of the
// three tones completes a whole number of cycles in it (150, 1500 and 15000) and the joins fall on
// zero crossings, without a phase jump.
constexpr int kRate = 44100;
constexpr int kSegment = 3 * kRate / 2;
constexpr double kTones[3] = {100.0, 1000.0, 10000.0};

// Three tones at -20 dBFS one after another, both channels alike.
std::vector<int16_t> threeTones() {
    std::vector<int16_t> w(size_t(2) * 3 * kSegment);
    for (int s = 0; s < 3; ++s)
        for (int i = 0; i < kSegment; ++i) {
            // 3277 is a tenth of 32768, which gives the -20 dBFS peak.
            const auto v =
                static_cast<int16_t>(std::lround(3277.0 * std::sin(2.0 * M_PI * kTones[s] * i / kRate)));
            const size_t t = size_t(s) * kSegment + i;
            w[2 * t] = w[2 * t + 1] = v;
        }
    return w;
}

// Level of tone s in channel 0 over the settled middle of its segment.
double toneLevel(const std::vector<int16_t>& out, int s) {
    // Correlates the output with a sine and a cosine of the tone's frequency. The hypot of the two
    // sums drops the phase, so a delay through the program does not change the result as long as
    // the window stays inside the tone. An untouched tone yields its peak, about 3277.
    const double hz = kTones[s];
    const int from = s * kSegment + kSegment / 3;
    // Only whole periods are summed; a partial one would leak into the result. For 100 Hz, 33075
    // frames hold 75 periods of 441 frames, so the window runs from 0.5 s to 1.25 s of the
    // segment.
    const int periods = int(std::floor((kSegment / 2) * hz / kRate));
    const int to = from + int(std::lround(periods * kRate / hz));
    double sn = 0.0, cs = 0.0;
    for (int t = from; t < to; ++t) {
        const double a = 2.0 * M_PI * hz * t / kRate;
        sn += out[size_t(2) * t] * std::sin(a);
        cs += out[size_t(2) * t] * std::cos(a);
    }
    return 2.0 * std::hypot(sn, cs) / (to - from);
}

// Each test gets its own fixture and so its own directory, which serves as the program's home and
// holds the settings, input and output files.
struct Multiband3ProgramTest : ::testing::Test {
    TempDir dir{"quendra_multiband3"};
    std::string home() const { return dir.path(); }

    // The test must have written in.wav before calling this. Each call overwrites m.bvp and
    // out.wav, so runs within a test share the input and differ only in their settings. The exit
    // code is checked with EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    std::vector<int16_t> run(const std::string& settings) {
        writeFile(dir / "m.bvp", std::vector<uint8_t>(settings.begin(), settings.end()));
        const RunResult r = runQuendra({"-q", "-s", dir / "m.bvp", dir / "in.wav", dir / "out.wav"}, home());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return audioOf(readFile(dir / "out.wav"));
    }
};

const std::string kSection = "[Multiband Compressor 3]";

TEST_F(Multiband3ProgramTest, NeutralBandsPassTonesAndBandFiveRaisesItsShare) {
    const std::string exported = resetSettings(home());
    ASSERT_FALSE(exported.empty());
    const auto in = threeTones();
    writeFile(dir / "in.wav", makeWav(in));
    // The run without edits is the reference for the level checks, so whatever else the exported
    // settings do to a tone cancels out of the ratios.
    const auto off = run(editSettings(exported, {}));
    ASSERT_EQ(off.size(), in.size());
    // Expected rise in dB at 100, 1000 and 10000 Hz when band 5 alone is doubled. A tone lying
    // wholly in that band would gain 6.02 dB; 5.69 dB is a factor of 1.925, a share of about 92.5
    // percent, and 0.14 dB a share of about 1.6 percent.
    const double raised[3] = {0.0, 0.14, 5.69};
    for (const char* type : {"Old", "New"}) {
        std::vector<SettingsEdit> edits = {{kSection, "Enabled=", "1"},
                                           {kSection, "Compressor Type=", type},
                                           {kSection, "Ratio band", "1"},
                                           {kSection, "Band coupling=", "0"}};
        // The band layout the expected shares were worked out for.
        const char* centres[9] = {"60", "150", "500", "2000", "10000", "12000", "15000", "20000", "22000"};
        for (int k = 0; k < 9; ++k)
            edits.push_back({kSection, "Center frequency band " + std::to_string(k + 1) + "=", centres[k]});
        const auto on = run(editSettings(exported, edits));
        // Appended only after the neutral run, so the two runs differ in this one setting.
        edits.push_back({kSection, "Output Level band 5=", "2"});
        const auto louder = run(editSettings(exported, edits));
        ASSERT_EQ(on.size(), in.size());
        ASSERT_EQ(louder.size(), in.size());
        for (int s = 0; s < 3; ++s) {
            const double reference = toneLevel(off, s);
            // Keeps a silent or nearly silent reference out of the divisions below.
            ASSERT_GT(reference, 1000.0) << s;
            EXPECT_NEAR(20.0 * std::log10(toneLevel(on, s) / reference), 0.0, 0.1)
                << type << " " << kTones[s] << " Hz";
            EXPECT_NEAR(20.0 * std::log10(toneLevel(louder, s) / reference), raised[s], 0.25)
                << type << " " << kTones[s] << " Hz, band 5 at 2";
        }
    }
}

TEST_F(Multiband3ProgramTest, FactoryBandsGiveTheSameBytesOnOneOrManyCores) {
    const std::string exported = resetSettings(home());
    ASSERT_FALSE(exported.empty());
    std::vector<int16_t> in(size_t(2) * 4 * kRate);
    // The fixed seed makes the noise repeatable. Only runs are compared with each other, so no
    // expectation depends on the particular sequence.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> uni(-20000, 20000);
    for (auto& v : in) v = static_cast<int16_t>(uni(rng));
    writeFile(dir / "in.wav", makeWav(in));
    const auto off = run(editSettings(exported, {}));
    std::vector<int16_t> outs[2];
    for (int multicore = 0; multicore < 2; ++multicore)
        outs[multicore] = run(editSettings(
            exported,
            {{kSection, "Enabled=", "1"},
             {"[Brevant Configuration]", "Allow multicore processing (new)=", multicore ? "1" : "0"}}));
    ASSERT_EQ(outs[0].size(), in.size());
    EXPECT_EQ(outs[0], outs[1]);
    // Two runs that both left the compressor idle would match as well; differing from the unedited
    // run rules that out.
    EXPECT_NE(outs[0], off) << "the bands compress the noise";
}

// A loud tone that drops by 20 dB: how far the bands have recovered shortly
// after the drop, against their settled gain, follows the stage-wide time
// factors in both band-compressor kinds.
TEST_F(Multiband3ProgramTest, StageTimeFactorsReachEveryBand) {
    const std::string exported = resetSettings(home());
    ASSERT_FALSE(exported.empty());
    std::vector<int16_t> in(size_t(2) * 4 * kRate);
    for (int i = 0; i < 4 * kRate; ++i) {
        // From 29000 to 917 is a step of 30 dB, taken at 2 s, after 2000 full cycles and hence at
        // a zero crossing.
        const double a = i < 2 * kRate ? 29000.0 : 917.0;
        const auto v = static_cast<int16_t>(std::lround(a * std::sin(2.0 * M_PI * 1000.0 * i / kRate)));
        in[size_t(2) * i] = in[size_t(2) * i + 1] = v;
    }
    writeFile(dir / "in.wav", makeWav(in));
    // Level shortly after the drop and settled, in dB of full scale.
    struct Levels {
        double early, late;
    };
    const auto levels = [&](const char* type, const char* key, const char* value) {
        std::vector<SettingsEdit> edits = {{kSection, "Enabled=", "1"}, {kSection, "Compressor Type=", type}};
        // A null key leaves the stage's time factors as exported, which gives the baseline.
        if (key) edits.push_back({kSection, key, value});
        const auto out = run(editSettings(exported, edits));
        // The floor of 1e-3 keeps silence from reaching log10(0); it reads as about -150 dB.
        const auto dB = [](double a) { return 20.0 * std::log10(std::max(a, 1e-3) / 32768.0); };
        // The early window opens 30 ms after the drop and lasts 100 ms, while the gain is still
        // moving.
        return Levels{dB(toneAmplitude(out, 0, kRate, 1000.0, 2.03, 2.13)),
                      dB(toneAmplitude(out, 0, kRate, 1000.0, 3.3, 3.9))};
    };
    for (const char* type : {"Old", "New"}) {
        const Levels base = levels(type, nullptr, nullptr);
        const Levels aggressive = levels(type, "Aggressiveness=", "4");
        const Levels slow = levels(type, "Release multiplier=", "4");
        // This gap has to exist first: with the bands already recovered, a faster release would
        // have no room to show itself in the early window.
        EXPECT_LT(base.early, base.late - 1.0) << type << ": the drop is not yet recovered";
        EXPECT_GT(aggressive.early, base.early + 0.5) << type;
        EXPECT_LT(slow.early, base.early - 0.5) << type;
    }
}

// "Release Hold multiplier" scales the bands' soft release starts: 3 over
// starts of 60 ms gives the bytes of 1 over 180 ms, not those of 1 over 60.
TEST_F(Multiband3ProgramTest, TheReleaseHoldMultiplierScalesEverySoftReleaseStart) {
    const std::string exported = resetSettings(home());
    ASSERT_FALSE(exported.empty());
    // Tone bursts: a release after every one.
    std::vector<int16_t> in(size_t(2) * 3 * kRate);
    for (int i = 0; i < 3 * kRate; ++i) {
        // Each half second starts with 5512 loud frames, 125 ms, followed by about 375 ms at a
        // tenth of the amplitude. The quiet part outlasts the longest start tested, 180 ms.
        const double a = i % (kRate / 2) < kRate / 8 ? 29000.0 : 2900.0;
        const auto v = static_cast<int16_t>(std::lround(a * std::sin(2.0 * M_PI * 400.0 * i / kRate)));
        in[size_t(2) * i] = in[size_t(2) * i + 1] = v;
    }
    writeFile(dir / "in.wav", makeWav(in));
    const auto held = [&](const char* multiplier, const char* start) {
        std::vector<SettingsEdit> edits = {{kSection, "Enabled=", "1"},
                                           {kSection, "Compressor Type=", "Old"},
                                           {kSection, "Release Hold multiplier=", multiplier}};
        // All nine bands are set, since a band left at its exported start would be scaled by 3 in
        // one run and by 1 in the other, and the bytes would differ.
        for (int b = 1; b <= 9; ++b)
            edits.push_back({kSection, "Soft release start band " + std::to_string(b) + "=", start});
        return run(editSettings(exported, edits));
    };
    const auto tripled = held("3", "60"), longer = held("1", "180"), plain = held("1", "60");
    ASSERT_EQ(plain.size(), in.size());
    EXPECT_EQ(tripled, longer);
    // Without this, a program that ignored both settings would pass the equality above.
    EXPECT_NE(longer, plain) << "the soft release start shapes the releases";
}

// The enhancer's "Global multiplier" scales every band's effect strength:
// a global 2 over band multipliers of 0.5 gives the bytes of a global 1
// over multipliers of 1, and a global 0 turns the effect off.
TEST_F(Multiband3ProgramTest, TheEnhancersGlobalMultiplierScalesEveryBand) {
    const std::string exported = resetSettings(home());
    ASSERT_FALSE(exported.empty());
    // Noise bursts: transients in every band.
    std::vector<int16_t> in(size_t(2) * 4 * kRate);
    std::mt19937 rng(11);
    std::normal_distribution<double> white(0.0, 3000.0);
    for (size_t i = 0; i < in.size(); ++i) {
        // Samples are interleaved, so i / 2 is the frame and both channels share the gate: 2756
        // frames open out of every 11025, about 62 ms in 250 ms, and 20 dB lower in between.
        const double gate = (i / 2) % (kRate / 4) < size_t(kRate / 16) ? 1.0 : 0.1;
        // The normal distribution has no bounds, so values are clamped before the cast to 16 bits.
        in[i] = static_cast<int16_t>(std::clamp(std::lround(gate * white(rng)), -32767L, 32767L));
    }
    writeFile(dir / "in.wav", makeWav(in));
    const std::string rur = "[Ravodud Urudezor 2]";
    const auto enhanced = [&](const char* global, const char* bands) {
        std::vector<SettingsEdit> edits = {{rur, "Enabled=", "1"}, {rur, "Global multiplier=", global}};
        for (int b = 1; b <= 9; ++b)
            edits.push_back({rur, "Multiplier - band " + std::to_string(b) + "=", bands});
        return run(editSettings(exported, edits));
    };
    const auto doubled = enhanced("2", "0.5"), plain = enhanced("1", "1"), none = enhanced("0", "1");
    ASSERT_EQ(plain.size(), in.size());
    // Both runs come to a product of 1 in each band. The factors 2, 0.5 and 1 are exact in binary,
    // so rounding gives no reason for the bytes to differ.
    EXPECT_EQ(doubled, plain);
    EXPECT_NE(plain, none) << "the bands shape the transients";
    // Halving the band multipliers alone has to be audible in the samples, so the match above
    // cannot come from band values that have no effect.
    EXPECT_NE(enhanced("1", "0.5"), plain);
}

}  // namespace
}  // namespace brevant::testing
