// The relayout of the processing section over the whole list: block
// switches greyed by the Hear selection, settings greyed by their block
// switch, the element rules that differ, the noise gate thresholds.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/catalogue/whole_list.h"

namespace brevant::testing {
namespace {

// Brings together the two kinds of input a relayout reads: element values, set through setOn or
// get, and engine state, set through s() or engine.values. Changes to either show in active() only
// after relayout() has run.
struct Whole : WholeList {
    Whole() : WholeList(Flavour::kPlugin) {}
    StageSettings& s() { return engine.stageSettings(); }
    void relayout() { list->relayout(engine); }
    void setOn(int32_t id, bool on) { get<PBool>(id)->setValue(on); }
    bool active(int32_t id) { return list->find(id)->isActive(); }
};

// Every flag of every element taken, so a later pass shows what it raised.
void drainFlags(ParamList& list) {
    for (int32_t pos = 0; pos < list.count(); ++pos) {
        Param* p = list.at(pos);
        for (int obs = 0; obs < kObserverSlots; ++obs) {
            // The qualified name calls Param's own pollChanged, whatever a derived class defines.
            // Each observer slot is polled separately, as the flags are kept per observer.
            p->Param::pollChanged(obs);
            p->pollLabelsChanged(obs);
            p->pollRangeChanged(obs);
        }
    }
}

// Covers positions begin up to but not including end. It asks for pending flags and polls none.
// The break lists an element once however many observers or flags are pending; an id held by
// several elements can still appear more than once.
std::vector<int32_t> flagged(ParamList& list, int32_t begin, int32_t end) {
    std::vector<int32_t> ids;
    for (int32_t pos = begin; pos < end; ++pos) {
        Param* p = list.at(pos);
        for (int obs = 0; obs < kObserverSlots; ++obs)
            if (p->valueChangedPending(obs) || p->labelsChangedPending(obs) || p->rangeChangedPending(obs)) {
                ids.push_back(p->getId());
                break;
            }
    }
    return ids;
}

// One row of the rule table: setup changes the state, then after a relayout the ids in active must
// be active and those in greyed must not be.
struct RuleCase {
    const char* name;
    std::function<void(Whole&)> setup;
    std::vector<int32_t> active;
    std::vector<int32_t> greyed;
};

TEST(ProcessingRelayout, RulesGreyAndShowByTheirConditions) {
    const std::vector<RuleCase> cases = {
        {"no Hear selected: every block switch active",
         [](Whole&) {},
         {2868, 351, 3030, 2782, 11, 313, 2176, 4102, 25, 1003, 4100, 225},
         {}},
        {"Hear at the AGC: later blocks greyed, earlier ones active",
         [](Whole& w) {
             w.setOn(25, true);
             w.s().hear.selected = 10;
         },
         {2868, 351, 3030, 2782, 11, 2176, 4102, 25},
         {1260, 4100, 226, 2800, 543, 1003}},
        {"AGC off: the compressor switch and the AGC settings greyed",
         [](Whole& w) {
             // 2608 is switched on and still expected greyed: with 25 off, its own value doesn't
             // matter.
             w.setOn(25, false);
             w.setOn(2608, true);
         },
         {25},
         {1260, 29, 277, 2608, 2609, 4006}},
        {"AGC on, one AGC band: band rules by the band count",
         [](Whole& w) {
             // 25 has to be switched on again here because the case before left it off.
             w.setOn(25, true);
             w.setOn(2608, false);
             w.get<PInt>(254)->setValue(1);
         },
         {29, 31, 277, 339},
         {30, 32, 378, 255, 271, 10036, 10037}},
        {"latency 1024: neither the hole filler nor the pre-ringing killer",
         [](Whole& w) {
             // 2782 is on in all three latency cases, so only 263 decides. Its values 10, 11 and
             // 12 match the latencies in the names as powers of two: 2^10 = 1024, 2^11 = 2048,
             // 2^12 = 4096.
             w.setOn(2782, true);
             w.get<PEnum>(263)->setValue(10);
         },
         {2782},
         {3960, 3961}},
        {"latency 2048: the hole filler only",
         [](Whole& w) {
             w.setOn(2782, true);
             w.get<PEnum>(263)->setValue(11);
         },
         {3961},
         {3960}},
        {"latency 4096: both",
         [](Whole& w) {
             w.setOn(2782, true);
             w.get<PEnum>(263)->setValue(12);
         },
         {3960, 3961},
         {}},
        {"Hear buttons off: Hear and Difference switches greyed",
         [](Whole& w) {
             // Both block switches are on, so the greyed ids below can't be explained by a block
             // being off.
             w.setOn(11, true);
             w.setOn(25, true);
             w.engine.values.hearButtons = false;
         },
         {11, 25},
         {4043, 4044, 4048, 12, 4050, 4051, 1261}},
        {"Hear buttons on: the noise gate's Difference follows its switch",
         [](Whole& w) {
             w.setOn(11, true);
             w.engine.values.hearButtons = true;
         },
         {4048, 12, 218, 224},
         {}},
        {"noise gate off: its bands greyed, FM hiss always active",
         [](Whole& w) { w.setOn(11, false); },
         {313},
         {12, 218, 224, 10083}},
        {"Ravodud Urudezor with 3 bands: columns 0-2 active",
         [](Whole& w) {
             // Ids are written as row start plus column. With 3 bands column 2 is the last active
             // one, so 2264 + 2 is active and 2264 + 3 greyed. The row at 2224 ends one column
             // earlier: + 1 is active, + 2 greyed.
             w.setOn(2176, true);
             w.get<PInt>(2178)->setValue(3);
             w.get<PInt>(10569)->setValue(3);
             w.engine.values.hearButtons = true;
         },
         {2264, 2266, 2274 + 2, 10865, 10867, 2194 + 2, 2204 + 2, 2224 + 1},
         {2264 + 3, 2264 + 8, 10868, 2194 + 3, 2204 + 3, 2224 + 2, 10569}},
        {"dehummer data loaded and matching: its data settings active",
         [](Whole& w) {
             // Sets every condition explicitly. The collecting case that follows changes only the
             // collect flag and relies on the switch and profile state left from here.
             w.setOn(2868, true);
             w.engine.values.hearButtons = true;
             w.s().noiseRemover.profileReady = true;
             w.s().noiseRemover.profiles[0].geometryMatches = true;
             w.s().noiseRemover.collect = false;
         },
         {2879, 2874, 2869, 10703, 10702},
         {}},
        {"dehummer collecting: the data settings greyed",
         [](Whole& w) { w.s().noiseRemover.collect = true; },
         {10703},
         {2879, 2874, 2869}},
        {"deprecated 3951 follows 422 and 2455 the early phase rotation",
         [](Whole& w) {
             w.setOn(4102, true);
             w.setOn(257, true);
             w.get<PEnum>(263)->setValue(11);
         },
         {2455},
         {332, 333}},
    };
    // One list and engine serve all cases, so state carries over from case to case. Reordering,
    // removing or inserting a case can change what later ones see.
    Whole w;
    for (const RuleCase& c : cases) {
        c.setup(w);
        w.relayout();
        for (int32_t id : c.active) EXPECT_TRUE(w.active(id)) << c.name << ": " << id;
        for (int32_t id : c.greyed) EXPECT_FALSE(w.active(id)) << c.name << ": " << id;
    }
}

TEST(ProcessingRelayout, OverviewCopiesFollowTheLockAndAFixedStateRaisesNothing) {
    Whole w;
    const int32_t at = w.list->indexOf(10081);
    // The copies of 6, 7 and 540 on the processing overview.
    std::vector<Param*> copies;
    // The copies share their ids with the original elements, so looking up by id isn't enough. The
    // scan over the 12 positions from 10081 picks them out by type and id together.
    for (int32_t pos = at; pos < at + 12; ++pos) {
        Param* p = w.list->at(pos);
        if (p->getType() == kTypeCopy && (p->getId() == 6 || p->getId() == 7 || p->getId() == 540))
            copies.push_back(p);
    }
    // Without this check a missing copy would go unnoticed, since the loops below would simply
    // have fewer elements to test.
    ASSERT_EQ(copies.size(), 3u);
    w.list->setConfigUnlocked(false);
    w.relayout();
    for (Param* p : copies) EXPECT_FALSE(p->isEnabled()) << p->getId();
    w.list->setConfigUnlocked(true);
    w.relayout();
    for (Param* p : copies) EXPECT_TRUE(p->isEnabled()) << p->getId();
    // The heading 10081 shown while the settings are locked: the second
    // store decides, and a relayout that changes nothing raises no flag.
    w.list->setConfigUnlocked(false);
    // Lets the change to locked settle first. Its flags are then drained, so that anything pending
    // after the next relayout was raised by that relayout alone.
    w.relayout();
    ASSERT_TRUE(w.list->find(10081)->isShown());
    drainFlags(*w.list);
    w.relayout();
    int32_t begin = 0, end = 0;
    // Fills begin and end with the bounds of section 1; only elements in that range are checked
    // here.
    w.list->sectionRange(1, begin, end);
    EXPECT_EQ(flagged(*w.list, begin, end), std::vector<int32_t>{});
}

// A relayout must be idempotent. The first run applies the rules to a state that triggers several
// of them, including 7 at 1.5; after draining, a second run over the same state may raise no flag
// anywhere in the list.
TEST(ProcessingRelayout, SecondRunChangesNothing) {
    Whole w;
    w.setOn(25, true);
    w.setOn(2176, true);
    w.get<PInt>(2178)->setValue(4);
    w.get<PFloat>(7)->setValue(1.5f);
    w.s().hear.selected = 7;
    w.relayout();
    drainFlags(*w.list);
    w.relayout();
    EXPECT_EQ(flagged(*w.list, 0, w.list->count()), std::vector<int32_t>{});
}

// The rule works in both directions. With 7 at 1.5 the relayout turns 540 off and sets the maximum
// of 7 to 10. With 7 at 0.5 the switch 540 stays on and the maximum drops to 1.
TEST(ProcessingRelayout, PostAmplifierAboveZeroDecibelsLiftsTheLimit) {
    Whole w;
    w.setOn(540, true);
    w.get<PFloat>(7)->setValue(1.5f);
    w.relayout();
    EXPECT_FALSE(w.get<PBool>(540)->getValue());
    EXPECT_FLOAT_EQ(w.get<PFloat>(7)->getMax(), 10.0f);
    // Goes below 1.0 before 540 is switched on again; at 1.5 the relayout would clear the switch
    // as it did above.
    w.get<PFloat>(7)->setValue(0.5f);
    w.setOn(540, true);
    w.relayout();
    EXPECT_TRUE(w.get<PBool>(540)->getValue());
    EXPECT_FLOAT_EQ(w.get<PFloat>(7)->getMax(), 1.0f);
}

TEST(ProcessingRelayout, NoiseGateThresholdsFromTheEngineValues) {
    struct Case {
        float total, level, threshold;
    };
    // max(0.1, 327.68 x n x l / 8): 1.0 and 0.5 give 20.48.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 2.0 and 1.0 give 327.68 * 2 / 8 = 81.92. A zero factor falls to the floor of 0.1, and a NaN
    // level or an infinite total must end there too, although the plain formula would give
    // infinity for the latter.
    for (const Case c : {Case{1.0f, 0.5f, 20.48f}, Case{0.0f, 0.5f, 0.1f}, Case{1.0f, 0.0f, 0.1f},
                         Case{2.0f, 1.0f, 81.92f}, Case{1.0f, nan, 0.1f}, Case{inf, 1.0f, 0.1f}}) {
        // A new list and engine for each case, so a threshold left from the previous one can't
        // pass for a result.
        Whole w;
        w.s().noiseGateLevels.totalLevel = c.total;
        // Bands are counted from 1 to 7; index 0 is neither set nor checked.
        for (size_t k = 1; k <= 7; ++k) w.s().noiseGateLevels.bandLevel[k] = c.level;
        w.relayout();
        for (size_t k = 1; k <= 7; ++k) {
            EXPECT_TRUE(std::isfinite(w.s().noiseGate.bandLevel[k]));
            // Floats near 81.92 lie about 7.6e-6 apart, so this tolerance allows a difference of
            // one step there.
            EXPECT_NEAR(w.s().noiseGate.bandLevel[k], c.threshold, 1e-5f) << c.total << " " << c.level;
        }
    }
}

}  // namespace
}  // namespace brevant::testing
