// The built-in drawing tables: the sub-pixel splat table and the envelope
// colours of the trace painters, and the default colour ramps of the 27
// meter kinds.  Single-precision arithmetic throughout.
#pragma once

#include <cstdint>

#include "ui/paint/skin_image.h"

namespace brevant::ui {

struct DrawingTables {
    // [row j][column i][pixel]: the intensities of the four pixels a point
    // i/8 right and j/8 below a pixel corner touches, in the order (x, y),
    // (x + 1, y), (x, y + 1), (x + 1, y + 1).
    uint8_t splatTable[8][8][4] = {};
    // 0x00RRGGBB by level step.
    uint32_t envelopeColours[256] = {};
};

void build_drawing_tables(DrawingTables& tables);
// Sizes `ramps` to 27 kinds and fills all three columns of every kind.
void build_default_ramps(MeterColourScheme& ramps);

}  // namespace brevant::ui
