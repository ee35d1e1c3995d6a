// The painters of the level displays: the one- and two-value meters in
// their four layouts and the dB number strip beside them, with the meter
// slots each takes.  Nothing here allocates.  Painting thread.
#pragma once

#include <cstdint>

#include "ui/widgets/paint_widgets.h"

namespace brevant::ui {

// The colour code of a one-value display: its mode, or with mode -1 the
// code its gray value names (-3 also forces the actual value to 1).
int32_t display_one_colour(int32_t mode, float gray, float& actual);

// PDisplayOne (one slot) and PDisplayTwo (two slots); both take their
// slots also without a repaint.
void paint_display_one(PaintCall& call);
void paint_display_two(PaintCall& call);

// PDisplayDbs: the -6 .. -30 dB labels as pixel glyphs, drawn only in a
// cell wider than 4 pixels; an inactive element draws them in the
// background colour.
void paint_display_dbs(PaintCall& call);

// The glyph rows of the strip: L light, M mid, T third, '.' untouched.
struct DbGlyph {
    char name;  // '6', '0', 'o' (the 0 dB label), '1', 'a' (2 of -12), '8', 'b' (2 of -24), '4', '3', 'z'
    int32_t columns;
    const char* rows[5];
};
const DbGlyph* db_glyph(char name);

// The peak-hold record of meter slot k of the frame, or `spare` when k is
// outside the table.
MeterSlot& meter_slot(FrameState& frame, int32_t k, MeterSlot& spare);

}  // namespace brevant::ui
