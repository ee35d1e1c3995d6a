// The RDS group scheduler with the engine's default texts, bit by bit as the
// bit clock asks for them, beside the checkwords of the same groups alone in
// the same run; and the RDS clock tracker on a 192 kHz multiplex beside one
// of its band filters alone.
//
//   rds_bench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
//
// Counters: ns_per_input is the time per 48 kHz stereo input frame (1187.5
// bits per second, so 0.0247 bits per frame), x_realtime how many times
// faster than the bits are sent (one core); for the tracker ns_per_mpx is
// the time per 192 kHz input sample and x_realtime against that rate.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "dsp/mpx/lowpass_stream.h"
#include "dsp/mpx/rds_clock_tracker.h"
#include "dsp/mpx/rds_scheduler.h"
#include "platform/fft/fft.h"

namespace brevant {
namespace {

constexpr double kBitsPerFrame = 1187.5 / 48000.0;
constexpr int kGroups = 64;

void setCounters(benchmark::State& state, double bits) {
    state.counters["ns_per_input"] = benchmark::Counter(
        bits / kBitsPerFrame * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter(bits / 1187.5, benchmark::Counter::kIsRate);
}

std::unique_ptr<RdsData> defaultRds() {
    auto rds = std::make_unique<RdsData>();
    rds->setPs(
        "2s:VELMOR  /2s:BREVANT /<1=1.5s,2..-2=2t,-1=1.5s:www.brevant.example/1s:\\T2h\\:\\T02m\\:\\T02s",
        false, false);
    rds->setRadioText("60s:Velmor Brevant\\: Professional Audio Processing - www.brevant.example", false,
                      false);
    rds->setRtEnabled(true, false);
    rds->setAf(0, 1, false);
    rds->setAf(1, 230, false);
    return rds;
}

void BM_Scheduler(benchmark::State& state) {
    auto rds = defaultRds();
    RdsScheduler& s = rds->scheduler();
    int sink = 0;
    for (auto _ : state) {
        for (int i = 0; i < 104 * kGroups; ++i) sink += s.nextBit();
        benchmark::DoNotOptimize(sink);
    }
    setCounters(state, static_cast<double>(state.iterations()) * 104.0 * kGroups);
}
BENCHMARK(BM_Scheduler);

// The four checkwords of each group alone (the blocks the scheduler sent).
void BM_CheckwordsAlone(benchmark::State& state) {
    auto rds = defaultRds();
    RdsScheduler& s = rds->scheduler();
    std::array<std::array<uint32_t, 4>, kGroups> words{};
    for (auto& w : words) {
        for (int i = 0; i < 104; ++i) s.nextBit();
        for (int b = 0; b < 4; ++b) w[static_cast<size_t>(b)] = s.lastBlocks()[static_cast<size_t>(b)] >> 10;
    }
    uint32_t sink = 0;
    const uint32_t offsets[4] = {kRdsOffsetA, kRdsOffsetB, kRdsOffsetC, kRdsOffsetD};
    for (auto _ : state) {
        for (const auto& w : words)
            for (int b = 0; b < 4; ++b) sink ^= rdsCheckword(w[static_cast<size_t>(b)], offsets[b]);
        benchmark::DoNotOptimize(sink);
    }
    setCounters(state, static_cast<double>(state.iterations()) * 104.0 * kGroups);
}
BENCHMARK(BM_CheckwordsAlone);

constexpr int kMpxFrames = 4096;

std::vector<float> mpxInput() {
    std::vector<float> x(kMpxFrames);
    for (int i = 0; i < kMpxFrames; ++i) {
        const double phi = 6.283185307179586 * 19000.0 * i / 192000.0;
        const double bit = std::sin(6.283185307179586 * 1187.5 * i / 192000.0);
        x[static_cast<size_t>(i)] =
            static_cast<float>(32768.0 * (0.09 * std::sin(phi) + 0.045 * bit * std::sin(3 * phi)));
    }
    return x;
}

void setMpxCounters(benchmark::State& state) {
    const double samples = static_cast<double>(state.iterations()) * kMpxFrames;
    state.counters["ns_per_mpx"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter(samples / 192000.0, benchmark::Counter::kIsRate);
}

void BM_ClockTracker(benchmark::State& state) {
    init_fft();
    auto rds = std::make_unique<RdsData>();
    const float high[3] = {59500.0f, 2475.0f, 4750.0f};
    const float low[3] = {54500.0f, 2275.0f, 0.0f};
    RdsClockTracker tracker(high, low);
    const std::vector<float> x = mpxInput();
    for (auto _ : state) {
        tracker.track(*rds, x.data(), kMpxFrames, 1, 192000.0f, 1, 1, false);
        for (int32_t i = rds->readyCount(); i > 0; --i) benchmark::DoNotOptimize(rds->signalStep());
    }
    setMpxCounters(state);
}
BENCHMARK(BM_ClockTracker);

// One of the tracker's three band filters alone.
void BM_OneBandFilter(benchmark::State& state) {
    init_fft();
    LowpassStream filter(59500.0f, 54500.0f);
    filter.rate = 192000.0f;
    const std::vector<float> x = mpxInput();
    float sink = 0.0f;
    for (auto _ : state) {
        for (float v : x) sink += filter.step(v);
        benchmark::DoNotOptimize(sink);
    }
    setMpxCounters(state);
}
BENCHMARK(BM_OneBandFilter);

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
