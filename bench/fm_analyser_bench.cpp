// The received-multiplex demodulator at 192 kHz, in ns per sample, beside
// its three low-pass filters alone in the same run; cpu_share is the
// share of one core in real time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "dsp/mpx/fm_analyser.h"
#include "platform/fft/fft.h"

namespace {

using brevant::FmAnalyser;
using brevant::LowpassStream;

// Times FM stereo demodulation against its filters on one synthetic second of multiplex. Both
// benchmarks fetch the same cached block before their timed loop, push it through sample by sample
// and end in the same counters, so their results compare directly. Filter state carries over from
// one iteration to the next.
constexpr double kRate = 192000.0;
constexpr int kBlock = 192000;  // one second

const std::vector<float>& multiplex() {
    static const std::vector<float> x = [] {
        std::vector<float> v(kBlock);
        for (int i = 0; i < kBlock; ++i) {
            const double t = i / kRate;
            const double l = 12000.0 * std::sin(2 * M_PI * 1000.0 * t);
            const double r = 12000.0 * std::sin(2 * M_PI * 3000.0 * t);
            // Whole-hertz tones finish whole cycles in the one-second block, 19000 for this one,
            // so replaying it makes no phase jump.
            const double theta = 2 * M_PI * 19000.0 * t;
            // The 38 kHz carrier is the pilot's phase doubled, which keeps the two locked. The
            // first two terms lie between l and r, so the peak stays within 12000 + 2949 = 14949.
            v[static_cast<size_t>(i)] = static_cast<float>(
                0.5 * (l + r) + 0.5 * (l - r) * std::sin(2 * theta) + 2949.0 * std::sin(theta));
        }
        return v;
    }();
    return x;
}

void counters(benchmark::State& state) {
    brevant::bench::sampleCounters(state, kBlock, kRate);
    // The rate is iterations over CPU seconds; inverted, it is CPU seconds per second of audio, so
    // 5 ms an iteration shows as 0.005.
    state.counters["cpu_share"] = benchmark::Counter(
        kRate / kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Demodulator(benchmark::State& state) {
    (void)brevant::init_fft();
    auto a = std::make_unique<FmAnalyser>();
    a->setRate(static_cast<float>(kRate));
    const std::vector<float>& x = multiplex();
    float sum = 0.0f;
    for (auto _ : state) {
        for (const float v : x) {
            float l = 0.0f, r = 0.0f;
            a->demodulate(v, 0, 0.04, l, r);
            // Uses both outputs, so the compiler must produce them.
            sum += l - r;
        }
        benchmark::DoNotOptimize(sum);
    }
    counters(state);
}

// The same three filters, each fed as the demodulator feeds it.
void BM_ThreeFiltersAlone(benchmark::State& state) {
    (void)brevant::init_fft();
    auto pilot = std::make_unique<LowpassStream>(20000.0f, 18000.0f);
    auto sum = std::make_unique<LowpassStream>(16600.0f, 0.0f);
    auto difference = std::make_unique<LowpassStream>(16600.0f, 0.0f);
    for (LowpassStream* f : {pilot.get(), sum.get(), difference.get()}) f->rate = static_cast<float>(kRate);
    const std::vector<float>& x = multiplex();
    float acc = 0.0f;
    for (auto _ : state) {
        for (const float v : x) acc += pilot->step(v) + sum->step(v) + difference->step(v);
        benchmark::DoNotOptimize(acc);
    }
    counters(state);
}

BENCHMARK(BM_ThreeFiltersAlone)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Demodulator)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
