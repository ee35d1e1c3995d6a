// The instance's windows on an Xvfb of the test's own: the monitors (two
// RandR monitors set on one wide screen, two Xinerama screens, one plain
// screen) and the main window's placement against them; the main window's
// pointer events through XInput 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/x11_window.h"
#include "tests/support/xvfb.h"
#include "ui/window/instance_windows.h"

// After gtest: Xlib defines None.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>

namespace brevant {
namespace {

bool haveXvfb() {
    return std::system("command -v Xvfb > /dev/null 2>&1") == 0;
}

// Monitors "L" 1920 x 1200 at 0,0 (on the screen's output) and "R"
// 2560 x 1024 at 1920,0 on a 4480 x 1200 screen, as `xrandr --setmonitor`.
bool setTwoMonitors(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return false;
    const Window root = DefaultRootWindow(d);
    XRRScreenResources* r = XRRGetScreenResourcesCurrent(d, root);
    bool ok = r != nullptr && r->noutput > 0;
    if (ok) {
        XRRMonitorInfo* m = XRRAllocateMonitor(d, 1);
        m->name = XInternAtom(d, "L", False);
        m->x = 0, m->y = 0, m->width = 1920, m->height = 1200, m->mwidth = 500, m->mheight = 300;
        m->outputs[0] = r->outputs[0];
        XRRSetMonitor(d, root, m);
        m->name = XInternAtom(d, "R", False);
        m->x = 1920, m->width = 2560, m->height = 1024, m->mwidth = 600;
        m->noutput = 0;
        XRRSetMonitor(d, root, m);
        XFree(m);
        XSync(d, False);
    }
    if (r != nullptr) XRRFreeScreenResources(r);
    XCloseDisplay(d);
    return ok;
}

enum class Setup { randr, xinerama, plain };

std::unique_ptr<testing::Xvfb> start(Setup s) {
    std::unique_ptr<testing::Xvfb> x;
    if (s == Setup::xinerama)
        x = std::make_unique<testing::Xvfb>(
            "1920x1200x24", std::vector<std::string>{"-screen", "1", "2560x1024x24", "+xinerama"});
    else
        x = std::make_unique<testing::Xvfb>(s == Setup::randr ? "4480x1200x24" : "1920x1200x24");
    if (x->ok() && s == Setup::randr && !setTwoMonitors(x->display())) x.reset();
    return x && x->ok() ? std::move(x) : nullptr;
}

std::string text(const gui::MonitorRect& m) {
    char t[64];
    std::snprintf(t, sizeof t, "%d,%d %dx%d", m.x, m.y, m.width, m.height);
    return t;
}

struct MonitorCase {
    Setup setup;
    std::vector<std::string> monitors;  // sorted
    std::string screen;
    // The monitor of a rectangle across both (more of it on the right one),
    // and of one below the right monitor, off every monitor.
    std::string across, below;
};

TEST(X11Monitors, RandrThenXineramaThenTheRootWindow) {
    if (!haveXvfb()) GTEST_SKIP() << "no Xvfb";
    const MonitorCase cases[] = {
        {Setup::randr,
         {"0,0 1920x1200", "1920,0 2560x1024"},
         "0,0 4480x1200",
         "1920,0 2560x1024",
         "1920,0 2560x1024"},
        // Xvfb's Xinerama puts every screen at the origin; RandR sees the first only.
        {Setup::xinerama,
         {"0,0 1920x1200", "0,0 2560x1024"},
         "0,0 2560x1200",
         "0,0 2560x1024",
         "0,0 2560x1024"},
        {Setup::plain, {"0,0 1920x1200"}, "0,0 1920x1200", "0,0 1920x1200", "0,0 1920x1200"},
    };
    for (const MonitorCase& c : cases) {
        SCOPED_TRACE(int(c.setup));
        auto x = start(c.setup);
        ASSERT_TRUE(x);
        std::string error;
        auto conn = gui::X11Connection::open(x->display().c_str(), error);
        ASSERT_TRUE(conn) << error;
        gui::MonitorRect m[gui::kMaxMonitors];
        const int n = conn->monitors(m, gui::kMaxMonitors);
        std::vector<std::string> got;
        for (int i = 0; i < n; ++i) got.push_back(text(m[i]));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.monitors);
        gui::MonitorRect s;
        conn->screenRect(s.x, s.y, s.width, s.height);
        EXPECT_EQ(text(s), c.screen);
        EXPECT_EQ(text(conn->monitorOf(1800, 100, 400, 300)), c.across);
        EXPECT_EQ(text(conn->monitorOf(3000, 1100, 500, 80)), c.below);
    }
}

struct PlaceCase {
    ui::WindowRect rect;
    bool applied;
    ui::WindowRect placed;
    int32_t monitorX;  // of the monitor the window is on
};

TEST(X11Monitors, AReachableRectangleStaysOneOffEveryMonitorMovesOntoTheNearest) {
    if (!haveXvfb()) GTEST_SKIP() << "no Xvfb";
    const PlaceCase cases[] = {
        {{0, 0, 1152, 726}, true, {0, 0, 1152, 726}, 0},
        {{3000, 100, 4152, 826}, true, {3000, 100, 4152, 826}, 1920},   // on the right monitor
        {{1500, 100, 2652, 826}, true, {1500, 100, 2652, 826}, 1920},   // across both
        {{1800, 1100, 2952, 1826}, true, {1800, 1100, 2952, 1826}, 0},  // reached on the left one
        // Below the right monitor: on the virtual screen, on no monitor.
        {{3000, 1100, 4152, 1826}, true, {3000, 298, 4152, 1024}, 1920},
        {{2000, 1050, 2600, 1150}, true, {2000, 924, 2600, 1024}, 1920},
        {{4000, 1000, 5152, 1726}, true, {3328, 298, 4480, 1024}, 1920},
        // Off the virtual screen: not applied.
        {{4440, 100, 5592, 826}, false, {0, 0, ui::kTopLevelWidth, ui::kTopLevelHeight}, 0},
        {{100, 1140, 1252, 1866}, false, {0, 0, ui::kTopLevelWidth, ui::kTopLevelHeight}, 0},
    };
    auto x = start(Setup::randr);
    ASSERT_TRUE(x);
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(text({c.rect.left, c.rect.top, 0, 0}));
        ui::InstanceWindows w;
        std::string error;
        ASSERT_TRUE(w.create(x->display().c_str(), 0, error)) << error;
        EXPECT_EQ(w.place(c.rect, 0), c.applied);
        int32_t gx = 0, gy = 0, gw = 0, gh = 0;
        ASSERT_TRUE(w.main()->geometry(gx, gy, gw, gh));
        EXPECT_EQ(gx, c.placed.left);
        EXPECT_EQ(gy, c.placed.top);
        EXPECT_EQ(gw, c.placed.right - c.placed.left);
        EXPECT_EQ(gh, c.placed.bottom - c.placed.top);
        const ui::ScreenRect on = w.monitorOfMain();
        EXPECT_EQ(on.x, c.monitorX);
    }
}

// The XInput 2 events the windows' client selected on a window for the
// master devices (the server tells a client its own), as a mask of event
// types (0: none).
uint32_t selectedXInput(gui::X11Connection& c, unsigned long window) {
    Display* d = static_cast<Display*>(c.display());
    int count = 0;
    uint32_t types = 0;
    XIEventMask* masks = XIGetSelectedEvents(d, Window(window), &count);
    for (int i = 0; i < count; ++i)
        if (masks[i].deviceid == XIAllMasterDevices)
            for (int t = 0; t < 32 && t / 8 < masks[i].mask_len; ++t)
                if (XIMaskIsSet(masks[i].mask, t)) types |= 1u << t;
    if (masks != nullptr) XFree(masks);
    return types;
}

// Smooth scrolling comes with the motion, touch with its three events; the
// main window made again (a child of the host's window) selects them too.
TEST(InstanceWindowsXInput, TheMainWindowTakesMotionButtonsAndTouchesThroughXInput2) {
    if (!haveXvfb()) GTEST_SKIP() << "no Xvfb";
    auto x = start(Setup::plain);
    ASSERT_TRUE(x);
    ui::InstanceWindows w;
    std::string error;
    ASSERT_TRUE(w.create(x->display().c_str(), 0, error)) << error;
    ASSERT_GE(w.connection()->xinputVersion(), 22);
    const uint32_t wanted = 1u << XI_Motion | 1u << XI_ButtonPress | 1u << XI_ButtonRelease | 1u << XI_Enter |
                            1u << XI_TouchBegin | 1u << XI_TouchUpdate | 1u << XI_TouchEnd;
    EXPECT_EQ(selectedXInput(*w.connection(), w.main()->id()) & wanted, wanted);
    EXPECT_EQ(selectedXInput(*w.connection(), w.about()->id()), 0u);
    auto host = gui::X11Window::createTopLevel(*w.connection(), 800, 600, "host", error);
    ASSERT_TRUE(host);
    auto old = w.recreateMain(host->id(), error);
    ASSERT_TRUE(old) << error;
    EXPECT_EQ(selectedXInput(*w.connection(), w.main()->id()) & wanted, wanted);
}

}  // namespace
}  // namespace brevant
