/*
 * Draws a 16 by 16 picture and shows it as an icon in the X11 system tray. The picture is built as
 * 0xRRGGBB words by drawTrayPicture() from levels that readTrayMeters() collects, then
 * makeTrayIcon() packs it for the depth of the window and putTrayImage() sends it. TrayIcon keeps
 * a copy of the last picture, so it can repaint on an expose event, and a window number of 0 means
 * that no icon is shown. hideToTray() and restoreFromTray() exchange the main window for the icon
 * and back.
 */
#include "ui/window/tray.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "params/meter_displays.h"
#include "params/param_list.h"
#include "platform/gui/x11_window.h"

namespace brevant::ui {

namespace {

constexpr char kProduct[] = "Velmor Brevant";
constexpr size_t kOwnNameMax = 99;
constexpr long kRequestDock = 0;
constexpr long kXembedMapped = 1;

Display* dpy(void* d) {
    return static_cast<Display*>(d);
}

// The tray's visual (_NET_SYSTEM_TRAY_VISUAL), or none.
Visual* trayVisual(Display* d, Window owner, int screen, int& depth) {
    // `depth` is written together with a found visual and otherwise keeps the caller's value.
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    Visual* found = nullptr;
    if (XGetWindowProperty(d, owner, XInternAtom(d, "_NET_SYSTEM_TRAY_VISUAL", False), 0, 1, False,
                           XA_VISUALID, &type, &format, &items, &after, &data) == Success &&
        data != nullptr && items == 1 && format == 32) {
        XVisualInfo want{};
        // Xlib hands out format 32 properties as an array of unsigned long, 8 bytes each on 64-bit
        // Linux, so reading a uint32_t array here would be wrong for more than one item.
        want.visualid = static_cast<VisualID>(*reinterpret_cast<unsigned long*>(data));
        want.screen = screen;
        int n = 0;
        if (XVisualInfo* info = XGetVisualInfo(d, VisualIDMask | VisualScreenMask, &want, &n)) {
            if (n > 0) {
                found = info[0].visual;
                depth = info[0].depth;
            }
            XFree(info);
        }
    }
    // Xlib can return a buffer even when the property is empty or of another format, so it is
    // freed outside the test.
    if (data != nullptr) XFree(data);
    return found;
}

// The picture into `window` of `depth` and `visual`.
void putTrayImage(Display* d, Window window, Visual* visual, int depth, const TrayPixels& px) {
    // Depths 24 and 32 both take 32 bits for a pixel. Depths other than these and 16, such as 8,
    // fall back to the two-colour bitmap.
    const int form = depth >= 24 ? 32 : depth == 16 ? 16 : 1;
    TrayIconImage icon = makeTrayIcon(px, form);
    // The pictures carry 0 in the top byte, which a 32-bit visual takes as fully transparent; the
    // loop makes each pixel opaque.
    if (form == 32 && depth == 32)
        for (size_t i = 0; i < icon.bytes.size(); i += 4) {
            uint32_t p = 0;
            std::memcpy(&p, icon.bytes.data() + i, 4);
            p |= 0xFF000000u;
            std::memcpy(icon.bytes.data() + i, &p, 4);
        }
    XImage* image =
        form == 1
            ? XCreateImage(d, visual, 1, XYBitmap, 0, reinterpret_cast<char*>(icon.bytes.data()),
                           kTrayIconSize, kTrayIconSize, 8, 2)
            : XCreateImage(d, visual, unsigned(depth), ZPixmap, 0, reinterpret_cast<char*>(icon.bytes.data()),
                           kTrayIconSize, kTrayIconSize, form, kTrayIconSize * form / 8);
    if (image == nullptr) return;
    // makeTrayIcon() puts the leftmost pixel into the highest bit, and Xlib has to be told so. The
    // bitmap's ones are drawn white and its zeros black through the GC colours set below.
    if (form == 1) image->bitmap_bit_order = image->byte_order = MSBFirst;
    const GC gc = XCreateGC(d, window, 0, nullptr);
    const int screen = DefaultScreen(d);
    XSetForeground(d, gc, WhitePixel(d, screen));
    XSetBackground(d, gc, BlackPixel(d, screen));
    XPutImage(d, window, gc, image, 0, 0, 0, 0, kTrayIconSize, kTrayIconSize);
    XFreeGC(d, gc);
    // XDestroyImage() would otherwise free the vector's memory, which then would be freed a second
    // time.
    image->data = nullptr;  // the vector's
    XDestroyImage(image);
    XFlush(d);
}

constexpr int32_t kInDisplay = 10301, kOutDisplay = 10320;

}  // namespace

void readTrayMeters(ParamList& list, float frameStep, float paintRate, TrayMeters& out) {
    const struct {
        int32_t id;
        float* levels;
        int32_t* colour;
    } displays[] = {{kInDisplay, out.in, &out.inColour}, {kOutDisplay, out.out, &out.outColour}};
    for (const auto& d : displays) {
        auto* display = dynamic_cast<PDisplayTwo*>(list.find(d.id));
        // A display that is not found leaves its levels and colour in `out` as the caller set
        // them.
        if (display == nullptr) continue;
        (void)display->pollChanged(0, frameStep);
        *d.colour = display->colourForEither(paintRate);
        float values[8] = {};
        uint8_t gate = 0;
        display->readValues(0, values, &gate);
        d.levels[0] = values[0];
        d.levels[1] = values[1];
    }
}

// Paints a window that needs no TrayIcon: visual and depth are asked from the server, and false
// means that there was no window to ask about.
bool paintTrayWindow(void* display, unsigned long window, const TrayPixels& px) {
    Display* d = dpy(display);
    if (d == nullptr || window == 0) return false;
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, window, &a) == 0) return false;
    putTrayImage(d, window, a.visual, a.depth, px);
    return true;
}

// Both corners are included. Parts outside the picture are cut off, and a rectangle wholly outside
// draws nothing, so callers need no bounds tests.
void fill_icon_rect(TrayPixels& px, int x0, int y0, int x1, int y1, uint32_t colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, kTrayIconSize - 1);
    y1 = std::min(y1, kTrayIconSize - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) px[size_t(y * kTrayIconSize + x)] = colour;
}

void drawTrayIconBackground(TrayPixels& px) {
    // The light edges take the top right and bottom left corners, because the dark ones start at
    // 1.
    fill_icon_rect(px, 0, 0, 15, 0, 0x8190FC);
    fill_icon_rect(px, 0, 1, 0, 15, 0x8190FC);
    fill_icon_rect(px, 15, 1, 15, 15, 0x414FC2);
    fill_icon_rect(px, 1, 15, 15, 15, 0x414FC2);
    // Each row adds 6 to red and to green: row 1 is 0x2E42E8 and row 14 is 0x7C90E8, so no sum
    // carries into the next colour.
    for (int i = 1; i <= 14; ++i) fill_icon_rect(px, 1, i, 14, i, 0x283CE8 + uint32_t(i) * 0x060600);
}

// Two diagonals of 2 by 2 blocks. Both cover rows and columns 3 to 12: the second starts at x 11
// and 12 for i = 3 and ends at 3 and 4 for i = 11.
void drawBypassCross(TrayPixels& px) {
    for (int i = 3; i <= 11; ++i) {
        fill_icon_rect(px, i, i, i + 1, i + 1, kTrayCrossColour);
        fill_icon_rect(px, 14 - i, i, 15 - i, i + 1, kTrayCrossColour);
    }
}

// Bypass replaces warning and meters. Otherwise the warning takes the lower left and pushes the
// meters to the right; without `meters` the picture ends there.
void drawTrayPicture(TrayPixels& px, bool bypass, bool smallWarning, const TrayMeters* meters) {
    drawTrayIconBackground(px);
    if (bypass) {
        drawBypassCross(px);
        return;
    }
    int o = 0;
    if (smallWarning) {
        fill_icon_rect(px, 1, 12, 5, 13, kTrayWarningColour);
        fill_icon_rect(px, 2, 11, 4, 14, kTrayWarningColour);
        o = 6;
    }
    if (meters == nullptr) return;
    // Without the warning o is 0 and the meters span columns 3 to 12; with o = 6 integer division
    // gives 7 to 13.
    const int a = o + (48 - 3 * o) / 16, b = o + (192 - 12 * o) / 16;
    fill_icon_rect(px, a, 3, b, 6, kTrayMeterBackground);
    fill_icon_rect(px, a, 9, b, 12, kTrayMeterBackground);
    const struct {
        float level;
        int row;
        int32_t colour;
    } bars[] = {{meters->in[0], 3, meters->inColour},
                {meters->in[1], 5, meters->inColour},
                {meters->out[0], 9, meters->outColour},
                {meters->out[1], 11, meters->outColour}};
    for (const auto& bar : bars) {
        // A NaN is unequal to itself and becomes 0; std::clamp would let it through to the
        // conversion to int.
        const float level = std::clamp(bar.level == bar.level ? bar.level : 0.0f, 0.0f, 1.0f);
        // The index of the first lit cell, counted from the loud end: level 0.75 gives 10 - 8 = 2,
        // so cells 2 to 9 are lit.
        const int lit = 10 - int(10.0f * level + 0.5f);
        for (int k = 0; k <= 9; ++k) {
            // Cell 0 is the rightmost. With o = 6 ten cells share seven columns, for example cells
            // 1 and 2 both at column 12, and the later, quieter cell wins.
            const int x = o + (192 - 12 * o - k * (16 - o)) / 16;
            // The colour runs from red at cell 0 (255, 0) through (255, 204) at cell 4 to green
            // (0, 255) at cell 9, given as red and green.
            const uint32_t red = k <= 4 ? 255u : uint32_t(459 - 51 * k);
            const uint32_t green = uint32_t(std::min(255, 51 * k));
            uint32_t colour = (red << 16) | (green << 8) | (red / 2);
            if (bar.colour == kTrayRedMeterChoice) colour = 0xFF0000;
            fill_icon_rect(px, x, bar.row, x, bar.row + 1, k >= lit ? colour : 0);
        }
    }
}

// The title information comes first, then a module name of at most 99 bytes, then the product
// name. The cut to kTrayTooltipChars counts bytes.
std::string trayTooltip(const std::string& titleInfo, const std::string& ownModuleName) {
    std::string t = !titleInfo.empty() ? "[" + titleInfo + "]    " + kProduct
                    : !ownModuleName.empty() && ownModuleName.size() <= kOwnNameMax ? ownModuleName
                                                                                    : std::string(kProduct);
    if (t.size() > kTrayTooltipChars) t.resize(kTrayTooltipChars);
    return t;
}

// Keeps the top 5, 6 and 5 bits of red, green and blue: 0x8190FC gives 16, 36 and 31, packed as
// 0x849F.
uint16_t trayPixel565(uint32_t p) {
    return uint16_t(((p >> 19) & 0x1F) << 11 | ((p >> 10) & 0x3F) << 5 | ((p >> 3) & 0x1F));
}

// Here `depth` is the storage form; values other than 32 and 16 give one bit for a pixel, in rows
// of two bytes.
TrayIconImage makeTrayIcon(const TrayPixels& px, int depth) {
    TrayIconImage out;
    if (depth == 32) {
        out.bitsPerPixel = 32;
        out.bytes.resize(px.size() * 4);
        std::memcpy(out.bytes.data(), px.data(), out.bytes.size());
    } else if (depth == 16) {
        out.bitsPerPixel = 16;
        out.bytes.resize(px.size() * 2);
        for (size_t i = 0; i < px.size(); ++i) {
            const uint16_t w = trayPixel565(px[i]);
            std::memcpy(out.bytes.data() + 2 * i, &w, 2);
        }
    } else {
        out.bitsPerPixel = 1;
        out.bytes.assign(size_t(kTrayIconSize) * 2, 0);
        for (int y = 0; y < kTrayIconSize; ++y)
            for (int x = 0; x < kTrayIconSize; ++x) {
                const uint32_t p = px[size_t(y * kTrayIconSize + x)];
                // Blue is left out of the test, so a strong blue alone stays dark. Pixel x = 10, y
                // = 3 goes to byte 7 with mask 0x20.
                if (((p >> 16) & 0xFF) >= 128 || ((p >> 8) & 0xFF) >= 128)
                    out.bytes[size_t(y * 2 + x / 8)] |= uint8_t(0x80 >> (x % 8));
            }
    }
    return out;
}

TrayIcon::TrayIcon(void* display) : display_(display) {}

// Talks to the X server while an icon is shown, so the display must still be open when the object
// is destroyed.
TrayIcon::~TrayIcon() {
    hide();
}

bool TrayIcon::show(const TrayPixels& px, const std::string& tooltip) {
    Display* d = dpy(display_);
    if (d == nullptr) return false;
    pixels_ = px;
    const int screen = DefaultScreen(d);
    char name[48];
    std::snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", screen);
    const Window owner = XGetSelectionOwner(d, XInternAtom(d, name, False));
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    // An icon already shown gets its new title and picture in place, without docking a second
    // time.
    if (window_ != 0) {
        XChangeProperty(d, window_, netName, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(tooltip.data()), int(tooltip.size()));
        paint();
        return true;
    }
    // No owner of the selection means that no tray is running. pixels_ has been stored by then,
    // but no window is made.
    if (owner == None) return false;
    int depth = DefaultDepth(d, screen);
    Visual* visual = trayVisual(d, owner, screen, depth);
    const Window root = RootWindow(d, screen);
    XSetWindowAttributes wa{};
    unsigned long mask = CWBackPixel | CWBorderPixel | CWEventMask;
    wa.background_pixel = 0;
    wa.border_pixel = 0;
    wa.event_mask = ButtonPressMask | ExposureMask | StructureNotifyMask;
    // A window whose visual differs from its parent's needs a colormap of that visual and a border
    // pixel of its own, or the server refuses it with BadMatch.
    if (visual != nullptr && visual != DefaultVisual(d, screen)) {
        colormap_ = XCreateColormap(d, root, visual, AllocNone);
        wa.colormap = colormap_;
        mask |= CWColormap;
    } else {
        visual = DefaultVisual(d, screen);
        depth = DefaultDepth(d, screen);
    }
    visual_ = visual;
    depth_ = depth;
    window_ =
        XCreateWindow(d, root, 0, 0, kTrayIconSize, kTrayIconSize, 0, depth, InputOutput, visual, mask, &wa);
    XSizeHints hints{};
    hints.flags = PMinSize | PBaseSize;
    hints.min_width = hints.base_width = kTrayIconSize;
    hints.min_height = hints.base_height = kTrayIconSize;
    XSetWMNormalHints(d, window_, &hints);
    // Protocol version 0 and the mapped flag, which asks the tray to map the window once it is
    // embedded. Hence there is no XMapWindow() here, and the first picture is drawn on the expose
    // event. Format 32 data must be longs.
    const long info[2] = {0, kXembedMapped};
    const Atom xembed = XInternAtom(d, "_XEMBED_INFO", False);
    XChangeProperty(d, window_, xembed, xembed, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
    XChangeProperty(d, window_, netName, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(tooltip.data()), int(tooltip.size()));
    XStoreName(d, window_, tooltip.c_str());
    // The dock request goes to the owner of the tray selection, with the icon's window as its
    // argument; the window must be fully set up before it is sent.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = owner;
    e.xclient.message_type = XInternAtom(d, "_NET_SYSTEM_TRAY_OPCODE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = kRequestDock;
    e.xclient.data.l[2] = long(window_);
    XSendEvent(d, owner, False, NoEventMask, &e);
    XFlush(d);
    return true;
}

void TrayIcon::update(const TrayPixels& px) {
    // Kept even while no icon is shown.
    pixels_ = px;
    if (window_ != 0) paint();
}

void TrayIcon::hide() {
    Display* d = dpy(display_);
    if (d == nullptr || window_ == 0) return;
    XDestroyWindow(d, window_);
    // The colormap goes after the window that uses it. Zeroing both numbers makes a second hide()
    // do nothing.
    if (colormap_ != 0) XFreeColormap(d, colormap_);
    window_ = 0;
    colormap_ = 0;
    XFlush(d);
}

void TrayIcon::paint() {
    Display* d = dpy(display_);
    if (d == nullptr || window_ == 0) return;
    putTrayImage(d, window_, static_cast<Visual*>(visual_), depth_, pixels_);
}

// Takes events of the icon's own window and answers kNone to those of others, so the caller can
// offer it each event it gets.
TrayIcon::Click TrayIcon::handleEvent(const void* xevent) {
    const auto* e = static_cast<const XEvent*>(xevent);
    if (e == nullptr || window_ == 0 || e->xany.window != window_) return Click::kNone;
    // A count above 0 announces further expose events of the same series; painting at the last one
    // is enough because the whole picture is drawn.
    if (e->type == Expose && e->xexpose.count == 0) paint();
    // The window is gone on the server, for example with the tray itself. Its number must not be
    // used again, and the next show() makes a new window.
    if (e->type == DestroyNotify) window_ = 0;
    if (e->type != ButtonPress) return Click::kNone;
    if (e->xbutton.button == Button1) return Click::kRestore;
    if (e->xbutton.button == Button3) return Click::kBypass;
    return Click::kNone;
}

// The same rules as handleEvent(), for the window layer's own event type; data[0] serves as the
// expose count. Both must stay alike when a click changes its meaning.
TrayIcon::Click TrayIcon::handleWindowEvent(const gui::WindowEvent& e) {
    using Kind = gui::WindowEvent::Kind;
    if (window_ == 0 || e.window != window_) return Click::kNone;
    if (e.kind == Kind::expose && e.data[0] == 0) paint();
    if (e.kind == Kind::destroyed) window_ = 0;
    if (e.kind != Kind::buttonPress) return Click::kNone;
    return e.button == 1 ? Click::kRestore : e.button == 3 ? Click::kBypass : Click::kNone;
}

bool hideToTray(void* display, unsigned long mainWindow, TrayIcon& icon, const TrayPixels& px,
                const std::string& tooltip) {
    Display* d = dpy(display);
    if (d == nullptr) return false;
    // Withdrawing also tells the window manager that the window has left the desktop, which a
    // plain unmap of an iconified window would not do.
    XWithdrawWindow(d, mainWindow, DefaultScreen(d));
    XFlush(d);
    return icon.show(px, tooltip);
}

void restoreFromTray(void* display, unsigned long mainWindow, TrayIcon& icon) {
    Display* d = dpy(display);
    if (d == nullptr) return;
    // The icon goes before the main window is mapped and raised, so the two are not on screen
    // together.
    icon.hide();
    XMapRaised(d, mainWindow);
    XFlush(d);
}

}  // namespace brevant::ui
