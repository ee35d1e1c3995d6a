// The window's pointer events turned into actions on the click zones of the
// last published frame: the hit test, hover, press, release, the quick and
// the fine drag of sliders (the pointer hidden and moved back while the
// slider moves by relative steps), the test whether moving the pointer
// works here, touch, the wheel and the right and middle resets, and the
// pointer's shape.  Window thread; each event holds the list mutex.
#pragma once

#include <cstdint>

#include "platform/gui/x11_window.h"
#include "ui/window/actions.h"
#include "ui/window/hover.h"

namespace brevant {
class ParamList;
}

namespace brevant::ui {

class EngineView;
struct FrameState;
struct HelpTexts;
class SettingsActionHost;

// Cursor shapes.
inline constexpr int32_t kCursorArrow = 164;
inline constexpr int32_t kCursorSlider = 165;
inline constexpr int32_t kCursorCycle = 166;
inline constexpr int32_t kCursorSplitter = 167;
inline constexpr int32_t kCursorText = 168;
inline constexpr int32_t kCursorCheck = 169;
inline constexpr int32_t kCursorDefault = 170;
inline constexpr int32_t kCursorDot = 171;
inline constexpr int32_t kCursorHidden = 172;

// One wheel notch; the largest delta one event takes.
inline constexpr int32_t kWheelNotch = 120;
inline constexpr int32_t kMaxWheelDelta = 1000000 * kWheelNotch;

// What the pointer handling needs of the window and the clock.
class PointerHost : public HoverHooks {
public:
    // Milliseconds of a steady clock.
    virtual int64_t nowMs() = 0;
    // What the Reset, Load, Save and About lists act through (none: plain lists).
    virtual SettingsActionHost* settingsActions() { return nullptr; }
    // The client height of the window.
    virtual int32_t clientHeight() { return 0; }
    // The pointer's position in screen pixels; false when it cannot be read.
    virtual bool pointerPosition(int32_t& /*x*/, int32_t& /*y*/) { return false; }
    virtual void warpPointer(int32_t /*x*/, int32_t /*y*/) {}
    virtual void setCursor(int32_t /*id*/) {}
    // The pointer captured to the window (during a fine drag) or released.
    virtual void capture(bool /*on*/) {}
};

class PointerHandler {
public:
    // Element of the pointer-follows answer.
    static constexpr int32_t kVirtualMachineElement = 2713;
    // Bound of the list mutex for one event.
    static constexpr int kListWaitMs = 1000;

    PointerHandler(PointerHost& host, const HelpTexts& texts, FrameState& frame)
        : host_(host), hover_(frame, texts, host) {}

    // One event of the window: motion, leave, button press and release
    // (1 left, 2 middle, 3 right, 4 and 5 the wheel), a smooth wheel delta
    // and a touch's begin.  False when it was
    // dropped (the list mutex not had within its bound, or another window's).
    bool onMouse(const gui::WindowEvent& e, FrameState& frame, ParamList& list, EngineView& engine);
    // Wheel movement in 1/120 of a notch (smooth scrolling adds fractions).
    bool onWheelDelta(int32_t delta, FrameState& frame, ParamList& list, EngineView& engine);
    // The arrow keys: `steps` wheel notches on the slider under the
    // pointer while no text field is open and no button is held; the
    // caller holds the list mutex.  False when no slider took them.
    bool stepHoveredSlider(int32_t steps, FrameState& frame, ParamList& list, EngineView& engine);
    // A touch sequence began: the next move becomes a press.
    void onTouchBegin();

    // The pointer's shape for the hovered zone; -1 when the pointer is not
    // inside the window.  Sets it through the host.
    int32_t updateCursor();

    HoverHelp& hover() { return hover_; }
    const PointerState& state() const { return s_; }
    bool touchMode() const { return touchMode_; }
    bool warpFailed() const { return warpFailed_; }
    bool noWarp() const { return noWarp_; }

private:
    enum class Kind { move, press, release, rightPress, middlePress, wheel, leave };
    void handle(Kind kind, int32_t x, int32_t y, int32_t wheelDelta, FrameState& frame, ParamList& list,
                EngineView& engine);
    // Moves, synthesized presses and wheel notches; the outputs tell how
    // far the pointer must be moved back.
    void onMouseMove(ActionTarget& t, int32_t x, int32_t y, int32_t steps, bool noWarp, bool& dragging,
                     int32_t& dx, int32_t& dy);
    void press(ActionTarget& t, int32_t x, int32_t y);
    void release(ActionTarget& t, int32_t x, int32_t y, bool& restore, int32_t& dx, int32_t& dy);
    void followTest(Kind kind, int32_t x, int32_t& y, EngineView& engine, ParamList& list);
    void movePointerBack(bool restore, bool dragging, int32_t dx, int32_t dy);
    void publish(FrameState& frame, int32_t x, int32_t y);
    bool zoneAt(int32_t index, ClickZone& z) const;
    int32_t hitTest(int32_t x, int32_t y, ClickZone& z) const;
    bool heldFineSlider() const;
    void commit(ActionTarget& t);

    PointerHost& host_;
    HoverHelp hover_;
    FrameState* frame_ = nullptr;
    PointerState s_;
    int32_t lastX_ = 0, lastY_ = 0;
    int32_t warpY_ = 0;
    bool dragWarp_ = false, warpStart_ = false, warpFailed_ = false, warpGrace_ = false;
    int32_t warpTargetRow_ = 0;
    int32_t stillEvents_ = 0;
    bool noWarp_ = false;
    int32_t idleMoves_ = 0, idleX_ = 0, idleY_ = 0;
    int32_t missRun_ = 0, followRun_ = 0, missTotal_ = 0, followTotal_ = 0;
    bool touchMode_ = false;
    int32_t touchCountdown_ = 0;
    int32_t wordX_ = 0, wordY_ = 0;
    bool captured_ = false;
    int32_t wheelRemainder_ = 0;
};

}  // namespace brevant::ui
