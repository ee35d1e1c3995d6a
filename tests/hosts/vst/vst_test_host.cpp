/*
 * Plays the host's side of the VST calls: it loads a plug-in library, answers the plug-in's
 * callbacks and drives an effect through its dispatcher and process functions. The answers come
 * from one process-wide script, which a test sets before it creates an effect. From there the
 * usual path is prepare, then a generated signal passed through in blocks, with the output
 * gathered at the input's length.
 */
#include "tests/hosts/vst/vst_test_host.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace brevant::vst_test {

// One instance for the whole process, so settings and counts carry over from test to test until
// something resets them.
HostScript& script() {
    static HostScript s;
    return s;
}

intptr_t scriptedCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    HostScript& s = script();
    // Answered ahead of the answerNothing check, so a host that ignores everything else still
    // reports its version.
    if (opcode == vst::audioMasterVersion) return s.version;
    if (s.answerNothing) return 0;
    switch (opcode) {
        case vst::audioMasterIOChanged:
            s.ioChanged.fetch_add(1);
            return 1;
        case vst::audioMasterAutomate:
            s.automated.fetch_add(1);
            return 0;
        default:
            return 0;
    }
}

// A failure does not throw: it leaves its reason in error_, and entry_ is set only once the
// library has loaded.
PluginLibrary::PluginLibrary(const char* path) {
    handle_ = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* e = ::dlerror();
        error_ = e ? e : "dlopen failed";
        return;
    }
    entry_ = reinterpret_cast<EntryProc>(::dlsym(handle_, "VSTPluginMain"));
    if (entry_ == nullptr) error_ = "no VSTPluginMain";
}

// Effects from this library must be closed first, as their code may be unmapped here.
PluginLibrary::~PluginLibrary() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

intptr_t dispatch(AEffect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float option) {
    return e->dispatcher(e, opcode, index, value, ptr, option);
}

// Rate and block size go in before effMainsChanged switches processing on.
void prepare(AEffect* e, float rate, int32_t blockSize) {
    dispatch(e, vst::effOpen);
    dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, rate);
    dispatch(e, vst::effSetBlockSize, 0, blockSize);
    dispatch(e, vst::effMainsChanged, 0, 1);
}

// `status` gets pclose's wait status, not the exit code: on Linux, exit 1 reads as 256. Only
// standard output is captured.
std::string runCommand(const std::string& command, int* status) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) {
        *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = ::pclose(p);
    return out;
}

Stereo testSignal(int frames, float rate) {
    Stereo s;
    s.left.resize(static_cast<size_t>(frames));
    s.right.resize(static_cast<size_t>(frames));
    uint32_t noise = 12345;
    const double w1 = 2.0 * M_PI * 997.0 / rate, w2 = 2.0 * M_PI * 1499.0 / rate;
    for (int k = 0; k < frames; ++k) {
        noise = noise * 1664525u + 1013904223u;
        // The top 24 bits over 2^24 give 0 to just under 1, so n stays within ±0.005 and the sum
        // within ±0.505, short of full scale. The fixed seed makes each run identical.
        const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.01;
        s.left[static_cast<size_t>(k)] = static_cast<float>(0.5 * std::sin(w1 * k) + n);
        s.right[static_cast<size_t>(k)] = static_cast<float>(0.5 * std::sin(w2 * k) - n);
    }
    return s;
}

// `lengths` is cycled and must hold at least one entry, all above zero, or the loop cannot
// advance. With {512}, 1000 frames run as 512 and 488.
Stereo runBlocks(AEffect* e, const Stereo& in, const std::vector<int>& lengths) {
    Stereo out;
    const int frames = static_cast<int>(in.left.size());
    out.left.assign(in.left.size(), 0.0f);
    out.right.assign(in.right.size(), 0.0f);
    size_t next = 0;
    for (int done = 0; done < frames;) {
        const int n = std::min(lengths[next++ % lengths.size()], frames - done);
        // Own copies, so the plug-in reads and writes only the block.
        std::vector<float> l(in.left.begin() + done, in.left.begin() + done + n);
        std::vector<float> r(in.right.begin() + done, in.right.begin() + done + n);
        std::vector<float> ol(static_cast<size_t>(n)), orr(static_cast<size_t>(n));
        float* ins[2] = {l.data(), r.data()};
        float* outs[2] = {ol.data(), orr.data()};
        e->processReplacing(e, ins, outs, n);
        std::copy(ol.begin(), ol.end(), out.left.begin() + done);
        std::copy(orr.begin(), orr.end(), out.right.begin() + done);
        done += n;
    }
    return out;
}

std::pair<std::vector<double>, std::vector<double>> runDoubleBlocks(AEffect* e, const Stereo& in,
                                                                    int length) {
    const int frames = static_cast<int>(in.left.size());
    std::vector<double> outL(in.left.size()), outR(in.right.size());
    for (int done = 0; done < frames;) {
        const int n = std::min(length, frames - done);
        // The float samples are widened to double here; the output stays double, so no precision
        // is lost on return.
        std::vector<double> l(in.left.begin() + done, in.left.begin() + done + n);
        std::vector<double> r(in.right.begin() + done, in.right.begin() + done + n);
        std::vector<double> ol(static_cast<size_t>(n)), orr(static_cast<size_t>(n));
        double* ins[2] = {l.data(), r.data()};
        double* outs[2] = {ol.data(), orr.data()};
        e->processDoubleReplacing(e, ins, outs, n);
        std::copy(ol.begin(), ol.end(), outL.begin() + done);
        std::copy(orr.begin(), orr.end(), outR.begin() + done);
        done += n;
    }
    return {outL, outR};
}

}  // namespace brevant::vst_test
