// Window creation on a connection whose earlier, unsynced request failed:
// the sync that reads the new window's errors reads that one's too.
#include "platform/gui/x11_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// After gtest: Xlib's macros (Bool, None) would break its templates.
#include <X11/Xlib.h>

// GCC 12 sees a false overlap in the inlined string joins of the server's
// arguments at this optimisation.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include "tests/support/xvfb.h"
#pragma GCC diagnostic pop

namespace brevant::gui {
namespace {

TEST(X11Window, AnEarlierRequestsErrorFailsNoLaterWindow) {
    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
    testing::Xvfb x("320x240x24");
    ASSERT_TRUE(x.ok());
    std::string error;
    auto c = X11Connection::open(x.display().c_str(), error);
    ASSERT_TRUE(c) << error;
    Display* other = XOpenDisplay(x.display().c_str());
    ASSERT_NE(other, nullptr);
    for (const bool child : {false, true}) {
        SCOPED_TRACE(child ? "child" : "top-level");
        // A window another client destroys (as a host destroys its own
        // window with the editor's child in it), then mapped: that
        // request's error is still to come.
        auto gone = X11Window::createTopLevel(*c, 40, 30, "gone", error);
        ASSERT_TRUE(gone) << error;
        auto parent = X11Window::createTopLevel(*c, 80, 60, "parent", error);
        ASSERT_TRUE(parent) << error;
        XDestroyWindow(other, gone->id());
        XSync(other, False);
        gone->map();
        auto made = child ? X11Window::createChild(*c, parent->id(), 20, 20, error)
                          : X11Window::createTopLevel(*c, 20, 20, "made", error);
        ASSERT_TRUE(made) << error;
        EXPECT_TRUE(c->selectXInput(made->id()) || c->xinputVersion() < 21);
        // A window that is not there still fails.
        EXPECT_FALSE(X11Window::createChild(*c, gone->id(), 20, 20, error));
    }
    XCloseDisplay(other);
}

}  // namespace
}  // namespace brevant::gui
