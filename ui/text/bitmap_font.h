// The proportional interface font: 480 glyphs of one cell width, the bytes
// 32..255 then the Cyrillic block U+0400..U+04FF, with each glyph's ink
// columns.
#pragma once

#include <cstdint>
#include <vector>

namespace brevant::ui {

inline constexpr int32_t kFontGlyphs = 480;
// Index of the first Cyrillic glyph (U+0400).
inline constexpr int32_t kFirstCyrillicGlyph = 224;

struct BitmapFont {
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
    int32_t lineHeight = 0;
    int32_t yOffset = 0;
    // kFontGlyphs x cellHeight rows x cellWidth columns, 0 no ink .. 255 full.
    std::vector<uint8_t> coverage;
    // The first and last ink column of each glyph; cellWidth and 0 when it
    // has none.
    uint8_t firstColumn[kFontGlyphs] = {};
    uint8_t lastColumn[kFontGlyphs] = {};

    const uint8_t* glyph(int32_t g) const {
        return coverage.data() + size_t(g) * size_t(cellHeight) * size_t(cellWidth);
    }
    bool hasInk(int32_t g) const { return lastColumn[g] >= firstColumn[g]; }

    void release() {
        cellWidth = cellHeight = 0;
        std::vector<uint8_t>().swap(coverage);
    }
};

}  // namespace brevant::ui
