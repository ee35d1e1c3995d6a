// The windows of one instance over X11: the main window (top-level, or a
// child of the host's window), the owner window that is never shown, the
// About box and the accessible panel; all made unmapped, on a connection of
// their own (the thread that creates them holds it; another thread copies
// frames through its own).  The placement of the main window and its
// virtual-screen test.
//
// Threads: the instance's thread (the host's user-interface thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gui/x11_window.h"

namespace brevant::ui {

inline constexpr const char* kMainWindowTitle = "VELMOR BREVANT 1.0";
// Dialog sizes at the dialog font (1.5 x 1.625 pixels a unit).
inline constexpr int32_t kTopLevelWidth = 789, kTopLevelHeight = 566;  // 103 (and 141)
inline constexpr int32_t kChildWidth = 1152, kChildHeight = 715;       // 152
inline constexpr int32_t kAboutWidth = 480, kAboutHeight = 328;        // 115
inline constexpr int32_t kPanelWidth = 578, kPanelHeight = 119;        // 154
// The main window's size as stored at its creation (and the caps).
inline constexpr int32_t kStoredWidth = 1152, kStoredHeight = 726;
// The window icon's size.
inline constexpr int32_t kIconSize = 32;

struct ScreenRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

struct WindowRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The rectangle lies on the virtual screen enough to be reached: left <
// vx + vw - 48, top < vy + vh - 64, right > vx + 80, bottom > vy + 64 and
// top > vy - extraHeight (an extra height below 1 counts as 1).
bool onVirtualScreen(const WindowRect& r, const ScreenRect& screen, int32_t extraHeight);

// A rectangle on the virtual screen that lies on no monitor enough to be
// reached (the inequalities above against each monitor) moved inside
// `nearest`, its size kept (its left and top edges inside when larger).
WindowRect keepOnMonitor(const WindowRect& r, const ScreenRect* monitors, int count,
                         const ScreenRect& nearest, int32_t extraHeight);

// The main window's normal rectangle from the stored position, the kept
// size and the frame's extra size; the kept size is capped at the stored
// size first (written back).
WindowRect mainWindowRect(int32_t x, int32_t y, int32_t& restoreWidth, int32_t& restoreHeight,
                          int32_t extraWidth, int32_t extraHeight);

class InstanceWindows {
public:
    InstanceWindows() = default;
    ~InstanceWindows() { destroy(); }
    InstanceWindows(const InstanceWindows&) = delete;
    InstanceWindows& operator=(const InstanceWindows&) = delete;

    // Opens the display (null: $DISPLAY) and makes the windows, unmapped;
    // `parent` 0: the main window is top-level.  False with the reason in
    // `error` when no display answers (nothing is left open).
    bool create(const char* displayName, unsigned long parent, std::string& error);
    // A new main window (a child of `parent`, or top-level for 0) with the
    // icon and the old one's place; the old window handed back (to be
    // destroyed once nothing copies to it), null with `error`.  A child is
    // `width` x `height` (either below 1: the dialog's size).
    std::unique_ptr<gui::X11Window> recreateMain(unsigned long parent, std::string& error, int32_t width = 0,
                                                 int32_t height = 0);
    // Applies the rectangle when it lies on the virtual screen, moved onto
    // the nearest monitor when it lies on none; true then.
    bool place(const WindowRect& r, int32_t extraHeight);
    // The panel mapped and raised.
    void showPanel();
    // Every window unmapped.
    void hideAll();
    // Every window destroyed and the connection closed.
    void destroy();

    bool created() const { return main_ != nullptr; }
    gui::X11Connection* connection() { return connection_.get(); }
    gui::X11Window* main() { return main_.get(); }
    gui::X11Window* owner() { return owner_.get(); }
    gui::X11Window* about() { return about_.get(); }
    gui::X11Window* panel() { return panel_.get(); }
    ScreenRect virtualScreen() const;
    // The monitor the main window is on (the most of it, else the nearest).
    ScreenRect monitorOfMain() const;

private:
    std::unique_ptr<gui::X11Connection> connection_;
    std::unique_ptr<gui::X11Window> main_, owner_, about_, panel_;
};

}  // namespace brevant::ui
