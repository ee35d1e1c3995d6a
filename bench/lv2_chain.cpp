// A minimal LV2 host for the chain benches: reads a 16-bit stereo WAV,
// runs it through LSP's stereo multiband compressor (classic mode, its
// default 4 bands) and LSP's stereo limiter (full 4x oversampling) in
// blocks of 512 frames, and writes a 16-bit stereo WAV.
//   lv2_chain IN.wav OUT.wav
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Two plug-in instances are chained through three pairs of planar float buffers: the first reads
// pair a and writes b, the second reads b and writes c. Ports are connected once, when a plug-in
// is opened, so the main loop only refills a, resets the atom buffers, runs both instances in
// order and converts c back to interleaved 16-bit. The URI table is shared by both plug-ins and by
// the host's own atom headers, so a type number means the same thing to all of them.
constexpr uint32_t kBlock = 512;
constexpr size_t kAtomBytes = 256 * 1024;

std::map<std::string, LV2_URID> g_uris;

// Returns the same id for a URI each time, because entries are never erased. Ids start at 1 since
// LV2 reserves 0 for "no id": the first URI gets 1, the second 2.
LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri) {
    const auto it = g_uris.find(uri);
    if (it != g_uris.end()) return it->second;
    const auto id = static_cast<LV2_URID>(g_uris.size() + 1);
    g_uris.emplace(uri, id);
    return id;
}

// One plug-in instance with its control values at their defaults, except
// those named in `set`; audio ports connected to `in` and `out`.
struct Plugin {
    LilvInstance* instance = nullptr;
    // Ports point straight into this vector, so it must not be resized once open() has connected
    // them.
    std::vector<float> controls;
    // Each buffer is its own heap block, so its address stays put while the vector grows; uint64_t
    // elements give the 8-byte alignment that atoms need.
    std::vector<std::unique_ptr<uint64_t[]>> atoms;
    std::vector<bool> atomIsIn;

    // Returns true only if two audio inputs and two audio outputs were connected. The buffers
    // behind in and out must outlive the instance, which keeps the pointers.
    bool open(LilvWorld* world, const LilvPlugins* all, const char* uri, double rate,
              const LV2_Feature* const* features, const std::map<std::string, float>& set, float* in[2],
              float* out[2]) {
        LilvNode* u = lilv_new_uri(world, uri);
        const LilvPlugin* p = lilv_plugins_get_by_uri(all, u);
        lilv_node_free(u);
        if (p == nullptr) return false;
        instance = lilv_plugin_instantiate(p, rate, features);
        if (instance == nullptr) return false;
        const uint32_t n = lilv_plugin_get_num_ports(p);
        controls.assign(n, 0.0f);
        std::vector<float> defaults(n, 0.0f);
        lilv_plugin_get_port_ranges_float(p, nullptr, nullptr, defaults.data());
        LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
        LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
        LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
        int audioIn = 0, audioOut = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
            const bool isIn = lilv_port_is_a(p, port, input);
            if (lilv_port_is_a(p, port, audio)) {
                // An audio port beyond the second in its direction is connected to null and not
                // counted.
                float* buffer = isIn ? (audioIn < 2 ? in[audioIn++] : nullptr)
                                     : (audioOut < 2 ? out[audioOut++] : nullptr);
                lilv_instance_connect_port(instance, i, buffer);
            } else if (lilv_port_is_a(p, port, control)) {
                const char* sym = lilv_node_as_string(lilv_port_get_symbol(p, port));
                const auto it = set.find(sym);
                // A value in the set wins over the port's default; lilv reports a missing default
                // as NaN, which becomes 0 here.
                controls[i] = it != set.end() ? it->second : (std::isnan(defaults[i]) ? 0.0f : defaults[i]);
                lilv_instance_connect_port(instance, i, &controls[i]);
            } else if (lilv_port_is_a(p, port, atom)) {
                atoms.emplace_back(new uint64_t[kAtomBytes / 8]());
                atomIsIn.push_back(isIn);
                lilv_instance_connect_port(instance, i, atoms.back().get());
            } else {
                lilv_instance_connect_port(instance, i, nullptr);
            }
        }
        lilv_node_free(audio);
        lilv_node_free(control);
        lilv_node_free(input);
        lilv_node_free(atom);
        resetAtoms();
        lilv_instance_activate(instance);
        return audioIn == 2 && audioOut == 2;
    }

    // Before each run: an empty input sequence, a whole output buffer.
    void resetAtoms() {
        for (size_t i = 0; i < atoms.size(); ++i) {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(atoms[i].get());
            seq->atom.type = mapUri(nullptr, atomIsIn[i] ? LV2_ATOM__Sequence : LV2_ATOM__Chunk);
            seq->atom.size = atomIsIn[i] ? sizeof(LV2_Atom_Sequence_Body) : kAtomBytes - sizeof(LV2_Atom);
            seq->body.unit = 0;
        }
    }

    ~Plugin() {
        // A non-null instance has always been activated, as open() has no early return between the
        // two steps.
        if (instance != nullptr) {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lv2_chain IN.wav OUT.wav\n");
        return 2;
    }
    FILE* f = std::fopen(argv[1], "rb");
    if (f == nullptr) return 1;
    uint8_t header[44];
    if (std::fread(header, 1, sizeof header, f) != sizeof header) return 1;
    uint32_t rate = 0, bytes = 0;
    // In a canonical 44-byte WAV header the sample rate is at byte 24 and the data size at byte
    // 40. A size of 4096 bytes gives 2048 samples, or 1024 stereo frames.
    std::memcpy(&rate, header + 24, 4);
    std::memcpy(&bytes, header + 40, 4);
    std::vector<int16_t> pcm(bytes / 2);
    if (std::fread(pcm.data(), 2, pcm.size(), f) != pcm.size()) return 1;
    std::fclose(f);

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    const LilvPlugins* all = lilv_world_get_all_plugins(world);
    LV2_URID_Map map{nullptr, mapUri};
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    // The feature list ends with a null pointer, as LV2 requires.
    const LV2_Feature* features[] = {&mapFeature, nullptr};

    std::vector<float> a[2], b[2], c[2];
    for (int ch = 0; ch < 2; ++ch) {
        a[ch].assign(kBlock, 0.0f);
        b[ch].assign(kBlock, 0.0f);
        c[ch].assign(kBlock, 0.0f);
    }
    float* ia[2] = {a[0].data(), a[1].data()};
    float* ib[2] = {b[0].data(), b[1].data()};
    float* ic[2] = {c[0].data(), c[1].data()};
    int rc = 0;
    {
        // This inner scope destroys both instances before the world they came from is freed.
        Plugin mb, lim;
        if (!mb.open(world, all, "http://lsp-plug.in/plugins/lv2/mb_compressor_stereo", rate, features,
                     {{"mode", 0.0f}}, ia, ib) ||
            !lim.open(world, all, "http://lsp-plug.in/plugins/lv2/limiter_stereo", rate, features,
                      {{"ovs", 15.0f}}, ib, ic)) {
            std::fprintf(stderr, "LSP's LV2 plug-ins are not installed\n");
            rc = 1;
        } else {
            const size_t frames = pcm.size() / 2;
            std::vector<int16_t> outPcm(pcm.size());
            for (size_t at = 0; at < frames; at += kBlock) {
                // The last block may be shorter: 1200 frames run as 512, 512 and 176.
                const auto n = static_cast<uint32_t>(std::min<size_t>(kBlock, frames - at));
                for (uint32_t i = 0; i < n; ++i) {
                    a[0][i] = pcm[2 * (at + i)] * (1.0f / 32768.0f);
                    a[1][i] = pcm[2 * (at + i) + 1] * (1.0f / 32768.0f);
                }
                mb.resetAtoms();
                lim.resetAtoms();
                lilv_instance_run(mb.instance, n);
                lilv_instance_run(lim.instance, n);
                for (uint32_t i = 0; i < n; ++i)
                    for (int ch = 0; ch < 2; ++ch) {
                        // Full scale 1.0 would become 32768, one more than int16_t holds, so the
                        // upper limit is 32767.
                        const float v = std::clamp(c[ch][i] * 32768.0f, -32768.0f, 32767.0f);
                        outPcm[2 * (at + i) + ch] = static_cast<int16_t>(std::lrint(v));
                    }
            }
            FILE* o = std::fopen(argv[2], "wb");
            // The input header is written back unchanged, since rate, format and data length stay
            // the same.
            rc = o != nullptr && std::fwrite(header, 1, sizeof header, o) == sizeof header &&
                         std::fwrite(outPcm.data(), 2, outPcm.size(), o) == outPcm.size()
                     ? 0
                     : 1;
            if (o != nullptr) std::fclose(o);
        }
    }
    lilv_world_free(world);
    return rc;
}
