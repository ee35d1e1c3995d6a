// The MPX spectrum: the newest samples of the multiplex history
// transformed, plotted with sub-pixel stamps into the slot's hit buffer and
// composed with its glow buffer, which fills the area under the trace and,
// with persistence on, fades from frame to frame along the decay table.
// Runs on the painting thread; growing the slot's trace buffers is the only
// allocation.
#pragma once

#include <cstdint>

#include "ui/paint/gui_state.h"

namespace brevant {
class PMpx;
}

namespace brevant::ui {

struct MpxFrame {
    bool active = true;      // the appearance is active and processing not bypassed
    int slot = 0;            // observer slot of the appearance
    float frameStep = 0.0f;  // seconds of look-back the frame's update stored
};

void paint_mpx(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PMpx& element,
               const MpxFrame& frame);

}  // namespace brevant::ui
