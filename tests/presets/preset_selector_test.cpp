// The Preset list: the options it builds from the menu, the values it acts
// on, crafted values that change nothing, a recent file that loads, and the
// selection restored at start.
#include "presets/preset_selector.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "presets/preset_application.h"
#include "tests/presets/preset_rig.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

using testing::PresetRig;
using testing::TempDir;

// Renders one line per option: the value in hex, the two flags as digits, the text in quotes.
// Comparing the whole string therefore checks order and count too, and blank texts stay visible as
// ''.
std::string optionsOf(const PEnum& e) {
    std::string out;
    for (int32_t i = 0; i < e.optionCount(); ++i) {
        const EnumOption& o = e.options()[i];
        char row[128];
        std::snprintf(row, sizeof row, "%x %d%d '%s'\n", static_cast<unsigned>(o.value), o.doubleWidth,
                      o.highlight, o.displayText);
        out += row;
    }
    return out;
}

// The bottom bar's Preset element over the list's option table (the
// console's catalogue has no bottom bar).
struct PresetElement {
    // The element is given the address of area, so area is declared first and is constructed
    // before it. The options come from the list's own table, so the rig that owns the list has to
    // outlive this struct.
    explicit PresetElement(ParamList& list)
        : element(&area, kPresetElement, list.presetMenuOptions(), 0, "Preset", makeLabelSet("PRESET|%s")) {}
    TextArea area;
    PEnumAction2 element;
};

// A menu of two groups made by hand: a heading, a long name, a short one.
struct SmallMenu {
    // The constructor's groups are dropped first, so "First" is group 0 and "Second" group 1. Only
    // "Second" gets items, which leaves group 0 empty.
    SmallMenu() : menu(false) {
        menu.clear();
        for (const char* name : {"First", "Second"}) {
            auto g = std::make_unique<PresetGroup>();
            std::snprintf(g->name, sizeof g->name, "%s", name);
            menu.groups.push_back(std::move(g));
        }
        // The leading '@' marks a heading: it is listed without the '@' and without the two-space
        // indent of a preset name. It still takes up an item number, so "B" is item 2.
        const char* items[] = {"@Heading", "A preset name of exactly sixty characters, to be cut short!!",
                               "B"};
        for (const char* text : items) {
            auto item = std::make_unique<PresetItem>();
            item->text = text;
            menu.groups[1]->items.push_back(std::move(item));
        }
    }
    PresetMenu menu;
};

TEST(PresetSelector, OptionsListTheGroupsAndTheOpenGroupsItems) {
    PresetRig rig;
    SmallMenu m;
    PresetElement e(rig.list());
    PEnum* preset = &e.element;
    PresetSelector s;
    s.buildOptions(rig.list(), m.menu, *preset);
    // With no group open, only the group rows show, each after a blank row that carries the same
    // value, and a blank row of value 0 ends the table.
    EXPECT_EQ(optionsOf(*preset), "8000 00 ''\n8000 11 'First'\n8001 00 ''\n8001 11 'Second'\n0 00 ''\n");
    // 0x8001 is 0x8000 plus group 1. Choosing it opens the group and reports a changed list, yet
    // applies no preset.
    const PresetSelector::Outcome o = s.choose(0x8001, rig.list(), m.menu, rig.target, *preset);
    EXPECT_TRUE(o.groupOpened && o.listChanged && o.acted);
    EXPECT_FALSE(o.presetApplied);
    EXPECT_EQ(s.openGroup(), 1);
    // The active element takes the group's value as well, although no preset was applied.
    EXPECT_EQ(rig.get<PInt>(kPresetActiveElement)->getValue(), 0x8001);
    // The table is built again before it is compared; with group 1 open its three items follow as
    // 0x9080 to 0x9082.
    s.buildOptions(rig.list(), m.menu, *preset);
    // The heading uses no name buffer; 60 characters are listed as two
    // spaces and the first 45.
    EXPECT_EQ(optionsOf(*preset),
              "8000 00 ''\n8000 11 'First'\n8001 00 ''\n8001 11 'Second'\n9080 01 'Heading'\n"
              "9081 10 '  A preset name of exactly sixty characters, to'\n9082 10 '  B'\n0 00 ''\n");
}

TEST(PresetSelector, CraftedValuesChangeNothing) {
    PresetRig rig(true);
    // Zeroed slots give a recent group that exists but has no entries. That is what the empty-slot
    // value below needs.
    rig.menu.rebuildRecentPresets(RecentSlots{});
    PresetElement e(rig.list());
    PEnum* preset = &e.element;
    ASSERT_GE(rig.menu.recentGroupIndex, 0);
    PresetSelector s;
    auto* active = rig.get<PInt>(kPresetActiveElement);
    // No value in the table is -1, so a write to the active element by any of them would show.
    active->setValue(-1);
    const int32_t recent = rig.menu.recentGroupIndex;
    const int32_t values[] = {
        0x80FF,  // no group 255
        0x8100,
        0x7FFF,
        0,                                       // no group value at all
        PresetMenu::entryMenuValue(1, 127),      // no item 127
        PresetMenu::entryMenuValue(recent, 25),  // past the 20 recent slots
        PresetMenu::entryMenuValue(recent, 0),   // an empty slot
        PresetMenu::entryMenuValue(9, 0),        // no group 9
        PresetMenu::entryMenuValue(300, 0),
        INT32_MAX,
    };
    // One selector takes the values in turn, so a group opened by one of them would still be open
    // for the checks that follow.
    for (int32_t v : values) {
        const PresetSelector::Outcome o = s.choose(v, rig.list(), rig.menu, rig.target, *preset);
        EXPECT_FALSE(o.acted || o.groupOpened || o.listChanged || o.presetApplied) << std::hex << v;
        EXPECT_EQ(active->getValue(), -1) << std::hex << v;
        EXPECT_EQ(s.openGroup(), -1) << std::hex << v;
    }
}

// The list is stored to the engine before the save, so that the file holds the elements' present
// values. The helper returns a string and so can't use ASSERT_TRUE; a failed save is recorded and
// the text read is returned regardless.
std::string settingsText(PresetRig& rig, const std::string& file) {
    rig.list().storeToEngine(rig.settings->engine());
    EXPECT_TRUE(rig.settings->saveSettingsFile(file, true));
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The same entry, group 1 item 2, is applied directly on one rig and through the selector on
// another. The direct rig gets its active value by hand, and the two settings files must then
// match as whole texts.
TEST(PresetSelector, APresetValueAppliesThatMenuEntry) {
    TempDir dir("selector");
    PresetRig direct(true), chosen(true);
    applyMenuPreset(direct.menu, direct.list(), direct.target, 1, 2);
    direct.get<PInt>(kPresetActiveElement)->setValue(0x9082);
    PresetSelector s;
    PresetElement e(chosen.list());
    const PresetSelector::Outcome o = s.choose(0x9082, chosen.list(), chosen.menu, chosen.target, e.element);
    EXPECT_TRUE(o.acted);
    // 36994 is 0x9082 in decimal, the form in which the settings file shows it.
    EXPECT_EQ(chosen.get<PInt>(kPresetActiveElement)->getValue(), 36994);
    const std::string a = settingsText(direct, dir / "a.bvp"), b = settingsText(chosen, dir / "b.bvp");
    EXPECT_EQ(a, b);
    EXPECT_NE(b.find("Preset active=36994"), std::string::npos);
}

TEST(PresetSelector, ARecentFileLoadsAndMovesToTheHead) {
    TempDir dir("selector");
    const std::string older = dir / "older.bvp", picked = dir / "picked.bvp";
    {
        PresetRig rig;
        rig.get<PBool>(237)->setValue(true);
        ASSERT_NE(rig.get<PBool>(237), nullptr);
        (void)settingsText(rig, picked);
    }
    PresetRig rig(true);
    ASSERT_FALSE(rig.get<PBool>(237)->getValue());
    // The last path added goes to the head, so older ends in slot 0 and picked in slot 1. Only
    // picked exists on disk; older is just a name in the list.
    RecentSlots slots{};
    ASSERT_TRUE(addRecentPreset(slots, picked.c_str()));
    ASSERT_TRUE(addRecentPreset(slots, older.c_str()));
    // The slots go to the elements as well as to the menu: the menu supplies the entry to choose,
    // and the elements are what is read back at the end.
    writeRecentSlots(rig.list(), slots);
    rig.menu.rebuildRecentPresets(slots);
    PresetSelector s;
    PresetElement e(rig.list());
    PEnum* preset = &e.element;
    // Entry 1 is picked. After the load it has moved to slot 0 and older has dropped to slot 1.
    const int32_t value = PresetMenu::entryMenuValue(rig.menu.recentGroupIndex, 1);
    const PresetSelector::Outcome o = s.choose(value, rig.list(), rig.menu, rig.target, *preset);
    EXPECT_TRUE(o.presetApplied && o.acted);
    EXPECT_EQ(s.openGroup(), rig.menu.recentGroupIndex);
    RecentSlots after{};
    readRecentSlots(rig.list(), after);
    EXPECT_EQ(std::string(after[0]), picked);
    EXPECT_EQ(std::string(after[1]), older);
}

TEST(PresetSelector, ARecentFileThatIsGoneChangesNothing) {
    TempDir dir("selector");
    const std::string gone = dir / "gone.bvp", other = dir / "other.bvp";
    PresetRig rig(true);
    // Turned on beforehand so that a reset made ahead of a failed load would be noticed.
    rig.get<PBool>(237)->setValue(true);
    const int32_t active = rig.get<PInt>(kPresetActiveElement)->getValue();
    RecentSlots slots{};
    ASSERT_TRUE(addRecentPreset(slots, gone.c_str()));
    ASSERT_TRUE(addRecentPreset(slots, other.c_str()));
    writeRecentSlots(rig.list(), slots);
    rig.menu.rebuildRecentPresets(slots);
    PresetSelector s;
    PresetElement e(rig.list());
    // Entry 1 is gone, a path never written in the fresh directory. The failed choice neither
    // removes it from the recent list nor moves it to the head.
    const PresetSelector::Outcome o = s.choose(PresetMenu::entryMenuValue(rig.menu.recentGroupIndex, 1),
                                               rig.list(), rig.menu, rig.target, e.element);
    EXPECT_FALSE(o.presetApplied || o.acted);
    EXPECT_TRUE(rig.get<PBool>(237)->getValue()) << "the scope was reset";
    EXPECT_EQ(rig.get<PInt>(kPresetActiveElement)->getValue(), active);
    RecentSlots after{};
    readRecentSlots(rig.list(), after);
    EXPECT_EQ(std::string(after[0]), other);
    EXPECT_EQ(std::string(after[1]), gone);
}

// A group value is selected again without opening its group. An item value must open its group,
// because item rows such as 0x9082 are listed only while that group is open.
TEST(PresetSelector, ARestoredGroupValueOpensNoGroupAndIsSelected) {
    PresetRig rig;
    SmallMenu m;
    PresetElement e(rig.list());
    PEnum* preset = &e.element;
    PresetSelector s;
    s.restoreSelection(0x8001, rig.list(), m.menu, *preset);
    EXPECT_LT(s.openGroup(), 0);
    EXPECT_EQ(preset->selectedValue(), 0x8001);
    s.restoreSelection(0x9082, rig.list(), m.menu, *preset);
    EXPECT_EQ(s.openGroup(), 1);
    EXPECT_EQ(preset->selectedValue(), 0x9082);
}

}  // namespace
}  // namespace brevant
