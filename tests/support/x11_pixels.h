// Pixels of a window as the X server shows them.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstddef>
#include <set>

namespace brevant::testing {

// Distinct colours in a grid of the window's pixels, read back from the
// server (0 when it is not viewable or cannot be read).
inline size_t coloursShown(Display* d, unsigned long window) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, window, &a) == 0 || a.map_state != IsViewable) return 0;
    XImage* image = XGetImage(d, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    std::set<unsigned long> colours;
    for (int y = 0; y < a.height; y += 7)
        for (int x = 0; x < a.width; x += 7) colours.insert(XGetPixel(image, x, y));
    XDestroyImage(image);
    return colours.size();
}

}  // namespace brevant::testing
