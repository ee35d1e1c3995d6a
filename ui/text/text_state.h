// The text drawing state a GuiState holds: the fonts, the coverage buffers
// of both renderers and their one-entry caches of the last rendered text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/text/bitmap_font.h"
#include "ui/text/field_font.h"

namespace brevant::ui {

// A 64-byte aligned byte buffer that is replaced only by a larger one.
class AlignedBytes {
public:
    AlignedBytes() = default;
    ~AlignedBytes() { std::free(data_); }
    AlignedBytes(const AlignedBytes&) = delete;
    AlignedBytes& operator=(const AlignedBytes&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // Replaces the buffer (contents lost) when it holds fewer than `bytes`;
    // true when it did.  A refused allocation leaves it empty.
    bool grow(size_t bytes);

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// The last rendered text: all its bytes (compared whole), its font, its
// row stride, its weight and its width in pixels.
struct TextRenderCache {
    AlignedBytes text;
    size_t length = 0;
    const void* font = nullptr;
    int64_t stride = -1;
    bool bold = false;
    bool valid = false;
    int32_t width = 0;
    // Renders done (cache misses), for the tests and the benchmark.
    int64_t renders = 0;

    bool holds(const char* t, size_t n, const void* f, int64_t s, bool b) const;
    // Stores the key; false when the text buffer could not grow.
    bool store(const char* t, size_t n, const void* f, int64_t s, bool b, int32_t w);
    void clear(const void* f) {
        length = 0;
        font = f;
        stride = -1;
        bold = false;
        valid = false;
    }
};

struct TextState {
    // The interface font ("font-small") and the two field fonts.
    BitmapFont smallFont;
    const FieldFont* regularFont = nullptr;
    const FieldFont* wideFont = nullptr;
    // The message of the last font picture that was refused, empty when none.
    std::string fontMessage;

    // The proportional renderer: rows of `glyphStride` coverage bytes.
    AlignedBytes glyphAlpha;
    TextRenderCache glyphCache;
    // Per composed column: 1 when the background counts as light.
    AlignedBytes columnLight;
    // The field-font renderer: 16 rows (room for 17) of 12 bytes a
    // character, and the scaled copy.
    AlignedBytes glyphBuffer;
    TextRenderCache fieldCache;
    AlignedBytes scaledTextBuffer;
};

}  // namespace brevant::ui
