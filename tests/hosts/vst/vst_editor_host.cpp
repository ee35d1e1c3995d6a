// The editor mode of the test host over X11.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/hosts/vst/vst_test_host.h"

namespace brevant::vst_test {

namespace {

Display* dpy(void* d) {
    return static_cast<Display*>(d);
}

// Reads b[at] to b[at + 3] without a bounds check, so the caller must have checked the length.
// Each byte is widened before its shift: a byte of 0x80 or more shifted by 24 would overflow an
// int. Bytes 00 00 01 02 give 258.
uint32_t bigEndian(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

}  // namespace

EditorHost::EditorHost(const std::string& display) : displayName_(display) {
    Display* d = XOpenDisplay(display.c_str());
    // On failure no window is made either. open() and createAndMapMs() use the display unchecked,
    // so callers must test ok() first.
    if (d == nullptr) return;
    display_ = d;
    replaceWindow();
}

void EditorHost::replaceWindow() {
    Display* d = dpy(display_);
    // The server destroys the subwindows too, so an editor child still open inside goes with its
    // host window.
    if (window_ != 0) XDestroyWindow(d, window_);
    XSetWindowAttributes a{};
    a.background_pixel = kBackground;
    // With a border width of 0, column and row 0 of a dump are the window's own x and y of 0.
    window_ = XCreateWindow(d, DefaultRootWindow(d), 0, 0, kWidth, kHeight, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWBackPixel, &a);
    XStoreName(d, window_, "Test host editor");
    XMapWindow(d, window_);
    // The plug-in and xwd reach the window over other connections, so the server must have handled
    // the requests before its id is handed out.
    XSync(d, False);
}

EditorHost::~EditorHost() {
    if (display_ == nullptr) return;
    if (window_ != 0) XDestroyWindow(dpy(display_), window_);
    XCloseDisplay(dpy(display_));
}

bool EditorHost::getRect(AEffect* e, vst::ERect& rect) {
    vst::ERect* r = nullptr;
    if (dispatch(e, vst::effEditGetRect, 0, 0, &r) != 1 || r == nullptr) return false;
    rect = *r;
    return true;
}

intptr_t EditorHost::open(AEffect* e) const {
    // The pointer argument carries the window id itself, not an address of it.
    const intptr_t answer =
        dispatch(e, vst::effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(window_)));
    XSync(dpy(display_), False);
    return answer;
}

intptr_t EditorHost::openWithoutParent(AEffect* e) {
    return dispatch(e, vst::effEditOpen, 0, 0, nullptr);
}

void EditorHost::idle(AEffect* e) {
    dispatch(e, vst::effEditIdle);
}

void EditorHost::close(AEffect* e) {
    dispatch(e, vst::effEditClose);
}

// Lists direct children only, at positions relative to the host window. One that is mapped under
// an unmapped ancestor still counts as mapped.
std::vector<EditorHost::Child> EditorHost::children() const {
    std::vector<Child> out;
    if (display_ == nullptr) return out;
    Display* d = dpy(display_);
    XSync(d, False);
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, window_, &root, &parent, &kids, &n) == 0) return out;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, kids[i], &a) == 0) continue;
        out.push_back({kids[i], a.map_state != IsUnmapped, a.x, a.y, a.width, a.height});
    }
    if (kids != nullptr) XFree(kids);
    return out;
}

// The share, 0 to 1, of the rectangle's pixels that differ from kBackground, or -1 when no dump
// could be read. The -1 satisfies neither a "> 0.5" nor an "== 0.0" wait, so a failed dump is
// never taken for a result.
double EditorHost::paintedShare(int x, int y, int width, int height) const {
    char name[] = "/tmp/brevant-xwd-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) return -1.0;
    ::close(fd);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window_);
    int status = 0;
    (void)runCommand("xwd -silent -display " + displayName_ + " -id " + id + " -out " + name, &status);
    std::ifstream f(name, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ::unlink(name);
    // The fields read below end at byte 80, inside these 100.
    if (status != 0 || b.size() < 100) return -1.0;
    // The XWD header: big-endian 32-bit fields.
    const uint32_t headerSize = bigEndian(b, 0), format = bigEndian(b, 8), w = bigEndian(b, 16),
                   h = bigEndian(b, 20), byteOrder = bigEndian(b, 28), bitsPerPixel = bigEndian(b, 44),
                   bytesPerLine = bigEndian(b, 48), colours = bigEndian(b, 76);
    if (format != 2 || bitsPerPixel != 32) return -1.0;  // ZPixmap of 32-bit pixels
    // The pixels follow the header and a colour table of 12-byte entries: a header of 120 and 256
    // colours put the first pixel at 3192.
    const size_t data = size_t(headerSize) + size_t(colours) * 12;
    if (b.size() < data + size_t(bytesPerLine) * h) return -1.0;
    int64_t differ = 0, all = 0;
    // The rectangle is clipped to the dump: y -10 with height 30 visits rows 0 to 19. One wholly
    // outside counts no pixel and gives -1.
    for (int row = std::max(y, 0); row < std::min(y + height, int(h)); ++row) {
        for (int col = std::max(x, 0); col < std::min(x + width, int(w)); ++col) {
            const size_t at = data + size_t(row) * bytesPerLine + size_t(col) * 4;
            const uint32_t p = byteOrder == 0 ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 |
                                                    uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24
                                              : bigEndian(b, at);
            // The top byte of a 32-bit pixel holds no colour here, so it is masked off.
            differ += (p & 0xFFFFFFu) != kBackground ? 1 : 0;
            ++all;
        }
    }
    return all > 0 ? double(differ) / double(all) : -1.0;
}

double EditorHost::createAndMapMs(int width, int height) const {
    Display* d = dpy(display_);
    const auto t0 = std::chrono::steady_clock::now();
    const Window w = XCreateSimpleWindow(d, window_, 0, 0, unsigned(width), unsigned(height), 0, 0, 0);
    XMapWindow(d, w);
    // Xlib queues requests; without this round trip the time would cover little more than the
    // queueing.
    XSync(d, False);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    XDestroyWindow(d, w);
    XSync(d, False);
    return ms;
}

}  // namespace brevant::vst_test
