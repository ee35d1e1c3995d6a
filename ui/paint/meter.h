// The level meters: the vertical bar with its slot of spans (only the rows
// a span gains are repainted) and the horizontal meter drawn whole, with
// their colour schemes, scale ticks, markers and hold lines.
#pragma once

#include <cstdint>

#include "ui/paint/gui_state.h"

namespace brevant::ui {

// A vertical run of rows a meter bar painted: start row and length.
struct MeterSpan {
    int32_t start = 0;
    int32_t length = 0;
};

// What the bar last drawn in a slot left: its three spans, marker length,
// hold position and colour code.
struct MeterSlot {
    MeterSpan spans[3];
    int32_t marker = 0;
    int32_t hold = 0;
    int32_t colour = 0;
};

// Rows y .. y + h - 1 of a bar in one colour.  With redrawAll the whole run
// is drawn; otherwise only the rows outside the span's previous run, which
// are flagged in meterRowPainted.  The span then holds the new run.
void update_fill_span(GuiState& gui, bool redrawAll, MeterSpan& span, int32_t x, int32_t y, int32_t w,
                      int32_t h, uint32_t colour);
// The same with a vertical gradient (direction 1) of `total` rows from
// `offset`, kept continuous over the part below the old run.
void update_gradient_span(GuiState& gui, bool redrawAll, MeterSpan& span, int32_t x, int32_t y, int32_t w,
                          int32_t h, int32_t total, int32_t offset, int32_t code, float selector);

// The vertical meter.  Held mode (scale above 0) keeps state in `slot`;
// plain mode (scale 0 or below, or not a number) draws the bar whole.
void draw_meter_bar(GuiState& gui, MeterSlot& slot, int32_t x, int32_t y, int32_t w, int32_t h, bool lit,
                    float scale, float level1, bool option, float level2, int32_t code, float level3,
                    bool markerFlag, float level4, bool full);
// The meter lying on its side, always drawn whole.
void draw_horizontal_meter(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h, bool lit, float scale,
                           float level1, bool option, float level2, int32_t code, float level3,
                           bool markerFlag, float level4, bool full);

}  // namespace brevant::ui
