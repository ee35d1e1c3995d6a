/*
 * Turns a glyph picture and its small metrics text into a BitmapFont, and implements the growing
 * buffer and the one-entry text cache that rendering relies on. Loading reads the metrics, judges
 * the picture, then converts it to coverage bytes. A refused picture sends loadFont round again
 * with the skins folder switched off, and a second refusal ends in a font of single dots. The
 * caller therefore gets a drawable font either way; the result only tells whether the first try
 * held.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log/error_state.h"
#include "ui/text/text.h"

namespace brevant::ui {

// The old block is freed before the new one is requested, so nothing is carried over. A refused
// allocation also returns true, because the contents are gone either way; callers must look at
// size() afterwards, as store() does.
bool AlignedBytes::grow(size_t bytes) {
    if (bytes <= size_) return false;
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    void* memory = nullptr;
    if (posix_memalign(&memory, 64, bytes) != 0) return true;
    data_ = static_cast<uint8_t*>(memory);
    size_ = bytes;
    return true;
}

bool TextRenderCache::holds(const char* t, size_t n, const void* f, int64_t s, bool b) const {
    // The length test comes before memcmp, so the compare stays within the bytes that were stored.
    return valid && font == f && stride == s && bold == b && length == n &&
           std::memcmp(text.data(), t, n) == 0;
}

bool TextRenderCache::store(const char* t, size_t n, const void* f, int64_t s, bool b, int32_t w) {
    if (text.size() < n) text.grow(n);
    if (text.size() < n) {
        // The refused growth has emptied the buffer, so the old entry must stop matching.
        valid = false;
        return false;
    }
    if (n > 0) std::memcpy(text.data(), t, n);
    length = n;
    font = f;
    stride = s;
    bold = b;
    width = w;
    valid = true;
    return true;
}

void readFontMetrics(GuiState& gui, const char* fileName, BitmapFont& font) {
    char text[32];
    gui.readSmallFile(fileName, text);
    int64_t numbers[2] = {0, 0};
    int32_t found = 0;
    bool inNumber = false;
    int64_t value = 0;
    // The loop also visits the closing zero, so a number at the very end is stored. "14,-3" gives
    // 14 and 3: the comma stores the first, the minus sign changes nothing, the zero stores the
    // second.
    for (const char* p = text;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            // Capped at each digit, so the next multiplication by ten stays well inside 64 bits
            // and the result fits int32_t.
            if (value > INT32_MAX) value = INT32_MAX;
            inNumber = true;
        } else if (c != '-' || c == 0) {
            if (inNumber && found < 2) numbers[found++] = value;
            inNumber = false;
            value = 0;
        }
        if (c == 0) break;
    }
    font.lineHeight = int32_t(numbers[0]);
    font.yOffset = int32_t(numbers[1]);
}

namespace {

// Why a loaded picture cannot be a font; nullptr when it can.
const char* font_picture_fault(const SkinImageRecord& picture, int32_t rowsPerCell, int32_t& r0,
                               int32_t& r1) {
    if (rowsPerCell == 0) return "it does not decode or holds less than one row per glyph";
    // Ink columns are stored as bytes, and a glyph without ink stores the width itself as its
    // first column.
    if (picture.width > 255) return "it is wider than 255 pixels";
    // Starts as an empty range: rowsPerCell is at least 1 here, so r1 < r0 holds until ink is
    // found.
    r0 = rowsPerCell;
    r1 = 0;
    const int32_t w = picture.width;
    // Glyph g is character g + 32, so 16 is "0" and 90 is "z". Ink in rows 4 to 17 gives r0 = 4
    // and r1 = 17, and build_font then keeps 14 rows of every cell; ink of other glyphs outside
    // those rows is dropped.
    for (int32_t g = 16; g <= 90; ++g)
        for (int32_t r = 0; r < rowsPerCell; ++r) {
            const uint32_t* row =
                picture.pixels.data() + (size_t(g) * size_t(rowsPerCell) + size_t(r)) * size_t(w);
            for (int32_t c = 0; c < w; ++c)
                if ((row[c] & 0xFFu) != 0xFFu) {
                    r0 = std::min(r0, r);
                    r1 = std::max(r1, r);
                    break;
                }
        }
    if (r1 < r0) return "its glyphs \"0\" to \"z\" hold no ink";
    return nullptr;
}

// The one-pixel font of a picture that failed: every glyph one dot of ink.
void dot_font(BitmapFont& font) {
    font.cellWidth = 1;
    font.cellHeight = 1;
    if (font.lineHeight == 0) font.lineHeight = 1;
    font.coverage.assign(size_t(kFontGlyphs), 255);
    std::memset(font.firstColumn, 0, sizeof font.firstColumn);
    std::memset(font.lastColumn, 0, sizeof font.lastColumn);
}

// Fills `font` from the picture; false (with the reason) when it is refused.
bool build_font(GuiState& gui, const char* name, BitmapFont& font, const char*& fault) {
    char file[300];
    std::snprintf(file, sizeof file, "%.255s.y", name);
    // The metrics land in `font` before the picture is judged, so a refusal leaves them behind;
    // loadFont releases the font before its second try.
    readFontMetrics(gui, file, font);
    std::snprintf(file, sizeof file, "%.255s.png", name);
    SkinImageRecord picture;
    gui.load_png(file, picture, true);
    const int32_t w = picture.width;
    const int32_t rowsPerCell = picture.height / kFontGlyphs;
    int32_t r0 = 0, r1 = 0;
    fault = font_picture_fault(picture, rowsPerCell, r0, r1);
    if (fault) return false;
    font.cellWidth = w;
    font.cellHeight = r1 - r0 + 1;
    if (font.lineHeight == 0) font.lineHeight = font.cellHeight;
    font.coverage.assign(size_t(kFontGlyphs) * size_t(font.cellHeight) * size_t(w), 0);
    for (int32_t g = 0; g < kFontGlyphs; ++g) {
        // A glyph without ink keeps first = w and last = 0, a reversed pair that no inked glyph
        // can have.
        int32_t first = w, last = 0;
        uint8_t* out = font.coverage.data() + size_t(g) * size_t(font.cellHeight) * size_t(w);
        for (int32_t r = 0; r < font.cellHeight; ++r) {
            const uint32_t* row =
                picture.pixels.data() + (size_t(g) * size_t(rowsPerCell) + size_t(r0 + r)) * size_t(w);
            for (int32_t c = 0; c < w; ++c) {
                // The low byte counts backwards: 0 becomes full ink, 255 becomes none.
                const uint8_t a = uint8_t(255 - (row[c] & 0xFFu));
                out[size_t(r) * size_t(w) + size_t(c)] = a;
                if (a) {
                    first = std::min(first, c);
                    last = std::max(last, c);
                }
            }
        }
        font.firstColumn[g] = uint8_t(first);
        font.lastColumn[g] = uint8_t(last);
    }
    return true;
}

}  // namespace

bool loadFont(GuiState& gui, const char* name, BitmapFont& font) {
    font.release();
    const char* fault = nullptr;
    if (build_font(gui, name, font, fault)) return true;
    char message[512];
    // Written before the second try, which overwrites `fault`.
    std::snprintf(
        message, sizeof message,
        "The font picture %.255s.png of the skins folder cannot be used (%s): the built-in font is used",
        name, fault);
    gui.text.fontMessage = message;
    set_last_message_text(message);
    flag_error();
    // The built-in entries alone; without a usable one, the one-dot font.
    const bool missing = gui.skin.folderMissing;
    gui.skin.folderMissing = true;
    font.release();
    if (!build_font(gui, name, font, fault)) dot_font(font);
    gui.skin.folderMissing = missing;
    return false;
}

}  // namespace brevant::ui
