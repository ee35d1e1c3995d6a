// The whole chain's timing and multiplex through the programs: with the
// phase rotator off an impulse comes out at its input position, the
// pre-ringing killer and the phase equaliser on or off, at the full and the
// reduced rate; the FM chain's multiplex at 48 kHz carries the pilot at 9 %
// and readable RDS, and seven workers give the multiplex of one when no
// stage keeps a worker's own history; the FM low-pass and the output
// filter's post filter follow their settings, and its high-pass keeps a
// DC offset off the output; the final limiter's
// Difference gives what it took away; the low-latency phase rotator keeps
// the timing, and the phase equaliser's on many workers at 192 kHz; seven
// workers meet the programme at one worker's block phase at 96 kHz; the
// non-phase-linear FM de-emphasis turns the phase as a first-order
// low-pass.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/hosts/console/rds_receiver.h"
#include "tests/hosts/console/whole_chain_support.h"
#include "tests/support/signal_measure.h"

namespace brevant {
namespace {

using namespace brevant::testing;
using namespace brevant::testing::rds_receiver;

// The lag in [-range, range] frames where the output best matches the input
// (both channels), in double precision.
int correlationPeak(const std::vector<int16_t>& in, const std::vector<int16_t>& out, int range) {
    const int frames = static_cast<int>(in.size() / 2);
    int best = 0;
    double top = -1.0;
    for (int lag = -range; lag <= range; ++lag) {
        double c = 0.0;
        for (int i = 0; i < frames; ++i) {
            const int j = i + lag;
            if (in[2 * i] == 0 && in[2 * i + 1] == 0) continue;
            if (j < 0 || j >= frames) continue;
            c += double(in[2 * i]) * out[2 * j] + double(in[2 * i + 1]) * out[2 * j + 1];
        }
        if (c > top) {
            top = c;
            best = lag;
        }
    }
    return best;
}

TEST(ChainChecksProgram, AnImpulseComesOutAtItsInputPosition) {
    TempHome home;
    const std::string reset = resetSettings(home.path);
    ASSERT_FALSE(reset.empty());
    constexpr int kRate = 44100;
    // Impulses 0.3 s apart after a second of silence.
    std::vector<int16_t> in(2 * 5 * kRate / 2, 0);
    for (int k = 0; k < 4; ++k) {
        const size_t at = static_cast<size_t>(kRate + k * 3 * kRate / 10 + 37 * k);
        in[2 * at] = 20000;
        in[2 * at + 1] = 16000;
    }
    writeFile(home.path + "/in.wav", makeWav(in));
    struct Case {
        bool neutral;
        const char* latency;
        const char* killer;
        const char* phaseEqualizer = "0";  // its look-ahead delays the whole output
        // The reduced rate: the stages' delays are samples of the slower block.
        const char* ignoreHighs = "0";
    };
    for (const Case c :
         {Case{true, "4096", "1"}, Case{true, "4096", "0"}, Case{true, "2048", "1"}, Case{false, "4096", "1"},
          Case{false, "4096", "0"}, Case{true, "4096", "0", "1"}, Case{true, "4096", "1", "1"},
          Case{true, "4096", "0", "0", "1"}, Case{true, "4096", "1", "0", "1"},
          Case{true, "4096", "0", "1", "1"}, Case{true, "4096", "1", "1", "1"}}) {
        SCOPED_TRACE(std::string(c.neutral ? "neutral path" : "defaults") + ", latency " + c.latency +
                     ", killer " + c.killer + ", phase equaliser " + c.phaseEqualizer + ", ignore highs " +
                     c.ignoreHighs);
        const std::vector<SettingsEdit> edits = {
            {"[Delossifier]", "Enabled=", "1"},
            {"[Delossifier]", "Pre-ringing killer enabled=", c.killer},
            {"[Delossifier]", "Spectral hole filler - Enabled=", "0"},
            {"[Common]", "Latency (samples)=", c.latency},
            {"[Phase Rotator]", "Enabled=", "0"},
            {"[Phase Equalizer]", "Enabled=", c.phaseEqualizer},
            {"[Brevant Configuration]", "Ignore high frequencies=", c.ignoreHighs},
            {"[Brevant Configuration]", "Ignore high frequencies automatic frequency=", "0"},
            {"[Brevant Configuration]", "Ignore high frequencies above=", "12000"}};
        const std::string text = c.neutral ? editSettings(reset, edits) : changeSettings(reset, edits);
        const std::vector<int16_t> out = runOnInput(home.path, text);
        ASSERT_EQ(out.size(), in.size());
        // A delay of the slower block may fall between two output samples.
        EXPECT_LE(std::abs(correlationPeak(in, out, 8000)), *c.ignoreHighs == '1' ? 1 : 0);
    }
}

// On blocks of 1024 samples and less the phase rotator runs as a short
// convolution whose look-ahead delays the signal; the program takes it off
// again, so the rotated impulses land where they do on large blocks.
TEST(ChainChecksProgram, TheLowLatencyPhaseRotatorKeepsTheTiming) {
    TempHome home;
    const std::string reset = resetSettings(home.path);
    ASSERT_FALSE(reset.empty());
    constexpr int kRate = 44100;
    std::vector<int16_t> in(2 * 2 * kRate, 0);
    for (int k = 0; k < 4; ++k) {
        const size_t at = static_cast<size_t>(kRate + k * 3 * kRate / 10 + 37 * k);
        in[2 * at] = 20000;
        in[2 * at + 1] = 16000;
    }
    writeFile(home.path + "/in.wav", makeWav(in));
    int lag[2][3];  // [look-ahead 32, 100][latency 512, 1024, 4096]
    const char* latencies[] = {"512", "1024", "4096"};
    for (int a = 0; a < 2; ++a)
        for (int l = 0; l < 3; ++l) {
            const std::string text = editSettings(
                reset, {{"[Common]", "Latency (samples)=", latencies[l]},
                        {"[Phase Rotator]", "Enabled=", "1"},
                        {"[Phase Rotator]", "Low latency look ahead samples=", a ? "100" : "32"}});
            const std::vector<int16_t> out = runOnInput(home.path, text);
            ASSERT_EQ(out.size(), in.size());
            lag[a][l] = correlationPeak(in, out, 4000);
        }
    for (int a = 0; a < 2; ++a) {
        SCOPED_TRACE(a ? "look-ahead 100" : "look-ahead 32");
        EXPECT_LE(std::abs(lag[a][2]), 16);
        EXPECT_NEAR(lag[a][0], lag[a][2], 2);
        EXPECT_NEAR(lag[a][1], lag[a][2], 2);
    }
    // At the reduced rate the look-ahead is samples of the slower block (the
    // rotator's own lag changes with the rate).
    int reduced[2];
    for (int l = 0; l < 2; ++l) {
        const std::string text = editSettings(
            reset, {{"[Common]", "Latency (samples)=", l ? "4096" : "512"},
                    {"[Phase Rotator]", "Enabled=", "1"},
                    {"[Phase Rotator]", "Low latency look ahead samples=", "100"},
                    {"[Brevant Configuration]", "Ignore high frequencies=", "1"},
                    {"[Brevant Configuration]", "Ignore high frequencies automatic frequency=", "0"},
                    {"[Brevant Configuration]", "Ignore high frequencies above=", "12000"}});
        const std::vector<int16_t> out = runOnInput(home.path, text);
        ASSERT_EQ(out.size(), in.size());
        reduced[l] = correlationPeak(in, out, 4000);
    }
    EXPECT_NEAR(reduced[0], reduced[1], 2) << "ignore high frequencies";
}

// At 192 kHz on 4096-sample blocks five workers hold the first block back
// past the program's priming; the phase equaliser designs with that block,
// and its look-ahead is still taken off: impulses land where they do on one
// worker.
TEST(ChainChecksProgram, ThePhaseEqualizersDelayIsTakenOffOnManyWorkers) {
    TempHome home;
    const std::string reset = resetSettings(home.path);
    ASSERT_FALSE(reset.empty());
    constexpr int kRate = 192000;
    std::vector<int16_t> in(2 * kRate, 0);
    for (int k = 0; k < 3; ++k) {
        const size_t at = static_cast<size_t>(kRate / 4 + k * kRate / 4 + 37 * k);
        in[2 * at] = 16000;
        in[2 * at + 1] = 12000;
    }
    WavLayout layout;
    layout.rate = kRate;
    writeFile(home.path + "/in.wav", makeWav(in, layout));
    int lag[2];
    const char* workers[] = {"1", "5"};
    for (int w = 0; w < 2; ++w) {
        const std::string text =
            editSettings(reset, {{"[Common]", "Latency (samples)=", "4096"},
                                 {"[Phase Equalizer]", "Enabled=", "1"},
                                 {"[Brevant Configuration]", "CPU threads=", workers[w]}});
        const std::vector<int16_t> out = runOnInput(home.path, text);
        ASSERT_EQ(out.size(), in.size()) << workers[w] << " workers";
        lag[w] = correlationPeak(in, out, 4000);
    }
    EXPECT_LE(std::abs(lag[0]), 3);
    EXPECT_EQ(lag[1], lag[0]) << "5 workers";
}

// At 96 kHz on 4096-sample blocks seven workers prime past the 32,768
// silent frames for the phase equaliser's design; the extra silence is
// whole hops, so the delossifier's blocks meet the programme where they do
// on one worker and both runs give the same output.
TEST(ChainChecksProgram, SevenWorkersMeetTheProgrammeAtOneWorkersBlockPhase) {
    TempHome home;
    const std::string reset = resetSettings(home.path);
    ASSERT_FALSE(reset.empty());
    constexpr int kRate = 96000;
    // Noise with two tones and a level step, about -14 dBFS RMS.
    std::vector<int16_t> in;
    uint32_t seed = 12345u;
    for (int i = 0; i < 2 * kRate; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double level = i < kRate ? 0.6 : 0.25;
        for (int c = 0; c < 2; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.5;
            const double tone =
                0.3 * std::sin(2 * M_PI * (c ? 440.0 : 1000.0) * t) + 0.1 * std::sin(2 * M_PI * 7000.0 * t);
            in.push_back(static_cast<int16_t>(std::lround(8000.0 * level * (noise + tone) / 0.6)));
        }
    }
    WavLayout layout;
    layout.rate = kRate;
    writeFile(home.path + "/in.wav", makeWav(in, layout));
    std::vector<int16_t> out[2];
    const char* workers[] = {"1", "7"};
    for (int w = 0; w < 2; ++w) {
        const std::string text =
            editSettings(reset, {{"[Common]", "Latency (samples)=", "4096"},
                                 {"[Phase Equalizer]", "Enabled=", "1"},
                                 {"[Delossifier]", "Enabled=", "1"},
                                 {"[Brevant Configuration]", "CPU threads=", workers[w]}});
        out[w] = runOnInput(home.path, text);
        ASSERT_EQ(out[w].size(), in.size()) << workers[w] << " workers";
    }
    // The delossifier works on this programme.
    double changed = 0.0;
    for (size_t i = 0; i < in.size(); ++i)
        changed = testing::worse_of(changed, std::fabs(double(out[0][i]) - in[i]));
    EXPECT_GT(changed, 100.0);
    double peak = 0.0, power = 0.0;
    for (size_t i = 0; i < in.size(); ++i) {
        const double d = double(out[1][i]) - out[0][i];
        peak = testing::worse_of(peak, std::fabs(d));
        power += d * d;
    }
    EXPECT_LE(peak, 2.0) << "largest difference, LSB";
    EXPECT_LT(std::sqrt(power / static_cast<double>(in.size())), 0.1) << "RMS difference, LSB";
}

// "Non-phase linear de-emphasis" takes the FM pre-emphasis out with a
// first-order low-pass at the time constant's corner (2122 Hz at 75 us):
// the level stays, the phase turns by -atan(f / 2122 Hz).  Off, the chain
// leaves the phase alone.
TEST(ChainChecksProgram, NonPhaseLinearDeemphasisTurnsThePhaseLikeAFirstOrderLowpass) {
    TempHome home;
    const std::string reset = resetSettings(home.path);
    ASSERT_FALSE(reset.empty());
    constexpr int kRate = 44100;
    const double tones[] = {1000.0, 5000.0};
    std::vector<int16_t> in;
    for (int i = 0; i < 2 * kRate; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const auto v = static_cast<int16_t>(
            std::lround(3000.0 * (std::sin(2 * M_PI * tones[0] * t) + std::sin(2 * M_PI * tones[1] * t))));
        in.push_back(v);
        in.push_back(v);
    }
    writeFile(home.path + "/in.wav", makeWav(in));
    // Phase (degrees) and amplitude of `hz` in the left channel over [0.5 s, 1.5 s).
    const auto tone = [&](const std::vector<int16_t>& x, double hz, double& amplitude) {
        double s = 0.0, c = 0.0;
        for (int i = kRate / 2; i < kRate / 2 + kRate; ++i) {
            const double a = 2 * M_PI * hz * i / kRate;
            s += x[2 * static_cast<size_t>(i)] * std::sin(a);
            c += x[2 * static_cast<size_t>(i)] * std::cos(a);
        }
        amplitude = 2.0 * std::hypot(s, c) / kRate;
        return std::atan2(c, s) * 180.0 / M_PI;
    };
    for (int on = 0; on < 2; ++on) {
        SCOPED_TRACE(on ? "non-phase linear" : "phase linear");
        const char* fm = "[FM Transmitter]";
        const std::string text = editSettings(reset, {{fm, "Enabled=", "1"},
                                                      {fm, "Pre-emphasize=", "1"},
                                                      {fm, "Pre-emphasis time=", "75"},
                                                      {fm, "Non-phase linear de-emphasis=", on ? "1" : "0"}});
        const std::vector<int16_t> out = runOnInput(home.path, text);
        ASSERT_EQ(out.size(), in.size());
        for (double hz : tones) {
            double a = 0.0;
            const double phase = tone(out, hz, a);
            const double expected = on ? -std::atan(hz / (1.0 / (2 * M_PI * 75e-6))) * 180.0 / M_PI : 0.0;
            EXPECT_NEAR(phase, expected, 1.0) << hz << " Hz";
            EXPECT_NEAR(20.0 * std::log10(a / 3000.0), 0.0, 0.1) << hz << " Hz";
        }
    }
}

// mpx_render's output (a mono float file at four times the input rate).
std::vector<float> render(const TempHome& home, const std::string& settings, const std::string& in,
                          uint32_t& rate) {
    writeFile(home.path + "/mpx.bvp", std::vector<uint8_t>(settings.begin(), settings.end()));
    const std::string out = home.path + "/mpx.wav";
    std::remove(out.c_str());
    if (runShell(
            "'" MPX_RENDER_PATH "' -s '" + home.path + "/mpx.bvp' '" + in + "' '" + out + "' 2>/dev/null",
            home.path) != 0)
        return {};
    return floatsOf(readFile(out), rate);
}

double pilotLevel(const std::vector<float>& x, size_t from, size_t n, double rate) {
    double s = 0.0, c = 0.0;
    for (size_t i = from; i < from + n; ++i) {
        const double a = 2.0 * kPi * 19000.0 * static_cast<double>(i) / rate;
        s += x[i] * std::sin(a);
        c += x[i] * std::cos(a);
    }
    return 2.0 * std::hypot(s, c) / static_cast<double>(n);
}

TEST(ChainChecksProgram, FmChainMultiplexCarriesPilotAndRdsOnAnyWorkerCount) {
    TempHome home;
    const std::string reset = resetSettings(home.path);
    ASSERT_FALSE(reset.empty());
    constexpr int kRate = 48000, kSeconds = 10;
    WavLayout layout;
    layout.rate = kRate;
    const std::string in = home.path + "/in.wav";
    writeFile(in, makeWav(programme(kRate, kSeconds, 3), layout));
    // [clipper][workers == 7]: the FM chain, and without its clipper (which
    // each worker keeps for itself, so its history follows the worker count).
    // Both worker counts split the composite clip alike: only the count differs.
    std::vector<float> mpx[2][2];
    for (const bool clipper : {true, false})
        for (const int workers : {1, 7}) {
            std::vector<SettingsEdit> edits = fmChain() + threads(workers);
            edits.push_back({"[Brevant Configuration]", "Allow multicore processing (new)=", "1"});
            if (!clipper) edits.push_back({"[Common]", "Extra loudness - Enabled=", "0"});
            uint32_t rate = 0;
            std::vector<float>& x = mpx[clipper][workers == 7];
            x = render(home, changeSettings(reset, edits), in, rate);
            ASSERT_EQ(rate, 4u * kRate);
            ASSERT_EQ(x.size(), size_t(4) * kRate * kSeconds);
        }
    // The bytes follow the settings, not the CPUs: seven workers held to one
    // CPU (no grid columns beside them) give the run with every CPU.
    {
        cpu_set_t all;
        ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &all)) {
                CPU_SET(c, &one);
                break;
            }
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        std::vector<SettingsEdit> edits = fmChain() + threads(7);
        edits.push_back({"[Brevant Configuration]", "Allow multicore processing (new)=", "1"});
        uint32_t rate = 0;
        const std::vector<float> held = render(home, changeSettings(reset, edits), in, rate);
        ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
        EXPECT_TRUE(held == mpx[1][1]) << "seven workers on one CPU differ from seven on every CPU";
    }
    const std::vector<float>& x = mpx[1][0];
    const double rate = 4.0 * kRate;
    // One second from the middle: whole pilot periods.
    EXPECT_NEAR(pilotLevel(x, 5 * 4 * kRate, 4 * kRate, rate), 0.09, 0.001);
    const Received r = receive(x, rate, 0);
    EXPECT_GE(r.groups.size(), 100u);
    std::string ps(8, '?'), rt(64, '?');
    for (const auto& g : r.groups) {
        const int type = g[1] >> 11;
        if (type == 0) {
            const size_t seg = g[1] & 3u;
            ps[seg * 2] = static_cast<char>(g[3] >> 8);
            ps[seg * 2 + 1] = static_cast<char>(g[3] & 0xFF);
        } else if (type == 4) {
            const size_t seg = g[1] & 15u;
            const uint16_t w[2] = {g[2], g[3]};
            for (size_t k = 0; k < 2; ++k) {
                rt[seg * 4 + 2 * k] = static_cast<char>(w[k] >> 8);
                rt[seg * 4 + 2 * k + 1] = static_cast<char>(w[k] & 0xFF);
            }
        }
    }
    EXPECT_EQ(ps, "BREVANT1");
    EXPECT_EQ(rt.substr(0, 14), "Brevant on air");
    double worst[2] = {0.0, 0.0};
    for (const int clipper : {0, 1})
        for (size_t i = 0; i < x.size(); ++i)
            worst[clipper] =
                std::max(worst[clipper], std::fabs(double(mpx[clipper][0][i]) - mpx[clipper][1][i]));
    EXPECT_LE(worst[0], 1e-6);
    // The clipper's own histories move a few output steps at most.
    EXPECT_LE(worst[1], 4.0 / 32768.0);
    std::printf("seven workers against one: %.3g without the clipper, %.3g with it\n", worst[0], worst[1]);
}

// The FM transmitter's low-pass ("FM lowpass enabled", "FM lowpass
// frequency") is the chain's: a 12 kHz tone passes the default 15.5 kHz and
// is stopped at 10 kHz, a 17 kHz tone passes only with the low-pass off;
// 1 kHz stays.
TEST(ChainChecksProgram, TheFmLowpassFollowsItsSettings) {
    TempHome home;
    const std::string reset = resetSettings(home.path);
    ASSERT_FALSE(reset.empty());
    constexpr int kRate = 48000, kSeconds = 3;
    std::vector<int16_t> in;
    for (int i = 0; i < kRate * kSeconds; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const int16_t v = static_cast<int16_t>(
            std::lround(3000.0 * (std::sin(2 * M_PI * 1000.0 * t) + std::sin(2 * M_PI * 12000.0 * t) +
                                  std::sin(2 * M_PI * 17000.0 * t))));
        in.push_back(v);
        in.push_back(v);
    }
    WavLayout layout;
    layout.rate = kRate;
    writeFile(home.path + "/in.wav", makeWav(in, layout));
    struct Case {
        const char* on;
        const char* hz;
        bool passes12k, passes17k;
    };
    for (const Case c : {Case{"1", "15500", true, false}, Case{"1", "10000", false, false},
                         Case{"0", "10000", true, true}}) {
        SCOPED_TRACE(std::string("low-pass ") + c.on + " at " + c.hz + " Hz");
        const std::string text = editSettings(reset, {{"[FM Transmitter]", "Enabled=", "1"},
                                                      {"[FM Transmitter]", "FM lowpass enabled=", c.on},
                                                      {"[FM Transmitter]", "FM lowpass frequency=", c.hz}});
        const std::vector<int16_t> out = runOnInput(home.path, text);
        ASSERT_EQ(out.size(), in.size());
        auto level = [&](double hz) {
            return 20.0 * std::log10(toneAmplitude(out, 0, kRate, hz, 1.0, 2.5) / 3000.0);
        };
        EXPECT_NEAR(level(1000.0), 0.0, 0.1);
        if (c.passes12k)
            EXPECT_NEAR(level(12000.0), 0.0, 0.5);
        else
            EXPECT_LT(level(12000.0), -40.0);
        if (c.passes17k)
            EXPECT_NEAR(level(17000.0), 0.0, 0.5);
        else
            EXPECT_LT(level(17000.0), -40.0);
    }
}

// The phase-linear output filter's post filter repeats its high-pass with
// the exact edge; "avoid artifacts" puts that edge one bin lower, so a tone
// in the edge bin (96.9 Hz at a 100 Hz high-pass, 44.1 kHz, 4096 bins) is
// not taken down a second time.  1 kHz passes either way.
TEST(ChainChecksProgram, ThePostFiltersEdgeFollowsAvoidArtifacts) {
    TempHome home;
    const std::string reset = resetSettings(home.path);
    ASSERT_FALSE(reset.empty());
    constexpr int kRate = 44100;
    std::vector<int16_t> in;
    for (int i = 0; i < 3 * kRate; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const int16_t v = static_cast<int16_t>(
            std::lround(8000.0 * (std::sin(2 * M_PI * 96.9 * t) + std::sin(2 * M_PI * 1000.0 * t))));
        in.push_back(v);
        in.push_back(v);
    }
    writeFile(home.path + "/in.wav", makeWav(in));
    double edge[2], tone[2];  // dB against the input, [avoid artifacts]
    for (int avoid = 0; avoid < 2; ++avoid) {
        const std::string text = editSettings(
            reset, {{"[Output Filter]", "Enabled=", "1"},
                    {"[Output Filter]", "Highpass filter=", "100"},
                    {"[Output Filter]", "Highpass filter linearity=", "Yes"},
                    {"[Output Filter]", "Highpass post filter=", "1"},
                    {"[Output Filter]", "Highpass post filter - avoid artifacts=", avoid ? "1" : "0"}});
        const std::vector<int16_t> out = runOnInput(home.path, text);
        ASSERT_EQ(out.size(), in.size());
        edge[avoid] = 20.0 * std::log10(toneAmplitude(out, 0, kRate, 96.9, 1.0, 2.5) / 8000.0);
        tone[avoid] = 20.0 * std::log10(toneAmplitude(out, 0, kRate, 1000.0, 1.0, 2.5) / 8000.0);
    }
    EXPECT_NEAR(tone[0], 0.0, 0.05);
    EXPECT_NEAR(tone[1], 0.0, 0.05);
    EXPECT_GT(edge[1], edge[0] + 1.5);
}

// A DC offset (a faulty sound card: +8000 on the left, -8000 on the right)
// under a 1 kHz tone, the post filter off: the output filter's 21 Hz
// high-pass keeps it off the output and the tone passes.  The IIR form
// removes it; the phase-linear form scales the bins below its edge down by
// a factor a bin, which leaves about 1 % (84).
TEST(ChainChecksProgram, TheOutputFiltersHighpassTakesOutADcOffset) {
    TempHome home;
    const std::string reset = resetSettings(home.path);
    ASSERT_FALSE(reset.empty());
    constexpr int kRate = 44100;
    std::vector<int16_t> in;
    for (int i = 0; i < 3 * kRate; ++i) {
        const double v = 3000.0 * std::sin(2 * M_PI * 1000.0 * i / kRate);
        in.push_back(static_cast<int16_t>(std::lround(8000.0 + v)));
        in.push_back(static_cast<int16_t>(std::lround(-8000.0 + v)));
    }
    writeFile(home.path + "/in.wav", makeWav(in));
    struct Case {
        const char* linear;
        double residual;  // largest mean left of the 8000
    };
    for (const Case k : {Case{"Yes", 120.0}, Case{"No", 4.0}}) {
        SCOPED_TRACE(std::string("phase linear: ") + k.linear);
        const std::string text =
            editSettings(reset, {{"[Output Filter]", "Enabled=", "1"},
                                 {"[Output Filter]", "Highpass filter=", "21"},
                                 {"[Output Filter]", "Highpass filter linearity=", k.linear},
                                 {"[Output Filter]", "Highpass post filter=", "0"}});
        const std::vector<int16_t> out = runOnInput(home.path, text);
        ASSERT_EQ(out.size(), in.size());
        for (int c = 0; c < 2; ++c) {
            double sum = 0.0;
            for (int i = kRate; i < 5 * kRate / 2; ++i) sum += out[2 * i + c];
            EXPECT_LT(std::abs(sum / (3 * kRate / 2)), k.residual) << "channel " << c;
            EXPECT_NEAR(20.0 * std::log10(toneAmplitude(out, c, kRate, 1000.0, 1.0, 2.5) / 3000.0), 0.0, 0.1)
                << "channel " << c;
        }
    }
}

// The final limiter's Difference monitor plays what the limiter took away:
// the programme and its difference add up to the limiter's input, whether
// the pre-limiter or the reduced-CPU limiter does the work.  With "Enable
// Hear and Difference buttons" off the switch does nothing.
TEST(ChainChecksProgram, TheFinalLimitersDifferenceIsWhatItTookAway) {
    TempHome home;
    const std::string reset = resetSettings(home.path);
    ASSERT_FALSE(reset.empty());
    constexpr int kRate = 44100;
    std::vector<int16_t> in;
    uint32_t seed = 7;
    for (int i = 0; i < 2 * kRate; ++i) {
        const double t = static_cast<double>(i) / kRate;
        for (int c = 0; c < 2; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(seed >> 8) / 16777216.0) * 2.0 - 1.0;
            const double v = 0.45 * std::sin(2 * M_PI * (150.0 + 70 * c) * t) +
                             0.35 * std::sin(2 * M_PI * 1100.0 * t + c) + 0.1 * noise;
            in.push_back(static_cast<int16_t>(std::lround(32767.0 * v)));
        }
    }
    writeFile(home.path + "/in.wav", makeWav(in));
    auto run = [&](std::vector<SettingsEdit> edits) {
        return runOnInput(home.path, editSettings(reset, edits));
    };
    const std::vector<int16_t> input = run({});
    ASSERT_EQ(input.size(), in.size());
    struct Case {
        const char* reducedCpu;
        const char* preLimiter;
    };
    for (const Case& c : {Case{"1", "0"}, Case{"0", "1"}}) {
        SCOPED_TRACE(std::string("reduced CPU ") + c.reducedCpu);
        const char* fl = "[Final Limiter]";
        std::vector<SettingsEdit> on = {{fl, "Enabled=", "1"},
                                        {fl, "Reduced CPU processing=", c.reducedCpu},
                                        {fl, "Pre-limiter enabled=", c.preLimiter}};
        const std::vector<int16_t> limited = run(on);
        on.push_back({fl, "Difference=", "1"});
        const std::vector<int16_t> difference = run(on);
        on.push_back({"[Brevant Configuration]", "Enable Hear and Difference buttons=", "0"});
        const std::vector<int16_t> buttonsOff = run(on);
        ASSERT_EQ(limited.size(), in.size());
        ASSERT_EQ(difference.size(), in.size());
        double signal = 0.0, taken = 0.0, error = 0.0;
        for (size_t k = 0; k < in.size(); ++k) {
            const double x = input[k], d = difference[k];
            signal += x * x;
            taken += d * d;
            error += (limited[k] + d - x) * (limited[k] + d - x);
        }
        EXPECT_GT(10.0 * std::log10(taken / signal), -50.0);  // the limiter acts
        EXPECT_LT(10.0 * std::log10(std::max(error, 1.0) / signal), -60.0);
        EXPECT_EQ(buttonsOff, limited);
    }
}

}  // namespace
}  // namespace brevant
