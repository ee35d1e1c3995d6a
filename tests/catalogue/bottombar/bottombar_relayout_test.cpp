// The relayout of the bottom bar over the whole list: the vertical meter
// block by the window flags, band meters by the shown band counts, the
// waveforms by their time scale, the singleband view, and the Hear rule of
// the passes with every section's relayout in place.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "params/registry_ids.h"
#include "tests/catalogue/whole_list.h"
#include "tests/support/temp_dir.h"

namespace brevant::testing {
namespace {

// Builds the complete plugin list and checks how a relayout or a pass changes the state of the
// bottom bar's elements. A test changes an input, such as a window hint, a band count or a
// compressor switch, runs the relayout or a store or load pass, and reads spacing, columns and the
// enabled or active state back. Meter copies carry the id of the element they show, so they are
// gathered by position and type instead of through find(). Most tests run their cases one after
// another on the same list, so a case also has to undo what the case before it left behind.
struct Whole : WholeList {
    Whole() : WholeList(Flavour::kPlugin) {}
    StageSettings& s() { return engine.stageSettings(); }
    void relayout() { list->relayout(engine); }
    // The copies of `id` after position `from`, in order.
    std::vector<Param*> copiesOf(int32_t id, int32_t from) const {
        std::vector<Param*> out;
        for (int32_t i = from; i < list->count(); ++i) {
            Param* p = list->at(i);
            // A copy reports the id of the element it shows, so the type must match too; otherwise
            // the original would be counted when it lies after `from`.
            if (p->getType() == kTypeCopy && p->getId() == id) out.push_back(p);
        }
        return out;
    }
};

TEST(BottomBarRelayout, VerticalMeterBlockByTheWindowFlags) {
    struct Case {
        bool wide, transmitter, side;
        int32_t breakSpacing, headingSpacing, columns;
        bool headingShown;
        int32_t scaleSpacing;
        bool scaleShown;
        int32_t secondSpacing;
        bool secondShown;
    };
    // The columns are four without the side panel and none with it, plus one for the transmitter:
    // 4, 1, 5, 0, 4, 1 down the table. No columns means a hidden heading. The scale is shown
    // without the side panel, the second one with the transmitter. In a narrow window all spacings
    // are 0, whatever the other two flags say.
    const Case cases[] = {
        {true, false, false, 13, 10, 4, true, 10, true, 10, false},
        {true, true, true, 3, 3, 1, true, 7, false, 5, true},
        {true, true, false, 10, 10, 5, true, 7, true, 10, true},
        {true, false, true, 0, 0, 0, false, 10, false, 5, false},
        {false, false, false, 0, 0, 4, true, 0, true, 0, false},
        {false, true, true, 0, 0, 1, true, 0, false, 0, true},
    };
    Whole w;
    for (const Case& c : cases) {
        // Taken by reference, because the relayout reads the list's own hints; flags written into
        // a copy would never reach it.
        auto& hints = w.list->windowHints();
        hints.above650 = c.wide ? 1 : 0;
        hints.fmLayout[0] = c.transmitter ? 1 : 0;
        hints.sidePanel = c.side ? 1 : 0;
        w.relayout();
        // The three flags as digits for the failure message: 101 is a wide window with the side
        // panel and no transmitter.
        const std::string name =
            std::to_string(c.wide) + std::to_string(c.transmitter) + std::to_string(c.side);
        const int32_t heading = w.list->indexOf(10331);
        // The break is reached by its place directly before the heading. The type check stops the
        // test if another element ever comes between them.
        Param* opening = w.list->at(heading - 1);
        ASSERT_EQ(opening->getType(), kTypeBr);
        EXPECT_EQ(opening->getSpacing(), c.breakSpacing) << name;
        EXPECT_EQ(opening->columnValue(), c.columns) << name;
        EXPECT_EQ(w.list->at(heading)->getSpacing(), c.headingSpacing) << name;
        EXPECT_EQ(w.list->at(heading)->columnValue(), c.columns) << name;
        EXPECT_EQ(w.list->at(heading)->isEnabled(), c.headingShown) << name;
        EXPECT_EQ(w.list->find(10622)->getSpacing(), c.scaleSpacing) << name;
        EXPECT_EQ(w.list->find(10622)->isEnabled(), c.scaleShown) << name;
        EXPECT_EQ(w.list->find(10632)->getSpacing(), c.secondSpacing) << name;
        EXPECT_EQ(w.list->find(10632)->isEnabled(), c.secondShown) << name;
    }
}

TEST(BottomBarRelayout, BandMetersByTheShownBandCounts) {
    struct Case {
        int64_t b3, b5, bn;
    };
    Whole w;
    const int32_t bar = w.list->indexOf(10348);  // "BOTTOM 2B"
    // In {5, 3, 2} the counts differ, so a meter that follows the wrong one fails. {0, 9, 9} shows
    // that the copies from 10024 on depend on the first count alone.
    for (const Case c : {Case{0, 0, 0}, Case{9, 9, 9}, Case{5, 3, 2}, Case{0, 9, 9}}) {
        w.get<PInt>(10482)->setValue(c.b3);
        w.get<PInt>(10805)->setValue(c.b5);
        w.get<PInt>(10569)->setValue(c.bn);
        w.relayout();
        for (int32_t i = 0; i < 9; ++i) {
            // Ids run on by band: with a count of 5 the copies of 10464 to 10468 are enabled and
            // those of 10469 to 10472 are not.
            for (Param* p : w.copiesOf(10464 + i, bar))
                EXPECT_EQ(p->isEnabled(), i < c.b3) << c.b3 << " " << i;
            for (Param* p : w.copiesOf(10806 + i, bar))
                EXPECT_EQ(p->isEnabled(), i < c.b5) << c.b5 << " " << i;
            // Both places the Ravodud Urudezor meters appear.
            const std::vector<Param*> rur = w.copiesOf(10865 + i, w.list->indexOf(10361));
            // Checked before the loop, which would pass unnoticed over an empty result.
            EXPECT_EQ(rur.size(), 2u);
            for (Param* p : rur) EXPECT_EQ(p->isEnabled(), i < c.bn) << c.bn << " " << i;
        }
        for (int32_t i = 0; i < 10; ++i)
            for (Param* p : w.copiesOf(10024 + i, bar)) EXPECT_EQ(p->isEnabled(), c.b3 == 0) << i;
        // 10359 and 10617 stand in for 10478 and 10618 while no band is shown, so exactly one pair
        // is enabled at any count.
        EXPECT_EQ(w.list->find(10359)->isEnabled(), c.b3 == 0);
        EXPECT_EQ(w.list->find(10617)->isEnabled(), c.b3 == 0);
        EXPECT_EQ(w.list->find(10478)->isEnabled(), c.b3 != 0);
        EXPECT_EQ(w.list->find(10618)->isEnabled(), c.b3 != 0);
        EXPECT_EQ(w.list->find(10478)->columnValue(), c.b3);
        EXPECT_EQ(w.list->find(10826)->columnValue(), c.b5);
        EXPECT_EQ(w.list->find(10596)->columnValue(), c.bn);
        // Stays enabled at every count, even when 10826 before it has no columns.
        EXPECT_TRUE(w.list->find(10827)->isEnabled());
    }
}

TEST(BottomBarRelayout, WaveformsByTheirTimeScale) {
    Whole w;
    auto* main = dynamic_cast<PWave*>(w.list->find(2612));
    ASSERT_NE(main, nullptr);
    struct Case {
        const char* scale;
        bool active;
    };
    // The threshold lies between the two values and 0.0025 is already active. The repeated 0.0024
    // checks that the waveforms also go inactive again.
    for (const Case c : {Case{"0.0024", false}, Case{"0.0025", true}, Case{"0.0024", false}}) {
        main->valueFromText(0, c.scale);
        w.relayout();
        EXPECT_EQ(w.list->find(10327)->isActive(), c.active) << c.scale;
        EXPECT_EQ(w.list->find(10252)->isActive(), c.active) << c.scale;
        for (Param* p : w.copiesOf(10251, w.list->indexOf(10361)))
            EXPECT_EQ(p->isActive(), c.active) << c.scale;
    }
}

TEST(BottomBarRelayout, SinglebandViewKeepsTheLastShownMeters) {
    struct Step {
        const char* what;
        bool classic, second;
        int32_t type;
        int32_t view;
    };
    // The order matters, since with both switches off the view stays what it was. Classic on gives
    // 1; second on gives 3 for type 2 and 2 for type 1. So the second step keeps 1 although the
    // type is now 2, and the fourth keeps 3 although it is back at 1.
    const Step steps[] = {
        {"classic on", true, false, 1, 1},          {"classic off again", false, false, 2, 1},
        {"second on, new type", false, true, 2, 3}, {"second off", false, false, 1, 3},
        {"second on, old type", false, true, 1, 2}, {"both off", false, false, 2, 2},
    };
    Whole w;
    // Built with both off: the second compressor's meters by its type.
    const int32_t type = w.get<PEnum>(3699)->selectedValue();
    EXPECT_EQ(w.bar.singlebandDisplayMode(), type == 2 ? 3 : 2);
    for (const Step& s : steps) {
        w.get<PBool>(281)->setValue(s.classic);
        w.get<PBool>(549)->setValue(s.second);
        w.get<PEnum>(3699)->setValue(s.type);
        w.relayout();
        EXPECT_EQ(w.bar.singlebandDisplayMode(), s.view) << s.what;
        EXPECT_EQ(w.list->find(10352)->isEnabled(), s.view == 1) << s.what;
        // 10451 serves both types of the second compressor; the copies checked below tell the
        // types apart.
        EXPECT_EQ(w.list->find(10451)->isEnabled(), s.view == 2 || s.view == 3) << s.what;
        const int32_t bar = w.list->indexOf(10348);
        EXPECT_EQ(w.copiesOf(10446, bar).front()->isEnabled(), s.view == 2) << s.what;
        EXPECT_EQ(w.copiesOf(10763, bar).front()->isEnabled(), s.view == 3) << s.what;
    }
}

TEST(BottomBarRelayout, HearRuleReloadsOnceAndNeverDuringALoad) {
    Whole w;
    w.get<PBool>(4050)->setValue(true);  // AGC
    w.list->storeToEngine(w.engine);
    // A single switch breaks no rule, so this store needs no reload.
    EXPECT_EQ(w.passes.nestedLoads(), 0);
    w.get<PBool>(4053)->setValue(true);  // the first multiband compressor, newly on
    w.list->storeToEngine(w.engine);
    EXPECT_EQ(w.passes.nestedLoads(), 1);
    EXPECT_EQ(w.s().hear.switches[HearSelection::kInputAgc], 0);
    EXPECT_EQ(w.s().hear.switches[HearSelection::kMultiband3], 1);
    EXPECT_FALSE(w.get<PBool>(4050)->getValue());
    EXPECT_TRUE(w.get<PBool>(4053)->getValue());
    // The relayouts that follow find one switch on: no further reload.
    w.list->storeToEngine(w.engine);
    w.list->loadFromEngine(w.engine);
    w.relayout();
    EXPECT_EQ(w.passes.nestedLoads(), 1);

    TempDir dir;
    const std::string path = dir.path() + "/hear.bvp";
    // The stream is a temporary, destroyed at the end of this statement, so the file is written
    // and closed before loadSettings opens it.
    std::ofstream(path) << "[Pre Compressor]\nHear=1\n[Multiband Compressor 5]\nHear=1\n";
    ASSERT_TRUE(w.list->loadSettings(false, path, kScopeAllSettings, w.engine));
    // The file turns on two switches and one remains, yet the count is still 1: the rule was
    // applied within the load, without a nested one.
    EXPECT_EQ(w.passes.nestedLoads(), 1);
    int on = 0;
    for (uint8_t sw : w.s().hear.switches) on += sw;
    EXPECT_EQ(on, 1);
}

// A second Hear switch another writer turned on in the engine: the frame's
// layout pass and the mode pass keep the newest one, reload the elements
// once, and a pass that finds one switch on reloads nothing.
TEST(BottomBarRelayout, FrameAndModePassesKeepOneHearSwitchOn) {
    for (const bool modePass : {false, true}) {
        SCOPED_TRACE(modePass ? "mode pass" : "layout pass");
        Whole w;
        w.get<PBool>(4050)->setValue(true);  // AGC
        w.list->storeToEngine(w.engine);
        const int32_t loads = w.passes.nestedLoads();
        // Written straight into the engine, so element 4053 still shows off until the pass reloads
        // the elements.
        w.s().hear.switches[HearSelection::kMultiband3] = 1;
        const auto pass = [&] {
            if (modePass)
                w.list->runModePass(w.engine);
            else
                ASSERT_TRUE(w.list->updateLayout(w.engine));
        };
        pass();
        EXPECT_EQ(w.passes.nestedLoads(), loads + 1);
        EXPECT_EQ(w.s().hear.switches[HearSelection::kInputAgc], 0);
        EXPECT_EQ(w.s().hear.switches[HearSelection::kMultiband3], 1);
        EXPECT_FALSE(w.get<PBool>(4050)->getValue());
        EXPECT_TRUE(w.get<PBool>(4053)->getValue());
        pass();
        EXPECT_EQ(w.passes.nestedLoads(), loads + 1);
    }
}

}  // namespace
}  // namespace brevant::testing
