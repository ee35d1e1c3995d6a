// The latency the plug-in reports against the delay its output carries, at
// the host's rate, and the bypass that keeps it: the bypassed output is the
// input delayed by the reported latency.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/hosts/console/console_support.h"
#include "tests/hosts/vst/vst_test_host.h"
#include "tests/support/temp_dir.h"

namespace brevant::vst_test {
namespace {

using testing::TempDir;

constexpr int32_t kBypass = 237;

class VstLatency : public ::testing::Test {
protected:
    void SetUp() override {
        script().version = 2400;
        script().answerNothing = false;
        ASSERT_TRUE(home_.ok());
        ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
        std::filesystem::create_directories(home_ / "brevant");
    }
    // The instance's settings file: the console's export of `settings`.
    void useSettings(const std::string& settings) {
        ASSERT_FALSE(settings.empty());
        testing::writeFile(
            home_ / (sizeof(void*) == 8 ? "brevant/vst_brevant_64.ini" : "brevant/vst_brevant.ini"),
            std::vector<uint8_t>(settings.begin(), settings.end()));
    }
    std::string reset() {
        std::filesystem::create_directories(home_ / "console");
        return testing::resetSettings(home_ / "console");
    }
    TempDir home_{"vst-latency"};
};

// Every stage off but the DeLossifier's pre-ringing killer and the phase
// equaliser, whose look-aheads are samples of the chain's block (at half or a
// quarter of the host's rate above 63 kHz): impulses keep their shape and
// come out exactly the reported latency later.
TEST_F(VstLatency, AnImpulseComesOutTheReportedDelayLaterAtEveryRate) {
    const std::string neutral = reset();
    PluginLibrary lib(VST_PLUGIN_PATH);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    for (const float rate : {44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f}) {
        SCOPED_TRACE(::testing::Message() << rate << " Hz");
        useSettings(testing::editSettings(neutral, {{"[Delossifier]", "Enabled=", "1"},
                                                    {"[Delossifier]", "Pre-ringing killer enabled=", "1"},
                                                    {"[Delossifier]", "Spectral hole filler - Enabled=", "0"},
                                                    {"[Phase Rotator]", "Enabled=", "0"},
                                                    {"[Phase Equalizer]", "Enabled=", "1"}}));
        AEffect* e = lib.create();
        ASSERT_NE(e, nullptr);
        prepare(e, rate, 512);
        const int told = initialDelayOf(e);
        // Impulses 0.2 s apart after 0.3 s, room for the delay behind them.
        const int first = static_cast<int>(0.3f * rate), apart = static_cast<int>(0.2f * rate);
        Stereo in;
        in.left.assign(static_cast<size_t>(first + 3 * apart) + 4 * 8192, 0.0f);
        in.right.assign(in.left.size(), 0.0f);
        for (int k = 0; k < 3; ++k) {
            in.left[static_cast<size_t>(first + k * apart + 37 * k)] = 0.5f;
            in.right[static_cast<size_t>(first + k * apart + 37 * k)] = -0.4f;
        }
        const Stereo out = runBlocks(e, in, {512});
        const int after = initialDelayOf(e);
        dispatch(e, vst::effClose);
        // The phase equaliser's delay is known once its filter is built: the
        // host is told then.
        std::printf("%.0f Hz: reported %d before the blocks, %d after\n", rate, told, after);
        EXPECT_GE(after, told);
        for (int k = 0; k < 3; ++k) {
            const int at = first + k * apart + 37 * k;
            // The loudest output frame of the impulse's neighbourhood.
            const auto from = out.left.begin() + at, to = out.left.begin() + at + apart;
            const auto peak =
                std::max_element(from, to, [](float a, float b) { return std::fabs(a) < std::fabs(b); });
            EXPECT_EQ(peak - from, after) << "impulse " << k;
            // Above 63 kHz the chain's lower rate spreads it over two or four frames.
            EXPECT_GT(std::fabs(*peak), 0.1f) << "impulse " << k;
            EXPECT_LT(out.right[static_cast<size_t>(peak - out.left.begin())], -0.08f) << "impulse " << k;
        }
    }
}

// Bypass toggled every second while blocks run, on the start-up settings:
// the reported latency stays, the bypassed stretches are the input that
// much later, and no stretch falls silent (after a bypass the delayed input
// plays until the engine's output is of the input after the bypass).
TEST_F(VstLatency, BypassKeepsTheLatencyAndDelaysTheInputByIt) {
    constexpr float kRate = 48000.0f;
    constexpr int kSecond = 48000, kBlock = 480;  // a second is 100 blocks
    PluginLibrary lib(VST_PLUGIN_PATH);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    AEffect* e = lib.create();
    ASSERT_NE(e, nullptr);
    prepare(e, kRate, kBlock);
    e->setParameter(e, 3939, 0.01f);  // the output level at 0 dB
    const Stereo in = testSignal(7 * kSecond, kRate);
    Stereo out;
    out.left.resize(in.left.size());
    out.right.resize(in.right.size());
    std::vector<int> told;
    for (int done = 0; done < 7 * kSecond; done += kBlock) {
        // On at 1, 3 and 5 s, off at 2, 4 and 6 s, from the host's audio thread.
        const bool write = done % kSecond < kBlock && done >= kSecond;
        if (write) e->setParameter(e, kBypass, (done / kSecond) % 2 ? 1.0f : 0.0f);
        std::vector<float> l(in.left.begin() + done, in.left.begin() + done + kBlock);
        std::vector<float> r(in.right.begin() + done, in.right.begin() + done + kBlock);
        float* ins[2] = {l.data(), r.data()};
        float* outs[2] = {out.left.data() + done, out.right.data() + done};
        e->processReplacing(e, ins, outs, kBlock);
        // The block closed the write's group and woke the store pass.  A host
        // in real time gives that pass a block period and more; unpaced (a
        // sanitizer build's slow pass) it needs a wait.
        if (write) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        told.push_back(initialDelayOf(e));
    }
    dispatch(e, vst::effClose);
    // Known once the phase equaliser's filter is built, then the same.
    const int L = told.back();
    EXPECT_GT(L, 4096);
    for (size_t b = static_cast<size_t>(kSecond / 2 / kBlock); b < told.size(); ++b)
        ASSERT_EQ(told[b], L) << "block " << b;
    // The bypass starts within two blocks of its write.
    for (int on : {1, 3, 5}) {
        for (int k = on * kSecond + 4 * kBlock; k < (on + 1) * kSecond; ++k) {
            const auto j = static_cast<size_t>(k), from = static_cast<size_t>(k - L);
            ASSERT_NEAR(out.left[j], in.left[from], 1e-6f) << "frame " << k;
            ASSERT_NEAR(out.right[j], in.right[from], 1e-6f) << "frame " << k;
        }
    }
    // No 256 frames without the programme (-6 dBFS sines) from the start of
    // the processed output on.
    for (int k = L + kSecond / 4; k + 256 <= 7 * kSecond; k += 128) {
        float peak = 0.0f;
        for (int j = k; j < k + 256; ++j) peak = std::max(peak, std::fabs(out.left[static_cast<size_t>(j)]));
        ASSERT_GT(peak, 0.01f) << "frames " << k << " to " << k + 256;
    }
}

}  // namespace
}  // namespace brevant::vst_test
