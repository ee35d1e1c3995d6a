// The two fixed 12 x 16 fonts of text fields, RDS texts and status lines:
// 256 glyphs in code page 437 order, 16 rows each, bit 15 the leftmost of
// the 12 pixels of a row (the low four bits unused).
#pragma once

#include <cstdint>

namespace brevant::ui {

struct FieldFont {
    uint16_t rows[256][16];
};

// Rendered from DejaVu Sans Mono and its bold face at build time
// (tools/make_font_pictures).
const FieldFont& builtin_regular_field_font();
const FieldFont& builtin_wide_field_font();

}  // namespace brevant::ui
