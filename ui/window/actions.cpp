/*
 * Turns a pointer event on a click zone into changes of parameters, page selection and widget
 * state, and queues engine commands where an element calls for them.
 * handle_element_pointer_action() dispatches by zone kind; the handlers look the element up by the
 * zone's id and check its type before casting. Drags live across calls in PointerState (curve
 * band, thumb drag, open list) and in WidgetState (button held, list scroll), so press, move and
 * release of one gesture must arrive in order. The resets bypass the dispatch and go straight to
 * the element.
 */
#include "ui/window/actions.h"

#include <algorithm>
#include <cmath>

#include "params/enum_params.h"
#include "params/float_params.h"
#include "params/int_params.h"
#include "params/layout_params.h"
#include "params/param_list.h"
#include "params/peq_param.h"
#include "params/wave_displays.h"
#include "ui/engine_view.h"
#include "ui/frame/frame_state.h"
#include "ui/window/hover.h"
#include "ui/window/settings_menus.h"

namespace brevant::ui {

namespace {

constexpr int32_t kStartupWindowTop = 527;
constexpr int32_t kStartupWindowBottom = 528;
constexpr int32_t kSoundcardPanelButton = 10438;
constexpr int32_t kSoundcardPanelCommand = 5;

// Warnings and the commands of their answers and of the band-count sliders.
struct WarningCommands {
    int32_t id;
    int32_t yes;       // "YES"
    int32_t remember;  // the answer that also stores the choice; 0 none
};
// YES on warning 10609 queues command 14, and its remembering answer queues 15; a 0 in the last
// column queues nothing.
constexpr WarningCommands kWarnings[] = {
    {10501, 9, 0}, {10597, 13, 0}, {10609, 14, 15}, {10680, 20, 21}, {10830, 26, 0},
};
struct FollowUp {
    int32_t code, warning, command;
};
// A slider that reports code 1 brings up warning 10501 and queues command 8; slider() walks this
// table after each value change of an integer slider.
constexpr FollowUp kFollowUps[] = {{1, 10501, 8}, {3, 10830, 25}, {2, 10597, 12}};

const WarningCommands* warningCommands(int32_t id) {
    for (const auto& w : kWarnings)
        if (w.id == id) return &w;
    return nullptr;
}

// Guards the static_cast to PEnum: these three type codes are handled as PEnum here, and a null
// element counts as no list.
bool isList(const Param* p) {
    if (p == nullptr) return false;
    const int32_t t = p->getType();
    return t == kTypeEnum || t == kTypeEnumAction || t == kTypeEnumAction2;
}

// The margin of the page area that holds the zone.
int32_t zoneMargin(const FrameState& frame, const ClickZone& z) {
    // The zone's centre decides, so a zone that sticks out over an area's edge still gets one
    // area's margin; a centre outside them all gets the main area's.
    const int32_t cx = z.x + z.w / 2, cy = z.y + z.h / 2;
    for (const PageArea& a : frame.areas)
        if (a.w > 0 && a.h > 0 && cx >= a.x && cx < a.x + a.w && cy >= a.y && cy < a.y + a.h) return a.margin;
    return frame.areas[kAreaMain].margin;
}

void warningButton(ActionTarget& t, const ClickZone& z) {
    auto* w = dynamic_cast<PWarning*>(t.list.find(z.id));
    if (w == nullptr) return;
    const WarningCommands* c = warningCommands(z.id);
    // The cases that break go on to hide the box below; the checkbox and unknown sub values return
    // first and leave it open. A warning without an entry in kWarnings still closes, but queues no
    // command.
    switch (z.sub) {
        case kWarningClose:
            w->storeCheckbox();
            break;
        case kWarningYes:
            if (c != nullptr) t.engine.queueCommand(c->yes);
            break;
        case kWarningRemember:
            // Kept as a ticked CLOSE is: the next store pass writes the setting.
            w->suppress();
            w->storeCheckbox();
            if (c != nullptr && c->remember != 0) t.engine.queueCommand(c->remember);
            break;
        case kWarningCheckbox:
            w->setCheckbox(w->checkbox() != 0 ? 0 : 1);
            t.frame.repaintRequested = true;
            return;
        case kWarningNo:
            break;
        default:
            return;
    }
    w->show(false);
    // The press ends with the box: slider() and choiceList() test this flag and would otherwise
    // take the following moves as a drag.
    t.frame.widgets.buttonHeld = false;
    t.frame.repaintRequested = true;
}

void bottomSwitch(ActionTarget& t) {
    FrameState& f = t.frame;
    f.bottomPage = f.bottomPage == kPageBottom1 ? kPageBottom2 : kPageBottom1;
    t.list.setBottomPageId(f.bottomPage);
    if (auto* p = dynamic_cast<PInt*>(t.list.find(kStartupWindowBottom))) p->setValue(f.bottomPage);
    f.widgets.buttonHeld = false;
}

void eqCurve(ActionTarget& t, const ClickZone& z, const PointerEvent& e) {
    Param* p = t.list.find(z.id);
    if (p == nullptr || p->getType() != kTypePeq) return;
    auto& peq = *static_cast<PPeq*>(p);
    const int32_t n = peq.bandCount();
    if (n <= 0 || !std::isfinite(e.fx) || !std::isfinite(e.fy)) return;
    const float fy = std::clamp(e.fy, 0.0f, 1.0f);
    // Bounds the pointer before the conversion to int, which is undefined for values out of range.
    // With 10 bands, fx = 0.5 gives int(5.5) = 5, and fx = 1 gives 10, clamped to the last band,
    // 9.
    const float fx = std::clamp(e.fx, -1.0f, 2.0f);
    const int32_t band = std::clamp(int32_t(fx * float(n) + 0.5f), 0, n - 1);
    const float range = float(peq.displayRange());
    // Two scales: without the slope limit the curve runs from 0 at the bottom to range at the top,
    // otherwise from -range to range. With range 12 and fy = 0.25 that is 9 or 6.
    const float v = peq.noSlopeLimit() != 0 ? (1.0f - fy) * range : (1.0f - 2.0f * fy) * range;
    PointerState& s = t.state;
    // The remembered band may come from a curve with more bands than this one.
    const int32_t from = std::clamp(s.curveDragBand, 0, n - 1);
    // A press starts a new stroke and must not be joined to the end of the last one. The same band
    // is set directly too, which keeps steps above 0 for the division below.
    if (e.event == kEventPress || band == from) {
        peq.setBand(band, v);
    } else {
        // Every band on the way, on a straight line from the last point.
        const int32_t steps = std::abs(band - from);
        const int32_t dir = band > from ? 1 : -1;
        // From band 2 at 0 to band 5 at 6 there are 3 steps, and bands 2 to 5 get 0, 2, 4 and 6; a
        // fast drag leaves no band untouched.
        for (int32_t i = 0; i <= steps; ++i) {
            const float a = float(i) / float(steps);
            peq.setBand(from + dir * i, v * a + s.curveDragValue * (1.0f - a));
        }
    }
    s.curveDragBand = band;
    s.curveDragValue = v;
}

// Sets the value in one of two ways: from the pointer's place on the bar, or relative to the
// current position for a held fine drag and for the wheel. Both end in a position from 0 to 1 that
// the parameter converts itself.
void slider(ActionTarget& t, const ClickZone& z, const PointerEvent& e) {
    if (e.event == kEventRelease) return;
    Param* p = t.list.find(z.id);
    if (p == nullptr) return;
    const int32_t type = p->getType();
    PInt* asInt = type == kTypeInt ? static_cast<PInt*>(p) : nullptr;
    PFloat* asFloat =
        (type == kTypeFloat || type == kTypeFloatDb || type == kTypeFloatInv || type == kTypeTilt)
            ? static_cast<PFloat*>(p)
            : nullptr;
    if (asInt == nullptr && asFloat == nullptr) return;
    // The bar lies inside the zone's area margins: a zone no wider than
    // them has no position to give.
    const int32_t margin = zoneMargin(t.frame, z);
    // A zone 200 wide with margin 10 has a span of 178; xOffset 100 then gives (100 - 10 - 1) /
    // 178 = 0.5.
    const int32_t span = int32_t(z.w) - 2 * margin - 2;
    if (span <= 0) return;
    const float p0 = float(e.xOffset - margin - 1) / float(span);
    const bool held = t.frame.widgets.buttonHeld;
    float position = 0.0f;
    if ((t.state.fineDrag && held) || e.wheel != 0) {
        const float steps = asInt != nullptr ? asInt->sliderSteps() : asFloat->sliderSteps();
        const float now = asInt != nullptr ? asInt->toSliderPosition() : asFloat->toSliderPosition();
        float d = float(e.dx);
        // A fine press has no movement to go by, so it takes one step towards the pointer, or none
        // if the value is already there.
        if (e.event == kEventPress) d = now < p0 ? 1.0f : now > p0 ? -1.0f : 0.0f;
        const float delta = float(e.wheel) + (held ? d : 0.0f);
        // With 100 steps, one wheel notch moves 0.5 to 0.51. The floor of 1 prevents a division by
        // zero when a parameter reports no steps.
        position = now + delta / std::max(1.0f, std::isfinite(steps) ? steps : 1.0f);
    } else {
        position = p0;
    }
    if (!std::isfinite(position)) return;
    position = std::clamp(position, 0.0f, 1.0f);
    if (asInt != nullptr) {
        asInt->fromSliderPosition(position);
        // Asked after the new value is in. The command is queued even if the warning stays hidden
        // because the user chose not to see it again.
        const int32_t code = asInt->getSliderFollowUp();
        for (const FollowUp& f : kFollowUps) {
            if (f.code != code) continue;
            if (auto* w = dynamic_cast<PWarning*>(t.list.find(f.warning));
                w != nullptr && w->dontShowAgain() == 0)
                w->show(true);
            t.engine.queueCommand(f.command);
        }
    } else {
        asFloat->fromSliderPosition(position);
    }
}

// Works in a fixed order: new scroll position, thumb drag, opening or closing by a press, choosing
// while the button is held, and the release. The early returns matter, as they keep one event from
// both opening a list and choosing in it.
void choiceList(ActionTarget& t, const ClickZone& z, const PointerEvent& e) {
    PointerState& s = t.state;
    WidgetState& ws = t.frame.widgets;
    const bool held = ws.buttonHeld;
    float scroll = ws.listScroll;
    if (e.event == kEventPress && z.sub == kSubScrollBar) {
        // Beside the thumb a press pages up or down; on it the press starts a drag, which the move
        // branch below continues.
        if (e.fy < ws.listThumbTop) {
            scroll -= ws.listPageStep;
        } else if (e.fy > ws.listThumbTop + ws.listPageStep) {
            scroll += ws.listPageStep;
        } else {
            s.thumbDrag = true;
        }
    } else if (e.event == kEventMove && held && s.thumbDrag) {
        scroll += float(e.dy) / float(std::max(1, ws.listTrackPixels));
    } else if (e.event == kEventMove && e.wheel != 0 && s.listOpen && !held) {
        // The pointer may be over another zone, so the open list is looked up by its own id. One
        // notch scrolls one option: with 20 options, 0.05 of the list.
        const Param* open = t.list.find(s.openListId);
        const int32_t options = isList(open) ? static_cast<const PEnum*>(open)->optionCount(true) : 1;
        scroll -= float(e.wheel) / float(std::max(1, options));
    }
    if (!std::isfinite(scroll)) scroll = 0.0f;
    // The scroll is the fraction of the list above the visible part: with 0.25 visible it ends at
    // 0.75, and a list that fits whole stays at 0.
    scroll = std::clamp(scroll, 0.0f, std::max(0.0f, 1.0f - ws.listVisible));
    // Nothing below runs during a thumb drag, so letting go of the thumb over an option does not
    // choose it.
    if (s.thumbDrag) {
        ws.listScroll = scroll;
        if (e.event == kEventRelease) s.thumbDrag = false;
        return;
    }
    ws.listScroll = s.listOpen ? scroll : 0.0f;

    const bool ownList = s.listOpen && z.id == s.openListId;
    if (e.event == kEventPress) {
        if (ownList && z.sub == kSubClosedBox) {
            s.listOpen = false;
            s.openListId = -1;
            return;
        }
        if (!ownList && z.sub == kSubClosedBox && z.id >= 0) {
            const Param* p = t.list.find(z.id);
            if (t.settings != nullptr && p != nullptr && p->getType() == kTypeEnumAction) {
                // The page the view shows, not the one asked for last.
                const PageArea& main = t.frame.areas[kAreaMain];
                // A refusal returns before listOpen and openListId change.
                if (!openActionList(t.list, *t.settings, z.id,
                                    main.lastPage != 0 ? main.lastPage : main.page))
                    return;
            } else if (t.settings != nullptr && p != nullptr && p->getType() == kTypeEnumAction2) {
                t.settings->openPresetList();
            }
            // Read before listOpen is set: with no list open it becomes false, and a release on
            // the closed box then leaves the new list open for a second click.
            ws.listPicked = s.listOpen;
            s.listOpen = true;
            s.openListId = z.id;
            ws.listScroll = 0.0f;
            return;
        }
    }
    // Sub values from 0 up are options; the closed box and the scroll bar are negative. The index
    // follows the pointer while the button is held, and setting listPicked lets a release outside
    // the options close the list.
    if (s.listOpen && z.id == s.openListId && ws.buttonHeld && z.sub >= 0) {
        Param* p = t.list.find(z.id);
        if (isList(p)) {
            auto* list = static_cast<PEnum*>(p);
            if (z.sub < list->optionCount(true)) list->setIndex(z.sub);
        }
        ws.listPicked = true;
    }
    if (e.event == kEventRelease) {
        // Worked out before listOpen is cleared on the next line. Action lists act here, once per
        // release, whereas setIndex above may run for several events of one drag.
        const bool picked = s.listOpen && z.id == s.openListId && ws.buttonHeld && z.sub >= 0;
        if (ws.buttonHeld && (z.sub >= 0 || ws.listPicked)) s.listOpen = false;
        s.thumbDrag = false;
        if (picked && t.settings != nullptr) {
            const Param* p = t.list.find(z.id);
            if (p != nullptr && p->getType() == kTypeEnumAction)
                pickActionOption(t.list, *t.settings, z.id, z.sub);
        }
    }
}

void splitter(ActionTarget& t, const ClickZone& z, const PointerEvent& e) {
    if (e.event != kEventMove || z.sub != 1) return;
    int32_t dx = e.dx;
    // A pointer beyond the right edge that moves back left does not pull the splitter along: fx =
    // 1.5 with dx = -8 counts as 0 until the pointer is over the strip again.
    if ((e.fx > 1.0f && dx <= 0) || (e.fx < 0.0f && dx > 1)) dx = 0;
    FrameState& f = t.frame;
    // Added in 64 bits so that a large dx cannot overflow before the clamp.
    const int64_t pos = int64_t(f.splitterPos) + dx;
    f.splitterPos = int32_t(std::clamp<int64_t>(pos, kSplitterMin, kSplitterMax));
}

void pushButton(ActionTarget& t, const ClickZone& z) {
    const Param* p = t.list.find(z.id);
    if (p == nullptr || !p->isActive()) return;
    // This button queues two things: the fixed command first, then the button command that other
    // buttons get as well.
    if (z.id == kSoundcardPanelButton) t.engine.queueCommand(kSoundcardPanelCommand);
    t.engine.queueButtonCommand(z.id);
}

void textField(ActionTarget& t, const ClickZone& z, const PointerEvent& e) {
    // The field shares the open-list state, so opening it takes the place of an open list.
    t.state.listOpen = true;
    t.state.openListId = z.id;
    t.frame.widgets.editAnchor = std::max(e.xOffset, 0) / 11;
    t.frame.widgets.editScroll = 0;
}

// The help is cancelled even if the zone names no element; kind alone tells the two resets apart.
void resetZone(ActionTarget& t, const ClickZone& z, int kind) {
    if (t.hover != nullptr) t.hover->cancel();
    if (z.id < 0) return;
    if (Param* p = t.list.find(z.id)) p->resetTo(kind);
}

}  // namespace

void handle_element_pointer_action(ActionTarget& t, const ClickZone& z, const PointerEvent& e) {
    if (t.hover != nullptr) t.hover->cancel();
    WidgetState& ws = t.frame.widgets;
    // While a press on the scroll bar is held, the bar stays the hovered option even if the
    // pointer drifts over the options or off the list.
    if (!(ws.buttonHeld && e.event != kEventPress && ws.listHoverOption == kSubScrollBar))
        ws.listHoverOption = z.kind == kZoneChoice ? z.sub : -1;
    const bool press = e.event == kEventPress;
    // Curves, sliders, lists and the splitter get moves and releases too and sort the events out
    // themselves; the other kinds act on the press alone.
    switch (z.kind) {
        case kZoneWarningButton:
            if (press) warningButton(t, z);
            break;
        case kZoneBottomSwitch:
            if (press) bottomSwitch(t);
            break;
        case kZoneHeading:
            if (press && z.id >= 0) {
                select_page(t.frame, t.list, z.id);
                ws.buttonHeld = false;
                t.state.hoverZone = -1;
            }
            break;
        case kZonePageLink:
            if (press && z.id >= 0) select_page(t.frame, t.list, z.id);
            break;
        case kZoneSwitch:
            if (press) {
                Param* p = t.list.find(z.id);
                if (p != nullptr && p->getType() == kTypeBool) {
                    auto* b = static_cast<PBool*>(p);
                    b->setValue(!b->getValue());
                }
            }
            break;
        case kZoneWave:
            if (press) {
                if (auto* w = dynamic_cast<PWave*>(t.list.find(z.id))) w->zoom(2.0f);
            }
            break;
        case kZoneEqCurve:
            eqCurve(t, z, e);
            break;
        case kZoneSlider:
            slider(t, z, e);
            break;
        case kZoneChoice:
            choiceList(t, z, e);
            break;
        case kZoneSplitter:
            splitter(t, z, e);
            break;
        case kZoneButton:
            if (press) pushButton(t, z);
            break;
        case kZoneTextField:
            if (press) textField(t, z, e);
            break;
        default:
            break;
    }
}

void select_page(FrameState& frame, ParamList& list, int32_t page) {
    // The top-level section of the page on show.
    int32_t top = frame.areas[kAreaMain].page;
    // Climbs from heading to heading until one has no parent; the bound ends the loop if the
    // headings should form a ring.
    for (int guard = 0; guard < 64; ++guard) {
        const PSubLevel* parent = list.parentHeading(top);
        if (parent == nullptr) break;
        top = parent->getId();
    }
    const int32_t* last = frame.widgets.nav.lastSectionPage;
    for (int s = 0; s < 3; ++s) {
        // Coming from another section, the section's last page replaces its heading page; 0 or
        // less means none is remembered. Within the same section the heading page itself is shown.
        // The break keeps the replaced page from being compared again.
        if (page == kSectionPages[s] && top != kSectionPages[s] && last[s] > 0) {
            page = last[s];
            break;
        }
    }
    frame.areas[kAreaMain].page = page;
    if (auto* p = dynamic_cast<PInt*>(list.find(kStartupWindowTop))) p->setValue(page);
}

void reset_zone_to_default(ActionTarget& t, const ClickZone& zone) {
    resetZone(t, zone, kResetDefaultOnly);
}

void reset_zone_to_stored(ActionTarget& t, const ClickZone& zone) {
    resetZone(t, zone, kResetToStored);
}

}  // namespace brevant::ui
