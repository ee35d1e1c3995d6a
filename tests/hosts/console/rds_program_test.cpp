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
#include "tests/hosts/console/rds_receiver.h"

namespace brevant {
namespace {

using namespace brevant::testing;
using namespace brevant::testing::rds_receiver;

// Returns the path of the rendered file, or an empty string when mpx_render fails, which callers
// must check. The file names are fixed within `home`, so a second call overwrites the first
// result; read it before rendering again.
std::string render(TempHome& home, const std::string& exported, int seconds, const char* quadrature,
                   const char* radioText = "1", int inputRate = 48000) {
    std::vector<int16_t> samples;
    for (int i = 0; i < seconds * inputRate; ++i) {
        const int16_t v = static_cast<int16_t>(
            std::lround(6000.0 * std::sin(2.0 * kPi * 440.0 * i / static_cast<double>(inputRate))));
        // Both channels get the same value, so the stereo difference signal is silent and the
        // multiplex carries little besides the tone, the pilot and RDS.
        samples.push_back(v);
        samples.push_back(v);
    }
    WavLayout layout;
    layout.rate = static_cast<uint32_t>(inputRate);
    const std::string in = home.path + "/in.wav";
    writeFile(in, makeWav(samples, layout));
    // The tests compare the decoded groups with literals that repeat these values, so a change
    // here needs the same change there. Clock time is off to keep 4A groups out, which
    // GroupsOnAirCarryTheSettings would report as a failure.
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
                                {"[FM Transmitter]", "RDS RadioText Enabled", radioText},
                                {"[FM Transmitter]", "RDS RadioText text", "Brevant on air"},
                                {"[FM Transmitter]", "RDS ClockTime Enabled", "0"},
                                {"[FM Transmitter]", "RDS Alternative frequency 1=", "1"},
                                {"[FM Transmitter]", "RDS Alternative frequency 2=", "230"}});
    const std::string settings = home.path + "/rds.bvp", out = home.path + "/out.wav";
    writeFile(settings, std::vector<uint8_t>(text.begin(), text.end()));
    // The program's messages are discarded; a caller learns of a failure only through the empty
    // path.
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
    // A group is four blocks of 26 bits, hence 104 bits at 1187.5 bits per second.
    const double expectedGroups = kSeconds * 1187.5 / 104.0;  // 685
    std::printf("groups %zu of %.0f, subcarrier %.3f deg, envelope p99.9 %.5f\n", r.groups.size(),
                expectedGroups, r.carrierPhaseDeg, r.envelopeP999);
    // The floor drops the unfinished last group; 99 % of 685 is 678.15, so at least 679 groups
    // must decode and six may be missing.
    EXPECT_GE(static_cast<double>(r.groups.size()), 0.99 * std::floor(expectedGroups));
    // The receiver measures the phase modulo 180 degrees, so this shows that the subcarrier lies
    // on the sin(3 phi) axis but not which polarity it has.
    EXPECT_NEAR(r.carrierPhaseDeg, 0.0, 1.0);
    // 4.5 % of 75 kHz is 3.375 kHz.
    EXPECT_NEAR(r.envelopeP999, 0.045, 0.045 * 0.05);

    // Positions that no group fills keep their '?', so a segment that was never received makes the
    // text comparison below fail.
    std::string ps(8, '?'), rt(64, '?');
    std::vector<int> af;
    for (const auto& g : r.groups) {
        EXPECT_EQ(g[0], 0xD222);
        EXPECT_EQ((g[1] >> 10) & 1, 1);   // TP
        EXPECT_EQ((g[1] >> 5) & 31, 10);  // PTY
        // The five bits are the type followed by the version bit, so 0A reads as 0 and 2A as 4.
        const int type = g[1] >> 11;      // type and version
        if (type == 0) {
            // The two low bits of block 2 choose a pair of characters: segment 2 fills positions 4
            // and 5.
            const size_t seg = g[1] & 3u;
            ps[seg * 2] = static_cast<char>(g[3] >> 8);
            ps[seg * 2 + 1] = static_cast<char>(g[3] & 0xFF);
            af.push_back(g[2] >> 8);
            af.push_back(g[2] & 0xFF);
        } else if (type == 4) {
            // A 2A group carries four characters, two in block 3 and two in block 4. The four
            // address bits reach segment 15, which fills positions 60 to 63, the end of rt.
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
    // The 14 characters are expected to be padded with 50 spaces to the full 64, so all 16
    // segments have to be received.
    EXPECT_EQ(rt, "Brevant on air" + std::string(50, ' '));
    ASSERT_GE(af.size(), 8u);
    // 226 announces two frequencies. The first setting goes out as code 1; the second, 230, goes
    // out as the pair 250 and 16, where 250 marks an LF/MF code. One round takes two groups.
    const std::vector<int> list = {226, 1, 250, 16};
    size_t start = 0;
    while (start < af.size() && af[start] != 226) ++start;
    // Codes before the first 226 belong to a round already under way when reception began. Up to
    // 16 codes are compared, which is four rounds.
    for (size_t i = start; i < std::min(af.size(), start + 16); ++i)
        EXPECT_EQ(af[i], list[(i - start) % 4]) << i;
}

// "RDS RadioText Enabled" decides whether 2A groups go on air; off, the
// groups are PS (0A) alone.
TEST(RdsProgram, RadioTextGoesOnAirOnlyWhenEnabled) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    // Both passes render to the same output file, so each one reads and decodes it before the next
    // begins.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "RadioText on" : "RadioText off");
        const std::string out = render(home, exported, 10, "0", on ? "1" : "0");
        ASSERT_FALSE(out.empty());
        uint32_t rate = 0;
        const std::vector<float> x = floatsOf(readFile(out), rate);
        ASSERT_EQ(rate, 192000u);
        const Received r = receive(x, rate, 0);
        // Ten seconds hold 114 whole groups. Requiring 100 makes sure that a count of zero 2A
        // groups comes from the setting and not from poor reception.
        ASSERT_GE(r.groups.size(), 100u);
        size_t radioText = 0;
        for (const auto& g : r.groups) radioText += (g[1] >> 11) == 4 ? 1 : 0;
        if (on)
            EXPECT_GE(radioText, 10u);
        else
            EXPECT_EQ(radioText, 0u);
    }
}

// The lowest input rate (30 kHz) renders the multiplex at 120 kHz, which
// still holds the RDS band (up to 59.4 kHz).
TEST(RdsProgram, GroupsOnAirAtTheLowestInputRate) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    constexpr int kSeconds = 10;
    const std::string out = render(home, exported, kSeconds, "0", "0", 30000);
    ASSERT_FALSE(out.empty());
    uint32_t rate = 0;
    const std::vector<float> x = floatsOf(readFile(out), rate);
    ASSERT_EQ(rate, 120000u);
    const Received r = receive(x, rate, 0);
    // 95 % of 114 is 108.3, so 109 groups are needed. The share is lower than in the 60 s test
    // because a group lost at either end weighs more in a short file.
    EXPECT_GE(static_cast<double>(r.groups.size()), 0.95 * std::floor(kSeconds * 1187.5 / 104.0));
    std::string ps(8, '?');
    for (const auto& g : r.groups) {
        EXPECT_EQ(g[0], 0xD222);
        // Other group types are passed over here; only the PI is checked on them.
        if ((g[1] >> 11) != 0) continue;
        const size_t seg = g[1] & 3u;
        ps[seg * 2] = static_cast<char>(g[3] >> 8);
        ps[seg * 2 + 1] = static_cast<char>(g[3] & 0xFF);
    }
    EXPECT_EQ(ps, "BREVANT1");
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
    // The receiver halves the angle of the squared symbols, which lies near plus or minus 180
    // degrees here. The result can thus come out as +90 or -90 for the same signal, and the sign
    // is dropped.
    EXPECT_NEAR(std::fabs(r.carrierPhaseDeg), 90.0, 1.0);
}

}  // namespace
}  // namespace brevant
