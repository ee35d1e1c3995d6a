// The advanced clipper's channel clipping through the console program: an
// overdriven programme comes out louder, at the clip level, with clean highs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/fft/fft.h"
#include "tests/hosts/console/console_support.h"
#include "tests/support/signal_measure.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

constexpr int kRate = 44100;
constexpr int kOrder = 16;
// That is 65536 frames, about 1.49 s, which makes one transform bin about 0.673 Hz wide.
constexpr int kPeriod = 1 << kOrder;  // frames of one period of the noise
constexpr double kPi = 3.14159265358979323846;
// The clip level after a post amplifier of 0.5.
constexpr double kLevel = 16384.0;

// Takes a ratio of amplitudes, not powers, so 0.5 gives about -6.02 dB. A ratio of zero gives
// minus infinity.
double db(double ratio) {
    return 20.0 * std::log10(ratio);
}

// Periodic pink noise with nothing above 15 kHz, RMS at `rmsDbfs`.
std::vector<double> pinkPeriod(double rmsDbfs, unsigned seed) {
    // A fixed seed keeps the noise the same from run to run.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> phase(0.0f, 6.2831853f);
    std::vector<float> z(kPeriod + 2, 0.0f), x(kPeriod);
    // Bin 0 stays zero, so the noise has no DC. The last filled bin is 22290, at about 14999 Hz.
    for (int k = 1; k < static_cast<int>(15000.0 * kPeriod / kRate); ++k) {
        // Amplitude falling as one over the root of k means power falling as 1/k, which puts equal
        // power in each octave.
        const float a = 1.0f / std::sqrt(static_cast<float>(k));
        const float p = phase(rng);
        z[2 * k] = a * std::cos(p);
        z[2 * k + 1] = a * std::sin(p);
    }
    fft_inverse(kOrder, z.data(), x.data());
    double e = 0;
    for (float v : x) e += static_cast<double>(v) * v;
    // The RMS is measured after the inverse transform, so the transform's own scaling cancels out.
    // For -18 dBFS the target is about 4125.
    const double scale = 32768.0 * std::pow(10.0, rmsDbfs / 20) / std::sqrt(e / kPeriod);
    std::vector<double> out(kPeriod);
    for (int i = 0; i < kPeriod; ++i) out[i] = x[i] * scale;
    return out;
}

struct Programme {
    std::vector<int16_t> in, out;
};

// Writes the settings and the input under names built from `name`, runs the console program on
// them and reads the result back. Runs that share a home need different names, or they overwrite
// each other's files.
Programme runProgramme(const std::string& home, const std::string& name, bool oversample,
                       const std::vector<double>& period, int periods, bool multicore = false) {
    const std::string exported = resetSettings(home);
    const std::string settings = editSettings(
        exported, {
                      {"[Common]", "Extra loudness - Enabled=", "1"},
                      {"[Common]", "Extra loudness=", "4"},
                      {"[Common]", "Extra loudness - Advanced Bass Protection=", "0"},
                      {"[Common]", "Extra loudness - Clipping strictness=", "6"},
                      {"[Common]", "Oversample limiters=", oversample ? "1" : "0"},
                      {"[Common]", "Post amplifier=", "0.5"},
                      {"[Brevant Configuration]", "Allow multicore processing (new)=", multicore ? "1" : "0"},
                  });
    writeFile(home + "/" + name + ".bvp", std::vector<uint8_t>(settings.begin(), settings.end()));
    Programme r;
    r.in.resize(2 * static_cast<size_t>(kPeriod) * periods);
    // The second channel reads the same period 977 frames ahead, wrapping at its end. Both
    // channels thus have the same spectrum and level but different samples.
    for (size_t i = 0; i < r.in.size() / 2; ++i)
        for (int c = 0; c < 2; ++c)
            r.in[2 * i + c] = static_cast<int16_t>(std::lround(period[(i + 977 * c) % kPeriod]));
    writeFile(home + "/" + name + "_in.wav", makeWav(r.in));
    const RunResult q = runQuendra(
        {"-s", home + "/" + name + ".bvp", home + "/" + name + "_in.wav", home + "/" + name + "_out.wav"},
        home);
    // ASSERT macros need a function returning void, so a failure here is only recorded. Callers
    // check the sizes again before they measure the output.
    EXPECT_EQ(q.exitCode, 0) << q.err;
    r.out = audioOf(readFile(home + "/" + name + "_out.wav"));
    EXPECT_EQ(r.out.size(), r.in.size());
    return r;
}

// Covers both interleaved channels. `from` counts samples, not frames, and must be below the size,
// because the mean divides by what remains.
double rms(const std::vector<int16_t>& x, size_t from) {
    double e = 0;
    for (size_t i = from; i < x.size(); ++i) e += static_cast<double>(x[i]) * x[i];
    return std::sqrt(e / static_cast<double>(x.size() - from));
}

double samplePeak(const std::vector<int16_t>& x, size_t from) {
    double p = 0;
    for (size_t i = from; i < x.size(); ++i) p = std::max(p, std::abs(static_cast<double>(x[i])));
    return p;
}

// Peak of channel 0 upsampled by 4 through the spectrum, chunk by chunk (the
// middle half of each chunk counts).
double truePeak(const std::vector<int16_t>& x, size_t fromFrame) {
    constexpr int kChunkOrder = 12, kChunk = 1 << kChunkOrder;
    std::vector<float> a(4 * kChunk + 2), z(4 * kChunk + 2);
    double peak = 0;
    const size_t frames = x.size() / 2;
    // Chunks of 4096 frames advance by 2048, so their counted middle halves join without gaps. The
    // first 1024 frames after `fromFrame` are not counted.
    for (size_t start = fromFrame; start + kChunk <= frames; start += kChunk / 2) {
        for (int i = 0; i < kChunk; ++i) a[i] = x[2 * (start + i)];
        fft_forward(kChunkOrder, a.data(), z.data());
        // The forward transform fills only bins 0 to 2048. The longer inverse reads bins up to
        // 8192, and those above the old Nyquist bin must be empty for a pure interpolation.
        std::fill(z.begin() + kChunk + 2, z.end(), 0.0f);
        z[kChunk + 1] = 0.0f;
        fft_inverse(kChunkOrder + 2, z.data(), a.data());
        // The factor 4 restores the level after an inverse four times as long as the forward
        // transform. The ends are left out because a chunk's edges wrap onto each other there.
        for (int i = kChunk; i < 3 * kChunk; ++i) peak = testing::worse_of(peak, std::abs(4.0 * a[i]));
    }
    return peak;
}

// Mean power per bin of channel 0 between two frequencies, Hann window over
// one period.
double bandPower(const std::vector<int16_t>& x, size_t fromFrame, double lo, double hi) {
    // Needs a whole period of frames from `fromFrame` on.
    std::vector<float> a(kPeriod + 2), z(kPeriod + 2);
    for (int i = 0; i < kPeriod; ++i)
        a[i] = static_cast<float>(x[2 * (fromFrame + i)] * 0.5 * (1 - std::cos(2 * kPi * i / kPeriod)));
    fft_forward(kOrder, a.data(), z.data());
    double e = 0;
    int n = 0;
    for (int k = 0; k <= kPeriod / 2; ++k) {
        const double f = static_cast<double>(k) * kRate / kPeriod;
        // The lower limit is included and the upper one is not.
        if (f < lo || f >= hi) continue;
        e += static_cast<double>(z[2 * k]) * z[2 * k] + static_cast<double>(z[2 * k + 1]) * z[2 * k + 1];
        ++n;
    }
    // The floor on n avoids a division by zero for an empty band, and the tiny offset keeps ratios
    // and logarithms finite on silence.
    return e / std::max(n, 1) + 1e-30;
}

TEST(ChannelClipperProgram, OverdrivenNoiseIsLouderAtTheClipLevelWithCleanHighs) {
    ASSERT_TRUE(init_fft());
    TempDir dir{"quendra_channel_clip"};
    const std::vector<double> period = pinkPeriod(-18.0, 5u);
    const size_t skip = 2 * static_cast<size_t>(kPeriod);  // frames: latency and settling
    double peaks[2] = {}, trues[2] = {};
    for (bool oversample : {false, true}) {
        SCOPED_TRACE(oversample);
        const Programme r = runProgramme(dir.path(), oversample ? "over" : "plain", oversample, period, 4);
        ASSERT_EQ(r.out.size(), r.in.size());
        // `skip` counts frames, so it is doubled for functions that index samples. Four periods
        // are fed in and the last two are measured.
        EXPECT_GE(db(rms(r.out, 2 * skip) / rms(r.in, 2 * skip)), 3.0);
        peaks[oversample] = samplePeak(r.out, 2 * skip);
        // 0.25 dB above the clip level is about 16862.
        EXPECT_LE(peaks[oversample], kLevel * std::pow(10.0, 0.25 / 20));
        trues[oversample] = truePeak(r.out, skip);
        const double highs = bandPower(r.out, skip, 17000, 22000), mids = bandPower(r.out, skip, 1000, 10000);
        // The noise ends below 15 kHz, so power from 17 kHz up comes from the processing. These
        // are powers, hence the factor 10.
        EXPECT_LE(10 * std::log10(highs / mids), -60.0);
    }
    EXPECT_LE(trues[1], kLevel * std::pow(10.0, 0.25 / 20));
    // Oversampling has to lower the peaks between samples by at least 0.4 dB against the plain
    // run.
    EXPECT_LE(db(trues[1] / trues[0]), -0.4);
}

TEST(ChannelClipperProgram, OverdrivenToneComesOutAtTheClipLevel) {
    ASSERT_TRUE(init_fft());
    TempDir dir{"quendra_channel_tone"};
    std::vector<double> period(kPeriod);
    // After the drive of 4 and the post amplifier of 0.5 this tone would reach 32768, twice the
    // clip level.
    for (int i = 0; i < kPeriod; ++i) period[i] = 16384.0 * std::sin(2 * kPi * 1000.0 * i / kRate);
    const Programme r = runProgramme(dir.path(), "tone", true, period, 3);
    ASSERT_EQ(r.out.size(), r.in.size());
    const double from = 2.0, to = 4.0;
    const double a1 = toneAmplitude(r.out, 0, kRate, 1000.0, from, to);
    EXPECT_GE(db(a1 / kLevel), -1.0);
    EXPECT_LE(db(samplePeak(r.out, static_cast<size_t>(2 * from * kRate)) / kLevel), 0.25);
    // Flattening the tone into a square wave would leave a third harmonic only about 9.5 dB down,
    // so this limit tells a clean level reduction from plain clipping.
    EXPECT_LE(db(toneAmplitude(r.out, 0, kRate, 3000.0, from, to) / a1), -50.0);
    EXPECT_LE(db(toneAmplitude(r.out, 0, kRate, 5000.0, from, to) / a1), -50.0);
}

TEST(ChannelClipperProgram, ChannelsOnTheGridGiveTheSameBytes) {
    ASSERT_TRUE(init_fft());
    TempDir dir{"quendra_channel_cores"};
    const std::vector<double> period = pinkPeriod(-12.0, 9u);
    const Programme one = runProgramme(dir.path(), "one", true, period, 2, false);
    const Programme many = runProgramme(dir.path(), "many", true, period, 2, true);
    ASSERT_EQ(one.out.size(), one.in.size());
    // The whole output is compared, its start included.
    EXPECT_EQ(one.out, many.out);
    // Guards against both runs passing by merely copying the input.
    EXPECT_NE(one.out, one.in);
}

// Without the advanced clipper, the final clipper step's plain pass keeps a
// loud programme off the 16-bit rails at about its level.
TEST(ChannelClipperProgram, FinalClipperStepKeepsTheProgrammeOffTheRails) {
    ASSERT_TRUE(init_fft());
    TempDir dir{"quendra_fc"};
    const std::vector<double> period = pinkPeriod(-6.0, 3u);
    const std::string settings =
        editSettings(resetSettings(dir.path()),
                     {{"[Final Limiter]", "Enabled=", "1"}, {"[Final Limiter]", "Pre-amp=", "1"}});
    writeFile(dir / "fc.bvp", std::vector<uint8_t>(settings.begin(), settings.end()));
    std::vector<int16_t> in(2 * static_cast<size_t>(kPeriod) * 2);
    for (size_t i = 0; i < in.size() / 2; ++i)
        for (int c = 0; c < 2; ++c)
            in[2 * i + c] = static_cast<int16_t>(
                std::clamp(std::lround(period[(i + 977 * c) % kPeriod]), -32767L, 32767L));
    writeFile(dir / "in.wav", makeWav(in));
    const RunResult q = runQuendra({"-s", dir / "fc.bvp", dir / "in.wav", dir / "out.wav"}, dir.path());
    ASSERT_EQ(q.exitCode, 0) << q.err;
    const auto out = audioOf(readFile(dir / "out.wav"));
    ASSERT_EQ(out.size(), in.size());
    // Skips the first 20000 frames, about 0.45 s.
    const size_t from = 2 * 20000;
    size_t railed = 0;
    // The sample is promoted to int before abs, so -32768 counts as railed too.
    for (size_t i = from; i < out.size(); ++i) railed += std::abs(out[i]) >= 32767 ? 1 : 0;
    EXPECT_EQ(railed, 0u);
    EXPECT_NEAR(db(rms(out, from) / rms(in, from)), 0.0, 0.5);
}

}  // namespace
}  // namespace brevant::testing
