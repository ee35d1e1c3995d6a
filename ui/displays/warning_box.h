// The warning and question boxes: drawn centred over the window in every
// frame while enabled, after all areas, with the zone over the whole box (kind 12) and
// the answer zones (kind 13: CLOSE 1, check box 2, YES 3, NO 0 and the
// title bar's right corner, third button 4).  Nothing here allocates.
// Painting thread.
#pragma once

#include <cstdint>

#include "ui/widgets/paint_widgets.h"

namespace brevant {
class PWarning;
}

namespace brevant::ui {

inline constexpr uint8_t kZoneWarningBox = 12;

struct WarningBoxRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
    // The body's lines end above this row; the bottom of the last one drawn
    // (the first line's top when none was).
    int32_t textLimit = 0, textBottom = 0;
};

// The box of `box` in a window of width x height (clamped to it).
WarningBoxRect warning_box_rect(const PWarning& box, int32_t width, int32_t height);

WarningBoxRect paint_warning_box(GuiState& gui, FrameState& frame, const PWarning& box, int32_t width,
                                 int32_t height);

// The painter of type code 33: the box waits for the end of the frame, so
// that it lies over every area, its zones over theirs.
void paint_warning(PaintCall& call);
// The boxes the frame's page walk reached, in a window of width x height.
void paint_warning_boxes(FrameState& frame, GuiState& gui, int32_t width, int32_t height);

}  // namespace brevant::ui
