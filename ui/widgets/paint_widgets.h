// The element painters of the page walk: per placed element its change
// detection, its click zones and, when it repaints, its pixels; dispatched
// by type code.  The caller advances the layout cursor afterwards.
#pragma once

#include <cstdint>

#include "ui/frame/frame_state.h"

namespace brevant {
class Param;
}

namespace brevant::ui {

class GuiState;

// The rectangles of one element (cell, box and line) and its state.
struct PaintCall {
    FrameState* frame = nullptr;
    GuiState* gui = nullptr;
    Param* element = nullptr;
    Param* entry = nullptr;
    int32_t slot = 0;
    bool hovered = false, pressed = false, dimmed = false;
    bool overlay = false;
    bool repaint = false, fullRedraw = false;
    int32_t cellX = 0, cellY = 0, cellW = 0, cellH = 0;
    int32_t boxX = 0, boxW = 0;
    int32_t lineY = 0, lineH = 0;
    int32_t margin = 0;
    int32_t windowWidth = 0, windowHeight = 0;
};

using ElementPainter = void (*)(PaintCall& call);

// The painter of a type code (nullptr: the element only takes its place).
ElementPainter element_painter(int32_t type);

// The element counts as hovered: a zone of it is under the pointer (in the
// last published frame), or for a mini display, the link to the page it
// opens.
bool element_hovered(const FrameState& frame, int32_t id);
// The button is down on a zone of the element, or its list or text field
// is open.
bool element_pressed(const FrameState& frame, const Param& element);

// One element in the paint pass (overlay false) or the overlay pass of
// frame.areas[frame.current], at the layout cursor as it stands.
void paint_widgets(FrameState& frame, GuiState& gui, Param& element, Param& entry, bool overlay);

// The changed marker at the box's right edge: the upper one at line y + 3,
// the lower one at line y + L - 4.
void paint_changed_marker(GuiState& gui, int32_t right, int32_t lineY, int32_t lineH, bool lower);

}  // namespace brevant::ui
