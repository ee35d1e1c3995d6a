// Draws the program's built-in pictures (the default skin's faces, frames,
// icons and meter ramps, and the entries of the six other skins) and writes
// them with the default border texts and the given files (the fonts) as one
// C++ source: the block of file bytes and the table of named entries.
//
//   make_skin_images OUTPUT.cpp [FILE...]
#include <lodepng.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ui/skin/drawing_tables.h"
#include "ui/skin/image_sets.h"

namespace {

using brevant::ui::kImageSetCount;
using brevant::ui::kImageSets;
using brevant::ui::MeterColourScheme;

struct Entry {
    std::string name;
    std::vector<unsigned char> bytes;
};

// Pixels 0xAARRGGBB, rows top first.
struct Picture {
    int32_t w = 0, h = 0;
    std::vector<uint32_t> px;
};

uint32_t mix(uint32_t a, uint32_t b, int32_t weightB) {
    uint32_t out = a & 0xff000000u;
    for (int32_t s = 0; s < 24; s += 8) {
        const int32_t ca = int32_t(a >> s & 0xff), cb = int32_t(b >> s & 0xff);
        out |= uint32_t((ca * (256 - weightB) + cb * weightB) >> 8) << s;
    }
    return out;
}

std::vector<unsigned char> encode(const Picture& p) {
    std::vector<unsigned char> raw(size_t(p.w) * size_t(p.h) * 4);
    for (size_t k = 0; k < p.px.size(); ++k) {
        raw[k * 4 + 0] = uint8_t(p.px[k] >> 16);
        raw[k * 4 + 1] = uint8_t(p.px[k] >> 8);
        raw[k * 4 + 2] = uint8_t(p.px[k]);
        raw[k * 4 + 3] = uint8_t(p.px[k] >> 24);
    }
    std::vector<unsigned char> png;
    if (lodepng::encode(png, raw, unsigned(p.w), unsigned(p.h), LCT_RGBA, 8) != 0) png.clear();
    return png;
}

// The colour of set k: hues spread round the circle, mid saturation.
uint32_t set_colour(int32_t k) {
    const int32_t h = (k * 37) % 360;
    const int32_t x = (h % 60) * 255 / 60;
    int32_t r, g, b;
    switch (h / 60) {
        case 0:
            r = 255, g = x, b = 0;
            break;
        case 1:
            r = 255 - x, g = 255, b = 0;
            break;
        case 2:
            r = 0, g = 255, b = x;
            break;
        case 3:
            r = 0, g = 255 - x, b = 255;
            break;
        case 4:
            r = x, g = 0, b = 255;
            break;
        default:
            r = 255, g = 0, b = 255 - x;
            break;
    }
    return mix(0xff000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b), 0xff707070u, 128);
}

int32_t width_of(const std::string& name) {
    if (name.find("Window") != std::string::npos && name.find("warningWindow") != 0) return 96;
    if (name == "warningWindow") return 96;
    if (name.rfind("icon_", 0) == 0 || name.find("Checkbox") != std::string::npos) return 20;
    if (name.rfind("bg_", 0) == 0 || name.find("container") != std::string::npos) return 64;
    if (name == "widget_meterVertical") return 20;
    return 40;
}

int32_t height_of(const std::string& name) {
    if (name == "infoWindow" || name == "helpWindowVelmor" || name == "warningWindow") return 80;
    if (name.rfind("icon_", 0) == 0 || name.find("Checkbox") != std::string::npos) return 20;
    if (name.rfind("bg_", 0) == 0 || name.find("container") != std::string::npos) return 48;
    if (name == "widget_meterVertical") return 48;
    return 24;
}

// A bevelled face: a light top-left edge, a dark bottom-right edge, a
// vertical shade over the face and a one-pixel outline.
Picture face(int32_t w, int32_t h, uint32_t colour) {
    Picture p{w, h, std::vector<uint32_t>(size_t(w) * size_t(h))};
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t c = mix(colour, 0xff000000u, y * 64 / std::max(1, h - 1));
            const int32_t edge = std::min(std::min(x, y), std::min(w - 1 - x, h - 1 - y));
            if (edge == 0)
                c = 0xff101010u;
            else if (edge < 3)
                c = (x < w - 1 - x && y < h - 1 - y) || x + y < (w + h) / 2 ? mix(c, 0xffffffffu, 96)
                                                                            : mix(c, 0xff000000u, 96);
            p.px[size_t(y) * size_t(w) + size_t(x)] = c;
        }
    }
    return p;
}

enum Variant { kNormal, kHover, kActive, kDisabled };

uint32_t variant_colour(uint32_t c, Variant v) {
    switch (v) {
        case kHover:
            return mix(c, 0xffffffffu, 80);
        case kActive:
            return mix(c, 0xff000000u, 80);
        case kDisabled:
            return mix(c, 0xff808080u, 200);
        default:
            return c;
    }
}

// The ramp picture of a kind: column j, row 255 - i holds entry i.
Picture ramp(const MeterColourScheme& ramps, int32_t kind) {
    Picture p{3, 256, std::vector<uint32_t>(3 * 256)};
    for (int32_t j = 0; j < 3; ++j)
        for (int32_t i = 0; i < 256; ++i)
            p.px[size_t(255 - i) * 3 + size_t(j)] = 0xff000000u | (*ramps.ramp(kind, j))[size_t(i)];
    return p;
}

// A skin's picture: every pixel drawn a quarter or more towards the skin's
// colour.
Picture tinted(Picture p, uint32_t tint) {
    for (uint32_t& c : p.px) c = mix(c, tint, 96);
    return p;
}

int32_t ramp_kind(const char* name) {
    for (const auto& r : brevant::ui::kMeterRamps)
        if (std::strcmp(r.name, name) == 0) return r.kind;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_skin_images OUTPUT.cpp [FILE...]\n");
        return 2;
    }
    MeterColourScheme ramps;
    brevant::ui::build_default_ramps(ramps);

    std::vector<Entry> entries;
    std::vector<std::pair<std::string, Picture>> defaults;  // every default picture, in order
    for (int32_t k = 0; k < kImageSetCount; ++k) {
        const auto& s = kImageSets[k];
        const std::string base = s.name;
        const uint32_t colour = set_colour(k);
        const bool want[4] = {true, s.hover, s.active, s.disabled};
        const char* suffix[4] = {"", "-hover", "-active", "-disabled"};
        for (int32_t v = 0; v < 4; ++v) {
            if (!want[v]) continue;
            defaults.emplace_back(base + suffix[v] + ".png",
                                  face(width_of(base), height_of(base), variant_colour(colour, Variant(v))));
        }
    }
    const char* defaultRamps[] = {
        "meter_volume",  "meter_volumeRed",   "meter_declipper",  "meter_noiseGate",   "meter_stereoBoost",
        "meter_agc",     "meter_agcGate",     "meter_compressor", "meter_compressor2", "meter_bassBoost",
        "meter_clipper", "meter_bassClipper", "meter_deesser"};
    for (const char* r : defaultRamps)
        defaults.emplace_back(std::string(r) + ".png", ramp(ramps, ramp_kind(r)));
    for (const auto& d : defaults) entries.push_back({d.first, encode(d.second)});

    struct Border {
        const char* text;
        std::vector<const char*> names;
    };
    const Border borders[] = {
        {"8 8 8 8", {"widget_on_b.bord", "widget_on_b-hover.bord"}},
        {"0 0 0 0",
         {"widget_on_2_b.bord", "widget_on_2_b-hover.bord", "widget_off_2_b.bord",
          "widget_off_2_b-hover.bord"}},
        {"3 3 3 3\n",
         {"widget_mini.bord", "widget_mini-hover.bord", "widget_miniSlider.bord",
          "widget_miniSlider-hover.bord"}},
        {"2 2 2 2", {"widget_meterVertical.bord", "widget_meterVertical-disabled.bord"}},
        {"19 32 32 16\n", {"infoWindow.bord", "helpWindowVelmor.bord", "warningWindow.bord"}},
    };
    for (const Border& b : borders)
        for (const char* n : b.names)
            entries.push_back({n, std::vector<unsigned char>(b.text, b.text + std::strlen(b.text))});

    // Files made by other tools (the fonts), under their own names.
    for (int i = 2; i < argc; ++i) {
        const std::string path = argv[i];
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) {
            std::perror(argv[i]);
            return 1;
        }
        std::vector<unsigned char> bytes;
        unsigned char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
        entries.push_back({path.substr(path.find_last_of('/') + 1), bytes});
    }

    // The skins' own entries: a picture of the default's name drawn towards
    // the skin's colour (ramps without a default entry from the built-in
    // ramp of their kind).
    auto default_picture = [&](const std::string& name) -> Picture {
        for (const auto& d : defaults)
            if (d.first == name) return d.second;
        return ramp(ramps, ramp_kind(name.substr(0, name.size() - 4).c_str()));
    };
    const std::vector<std::string> sixteen = {
        "sliderbar.png",       "sliderbar-hover.png",   "sliderbar-active.png",  "meter_declipper.png",
        "meter_noiseGate.png", "meter_stereoBoost.png", "meter_stereoImage.png", "meter_agc.png",
        "meter_agcGate.png",   "meter_compressor.png",  "meter_compressor2.png", "meter_expander.png",
        "meter_bassBoost.png", "meter_clipper.png",     "meter_bassClipper.png", "meter_deesser.png"};
    std::vector<std::string> eighteen = sixteen;
    eighteen.push_back("meter_volume.png");
    eighteen.push_back("meter_volumeRed.png");
    std::vector<std::string> kelvane;
    for (const auto& d : defaults) {
        if (d.first.rfind("subselection_selected", 0) == 0 ||
            d.first.rfind("subselection_notselected", 0) == 0)
            continue;
        kelvane.push_back(d.first);
    }
    kelvane.push_back("scope.png");
    struct Skin {
        const char* id;
        uint32_t tint;
        const std::vector<std::string>* names;
    };
    const std::vector<std::string> zelmik = {"meter_compressor2.png"};
    const Skin skins[] = {
        {"trovik_vs_nessor.consistency_blue", 0xff2060ffu, &sixteen},
        {"zelmik.blue", 0xff3080e0u, &zelmik},
        {"trovik.blue_white", 0xffc0d8ffu, &eighteen},
        {"kelvane.standard", 0xffff8020u, &kelvane},
        {"tarmel.standard", 0xff20c080u, &sixteen},
        {"pellast.out_of_the_blue", 0xff4040c0u, &eighteen},
    };
    for (const Skin& s : skins)
        for (const std::string& n : *s.names)
            entries.push_back({std::string(s.id) + ":" + n, encode(tinted(default_picture(n), s.tint))});

    // Sorted for the lookup's binary search.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// Generated by tools/make_skin_images: do not edit.\n");
    std::fprintf(out, "#include \"ui/skin/skin_store.h\"\n\nnamespace brevant::ui {\nnamespace {\n");
    std::fprintf(out, "const uint8_t kBlock[] = {");
    size_t total = 0;
    for (const Entry& e : entries) {
        if (e.bytes.empty()) {
            std::fprintf(stderr, "make_skin_images: %s did not encode\n", e.name.c_str());
            return 1;
        }
        for (unsigned char c : e.bytes) std::fprintf(out, "%s%u,", total++ % 32 ? "" : "\n", c);
    }
    std::fprintf(out, "\n};\nconst BuiltinImageEntry kEntries[] = {\n");
    total = 0;
    for (const Entry& e : entries) {
        std::fprintf(out, "    {\"%s\", %zu, %zu},\n", e.name.c_str(), total, e.bytes.size());
        total += e.bytes.size();
    }
    std::fprintf(out, "};\n}  // namespace\n\nconst BuiltinImageTable& builtin_image_table() {\n");
    std::fprintf(out,
                 "    static const BuiltinImageTable table{kBlock, kEntries, %zu};\n    return table;\n}\n\n",
                 entries.size());
    std::fprintf(out, "}  // namespace brevant::ui\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
