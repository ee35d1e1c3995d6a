// What a pointer event does to the element of a click zone: checkboxes,
// sliders (absolute and fine), equaliser curves, choice lists with their
// scroll bar, text fields, page selection, the bottom switch, the
// splitter, warning-box answers, push buttons and the waveform zoom; and
// the resets of a right or middle press.  Window thread, with the list
// mutex held.
#pragma once

#include <cstdint>

#include "ui/frame/page_area.h"

namespace brevant {
class ParamList;
}

namespace brevant::ui {

class EngineView;
class HoverHelp;
class SettingsActionHost;
struct FrameState;

// Zone kinds handled here besides those of the painters.
inline constexpr uint8_t kZoneWarningButton = 13;
inline constexpr uint8_t kZoneWave = 16;

// Events of an action.
inline constexpr int32_t kEventPress = 1;
inline constexpr int32_t kEventMove = 0;
inline constexpr int32_t kEventRelease = -1;

// Sub values of the warning-box buttons.
inline constexpr int32_t kWarningNo = 0;
inline constexpr int32_t kWarningClose = 1;
inline constexpr int32_t kWarningCheckbox = 2;
inline constexpr int32_t kWarningYes = 3;
inline constexpr int32_t kWarningRemember = 4;

// The pointer state of the window thread that the painters do not read.
struct PointerState {
    bool listOpen = false;
    int32_t openListId = -1;
    bool fineDrag = false;
    bool heldLong = false;
    bool thumbDrag = false;
    bool pointerInside = false;
    int32_t hoverZone = -1;
    int32_t pressedZone = -1;
    int32_t pressX = 0, pressY = 0;
    int32_t travelX = 0, travelY = 0;
    int32_t refX = 0, refY = 0;
    int64_t pressTime = 0;
    int32_t curveDragBand = 0;
    float curveDragValue = 0.0f;
};

// The pointer inside a zone: fractions (0 at the left or top edge, 1 at the
// right or bottom), pixels moved since the last event handled, the x
// offset in the zone, the event and the wheel notches.
struct PointerEvent {
    float fx = 0.0f, fy = 0.0f;
    int32_t dx = 0, dy = 0;
    int32_t xOffset = 0;
    int32_t event = kEventMove;
    int32_t wheel = 0;
};

struct ActionTarget {
    FrameState& frame;
    ParamList& list;
    EngineView& engine;
    PointerState& state;
    HoverHelp* hover = nullptr;
    // The Reset, Load, Save and About lists act through it; none: they
    // open and pick as plain lists.
    SettingsActionHost* settings = nullptr;
};

void handle_element_pointer_action(ActionTarget& t, const ClickZone& zone, const PointerEvent& e);

// Area 0 shows `page`; a top-level section chosen from another one returns
// to the page last shown in it.  Element 527 follows.
void select_page(FrameState& frame, ParamList& list, int32_t page);

// Right press: the zone's element back to its default; middle press: back
// to its stored copy.  A zone whose element is not in the list is ignored.
void reset_zone_to_default(ActionTarget& t, const ClickZone& zone);
void reset_zone_to_stored(ActionTarget& t, const ClickZone& zone);

}  // namespace brevant::ui
