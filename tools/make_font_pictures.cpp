// Renders the program's built-in fonts with FreeType from the DejaVu fonts:
// the proportional interface font as "font-small.png" (480 cells of 16 x 13
// pixels one below the other, ink as 255 - coverage on white) with its
// metrics "font-small.y", and the two fixed 12 x 16 field fonts (code page
// 437 order, one bit per pixel) as a C++ source.  Only this tool reads font
// files; the programs carry its output.
//
//   make_font_pictures FONT_DIR OUT_DIR
// writes OUT_DIR/font-small.png, font-small.y, font-small.txt (the pixel
// size and baseline, for the tests) and field_fonts.cpp.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <lodepng.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int32_t kCellW = 16, kCellH = 13, kCells = 480;
constexpr int32_t kFieldW = 12, kFieldH = 16;

// Windows-1252 bytes 0x80..0x9F as Unicode; 0 where the code page has none.
constexpr uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Code page 437 as drawn: the graphic forms of 0..31 and 127 included.
constexpr uint16_t kCp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
    0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF,
    0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The character of proportional glyph g: bytes 32..255 as Windows-1252,
// then U+0400..U+04FF; 0 for a byte the code page leaves undefined.
uint32_t small_font_char(int32_t g) {
    if (g >= 224) return 0x0400u + uint32_t(g - 224);
    const int32_t byte = g + 32;
    if (byte >= 0x80 && byte < 0xA0) return kCp1252High[byte - 0x80];
    return uint32_t(byte);
}

struct Face {
    FT_Face face = nullptr;
    bool load(FT_Library lib, const std::string& path) {
        if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) {
            std::fprintf(stderr, "make_font_pictures: cannot open %s\n", path.c_str());
            return false;
        }
        return true;
    }
    ~Face() {
        if (face) FT_Done_Face(face);
    }
    // Rendered with normal hinting; false when the face lacks the character
    // or FreeType fails.
    bool render(uint32_t cp) {
        if (cp == 0 || FT_Get_Char_Index(face, cp) == 0) return false;
        return FT_Load_Char(face, cp, FT_LOAD_RENDER) == 0 &&
               face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
    }
};

// Rows the ink of the characters spans above and below the baseline.
struct Extent {
    int32_t above = 0, below = 0, right = 0;
};

Extent measure(Face& f, int32_t size, const std::vector<uint32_t>& chars) {
    Extent e;
    FT_Set_Pixel_Sizes(f.face, 0, FT_UInt(size));
    for (uint32_t cp : chars) {
        if (!f.render(cp)) continue;
        const FT_GlyphSlot s = f.face->glyph;
        if (s->bitmap.rows == 0) continue;
        e.above = std::max(e.above, int32_t(s->bitmap_top));
        e.below = std::max(e.below, int32_t(s->bitmap.rows) - int32_t(s->bitmap_top));
        e.right = std::max(e.right, std::max(0, int32_t(s->bitmap_left)) + int32_t(s->bitmap.width));
    }
    return e;
}

// The largest pixel size whose ink of `chars` fits `rows` rows (and, when
// `cols` is above 0, that many columns).
int32_t fitting_size(Face& f, const std::vector<uint32_t>& chars, int32_t rows, int32_t cols, Extent& e) {
    for (int32_t size = 40; size > 4; --size) {
        e = measure(f, size, chars);
        if (e.above + e.below <= rows && (cols <= 0 || e.right <= cols)) return size;
    }
    return 0;
}

// Calls put(x, y, coverage) for the glyph's pixels placed with its baseline
// at row `baseline` and its left edge at its bearing, kept inside w columns.
template <class Put>
void place(FT_GlyphSlot s, int32_t baseline, int32_t w, Put put) {
    const FT_Bitmap& b = s->bitmap;
    const int32_t x0 = std::clamp(int32_t(s->bitmap_left), 0, std::max(0, w - int32_t(b.width)));
    const int32_t y0 = baseline - int32_t(s->bitmap_top);
    for (int32_t r = 0; r < int32_t(b.rows); ++r)
        for (int32_t c = 0; c < int32_t(b.width); ++c) put(x0 + c, y0 + r, b.buffer[r * b.pitch + c]);
}

bool write_bytes(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

bool small_font(FT_Library lib, const std::string& fonts, const std::string& out) {
    Face f;
    if (!f.load(lib, fonts + "/DejaVuSans.ttf")) return false;
    // The trimmed rows are those of cells 16..90, "0" to "z".
    std::vector<uint32_t> digitsToZ;
    for (int32_t g = 16; g <= 90; ++g) digitsToZ.push_back(small_font_char(g));
    Extent e;
    const int32_t size = fitting_size(f, digitsToZ, kCellH, kCellW, e);
    if (size == 0) return false;
    const int32_t baseline = e.above;
    FT_Set_Pixel_Sizes(f.face, 0, FT_UInt(size));
    std::vector<unsigned char> rgba(size_t(kCellW) * kCellH * kCells * 4, 255);
    for (int32_t g = 0; g < kCells; ++g) {
        if (!f.render(small_font_char(g))) continue;
        place(f.face->glyph, baseline, kCellW, [&](int32_t x, int32_t y, uint8_t a) {
            if (x < 0 || x >= kCellW || y < 0 || y >= kCellH || a == 0) return;
            unsigned char* p = &rgba[(size_t(g * kCellH + y) * kCellW + size_t(x)) * 4];
            p[0] = p[1] = p[2] = uint8_t(255 - a);
        });
    }
    std::vector<unsigned char> png;
    if (lodepng::encode(png, rgba, kCellW, kCellH * kCells, LCT_RGBA, 8) != 0) return false;
    char info[64];
    const int n = std::snprintf(info, sizeof info, "size %d baseline %d\n", size, baseline);
    return write_bytes(out + "/font-small.png", png.data(), png.size()) &&
           write_bytes(out + "/font-small.y", "13 1", 4) &&
           write_bytes(out + "/font-small.txt", info, size_t(n));
}

// 256 glyphs of 16 rows, bit 15 the leftmost pixel; coverage of half or more
// is ink.
bool field_font(FT_Library lib, const std::string& path, std::vector<uint16_t>& rows) {
    Face f;
    if (!f.load(lib, path)) return false;
    std::vector<uint32_t> ascii;
    for (uint32_t c = 33; c < 127; ++c) ascii.push_back(c);
    Extent e;
    const int32_t size = fitting_size(f, ascii, kFieldH, kFieldW, e);
    if (size == 0) return false;
    FT_Set_Pixel_Sizes(f.face, 0, FT_UInt(size));
    // The spare rows split evenly above and below the ink of the letters.
    const int32_t baseline = e.above + (kFieldH - e.above - e.below) / 2;
    rows.assign(256 * kFieldH, 0);
    for (int32_t n = 0; n < 256; ++n) {
        if (!f.render(kCp437[n])) continue;
        place(f.face->glyph, baseline, kFieldW, [&](int32_t x, int32_t y, uint8_t a) {
            if (x < 0 || x >= kFieldW || y < 0 || y >= kFieldH || a < 128) return;
            rows[size_t(n * kFieldH + y)] |= uint16_t(0x8000u >> x);
        });
    }
    return true;
}

void print_font(FILE* out, const char* name, const std::vector<uint16_t>& rows) {
    std::fprintf(out, "const FieldFont k%s = {{", name);
    for (int32_t n = 0; n < 256; ++n) {
        std::fprintf(out, "\n    {");
        for (int32_t r = 0; r < kFieldH; ++r)
            std::fprintf(out, "%s0x%04x", r ? ", " : "", rows[size_t(n * 16 + r)]);
        std::fprintf(out, "},");
    }
    std::fprintf(out, "\n}};\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_font_pictures FONT_DIR OUT_DIR\n");
        return 2;
    }
    const std::string fonts = argv[1], out = argv[2];
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
        std::fprintf(stderr, "make_font_pictures: FreeType did not start\n");
        return 1;
    }
    std::vector<uint16_t> regular, wide;
    const bool ok = small_font(lib, fonts, out) && field_font(lib, fonts + "/DejaVuSansMono.ttf", regular) &&
                    field_font(lib, fonts + "/DejaVuSansMono-Bold.ttf", wide);
    FT_Done_FreeType(lib);
    if (!ok) {
        std::fprintf(stderr, "make_font_pictures: the fonts were not rendered\n");
        return 1;
    }
    const std::string path = out + "/field_fonts.cpp";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::perror(path.c_str());
        return 1;
    }
    std::fprintf(f, "// Generated by tools/make_font_pictures: do not edit.\n");
    std::fprintf(f, "#include \"ui/text/field_font.h\"\n\nnamespace brevant::ui {\nnamespace {\n");
    print_font(f, "Regular", regular);
    print_font(f, "Wide", wide);
    std::fprintf(
        f, "}  // namespace\n\nconst FieldFont& builtin_regular_field_font() {\n    return kRegular;\n}\n");
    std::fprintf(f,
                 "const FieldFont& builtin_wide_field_font() {\n    return kWide;\n}\n\n}  // namespace "
                 "brevant::ui\n");
    return std::fclose(f) == 0 ? 0 : 1;
}
