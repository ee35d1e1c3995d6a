// What the presets keep in the settings: the recent list in its 20 slots and
// the active preset, through a settings file and back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "presets/preset_menu.h"
#include "tests/presets/preset_rig.h"
#include "tests/support/temp_dir.h"

namespace brevant {
namespace {

using testing::PresetRig;
using testing::TempDir;

// The list as the elements 9054 to 9073 hold it.
void readSlots(ParamList& list, RecentSlots& slots) {
    // Slot i is element 9054 + i. A null text becomes an empty slot, and a text too long for the
    // slot is cut but still terminated.
    for (int i = 0; i < kRecentSlots; ++i) {
        const char* t = list.find(9054 + i)->valueToText(0);
        std::snprintf(slots[i], kRecentSlotChars, "%s", t != nullptr ? t : "");
    }
}

void writeSlots(ParamList& list, const RecentSlots& slots) {
    for (int i = 0; i < kRecentSlots; ++i) list.find(9054 + i)->valueFromText(0, slots[i]);
}

TEST(PresetSettings, RecentListAndActivePresetSurviveASettingsFile) {
    TempDir dir("presets");
    RecentSlots slots = {};
    // Days 00 to 24 go in with the newest at the head. Only 20 fit, so 00 to 04 drop off the end,
    // leaving day 24 in slot 0 and day 05 in slot 19.
    for (int i = 0; i < 25; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "/shows/day %02d.bvp", i);
        ASSERT_TRUE(addRecentPreset(slots, path));
    }
    ASSERT_EQ(countRecentPresets(slots), 20);
    const std::string file = dir / "s.bvp";
    {
        // This rig is gone before the second one is made, so the values can reach the latter only
        // through the file.
        PresetRig rig;
        writeSlots(rig.list(), slots);
        rig.get<PInt>(532)->setValue(-1);  // no active preset
        rig.list().storeToEngine(rig.settings->engine());
        ASSERT_TRUE(rig.settings->saveSettingsFile(file, true));
    }
    PresetRig rig(true);
    // Set to 3 so that the -1 read later must come from the file. Loading fills the engine;
    // loadFromEngine then carries the values to the elements.
    rig.get<PInt>(532)->setValue(3);
    ASSERT_TRUE(rig.settings->loadSettingsFile(file));
    rig.list().loadFromEngine(rig.settings->engine());
    EXPECT_EQ(rig.get<PInt>(532)->getValue(), -1);
    RecentSlots back = {};
    readSlots(rig.list(), back);
    ASSERT_EQ(countRecentPresets(back), 20);
    for (int i = 0; i < 20; ++i) EXPECT_STREQ(back[i], slots[i]) << i;
    EXPECT_STREQ(back[0], "/shows/day 24.bvp");
    EXPECT_STREQ(back[19], "/shows/day 05.bvp");
    rig.menu.rebuildRecentPresets(back);
    ASSERT_EQ(rig.menu.recentGroup->items.size(), 20u);
    EXPECT_EQ(rig.menu.recentGroup->items[0]->text, "day 24");
}

}  // namespace
}  // namespace brevant
