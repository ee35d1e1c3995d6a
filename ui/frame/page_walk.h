// The page walk of one area: the four passes over a page's elements (measure,
// scale, paint, overlay), its rows, columns and heading groups, and the
// placement of each element at the layout cursor.
#pragma once

#include <cstdint>

#include "ui/frame/frame_state.h"

namespace brevant {
class Param;
class ParamList;
}  // namespace brevant

namespace brevant::ui {

// One pass over the page of frame.areas[frame.current].  The caller holds
// the list mutex.
void paint_page(FrameState& frame, ParamList& list, int pass, bool hasTree, bool bottomView, bool unlocked);

// Closes the open heading group (also counted when none is open): records
// its extent in the measure pass, registers its heading zone in pass 1.
void closeGroup(FrameState& frame, int pass);

// Places one element at the cursor and advances it; in the paint pass the
// cell goes to frame.cells.
void placeElement(FrameState& frame, const Param& element, const Param& entry, bool paint);

}  // namespace brevant::ui
