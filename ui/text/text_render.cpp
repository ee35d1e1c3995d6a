#include <algorithm>
#include <cstring>

#include "params/param.h"
#include "ui/text/text.h"

namespace brevant::ui {

namespace {

// Glyph index of the character at text[i] within the n bytes; `used` is
// set to the bytes it takes.
int32_t glyph_index(const uint8_t* text, size_t i, size_t n, size_t& used) {
    const uint8_t c = text[i];
    used = 1;
    if (c >= 0xD0 && c <= 0xD3 && i + 1 < n && text[i + 1] >= 0x80 && text[i + 1] <= 0xBF) {
        used = 2;
        // U+0400 + ((lead - 0xD0) << 6 | (trail - 0x80))
        return kFirstCyrillicGlyph + ((c - 0xD0) << 6 | (text[i + 1] - 0x80));
    }
    return c > 31 ? c - 32 : 0;
}

int32_t advance_of(const BitmapFont& font, int32_t g, bool bold) {
    if (g == 0 || !font.hasInk(g)) return 3;
    return font.lastColumn[g] - font.firstColumn[g] + 1 + 1 + (bold ? 1 : 0);
}

// Per channel: c x k / 256 (+ add), integer.
uint32_t scale_add(uint32_t p, uint32_t k, uint32_t add) {
    const uint32_t r = ((p >> 16 & 0xFFu) * k >> 8) + add;
    const uint32_t g = ((p >> 8 & 0xFFu) * k >> 8) + add;
    const uint32_t b = ((p & 0xFFu) * k >> 8) + add;
    return std::min(r, 255u) << 16 | std::min(g, 255u) << 8 | std::min(b, 255u);
}

}  // namespace

int32_t renderGlyphs(GuiState& gui, const char* text, bool bold, int32_t n, const BitmapFont& font,
                     bool measureOnly, int32_t* stride, int32_t* rows) {
    if (text == nullptr || n <= 0 || font.cellWidth <= 0 || font.cellHeight <= 0) {
        if (!measureOnly) {
            if (stride) *stride = 0;
            if (rows) *rows = 0;
        }
        return 0;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const size_t length = strnlen(text, size_t(n));
    if (measureOnly) {
        int32_t x = 0;
        for (size_t i = 0, used = 0; i < length; i += used)
            x += advance_of(font, glyph_index(bytes, i, length, used), bold);
        return x;
    }
    TextState& t = gui.text;
    const int64_t s = int64_t(n) * font.cellWidth;
    const int64_t r = font.cellHeight;
    if (t.glyphAlpha.size() < size_t(s * (r + 1))) {
        t.glyphAlpha.grow(size_t(s * (r + 1)));
        t.glyphCache.clear(&font);
    }
    if (t.glyphAlpha.size() < size_t(s * (r + 1))) {
        if (stride) *stride = 0;
        if (rows) *rows = 0;
        return 0;
    }
    if (stride) *stride = int32_t(s);
    if (rows) *rows = int32_t(r);
    if (t.glyphCache.holds(text, length, &font, s, bold)) return t.glyphCache.width;
    uint8_t* const alpha = t.glyphAlpha.data();
    std::memset(alpha, 0, size_t(s * r));
    int32_t x = 0;
    for (size_t i = 0, used = 0; i < length; i += used) {
        const int32_t g = glyph_index(bytes, i, length, used);
        if (g != 0 && font.hasInk(g)) {
            const int32_t first = font.firstColumn[g];
            const int32_t w = font.lastColumn[g] - first + 1;
            const uint8_t* src = font.glyph(g) + first;
            // Columns at or beyond the stride would run into the next row.
            for (int32_t row = 0; row < r; ++row) {
                uint8_t* dst = alpha + size_t(row) * size_t(s);
                const uint8_t* in = src + size_t(row) * size_t(font.cellWidth);
                for (int32_t c = 0; c < w; ++c) {
                    const int64_t at = int64_t(x) + c;
                    if (at >= s) break;
                    if (!bold) {
                        dst[at] = in[c];
                    } else {
                        dst[at] = uint8_t(std::min(dst[at] + in[c], 255));
                        if (at + 1 < s) dst[at + 1] = in[c];
                    }
                }
            }
        }
        x += advance_of(font, g, bold);
    }
    t.glyphCache.store(text, length, &font, s, bold, x);
    ++t.glyphCache.renders;
    return x;
}

int32_t wrapText(GuiState& gui, const char* text, bool bold, const BitmapFont& font, int32_t width) {
    if (text == nullptr) return 0;
    int64_t sum = 0;
    int32_t previous = 0;
    bool havePrevious = false;
    for (int32_t i = 0;; ++i) {
        const char c = text[i];
        if (c != ' ' && c != '\n' && c != 0) continue;
        sum += renderGlyphs(gui, text + previous, bold, i - previous, font, true, nullptr, nullptr);
        if (sum > width) return havePrevious ? previous : i;
        previous = i;
        havePrevious = true;
        if (c == '\n' || c == 0) return i;
    }
}

int32_t drawText(GuiState& gui, const char* text, bool bold, int32_t x, int32_t y, int32_t boxW, int32_t boxH,
                 const BitmapFont& font, int32_t align, bool measureOnly, bool bright) {
    if (text == nullptr) return 0;
    const int32_t n = align == kAlignLeftNoWrap ? int32_t(std::min<size_t>(std::strlen(text), INT32_MAX))
                                                : wrapText(gui, text, bold, font, boxW);
    int32_t stride = 0, rows = 0;
    const int32_t width = renderGlyphs(gui, text, bold, n, font, measureOnly, &stride, &rows);
    const int32_t offset = align == kAlignCentre ? (boxW - width) / 2 : align > 0 ? boxW - width : 0;
    if (measureOnly) return width;
    const int32_t columns = int32_t(std::min<int64_t>(int64_t(boxW) + 1, stride));
    if (columns <= 0 || rows <= 0 || gui.frameBuffer() == nullptr) return n;
    const int32_t top = std::max(0, y + font.yOffset);
    const int32_t v = (boxH - font.cellHeight) / 2;
    const int64_t firstRow = int64_t(top) + v;
    const int64_t probeRow = int64_t(top) + (font.cellHeight + 1) / 2 + v;
    const uint8_t* alpha = gui.text.glyphAlpha.data();
    uint32_t* const frame = gui.frameBuffer();
    const int64_t fw = gui.width(), fh = gui.height();
    auto at = [&](int64_t px, int64_t py) -> uint32_t* {
        return px >= 0 && py >= 0 && px < fw && py < fh ? frame + py * fw + px : nullptr;
    };
    for (int32_t i = 0; i < columns; ++i) {
        const int64_t X = int64_t(x) + offset + i;
        const uint32_t* probe =
            probeRow >= 0 && probeRow < fh && X >= 0 && X < fw ? frame + probeRow * fw + X : nullptr;
        const uint32_t bg = probe ? *probe : 0xFFFFFFu;
        const bool light = (bg >> 16 & 0xFFu) + (bg >> 8 & 0xFFu) + (bg & 0xFFu) >= 528;
        for (int32_t j = 0; j < rows; ++j) {
            uint32_t a = alpha[size_t(j) * size_t(stride) + size_t(i)];
            if (!bright) a >>= 1;
            if (a == 0) continue;
            const int64_t Y = firstRow + j;
            if (uint32_t* p = at(X, Y)) *p = light ? scale_add(*p, 255 - a, 0) : scale_add(*p, 255 - a, a);
            if (uint32_t* p = at(X + 1, Y + 1))
                *p = light ? scale_add(*p, 255 - a / 4, a / 4) : scale_add(*p, 255 - a / 4, 0);
        }
    }
    return n;
}

int32_t textWidth(GuiState& gui, const char* text, const BitmapFont& font) {
    return drawText(gui, text, false, 0, 0, 1000, 0, font, kAlignCentre, true, true);
}

bool fitCaption(GuiState& gui, Param& param, int32_t observer, char (&first)[100], char (&second)[100],
                int32_t width, int32_t mode, bool draw) {
    first[0] = second[0] = 0;
    if (!draw) return true;
    for (int32_t k = 0;; ++k) {
        const char* line = param.lineText(observer, k);
        if (line == nullptr) return false;
        const char* bar = std::strchr(line, '|');
        const size_t firstLength = std::min<size_t>(bar ? size_t(bar - line) : std::strlen(line), 99);
        std::memcpy(first, line, firstLength);
        first[firstLength] = 0;
        // The second text: what follows the first "|", without later ones.
        size_t secondLength = 0;
        if (bar)
            for (const char* p = bar + 1; *p && secondLength < 99; ++p)
                if (*p != '|') second[secondLength++] = *p;
        second[secondLength] = 0;
        const int32_t a = textWidth(gui, first, gui.text.smallFont);
        const int32_t b = textWidth(gui, second, gui.text.smallFont);
        const int32_t need = mode == 0 ? a : mode == 1 ? std::max(a, b) : a + b;
        if (need <= width) return true;
    }
}

}  // namespace brevant::ui
