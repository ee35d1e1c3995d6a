// Writes pictures as the image store decodes them, for the comparison with
// python3-pil in skin_decode_pil.py.  Each output is "W H\n" and W x H RGBA
// pixels.
//   skin_decode_dump builtin OUTDIR   every built-in picture (tall ones
//                                     allowed): N.png (its bytes) and
//                                     N.rgba, N its entry index
//   skin_decode_dump file FILE OUT [tall]
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ui/paint/gui_state.h"
#include "ui/skin/skin_store.h"

namespace {

using namespace brevant::ui;

bool write_rgba(const std::string& path, const SkinImageRecord& r) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "%d %d\n", r.width, r.height);
    for (size_t k = 0; k < size_t(r.width) * size_t(r.height); ++k) {
        const uint32_t p = r.pixels[k];
        const unsigned char c[4] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)};
        std::fwrite(c, 1, 4, f);
    }
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto gui = std::make_unique<GuiState>();
    gui->skin.skinsFolder = "/nonexistent/brevant-skins";
    if (argc == 3 && std::strcmp(argv[1], "builtin") == 0) {
        const BuiltinImageTable& t = builtin_image_table();
        for (int32_t k = 0; k < t.count; ++k) {
            std::string name = t.entries[k].name;
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
            const size_t colon = name.find(':');
            const std::string prefix = colon == std::string::npos ? "" : name.substr(0, colon);
            std::snprintf(gui->skin.skinPrefix, sizeof gui->skin.skinPrefix, "%s", prefix.c_str());
            SkinImageRecord r;
            gui->load_png(name.substr(colon == std::string::npos ? 0 : colon + 1).c_str(), r, true);
            const std::string out = std::string(argv[2]) + "/" + std::to_string(k);
            FILE* f = std::fopen((out + ".png").c_str(), "wb");
            if (!f) return 1;
            std::fwrite(t.block + t.entries[k].offset, 1, t.entries[k].length, f);
            if (std::fclose(f) != 0 || !write_rgba(out + ".rgba", r)) return 1;
        }
        return 0;
    }
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "file") == 0) {
        const std::string path = argv[2];
        const size_t slash = path.rfind('/');
        gui->skin.skinsFolder = slash == std::string::npos ? "." : path.substr(0, slash);
        SkinImageRecord r;
        gui->load_png(path.substr(slash == std::string::npos ? 0 : slash + 1).c_str(), r, argc == 5);
        return write_rgba(argv[3], r) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: skin_decode_dump builtin OUTDIR | file FILE OUT [tall]\n");
    return 2;
}
