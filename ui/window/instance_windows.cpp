/*
 * Makes the four X11 windows of an instance on one connection and works out where the main one
 * goes. create opens the connection first and destroy closes it last, since the windows are made
 * on it; a failed create tears down what it had made. place tests a rectangle twice: against the
 * whole virtual screen, where a miss refuses it, then against the single monitors, where a miss
 * moves it onto the nearest.
 */
#include "ui/window/instance_windows.h"

#include <algorithm>

#include "ui/window/about_window.h"

namespace brevant::ui {

namespace {

// How much of a window must stay on the screen to be reached.
constexpr int32_t kKeepRight = 48, kKeepBottom = 64, kKeepLeft = 80, kKeepTop = 64;

// The window icon: two level meters, green to red, on a dark blue square.
void drawIcon(uint32_t (&pixels)[kIconSize * kIconSize]) {
    for (int32_t y = 0; y < kIconSize; ++y) {
        for (int32_t x = 0; x < kIconSize; ++x) {
            uint32_t c = 0xFF101040u;
            const bool bar = (x >= 6 && x < 14) || (x >= 18 && x < 26);
            const int32_t lit = x < 16 ? 8 : 12;  // rows lit from the bottom
            // The meters span rows 4 to 27, and every third row stays dark as a gap. 28 - y counts
            // rows from the bottom, so lit 8 reaches up to row 12 and lit 12 up to row 4.
            if (bar && y >= 4 && y < 28 && (y - 4) % 3 != 2 && 28 - y <= lit * 2) {
                // Row 27 gives step 10 (red 20, green 255), row 16 gives 127 (254, 255: yellow),
                // row 4 gives 255 (255, 0: red).
                const int32_t step = (28 - y) * 255 / 24;
                c = 0xFF000000u | uint32_t(std::min(255, 2 * step)) << 16 |
                    uint32_t(std::min(255, 2 * (255 - step))) << 8;
            }
            pixels[y * kIconSize + x] = c;
        }
    }
}

}  // namespace

bool onVirtualScreen(const WindowRect& r, const ScreenRect& v, int32_t extraHeight) {
    // A window without a frame yet (unmapped) may touch the top edge.
    extraHeight = std::max(extraHeight, 1);
    // On a 1920 x 1080 screen at 0, 0 this asks for left < 1872, top < 1016, right > 80 and bottom
    // > 64.
    return r.left < v.x + v.width - kKeepRight && r.top < v.y + v.height - kKeepBottom &&
           r.right > v.x + kKeepLeft && r.bottom > v.y + kKeepTop && r.top > v.y - extraHeight;
}

WindowRect keepOnMonitor(const WindowRect& r, const ScreenRect* monitors, int count,
                         const ScreenRect& nearest, int32_t extraHeight) {
    // One monitor that shows enough of the rectangle is sufficient; it is then returned unchanged,
    // even if it hangs over an edge.
    for (int i = 0; i < count; ++i)
        if (onVirtualScreen(r, monitors[i], extraHeight)) return r;
    const int64_t w = int64_t(r.right) - r.left, h = int64_t(r.bottom) - r.top;
    // The min pulls the right edge inside, then the max has the last word, so a window wider than
    // the monitor starts at its left edge. With a monitor of 1920 at 0 and a width of 1152, left
    // 1900 becomes 768.
    const int64_t left =
        std::max<int64_t>(std::min<int64_t>(r.left, int64_t(nearest.x) + nearest.width - w), nearest.x);
    const int64_t top =
        std::max<int64_t>(std::min<int64_t>(r.top, int64_t(nearest.y) + nearest.height - h), nearest.y);
    return {int32_t(left), int32_t(top), int32_t(left + w), int32_t(top + h)};
}

WindowRect mainWindowRect(int32_t x, int32_t y, int32_t& restoreWidth, int32_t& restoreHeight,
                          int32_t extraWidth, int32_t extraHeight) {
    restoreWidth = std::min(restoreWidth, kStoredWidth);
    restoreHeight = std::min(restoreHeight, kStoredHeight);
    extraWidth = std::max(extraWidth, 0);
    extraHeight = std::max(extraHeight, 0);
    WindowRect r;
    r.left = x;
    r.top = y;
    // After the cap above, the max yields the stored size: a kept width of 800 stays 800 in the
    // caller's variable while the rectangle is 1152 wide plus the frame.
    r.right = x + extraWidth + std::max(restoreWidth, kStoredWidth);
    r.bottom = y + extraHeight + std::max(restoreHeight, kStoredHeight);
    return r;
}

bool InstanceWindows::create(const char* displayName, unsigned long parent, std::string& error) {
    destroy();
    connection_ = gui::X11Connection::open(displayName, error);
    if (!connection_) return false;
    gui::X11Connection& c = *connection_;
    if (parent != 0)
        main_ = gui::X11Window::createChild(c, parent, kChildWidth, kChildHeight, error);
    else
        main_ = gui::X11Window::createTopLevel(c, kTopLevelWidth, kTopLevelHeight, kMainWindowTitle, error);
    // Each window is made only if the one before it exists, so a missing panel at the end stands
    // for a failure at any step.
    if (main_) owner_ = gui::X11Window::createTopLevel(c, kTopLevelWidth, kTopLevelHeight, nullptr, error);
    if (owner_) about_ = gui::X11Window::createTopLevel(c, kAboutWidth, kAboutHeight, kAboutTitle, error);
    if (about_) panel_ = gui::X11Window::createTopLevel(c, kPanelWidth, kPanelHeight, nullptr, error);
    if (!panel_) {
        destroy();
        return false;
    }
    uint32_t icon[kIconSize * kIconSize];
    drawIcon(icon);
    main_->setIcon(icon, kIconSize, kIconSize);
    (void)c.selectXInput(main_->id());
    return true;
}

std::unique_ptr<gui::X11Window> InstanceWindows::recreateMain(unsigned long parent, std::string& error,
                                                              int32_t width, int32_t height) {
    if (!connection_) {
        error = "no display";
        return nullptr;
    }
    if (width < 1 || height < 1) width = kChildWidth, height = kChildHeight;
    gui::X11Connection& c = *connection_;
    std::unique_ptr<gui::X11Window> made =
        parent != 0
            ? gui::X11Window::createChild(c, parent, width, height, error)
            : gui::X11Window::createTopLevel(c, kTopLevelWidth, kTopLevelHeight, kMainWindowTitle, error);
    if (!made) return nullptr;
    (void)c.selectXInput(made->id());
    // A top-level replacement takes over the old window's geometry and gets the icon; a child gets
    // neither.
    if (parent == 0) {
        uint32_t icon[kIconSize * kIconSize];
        drawIcon(icon);
        made->setIcon(icon, kIconSize, kIconSize);
        int32_t x = 0, y = 0, w = 0, h = 0;
        if (main_ && main_->geometry(x, y, w, h)) made->moveResize(x, y, w, h);
    }
    // After the swap `made` holds the former main window, or null if there was none, so the caller
    // decides when it is destroyed.
    main_.swap(made);
    return made;
}

ScreenRect InstanceWindows::virtualScreen() const {
    ScreenRect s;
    if (connection_) connection_->screenRect(s.x, s.y, s.width, s.height);
    return s;
}

ScreenRect InstanceWindows::monitorOfMain() const {
    int32_t x = 0, y = 0, w = 0, h = 0;
    // Without a readable main window the whole virtual screen stands in for its monitor.
    if (!connection_ || !main_ || !main_->geometry(x, y, w, h)) return virtualScreen();
    const gui::MonitorRect m = connection_->monitorOf(x, y, w, h);
    return {m.x, m.y, m.width, m.height};
}

bool InstanceWindows::place(const WindowRect& r, int32_t extraHeight) {
    if (!main_ || !onVirtualScreen(r, virtualScreen(), extraHeight)) return false;
    gui::MonitorRect m[gui::kMaxMonitors];
    ScreenRect s[gui::kMaxMonitors];
    const int n = connection_->monitors(m, gui::kMaxMonitors);
    for (int i = 0; i < n; ++i) s[i] = {m[i].x, m[i].y, m[i].width, m[i].height};
    const gui::MonitorRect near = connection_->monitorOf(r.left, r.top, r.right - r.left, r.bottom - r.top);
    const WindowRect k = keepOnMonitor(r, s, n, {near.x, near.y, near.width, near.height}, extraHeight);
    main_->moveResize(k.left, k.top, k.right - k.left, k.bottom - k.top);
    return true;
}

void InstanceWindows::showPanel() {
    if (panel_) panel_->raise();
}

void InstanceWindows::hideAll() {
    for (gui::X11Window* w : {main_.get(), owner_.get(), about_.get(), panel_.get()})
        if (w != nullptr) w->unmap();
}

void InstanceWindows::destroy() {
    panel_.reset();
    about_.reset();
    owner_.reset();
    main_.reset();
    connection_.reset();
}

}  // namespace brevant::ui
