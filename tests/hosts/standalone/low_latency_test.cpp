// The low-latency path: the settings it reads, its dither, its level
// through framework A and the low-latency chain, nothing made on its
// thread, and its thread's pause protocol and exceptions.
#include "hosts/standalone/low_latency.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/chain/processing_chain.h"
#include "core/processor_core.h"
#include "hosts/standalone/playback_thread.h"
#include "platform/fft/fft.h"
#include "platform/log/error_state.h"
#include "platform/threads/affinity.h"
#include "tests/support/alloc_counter.h"

namespace brevant {
namespace {

using Clock = std::chrono::steady_clock;
constexpr float kRate = 48000.0f;
constexpr double kPi = 3.14159265358979323846;

int threadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
        closedir(d);
    }
    return n;
}

// A core with the low-latency chain only (framework B runs without one).
CorePtr lowLatencyCore() {
    EXPECT_TRUE(init_fft());
    CoreOptions o;
    o.lowLatencyChain = lowLatencyChainFactory();
    return ProcessorCore::create(std::move(o));
}

// `frames` interleaved stereo frames through the entry in blocks of 128;
// the frames framework A gave back (one per pair of values).
std::vector<float> feed(LowLatencyEngine& e, const std::vector<float>& in, int block = 128) {
    std::vector<float> out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        (void)lowLatencySample(e, in[i], kRate, i % (2 * static_cast<size_t>(block)) == 0);
        if (i % 2 == 1) {
            out.push_back(e.frame[0]);
            out.push_back(e.frame[1]);
        }
    }
    return out;
}

std::vector<float> sine(int frames, double hz, double amplitude) {
    std::vector<float> v(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const float x = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * i / kRate));
        v[2 * static_cast<size_t>(i)] = x;
        v[2 * static_cast<size_t>(i) + 1] = x;
    }
    return v;
}

// The block length and the worker count framework A is asked for, by the
// settings' values; the values a hostile settings file can bring included.
TEST(LowLatencySample, SettingsGiveTheBlockLengthAndTheWorkers) {
    CorePtr core = lowLatencyCore();
    ASSERT_NE(core->lowLatencyChain(), nullptr);
    struct Case {
        int32_t exponent, workers;
        int length, slots;
    } cases[] = {
        {7, 1, 128, 1},
        {8, 2, 256, 2},
        {9, 3, 256, 2},
        {6, 0, 128, 1},
        {-1, -1, 128, 1},
        {INT_MAX, INT_MAX, 256, 2},
        {INT_MIN, INT_MIN, 128, 1},
    };
    LowLatencyEngine e(*core);
    for (const Case& c : cases) {
        core->config.lowLatencyExponent = c.exponent;
        core->config.lowLatencyWorkers = c.workers;
        (void)lowLatencySample(e, 0.0f, kRate, true);
        (void)lowLatencySample(e, 0.0f, kRate, false);
        EXPECT_EQ(core->frameworkA().pendingParams().chainLength, c.length) << c.exponent;
        EXPECT_EQ(core->frameworkA().pendingParams().chainOverlap, c.length / 2) << c.exponent;
        EXPECT_EQ(e.desc.length, c.length) << c.exponent;
        EXPECT_EQ(e.desc.overlap, c.length / 2) << c.exponent;
        EXPECT_EQ(core->frameworkA().requestedWorkers(), c.slots) << c.workers;
    }
}

// The dither of a frame is the same for both values, new with every
// frame, never above 5e-10; two runs give the same bytes.
TEST(LowLatencySample, DitherIsTheFramesAndTwoRunsGiveTheSameBytes) {
    const auto in = sine(4096, 1000.0, 3276.7);
    std::vector<float> runs[2];
    for (auto& run : runs) {
        CorePtr core = lowLatencyCore();
        LowLatencyEngine e(*core);
        float last = -1.0f;
        int changes = 0;
        for (size_t i = 0; i < 2048; i += 2) {
            EXPECT_EQ(lowLatencySample(e, in[i], kRate, i == 0), 1);
            const float d = e.dither;
            EXPECT_EQ(lowLatencySample(e, in[i + 1], kRate, false), 0);
            EXPECT_EQ(e.dither, d);
            EXPECT_GE(d, 0.0f);
            EXPECT_LE(d, 5e-10f);
            changes += d != last ? 1 : 0;
            last = d;
        }
        EXPECT_GT(changes, 900);
        run = feed(e, in);
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    EXPECT_EQ(std::memcmp(runs[0].data(), runs[1].data(), runs[0].size() * sizeof(float)), 0);
}

// A 1 kHz sine at -20 dBFS with every stage off comes back within 0.1 dB,
// its null against the input delayed by framework A's latency below -80 dB;
// with 128-frame blocks and one worker that latency is one block less a
// frame.
TEST(LowLatencySample, ASineComesBackAtItsLevel) {
    CorePtr core = lowLatencyCore();
    LowLatencyEngine e(*core);
    const double amplitude = 32767.0 * std::pow(10.0, -20.0 / 20.0);
    const int frames = 48000;
    const auto in = sine(frames, 1000.0, amplitude);
    const auto out = feed(e, in);
    const int delay = 127;
    double signal = 0.0, residual = 0.0, output = 0.0;
    for (int i = frames / 2; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch) {
            const double x = in[2 * static_cast<size_t>(i - delay) + ch];
            const double y = out[2 * static_cast<size_t>(i) + ch];
            signal += x * x;
            output += y * y;
            residual += (y - x) * (y - x);
        }
    EXPECT_NEAR(10.0 * std::log10(output / signal), 0.0, 0.1);
    EXPECT_LT(10.0 * std::log10(residual / signal), -80.0);
}

// Once the engine is built the path allocates nothing and creates no
// thread, from its first block on, with either worker count.
TEST(LowLatencySample, TheFirstBlocksMakeNothing) {
    CorePtr core = lowLatencyCore();
    core->config.lowLatencyWorkers = 2;
    LowLatencyEngine e(*core);
    const auto in = sine(4096, 440.0, 1000.0);
    const int before = threadCount();
    int64_t allocations = 0;
    {
        testing::AllocationScope scope([] { return true; });
        for (size_t i = 0; i < in.size(); ++i) (void)lowLatencySample(e, in[i], kRate, i % 256 == 0);
        allocations = scope.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(threadCount(), before);
    EXPECT_EQ(core->frameworkA().activeWorkers(), 2);
}

// The entry's thread takes the input thread's placement (the front of
// framework A applies it at its hand-overs), and a changed placement too.
TEST(LowLatencySample, TheCallingThreadTakesTheInputThreadsPlacement) {
    std::vector<int> cpus;
    for (int c = 0; c < machine_cpu_count(); ++c)
        if (CPU_ISSET(c, &process_cpu_set())) cpus.push_back(c);
    if (cpus.size() < 2) GTEST_SKIP() << "one CPU";
    CorePtr core = lowLatencyCore();
    LowLatencyEngine e(*core);
    const auto in = sine(1024, 440.0, 1000.0);
    for (const int cpu : {cpus.back(), cpus.front()}) {
        core->affinity.entries[kLowLatencyFrontPlace] = AffinitySetting{cpu, -1}.packed();
        std::vector<int> placed;
        std::thread([&] {
            for (size_t i = 0; i < in.size(); ++i) (void)lowLatencySample(e, in[i], kRate, i % 256 == 0);
            cpu_set_t set;
            CPU_ZERO(&set);
            if (sched_getaffinity(0, sizeof set, &set) == 0)
                for (int c = 0; c < CPU_SETSIZE; ++c)
                    if (CPU_ISSET(c, &set)) placed.push_back(c);
        }).join();
        EXPECT_EQ(placed, std::vector<int>{cpu});
    }
}

// The blocks the entry hands carry the settings record the host interface
// published last, stamped on the entry's own thread.
TEST(LowLatencySample, BlocksCarryThePublishedSettingsTag) {
    struct Holding : SelfTestPoints {
        void inputBlock(const BlockDesc&, int, const float*, int) override {
            const int n = fw->blocksHolding(3) + fw->blocksHolding(5);
            seen.store(std::min(seen.load(), n));
            blocks.fetch_add(1);
        }
        bool outputBlock(int, float, int, int, int, int, float*, int) override { return false; }
        const Framework* fw = nullptr;
        std::atomic<int> seen{1 << 20}, blocks{0};
    };
    CorePtr core = lowLatencyCore();
    std::atomic<int32_t> tag{3};
    LowLatencyEngine e(*core);
    e.settingsTag = &tag;
    Holding h;
    h.fw = &core->frameworkA();
    core->frameworkA().setSelfTest(&h);
    const auto in = sine(2048, 440.0, 1000.0);
    (void)feed(e, in);
    tag = 5;
    (void)feed(e, in);
    core->frameworkA().setSelfTest(nullptr);
    core->frameworkA().stop();
    EXPECT_GT(h.blocks.load(), 8);
    EXPECT_GE(h.seen.load(), 1);  // each block held the tag that was published
}

struct PathFixture {
    PathFixture() : core(lowLatencyCore()), path(state, *core) {}
    PlaybackThreadState state;
    CorePtr core;
    LowLatencyPath path;
};

// Paused, the thread answers every pause and waits for a resume at most
// 2 s at a time: a quit without a resume ends it.  An exception in a pass
// is reported and the thread goes on; the quit still waits for its end.
TEST(LowLatencyThread, PausesEndsWithoutAResumeAndGoesOnAfterAnException) {
    reset_error_state();
    PathFixture f;
    f.state.paused = true;
    std::atomic<int> passes{0};
    f.path.passHook = [&](LowLatencyPath&) {
        if (passes.fetch_add(1) == 1) throw std::runtime_error("test");
    };
    ASSERT_TRUE(f.path.start());
    EXPECT_TRUE(f.state.lowLatencyStarted.load());
    EXPECT_TRUE(f.state.pausedEvent.wait_for(1000));
    f.state.resumeEvent.set();  // the second pass throws, the third pauses again
    EXPECT_TRUE(f.state.pausedEvent.wait_for(1000));
    const auto t = Clock::now();
    // The first pause's signal still stands: wait for the third pass itself.
    while ((f.path.exceptions.load() == 0 || passes.load() < 3) && Clock::now() - t < std::chrono::seconds(2))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(f.path.exceptions.load(), 1);
    EXPECT_EQ(last_message(), kLowLatencyInternalMessage);
    EXPECT_TRUE(f.state.lowLatencyRunning.load());
    // No resume comes: the quit ends the wait within its bound.
    const auto quitAt = Clock::now();
    f.state.quit = true;
    f.path.join();
    EXPECT_LT(Clock::now() - quitAt, std::chrono::milliseconds(2500));
    EXPECT_FALSE(f.state.lowLatencyRunning.load());
    EXPECT_GE(passes.load(), 3);
    reset_error_state();
}

// Reopens (pause, resume) while the thread runs, then the engine goes
// after the thread: no deadlock, and the last pause is answered each time.
TEST(LowLatencyThread, ManyPausesAndResumes) {
    PathFixture f;
    f.state.paused = true;
    ASSERT_TRUE(f.path.start());
    for (int i = 0; i < 1000; ++i) {
        f.state.paused = true;
        ASSERT_TRUE(f.state.pausedEvent.wait_for(2000)) << i;
        f.state.paused = false;
        f.state.resumeEvent.set();
    }
    f.state.quit = true;
    f.state.resumeEvent.set();
    f.path.join();
    EXPECT_FALSE(f.state.lowLatencyRunning.load());
}

}  // namespace
}  // namespace brevant
