// The layout pass of the display over the whole list of each flavour: the
// multiplex span, the meter strip and the bottom views by the transmitter
// and the window, the deprecated settings and headings, and the change
// report that asks the frame for a repaint.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "params/params.h"
#include "params/wave_displays.h"
#include "tests/catalogue/whole_list.h"

namespace brevant::testing {
namespace {

// Sets the inputs of the layout pass on a WholeList (switches, band counts, window hints), runs
// updateLayout and reads widths, heights, column values and flags back from the elements. The same
// id stands in several views of the bottom bar, so inView and before look an element up by its
// view, while find and get take the id alone. Inputs stay set between the rows that share a list,
// and updateLayout has to run again before a changed input shows.
constexpr Flavour kFlavours[] = {Flavour::kConsole, Flavour::kPlugin, Flavour::kStandalone};

// Marks the switch active as well as setting it, because most tests here run updateLayout without
// a relayout before it. A missing id ends only this helper, with a failure recorded.
void setSwitch(WholeList& w, int32_t id, bool on) {
    auto* p = w.get<PBool>(id);
    ASSERT_NE(p, nullptr) << id;
    p->setValue(on);
    p->setActive(true);
}

// The first element holding `id` after sub-level `view` of the bottom bar.
Param* inView(const WholeList& w, int32_t view, int32_t id, int32_t nth = 0) {
    // The range is half open: the loop takes begin and stops before end.
    int32_t begin = 0, end = 0;
    w.list->sectionRange(3, begin, end);
    bool inside = false;
    for (int32_t pos = begin; pos < end; ++pos) {
        Param* p = w.list->at(pos);
        // A copy that carries the view's id does not open the view. Once open it stays open to the
        // end of the section, so the first match after the view's own element is the one found.
        if (p->getId() == view && p->getType() != kTypeCopy) inside = true;
        // nth is counted down only on a match, because the id is compared first: 0 takes the first
        // match, 1 the second.
        if (inside && p->getId() == id && nth-- == 0) return p;
    }
    return nullptr;
}

// The element just before the first `id` after `view`.
Param* before(const WholeList& w, int32_t view, int32_t id) {
    int32_t begin = 0, end = 0;
    w.list->sectionRange(3, begin, end);
    // The target is compared by address, since its id also occurs in other views. Starting at
    // begin + 1 keeps the element before it inside the section.
    const Param* target = inView(w, view, id);
    for (int32_t pos = begin + 1; pos < end; ++pos)
        if (w.list->at(pos) == target) return w.list->at(pos - 1);
    return nullptr;
}

TEST(LayoutPass, MeterStripWidthByTheBandCounts) {
    struct Case {
        int64_t m, k, n;
        int32_t width;
    };
    // The width does not move one way with the counts: 5 in the first count alone widens the strip
    // from 66 to 92, while 9 in all three narrows it to 34. The last row has a negative count and
    // one of 99 and must still give a definite width.
    const Case cases[] = {{0, 0, 0, 66}, {9, 9, 9, 34}, {5, 0, 0, 92}, {0, 9, 9, 33}, {-4, 99, 3, 40}};
    for (Flavour fl : kFlavours) {
        WholeList w(fl);
        // Read before the first pass, so the later comparison shows that no row touches the lower
        // bar.
        const int32_t lower = inView(w, 10348, 10865)->getWidth();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.width);
            w.get<PInt>(10482)->setValue(c.m);
            w.get<PInt>(10805)->setValue(c.k);
            w.get<PInt>(10569)->setValue(c.n);
            ASSERT_TRUE(w.list->updateLayout(w.engine));
            for (int32_t id : {10262, 10865, 10873, 10037, 10024, 10033, 10472, 10814, 10034})
                EXPECT_EQ(inView(w, 10343, id)->getWidth(), c.width) << id;
            // The Ravodud copies of the lower bar keep their own width.
            EXPECT_EQ(inView(w, 10348, 10865)->getWidth(), lower);
        }
    }
}

TEST(LayoutPass, BottomViewsByTheTransmitter) {
    // Three inputs decide the widths and the fourth, narrow, only reshapes the vertical view: the
    // last two rows expect the same scope, mpx and bs.
    struct Case {
        bool fm, am, bs412, narrow;
        int32_t scope, mpx, bs;
    };
    const Case cases[] = {
        {false, false, false, false, 1800, 0, 0},   {true, false, false, false, 1200, 1200, 0},
        {false, true, false, false, 1500, 600, 0},  {true, false, true, false, 1100, 1040, 360},
        {true, false, true, true, 1100, 1040, 360},
    };
    for (Flavour fl : kFlavours) {
        WholeList w(fl);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.fm << c.am << c.bs412 << c.narrow);
            // All four inputs are written in every row, so nothing of the row before remains.
            setSwitch(w, 109, c.fm);
            setSwitch(w, 2787, c.am);
            w.list->windowHints().fmLayout[1] = c.bs412 ? 1 : 0;
            // Against a height of 1000, a width of 1000 counts as narrow and 4000 as wide.
            w.list->windowHints().windowSize[0] = c.narrow ? 1000 : 4000;
            w.list->windowHints().windowSize[1] = 1000;
            ASSERT_TRUE(w.list->updateLayout(w.engine));
            // Horizontal view and the second view.
            EXPECT_EQ(inView(w, 10345, 2612)->getWidth(), c.scope);
            EXPECT_EQ(inView(w, 10345, 10251)->getWidth(), c.mpx);
            EXPECT_EQ(inView(w, 10345, 10251)->isEnabled(), c.mpx > 0);
            EXPECT_EQ(inView(w, 10345, 10256)->getWidth(), c.bs);
            // Whole-number division: a scope of 1100 gives 366 here.
            EXPECT_EQ(inView(w, 10341, 2612)->getWidth(), c.scope / 3);
            EXPECT_EQ(inView(w, 10341, 10251)->getHeight(), 60);
            EXPECT_EQ(inView(w, 10344, 10251)->getWidth(), c.mpx);
            EXPECT_EQ(w.list->find(10327)->getWidth(), c.scope);
            // The vertical view: wider and lower where the bottom area is narrow.
            const int32_t g = c.scope - (c.mpx > 200 ? 100 : 0) - (c.bs > 200 ? 100 : 0);
            // In a narrow area each meter wider than 200 takes 100 from the scope, which is then
            // doubled. The last row gives g = 1100 - 100 - 100 = 900, so the scope is 1800, mpx
            // 1140 and bs 460. In a wide area g is not used.
            const int32_t scope = c.narrow ? 2 * g : c.scope;
            const int32_t mpx = c.narrow && c.mpx > 200 ? c.mpx + 100 : c.mpx;
            const int32_t bs = c.narrow && c.bs > 200 ? c.bs + 100 : c.bs;
            // Column values count hundreds of width: 18 for the narrow row, and 2 x 1100 / 100 =
            // 22 for the same transmitter in a wide area.
            EXPECT_EQ(before(w, 10346, 10326)->columnValue(), (c.narrow ? 2 * g : 2 * c.scope) / 100);
            EXPECT_EQ(inView(w, 10346, 10326)->columnValue(), (c.narrow ? 2 * g : 2 * c.scope) / 100);
            EXPECT_EQ(inView(w, 10346, 2612)->getWidth(), scope);
            EXPECT_EQ(inView(w, 10346, 2612)->getHeight(), c.narrow ? 50 : 100);
            EXPECT_EQ(inView(w, 10346, 10251)->getWidth(), mpx);
            EXPECT_EQ(inView(w, 10346, 10256)->getWidth(), bs);
            // This column spans both meters, (1140 + 460) / 100 = 16 in the narrow row, and is
            // disabled when neither has a width.
            EXPECT_EQ(inView(w, 10346, 10838)->columnValue(), (mpx + bs) / 100);
            EXPECT_EQ(inView(w, 10346, 10838)->isEnabled(), mpx + bs > 0);
        }
    }
}

TEST(LayoutPass, NarrowBottomWithFmAndBs412) {
    WholeList w(Flavour::kStandalone);
    setSwitch(w, 109, true);
    w.list->windowHints().fmLayout[1] = 1;
    w.list->windowHints().windowSize[0] = 600;
    // The limit is three times the height, 3 x 201 = 603, so a width of 600 falls just below it.
    w.list->windowHints().windowSize[1] = 201;
    ASSERT_TRUE(w.list->updateLayout(w.engine));
    EXPECT_EQ(before(w, 10346, 10326)->columnValue(), 18);
    EXPECT_EQ(inView(w, 10346, 10326)->columnValue(), 18);
    EXPECT_EQ(inView(w, 10346, 2612)->getWidth(), 1800);
    EXPECT_EQ(inView(w, 10346, 10327)->getHeight(), 50);
    EXPECT_EQ(inView(w, 10346, 10251)->getWidth(), 1140);
    EXPECT_EQ(inView(w, 10346, 10256)->getWidth(), 460);
    EXPECT_EQ(inView(w, 10346, 10838)->columnValue(), 16);
    // Three times as wide as high is no longer narrow.
    w.list->windowHints().windowSize[0] = 603;
    ASSERT_TRUE(w.list->updateLayout(w.engine));
    // The scope returns from 1800 to 1100 on the same list, so the pass works from its inputs and
    // not from the widths it left last time.
    EXPECT_EQ(inView(w, 10346, 2612)->getWidth(), 1100);
}

TEST(LayoutPass, MultiplexSpanFollowsTheFmTransmitter) {
    for (Flavour fl : kFlavours) {
        WholeList w(fl);
        // The closing true follows a false on the same list: the span must widen again as well as
        // shrink.
        for (bool on : {true, false, true}) {
            setSwitch(w, 109, on);
            ASSERT_TRUE(w.list->updateLayout(w.engine));
            auto* mpx = w.get<PMpx>(10251);
            ASSERT_NE(mpx, nullptr);
            EXPECT_EQ(mpx->getBandwidth(), on ? 62000 : 24000);
        }
    }
}

TEST(LayoutPass, DeprecatedSettingsAndHeadings) {
    const int32_t settings[] = {3847, 3822, 2161, 2786, 3951, 2455, 2593, 2594, 3709, 3181, 3811, 3812,
                                3699, 212,  213,  214,  215,  436,  437,  438,  439,  2880, 3819};
    struct Heading {
        int32_t id, toggle;
    };
    // 212 is the toggle of the last heading and also one of the settings above, so it is checked
    // in both roles.
    const Heading headings[] = {{10217, 340}, {10223, 33}, {10233, 281}, {10681, 2833}, {10130, 212}};
    for (Flavour fl : {Flavour::kPlugin, Flavour::kStandalone}) {
        WholeList w(fl);
        for (bool shown : {true, false}) {
            for (bool toggleOn : {false, true}) {
                SCOPED_TRACE(::testing::Message() << shown << toggleOn);
                w.engine.setDeprecatedShown(shown);
                for (const Heading& h : headings) setSwitch(w, h.toggle, toggleOn);
                ASSERT_TRUE(w.list->updateLayout(w.engine));
                for (int32_t id : settings) {
                    const Param* p = w.list->find(id);
                    ASSERT_NE(p, nullptr) << id;
                    // The toggles play no part in this flag; it depends on the engine's choice to
                    // show deprecated settings alone.
                    EXPECT_EQ(p->hidesWhenInactive(), !shown) << id;
                }
                // A heading is hidden only when deprecated settings are not shown and its own
                // toggle is off, so a feature still in use keeps its heading.
                for (const Heading& h : headings)
                    EXPECT_EQ(w.list->find(h.id)->isHiddenByCondition(), !shown && !toggleOn) << h.id;
            }
        }
    }
}

TEST(LayoutPass, ASecondPassChangesNothing) {
    for (Flavour fl : kFlavours) {
        WholeList w(fl);
        ASSERT_TRUE(w.list->updateLayout(w.engine));
        // The first pass may still change a newly built list, so its report is not checked; the
        // second has the same inputs and must report nothing.
        ASSERT_TRUE(w.list->updateLayout(w.engine));
        EXPECT_FALSE(w.list->layoutChanged());
        // A change of an input changes the layout once.
        setSwitch(w, 109, true);
        ASSERT_TRUE(w.list->updateLayout(w.engine));
        EXPECT_TRUE(w.list->layoutChanged());
        // The report covers the latest pass only: with the inputs unchanged it falls back to false
        // and asks for no further repaint.
        ASSERT_TRUE(w.list->updateLayout(w.engine));
        EXPECT_FALSE(w.list->layoutChanged());
        w.engine.setDeprecatedShown(true);
        ASSERT_TRUE(w.list->updateLayout(w.engine));
        EXPECT_TRUE(w.list->layoutChanged());
        ASSERT_TRUE(w.list->updateLayout(w.engine));
        EXPECT_FALSE(w.list->layoutChanged());
    }
}

TEST(LayoutPass, ClipPositionsComeBackIntoRange) {
    WholeList w(Flavour::kPlugin);
    setSwitch(w, 33, true);
    w.list->relayout(w.engine);
    auto* clip = w.get<PFloat>(65);
    ASSERT_NE(clip, nullptr);
    // A check of the set-up: the rows below are meant for switch 90 on and active, which the
    // relayout has to bring about.
    ASSERT_TRUE(w.get<PBool>(90)->isOnAndActive());
    struct Case {
        float value, after;
        bool active;
    };
    // The position is active from 0 up to but not including 20. Values of 20 and above stay as
    // they are and are inactive, and -1 ends at 20, also inactive.
    const Case cases[] = {{25.0f, 25.0f, false}, {10.0f, 10.0f, true},  {19.99f, 19.99f, true},
                          {20.0f, 20.0f, false}, {-1.0f, 20.0f, false}, {0.0f, 0.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        clip->setValue(c.value);
        ASSERT_TRUE(w.list->updateLayout(w.engine));
        EXPECT_FLOAT_EQ(clip->getValue(), c.after);
        EXPECT_EQ(clip->isActive(), c.active);
    }
}

TEST(LayoutPass, HostileWindowsAndModes) {
    struct Case {
        int32_t width, height, mode;
    };
    // The extreme sizes try the width-to-height comparison at the ends of the 32-bit range, and
    // the modes include negative and very large numbers.
    const Case cases[] = {{0, 0, -1},
                          {65535, 65535, 5},
                          {0, 65535, std::numeric_limits<int32_t>::max()},
                          {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 4},
                          {std::numeric_limits<int32_t>::min(), -1, std::numeric_limits<int32_t>::min()}};
    for (Flavour fl : kFlavours) {
        WholeList w(fl);
        for (const Case& c : cases) {
            w.list->windowHints().windowSize[0] = c.width;
            w.list->windowHints().windowSize[1] = c.height;
            // Set before both calls, so the layout pass and the mode pass each meet the odd mode.
            w.list->layoutState().lastOperatingMode = c.mode;
            ASSERT_TRUE(w.list->updateLayout(w.engine));
            w.list->runModePass(w.engine);
            const Param* scope = inView(w, 10346, 2612);
            EXPECT_GT(scope->getWidth(), 0);
            // 3600 is twice 1800, the scope width without a transmitter, and so the widest a
            // narrow area can ask for.
            EXPECT_LE(scope->getWidth(), 3600);
        }
    }
}

}  // namespace
}  // namespace brevant::testing
