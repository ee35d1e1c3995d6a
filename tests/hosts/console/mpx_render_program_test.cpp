// The multiplex through mpx_render: a left-only tone on a 48 and a 44.1 kHz
// input, FM and the stereo encoder on; the pilot level and frequency, the
// stereo difference against twice the pilot phase, the separation of a
// coherent decode in every stereo mode and the carrier residue, measured on
// the rendered file; the composite limiter's overdrive on the audio.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/hosts/console/console_support.h"

namespace brevant {
namespace {

using namespace brevant::testing;
using Phasor = std::complex<double>;

constexpr double kPi = 3.141592653589793;

// A sin(w i + p) as the phasor A e^(j p), over whole periods of the window.
Phasor lockIn(const std::vector<float>& x, size_t from, size_t n, double hz, double rate,
              const std::vector<double>* weight = nullptr) {
    double s = 0.0, c = 0.0;
    for (size_t i = from; i < from + n; ++i) {
        const double a = 2.0 * kPi * hz * static_cast<double>(i) / rate;
        const double v = x[i] * (weight ? (*weight)[i] : 1.0);
        s += v * std::sin(a);
        c += v * std::cos(a);
    }
    return {2.0 * s / static_cast<double>(n), 2.0 * c / static_cast<double>(n)};
}

std::vector<float> floatsOf(const std::vector<uint8_t>& wav, uint32_t& rate) {
    std::vector<float> x;
    if (wav.size() < 44 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0) return x;
    std::memcpy(&rate, wav.data() + 24, 4);
    const size_t at = dataOffset(wav);
    x.resize((wav.size() - at) / 4);
    if (!x.empty()) std::memcpy(x.data(), wav.data() + at, x.size() * 4);
    return x;
}

// mpx_render with the settings `text` on `in`: the multiplex and its rate
// (0 when the run fails).
std::vector<float> renderMultiplex(const TempHome& home, const std::string& text, const std::string& in,
                                   uint32_t& rate) {
    const std::string settings = home.path + "/mpx.bvp", out = home.path + "/out.wav";
    writeFile(settings, std::vector<uint8_t>(text.begin(), text.end()));
    rate = 0;
    if (runShell("'" MPX_RENDER_PATH "' -s '" + settings + "' '" + in + "' '" + out + "' 2>/dev/null",
                 home.path) != 0)
        return {};
    return floatsOf(readFile(out), rate);
}

double angleDeg(Phasor p) {
    return std::arg(p) * 180.0 / kPi;
}

TEST(MpxRenderProgram, StereoMultiplexOfALeftOnlyTone) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    const char* modes[] = {"Standard", "Optimal", "Steep Optimal", "Hilbert"};  // stereo modes 1-4
    for (uint32_t inRate : {48000u, 44100u}) {
        // Two seconds of a 1 kHz tone at half scale on the left channel only.
        std::vector<int16_t> samples;
        for (uint32_t i = 0; i < 2 * inRate; ++i) {
            samples.push_back(
                static_cast<int16_t>(std::lround(16384.0 * std::sin(2.0 * kPi * 1000.0 * i / inRate))));
            samples.push_back(0);
        }
        WavLayout layout;
        layout.rate = inRate;
        const std::string in = home.path + "/in.wav";
        writeFile(in, makeWav(samples, layout));
        for (int mode = 1; mode <= 4; ++mode) {
            SCOPED_TRACE(std::to_string(inRate) + " Hz, mode " + std::to_string(mode));
            const std::string text = editSettings(
                exported, {{"[FM Transmitter]", "Enabled", "1"},
                           {"[FM Transmitter]", "Stereo encoder enabled", "1"},
                           {"[FM Transmitter]", "RDS encoder enabled", "0"},
                           {"[BS412]", "Composite clipping - Single Side Band mode", "1"},
                           {"[BS412]", "Composite clipper - Single sideband type", modes[mode - 1]}});
            uint32_t rate = 0;
            const std::vector<float> x = renderMultiplex(home, text, in, rate);
            ASSERT_EQ(rate, 4 * inRate);
            ASSERT_EQ(x.size(), samples.size() / 2 * 4);
            // One second from the middle: whole periods of every tone.
            const size_t from = rate / 2, n = rate;
            const Phasor pilot = lockIn(x, from, n, 19000.0, rate);
            EXPECT_NEAR(std::abs(pilot), 0.09, 0.001);
            // The carrier at twice the pilot phase, for the coherent decode.
            const double p = std::arg(pilot);
            std::vector<double> carrier(x.size());
            for (size_t i = 0; i < x.size(); ++i)
                carrier[i] =
                    2.0 * std::sin(2.0 * (2.0 * kPi * 19000.0 * static_cast<double>(i) / rate) + 2.0 * p);
            const Phasor mid = lockIn(x, from, n, 1000.0, rate);
            const Phasor side = lockIn(x, from, n, 1000.0, rate, &carrier);
            EXPECT_GT(std::abs(mid), 0.05);
            EXPECT_NEAR(std::abs(side) / std::abs(mid), 1.0, 0.01);
            // Not inverted: the difference in phase with the sum (left only).
            EXPECT_NEAR(angleDeg(side / mid), 0.0, 0.5);
            const double separation = 20.0 * std::log10(std::abs(mid - side) / std::abs(mid + side));
            EXPECT_LT(separation, -50.0);
            // The upper sideband (39 kHz) shows the stereo mode at work:
            // removed (1), weighted (2), flat (3), none by the Hilbert sideband (4).
            // The audio leaves the pilot its 9 %: main-channel gain 0.91.
            const double g = 0.91, upper[] = {0.0, 0.939 * 0.125 * g, 0.125 * g, 0.0};
            EXPECT_NEAR(std::abs(lockIn(x, from, n, 39000.0, rate)), upper[mode - 1], 0.002);
            EXPECT_LT(std::abs(lockIn(x, from, n, 38000.0, rate)), 0.001);
        }
    }
}

// "FM overdrive volume" (the composite limiter's overdrive) drives the
// audio into the multiplex harder, without composite clipping; the pilot
// keeps its 9 %.
TEST(MpxRenderProgram, TheOverdriveRaisesTheAudioNotThePilot) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    std::vector<int16_t> samples;
    for (int i = 0; i < 2 * 48000; ++i) {
        samples.push_back(
            static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * kPi * 1000.0 * i / 48000.0))));
        samples.push_back(0);
    }
    WavLayout layout;
    layout.rate = 48000;
    const std::string in = home.path + "/in.wav";
    writeFile(in, makeWav(samples, layout));
    double mid[2], pilot[2];
    for (int k = 0; k < 2; ++k) {
        const std::string text =
            editSettings(exported, {{"[FM Transmitter]", "Enabled", "1"},
                                    {"[FM Transmitter]", "Stereo encoder enabled", "1"},
                                    {"[FM Transmitter]", "RDS encoder enabled", "0"},
                                    {"[FM Transmitter]", "FM overdrive volume", k ? "1.2" : "1"}});
        uint32_t rate = 0;
        const std::vector<float> x = renderMultiplex(home, text, in, rate);
        ASSERT_EQ(rate, 192000u);
        mid[k] = std::abs(lockIn(x, rate / 2, rate, 1000.0, rate));
        pilot[k] = std::abs(lockIn(x, rate / 2, rate, 19000.0, rate));
    }
    EXPECT_NEAR(mid[1] / mid[0], 1.2, 0.001);
    EXPECT_NEAR(pilot[0], 0.09, 0.001);
    EXPECT_NEAR(pilot[1], 0.09, 0.001);
}

// From 63 kHz the chain runs at a half or a quarter of the input rate and
// the monitor ring carries less than four times it; below 30 kHz four times
// the rate is under the multiplex's 120 kHz, so no multiplex is made: such
// inputs are refused, not rendered as silence.
TEST(MpxRenderProgram, InputsBelow30kHzOrFrom63kHzAreRefused) {
    TempHome home;
    for (const uint32_t rate : {22050u, 29999u, 96000u}) {
        SCOPED_TRACE(rate);
        WavLayout layout;
        layout.rate = rate;
        const std::string in = home.path + "/in.wav", out = home.path + "/out.wav";
        writeFile(in, makeWav(std::vector<int16_t>(2 * (rate / 10), 1000), layout));
        std::remove(out.c_str());
        EXPECT_NE(runShell("'" MPX_RENDER_PATH "' '" + in + "' '" + out + "' 2>/dev/null", home.path), 0);
        EXPECT_NE(access(out.c_str(), F_OK), 0);
    }
}

// The console program's options that do nothing here are refused; a size
// the file does not hold, or a multiplex past what a WAV file can hold, is
// refused before rendering; a stream's unknown size renders what the file
// holds; an output that cannot be written whole is not left behind.
TEST(MpxRenderProgram, OptionsSizesAndWriteErrorsAreNotPassedOver) {
    TempHome home;
    const std::string in = home.path + "/in.wav", out = home.path + "/out.wav", x = home.path + "/x.bvp";
    const auto wav = makeWav(std::vector<int16_t>(2 * 4800, 1000), WavLayout{48000, 2, 16, 1, {}, {}});
    writeFile(in, wav);
    const size_t at = dataOffset(wav);
    auto withSize = [&](uint32_t size) {
        auto w = wav;
        std::memcpy(w.data() + at - 4, &size, 4);
        return w;
    };
    const std::string mpx = "'" MPX_RENDER_PATH "' ";
    const std::string q = "'" + in + "' '" + out + "'";
    const std::string fifo = home.path + "/in.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string args;
        std::vector<uint8_t> input;
    };
    std::vector<Case> refused = {
        {"-X '" + x + "' " + q, wav},
        {"-r 96000 " + q, wav},
        {"-1 " + q, wav},
        {"- '" + out + "' < '" + in + "'", wav},
        {"'" + in + "' - > /dev/null", wav},
        {q, withSize(4 * 4801)},  // one frame beyond the file
        {q, withSize(0xFFFFFFF0u)},
        // A FIFO is no file that can be read twice: refused without
        // waiting for a writer.
        {"'" + fifo + "' '" + out + "'", wav},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.args);
        writeFile(in, c.input);
        std::remove(out.c_str());
        EXPECT_EQ(runShell("timeout 60 " + mpx + c.args + " 2>/dev/null", home.path), 1);
        EXPECT_NE(access(out.c_str(), F_OK), 0);
        EXPECT_NE(access(x.c_str(), F_OK), 0);
    }
    // 2^28 frames (a sparse file) would give 4 GiB of multiplex.
    {
        auto big = withSize(0x40000000u);
        big.resize(at);
        writeFile(in, big);
        ASSERT_EQ(::truncate(in.c_str(), static_cast<off_t>(at) + 0x40000000), 0);
        EXPECT_EQ(runShell(mpx + q + " 2>/dev/null", home.path), 1);
        EXPECT_NE(access(out.c_str(), F_OK), 0);
    }
    writeFile(in, withSize(0xFFFFFFFFu));
    ASSERT_EQ(runShell(mpx + q + " 2>/dev/null", home.path), 0);
    uint32_t rate = 0;
    EXPECT_EQ(floatsOf(readFile(out), rate).size(), 4u * 4800);
    // 32 KiB of file size (dash counts 512-byte blocks) for a 75 KiB multiplex.
    writeFile(in, wav);
    std::remove(out.c_str());
    EXPECT_EQ(runShell("ulimit -f 64; " + mpx + q + " 2>/dev/null", home.path), 2);
    EXPECT_NE(access(out.c_str(), F_OK), 0);
    // Through a link the link stays and its file is emptied (it was the link
    // that went, leaving the file with a header that promised the whole).
    const std::string target = home.path + "/target.wav";
    ASSERT_EQ(::symlink(target.c_str(), out.c_str()), 0);
    EXPECT_EQ(runShell("ulimit -f 64; " + mpx + q + " 2>/dev/null", home.path), 2);
    struct stat st {};
    ASSERT_EQ(::lstat(out.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    // A device is not removed.
    const std::string null = home.path + "/null";
    ASSERT_EQ(::symlink("/dev/full", null.c_str()), 0);
    EXPECT_EQ(runShell(mpx + "'" + in + "' '" + null + "' 2>/dev/null", home.path), 2);
    EXPECT_EQ(::lstat(null.c_str(), &st), 0);
    // An output named /dev/stdout is the shell's redirect: it appends. (The
    // clock-time group follows the wall clock: off, so two runs agree.)
    const std::string log = home.path + "/log", plain = home.path + "/plain.wav";
    const std::string fixed =
        editSettings(resetSettings(home.path), {{"[FM Transmitter]", "RDS encoder enabled", "1"},
                                                {"[FM Transmitter]", "RDS ClockTime Enabled", "0"}});
    writeFile(x, std::vector<uint8_t>(fixed.begin(), fixed.end()));
    const std::string withSettings = mpx + "-s '" + x + "' ";
    ASSERT_EQ(runShell(withSettings + "'" + in + "' '" + plain + "' 2>/dev/null", home.path), 0);
    ASSERT_EQ(runShell("printf xyz > '" + log + "' && " + withSettings + "'" + in + "' /dev/stdout >> '" +
                           log + "' 2>/dev/null",
                       home.path),
              0);
    auto expected = readFile(plain);
    expected.insert(expected.begin(), {'x', 'y', 'z'});
    EXPECT_EQ(readFile(log), expected);
}

// -h, a bad command line and a refused option show this program's own
// options (the UECP ones, the multiplex it writes), not the console
// program's, and a refusal names the word refused.
TEST(MpxRenderProgram, UsageAndRefusalsAreThisProgramsOwn) {
    TempHome home;
    const std::string err = home.path + "/err", in = home.path + "/in.wav", out = home.path + "/out.wav";
    auto run = [&](const std::string& args, std::string& text) {
        const int code = runShell("'" MPX_RENDER_PATH "' " + args + " 2> '" + err + "'", home.path);
        const auto bytes = readFile(err);
        text.assign(bytes.begin(), bytes.end());
        return code;
    };
    const std::string files = "'" + in + "' '" + out + "'";
    struct Row {
        std::string args;
        int code;
        std::vector<std::string> shown;
    } rows[] = {
        {"-h",
         0,
         {"[--uecp-allow <list>] [--uecp-wait] [--start \"YYYY-MM-DD HH:MM:SS\"]\n      <infile> <outfile>",
          "--start \"YYYY-MM-DD HH:MM:SS\": The local time (TZ) of the input's first", "(at most 60 s)",
          "four times", "-q or --quiet:           No warnings about lines of <bvpfile> nothing reads.",
          "-v and the --r128 levels do nothing here"}},
        {"--help -s x.bvp", 0, {"--uecp-allow <list>: Peers the UECP server admits"}},
        {"-z " + files, 1, {"Error: Unknown option -z specified", "[--uecp-allow <list>] [--uecp-wait]"}},
        {"-s", 1, {"Error: -s: Missing BVP file name", "[--uecp-allow <list>] [--uecp-wait]"}},
        {"'" + in + "'", 1, {"needs an input and an output file name", "[--uecp-allow <list>]"}},
        {"-r 48000 " + files, 1, {": -r is not taken here"}},
        {"--r128 " + files, 1, {": --r128 is not taken here"}},
        {"--EXPORT x.bvp " + files, 1, {": --EXPORT is not taken here"}},
        {"'" + in + "' - > /dev/null", 1, {": - is not taken here"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        std::string text;
        EXPECT_EQ(run(row.args, text), row.code) << text;
        for (const std::string& s : row.shown) EXPECT_NE(text.find(s), std::string::npos) << text;
        // Nothing of the console program's own usage.
        for (const char* s :
             {"--r128-target <-db>", "-x or --export", "same format as infile", "Use - for stdin"})
            EXPECT_EQ(text.find(s), std::string::npos) << s << "\n" << text;
        EXPECT_NE(access(out.c_str(), F_OK), 0);
    }
}

// A settings file that holds no setting is refused as an unreadable one is.
TEST(MpxRenderProgram, ASettingsFileThatHoldsNoSettingIsRefused) {
    TempHome home;
    std::vector<int16_t> samples(2 * 48000, 1000);
    WavLayout layout;
    layout.rate = 48000;
    const std::string in = home.path + "/in.wav", out = home.path + "/out.wav", err = home.path + "/err";
    writeFile(in, makeWav(samples, layout));
    const std::string junk = home.path + "/my settings.bvp";
    writeFile(junk, {'j', 'u', 'n', 'k', '\r', '\n'});
    EXPECT_EQ(runShell("'" MPX_RENDER_PATH "' -s '" + junk + "' '" + in + "' '" + out + "' 2> '" + err + "'",
                       home.path),
              1);
    const auto bytes = readFile(err);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("Error: the BVP file " + junk + " holds no settings (none of the sections of it"),
              std::string::npos)
        << text;
    EXPECT_NE(access(out.c_str(), F_OK), 0);
}

// A line of the settings file nothing read is named, as by the console
// program, and the render goes on.
TEST(MpxRenderProgram, SettingsLinesNothingReadsAreWarnedAbout) {
    TempHome home;
    WavLayout layout;
    layout.rate = 48000;
    const std::string in = home.path + "/in.wav", out = home.path + "/out.wav", err = home.path + "/err";
    writeFile(in, makeWav(std::vector<int16_t>(2 * 4800, 1000), layout));
    const std::string file = home.path + "/run.bvp";
    const std::string text =
        "[Common]\nPost amplifier=0.5\nPre amplifier=abc\n[Final Limiter]\nPre-amp = 0.9\n";
    writeFile(file, std::vector<uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(runShell("'" MPX_RENDER_PATH "' -s '" + file + "' '" + in + "' '" + out + "' 2> '" + err + "'",
                       home.path),
              0);
    const auto bytes = readFile(err);
    const std::string said(bytes.begin(), bytes.end());
    EXPECT_NE(
        said.find("Warning: " + file +
                  " line 5: \"Pre-amp =\" in [Final Limiter] is not a setting (did you mean \"Pre-amp=\"? "
                  "spaces around '=' are not allowed)\n"),
        std::string::npos)
        << said;
    EXPECT_NE(
        said.find("Warning: " + file + " line 3: \"Pre amplifier=\" in [Common]: \"abc\" is not a number"),
        std::string::npos)
        << said;
    EXPECT_EQ(access(out.c_str(), F_OK), 0);
    // -q leaves the warnings out, and the render still goes on.
    EXPECT_EQ(
        runShell("'" MPX_RENDER_PATH "' -q -s '" + file + "' '" + in + "' '" + out + "' 2> '" + err + "'",
                 home.path),
        0);
    const auto quiet = readFile(err);
    EXPECT_EQ(std::string(quiet.begin(), quiet.end()).find("Warning"), std::string::npos);
}

// The output never replaces the input or the settings file (by any name);
// a reader that goes away, a file-size limit on a file another name holds
// or on a descriptor, and an empty input end with what the file tells.
TEST(MpxRenderProgram, TheOutputNeitherDestroysNorPromisesMoreThanItHolds) {
    TempHome home;
    const std::string in = home.path + "/in.wav", x = home.path + "/x.bvp", mpx = "'" MPX_RENDER_PATH "' ";
    const auto wav = makeWav(std::vector<int16_t>(2 * 4800, 1000), WavLayout{48000, 2, 16, 1, {}, {}});
    writeFile(in, wav);
    writeFile(x, std::vector<uint8_t>{'[', 'x', ']', '\n'});
    ASSERT_EQ(::symlink(in.c_str(), (home.path + "/sym.wav").c_str()), 0);
    ASSERT_EQ(::link(in.c_str(), (home.path + "/hard.wav").c_str()), 0);
    const std::string file = "'" + in + "' ";
    for (const std::string& args :
         {file + file, file + "'" + home.path + "/sym.wav'", file + "'" + home.path + "/hard.wav'",
          "-s '" + x + "' " + file + "'" + x + "'", file + "/dev/stdout >> '" + in + "'"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(runShell(mpx + args + " 2>/dev/null", home.path), 1);
        EXPECT_TRUE(readFile(in) == wav);
        EXPECT_EQ(readFile(x).size(), 4u);
        writeFile(in, wav);
        writeFile(x, std::vector<uint8_t>{'[', 'x', ']', '\n'});
    }
    const std::string rc = home.path + "/rc";
    ASSERT_EQ(runShell("(" + mpx + file + "/dev/stdout 2>/dev/null; echo $? > '" + rc +
                           "') | head -c 10 > /dev/null",
                       home.path),
              0);
    const auto code = readFile(rc);
    EXPECT_EQ(std::string(code.begin(), code.end()), "2\n");
    // 32 KiB of file size for a 75 KiB multiplex.
    const std::string keep = home.path + "/keep.wav", other = home.path + "/other.wav";
    writeFile(keep, wav);
    ASSERT_EQ(::link(keep.c_str(), other.c_str()), 0);
    EXPECT_EQ(runShell("ulimit -f 64; " + mpx + file + "'" + other + "' 2>/dev/null", home.path), 2);
    EXPECT_EQ(readFile(keep).size(), 0u);
    const std::string d = home.path + "/d.wav";
    EXPECT_EQ(runShell("ulimit -f 64; " + mpx + file + "/dev/stdout > '" + d + "' 2>/dev/null", home.path),
              2);
    const auto held = readFile(d);
    ASSERT_EQ(held.size(), 32768u);
    uint32_t riff = 0, data = 0;
    std::memcpy(&riff, held.data() + 4, 4);
    std::memcpy(&data, held.data() + 40, 4);
    EXPECT_EQ(data, (32768u - 44u) / 4 * 4);
    EXPECT_EQ(riff, 36 + data);
    // No audio: a multiplex of no samples.
    writeFile(in, makeWav({}, WavLayout{48000, 2, 16, 1, {}, {}}));
    const std::string out = home.path + "/out.wav";
    ASSERT_EQ(runShell(mpx + file + "'" + out + "' 2>/dev/null", home.path), 0);
    uint32_t rate = 0;
    EXPECT_EQ(readFile(out).size(), 44u);
    EXPECT_TRUE(floatsOf(readFile(out), rate).empty());
    EXPECT_EQ(rate, 192000u);
}

// The multiplex lines up with the input whether or not a stage delays the
// chain: the phase equaliser's delay and the frame its design adds to the
// priming are taken off as the console's output takes them off.  A mono
// noise without the stereo encoder is the main channel alone: its best
// match with the input's sum lies at no lag, at 48 and 44.1 kHz.
TEST(MpxRenderProgram, TheMultiplexLinesUpWithTheInput) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    for (uint32_t inRate : {48000u, 44100u}) {
        std::vector<int16_t> samples;
        uint32_t seed = 46u;
        for (uint32_t i = 0; i < 2 * inRate; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 6000.0;
            const auto v = static_cast<int16_t>(std::lround(noise));
            samples.push_back(v);
            samples.push_back(v);
        }
        WavLayout layout;
        layout.rate = inRate;
        const std::string in = home.path + "/in.wav";
        writeFile(in, makeWav(samples, layout));
        for (const char* phase : {"0", "1"}) {
            SCOPED_TRACE(std::to_string(inRate) + " Hz, phase equaliser " + phase);
            const std::string text =
                editSettings(exported, {{"[FM Transmitter]", "Enabled", "1"},
                                        {"[FM Transmitter]", "Stereo encoder enabled", "0"},
                                        {"[FM Transmitter]", "RDS encoder enabled", "0"},
                                        {"[Phase Equalizer]", "Enabled", phase}});
            uint32_t rate = 0;
            const std::vector<float> x = renderMultiplex(home, text, in, rate);
            ASSERT_EQ(rate, 4 * inRate);
            ASSERT_EQ(x.size(), samples.size() / 2 * 4);
            // Normalised match of the multiplex, a quarter frame apart,
            // against the input frames of the second half second on.
            const int kMaxLag = 4 * 400;
            const size_t from = inRate / 2, n = inRate / 2;
            int best = 0;
            double bestMatch = -1.0;
            for (int lag = -kMaxLag; lag <= kMaxLag; ++lag) {
                double s = 0.0, e = 0.0;
                for (size_t i = from; i < from + n; ++i) {
                    const double m = x[static_cast<size_t>(static_cast<long>(4 * i) + lag)];
                    s += m * samples[2 * i];
                    e += m * m;
                }
                const double match = e > 0.0 ? s / std::sqrt(e) : 0.0;
                if (match > bestMatch) {
                    bestMatch = match;
                    best = lag;
                }
            }
            EXPECT_LE(std::abs(best), 4) << "lag in multiplex samples";
        }
    }
}

// The carrier state, the output passes' clip and the RDS clock run on from
// block to block whichever worker holds the block: one, two and seven
// workers write the same bytes, for the start-up preset and for an FM
// preset with the advanced bass protection, stereo and RDS on, the clock
// time crossing a minute (loud noise and a swelling bass).
TEST(MpxRenderProgram, WorkerCountLeavesTheMultiplexUnchanged) {
    TempHome home;
    const std::string preset = home.path + "/preset.bvp";
    ASSERT_EQ(runQuendra({"-q", "-p", "EUROPE/Station sound 001-07", "-X", preset}, home.path).exitCode, 0);
    const auto presetBytes = readFile(preset);
    const std::string exports[] = {exportedSettings(home.path),
                                   std::string(presetBytes.begin(), presetBytes.end())};
    std::mt19937 rng(1093);
    std::normal_distribution<double> noise(0.0, 4000.0);
    std::vector<int16_t> samples;
    for (int i = 0; i < 2 * 48000; ++i) {
        const double t = i / 48000.0;
        const double bass =
            14000.0 * (0.5 + 0.5 * std::sin(2.0 * kPi * 0.9 * t)) * std::sin(2.0 * kPi * 55.0 * t);
        for (double tone : {1000.0, 3100.0})
            samples.push_back(static_cast<int16_t>(std::lround(
                std::clamp(noise(rng) + bass + 6000.0 * std::sin(2.0 * kPi * tone * t), -32767.0, 32767.0))));
    }
    WavLayout layout;
    layout.rate = 48000;
    const std::string in = home.path + "/in.wav";
    writeFile(in, makeWav(samples, layout));
    for (const std::string& exported : exports) {
        ASSERT_FALSE(exported.empty());
        std::vector<uint8_t> first;
        for (const char* threads : {"1", "2", "7"}) {
            SCOPED_TRACE(std::string(threads) + " workers");
            const std::string text =
                changeSettings(exported, {{"[FM Transmitter]", "Stereo encoder enabled=", "1"},
                                          {"[FM Transmitter]", "RDS encoder enabled=", "1"},
                                          {"[FM Transmitter]", "RDS ClockTime Enabled=", "1"},
                                          {"[Brevant Configuration]", "CPU threads=", threads}});
            const std::string settings = home.path + "/mpx.bvp", out = home.path + "/out.wav";
            writeFile(settings, std::vector<uint8_t>(text.begin(), text.end()));
            ASSERT_EQ(runShell("TZ=UTC '" MPX_RENDER_PATH "' -s '" + settings +
                                   "' --start '2024-03-31 01:59:59' '" + in + "' '" + out + "' 2>/dev/null",
                               home.path),
                      0);
            const std::vector<uint8_t> bytes = readFile(out);
            ASSERT_EQ(bytes.size(), 44u + 4u * 4u * 2u * 48000u);
            if (first.empty())
                first = bytes;
            else
                EXPECT_TRUE(bytes == first);
        }
    }
}

// A service's stack limit for the main thread (LimitSTACK=, ulimit -s) of
// 64 KiB: both programs run and write the bytes they write under the usual
// limit (the engine's threads set their own stack sizes).
// AddressSanitizer's frames, with their red zones, are several times the
// release build's: 64 KiB runs it only when the machine is idle.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kSmallStackKiB = "256";
#else
constexpr const char* kSmallStackKiB = "64";
#endif

TEST(MpxRenderProgram, ASmallMainThreadStackWritesTheSameFiles) {
    TempHome home;
    const std::string exported = resetSettings(home.path);
    ASSERT_FALSE(exported.empty());
    std::vector<int16_t> samples;
    for (int i = 0; i < 44100; ++i) {
        samples.push_back(
            static_cast<int16_t>(std::lround(12000.0 * std::sin(2.0 * kPi * 1000.0 * i / 44100.0))));
        samples.push_back(
            static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * kPi * 3100.0 * i / 44100.0))));
    }
    const std::string in = home.path + "/in.wav", settings = home.path + "/mpx.bvp";
    writeFile(in, makeWav(samples));
    const std::string text = editSettings(exported, {{"[FM Transmitter]", "Enabled", "1"},
                                                     {"[FM Transmitter]", "Stereo encoder enabled", "1"},
                                                     {"[FM Transmitter]", "RDS encoder enabled", "1"},
                                                     {"[FM Transmitter]", "RDS ClockTime Enabled", "0"}});
    writeFile(settings, std::vector<uint8_t>(text.begin(), text.end()));
    for (const std::string& program : {std::string("'" MPX_RENDER_PATH "'"), std::string("QUENDRA -q")}) {
        const std::string run = program + " -s '" + settings + "' '" + in + "' '" + home.path;
        ASSERT_EQ(runShell(run + "/usual.out' 2>/dev/null", home.path), 0) << program;
        EXPECT_EQ(
            runShell(std::string("ulimit -s ") + kSmallStackKiB + "; " + run + "/small.out' 2>/dev/null",
                     home.path),
            0)
            << program;
        const auto usual = readFile(home.path + "/usual.out");
        EXPECT_GT(usual.size(), 44100u * 4) << program;
        EXPECT_TRUE(readFile(home.path + "/small.out") == usual) << program;
    }
}

}  // namespace
}  // namespace brevant
