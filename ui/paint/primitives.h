// The drawing primitives of the frame buffer: rectangles, skin images (tiled,
// framed with kept borders, scaled), checkered shading and the gradient
// fills of the meters.  Rectangles are x, y, width, height in frame-buffer
// pixels; every primitive clips to the buffer, and none allocates.
#pragma once

#include <cstdint>

#include "ui/paint/gui_state.h"
#include "ui/paint/skin_image.h"

namespace brevant::ui {

// Marks the rectangle and sets its pixels; nothing when w or h is below 1.
void fill_rect(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
// Marks the rectangle and sets its outer rows and columns.
void outline_rect(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
// The base picture of `image` repeated from the rectangle's top-left corner
// (not marked: the caller marks).
void tile_image(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, const SkinImage& image);

// `image`'s variant stretched over the rectangle with its insets kept: the
// borders copied, the middle repeated or averaged; boxes holding a pixel
// that is not opaque leave the destination as it was.
void draw_framed_image(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, const SkinImage& image,
                       bool hover, bool pressed, bool dim);
// `image`'s variant scaled as a whole (not marked: the caller marks).
void draw_image(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, const SkinImage& image, bool hover,
                bool pressed, bool dim);

// Every pixel whose x + y is odd takes the colour.
void fill_checkered(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);

// Rows of ramp 0 (selector 1.0) or ramp 1 (below 1.0) of scheme `code`;
// nothing for a selector above 1.0 or not a number.  Direction 1: index
// offset x step growing by step = 255 / total per row; direction 0: from
// 255.5 - (total - offset - h) x step falling.
void fill_vertical_gradient(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, int32_t total,
                            int32_t offset, int32_t code, float selector, uint8_t direction);
// The same along the columns, with the directions the other way round.
void fill_horizontal_gradient(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, int32_t total,
                              int32_t offset, int32_t code, float selector, uint8_t direction);

// Colour transforms of the scale marks (top byte 0).
uint32_t lighten_1_8(uint32_t pixel);
uint32_t lighten_3_8(uint32_t pixel);
uint32_t darken_3_4(uint32_t pixel);

// The GuiState spellings of the rectangle and image operations.
inline void fillRect(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    fill_rect(gui, x, y, w, h, colour);
}
inline void frameRect(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    outline_rect(gui, x, y, w, h, colour);
}
inline void paintImageSet(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, const SkinImage& image,
                          bool hover, bool active, bool disabled) {
    draw_framed_image(gui, x, y, w, h, image, hover, active, disabled);
}

}  // namespace brevant::ui
