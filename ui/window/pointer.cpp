/*
 * Turns window events into actions on the zones of the published frame: presses, slider drags,
 * wheel steps, resets and touches. onMouse and onWheelDelta take the list mutex, run handle, and
 * call afterCommit once the lock is released. handle settles touch input, corrects the row of a
 * dragged pointer, runs press, onMouseMove or release, then moves the pointer back, publishes the
 * state to frame.input, sets the cursor and wakes the display. During a fine slider drag the
 * pointer is sent to a row in the other half of the window, so the next event's position tells
 * whether the move worked. press, followTest and movePointerBack share that row through warpY_ and
 * dragWarp_.
 */
#include "ui/window/pointer.h"

#include <algorithm>
#include <cstdlib>

#include "params/enum_params.h"
#include "params/list_mutex.h"
#include "params/param_list.h"
#include "ui/engine_view.h"
#include "ui/frame/frame_state.h"
#include "ui/window/keys.h"

namespace brevant::ui {

namespace {

// A drag that travels this far (summed offsets from the press) within
// kQuickDragMs makes the slider follow the pointer.
constexpr int32_t kQuickTravel = 5;
constexpr int64_t kQuickDragMs = 500;
// Misses (each three in a row) or follows that decide whether moving the
// pointer works here.
constexpr int32_t kFollowDecision = 100;
// Counted from the press: the ninth event that reports an unchanged position marks moving the
// pointer as failed.
constexpr int32_t kStillEventsFailed = 9;
constexpr int32_t kIdleMovesNoWarp = 50;

// The choice kinds, and type 48, a list kind the catalogue does not make yet.
constexpr int32_t kTypeOtherList = 48;

bool isListElement(const Param* p) {
    if (p == nullptr) return false;
    const int32_t t = p->getType();
    return t == kTypeEnum || t == kTypeEnumAction || t == kTypeEnumAction2 || t == kTypeOtherList;
}

int32_t cursorOfKind(uint8_t kind) {
    switch (kind) {
        case kZonePageLink:
        case kZoneChoice:
        case kZoneHeading:
            return kCursorArrow;
        case kZoneSlider:
            return kCursorSlider;
        case kZoneBottomSwitch:
            return kCursorCycle;
        case kZoneSplitter:
            return kCursorSplitter;
        case kZoneTextField:
            return kCursorText;
        case kZoneSwitch:
            return kCursorCheck;
        default:
            return kCursorDefault;
    }
}

// Fractions and x offset of (x, y) in zone z (0 when there is none).
PointerEvent inZone(bool valid, const ClickZone& z, int32_t x, int32_t y) {
    PointerEvent e;
    if (!valid) return e;
    e.xOffset = x - z.x;
    // Not clamped: a drag may leave the zone. With z.x = 100 and z.w = 50, x = 160 gives an offset
    // of 60 and a fraction of 1.2. An empty zone gives 0 instead of a division by zero.
    e.fx = z.w > 0 ? float(x - z.x) / float(z.w) : 0.0f;
    e.fy = z.h > 0 ? float(y - z.y) / float(z.h) : 0.0f;
    return e;
}

}  // namespace

bool PointerHandler::onMouse(const gui::WindowEvent& e, FrameState& frame, ParamList& list,
                             EngineView& engine) {
    using K = gui::WindowEvent::Kind;
    Kind kind = Kind::move;
    int32_t wheel = 0;
    if (e.kind == K::motion) {
        kind = Kind::move;
    } else if (e.kind == K::leave) {
        kind = Kind::leave;
    } else if (e.kind == K::buttonPress) {
        switch (e.button) {
            case 1:
                kind = Kind::press;
                break;
            case 2:
                kind = Kind::middlePress;
                break;
            case 3:
                kind = Kind::rightPress;
                break;
            case 4:
                kind = Kind::wheel;
                wheel = kWheelNotch;
                break;
            case 5:
                kind = Kind::wheel;
                wheel = -kWheelNotch;
                break;
            default:
                return false;
        }
    } else if (e.kind == K::buttonRelease && e.button == 1) {
        kind = Kind::release;
    } else if (e.kind == K::wheel) {
        kind = Kind::wheel;
        // Clamped as a long before the cast, so a huge delta cannot change its sign when it is
        // narrowed.
        wheel = int32_t(std::clamp<long>(e.data[0], -kMaxWheelDelta, kMaxWheelDelta));
    } else if (e.kind == K::touchBegin) {
        onTouchBegin();
        return true;
    } else {
        return false;
    }
    {
        // The wait is bounded: when the mutex is not obtained in time the event is dropped and
        // reported as not handled, so the window thread does not hang on the list.
        ListLock lock(list.listMutex(), kListWaitMs);
        if (!lock.owns()) return false;
        handle(kind, e.x, e.y, wheel, frame, list, engine);
    }
    // Outside the block above on purpose: the steps after the store run with the list mutex
    // released.
    engine.afterCommit();
    return true;
}

bool PointerHandler::onWheelDelta(int32_t delta, FrameState& frame, ParamList& list, EngineView& engine) {
    {
        ListLock lock(list.listMutex(), kListWaitMs);
        if (!lock.owns()) return false;
        // A bare delta carries no position, so the last pointer position stands in.
        handle(Kind::wheel, lastX_, lastY_, delta, frame, list, engine);
    }
    engine.afterCommit();
    return true;
}

// Feeds steps to the slider under the pointer as if the wheel had turned, with no move of the
// pointer. It refuses while a button is held or a text field is open. It neither takes the list
// mutex nor commits, unlike onWheelDelta.
bool PointerHandler::stepHoveredSlider(int32_t steps, FrameState& frame, ParamList& list,
                                       EngineView& engine) {
    frame_ = &frame;
    hover_.cancel();
    ClickZone z;
    if (steps == 0 || s_.hoverZone < 1 || open_text_field(list, s_) != nullptr || frame.widgets.buttonHeld ||
        !zoneAt(s_.hoverZone, z) || z.kind != kZoneSlider)
        return false;
    ActionTarget t{frame, list, engine, s_, &hover_};
    PointerEvent ev;
    ev.xOffset = s_.pressX - z.x;
    ev.event = kEventMove;
    ev.wheel = steps;
    handle_element_pointer_action(t, z, ev);
    return true;
}

// A touch is announced before its moves and presses. The countdown lets handle turn one of the
// next two moves into the press; a touch that begins while the button is held changes nothing.
void PointerHandler::onTouchBegin() {
    if (frame_ != nullptr && frame_->widgets.buttonHeld) return;
    touchMode_ = true;
    touchCountdown_ = 2;
}

void PointerHandler::handle(Kind kind, int32_t x, int32_t y, int32_t wheelDelta, FrameState& frame,
                            ParamList& list, EngineView& engine) {
    frame_ = &frame;
    ActionTarget t{frame, list, engine, s_, &hover_, host_.settingsActions()};
    WidgetState& ws = frame.widgets;
    // A frame may have dropped the button-down state (a mode change).
    ws.buttonHeld = ws.buttonHeld && frame.input.buttonDown.load();

    // Ends the hold and returns before lastX_ and lastY_ change, so a later wheel event still has
    // a position to act on.
    if (kind == Kind::leave) {
        hover_.cancel();
        ws.buttonHeld = false;
        s_.hoverZone = -1;
        s_.pointerInside = false;
        s_.thumbDrag = false;
        publish(frame, lastX_, lastY_);
        host_.wakeDisplay();
        return;
    }
    if (touchMode_) {
        if (kind == Kind::press) {
            // The countdown is used up once a move has served as the press, so this press would be
            // the same touch a second time. With the countdown still running, the press is taken
            // as a real one and touch mode ends.
            if (touchCountdown_ <= 0) return;
            touchMode_ = false;
        } else if (kind == Kind::rightPress) {
            return;
        }
    }
    if (touchCountdown_ > 0 && kind == Kind::move) {
        --touchCountdown_;
        // From a countdown of 2, a first move at the position already known leaves 1 and stays a
        // move; the second becomes the press wherever it is. A first move to a new position
        // becomes the press at once.
        if (!(touchCountdown_ > 0 && x == wordX_ && y == wordY_)) {
            touchCountdown_ = 0;
            kind = Kind::press;
        }
    }
    if (kind == Kind::move || kind == Kind::press || kind == Kind::release) {
        // Kept as reported, before followTest shifts y, because the touch check above compares raw
        // positions.
        wordX_ = x;
        wordY_ = y;
    }
    if (kind == Kind::wheel) {
        // The wheel event's own position has not been through followTest, so during a drag its row
        // could be the moved one. The last corrected position is used instead.
        x = lastX_;
        y = lastY_;
    } else {
        followTest(kind, x, y, engine, list);
    }
    lastX_ = x;
    lastY_ = y;

    bool dragging = false, restore = false;
    int32_t dx = 0, dy = 0;
    const bool noWarpFlag = warpFailed_ || touchMode_ || noWarp_;
    switch (kind) {
        case Kind::move: {
            const int32_t vm = engine.virtualMachine();
            if (vm != 0) {
                noWarp_ = vm == 2;
            } else {
                if (x == idleX_ && y == idleY_ && !touchMode_) {
                    // press clears warpFailed_ but not noWarp_, so after more than 50 moves
                    // without a change of position the failure outlasts the current drag.
                    if (++idleMoves_ > kIdleMovesNoWarp) noWarp_ = noWarp_ || warpFailed_;
                } else if (x != idleX_ || y != idleY_) {
                    idleMoves_ = 0;
                }
                idleX_ = x;
                idleY_ = y;
            }
            // The flag is worked out again here because noWarp_ may have changed just above;
            // noWarpFlag holds the older value.
            onMouseMove(t, x, y, 0, warpFailed_ || touchMode_ || noWarp_, dragging, dx, dy);
            if (dx != 0) idleMoves_ = 0;
            // The previous event ended in a drag and this one did not, for example because a quick
            // drag cleared fineDrag: the pointer has to return to the press row.
            if (!dragging && dragWarp_) {
                restore = true;
                ClickZone z;
                if (s_.pointerInside && s_.hoverZone >= 1 && zoneAt(s_.hoverZone, z) &&
                    z.kind == kZoneSlider && !heldFineSlider())
                    host_.setCursor(kCursorSlider);
            }
            break;
        }
        case Kind::press:
            press(t, x, y);
            break;
        case Kind::release:
            release(t, x, y, restore, dx, dy);
            break;
        case Kind::rightPress:
        case Kind::middlePress: {
            hover_.cancel();
            ClickZone z;
            if (hitTest(x, y, z) >= 0) {
                if (kind == Kind::rightPress) {
                    reset_zone_to_default(t, z);
                } else {
                    reset_zone_to_stored(t, z);
                }
                commit(t);
            }
            break;
        }
        case Kind::wheel: {
            const int64_t delta = std::clamp<int64_t>(int64_t(wheelDelta) + wheelRemainder_,
                                                      -(int64_t(1) << 30), int64_t(1) << 30);
            const int64_t steps = delta / kWheelNotch;
            // Division truncates toward zero and the rest keeps its sign, so two half notches make
            // one step, and a half notch forward followed by one back makes none.
            wheelRemainder_ = int32_t(delta - kWheelNotch * steps);
            onMouseMove(t, x, y, int32_t(steps), noWarpFlag, dragging, dx, dy);
            break;
        }
        case Kind::leave:
            break;
    }
    // This records dragWarp_ for the next event's followTest, so it runs for each kind that gets
    // this far. Publishing comes before the wake, so the display finds the new state.
    movePointerBack(restore, dragging, dx, dy);
    publish(frame, x, y);
    updateCursor();
    host_.wakeDisplay();
}

// Checks whether the pointer really went to warpY_ after the last drag event, and if so brings y
// back to the press row's scale. With a press at 100 and warpY_ at 300, an event at 302 is nearer
// 300 and y becomes 102; an event at 103 is a miss and y stays.
void PointerHandler::followTest(Kind kind, int32_t x, int32_t& y, EngineView& engine, ParamList& list) {
    if (!dragWarp_) {
        missRun_ = followRun_ = 0;
        return;
    }
    if (engine.virtualMachine() != 0) return;
    const bool move = kind == Kind::move;
    // The verdict goes to the engine and to its list element. Once it is not 0, followTest returns
    // early and later presses set warpY_ to their own row.
    auto decide = [&](int32_t state) {
        engine.setVirtualMachine(state);
        if (auto* p = dynamic_cast<PEnum*>(list.find(kVirtualMachineElement))) p->setValue(state);
    };
    if (std::abs(y - s_.pressY) < std::abs(y - warpY_)) {
        // Nearer the press row: the pointer did not follow.
        if (move) {
            ++missRun_;
            followRun_ = 0;
            // Only the third miss in a row and those after it count. An unbroken run from zero
            // reaches a total of 101 at its 103rd move, which decides if the follows do not
            // outnumber it.
            if (missRun_ > 2) ++missTotal_;
            if (missTotal_ > kFollowDecision && missTotal_ > followTotal_) decide(2);
        }
        if (x == lastX_ && y == lastY_) {
            if (!touchMode_ && ++stillEvents_ == kStillEventsFailed) warpFailed_ = true;
        } else if (warpGrace_) {
            // One changed position near the press row is forgiven per press, since an event queued
            // before the pointer was moved can still arrive. The next one marks the failure.
            warpGrace_ = false;
        } else if (!touchMode_) {
            warpFailed_ = true;
            host_.setCursor(kCursorDot);
        }
    } else {
        y += s_.pressY - warpY_;
        if (move) {
            ++followRun_;
            missRun_ = 0;
            if (followRun_ > 2) ++followTotal_;
            if (followTotal_ > kFollowDecision && missTotal_ == 0) decide(1);
        }
    }
}

void PointerHandler::onMouseMove(ActionTarget& t, int32_t x, int32_t y, int32_t steps, bool noWarp,
                                 bool& dragging, int32_t& dx, int32_t& dy) {
    WidgetState& ws = t.frame.widgets;
    hover_.restart(x, y, t.engine.hoverHelpEnabled(), host_.nowMs());
    s_.pointerInside = true;
    dragging = false;
    dx = dy = 0;
    ClickZone ez;
    const int32_t e = hitTest(x, y, ez);
    const float hoverFraction = e >= 0 && ez.w > 0 ? float(x - ez.x) / float(ez.w) : 0.0f;
    ClickZone lz;
    const bool pressedValid = zoneAt(s_.pressedZone, lz);
    if (!pressedValid) lz = ez;
    // Measured against the pressed zone while there is one, so a slider keeps its scale when the
    // pointer drifts over a neighbour.
    const PointerEvent at = inZone(pressedValid || e >= 0, lz, x, y);
    const bool overOpen = s_.listOpen && e >= 0 && ez.id == s_.openListId;
    const bool listKind = s_.listOpen && s_.openListId > 0 && isListElement(t.list.find(s_.openListId));
    const bool wheelSlider = e >= 1 && !s_.listOpen && steps != 0 && !ws.buttonHeld && ez.kind == kZoneSlider;
    if (ws.buttonHeld || overOpen || listKind || wheelSlider) {
        const int64_t elapsed = host_.nowMs() - s_.pressTime;
        // Sums the offset from the press at each event, not the path: offsets of 1, 2 and 2 reach
        // the limit of 5. The clamp keeps a long hold from overflowing.
        s_.travelX = int32_t(std::clamp<int64_t>(int64_t(s_.travelX) + (x - s_.pressX), -(1 << 30), 1 << 30));
        s_.travelY = int32_t(std::clamp<int64_t>(int64_t(s_.travelY) + (y - s_.pressY), -(1 << 30), 1 << 30));
        if (elapsed < kQuickDragMs &&
            (std::abs(s_.travelX) >= kQuickTravel || std::abs(s_.travelY) >= kQuickTravel))
            s_.fineDrag = false;
        s_.heldLong = elapsed > kQuickDragMs;
        // Without a button the zone under the pointer is the hovered one
        // (a press on an option of an open list acts on that option).
        if (!ws.buttonHeld) s_.hoverZone = e;
        ClickZone handed;
        bool hand = false;
        if (overOpen) {
            handed = ez;
            hand = true;
        } else if (listKind && !ws.buttonHeld) {
            // A list is open but the pointer is off its options: no option stays marked and no
            // zone is handed the move.
            ws.listHoverOption = -1;
        } else if (s_.hoverZone >= 1) {
            // While the button is held, hoverZone is not updated by moves, so the zone set at the
            // press goes on receiving them.
            hand = zoneAt(s_.hoverZone, handed);
        } else if (e >= 0) {
            handed = ez;
            hand = true;
        }
        if (hand) {
            PointerEvent ev = at;
            ev.dx = x - s_.refX;
            ev.dy = y - s_.refY;
            ev.event = kEventMove;
            ev.wheel = steps;
            handle_element_pointer_action(t, handed, ev);
            commit(t);
        }
        if (s_.fineDrag) {
            dragging = true;
            dx = s_.refX - x;
            dy = s_.refY - y;
            if (noWarp) {
                // Normally the reference stays put because the pointer is brought back to it. When
                // it cannot be moved, the reference must follow, or the next event would count the
                // same distance again.
                s_.refX = x;
                s_.refY = y;
            }
        } else {
            s_.refX = x;
            s_.refY = y;
        }
    } else {
        s_.hoverZone = e;
    }
    ws.hoverFraction = hoverFraction;
}

void PointerHandler::press(ActionTarget& t, int32_t x, int32_t y) {
    WidgetState& ws = t.frame.widgets;
    touchCountdown_ = 0;
    warpY_ = y;
    if (t.engine.virtualMachine() == 0) {
        const int32_t h = host_.clientHeight();
        // A quarter of the height from the far edge: with h = 400, a press at 100 gives 300 and a
        // press at 250 gives 100. The distance from the press row lets followTest tell the two
        // apart.
        warpY_ = y < (h + 1) / 2 ? (3 * h + 3) / 4 : (h + 1) / 4;
    }
    warpStart_ = warpGrace_ = true;
    warpFailed_ = false;
    stillEvents_ = 0;
    hover_.cancel();
    ws.buttonHeld = true;
    ClickZone wz;
    const int32_t w = hitTest(x, y, wz);
    s_.pressedZone = w;
    // The press acts on the zone under it (a touch's first move brings no
    // hover before its press).
    s_.hoverZone = w;
    ClickZone hz;
    const bool hovered = zoneAt(s_.hoverZone, hz);
    // A press anywhere else closes an open list or text field.
    if (!hovered || hz.id != s_.openListId) s_.listOpen = false;
    s_.pressX = x;
    s_.pressY = y;
    s_.travelX = s_.travelY = 0;
    s_.refX = x;
    s_.refY = y;
    s_.fineDrag = hovered && hz.kind == kZoneSlider;
    s_.heldLong = false;
    s_.pressTime = host_.nowMs();
    if (hovered) {
        PointerEvent ev = inZone(w >= 0, wz, x, y);
        ev.event = kEventPress;
        handle_element_pointer_action(t, hz, ev);
        commit(t);
    }
}

void PointerHandler::release(ActionTarget& t, int32_t x, int32_t y, bool& restore, int32_t& dx, int32_t& dy) {
    WidgetState& ws = t.frame.widgets;
    touchMode_ = false;
    touchCountdown_ = 0;
    hover_.cancel();
    const int32_t rdx = x - s_.refX, rdy = y - s_.refY;
    dx = -rdx;
    dy = -rdy;
    // Read before fineDrag is cleared: only a drag that was still fine brings the pointer back to
    // the press row.
    restore = s_.fineDrag;
    s_.fineDrag = false;
    ClickZone qz;
    const int32_t q = hitTest(x, y, qz);
    ClickZone sz;
    const bool pressedValid = zoneAt(s_.pressedZone, sz);
    if (!pressedValid) sz = qz;
    // A release acts only on the zone that was pressed, or on the open list, so sliding off a
    // button before letting go cancels it.
    if (q >= 0 && (q == s_.pressedZone || (s_.listOpen && qz.id == s_.openListId))) {
        PointerEvent ev = inZone(pressedValid || q >= 0, sz, x, y);
        ev.dx = rdx;
        ev.dy = rdy;
        ev.event = kEventRelease;
        handle_element_pointer_action(t, qz, ev);
        s_.refX = x;
        s_.refY = y;
    }
    // Cleared after the action, which therefore still sees the button as held.
    ws.buttonHeld = false;
    s_.pressedZone = -1;
    commit(t);
    ClickZone hz;
    if (s_.pointerInside && s_.hoverZone >= 1 && zoneAt(s_.hoverZone, hz) && hz.kind == kZoneSlider)
        host_.setCursor(kCursorSlider);
    if (captured_) {
        host_.capture(false);
        captured_ = false;
    }
}

void PointerHandler::movePointerBack(bool restore, bool dragging, int32_t dx, int32_t dy) {
    // When warpY_ equals the press row, a purely vertical drift of up to 2 is left alone. With the
    // rows far apart the sum is large, so a small dy is enough to move the pointer.
    const bool warp = dragging && (dx != 0 || (dy != 0 && std::abs(dy - s_.pressY + warpY_) > 2)) &&
                      !warpFailed_ && !touchMode_ && !noWarp_;
    if (restore || warp) {
        int32_t px = 0, py = 0;
        if (host_.pointerPosition(px, py)) {
            if (warpStart_) {
                // Turns the client row warpY_ into a screen row: py + dy is the press row on the
                // screen. It is computed once per press and reused. If the first call is already
                // the restore, the two row shifts cancel and the pointer lands on py + dy.
                warpTargetRow_ = py + dy + warpY_ - s_.pressY;
                warpStart_ = false;
            }
            host_.warpPointer(px + dx, warpTargetRow_ + (restore ? s_.pressY - warpY_ : 0));
        }
    }
    dragWarp_ = dragging;
}

void PointerHandler::publish(FrameState& frame, int32_t x, int32_t y) {
    FrameState::Input& in = frame.input;
    in.hoveredZone.store(s_.hoverZone);
    in.pressedZone.store(s_.pressedZone);
    in.buttonDown.store(frame.widgets.buttonHeld);
    in.pointerX.store(float(x));
    in.pointerY.store(float(y));
    in.listOpen.store(s_.listOpen);
    in.openListId.store(s_.openListId);
    ClickZone z;
    hover_.setHovered(s_.hoverZone, zoneAt(s_.hoverZone, z) ? z.id : -1);
}

bool PointerHandler::zoneAt(int32_t index, ClickZone& z) const {
    return frame_ != nullptr && index >= 0 && frame_->widgets.zones.publishedZone(index, z);
}

int32_t PointerHandler::hitTest(int32_t x, int32_t y, ClickZone& z) const {
    int32_t index = -1;
    if (frame_ == nullptr || !frame_->widgets.zones.hitTest(x, y, z, nullptr, &index)) return -1;
    return index;
}

// True only after the button was held beyond kQuickDragMs without a quick drag, so a short click
// on a slider does not change the cursor.
bool PointerHandler::heldFineSlider() const {
    return s_.fineDrag && s_.heldLong && frame_ != nullptr && frame_->widgets.buttonHeld;
}

void PointerHandler::commit(ActionTarget& t) {
    t.engine.commit(t.list);
}

int32_t PointerHandler::updateCursor() {
    if (!s_.pointerInside) return -1;
    ClickZone z;
    int32_t id = kCursorDefault;
    if (s_.hoverZone >= 1 && zoneAt(s_.hoverZone, z)) {
        id = cursorOfKind(z.kind);
        if (z.kind == kZoneSlider && heldFineSlider())
            id = ((!warpFailed_ && !noWarp_) || touchMode_) ? kCursorHidden : kCursorDot;
    } else {
        id = cursorOfKind(0);
    }
    host_.setCursor(id);
    // captured_ keeps the capture to one call per hold; release gives it back.
    if ((id == kCursorDot || id == kCursorHidden) && !captured_) {
        host_.capture(true);
        captured_ = true;
    }
    return id;
}

}  // namespace brevant::ui
