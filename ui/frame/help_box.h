// The hover help box: the element's help text in a framed box beside the
// pointer, kept inside the window.
#pragma once

#include <cstdint>

namespace brevant {
class Param;
}

namespace brevant::ui {

class GuiState;

struct HelpBoxRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
    // The text runs down to this row.
    int32_t textEnd = 0;
};

// The box for a help text of `text` at the pointer (px, py) in a window of
// width x height.
HelpBoxRect helpBoxRect(const char* text, int32_t px, int32_t py, int32_t width, int32_t height);

// Paints the box, its title ("HELP: " and the element's first caption up to
// its first "|", at most 64 characters) and the text wrapped to the box; the
// lines that do not fit are left out.  The rows drawn.
int32_t paint_help_box(GuiState& gui, Param* element, const char* text, const HelpBoxRect& box);

}  // namespace brevant::ui
