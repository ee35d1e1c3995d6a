// What the element painters keep between calls and frames: the hovered and
// pressed flags per painted element, the published click zones, and the
// state of the open list and of the text field being edited (written by the
// pointer and keyboard handling, read here).
#pragma once

#include <cstdint>

#include "ui/displays/traces.h"
#include "ui/frame/navigation.h"
#include "ui/widgets/eq_curve.h"
#include "ui/widgets/zone_table.h"

namespace brevant {
class PWarning;
}

namespace brevant::ui {

class GuiState;

// Elements per frame whose hovered and pressed flags are remembered; later
// ones repaint every frame.
inline constexpr int32_t kTrackedElements = 320;

// Zone kinds of the element painters.
inline constexpr uint8_t kZoneSwitch = 3;
inline constexpr uint8_t kZoneSlider = 4;
inline constexpr uint8_t kZoneEqCurve = 5;
inline constexpr uint8_t kZoneChoice = 8;
inline constexpr uint8_t kZoneTextField = 9;
inline constexpr uint8_t kZoneBottomSwitch = 11;
inline constexpr uint8_t kZoneButton = 14;

// Sub values of the choice zones.
inline constexpr int32_t kSubClosedBox = -1;
inline constexpr int32_t kSubScrollBar = -2;

struct WidgetState {
    // The frame's painting target, set by the frame for its passes.
    GuiState* gui = nullptr;

    int32_t elementSerial = 0;
    uint8_t prevHover[kTrackedElements] = {};
    uint8_t prevPressed[kTrackedElements] = {};
    // Elements past kTrackedElements: this frame's count, and one message
    // for the first frame that had any.
    int32_t untrackedElements = 0;
    int32_t untrackedMessages = 0;
    char untrackedMessage[120] = {};

    // The element whose zone is under the pointer, the one the button is
    // down on, and the one with the list or keyboard focus (-1 none).
    int32_t hoverId = -1;
    int32_t pressedId = -1;
    int32_t focusId = -1;

    // The open list.
    int32_t listHoverOption = -1;
    bool buttonHeld = false;
    bool listPicked = false;
    float listScroll = 0.0f;
    float listThumbTop = 0.0f, listVisible = 0.0f, listPageStep = 0.0f;
    int32_t listTrackPixels = 0;

    // The text field being edited.
    int32_t editCaret = 0, editScroll = 0, editFirstShown = 0, editAnchor = 0, editBoxWidth = 0;

    // The equaliser curves: the pointer's fraction of the hovered zone's
    // width (written by the pointer handling), the engine's curve builder
    // (null: no response curves) and the response buffer.
    float hoverFraction = 0.0f;
    const BandCurveBuilder* curveBuilder = nullptr;
    float eqResponse[kEqResponsePoints] = {};
    // The trace displays' samples as read and plotted.
    TraceScratch traceScratch;

    // The page tree strip.
    NavigationState nav;

    // The zones of the last finished frame, for the hit test.
    ZoneTable zones;

    // The warning boxes the page walk reached, drawn over every area at the
    // end of the frame.
    static constexpr int32_t kShownBoxes = 4;
    const PWarning* shownBoxes[kShownBoxes] = {};
    int32_t shownBoxCount = 0;

    // Per frame, before the first pass.
    void beginFrame(GuiState* target) {
        gui = target;
        elementSerial = 0;
        untrackedElements = 0;
        shownBoxCount = 0;
    }
};

}  // namespace brevant::ui
