// The dequantizer and the noise remover through the console program: coarse
// copies of tones come out nearer the tones, and noise described by a
// profile in the settings file comes out lower while a tone keeps its level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hosts/console/console_main.h"
#include "hosts/console/console_settings.h"
#include "platform/fft/fft.h"
#include "tests/hosts/console/console_support.h"
#include "tests/support/stage_bench.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

std::vector<int16_t> toInt16(const std::vector<double>& x) {
    std::vector<int16_t> y(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = static_cast<int16_t>(std::lround(std::clamp(x[i], -32768.0, 32767.0)));
    return y;
}

// Runs quendra on `in` with `settings`; the interleaved output.
std::vector<int16_t> processed(TempDir& dir, const std::string& settings, const std::vector<int16_t>& in,
                               const std::string& name) {
    writeFile(dir / (name + ".bvp"), std::vector<uint8_t>(settings.begin(), settings.end()));
    writeFile(dir / (name + "_in.wav"), makeWav(in));
    const RunResult r = runQuendra(
        {"-q", "-s", dir / (name + ".bvp"), dir / (name + "_in.wav"), dir / (name + "_out.wav")}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return audioOf(readFile(dir / (name + "_out.wav")));
}

double errorEnergy(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int channel, int from,
                   int to) {
    double e = 0.0;
    for (int i = from; i < to; ++i) {
        const double d =
            double(a[2 * static_cast<size_t>(i) + channel]) - b[2 * static_cast<size_t>(i) + channel];
        e += d * d;
    }
    return e;
}

TEST(RestorationProgram, EightBitCopiesComeOutNearerTheTones) {
    TempDir dir{"quendra_dequantize"};
    const std::string reset = resetSettings(dir.path());
    ASSERT_FALSE(reset.empty());
    const std::string off = editSettings(reset, {});
    const std::string on =
        editSettings(reset, {{"[Dequantizer]", "Enabled=", "1"}, {"[Dequantizer]", "Input bits=", "8"}});

    // 997 Hz left, three sines right, at -6 dBFS; the 8-bit copy keeps 256 steps.
    const int frames = 4 * kRate;
    std::vector<double> clean(2 * static_cast<size_t>(frames)), coarse(clean.size());
    const double f[3] = {441.0, 997.0, 1613.0}, a[3] = {1.0, 0.6, 0.35};
    for (int i = 0; i < frames; ++i) {
        clean[2 * static_cast<size_t>(i)] = 16384.0 * std::sin(2.0 * kPi * 997.0 * i / kRate + 0.3);
        double s = 0.0;
        for (int k = 0; k < 3; ++k) s += a[k] * std::sin(2.0 * kPi * f[k] * i / kRate + 0.3 * (k + 1));
        clean[2 * static_cast<size_t>(i) + 1] = 16384.0 * s / 1.95;
    }
    for (size_t i = 0; i < clean.size(); ++i) coarse[i] = std::round(clean[i] / 256.0) * 256.0;

    // References through the same program with every stage off.
    const auto cleanOut = processed(dir, off, toInt16(clean), "clean");
    const auto coarseOut = processed(dir, off, toInt16(coarse), "coarse");
    const auto out = processed(dir, on, toInt16(coarse), "dequantized");
    ASSERT_EQ(out.size(), clean.size());
    ASSERT_EQ(cleanOut.size(), clean.size());
    for (int c = 0; c < 2; ++c) {
        const int from = kRate / 2, to = frames - kRate / 2;
        const double before = errorEnergy(coarseOut, cleanOut, c, from, to);
        const double after = errorEnergy(out, cleanOut, c, from, to);
        ASSERT_GT(before, 0.0);
        EXPECT_GE(10.0 * std::log10(before / std::max(after, 1e-9)), 6.0) << "channel " << c;
    }
}

std::vector<double> gaussianNoise(int frames, double sigma, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0.0, sigma);
    std::vector<double> x(2 * static_cast<size_t>(frames));
    for (double& v : x) v = std::round(n(rng));
    return x;
}

// A "PNR Normal" profile of the noise as the chain's blocks hold it: 4,096
// samples at hop 2,048 under the framework's analysis window, per channel
// and bin the 10 % position, and mean and deviation without the lowest and
// highest 10 % of the magnitudes.
std::string noiseProfileText(const std::vector<double>& noise, int frames) {
    constexpr int N = 4096, H = 2048, bins = N / 2 + 1;
    StageBench bench(12, H, static_cast<float>(kRate), 2);
    const float* w = bench.desc().windows->analysisWindow();
    std::vector<float> x(N + 2), X(N + 2);
    std::string text = "[PNR Normal]\r\nBlock size=4096\r\nOverlap=2048\r\nChannels=2\r\n";
    char line[96];
    for (int c = 0; c < 2; ++c) {
        std::vector<std::vector<double>> m(bins);
        for (int o = 0; o + N <= frames; o += H) {
            for (int i = 0; i < N; ++i)
                x[i] = static_cast<float>(noise[2 * static_cast<size_t>(o + i) + c]) * w[i];
            fft_forward(12, x.data(), X.data());
            for (int k = 0; k < bins; ++k) m[k].push_back(std::hypot(double(X[2 * k]), double(X[2 * k + 1])));
        }
        text += "[PNR Normal channel " + std::to_string(c + 1) + "]\r\n";
        for (int k = 0; k < bins; ++k) {
            auto& v = m[k];
            std::sort(v.begin(), v.end());
            const int n = static_cast<int>(v.size());
            const int D = static_cast<int>(0.1 * n + 0.5), E = static_cast<int>(0.9 * n + 0.5);
            double mean = 0.0, var = 0.0;
            for (int j = D; j < E; ++j) mean += v[j];
            mean /= E - D;
            for (int j = D; j < E; ++j) var += (v[j] - mean) * (v[j] - mean);
            std::snprintf(line, sizeof line, "Min %4d=%f\r\nAvg %4d=%f\r\nSig %4d=%f\r\n", k,
                          v[static_cast<size_t>((n - 1) * 0.1 + 0.5)], k, mean, k, std::sqrt(var / (E - D)));
            text += line;
        }
    }
    return text;
}

TEST(RestorationProgram, NoiseOfTheLoadedProfileComesOutLowerAndAToneKeepsItsLevel) {
    ASSERT_TRUE(init_fft());
    TempDir dir{"quendra_pnr"};
    const std::string reset = resetSettings(dir.path());
    ASSERT_FALSE(reset.empty());
    const std::string off = editSettings(reset, {});
    const int frames = 4 * kRate;
    const double sigma = 300.0;  // about -40 dBFS
    const std::string on =
        editSettings(reset, {{"[PNR]", "Enabled=", "1"}, {"[PNR]", "AVG Multiplier=", "2"}}) +
        noiseProfileText(gaussianNoise(frames, sigma, 1), frames);

    auto noise = gaussianNoise(frames, sigma, 2);
    const auto noiseOff = processed(dir, off, toInt16(noise), "noise_off");
    const auto noiseOn = processed(dir, on, toInt16(noise), "noise_on");
    // A 1 kHz tone at -20 dBFS over fresh noise.
    auto toned = gaussianNoise(frames, sigma, 3);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            toned[2 * static_cast<size_t>(i) + c] += 3277.0 * std::sin(2.0 * kPi * 1000.0 * i / kRate);
    const auto tonedOff = processed(dir, off, toInt16(toned), "tone_off");
    const auto tonedOn = processed(dir, on, toInt16(toned), "tone_on");
    // A run that failed (a full disk) gives nothing: stop before measuring it.
    ASSERT_EQ(noiseOff.size(), noise.size());
    ASSERT_EQ(noiseOn.size(), noise.size());
    ASSERT_EQ(tonedOff.size(), toned.size());
    ASSERT_EQ(tonedOn.size(), toned.size());

    const std::vector<int16_t> silence(noise.size(), 0);
    for (int c = 0; c < 2; ++c) {
        const int from = kRate / 2, to = frames - kRate / 2;
        const double floorOff = errorEnergy(noiseOff, silence, c, from, to);
        const double floorOn = errorEnergy(noiseOn, silence, c, from, to);
        ASSERT_GT(floorOff, 0.0);
        EXPECT_LE(10.0 * std::log10(std::max(floorOn, 1e-9) / floorOff), -10.0) << "channel " << c;
        const double a = toneAmplitude(tonedOff, c, kRate, 1000.0, 0.5, 3.5);
        const double b = toneAmplitude(tonedOn, c, kRate, 1000.0, 0.5, 3.5);
        ASSERT_GT(a, 1000.0);
        EXPECT_LT(std::fabs(20.0 * std::log10(b / a)), 0.5) << "channel " << c;
    }
}

// A profile read from a settings file is written back by an export with the
// same curves (as "%f" gives them).
TEST(RestorationProgram, ALoadedProfileIsExportedWithItsCurves) {
    TempDir dir{"quendra_pnr_export"};
    const std::string reset = resetSettings(dir.path());
    ASSERT_FALSE(reset.empty());
    std::string profile = "[PNR Normal]\r\nBlock size=256\r\nOverlap=128\r\nChannels=2\r\n";
    std::vector<std::string> lines;
    char line[64];
    for (int c = 1; c <= 2; ++c) {
        profile += "[PNR Normal channel " + std::to_string(c) + "]\r\n";
        for (int k = 0; k <= 128; ++k) {
            const double v[3] = {k * 0.3 + c, k * 1.7 + c / 3.0, k * 0.11 + 0.5 * c};
            const char* key[3] = {"Min", "Avg", "Sig"};
            for (int t = 0; t < 3; ++t) {
                std::snprintf(line, sizeof line, "%s %4d=%f", key[t], k, v[t]);
                profile += std::string(line) + "\r\n";
                // Read as a float, written again with "%f".
                char value[32];
                std::snprintf(value, sizeof value, "%f",
                              static_cast<double>(std::strtof(std::strchr(line, '=') + 1, nullptr)));
                lines.push_back(std::string(line, std::strchr(line, '=') + 1) + value);
            }
        }
    }
    const std::string settings = editSettings(reset, {}) + profile;
    writeFile(dir / "profile.bvp", std::vector<uint8_t>(settings.begin(), settings.end()));
    const RunResult r = runQuendra({"-q", "-s", dir / "profile.bvp", "-X", dir / "back.bvp"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto bytes = readFile(dir / "back.bvp");
    const std::string back(bytes.begin(), bytes.end());
    const size_t first = back.find("[PNR Normal channel 1]");
    const size_t second = back.find("[PNR Normal channel 2]");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(back.find("Block size=256"), std::string::npos);
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t at = back.find(lines[i] + "\r\n", i < lines.size() / 2 ? first : second);
        EXPECT_NE(at, std::string::npos) << lines[i];
    }
}

// A second file without a profile leaves none: the first file's profile
// neither stays in the noise remover nor goes out with the next export.
TEST(RestorationProgram, AFileWithoutAProfileClearsTheOneLoadedBefore) {
    ASSERT_TRUE(init_fft());
    TempDir dir{"quendra_pnr_clear"};
    const std::string reset = resetSettings(dir.path());
    ASSERT_FALSE(reset.empty());
    std::string profile = "[PNR Normal]\r\nBlock size=256\r\nOverlap=128\r\nChannels=2\r\n";
    for (int c = 1; c <= 2; ++c) {
        profile += "[PNR Normal channel " + std::to_string(c) + "]\r\n";
        for (int k = 0; k <= 128; ++k)
            profile += "Min " + std::to_string(k) + "=1\r\nAvg " + std::to_string(k) + "=2\r\n";
    }
    const std::string with = editSettings(reset, {}) + profile, without = editSettings(reset, {});
    writeFile(dir / "with.bvp", std::vector<uint8_t>(with.begin(), with.end()));
    writeFile(dir / "without.bvp", std::vector<uint8_t>(without.begin(), without.end()));
    CorePtr core = ProcessorCore::create(console::offlineCoreOptions());
    console::ConsoleSettings settings(*core);
    ASSERT_TRUE(settings.loadSettingsFile(dir / "with.bvp"));
    ASSERT_EQ(settings.engine().noiseProfiles()->profiles[0].blockSize, 256);
    ASSERT_TRUE(settings.loadSettingsFile(dir / "without.bvp"));
    EXPECT_EQ(settings.engine().noiseProfiles()->present, 0);
    EXPECT_EQ(core->settings.noiseRemover.profileReady, 0);
    ASSERT_TRUE(settings.saveSettingsFile(dir / "back.bvp", true));
    const auto bytes = readFile(dir / "back.bvp");
    const std::string back(bytes.begin(), bytes.end());
    EXPECT_EQ(back.find("[PNR Normal channel 1]"), std::string::npos);
    EXPECT_NE(back.find("External PNR data available=0"), std::string::npos);
}

}  // namespace
}  // namespace brevant::testing
