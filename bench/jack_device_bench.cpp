// The JACK driver's buffer switch for 4 inputs and 6 outputs at 256 frames
// (timed inside the process callback on a dummy server of its own) beside a
// plain memcpy of the same bytes.  Needs jackd; run by hand.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "hosts/standalone/jack_asio_device.h"
#include "tests/core/devices/jack_rig.h"

namespace {

constexpr int kInputs = 4, kOutputs = 6, kFrames = 256;

void BM_BufferSwitch(benchmark::State& state) {
    brevant::testing::JackServer server(48000, kFrames, {"-C", "4", "-P", "6"});
    if (!server.ready()) {
        state.SkipWithError("no JACK server");
        return;
    }
    brevant::JackAsioDevice d;
    if (!d.load(0, kInputs, kOutputs)) {
        state.SkipWithError(d.statusText());
        return;
    }
    for (int c = 0; c < kInputs; ++c) d.useInputChannel(c);
    for (int c = 0; c < kOutputs; ++c) d.useOutputChannel(c);
    d.open(48000.0f, 0.1f, 0.1f, 0.02f, 0.1f);
    if (!d.running()) {
        state.SkipWithError(d.statusText());
        return;
    }
    int64_t seen = d.bufferSwitches();
    for (auto _ : state) {
        while (d.bufferSwitches() == seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
        seen = d.bufferSwitches();
        state.SetIterationTime(static_cast<double>(d.lastProcessNs()) * 1e-9);
    }
    state.counters["worst_us"] = static_cast<double>(d.worstProcessNs()) * 1e-3;
    state.counters["period_us"] = 1e6 * kFrames / 48000.0;
    d.close();
}
// In the process callback: the caches are as the server's period leaves them.
BENCHMARK(BM_BufferSwitch)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);
// The worst over 60 s of periods (11,250 at 256 frames, 48 kHz).
BENCHMARK(BM_BufferSwitch)
    ->Name("BM_BufferSwitch60s")
    ->UseManualTime()
    ->Iterations(11250)
    ->Unit(benchmark::kMicrosecond);

// The same switch in a loop, as the memcpy below runs (the client
// deactivated, so only this thread switches).
void BM_BufferSwitchLoop(benchmark::State& state) {
    brevant::testing::JackServer server(48000, kFrames, {"-C", "4", "-P", "6"});
    brevant::JackAsioDevice d;
    if (!server.ready() || !d.load(0, kInputs, kOutputs)) {
        state.SkipWithError("no JACK server");
        return;
    }
    for (int c = 0; c < kInputs; ++c) d.useInputChannel(c);
    for (int c = 0; c < kOutputs; ++c) d.useOutputChannel(c);
    d.open(48000.0f, 0.1f, 0.1f, 0.02f, 0.1f);
    if (!d.running()) {
        state.SkipWithError(d.statusText());
        return;
    }
    d.client().deactivate();
    std::vector<float> ports(kFrames * (kInputs + kOutputs), 0.25f);
    const float* in[kInputs];
    float* out[kOutputs];
    for (int c = 0; c < kInputs; ++c) in[c] = &ports[static_cast<size_t>(c * kFrames)];
    for (int c = 0; c < kOutputs; ++c) out[c] = &ports[static_cast<size_t>((kInputs + c) * kFrames)];
    for (auto _ : state) {
        d.switchBuffers(in, out);
        benchmark::ClobberMemory();
    }
    d.close();
}
BENCHMARK(BM_BufferSwitchLoop)->Unit(benchmark::kMicrosecond);

// The same bytes: each input block into two rings, each output block out of
// its ring and the ring block cleared.
void BM_Memcpy(benchmark::State& state) {
    std::vector<float> port(kFrames * (kInputs + kOutputs)), rings(kFrames * (2 * kInputs + kOutputs));
    for (auto _ : state) {
        for (int c = 0; c < kInputs; ++c)
            for (int r = 0; r < 2; ++r)
                std::memcpy(&rings[static_cast<size_t>((2 * c + r) * kFrames)],
                            &port[static_cast<size_t>(c * kFrames)], kFrames * sizeof(float));
        for (int c = 0; c < kOutputs; ++c) {
            float* ring = &rings[static_cast<size_t>((2 * kInputs + c) * kFrames)];
            std::memcpy(&port[static_cast<size_t>((kInputs + c) * kFrames)], ring, kFrames * sizeof(float));
            std::memset(ring, 0, kFrames * sizeof(float));
        }
        benchmark::DoNotOptimize(port.data());
        benchmark::DoNotOptimize(rings.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
