/*
 * Paints one frame: it takes the list lock, refreshes status values, lays out the areas, decides
 * what to repaint, runs the passes and hands changed rows to the sink. Repaint wishes travel on
 * three levels: the local repaintAll clears the whole window, frame.repaintRequested carries a
 * wish from any step or from outside, and each area's repaint mark limits work to that area. The
 * set-up order matters, because page changes and width changes must be known before the marks are
 * spread over the areas. Pointer and list state arrives through the atomics in frame.input and is
 * copied into plain frame fields before painting.
 */
#include "ui/frame/refresh.h"

#include <algorithm>

#include "engine/history/old_samples.h"
#include "params/int_params.h"
#include "params/layout_params.h"
#include "params/list_mutex.h"
#include "params/param_list.h"
#include "ui/displays/warning_box.h"
#include "ui/frame/help_box.h"
#include "ui/frame/page_walk.h"
#include "ui/frame/status_values.h"
#include "ui/paint/gui_state.h"
#include "ui/paint/primitives.h"
#include "ui/skin/image_sets.h"

namespace brevant::ui {

namespace {

constexpr int32_t kSubLevelDetails = 10250;
constexpr int32_t kSubLevelBs412 = 10249;
constexpr int32_t kSubLevelBands = 10225;
constexpr int32_t kSubLevelOldMultiband = 10223;
constexpr int32_t kMpxOutputPower = 10272;
constexpr int32_t kBs412Display = 10257;
constexpr int32_t kWidePageWidth = 1250;
constexpr int32_t kFmTransmitter = 109;
constexpr int32_t kStatusHeading = 10417;
constexpr int32_t kPresetChooser = 10374;
constexpr int32_t kStatusWarning = 10418;
constexpr int32_t kStatusBandpass = 10419;
constexpr int32_t kStatusFm = 10420;
constexpr int32_t kStatusQualityLatency = 10421;
constexpr int32_t kStatusSoundcardDirect = 10423;
constexpr int32_t kStatusSoundcardNormal = 10424;
constexpr int32_t kStatusProcessingTime = 10666;

// The type test comes first because the static_cast is valid only for the two sub-level types; a
// missing id or another type is left alone.
void setHidden(ParamList& list, int32_t id, bool hidden) {
    Param* p = list.find(id);
    if (p != nullptr && (p->getType() == kTypeSubLevel || p->getType() == kTypeSubLevelOff)) {
        static_cast<PSubLevel*>(p)->setHidden(hidden);
    }
}

// Sub-levels 10250 and 10225 are no pages of their own on a wide page.
void widePageRule(FrameState& frame, ParamList& list) {
    PageArea& main = frame.areas[kAreaMain];
    // The limit itself still counts as narrow: an inner width of 1250 keeps both sub-levels as
    // pages, 1251 hides them.
    const bool wide = main.innerW > kWidePageWidth;
    setHidden(list, kSubLevelDetails, wide);
    setHidden(list, kSubLevelBands, wide);
    list.setElementEnabled(kMpxOutputPower, !wide);
    list.setElementEnabled(kBs412Display, !wide);
    // A main area standing on a page that was just hidden moves to the sub-level that takes its
    // place. The page comparison later in the frame sees the new number and marks the area for
    // repaint.
    if (wide && main.page == kSubLevelDetails) main.page = kSubLevelBs412;
    if (wide && main.page == kSubLevelBands) main.page = kSubLevelOldMultiband;
}

void setAreaImages(FrameState& frame, const GuiState& gui) {
    const SkinImage* s = gui.skin.sets;
    for (int i = 0; i < kAreaCount; ++i) {
        PageArea& a = frame.areas[i];
        const bool top = i == kAreaMain || i == kAreaTopBar || i == kAreaStatusBar;
        a.groupBodyImage = &s[image_set_index(top ? "bg_container" : "bg_containerbottom")];
        a.groupHeaderImage = &s[image_set_index(top ? "bg_containerheader" : "bg_containerbottomheader")];
    }
    // Only these three areas get widget images here. The top bar has its own on and off pairs,
    // while the widgetoo images are the same for all three.
    for (int i : {kAreaMain, kAreaStatusBar, kAreaTopBar}) {
        PageArea& a = frame.areas[i];
        const bool bar = i == kAreaTopBar;
        a.imgOn = &s[image_set_index(bar ? "widget_on_2" : "widget_on")];
        a.imgOnB = &s[image_set_index(bar ? "widget_on_2_b" : "widget_on_b")];
        a.imgOff = &s[image_set_index(bar ? "widget_off_2" : "widget_off")];
        a.imgOffB = &s[image_set_index(bar ? "widget_off_2_b" : "widget_off_b")];
        a.imgOoOnB = &s[image_set_index("widgetoo_on_b")];
        a.imgOoOffB = &s[image_set_index("widgetoo_off_b")];
    }
}

// The plain fill goes first, so the rectangle holds no old pixels even when the background image
// is not usable and no tiling follows.
void clearToBackground(GuiState& gui, int32_t x, int32_t y, int32_t w, int32_t h) {
    fill_rect(gui, x, y, w, h, 0);
    const SkinImage& bg = gui.skin.sets[image_set_index("bg_small")];
    if (bg.base.usable()) tile_image(gui, x, y, w, h, bg);
}

// An id that is missing or is no switch reads as off; the type test also guards the static_cast.
bool switchOn(const ParamList& list, int32_t id) {
    const Param* p = list.find(id);
    return p != nullptr && p->getType() == kTypeBool && static_cast<const PBool*>(p)->isOnAndActive();
}

void setWidthOf(ParamList& list, int32_t id, int32_t width) {
    if (Param* p = list.find(id)) p->setWidth(width);
}

// The widths of the status bar's small displays for its column width; true
// when a sound-card display was switched on or off.
bool statusBarWidths(ParamList& list, const FrameState& frame, int32_t width, bool standalone) {
    // One third of what remains right of the splitter and the left column: a width of 1200 with
    // the splitter at 200 and a column of 100 gives 900 / 3 = 300.
    const float c = float(width - (frame.splitterPos + frame.areas[kAreaLeftColumn].w)) / 3.0f;
    bool changed = false;
    const struct {
        int32_t id;
        bool wanted;
    } optional[] = {{kStatusSoundcardNormal, standalone},
                    {kStatusSoundcardDirect, switchOn(list, kFmTransmitter)}};
    for (const auto& o : optional) {
        Param* p = list.find(o.id);
        // Acts on a difference only. The caller answers true with a full repaint, so reporting a
        // change unconditionally would repaint the whole window on every frame.
        if (p != nullptr && p->isShown() != o.wanted) {
            p->setEnabled(o.wanted);
            changed = true;
        }
    }
    // Looked up after the loop, so the widths already count a display that was switched on or off
    // in this frame.
    const Param* normal = list.find(kStatusSoundcardNormal);
    const Param* direct = list.find(kStatusSoundcardDirect);
    const StatusWidths w =
        statusWidths(c, normal != nullptr && normal->isEnabled(), direct != nullptr && direct->isEnabled());
    setWidthOf(list, kStatusQualityLatency, w.bandpass);
    setWidthOf(list, kStatusBandpass, w.bandpass);
    setWidthOf(list, kStatusProcessingTime, w.time);
    setWidthOf(list, kStatusFm, w.fm);
    setWidthOf(list, kStatusSoundcardNormal, w.soundcard);
    setWidthOf(list, kStatusSoundcardDirect, w.soundcard);
    setWidthOf(list, kStatusWarning, w.warning);
    return changed;
}

// Cuts the warning to what the shown displays leave of 300, and never widens it. With 260 used the
// room is 40, so a warning of 55 becomes 40; with 320 used the room is held at 0 instead of going
// negative.
void fitWarning(ParamList& list) {
    Param* warning = list.find(kStatusWarning);
    if (warning == nullptr) return;
    int32_t used = 0;
    for (int32_t id : {kStatusQualityLatency, kStatusBandpass, kStatusProcessingTime, kStatusFm,
                       kStatusSoundcardNormal, kStatusSoundcardDirect}) {
        const Param* p = list.find(id);
        if (p != nullptr && p->isShown()) used += p->getWidth();
    }
    const int32_t room = std::max(300 - used, 0);
    if (warning->getWidth() > room) warning->setWidth(room);
}

// A negative id stands for no list and is not looked up.
bool isChoiceList(const ParamList& list, int32_t id) {
    const Param* p = id >= 0 ? list.find(id) : nullptr;
    if (p == nullptr) return false;
    const int32_t t = p->getType();
    return t == kTypeEnum || t == kTypeEnumAction || t == kTypeEnumAction2;
}

void repaintAreas(FrameState& frame) {
    for (PageArea& a : frame.areas) a.repaint = 1;
}

// Steps of the pointer and list state: a closed choice list, a rebuilt
// preset chooser, a slider read-out under a moving pointer, a moved caret.
void pointerState(FrameState& frame, ParamList& list, EngineView& engine, bool& repaintAll) {
    FrameState::Input& in = frame.input;
    const bool listOpen = in.listOpen.load();
    const int32_t openListId = in.openListId.load();
    // Compares against the last frame's list, so it must run before the two fields are overwritten
    // below. It fires when an open choice list was closed or replaced by another one, not when the
    // first list opens.
    if ((listOpen != frame.lastListOpen || openListId != frame.lastOpenListId) && frame.lastListOpen &&
        isChoiceList(list, frame.lastOpenListId)) {
        repaintAreas(frame);
    }
    frame.lastListOpen = listOpen;
    frame.lastOpenListId = openListId;
    // A box shown in the last frame goes (or moves) with a whole repaint.
    if (frame.helpPainted >= 0 &&
        (frame.hoverHelpId.load() != frame.helpPainted || in.pointerX.load() != frame.helpPointerX ||
         in.pointerY.load() != frame.helpPointerY)) {
        frame.repaintRequested = true;
    }
    // The exchange reads and clears the request in one step, so a request raised by another thread
    // just afterwards stays set for the next frame.
    if (in.presetListRebuild.exchange(false)) {
        repaintAll = true;
        Param* open = listOpen && openListId >= 0 ? list.find(openListId) : nullptr;
        if (open != nullptr && open->getType() == kTypeEnumAction2) {
            // The options are rebuilt at once only for a preset chooser that is open now, because
            // its entries are on screen.
            engine.buildPresetOptions(*open);
            repaintAreas(frame);
        }
    }
}

void hoverState(FrameState& frame, ParamList& list) {
    FrameState::Input& in = frame.input;
    frame.listOverlay = in.listOpen.load() && isChoiceList(list, in.openListId.load());
    frame.hoverZone = in.hoveredZone.load();
    const int32_t zones = frame.publishedZones.load();
    // The hovered index refers to the zones of the last painted frame. Those entries are still in
    // frame.zones because this runs before the passes refill it, and publishedZones is their
    // count, whereas zoneCount is already back at 0.
    if (frame.hoverZone >= 0 && frame.hoverZone < zones) {
        const ClickZone& z = frame.zones[frame.hoverZone];
        const float x = in.pointerX.load(), y = in.pointerY.load();
        // For zone kinds 5 and 6 the labels are marked only when the pointer has moved since the
        // last mark, so a resting pointer causes no redraw.
        if ((z.kind == 5 || z.kind == 6) && (x != frame.lastPointerX || y != frame.lastPointerY)) {
            frame.lastPointerX = x;
            frame.lastPointerY = y;
            if (Param* p = list.find(z.id)) p->markLabelsChanged();
        }
    }
    frame.buttonHeld = in.buttonDown.load();
    frame.pressedZone = in.pressedZone.load();
    const int32_t caret = in.editCaret.load();
    // Any change of the caret repaints the main area, also the change to a negative value, which
    // removes the caret but is not passed to the widgets.
    if (caret != frame.caretPainted) {
        frame.caretPainted = caret;
        // The window thread's caret; the painter keeps it inside the text.
        if (caret >= 0) frame.widgets.editCaret = caret;
        frame.areas[kAreaMain].repaint = 1;
    }
}

// The help box of the element whose help the hover timer asked for, when
// it has a text; drawn again whenever something under it was drawn.
void helpBox(FrameState& frame, GuiState& gui, ParamList& list, int32_t width, int32_t height,
             bool repainted) {
    const int32_t id = frame.hoverHelpId.load();
    const char* text = HelpTexts::get(gui.helpTexts, id);
    // With helpPainted at -1, pointerState no longer sees a box on screen and stops asking for
    // repaints on its behalf.
    if (id < 0 || *text == '\0') {
        frame.helpPainted = -1;
        return;
    }
    const float px = frame.input.pointerX.load(), py = frame.input.pointerY.load();
    const HelpBoxRect box = helpBoxRect(text, int32_t(px), int32_t(py), width, height);
    const DirtyRect& d = gui.dirtyRect;
    // Tests whether this frame's painted rectangle overlaps the box. The upper edges are
    // exclusive: a painted span of x 100 to 200 does not touch a box that starts at 200.
    const bool under =
        !d.empty() && d.minX < box.x + box.w && box.x < d.maxX && d.minY < box.y + box.h && box.y < d.maxY;
    if (!repainted && !under && frame.helpPainted == id) return;
    frame.helpPainted = id;
    // The position is kept so that pointerState can notice a moved pointer in the next frame and
    // have the old box painted over.
    frame.helpPointerX = px;
    frame.helpPointerY = py;
    paint_help_box(gui, list.find(id), text, box);
}

// An area without width is skipped, and so are the two bottom areas while the bottom is not shown.
// Clearing and the passes both ask here, so they agree on the set of areas.
bool areaPainted(const FrameState& frame, int i) {
    if ((i == kAreaBottomFirst || i == kAreaBottomSecond) && !frame.showBottom) return false;
    return frame.areas[i].w > 0;
}

}  // namespace

FrameResult refresh_main_window(FrameState& frame, GuiState& gui, ParamList& list, EngineView& engine,
                                gui::RowSink* sink, int32_t width, int32_t height, bool force,
                                float frameStep) {
    FrameResult result;
    // The frame's walks run only while no other walk holds the list; the
    // next wake paints instead.
    ListLock lock(list.listMutex(), ListLock::Wait::kTry);
    if (!lock.owns()) {
        // A forced repaint that meets a held lock is remembered, and the OR keeps it through
        // several skipped frames until one gets the lock.
        frame.pendingForce = frame.pendingForce || force;
        result.skipped = true;
        return result;
    }
    force = force || frame.pendingForce;
    frame.pendingForce = false;
    frame.frameStep = frameStep;
    // The preset chooser's options on every frame: a group opened since the
    // last one (from the window or the web remote) lists its presets, and a
    // preset picked from it shows its name.
    if (Param* preset = list.find(kPresetChooser); preset != nullptr && preset->getType() == kTypeEnumAction2)
        engine.buildPresetOptions(*preset);

    frame.scopesHalfHeight = engine.scopesHalfHeight();
    // A negative skin index loads nothing. The load comes before setAreaImages, which looks up
    // every area's images again on each frame.
    if (engine.skin() >= 0 && engine.skin() != gui.skin.skinIndex) {
        load_skin_images(gui, engine.skin());
        force = true;
    }
    // Only noted here; it is turned into area marks further down, together with requests that the
    // pointer state and the mode rules raise.
    if (list.takeRepaintRequest(0)) frame.repaintRequested = true;
    for (int slot : {0, 2}) {
        for (int r = 0; r < EngineView::kHistoryRings; ++r) {
            if (OldSamples* ring = engine.historyRing(r)) ring->beginRead(slot);
        }
    }
    gui.beginFrame();
    updateStatusValues(list, engine);

    const bool bypass = engine.bypass();
    // Bypass changes how every area except the top bar is painted, so a switch in either direction
    // needs a full repaint.
    if (bypass != frame.bypass) {
        frame.bypass = bypass;
        force = true;
    }
    // When force is set the dirty flag is not read here, because the OR stops early; the full
    // repaint takes it later.
    bool repaintAll = force || list.takeDirtyFlag(0);

    const int32_t headingZones[kAreaCount] = {0, 0, 1, 1, 0, 1};
    for (int i = 0; i < kAreaCount; ++i) {
        PageArea& a = frame.areas[i];
        a.headingZones = uint8_t(headingZones[i]);
        a.windowWidth = width;
        a.windowHeight = height;
    }
    frame.zoneCount = 0;
    frame.zonesDropped = 0;
    if (width <= 0 || height <= 0) return result;

    // A new buffer starts zeroed and holds nothing of the last frame, so everything has to be
    // painted again.
    if (gui.frameBuffer() == nullptr || gui.width() != width || gui.height() != height) {
        if (!gui.resize(width, height)) return result;
        repaintAll = true;
    }
    gui.dirtyRect = {width, height, 0, 0};

    const bool unlocked = engine.unlocked();
    // Read before the layout and the wide-page rule, either of which may leave another page in the
    // main area.
    const int32_t mainPageBefore = frame.areas[kAreaMain].page;
    WindowLayout layout;
    layoutWindow(frame, {width, height, gui.text.smallFont.lineHeight, unlocked}, layout);
    // A moved splitter, a left column that came or went, or entering or leaving the analyzer page
    // shifts the areas against each other, so single area repaints would not be enough.
    if (frame.pageTreeWidth != frame.splitterPos || (layout.left > 0) != frame.leftColumnShown ||
        (mainPageBefore == kPageFmAnalyzer2x) != frame.analyzer2xShown) {
        repaintAll = true;
    }
    frame.pageTreeWidth = frame.splitterPos;
    frame.leftColumnShown = layout.left > 0;
    frame.analyzer2xShown = mainPageBefore == kPageFmAnalyzer2x;
    frame.widgetLineHeight = layout.widgetLineHeight;
    ParamList::WindowHints& hints = list.windowHints();
    hints.above650 = layout.wide650 ? 1 : 0;
    hints.above670 = layout.wide670 ? 1 : 0;
    hints.sidePanel = layout.left > 0 ? 1 : 0;
    hints.windowSize[0] = width;
    // The second entry takes the layout's bottom height, not the height of the window.
    hints.windowSize[1] = layout.bottomHeight;
    setAreaImages(frame, gui);

    if (Param* heading = list.find(kStatusHeading)) heading->updateColumnValue(3);
    frame.prevSpacing = frame.prevHeight = frame.prevExtraHeight = 0;
    // Runs after layoutWindow, because it uses the splitter and the left column, and before the
    // area loop, so that a switched display marks every area.
    if (statusBarWidths(list, frame, width, engine.standalone())) repaintAll = true;
    widePageRule(frame, list);

    for (int i = 0; i < kAreaCount; ++i) {
        PageArea& a = frame.areas[i];
        a.scaleX = a.scaleY = 1.0f;
        a.rightmostUnits = a.rightmostPixels = a.groupCount = 0;
        a.groupsDropped = 0;
        // A page change repaints just its own area. Otherwise a mark that is already set is kept,
        // and repaintAll adds to it.
        if (a.page != a.lastPage) {
            a.lastPage = a.page;
            a.repaint = 1;
        } else {
            a.repaint = uint8_t(a.repaint || repaintAll);
        }
    }

    pointerState(frame, list, engine, repaintAll);
    // Changed rules also let go of the held button. hoverState reads it below, so the widgets see
    // it released within this same frame.
    if (engine.applyModeRules(list)) {
        frame.repaintRequested = true;
        frame.input.buttonDown = false;
    }
    // The areas are marked here as well as setting repaintAll, because the loop that spread
    // repaintAll over them has already run.
    if (frame.repaintRequested) {
        repaintAreas(frame);
        repaintAll = true;
        frame.repaintRequested = false;
    }
    hoverState(frame, list);
    engine.updateLayout(list);
    // The layout pass gives the small displays their own widths: the warning
    // keeps to what they leave of the bar.
    fitWarning(list);
    // A changed layout can move elements in any area, so all are marked before the clearing
    // starts.
    if (list.layoutChanged()) {
        for (PageArea& a : frame.areas) a.repaint = 1;
    }

    // What this frame's set-up marked dirty (the wide-page rule, the status
    // bar) is painted by this full repaint: not again by the next frame.
    if (repaintAll) (void)list.takeDirtyFlag(0);
    if (repaintAll) clearToBackground(gui, 0, 0, width, height);
    bool anyRepaint = repaintAll;
    for (int i = 0; i <= kAreaStatusBar; ++i) {
        const PageArea& a = frame.areas[i];
        // Areas without a mark keep their pixels from the last frame, which is why only marked
        // ones are cleared.
        if (!areaPainted(frame, i) || !a.repaint) continue;
        clearToBackground(gui, a.x, a.y, a.w, a.h);
        anyRepaint = true;
    }
    // Counts the left column's mark whether or not the loop above cleared that area.
    anyRepaint = anyRepaint || frame.areas[kAreaLeftColumn].repaint;

    frame.widgets.beginFrame(&gui);
    // Passes form the outer loop: every area finishes one pass before any starts the next, so an
    // overlay can lie across a neighbouring area without being painted over. groupIndex restarts
    // per pass, not per area, and so runs on through the areas in the same order each time.
    for (int pass = 0; pass < 4; ++pass) {
        frame.groupIndex = 0;
        for (int i = 0; i < kAreaCount; ++i) {
            if (!areaPainted(frame, i)) continue;
            frame.current = i;
            // The top bar's buttons stay bright while processing is bypassed.
            frame.bypassShown = frame.bypass && i != kAreaTopBar;
            paint_page(frame, list, pass, frame.areas[i].hasTree != 0, i >= kAreaBottomFirst, unlocked);
            frame.current = -1;
        }
    }
    frame.bypassShown = frame.bypass;
    // Warning boxes and then the help box come after all passes, so they lie on top, and the help
    // box can test against everything painted before it.
    paint_warning_boxes(frame, gui, width, height);
    helpBox(frame, gui, list, width, height, anyRepaint);
    engine.endModeUpdate(list);
    // The widgets hold the GUI pointer only while the passes run.
    frame.widgets.gui = nullptr;
    frame.widgets.zones.publish(frame.zones, frame.zoneCount);

    if (sink != nullptr) {
        // After any area repaint or with an open list the whole height is offered; otherwise only
        // the painted span, for example rows 40 to 63 when minY is 40 and maxY is 64.
        if (anyRepaint || frame.listOverlay) {
            result.rowsCopied = blit_rows(gui, *sink, 0, height);
        } else if (!gui.dirtyRect.empty()) {
            result.rowsCopied =
                blit_rows(gui, *sink, gui.dirtyRect.minY, gui.dirtyRect.maxY - gui.dirtyRect.minY);
        }
    }
    // Marks are dropped only once a frame is complete, so those set before a skipped frame are
    // still there for the next one.
    for (PageArea& a : frame.areas) a.repaint = 0;
    result.zones = frame.zoneCount;
    frame.publishedZones.store(frame.zoneCount);
    return result;
}

}  // namespace brevant::ui
