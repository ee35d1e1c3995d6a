// The registry: construction, lookups, label buffers, scopes, resets and the
// page hierarchy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/log/error_state.h"
#include "tests/params/registry_support.h"

namespace brevant {
namespace {

using testing::FnCatalogue;
using testing::marker;
using testing::MiniCatalogue;
using testing::number;
using testing::page;
using testing::put;
using testing::RecordingPasses;
using testing::TestCore;

struct TwoCards : SoundCardList {
    int32_t sound_card_count(int32_t direction) const override {
        return direction == 0 ? 2 : direction == 1 ? 1 : -1;
    }
    std::string sound_card_name(int32_t direction, int32_t device) const override {
        if (device < -1 || device >= sound_card_count(direction)) return "";
        return (direction == 0 ? "in " : "out ") + std::to_string(device) + std::string(40, 'x');
    }
};

TEST(Registry, ConstructionFillsTheTablesThenRunsBuildersAndPasses) {
    TestCore core;
    TwoCards cards;
    core.cards = &cards;
    RecordingPasses passes;
    std::vector<std::string> order;
    FnCatalogue cat;
    cat.configuration = [&](ParamList& l, int32_t& p) {
        order.push_back("configuration@" + std::to_string(p));
        EXPECT_EQ(l.inputDeviceTable().count, 3);  // tables exist before the builders run
        number(l, p, 1, "S", "A");
    };
    cat.processing = [&](ParamList&, int32_t& p) { order.push_back("processing@" + std::to_string(p)); };
    cat.bands = [&](ParamList& l, int32_t& p) {
        order.push_back("bands@" + std::to_string(p));
        number(l, p, 2, "S", "B");
    };
    cat.bottomBar = [&](ParamList&, int32_t& p) { order.push_back("bottomBar@" + std::to_string(p)); };
    ParamList list(core, cat, &passes);
    EXPECT_EQ(order, (std::vector<std::string>{"configuration@0", "processing@1", "bands@1", "bottomBar@2"}));
    EXPECT_EQ(passes.calls,
              (std::vector<std::string>{"fixed Multiband Compressor 3", "fixed Multiband Compressor 5",
                                        "fixed Ravodud Urudezor 2", "relayout"}));

    const OptionTable in = list.inputDeviceTable();
    ASSERT_EQ(in.count, 3);
    EXPECT_EQ(in.options[0].value, -1);  // the system's default device
    EXPECT_EQ(in.options[1].value, 0);
    EXPECT_EQ(std::string(in.options[0].settingsText), "in -1" + std::string(26, 'x'));  // 31 characters
    EXPECT_STREQ(in.options[2].displayText, in.options[2].settingsText);
    EXPECT_EQ(list.outputDeviceTable().count, 2);
    EXPECT_EQ(list.thirdDeviceTable().count, 0);
    list.fillThirdDeviceTable(cards);  // direction 2 is unknown to this list
    EXPECT_EQ(list.thirdDeviceTable().count, 0);

    EXPECT_EQ(list.topPageId(), 10707);
    EXPECT_EQ(list.bottomPageId(), 10340);
    EXPECT_EQ(list.settingsEnd(), 0);
    EXPECT_FALSE(list.agcCoefficientFlag());
    EXPECT_FALSE(list.isLoading());
    for (int o = 0; o < kObserverSlots; ++o) {
        EXPECT_TRUE(list.takeDirtyFlag(o));
        EXPECT_FALSE(list.takeDirtyFlag(o));
        EXPECT_TRUE(list.takeConfigChangeFlag(o));
    }
    const auto& s = list.layoutState();
    EXPECT_EQ(s.lastOperatingMode, -1);
    EXPECT_EQ(s.lastLanguageIndex, -1);
    EXPECT_EQ(s.linkCaptionBands[0], -1);
    EXPECT_EQ(s.firstModePass, 1);
}

TEST(Registry, WithoutDevicesTheTablesHoldOnlyTheDefaultDevice) {
    TestCore core;
    FnCatalogue cat;
    ParamList list(core, cat);
    ASSERT_EQ(list.inputDeviceTable().count, 1);
    EXPECT_EQ(list.inputDeviceTable().options[0].value, -1);
    EXPECT_EQ(list.outputDeviceTable().count, 1);
}

TEST(Registry, LookupsFollowTheLastRealElementOfAnId) {
    TestCore core;
    FnCatalogue cat;
    Param *first = nullptr, *second = nullptr, *copy = nullptr;
    cat.configuration = [&](ParamList& l, int32_t& p) {
        first = number(l, p, 5, "Stereo", "Width");
        copy = put<PCopy>(l, p, 5, 0, 0, -1, -1, -1);
        put<PEmpty>(l, p);
        l.add(7, nullptr, p++);  // an element whose creation failed
        second = put<PFloat>(l, p, 5, 0.0f, 1.0f, 1.0f, 0.0f, 2, 1.0f, makeHostNames("Wid2"), "Stereo",
                             "Width 2", makeLabelSet("W2"), 1.0f);
        put<PFloat>(l, p, 6, 0.0f, 1.0f, 1.0f, 0.0f, 2, 1.0f, makeHostNames("Wid2"), "Stereo", "Width",
                    makeLabelSet("W3"), 1.0f);
        number(l, p, 8, "Stereo Width", "2");  // no other section and key run together into it
    };
    ParamList list(core, cat);
    EXPECT_EQ(list.count(), 7);
    EXPECT_EQ(list.find(5), second);  // the later duplicate wins; the copy never does
    EXPECT_EQ(list.indexOf(5), 4);
    EXPECT_EQ(list.at(1), copy);
    EXPECT_EQ(list.indexOf(-1), -1);
    EXPECT_EQ(list.find(7), nullptr);  // a null entry stays null
    EXPECT_EQ(list.at(3), nullptr);
    EXPECT_EQ(list.find(99), nullptr);
    EXPECT_EQ(list.at(-1), nullptr);
    EXPECT_EQ(list.at(7), nullptr);
    EXPECT_EQ(list.findByKey("Stereo", "Width"), list.at(5));
    EXPECT_EQ(list.findByKey("Stereo", "Width 2"), second);
    EXPECT_EQ(list.findByKey("Stereo", "Missing"), nullptr);
    EXPECT_EQ(list.findByKey("StereoWidth", ""), nullptr);
    EXPECT_EQ(list.findByKey("Stereo Width", "2"), list.at(6));
    EXPECT_EQ(list.findByHostName("Wid2"), list.at(5));
    EXPECT_EQ(list.findByHostName(""), nullptr);  // no host name is no name
    EXPECT_EQ(first->getId(), 5);
}

TEST(Registry, AWrongPositionIsReportedAndTheRealOneMapped) {
    TestCore core;
    FnCatalogue cat;
    cat.configuration = [](ParamList& l, int32_t& p) {
        number(l, p, 1, "S", "A");
        int32_t wrong = 7;
        number(l, wrong, 2, "S", "B");
    };
    const int32_t errors = error_state().errorCount.load();
    ParamList list(core, cat);
    EXPECT_EQ(list.indexOf(2), 1);
    EXPECT_EQ(error_state().errorCount.load(), errors + 1);
}

TEST(Registry, LabelBuffersRotateThroughEight) {
    TestCore core;
    FnCatalogue cat;
    ParamList list(core, cat);
    const char* first = list.formatLabel("New method Subtract - band %d", 3);
    EXPECT_STREQ(first, "New method Subtract - band 3");
    EXPECT_STREQ(list.formatLabelText("Band %s noise", "low"), "Band low noise");
    for (int i = 0; i < 6; ++i) list.nextLabelBuffer();
    EXPECT_STREQ(first, "New method Subtract - band 3");  // seven calls later still intact
    EXPECT_EQ(list.formatLabel("%d", 1), first);          // the eighth reuses it
    // Long results are cut to 128 characters; a text conversion given a
    // number is copied as text.
    EXPECT_EQ(std::string(list.formatLabelText("%s", std::string(300, 'a').c_str())).size(), 128u);
    EXPECT_STREQ(list.formatLabel("%s|%d", 4), "%s|4");
}

TEST(Registry, ModeUpdateCounterNeverGoesBelowZero) {
    TestCore core;
    FnCatalogue cat;
    ParamList list(core, cat);
    EXPECT_TRUE(list.beginModeUpdate());
    EXPECT_FALSE(list.beginModeUpdate());  // re-entered: the body does not run
    list.endModeUpdate();
    list.endModeUpdate();
    list.endModeUpdate();
    EXPECT_EQ(list.modeUpdateDepth(), 0);
    EXPECT_TRUE(list.beginModeUpdate());
}

TEST(Registry, EnablingAnElementRaisesTheDirtyFlagsOnlyOnChange) {
    TestCore core;
    FnCatalogue cat;
    cat.configuration = [](ParamList& l, int32_t& p) { number(l, p, 3, "S", "K"); };
    ParamList list(core, cat);
    for (int o = 0; o < kObserverSlots; ++o) list.takeDirtyFlag(o);
    list.setElementEnabled(3, true);    // already shown
    list.setElementEnabled(42, false);  // not registered
    EXPECT_FALSE(list.takeDirtyFlag(0));
    list.setElementEnabled(3, false);
    EXPECT_FALSE(list.find(3)->isShown());
    EXPECT_TRUE(list.takeDirtyFlag(0));
    EXPECT_TRUE(list.takeDirtyFlag(18));
    EXPECT_FALSE(list.takeDirtyFlag(0));
}

// A list with every fixed scope and a page tree:
//   0 10382  1 10380  2 10378  3 10710  4 10177 (0)  5 a  6 10194 (1)  7 b
//   8 10711  9 10712  10 10707 (0)  11 10212 (1)  12 c  13 off (2, switched off)
//   14 d  15 10300 (2)  16 e  17 10301 (3)  18 10302 (2)  19 10213 (1)  20 f
//   [settings end] 21 10713  22 10379  23 10381  24 10383  25 10340 (0)  26 g
class ScopeList : public ::testing::Test {
protected:
    ScopeList() {
        cat_.configuration = [](ParamList& l, int32_t& p) {
            marker(l, p, 10382, "---ALLSETTINGS START---");
            marker(l, p, 10380, "---AUDIO/FM START---");
        };
        cat_.processing = [](ParamList& l, int32_t& p) {
            marker(l, p, 10378, "---AUDIO START---");
            marker(l, p, 10710, "---REPAIR START---");
            page(l, p, 10177, 0, "Repair");
            number(l, p, 1, "S", "a");
            page(l, p, 10194, 1, "Declipper");
            number(l, p, 2, "S", "b");
            marker(l, p, 10711, "---REPAIR END---");
            marker(l, p, 10712, "---PROCESSING START---");
            page(l, p, 10707, 0, "Processing");
            page(l, p, 10212, 1, "AGC");
            number(l, p, 3, "S", "c");
            page(l, p, 10299, 2, "Off")->setHidden(true);
            number(l, p, 4, "S", "d");
            page(l, p, 10300, 2, "AGC 1");
            number(l, p, 5, "S", "e");
            page(l, p, 10301, 3, "AGC 1 detail");
            page(l, p, 10302, 2, "AGC 2");
            page(l, p, 10213, 1, "Stereo");
            number(l, p, 6, "S", "f");
        };
        cat_.bands = [this](ParamList& l, int32_t& p) {
            if (markEnd_) l.markSettingsEnd(l.count());
            marker(l, p, 10713, "---PROCESSING END---");
            marker(l, p, 10379, "---AUDIO END---");
            marker(l, p, 10381, "---AUDIO/FM END---");
            marker(l, p, 10383, "---ALLSETTINGS END---");
        };
        cat_.bottomBar = [](ParamList& l, int32_t& p) {
            page(l, p, 10340, 0, "BOTTOM 1");
            number(l, p, 7, "S", "g");
        };
    }
    std::pair<int32_t, int32_t> range(ParamList& l, int32_t scope) {
        int32_t b = -5, e = -5;
        l.scopeRange(scope, b, e);
        return {b, e};
    }
    TestCore core_;
    FnCatalogue cat_;
    bool markEnd_ = true;
};

TEST_F(ScopeList, EachScopeCoversItsRange) {
    ParamList l(core_, cat_);
    const struct {
        int32_t scope;
        int32_t begin, end;
    } cases[] = {
        {10384, 2, 22},   // "---AUDIO START---" to "---AUDIO END---"
        {10385, 1, 23},   // audio and FM
        {10386, 0, 24},   // all settings
        {10387, 0, 21},   // the settings part
        {10708, 3, 8},    // repair
        {10709, 9, 21},   // processing
        {11069, 6, 8},    // from the declipper page on
        {10177, 5, 10},   // a level-0 page runs to the next level-0 page
        {10212, 12, 19},  // the switched-off sub-level inside does not end it
        {10300, 16, 18},  // its level-3 child belongs to it
        {10301, 18, 18},  // empty: the next level-2 page follows at once
        {10213, 20, 25},  // the last level-1 page runs to the bottom bar's level 0
        {10340, 26, 27},  // the last page runs to the end of the list
        {10299, 14, 15},  // a switched-off page is still a page
        {1, 0, 0},        // no sub-level: empty
        {12345, 0, 0},    // not registered: empty
    };
    for (const auto& c : cases) EXPECT_EQ(range(l, c.scope), std::make_pair(c.begin, c.end)) << c.scope;
}

TEST_F(ScopeList, TheSettingsPartIsEmptyUntilItsEndIsMarked) {
    markEnd_ = false;
    ParamList l(core_, cat_);
    EXPECT_EQ(range(l, 10387), std::make_pair(0, 0));
    l.markSettingsEnd(21);
    EXPECT_EQ(range(l, 10387), std::make_pair(0, 21));
}

TEST(Registry, AMissingMarkerGivesAnEmptyScope) {
    TestCore core;
    FnCatalogue cat;
    cat.configuration = [](ParamList& l, int32_t& p) {
        marker(l, p, 10378, "---AUDIO START---");
        number(l, p, 1, "S", "a");
        marker(l, p, 10711, "---REPAIR END---");  // ends nothing opened
        marker(l, p, 10710, "---REPAIR START---");
    };
    ParamList l(core, cat);
    for (int32_t scope : {10384, 10708, 11069}) {
        int32_t b = -1, e = -1;
        l.scopeRange(scope, b, e);
        EXPECT_EQ(b, e) << scope;
    }
}

TEST_F(ScopeList, ParentsAndChildrenFollowTheLevels) {
    ParamList l(core_, cat_);
    auto id = [](const Param* p) { return p != nullptr ? p->getId() : 0; };
    EXPECT_EQ(id(l.parentHeading(10177)), 0);  // level 0
    EXPECT_EQ(id(l.parentHeading(10194)), 10177);
    EXPECT_EQ(id(l.parentHeading(10302)), 10212);  // skips the earlier level-2 and level-3 pages
    EXPECT_EQ(id(l.parentHeading(10301)), 10300);
    EXPECT_EQ(id(l.parentHeading(3)), 0);  // no sub-level
    EXPECT_EQ(id(l.parentHeading(999)), 0);
    EXPECT_EQ(id(l.nextChildSubLevel(10212, 10212)), 10300);  // first child (the switched-off one is none)
    EXPECT_EQ(id(l.nextChildSubLevel(10212, 10300)), 10302);  // next sibling
    EXPECT_EQ(id(l.nextChildSubLevel(10212, 10302)), 0);      // the level-1 page 10213 ends the scan
    EXPECT_EQ(id(l.nextChildSubLevel(10707, 10707)), 10212);
    EXPECT_EQ(id(l.nextChildSubLevel(10707, 10212)), 10213);
    EXPECT_EQ(id(l.nextChildSubLevel(10213, 10213)), 0);
    EXPECT_EQ(id(l.nextChildSubLevel(999, 10212)), 0);
    EXPECT_EQ(id(l.nextChildSubLevel(10212, 999)), 0);
}

TEST_F(ScopeList, HeadingPathsCountRowsAndMarkWhatFits) {
    ParamList l(core_, cat_);
    const struct {
        int32_t id, maxRows;
        int32_t rows, first, depth;
        std::vector<int32_t> path;
        std::vector<uint8_t> marks;
    } cases[] = {
        // A leaf page is shown through its parent: 1 + the parent's one child
        // + (4 - 1) rows, then each higher ancestor adds its children beyond
        // the first (10212 and 10707 have two each).
        {10301, 99, 7, 1, 4, {10301, 10300, 10212, 10707}, {0, 1, 1, 1}},
        {10301, 6, 7, 1, 4, {10301, 10300, 10212, 10707}, {0, 1, 1, 0}},
        // A page with children starts at itself.
        {10212, 99, 6, 0, 2, {10212, 10707}, {1, 1}},
        // A level-0 leaf: first = 1 with no parent; the entry is still marked.
        {10340, 1, 1, 1, 1, {10340}, {0, 1}},
    };
    for (const auto& c : cases) {
        HeadingPath h;
        EXPECT_EQ(l.headingPath(c.id, c.maxRows, h), c.rows) << c.id;
        EXPECT_EQ(h.first, c.first) << c.id;
        ASSERT_EQ(h.depth, c.depth) << c.id;
        for (int i = 0; i < c.depth; ++i)
            EXPECT_EQ(h.path[i]->getId(), c.path[static_cast<size_t>(i)]) << c.id;
        for (size_t i = 0; i < c.marks.size(); ++i)
            EXPECT_EQ(h.marks[i], c.marks[i]) << c.id << " mark " << i;
    }
    // Hidden children do not count.
    l.find(10302)->setEnabled(false);
    HeadingPath h;
    EXPECT_EQ(l.headingPath(10301, 99, h), 6);
}

TEST_F(ScopeList, ResetActsOnTheScopeOnly) {
    RecordingPasses passes;
    ParamList l(core_, cat_, &passes);
    for (int id = 1; id <= 7; ++id) static_cast<PFloat*>(l.find(id))->setValue(9.0f);
    passes.calls.clear();
    l.resetScope(10212, core_, kResetDefault, true);
    for (int id = 1; id <= 7; ++id)
        EXPECT_EQ(static_cast<PFloat*>(l.find(id))->rawValue(), id == 3 || id == 4 || id == 5 ? 0.0f : 9.0f)
            << id;
    EXPECT_TRUE(l.agcCoefficientFlag());  // the AGC page
    EXPECT_EQ(passes.calls, (std::vector<std::string>{"loadFromEngine", "relayout", "storeToEngine"}));

    passes.calls.clear();
    l.takeAgcCoefficientFlag();
    l.resetScope(10385, core_, kResetDefault, false);  // whole: flag and every crossover, no apply
    EXPECT_TRUE(l.takeAgcCoefficientFlag());
    EXPECT_EQ(passes.calls,
              (std::vector<std::string>{"loadFromEngine", "fixed Multiband Compressor 3",
                                        "fixed Multiband Compressor 5", "fixed Ravodud Urudezor 2"}));
    EXPECT_EQ(static_cast<PFloat*>(l.find(7))->rawValue(), 9.0f);  // the bottom bar is outside
}

}  // namespace
}  // namespace brevant
