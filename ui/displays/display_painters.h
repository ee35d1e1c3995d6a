// The painters of the RDS panel, the two BS.412 histories and the FM hiss
// analyser.  Each redraws its element's picture whole from the engine data
// its element is bound to, read without locks; every row and column taken
// from data is clamped to the display's inner area.  Nothing here
// allocates.  All run on the painting thread.
#pragma once

#include <cstdint>

#include "ui/paint/gui_state.h"
#include "ui/paint/meter.h"

namespace brevant {
class PBs412;
class PFmHiss;
class PRds;
}  // namespace brevant

namespace brevant::ui {

// What a display painter needs of the frame besides its rectangle.
struct DisplayContext {
    bool active = true;  // the element is active and processing not bypassed
    // The page area's text scales (the large one for PS texts).
    float textScaleLarge = 1.0f, textScale = 1.0f;
    // The FM hiss display's two peak-hold records (slots k and k + 1).
    MeterSlot* meterSlots = nullptr;
};

// The common frame: outlines 0x808080 and 0x404040, the inner area in
// `inner`, or 0x808080 when greyed.
void paint_display_frame(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t inner,
                         bool greyed);

// The RDS status panel in the element's mode (0 PS box, 1 RadioText line,
// 2 full panel).  Takes and clears the clock text's changed flag.
void paint_rds(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PRds& element,
               const DisplayContext& context);

// The newest 4 x span-seconds entries of the BS.412 history: the MPX
// peaks (ring 9) as bars, or the power rings 0-8 in seven layers.
void paint_bs412_peaks(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PBs412& element,
                       const DisplayContext& context);
void paint_bs412_power(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PBs412& element,
                       const DisplayContext& context);

// The FM hiss analyser: one horizontal bar below 54 x 36, else two meter
// bars, the percentage bar and the per-bin level rows with their markers.
void paint_fm_hiss(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, PFmHiss& element,
                   const DisplayContext& context);

}  // namespace brevant::ui
