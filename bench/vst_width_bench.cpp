// The plug-in's block path at 48 kHz in 512-frame blocks, 64-bit beside
// 32-bit in the same run, each in its own build's probe (a process of its
// width), and the resident memory of three instances of each.  Needs
// ./do build32 (the 32-bit build folder is BREVANT_I386_BUILD).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Width {
    const char* name;
    std::string probe, plugin;
};

const Width kWidths[] = {
    {"64-bit", VST_PROBE_64, VST_PLUGIN_64},
    {"32-bit", std::string(I386_BUILD) + "/tests/hosts/vst/vst_probe",
     std::string(I386_BUILD) + "/hosts/vst/vst_brevant.so"},
};

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
        ::pclose(p);
    }
    return out;
}

// A settings folder of the run's own, so both widths start from the same state.
std::string probeCommand(const Width& w, const std::string& mode) {
    return "d=$(mktemp -d) && XDG_CONFIG_HOME=$d " + w.probe + " " + mode + " " + w.plugin +
           (mode == "speed" ? " 10" : "") + "; rm -rf $d";
}

double ns64 = 0;

void BM_BlockPath(benchmark::State& state) {
    const Width& w = kWidths[state.range(0)];
    struct stat st {};
    if (::stat(w.probe.c_str(), &st) != 0 || ::stat(w.plugin.c_str(), &st) != 0) {
        state.SkipWithError((w.plugin + " not built (./do build32)").c_str());
        return;
    }
    double ns = 0;
    for (auto _ : state) {
        ns = std::atof(run(probeCommand(w, "speed")).c_str());
        state.SetIterationTime(ns * 1e-9 * 48000.0 * 10);
    }
    if (state.range(0) == 0) ns64 = ns;
    std::istringstream rss(run(probeCommand(w, "memory")));
    std::vector<long> kb;
    for (long v; rss >> v;) kb.push_back(v);
    state.SetLabel(w.name);
    state.counters["ns_per_frame"] = ns;
    state.counters["x_realtime"] = ns > 0 ? 1e9 / 48000.0 / ns : 0;
    if (ns64 > 0) state.counters["vs_64bit"] = ns / ns64;
    if (kb.size() == 4) {
        long most = 0;
        for (size_t i = 1; i < kb.size(); ++i) most = std::max(most, kb[i] - kb[i - 1]);
        state.counters["MB_per_instance"] = static_cast<double>(most) / 1024.0;
    }
}
BENCHMARK(BM_BlockPath)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
