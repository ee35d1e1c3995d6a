// One frame of the main window: the state brought up to date, the six areas
// laid out for the window size, the four passes over their pages and the
// copy of the changed rows.
#pragma once

#include <cstdint>

#include "platform/gui/band_copy.h"
#include "ui/engine_view.h"
#include "ui/frame/frame_state.h"

namespace brevant {
class ParamList;
}

namespace brevant::ui {

class GuiState;

struct FrameResult {
    // The frame's walks were skipped: another walk held the list.
    bool skipped = false;
    int32_t zones = 0;
    int64_t rowsCopied = 0;
};

// `sink` receives the changed rows (none when null).  A size of 0 or less,
// or a frame buffer that cannot be had, paints nothing.
FrameResult refresh_main_window(FrameState& frame, GuiState& gui, ParamList& list, EngineView& engine,
                                gui::RowSink* sink, int32_t width, int32_t height, bool force,
                                float frameStep);

}  // namespace brevant::ui
