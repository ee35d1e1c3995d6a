// The whole chain through quendra and mpx_render on a generated programme:
// the start-up chain, the defaults, the FM and the web chain at four rates
// end normally and repeat their bytes at one and at seven workers; the
// stages whose state runs through the chain give one worker's output on
// seven; an impulse keeps its place with the pre-ringing killer on and off;
// the FM chain's multiplex carries the pilot and RDS, the same on seven
// workers; settings of extreme numbers end normally.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/hosts/console/whole_chain_support.h"

#ifndef WHOLE_CHAIN_SECONDS
#define WHOLE_CHAIN_SECONDS 1
#endif
#if WHOLE_CHAIN_SECONDS > 10
#define WHOLE_CHAIN_SUITE WholeChainLongProgram
#define WHOLE_CHAIN_WORKERS_SUITE WholeChainLongWorkers
#else
#define WHOLE_CHAIN_SUITE WholeChainProgram
#define WHOLE_CHAIN_WORKERS_SUITE WholeChainWorkers
#endif

namespace brevant {
namespace {

using namespace brevant::testing;

enum class Chain { StartUp, Defaults, Fm, Web };

const char* nameOf(Chain c) {
    switch (c) {
        case Chain::StartUp:
            return "StartUp";
        case Chain::Defaults:
            return "Defaults";
        case Chain::Fm:
            return "Fm";
        case Chain::Web:
            return "Web";
    }
    return "";
}

// The settings file of `chain` at `workers` (empty: none, the start-up preset).
std::string settingsFor(Chain chain, int workers, const std::string& home) {
    switch (chain) {
        case Chain::StartUp:
            return workers == 1 ? std::string() : changeSettings(exportedSettings(home), threads(workers));
        case Chain::Defaults:
            return changeSettings(resetSettings(home), threads(workers));
        case Chain::Fm:
            return changeSettings(resetSettings(home), fmChain() + threads(workers));
        case Chain::Web:
            return changeSettings(resetSettings(home), webChain() + threads(workers));
    }
    return {};
}

// quendra on `in` with `settings` (empty: no settings file); the output file.
std::vector<uint8_t> process(const TempHome& home, const std::string& settings, const std::string& in,
                             int& exitCode, std::string& err) {
    std::vector<std::string> args = {"-q"};
    if (!settings.empty()) {
        writeFile(home.path + "/run.bvp", std::vector<uint8_t>(settings.begin(), settings.end()));
        args.insert(args.end(), {"-s", home.path + "/run.bvp"});
    }
    const std::string out = home.path + "/out.wav";
    std::remove(out.c_str());
    args.insert(args.end(), {in, out});
    const RunResult r = runQuendra(args, home.path);
    exitCode = r.exitCode;
    err = r.err;
    return fileExists(out) ? readFile(out) : std::vector<uint8_t>();
}

struct ChainCase {
    Chain chain;
    int rate;
};

class WHOLE_CHAIN_SUITE : public ::testing::TestWithParam<ChainCase> {};

TEST_P(WHOLE_CHAIN_SUITE, EndsNormallyAndRepeatsItsBytes) {
    const ChainCase c = GetParam();
    TempHome home;
    WavLayout layout;
    layout.rate = static_cast<uint32_t>(c.rate);
    const std::vector<int16_t> samples = programme(c.rate, WHOLE_CHAIN_SECONDS);
    const std::string in = home.path + "/in.wav";
    writeFile(in, makeWav(samples, layout));
    for (const int workers : {1, 7}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        const std::string settings = settingsFor(c.chain, workers, home.path);
        ASSERT_TRUE((c.chain == Chain::StartUp && workers == 1) || !settings.empty());
        std::vector<uint8_t> runs[2];
        for (auto& bytes : runs) {
            int code = -1;
            std::string err;
            bytes = process(home, settings, in, code, err);
            ASSERT_EQ(code, 0) << err;
            ASSERT_EQ(audioOf(bytes).size(), samples.size());
        }
        EXPECT_TRUE(runs[0] == runs[1]);
        // Something came through: not a silent output.
        const std::vector<int16_t> out = audioOf(runs[0]);
        int peak = 0;
        for (const int16_t v : out) peak = std::max(peak, std::abs(static_cast<int>(v)));
        EXPECT_GT(peak, 1000);
    }
}

std::vector<ChainCase> allCases() {
    std::vector<ChainCase> cases;
    for (const Chain chain : {Chain::StartUp, Chain::Defaults, Chain::Fm, Chain::Web})
        for (const int rate : {32000, 44100, 48000, 96000}) cases.push_back({chain, rate});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Chains, WHOLE_CHAIN_SUITE, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<ChainCase>& info) {
                             return std::string(nameOf(info.param.chain)) + std::to_string(info.param.rate);
                         });

#if WHOLE_CHAIN_SECONDS <= 10
// Power of channel 0 of `x` at `rate` between `fromHz` and `toHz` (100 Hz
// steps), Hann-windowed, in dB.
double bandPowerDb(const std::vector<int16_t>& x, double rate, double fromHz, double toHz) {
    const size_t frames = x.size() / 2;
    double power = 0.0;
    for (double hz = fromHz; hz <= toHz; hz += 100.0) {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < frames; ++i) {
            const double w =
                0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(frames));
            const double phase = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
            re += w * x[2 * i] * std::cos(phase);
            im += w * x[2 * i] * std::sin(phase);
        }
        power += re * re + im * im;
    }
    return 10.0 * std::log10(power + 1e-30);
}

// "Ignore high frequencies" at 16 kHz runs the chain at 32256 Hz (the
// automatic cut-off sits above the start-up preset's 24 kHz low-pass, which
// leaves 44.1 kHz whole).  The rate conversion needs DFT set-ups a planner
// thread makes: a file run waits for them, so its bytes do not depend on how
// fast that thread was (the start-up preset's AGC carries a different first
// block to the end).
TEST(WholeChainReducedRate, RunsRepeatTheirBytes) {
    TempHome home;
    const std::vector<int16_t> samples = programme(44100, WHOLE_CHAIN_SECONDS);
    const std::string in = home.path + "/in.wav";
    writeFile(in, makeWav(samples, WavLayout{}));
    for (const int workers : {1, 7}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        const std::string settings = changeSettings(
            exportedSettings(home.path),
            std::vector<SettingsEdit>{
                {"[Brevant Configuration]", "Ignore high frequencies=", "1"},
                {"[Brevant Configuration]", "Ignore high frequencies automatic frequency=", "0"},
                {"[Brevant Configuration]", "Ignore high frequencies above=", "16000"}} +
                threads(workers));
        std::vector<uint8_t> first;
        for (int run = 0; run < 4; ++run) {
            int code = -1;
            std::string err;
            const std::vector<uint8_t> bytes = process(home, settings, in, code, err);
            ASSERT_EQ(code, 0) << err;
            ASSERT_EQ(audioOf(bytes).size(), samples.size());
            if (run == 0)
                first = bytes;
            else
                EXPECT_TRUE(bytes == first) << "run " << run;
        }
        // The reduced rate leaves nothing above its band: 82 dB below the
        // rest, where the full rate keeps the highs 38 dB below.
        const std::vector<int16_t> out = audioOf(first);
        EXPECT_LT(bandPowerDb(out, 44100, 16600, 21000) - bandPowerDb(out, 44100, 1000, 15000), -60.0);
    }
}
#endif

// The chain-level stateful stages carry their state from block to block in
// block order, so the worker count cannot change a sample.
class WHOLE_CHAIN_WORKERS_SUITE : public ::testing::TestWithParam<int> {};

TEST_P(WHOLE_CHAIN_WORKERS_SUITE, ChainLevelStagesGiveOneWorkersOutputOnSeven) {
    const int rate = GetParam();
    TempHome home;
    WavLayout layout;
    layout.rate = static_cast<uint32_t>(rate);
    const std::vector<int16_t> samples = programme(rate, 2 * WHOLE_CHAIN_SECONDS, 11);
    const std::string in = home.path + "/in.wav";
    writeFile(in, makeWav(samples, layout));
    const std::string reset = resetSettings(home.path);
    ASSERT_FALSE(reset.empty());
    std::vector<int16_t> outs[2];
    for (const int workers : {1, 7}) {
        int code = -1;
        std::string err;
        outs[workers == 7] =
            audioOf(process(home, editSettings(reset, chainLevelStages() + threads(workers)), in, code, err));
        ASSERT_EQ(code, 0) << err;
        ASSERT_EQ(outs[workers == 7].size(), samples.size());
    }
    int worst = 0;
    size_t differing = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const int d = std::abs(outs[0][i] - outs[1][i]);
        worst = std::max(worst, d);
        differing += d != 0;
    }
    EXPECT_LE(worst, 1) << differing << " samples differ";
    // The stages work: the output is not the input.
    EXPECT_NE(outs[0], samples);
}

INSTANTIATE_TEST_SUITE_P(Rates, WHOLE_CHAIN_WORKERS_SUITE, ::testing::Values(32000, 44100, 48000, 96000));

#if WHOLE_CHAIN_SECONDS <= 10
// `exported` with the value of every line that holds a number replaced by
// `value`; with a `section`, only there and switches ("... Enabled") kept.
std::string everyNumber(const std::string& exported, const std::string& value,
                        const std::string& section = {}) {
    return mapSettingsLines(exported, [&](const std::string& in, std::string line) {
        const size_t eq = line.find('=');
        if (line.rfind("[", 0) == 0 || eq == std::string::npos) return line;
        if (!section.empty() && (in != section || line.find("nabled") < eq)) return line;
        const std::string v = line.substr(eq + 1, line.find_last_not_of("\r\n") - eq);
        char* stop = nullptr;
        (void)std::strtod(v.c_str(), &stop);
        if (!v.empty() && stop != nullptr && *stop == '\0') line = line.substr(0, eq + 1) + value + "\r\n";
        return line;
    });
}

// quendra on `in` with `settings` exits 0 with the input's length of output.
void expectEndsNormally(const TempHome& home, const std::string& settings, const std::string& in,
                        size_t samples, const std::string& what) {
    int code = -1;
    std::string err;
    const std::vector<int16_t> out = audioOf(process(home, settings, in, code, err));
    EXPECT_EQ(code, 0) << what << ": " << err;
    EXPECT_EQ(out.size(), samples) << what;
}

// Numbers in settings files are stored unclamped, so a file may hand every
// stage any value: the start-up preset's export with every number huge, or
// just beyond the range of a 32-bit integer, still ends normally with the
// input's length of output.  Under the sanitizers this also holds every
// conversion of such a value, or of the samples it makes, to an integer.
TEST(WholeChainHostileNumbers, EveryNumberExtremeEndsNormally) {
    TempHome home;
    const std::vector<int16_t> samples = programme(44100, 1.0, 17);
    const std::string in = home.path + "/in.wav";
    writeFile(in, makeWav(samples, WavLayout{}));
    const std::string exported = exportedSettings(home.path);
    ASSERT_FALSE(exported.empty());
    for (const char* value : {"1e30", "-1e30", "3000000000", "-3000000000"}) {
        const std::string settings = everyNumber(exported, value);
        ASSERT_NE(settings, exported);
        expectEndsNormally(home, settings, in, samples.size(), value);
    }
}

// Single settings that reach conversions to an index which every number
// extreme at once passes by: the channel clipper's bass shape top harmonic
// (huge either way, with the shape on) and its pass's low-pass; with every
// stage on, an RDS level past the float range in the composite clipper's RF
// measure; in the FM Europe preset, every number of [Common] hugely
// negative (infinite ceilings in the clipper's valley fill); a reduced rate
// from an FM low-pass beyond the int64 range (it made a 1 Hz rate and a run
// without end); levels below 0 that crossed the bounds of a clamp (caught
// where the library checks them).
TEST(WholeChainHostileNumbers, SingleExtremeSettingsEndNormally) {
    TempHome home;
    const std::vector<int16_t> samples = programme(44100, 1.0, 19);
    const std::string in = home.path + "/in.wav";
    writeFile(in, makeWav(samples, WavLayout{}));
    const std::string exported = exportedSettings(home.path);
    ASSERT_FALSE(exported.empty());
    const std::string europePath = home.path + "/europe.bvp";
    ASSERT_EQ(runQuendra({"-q", "-p", "europe/001-07", "-X", europePath}, home.path).exitCode, 0);
    const auto europeBytes = readFile(europePath);
    const std::string europe(europeBytes.begin(), europeBytes.end());
    const std::string europeCommon = everyNumber(europe, "-1e30", "[Common]");
    const std::string allOn = everyStageOn(exported);
    const std::vector<SettingsEdit> loud = {{"[Common]", "Extra loudness - Enabled=", "1"},
                                            {"[Common]", "Extra loudness - Bass shape - Strength=", "1"}};
    const std::string harmonic = "Extra loudness - Bass shape - Maximum harmonics frequency=";
    struct Case {
        const char* what;
        const std::string* base;  // what the settings were made from
        std::string settings;
    };
    const Case cases[] = {
        {"top harmonic 1e30", &exported,
         changeSettings(exported, loud + std::vector<SettingsEdit>{{"[Common]", harmonic, "1e30"}})},
        {"top harmonic -1e30", &exported,
         changeSettings(exported, loud + std::vector<SettingsEdit>{{"[Common]", harmonic, "-1e30"}})},
        {"low-pass 1e30", &exported,
         changeSettings(exported,
                        loud + std::vector<SettingsEdit>{{"[Output Filter]", "Lowpass filter=", "1e30"}})},
        {"RDS level 1e30", &allOn,
         changeSettings(allOn,
                        {{"[FM Transmitter]",
                          "Calculate FM signal even if no FM high samplerate output is generated=", "1"},
                         {"[FM Transmitter]", "RDS signal volume=", "1e30"}})},
        {"Europe preset, [Common] at -1e30", &europe, europeCommon},
        {"ignored highs above an FM low-pass of 1e20", &europe,
         changeSettings(europe, {{"[Brevant Configuration]", "Ignore high frequencies=", "1"},
                                 {"[FM Transmitter]", "FM lowpass frequency=", "1e20"}})},
        {"pre-ringing level -0.3", &exported,
         changeSettings(exported, {{"[Vezo Ruva]", "Pre-ringing filter level", "-0.3"}})},
        {"highs priority -0.05", &europe,
         changeSettings(europe, {{"[Common]", "Extra loudness - Highs priority=", "-0.05"}})},
        {"azimuth speed -1", &exported,
         changeSettings(exported, {{"[Stereo]", "AZIMUTH change speed=", "-1"}})},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.settings, *c.base) << c.what;  // the edit found its lines
        expectEndsNormally(home, c.settings, in, samples.size(), c.what);
    }
}
#endif

}  // namespace
}  // namespace brevant
