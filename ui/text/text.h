// Text drawing into the frame buffer.  Two systems: the proportional
// interface font (captions, values, help texts), with dark or light ink and
// a one-pixel shadow chosen from the background; and the two fixed field
// fonts (text fields, RDS texts, status lines), scaled and inked column by
// column.  Texts are Windows-1252 bytes; only the proportional renderer
// reads the two-byte Cyrillic leads 0xD0..0xD3.  Each renderer keeps its
// last text and draws a repeat without rendering the glyphs again.  All of
// it runs on the painting thread.
#pragma once

#include <cstdint>

#include "ui/paint/gui_state.h"
#include "ui/text/bitmap_font.h"
#include "ui/text/field_font.h"

namespace brevant {
class Param;
}

namespace brevant::ui {

// Alignments of drawText.
inline constexpr int32_t kAlignLeftNoWrap = -2;
inline constexpr int32_t kAlignLeft = -1;
inline constexpr int32_t kAlignCentre = 0;
inline constexpr int32_t kAlignRight = 1;

// ---- the proportional font -------------------------------------------------

// lineHeight and yOffset from the first line of a metrics text: the first
// two runs of digits (a minus sign is skipped); 0 and 0 when it is missing.
void readFontMetrics(GuiState& gui, const char* fileName, BitmapFont& font);

// Fills `font` from name + ".y" and name + ".png" (skins folder, then the
// built-in entries).  A picture of the skins folder that does not decode,
// has no ink in the cells "0".."z" or no whole cell rows is refused: the
// built-in font is loaded instead and the message naming the file is stored
// in gui.text.fontMessage.  False when it fell back.
bool loadFont(GuiState& gui, const char* name, BitmapFont& font);

// Renders (or only measures) the first n bytes of the text, up to a zero
// byte, into gui.text.glyphAlpha; the advance in pixels.  stride and rows
// are set when rendering.
int32_t renderGlyphs(GuiState& gui, const char* text, bool bold, int32_t n, const BitmapFont& font,
                     bool measureOnly, int32_t* stride, int32_t* rows);

// Bytes of the first line that fits `width`, broken at a space or line
// break; an overlong first word stays whole.
int32_t wrapText(GuiState& gui, const char* text, bool bold, const BitmapFont& font, int32_t width);

// Draws the first line of the text in the box (vertically centred on the
// cell); the bytes drawn, or in measure mode the line's width.  bright 0
// draws at half coverage.
int32_t drawText(GuiState& gui, const char* text, bool bold, int32_t x, int32_t y, int32_t boxW, int32_t boxH,
                 const BitmapFont& font, int32_t align, bool measureOnly, bool bright);

// Width of the text's first line (box 1000 wide, centred).
int32_t textWidth(GuiState& gui, const char* text, const BitmapFont& font);

// The first caption variant of `param` (formatted in observer slot
// `observer`) whose texts fit `width` in the small font: split at the first
// "|" into `first` and `second`.  Mode 0: the first must fit; 1: the wider
// of both; 2: both side by side.  draw false: both empty and true.  False
// when no variant fits (the texts are the last variant's).
bool fitCaption(GuiState& gui, Param& param, int32_t observer, char (&first)[100], char (&second)[100],
                int32_t width, int32_t mode, bool draw);
inline bool make_label_texts(GuiState& gui, Param& param, int32_t observer, char (&first)[100],
                             char (&second)[100], int32_t width, int32_t mode, bool active) {
    return fitCaption(gui, param, observer, first, second, width, mode, active);
}

// drawText in the small font.
inline int32_t draw_text(GuiState& gui, const char* text, bool bold, int32_t x, int32_t y, int32_t w,
                         int32_t h, int32_t align, bool measureOnly, bool fullIntensity) {
    return drawText(gui, text, bold, x, y, w, h, gui.text.smallFont, align, measureOnly, fullIntensity);
}

// ---- the field fonts -------------------------------------------------------

// Points the GuiState at the built-in regular and wide field fonts.
void load_fonts(GuiState& gui);

// The code-page-437 glyph of a Windows-1252 byte: the same character, an
// ASCII look-alike, a close symbol, or glyph 0.
int32_t glyph_for_char(uint8_t c);

// Advance of a field font: 11 pixels for the regular font, 12 for the wide.
int32_t field_advance(const GuiState& gui, const FieldFont& font);

// Renders (or only measures) up to n characters into gui.text.glyphBuffer
// (16 rows of 12 x n bytes: 255 ink, 128 smoothed corner); the width.
int32_t render_text_glyphs(GuiState& gui, const char* text, int32_t n, const FieldFont& font, bool smoothing,
                           bool measureOnly);

// Draws the text scaled by sx, sy, centred vertically in the box and
// horizontally unless leftAlign; ink black over light and white over dark
// backgrounds, column by column.  Clipped to the frame buffer.
void draw_scaled_text(GuiState& gui, const char* text, int32_t x, int32_t y, int32_t boxW, int32_t boxH,
                      float sx, float sy, bool leftAlign, const FieldFont& font);

}  // namespace brevant::ui
