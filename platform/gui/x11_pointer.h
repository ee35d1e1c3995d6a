// The pointer over an X11 window: its position on the screen, moving it,
// the cursor shapes of the interface and a pointer grab for fine drags.
#pragma once

#include <cstdint>

#include "platform/gui/x11_window.h"

namespace brevant::gui {

class X11Pointer {
public:
    // Cursor ids the shapes are made for.
    static constexpr int32_t kFirstCursor = 164;
    static constexpr int32_t kCursorCount = 9;

    X11Pointer(X11Connection& connection, X11Window& window);
    ~X11Pointer();
    X11Pointer(const X11Pointer&) = delete;
    X11Pointer& operator=(const X11Pointer&) = delete;

    // Root-window coordinates; false when the pointer is on another screen
    // or cannot be read.
    bool position(int32_t& x, int32_t& y) const;
    void warp(int32_t x, int32_t y);
    // A move the server made before it read the last warp: its position is
    // from before the warp (a stalled event loop finds many queued), so a
    // move back computed from it would move the pointer twice.
    bool movedBeforeLastWarp(const WindowEvent& e) const;
    // Shapes 164 .. 172; other ids leave the shape as it is.
    void setCursor(int32_t id);
    int32_t cursor() const { return current_; }
    // Grabs the pointer for the window (true) or lets it go.
    bool grab(bool on);

private:
    X11Connection& connection_;
    X11Window& window_;
    unsigned long cursors_[kCursorCount] = {};
    int32_t current_ = -1;
    bool grabbed_ = false;
    bool warped_ = false;
    unsigned long warpSerial_ = 0;
};

}  // namespace brevant::gui
