// XInput 2 events into window events, as a table of event runs: the smooth
// scroll valuators as wheel deltas (the server's made-up wheel buttons
// dropped), the pointer's position and state, the touch that emulates the
// pointer.
#include "platform/gui/x11_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/xinput_events.h"

namespace brevant::gui {
namespace {

using testing::XiEvent;

// A libinput mouse (vertical axis 3 and horizontal axis 2, 15 a notch) and
// an evdev wheel (vertical axis 2, 1 a notch).
constexpr int kMouse = 6, kWheel = 9, kStranger = 11;

// Each axis gives its valuator number, whether it is vertical, and the change that makes one
// notch. kStranger is left out, so its valuators have no scale to be read by.
void addDevices(XInputTranslator& t) {
    const XInputTranslator::ScrollAxis mouse[] = {{2, false, 15.0}, {3, true, 15.0}};
    t.setAxes(kMouse, mouse, 2);
    const XInputTranslator::ScrollAxis wheel[] = {{2, true, 1.0}};
    t.setAxes(kWheel, wheel, 1);
}

// The brace lists in the runs follow the order of these fields. The detail is the button number in
// button events and the touch's id in touch events. The default position prints as 10,20, so
// fractions are cut off; it also wins over valuators 0 and 1, as the run with 11 and 21 in them
// shows.
struct Step {
    int evtype;
    int device;
    std::vector<std::pair<int, double>> valuators;
    int flags = 0;
    int detail = 0;
    double x = 10.7, y = 20.2;
};

// Prints just the fields that a run compares: the state appears in moves but not in presses. A
// kind with no case of its own still gives a text, so an unexpected event shows up as a mismatch.
std::string describe(const WindowEvent& e) {
    using K = WindowEvent::Kind;
    char t[96];
    switch (e.kind) {
        case K::motion:
            std::snprintf(t, sizeof t, "move %d,%d s%u", e.x, e.y, e.state);
            break;
        case K::buttonPress:
        case K::buttonRelease:
            std::snprintf(t, sizeof t, "%s %u %d,%d", e.kind == K::buttonPress ? "press" : "release",
                          e.button, e.x, e.y);
            break;
        case K::wheel:
            std::snprintf(t, sizeof t, "wheel %ld", e.data[0]);
            break;
        case K::touchBegin:
            std::snprintf(t, sizeof t, "touch %d,%d", e.x, e.y);
            break;
        default:
            std::snprintf(t, sizeof t, "kind %d", int(e.kind));
    }
    return t;
}

// The events of all steps are joined in one list, so a run checks their order but not which step
// gave which.
struct EventRun {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> events;
};

TEST(XInputTranslator, EventRunsGiveTheirWindowEvents) {
    constexpr int E = XIPointerEmulated, T = XITouchEmulatingPointer;
    // A wheel delta is the change against the axis's last value, divided by its notch, times -120:
    // from 100 to 95 at 15 a notch gives 40, from 0 to 2 at 1 a notch gives -240. After 0 and a
    // made-up 1, the value 0.5 gives 60; against the old 0 it would be -60. XI_Enter drops the
    // reference, so 40 is a new start and 39 gives 120.
    const EventRun runs[] = {
        {"a move", {{XI_Motion, kMouse, {{0, 10.7}, {1, 20.2}}}}, {"move 10,20 s0"}},
        // The first value of an axis is where it stands, not a movement.
        {"scrolling up 1/3 notch three times",
         {{XI_Motion, kMouse, {{3, 100.0}}},
          {XI_Motion, kMouse, {{3, 95.0}}},
          {XI_Motion, kMouse, {{3, 90.0}}},
          {XI_Motion, kMouse, {{3, 85.0}}}},
         {"wheel 40", "wheel 40", "wheel 40"}},
        {"scrolling down with a move",
         {{XI_Motion, kWheel, {{2, 0.0}}}, {XI_Motion, kWheel, {{0, 11.0}, {1, 21.0}, {2, 2.0}}}},
         {"move 10,20 s0", "wheel -240"}},
        // Fractions below 1/120 are kept for the next event.
        {"a quarter of 1/120",
         {{XI_Motion, kMouse, {{3, 0.0}}},
          {XI_Motion, kMouse, {{3, -0.03125}}},
          {XI_Motion, kMouse, {{3, -0.0625}}},
          {XI_Motion, kMouse, {{3, -0.09375}}},
          {XI_Motion, kMouse, {{3, -0.125}}}},
         {"wheel 1"}},
        {"horizontal scrolling", {{XI_Motion, kMouse, {{2, 0.0}}}, {XI_Motion, kMouse, {{2, 30.0}}}}, {}},
        {"an unknown device", {{XI_Motion, kStranger, {{3, 0.0}}}, {XI_Motion, kStranger, {{3, 30.0}}}}, {}},
        {"not a number", {{XI_Motion, kWheel, {{2, 0.0}}}, {XI_Motion, kWheel, {{2, std::nan("")}}}}, {}},
        // The server's made-up events: a wheel button from smooth scrolling,
        // smooth values from a wheel button (they still move the reference).
        {"made-up wheel buttons",
         {{XI_ButtonPress, kMouse, {}, E, 4},
          {XI_ButtonRelease, kMouse, {}, E, 4},
          {XI_ButtonPress, kMouse, {}, E, 5},
          {XI_ButtonPress, kMouse, {}, 0, 5},
          {XI_ButtonPress, kMouse, {}, E, 1}},
         {"press 5 10,20", "press 1 10,20"}},
        {"made-up smooth values",
         {{XI_Motion, kWheel, {{2, 0.0}}},
          {XI_Motion, kWheel, {{2, 1.0}}, E},
          {XI_Motion, kWheel, {{2, 0.5}}}},
         {"wheel 60"}},
        {"the pointer entered again",
         {{XI_Motion, kWheel, {{2, 0.0}}},
          {XI_Enter, kWheel, {}},
          {XI_Motion, kWheel, {{2, 40.0}}},
          {XI_Motion, kWheel, {{2, 39.0}}}},
         {"wheel 120"}},
        {"a tap",
         {{XI_TouchBegin, kStranger, {}, T, 7, 300.5, 200.5},
          {XI_TouchUpdate, kStranger, {}, 0, 7, 302.0, 201.0},
          {XI_TouchEnd, kStranger, {}, 0, 7, 302.0, 201.0}},
         {"touch 300,200", "move 300,200 s0", "press 1 300,200", "move 302,201 s256", "release 1 302,201"}},
        {"a second finger",
         {{XI_TouchBegin, kStranger, {}, T, 7},
          {XI_TouchBegin, kStranger, {}, 0, 8},
          {XI_TouchUpdate, kStranger, {}, 0, 8},
          {XI_TouchEnd, kStranger, {}, 0, 8},
          {XI_TouchEnd, kStranger, {}, 0, 7}},
         {"touch 10,20", "move 10,20 s0", "press 1 10,20", "release 1 10,20"}},
    };
    for (const EventRun& r : runs) {
        SCOPED_TRACE(r.what);
        // A fresh translator for each run, because it carries axis values, fractions and the
        // current touch from one event to the next.
        XInputTranslator t;
        addDevices(t);
        std::vector<std::string> got;
        for (const Step& s : r.steps) {
            XiEvent e(s.device, s.x, s.y, s.valuators, s.flags, s.detail);
            WindowEvent out[XInputTranslator::kMaxEvents];
            const int n = t.translate(s.evtype, e.get(), out);
            // One event can give several, as the first touch gives a touch, a move and a press.
            // The count is checked before the array is read.
            ASSERT_LE(n, XInputTranslator::kMaxEvents);
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(out[i].window, 0x400001u);
                got.push_back(describe(out[i]));
            }
        }
        EXPECT_EQ(got, r.events);
    }
}

// The core state: modifiers below, buttons 1 to 5 from bit 8 on.
TEST(XInputTranslator, TheStateCarriesModifiersAndHeldButtonsAsTheCoreEventsDo) {
    // No scroll axes are set here: a move and its state do not need them.
    XInputTranslator t;
    XiEvent e(kMouse, 5.0, 6.0, {{0, 5.0}, {1, 6.0}});
    e.button(1).button(3).modifiers(0x4 | 0x1);
    WindowEvent out[XInputTranslator::kMaxEvents];
    ASSERT_EQ(t.translate(XI_Motion, e.get(), out), 1);
    // Button n sits at bit 7 + n, so buttons 1 and 3 add 0x100 and 0x400 to the modifiers' 0x5,
    // which makes 0x505.
    EXPECT_EQ(out[0].state, 0x4u | 0x1u | (1u << 8) | (1u << 10));
}

}  // namespace
}  // namespace brevant::gui
