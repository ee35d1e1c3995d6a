// The About window's picture: the program's name, its version and a CLOSE
// button, drawn with the skin's info-box frame and the warning boxes'
// button; and where its CLOSE zone lies.  Nothing here allocates.
// Painting thread (the zone test: the window thread).
#pragma once

#include <cstdint>

#include "ui/paint/gui_state.h"

namespace brevant::ui {

inline constexpr const char* kAboutTitle = "About Velmor Brevant";
inline constexpr const char* kAboutName = "Velmor Brevant";
inline constexpr const char* kAboutVersion = "Version 1.0";
inline constexpr const char* kAboutClose = "CLOSE";

struct AboutRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
    bool contains(int32_t px, int32_t py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

struct AboutLayout {
    AboutRect name, version, close;
};

// The places in a window of width x height.
AboutLayout about_layout(int32_t width, int32_t height);

// The whole window into `gui`'s frame (its size), every row marked.
void paint_about_window(GuiState& gui);

}  // namespace brevant::ui
