/*
 * Draws one line of text in a fixed 12 x 16 font, at any scale up to 64, into the 32-bit frame.
 * Bytes are mapped to glyphs, render_text_glyphs paints them at natural size into a shared
 * coverage buffer, and draw_scaled_text resamples that into a second buffer and blends it with the
 * frame. The glyph buffer doubles as a one-text cache, so repeated text skips the rendering. Both
 * buffers live in the text state and are overwritten by later calls.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/text/text.h"

namespace brevant::ui {

namespace {

constexpr int32_t kGlyphRows = 16;
constexpr int32_t kCellColumns = 12;

struct GlyphMap {
    uint8_t glyph[256];
};

constexpr GlyphMap make_glyph_map() {
    // Starts at zero, so a byte that no table or loop below names shows glyph 0. For example, 0xE9
    // maps to glyph 130.
    GlyphMap m{};
    for (int32_t c = 0; c < 128; ++c) m.glyph[c] = uint8_t(c);
    // Windows-1252 bytes and the code-page-437 glyph of the same character.
    constexpr uint8_t same[][2] = {
        {0x83, 159}, {0xA1, 173}, {0xA2, 155}, {0xA3, 156}, {0xA5, 157}, {0xAA, 166}, {0xAB, 174},
        {0xAC, 170}, {0xB0, 248}, {0xB1, 241}, {0xB2, 253}, {0xB5, 230}, {0xB7, 250}, {0xBB, 175},
        {0xBC, 172}, {0xBD, 171}, {0xBF, 168}, {0xC4, 142}, {0xC5, 143}, {0xC6, 146}, {0xC7, 128},
        {0xC9, 144}, {0xD1, 165}, {0xD6, 153}, {0xDC, 154}, {0xDF, 225}, {0xE0, 133}, {0xE1, 160},
        {0xE2, 131}, {0xE4, 132}, {0xE5, 134}, {0xE6, 145}, {0xE7, 135}, {0xE8, 138}, {0xE9, 130},
        {0xEA, 136}, {0xEB, 137}, {0xEC, 141}, {0xED, 161}, {0xEE, 140}, {0xEF, 139}, {0xF1, 164},
        {0xF2, 149}, {0xF3, 162}, {0xF4, 147}, {0xF6, 148}, {0xF7, 246}, {0xF9, 151}, {0xFA, 163},
        {0xFB, 150}, {0xFC, 129}, {0xFF, 152}};
    for (const auto& p : same) m.glyph[p[0]] = p[1];
    // ASCII look-alikes and close symbols.
    constexpr uint8_t alike[][2] = {{0x8A, 'S'}, {0x8E, 'Z'}, {0x9A, 's'},  {0x9E, 'z'},
                                    {0x9F, 'Y'}, {0xA0, ' '}, {0xB4, '\''}, {0xD0, 'D'},
                                    {0xD7, 'x'}, {0x80, 238}, {0xA4, 254},  {0xA6, 221},
                                    {0xBA, 248}, {0xE3, 198}, {0xF0, 208},  {0xF5, 228}};
    for (const auto& p : alike) m.glyph[p[0]] = p[1];
    for (int32_t c = 0xC0; c <= 0xC3; ++c) m.glyph[c] = 'A';
    // 0xC9 is left out because it already has its own accented glyph from the first table.
    for (int32_t c : {0xC8, 0xCA, 0xCB}) m.glyph[c] = 'E';
    for (int32_t c = 0xCC; c <= 0xCF; ++c) m.glyph[c] = 'I';
    for (int32_t c = 0xD2; c <= 0xD5; ++c) m.glyph[c] = 'O';
    for (int32_t c = 0xD9; c <= 0xDB; ++c) m.glyph[c] = 'U';
    return m;
}

constexpr GlyphMap kGlyphMap = make_glyph_map();

const FieldFont& regular_of(const GuiState& gui) {
    // Falls back to the built-in font, so text can be drawn before load_fonts has run.
    return gui.text.regularFont ? *gui.text.regularFont : builtin_regular_field_font();
}
const FieldFont& wide_of(const GuiState& gui) {
    return gui.text.wideFont ? *gui.text.wideFont : builtin_wide_field_font();
}

// The snapping weight of a fraction: pulls t towards 0 or 1.
double snap(double t) {
    // The curve is applied twice and is flat near the middle, with a jump at one half: 0.25 gives
    // about 0.03, 0.4 up to 0.5 gives about 0.20, and 0.5 itself gives about 0.80. Shrunken
    // strokes therefore stay mostly in one cell instead of blurring over two.
    const double f = t < 0.5 ? 2 * std::min(t, 0.4) * std::min(t, 0.4)
                             : 1 - 2 * (1 - std::max(t, 0.6)) * (1 - std::max(t, 0.6));
    return f < 0.5 ? 2 * f * f : 1 - 2 * (1 - f) * (1 - f);
}

}  // namespace

void load_fonts(GuiState& gui) {
    gui.text.regularFont = &builtin_regular_field_font();
    gui.text.wideFont = &builtin_wide_field_font();
}

int32_t glyph_for_char(uint8_t c) {
    return kGlyphMap.glyph[c];
}

int32_t field_advance(const GuiState& gui, const FieldFont& font) {
    // The comparison is by address: only the very object in use as the regular font advances by
    // 11, and any other font by 12.
    return &font == &regular_of(gui) ? 11 : 12;
}

int32_t render_text_glyphs(GuiState& gui, const char* text, int32_t n, const FieldFont& font, bool smoothing,
                           bool measureOnly) {
    if (text == nullptr || n <= 0) return 0;
    const int32_t advance = field_advance(gui, font);
    const size_t length = strnlen(text, size_t(n));
    const int32_t width = int32_t(length) * advance;
    if (measureOnly) return width;
    TextState& t = gui.text;
    // Row length follows the limit n, not the text's real length, so a reader of the buffer must
    // use the same n. For n = 10 a row is 120 bytes, while ten regular characters are 110 wide.
    const int64_t stride = int64_t(kCellColumns) * n;
    const size_t need = size_t(stride) * (kGlyphRows + 1);
    if (t.glyphBuffer.size() < need) {
        t.glyphBuffer.grow(need);
        // Growing may lose the cached picture, so the cache entry must go with it. A failed grow
        // is caught by the size check that follows.
        t.fieldCache.clear(&font);
        if (t.glyphBuffer.size() < need) return 0;
    }
    // On a hit the buffer still holds this text, so it has to be left before the memset.
    if (t.fieldCache.holds(text, length, &font, stride, false)) return t.fieldCache.width;
    uint8_t* const g = t.glyphBuffer.data();
    std::memset(g, 0, size_t(stride) * kGlyphRows);
    for (size_t k = 0; k < length; ++k) {
        const uint16_t* rows = font.rows[glyph_for_char(uint8_t(text[k]))];
        const size_t x = k * size_t(advance);
        // Only ink is written. With an advance of 11 the twelfth column of one glyph falls on the
        // first of the next, and writing blanks there would erase its neighbour.
        for (int32_t r = 0; r < kGlyphRows; ++r)
            for (int32_t bit = 0; bit < kCellColumns; ++bit)
                if (rows[r] & (0x8000u >> bit)) g[size_t(r) * size_t(stride) + x + size_t(bit)] = 255;
    }
    if (smoothing) {
        for (int32_t r = 0; r < kGlyphRows; ++r)
            for (int32_t c = 0; c < width; ++c) {
                uint8_t* p = g + size_t(r) * size_t(stride) + size_t(c);
                if (*p) continue;
                // Fills inner corners of diagonal strokes with half coverage. Only full 255
                // neighbours count, so the 128 values added here do not spread.
                const bool side = (c > 0 && p[-1] == 255) || (c + 1 < stride && p[1] == 255);
                const bool vertical =
                    (r > 0 && p[-stride] == 255) || (r + 1 < kGlyphRows && p[stride] == 255);
                if (side && vertical) *p = 128;
            }
    }
    t.fieldCache.store(text, length, &font, stride, false, width);
    ++t.fieldCache.renders;
    return width;
}

void draw_scaled_text(GuiState& gui, const char* text, int32_t x, int32_t y, int32_t boxW, int32_t boxH,
                      float sx, float sy, bool leftAlign, const FieldFont& font) {
    if (text == nullptr || gui.frameBuffer() == nullptr) return;
    // Written as a negated test so that NaN scales are refused along with zero, negative and
    // oversized ones.
    if (!(sx > 0.0f && sy > 0.0f && sx <= 64.0f && sy <= 64.0f)) return;
    const int32_t n = int32_t(std::min<size_t>(std::strlen(text), 1 << 20));
    const int32_t W = render_text_glyphs(gui, text, n, font, &font != &wide_of(gui), false);
    if (W <= 0) return;
    const double fx = sx, fy = sy;
    const int32_t scaledW = int32_t(std::trunc(W * fx));
    // The extra column and row catch the share that shrinking spills to the right and below. A
    // text 22 wide at half scale gets 11 + 1 columns and 8 + 1 rows.
    const int32_t cols = scaledW + 1;
    const int32_t m = int32_t(std::trunc(16 * fy + 0.9));
    const int32_t rows = m + 1;
    TextState& t = gui.text;
    const size_t cells = size_t(cols) * size_t(rows);
    if (t.scaledTextBuffer.size() < cells + 32) t.scaledTextBuffer.grow(cells + 32);
    if (t.scaledTextBuffer.size() < cells) return;
    uint8_t* const s = t.scaledTextBuffer.data();
    std::memset(s, 0, cells);
    const uint8_t* const g = t.glyphBuffer.data();
    const int64_t stride = int64_t(kCellColumns) * n;
    // Keeps the strongest value instead of adding, so several source pixels landing in one cell
    // cannot exceed 255. Cells outside the buffer are dropped.
    auto keep_max = [&](int64_t cx, int64_t cy, int32_t v) {
        if (cx < 0 || cy < 0 || cx >= cols || cy >= rows) return;
        uint8_t& cell = s[size_t(cy) * size_t(cols) + size_t(cx)];
        cell = uint8_t(std::max<int32_t>(cell, v));
    };
    if (sx == 1.0f && sy == 1.0f) {
        for (int32_t i = 0; i < kGlyphRows && i < rows; ++i)
            std::memcpy(s + size_t(i) * size_t(cols), g + size_t(i) * size_t(stride), size_t(W));
    } else if (sx <= 1.0f && sy <= 1.0f) {
        // Shrinking pushes each inked source pixel onto up to four cells. At a scale of 0.75
        // column 3 lands at 2.25: cell 2 gets about 97 percent and cell 3 the rest.
        for (int32_t i = 0; i < kGlyphRows; ++i) {
            const double yi = i * fy;
            const int64_t ty = int64_t(yi);
            const double wy = snap(yi - double(ty));
            for (int32_t j = 0; j < W; ++j) {
                const uint8_t e = g[size_t(i) * size_t(stride) + size_t(j)];
                if (e == 0) continue;
                const double xj = j * fx;
                const int64_t tx = int64_t(xj);
                const double wx = snap(xj - double(tx));
                keep_max(tx, ty, int32_t((1 - wx) * (1 - wy) * e));
                keep_max(tx + 1, ty, int32_t(wx * (1 - wy) * e));
                keep_max(tx, ty + 1, int32_t((1 - wx) * wy * e));
                keep_max(tx + 1, ty + 1, int32_t(wx * wy * e));
            }
        }
    } else {
        for (int32_t i = 0; i < rows; ++i) {
            // Enlarging, or mixed scales, pulls each cell from four source pixels. The factor just
            // below 1 keeps the last row inside the glyph: at double height row 32 reads 15.998
            // instead of 16.
            const double v = i * 0.9999 / fy;
            const int64_t q = std::min<int64_t>(int64_t(v), kGlyphRows - 1);
            const int64_t q1 = std::min<int64_t>(q + 1, kGlyphRows - 1);
            const double A = v - std::trunc(v);
            const uint8_t* r0 = g + size_t(q) * size_t(stride);
            const uint8_t* r1 = g + size_t(q1) * size_t(stride);
            for (int32_t j = 0; j < cols; ++j) {
                const double u = j * 0.9999 / fx;
                const int64_t p = std::min<int64_t>(int64_t(u), stride - 1);
                const int64_t p1 = std::min<int64_t>(p + 1, stride - 1);
                const double C = u - std::trunc(u);
                const int32_t cell = int32_t(r0[p] * (1 - A) * (1 - C)) + int32_t(r0[p1] * (1 - A) * C) +
                                     int32_t(r1[p1] * A * C) + int32_t(r1[p] * A * (1 - C));
                s[size_t(i) * size_t(cols) + size_t(j)] = uint8_t(std::min(cell, 255));
            }
        }
    }
    // The spare column is not counted when centring: a text 40 wide in a box of 100 starts at 30.
    // Text wider than its box gets a negative offset and sticks out on both sides.
    const int64_t dx = leftAlign ? 0 : (int64_t(boxW) - scaledW) / 2;
    const int64_t dy = (int64_t(boxH) - m) / 2;
    uint32_t* const frame = gui.frameBuffer();
    const int64_t fw = gui.width(), fh = gui.height();
    const int64_t middle = int64_t(y) + dy + (m + 1) / 2;
    for (int32_t i = 0; i < cols; ++i) {
        const int64_t X = int64_t(x) + dx + i;
        if (X < 0 || X >= fw) continue;
        // One background sample per column, taken at mid-height before the column is painted,
        // decides its ink colour. Outside the frame it counts as white.
        const uint32_t bg = middle >= 0 && middle < fh ? frame[middle * fw + X] : 0xFFFFFFu;
        // The channel sum decides between white and black ink: 0x404040 sums to 192 and gets
        // white, 0xC0C0C0 sums to 576 and gets black.
        const bool dark = (bg >> 16 & 0xFFu) + (bg >> 8 & 0xFFu) + (bg & 0xFFu) < 528;
        for (int32_t j = 0; j < rows; ++j) {
            const uint32_t c = s[size_t(j) * size_t(cols) + size_t(i)];
            const int64_t Y = int64_t(y) + dy + j;
            // Blank cells are skipped because even zero coverage would darken the pixel: 255 * 255
            // / 256 is 254.
            if (c == 0 || Y < 0 || Y >= fh) continue;
            uint32_t& p = frame[Y * fw + X];
            const uint32_t add = dark ? c : 0;
            // Channels cannot overflow, as the background share shrinks while the ink grows. With
            // c = 128, a dark 64 becomes 31 + 128 = 159 and a light 192 becomes 95. The top byte
            // ends up 0.
            p = ((p >> 16 & 0xFFu) * (255 - c) / 256 + add) << 16 |
                ((p >> 8 & 0xFFu) * (255 - c) / 256 + add) << 8 | ((p & 0xFFu) * (255 - c) / 256 + add);
        }
    }
}

}  // namespace brevant::ui
