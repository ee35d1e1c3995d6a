// The plug-in's FM output on a sound card: with the FM transmitter and the
// FM output on in its settings file, a paced host runs a left-only tone
// through it while the ALSA default PCM is a JACK client on a 192 kHz dummy
// server; jack_rec records the client's ports.  The recording against
// mpx_render's multiplex of the same settings and input: the pilot, the
// mono level and the separation of a coherent decode.  Synchronised to the
// output, the card keeps the multiplex and the host gets silence; "Auto"
// synchronises nothing in the plug-in and plays as "Off" does.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/devices/jack_rig.h"
#include "tests/hosts/console/console_support.h"
#include "tests/hosts/vst/vst_test_host.h"
#include "tests/support/temp_dir.h"

namespace brevant::vst_test {
namespace {

using Phasor = std::complex<double>;
constexpr double kPi = 3.141592653589793;
constexpr int kHostRate = 48000, kBlock = 512, kCardRate = 192000;

// A sin(w i + p) as the phasor A e^(j p), over whole periods of the window.
Phasor lockIn(const std::vector<double>& x, size_t from, size_t n, double hz, double rate,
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

// The first channel of a WAV file's PCM (16, 24 or 32 bits) or float data,
// at full scale 1, and its rate.
std::vector<double> firstChannel(const std::vector<uint8_t>& wav, uint32_t& rate) {
    std::vector<double> x;
    if (wav.size() < 12 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0) return x;
    uint16_t format = 0, channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= wav.size();) {
        uint32_t size = 0;
        std::memcpy(&size, wav.data() + at + 4, 4);
        const uint8_t* body = wav.data() + at + 8;
        const size_t have = std::min<size_t>(size, wav.size() - at - 8);
        if (std::memcmp(wav.data() + at, "fmt ", 4) == 0 && have >= 16) {
            std::memcpy(&format, body, 2);
            std::memcpy(&channels, body + 2, 2);
            std::memcpy(&rate, body + 4, 4);
            std::memcpy(&bits, body + 14, 2);
            if (format == 0xFFFE && have >= 26) std::memcpy(&format, body + 24, 2);
        } else if (std::memcmp(wav.data() + at, "data", 4) == 0 && channels > 0 && bits % 8 == 0) {
            const size_t bytes = bits / 8u, frame = bytes * channels;
            for (size_t f = 0; f + frame <= have; f += frame) {
                const uint8_t* p = body + f;
                if (format == 3 && bits == 32) {
                    float v;
                    std::memcpy(&v, p, 4);
                    x.push_back(v);
                } else {
                    int32_t v = 0;
                    for (size_t b = 0; b < bytes; ++b)
                        v |= static_cast<int32_t>(p[b]) << (8 * (4 - bytes + b));
                    x.push_back(static_cast<double>(v) / 2147483648.0);
                }
            }
        }
        at += 8 + size + (size & 1);
    }
    return x;
}

struct Reading {
    double pilot = 0.0, mono = 0.0, separationDb = 0.0;
};

// One second from `from`: the pilot, the 1 kHz sum and the separation of
// the difference decoded against twice the pilot's phase.
Reading measure(const std::vector<double>& x, size_t from, double rate) {
    const size_t n = static_cast<size_t>(rate);
    Reading r;
    const Phasor pilot = lockIn(x, from, n, 19000.0, rate);
    std::vector<double> carrier(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        carrier[i] = 2.0 * std::sin(2.0 * (2.0 * kPi * 19000.0 * static_cast<double>(i) / rate) +
                                    2.0 * std::arg(pilot));
    const Phasor mid = lockIn(x, from, n, 1000.0, rate);
    const Phasor side = lockIn(x, from, n, 1000.0, rate, &carrier);
    r.pilot = std::abs(pilot);
    r.mono = std::abs(mid);
    r.separationDb = 20.0 * std::log10(std::abs(mid + side) / std::max(1e-12, std::abs(mid - side)));
    return r;
}

// The default PCM is a JACK client of its own name, joined to nothing.
std::string defaultOnJack() {
    return "pcm.!default { type plug slave.pcm { type jack name \"bvfm\" playback_ports { 0 "
           "system:playback_1 "
           "1 system:playback_2 } } }\n";
}

TEST(VstFmCard, TheCardPlaysTheMultiplexAlsoSynchronisedToIt) {
    if (!brevant::testing::haveJack() || ::access("/usr/bin/jack_rec", X_OK) != 0)
        GTEST_SKIP() << "jackd or jack_rec missing";
    brevant::testing::TempDir home("vst-fm-card");
    ASSERT_TRUE(home.ok());
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    std::filesystem::create_directories(home / "brevant");
    std::filesystem::create_directories(home / "console");
    const std::string exported = brevant::testing::resetSettings(home / "console");
    ASSERT_FALSE(exported.empty());
    const std::string text =
        brevant::testing::editSettings(exported, {{"[FM Transmitter]", "Enabled", "1"},
                                                  {"[FM Transmitter]", "Stereo encoder enabled", "1"},
                                                  {"[FM Transmitter]", "RDS encoder enabled", "0"}});
    // The FM output's section is the plug-in's own (the console has none);
    // `sync` is the output-synchronised mode ("2" Off, "0" Auto, "1" On).
    const auto writeIni = [&](const char* sync) {
        const std::string ini = text +
                                "[Direct soundcard access]\r\nEnabled=1\r\nDevice ID=default\r\nVolume=1\r\n"
                                "Send to host=Normal\r\nSynchronize via FM sample rate enabled=" +
                                sync + "\r\n";
        brevant::testing::writeFile(
            home / (sizeof(void*) == 8 ? "brevant/vst_brevant_64.ini" : "brevant/vst_brevant.ini"),
            std::vector<uint8_t>(ini.begin(), ini.end()));
    };

    // Four seconds of a 1 kHz tone at half scale on the left only.
    constexpr int kSeconds = 4;
    Stereo in;
    std::vector<int16_t> samples;
    for (int i = 0; i < kSeconds * kHostRate; ++i) {
        const double v = 0.5 * std::sin(2.0 * kPi * 1000.0 * i / kHostRate);
        in.left.push_back(static_cast<float>(v));
        in.right.push_back(0.0f);
        samples.push_back(static_cast<int16_t>(std::lround(32767.0 * v)));
        samples.push_back(0);
    }
    brevant::testing::WavLayout layout;
    layout.rate = kHostRate;
    const std::string inWav = home / "in.wav", bvp = home / "mpx.bvp", mpxWav = home / "mpx.wav";
    brevant::testing::writeFile(inWav, brevant::testing::makeWav(samples, layout));
    brevant::testing::writeFile(bvp, std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_EQ(brevant::testing::runShell(
                  "'" MPX_RENDER_PATH "' -s '" + bvp + "' '" + inWav + "' '" + mpxWav + "' 2>/dev/null",
                  home.path()),
              0);
    uint32_t renderRate = 0;
    const std::vector<double> rendered = firstChannel(brevant::testing::readFile(mpxWav), renderRate);
    ASSERT_EQ(renderRate, static_cast<uint32_t>(kCardRate));

    brevant::testing::JackServer server(kCardRate, 1024);
    if (!server.ready()) GTEST_SKIP() << "the JACK server did not start";
    brevant::testing::AlsaRig alsa(brevant::testing::jackLoopConf() + defaultOnJack());
    PluginLibrary lib(VST_PLUGIN_PATH);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    const Reading want = measure(rendered, 2 * kCardRate, kCardRate);
    double offMono = 0.0;
    for (const char* sync : {"2", "0", "1"}) {
        const bool on = sync[0] == '1';
        const char* mode = on ? "On" : sync[0] == '0' ? "Auto" : "Off";
        SCOPED_TRACE(mode);
        writeIni(sync);
        AEffect* e = lib.create();
        ASSERT_NE(e, nullptr);
        prepare(e, static_cast<float>(kHostRate), kBlock);

        // Blocks paced in real time; the recorder starts after the first
        // second (the device opens on the control thread) and takes two
        // seconds.  The host's output is summed over the last second.
        const std::string cardWav = home / "card.wav";
        std::remove(cardWav.c_str());
        std::vector<float> l(kBlock), r(kBlock), ol(kBlock), orr(kBlock);
        float* ins[2] = {l.data(), r.data()};
        float* outs[2] = {ol.data(), orr.data()};
        // Blocks paced on the monotonic clock, one period apart.
        const auto blockTime = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * kBlock / kHostRate));
        auto next = std::chrono::steady_clock::now();
        pid_t recorder = 0;  // -1 once it has recorded
        int recorded = -1;
        double hostEnergy = 0.0;
        for (int done = 0; done + kBlock <= kSeconds * kHostRate; done += kBlock) {
            std::copy_n(in.left.begin() + done, kBlock, l.begin());
            std::copy_n(in.right.begin() + done, kBlock, r.begin());
            e->processReplacing(e, ins, outs, kBlock);
            if (done >= (kSeconds - 1) * kHostRate)
                for (int k = 0; k < kBlock; ++k) hostEnergy += ol[k] * ol[k] + orr[k] * orr[k];
            // A recorder that found no port yet ends at once: started again
            // while two seconds of blocks remain.
            int status = 0;
            if (recorder > 0 && ::waitpid(recorder, &status, WNOHANG) == recorder) {
                recorded = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                recorder = recorded == 0 ? -1 : 0;
            }
            if (recorder == 0 && done >= kHostRate && done + 2 * kHostRate <= kSeconds * kHostRate)
                recorder = brevant::testing::spawnTo({"/usr/bin/jack_rec", "-f", cardWav, "-d", "2", "-b",
                                                      "24", "bvfm:out_000", "bvfm:out_001"});
            next += blockTime;
            std::this_thread::sleep_until(next);
        }
        if (recorder > 0) recorded = brevant::testing::exitWithin(recorder, 5000);
        dispatch(e, vst::effClose);
        ASSERT_EQ(recorded, 0) << "jack_rec";
        uint32_t cardRate = 0;
        const std::vector<double> card = firstChannel(brevant::testing::readFile(cardWav), cardRate);
        ASSERT_EQ(cardRate, static_cast<uint32_t>(kCardRate));
        ASSERT_GE(card.size(), static_cast<size_t>(1.5 * kCardRate));

        const Reading got = measure(card, kCardRate / 4, kCardRate);
        const double hostRms = std::sqrt(hostEnergy / (2.0 * kHostRate));
        std::printf(
            "%s: pilot %.5f (mpx_render %.5f), mono %.5f (%.5f), separation %.1f dB (%.1f dB), host "
            "rms %.5f\n",
            mode, got.pilot, want.pilot, got.mono, want.mono, got.separationDb, want.separationDb, hostRms);
        if (!on) {
            EXPECT_NEAR(got.pilot / want.pilot, 1.0, 0.001);
            EXPECT_NEAR(20.0 * std::log10(got.mono / want.mono), 0.0, 0.3);
            EXPECT_GT(got.separationDb, 50.0);
            EXPECT_GT(hostRms, 0.05) << "the host gets the processed audio";
            if (offMono == 0.0) {
                offMono = got.mono;
            } else {
                EXPECT_NEAR(20.0 * std::log10(got.mono / offMono), 0.0, 0.3) << "Auto against Off";
            }
        } else {
            // The card keeps the multiplex; the host gets silence.
            EXPECT_NEAR(20.0 * std::log10(got.mono / offMono), 0.0, 0.3);
            EXPECT_EQ(hostRms, 0.0);
        }
    }
}

}  // namespace
}  // namespace brevant::vst_test
