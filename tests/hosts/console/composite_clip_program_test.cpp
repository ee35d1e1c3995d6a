// The composite clipper through mpx_render: a loud stereo pink programme
// with the Advanced Clipper driven four times, FM and the stereo encoder on,
// RDS and the hard limiter off.  The rendered multiplex (1.0 = 100 %) is
// upsampled four times more with FFTW's double transforms for its true peak,
// and compared with the render without composite clipping.
#include <fftw3.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"

namespace brevant {
namespace {

using namespace brevant::testing;

struct TempHome {
    TempHome() {
        char name[] = "/tmp/composite-clip-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempHome() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

std::vector<double> floatsOf(const std::vector<uint8_t>& wav, uint32_t& rate) {
    std::vector<double> x;
    if (wav.size() < 44 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0) return x;
    std::memcpy(&rate, wav.data() + 24, 4);
    const size_t at = dataOffset(wav);
    std::vector<float> f((wav.size() - at) / 4);
    std::memcpy(f.data(), wav.data() + at, f.size() * 4);
    return {f.begin(), f.end()};
}

// Pink noise (three-pole filter of white noise) at unit RMS.
std::vector<double> pink(uint32_t seed, size_t n) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    double b0 = 0, b1 = 0, b2 = 0, sum = 0;
    std::vector<double> x(n);
    for (double& v : x) {
        const double w = white(rng);
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        v = b0 + b1 + b2 + w * 0.1848;
        sum += v * v;
    }
    const double rms = std::sqrt(sum / static_cast<double>(n));
    for (double& v : x) v /= rms;
    return x;
}

// Peak of x upsampled by `factor` through its spectrum, over [from, to) of x.
double truePeak(const std::vector<double>& x, int factor, size_t from, size_t to) {
    const int n = static_cast<int>(x.size());
    std::vector<double> in(x);
    std::vector<fftw_complex> bins(static_cast<size_t>(n) * factor / 2 + 1);
    fftw_plan f = fftw_plan_dft_r2c_1d(n, in.data(), bins.data(), FFTW_ESTIMATE);
    fftw_execute(f);
    fftw_destroy_plan(f);
    for (size_t k = static_cast<size_t>(n) / 2; k < bins.size(); ++k) bins[k][0] = bins[k][1] = 0.0;
    std::vector<double> out(static_cast<size_t>(n) * factor);
    fftw_plan b = fftw_plan_dft_c2r_1d(n * factor, bins.data(), out.data(), FFTW_ESTIMATE);
    fftw_execute(b);
    fftw_destroy_plan(b);
    double peak = 0;
    for (size_t i = from * factor; i < to * factor; ++i) peak = std::max(peak, std::abs(out[i]) / n);
    return peak;
}

TEST(CompositeClipProgram, MultiplexStaysAtItsPeakAndDiffersFromThePlainClip) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    // Three seconds of independent pink channels at -18 dBFS RMS.
    constexpr uint32_t kRate = 48000;
    constexpr size_t kFrames = 3 * kRate;
    const double g = 32768.0 * std::pow(10.0, -18.0 / 20.0);
    const std::vector<double> l = pink(5, kFrames), r = pink(6, kFrames);
    std::vector<int16_t> samples;
    for (size_t i = 0; i < kFrames; ++i)
        for (double v : {l[i], r[i]})
            samples.push_back(static_cast<int16_t>(std::clamp(std::lround(g * v), -32768L, 32767L)));
    WavLayout layout;
    layout.rate = kRate;
    const std::string in = home.path + "/in.wav";
    writeFile(in, makeWav(samples, layout));

    std::vector<double> rendered[2];
    for (int composite = 0; composite < 2; ++composite) {
        const std::string text =
            editSettings(exported, {{"[FM Transmitter]", "Enabled=", "1"},
                                    {"[FM Transmitter]", "Stereo encoder enabled=", "1"},
                                    {"[FM Transmitter]", "RDS encoder enabled=", "0"},
                                    {"[BS412]", "Use composite clipping=", composite ? "1" : "0"},
                                    {"[Common]", "Extra loudness - Enabled=", "1"},
                                    {"[Common]", "Extra loudness=", "4"},
                                    {"[Common]", "Hard limit output=", "0"}});
        const std::string settings = home.path + "/composite.bvp", out = home.path + "/out.wav";
        writeFile(settings, std::vector<uint8_t>(text.begin(), text.end()));
        ASSERT_EQ(
            runShell("'" MPX_RENDER_PATH "' -s '" + settings + "' '" + in + "' '" + out + "' 2>/dev/null",
                     home.path),
            0);
        uint32_t rate = 0;
        rendered[composite] = floatsOf(readFile(out), rate);
        ASSERT_EQ(rate, 4 * kRate);
        ASSERT_EQ(rendered[composite].size(), 4 * kFrames);
    }
    // The middle two seconds: past the start of the chain and its end.
    const size_t from = 2 * kRate, to = 10 * kRate;
    const double peak = 20.0 * std::log10(truePeak(rendered[1], 4, from, to));
    RecordProperty("multiplex_true_peak_db", std::to_string(peak));
    EXPECT_LT(peak, 0.5);
    EXPECT_GT(peak, -3.0);  // driven into the clipper, not far below it
    double on = 0, diff = 0;
    for (size_t i = from; i < to; ++i) {
        on += rendered[1][i] * rendered[1][i];
        diff += (rendered[1][i] - rendered[0][i]) * (rendered[1][i] - rendered[0][i]);
    }
    RecordProperty("difference_db", std::to_string(10.0 * std::log10(diff / on)));
    RecordProperty("plain_peak_db", std::to_string(20.0 * std::log10(truePeak(rendered[0], 4, from, to))));
    EXPECT_GT(10.0 * std::log10(diff / on), -40.0);
}

}  // namespace
}  // namespace brevant
