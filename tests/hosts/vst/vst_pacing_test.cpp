// A host paced in real time at 48 kHz with 512-frame blocks (a period of
// 10.67 ms): each processReplacing call starts at its period, from the
// first after the resume on.  The calls that run the first chain blocks
// take little more than the later ones: what those blocks would work out
// first (the stages' curves) was made at the resume.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <thread>
#include <vector>

#include "tests/hosts/vst/vst_test_host.h"

// PACING_SECONDS: one instance for that long (its 99.9th percentile under
// a period); without it, three instances for two seconds each.
#ifdef PACING_SECONDS
constexpr int kSeconds = PACING_SECONDS;
constexpr int kInstances = 1;
#else
constexpr int kSeconds = 2;
constexpr int kInstances = 3;
#endif

namespace brevant::vst_test {
namespace {

constexpr float kRate = 48000.0f;
constexpr int kBlock = 512;
constexpr double kPeriodMs = 1000.0 * kBlock / kRate;

// The calls' durations in milliseconds over `seconds` of blocks paced by
// the clock from the first call on (after a late call the next ones start
// at once until the pace is caught up, as a host's would).
std::vector<double> pacedCalls(AEffect* e, int seconds) {
    const int calls = static_cast<int>(int64_t{seconds} * 48000 / kBlock);
    const Stereo in = testSignal(kBlock * 64, kRate);
    std::vector<float> l(kBlock), r(kBlock), ol(kBlock), orr(kBlock);
    float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {ol.data(), orr.data()};
    std::vector<double> took(static_cast<size_t>(calls));
    auto next = std::chrono::steady_clock::now();
    const auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * kBlock / kRate));
    for (int i = 0; i < calls; ++i) {
        const auto from = static_cast<std::ptrdiff_t>(i % 64) * kBlock;
        std::copy_n(in.left.begin() + from, kBlock, l.begin());
        std::copy_n(in.right.begin() + from, kBlock, r.begin());
        const auto t0 = std::chrono::steady_clock::now();
        e->processReplacing(e, ins, outs, kBlock);
        took[static_cast<size_t>(i)] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        next += period;
        std::this_thread::sleep_until(next);
    }
    return took;
}

struct Figures {
    double mean, p999, max;
    double first;  // the slowest of the first eight calls (the first chain blocks)
    double chain;  // a later call that runs a chain block: their 90th percentile
};

double percentile(std::vector<double> v, size_t per1000) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * per1000 / 1000)];
}

// One instance's run, its figures printed.
Figures pacedRun(PluginLibrary& lib, int seconds) {
    AEffect* e = lib.create();
    EXPECT_NE(e, nullptr);
    if (e == nullptr) return {1e9, 1e9, 1e9, 1e9, 0.0};
    prepare(e, kRate, kBlock);
    // A host's audio thread runs at a real-time priority where it may.
    sched_param priority{};
    priority.sched_priority = 10;
    const bool realtime = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &priority) == 0;
    const std::vector<double> took = pacedCalls(e, seconds);
    const sched_param normal{};
    if (realtime) (void)::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &normal);
    dispatch(e, vst::effClose);

    // The chain runs blocks of several calls' frames: one call in four
    // with the default 2048 frames, so the 90th percentile of the later
    // calls is one that ran a block.
    constexpr size_t kFirst = 8;
    const std::vector<double> later(took.begin() + kFirst, took.end());
    const Figures f{std::accumulate(took.begin(), took.end(), 0.0) / static_cast<double>(took.size()),
                    percentile(took, 999), *std::max_element(took.begin(), took.end()),
                    *std::max_element(took.begin(), took.begin() + kFirst), percentile(later, 900)};
    const auto worst = static_cast<size_t>(std::max_element(took.begin(), took.end()) - took.begin());
    std::printf(
        "%zu calls of %d frames at 48 kHz (period %.2f ms%s): mean %.3f ms, p99.9 %.3f ms, "
        "max %.3f ms (call %zu after the resume); first calls' slowest %.3f ms, later chain calls %.3f ms\n",
        took.size(), kBlock, kPeriodMs, realtime ? ", real-time priority" : "", f.mean, f.p999, f.max, worst,
        f.first, f.chain);
    return f;
}

// What the first chain blocks take beyond the later ones': nothing the
// resume could work out, so at most as much again and a millisecond (a
// cold cache, the first touch of a buffer).
double firstExcess(const Figures& f) {
    return f.first - (2.0 * f.chain + 1.0);
}

// The minute's run has its own name: a test's labels go by its name.
#ifdef PACING_SECONDS
#define PACED_TEST AMinutesCallsKeepUpWithTheHost
#else
#define PACED_TEST TheFirstChainBlocksTakeLittleMoreThanTheLaterOnes
#endif

TEST(VstPacing, PACED_TEST) {
    script().version = 2400;
    script().answerNothing = false;
    PluginLibrary lib(VST_PLUGIN_PATH);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    if (kInstances == 1) {
        // A minute: the calls keep up with the host on a busy machine, where
        // the odd call of the chain's columns waits for a CPU.  The bound is
        // the 99.9th percentile under a period, and every call under two: a
        // host's second buffer covers one late call.
        const Figures f = pacedRun(lib, kSeconds);
        EXPECT_LT(f.p999, kPeriodMs);
        EXPECT_LT(f.max, 2 * kPeriodMs);
        EXPECT_LE(firstExcess(f), 0.0);
        return;
    }
    // The best of the instances: a busy machine delays some calls of a run,
    // rarely the same ones of every run.
    double best = 1e9;
    for (int i = 0; i < kInstances; ++i) best = std::min(best, firstExcess(pacedRun(lib, kSeconds)));
    EXPECT_LE(best, 0.0);
}

}  // namespace
}  // namespace brevant::vst_test
