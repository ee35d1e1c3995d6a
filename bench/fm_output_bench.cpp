// What playing the FM output on a sound card adds to the plug-in's block
// call.  Two instances in one process, both with the FM transmitter on (the
// multiplex made): one with the FM output on the ALSA default PCM, a JACK
// client on a 192 kHz dummy server of the bench's own, the other with the
// FM output off.  Blocks of 512 frames at 48 kHz paced in real time (the
// card takes the multiplex at its own clock); in each period both
// instances get the same block, in a fixed random order.
//
// Counters, per block, in microseconds of the calling thread's CPU time:
//   on_mean_us, on_worst_us    the instance playing the FM output.
//   off_mean_us, off_worst_us  the instance without it.
//   on_pct  on_mean_us over off_mean_us, less 100 (the target: within 5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "hosts/vst/abrevant.h"
#include "tests/core/devices/jack_rig.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace brevant;
using namespace brevant::bench;

constexpr int kRate = 48000, kBlock = 512;

intptr_t quietHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

std::string settings(bool fmOutput) {
    return std::string(
               "[FM Transmitter]\r\nEnabled=1\r\nStereo encoder enabled=1\r\n"
               "[Direct soundcard access]\r\nEnabled=") +
           (fmOutput ? "1" : "0") + "\r\nDevice ID=default\r\nVolume=1\r\nSend to host=Normal\r\n";
}

vst::AEffect* instance(const std::string& ini, bool fmOutput) {
    std::ofstream(ini, std::ios::binary) << settings(fmOutput);
    vst_host::ABrevant* effect = vst_host::createEffectInstance(quietHost);
    if (effect == nullptr) return nullptr;
    vst::AEffect* e = effect->getAeffect();
    e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    e->dispatcher(e, vst::effSetBlockSize, 0, kBlock, nullptr, 0.0f);
    e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    return e;
}

bool portsListed(const testing::TempDir& dir, const std::string& port) {
    const std::string list = dir / "ports.txt";
    if (testing::exitWithin(testing::spawnTo({"/usr/bin/jack_lsp"}, list.c_str()), 3000) != 0) return false;
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);)
        if (line == port) return true;
    return false;
}

void BM_FmOutputBlock(benchmark::State& state) {
    if (!testing::haveJack()) {
        state.SkipWithError("jackd missing");
        return;
    }
    testing::TempDir home("fm-output-bench");
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    std::filesystem::create_directories(home / "brevant");
    // Linked into the bench, the plug-in reads the default settings file.
    const std::string ini = home / "brevant/vst_brevant.ini";
    testing::JackServer server(192000, 1024);
    if (!server.ready()) {
        state.SkipWithError("the JACK server did not start");
        return;
    }
    testing::AlsaRig alsa(
        "pcm.!default { type plug slave.pcm { type jack name \"bvfm\" playback_ports { 0 system:playback_1 "
        "1 system:playback_2 } } }\n");
    vst::AEffect* on = instance(ini, true);
    vst::AEffect* off = instance(ini, false);
    if (on == nullptr || off == nullptr) {
        state.SkipWithError("no instance");
        return;
    }

    std::vector<float> sl(kBlock), sr(kBlock), l(kBlock), r(kBlock), ol(kBlock), orr(kBlock);
    float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {ol.data(), orr.data()};
    int64_t frame = 0;
    // Blocks paced on the monotonic clock, one period apart.
    const auto blockTime = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * kBlock / kRate));
    auto next = std::chrono::steady_clock::now();
    const auto period = [&] {
        for (int k = 0; k < kBlock; ++k, ++frame) {
            sl[static_cast<size_t>(k)] =
                static_cast<float>(0.25 * std::sin(2 * M_PI * 997.0 * static_cast<double>(frame) / kRate));
            sr[static_cast<size_t>(k)] = -0.5f * sl[static_cast<size_t>(k)];
        }
        next += blockTime;
    };
    const auto call = [&](vst::AEffect* e) {
        std::copy(sl.begin(), sl.end(), l.begin());
        std::copy(sr.begin(), sr.end(), r.begin());
        const double t0 = thread_cpu_seconds();
        e->processReplacing(e, ins, outs, kBlock);
        return thread_cpu_seconds() - t0;
    };
    // Two seconds to open the card and fill the pipelines.
    const int warm = 2 * kRate / kBlock;
    for (int i = 0; i < warm; ++i) {
        period();
        call(on);
        call(off);
        std::this_thread::sleep_until(next);
    }
    if (!portsListed(home, "bvfm:out_000")) {
        state.SkipWithError("the FM output did not open");
        return;
    }
    next = std::chrono::steady_clock::now();
    std::minstd_rand order(1);
    double sumOn = 0.0, sumOff = 0.0, worstOn = 0.0, worstOff = 0.0;
    int64_t blocks = 0;
    const int calls = 4 * kRate / kBlock;  // four seconds per iteration
    for (auto _ : state) {
        for (int i = 0; i < calls; ++i) {
            period();
            double a = 0.0, b = 0.0;
            if ((order() & 1) == 0) {
                a = call(on);
                b = call(off);
            } else {
                b = call(off);
                a = call(on);
            }
            sumOn += a;
            sumOff += b;
            worstOn = std::max(worstOn, a);
            worstOff = std::max(worstOff, b);
            ++blocks;
            std::this_thread::sleep_until(next);
        }
    }
    const double n = static_cast<double>(std::max<int64_t>(blocks, 1));
    state.counters["on_mean_us"] = 1e6 * sumOn / n;
    state.counters["on_worst_us"] = 1e6 * worstOn;
    state.counters["off_mean_us"] = 1e6 * sumOff / n;
    state.counters["off_worst_us"] = 1e6 * worstOff;
    state.counters["on_pct"] = sumOff > 0.0 ? 100.0 * (sumOn / sumOff - 1.0) : 0.0;
    for (vst::AEffect* e : {on, off}) e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
}
BENCHMARK(BM_FmOutputBlock)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
