// RDS on air through mpx_render: the rendered multiplex is decoded by a
// receiver written here (coherent demodulation at three times the pilot
// phase, a biphase matched filter on the bit clock of pilot / 16,
// differential decoding and block synchronisation by syndromes) and the
// groups must carry the values of the settings file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"

namespace brevant {
namespace {

using namespace brevant::testing;

constexpr double kPi = 3.141592653589793;
constexpr uint32_t kOffsets[4] = {0x0FC, 0x198, 0x168, 0x1B4};

struct TempHome {
    TempHome() {
        char name[] = "/tmp/rds-render-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempHome() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

std::vector<float> floatsOf(const std::vector<uint8_t>& wav, uint32_t& rate) {
    std::vector<float> x;
    if (wav.size() < 44 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0) return x;
    std::memcpy(&rate, wav.data() + 24, 4);
    const size_t at = dataOffset(wav);
    x.resize((wav.size() - at) / 4);
    std::memcpy(x.data(), wav.data() + at, x.size() * 4);
    return x;
}

// Remainder of data x^10 by the block code's generator, bit by bit.
uint32_t crcDivide(uint32_t data) {
    uint32_t r = (data & 0xFFFFu) << 10;
    for (int bit = 25; bit >= 10; --bit)
        if (r & (1u << bit)) r ^= 0x5B9u << (bit - 10);
    return r & 0x3FFu;
}

bool blockChecks(const std::vector<uint8_t>& bits, size_t at, int which, uint16_t& data) {
    uint32_t w = 0;
    for (int i = 0; i < 26; ++i) w = w << 1 | bits[at + static_cast<size_t>(i)];
    data = static_cast<uint16_t>(w >> 10);
    return ((w & 0x3FFu) ^ crcDivide(w >> 10)) == kOffsets[which];
}

struct Received {
    std::vector<std::array<uint16_t, 4>> groups;
    double carrierPhaseDeg = 0.0;  // of the subcarrier against sin(3 phi)
    double envelopeP999 = 0.0;     // of the demodulated signal (1.0 = 100 %)
};

Received receive(const std::vector<float>& x, double rate, size_t from) {
    Received out;
    // Pilot phase phi(i) = w i + p from a lock-in over the whole signal.
    double s = 0.0, c = 0.0;
    for (size_t i = from; i < x.size(); ++i) {
        const double a = 2.0 * kPi * 19000.0 * static_cast<double>(i) / rate;
        s += x[i] * std::sin(a);
        c += x[i] * std::cos(a);
    }
    const double p = std::atan2(c, s);
    // Demodulate with sin(3 phi) and cos(3 phi).
    const size_t n = x.size() - from;
    std::vector<double> inPhase(n), quadrature(n);
    for (size_t i = 0; i < n; ++i) {
        const double phi = 2.0 * kPi * 19000.0 * static_cast<double>(i + from) / rate + p;
        inPhase[i] = 2.0 * x[i + from] * std::sin(3.0 * phi);
        quadrature[i] = 2.0 * x[i + from] * std::cos(3.0 * phi);
    }
    // Bit period and the biphase matched filter over one bit.
    const double period = rate / 1187.5;
    auto correlate = [&](const std::vector<double>& m, double start) {
        const size_t b = static_cast<size_t>(std::lround(start));
        const int len = static_cast<int>(std::lround(period));
        double acc = 0.0;
        for (int i = 0; i < len && b + static_cast<size_t>(i) < m.size(); ++i)
            acc += m[b + static_cast<size_t>(i)] * std::sin(2.0 * kPi * i / period);
        return acc;
    };
    // Bit timing: the offset with the strongest matched-filter output.
    double bestOffset = 0.0, bestSum = -1.0;
    for (int o = 0; o < static_cast<int>(period); ++o) {
        double sum = 0.0;
        for (int k = 0; k < 400; ++k)
            sum += std::hypot(correlate(inPhase, o + k * period), correlate(quadrature, o + k * period));
        if (sum > bestSum) bestSum = sum, bestOffset = o;
    }
    const size_t bitCount = static_cast<size_t>((static_cast<double>(n) - bestOffset) / period) - 1;
    std::vector<std::complex<double>> symbols(bitCount);
    std::complex<double> squared = 0.0;
    for (size_t k = 0; k < bitCount; ++k) {
        const double start = bestOffset + static_cast<double>(k) * period;
        symbols[k] = {correlate(inPhase, start), correlate(quadrature, start)};
        squared += symbols[k] * symbols[k];
    }
    // The carrier phase (modulo 180 degrees) from the squared symbols; the
    // bits from the symbols turned back by it.
    const double phase = std::arg(squared) / 2.0;
    const std::complex<double> back = std::polar(1.0, -phase);
    std::vector<uint8_t> bits(bitCount);
    uint8_t previous = 0;
    for (size_t k = 0; k < bitCount; ++k) {
        const uint8_t level = (symbols[k] * back).real() > 0.0 ? 1 : 0;
        bits[k] = level ^ previous;
        previous = level;
    }
    out.carrierPhaseDeg = phase * 180.0 / kPi;
    // Envelope of the demodulated signal smoothed over a quarter bit.
    std::vector<double> env;
    const int w = static_cast<int>(period / 4.0);
    double acc = 0.0;
    for (size_t i = 0; i < n; ++i) {
        acc += inPhase[i];
        if (i >= static_cast<size_t>(w)) acc -= inPhase[i - static_cast<size_t>(w)];
        if (i >= static_cast<size_t>(w)) env.push_back(std::fabs(acc / w));
    }
    std::sort(env.begin(), env.end());
    out.envelopeP999 = env[static_cast<size_t>(0.999 * static_cast<double>(env.size()))];
    // Group synchronisation: four checked blocks in a row, then group by group.
    size_t at = 0;
    uint16_t d[4];
    for (; at + 104 <= bits.size(); ++at) {
        bool all = true;
        for (int b = 0; b < 4 && all; ++b) all = blockChecks(bits, at + 26 * static_cast<size_t>(b), b, d[b]);
        if (all) break;
    }
    for (; at + 104 <= bits.size(); at += 104) {
        bool all = true;
        for (int b = 0; b < 4 && all; ++b) all = blockChecks(bits, at + 26 * static_cast<size_t>(b), b, d[b]);
        if (all) out.groups.push_back({d[0], d[1], d[2], d[3]});
    }
    return out;
}

std::string render(TempHome& home, const std::string& exported, int seconds, const char* quadrature) {
    std::vector<int16_t> samples;
    for (int i = 0; i < seconds * 48000; ++i) {
        const int16_t v =
            static_cast<int16_t>(std::lround(6000.0 * std::sin(2.0 * kPi * 440.0 * i / 48000.0)));
        samples.push_back(v);
        samples.push_back(v);
    }
    WavLayout layout;
    layout.rate = 48000;
    const std::string in = home.path + "/in.wav";
    writeFile(in, makeWav(samples, layout));
    const std::string text =
        editSettings(exported, {{"[FM Transmitter]", "Enabled", "1"},
                                {"[FM Transmitter]", "Stereo encoder enabled", "1"},
                                {"[FM Transmitter]", "RDS encoder enabled", "1"},
                                {"[FM Transmitter]", "RDS encoder quadrature mode", quadrature},
                                {"[FM Transmitter]", "RDS signal volume", "4.5"},
                                {"[FM Transmitter]", "RDS PS text", "BREVANT1"},
                                {"[FM Transmitter]", "RDS PI", "53794"},  // 0xD222
                                {"[FM Transmitter]", "RDS PTY", "10"},
                                {"[FM Transmitter]", "RDS TP", "1"},
                                {"[FM Transmitter]", "RDS RadioText Enabled", "1"},
                                {"[FM Transmitter]", "RDS RadioText text", "Brevant on air"},
                                {"[FM Transmitter]", "RDS ClockTime Enabled", "0"},
                                {"[FM Transmitter]", "RDS Alternative frequency 1=", "1"},
                                {"[FM Transmitter]", "RDS Alternative frequency 2=", "230"}});
    const std::string settings = home.path + "/rds.bvp", out = home.path + "/out.wav";
    writeFile(settings, std::vector<uint8_t>(text.begin(), text.end()));
    if (runShell("'" MPX_RENDER_PATH "' -s '" + settings + "' '" + in + "' '" + out + "' 2>/dev/null",
                 home.path) != 0)
        return {};
    return out;
}

TEST(RdsProgram, GroupsOnAirCarryTheSettings) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    constexpr int kSeconds = 60;
    const std::string out = render(home, exported, kSeconds, "0");
    ASSERT_FALSE(out.empty());
    uint32_t rate = 0;
    const std::vector<float> x = floatsOf(readFile(out), rate);
    ASSERT_EQ(rate, 192000u);
    const Received r = receive(x, rate, 0);
    const double expectedGroups = kSeconds * 1187.5 / 104.0;  // 685
    std::printf("groups %zu of %.0f, subcarrier %.3f deg, envelope p99.9 %.5f\n", r.groups.size(),
                expectedGroups, r.carrierPhaseDeg, r.envelopeP999);
    EXPECT_GE(static_cast<double>(r.groups.size()), 0.99 * std::floor(expectedGroups));
    EXPECT_NEAR(r.carrierPhaseDeg, 0.0, 1.0);
    // 4.5 % of 75 kHz is 3.375 kHz.
    EXPECT_NEAR(r.envelopeP999, 0.045, 0.045 * 0.05);

    std::string ps(8, '?'), rt(64, '?');
    std::vector<int> af;
    for (const auto& g : r.groups) {
        EXPECT_EQ(g[0], 0xD222);
        EXPECT_EQ((g[1] >> 10) & 1, 1);   // TP
        EXPECT_EQ((g[1] >> 5) & 31, 10);  // PTY
        const int type = g[1] >> 11;      // type and version
        if (type == 0) {
            const size_t seg = g[1] & 3u;
            ps[seg * 2] = static_cast<char>(g[3] >> 8);
            ps[seg * 2 + 1] = static_cast<char>(g[3] & 0xFF);
            af.push_back(g[2] >> 8);
            af.push_back(g[2] & 0xFF);
        } else if (type == 4) {
            const size_t seg = g[1] & 15u;
            const uint16_t w[2] = {g[2], g[3]};
            for (size_t k = 0; k < 2; ++k) {
                rt[seg * 4 + 2 * k] = static_cast<char>(w[k] >> 8);
                rt[seg * 4 + 2 * k + 1] = static_cast<char>(w[k] & 0xFF);
            }
        } else {
            ADD_FAILURE() << "group type " << (type >> 1) << (type & 1 ? "B" : "A");
        }
    }
    EXPECT_EQ(ps, "BREVANT1");
    EXPECT_EQ(rt, "Brevant on air" + std::string(50, ' '));
    ASSERT_GE(af.size(), 8u);
    const std::vector<int> list = {226, 1, 250, 16};
    size_t start = 0;
    while (start < af.size() && af[start] != 226) ++start;
    for (size_t i = start; i < std::min(af.size(), start + 16); ++i)
        EXPECT_EQ(af[i], list[(i - start) % 4]) << i;
}

TEST(RdsProgram, QuadratureModeTurnsTheSubcarrier) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    const std::string out = render(home, exported, 4, "1");
    ASSERT_FALSE(out.empty());
    uint32_t rate = 0;
    const std::vector<float> x = floatsOf(readFile(out), rate);
    const Received r = receive(x, rate, 0);
    EXPECT_NEAR(std::fabs(r.carrierPhaseDeg), 90.0, 1.0);
}

}  // namespace
}  // namespace brevant
