// The console program: 60 s of 44.1 kHz stereo through the whole quendra
// process with the default settings, as a multiple of real time, beside the
// per-sample entry alone in this process (the engine's share of it); and
// the R128 meter beside libebur128 on the same samples.
#include <benchmark/benchmark.h>
#include <ebur128.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/host/host_interface.h"
#include "core/processor_core.h"
#include "hosts/console/r128_meter.h"
#include "platform/fft/fft.h"

namespace {

using namespace brevant;

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr size_t kSamples = 2u * kRate * kSeconds;

// Noise low-passed near 10 kHz, about -20 dBFS, in 16-bit units.
const std::vector<int16_t>& programme() {
    static const std::vector<int16_t> s = [] {
        std::vector<int16_t> v(kSamples);
        std::mt19937 gen(11);
        std::normal_distribution<double> nd(0.0, 3300.0);
        double y[2] = {};
        for (size_t i = 0; i < kSamples; ++i) {
            double& z = y[i & 1];
            z = 0.25 * nd(gen) + 0.75 * z;
            v[i] = static_cast<int16_t>(std::lround(std::clamp(z * 2.0, -32768.0, 32767.0)));
        }
        return v;
    }();
    return s;
}

std::string writeInput() {
    static std::string path;
    if (!path.empty()) return path;
    char name[] = "/tmp/console_bench-XXXXXX";
    const int fd = ::mkstemp(name);
    const auto& s = programme();
    const uint32_t data = static_cast<uint32_t>(s.size() * 2);
    uint8_t h[44];
    auto p32 = [&](int at, uint32_t v) { std::memcpy(h + at, &v, 4); };
    auto p16 = [&](int at, uint16_t v) { std::memcpy(h + at, &v, 2); };
    std::memcpy(h, "RIFF", 4);
    p32(4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    p32(16, 16);
    p16(20, 1);
    p16(22, 2);
    p32(24, kRate);
    p32(28, kRate * 4);
    p16(32, 4);
    p16(34, 16);
    std::memcpy(h + 36, "data", 4);
    p32(40, data);
    if (::write(fd, h, sizeof h) != static_cast<ssize_t>(sizeof h) ||
        ::write(fd, s.data(), data) != static_cast<ssize_t>(data))
        std::perror("console_bench");
    ::close(fd);
    path = name;
    return path;
}

void BM_QuendraWholeProcess(benchmark::State& state) {
    const std::string in = writeInput();
    const std::string out = in + ".out.wav";
    std::string home = "HOME=/tmp/console_bench_home";
    std::vector<std::string> words{QUENDRA_PATH, "-q", in, out};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    char* envp[] = {home.data(), nullptr};
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, QUENDRA_PATH, &fa, nullptr, argv.data(), envp) == 0) ::waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&fa);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("quendra failed");
    }
    std::remove(out.c_str());
    state.counters["x_realtime"] = kSeconds * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(BM_QuendraWholeProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Reference: the per-sample entry alone, as the console calls it.
void BM_PerSampleEntryOnly(benchmark::State& state) {
    init_fft();
    auto core = ProcessorCore::create();
    HostInterface host(*core);
    host.publishSettings(HostSettings{});
    const auto& s = programme();
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < s.size(); ++i) {
            float v = s[i];
            host.processSample(&v, static_cast<float>(kRate), i % 2048 == 0, static_cast<int>(i & 1));
            benchmark::DoNotOptimize(v);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["x_realtime"] = kSeconds * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(BM_PerSampleEntryOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_R128Meter(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const auto& s = programme();
    auto meter = std::make_unique<R128Meter>();
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        meter->clear();
        for (size_t i = 0; i < s.size(); ++i) meter->addSample(rate, s[i], static_cast<int>(i & 1));
        benchmark::DoNotOptimize(r128FindGain(*meter, -23.0f));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["ns_per_sample"] = 1e9 * seconds / (static_cast<double>(state.iterations()) * s.size());
    state.counters["x_realtime"] =
        static_cast<double>(s.size()) / (2.0 * rate) * static_cast<double>(state.iterations()) / seconds;
    state.SetLabel(r128Kernels().name);  // the kernels this processor runs
}
BENCHMARK(BM_R128Meter)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_Libebur128(benchmark::State& state) {
    const int rate = static_cast<int>(state.range(0));
    const auto& s = programme();
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_I);
        ebur128_add_frames_short(st, s.data(), s.size() / 2);
        double out = 0.0;
        ebur128_loudness_global(st, &out);
        benchmark::DoNotOptimize(out);
        ebur128_destroy(&st);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["ns_per_sample"] = 1e9 * seconds / (static_cast<double>(state.iterations()) * s.size());
    state.counters["x_realtime"] =
        static_cast<double>(s.size()) / (2.0 * rate) * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(BM_Libebur128)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
