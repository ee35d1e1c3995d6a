// The page tree strip left of the processing pages: the three top-level
// sections, and inside the section on show the chain of sub-levels down to
// the page with their siblings, one clickable row each.
#pragma once

#include <cstdint>

namespace brevant {
class ParamList;
class PSubLevel;
}  // namespace brevant

namespace brevant::ui {

class GuiState;
struct FrameState;

inline constexpr uint8_t kZonePageLink = 2;
inline constexpr int32_t kNavigationEntries = 640;
inline constexpr int32_t kNavigationRow = 23;

// The three top-level sections, in the order the strip lists them.
inline constexpr int32_t kSectionPages[3] = {10178, 10177, 10707};

struct NavigationState {
    // The hover state each entry had at the last paint, by entry number.
    uint8_t hoverStates[kNavigationEntries] = {};
    int32_t counter = 0;
    // The page last shown in each top-level section (0 none).
    int32_t lastSectionPage[3] = {};
    // Of the paint under way.
    int32_t originX = 0, originY = 0, rowOffset = 0, page = -1;
};

// Paints the strip of frame.areas[frame.current]'s page at (x, y), w x h;
// redraw paints every entry, else only those whose hover state changed.
void paintNavigation(FrameState& frame, GuiState& gui, ParamList& list, int32_t x, int32_t y, int32_t w,
                     int32_t h, bool redraw);

}  // namespace brevant::ui
