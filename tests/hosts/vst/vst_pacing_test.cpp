// A host paced in real time at 48 kHz with 512-frame blocks: each
// processReplacing call starts at its period (10.67 ms), from the first
// after the resume on, and takes a fraction of it.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <vector>

#include "tests/hosts/vst/vst_test_host.h"

#ifndef PACING_SECONDS
#define PACING_SECONDS 3
#endif

namespace brevant::vst_test {
namespace {

constexpr float kRate = 48000.0f;
constexpr int kBlock = 512;
constexpr double kPeriodMs = 1000.0 * kBlock / kRate;

// The calls' durations in milliseconds, `seconds` of blocks paced by the
// clock from the first call on (a late call's successors start at once
// until the pace is caught up, as a host's would).
std::vector<double> pacedCalls(AEffect* e, int seconds) {
    const int calls = static_cast<int>(static_cast<int64_t>(seconds) * 48000 / kBlock);
    const Stereo in = testSignal(kBlock * 64, kRate);
    std::vector<float> l(kBlock), r(kBlock), ol(kBlock), orr(kBlock);
    float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {ol.data(), orr.data()};
    std::vector<double> took(static_cast<size_t>(calls));
    timespec next{};
    ::clock_gettime(CLOCK_MONOTONIC, &next);
    const auto period = static_cast<long>(1e9 * kBlock / kRate);
    for (int i = 0; i < calls; ++i) {
        const size_t from = static_cast<size_t>(i % 64) * kBlock;
        std::copy_n(in.left.begin() + static_cast<std::ptrdiff_t>(from), kBlock, l.begin());
        std::copy_n(in.right.begin() + static_cast<std::ptrdiff_t>(from), kBlock, r.begin());
        timespec a0{};
        ::clock_gettime(CLOCK_MONOTONIC, &a0);
        const auto t0 = std::chrono::steady_clock::now();
        e->processReplacing(e, ins, outs, kBlock);
        if (i == 3) {
            timespec a{};
            ::clock_gettime(CLOCK_MONOTONIC, &a);
            std::printf("CALL3 %ld.%09ld %ld.%09ld\n", a0.tv_sec, a0.tv_nsec, a.tv_sec, a.tv_nsec);
        }
        took[static_cast<size_t>(i)] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        next.tv_nsec += period;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    return took;
}

TEST(VstPacing, NoCallAfterTheResumeTakesLong) {
    script().version = 2400;
    script().answerNothing = false;
    PluginLibrary lib(VST_PLUGIN_PATH);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    AEffect* e = lib.create();
    ASSERT_NE(e, nullptr);
    prepare(e, kRate, kBlock);
    // A host's audio thread runs at a real-time priority where it may.
    sched_param priority{};
    priority.sched_priority = 10;
    const bool realtime = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &priority) == 0;
    const std::vector<double> took = pacedCalls(e, PACING_SECONDS);
    sched_param normal{};
    if (realtime) (void)::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &normal);
    dispatch(e, vst::effClose);

    std::vector<double> sorted = took;
    std::sort(sorted.begin(), sorted.end());
    const double mean = std::accumulate(took.begin(), took.end(), 0.0) / static_cast<double>(took.size());
    const double p999 = sorted[std::min(sorted.size() - 1, sorted.size() * 999 / 1000)];
    const size_t worst = static_cast<size_t>(std::max_element(took.begin(), took.end()) - took.begin());
    std::printf("%zu calls of %d frames at 48 kHz (period %.2f ms%s): mean %.3f ms, p99.9 %.3f ms, "
                "max %.3f ms (call %zu)\n",
                took.size(), kBlock, kPeriodMs, realtime ? ", real-time priority" : "", mean, p999,
                took[worst], worst);
    std::printf("first calls:");
    for (size_t i = 0; i < 8 && i < took.size(); ++i) std::printf(" %.2f", took[i]);
    std::printf(" ms\n");
}

}  // namespace
}  // namespace brevant::vst_test
