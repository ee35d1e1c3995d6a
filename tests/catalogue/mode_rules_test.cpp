// The mode rules of one refresh and the mode pass they run, over the whole
// list of each flavour: the band-count mirrors, the compressor page sets,
// the FM bottom-bar switch, the "Extreme Tweaker mode" warning, the
// re-entry guard, and the level-reached flags the minimum operating modes
// give, for modes in and out of range.
#include "catalogue/mode_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "params/params.h"
#include "tests/catalogue/whole_list.h"

namespace brevant::testing {
namespace {

using catalogue::applyModeRules;
using catalogue::endModeUpdate;

// One refresh: the rules, then the guard closed.
bool refresh(WholeList& w, bool fmApplied = false) {
    // The result is kept in a local because the guard has to be closed before returning.
    // applyModeRules leaves modeRuleDepth raised until endModeUpdate runs; without that second
    // call the next refresh would count as nested, change nothing and return false.
    const bool changed = applyModeRules(*w.list, w.engine, fmApplied);
    endModeUpdate(*w.list);
    return changed;
}

// The fatal assertion returns from this helper alone. The calling test runs on with the setting
// unchanged, so later expectations may fail as a consequence of the first message. The value takes
// effect on the mirrors at the next refresh, not here.
void setInt(WholeList& w, int32_t id, int64_t v) {
    auto* p = w.get<PInt>(id);
    ASSERT_NE(p, nullptr) << id;
    p->setValue(v);
}
void setChoice(WholeList& w, int32_t id, int32_t v) {
    auto* p = w.get<PEnum>(id);
    ASSERT_NE(p, nullptr) << id;
    p->setValue(v);
}
// Raises the active flag as well as writing the value, which setInt and setChoice don't do. A
// switch set to off is therefore an active element holding false.
void setSwitch(WholeList& w, int32_t id, bool on) {
    auto* p = w.get<PBool>(id);
    ASSERT_NE(p, nullptr) << id;
    p->setValue(on);
    p->setActive(true);
}
// Gives -1 for a missing element. No test here expects -1, so the equality checks fail on a
// missing id, while an EXPECT_NE alone would accept it.
int64_t intOf(WholeList& w, int32_t id) {
    auto* p = w.get<PInt>(id);
    return p != nullptr ? p->getValue() : -1;
}
// A missing element counts as not enabled, so a true result also proves that the id is in the
// list, while a false one doesn't.
bool enabled(WholeList& w, int32_t id) {
    const Param* p = w.list->find(id);
    return p != nullptr && p->isEnabled();
}

// The element at the first position holding `id` (a copy when `copy`).
const Param* elementOf(const WholeList& w, int32_t id, bool copy) {
    // Searches by position because one id can stand in the list twice, once as a setting and once
    // as a copy, as 540 and 6 do in kReaches. The type comparison is matched against `copy`, so
    // asking for the setting skips the copy and the other way round. The first match wins, and
    // null is returned if there is none.
    for (int32_t pos = 0; pos < w.list->count(); ++pos) {
        const Param* p = w.list->at(pos);
        if (p != nullptr && p->getId() == id && (p->getType() == kTypeCopy) == copy) return p;
    }
    return nullptr;
}

TEST(ModeRules, BandCountMirrorsFollowTheirSettings) {
    // One row gives the switch 33, then the values written to 829, 3193 and 2178, then the values
    // expected in 10482, 10483, 10805 and 10569. In the first row 829=5 shows up twice, in 10482
    // and 10483. In the second row 33 is on, so 10482 drops to 0 while 10483 still follows 829
    // with 7.
    struct Case {
        bool oldMultiband;
        int64_t mb3, mb5, ravodud;
        int64_t bottom, mirror3, mirror5, mirrorRavodud;
    };
    const Case cases[] = {
        {false, 5, 4, 3, 5, 5, 4, 3},
        {true, 7, 2, 9, 0, 7, 2, 9},  // the old multiband makes the bottom count 0 only
        {false, 1, 9, 1, 1, 1, 9, 1},
    };
    WholeList w(Flavour::kPlugin);
    // Takes up whatever the fresh list still has to settle, so that the first change reported in
    // the loop comes from the values set there.
    refresh(w);
    for (const Case& c : cases) {
        setSwitch(w, 33, c.oldMultiband);
        setInt(w, 829, c.mb3);
        setInt(w, 3193, c.mb5);
        setInt(w, 2178, c.ravodud);
        // Needs a row that differs from the one before it in a mirrored count: 829 goes from 5 to
        // 7 to 1. A repeated row would leave the mirrors as they are and report no change.
        EXPECT_TRUE(refresh(w));
        EXPECT_EQ(intOf(w, 10482), c.bottom);
        EXPECT_EQ(intOf(w, 10483), c.mirror3);
        EXPECT_EQ(intOf(w, 10805), c.mirror5);
        EXPECT_EQ(intOf(w, 10569), c.mirrorRavodud);
        // Nothing changed since: the next refresh reports nothing.
        EXPECT_FALSE(refresh(w));
    }
}

TEST(ModeRules, CompressorTypesSwitchTheirPageSets) {
    WholeList w(Flavour::kPlugin);
    // The first refresh sets the sets of the type the list holds ("Analog").
    for (int32_t id : {10487, 10493}) w.list->find(id)->setEnabled(true);
    // The two elements enabled by hand contradict the type the list starts with, which gives this
    // refresh something to correct. It turns 10487 off again, and the refresh after that has
    // nothing left to report.
    EXPECT_TRUE(refresh(w));
    EXPECT_FALSE(enabled(w, 10487));
    EXPECT_FALSE(refresh(w));
    // The sequence 1, 2, 1 changes the type at each step, coming from the analog type of the fresh
    // list. The return to 1 shows that the sets are switched back and not merely switched once.
    for (int32_t type : {1, 2, 1}) {
        SCOPED_TRACE(type);
        setChoice(w, 3181, type);
        const bool analog = type == 2;
        // A change of the type is reported once.
        EXPECT_TRUE(refresh(w));
        EXPECT_FALSE(refresh(w));
        // These elements are enabled for type 2 and disabled for type 1; the list after it is the
        // exact opposite. With type 1, 10907 is off and 10487 is on, and with type 2 the two trade
        // places.
        for (int32_t id :
             {10907, 10773, 10775, 10841, 10777, 10828, 10779, 10875, 10850, 3790, 3791, 3792, 3811})
            EXPECT_EQ(enabled(w, id), analog) << id;
        for (int32_t id : {10487, 10493, 10636, 10492, 10484, 10626, 1882})
            EXPECT_EQ(enabled(w, id), !analog) << id;
    }
    // The single-band types follow in the next refresh without a change to report.
    setChoice(w, 3699, 2);
    // The two single-band settings get opposite types so that a rule reading the wrong one is
    // noticed. With 3699 at 2, the group of 10763 is on and that of 10446 off; with 3709 at 1, the
    // group of 10849 is off and that of 10456 on.
    setChoice(w, 3709, 1);
    EXPECT_FALSE(refresh(w));
    for (int32_t id : {10763, 4021, 3704}) EXPECT_TRUE(enabled(w, id)) << id;
    for (int32_t id : {10446, 1878, 2620}) EXPECT_FALSE(enabled(w, id)) << id;
    for (int32_t id : {10849, 4020, 3722}) EXPECT_FALSE(enabled(w, id)) << id;
    for (int32_t id : {10456, 1877, 2616}) EXPECT_TRUE(enabled(w, id)) << id;
}

// The switches 828 and 549 get opposite values, so one page goes on as the other goes off. With
// 828 on and 549 off, 10223 is disabled and 10233 enabled. The second refresh of a step finds the
// pages already right and reports nothing.
TEST(ModeRules, OldAndClassicPagesFollowTheNewCompressors) {
    WholeList w(Flavour::kPlugin);
    refresh(w);
    for (bool on : {true, false, true}) {
        setSwitch(w, 828, on);
        setSwitch(w, 549, !on);
        EXPECT_TRUE(refresh(w));
        EXPECT_EQ(enabled(w, 10223), !on);
        EXPECT_EQ(enabled(w, 10233), on);
        EXPECT_FALSE(refresh(w));
    }
}

TEST(ModeRules, FmBottomBarSwitchNeedsTheTransmitterAndAWideView) {
    struct Case {
        bool fm, wide, expected;
    };
    // The expected value runs false, true, false, true. The third row comes after a row that
    // turned the switch on, so it checks that a missing transmitter clears the switch, not just
    // that it fails to set it. The last row turns it on again.
    const Case cases[] = {{true, false, false}, {true, true, true}, {false, true, false}, {true, true, true}};
    WholeList w(Flavour::kPlugin);
    refresh(w);
    for (const Case& c : cases) {
        // The rule takes the width from this hint and the transmitter from the argument of the
        // refresh, so the hint has to be in place before refresh is called.
        w.list->windowHints().above670 = c.wide ? 1 : 0;
        refresh(w, c.fm);
        EXPECT_EQ(w.get<PBool>(10689)->getValue(), c.expected) << c.fm << c.wide;
    }
}

// Checks three conditions for the warning together: enough refreshes have gone by, the mode has
// just changed to 4, and neither a stored choice nor setting 2830 silences it. A new list is built
// for each way of silencing, because the count of refreshes and the mode carry over within a list.
TEST(ModeRules, ExtremeTweakerWarningFromTheFourthRefresh) {
    enum class Quiet { kNone, kStoredChoice, kSetting };
    for (Quiet quiet : {Quiet::kNone, Quiet::kStoredChoice, Quiet::kSetting}) {
        SCOPED_TRACE(static_cast<int>(quiet));
        WholeList w(Flavour::kPlugin);
        auto* warning = w.get<PWarning>(10680);
        ASSERT_NE(warning, nullptr);
        if (quiet == Quiet::kStoredChoice) warning->setStoredChoice(1);
        if (quiet == Quiet::kSetting) w.get<PBool>(2830)->setValue(true);
        // Refreshes 1 to 3: the mode changes every time, no warning.
        for (int32_t mode : {4, 3, 4}) {
            setChoice(w, 1545, mode);
            EXPECT_TRUE(refresh(w));
            EXPECT_FALSE(warning->isEnabled());
        }
        // The loop ends in mode 4, so the fourth refresh has to leave it. The fifth can then enter
        // it as a change, which is the moment the warning may appear.
        setChoice(w, 1545, 3);
        refresh(w);
        setChoice(w, 1545, 4);
        refresh(w);
        EXPECT_EQ(warning->isEnabled(), quiet == Quiet::kNone);
        // Leaving mode 4 withdraws the warning. This matters for the run without silencing, since
        // in the other two it was off already.
        setChoice(w, 1545, 2);
        refresh(w);
        EXPECT_FALSE(warning->isEnabled());
    }
}

TEST(ModeRules, TheSameModeRunsTheModePassOnce) {
    WholeList w(Flavour::kPlugin);
    // The passes are counted from this starting value, so the test doesn't depend on how many
    // passes building the list took.
    const int32_t before = w.list->layoutState().modePasses;
    setChoice(w, 1545, 2);
    EXPECT_TRUE(refresh(w));
    EXPECT_EQ(w.list->layoutState().modePasses, before + 1);
    EXPECT_EQ(w.list->layoutState().lastOperatingMode, 2);
    EXPECT_FALSE(refresh(w));
    // Writing the value the setting already holds must not count as a change: the pass depends on
    // the mode differing from lastOperatingMode, not on the setting having been written.
    setChoice(w, 1545, 2);
    EXPECT_FALSE(refresh(w));
    EXPECT_EQ(w.list->layoutState().modePasses, before + 1);
    setChoice(w, 1545, 0);
    EXPECT_TRUE(refresh(w));
    EXPECT_EQ(w.list->layoutState().modePasses, before + 2);
}

TEST(ModeRules, ANestedCallChangesNothing) {
    WholeList w(Flavour::kPlugin);
    refresh(w);
    // Opens the guard and leaves it open, since endModeUpdate isn't called. What the call returns
    // is of no interest, hence the `|| true`.
    ASSERT_TRUE(applyModeRules(*w.list, w.engine, false) || true);
    setInt(w, 829, 3);
    setChoice(w, 1545, 4);
    const int32_t passes = w.list->layoutState().modePasses;
    // The guard is still open, so this call returns false and leaves both the mirror 10483 and the
    // pass counter alone, although 829 and 1545 have changed since the last run.
    EXPECT_FALSE(applyModeRules(*w.list, w.engine, false));
    EXPECT_NE(intOf(w, 10483), 3);
    EXPECT_EQ(w.list->layoutState().modePasses, passes);
    endModeUpdate(*w.list);
    endModeUpdate(*w.list);
    endModeUpdate(*w.list);  // one too many: stays at 0
    EXPECT_EQ(w.list->layoutState().modeRuleDepth, 0);
    // With the depth back at 0 the rules run again and take up what the nested call passed over:
    // 829=3 now reaches 10483. A nested call thus postpones a change and doesn't lose it.
    EXPECT_TRUE(refresh(w));
    EXPECT_EQ(intOf(w, 10483), 3);
}

// The lowest mode at which an element's level counts as reached. Modes run from 0 to 4, so {10855,
// false, 3} is expected unreached in modes 0, 1 and 2 and reached in 3 and 4, and a minimum of 100
// lies above them all. `copy` tells apart elements that share an id: 540 itself has 100, its copy
// 2.
struct Reach {
    int32_t id;
    bool copy;
    int32_t minimum;  // 100: never
};
// Minimum operating modes of some elements of each section.
constexpr Reach kReaches[] = {
    {265, false, 100},
    {269, false, 100},
    {527, false, 100},
    {9054, false, 100},
    {9073, false, 100},
    {532, false, 100},
    {530, false, 100},
    {2612, false, 0},
    {237, false, 0},
    {1545, false, 0},
    {3810, false, 2},
    {10855, false, 3},
    {10612, false, 4},
    {10715, false, 4},
    {3003, false, 4},
    {3004, false, 4},
    {10183, false, 3},
    {10050, false, 3},
    {9046, false, 3},
    {9047, false, 3},
    {236, false, 100},
    {2830, false, 100},
    {3981, false, 100},
    {10170, false, 2},
    {424, false, 100},
    {3951, false, 100},
    {6, false, 100},
    {540, false, 100},
    {540, true, 2},
    {6, true, 0},
    {10482, false, 100},
    {10689, false, 100},
    {10371, false, 0},
    {10680, false, 0},
    // CPU & Latency
    {1, false, 1},
    {4042, false, 2},
    {416, false, 3},
    {3949, false, 3},
    {4058, false, 3},
    {4064, false, 3},
    {4088, false, 3},
    {3914, false, 4},
    {10665, false, 100},
    {11046, false, 0},
    {263, false, 0},
    // FM Transmitter
    {2860, false, 2},
    {2168, false, 2},
    {10521, false, 2},
    {3944, false, 3},
    {3912, false, 3},
    {3821, false, 4},
    {161, false, 100},
    {3941, false, 100},
    {109, false, 0},
    // processing: Dehummer, Declipper, Dequantizer, Delossifier
    {10699, false, 1},
    {2871, false, 2},
    {2876, false, 3},
    {2878, false, 100},
    {10194, false, 1},
    {4044, false, 1},
    {10764, false, 1},
    {3034, false, 3},
    {3802, false, 4},
    {10642, false, 1},
    {11027, false, 2},
    {3977, false, 3},
    {3973, false, 4},
    {10909, false, 0},
    {351, false, 0},
    // processing: Input, Restoration, Detection, Veil, Noise removal
    {10197, false, 1},
    {1546, false, 1},
    {353, false, 2},
    {375, false, 2},
    {10199, false, 1},
    {358, false, 1},
    {10153, false, 2},
    {357, false, 2},
    {10200, false, 2},
    {10201, false, 2},
    {10206, false, 1},
    {11, false, 0},
    {13, false, 0},
    {218, false, 1},
    {224, false, 1},
    {10333, false, 1},
    {10339, false, 1},
    {10085, false, 3},
    {319, false, 3},
    {10322, false, 3},
    // processing: Phase rotation, Phase Delay, AGC, General
    {10231, false, 1},
    {11042, false, 100},
    {4102, false, 100},
    {2455, false, 2},
    {261, false, 2},
    {10253, false, 0},
    {10110, false, 3},
    {333, false, 3},
    {10507, false, 2},
    {4096, false, 1},
    {3017, false, 4},
    {10212, false, 1},
    {4116, false, 1},
    {2611, false, 3},
    {10635, false, 0},
    {10213, false, 1},
    {274, false, 0},
    {433, false, 1},
    {431, false, 2},
    {338, false, 3},
    // processing: the stereo pages, Fake Stereo, Equalizer
    {10218, false, 1},
    {14, false, 100},
    {4100, false, 100},
    {4099, false, 1},
    {18, false, 2},
    {242, false, 1},
    {231, false, 2},
    {10222, false, 3},
    {15, false, 1},
    {2803, false, 1},
    {2806, false, 2},
    {10674, false, 0},
    {10676, false, 2},
    {2826, false, 2},
    {2828, false, 4},
    {10675, false, 4},
    {2820, false, 4},
    {10220, false, 4},
    {97, false, 4},
    {4097, false, 1},
    // Vezizoraze (configuration): the copies have their own minimum
    {434, false, 100},
    {3847, false, 100},
    {3847, true, 3},
    {2164, false, 100},
    {2590, false, 100},
    // bands: Limiting & Clipping, Simple Clipper, Side chain, Classic Singleband
    {10234, false, 0},
    {278, false, 100},
    {279, false, 100},
    {278, true, 0},
    {10893, false, 3},
    {3942, true, 3},
    {105, false, 0},
    {106, false, 1},
    {10450, false, 2},
    {564, false, 0},
    {10233, false, 1},
    {281, false, 0},
    {282, false, 1},
    {289, false, 0},
    // bands: Pre-limiter, Bass, Highs, CPU, Distortion protection, Sound, Vezizoraze
    {10681, false, 4},
    {2833, false, 2},
    {2840, false, 1},
    {2839, false, 3},
    {10696, false, 2},
    {10237, false, 1},
    {2845, false, 1},
    {10129, true, 2},
    {262, false, 2},
    {10130, false, 2},
    {213, false, 4},
    {215, false, 2},
    {10238, false, 2},
    {468, false, 3},
    {10277, false, 0},
    {10239, false, 1},
    {397, false, 0},
    {10241, false, 2},
    {420, false, 0},
    {2858, false, 1},
    {2880, false, 4},
    {3819, false, 4},
    {10242, false, 3},
    {10243, false, 0},
    {2164, true, 2},
    {435, false, 100},
    {2589, false, 100},
    {11004, false, 0},
    {2168, true, 2},
    {10521, true, 2},
    // bands: Vezo Ruva, Zodudiro Vevad, Bandpass, Bass Boost
    {10880, false, 1},
    {11043, false, 100},
    {4103, false, 100},
    {10881, false, 0},
    {3915, false, 0},
    {4052, false, 1},
    {3940, false, 2},
    {3950, false, 3},
    {10882, false, 0},
    {3916, false, 0},
    {3917, false, 1},
    {3918, false, 1},
    {10883, false, 2},
    {3920, false, 2},
    {3922, false, 3},
    {3921, false, 3},
    {3919, false, 4},
    {3925, false, 4},
    {10890, false, 0},
    {3926, false, 0},
    {3927, false, 1},
    {3928, false, 1},
    {3929, false, 4},
    {10891, false, 0},
    {10898, false, 1},
    {11044, false, 100},
    {4103, true, 100},
    {3953, false, 0},
    {3994, false, 100},
    {3957, false, 3},
    {3958, false, 0},
    {3954, false, 4},
    {4018, false, 0},
    {10228, false, 1},
    {379, false, 2},
    {1884, false, 3},
    {10229, false, 1},
    {11045, false, 100},
    {244, false, 0},
    {4055, false, 1},
    {253, false, 2},
};

// Writes the mode straight into the layout state and runs the pass by itself, so a failure here
// points at the pass or its minimums and not at the rules around it.
TEST(ModePass, LevelReachedFollowsTheMinimumOperatingModes) {
    for (Flavour fl : {Flavour::kPlugin, Flavour::kStandalone}) {
        WholeList w(fl);
        // The list is kept from one mode to the next, so each pass has to work on the flags its
        // predecessor left, as in a running program.
        for (int32_t mode : {0, 1, 2, 3, 4}) {
            SCOPED_TRACE(mode);
            w.list->layoutState().lastOperatingMode = mode;
            w.list->runModePass(w.engine);
            for (const Reach& r : kReaches) {
                const Param* p = elementOf(w, r.id, r.copy);
                // Fatal because the next line dereferences the pointer. It also demands that each
                // element of kReaches exists in both flavours tested, so an element belonging to
                // one flavour can't be added to the table.
                ASSERT_NE(p, nullptr) << r.id;
                EXPECT_EQ(p->isLevelReached(), mode >= r.minimum) << r.id << (r.copy ? " copy" : "");
            }
        }
    }
}

// Tests the lowest and the highest mode. A marker given a minimum by mistake would lose its flag
// in mode 0.
TEST(ModePass, SectionMarkersKeepTheirFlag) {
    WholeList w(Flavour::kPlugin);
    for (int32_t mode : {0, 4}) {
        w.list->layoutState().lastOperatingMode = mode;
        w.list->runModePass(w.engine);
        for (int32_t id : {10382, 10380, 10378, 10710, 10711, 10712, 10713, 10379, 10381, 10383}) {
            const Param* p = elementOf(w, id, false);
            ASSERT_NE(p, nullptr) << id;
            EXPECT_TRUE(p->isLevelReached()) << id;
        }
    }
}

TEST(ModePass, BurstProtectionColumnsWidenWithTheMode) {
    WholeList w(Flavour::kPlugin);
    // Indexed by the mode: modes 0 to 2 give 3 columns, mode 3 gives 4 and mode 4 gives 6.
    const int32_t expected[] = {3, 3, 3, 4, 6};
    int32_t heading = -1;
    // Without a break the last position holding 10491 is kept. The check after the loop asks for
    // more than 0, not just for a find, because the element right before the heading is read next.
    for (int32_t pos = 0; pos < w.list->count(); ++pos)
        if (w.list->at(pos)->getId() == 10491) heading = pos;
    ASSERT_GT(heading, 0);
    ASSERT_EQ(w.list->at(heading - 1)->getType(), kTypeBr);
    // The final 2 follows 4, so the columns also have to shrink from 6 back to 3. The line break
    // before the heading must carry the same number as the heading.
    for (int32_t mode : {0, 1, 2, 3, 4, 2}) {
        w.list->layoutState().lastOperatingMode = mode;
        w.list->runModePass(w.engine);
        EXPECT_EQ(w.list->at(heading)->columnValue(), expected[mode]) << mode;
        EXPECT_EQ(w.list->at(heading - 1)->columnValue(), expected[mode]) << mode;
    }
}

TEST(ModePass, ModesOutOfRangeActAsTheNearest) {
    struct Case {
        int32_t mode, nearest;
    };
    // The extremes show why the mode has to be clamped. Compared as it stands, the largest int32_t
    // would exceed even the minimum 100 and reach elements that no mode reaches, and a negative
    // mode would miss those with minimum 0.
    const Case cases[] = {
        {-1, 0}, {5, 4}, {std::numeric_limits<int32_t>::max(), 4}, {std::numeric_limits<int32_t>::min(), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        WholeList w(Flavour::kStandalone);
        w.list->layoutState().lastOperatingMode = c.mode;
        w.list->runModePass(w.engine);
        for (const Reach& r : kReaches)
            EXPECT_EQ(elementOf(w, r.id, r.copy)->isLevelReached(), c.nearest >= r.minimum) << r.id;
        // Through the rules: the option value the list holds, clamped.
        WholeList v(Flavour::kPlugin);
        v.get<PEnum>(1545)->setValue(c.mode);
        refresh(v);
        // Only the range is demanded on this path. Which mode within 0 to 4 the rules settle on
        // for such a value is left open.
        const int32_t last = v.list->layoutState().lastOperatingMode;
        EXPECT_GE(last, 0);
        EXPECT_LE(last, 4);
    }
}

// A pass must depend on the mode and not on its own earlier results; otherwise repeated refreshes
// would let flags, widths or columns drift.
TEST(ModePass, ASecondPassChangesNothing) {
    WholeList w(Flavour::kStandalone);
    w.list->layoutState().lastOperatingMode = 3;
    w.list->runModePass(w.engine);
    std::vector<int> first;
    for (int32_t pos = 0; pos < w.list->count(); ++pos) {
        const Param* p = w.list->at(pos);
        // Packs three flags into one number: reached adds 1, enabled 2 and active 4, so an element
        // that is reached and active but disabled gives 5. The entry after it packs the width and
        // the columns, where width 50 with 3 columns would give 50003.
        first.push_back(p->isLevelReached() * 1 + p->isEnabled() * 2 + p->isActive() * 4);
        first.push_back(p->getWidth() * 1000 + p->columnValue());
    }
    w.list->runModePass(w.engine);
    // Walks the snapshot in the order it was filled, two entries per position. Both loops must
    // therefore push and compare the same things in the same order.
    size_t k = 0;
    for (int32_t pos = 0; pos < w.list->count(); ++pos) {
        const Param* p = w.list->at(pos);
        EXPECT_EQ(first[k++], p->isLevelReached() * 1 + p->isEnabled() * 2 + p->isActive() * 4) << pos;
        EXPECT_EQ(first[k++], p->getWidth() * 1000 + p->columnValue()) << pos;
    }
}

}  // namespace
}  // namespace brevant::testing
