// The streaming rate converter, 44.1 -> 48 kHz, one channel, beside libsoxr
// converting the same samples in the same run: ns per output sample.
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/path/resample.h"

namespace {

using brevant::Resample;

constexpr int kInput = 44100;  // one second per iteration

// 997 Hz over 44,100 samples is exactly 997 whole cycles, so a converter fed this buffer again and
// again sees no phase jump where the passes join.
std::vector<float> sine() {
    std::vector<float> x(kInput);
    for (int i = 0; i < kInput; ++i)
        x[i] = static_cast<float>(10000.0 * std::sin(2.0 * M_PI * 997.0 * i / 44100.0));
    return x;
}

void BM_Resample(benchmark::State& state) {
    const auto in = sine();
    // One converter serves all passes and is configured once before timing, so its stream carries
    // on from pass to pass.
    auto r = std::make_unique<Resample>();
    r->configure(44100.0f, 48000.0f, static_cast<int>(state.range(0)));
    int64_t outputs = 0;
    float sink = 0.0f;
    for (auto _ : state) {
        for (float x : in) {
            r->push(x);
            // The rates stand at 160 outputs to 147 inputs, so some pushes must yield more than
            // one sample; a single read per push would fall behind.
            while (r->hasOutput()) {
                sink += r->nextSample();
                ++outputs;
            }
        }
    }
    // Using the sum keeps the converted samples from being discarded as dead work.
    benchmark::DoNotOptimize(sink);
    state.counters["ns_per_output"] = benchmark::Counter(
        static_cast<double>(outputs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Outputs over 48,000 are seconds of audio: 48,000 outputs in 0.01 s of run time give 100.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(outputs) / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Resample)->Arg(16)->Arg(64);

// libsoxr's streaming converter at its defaults: high quality, 32-bit float
// samples in and out.
void BM_Soxr(benchmark::State& state) {
    const auto in = sine();
    // Room for 88,200 samples, against about 48,000 expected from one pass.
    std::vector<float> out(kInput * 2);
    soxr_error_t error = nullptr;
    soxr_t s = soxr_create(44100.0, 48000.0, 1, &error, nullptr, nullptr, nullptr);
    if (error != nullptr) {
        state.SkipWithError(error);
        return;
    }
    int64_t outputs = 0;
    for (auto _ : state) {
        size_t done = 0, made = 0;
        soxr_process(s, in.data(), in.size(), &done, out.data(), out.size(), &made);
        // Counts what was really delivered, since the converter may hold samples back between
        // calls.
        outputs += static_cast<int64_t>(made);
        benchmark::DoNotOptimize(out.data());
    }
    soxr_delete(s);
    state.counters["ns_per_output"] = benchmark::Counter(
        static_cast<double>(outputs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(outputs) / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Soxr);

}  // namespace

BENCHMARK_MAIN();
