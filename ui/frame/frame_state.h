// The frame state of the main window: the six areas, the click zones of the
// frame being built, the placement cursor shared by the page walk and the
// element placement, and the window geometry of one frame.
#pragma once

#include <atomic>
#include <cstdint>

#include "ui/frame/page_area.h"
#include "ui/paint/meter.h"
#include "ui/widgets/widget_state.h"

namespace brevant::ui {

// Limits of the page-tree width.
inline constexpr int32_t kSplitterMin = 64;
inline constexpr int32_t kSplitterMax = 150;

class CellSink {
public:
    virtual ~CellSink() = default;
    virtual void cell(const PlacedCell& c) = 0;
};

struct FrameState {
    // Six areas as set up: area 0 with the page tree on the processing
    // pages, area 1 on the buttons, 4 the status bar, 5 the left column.
    FrameState();

    PageArea areas[kAreaCount];
    int32_t current = -1;  // area being painted, -1 none

    ClickZone zones[kMaxZones];
    int32_t zoneCount = 0;
    // Zones refused this frame because the table was full.
    int32_t zonesDropped = 0;
    // Appends a zone; false (and counted) when the table is full.
    bool addZone(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t kind, int32_t id, int32_t sub);

    int32_t splitterPos = 120;
    int32_t pageTreeWidth = 120;
    int32_t bottomPage = kPageBottom2;
    bool showBottom = true;
    int32_t widgetLineHeight = 0;
    float frameStep = 0.0f;
    // Kept between frames by the state update.
    bool bypass = false;
    bool leftColumnShown = false;
    bool analyzer2xShown = false;
    bool repaintRequested = false;
    // A forced frame that was skipped: the next one repaints whole.
    bool pendingForce = false;

    // Placement state of the page walk.
    int32_t rowUsed = 0, rowCapacity = 100;
    bool rowNoWrap = false;
    int32_t prevSpacing = 0, prevHeight = 0, prevExtraHeight = 0;
    bool columnOpen = false, atPageStart = true;
    bool groupOpen = false;
    int32_t groupLink = -1;
    char groupCaption[128] = {};
    int32_t groupLeftUnits = 0, groupLeftPixels = 0, groupRightUnits = 0, groupRightPixels = 0;
    int32_t groupTopUnits = 0, groupTopPixels = 0;
    int32_t groupIndex = 0;
    uint8_t groupChanged[kMaxGroups] = {};
    uint8_t groupHovered[kMaxGroups] = {};
    bool groupRepaint = false;
    int32_t headingHeight = 19, groupGap = 10;
    int32_t meterSlot = 0;
    // The settings are locked: the mini displays link to no page.
    bool linksLocked = false;
    // The meter bars' peak-hold records, by meterSlot.
    static constexpr int32_t kMeterSlots = 512;
    MeterSlot meterSlots[kMeterSlots];

    // The pointer and list state the window's thread writes between frames;
    // a frame reads each value once.
    struct Input {
        std::atomic<int32_t> hoveredZone{-1};
        std::atomic<int32_t> pressedZone{-1};
        std::atomic<bool> buttonDown{false};
        std::atomic<float> pointerX{0.0f}, pointerY{0.0f};
        // A choice list or text field is open on element openListId.
        std::atomic<bool> listOpen{false};
        std::atomic<int32_t> openListId{-1};
        // Caret position of the text field being edited.
        std::atomic<int32_t> editCaret{-1};
        // The options of the open preset chooser must be rebuilt.
        std::atomic<bool> presetListRebuild{false};
    } input;
    // The frame's copies for the painters.
    int32_t hoverZone = -1;
    int32_t pressedZone = -1;
    bool buttonHeld = false;
    // The open list is drawn over the page in pass 3.
    bool listOverlay = false;
    bool scopesHalfHeight = false;
    // The bypass state the current area's elements are drawn with.
    bool bypassShown = false;
    // Kept between frames.
    bool lastListOpen = false;
    int32_t lastOpenListId = -1;
    float lastPointerX = 0.0f, lastPointerY = 0.0f;
    int32_t caretPainted = -1;
    // The help box painted and the pointer it was placed at.
    int32_t helpPainted = -1;
    float helpPointerX = 0.0f, helpPointerY = 0.0f;
    // Zones of the last complete frame, for the pointer handling.
    std::atomic<int32_t> publishedZones{0};

    // The element under the pointer and the one whose help the hover timer
    // asks to show (-1 none); shared with the timer thread.
    std::atomic<int32_t> hoverElement{-1};
    std::atomic<int32_t> hoverHelpId{-1};

    // The element painters' state and the published zones.
    WidgetState widgets;

    // Receives every cell placed in the paint pass (the harness's dump).
    CellSink* cells = nullptr;

    // One message per page about what a limit dropped; the page it was
    // stored for, so it is stored once.
    char limitMessage[160] = {};
    int32_t limitMessagePage = -1;
    int32_t limitMessages = 0;
};

// The window geometry of one frame: the inputs of the state update.
struct GeometryInput {
    int32_t width = 0, height = 0;
    int32_t lineHeight = 0;
    bool unlocked = true;
};

struct WindowLayout {
    int32_t widgetLineHeight = 0;  // F
    int32_t statusHeight = 0;      // S
    int32_t pageHeight = 0;        // T
    int32_t avail = 0;
    int32_t left = 0;
    int32_t bottomHeight = 0;  // B
    int32_t split = 0, stacked = 0;
    bool showBottom = true;
    bool wide650 = false, wide670 = false;
};

// Steps 12 and 13 of the frame: the six rectangles, their constants and the
// pages of the bottom views, from the window size and area 0's page.
void layoutWindow(FrameState& frame, const GeometryInput& in, WindowLayout& out);

// Width units of the status bar's small displays for a column of c pixels.
struct StatusWidths {
    int32_t bandpass = 0, time = 0, fm = 0, soundcard = 0, warning = 0;
};
StatusWidths statusWidths(float c, bool standaloneShown, bool fmShown);

}  // namespace brevant::ui
