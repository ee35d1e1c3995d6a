/*
 * Works the pointer over one X11Window through core Xlib requests. The constructor makes the
 * cursors up front, setCursor picks one from that table by id, and the destructor ends a grab and
 * frees them. Requests that bring no reply are followed by a flush, since they would otherwise
 * wait in Xlib's output buffer. warp notes the serial of its own request, and movedBeforeLastWarp
 * later holds the serials of motion events against it.
 */
#include "platform/gui/x11_pointer.h"

#include <X11/Xlib.h>
#include <X11/cursorfont.h>

namespace brevant::gui {

namespace {

Display* dpy(void* d) {
    return static_cast<Display*>(d);
}

// 16 x 16 bitmaps, LSB first: an arrow with a check mark, and its mask.
constexpr unsigned char kCheckBits[32] = {0x01, 0x00, 0x03, 0x00, 0x07, 0x00, 0x0f, 0x00, 0x1f, 0x00, 0x3f,
                                          0x00, 0x7f, 0x00, 0x1f, 0x00, 0x1b, 0x60, 0x31, 0x30, 0x30, 0x18,
                                          0x60, 0x0d, 0x00, 0x07, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00};
constexpr unsigned char kCheckMask[32] = {0x03, 0x00, 0x07, 0x00, 0x0f, 0x00, 0x1f, 0x00, 0x3f, 0x00, 0x7f,
                                          0x00, 0xff, 0x00, 0xff, 0xf0, 0x7f, 0xf8, 0xfb, 0x78, 0xf9, 0x3c,
                                          0xf0, 0x1f, 0xe0, 0x0f, 0x00, 0x07, 0x00, 0x02, 0x00, 0x00};
// 3 x 3 dot in a 16 x 16 picture, and an empty one.
constexpr unsigned char kDotBits[32] = {0x07, 0x00, 0x07, 0x00, 0x07, 0x00};
constexpr unsigned char kNoBits[32] = {};

// A set bit in `bits` is drawn black and a clear one white; where `mask` is clear the cursor is
// transparent. The hot spot (hx, hy) has to lie within the 16 x 16 picture.
Cursor bitmapCursor(Display* d, Window w, const unsigned char* bits, const unsigned char* mask, int hx,
                    int hy) {
    Pixmap b = XCreateBitmapFromData(d, w, reinterpret_cast<const char*>(bits), 16, 16);
    Pixmap m = XCreateBitmapFromData(d, w, reinterpret_cast<const char*>(mask), 16, 16);
    XColor black{}, white{};
    white.red = white.green = white.blue = 0xFFFF;
    const Cursor c = XCreatePixmapCursor(d, b, m, &black, &white, unsigned(hx), unsigned(hy));
    XFreePixmap(d, b);
    XFreePixmap(d, m);
    return c;
}

}  // namespace

X11Pointer::X11Pointer(X11Connection& connection, X11Window& window)
    : connection_(connection), window_(window) {
    Display* d = dpy(connection_.display());
    const Window w = window_.id();
    // Indexed by id minus kFirstCursor. A zero leaves the entry to the bitmaps below: 5 is id 169,
    // 7 is 171, 8 is 172.
    const unsigned int font[kCursorCount] = {
        XC_left_ptr, XC_sb_h_double_arrow, XC_exchange, XC_sb_h_double_arrow, XC_xterm, 0, XC_left_ptr, 0, 0};
    for (int i = 0; i < kCursorCount; ++i)
        if (font[i] != 0) cursors_[i] = XCreateFontCursor(d, font[i]);
    cursors_[169 - kFirstCursor] = bitmapCursor(d, w, kCheckBits, kCheckMask, 0, 0);
    // The dot is its own mask, so its nine pixels are black and the rest transparent.
    cursors_[171 - kFirstCursor] = bitmapCursor(d, w, kDotBits, kDotBits, 1, 1);
    cursors_[172 - kFirstCursor] = bitmapCursor(d, w, kNoBits, kNoBits, 0, 0);
}

X11Pointer::~X11Pointer() {
    Display* d = dpy(connection_.display());
    if (grabbed_) XUngrabPointer(d, CurrentTime);
    for (unsigned long c : cursors_)
        if (c != 0) XFreeCursor(d, c);
    XFlush(d);
}

bool X11Pointer::position(int32_t& x, int32_t& y) const {
    Display* d = dpy(connection_.display());
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(d, window_.id(), &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
    x = rx;
    y = ry;
    return true;
}

void X11Pointer::warp(int32_t x, int32_t y) {
    Display* d = dpy(connection_.display());
    // Taken before the request is made, so it is the serial XWarpPointer itself gets.
    warpSerial_ = NextRequest(d);
    warped_ = true;
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
    XFlush(d);
}

// An event carries the serial of the last request the server had processed. With the warp at 100,
// a motion of serial 98 gives -2 and is stale; one of serial 100 gives 0 and counts.
bool X11Pointer::movedBeforeLastWarp(const WindowEvent& e) const {
    // Serials wrap: compared by their difference.
    return warped_ && e.kind == WindowEvent::Kind::motion && long(e.serial - warpSerial_) < 0;
}

void X11Pointer::setCursor(int32_t id) {
    if (id < kFirstCursor || id >= kFirstCursor + kCursorCount || id == current_ || window_.destroyed())
        return;
    const unsigned long c = cursors_[id - kFirstCursor];
    if (c == 0) return;
    Display* d = dpy(connection_.display());
    XDefineCursor(d, window_.id(), c);
    XFlush(d);
    current_ = id;
}

bool X11Pointer::grab(bool on) {
    Display* d = dpy(connection_.display());
    if (!on) {
        if (grabbed_) XUngrabPointer(d, CurrentTime);
        grabbed_ = false;
        XFlush(d);
        return true;
    }
    if (grabbed_) return true;
    const unsigned int events = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    // With owner_events False the events are reported relative to this window, even with the
    // pointer outside it. A refused grab leaves grabbed_ false, so a later call tries again.
    grabbed_ = XGrabPointer(d, window_.id(), False, events, GrabModeAsync, GrabModeAsync, None, None,
                            CurrentTime) == GrabSuccess;
    return grabbed_;
}

}  // namespace brevant::gui
