// Hover help with the test's clock: shown after a second of rest, never on
// zone 0, a layout zone, an element without text, with tooltips off or
// another language; hidden by a move to another pixel.
#include <gtest/gtest.h>

#include "tests/ui/window/pointer_fixture.h"

namespace brevant::ui::testing {
namespace {

class Hover : public PointerFixture {
protected:
    Hover() {
        for (int32_t id = 1; id < kHelpTextCount && (withText < 0 || withoutText < 0); ++id) {
            const bool has = *HelpTexts::get(*texts, id) != '\0';
            if (has && withText < 0) withText = id;
            if (!has && withoutText < 0) withoutText = id;
        }
        zones.clear();
        zone(kZoneSwitch, 0, 500, 100, 20, withText, 0);  // zone 0
        zone(kZoneSwitch, 10, 10, 100, 20, withText, 0);
        zone(kZoneSlider, 10, 40, 100, 20, -1, 0);
        zone(kZoneSwitch, 10, 70, 100, 20, withoutText, 0);
    }
    // Rest from now: the help shown after `ms` (the timer thread's part).
    int32_t restFor(int64_t ms) {
        const int64_t until = host.now + ms;
        if (handler->hover().due(until)) handler->hover().onTimeout();
        host.now = until;
        return frame->hoverHelpId.load();
    }
    int32_t withText = -1, withoutText = -1;
};

TEST_F(Hover, HelpAfterOneSecondOfRestOnlyWhereThereIsAText) {
    ASSERT_GE(withText, 1);
    const struct {
        const char* name;
        int32_t x, y;
        bool enabled;
        int32_t shown;
    } cases[] = {
        {"element with a text", 50, 20, true, withText},
        {"zone 0", 50, 510, true, -1},
        {"layout zone (id -1)", 50, 50, true, -1},
        {"element without text", 50, 80, true, -1},
        {"tooltips off or another language", 50, 20, false, -1},
    };
    for (const auto& c : cases) {
        view.help = c.enabled;
        move(c.x, c.y);
        EXPECT_EQ(restFor(999), -1) << c.name;
        EXPECT_EQ(restFor(1), c.shown) << c.name;
        EXPECT_EQ(frame->hoverElement.load(), -1) << c.name << ": shown once per rest";
        move(c.x + 1, c.y);
        EXPECT_EQ(frame->hoverHelpId.load(), -1) << c.name;
        move(700, 300);
        restFor(2000);
    }
}

TEST_F(Hover, TheSamePixelKeepsTheHelpAnotherOneOrAButtonHidesIt) {
    move(50, 20);
    ASSERT_EQ(restFor(1000), withText);
    move(50, 20);
    EXPECT_EQ(frame->hoverHelpId.load(), withText);
    const int32_t wakes = host.wakes;
    move(50, 21);
    EXPECT_EQ(frame->hoverHelpId.load(), -1);
    EXPECT_GT(host.wakes, wakes);
    // The move restarted the second: the help comes back after it.
    EXPECT_EQ(restFor(1000), withText);
    press(50, 21);
    EXPECT_EQ(frame->hoverHelpId.load(), -1);
    EXPECT_EQ(restFor(5000), -1) << "a press cancels the timer";
    release();
}

TEST_F(Hover, EveryRestartPokesTheTimerAndADisabledHelpNever) {
    const int32_t pokes = host.pokes;
    move(50, 20);
    move(51, 20);
    EXPECT_EQ(host.pokes, pokes + 2);
    view.help = false;
    move(52, 20);
    EXPECT_EQ(host.pokes, pokes + 2);
    EXPECT_EQ(frame->hoverElement.load(), -1);
}

}  // namespace
}  // namespace brevant::ui::testing
