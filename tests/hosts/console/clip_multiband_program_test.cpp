// The channel clipper's Advanced Bass Distortion Protection through the
// console program: a loud deep bass no longer ducks a tone above it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fft/fft.h"
#include "tests/hosts/console/console_support.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
// The clip level after a post amplifier of 0.5.
constexpr double kLevel = 16384.0;

double db(double ratio) {
    return 20.0 * std::log10(ratio);
}

struct Outcome {
    std::vector<int16_t> out;
    double tone = 0, peak = 0;
};

// A -6 dBFS 45 Hz tone with a 1 kHz tone 18 dB below it, driven 12 dB into
// the clipper, with the protection on or off.
Outcome runClipper(const std::string& home, bool protection, double toneAmp) {
    const std::string settings =
        editSettings(resetSettings(home),
                     {
                         {"[FM Transmitter]", "Enabled=", "0"},
                         {"[Common]", "Extra loudness - Enabled=", "1"},
                         {"[Common]", "Extra loudness=", "4"},
                         {"[Common]", "Extra loudness - Advanced Bass Protection=", protection ? "1" : "0"},
                         {"[Common]", "Post amplifier=", "0.5"},
                     });
    const std::string name = protection ? "on" : "off";
    writeFile(home + "/" + name + ".bvp", std::vector<uint8_t>(settings.begin(), settings.end()));
    const int frames = 5 * kRate;
    std::vector<int16_t> in(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double v =
            16384.0 * std::sin(2 * kPi * 45.0 * i / kRate) + toneAmp * std::sin(2 * kPi * 1000.0 * i / kRate);
        in[2 * i] = in[2 * i + 1] = static_cast<int16_t>(std::lround(v));
    }
    writeFile(home + "/" + name + "_in.wav", makeWav(in));
    const RunResult q = runQuendra(
        {"-s", home + "/" + name + ".bvp", home + "/" + name + "_in.wav", home + "/" + name + "_out.wav"},
        home);
    EXPECT_EQ(q.exitCode, 0) << q.err;
    Outcome r;
    r.out = audioOf(readFile(home + "/" + name + "_out.wav"));
    EXPECT_EQ(r.out.size(), in.size());
    if (r.out.size() != in.size()) return r;
    r.tone = toneAmplitude(r.out, 0, kRate, 1000.0, 2.0, 4.5);
    for (size_t i = 4 * kRate; i < r.out.size(); ++i) r.peak = std::max(r.peak, std::abs(double(r.out[i])));
    return r;
}

TEST(ClipMultibandProgram, DeepBassNoLongerDucksTheToneAboveIt) {
    ASSERT_TRUE(init_fft());
    TempDir dir{"quendra_abdp"};
    const double toneAmp = 16384.0 * std::pow(10.0, -18.0 / 20);
    // The tone's level after the drive and the post amplifier.
    const double driven = toneAmp * 4.0 * 0.5;
    const Outcome off = runClipper(dir.path(), false, toneAmp);
    const Outcome on = runClipper(dir.path(), true, toneAmp);
    ASSERT_GT(off.tone, 0.0);
    ASSERT_GT(on.tone, 0.0);
    const double kept = db(on.tone / driven), lost = db(off.tone / driven);
    RecordProperty("tone_with_db", std::to_string(kept));
    RecordProperty("tone_without_db", std::to_string(lost));
    RecordProperty("peaks_db",
                   std::to_string(db(on.peak / kLevel)) + " " + std::to_string(db(off.peak / kLevel)));
    EXPECT_GE(kept - lost, 10.0) << "with " << kept << " dB, without " << lost << " dB";
    for (const Outcome* r : {&off, &on}) EXPECT_LE(db(r->peak / kLevel), 1.0);
    EXPECT_GE(db(on.peak / kLevel), -1.0);
}

}  // namespace
}  // namespace brevant::testing
