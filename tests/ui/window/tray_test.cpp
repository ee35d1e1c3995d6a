// The tray picture, its forms by depth and the tooltip; the icon docked in
// Debian's trayer under openbox, a press on it restoring the window, and no
// icon where no tray runs.
#include "ui/window/tray.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// g++ 12 sees an overlap in the ":" + number of the server's name that is not there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include "tests/support/xvfb.h"
#pragma GCC diagnostic pop
#include "platform/gui/x11_window.h"
#include "tests/support/temp_dir.h"

// Xlib's macros (None, Bool) after the test headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace brevant::ui {
namespace {

// Checks the tray picture pixel by pixel against colours worked out here, then runs the real icon
// on a private X server with a window manager and a tray program. The picture test needs no
// display. In the window test, helpers start the programs and pump X events until a condition
// holds. One handler turns the close request into hideToTray and the icon's clicks into a restore
// or a count. The stages of that test build on each other: the window is managed, hidden,
// embedded, clicked, restored, then closed again with no tray running.
uint32_t at(const TrayPixels& px, int x, int y) {
    return px[size_t(y * kTrayIconSize + x)];
}

// The background as the frame and gradient rows give it.
uint32_t background(int x, int y) {
    // The order decides the shared corners: (15, 0) and (0, 15) take the light colour of the top
    // and left edge. Inside, red and green grow by 6 a row, from 0x2E42E8 in row 1 to 0x7C90E8 in
    // row 14, without a carry into another channel.
    if (y == 0 || x == 0) return 0x8190FC;
    if (x == 15 || y == 15) return 0x414FC2;
    return 0x283CE8 + uint32_t(y) * 0x060600;
}

bool onCross(int x, int y) {
    // Each i gives one 2 by 2 block on either diagonal. At i = 3 they start at (3, 3) and (11, 3),
    // at i = 11 at (11, 11) and (3, 11), so the cross covers columns and rows 3 to 12.
    for (int i = 3; i <= 11; ++i)
        if ((x >= i && x <= i + 1 && y >= i && y <= i + 1) ||
            (x >= 14 - i && x <= 15 - i && y >= i && y <= i + 1))
            return true;
    return false;
}

bool bitSet(const TrayIconImage& im, int x, int y) {
    // A row takes two bytes with the leftmost pixel in the highest bit: (9, 1) is bit 6 of byte 3.
    return (im.bytes[size_t(y * 2 + x / 8)] >> (7 - x % 8)) & 1;
}

TEST(TrayPicture, CrossFormsMetersAndTooltips) {
    TrayPixels px{};
    TrayMeters full;
    // Full levels go into the hidden picture as well, so a meter drawn there by mistake would show
    // up in the comparison.
    full.in[0] = full.in[1] = full.out[0] = full.out[1] = 1.0f;

    // Hidden and bypassed: the background and the cross, nothing else.
    drawTrayPicture(px, true, true, &full);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(at(px, x, y), onCross(x, y) ? kTrayCrossColour : background(x, y)) << x << "," << y;
    for (const auto& [x, y] : {std::pair{3, 3}, {12, 12}, {12, 3}, {3, 12}})
        EXPECT_EQ(at(px, x, y), 0xFFFF80u);

    // The forms by depth.
    drawTrayIconBackground(px);
    // The three forms are made from the plain background, whose colours are known for each pixel.
    const TrayIconImage deep = makeTrayIcon(px, 32), high = makeTrayIcon(px, 16), mono = makeTrayIcon(px, 1);
    EXPECT_EQ(deep.bitsPerPixel, 32);
    ASSERT_EQ(deep.bytes.size(), 1024u);
    EXPECT_EQ(std::memcmp(deep.bytes.data(), px.data(), 1024), 0);
    // 0x81, 0x90 and 0xFC shorten to 16, 36 and 31, and 16 << 11 | 36 << 5 | 31 is 0x849F.
    EXPECT_EQ(trayPixel565(0x8190FC), 0x849F);
    uint16_t corner = 0;
    // Read back in the byte order of the machine, so the 16 bit form has to be stored that way.
    std::memcpy(&corner, high.bytes.data(), 2);
    EXPECT_EQ(high.bitsPerPixel, 16);
    EXPECT_EQ(corner, 0x849F);
    // A depth of 8 gets the one bit form, like depth 1.
    EXPECT_EQ(makeTrayIcon(px, 8).bitsPerPixel, 1);
    ASSERT_EQ(mono.bytes.size(), 32u);
    // The gradient crosses from clear to set between two rows: row 11 is 0x6A7EE8 and stays clear,
    // row 12 is 0x7084E8 and is set.
    for (int y = 1; y <= 14; ++y)
        for (int x = 1; x <= 14; ++x) EXPECT_EQ(bitSet(mono, x, y), y >= 12) << "gradient row " << y;
    EXPECT_TRUE(bitSet(mono, 0, 0) && bitSet(mono, 0, 7));     // 0x8190FC
    EXPECT_FALSE(bitSet(mono, 15, 7) || bitSet(mono, 7, 15));  // 0x414FC2

    // Meters: full levels light columns a..b, a small warning moves them
    // 6 columns right into 7 columns; zero levels are black.
    const struct {
        bool warning;
        float level;
        int a, b;
    } meters[] = {{false, 1.0f, 3, 12}, {true, 1.0f, 7, 13}, {false, 0.0f, 3, 12}};
    for (const auto& m : meters) {
        TrayMeters t;
        t.in[0] = t.in[1] = t.out[0] = t.out[1] = m.level;
        drawTrayPicture(px, false, m.warning, &t);
        // These are the two meter bands, rows 3 to 6 and 9 to 12. The rows between them are not
        // checked here.
        for (int y : {3, 4, 5, 6, 9, 10, 11, 12}) {
            for (int x = 1; x <= 14; ++x) {
                const bool inside = x >= m.a && x <= m.b;
                // The warning mark overlaps the lower band's rows at the left, so those pixels are
                // neither background nor meter and are left to the two checks after the loop.
                if (m.warning && !inside && x <= 5 && y >= 11) continue;  // the mark
                if (!inside) {
                    EXPECT_EQ(at(px, x, y), background(x, y)) << x << "," << y;
                } else if (m.level == 0.0f) {
                    EXPECT_EQ(at(px, x, y), 0u) << x << "," << y;
                } else {
                    EXPECT_NE(at(px, x, y), 0u) << x << "," << y;
                }
            }
        }
        if (m.level > 0.0f) {
            EXPECT_EQ(at(px, m.b, 3), 0xFF007Fu);   // step 0, red
            EXPECT_EQ(at(px, m.a, 12), 0x00FF00u);  // step 9, green
        }
        EXPECT_EQ(at(px, 1, 12), m.warning ? kTrayWarningColour : background(1, 12));
        EXPECT_EQ(at(px, 3, 14), m.warning ? kTrayWarningColour : background(3, 14));
    }
    // The red choice is given to the output alone. Row 9 turns red while row 3 stays green, which
    // ties the lower band to out and the upper one to in.
    TrayMeters red = full;
    red.outColour = kTrayRedMeterChoice;
    drawTrayPicture(px, false, false, &red);
    EXPECT_EQ(at(px, 3, 9), 0xFF0000u);
    EXPECT_EQ(at(px, 3, 3), 0x00FF00u);

    // The station text in brackets wins over the own name, and the own name is used only without
    // it. The length limit lies between these two: 99 characters are shown, 100 give the default
    // text.
    const std::string hundred(100, 'n'), ninetyNine(99, 'n');
    const struct {
        std::string info, own, tip;
    } tips[] = {
        {"Studio A", "", "[Studio A]    Velmor Brevant"},
        {"Studio A", "mybrevant", "[Studio A]    Velmor Brevant"},
        {"", hundred, "Velmor Brevant"},
        {"", ninetyNine, ninetyNine},
        {"", "mybrevant", "mybrevant"},
        {"", "", "Velmor Brevant"},
    };
    for (const auto& t : tips) EXPECT_EQ(trayTooltip(t.info, t.own), t.tip) << t.info << "|" << t.own;
}

// A program of the test's own on the test's display, ended by its PID.
class Program {
public:
    // The pointer arrays refer to the strings in args and env, which live until the constructor
    // ends, past the spawn. Both arrays must end with a null pointer. The child gets just these
    // five variables, so the caller's desktop settings do not reach it.
    Program(const std::string& display, const std::string& home, std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = {"DISPLAY=" + display, "HOME=" + home, "XDG_CONFIG_HOME=" + home,
                                        "XDG_CACHE_HOME=" + home, "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The content of pid_ is not specified after a failed spawn, so it is set to 0, which
        // wait, end and ok take as no child.
        if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() { end(); }
    // Waits for a program that ends by itself; its exit code.
    int wait() {
        // Once the child is reaped pid_ becomes 0, so the destructor cannot signal a number that
        // the system may have given to another process. No child, a failed wait or an end by
        // signal gives -1.
        int status = 0;
        if (pid_ == 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void end() {
        // Makes a second call do nothing, as when the destructor follows an explicit end.
        // Otherwise the child is sent SIGTERM and waited for without a time limit.
        if (pid_ == 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
    }
    bool ok() const { return pid_ != 0; }

private:
    pid_t pid_ = 0;
};

// Blocks until the program has ended and holds only for exit code 0; a program that could not be
// started gives -1 and so false.
bool run(const std::string& display, std::vector<std::string> args) {
    return Program(display, "/tmp", std::move(args)).wait() == 0;
}

// Handles events until `done` holds or the time is up.
bool pump(Display* d, const std::function<void(XEvent&)>& handle, const std::function<bool()>& done,
          int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition is tested before the clock, so one that already holds succeeds even with no
    // time left.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // Xlib may already hold events in its own queue, which would not wake the poll below, so
        // the queue is emptied first. XPending also sends out buffered requests. The short poll
        // limit lets conditions that bring no event, such as a selection's owner, be tested again.
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            handle(e);
        }
        if (done()) break;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        (void)::poll(&p, 1, 20);
    }
    return true;
}

Window parentOf(Display* d, Window w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    // A failed query gives 0, which differs from the root window too; the embedding check
    // therefore also asks for the map state.
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
    if (children != nullptr) XFree(children);
    return parent;
}

bool hasProperty(Display* d, Window w, Atom property) {
    int n = 0;
    Atom* atoms = XListProperties(d, w, &n);
    bool found = false;
    for (int i = 0; i < n; ++i) found = found || atoms[i] == property;
    if (atoms != nullptr) XFree(atoms);
    return found;
}

int mapState(Display* d, Window w) {
    XWindowAttributes a{};
    // IsViewable requires that the window and all its ancestors are mapped, so an icon inside an
    // unmapped tray does not count as visible.
    return XGetWindowAttributes(d, w, &a) ? a.map_state : -1;
}

TEST(TrayIconWindow, DocksInTheTrayAndALeftPressRestoresTheWindow) {
    testing::Xvfb xvfb("640x480x24");
    if (!xvfb.ok()) GTEST_SKIP() << "no Xvfb";
    const std::string disp = xvfb.display();
    Display* d = XOpenDisplay(disp.c_str());
    ASSERT_NE(d, nullptr);
    brevant::testing::TempDir home("tray-test");
    Program wm(disp, home.path(), {"openbox", "--sm-disable"});
    auto trayer = std::make_unique<Program>(
        disp, home.path(),
        std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                 "--height", "24", "--SetDockType", "true"});
    if (!wm.ok() || !trayer->ok()) GTEST_SKIP() << "openbox or trayer missing";
    // A successful spawn says only that the programs run. Owning the selections for screen 0 shows
    // that the tray and the window manager are ready for requests.
    const Atom selection = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
    ASSERT_TRUE(pump(
        d, [](XEvent&) {}, [&] { return XGetSelectionOwner(d, selection) != None; }))
        << "the tray does not own its selection";
    const Atom wmSelection = XInternAtom(d, "WM_S0", False);
    ASSERT_TRUE(pump(
        d, [](XEvent&) {}, [&] { return XGetSelectionOwner(d, wmSelection) != None; }))
        << "no window manager";

    const Window root = DefaultRootWindow(d);
    const Window main = XCreateSimpleWindow(d, root, 50, 50, 200, 120, 0, 0, 0x404040);
    // By announcing this protocol the window is sent a message when it is to close; without it a
    // window manager may cut the client's connection instead.
    Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, main, &deleteWindow, 1);
    XStoreName(d, main, "tray test window");
    // Map and unmap events then arrive on the connection and wake pump early.
    XSelectInput(d, main, StructureNotifyMask);
    // Managed: the window manager gave it its state.  A manager that is
    // still starting may drop the first request: the window is mapped again.
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    bool managed = false;
    for (int attempt = 0; attempt < 4 && !managed; ++attempt) {
        XUnmapWindow(d, main);
        XMapWindow(d, main);
        managed = pump(
            d, [](XEvent&) {},
            [&] { return mapState(d, main) == IsViewable && hasProperty(d, main, wmState); }, 2500);
    }
    ASSERT_TRUE(managed) << "map state " << mapState(d, main) << ", WM_STATE "
                         << hasProperty(d, main, wmState);

    TrayIcon icon(d);
    TrayPixels px{};
    drawTrayPicture(px, true, false, nullptr);
    bool closed = false, docked = false, restored = false;
    int bypassPresses = 0;
    const auto handle = [&](XEvent& e) {
        // The first data word carries the protocol's atom, which tells a close request from other
        // client messages. The event goes on to the icon in either case.
        if (e.type == ClientMessage && e.xclient.window == main &&
            Atom(e.xclient.data.l[0]) == deleteWindow) {
            closed = true;
            docked = hideToTray(d, main, icon, px, trayTooltip("Studio A", ""));
        }
        const TrayIcon::Click click = icon.handleEvent(&e);
        if (click == TrayIcon::Click::kBypass) ++bypassPresses;
        if (click == TrayIcon::Click::kRestore) {
            restoreFromTray(d, main, icon);
            restored = true;
        }
    };
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", main);
    // The window manager passes the request on to the window, which is why the window had to be
    // managed first.
    ASSERT_TRUE(run(disp, {"wmctrl", "-i", "-c", id}));
    ASSERT_TRUE(pump(d, handle, [&] { return closed; })) << "no close request";
    EXPECT_TRUE(docked);
    ASSERT_TRUE(icon.shown());
    const Window iconWindow = icon.window();
    // Embedded: the tray takes the icon window as a child of its own and maps it.
    ASSERT_TRUE(pump(d, handle, [&] {
        return parentOf(d, iconWindow) != root && mapState(d, iconWindow) == IsViewable;
    })) << "the icon was not embedded";
    EXPECT_NE(mapState(d, main), IsViewable);
    XTextProperty name{};
    ASSERT_TRUE(XGetTextProperty(d, iconWindow, &name, XInternAtom(d, "_NET_WM_NAME", False)));
    // nitems gives the length, so the comparison does not depend on a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name.value), name.nitems), "[Studio A]    Velmor Brevant");
    XFree(name.value);

    // The window layer's form of a press on the icon gives the same actions.
    gui::WindowEvent press;
    // These calls go straight to the icon and not through the handler, so they return the action
    // without carrying it out: the window stays hidden and bypassPresses stays 0 for the real
    // clicks below.
    press.kind = gui::WindowEvent::Kind::buttonPress;
    press.window = iconWindow;
    press.button = 3;
    EXPECT_EQ(icon.handleWindowEvent(press), TrayIcon::Click::kBypass);
    press.button = 1;
    EXPECT_EQ(icon.handleWindowEvent(press), TrayIcon::Click::kRestore);
    press.window = main;
    EXPECT_EQ(icon.handleWindowEvent(press), TrayIcon::Click::kNone);

    char iconId[32];
    std::snprintf(iconId, sizeof iconId, "%lu", iconWindow);
    // A right press switches the bypass and leaves the window hidden.  The
    // tray may still be placing its window: the pointer is moved again.
    bool pressed = false;
    for (int attempt = 0; attempt < 3 && !pressed; ++attempt) {
        ASSERT_TRUE(run(disp, {"xdotool", "mousemove", "--window", iconId, "8", "8", "click", "3"}));
        pressed = pump(
            d, handle, [&] { return bypassPresses > 0; }, 1500);
    }
    ASSERT_TRUE(pressed);
    EXPECT_EQ(bypassPresses, 1);
    EXPECT_TRUE(icon.shown());
    EXPECT_NE(mapState(d, main), IsViewable);
    // The pointer is not moved again: this click lands on the icon because the right press left it
    // there.
    ASSERT_TRUE(run(disp, {"xdotool", "click", "1"}));
    ASSERT_TRUE(pump(d, handle, [&] { return restored && mapState(d, main) == IsViewable; }))
        << "a left press did not restore the window";
    EXPECT_FALSE(icon.shown());

    // Without a tray: the close hides the window and makes no icon.
    trayer->end();
    // The server drops a selection when its owner disconnects, so waiting for None makes sure that
    // the next close finds no tray.
    ASSERT_TRUE(pump(d, handle, [&] { return XGetSelectionOwner(d, selection) == None; }));
    closed = false;
    // Set to the opposite of the expected result, so that a false below must come from the second
    // hideToTray call.
    docked = true;
    ASSERT_TRUE(run(disp, {"wmctrl", "-i", "-c", id}));
    ASSERT_TRUE(pump(d, handle, [&] { return closed; }));
    EXPECT_FALSE(docked);
    EXPECT_FALSE(icon.shown());
    ASSERT_TRUE(pump(d, handle, [&] { return mapState(d, main) != IsViewable; }));
    XDestroyWindow(d, main);
    XCloseDisplay(d);
}

}  // namespace
}  // namespace brevant::ui
