// The SCA subcarrier on air through the multiplex renderer: the first input
// channel frequency-modulates channel 1's 67 kHz carrier, measured in the
// rendered multiplex by a scan of its spectrum.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"

namespace brevant {
namespace {

using namespace brevant::testing;

constexpr double kPi = 3.141592653589793;

// The float samples of a rendered WAV (the renderer writes one channel).
std::vector<float> floatsOf(const std::vector<uint8_t>& wav, uint32_t& rate, uint16_t& channels) {
    std::vector<float> x;
    if (wav.size() < 44 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0) return x;
    std::memcpy(&channels, wav.data() + 22, 2);
    std::memcpy(&rate, wav.data() + 24, 4);
    const size_t at = dataOffset(wav);
    x.resize((wav.size() - at) / 4);
    std::memcpy(x.data(), wav.data() + at, x.size() * 4);
    return x;
}

// Amplitude of frequency f over x[from, from + n) of channel 0 (stride apart).
double amplitudeAt(const std::vector<float>& x, size_t from, size_t n, size_t stride, double f, double rate) {
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double a = 2.0 * kPi * f * static_cast<double>(i) / rate;
        const double v = x[(from + i) * stride];
        re += v * std::cos(a);
        im -= v * std::sin(a);
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(n);
}

std::vector<float> render(TempHome& home, const std::string& exported, bool sca, int16_t dc, bool ignoreHighs,
                          uint32_t& rate, uint16_t& channels) {
    std::vector<int16_t> samples;
    for (int i = 0; i < 4 * 48000; ++i) {
        samples.push_back(dc);
        samples.push_back(0);
    }
    WavLayout layout;
    layout.rate = 48000;
    const std::string in = home.path + "/in.wav";
    writeFile(in, makeWav(samples, layout));
    const std::string text = editSettings(
        exported, {{"[FM Transmitter]", "Enabled", "1"},
                   {"[Side Channels]", "Channel 1 Enabled=", sca ? "1" : "0"},
                   {"[Brevant Configuration]", "Ignore high frequencies=", ignoreHighs ? "1" : "0"}});
    const std::string settings = home.path + "/sca.bvp", out = home.path + "/out.wav";
    writeFile(settings, std::vector<uint8_t>(text.begin(), text.end()));
    if (runShell("'" MPX_RENDER_PATH "' -s '" + settings + "' '" + in + "' '" + out + "' 2>/dev/null",
                 home.path) != 0)
        return {};
    return floatsOf(readFile(out), rate, channels);
}

TEST(ScaProgram, TheFirstInputMovesChannelOnesCarrier) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    struct Case {
        bool sca;
        int16_t dc;
        double hz;  // 67 kHz + dc / 32768 x 7 kHz
        bool ignoreHighs;
    };
    // "Ignore high frequencies" leaves the multiplex whole while a side
    // channel is on (a reduced one ends below the subcarrier).
    const Case cases[] = {{true, 0, 67000.0, false},
                          {true, 16384, 70500.0, false},
                          {false, 16384, 70500.0, false},
                          {true, 0, 67000.0, true},
                          {true, 16384, 70500.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sca << " " << c.dc << " ignore highs " << c.ignoreHighs);
        uint32_t rate = 0;
        uint16_t channels = 1;
        const std::vector<float> x = render(home, exported, c.sca, c.dc, c.ignoreHighs, rate, channels);
        ASSERT_FALSE(x.empty());
        ASSERT_GT(rate, 150000u);
        const size_t stride = channels > 0 ? channels : 1;
        // One second after the filters have filled.
        const size_t from = 2 * rate, n = rate;
        ASSERT_GT(x.size() / stride, from + n);
        double best = 0.0, bestHz = 0.0;
        for (double f = c.hz - 200.0; f <= c.hz + 200.0; f += 1.0) {
            const double a = amplitudeAt(x, from, n, stride, f, rate);
            if (a > best) best = a, bestHz = f;
        }
        const double far = amplitudeAt(x, from, n, stride, c.hz - 1500.0, rate);
        if (c.sca) {
            EXPECT_NEAR(bestHz, c.hz, 1.0);
            EXPECT_GT(best, 100.0 * far);
            EXPECT_NEAR(best, 0.1, 0.005);  // "Channel 1 Volume" 10 % of full scale
        } else {
            EXPECT_LT(best, 1e-4);
        }
        std::printf("SCA %d dc %d: peak %.0f Hz amplitude %.4g\n", c.sca, c.dc, bestHz, best);
    }
}

}  // namespace
}  // namespace brevant
