// Drives one plug-in library as a host does and prints what it saw, so that
// builds of two widths (a 32-bit and a 64-bit plug-in cannot share a
// process) can be compared by a test of either.
//   vst_probe names PLUGIN               the record, then every parameter's name
//   vst_probe render PLUGIN IN OUT [INDEX VALUE FRAME]...
//                                        IN (float32 L/R pairs) at 48 kHz in
//                                        512-frame blocks, the output as IN;
//                                        each parameter write before the block
//                                        that holds its frame
//   vst_probe speed PLUGIN SECONDS       ns per stereo frame of the block path
//   vst_probe memory PLUGIN              resident kB after loading, then after each
//                                        of three instances that ran blocks
//   vst_probe serve PLUGIN SECONDS [TIMES [SILENT_AFTER]]
//                                        a 1 kHz tone at -12 dBFS in 512-frame
//                                        blocks at 48 kHz paced in real time,
//                                        until SIGTERM or SECONDS; silence from
//                                        second SILENT_AFTER on; prints
//                                        "serving T" once the instance runs (T:
//                                        the steady clock's milliseconds at the
//                                        first block's due time, which TIMES'
//                                        start times count from);
//                                        TIMES gets each block's start and call
//                                        time (ms) and output RMS
// The settings folder is the caller's (XDG_CONFIG_HOME).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/cpu_clock.h"
#include "tests/hosts/vst/vst_test_host.h"

namespace {

using namespace brevant::vst_test;
namespace vst = brevant::vst;

constexpr float kRate = 48000.0f;
constexpr int kBlock = 512;

long residentKb() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return kb;
}

int names(AEffect* e) {
    std::printf("record %d %d %d %d %08x %08x\n", e->numInputs, e->numOutputs, e->numPrograms, e->numParams,
                static_cast<unsigned>(e->uniqueID), static_cast<unsigned>(e->flags));
    for (int32_t i = 0; i < e->numParams; ++i) {
        char text[256] = {};
        dispatch(e, vst::effGetParamName, i, 0, text);
        std::printf("%d %s\n", i, text);
    }
    dispatch(e, vst::effClose);
    return 0;
}

struct Write {
    int32_t index;
    float value;
    long frame;
};

int render(AEffect* e, const char* input, const char* path, const std::vector<Write>& writes) {
    Stereo in;
    if (FILE* f = std::fopen(input, "rb")) {
        for (float pair[2]; std::fread(pair, sizeof pair, 1, f) == 1;) {
            in.left.push_back(pair[0]);
            in.right.push_back(pair[1]);
        }
        std::fclose(f);
    }
    if (in.left.empty()) return 2;
    prepare(e, kRate, kBlock);
    Stereo out;
    if (writes.empty()) {
        out = runBlocks(e, in, {kBlock});
    } else {
        std::vector<float> ol(kBlock), orr(kBlock);
        for (size_t at = 0; at < in.left.size(); at += kBlock) {
            const int n = static_cast<int>(std::min<size_t>(kBlock, in.left.size() - at));
            for (const Write& w : writes)
                if (w.frame >= static_cast<long>(at) && w.frame < static_cast<long>(at) + n)
                    e->setParameter(e, w.index, w.value);
            float* ins[2] = {in.left.data() + at, in.right.data() + at};
            float* outs[2] = {ol.data(), orr.data()};
            e->processReplacing(e, ins, outs, n);
            out.left.insert(out.left.end(), ol.begin(), ol.begin() + n);
            out.right.insert(out.right.end(), orr.begin(), orr.begin() + n);
        }
    }
    dispatch(e, vst::effClose);
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return 1;
    bool ok = true;
    for (size_t k = 0; k < out.left.size(); ++k) {
        const float pair[2] = {out.left[k], out.right[k]};
        ok = ok && std::fwrite(pair, sizeof pair, 1, f) == 1;
    }
    return std::fclose(f) == 0 && ok ? 0 : 1;
}

int speed(AEffect* e, double seconds) {
    prepare(e, kRate, kBlock);
    const Stereo in = testSignal(kBlock * 64, kRate);
    std::vector<float> ol(kBlock), orr(kBlock);
    const auto run = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {
            const size_t at = static_cast<size_t>(b % 64) * kBlock;
            float* ins[2] = {const_cast<float*>(in.left.data() + at),
                             const_cast<float*>(in.right.data() + at)};
            float* outs[2] = {ol.data(), orr.data()};
            e->processReplacing(e, ins, outs, kBlock);
        }
    };
    run(static_cast<int>(kRate) * 2 / kBlock);  // past the start-up
    const int blocks = static_cast<int>(seconds * kRate / kBlock);
    const double start = brevant::processCpuSeconds();
    run(blocks);
    const double spent = brevant::processCpuSeconds() - start;
    dispatch(e, vst::effClose);
    std::printf("%.3f\n", 1e9 * spent / (static_cast<double>(blocks) * kBlock));
    return 0;
}

volatile std::sig_atomic_t terminated = 0;

void onTerminate(int) {
    terminated = 1;
}

// Before the plug-in is made: its web server answers while it starts.
void catchTerminate() {
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
}

int serve(AEffect* e, double seconds, const char* timesPath, double silentAfter) {
    prepare(e, kRate, kBlock);
    // One period of 1 kHz at 48 kHz is 48 frames: a block of them repeats.
    const float amplitude = std::pow(10.0f, -12.0f / 20.0f);
    std::vector<float> tone(kBlock * 3);
    for (size_t k = 0; k < tone.size(); ++k)
        tone[k] =
            amplitude * std::sin(2.0f * static_cast<float>(M_PI) * 1000.0f * static_cast<float>(k) / kRate);
    std::vector<float> ol(kBlock), orr(kBlock), silence(kBlock, 0.0f);
    struct Time {
        double startMs, callMs, rms;
    };
    std::vector<Time> times;
    times.reserve(static_cast<size_t>(seconds * kRate / kBlock) + 16);
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    const auto period = std::chrono::duration<double>(kBlock / static_cast<double>(kRate));
    std::printf("serving %.3f\n",
                std::chrono::duration<double, std::milli>(begin.time_since_epoch()).count());
    std::fflush(stdout);
    for (long b = 0; terminated == 0; ++b) {
        const auto due = begin + std::chrono::duration_cast<Clock::duration>(period * static_cast<double>(b));
        if (std::chrono::duration<double>(due - begin).count() >= seconds) break;
        std::this_thread::sleep_until(due);
        const size_t at = static_cast<size_t>((b * kBlock) % 48);
        const bool silent =
            silentAfter >= 0.0 && std::chrono::duration<double>(due - begin).count() >= silentAfter;
        float* in = silent ? silence.data() : tone.data() + at;
        float* ins[2] = {in, in};
        float* outs[2] = {ol.data(), orr.data()};
        const auto start = Clock::now();
        e->processReplacing(e, ins, outs, kBlock);
        const auto end = Clock::now();
        double sum = 0.0;
        for (int k = 0; k < kBlock; ++k) sum += 0.5 * (ol[k] * ol[k] + orr[k] * orr[k]);
        times.push_back({std::chrono::duration<double, std::milli>(start - begin).count(),
                         std::chrono::duration<double, std::milli>(end - start).count(),
                         std::sqrt(sum / kBlock)});
    }
    dispatch(e, vst::effClose);
    if (timesPath == nullptr) return 0;
    FILE* f = std::fopen(timesPath, "w");
    if (f == nullptr) return 1;
    for (const Time& t : times) std::fprintf(f, "%.3f %.3f %.6f\n", t.startMs, t.callMs, t.rms);
    return std::fclose(f) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vst_probe names|render|speed|memory|serve PLUGIN [...]\n");
        return 2;
    }
    const std::string mode = argv[1];
    PluginLibrary lib(argv[2]);
    if (!lib.loaded()) {
        std::fprintf(stderr, "%s\n", lib.error().c_str());
        return 1;
    }
    if (mode == "memory") {
        std::printf("%ld", residentKb());
        std::vector<AEffect*> effects;
        for (int i = 0; i < 3; ++i) {
            AEffect* e = lib.create();
            if (e == nullptr) return 1;
            effects.push_back(e);
            prepare(e, kRate, kBlock);
            (void)runBlocks(e, testSignal(kBlock * 16, kRate), {kBlock});
            std::printf(" %ld", residentKb());
        }
        std::printf("\n");
        for (AEffect* e : effects) dispatch(e, vst::effClose);
        return 0;
    }
    if (mode == "serve") catchTerminate();
    AEffect* e = lib.create();
    if (e == nullptr) return 1;
    if (mode == "names") return names(e);
    if (mode == "render" && argc >= 5 && (argc - 5) % 3 == 0) {
        std::vector<Write> writes;
        for (int a = 5; a + 2 < argc; a += 3)
            writes.push_back({static_cast<int32_t>(std::atoi(argv[a])),
                              static_cast<float>(std::atof(argv[a + 1])), std::atol(argv[a + 2])});
        return render(e, argv[3], argv[4], writes);
    }
    if (mode == "speed" && argc == 4) return speed(e, std::atof(argv[3]));
    if (mode == "serve" && argc >= 4 && argc <= 6)
        return serve(e, std::atof(argv[3]), argc >= 5 ? argv[4] : nullptr,
                     argc == 6 ? std::atof(argv[5]) : -1.0);
    std::fprintf(stderr, "unknown mode or arguments\n");
    return 2;
}
