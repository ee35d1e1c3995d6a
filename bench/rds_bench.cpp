// The RDS group scheduler with the engine's default texts, bit by bit as the
// bit clock asks for them, beside the checkwords of the same groups alone in
// the same run.
//
//   rds_bench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
//
// Counters: ns_per_input is the time per 48 kHz stereo input frame (1187.5
// bits per second, so 0.0247 bits per frame), x_realtime how many times
// faster than the bits are sent (one core).
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "dsp/mpx/rds_scheduler.h"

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

}  // namespace
}  // namespace brevant

BENCHMARK_MAIN();
