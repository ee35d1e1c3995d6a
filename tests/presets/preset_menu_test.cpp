/*
 * Checks the preset menu's fixed tables and the recent-files list that feeds its optional last
 * group. Each test builds its own PresetMenu or zeroed RecentSlots, so no state passes between
 * tests and their order is free. The menu tests compare positions, ids and texts with literal
 * values, so an edit to the tables has to be matched here. The list tests fill slots directly with
 * put or putNumbered, call the function under test and read the result back through slots. The
 * last test joins both halves by rebuilding the recent group from a list.
 */
#include "presets/preset_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace brevant {
namespace {

std::vector<int32_t> idsOf(const PresetGroup& g) {
    std::vector<int32_t> ids;
    for (const auto& item : g.items) ids.push_back(item->typeId);
    return ids;
}

TEST(PresetMenu, GroupsInOrderWithTheirSizesAndCategories) {
    struct Case {
        bool withRecent;
        int groups;
        int32_t recentIndex;
    };
    // The recent group comes after the five fixed ones, so its index is 5 when present and the
    // fixed groups keep indices 0 to 4 either way.
    for (const Case c : {Case{false, 5, -1}, Case{true, 6, 5}}) {
        PresetMenu menu(c.withRecent);
        // Stops the test on a wrong count, before the loop below dereferences the group pointers.
        ASSERT_EQ(menu.groupCount(), c.groups);
        EXPECT_EQ(menu.recentGroupIndex, c.recentIndex);
        EXPECT_EQ(menu.recentGroup != nullptr, c.withRecent);
        // The micro sign is the single byte 0xB5, not a UTF-8 pair. The hex escape ends there
        // because the following s is not a hex digit.
        const char* names[] = {"GENERIC PRESETS", "WEB/DAB/HD RADIO STATIONS",
                               "FM RADIO STATIONS - EUROPE (50 \xb5s)", "FM RADIO STATIONS - US (75 \xb5s)",
                               "AM RADIO STATIONS"};
        // The European 57 is the 45 entries shared with the US group, a blank, a heading and 10
        // BS412 entries.
        const size_t sizes[] = {68, 68, 57, 45, 8};
        for (int g = 0; g < 5; ++g) {
            EXPECT_STREQ(menu.group(g)->name, names[g]);
            EXPECT_EQ(menu.group(g)->items.size(), sizes[g]) << g;
            EXPECT_EQ(menu.categoryGroup[g], g);
            EXPECT_EQ(menu.categoryOf(g), static_cast<PresetCategory>(g));
        }
        if (c.withRecent) {
            EXPECT_STREQ(menu.group(5)->name, "RECENT PRESET FILES");
            EXPECT_TRUE(menu.group(5)->items.empty());
            EXPECT_EQ(menu.recentGroup, menu.group(5));
            EXPECT_EQ(menu.categoryOf(5), kCategoryNone);
        }
    }
}

// Built again without its recent group, a menu names none.
TEST(PresetMenu, RebuildingWithoutTheRecentGroupForgetsIt) {
    PresetMenu menu(true);
    ASSERT_EQ(menu.recentGroupIndex, 5);
    buildPresetMenu(menu, false);
    // Five rather than eleven: building a menu that already has groups replaces them instead of
    // appending.
    EXPECT_EQ(menu.groupCount(), 5);
    EXPECT_EQ(menu.recentGroup, nullptr);
    EXPECT_EQ(menu.recentGroupIndex, -1);
}

TEST(PresetMenu, UsGroupIsTheEuropeanListWithoutTheBs412Block) {
    PresetMenu menu(false);
    const auto europe = idsOf(*menu.group(2));
    const auto us = idsOf(*menu.group(3));
    ASSERT_EQ(us.size(), 45u);
    // Order matters as well as content: the US ids must equal the first 45 European ids one by
    // one. Index 45 is then the blank separator, 46 the heading, and 47 to 56 the BS412 block.
    EXPECT_EQ(us, std::vector<int32_t>(europe.begin(), europe.begin() + 45));
    EXPECT_EQ(europe[45], 0);
    EXPECT_EQ(menu.group(2)->items[46]->text, "@FM EUROPE (50 \xb5s) - BS412 PRESETS");
    const std::vector<int32_t> bs412 = {0x2014,  0x2012, 0x4007,  0x3007, 0x5004,
                                        0x15001, 0x1005, 0x16001, 0x2010, 0x2011};
    EXPECT_EQ(std::vector<int32_t>(europe.begin() + 47, europe.end()), bs412);
    for (int32_t id : bs412) EXPECT_EQ(std::count(us.begin(), us.end(), id), 0) << std::hex << id;
}

TEST(PresetMenu, SpecialEntriesAndAmCodes) {
    PresetMenu menu(false);
    // In this group an id of 0 is ambiguous: index 0 is a selectable entry, while 4 is a blank and
    // 5 a heading. Only the text tells them apart. The other ids equal their positions.
    EXPECT_EQ(idsOf(*menu.group(4)), (std::vector<int32_t>{0, 1, 2, 3, 0, 0, 6, 7}));
    EXPECT_EQ(menu.item(4, 0)->text, "AM Transmitter - Europe");
    EXPECT_EQ(menu.item(4, 4)->text, "");
    EXPECT_EQ(menu.item(4, 5)->text, "@AM RADIO SOUND - REDUCED CPU USAGE (SOFTER)");
    EXPECT_EQ(menu.item(0, 0)->text, "Constant volume, increased stereo");
    EXPECT_EQ(menu.item(0, 1)->text, "  Same but reduced noise");
    EXPECT_EQ(menu.item(0, 3)->typeId, 0);
    EXPECT_EQ(menu.item(0, 3)->text, "");
    EXPECT_EQ(menu.item(0, 4)->typeId, 0);
    EXPECT_EQ(menu.item(0, 4)->text, "@GENERIC PRESETS - USER PRESETS");
    EXPECT_EQ(menu.item(0, 5)->typeId, 0x2017);
    EXPECT_EQ(menu.item(1, 67)->typeId, 0x11001);
    EXPECT_EQ(menu.item(0, 68), nullptr);
    EXPECT_EQ(PresetMenu::groupMenuValue(3), 0x8003);
    // Each group spans 128 values, so this one is 0x9105. Groups with more than 128 entries would
    // run into the next group's values; the largest fixed group has 68.
    EXPECT_EQ(PresetMenu::entryMenuValue(2, 5), 0x9000 + 2 * 128 + 5);
}

// Positions outside the menu name no group and no entry.
TEST(PresetMenu, PositionsOutsideTheMenuNameNothing) {
    for (bool withRecent : {false, true}) {
        PresetMenu menu(withRecent);
        const int32_t groups = withRecent ? 6 : 5;
        EXPECT_EQ(menu.group(-1), nullptr);
        EXPECT_EQ(menu.group(groups), nullptr) << withRecent;
        EXPECT_NE(menu.group(groups - 1), nullptr) << withRecent;
        struct Case {
            int32_t group, entry;
        };
        // Entry 8 of group 4 and entry 57 of group 2 are one past the end, since those groups hold
        // 8 and 57 entries.
        for (const Case c : {Case{0, -1}, Case{4, 8}, Case{2, 57}, Case{groups, 0}, Case{-1, 0}})
            EXPECT_EQ(menu.item(c.group, c.entry), nullptr) << withRecent << " " << c.group << "/" << c.entry;
        EXPECT_NE(menu.item(4, 7), nullptr);
    }
}

// Contributed entries: unique in their group, none inside another, each
// with its group's marker.
TEST(PresetMenu, ContributedTextsAreDistinctAndMarked) {
    PresetMenu menu(false);
    const char* markers[] = {" (soft)", "", " (50 \xb5s)", " (75 \xb5s)"};
    for (int g = 0; g < 4; ++g) {
        std::vector<std::string> texts;
        for (const auto& item : menu.group(g)->items) {
            // Blanks and headings carry id 0 and drop out here. The three named ids are exempt
            // from both the marker check and the distinctness check.
            if (item->typeId <= 0 || item->typeId == 0x1001 || item->typeId == 0x1002 ||
                item->typeId == 0x1006)
                continue;
            // The loop variable is a reference into the vector, so subtracting addresses yields
            // the entry's index. Iterating by copy would break this.
            const bool bs412 = g == 2 && &item - &menu.group(g)->items[0] >= 47;
            const std::string marker = bs412 ? " (BS412)" : markers[g];
            if (!marker.empty()) {
                // Without this guard a text shorter than its marker would wrap the unsigned
                // subtraction below, and substr would throw.
                ASSERT_GE(item->text.size(), marker.size());
                EXPECT_EQ(item->text.substr(item->text.size() - marker.size()), marker) << item->text;
            }
            texts.push_back(item->text);
        }
        // Containment is one-directional, so both orders of each pair are tried. Equal texts
        // contain each other, which covers duplicates too.
        for (size_t i = 0; i < texts.size(); ++i)
            for (size_t j = 0; j < texts.size(); ++j)
                if (i != j) {
                    EXPECT_EQ(texts[j].find(texts[i]), std::string::npos) << texts[i] << " / " << texts[j];
                }
    }
}

// Writes a slot directly, bypassing addRecentPreset, so tests can set up states such as gaps.
// Longer text is cut to leave room for the terminator.
void put(RecentSlots& list, int slot, const char* text) {
    std::snprintf(list[slot], kRecentSlotChars, "%s", text);
}
void putNumbered(RecentSlots& list, int slot, const char* prefix, int n) {
    std::snprintf(list[slot], kRecentSlotChars, "%s%d", prefix, n);
}

// Reads only as far as countRecentPresets reports, so anything stored behind an empty slot does
// not show up.
std::vector<std::string> slots(const RecentSlots& list) {
    std::vector<std::string> out;
    for (int i = 0; i < countRecentPresets(list); ++i) out.emplace_back(list[i]);
    return out;
}

TEST(RecentPresets, AddingMovesAndDropsAsAListShould) {
    RecentSlots list = {};
    for (int i = 0; i < 5; ++i) putNumbered(list, i, "/p/", i);
    // Only the entries ahead of the match shift down by one; /p/4, behind it, stays where it was.
    ASSERT_TRUE(addRecentPreset(list, "/p/3"));
    EXPECT_EQ(slots(list), (std::vector<std::string>{"/p/3", "/p/0", "/p/1", "/p/2", "/p/4"}));

    ASSERT_TRUE(addRecentPreset(list, "/p/3"));
    EXPECT_EQ(slots(list), (std::vector<std::string>{"/p/3", "/p/0", "/p/1", "/p/2", "/p/4"}));

    ASSERT_TRUE(addRecentPreset(list, "/P/3"));  // letter case makes another entry
    EXPECT_EQ(slots(list).size(), 6u);

    RecentSlots full = {};
    for (int i = 0; i < kRecentSlots; ++i) putNumbered(full, i, "f", i);
    // With all 20 slots taken, the oldest entry, f19, falls off the end and f18 becomes the last.
    ASSERT_TRUE(addRecentPreset(full, "new"));
    EXPECT_EQ(countRecentPresets(full), 20);
    EXPECT_STREQ(full[0], "new");
    EXPECT_STREQ(full[1], "f0");
    EXPECT_STREQ(full[19], "f18");

    RecentSlots gap = {};
    // Slot 0 is empty, so the count is 0 even though slot 1 holds text.
    put(gap, 1, "later");
    EXPECT_EQ(countRecentPresets(gap), 0);
}

// Picking a recent file adds the path its own slot holds.
TEST(RecentPresets, ReAddingAnEntryOfTheListItself) {
    struct Case {
        int slots;
        int picked;
    };
    // Covers the head, the middle and the tail, in a partly filled list and in a full one.
    const Case cases[] = {{5, 0}, {5, 2}, {5, 4}, {kRecentSlots, 7}, {kRecentSlots, kRecentSlots - 1}};
    for (const Case& c : cases) {
        RecentSlots list = {};
        for (int i = 0; i < c.slots; ++i) putNumbered(list, i, "/p/", i);
        std::vector<std::string> expected = slots(list);
        // Moves the picked element to the front and keeps the rest in order: picking 2 of
        // 0,1,2,3,4 gives 2,0,1,3,4.
        std::rotate(expected.begin(), expected.begin() + c.picked, expected.begin() + c.picked + 1);
        // The argument points into the array being rearranged, so the result is right only if the
        // path is preserved before the slots shift over it.
        ASSERT_TRUE(addRecentPreset(list, list[c.picked])) << c.picked;
        EXPECT_EQ(slots(list), expected) << c.slots << " slots, picked " << c.picked;
    }
}

TEST(RecentPresets, PathsThatDoNotFitAreRefused) {
    RecentSlots list = {};
    put(list, 0, "old");
    // A slot has 256 bytes including the terminator, so 255 characters is the longest path that
    // fits. One more is refused outright, not truncated, and leaves the list unchanged.
    const std::string fits(255, 'a');
    const std::string tooLong(256, 'b');
    EXPECT_FALSE(addRecentPreset(list, tooLong.c_str()));
    EXPECT_EQ(slots(list), std::vector<std::string>{"old"});
    EXPECT_TRUE(addRecentPreset(list, fits.c_str()));
    EXPECT_EQ(slots(list), (std::vector<std::string>{fits, "old"}));
    EXPECT_EQ(list[0][255], '\0');
}

// An empty slot ends the list: an empty path at its head would hide every entry.
TEST(RecentPresets, AnEmptyPathIsRefused) {
    RecentSlots list = {};
    for (int i = 0; i < 3; ++i) putNumbered(list, i, "/p/", i);
    EXPECT_FALSE(addRecentPreset(list, ""));
    EXPECT_EQ(slots(list), (std::vector<std::string>{"/p/0", "/p/1", "/p/2"}));
}

TEST(RecentPresets, EntryTexts) {
    struct Case {
        const char* path;
        const char* text;
    };
    // Either slash style ends the directory part, and a final .bvp is dropped in any letter case.
    // It stays when it is the whole name or not at the very end.
    const Case cases[] = {
        {"C:\\Shows\\Morning.BVP", "Morning"},
        {"/home/me/show.bvp", "show"},
        {"/x/a.bvp.txt", "a.bvp.txt"},
        {".bvp", ".bvp"},
        {"/home/me/", ""},
        {"plain", "plain"},
        {"/x/showbvp", "showbvp"},
        {"C:\\x\\a.BvP", "a"},
    };
    for (const Case& c : cases) {
        RecentSlots list = {};
        put(list, 0, c.path);
        char out[kRecentSlotChars];
        recentPresetMenuText(list, 0, out);
        EXPECT_STREQ(out, c.text) << c.path;
    }
    // A slot without its terminator gives its first 255 characters.
    RecentSlots unterminated = {};
    // Fills the last byte too, so an unbounded string read would carry on into slot 1.
    std::memset(unterminated[0], 'a', kRecentSlotChars);
    put(unterminated, 1, "next");
    // A read running into the next slot would need 256 + 4 + 1 = 261 bytes. The 264 here hold
    // that, so it would show up as a failed comparison.
    char out[kRecentSlotChars + 8];
    recentPresetMenuText(unterminated, 0, out);
    EXPECT_EQ(std::string(out), std::string(kRecentSlotChars - 1, 'a'));
}

TEST(RecentPresets, RebuildingReplacesTheGroupEntries) {
    PresetMenu menu(true);
    RecentSlots list = {};
    put(list, 0, "/a/one.bvp");
    put(list, 1, "/a/two.bvp");
    menu.rebuildRecentPresets(list);
    ASSERT_EQ(menu.recentGroup->items.size(), 2u);
    // Recent entries carry -1, distinct from the 0 of blanks and headings.
    EXPECT_EQ(menu.recentGroup->items[0]->typeId, -1);
    EXPECT_EQ(menu.recentGroup->items[1]->text, "two");
    RecentSlots empty = {};
    menu.rebuildRecentPresets(empty);
    EXPECT_TRUE(menu.recentGroup->items.empty());
    // The temporary menu has no recent group: asked anyway, it stays as built.
    PresetMenu temporary(false);
    temporary.rebuildRecentPresets(list);
    EXPECT_EQ(temporary.groupCount(), 5);
    EXPECT_EQ(temporary.recentGroup, nullptr);
    // Group 4 is the last group of this menu, so its unchanged size shows that the recent entries
    // were not put there instead.
    EXPECT_EQ(temporary.group(4)->items.size(), 8u);
}

}  // namespace
}  // namespace brevant
