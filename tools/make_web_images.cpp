// Draws the web remote's built-in images (PNG by lodepng, and a transparent
// 1 x 1 GIF) and writes them, followed by the given files (the browser
// scripts), as the built-in file table: a C++ source of one data block and
// the (name, offset, size) entries in table order.
//
//   make_web_images OUTPUT.cpp [NAME=FILE]...
#include <lodepng.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Each picture is painted in memory from flat gradients and one-pixel frames, later shapes
// covering earlier ones, then encoded and appended to one list with its name. The given files join
// the end of that list. The finished list is walked twice, first for the bytes and then for the
// offsets and sizes, so both walks must keep the same order for an entry to find its data.
struct Rgba {
    uint8_t r, g, b, a;
};

// Blends each channel from x (t = 0) to y (t = 1); t must stay in that range for the result to fit
// a byte. Adding 0.5 before the truncating cast rounds to nearest: 220 towards 64 at 0.6 is 126.4,
// stored as 126.
Rgba mix(Rgba x, Rgba y, double t) {
    const auto m = [t](uint8_t p, uint8_t q) { return static_cast<uint8_t>(p + (q - p) * t + 0.5); };
    return {m(x.r, y.r), m(x.g, y.g), m(x.b, y.b), m(x.a, y.a)};
}

class Picture {
public:
    // All bytes start at zero, so a pixel nobody paints stays fully transparent. Widening to
    // size_t comes first so that the product is not computed in unsigned.
    Picture(unsigned w, unsigned h) : w_(w), h_(h), px_(size_t{w} * h * 4, 0) {}
    unsigned width() const { return w_; }
    unsigned height() const { return h_; }
    // Pixels outside the picture are dropped, so shapes may overhang it. The coordinates are
    // unsigned: one that wraps below zero becomes huge and is dropped too.
    void set(unsigned x, unsigned y, Rgba c) {
        if (x >= w_ || y >= h_) return;
        uint8_t* p = &px_[(size_t{y} * w_ + x) * 4];
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    }
    // Top to bottom from `top` to `bottom`.
    void gradient(unsigned x0, unsigned y0, unsigned x1, unsigned y1, Rgba top, Rgba bottom) {
        for (unsigned y = y0; y < y1; ++y)
            for (unsigned x = x0; x < x1; ++x)
                set(x, y, mix(top, bottom, y1 - y0 > 1 ? double(y - y0) / (y1 - y0 - 1) : 0.0));
    }
    // Takes the same exclusive bounds as gradient(), so equal arguments outline the filled area on
    // its own outermost pixels.
    void frame(unsigned x0, unsigned y0, unsigned x1, unsigned y1, Rgba c) {
        for (unsigned x = x0; x < x1; ++x) set(x, y0, c), set(x, y1 - 1, c);
        for (unsigned y = y0; y < y1; ++y) set(x0, y, c), set(x1 - 1, y, c);
    }
    // Columns [x0, x1) as a picture of their own.
    Picture cut(unsigned x0, unsigned x1) const {
        Picture p(x1 - x0, h_);
        for (unsigned y = 0; y < h_; ++y)
            std::copy_n(&px_[(size_t{y} * w_ + x0) * 4], size_t{x1 - x0} * 4, &p.px_[size_t{y} * p.w_ * 4]);
        return p;
    }
    std::vector<unsigned char> png() const {
        std::vector<unsigned char> out;
        // A failed encoding becomes an empty vector, which main() detects when it writes the data.
        if (lodepng::encode(out, px_, w_, h_) != 0) out.clear();
        return out;
    }

private:
    unsigned w_, h_;
    std::vector<uint8_t> px_;
};

constexpr Rgba kPanel{16, 32, 48, 255}, kPanelLow{8, 18, 30, 255}, kEdge{70, 90, 110, 255};
constexpr Rgba kHeadTop{200, 210, 220, 255}, kHeadLow{140, 155, 170, 255};

Picture box(unsigned w, unsigned h, Rgba top, Rgba low, Rgba edge) {
    Picture p(w, h);
    // The fill goes first, as the frame overwrites its outer pixels. At 2 x 2 only the frame
    // remains visible.
    p.gradient(0, 0, w, h, top, low);
    p.frame(0, 0, w, h, edge);
    return p;
}

// A switch face 150 x 54: a rounded plate, a lamp on the left, and at the
// right end (the part pages draw unstretched, beside the caption) a track
// with the knob at its right (on) or left (off).  The middle is plain
// plate, so a caption over it hides nothing.
Picture face(bool on, bool disabled) {
    Picture p(150, 54);
    const Rgba plateTop = disabled ? Rgba{70, 70, 70, 255} : Rgba{60, 70, 84, 255};
    const Rgba plateLow = disabled ? Rgba{45, 45, 45, 255} : Rgba{24, 30, 40, 255};
    p.gradient(2, 2, 148, 52, plateTop, plateLow);
    // The outline runs just outside the fill, at columns 1 and 148 and rows 1 and 52, leaving a
    // transparent one-pixel margin.
    p.frame(1, 1, 149, 53, disabled ? Rgba{90, 90, 90, 255} : kEdge);
    Rgba lamp = on ? Rgba{60, 220, 80, 255} : Rgba{40, 70, 45, 255};
    if (disabled) lamp = mix(lamp, Rgba{64, 64, 64, 255}, 0.6);
    // Drawn after the frame because column 1 covers part of it. Columns 1 to 4 keep the lamp
    // inside the left piece, which main() cuts at 5.
    for (unsigned y = 20; y < 34; ++y)
        for (unsigned x = 1; x < 5; ++x) p.set(x, y, lamp);
    Rgba track = on ? Rgba{30, 110, 50, 255} : Rgba{12, 16, 22, 255};
    if (disabled) track = mix(track, Rgba{48, 48, 48, 255}, 0.7);
    p.gradient(111, 14, 147, 40, track, track);
    p.frame(111, 14, 147, 40, Rgba{30, 30, 30, 255});
    // The knob is 16 wide and keeps two track pixels at its end: off covers 113 to 128 in a track
    // starting at 111, on covers 129 to 144 in one ending at 146.
    const unsigned knob = on ? 129 : 113;
    const Rgba knobTop = disabled ? Rgba{120, 120, 120, 255} : Rgba{220, 225, 230, 255};
    const Rgba knobLow = disabled ? Rgba{90, 90, 90, 255} : Rgba{150, 160, 170, 255};
    p.gradient(knob, 10, knob + 16, 44, knobTop, knobLow);
    p.frame(knob, 10, knob + 16, 44, Rgba{30, 30, 30, 255});
    return p;
}

Picture slider(unsigned w, unsigned h, bool bar, bool disabled) {
    Picture p(w, h);
    Rgba top = bar ? Rgba{80, 160, 240, 255} : Rgba{30, 36, 44, 255};
    Rgba low = bar ? Rgba{30, 90, 170, 255} : Rgba{12, 16, 22, 255};
    if (disabled) top = mix(top, Rgba{64, 64, 64, 255}, 0.7), low = mix(low, Rgba{48, 48, 48, 255}, 0.7);
    p.gradient(0, 0, w, h, top, low);
    return p;
}

// The transparent 1 x 1 GIF: a two-colour table, colour 0 transparent.
const std::vector<unsigned char> kEmptyGif = {
    'G', 'I', 'F', '8', '9', 'a',  1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 4,
    1,   0,   0,   0,   0,   0x2C, 0, 0, 0, 0, 1,    0, 1, 0, 0, 2, 2,    0x44, 1,    0,    0x3B,
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_web_images OUTPUT.cpp [NAME=FILE]...\n");
        return 2;
    }
    std::vector<std::pair<std::string, std::vector<unsigned char>>> files;
    const auto add = [&files](const std::string& name, const Picture& p) {
        files.push_back({name, p.png()});
    };
    add("web__bg_container.png", box(50, 50, kPanel, kPanelLow, kPanel));
    add("web__bg_containerHeader.png", box(18, 19, kHeadTop, kHeadLow, kHeadTop));
    add("web__bg_small.png", box(2, 2, kPanelLow, kPanelLow, kPanelLow));
    files.push_back({"web__s.gif", kEmptyGif});
    add("web__sliderback.png", slider(21, 21, false, false));
    add("web__sliderback-disabled.png", slider(60, 60, false, true));
    add("web__sliderbar.png", slider(60, 60, true, false));
    add("web__sliderbar-disabled.png", slider(60, 60, true, true));
    for (const bool on : {false, true})
        for (const bool disabled : {false, true}) {
            const std::string base =
                std::string("web__widget_") + (on ? "on" : "off") + (disabled ? "-disabled" : "");
            // The cuts at 5 and 108 give pieces 5, 103 and 42 wide, together the full 150. They
            // must move with the lamp and track in face(): the middle piece has identical columns
            // only while both stay outside it.
            const Picture whole = face(on, disabled);
            add(base + ".png", whole);
            add(base + "_L.png", whole.cut(0, 5));
            add(base + "_M.png", whole.cut(5, 108));
            add(base + "_R.png", whole.cut(108, 150));
        }
    add("web__widget_panel2.png", box(48, 48, kPanel, kPanelLow, kEdge));
    add("web__subselection_headerselected.png", box(21, 21, kHeadTop, kHeadLow, kHeadTop));
    add("web__subselection_headernotselected.png", box(21, 21, kPanel, kPanelLow, kPanel));
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // The first '=' splits the argument, so a path may contain further ones: "a.js=x/b=c.js"
        // gives the name "a.js" and the path "x/b=c.js".
        const size_t eq = arg.find('=');
        std::ifstream in(eq == std::string::npos ? std::string() : arg.substr(eq + 1), std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        if (eq == 0 || eq == std::string::npos || !in.is_open() || in.bad()) {
            std::fprintf(stderr, "make_web_images: cannot read %s\n", arg.c_str());
            return 1;
        }
        files.push_back({arg.substr(0, eq), bytes});
    }

    // Opened only after every input has been read, so an unreadable one ends the run before an
    // earlier output is truncated.
    FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) return 1;
    std::fprintf(out, "// Generated by tools/make_web_images.cpp.\n#include \"remote/builtin_files.h\"\n\n");
    std::fprintf(out, "namespace brevant {\n\nconst unsigned char kBuiltinWebData[] = {");
    size_t at = 0;
    for (const auto& f : files) {
        // Catches a picture that failed to encode, and also a given file that holds no bytes.
        if (f.second.empty()) {
            std::fprintf(stderr, "make_web_images: %s not encoded\n", f.first.c_str());
            std::fclose(out);
            return 1;
        }
        for (unsigned char c : f.second) std::fprintf(out, "%s%u,", at++ % 24 == 0 ? "\n    " : "", c);
    }
    std::fprintf(out, "\n};\n\nconst BuiltinWebFile kBuiltinWebFiles[] = {\n");
    // Restarts as the running offset: sizes 300, 120 and 43 would give offsets 0, 300 and 420.
    at = 0;
    for (const auto& f : files) {
        std::fprintf(out, "    {\"%s\", %zu, %zu},\n", f.first.c_str(), at, f.second.size());
        at += f.second.size();
    }
    std::fprintf(out, "};\n\nconst size_t kBuiltinWebFileCount = %zu;\n\n}  // namespace brevant\n",
                 files.size());
    // Closing flushes the remaining buffered text, so a failure there must also give a failing
    // exit code.
    return std::fclose(out) == 0 ? 0 : 1;
}
