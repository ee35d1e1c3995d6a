// A small proportional font for the text tests: cells 8 wide and 6 rows,
// each glyph a block of full ink whose width the test chooses.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "ui/paint/gui_state.h"
#include "ui/text/bitmap_font.h"

namespace brevant::ui::test {

inline void set_block_glyph(BitmapFont& f, int32_t g, int32_t width) {
    uint8_t* cell = f.coverage.data() + size_t(g) * size_t(f.cellHeight) * size_t(f.cellWidth);
    std::memset(cell, 0, size_t(f.cellHeight) * size_t(f.cellWidth));
    for (int32_t r = 0; r < f.cellHeight; ++r)
        for (int32_t c = 0; c < width; ++c) cell[r * f.cellWidth + 1 + c] = 255;
    f.firstColumn[g] = uint8_t(width > 0 ? 1 : f.cellWidth);
    f.lastColumn[g] = uint8_t(width > 0 ? width : 0);
}

// "A" 5 wide, "B" 4, every other letter 4, "I" 1, U+0416 6, glyph 176
// (the byte 0xD0) 2; the space and the rest without ink.
inline BitmapFont block_font() {
    BitmapFont f;
    f.cellWidth = 8;
    f.cellHeight = 6;
    f.lineHeight = 6;
    f.coverage.assign(size_t(kFontGlyphs) * 6 * 8, 0);
    for (int32_t g = 0; g < kFontGlyphs; ++g) set_block_glyph(f, g, 0);
    for (int32_t c = 'a'; c <= 'z'; ++c) set_block_glyph(f, c - 32, 4);
    for (int32_t c = 'A'; c <= 'Z'; ++c) set_block_glyph(f, c - 32, 4);
    set_block_glyph(f, 'A' - 32, 5);
    set_block_glyph(f, 'I' - 32, 1);
    set_block_glyph(f, kFirstCyrillicGlyph + 0x16, 6);
    set_block_glyph(f, 0xD0 - 32, 2);
    return f;
}

// Row 0 of the glyph buffer after rendering: '#' ink, '.' none, over the
// advance.
inline std::string ink_row(GuiState& gui, int32_t width) {
    std::string s;
    for (int32_t c = 0; c < width; ++c) s += gui.text.glyphAlpha.data()[c] ? '#' : '.';
    return s;
}

}  // namespace brevant::ui::test
