// The pointer handling: the fine drag with the pointer moved back, the
// quick drag, the pointer-follows test, the wheel remainder, touch, the
// pending commands and the pointer path's allocations.
#include <gtest/gtest.h>

#include "core/analysis_set.h"
#include "platform/fft/fft.h"
#include "platform/gui/x11_input.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/xinput_events.h"
#include "tests/ui/window/pointer_fixture.h"

namespace brevant::ui::testing {
namespace {

class Pointer : public PointerFixture {
protected:
    Pointer() { zone(kZoneSlider, 10, 40, 200, 20, kSlider, 0); }
};

TEST_F(Pointer, AHeldDragHidesThePointerMovesItBackAndPutsItBackAtTheRelease) {
    const float start = sliderPosition();
    press(150, 50);  // right of the bar: one step up
    host.now += 700;
    for (int i = 0; i < 30; ++i) {
        nudge(1, 0);
        ASSERT_EQ(host.cursor, kCursorHidden) << i;
        ASSERT_TRUE(host.captured);
        // Moved back to the press column on a row away from the press.
        ASSERT_EQ(host.px, 150) << i;
        ASSERT_EQ(host.py, 450) << i;
    }
    EXPECT_NEAR(sliderPosition(), start + 31.0f * sliderStep(), 0.25f * sliderStep());
    release();
    EXPECT_EQ(host.px, 150);
    EXPECT_EQ(host.py, 50);
    EXPECT_FALSE(host.captured);
    EXPECT_EQ(host.cursor, kCursorSlider);
}

TEST_F(Pointer, AQuickDragFollowsThePointerAndNeverMovesIt) {
    press(100, 50);
    for (int i = 0; i < 8; ++i) {
        host.now += 10;
        nudge(5, 0);
    }
    release();
    EXPECT_EQ(host.warps, 0);
    EXPECT_NEAR(sliderPosition(), float(140 - 13) / 194.0f, 0.6f * sliderStep());
    EXPECT_EQ(host.px, 140);
}

TEST_F(Pointer, ThePointerFollowsTestDecidesAfterMoreThanAHundredCountedMoves) {
    const struct {
        bool follows;
        int32_t state;
    } cases[] = {{false, 2}, {true, 1}};
    for (const auto& c : cases) {
        SetUp();
        view.vm = 0;
        handler = std::make_unique<PointerHandler>(host, *texts, *frame);
        host.follows = c.follows;
        press(100, 50);
        host.now += 700;
        int moves = 0;
        while (view.vm == 0 && moves < 200) {
            nudge(moves % 2 == 0 ? 1 : -1, 0);
            ++moves;
        }
        release();
        EXPECT_EQ(view.vm, c.state) << c.follows;
        // Three in a row make the first counted one; then one a move, past 100.
        EXPECT_EQ(moves, 1 + 2 + 101) << c.follows;
        EXPECT_EQ(element<PEnum>(kVm).selectedValue(), c.state) << c.follows;
        if (!c.follows) {
            // From now on a fine drag shows the dot and never moves the pointer.
            const int32_t warps = host.warps;
            press(100, 50);
            host.now += 700;
            nudge(1, 0);
            nudge(1, 0);
            EXPECT_EQ(host.cursor, kCursorDot);
            release();
            EXPECT_EQ(host.warps, warps + 1);  // only the restore at the release
        }
    }
}

TEST_F(Pointer, WheelDeltasBelowANotchAreCollected) {
    move(100, 50);
    const float start = sliderPosition();
    handler->onWheelDelta(40, *frame, *list, view);
    handler->onWheelDelta(40, *frame, *list, view);
    EXPECT_FLOAT_EQ(sliderPosition(), start);
    handler->onWheelDelta(40, *frame, *list, view);
    EXPECT_NEAR(sliderPosition(), start + sliderStep(), 0.25f * sliderStep());
}

TEST_F(Pointer, AfterATouchTheFirstMoveIsAPress) {
    zone(kZoneSwitch, 10, 100, 100, 20, kSwitch, 0);
    handler->onTouchBegin();
    move(50, 110);
    EXPECT_TRUE(element<PBool>(kSwitch).getValue());
    EXPECT_TRUE(frame->widgets.buttonHeld);
    release();
    move(50, 110);
    move(51, 110);
    EXPECT_TRUE(element<PBool>(kSwitch).getValue());
    EXPECT_FALSE(handler->touchMode());
}

// XInput 2's events as the window thread hands them on: smooth scrolling
// and a tap of the touch screen.
class XInputPointer : public Pointer {
protected:
    XInputPointer() {
        const gui::XInputTranslator::ScrollAxis axis{3, true, 15.0};
        xi.setAxes(kDevice, &axis, 1);
    }
    void xinput(int evtype, double x, double y, const std::vector<std::pair<int, double>>& valuators,
                int flags = 0, int detail = 1) {
        brevant::testing::XiEvent e(kDevice, x, y, valuators, flags, detail);
        gui::WindowEvent out[gui::XInputTranslator::kMaxEvents];
        const int n = xi.translate(evtype, e.get(), out);
        for (int i = 0; i < n; ++i) {
            if (out[i].kind == gui::WindowEvent::Kind::motion) host.px = out[i].x, host.py = out[i].y;
            handler->onMouse(out[i], *frame, *list, view);
        }
    }
    static constexpr int kDevice = 6;
    gui::XInputTranslator xi;
};

TEST_F(XInputPointer, SmoothScrollingStepsTheSliderOncePerNotch) {
    xinput(XI_Motion, 100, 50, {{0, 100.0}, {1, 50.0}, {3, 60.0}});
    const float start = sliderPosition();
    // A third of a notch up, twice: nothing yet; the third makes a notch.
    xinput(XI_Motion, 100, 50, {{3, 55.0}});
    xinput(XI_Motion, 100, 50, {{3, 50.0}});
    EXPECT_FLOAT_EQ(sliderPosition(), start);
    xinput(XI_Motion, 100, 50, {{3, 45.0}});
    EXPECT_NEAR(sliderPosition(), start + sliderStep(), 0.25f * sliderStep());
    // The wheel button the server makes up from it is no second step.
    xinput(XI_ButtonPress, 100, 50, {}, XIPointerEmulated, 4);
    EXPECT_NEAR(sliderPosition(), start + sliderStep(), 0.25f * sliderStep());
    // Two notches down.
    xinput(XI_Motion, 100, 50, {{3, 75.0}});
    EXPECT_NEAR(sliderPosition(), start - sliderStep(), 0.25f * sliderStep());
}

TEST_F(XInputPointer, ATapTurnsTheSwitchUnderItOnceAndEndsTheTouch) {
    zone(kZoneSwitch, 10, 100, 100, 20, kSwitch, 0);
    xinput(XI_Motion, 300, 300, {{0, 300.0}, {1, 300.0}});
    xinput(XI_TouchBegin, 50, 110, {}, XITouchEmulatingPointer);
    EXPECT_TRUE(element<PBool>(kSwitch).getValue());
    EXPECT_TRUE(frame->widgets.buttonHeld);
    xinput(XI_TouchEnd, 50, 110, {});
    EXPECT_FALSE(frame->widgets.buttonHeld);
    EXPECT_FALSE(handler->touchMode());
    EXPECT_TRUE(element<PBool>(kSwitch).getValue());
}

// A finger held on a slider and moved: the pointer is not moved back
// while it moves (a mouse's held drag would be).
TEST_F(XInputPointer, AHeldTouchOnASliderDoesNotMoveThePointerWhileItMoves) {
    xinput(XI_Motion, 300, 300, {{0, 300.0}, {1, 300.0}});
    xinput(XI_TouchBegin, 150, 50, {}, XITouchEmulatingPointer);
    host.now += 700;
    for (int i = 1; i <= 10; ++i) xinput(XI_TouchUpdate, 150 + i, 50, {});
    EXPECT_EQ(host.warps, 0);
    EXPECT_EQ(host.px, 160);
    xinput(XI_TouchEnd, 160, 50, {});
    EXPECT_FALSE(frame->widgets.buttonHeld);
}

TEST_F(Pointer, OverAZoneTheCursorFollowsItsKindAndOutsideThereIsNone) {
    const int32_t sw = zone(kZoneSwitch, 10, 100, 100, 20, kSwitch, 0);
    const int32_t field = zone(kZoneTextField, 10, 130, 100, 20, kPort, 0);
    EXPECT_EQ(handler->updateCursor(), -1);
    const struct {
        int32_t zone, cursor;
    } cases[] = {{1, kCursorSlider}, {sw, kCursorCheck}, {field, kCursorText}};
    for (const auto& c : cases) {
        const ClickZone& z = zones[size_t(c.zone)];
        move(z.x + 1, z.y + 1);
        EXPECT_EQ(host.cursor, c.cursor) << c.zone;
    }
    move(400, 400);
    EXPECT_EQ(host.cursor, kCursorDefault);
    send(gui::WindowEvent::Kind::leave, 400, 400);
    EXPECT_EQ(handler->updateCursor(), -1);
}

// The window's actions and the web remote's buttons share the engine's queue.
class QueueView : public FakeView {
public:
    explicit QueueView(AnalysisSet& s) : set(s) {}
    bool queueCommand(int32_t code) override { return set.queueCommand(code); }
    bool queueButtonCommand(int32_t id) override { return set.queueButtonCommand(id); }
    AnalysisSet& set;
};

TEST_F(Pointer, AWarningAnswerAndAWebButtonPressAreBothTakenOnceInOrder) {
    ASSERT_TRUE(init_fft());
    StageContext contexts[7];
    for (auto& c : contexts) c.fftWork = alloc_fft_work_buffer();
    {
        PhaseRotationSettings settings;
        AnalysisSet set(contexts, &settings);
        QueueView engine(set);
        const int32_t yes = zone(13, 600, 200, 30, 20, 10609, kWarningYes);
        element<PWarning>(10609).show(true);
        const ClickZone& z = zones[size_t(yes)];
        host.px = z.x + 5;
        host.py = z.y + 5;
        gui::WindowEvent e;
        e.x = host.px;
        e.y = host.py;
        e.kind = gui::WindowEvent::Kind::motion;
        handler->onMouse(e, *frame, *list, engine);
        e.kind = gui::WindowEvent::Kind::buttonPress;
        e.button = 1;
        handler->onMouse(e, *frame, *list, engine);
        set.queueButtonCommand(10718);  // "Log in" from the web remote
        e.kind = gui::WindowEvent::Kind::buttonRelease;
        handler->onMouse(e, *frame, *list, engine);
        int32_t a = 0, b = 0, c = 0;
        EXPECT_TRUE(set.takeCommand(a));
        EXPECT_TRUE(set.takeCommand(b));
        EXPECT_FALSE(set.takeCommand(c));
        EXPECT_EQ(a, 14);
        EXPECT_EQ(b, 23);
    }
    for (auto& c : contexts) free_fft_work_buffer(c.fftWork);
}

TEST_F(Pointer, ThePointerPathAllocatesNothing) {
    const int32_t header = zone(kZoneChoice, 10, 100, 200, 20, kList, kSubClosedBox);
    zone(kZoneChoice, 10, 120, 200, 20, kList, 2);
    zone(kZoneEqCurve, 300, 10, 320, 100, kCurve, 0);
    // Once through every path first.
    const auto gestures = [&] {
        press(100, 50);
        host.now += 700;
        for (int i = 0; i < 5; ++i) nudge(1, 0);
        release();
        move(100, 50);
        wheel(2);
        click(header);
        clickAt(50, 130);
        press(320, 35);
        nudge(70, 50);
        release();
        press(100, 50, 3);
        host.now += 2000;
    };
    gestures();
    brevant::testing::AllocationScope scope;
    gestures();
    EXPECT_EQ(scope.count(), 0);
}

}  // namespace
}  // namespace brevant::ui::testing
