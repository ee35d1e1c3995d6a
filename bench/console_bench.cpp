// The console program: 60 s of 44.1 kHz stereo through the whole quendra
// process with the default settings, as a multiple of real time, beside the
// per-sample entry alone in this process (the engine's share of it); its
// R128 normalisation beside ffmpeg's loudnorm on the same file; and the
// R128 meter beside libebur128 on the same samples.
#include <benchmark/benchmark.h>
#include <ebur128.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/host/host_interface.h"
#include "core/processor_core.h"
#include "hosts/console/r128_meter.h"
#include "platform/fft/fft.h"

namespace {

using namespace brevant;

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
// Counts both channels: 2 x 44100 x 60 = 5,292,000 interleaved values, which is 2,646,000 stereo
// frames. Code that needs frames halves it.
constexpr size_t kSamples = 2u * kRate * kSeconds;

// Noise low-passed near 10 kHz, about -20 dBFS, in 16-bit units.
const std::vector<int16_t>& programme() {
    // Built on the first call and shared by reference afterwards. The benchmarks call this before
    // their timed loops, so making the noise is not in their figures.
    static const std::vector<int16_t> s = [] {
        std::vector<int16_t> v(kSamples);
        std::mt19937 gen(11);
        std::normal_distribution<double> nd(0.0, 3300.0);
        double y[2] = {};
        for (size_t i = 0; i < kSamples; ++i) {
            // One filter memory per channel: even indices are the left channel, odd the right. The
            // reference makes the update below persist to that channel's next sample.
            double& z = y[i & 1];
            // One-pole low-pass with gain 0.25 / (1 - 0.75) = 1 at DC. It scales the RMS of white
            // noise by sqrt(0.0625 / 0.4375) = 0.378, so 3300 becomes about 1247, and the doubling
            // below gives about 2490.
            z = 0.25 * nd(gen) + 0.75 * z;
            // Clamping comes before the narrowing cast: a rare peak beyond 16 bits then saturates
            // instead of wrapping to the opposite sign.
            v[i] = static_cast<int16_t>(std::lround(std::clamp(z * 2.0, -32768.0, 32767.0)));
        }
        return v;
    }();
    return s;
}

std::string writeInput() {
    // Remembers the file's name, so the noise is written once per process and the benchmarks that
    // need a file read the same one.
    static std::string path;
    if (!path.empty()) return path;
    // A writable array, because mkstemp replaces the X's in place with the name it chose.
    char name[] = "/tmp/console_bench-XXXXXX";
    const int fd = ::mkstemp(name);
    const auto& s = programme();
    const uint32_t data = static_cast<uint32_t>(s.size() * 2);
    uint8_t h[44];
    // The fields are copied in the host's byte order, which matches the little-endian WAV layout
    // on a little-endian machine.
    auto p32 = [&](int at, uint32_t v) { std::memcpy(h + at, &v, 4); };
    auto p16 = [&](int at, uint16_t v) { std::memcpy(h + at, &v, 2); };
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 44 - 8 = 36 header bytes plus 10,584,000
    // bytes of audio.
    p32(4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    p32(16, 16);
    p16(20, 1);
    p16(22, 2);
    p32(24, kRate);
    // Bytes per second: a stereo frame of two 16-bit samples takes 4 bytes, so 44100 x 4 =
    // 176,400.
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

// Runs `words` (found on PATH) with `env`, standard output and error to
// /dev/null; false when it cannot start or does not exit with 0.
bool runProgram(std::vector<std::string> words, std::vector<std::string> env) {
    // These hold pointers into the strings of `words` and `env`. Both are taken by value, so the
    // characters are writable and stay alive until the spawn has used them. Each array must end in
    // a null pointer.
    std::vector<char*> argv, envp;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = 0;
    // posix_spawnp returns an error number rather than -1, so 0 means started. The search for the
    // program uses this process's PATH, not the one in `env`.
    const bool started = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0;
    // Besides waiting, this reaps the child, and only then does its CPU time count in the
    // RUSAGE_CHILDREN totals that timeProgram reads.
    if (started) ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    // `started` must be tested too: status is still 0 after a failed spawn, which would read as a
    // normal exit with 0. A child ended by a signal fails WIFEXITED.
    return started && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const std::vector<std::string>& quendraEnv() {
    // This list is the child's whole environment, since nothing is inherited beside it. The
    // separate home keeps the user's own configuration directory out of the runs.
    static const std::vector<std::string> env{"HOME=/tmp/console_bench_home",
                                              "XDG_CONFIG_HOME=/tmp/console_bench_home/.config"};
    return env;
}

// Times `words` over the benchmark's iterations: real time and the
// children's CPU time, as multiples of real time.
void timeProgram(benchmark::State& state, const std::vector<std::string>& words,
                 const std::vector<std::string>& env) {
    double seconds = 0.0;
    // RUSAGE_CHILDREN accumulates over every child reaped so far, including those of earlier
    // benchmarks and set-up runs, so only the difference of two readings belongs to this loop.
    rusage before{};
    ::getrusage(RUSAGE_CHILDREN, &before);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = runProgram(words, env);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!ok) {
            state.SkipWithError((words[0] + " failed or is not installed").c_str());
            // Leaves before the counters are set. The callers still carry on with their clean-up
            // after this return.
            return;
        }
    }
    rusage after{};
    ::getrusage(RUSAGE_CHILDREN, &after);
    // Audio processed over all iterations: 3 runs make 180 s, so 6 s of elapsed time would give
    // x_realtime = 30.
    const double audio = kSeconds * static_cast<double>(state.iterations());
    state.counters["x_realtime"] = audio / seconds;
    state.counters["cpu_s"] = (bench::rusageSeconds(after) - bench::rusageSeconds(before)) /
                              static_cast<double>(state.iterations());
}

// Integrated loudness of a 16-bit or float WAV file, by libebur128.
double fileLoudness(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    // NAN stands for "no measurement": the file does not open, or no data chunk is reached.
    if (f == nullptr) return NAN;
    uint8_t h[12];
    unsigned channels = 2, rate = kRate, bits = 16;
    double out = NAN;
    if (std::fread(h, 1, 12, f) == 12)
        for (;;) {
            uint8_t c[8];
            if (std::fread(c, 1, 8, f) != 8) break;
            uint32_t n = 0;
            std::memcpy(&n, c + 4, 4);
            // At least 16 bytes, so that the bit depth at offset 14 is present, and at most 64,
            // the size of the buffer. A chunk of another length is skipped below and the defaults
            // stay.
            if (std::memcmp(c, "fmt ", 4) == 0 && n >= 16 && n <= 64) {
                uint8_t b[64];
                if (std::fread(b, 1, n, f) != n) break;
                // Channels and bit depth are 16-bit fields, of which the low byte is enough for
                // the values expected here.
                channels = b[2];
                std::memcpy(&rate, b + 4, 4);
                bits = b[14];
            } else if (std::memcmp(c, "data", 4) == 0) {
                ebur128_state* st = ebur128_init(channels, rate, EBUR128_MODE_I);
                std::vector<int16_t> words(8192);
                std::vector<float> floats(8192);
                // Only the chunk's own bytes: chunks after the audio are not samples.
                const size_t width = bits == 32 ? 4 : 2;
                // Counts single samples, not frames: 10,584,000 bytes at width 2 give 5,292,000.
                // The library takes frames, hence the division by `channels` in both loops.
                size_t left = n / width, k = 0;
                if (bits == 32)
                    while (left > 0 &&
                           (k = std::fread(floats.data(), 4, std::min(left, floats.size()), f)) > 0) {
                        ebur128_add_frames_float(st, floats.data(), k / channels);
                        left -= k;
                    }
                else
                    while (left > 0 &&
                           (k = std::fread(words.data(), 2, std::min(left, words.size()), f)) > 0) {
                        ebur128_add_frames_short(st, words.data(), k / channels);
                        left -= k;
                    }
                ebur128_loudness_global(st, &out);
                ebur128_destroy(&st);
                break;
            } else if (std::fseek(f, static_cast<long>(n + (n & 1)), SEEK_CUR) != 0) {
                break;
            }
        }
    std::fclose(f);
    return out;
}

void BM_QuendraWholeProcess(benchmark::State& state) {
    const std::string in = writeInput();
    const std::string out = in + ".out.wav";
    timeProgram(state, {QUENDRA_PATH, "-q", in, out}, quendraEnv());
    std::remove(out.c_str());
}
// Real time is the basis because the work is done in a child, whose CPU time does not appear in
// this process's own.
BENCHMARK(BM_QuendraWholeProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// R128 normalisation to -23 LUFS with every stage off (the meter and the
// passes), beside ffmpeg's loudnorm filter on the same file; `lufs`: the
// output's loudness.
void BM_QuendraR128EveryStageOff(benchmark::State& state) {
    const std::string in = writeInput();
    const std::string out = in + ".r128.wav", settings = in + ".off.bvp";
    // Exports a settings file to edit, before the timed runs, so this child is not in their
    // figures.
    if (!runProgram({QUENDRA_PATH, "-X", settings}, quendraEnv())) {
        state.SkipWithError("quendra -X failed");
        return;
    }
    {
        FILE* f = std::fopen(settings.c_str(), "rb");
        std::string text;
        char buffer[4096];
        for (size_t k = 0; f != nullptr && (k = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            text.append(buffer, k);
        if (f != nullptr) std::fclose(f);
        // "Enabled=1" has 9 characters, with the digit at offset 8. A match at 20 changes position
        // 28 and the search resumes at 29. The text keeps its length.
        for (size_t at = 0; (at = text.find("Enabled=1", at)) != std::string::npos; at += 9)
            text[at + 8] = '0';
        f = std::fopen(settings.c_str(), "wb");
        if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
            state.SkipWithError("cannot write the settings file");
            if (f != nullptr) std::fclose(f);
            return;
        }
        // Closing flushes the buffered text, so it has to happen before the child opens the file.
        std::fclose(f);
    }
    timeProgram(state, {QUENDRA_PATH, "-q", "-1", in, out, "-s", settings}, quendraEnv());
    // Measured after the timed loop and before the output is removed.
    state.counters["lufs"] = fileLoudness(out);
    std::remove(out.c_str());
    std::remove(settings.c_str());
}
BENCHMARK(BM_QuendraR128EveryStageOff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Reference: ffmpeg's loudnorm filter (single pass), a bench-only package.
void BM_FfmpegLoudnorm(benchmark::State& state) {
    const std::string in = writeInput();
    const std::string out = in + ".loudnorm.wav";
    // -y matters from the second iteration on, when the output of the previous one already exists.
    // loudnorm can raise the sample rate, which fileLoudness takes from the file's header.
    timeProgram(state, {"ffmpeg", "-y", "-nostdin", "-i", in, "-af", "loudnorm=I=-23:TP=-1", out},
                {"PATH=/usr/bin:/bin"});
    state.counters["lufs"] = fileLoudness(out);
    std::remove(out.c_str());
}
BENCHMARK(BM_FfmpegLoudnorm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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
            // A copy, since the entry gets a pointer and the shared programme must stay unchanged.
            // Values keep their 16-bit scale.
            float v = s[i];
            // The flag is true every 2048 samples, or 1024 frames, and so always falls on channel
            // 0.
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
        // One meter serves all iterations, so it is reset first, within the timed span, as is the
        // gain search that follows the samples.
        meter->clear();
        for (size_t i = 0; i < s.size(); ++i) meter->addSample(rate, s[i], static_cast<int>(i & 1));
        benchmark::DoNotOptimize(r128FindGain(*meter, -23.0f));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["ns_per_sample"] = 1e9 * seconds / (static_cast<double>(state.iterations()) * s.size());
    // The same samples are taken at either rate, so their duration changes: 60 s at 44100, but
    // 5,292,000 / 96,000 = 55.125 s at 48000.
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
        // Creating and destroying the state is timed, as the counterpart of clearing the meter in
        // BM_R128Meter.
        ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_I);
        ebur128_add_frames_short(st, s.data(), s.size() / 2);
        double out = 0.0;
        ebur128_loudness_global(st, &out);
        benchmark::DoNotOptimize(out);
        ebur128_destroy(&st);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // Per single channel value, not per stereo frame; a frame costs twice this.
    state.counters["ns_per_sample"] = 1e9 * seconds / (static_cast<double>(state.iterations()) * s.size());
    state.counters["x_realtime"] =
        static_cast<double>(s.size()) / (2.0 * rate) * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(BM_Libebur128)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
