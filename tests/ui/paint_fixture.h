// Small pictures and buffers for the primitive tests.
#pragma once

#include <cstdint>

#include "ui/paint/gui_state.h"
#include "ui/paint/skin_image.h"

namespace brevant::ui::test {

// A picture whose opaque pixel (c, r) is 0xFF000000 | r << 16 | c << 8 | 0x40.
inline SkinImage coordinate_image(int32_t w, int32_t h, int32_t inset = 9) {
    SkinImage image;
    SkinImageRecord& r = image.base;
    r.width = w;
    r.height = h;
    r.present = true;
    r.top = r.left = r.right = r.bottom = inset;
    r.pixels.resize(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            r.pixels[size_t(y * w + x)] = 0xFF000040u | uint32_t(y) << 16 | uint32_t(x) << 8;
    return image;
}

inline uint32_t coordinate_pixel(int32_t c, int32_t r) {
    return uint32_t(r) << 16 | uint32_t(c) << 8 | 0x40u;
}

inline void fill_all(GuiState& gui, uint32_t colour) {
    for (int32_t y = 0; y < gui.height(); ++y)
        for (int32_t x = 0; x < gui.width(); ++x)
            gui.frameBuffer()[size_t(y) * size_t(gui.width()) + size_t(x)] = colour;
}

}  // namespace brevant::ui::test
