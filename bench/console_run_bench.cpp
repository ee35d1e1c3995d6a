// The console program's own costs as whole runs on 48 kHz stereo noise,
// each beside a sox copy of the same file timed in the same run (the floor
// of reading and writing the file):
//   StartUp        a 1 s run with every stage off: CPU seconds and peak RSS;
//   EveryStageOff  60 s with every stage off (output = input): CPU seconds;
//   StartUpPreset  60 s through the start-up preset's chain;
//   MenuPreset     60 s through the web preset 002-23 and the FM preset
//                  001-07 (50 us), each on one worker;
//   Beside*        the same runs alternating, iteration by iteration, with
//                  their peer: the every-stage-off run with the sox copy,
//                  the chains with an LV2 chain of LSP's multiband
//                  compressor (classic, 4 bands) and limiter (4x
//                  oversampling) through the bench's minimal host
//                  (lv2_chain); best CPU of each, and their ratio.
// Pin the program to one core (taskset -c N, or tools/bench_alternate.py
// --cpus N): the children inherit the placement.  Counters per run: cpu_s
// (user + system of the child), wall_s, peak_rss_mb and x_realtime (audio
// seconds over wall seconds, ns_per_frame (CPU over stereo frames).  $QUENDRA, when set, names the program
// run in place of the one built beside this (a build to compare with).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/settings_text.h"

namespace {

constexpr int kRate = 48000;
constexpr int kLongSeconds = 60;

const char* const kWebPreset = "WEB/DAB/HD RADIO STATIONS/Station sound 002-23";
// "FM RADIO STATIONS - EUROPE (50 us)/Station sound 001-07 (50 us)", named
// in ASCII: the menu's micro sign matches only in a UTF-8 locale.
const char* const kFmPreset = "50/Station sound 001-07";

// Pink noise (Kellet's filter on white noise) about -18 dBFS, in 16-bit units.
std::string writeNoise(int seconds) {
    char name[] = "/tmp/console_run_bench-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) return {};
    const size_t samples = static_cast<size_t>(2) * kRate * static_cast<size_t>(seconds);
    std::vector<int16_t> v(samples);
    std::mt19937 gen(5);
    std::normal_distribution<double> nd(0.0, 1.0);
    double b[2][3] = {};
    for (size_t i = 0; i < samples; ++i) {
        double* s = b[i & 1];
        const double w = nd(gen);
        s[0] = 0.99765 * s[0] + w * 0.0990460;
        s[1] = 0.96300 * s[1] + w * 0.2965164;
        s[2] = 0.57000 * s[2] + w * 1.0526913;
        const double p = (s[0] + s[1] + s[2] + w * 0.1848) * 1300.0;
        v[i] = static_cast<int16_t>(std::lround(std::clamp(p, -32768.0, 32767.0)));
    }
    const auto data = static_cast<uint32_t>(samples * 2);
    uint8_t h[44];
    auto p32 = [&](int at, uint32_t x) { std::memcpy(h + at, &x, 4); };
    auto p16 = [&](int at, uint16_t x) { std::memcpy(h + at, &x, 2); };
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
    const bool ok = ::write(fd, h, sizeof h) == static_cast<ssize_t>(sizeof h) &&
                    ::write(fd, v.data(), data) == static_cast<ssize_t>(data);
    ::close(fd);
    if (!ok) {
        std::remove(name);
        return {};
    }
    return name;
}

// The two inputs, made on first use and removed at exit with what was made beside them.
struct Inputs {
    std::string shortFile = writeNoise(1), longFile = writeNoise(kLongSeconds);
    ~Inputs() {
        for (const std::string& f : {shortFile, longFile})
            if (!f.empty()) std::remove(f.c_str());
        if (!shortFile.empty()) std::remove((shortFile + ".off.bvp").c_str());
    }
};

const std::string& input(int seconds) {
    static const Inputs inputs;
    return seconds == 1 ? inputs.shortFile : inputs.longFile;
}

// An empty home: no default settings file, so no settings run the start-up preset.
std::vector<std::string> quendraEnv() {
    return {"HOME=/tmp/console_run_bench_home", "XDG_CONFIG_HOME=/tmp/console_run_bench_home/.config",
            "PATH=/usr/bin:/bin"};
}

struct Usage {
    bool ok = false;
    double wall = 0.0, cpu = 0.0, rssMb = 0.0;
};

// Runs `words` (the first found on PATH) with `env`, its standard output
// and error to /dev/null; the child's own CPU time and peak RSS.
Usage runProgram(std::vector<std::string> words, std::vector<std::string> env) {
    std::vector<char*> argv, envp;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    Usage u;
    pid_t pid = 0;
    int status = 0;
    rusage r{};
    const auto t0 = std::chrono::steady_clock::now();
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0 &&
        ::wait4(pid, &status, 0, &r) == pid) {
        u.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        u.cpu = brevant::bench::rusageSeconds(r);
        u.rssMb = static_cast<double>(r.ru_maxrss) / 1024.0;
        u.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    posix_spawn_file_actions_destroy(&fa);
    return u;
}

// Times `words` over the iterations: the mean CPU and wall seconds, the
// largest peak RSS and the audio's multiple of real time.
void timeProgram(benchmark::State& state, const std::vector<std::string>& words,
                 const std::vector<std::string>& env, int audioSeconds) {
    double wall = 0.0, cpu = 0.0, rss = 0.0;
    for (auto _ : state) {
        const Usage u = runProgram(words, env);
        if (!u.ok) {
            state.SkipWithError((words[0] + " failed or is not installed").c_str());
            return;
        }
        wall += u.wall;
        cpu += u.cpu;
        rss = std::max(rss, u.rssMb);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["cpu_s"] = cpu / n;
    state.counters["wall_s"] = wall / n;
    state.counters["peak_rss_mb"] = rss;
    state.counters["x_realtime"] = audioSeconds * n / wall;
    state.counters["ns_per_frame"] = cpu / n * 1e9 / (static_cast<double>(audioSeconds) * kRate);
}

// Alternates `ours` and `peer` over the iterations: the best CPU seconds of
// each, their multiples of real time and the peer's CPU over ours (above 1:
// we are faster).
void alternate(benchmark::State& state, const std::vector<std::string>& ours,
               const std::vector<std::string>& peer, const std::vector<std::string>& peerEnv,
               int audioSeconds) {
    double best = 1e30, bestPeer = 1e30;
    for (auto _ : state) {
        const Usage p = runProgram(peer, peerEnv);
        const Usage u = runProgram(ours, quendraEnv());
        if (!u.ok || !p.ok) {
            state.SkipWithError(((u.ok ? peer[0] : ours[0]) + " failed or is not installed").c_str());
            return;
        }
        best = std::min(best, u.cpu);
        bestPeer = std::min(bestPeer, p.cpu);
    }
    const double frames = static_cast<double>(audioSeconds) * kRate;
    state.counters["cpu_s"] = best;
    state.counters["peer_cpu_s"] = bestPeer;
    state.counters["x_realtime_cpu"] = audioSeconds / best;
    state.counters["peer_x_realtime_cpu"] = audioSeconds / bestPeer;
    state.counters["ns_per_frame"] = best * 1e9 / frames;
    state.counters["peer_ns_per_frame"] = bestPeer * 1e9 / frames;
    state.counters["peer_over_ours"] = bestPeer / best;
}

std::string quendraPath() {
    const char* p = std::getenv("QUENDRA");
    return p != nullptr && *p != '\0' ? p : QUENDRA_PATH;
}

// The start-up preset's export with every stage switched off and the pre
// and post amplifiers at 1 (the preset's 10 and 0.92 are no stage: with
// them the output is the input 19 dB up, clipped), so that the output is
// the input.
const std::string& everyStageOff() {
    static const std::string path = [] {
        const std::string p = input(1) + ".off.bvp";
        if (!runProgram({quendraPath(), "-X", p}, quendraEnv()).ok) return std::string();
        std::string text = brevant::bench::readText(p);
        for (size_t at = 0; (at = text.find("Enabled=1", at)) != std::string::npos; at += 9)
            text[at + 8] = '0';
        for (const char* key : {"\nPre amplifier=", "\nPost amplifier="}) {
            const size_t at = text.find(key);
            if (at == std::string::npos) continue;
            const size_t value = at + std::strlen(key);
            text = text.substr(0, value) + "1" + text.substr(text.find_first_of("\r\n", value));
        }
        brevant::bench::writeText(p, text);
        return p;
    }();
    return path;
}

// `copy`: the output should be the input; the counter output_is_input says
// whether its bytes are.
void quendra(benchmark::State& state, int seconds, std::vector<std::string> settings, bool copy = false) {
    const std::string& in = input(seconds);
    if (in.empty()) {
        state.SkipWithError("cannot write the input file");
        return;
    }
    const std::string out = in + ".out.wav";
    std::vector<std::string> words{quendraPath(), "-q", in, out};
    words.insert(words.end(), settings.begin(), settings.end());
    timeProgram(state, words, quendraEnv(), seconds);
    if (copy)
        state.counters["output_is_input"] = brevant::bench::readText(out) == brevant::bench::readText(in);
    std::remove(out.c_str());
}

// Reference: sox copying the same file (a bench-only package).
void soxCopy(benchmark::State& state, int seconds) {
    const std::string& in = input(seconds);
    const std::string out = in + ".sox.wav";
    timeProgram(state, {"sox", in, out}, {"PATH=/usr/bin:/bin"}, seconds);
    std::remove(out.c_str());
}

void withEveryStageOff(benchmark::State& state, int seconds) {
    const std::string& off = everyStageOff();
    if (off.empty()) {
        state.SkipWithError("quendra -X failed");
        return;
    }
    quendra(state, seconds, {"-s", off}, true);
}

// Target: at most 0.10 s and 120 MB.
void BM_StartUp(benchmark::State& state) {
    withEveryStageOff(state, 1);
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_StartUpSoxCopy(benchmark::State& state) {
    soxCopy(state, 1);
}
BENCHMARK(BM_StartUpSoxCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Target: at most 0.25 s CPU per minute.
void BM_EveryStageOff(benchmark::State& state) {
    withEveryStageOff(state, kLongSeconds);
}
BENCHMARK(BM_EveryStageOff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_SoxCopy(benchmark::State& state) {
    soxCopy(state, kLongSeconds);
}
BENCHMARK(BM_SoxCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Target: at least 18 x real time.
void BM_StartUpPreset(benchmark::State& state) {
    quendra(state, kLongSeconds, {});
}
BENCHMARK(BM_StartUpPreset)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Targets: 002-23 at least 10 x, 001-07 (50 us) at least 11 x real time.
void BM_MenuPreset(benchmark::State& state) {
    const char* preset = state.range(0) == 0 ? kWebPreset : kFmPreset;
    state.SetLabel(preset);
    quendra(state, kLongSeconds, {"-p", preset});
}
BENCHMARK(BM_MenuPreset)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The every-stage-off run beside the sox copy.  Target: at most 4 x its CPU.
void BM_BesideSoxEveryStageOff(benchmark::State& state) {
    const std::string& off = everyStageOff();
    const std::string& in = input(kLongSeconds);
    if (off.empty() || in.empty()) {
        state.SkipWithError("no input or quendra -X failed");
        return;
    }
    alternate(state, {quendraPath(), "-q", in, in + ".out.wav", "-s", off}, {"sox", in, in + ".sox.wav"},
              {"PATH=/usr/bin:/bin"}, kLongSeconds);
    std::remove((in + ".out.wav").c_str());
    std::remove((in + ".sox.wav").c_str());
}
BENCHMARK(BM_BesideSoxEveryStageOff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

#ifdef LV2_CHAIN_PATH
// The chains beside the LSP chain.  Targets (peer_over_ours): the start-up
// preset at least 1.0, 001-07 (50 us) at least 0.6, 002-23 at least 0.5.
void BM_BesideLsp(benchmark::State& state) {
    const std::string& in = input(kLongSeconds);
    if (in.empty()) {
        state.SkipWithError("cannot write the input file");
        return;
    }
    std::vector<std::string> ours{quendraPath(), "-q", in, in + ".out.wav"};
    if (state.range(0) > 0) {
        const char* preset = state.range(0) == 1 ? kFmPreset : kWebPreset;
        state.SetLabel(preset);
        ours.insert(ours.end(), {"-p", preset});
    } else {
        state.SetLabel("start-up preset");
    }
    alternate(state, ours, {LV2_CHAIN_PATH, in, in + ".lsp.wav"}, {"PATH=/usr/bin:/bin"}, kLongSeconds);
    std::remove((in + ".out.wav").c_str());
    std::remove((in + ".lsp.wav").c_str());
}
BENCHMARK(BM_BesideLsp)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

}  // namespace

BENCHMARK_MAIN();
