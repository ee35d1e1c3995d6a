/*
 * Draws, measures and wraps proportional text, and picks the caption variant that fits a width.
 * drawText gets the line's length from wrapText, has renderGlyphs put the coverage into
 * gui.text.glyphAlpha, then blends it into the frame buffer with an ink chosen per column from the
 * background. Measuring touches neither the coverage buffer nor its cache, so it may run between
 * two draws of one text. The cache describes what glyphAlpha holds, so code that writes or
 * replaces that buffer must update or clear the cache too.
 */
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
    // A lead byte counts as Cyrillic only with a trail byte 0x80..0xBF inside the n bytes;
    // otherwise it is a character of its own. D1 80 gives 1 << 6 | 0, the glyph 64 places after
    // the first Cyrillic one.
    if (c >= 0xD0 && c <= 0xD3 && i + 1 < n && text[i + 1] >= 0x80 && text[i + 1] <= 0xBF) {
        used = 2;
        // U+0400 + ((lead - 0xD0) << 6 | (trail - 0x80))
        return kFirstCyrillicGlyph + ((c - 0xD0) << 6 | (text[i + 1] - 0x80));
    }
    // Control bytes and the space both become glyph 0, which takes room but is not drawn.
    return c > 31 ? c - 32 : 0;
}

// Ink width, one blank column, and one more for the column that bold adds: ink in columns 2 to 6
// advances 6, or 7 in bold.
int32_t advance_of(const BitmapFont& font, int32_t g, bool bold) {
    if (g == 0 || !font.hasInk(g)) return 3;
    return font.lastColumn[g] - font.firstColumn[g] + 1 + 1 + (bold ? 1 : 0);
}

// Per channel: c x k / 256 + add, integer (red and blue in one product);
// callers keep k + add within 255, so no channel carries.
inline uint32_t scale_add(uint32_t p, uint32_t k, uint32_t add) {
    // With k = 155 and add = 100 a channel of 128 becomes 77 + 100 = 177. With k = 255 and nothing
    // added, 200 still drops to 199, so callers must skip pixels without coverage.
    const uint32_t rb = ((p & 0xFF00FFu) * k >> 8) & 0xFF00FFu;
    const uint32_t g = ((p & 0xFF00u) * k >> 8) & 0xFF00u;
    return rb + g + add * 0x010101u;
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
    // The stride follows the n asked for, not the bytes found, so the same text with another n is
    // laid out differently. This is why the stride is part of the cache key.
    const int64_t s = int64_t(n) * font.cellWidth;
    const int64_t r = font.cellHeight;
    if (t.glyphAlpha.size() < size_t(s * (r + 1))) {
        t.glyphAlpha.grow(size_t(s * (r + 1)));
        // The new block holds no glyphs; an entry kept here would vouch for coverage that is gone.
        t.glyphCache.clear(&font);
    }
    if (t.glyphAlpha.size() < size_t(s * (r + 1))) {
        if (stride) *stride = 0;
        if (rows) *rows = 0;
        return 0;
    }
    if (stride) *stride = int32_t(s);
    if (rows) *rows = int32_t(r);
    // On a hit the buffer still holds this text, and stride and rows are already set for the
    // caller to read it.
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
            const int32_t kept = int32_t(std::min<int64_t>(w, s - x));
            // An advance can be wider than a cell, so x can outrun the stride. Two glyphs inked
            // across all 10 columns have a stride of 20: the second starts at 11 and keeps 9
            // columns. Further on, kept falls to zero or below and nothing is copied.
            for (int32_t row = 0; row < r && kept > 0; ++row) {
                uint8_t* dst = alpha + size_t(row) * size_t(s) + size_t(x);
                const uint8_t* in = src + size_t(row) * size_t(font.cellWidth);
                if (!bold) {
                    std::memcpy(dst, in, size_t(kept));
                    continue;
                }
                for (int32_t c = 0; c < kept; ++c) {
                    // Bold adds the glyph to itself shifted right by one column. Coverage 200, 100
                    // becomes 200, 255, 100, the middle sum of 300 being capped. The shifted write
                    // may replace its target because that column is still blank.
                    dst[c] = uint8_t(std::min(dst[c] + in[c], 255));
                    if (x + c + 1 < s) dst[c + 1] = in[c];
                }
            }
        }
        x += advance_of(font, g, bold);
    }
    // If the cache cannot store the text it turns invalid; this rendering stays usable and the
    // next call renders again.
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
        // Each piece after the first begins with its space, so the gap is counted with the word
        // that follows. With words of 12 pixels "ab cd" sums to 12, then 27; a width of 20 returns
        // 2, the index of the space, which is not part of the line.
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
    // Without wrapping, a line break in the text is glyph 0 and shows as a gap.
    const int32_t n = align == kAlignLeftNoWrap ? int32_t(std::min<size_t>(std::strlen(text), INT32_MAX))
                                                : wrapText(gui, text, bold, font, boxW);
    int32_t stride = 0, rows = 0;
    const int32_t width = renderGlyphs(gui, text, bold, n, font, measureOnly, &stride, &rows);
    // Negative when an overlong word exceeds the box: 60 pixels centred in 50 start 5 to the left
    // of it.
    const int32_t offset = align == kAlignCentre ? (boxW - width) / 2 : align > 0 ? boxW - width : 0;
    if (measureOnly) return width;
    // Columns past the advance hold no coverage: composing them changes nothing.
    const int32_t columns = int32_t(std::min<int64_t>({int64_t(boxW) + 1, stride, int64_t(width) + 1}));
    if (columns <= 0 || rows <= 0 || gui.frameBuffer() == nullptr) return n;
    const int32_t top = std::max(0, y + font.yOffset);
    const int32_t v = (boxH - font.cellHeight) / 2;
    const int64_t firstRow = int64_t(top) + v;
    // The probe row is the middle of the cell: a cell of 14 rows in a box of 16 starts at top + 1
    // and is probed at top + 8, its row 7.
    const int64_t probeRow = int64_t(top) + (font.cellHeight + 1) / 2 + v;
    const uint8_t* alpha = gui.text.glyphAlpha.data();
    uint32_t* const frame = gui.frameBuffer();
    const int64_t fw = gui.width(), fh = gui.height();
    const int64_t x0 = int64_t(x) + offset;
    // The rows and columns of ink and shadow that lie inside the frame.
    const int32_t jBegin = int32_t(std::clamp<int64_t>(-firstRow - 1, 0, rows));
    const int32_t jEnd = int32_t(std::clamp<int64_t>(fh - firstRow, 0, rows));
    const int32_t iBegin = int32_t(std::clamp<int64_t>(-x0 - 1, 0, columns));
    const int32_t iEnd = int32_t(std::clamp<int64_t>(fw - x0, 0, columns));
    if (iEnd <= iBegin || jEnd <= jBegin) return n;
    // The ink of each column follows the probe pixel as it is when that
    // column is drawn: as the frame holds it, or darkened or lightened by the
    // shadow of the column before.  Deciding all columns first lets the rows
    // be drawn one after the other with the same result.
    AlignedBytes& lightBuffer = gui.text.columnLight;
    if (lightBuffer.size() < size_t(columns)) lightBuffer.grow(size_t(columns));
    if (lightBuffer.size() < size_t(columns)) return n;
    uint8_t* const light = lightBuffer.data();
    const bool probeInside = probeRow >= 0 && probeRow < fh;
    const int64_t shadowRow = probeRow - 1 - firstRow;  // the glyph row whose shadow meets the probe row
    const bool shadowMeetsProbe = probeInside && shadowRow >= jBegin && shadowRow < jEnd;
    // The limit is an average of 176 per channel: B0B0B0 sums to 528 and is light, AFAFAF to 525
    // and is dark.
    auto is_light = [](uint32_t p) { return (p >> 16 & 0xFFu) + (p >> 8 & 0xFFu) + (p & 0xFFu) >= 528; };
    auto coverage = [&](int32_t i, int64_t j) {
        const uint32_t a = alpha[size_t(j) * size_t(stride) + size_t(i)];
        return bright ? a : a >> 1;
    };
    for (int32_t i = iBegin; i < iEnd; ++i) {
        const int64_t X = x0 + i;
        // A probe outside the frame counts as white and so gives dark ink.
        uint32_t probe = probeInside && X >= 0 ? frame[probeRow * fw + X] : 0xFFFFFFu;
        // This must blend exactly as the shadow is drawn below, or the choice would not match the
        // pixel the column meets. Columns go from left to right because each needs light[i - 1].
        if (shadowMeetsProbe && X >= 0 && i > iBegin) {
            const uint32_t a = coverage(i - 1, shadowRow);
            if (a)
                probe =
                    light[i - 1] ? scale_add(probe, 255 - a / 4, a / 4) : scale_add(probe, 255 - a / 4, 0);
        }
        light[i] = is_light(probe);
    }
    // Columns whose ink and shadow both lie inside the frame's width.
    const int32_t iInBegin = int32_t(std::clamp<int64_t>(-x0, iBegin, iEnd));
    const int32_t iInEnd = int32_t(std::clamp<int64_t>(fw - 1 - x0, iInBegin, iEnd));
    // Rows run downwards: a row's shadow lands one row lower and must be there before that row's
    // ink is blended over it.
    for (int32_t j = jBegin; j < jEnd; ++j) {
        const int64_t Y = firstRow + j;
        const uint8_t* row = alpha + size_t(j) * size_t(stride);
        uint32_t* inkRow = Y >= 0 ? frame + Y * fw + x0 : nullptr;
        uint32_t* shadowRowPixels = Y + 1 < fh ? frame + (Y + 1) * fw + x0 + 1 : nullptr;
        if (inkRow && shadowRowPixels && iInBegin == iBegin && iInEnd == iEnd) {
            // The whole row inside the frame: no edge to look for.
            const uint32_t shift = bright ? 0 : 1;
            for (int32_t i = iBegin; i < iEnd; ++i) {
                const uint32_t a = uint32_t(row[i]) >> shift;
                if (a == 0) continue;
                // A mask in place of a branch: over light ground the ink adds nothing and the
                // shadow adds a / 4; over dark ground the ink adds a and the shadow nothing.
                // Coverage 200 on light ground scales the ink pixel by 55, and the shadow pixel by
                // 205 plus 50.
                const uint32_t dark = light[i] ? 0xFFu : 0u;
                inkRow[i] = scale_add(inkRow[i], 255 - a, a & ~dark);
                shadowRowPixels[i] = scale_add(shadowRowPixels[i], 255 - a / 4, (a / 4) & dark);
            }
            continue;
        }
        for (int32_t i = iBegin; i < iEnd; ++i) {
            uint32_t a = row[i];
            if (!bright) a >>= 1;
            if (a == 0) continue;
            const int64_t X = x0 + i;
            // Ink and shadow are tested apart: a pixel just outside the top or left edge can still
            // cast its shadow inside, and one in the last row or column has its shadow outside.
            if (inkRow && X >= 0) {
                uint32_t& p = inkRow[i];
                p = light[i] ? scale_add(p, 255 - a, 0) : scale_add(p, 255 - a, a);
            }
            if (shadowRowPixels && X + 1 < fw) {
                uint32_t& p = shadowRowPixels[i];
                p = light[i] ? scale_add(p, 255 - a / 4, a / 4) : scale_add(p, 255 - a / 4, 0);
            }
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
    // Variants are tried in lineText's order until one fits; the loop relies on a null pointer
    // after the last. With no variants at all both texts stay empty.
    for (int32_t k = 0;; ++k) {
        const char* line = param.lineText(observer, k);
        if (line == nullptr) return false;
        const char* bar = std::strchr(line, '|');
        const size_t firstLength = std::min<size_t>(bar ? size_t(bar - line) : std::strlen(line), 99);
        std::memcpy(first, line, firstLength);
        first[firstLength] = 0;
        // The second text: what follows the first "|", without later ones.
        size_t secondLength = 0;
        // "Low|Mid|dB" gives "Low" and "MiddB". Each text stops at 99 bytes to leave room for the
        // zero.
        if (bar)
            for (const char* p = bar + 1; *p && secondLength < 99; ++p)
                if (*p != '|') second[secondLength++] = *p;
        second[secondLength] = 0;
        const int32_t a = textWidth(gui, first, gui.text.smallFont);
        const int32_t b = textWidth(gui, second, gui.text.smallFont);
        // With widths 40 and 25, modes 0 and 1 need 40 and mode 2 needs 65.
        const int32_t need = mode == 0 ? a : mode == 1 ? std::max(a, b) : a + b;
        if (need <= width) return true;
    }
}

}  // namespace brevant::ui
