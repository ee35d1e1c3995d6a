// The playback thread with the main input on a driver whose clock runs
// 200 ppm fast against the output's: the rate converters take every block
// to the output's clock before the engine gets it, nothing drops and the
// sine that reaches the engine stays one sine.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "core/host/host_interface.h"
#include "core/processor_core.h"
#include "hosts/standalone/block_entry.h"
#include "hosts/standalone/playback_thread.h"
#include "hosts/standalone/standalone_slots.h"
#include "platform/fft/fft.h"
#include "tests/hosts/standalone/fake_asio_device.h"
#include "tests/support/alloc_counter.h"

namespace brevant {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 48000.0;
constexpr double kAmplitude = 16384.0;
constexpr double kOmega = 2.0 * kPi * 997.0 / kRate;  // radians per input frame
constexpr double kClock = 1.0002;                     // the input's clock against the output's
constexpr int kBlock = 256;
constexpr int kBlocks = 1500;  // 8 s of the input
constexpr uint32_t kWindow = 256;

thread_local bool t_counted = false;

class FixedClock : public HostClock {
public:
    int64_t nowMs() override { return 100000; }
};

// A sine on both channels (the right a quarter period ahead), each read
// the next frames; the frame counts the reads asked for.
class SineAsio : public testing::FakeAsio {
public:
    void readBlock(int, const int32_t (&)[2], int frames, int, float* d) override {
        fewest = std::min(fewest, frames);
        most = std::max(most, frames);
        for (int i = 0; i < frames; ++i, ++frame) {
            const double phase = kOmega * static_cast<double>(frame);
            d[2 * i] = static_cast<float>(kAmplitude * std::sin(phase));
            d[2 * i + 1] = static_cast<float>(kAmplitude * std::cos(phase));
        }
    }
    int64_t frame = 0;
    int fewest = 1 << 30, most = 0;
};

// Every frame the engine takes (the left and right value).
class EngineInput : public HostBlockHooks {
public:
    void generateScaFrame(const float* f, int) override {
        if (frames.size() + 2 > frames.capacity()) return;
        frames.push_back(f[0]);
        frames.push_back(f[1]);
    }
    std::vector<float> frames;
};

// Least squares of x[from..to) against a sin + b cos at `omega` (radians a
// frame); the phase of the fit at frame `from` and the residual's peak.
struct Fit {
    double amplitude, phase, peak, rms;
};
Fit fitSine(const std::vector<double>& x, size_t from, size_t to, double omega) {
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (size_t i = from; i < to; ++i) {
        const double t = omega * static_cast<double>(i - from);
        const double s = std::sin(t), c = std::cos(t);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x[i] * s;
        xc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double peak = 0, sum = 0;
    for (size_t i = from; i < to; ++i) {
        const double t = omega * static_cast<double>(i - from);
        const double r = x[i] - (a * std::sin(t) + b * std::cos(t));
        peak = std::max(peak, std::fabs(r));
        sum += r * r;
    }
    return {std::hypot(a, b), std::atan2(b, a), peak, std::sqrt(sum / static_cast<double>(to - from))};
}

// The frequency of x[from..to): the phases of 4,096-frame pieces against
// a sine at `omega`, fitted by a line.
double fitOmega(const std::vector<double>& x, size_t from, size_t to, double omega) {
    constexpr size_t kPiece = 4096;
    std::vector<double> t, p;
    double last = 0.0;
    for (size_t at = from; at + kPiece <= to; at += kPiece) {
        double phase = fitSine(x, at, at + kPiece, omega).phase - omega * static_cast<double>(at - from);
        if (!p.empty()) phase = last + std::remainder(phase - last, 2.0 * kPi);
        last = phase;
        t.push_back(static_cast<double>(at - from));
        p.push_back(phase);
    }
    const double n = static_cast<double>(t.size());
    double st = 0, sp = 0, stt = 0, stp = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        st += t[i];
        sp += p[i];
        stt += t[i] * t[i];
        stp += t[i] * p[i];
    }
    return omega + (n * stp - st * sp) / (n * stt - st * st);
}

TEST(PlaybackRate, AnInput200PpmFastReachesTheEngineAtTheOutputsClock) {
    ASSERT_TRUE(init_fft());
    CorePtr core = ProcessorCore::create();
    EngineInput hooks;
    hooks.frames.reserve(2 * static_cast<size_t>(kBlocks + 8) * kBlock);
    FixedClock clock;
    HostInterface host(*core, &hooks, &clock);
    host.publishSettings(HostSettings{});
    SineAsio asio;
    asio.block = kBlock;
    asio.ratio = kClock;
    SoundcardSet& set = core->soundcards;
    StandaloneSlots slots(set, &asio, &clock, kWindow, kWindow, &core->resampler);
    StandaloneBlockEntry entry(*core, host, &slots);
    // The main input on the driver, no output: the output's clock is the
    // engine's.  The fill term is held (its step limit 0): the clock ratio
    // alone sets the converters.
    set.asioEnabled = 1;
    set.asioDriver = 0;
    set.channelPair[2][0] = 0;
    set.channelPair[2][1] = 1;
    set.rate[2] = static_cast<int32_t>(kRate);
    for (int j : {0, 1, 3, 4}) set.enabled[j] = 0;
    core->config.sampleRate = static_cast<int32_t>(kRate);
    ResamplerBank& bank = core->resampler;
    bank.mode = 1;
    bank.limit = 0.0f;

    struct Mark {
        size_t frames;  // frames the engine had taken before the block
        float ratio;    // the converters' clock ratio of the block before
    };
    std::vector<Mark> marks;
    marks.reserve(kBlocks + 8);
    PlaybackThreadState st;
    st.core = core.get();
    st.slots = &slots;
    st.host = &host;
    st.entry = &entry;
    testing::AllocationScope counted([] { return t_counted; });
    st.blockHook = [&](PlaybackThreadState& s) {
        marks.push_back({hooks.frames.size() / 2, bank.ratios[3].load()});
        // Steady blocks: nothing on this thread allocates.
        t_counted = s.blocks.load() >= 50;
        if (s.blocks.load() >= kBlocks) {
            t_counted = false;
            s.quit = true;
        }
    };
    std::thread playback([&] { PlaybackThread(st); });
    playback.join();
    EXPECT_EQ(counted.count(), 0);
    ASSERT_GE(marks.size(), static_cast<size_t>(kBlocks));

    // Every read took a full block; the first blocks run at 1 until the
    // input's window is full, the rest at the clock.
    EXPECT_EQ(asio.fewest, kBlock);
    EXPECT_EQ(asio.most, kBlock);
    size_t first = 0;  // the first block at the clock
    for (size_t b = 1; b + 1 < marks.size() && first == 0; ++b)
        if (marks[b + 1].ratio != 1.0f) first = b;
    ASSERT_GT(first, static_cast<size_t>(kWindow) - 8);
    ASSERT_LT(first, static_cast<size_t>(kWindow) + 8);
    const size_t last = marks.size() - 1;
    int fewest = kBlock, most = 0;
    for (size_t b = first; b < last; ++b) {
        ASSERT_NEAR(marks[b + 1].ratio, kClock, 1e-6) << b;
        const int got = static_cast<int>(marks[b + 1].frames - marks[b].frames);
        fewest = std::min(fewest, got);
        most = std::max(most, got);
    }
    // Each block gives the engine 256 / 1.0002 = 255.95 frames: 256, and
    // 255 about every twentieth block.
    EXPECT_EQ(fewest, kBlock - 1);
    EXPECT_EQ(most, kBlock);
    // In all, the input's frames at the output's clock, within the one
    // frame the converters' position carries over.
    const double inputs = static_cast<double>((last - first) * kBlock);
    const double given = static_cast<double>(marks[last].frames - marks[first].frames);
    std::printf("%.0f input frames at %.4f gave %.0f (want %.2f); block %d..%d frames\n", inputs, kClock,
                given, inputs / kClock, fewest, most);
    EXPECT_NEAR(given, inputs / kClock, 1.5);

    // The sine the engine took, from a kernel past the switch to the clock.
    for (int channel : {0, 1}) {
        SCOPED_TRACE(channel);
        std::vector<double> x;
        for (size_t i = channel; i < hooks.frames.size(); i += 2) x.push_back(hooks.frames[i]);
        const size_t from = marks[first].frames + 64, to = marks[last].frames;
        ASSERT_GT(to, from + 200000);
        const double omega = fitOmega(x, from, to, kOmega * kClock);
        const Fit f = fitSine(x, from, to, omega);
        std::printf(
            "channel %d: %.7f of the input's frequency, amplitude %.2f, residual peak %.1f dB, rms %.1f dB "
            "of it\n",
            channel, omega / kOmega, f.amplitude, 20 * std::log10(f.peak / f.amplitude),
            20 * std::log10(f.rms / f.amplitude));
        EXPECT_NEAR(omega / kOmega, kClock, 2e-7);
        EXPECT_NEAR(f.amplitude, kAmplitude, kAmplitude * 1e-3);
        // One frame dropped or repeated leaves an error of 2 sin(omega / 2) =
        // -17.7 dB of the amplitude at that frame; the converters' own error
        // at their half-width of 16 is about -59 dB (peak) and -69 dB (rms).
        EXPECT_LT(20 * std::log10(f.peak / f.amplitude), -50.0);
        EXPECT_LT(20 * std::log10(f.rms / f.amplitude), -60.0);
        // No phase jump at the switch: the run at 1 before it continues
        // into the fitted sine (a frame's slip is 0.13 rad; the window's
        // offset from the read position leaves about 0.001).
        const size_t switchAt = marks[first].frames;
        const size_t before = switchAt - 8192;
        const Fit a = fitSine(x, before, switchAt, kOmega);
        const double atSwitchA = a.phase + kOmega * static_cast<double>(switchAt - before);
        const double atSwitchB = f.phase - omega * static_cast<double>(from - switchAt);
        const double jump = std::remainder(atSwitchA - atSwitchB, 2 * kPi);
        std::printf("at the switch: %.5f rad; before it residual peak %.1f dB\n", jump,
                    20 * std::log10(a.peak / a.amplitude));
        EXPECT_LT(std::fabs(jump), 0.01);
        EXPECT_LT(20 * std::log10(a.peak / a.amplitude), -50.0);
    }
}

}  // namespace
}  // namespace brevant
