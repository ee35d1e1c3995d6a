// What each zone kind does with presses, moves, releases and the wheel,
// through the pointer handler and a published zone table.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/ui/window/pointer_fixture.h"

namespace brevant::ui::testing {
namespace {

using K = gui::WindowEvent::Kind;

// Each test lays out zones, sends pointer input through the fixture's helpers and then checks what
// changed: element values, the handler's state, the frame or the commands queued in the view. The
// input helpers and zones meet only through screen coordinates, so positions are worked out from
// the zone rectangles. Time is moved by hand through host.now, because the same movement means
// different things when quick and when held.
class PointerActions : public PointerFixture {};

TEST_F(PointerActions, ACheckboxTogglesAndTheLaterOfTwoOverlappingZonesWins) {
    zone(kZoneSwitch, 10, 460, 100, 20, kSwitch, 0);
    zone(kZoneSwitch, 50, 460, 100, 20, kOther, 0);
    clickAt(30, 470);
    EXPECT_TRUE(element<PBool>(kSwitch).getValue());
    EXPECT_FALSE(element<PBool>(kOther).getValue());
    // Both zones hold x 60, which lies in their overlap from 50 to 109. Only the later one may
    // change; the first keeps its value.
    clickAt(60, 470);
    EXPECT_TRUE(element<PBool>(kSwitch).getValue());
    EXPECT_TRUE(element<PBool>(kOther).getValue());
    clickAt(30, 470);
    EXPECT_FALSE(element<PBool>(kSwitch).getValue());
    EXPECT_GE(view.commits, 3);
}

// The slider zone spans x 10 .. 210 (margin 2): position p lies at x = 13 + 194 p.
TEST_F(PointerActions, SliderStepsAbsoluteAndFineByGesture) {
    const int32_t s = zone(kZoneSlider, 10, 40, 200, 20, kSlider, 0);
    // The travel loses the margin plus one pixel at each end: it starts at 10 + 3 and is 200 - 2 *
    // 3 long.
    const auto xOf = [](float p) { return int32_t(std::lround(13.0f + 194.0f * p)); };
    const struct {
        const char* name;
        std::function<void()> gesture;
        float expected;  // position after the gesture, from 0.5
        bool inSteps;    // expected is a number of steps from 0.5
    } cases[] = {
        {"press right of the bar: one step up", [&] { clickAt(xOf(0.9f), 50); }, 1, true},
        {"press left of the bar: one step down", [&] { clickAt(xOf(0.1f), 50); }, -1, true},
        {"wheel up one notch", [&] { move(xOf(0.2f), 50), wheel(1); }, 1, true},
        {"wheel down three notches", [&] { move(xOf(0.2f), 50), wheel(-3); }, -3, true},
        {"quick drag: the slider follows the pointer",
         [&] {
             // The press is at x 110 and eight moves of 5 pixels end at 150 after 80 ms, so the
             // position is (150 - 13) / 194, about 0.706.
             press(xOf(0.5f), 50);
             for (int i = 1; i <= 8; ++i) {
                 host.now += 10;
                 nudge(5, 0);
             }
             release();
         },
         (float(xOf(0.5f) + 40) - 13.0f) / 194.0f, false},
        {"held then slow drag: one step per pixel",
         [&] {
             // The press itself is right of the bar and gives the first step. After 700 ms of
             // holding, ten moves of one pixel add ten more, hence 11.
             press(xOf(0.9f), 50);
             host.now += 700;
             for (int i = 0; i < 10; ++i) nudge(1, 0);
             release();
         },
         1 + 10, true},
    };
    for (const auto& c : cases) {
        // Every case begins at the middle, and the position is read back so that steps are counted
        // from what the element holds.
        element<PFloat>(kSlider).fromSliderPosition(0.5f);
        const float start = sliderPosition();
        c.gesture();
        const float want = c.inSteps ? start + c.expected * sliderStep() : c.expected;
        // The tolerance admits rounding to the nearest step but still fails a result that is one
        // whole step off.
        EXPECT_NEAR(sliderPosition(), want, 0.6f * sliderStep()) << c.name;
        // The pause keeps a gesture from being timed together with the one before it.
        host.now += 2000;
    }
    (void)s;
}

TEST_F(PointerActions, AnEqualiserStrokeSetsEveryBandOnTheWayOnAStraightLine) {
    zone(kZoneEqCurve, 300, 10, 320, 100, kCurve, 0);
    PPeq& curve = element<PPeq>(kCurve);
    const float range = float(curve.displayRange());
    // Band b lies at x = 300 + 10 b; y 10 + 100 fy gives (1 - 2 fy) range.
    press(320, 35);  // band 2, fy 0.25
    // One move event crosses seven bands, so the bands between the two points must be filled in by
    // the handler, not by further events.
    nudge(70, 50);   // band 9, fy 0.75
    release();
    const float v2 = 0.5f * range, v9 = -0.5f * range;
    for (int32_t b = 2; b <= 9; ++b) {
        // The weight runs from 0 at band 2 to 1 at band 9. Band 4 has 2/7, giving 0.5 * 5/7 - 0.5
        // * 2/7, about 0.214 of the range.
        const float a = float(b - 2) / 7.0f;
        EXPECT_NEAR(curve.band(b), v9 * a + v2 * (1.0f - a), 1e-4f) << b;
    }
    // The neighbours just outside the stroke must stay untouched.
    EXPECT_FLOAT_EQ(curve.band(1), 0.0f);
    EXPECT_FLOAT_EQ(curve.band(10), 0.0f);
}

TEST_F(PointerActions, AListOpensPicksOnReleaseClosesOnTheHeaderAndScrollsWithinItsOptions) {
    const int32_t header = zone(kZoneChoice, 10, 100, 200, 20, kList, kSubClosedBox);
    int32_t options[8];
    for (int k = 0; k < 8; ++k) options[k] = zone(kZoneChoice, 10, 120 + 20 * k, 200, 20, kList, k);
    const int32_t bar = zone(kZoneChoice, 210, 120, 10, 160, kList, kSubScrollBar);
    const PointerState& s = handler->state();
    WidgetState& ws = frame->widgets;

    click(header);
    EXPECT_TRUE(s.listOpen);
    EXPECT_EQ(s.openListId, kList);
    EXPECT_TRUE(frame->input.listOpen.load());
    click(options[5]);
    EXPECT_EQ(element<PEnum>(kList).getIndex(), 5);
    EXPECT_FALSE(s.listOpen);
    // The first click opens the list again and the second, on the same header, closes it without a
    // choice.
    click(header);
    click(header);
    EXPECT_FALSE(s.listOpen);

    click(header);
    move(100, 150);
    wheel(-3);
    EXPECT_NEAR(ws.listScroll, 3.0f / 64.0f, 1e-6f);  // one option per notch
    // The scroll is the first option shown as a share of all 64. With eight on view it can reach
    // 56 at most, however far the wheel turns.
    wheel(-1000);
    EXPECT_NEAR(ws.listScroll, 56.0f / 64.0f, 1e-6f);  // never past the last page
    wheel(1000);
    EXPECT_FLOAT_EQ(ws.listScroll, 0.0f);
    // A page is seven options, one fewer than the eight on view.
    clickAt(215, 270);  // below the thumb: one page down
    EXPECT_NEAR(ws.listScroll, 7.0f / 64.0f, 1e-6f);
    EXPECT_TRUE(s.listOpen);
    // The bar starts at y 120 and is 160 high, so the thumb covers about y 137.5 to 155 and holds
    // this press.
    press(215, 145);  // on the thumb (7/64 .. 14/64 of the bar): drag it
    // 16 of the bar's 160 pixels are 0.1 of the list. A thumb drag is not rounded to whole
    // options.
    nudge(0, 16);
    EXPECT_NEAR(ws.listScroll, 7.0f / 64.0f + 0.1f, 1e-5f);
    release();
    EXPECT_FALSE(s.thumbDrag);
    (void)bar;
}

TEST_F(PointerActions, TheSplitterStaysWithinItsBounds) {
    zone(kZoneSplitter, 118, 200, 6, 300, -1, 1);
    // The pointer goes from x 120 to 220 and then back to -80, past both limits, and the splitter
    // must stop exactly on each.
    press(120, 300);
    for (int i = 0; i < 10; ++i) nudge(10, 0);
    EXPECT_EQ(frame->splitterPos, kSplitterMax);
    for (int i = 0; i < 30; ++i) nudge(-10, 0);
    EXPECT_EQ(frame->splitterPos, kSplitterMin);
    release();
}

TEST_F(PointerActions, WarningAnswersQueueTheirCommands) {
    int32_t zoneOf[5][5];
    // Boxes are 20 apart and 20 high, buttons 30 apart and 30 wide, so the zones touch without
    // overlapping and a click reaches exactly one.
    for (int w = 0; w < 5; ++w)
        for (int b = 0; b < 5; ++b)
            zoneOf[w][b] = zone(13, 600 + 30 * b, 200 + 20 * w, 30, 20, kWarningIds[w], b);
    // Yes queues the warning's command without suppressing the box. Remember suppresses it, and
    // its command can differ: warning 2 queues 14 for Yes but 15 for Remember, and warning 0
    // queues nothing for Remember. No and Close queue nothing.
    const struct {
        int warning, button;
        std::vector<int32_t> commands;
        bool suppressed;
    } cases[] = {
        {0, kWarningYes, {9}, false},      {1, kWarningYes, {13}, false},   {2, kWarningYes, {14}, false},
        {3, kWarningYes, {20}, false},     {4, kWarningYes, {26}, false},   {2, kWarningRemember, {15}, true},
        {3, kWarningRemember, {21}, true}, {0, kWarningRemember, {}, true}, {2, kWarningNo, {}, false},
        {2, kWarningClose, {}, false},
    };
    for (const auto& c : cases) {
        auto& w = element<PWarning>(kWarningIds[c.warning]);
        // Boxes are used by several cases. Without this reset, the choice stored by Remember on
        // warning 2 would still be there when No expects none.
        w.setStoredChoice(0);
        w.show(true);
        click(zoneOf[c.warning][c.button]);
        // Taking the commands also empties the queue, so each case sees only its own.
        EXPECT_EQ(view.taken(), c.commands) << kWarningIds[c.warning] << " button " << c.button;
        EXPECT_EQ(w.dontShowAgain() != 0, c.suppressed) << kWarningIds[c.warning] << " button " << c.button;
        EXPECT_FALSE(w.isEnabled()) << "the box is hidden";
    }
    // The checkbox toggles the shown choice, CLOSE stores it.
    auto& w = element<PWarning>(10609);
    // The last case of the table left this box without a stored choice, so one click must bring
    // the checkbox to 1.
    w.show(true);
    click(zoneOf[2][kWarningCheckbox]);
    EXPECT_TRUE(w.isEnabled());
    EXPECT_EQ(w.checkbox(), 1);
    click(zoneOf[2][kWarningClose]);
    EXPECT_EQ(w.dontShowAgain(), 1);
}

TEST_F(PointerActions, TheBottomSwitchAlternatesAndIsStored) {
    const int32_t sw = zone(kZoneBottomSwitch, 10, 400, 50, 20, -1, 0);
    frame->bottomPage = kPageBottom1;
    click(sw);
    EXPECT_EQ(frame->bottomPage, kPageBottom2);
    EXPECT_EQ(element<PInt>(kBottom).getValue(), kPageBottom2);
    click(sw);
    EXPECT_EQ(frame->bottomPage, kPageBottom1);
    EXPECT_EQ(element<PInt>(kBottom).getValue(), kPageBottom1);
    // The release half of the click must also clear the held state.
    EXPECT_FALSE(frame->widgets.buttonHeld);
}

TEST_F(PointerActions, ASectionTabReturnsToItsLastPageThenToItself) {
    const int32_t repair = zone(kZoneHeading, 100, 400, 50, 20, 10177, 0);
    const int32_t link = zone(kZonePageLink, 160, 400, 50, 20, 10300, 0);
    frame->widgets.nav.lastSectionPage[1] = 10201;
    // The main area is not yet on the section's remembered page, so the tab goes there first. The
    // next click finds that page already shown and goes to the tab's own id. Each change is stored
    // in the kTop element too.
    click(repair);
    EXPECT_EQ(frame->areas[kAreaMain].page, 10201);
    EXPECT_EQ(element<PInt>(kTop).getValue(), 10201);
    click(repair);
    EXPECT_EQ(frame->areas[kAreaMain].page, 10177);
    EXPECT_EQ(element<PInt>(kTop).getValue(), 10177);
    click(link);
    EXPECT_EQ(frame->areas[kAreaMain].page, 10300);
    EXPECT_EQ(element<PInt>(kTop).getValue(), 10300);
}

TEST_F(PointerActions, RightPressResetsToTheDefaultMiddlePressToTheStoredCopy) {
    const int32_t s = zone(kZoneSlider, 10, 40, 200, 20, kSlider, 0);
    const int32_t missing = zone(kZoneSlider, 300, 460, 100, 20, 9999, 0);
    PFloat& gain = element<PFloat>(kSlider);
    gain.valueFromText(0, "3");  // loaded: the stored copy
    gain.setValue(5.0f);
    // The last argument is the button: 3 is right, 2 is middle. The default 0, the stored 3 and
    // the current 5 all differ, so a press that used the wrong source would show.
    press(50, 50, 3);
    EXPECT_FLOAT_EQ(gain.getValue(), 0.0f);
    gain.setValue(5.0f);
    press(50, 50, 2);
    EXPECT_FLOAT_EQ(gain.getValue(), 3.0f);
    press(350, 470, 3);  // an id the list does not hold: ignored
    press(350, 470, 2);
    (void)s;
    (void)missing;
}

TEST_F(PointerActions, AButtonQueuesItsCommandAndATextFieldOpens) {
    const int32_t button = zone(kZoneButton, 10, 430, 80, 20, kMedianButton, 0);
    const int32_t field = zone(kZoneTextField, 10, 490, 200, 20, kPort, 0);
    click(button);
    EXPECT_EQ(view.taken(), std::vector<int32_t>{7});
    // The click does two things: it opens the field and places the edit anchor by its x, where 34
    // pixels in gives 3.
    clickAt(10 + 34, 500);
    EXPECT_TRUE(handler->state().listOpen);
    EXPECT_EQ(handler->state().openListId, kPort);
    EXPECT_EQ(frame->widgets.editAnchor, 3);
    (void)field;
}

TEST_F(PointerActions, ABandCountSliderQueuesItsFollowUpAndShowsItsWarning) {
    zone(kZoneSlider, 10, 70, 200, 20, kBands, 0);
    clickAt(200, 80);
    EXPECT_EQ(view.taken(), std::vector<int32_t>{8});
    EXPECT_TRUE(element<PWarning>(10501).isEnabled());
    // The box is hidden by hand so that the last check sees only what the second click does. With
    // a choice stored, the command is still queued but the box stays away.
    element<PWarning>(10501).show(false);
    element<PWarning>(10501).setStoredChoice(1);
    clickAt(200, 80);
    EXPECT_EQ(view.taken(), std::vector<int32_t>{8});
    EXPECT_FALSE(element<PWarning>(10501).isEnabled());
}

// A slider's position comes from the margins of its own area.
TEST_F(PointerActions, ASliderOfAnotherAreaTakesThatAreasMargin) {
    // The main area is shortened to end where the bottom one begins, so the slider at y 560
    // belongs to the bottom area alone.
    frame->areas[kAreaMain].h = 550;
    PageArea& bottom = frame->areas[kAreaBottomSecond];
    bottom.x = 0;
    bottom.y = 550;
    bottom.w = 800;
    bottom.h = 50;
    bottom.margin = 20;
    zone(kZoneSlider, 100, 560, 200, 20, kSlider, 0);
    press(150, 570);
    host.now += 10;
    nudge(10, 0);  // a quick drag: absolute, at x offset 60
    release();
    // With margin 20 the travel starts 21 pixels in and is 200 - 2 * 21 = 158 long, giving about
    // 0.247. The main area's margin of 2 would give about 0.294.
    EXPECT_NEAR(sliderPosition(), (60.0f - 21.0f) / 158.0f, 0.6f * sliderStep());
}

// Bad input: nothing leaves its range, nothing stores NaN.
TEST_F(PointerActions, BadInputLeavesEveryValueInRange) {
    // Margins of 2 plus a pixel at each end need 6 pixels, so a zone 3 wide has no travel to
    // divide by.
    const int32_t narrow = zone(kZoneSlider, 700, 500, 3, 20, kSlider, 0);
    zone(kZoneSlider, 10, 40, 200, 20, kSlider, 0);
    zone(kZoneSwitch, 300, 460, 100, 20, 9999, 0);
    zone(kZoneSlider, 420, 460, 100, 20, 9998, 0);
    PFloat& gain = element<PFloat>(kSlider);
    const auto inRange = [&](const char* what) {
        EXPECT_TRUE(std::isfinite(gain.getValue())) << what;
        EXPECT_GE(gain.getValue(), -10.0f) << what;
        EXPECT_LE(gain.getValue(), 10.0f) << what;
    };
    const float start = gain.getValue();
    press(701, 510);  // a zone 3 wide and a drag of 1000 pixels: ignored
    for (int i = 0; i < 10; ++i) {
        host.now += 5;
        nudge(100, 0);
    }
    release();
    inRange("narrow zone");
    EXPECT_FLOAT_EQ(gain.getValue(), start);
    clickAt(5, 590);  // outside every zone
    move(50, 50);
    send(K::buttonPress, 50, 50, 4);
    // A notch is 120 units, so this is a million notches and still fits in 32 bits.
    EXPECT_TRUE(handler->onWheelDelta(120 * 1000000, *frame, *list, view));
    inRange("wheel up 10^6");
    EXPECT_TRUE(handler->onWheelDelta(-120 * 1000000, *frame, *list, view));
    // One turn down would merely cancel the turn up if the sum were unbounded; the second pushes
    // past the lower end.
    EXPECT_TRUE(handler->onWheelDelta(-120 * 1000000, *frame, *list, view));
    inRange("wheel down 10^6");
    press(50, 50);  // a drag that leaves the screen
    host.now += 700;
    // The pointer ends about 100000 pixels left of and 60000 below where it was pressed.
    for (int i = 0; i < 20; ++i) nudge(-5000, 3000);
    release();
    inRange("drag off the screen");
    clickAt(350, 470);
    clickAt(450, 470);
    inRange("missing elements");
    (void)narrow;
}

}  // namespace
}  // namespace brevant::ui::testing
