/*
 * Connects to an X server, turns its events into WindowEvents and puts 32-bit frames on windows.
 * X11Connection owns the display: dispatch drains the queue and hands core events to a callback,
 * while XInput events pass through the translator first. X11Window either makes a window or
 * attaches to one of another owner, and refers to the connection for its whole life. A paint gets
 * its pixels from frameMemory, sends them with putRows and closes with endCopy, which waits until
 * the server has read them. Xlib reports most errors late, so calls that must know their outcome
 * bracket their requests with RequestErrors, which forces a round trip and reads the thread's
 * error record.
 */
#include "platform/gui/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gui/x11_input.h"

namespace brevant::gui {

namespace {

// Errors of a window the user destroyed, or of a failed attach, are
// recorded, not fatal (Xlib's default handler ends the process).  The
// handler is the process's; it runs on the thread whose call read the
// error, which is the thread that checks it (each connection is used by one
// thread at a time), so the record is the thread's own: the last error, its
// connection and the serial of the request that failed.
struct ErrorRecord {
    Display* display = nullptr;
    unsigned long serial = 0;
    int code = 0;
};
thread_local ErrorRecord g_lastError;
// Only the newest error is kept. That is enough for RequestErrors: if any request since its start
// failed, the newest error is also from that stretch.
int record_error(Display* display, XErrorEvent* event) {
    g_lastError = {display, event->serial, event->error_code};
    return 0;
}

// Whether the requests made after it failed.  The sync that reads their
// errors reads those of earlier unsynced requests too (a paint into a
// window the host destroyed): only an error of a request at or after the
// first one made here counts.
class RequestErrors {
public:
    // Has to be constructed before the first request it is to judge, as NextRequest gives the
    // serial that request will get.
    explicit RequestErrors(Display* d) : display_(d), first_(NextRequest(d)) {}
    bool failed() const {
        XSync(display_, False);
        const ErrorRecord& e = g_lastError;
        // Serials wrap: "at or after" within half their range.
        constexpr unsigned long kHalf = ~0UL / 2;
        // The difference is unsigned. With first_ at 50, an error of serial 52 gives 2 and counts,
        // while one of serial 48 wraps to a huge value and is left out. The record therefore needs
        // no clearing between uses.
        return e.display == display_ && e.code != 0 && e.serial - first_ <= kHalf;
    }

private:
    Display* display_;
    unsigned long first_;
};

Display* dpy(void* d) {
    return static_cast<Display*>(d);
}

// The frame's 0xRRGGBB pixels can go to such a visual unconverted, since the masks are those of
// the frame itself.
bool direct_visual(const Visual* v, int depth) {
    return (depth == 24 || depth == 32) && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 &&
           v->blue_mask == 0xFF;
}

// Pixels for this layout are packed by putRows, five bits of red, six of green and five of blue.
bool rgb565_visual(const Visual* v, int depth) {
    return depth == 16 && v->red_mask == 0xF800 && v->green_mask == 0x07E0 && v->blue_mask == 0x001F;
}

// The characters of codes 0x80-0x9F.
constexpr uint16_t kHighCodes[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

// Gives 0 for a character the code page lacks. U+20AC is found at index 0 and gives 0x80; U+2122
// at index 25 gives 0x99.
int32_t windows1252_of_unicode(uint32_t c) {
    // Zero has to be turned away here, or it would match the empty entries of the table.
    if (c == 0 || c > 0xFFFF) return 0;
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return int32_t(c);
    for (int32_t i = 0; i < 32; ++i)
        if (kHighCodes[i] == c) return 0x80 + i;
    return 0;
}

// The five unassigned codes, 0x81 among them, give 0; codes outside the table are the same number
// in Unicode.
uint32_t unicode_of_windows1252(uint8_t c) {
    return c >= 0x80 && c < 0xA0 ? kHighCodes[c - 0x80] : c;
}

// `looked` is the single byte XLookupString gave, or 0 when it gave none or several. The tests run
// from the narrowest meaning to the widest, so their order matters: control codes have to be seen
// before the keysym, or Ctrl+C would come out as the letter c.
int32_t key_character(unsigned long keysym, int32_t looked) {
    // Backspace, tab, return and escape give their control codes; the
    // other keys of the function block (Delete among them) none.
    if (keysym >= 0xFF00 && keysym <= 0xFFFF) {
        // Keypad keys pass on the looked-up byte, so with Num Lock the keypad 5 gives the
        // character 5. Keypad Delete is taken out because its byte is 127.
        const bool keypad = keysym >= XK_KP_Space && keysym <= XK_KP_9 && keysym != XK_KP_Delete;
        if (keysym == XK_BackSpace || keysym == XK_Tab || keysym == XK_Return || keysym == XK_Escape ||
            keypad)
            return looked;
        return 0;
    }
    // Control with a letter: the letter's control code (Ctrl+C 3, Ctrl+V 22).
    if (looked > 0 && looked < 32) return looked;
    // Keysyms of this range equal their Latin-1 codes, which Windows-1252 shares.
    if (keysym >= 0x20 && keysym <= 0xFF) return int32_t(keysym);
    // Unicode keysyms and the few legacy ones a layout gives for 1252 characters.
    if ((keysym & 0xFF000000UL) == 0x01000000UL) return windows1252_of_unicode(uint32_t(keysym & 0xFFFFFF));
    if (keysym == XK_EuroSign) return 0x80;
    return looked >= 32 && looked != 127 ? looked : 0;
}

// Returns null with `error` set when the display cannot be opened. A missing XInput or shared
// memory extension is no failure; it only leaves those features off.
std::unique_ptr<X11Connection> X11Connection::open(const char* name, std::string& error) {
    Display* d = XOpenDisplay(name);
    if (d == nullptr) {
        error = std::string("cannot open display ") + XDisplayName(name);
        return nullptr;
    }
    // Set for the whole process before any further request, so a failing request from here on is
    // recorded instead of ending the program.
    XSetErrorHandler(record_error);
    std::unique_ptr<X11Connection> c(new X11Connection());
    c->display_ = d;
    c->shm_ = XShmQueryExtension(d) == True;
    c->deleteAtom_ = XInternAtom(d, "WM_DELETE_WINDOW", False);
    c->protocolsAtom_ = XInternAtom(d, "WM_PROTOCOLS", False);
    // Goes in as the version this client speaks and comes back as the one the server agrees to, so
    // a server with 2.1 ends up as 21 in xiVersion_.
    int event = 0, error0 = 0, major = 2, minor = 2;
    if (XQueryExtension(d, "XInputExtension", &c->xiOpcode_, &event, &error0) &&
        XIQueryVersion(d, &major, &minor) == Success && major == 2)
        c->xiVersion_ = 20 + minor;
    return c;
}

X11Connection::X11Connection() : xi_(std::make_unique<XInputTranslator>()) {}

// False leaves the caller with the core pointer events. Scroll valuators exist from XInput 2.1 on,
// touch events from 2.2 on, so a 2.1 server is asked for no touches.
bool X11Connection::selectXInput(unsigned long window) {
    if (xiVersion_ < 21) return false;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (int type : {XI_Motion, XI_ButtonPress, XI_ButtonRelease, XI_Enter, XI_DeviceChanged})
        XISetMask(bits, type);
    if (xiVersion_ >= 22)
        for (int type : {XI_TouchBegin, XI_TouchUpdate, XI_TouchEnd}) XISetMask(bits, type);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    // Its error now, not in a later call's check.
    const RequestErrors errors(dpy(display_));
    XISelectEvents(dpy(display_), Window(window), &mask, 1);
    return !errors.failed();
}

// When the query fails the device is entered with no axes.
void X11Connection::readAxes(int32_t device) {
    XInputTranslator::ScrollAxis axes[XInputTranslator::kMaxAxes];
    int count = 0, n = 0;
    XIDeviceInfo* info = XIQueryDevice(dpy(display_), device, &n);
    for (int i = 0; info != nullptr && i < n; ++i) {
        // Scroll classes beyond kMaxAxes are dropped, which keeps `axes` within its bounds.
        for (int c = 0; c < info[i].num_classes && count < XInputTranslator::kMaxAxes; ++c) {
            if (info[i].classes[c]->type != XIScrollClass) continue;
            const auto* s = reinterpret_cast<const XIScrollClassInfo*>(info[i].classes[c]);
            axes[count++] = {s->number, s->scroll_type == XIScrollTypeVertical, s->increment};
        }
    }
    if (info != nullptr) XIFreeDeviceInfo(info);
    xi_->setAxes(device, axes, count);
}

// Returns how many window events came out, which may be none. XGetEventData has to succeed before
// c->data may be read, and each success needs its XFreeEventData.
int X11Connection::dispatchXInput(void* cookie, EventCallback callback, void* context) {
    auto* c = static_cast<XGenericEventCookie*>(cookie);
    if (c->extension != xiOpcode_ || !XGetEventData(dpy(display_), c)) return 0;
    WindowEvent w[XInputTranslator::kMaxEvents];
    int n = 0;
    if (c->evtype == XI_DeviceChanged) {
        const auto* e = static_cast<const XIDeviceChangedEvent*>(c->data);
        // The source is the physical device, the other id the master it drives. Either may have
        // new valuators, and restart keeps the next scroll value from being measured against one
        // of the old scale.
        xi_->forget(e->sourceid);
        xi_->forget(e->deviceid);
        xi_->restart();
    } else {
        if (c->evtype == XI_Motion) {
            const auto* e = static_cast<const XIDeviceEvent*>(c->data);
            // Axes are read only when a motion needs them, one server round trip per unknown
            // device. It has to happen before translate, which works from the stored axes.
            if (!xi_->knows(e->sourceid)) readAxes(e->sourceid);
        }
        n = xi_->translate(c->evtype, c->data, w);
    }
    // Freed before the handlers run (one may throw).
    XFreeEventData(dpy(display_), c);
    for (int i = 0; i < n; ++i)
        if (callback) callback(w[i], context);
    return n;
}

// Windows made on this connection still use its display in their destructors, so they have to be
// gone before it.
X11Connection::~X11Connection() {
    if (display_) XCloseDisplay(dpy(display_));
}

// For an outer loop to wait on. Events Xlib has already read into its queue do not make it
// readable, so dispatch should be called before such a wait.
int X11Connection::fd() const {
    return ConnectionNumber(dpy(display_));
}

void X11Connection::flush() {
    XFlush(dpy(display_));
}

unsigned long X11Connection::atom(const char* name) {
    return XInternAtom(dpy(display_), name, False);
}

// With no propagation and an empty event mask, the message goes to the client that created the
// window. Format 32 data travels as longs, of which the first two are set here.
void X11Connection::sendClientMessage(unsigned long window, const char* type, long first, long second) {
    Display* d = dpy(display_);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = Window(window);
    e.xclient.message_type = XInternAtom(d, type, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = first;
    e.xclient.data.l[1] = second;
    (void)XSendEvent(d, Window(window), False, NoEventMask, &e);
    XFlush(d);
}

int X11Connection::depth() const {
    return DefaultDepth(dpy(display_), DefaultScreen(dpy(display_)));
}

namespace {

// Fills at most `max` rectangles and returns their number, 0 when RandR is missing or too old.
// From 1.5 on it takes the server's monitors, from 1.2 on the CRTCs instead.
int randr_monitors(Display* d, MonitorRect* out, int max) {
    int event = 0, error = 0, major = 0, minor = 0;
    if (XRRQueryExtension(d, &event, &error) == 0 || XRRQueryVersion(d, &major, &minor) == 0) return 0;
    int n = 0;
    if (major > 1 || minor >= 5) {
        XRRMonitorInfo* m = XRRGetMonitors(d, DefaultRootWindow(d), True, &n);
        n = m != nullptr ? std::min(n, max) : 0;
        for (int i = 0; i < n; ++i) out[i] = {m[i].x, m[i].y, m[i].width, m[i].height};
        if (m != nullptr) XRRFreeMonitors(m);
        return n;
    }
    if (minor < 2) return 0;
    XRRScreenResources* r = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d));
    if (r == nullptr) return 0;
    for (int i = 0; i < r->ncrtc && n < max; ++i) {
        XRRCrtcInfo* c = XRRGetCrtcInfo(d, r, r->crtcs[i]);
        if (c == nullptr) continue;
        // A CRTC without a mode is switched off and shows nothing.
        if (c->mode != 0 && c->width > 0 && c->height > 0)
            out[n++] = {c->x, c->y, int32_t(c->width), int32_t(c->height)};
        XRRFreeCrtcInfo(c);
    }
    XRRFreeScreenResources(r);
    return n;
}

int xinerama_screens(Display* d, MonitorRect* out, int max) {
    int event = 0, error = 0, n = 0;
    if (XineramaQueryExtension(d, &event, &error) == 0 || XineramaIsActive(d) == 0) return 0;
    XineramaScreenInfo* s = XineramaQueryScreens(d, &n);
    n = s != nullptr ? std::min(n, max) : 0;
    for (int i = 0; i < n; ++i) out[i] = {s[i].x_org, s[i].y_org, s[i].width, s[i].height};
    if (s != nullptr) XFree(s);
    return n;
}

// The rectangle around the first n.
MonitorRect bounds(const MonitorRect* m, int n) {
    int64_t left = m[0].x, top = m[0].y, right = left + m[0].width, bottom = top + m[0].height;
    for (int i = 1; i < n; ++i) {
        left = std::min<int64_t>(left, m[i].x);
        top = std::min<int64_t>(top, m[i].y);
        right = std::max<int64_t>(right, int64_t(m[i].x) + m[i].width);
        bottom = std::max<int64_t>(bottom, int64_t(m[i].y) + m[i].height);
    }
    return {int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
}

// Pixels between two spans (0 when they overlap), or minus their overlap.
int64_t gap(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
    return std::max(a0, b0) - std::min(a1, b1);
}

}  // namespace

// With `max` of at least 1 the result is at least 1, which bounds and monitorOf rely on. When
// neither extension gives a usable answer, the whole root counts as one monitor.
int X11Connection::monitors(MonitorRect* out, int max) const {
    Display* d = dpy(display_);
    if (max < 1) return 0;
    XWindowAttributes a{};
    const MonitorRect root = XGetWindowAttributes(d, DefaultRootWindow(d), &a) != 0
                                 ? MonitorRect{0, 0, a.width, a.height}
                                 : MonitorRect{};
    // A server with Xinerama over several screens gives RandR of the
    // first screen only: RandR's monitors count only when they cover the root.
    int n = randr_monitors(d, out, max);
    if (n > 0) {
        const MonitorRect b = bounds(out, n);
        // For a root of 3840 x 1080, a lone 1920 x 1080 monitor from RandR fails this test and
        // Xinerama is asked next.
        if (b.x == root.x && b.y == root.y && b.width == root.width && b.height == root.height) return n;
    }
    n = xinerama_screens(d, out, max);
    if (n > 0) return n;
    out[0] = root;
    return 1;
}

void X11Connection::screenRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const {
    MonitorRect m[kMaxMonitors];
    const MonitorRect b = bounds(m, monitors(m, kMaxMonitors));
    x = b.x, y = b.y, width = b.width, height = b.height;
}

// Picks the monitor that shares the largest area with the rectangle, or the nearest one when it
// touches none. On a tie the earlier monitor stays.
MonitorRect X11Connection::monitorOf(int32_t x, int32_t y, int32_t width, int32_t height) const {
    MonitorRect m[kMaxMonitors];
    const int n = monitors(m, kMaxMonitors);
    int best = 0;
    // An area of -1 lets the first monitor win whatever it shares, so `best` is a real choice
    // after one round.
    int64_t bestArea = -1, bestGap = INT64_MAX;
    for (int i = 0; i < n; ++i) {
        const int64_t gx = gap(x, int64_t(x) + width, m[i].x, int64_t(m[i].x) + m[i].width);
        const int64_t gy = gap(y, int64_t(y) + height, m[i].y, int64_t(m[i].y) + m[i].height);
        // Both gaps are negative when the rectangles overlap, so their product is the shared area.
        // A 1000 x 500 window at x 1500, y 0 over two 1920 x 1080 monitors side by side gives 420
        // * 500 = 210000 and 580 * 500 = 290000, so the second is taken.
        const int64_t area = gx < 0 && gy < 0 ? gx * gy : 0;
        const int64_t g = std::max<int64_t>(gx, 0) + std::max<int64_t>(gy, 0);
        if (area > bestArea || (area == 0 && bestArea == 0 && g < bestGap))
            best = i, bestArea = area, bestGap = g;
    }
    return m[best];
}

// Waits at most timeoutMs for a first event, without limit when it is negative, then handles
// events until the queue is empty. The return value counts window events, so one XInput event may
// add several or none. Without a callback the events are still drained and counted.
int X11Connection::dispatch(int timeoutMs, EventCallback callback, void* context) {
    Display* d = dpy(display_);
    // XPending also sends what is buffered and reads what has arrived. Polling without it could
    // sleep while events already sit in Xlib's queue, where the socket no longer shows them.
    if (XPending(d) == 0 && timeoutMs != 0) {
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        // The result can be ignored: after a timeout or a signal the loop below simply finds
        // nothing to read.
        poll(&p, 1, timeoutMs);
    }
    int handed = 0;
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == GenericEvent) {
            handed += dispatchXInput(&e.xcookie, callback, context);
            continue;
        }
        WindowEvent w;
        w.window = e.xany.window;
        w.serial = e.xany.serial;
        switch (e.type) {
            case Expose:
                w.kind = WindowEvent::Kind::expose;
                w.x = e.xexpose.x, w.y = e.xexpose.y, w.width = e.xexpose.width, w.height = e.xexpose.height;
                // The number of exposures still to follow for this window; 0 marks the last of a
                // series.
                w.data[0] = e.xexpose.count;
                break;
            case ConfigureNotify:
                w.kind = WindowEvent::Kind::configure;
                // The generic window field of this event is the one it was reported to; the window
                // that changed has its own field.
                w.window = e.xconfigure.window;
                w.x = e.xconfigure.x, w.y = e.xconfigure.y;
                w.width = e.xconfigure.width, w.height = e.xconfigure.height;
                break;
            case ButtonPress:
            case ButtonRelease:
                w.kind =
                    e.type == ButtonPress ? WindowEvent::Kind::buttonPress : WindowEvent::Kind::buttonRelease;
                w.x = e.xbutton.x, w.y = e.xbutton.y, w.button = e.xbutton.button, w.state = e.xbutton.state;
                break;
            case MotionNotify:
                w.kind = WindowEvent::Kind::motion;
                w.x = e.xmotion.x, w.y = e.xmotion.y, w.state = e.xmotion.state;
                break;
            case KeyPress:
            case KeyRelease:
                w.kind = e.type == KeyPress ? WindowEvent::Kind::keyPress : WindowEvent::Kind::keyRelease;
                w.x = e.xkey.x, w.y = e.xkey.y, w.state = e.xkey.state;
                // Index 0 is the key without modifiers, so `keysym` names the same key with or
                // without Shift, while `character` below follows the modifiers.
                w.keysym = XLookupKeysym(&e.xkey, 0);
                if (e.type == KeyPress) {
                    char text[8] = {};
                    KeySym sym = NoSymbol;
                    const int n = XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
                    w.character =
                        key_character(sym, n == 1 ? int32_t(static_cast<unsigned char>(text[0])) : 0);
                }
                break;
            case LeaveNotify:
                w.kind = WindowEvent::Kind::leave;
                w.x = e.xcrossing.x, w.y = e.xcrossing.y;
                break;
            case FocusIn:
                w.kind = WindowEvent::Kind::focusIn;
                break;
            case FocusOut:
                w.kind = WindowEvent::Kind::focusOut;
                break;
            case ClientMessage:
                w.atom = e.xclient.message_type;
                for (int i = 0; i < 5; ++i) w.data[i] = e.xclient.data.l[i];
                // Both have to match: the window manager sends other protocols under the same
                // message type, and those go on as plain client messages.
                w.kind = e.xclient.message_type == protocolsAtom_ &&
                                 (unsigned long)e.xclient.data.l[0] == deleteAtom_
                             ? WindowEvent::Kind::closeRequest
                             : WindowEvent::Kind::clientMessage;
                break;
            case SelectionRequest:
                w.kind = WindowEvent::Kind::selectionRequest;
                // These fields are what an answer needs: the requestor's window, the format it
                // wants, the property to write and the time.
                w.window = e.xselectionrequest.owner;
                w.atom = e.xselectionrequest.selection;
                w.data[0] = long(e.xselectionrequest.requestor);
                w.data[1] = long(e.xselectionrequest.target);
                w.data[2] = long(e.xselectionrequest.property);
                w.data[3] = long(e.xselectionrequest.time);
                break;
            case SelectionNotify:
                w.kind = WindowEvent::Kind::selectionNotify;
                w.window = e.xselection.requestor;
                w.atom = e.xselection.selection;
                break;
            case SelectionClear:
                w.kind = WindowEvent::Kind::selectionClear;
                w.atom = e.xselectionclear.selection;
                break;
            case DestroyNotify:
                w.kind = WindowEvent::Kind::destroyed;
                w.window = e.xdestroywindow.window;
                break;
            default:
                // Skips the count and the callback, so kinds not listed here are not reported.
                continue;
        }
        ++handed;
        if (callback) callback(w, context);
    }
    return handed;
}

std::unique_ptr<X11Window> X11Window::createTopLevel(X11Connection& connection, int32_t width, int32_t height,
                                                     const char* title, std::string& error, bool useShm) {
    return create(connection, 0, true, width, height, title, error, useShm);
}

std::unique_ptr<X11Window> X11Window::createChild(X11Connection& connection, unsigned long parent,
                                                  int32_t width, int32_t height, std::string& error,
                                                  bool useShm) {
    return create(connection, parent, false, width, height, nullptr, error, useShm);
}

// Shared by the two public makers; `parent` is used only for a child, `title` only for a top-level
// window. Null with `error` set means no window was left behind.
std::unique_ptr<X11Window> X11Window::create(X11Connection& connection, unsigned long parent, bool topLevel,
                                             int32_t width, int32_t height, const char* title,
                                             std::string& error, bool useShm) {
    Display* d = dpy(connection.display_);
    const int screen = DefaultScreen(d);
    Visual* visual = DefaultVisual(d, screen);
    const int depth = DefaultDepth(d, screen);
    if (visual->c_class != TrueColor || !(direct_visual(visual, depth) || rgb565_visual(visual, depth))) {
        error =
            "unsupported visual: depth " + std::to_string(depth) + " (16-, 24- or 32-bit TrueColor needed)";
        return nullptr;
    }
    if (width < 1 || height < 1) {
        error = "window size must be at least 1 x 1";
        return nullptr;
    }
    std::unique_ptr<X11Window> w(new X11Window(connection));
    w->visual_ = visual;
    w->depth_ = depth;
    // Shared memory is off at 16 bits, where the pixels are converted band by band into a buffer
    // of their own.
    w->useShm_ = useShm && connection.shm_ && depth != 16;
    const RequestErrors errors(d);
    const Window root = RootWindow(d, screen);
    w->window_ = XCreateSimpleWindow(d, topLevel ? root : Window(parent), 0, 0, unsigned(width),
                                     unsigned(height), 0, BlackPixel(d, screen), BlackPixel(d, screen));
    // The id is chosen on the client's side, so a non-zero window_ proves nothing; only the round
    // trip shows whether the server accepted the parent.
    if (errors.failed()) {
        error = "cannot create a window in 0x" + [&] {
            char hex[32];
            snprintf(hex, sizeof hex, "%lx", parent);
            return std::string(hex);
        }();
        // Cleared so that the destructor does not destroy a window that was never made.
        w->window_ = 0;
        return nullptr;
    }
    XSelectInput(d, w->window_,
                 ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                     PointerMotionMask | KeyPressMask | KeyReleaseMask | LeaveWindowMask | FocusChangeMask);
    if (topLevel) {
        if (title) {
            XStoreName(d, w->window_, title);
            // The property holds the title as UTF-8, its length counted in bytes without the
            // closing zero.
            XChangeProperty(d, w->window_, XInternAtom(d, "_NET_WM_NAME", False),
                            XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title), int(std::strlen(title)));
        }
        Atom del = Atom(connection.deleteAtom_);
        // Makes the window manager send a message on closing, which dispatch reports as
        // closeRequest. Without it the connection would be cut instead.
        XSetWMProtocols(d, w->window_, &del, 1);
    }
    w->gc_ = XCreateGC(d, w->window_, 0, nullptr);
    return w;
}

// Works with the window's own visual and depth, not the screen's defaults. It selects no events on
// the window, and as owned_ is false the destructor leaves the window standing.
std::unique_ptr<X11Window> X11Window::attach(X11Connection& connection, unsigned long window,
                                             std::string& error, bool useShm) {
    Display* d = dpy(connection.display_);
    XWindowAttributes a{};
    const RequestErrors errors(d);
    const Status known = XGetWindowAttributes(d, Window(window), &a);
    if (known == 0 || errors.failed()) {
        error = "no window 0x" + [&] {
            char hex[32];
            snprintf(hex, sizeof hex, "%lx", window);
            return std::string(hex);
        }();
        return nullptr;
    }
    if (a.visual->c_class != TrueColor ||
        !(direct_visual(a.visual, a.depth) || rgb565_visual(a.visual, a.depth))) {
        error =
            "unsupported visual: depth " + std::to_string(a.depth) + " (16-, 24- or 32-bit TrueColor needed)";
        return nullptr;
    }
    std::unique_ptr<X11Window> w(new X11Window(connection));
    w->visual_ = a.visual;
    w->depth_ = a.depth;
    w->useShm_ = useShm && connection.shm_ && a.depth != 16;
    w->owned_ = false;
    w->window_ = window;
    w->gc_ = XCreateGC(d, Window(window), 0, nullptr);
    XSync(d, False);
    return w;
}

X11Window::~X11Window() {
    releaseFrame();
    Display* d = dpy(connection_.display_);
    if (gc_) XFreeGC(d, static_cast<GC>(gc_));
    // A window already destroyed, or one belonging to someone else, must not be destroyed here.
    if (window_ && !destroyed_ && owned_) XDestroyWindow(d, window_);
    XSync(d, False);
}

void X11Window::map() {
    XMapWindow(dpy(connection_.display_), window_);
    XFlush(dpy(connection_.display_));
}

void X11Window::unmap() {
    XUnmapWindow(dpy(connection_.display_), window_);
    XFlush(dpy(connection_.display_));
}

void X11Window::raise() {
    XMapRaised(dpy(connection_.display_), window_);
    XFlush(dpy(connection_.display_));
}

void X11Window::moveResize(int32_t x, int32_t y, int32_t width, int32_t height) {
    // The protocol rejects a size of zero, and a negative one would turn huge as unsigned.
    if (width < 1 || height < 1) return;
    XMoveResizeWindow(dpy(connection_.display_), window_, x, y, unsigned(width), unsigned(height));
    XFlush(dpy(connection_.display_));
}

bool X11Window::geometry(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const {
    Display* d = dpy(connection_.display_);
    XWindowAttributes a{};
    if (destroyed_ || XGetWindowAttributes(d, window_, &a) == 0) return false;
    Window child = 0;
    int rx = a.x, ry = a.y;
    // The attributes give the position within the parent, which may be a frame of the window
    // manager; translating the window's origin gives it on the root.
    XTranslateCoordinates(d, window_, a.root, 0, 0, &rx, &ry, &child);
    x = rx, y = ry, width = a.width, height = a.height;
    return true;
}

// A window on screen has to ask the window manager through a message to the root, since it keeps
// the state property itself by then. The request may be declined, and nothing here waits for an
// answer.
void X11Window::setFullScreen(bool on) {
    if (destroyed_ || !owned_) return;
    Display* d = dpy(connection_.display_);
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    if (viewable()) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window_;
        e.xclient.message_type = state;
        e.xclient.format = 32;
        e.xclient.data.l[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
        e.xclient.data.l[1] = long(full);
        e.xclient.data.l[3] = 1;  // a normal application
        (void)XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
                         &e);
    } else if (on) {
        // An unmapped window states it before the window manager maps it.
        XChangeProperty(d, window_, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&full), 1);
    } else {
        XDeleteProperty(d, window_, state);
    }
    XFlush(d);
}

void X11Window::setDecorated(bool on) {
    if (destroyed_ || !owned_) return;
    Display* d = dpy(connection_.display_);
    // flags (decorations given), functions, decorations, input mode, status
    const long hints[5] = {2, 0, on ? 1 : 0, 0, 0};
    const Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    XChangeProperty(d, window_, motif, motif, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(hints), 5);
    XFlush(d);
}

void X11Window::setMinimumSize(int32_t width, int32_t height) {
    if (destroyed_ || !owned_ || width < 1 || height < 1) return;
    Display* d = dpy(connection_.display_);
    XSizeHints hints{};
    // The flags tell which fields hold; the others are ignored.
    hints.flags = PMinSize;
    hints.min_width = width;
    hints.min_height = height;
    XSetWMNormalHints(d, window_, &hints);
    XFlush(d);
}

void X11Window::setIcon(const uint32_t* argb, int32_t width, int32_t height) {
    // The limit of 256 a side bounds the property at 65536 pixels plus the two size entries.
    if (argb == nullptr || width < 1 || height < 1 || width > 256 || height > 256) return;
    Display* d = dpy(connection_.display_);
    // Format 32 properties are arrays of long.
    std::vector<long> data(2 + size_t(width) * size_t(height));
    data[0] = width;
    data[1] = height;
    for (size_t i = 0; i + 2 < data.size(); ++i) data[i + 2] = long(argb[i]);
    XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
    XFlush(d);
}

// IsViewable means that the window and all its ancestors are mapped, so a mapped child of an
// unmapped parent gives false.
bool X11Window::viewable() const {
    XWindowAttributes a{};
    return !destroyed_ && XGetWindowAttributes(dpy(connection_.display_), window_, &a) != 0 &&
           a.map_state == IsViewable;
}

// Frees whatever part of a frame exists, so frameMemory can call it after a half-finished setup
// too. Pointers handed out earlier are dead afterwards.
void X11Window::releaseFrame() {
    Display* d = dpy(connection_.display_);
    if (image_) {
        XImage* image = static_cast<XImage*>(image_);
        // XDestroyImage would otherwise free the pixels as well, which are released separately
        // below.
        image->data = nullptr;  // the frame is ours
        XDestroyImage(image);
        image_ = nullptr;
    }
    if (shmInfo_) {
        auto* info = static_cast<XShmSegmentInfo*>(shmInfo_);
        XShmDetach(d, info);
        // The server lets go of the segment before it is unmapped here.
        XSync(d, False);
        shmdt(info->shmaddr);
        delete info;
        shmInfo_ = nullptr;
    } else {
        std::free(frame_);
    }
    frame_ = nullptr;
    if (bandImage_) {
        XImage* image = static_cast<XImage*>(bandImage_);
        image->data = nullptr;
        XDestroyImage(image);
        bandImage_ = nullptr;
    }
    std::free(scratch_);
    scratch_ = nullptr;
    frameWidth_ = frameHeight_ = 0;
}

// The same size again returns the same memory with its pixels kept. A new size frees the old frame
// first and returns a cleared one, so callers must not hold on to the former pointer. Null leaves
// no frame and sets `error`.
uint32_t* X11Window::frameMemory(int32_t width, int32_t height, std::string& error) {
    if (frame_ && width == frameWidth_ && height == frameHeight_) return frame_;
    releaseFrame();
    // The bound is 2^28 pixels, 1 GiB at four bytes each, so the row lengths computed as int below
    // cannot overflow.
    if (width < 1 || height < 1 || int64_t(width) * height > (int64_t(1) << 28)) {
        error = "frame size out of range";
        return nullptr;
    }
    Display* d = dpy(connection_.display_);
    Visual* visual = static_cast<Visual*>(visual_);
    // Leaves 32 bytes past the last pixel: 640 x 480 takes 1228800 + 32 = 1228832.
    const size_t bytes = size_t(width) * size_t(height) * 4 + 32;
    if (useShm_) {
        auto* info = new XShmSegmentInfo{};
        info->shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        void* addr = info->shmid >= 0 ? shmat(info->shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
        bool ok = addr != reinterpret_cast<void*>(-1);
        if (ok) {
            info->shmaddr = static_cast<char*>(addr);
            info->readOnly = False;
            const RequestErrors errors(d);
            ok = XShmAttach(d, info) == True;
            // A server on another machine accepts the call on the client's side and fails only
            // later, so the result counts only after the round trip.
            ok = !errors.failed() && ok;
        }
        // Marks the segment for removal once both sides have detached, so it does not outlive a
        // crash. It comes after the server's attach, as a removed segment may refuse new ones.
        if (info->shmid >= 0) shmctl(info->shmid, IPC_RMID, nullptr);
        if (ok) {
            XImage* image = XShmCreateImage(d, visual, unsigned(depth_), ZPixmap, info->shmaddr, info,
                                            unsigned(width), unsigned(height));
            if (image) {
                shmInfo_ = info;
                image_ = image;
                frame_ = reinterpret_cast<uint32_t*>(info->shmaddr);
            } else {
                XShmDetach(d, info);
                XSync(d, False);
            }
        }
        // Reached by every failure above, each of which leaves shmInfo_ null; the heap frame below
        // then takes over.
        if (!shmInfo_) {
            if (addr != reinterpret_cast<void*>(-1)) shmdt(addr);
            delete info;
            useShm_ = false;  // a remote server: the plain copy from now on
        }
    }
    if (!frame_) {
        void* memory = nullptr;
        if (posix_memalign(&memory, 64, bytes) != 0) {
            error = "out of memory for the frame";
            return nullptr;
        }
        frame_ = static_cast<uint32_t*>(memory);
        if (depth_ == 16) {
            // The frame itself stays 32-bit; only a band of bandRows_ rows exists in 16 bits, so
            // the second buffer stays small.
            bandRows_ = band_rows(width);
            scratch_ = static_cast<uint16_t*>(std::malloc(size_t(width) * size_t(bandRows_) * 2));
            bandImage_ = scratch_ ? XCreateImage(d, visual, 16, ZPixmap, 0, reinterpret_cast<char*>(scratch_),
                                                 unsigned(width), unsigned(bandRows_), 16, width * 2)
                                  : nullptr;
            if (!bandImage_) {
                releaseFrame();
                error = "cannot make the 16-bit band";
                return nullptr;
            }
        } else {
            image_ = XCreateImage(d, visual, unsigned(depth_), ZPixmap, 0, reinterpret_cast<char*>(frame_),
                                  unsigned(width), unsigned(height), 32, width * 4);
            if (!image_) {
                releaseFrame();
                error = "cannot make the frame image";
                return nullptr;
            }
        }
    }
    std::memset(frame_, 0, bytes);
    // Set last, so a failed attempt is not mistaken for a frame of this size at the next call.
    frameWidth_ = width;
    frameHeight_ = height;
    return frame_;
}

// Sends `rows` rows to the window at firstRow, clipped to the frame. `firstPixel` is read only at
// 16 bits; the other paths take the rows from the frame image, so it has to point at row firstRow
// of the frame for all to agree.
void X11Window::putRows(const uint32_t* firstPixel, int32_t firstRow, int32_t width, int32_t rows) {
    if (destroyed_ || !frame_ || firstRow < 0 || rows < 1) return;
    width = std::min(width, frameWidth_);
    // Turns zero or negative when firstRow lies below the frame, which the next test catches.
    rows = std::min(rows, frameHeight_ - firstRow);
    if (width < 1 || rows < 1) return;
    Display* d = dpy(connection_.display_);
    GC gc = static_cast<GC>(gc_);
    if (depth_ == 16) {
        XImage* band = static_cast<XImage*>(bandImage_);
        // XPutImage copies the pixels before it returns, so the same band can be refilled at once.
        // With bands of 64 rows, 150 rows go out as 64, 64 and 22.
        for (int32_t done = 0; done < rows; done += bandRows_) {
            const int32_t n = std::min(bandRows_, rows - done);
            for (int32_t r = 0; r < n; ++r) {
                const uint32_t* src = firstPixel + size_t(done + r) * size_t(frameWidth_);
                uint16_t* dst = scratch_ + size_t(r) * size_t(frameWidth_);
                for (int32_t x = 0; x < width; ++x) {
                    const uint32_t p = src[x];
                    // Keeps the top bits of each channel: 0xFF8040 gives 0xF800 | 0x0400 | 0x0008
                    // = 0xFC08.
                    dst[x] = uint16_t((p >> 8 & 0xF800u) | (p >> 5 & 0x07E0u) | (p >> 3 & 0x001Fu));
                }
            }
            XPutImage(d, window_, gc, band, 0, 0, 0, firstRow + done, unsigned(width), unsigned(n));
        }
    } else if (shmInfo_) {
        // Only queues the request: the server reads the shared pixels later, so they must stay
        // unchanged until endCopy has returned.
        XShmPutImage(d, window_, gc, static_cast<XImage*>(image_), 0, firstRow, 0, firstRow, unsigned(width),
                     unsigned(rows), False);
    } else {
        XPutImage(d, window_, gc, static_cast<XImage*>(image_), 0, firstRow, 0, firstRow, unsigned(width),
                  unsigned(rows));
    }
}

void X11Window::endCopy() {
    // The server has read the shared frame before the next paint.
    if (!destroyed_) XSync(dpy(connection_.display_), False);
}

}  // namespace brevant::gui
