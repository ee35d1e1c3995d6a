// The second block as the external RDS input: mpx_render's multiplex with
// the PI and PS of its settings file goes through the stand-alone block
// entry at 192 kHz; the RDS the clock tracker demodulates from it (the
// symbol of the ready carrier samples the multiplex generator takes) is
// cut into bits by a biphase matched filter and differential decoding,
// and its groups must carry that PI and PS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/host/host_interface.h"
#include "core/processor_core.h"
#include "dsp/mpx/rds_data.h"
#include "hosts/standalone/block_entry.h"
#include "platform/fft/fft.h"
#include "tests/dsp/mpx/rds_group_decoder.h"
#include "tests/hosts/console/console_support.h"

namespace brevant {
namespace {

using namespace brevant::testing;

constexpr double kPi = 3.141592653589793;
constexpr int kRate = 192000;
constexpr int kPi0 = 0xD222;
constexpr char kPs[] = "BREVANT1";

class FixedClock : public HostClock {
public:
    int64_t nowMs() override { return 100000; }
};

// mpx_render's multiplex (1.0 = 100 %) of `seconds` of a 440 Hz tone with
// RDS on, PI and PS as above; empty when the run fails.
std::vector<float> renderRdsMultiplex(const TempHome& home, int seconds) {
    const std::string exported = resetSettings(home.path);
    if (exported.empty()) return {};
    std::vector<int16_t> samples;
    for (int i = 0; i < seconds * 48000; ++i) {
        const auto v = static_cast<int16_t>(std::lround(6000.0 * std::sin(2.0 * kPi * 440.0 * i / 48000.0)));
        samples.push_back(v);
        samples.push_back(v);
    }
    const std::string in = home.path + "/in.wav", out = home.path + "/out.wav",
                      settings = home.path + "/rds.bvp";
    WavLayout layout;
    layout.rate = 48000;
    writeFile(in, makeWav(samples, layout));
    const std::string text = editSettings(exported, {{"[FM Transmitter]", "Enabled", "1"},
                                                     {"[FM Transmitter]", "Stereo encoder enabled", "1"},
                                                     {"[FM Transmitter]", "RDS encoder enabled", "1"},
                                                     {"[FM Transmitter]", "RDS signal volume", "4.5"},
                                                     {"[FM Transmitter]", "RDS PS text", kPs},
                                                     {"[FM Transmitter]", "RDS PI", std::to_string(kPi0)},
                                                     {"[FM Transmitter]", "RDS RadioText Enabled", "0"},
                                                     {"[FM Transmitter]", "RDS ClockTime Enabled", "0"}});
    writeFile(settings, std::vector<uint8_t>(text.begin(), text.end()));
    if (runShell("'" MPX_RENDER_PATH "' -s '" + settings + "' '" + in + "' '" + out + "' 2>/dev/null",
                 home.path) != 0)
        return {};
    const std::vector<uint8_t> wav = readFile(out);
    if (wav.size() < 44) return {};
    uint32_t rate = 0;
    std::memcpy(&rate, wav.data() + 24, 4);
    if (rate != kRate) return {};
    const size_t at = dataOffset(wav);
    std::vector<float> x((wav.size() - at) / 4);
    std::memcpy(x.data(), wav.data() + at, x.size() * 4);
    return x;
}

class VectorBits : public RdsBitSource {
public:
    VectorBits(const std::vector<uint8_t>& bits, size_t from) : bits_(bits), at_(from) {}
    int nextBit() override { return at_ < bits_.size() ? bits_[at_++] : 0; }
    size_t left() const { return bits_.size() - std::min(at_, bits_.size()); }

private:
    const std::vector<uint8_t>& bits_;
    size_t at_;
};

// Bits of a demodulated biphase RDS signal at `rate`: a matched filter over
// each bit at the timing that gives the most energy, then differential
// decoding (which takes away the sign of the carrier).
std::vector<uint8_t> bitsOf(const std::vector<float>& d, double rate) {
    const double period = rate / 1187.5;
    const int len = static_cast<int>(std::lround(period));
    auto correlate = [&](double start) {
        const auto b = static_cast<size_t>(std::lround(start));
        double acc = 0.0;
        for (int i = 0; i < len && b + static_cast<size_t>(i) < d.size(); ++i)
            acc += d[b + static_cast<size_t>(i)] * std::sin(2.0 * kPi * i / period);
        return acc;
    };
    double best = 0.0, bestSum = -1.0;
    for (int o = 0; o < len; ++o) {
        double sum = 0.0;
        for (int k = 0; k < 200; ++k) sum += std::fabs(correlate(o + k * period));
        if (sum > bestSum) bestSum = sum, best = o;
    }
    const auto count = static_cast<size_t>((static_cast<double>(d.size()) - best) / period) - 1;
    std::vector<uint8_t> bits(count);
    uint8_t previous = 0;
    for (size_t k = 0; k < count; ++k) {
        const uint8_t level = correlate(best + static_cast<double>(k) * period) > 0.0 ? 1 : 0;
        bits[k] = level ^ previous;
        previous = level;
    }
    return bits;
}

// The groups from the first place where a whole group checks.
std::vector<RdsGroup> groupsOf(const std::vector<uint8_t>& bits) {
    for (size_t from = 0; from + 104 <= bits.size(); ++from) {
        VectorBits probe(bits, from);
        RdsGroupDecoder first(probe);
        if (!first.next().good) continue;
        VectorBits source(bits, from);
        RdsGroupDecoder decode(source);
        std::vector<RdsGroup> groups;
        while (source.left() >= 104) groups.push_back(decode.next());
        return groups;
    }
    return {};
}

// What the entry made of the multiplex given as second blocks of `block`
// frames with 3837 on.
struct Tracked {
    std::vector<float> symbol;  // of the ready carrier samples, one per input frame
    int blocks = 0, stamps = 0;
    int64_t dropped = 0;
    int lock = -1;
};

Tracked trackThroughEntry(const std::vector<float>& mpx, int block) {
    CorePtr core = ProcessorCore::create();
    FixedClock clock;
    HostInterface host(*core, nullptr, &clock);
    host.publishSettings(HostSettings{});
    StandaloneBlockEntry entry(*core, host, nullptr);
    core->soundcards.externalRds = 1;
    RdsData& rds = *core->rds;
    Tracked t;
    t.symbol.reserve(mpx.size());
    // The second input as a 16-bit stereo card reads it: the multiplex on
    // the left channel at 16-bit full scale, the right one silent.
    const auto n = static_cast<size_t>(block);
    std::vector<float> in(2 * n), out(2 * n), second(2 * n);
    for (size_t at = 0; at + n <= mpx.size(); at += n) {
        for (size_t i = 0; i < n; ++i) second[2 * i] = 32768.0f * mpx[at + i];
        std::fill(in.begin(), in.end(), 0.0f);
        entry.Modify_samples(in.data(), out.data(), block, 16, 2, kRate, second.data());
        ++t.blocks;
        t.stamps += rds.refreshStamp.load() == 1 ? 1 : 0;
        for (int32_t k = rds.readyCount(); k > 0; --k) t.symbol.push_back(rds.signalStep().rdsSymbol);
    }
    t.dropped = rds.readyDropped();
    t.lock = rds.lockState.load();
    return t;
}

// Blocks of whole tracker chunks, of chunks and a rest, and longer than
// the entry takes at once (it goes through in pieces).
TEST(ExternalRds, TheDemodulatedSecondBlockCarriesPiAndPs) {
    ASSERT_TRUE(init_fft());
    TempHome home;
    constexpr int kSeconds = 4;
    const std::vector<float> mpx = renderRdsMultiplex(home, kSeconds);
    ASSERT_EQ(mpx.size(), static_cast<size_t>(kSeconds * kRate));
    for (const int block : {1024, 300, 5000}) {
        SCOPED_TRACE(block);
        const Tracked t = trackThroughEntry(mpx, block);
        EXPECT_EQ(t.stamps, t.blocks);
        EXPECT_EQ(t.dropped, 0);
        ASSERT_EQ(t.symbol.size(), static_cast<size_t>(t.blocks) * static_cast<size_t>(block));
        // Strong and locked (steady or still correcting).
        EXPECT_TRUE(t.lock == 0 || t.lock == 1) << t.lock;

        // From the second second on: the loop has locked and the filters
        // are past their delay.  Three seconds hold 34 groups.
        const std::vector<float> locked(t.symbol.begin() + kRate, t.symbol.end());
        const std::vector<RdsGroup> groups = groupsOf(bitsOf(locked, kRate));
        std::vector<RdsGroup> good;
        int withPi = 0;
        for (const RdsGroup& g : groups) {
            if (!g.good) continue;
            good.push_back(g);
            withPi += g.block[0] == kPi0 ? 1 : 0;
        }
        std::printf("blocks of %d: %zu of %zu groups check, %d with the PI\n", block, good.size(),
                    groups.size(), withPi);
        EXPECT_GE(good.size(), 30u);
        EXPECT_EQ(withPi, static_cast<int>(good.size()));
        EXPECT_EQ(rdsPsOf(good), kPs);
    }
}

}  // namespace
}  // namespace brevant
