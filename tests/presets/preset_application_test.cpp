/*
 * Applies factory presets by menu entry or by type code and checks what the parameter list and the
 * engine hold afterwards. A typical test builds a PresetRig, points its menu at a small
 * PresetLibrary whose rows are known, applies an entry and reads elements by id. applyMenuPreset
 * ends with a load from the engine, so those reads show the final engine state; applyFactoryPreset
 * stops before that load, which lets a test tell preset values from fix-ups. The group index
 * selects the category: 0 generic, 1 web, 2 European FM, 3 US FM, 4 AM. A library refers to rows
 * owned elsewhere, so the row arrays have to live as long as presets are applied from it.
 */
#include "presets/preset_application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "core/core_chain.h"
#include "core/processor_core.h"
#include "hosts/console/console_settings.h"
#include "platform/log/error_state.h"
#include "presets/binding/core_preset_target.h"
#include "presets/engine_fields.h"
#include "presets/preset_dispatch.h"
#include "presets/preset_library.h"
#include "tests/presets/preset_rig.h"
#include "tests/support/kept_chain.h"

namespace brevant {
namespace {

using testing::PresetRig;

// Fixture data for a few preset functions.
constexpr PresetRow kWebRows[] = {{PresetOp::kFloat, 7, 0, 0, 0.94f}, {PresetOp::kBool, 109, 0, 0, 1.0f},
                                  {PresetOp::kBool, 10, 0, 0, 1.0f},  {PresetOp::kBool, 539, 0, 0, 1.0f},
                                  {PresetOp::kBool, 278, 0, 0, 1.0f}, {PresetOp::kBool, 257, 0, 0, 1.0f}};
// Elements 8 and 443 are the two the US adaptation changes. With these inputs an adapted entry
// ends at 2.0 * 0.86956525 = 1.7391305 and 0.75, an unadapted one at 2.0 and 0.5.
constexpr PresetRow kUsRows[] = {{PresetOp::kFloat, 8, 0, 0, 2.0f}, {PresetOp::kFloat, 443, 0, 0, 0.5f}};
// Writes 422 off and 7 = 0.5, both different from what the rows using this data end with, so a
// test can see whether a value came from the function or from the row.
constexpr PresetRow kBs412Rows[] = {{PresetOp::kBool, 422, 0, 0, 0.0f}, {PresetOp::kFloat, 7, 0, 0, 0.5f}};
// One indexed row covers positions 0 to 255 of element 1548 with the same value, so whichever
// index a test samples must read -6.
constexpr PresetRow kCurveRows[] = {{PresetOp::kIndexed, 1548, 0, 255, -6.0f}};
// The third member is the row count, written by hand: it has to be changed together with the array
// it belongs to. Menu entries whose function is not named here have no data in this library.
constexpr PresetData kFixtures[] = {
    {"preset_2_23", kWebRows, 6, {}},
    {"preset_3_1_fm", kUsRows, 2, {}},
    {"preset_2_1_fm", kBs412Rows, 2, {}},
    {"preset_1_7_fm", kCurveRows, 1, {}},
};
// The 4 must match the number of entries in kFixtures.
constexpr PresetLibrary kFixtureLibrary{kFixtures, 4};

// Turns a typeId into the position within its group, which applyMenuPreset expects. The first
// match wins. A missing typeId records a test failure and returns 0, so the caller goes on with
// the group's first entry; its later expectations may then fail as well, and the "no entry"
// message is the one to read first.
int32_t entryOf(const PresetMenu& menu, int32_t group, int32_t typeId) {
    const auto& items = menu.group(group)->items;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]->typeId == typeId) return static_cast<int32_t>(i);
    ADD_FAILURE() << "no entry " << std::hex << typeId << " in group " << group;
    return 0;
}

// Reads the element of the parameter list, not the engine. The two agree after applyMenuPreset
// because of its closing load, but can differ after applyFactoryPreset. The pointer is used
// unchecked, so the id has to name a float element.
float floatOf(PresetRig& rig, int32_t id) {
    return rig.get<PFloat>(id)->getValue();
}
// Same rule as floatOf, for switches: the id has to name a PBool element.
bool boolOf(PresetRig& rig, int32_t id) {
    return rig.get<PBool>(id)->getValue();
}

// One rig serves all entries, so each application starts from whatever the previous one left. The
// entries include separators and headings, and many have no rows in the fixture library; the list
// must be released for those too.
TEST(PresetApplication, EveryEntryAppliesAndReleasesTheList) {
    PresetRig rig;
    rig.menu.library = &kFixtureLibrary;
    // Drops messages recorded before this point, so that the empty message expected at the end
    // speaks for the applications alone.
    reset_error_state();
    for (int32_t g = 0; g < rig.menu.groupCount(); ++g) {
        for (int32_t e = 0; e < static_cast<int32_t>(rig.menu.group(g)->items.size()); ++e) {
            applyMenuPreset(rig.menu, rig.list(), rig.target, g, e);
            // Fatal on purpose: a list still held would make the results of the following entries
            // meaningless.
            ASSERT_EQ(rig.menu.currentList, nullptr) << g << "/" << e;
            // Groups 2 and 3 are the FM groups. They differ in the emphasis: group 2 must end at
            // "50" with mode 0, group 3 at "75" with mode 1.
            const bool fm = g == 2 || g == 3;
            if (fm) {
                // The FM closing holds for every FM entry, rows or not.
                EXPECT_TRUE(boolOf(rig, 110)) << e;
                // 109 and 110 are the two transmitter switches the FM closing turns on;
                // FmEntriesWithoutRowsTurnTheTransmitterOn covers the same pair starting from off.
                EXPECT_TRUE(boolOf(rig, 109)) << e;
                EXPECT_STREQ(rig.list().find(111)->valueToText(0), g == 3 ? "75" : "50") << e;
                // Looks at the core's own settings besides the list, so a text that changed
                // without reaching the engine would be noticed.
                EXPECT_EQ(rig.core->settings.emphasis1.mode, g == 3 ? 1 : 0);
            }
        }
    }
    // Every element a fix-up or a fixed step names was found.
    EXPECT_EQ(last_message(), "");
}

// Rows of the dispatch table, written out here: the post amplifier, the
// clipper volume and the BS412 input gain an entry ends with.
TEST(PresetApplication, RowsEndWithTheirFixUps) {
    // Expected end values of one entry. Unlike DispatchCase, a negative post here means that
    // element 7 is not checked at all, because the function behind the entry may have no rows in
    // the fixture library.
    struct Case {
        int32_t group;
        int32_t typeId;
        float post;     // element 7 after the load
        float clipper;  // element 107; < 0: not checked
        float bs412;    // element 424; < 0: not checked
        bool fmOn;      // element 109
    };
    // Example: for {0, 0x2017} the fixture writes 7 = 0.94 and 109 on. The generic row then sets
    // the post amplifier to 0.92 and the clipper to 0.6 and leaves 109 alone, hence 0.92, 0.6 and
    // true. In the web group the same data ends at 0.95. The FM cases expect 109 on whatever their
    // data says, because the FM closing sets it.
    const Case cases[] = {
        {0, 0x2017, 0.92f, 0.6f, -1, true},    {0, 0x1007, 0.92f, 0.4f, -1, false},
        {0, 0x2b001, 0.92f, 0.15f, -1, false}, {0, 0x20003, 0.92f, 1.5f, -1, false},
        {1, 0x2017, 0.95f, -1, -1, true},      {1, 0x19004, 0.92f, -1, -1, false},
        {1, 0x27001, 1.0f, -1, -1, false},     {2, 0x1007, 1.0f, -1, 0.31f, true},
        {2, 0x300a, 0.95f, -1, 0.5f, true},    {3, 0x2004, 1.0f, -1, 0.49f, true},
        {3, 0x23001, -1, -1, 0.46f, true},     {2, 0x2010, -1, -1, 0.6f, true},
        {2, 0xb0002, -1, -1, 1.0f, true},      {2, 0x20003, 1.0f, -1, 1.1f, true},
    };
    PresetRig rig;
    rig.menu.library = &kFixtureLibrary;
    // All cases run on the same rig, so a value that an earlier entry left behind and a later one
    // should have replaced shows up as a failure of the later case.
    for (const Case& c : cases) {
        applyMenuPreset(rig.menu, rig.list(), rig.target, c.group, entryOf(rig.menu, c.group, c.typeId));
        const std::string where = std::to_string(c.group) + "/" + std::to_string(c.typeId);
        if (c.post >= 0) {
            EXPECT_FLOAT_EQ(floatOf(rig, 7), c.post) << where;
        }
        // A clipper volume comes with a whole set of soft fix-ups: 105 goes on while 10, 539, 278
        // and 257 go off. For 0x2017 the fixture switches those last four on, so here the fix-ups
        // have to win over the data.
        if (c.clipper >= 0) {
            EXPECT_FLOAT_EQ(floatOf(rig, 107), c.clipper) << where;
            EXPECT_TRUE(boolOf(rig, 105)) << where;
            EXPECT_FALSE(boolOf(rig, 10)) << where;
            EXPECT_FALSE(boolOf(rig, 539)) << where;
            EXPECT_FALSE(boolOf(rig, 278)) << where;
            EXPECT_FALSE(boolOf(rig, 257)) << where;
        }
        if (c.bs412 >= 0) {
            EXPECT_FLOAT_EQ(floatOf(rig, 424), c.bs412) << where;
        }
        EXPECT_EQ(boolOf(rig, 109), c.fmOn) << where;
        // The latency must read 4096 after each of these entries, since web, generic and FM
        // applications store the list to the engine. AM entries behave differently, see
        // AmKeepsTheEngineLatency.
        EXPECT_STREQ(rig.list().find(263)->valueToText(0), "4096") << where;
    }
}

// Every row of the dispatch table, written out here: what each entry ends
// with after applyMenuPreset when every preset function writes the same
// data (109 on, 10 off, 422 off, 431 off, 99 = 12000, 7 = 0.5).
struct DispatchCase {
    // Group and typeId together identify the entry. The same typeId can stand in several groups
    // with different results: 0x2017 expects a post amplifier of 1.0 in groups 2 and 3, 0.95 in
    // group 1 and 0.92 in group 0.
    int32_t group;
    int32_t typeId;
    float post;     // element 7; < 0: the function's 0.5
    float clipper;  // element 107 with the soft fix-ups; < 0: none
    float bs412;    // element 424; < 0: not written
    // Each flag marks a departure from kSameRows caused by the row: fmOff turns 109 off, bs412On
    // turns 422 on, prepareOn turns 431 on, lowpass moves 99 from 12000 to 16400 and hardLimitOn
    // turns 10 on. With all five false those elements keep the function's data.
    bool fmOff, bs412On, prepareOn, lowpass, hardLimitOn;
};
const DispatchCase kDispatch[] = {
    {2, 0x1005, -1, -1, -1, false, false, false, false, false},
    {2, 0x1007, 1.0f, -1, 0.31f, false, false, false, false, false},
    {3, 0x1007, 1.0f, -1, 0.31f, false, false, false, false, false},
    {2, 0x1008, 1.0f, -1, 0.39f, false, false, false, false, false},
    {3, 0x1008, 1.0f, -1, 0.39f, false, false, false, false, false},
    {2, 0x1009, 1.0f, -1, 0.43f, false, false, false, false, false},
    {3, 0x1009, 1.0f, -1, 0.43f, false, false, false, false, false},
    {2, 0x2001, 1.0f, -1, 0.47f, false, false, false, false, false},
    {3, 0x2001, 1.0f, -1, 0.47f, false, false, false, false, false},
    {2, 0x2002, 1.0f, -1, 0.39f, false, false, false, false, false},
    {3, 0x2002, 1.0f, -1, 0.39f, false, false, false, false, false},
    {2, 0x2003, 1.0f, -1, 0.34f, false, false, false, false, false},
    {3, 0x2003, 1.0f, -1, 0.34f, false, false, false, false, false},
    {2, 0x2004, 1.0f, -1, 0.49f, false, false, false, false, false},
    {3, 0x2004, 1.0f, -1, 0.49f, false, false, false, false, false},
    {2, 0x2005, 1.0f, -1, 0.57f, false, false, false, false, false},
    {3, 0x2005, 1.0f, -1, 0.57f, false, false, false, false, false},
    {2, 0x2007, 1.0f, -1, 0.39f, false, false, false, false, false},
    {3, 0x2007, 1.0f, -1, 0.39f, false, false, false, false, false},
    {2, 0x2008, 1.0f, -1, 0.39f, false, false, false, false, false},
    {3, 0x2008, 1.0f, -1, 0.39f, false, false, false, false, false},
    {2, 0x2009, 1.0f, -1, 0.51f, false, false, false, false, false},
    {3, 0x2009, 1.0f, -1, 0.51f, false, false, false, false, false},
    {2, 0x200b, 1.0f, -1, 0.51f, false, false, false, false, false},
    {3, 0x200b, 1.0f, -1, 0.51f, false, false, false, false, false},
    {2, 0x200d, 1.0f, -1, 0.35f, false, false, false, false, false},
    {3, 0x200d, 1.0f, -1, 0.35f, false, false, false, false, false},
    {2, 0x2010, -1, -1, 0.6f, false, true, true, false, false},
    {2, 0x2011, -1, -1, 0.62f, false, true, true, false, false},
    {2, 0x2012, 1.0f, -1, 0.47f, false, true, false, false, false},
    {2, 0x2013, 1.0f, -1, 0.46f, false, false, false, false, false},
    {3, 0x2013, 1.0f, -1, 0.46f, false, false, false, false, false},
    {2, 0x2014, 1.0f, -1, 0.46f, false, true, false, false, false},
    {2, 0x2015, 1.0f, -1, 0.54f, false, false, false, false, false},
    {3, 0x2015, 1.0f, -1, 0.54f, false, false, false, false, false},
    {2, 0x2016, 1.0f, -1, 0.52f, false, false, false, false, false},
    {3, 0x2016, 1.0f, -1, 0.52f, false, false, false, false, false},
    {2, 0x2017, 1.0f, -1, 0.48f, false, false, false, false, false},
    {3, 0x2017, 1.0f, -1, 0.48f, false, false, false, false, false},
    {2, 0x3001, -1, -1, 0.53f, false, false, false, false, false},
    {3, 0x3001, -1, -1, 0.53f, false, false, false, false, false},
    {2, 0x3005, -1, -1, 0.63f, false, false, false, false, false},
    {3, 0x3005, -1, -1, 0.63f, false, false, false, false, false},
    {2, 0x3007, -1, -1, 0.53f, false, true, false, false, false},
    {2, 0x300a, 0.95f, -1, 0.5f, false, false, false, false, false},
    {3, 0x300a, 0.95f, -1, 0.5f, false, false, false, false, false},
    {2, 0x4001, 1.0f, -1, 0.37f, false, false, false, false, false},
    {3, 0x4001, 1.0f, -1, 0.37f, false, false, false, false, false},
    {2, 0x4003, -1, -1, 0.4f, false, false, false, false, false},
    {3, 0x4003, -1, -1, 0.4f, false, false, false, false, false},
    {2, 0x4007, 1.0f, -1, 0.37f, false, true, false, false, false},
    {2, 0x4008, 1.0f, -1, 0.37f, false, false, false, false, false},
    {3, 0x4008, 1.0f, -1, 0.37f, false, false, false, false, false},
    {2, 0x4009, 1.0f, -1, 0.22f, false, false, false, false, false},
    {3, 0x4009, 1.0f, -1, 0.22f, false, false, false, false, false},
    {2, 0x400a, 1.0f, -1, 0.22f, false, false, false, false, false},
    {3, 0x400a, 1.0f, -1, 0.22f, false, false, false, false, false},
    {2, 0x5001, -1, -1, 0.75f, false, false, false, false, false},
    {3, 0x5001, -1, -1, 0.75f, false, false, false, false, false},
    {2, 0x5003, 1.0f, -1, 0.47f, false, false, false, false, false},
    {3, 0x5003, 1.0f, -1, 0.47f, false, false, false, false, false},
    {2, 0x5004, 1.0f, -1, 0.47f, false, true, false, false, false},
    {2, 0x7001, -1, -1, 0.94f, false, false, false, true, false},
    {3, 0x7001, -1, -1, 0.94f, false, false, false, true, false},
    {2, 0x8005, 1.0f, -1, 0.35f, false, false, false, false, false},
    {3, 0x8005, 1.0f, -1, 0.35f, false, false, false, false, false},
    {2, 0x12001, -1, -1, 0.43f, false, false, false, false, false},
    {3, 0x12001, -1, -1, 0.43f, false, false, false, false, false},
    {2, 0x13001, -1, -1, 0.92f, false, false, false, false, false},
    {3, 0x13001, -1, -1, 0.92f, false, false, false, false, false},
    {2, 0x15001, -1, -1, -1, false, false, false, false, false},
    {2, 0x15002, -1, -1, 0.75f, false, false, false, false, false},
    {3, 0x15002, -1, -1, 0.75f, false, false, false, false, false},
    {2, 0x16001, -1, -1, -1, false, false, false, false, false},
    {2, 0x18001, -1, -1, 0.75f, false, false, false, false, false},
    {3, 0x18001, -1, -1, 0.75f, false, false, false, false, false},
    {2, 0x19004, 1.0f, -1, 0.36f, false, false, false, false, false},
    {3, 0x19004, 1.0f, -1, 0.36f, false, false, false, false, false},
    {2, 0x19005, 1.0f, -1, 0.36f, false, false, false, false, false},
    {3, 0x19005, 1.0f, -1, 0.36f, false, false, false, false, false},
    {2, 0x1c001, -1, -1, 0.36f, false, false, false, false, false},
    {3, 0x1c001, -1, -1, 0.36f, false, false, false, false, false},
    {2, 0x1e001, 0.95f, -1, 0.67f, false, false, false, false, false},
    {3, 0x1e001, 0.95f, -1, 0.67f, false, false, false, false, false},
    {2, 0x20001, 1.0f, -1, 0.32f, false, false, false, false, false},
    {3, 0x20001, 1.0f, -1, 0.32f, false, false, false, false, false},
    {2, 0x20003, 1.0f, -1, 1.1f, false, false, false, false, false},
    {3, 0x20003, 1.0f, -1, 1.1f, false, false, false, false, false},
    {2, 0x23001, -1, -1, 0.46f, false, false, false, false, false},
    {3, 0x23001, -1, -1, 0.46f, false, false, false, false, false},
    {2, 0x24001, -1, -1, 0.39f, false, false, false, false, false},
    {3, 0x24001, -1, -1, 0.39f, false, false, false, false, false},
    {2, 0x27001, 1.0f, -1, 0.47f, false, false, false, false, false},
    {3, 0x27001, 1.0f, -1, 0.47f, false, false, false, false, false},
    {2, 0x27005, 1.0f, -1, 0.66f, false, false, false, false, false},
    {3, 0x27005, 1.0f, -1, 0.66f, false, false, false, false, false},
    {2, 0x28001, 1.0f, -1, 0.39f, false, false, false, false, false},
    {3, 0x28001, 1.0f, -1, 0.39f, false, false, false, false, false},
    {2, 0xb0002, -1, -1, 1.0f, false, false, false, false, false},
    {3, 0xb0002, -1, -1, 1.0f, false, false, false, false, false},
    {1, 0x1007, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x2001, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x2003, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x2004, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x2005, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x2006, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x2007, -1, -1, -1, false, false, false, false, false},
    {1, 0x2009, 0.95f, -1, -1, true, false, false, false, false},
    {1, 0x200b, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x2013, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x2017, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x3001, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x3002, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x3003, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x3004, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x3006, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x3009, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x300a, 0.95f, -1, -1, true, false, false, false, false},
    {1, 0x300b, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x4001, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x4003, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x4004, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x5001, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x7001, 0.95f, -1, -1, true, false, false, false, false},
    {1, 0x8004, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x8006, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x8007, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x9001, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0xa006, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0xc004, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0xc005, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0xc006, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0xd001, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0xf001, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x11001, 0.95f, -1, -1, false, false, false, false, true},
    {1, 0x18001, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x19002, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x19004, 0.92f, -1, -1, true, false, false, false, false},
    {1, 0x19005, 0.92f, -1, -1, true, false, false, false, false},
    {1, 0x1a001, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x1d001, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x1d003, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x1d004, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x1e001, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x1f001, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x20001, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x20002, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x20003, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x21001, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x22001, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x22002, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x22003, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x22004, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x22005, 0.92f, -1, -1, false, false, false, false, false},
    {1, 0x23001, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x25001, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x25002, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x25003, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x26001, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x27001, 1.0f, -1, -1, true, false, false, false, false},
    {1, 0x27005, 1.0f, -1, -1, false, false, false, false, false},
    {1, 0x27006, 1.0f, -1, -1, true, false, false, false, false},
    {1, 0x28002, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0x29001, -1, -1, -1, false, false, false, false, false},
    {1, 0x2a001, 0.92f, -1, -1, true, false, false, false, false},
    {1, 0x2b001, 0.92f, -1, -1, false, false, false, false, false},
    {1, 0x2c001, 0.95f, -1, -1, false, false, false, false, false},
    {1, 0xb0002, -1, -1, -1, false, false, false, false, false},
    {0, 0x1006, -1, -1, -1, false, false, false, false, false},
    {0, 0x1007, 0.92f, 0.4f, -1, false, false, false, false, false},
    {0, 0x2001, 0.92f, 0.6f, -1, false, false, false, false, false},
    {0, 0x2003, 0.92f, 0.5f, -1, false, false, false, false, false},
    {0, 0x2004, 0.92f, 0.6f, -1, false, false, false, false, false},
    {0, 0x2005, 0.92f, 0.65f, -1, false, false, false, false, false},
    {0, 0x2006, 0.92f, 0.6f, -1, false, false, false, false, false},
    {0, 0x2007, 0.92f, 0.6f, -1, false, false, false, false, false},
    {0, 0x200b, 0.92f, 0.54f, -1, false, false, false, false, false},
    {0, 0x2013, 0.92f, 0.6f, -1, false, false, false, false, false},
    {0, 0x2017, 0.92f, 0.6f, -1, false, false, false, false, false},
    {0, 0x3001, 0.92f, 0.7f, -1, false, false, false, false, false},
    {0, 0x3002, 0.92f, 0.45f, -1, false, false, false, false, false},
    {0, 0x3003, 0.92f, 0.54f, -1, false, false, false, false, false},
    {0, 0x3004, 0.92f, 0.54f, -1, false, false, false, false, false},
    {0, 0x3006, 0.92f, 0.8f, -1, false, false, false, false, false},
    {0, 0x3009, 0.92f, 0.75f, -1, false, false, false, false, false},
    {0, 0x300a, 0.92f, 0.7f, -1, true, false, false, false, false},
    {0, 0x300b, 0.92f, 1.0f, -1, false, false, false, false, false},
    {0, 0x4001, 0.92f, 0.5f, -1, false, false, false, false, false},
    {0, 0x4003, 0.92f, 0.5f, -1, false, false, false, false, false},
    {0, 0x4004, 0.92f, 0.52f, -1, false, false, false, false, false},
    {0, 0x5001, 0.92f, 0.7f, -1, false, false, false, false, false},
    {0, 0x7001, 0.92f, 0.9f, -1, true, false, false, false, false},
    {0, 0x8004, 0.92f, 0.7f, -1, false, false, false, false, false},
    {0, 0x8006, 0.92f, 0.8f, -1, false, false, false, false, false},
    {0, 0x8007, 0.92f, 0.8f, -1, false, false, false, false, false},
    {0, 0x9001, 0.92f, 0.5f, -1, false, false, false, false, false},
    {0, 0xa006, 0.92f, 0.35f, -1, false, false, false, false, false},
    {0, 0xc004, 0.92f, 0.4f, -1, false, false, false, false, false},
    {0, 0xc005, 0.92f, 0.4f, -1, false, false, false, false, false},
    {0, 0xc006, 0.92f, 1.1f, -1, false, false, false, false, false},
    {0, 0xd001, 0.92f, 0.9f, -1, false, false, false, false, false},
    {0, 0xf001, 0.92f, 0.6f, -1, false, false, false, false, false},
    {0, 0x11001, 0.92f, 0.35f, -1, false, false, false, false, false},
    {0, 0x18001, 0.92f, -1, -1, false, false, false, false, false},
    {0, 0x19004, 0.92f, 0.5f, -1, true, false, false, false, false},
    {0, 0x19005, 0.92f, 0.5f, -1, true, false, false, false, false},
    {0, 0x1d001, 0.92f, 0.35f, -1, true, false, false, false, false},
    {0, 0x1d003, 0.92f, 0.35f, -1, true, false, false, false, false},
    {0, 0x1d004, 0.92f, 0.4f, -1, true, false, false, false, false},
    {0, 0x1e001, 0.92f, 0.85f, -1, false, false, false, false, false},
    {0, 0x1f001, 0.92f, 0.4f, -1, false, false, false, false, false},
    {0, 0x20001, 0.92f, 0.75f, -1, false, false, false, false, false},
    {0, 0x20002, 0.92f, 0.5f, -1, false, false, false, false, false},
    {0, 0x20003, 0.92f, 1.5f, -1, false, false, false, false, false},
    {0, 0x21001, 0.92f, 0.7f, -1, false, false, false, false, false},
    {0, 0x22001, 0.92f, 0.55f, -1, false, false, false, false, false},
    {0, 0x22002, 0.92f, 0.55f, -1, false, false, false, false, false},
    {0, 0x22003, 0.92f, 0.55f, -1, false, false, false, false, false},
    {0, 0x22004, 0.92f, 0.55f, -1, false, false, false, false, false},
    {0, 0x22005, 0.92f, 0.64f, -1, false, false, false, false, false},
    {0, 0x23001, 0.92f, 0.6f, -1, false, false, false, false, false},
    {0, 0x25001, 0.92f, 0.25f, -1, false, false, false, false, false},
    {0, 0x25002, 0.92f, 0.3f, -1, false, false, false, false, false},
    {0, 0x25003, 0.92f, 0.25f, -1, false, false, false, false, false},
    {0, 0x26001, 0.92f, 0.55f, -1, false, false, false, false, false},
    {0, 0x27001, 0.92f, 0.5f, -1, true, false, false, false, false},
    {0, 0x27005, 0.92f, 0.6f, -1, false, false, false, false, false},
    {0, 0x27006, 0.92f, 0.45f, -1, true, false, false, false, false},
    {0, 0x28002, 0.92f, 0.56f, -1, false, false, false, false, false},
    {0, 0x29001, 0.92f, 0.6f, -1, false, false, false, false, false},
    {0, 0x2b001, 0.92f, 0.15f, -1, true, false, false, false, false},
    {0, 0xb0002, 0.92f, 1.1f, -1, false, false, false, false, false},
};

// Each value is chosen so that a fix-up changes it visibly: 109 starts on because a row may turn
// it off, the other switches start off because a row may turn them on, and neither 0.5 nor 12000
// is a value that a row's fix-up puts in its place.
constexpr PresetRow kSameRows[] = {{PresetOp::kBool, 109, 0, 0, 1.0f},     {PresetOp::kBool, 10, 0, 0, 0.0f},
                                   {PresetOp::kBool, 422, 0, 0, 0.0f},     {PresetOp::kBool, 431, 0, 0, 0.0f},
                                   {PresetOp::kFloat, 99, 0, 0, 12000.0f}, {PresetOp::kFloat, 7, 0, 0, 0.5f}};

// Gives every function the same six rows, so any difference between two entries after the load
// comes from their dispatch rows and closings rather than from preset data.
TEST(PresetApplication, EveryDispatchRowEndsWithItsValues) {
    std::vector<PresetData> data;
    // Skips null names, because a row need not name a function in both columns. Names can repeat,
    // as preset_2_1_fm serves both 0x2001 and 0x2012; the copies carry identical rows, so it makes
    // no difference which one a lookup finds.
    auto add = [&](const char* f) {
        // The 6 is the length of kSameRows and has to follow it.
        if (f != nullptr) data.push_back({f, kSameRows, 6, {}});
    };
    // FM rows contribute two names, the plain function and the one for the US group; web and
    // generic rows contribute one each.
    for (const FmRow& r : fmRows()) {
        add(r.function);
        add(r.usFunction);
    }
    for (const WebRow& r : webRows()) add(r.function);
    for (const GenericRow& r : genericRows()) add(r.function);
    // Built once the vector is complete: push_back can move its storage, and a pointer taken
    // earlier would then dangle. The vector must also stay unchanged while the library is in use.
    const PresetLibrary library{data.data(), static_cast<int32_t>(data.size())};
    PresetRig rig;
    rig.menu.library = &library;
    for (const DispatchCase& c : kDispatch) {
        const auto& items = rig.menu.group(c.group)->items;
        // Searches here instead of calling entryOf, because entryOf falls back to entry 0 on a
        // miss and the checks would then run against the wrong preset. With -1 as the start value
        // the assertion stops the test at a typeId the menu lacks.
        int32_t entry = -1;
        for (size_t i = 0; i < items.size() && entry < 0; ++i)
            if (items[i]->typeId == c.typeId) entry = static_cast<int32_t>(i);
        ASSERT_GE(entry, 0) << c.group << " " << std::hex << c.typeId;
        applyMenuPreset(rig.menu, rig.list(), rig.target, c.group, entry);
        // A stream rather than std::to_string, so that a failure shows the typeId in hex, as the
        // table writes it. std::hex comes after the group, which stays decimal.
        std::ostringstream where;
        where << "group " << c.group << " 0x" << std::hex << c.typeId;
        const bool fm = c.group == 2 || c.group == 3;
        // A negative post still gets a check here: the element must keep the 0.5 from kSameRows,
        // which proves that the row does not touch it.
        EXPECT_FLOAT_EQ(floatOf(rig, 7), c.post >= 0 ? c.post : 0.5f) << where.str();
        // The FM closing turns 109 on in groups 2 and 3, so fmOff matters for web and generic
        // rows. {0, 0x300a} expects it off although the data wrote it on; {0, 0x3001} keeps the
        // data's on.
        EXPECT_EQ(boolOf(rig, 109), fm || !c.fmOff) << where.str();
        // Element 10 is left out of this block because the hardLimitOn check below covers it for
        // every row. The data does not write 539, 278 and 257 at all.
        if (c.clipper >= 0) {
            EXPECT_FLOAT_EQ(floatOf(rig, 107), c.clipper) << where.str();
            EXPECT_TRUE(boolOf(rig, 105)) << where.str();
            for (int32_t id : {539, 278, 257})
                EXPECT_FALSE(boolOf(rig, id)) << where.str() << " " << std::dec << id;
        }
        // The data writes 10 off, so an on here has to come from the row. {1, 0x11001} is the one
        // case that expects it.
        EXPECT_EQ(boolOf(rig, 10), c.hardLimitOn) << where.str();
        if (c.bs412 >= 0) {
            EXPECT_FLOAT_EQ(floatOf(rig, 424), c.bs412) << where.str();
        }
        // kSameRows writes 422 and 431 off, so a true in bs412On or prepareOn can only be met by
        // the row's own fix-up.
        EXPECT_EQ(boolOf(rig, 422), c.bs412On) << where.str();
        EXPECT_EQ(boolOf(rig, 431), c.prepareOn) << where.str();
        // Both outcomes are fixed numbers: 16400 where the row sets its own value, as for 0x7001
        // in the FM groups, and otherwise the function's 12000.
        EXPECT_FLOAT_EQ(floatOf(rig, 99), c.lowpass ? 16400.0f : 12000.0f) << where.str();
    }
}

// Runs the same function, preset_2_23, through both categories, so the differing results come from
// the rows and not from the data.
TEST(PresetApplication, WebAndGenericDifferInTheirClosingValues) {
    PresetRig rig;
    rig.menu.library = &kFixtureLibrary;
    // The function writes 7 = 0.94, and 109, 10, 539, 278 and 257 on.
    applyMenuPreset(rig.menu, rig.list(), rig.target, 1, entryOf(rig.menu, 1, 0x2017));
    // The row replaces the function's 0.94 by 0.95; the generic row below replaces the same 0.94
    // by 0.92.
    EXPECT_FLOAT_EQ(floatOf(rig, 7), 0.95f);
    EXPECT_TRUE(boolOf(rig, 109));  // the web row has no 109 fix-up
    // The web row brings no soft fix-ups, so the four switches stay on as the data wrote them.
    // This is also the contrast for the generic half, which must find them off.
    for (int32_t id : {10, 539, 278, 257}) EXPECT_TRUE(boolOf(rig, id)) << id;
    applyMenuPreset(rig.menu, rig.list(), rig.target, 0, entryOf(rig.menu, 0, 0x2017));
    EXPECT_FLOAT_EQ(floatOf(rig, 7), 0.92f);
    for (int32_t id : {10, 539, 278, 257}) EXPECT_FALSE(boolOf(rig, id)) << id;
    EXPECT_TRUE(boolOf(rig, 105));
    EXPECT_FLOAT_EQ(floatOf(rig, 107), 0.6f);
}

// Before the closing load the elements keep the preset's values while the
// engine fields hold the fix-ups.
TEST(PresetApplication, FixUpsGoStraightIntoTheEngine) {
    PresetRig rig;
    rig.menu.library = &kFixtureLibrary;
    // Gives direct access to the engine's fields by element id, beside the list. Comparing the two
    // is the point of this test.
    EngineFields fields(rig.settings->engine(), Flavour::kConsole);
    // applyFactoryPreset takes the typeId itself, not a menu position, and does not run the
    // closing load. The list therefore still holds the function's 0.94 and 10 on, while the engine
    // already has the row's 0.92 and 10 off.
    applyFactoryPreset(rig.menu, rig.list(), rig.target, 0, 0x2017);
    EXPECT_FLOAT_EQ(floatOf(rig, 7), 0.94f);
    EXPECT_FLOAT_EQ(fields.getFloat(7), 0.92f);
    EXPECT_TRUE(boolOf(rig, 10));
    EXPECT_FALSE(fields.getSwitch(10));

    // For an FM row the post amplifier takes another path than the input gain. The function wrote
    // 7 = 0.5, the row raised it to 1.0 in the list itself, and the store carried it over; the
    // gain of 0.47 is read from the engine field.
    applyFactoryPreset(rig.menu, rig.list(), rig.target, 2, 0x2001);
    EXPECT_FLOAT_EQ(floatOf(rig, 7), 1.0f);  // the row's post amplifier before the store
    EXPECT_FLOAT_EQ(fields.getFloat(424), 0.47f);
    EXPECT_FALSE(fields.getSwitch(422));
    // 0x2012 runs the same function as 0x2001, which writes 422 off, but its row turns 422 on. The
    // list still says off and the engine says on, so the order matters: the fix-up has to follow
    // the store or the store would overwrite it.
    applyFactoryPreset(rig.menu, rig.list(), rig.target, 2, 0x2012);
    EXPECT_FALSE(boolOf(rig, 422));
    EXPECT_TRUE(fields.getSwitch(422));
    EXPECT_FLOAT_EQ(fields.getFloat(424), 0.47f);
}

// The FM closing reaches the engine also where no row stores: the
// separator and the heading start from a transmitter that was off.
TEST(PresetApplication, FmEntriesWithoutRowsTurnTheTransmitterOn) {
    // Positions of two entries that carry no preset. They are positions, not typeIds, so a change
    // to the menu's order has to be followed here.
    for (int32_t entry : {45, 46}) {
        PresetRig rig;
        // Both switches are turned off in the list and then stored, so the engine starts from off
        // as well. Without this step the checks could pass on values that were on from the
        // beginning.
        for (int32_t id : {109, 110}) rig.list().find(id)->valueFromText(0, "0");
        rig.list().storeToEngine(rig.settings->engine());
        // Guards the two positions: if the menu shifts and a real preset lands there, the test
        // stops instead of passing because of that preset's own rows.
        ASSERT_EQ(rig.menu.item(2, entry)->typeId, 0);
        applyMenuPreset(rig.menu, rig.list(), rig.target, 2, entry);
        EXPECT_TRUE(boolOf(rig, 109)) << entry;
        EXPECT_TRUE(boolOf(rig, 110)) << entry;
        EXPECT_STREQ(rig.list().find(111)->valueToText(0), "50") << entry;
    }
}

// Rows without an input gain leave element 424 as the function wrote it.
TEST(PresetApplication, Bs412RowsWithoutAnInputGainKeepTheFunctionsValue) {
    // 0.8 is not used as an input gain by any row in kDispatch, so finding it afterwards shows
    // that it came from the function.
    constexpr PresetRow rows[] = {{PresetOp::kFloat, 424, 0, 0, 0.8f}};
    const PresetData data[] = {
        {"preset_1_5_fm", rows, 1, {}}, {"preset_21_1_fm", rows, 1, {}}, {"preset_22_1_fm", rows, 1, {}}};
    const PresetLibrary library{data, 3};
    PresetRig rig;
    rig.menu.library = &library;
    // The three FM typeIds for which kDispatch has no input gain. The number above the low twelve
    // bits gives the first part of the function name in decimal: 0x15001 is 21 and 1, hence
    // preset_21_1_fm, and 0x16001 is preset_22_1_fm.
    for (int32_t typeId : {0x1005, 0x15001, 0x16001}) {
        applyMenuPreset(rig.menu, rig.list(), rig.target, 2, entryOf(rig.menu, 2, typeId));
        EXPECT_FLOAT_EQ(floatOf(rig, 424), 0.8f) << std::hex << typeId;
    }
}

// The menu entry clears the multiband histories once, after the
// application; the direct application leaves them to its caller.
TEST(PresetApplication, OnlyTheMenuEntryClearsTheMultibandHistories) {
    // A real target that also counts. The clear is counted and not passed on to the base class,
    // while the reset runs as usual, so the application works on a core that is really reset.
    struct Counting : CorePresetTarget {
        using CorePresetTarget::CorePresetTarget;
        // The snapshot follows the base call, so it also includes clears made during the reset. A
        // 0 means that none came before the reset had finished.
        void resetAll() override {
            CorePresetTarget::resetAll();
            clearsAtReset = clears;
        }
        void clearMultibandHistories() override { ++clears; }
        int clears = 0;
        // -1 stands for "no reset happened", which keeps it apart from a reset that saw 0 clears.
        int clearsAtReset = -1;
    };
    PresetRig rig;
    Counting core(*rig.core, rig.settings->engine(), rig.settings->engine(), Flavour::kConsole);
    struct Case {
        // Selects the function under test and with it the meaning of entryOrCode: a menu position
        // when true, a code or typeId when false.
        bool menu;
        int32_t group, entryOrCode;
        int clears;
    };
    // The menu path is tried for AM, generic and web and expects one clear each; the direct path
    // is tried for AM and generic and expects none.
    const Case cases[] = {
        {true, 4, 0, 1}, {true, 0, 0, 1}, {true, 1, 0, 1}, {false, 4, 0, 0}, {false, 0, 0x1001, 0}};
    for (const Case& c : cases) {
        // The same target serves all cases, so both counters start afresh; otherwise the second
        // menu case would read 2.
        core.clears = 0;
        core.clearsAtReset = -1;
        if (c.menu)
            applyMenuPreset(rig.menu, rig.list(), core, c.group, c.entryOrCode);
        else
            applyFactoryPreset(rig.menu, rig.list(), core, c.group, c.entryOrCode);
        EXPECT_EQ(core.clears, c.clears) << c.menu << " " << c.group << " " << c.entryOrCode;
        // Skipped when the application did not reset the core, as there is then no order to check.
        if (core.clearsAtReset >= 0) {
            EXPECT_EQ(core.clearsAtReset, 0) << c.group;  // not before the core's reset
        }
    }
}

// The closing step keeps the crossovers a preset wrote and makes them the
// defaults; a crossover row with the tables puts the five-band table in.
TEST(PresetApplication, CrossoversOfThePresetOrOfTheTable) {
    // The two sets differ at each of the five positions, so a single element is enough to tell
    // which set arrived. Element 835, for instance, ends at 1000 from the preset's own rows and at
    // 860 from the table.
    constexpr float kOwn[5] = {55.0f, 300.0f, 1000.0f, 4000.0f, 12000.0f};
    constexpr float kTable[5] = {40.0f, 210.0f, 860.0f, 3600.0f, 15000.0f};
    // Builds the preset's rows: the value for 829, then five crossovers for elements 833 to 837.
    // With the table, a kCrossovers row follows at the end, after the values it has to replace.
    auto rows = [&](bool table) {
        std::vector<PresetRow> r = {{PresetOp::kFloat, 829, 0, 0, 5.0f}};
        for (int i = 0; i < 5; ++i) r.push_back({PresetOp::kFloat, 833 + i, 0, 0, kOwn[i]});
        if (table) r.push_back({PresetOp::kCrossovers, 0, kCrossoverTables, 0, 0.0f});
        return r;
    };
    for (bool table : {false, true}) {
        // The library refers to this vector's storage, so it is kept in a named variable that
        // lives through both applications below.
        const std::vector<PresetRow> r = rows(table);
        const PresetData data[] = {{"preset_1_7", r.data(), static_cast<int32_t>(r.size()), {}}};
        const PresetLibrary library{data, 1};
        PresetRig rig;
        rig.menu.library = &library;
        const float* expected = table ? kTable : kOwn;
        // First without the menu's closing load: values and defaults must already be in the list
        // when the factory application returns.
        applyFactoryPreset(rig.menu, rig.list(), rig.target, 0, 0x1007);
        for (int i = 0; i < 5; ++i) {
            EXPECT_FLOAT_EQ(floatOf(rig, 833 + i), expected[i]) << table << " " << i;
            // The default is checked as well as the value, since a crossover that only changed its
            // value would go back to a foreign default when reset.
            EXPECT_FLOAT_EQ(rig.get<PFloat>(833 + i)->getDefault(), expected[i]) << table << " " << i;
        }
        // The same preset again through the menu, so the closing load reads the crossovers back
        // from the engine. If they had not been stored, the load would bring other values here.
        applyMenuPreset(rig.menu, rig.list(), rig.target, 0, entryOf(rig.menu, 0, 0x1007));
        for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(floatOf(rig, 833 + i), expected[i]) << table << " " << i;
    }
}

// Records the AGC start gains the engine hands to the chain and the
// clears of its multiband histories.
struct StartGainChain : CoreChain {
    // The processing overrides are empty because the test is about what an application hands to
    // the chain, not about audio.
    void prepareWorker(WorkerBlock&) override {}
    void runInputChain(WorkerBlock&) override {}
    ChainOutputs runProcessingChain(WorkerBlock&) override { return {}; }
    // Keeps the whole sequence of gains; the last one is what the chain would be working with.
    void setAgcStartGain(float g) override { gains.push_back(g); }
    void clearMultibandHistories() override { ++clears; }
    std::vector<float> gains;
    int clears = 0;
};

// While the core starts, an application hands the chain the start gain of
// the AGC it leaves; the AM entries store nothing, so the closing step
// alone carries it.  Each menu entry clears the chain's histories once.
TEST(PresetApplication, TheChainGetsTheStartGainAndTheHistoryClear) {
    // Observes the chain without owning it. keptChain receives the address of this pointer, and
    // the assertion after the core's creation checks that it was filled before anything reads
    // through it.
    StartGainChain* chain = nullptr;
    CoreOptions options;
    options.chain = testing::keptChain(&chain);
    // The options are moved into the core and must not be used after this.
    CorePtr core = ProcessorCore::create(std::move(options));
    ASSERT_TRUE(core);
    ASSERT_NE(chain, nullptr);
    // Declared after the core and therefore destroyed before it, which matters because settings,
    // and the target below, refer to the core.
    console::ConsoleSettings settings(*core);
    CorePresetTarget target(*core, settings.engine(), settings.engine(), Flavour::kConsole);
    PresetMenu menu(false);
    // The start gain is handed over while the core is starting, so this state is a precondition;
    // without it the gains list could stay empty for a reason that has nothing to do with presets.
    ASSERT_TRUE(core->startingUp());
    for (int32_t entry : {0, 2}) {
        // A start level from before: the core's reset takes it back to 0.
        settings.list().find(350)->valueFromText(0, "1");
        settings.list().storeToEngine(settings.engine());
        // Forgets the gains caused by preparing the start level, so that a non-empty list
        // afterwards has to come from the application.
        chain->gains.clear();
        // The counter is never set back, so the test compares with the count just before the
        // application.
        const int clears = chain->clears;
        applyMenuPreset(menu, settings.list(), target, 4, entry);
        EXPECT_EQ(chain->clears, clears + 1) << entry;  // the chain's multiband histories
        ASSERT_FALSE(chain->gains.empty()) << entry;
        // Copied before the next call, because updateAgcCoefficient can append a gain of its own.
        // The recomputed last gain must equal this copy: the application has then handed over the
        // gain that matches the AGC values it left.
        const float applied = chain->gains.back();
        settings.engine().updateAgcCoefficient();  // from the values the application left
        EXPECT_FLOAT_EQ(applied, chain->gains.back()) << entry;
    }
}

// Two rows run one function in the US group and another in the European.
TEST(PresetApplication, UsAndEuropeanFunctionsOfOneRow) {
    // Two different values for element 99 make it visible which of the two functions ran.
    constexpr PresetRow europe[] = {{PresetOp::kFloat, 99, 0, 0, 11000.0f}};
    constexpr PresetRow us[] = {{PresetOp::kFloat, 99, 0, 0, 13000.0f}};
    const PresetData data[] = {{"preset_2_4_fm50", europe, 1, {}},
                               {"preset_2_4_fm75", us, 1, {}},
                               {"preset_35_1_fm50", europe, 1, {}},
                               {"preset_35_1_fm75", us, 1, {}}};
    const PresetLibrary library{data, 4};
    PresetRig rig;
    rig.menu.library = &library;
    // 0x23001 is 35 and 1 in decimal, hence the preset_35_1 names. In this row and in that of
    // 0x2004 the fm50 name belongs to group 2 and the fm75 name to group 3.
    for (int32_t typeId : {0x2004, 0x23001}) {
        for (int32_t group : {2, 3}) {
            // On one rig element 99 has to go 11000, 13000, 11000, 13000, so each application must
            // replace what the previous one wrote.
            applyMenuPreset(rig.menu, rig.list(), rig.target, group, entryOf(rig.menu, group, typeId));
            EXPECT_FLOAT_EQ(floatOf(rig, 99), group == 3 ? 13000.0f : 11000.0f) << std::hex << typeId;
        }
    }
}

// The functions whose names differ by category.
TEST(PresetApplication, FunctionNamesByCategory) {
    struct Case {
        int32_t group, typeId;
        const char* function;
    };
    // The usual name is built from the typeId: 0xc004 gives 12 and 4. These cases show why the
    // name cannot be computed from it alone: generic entries can have a _generic suffix, some FM
    // entries use the plain name, and 0x2012 and 0x2014 map to 2_1 and 2_19 instead of 2_18 and
    // 2_20.
    const Case cases[] = {
        {0, 0xc004, "preset_12_4_generic"},  {1, 0xc004, "preset_12_4"},
        {0, 0x18001, "preset_24_1_generic"}, {1, 0x18001, "preset_24_1"},
        {2, 0x18001, "preset_24_1_fm"},      {2, 0x4003, "preset_4_3"},
        {3, 0x5001, "preset_5_1"},           {2, 0x2012, "preset_2_1_fm"},
        {2, 0x2014, "preset_2_19_fm"},       {2, 0x7001, "preset_7_1"},
        {1, 0x7001, "preset_7_1"},           {3, 0x1007, "preset_1_7_fm"},
    };
    PresetMenu menu(false);
    for (const Case& c : cases)
        EXPECT_STREQ(presetFunctionOf(menu, c.group, c.typeId), c.function)
            << c.group << " " << std::hex << c.typeId;
}

// In the US group exactly five entries adapt their loudness and highs
// priority to 75 us.
TEST(PresetApplication, UsAdaptationByRow) {
    // Fills both function columns of the FM rows with the same data, so an entry's result does not
    // depend on which of the two functions the US group picks.
    std::vector<PresetData> data;
    for (const FmRow& r : fmRows())
        for (const char* f : {r.function, r.usFunction})
            if (f != nullptr) data.push_back({f, kUsRows, 2, {}});
    const PresetLibrary library{data.data(), static_cast<int32_t>(data.size())};
    PresetRig rig;
    rig.menu.library = &library;
    // The expected set, written out here. A row that starts or stops adapting has to be added or
    // removed, since the loop checks the other US entries for unadapted values.
    const std::vector<int32_t> adapted = {0x3001, 0x3005, 0x4003, 0x5001, 0x15002};
    for (const auto& item : rig.menu.group(3)->items) {
        // Separators and headings have no positive typeId and run no function, so there is nothing
        // of theirs to compare.
        if (item->typeId <= 0) continue;
        applyMenuPreset(rig.menu, rig.list(), rig.target, 3, entryOf(rig.menu, 3, item->typeId));
        const bool adapt = std::count(adapted.begin(), adapted.end(), item->typeId) != 0;
        // An adapted entry scales 2.0 to about 1.739 and moves 443 from 0.5 to 0.75; the others
        // keep the function's values. The data is written anew each time, so an adaptation must
        // not carry over into the next entry.
        EXPECT_FLOAT_EQ(floatOf(rig, 8), adapt ? 2.0f * 0.86956525f : 2.0f) << std::hex << item->typeId;
        EXPECT_FLOAT_EQ(floatOf(rig, 443), adapt ? 0.75f : 0.5f) << std::hex << item->typeId;
    }
}

// A write to an id without an engine field fails, is recorded and
// changes nothing.
TEST(PresetApplication, EngineWritesWithoutAFieldFail) {
    PresetRig rig;
    EngineFields fields(rig.settings->engine(), Flavour::kConsole);
    for (int32_t id : {987654, 10384}) {
        // Reset for each id, so that the message expected below cannot be left over from the id
        // before.
        reset_error_state();
        EXPECT_FALSE(fields.setSwitch(id, true)) << id;
        EXPECT_NE(last_message(), "") << id;
        EXPECT_FALSE(fields.setFloat(id, 1.0f)) << id;
        EXPECT_FALSE(fields.setInt(id, 1)) << id;
    }
    // The counterpart to the failures: a write with the right type succeeds and can be read back.
    EXPECT_TRUE(fields.setInt(111, 1));
    EXPECT_EQ(fields.getInt(111), 1);
    // An existing id is not enough, the setter must match the field's type; element 7 is a float,
    // so an integer write is refused.
    EXPECT_FALSE(fields.setInt(7, 1));  // a float field
}

// After an AM entry turned the AM transmitter on, the web, generic and
// FM entries turn it off again.
TEST(PresetApplication, OtherCategoriesTurnTheAmTransmitterOff) {
    PresetRig rig;
    rig.menu.library = &kFixtureLibrary;
    struct Case {
        int32_t group, typeId;
    };
    // One case from each other category: web, generic, European FM and US FM.
    for (const Case c : {Case{1, 0x2017}, Case{0, 0x2017}, Case{2, 0x1007}, Case{3, 0x1007}}) {
        // Turns the AM transmitter on again before each case, since the case before has turned it
        // off. The assertion makes sure that the later "off" is a real change.
        applyMenuPreset(rig.menu, rig.list(), rig.target, 4, 0);
        ASSERT_TRUE(boolOf(rig, 2787));
        applyMenuPreset(rig.menu, rig.list(), rig.target, c.group, entryOf(rig.menu, c.group, c.typeId));
        EXPECT_FALSE(boolOf(rig, 2787)) << c.group;
    }
}

TEST(PresetApplication, UsAdaptationOnlyInTheUsGroup) {
    PresetRig rig;
    rig.menu.library = &kFixtureLibrary;
    // The same function data serves both groups. The US entry comes first, so the European one
    // that follows also shows that neither the scaling nor the 75 stays behind: 8 returns from
    // about 1.739 to 2.0 and 443 from 0.75 to 0.5.
    applyMenuPreset(rig.menu, rig.list(), rig.target, 3, entryOf(rig.menu, 3, 0x3001));
    EXPECT_FLOAT_EQ(floatOf(rig, 8), 2.0f * 0.86956525f);
    EXPECT_FLOAT_EQ(floatOf(rig, 443), 0.75f);
    EXPECT_STREQ(rig.list().find(111)->valueToText(0), "75");
    applyMenuPreset(rig.menu, rig.list(), rig.target, 2, entryOf(rig.menu, 2, 0x3001));
    EXPECT_FLOAT_EQ(floatOf(rig, 8), 2.0f);
    EXPECT_FLOAT_EQ(floatOf(rig, 443), 0.5f);
    EXPECT_STREQ(rig.list().find(111)->valueToText(0), "50");
}

// The menu's closing load reads the curve back from the engine, so a -6 in the list means that the
// value has made the trip in both directions.
TEST(PresetApplication, CurveDataReachesTheEngineAndBack) {
    PresetRig rig;
    rig.menu.library = &kFixtureLibrary;
    applyMenuPreset(rig.menu, rig.list(), rig.target, 2, entryOf(rig.menu, 2, 0x1007));
    Param* curve = rig.list().find(1548);
    // Samples both ends of the range and a point inside it, which would show a range that stops
    // one short at 255. The text is parsed back to a number so that its formatting does not
    // matter.
    for (int k : {0, 100, 255}) EXPECT_FLOAT_EQ(std::strtof(curve->valueToText(k), nullptr), -6.0f) << k;
}

// These two codes set their values without preset rows, so no fixture library is needed. A fresh
// rig for each code keeps the first from supplying values to the second.
TEST(PresetApplication, EngineOnlyGenericPresets) {
    for (int32_t code : {0x1001, 0x1002}) {
        PresetRig rig;
        applyMenuPreset(rig.menu, rig.list(), rig.target, 0, code == 0x1001 ? 0 : 1);
        // The one checked value in which the two codes differ: 11 is on for 0x1002 and off for
        // 0x1001.
        EXPECT_EQ(boolOf(rig, 11), code == 0x1002);
        for (int32_t id : {25, 33, 87, 105, 225, 227}) EXPECT_TRUE(boolOf(rig, id)) << id;
        // Two runs of ten consecutive ids: 45 to 54 share one value and 55 to 64 another.
        for (int32_t id = 45; id <= 54; ++id) EXPECT_FLOAT_EQ(floatOf(rig, id), 0.00005f) << id;
        for (int32_t id = 55; id <= 64; ++id) EXPECT_FLOAT_EQ(floatOf(rig, id), 0.0004f) << id;
        // Repeats the two runs on the engine's own arrays, to prove that the list shows what the
        // engine uses. The loop takes its bound from releaseRate and indexes attackMix with it, so
        // the two have to be of equal length.
        const auto& mb = rig.core->settings.multiband10;
        for (size_t b = 0; b < mb.releaseRate.size(); ++b) {
            EXPECT_FLOAT_EQ(mb.releaseRate[b], 0.00005f) << b;
            EXPECT_FLOAT_EQ(mb.attackMix[b], 0.0004f) << b;
        }
        const std::pair<int32_t, float> floats[] = {{85, 1.0f},  {93, 0.6f},  {94, 0.5f},
                                                    {95, 1.0f},  {6, 10.0f},  {7, 0.93f},
                                                    {107, 1.0f}, {228, 3.0f}, {229, 2.0f}};
        for (auto [id, v] : floats) EXPECT_FLOAT_EQ(floatOf(rig, id), v) << id;
        EXPECT_FALSE(boolOf(rig, 109));
    }
}

// Checks each AM entry against three independent properties instead of a table of values per
// entry: america, bass and soft decide which of the expectations below apply.
TEST(PresetApplication, AmCodesFieldByField) {
    struct Case {
        int32_t entry;
        bool america, bass, soft;
    };
    // Positions 4 and 5 are left out because they are the separator and the heading, covered by
    // the next test. Example: entry 7 is america and soft, so it expects 99 = 10000, 225 and 226
    // on, 105 on, 107 = 1.5, and 244 and 257 off.
    const Case cases[] = {{0, false, false, false}, {1, false, true, false}, {2, true, false, false},
                          {3, true, true, false},   {6, false, false, true}, {7, true, false, true}};
    // What the core's reset leaves, for the fields a code does not write.
    PresetRig reference;
    reference.core->resetAll(false);
    reference.list().loadFromEngine(reference.settings->engine());
    for (const Case& c : cases) {
        PresetRig rig;
        applyMenuPreset(rig.menu, rig.list(), rig.target, 4, c.entry);
        const std::string where = "code " + std::to_string(c.entry);
        if (!c.america) {
            EXPECT_FLOAT_EQ(floatOf(rig, 19), floatOf(reference, 19)) << where;
            EXPECT_FLOAT_EQ(floatOf(rig, 22), floatOf(reference, 22)) << where;
        }
        // 2788 and 2789 are written by the america codes that are not soft; in the other cases
        // they must match the reset.
        if (!c.america || c.soft) {
            EXPECT_EQ(boolOf(rig, 2788), boolOf(reference, 2788)) << where;
            EXPECT_EQ(boolOf(rig, 2789), boolOf(reference, 2789)) << where;
        }
        EXPECT_EQ(boolOf(rig, 244), c.bass) << where;
        EXPECT_FLOAT_EQ(floatOf(rig, 6), 40.0f) << where;
        EXPECT_FLOAT_EQ(floatOf(rig, 27), 30000.0f) << where;
        for (int32_t id = 45; id <= 54; ++id) EXPECT_FLOAT_EQ(floatOf(rig, id), 0.00013f) << where;
        for (int32_t id = 55; id <= 64; ++id) EXPECT_FLOAT_EQ(floatOf(rig, id), 0.0008f) << where;
        EXPECT_FLOAT_EQ(floatOf(rig, 93), 0.3f) << where;
        EXPECT_FLOAT_EQ(floatOf(rig, 94), 0.0004f) << where;
        EXPECT_EQ(boolOf(rig, 105), c.soft) << where;
        EXPECT_FLOAT_EQ(floatOf(rig, 107), c.soft ? 1.5f : 1.0f) << where;
        EXPECT_FLOAT_EQ(floatOf(rig, 215), 80.0f) << where;
        EXPECT_TRUE(boolOf(rig, 10)) << where;
        EXPECT_TRUE(boolOf(rig, 98)) << where;
        // The value of 99 depends on america alone: soft and bass make no difference to it.
        EXPECT_FLOAT_EQ(floatOf(rig, 99), c.america ? 10000.0f : 4500.0f) << where;
        EXPECT_EQ(boolOf(rig, 257), !c.soft) << where;
        EXPECT_EQ(boolOf(rig, 225), c.america) << where;
        EXPECT_EQ(boolOf(rig, 226), c.america) << where;
        // The other half of the comparison above: america codes set 19 and 22 to zero, the rest
        // leave them at the reset values.
        if (c.america) {
            EXPECT_FLOAT_EQ(floatOf(rig, 19), 0.0f) << where;
            EXPECT_FLOAT_EQ(floatOf(rig, 22), 0.0f) << where;
        }
        EXPECT_FALSE(boolOf(rig, 109)) << where;
        // The soft codes do not write the elements of this block. What those keep is checked in
        // SoftAndEmptyAmCodesKeepTheResetValues.
        if (!c.soft) {
            EXPECT_TRUE(boolOf(rig, 539)) << where;
            EXPECT_FLOAT_EQ(floatOf(rig, 8), 3.0f) << where;  // the field holds the value minus 1
            EXPECT_TRUE(boolOf(rig, 287)) << where;
            EXPECT_TRUE(boolOf(rig, 2787)) << where;
            EXPECT_TRUE(boolOf(rig, 2791)) << where;
            EXPECT_EQ(boolOf(rig, 2788), c.america) << where;
            if (c.america) {
                EXPECT_FALSE(boolOf(rig, 2789)) << where;
            }
        }
    }
}

// The soft codes and the separator/heading leave what the core's reset set.
TEST(PresetApplication, SoftAndEmptyAmCodesKeepTheResetValues) {
    PresetRig reference;
    reference.core->resetAll(false);
    reference.list().loadFromEngine(reference.settings->engine());
    // Entries 4 and 5 are the separator and the heading, 6 and 7 the soft codes.
    for (int32_t entry : {4, 5, 6, 7}) {
        PresetRig rig;
        applyMenuPreset(rig.menu, rig.list(), rig.target, 4, entry);
        for (int32_t id : {2787, 2791, 539, 287})
            EXPECT_EQ(boolOf(rig, id), boolOf(reference, id)) << entry << " " << id;
        EXPECT_FLOAT_EQ(floatOf(rig, 8), floatOf(reference, 8)) << entry;
        // Element 99 is compared for the two empty entries alone, because the soft codes do write
        // it: 4500 for entry 6 and 10000 for entry 7.
        if (entry < 6) {
            EXPECT_FLOAT_EQ(floatOf(rig, 99), floatOf(reference, 99)) << entry;
        }
    }
}

// The AM entries run no store: the latency the prologue writes gives way
// to the engine's value at the closing load; a web entry stores it.
TEST(PresetApplication, AmKeepsTheEngineLatency) {
    PresetRig rig;
    // Puts a latency other than 4096 into the list and the engine, so that the prologue's value
    // and the engine's value can be told apart.
    rig.list().find(263)->valueFromText(0, "1024");
    rig.list().storeToEngine(rig.settings->engine());
    // The reference goes through the same steps and then a bare reset, which gives the latency the
    // engine holds once an AM entry has reset the core. Comparing with it leaves open what the
    // reset itself does to the value.
    PresetRig reference;
    reference.list().find(263)->valueFromText(0, "1024");
    reference.list().storeToEngine(reference.settings->engine());
    reference.core->resetAll(false);
    reference.list().loadFromEngine(reference.settings->engine());
    applyMenuPreset(rig.menu, rig.list(), rig.target, 4, 0);
    EXPECT_STREQ(rig.list().find(263)->valueToText(0), reference.list().find(263)->valueToText(0));
    // The web entry runs on the same rig and stores the list, so this time the prologue's 4096
    // reaches the engine and survives the closing load.
    applyMenuPreset(rig.menu, rig.list(), rig.target, 1, 0);
    EXPECT_STREQ(rig.list().find(263)->valueToText(0), "4096");
}

TEST(PresetApplication, DataMissingMarksFunctionsWithoutData) {
    PresetRig rig;
    // The last argument is a menu position, not a typeId. The first four checks use the library
    // the rig comes with: entries that need no data are not missing any, and entry 52 finds its
    // own.
    EXPECT_FALSE(presetDataMissing(rig.menu, 0, 0));   // 0x1001: engine only
    EXPECT_FALSE(presetDataMissing(rig.menu, 4, 0));   // AM code
    EXPECT_FALSE(presetDataMissing(rig.menu, 0, 3));   // separator
    EXPECT_FALSE(presetDataMissing(rig.menu, 0, 52));  // 0x23001
    // A library without a list the menu names: that entry has no data.
    rig.menu.library = &kFixtureLibrary;
    // Entry 52 had data a moment ago; only the library has changed. So the answer depends on the
    // library set in the menu at the time of the call.
    EXPECT_TRUE(presetDataMissing(rig.menu, 0, 52));
    EXPECT_FALSE(presetDataMissing(rig.menu, 0, 0));
    EXPECT_FALSE(presetDataMissing(rig.menu, 0, 5));
    // Takes a typeId, unlike presetDataMissing. The name follows from the group and the row, so it
    // is returned although the fixture library has no such function.
    EXPECT_STREQ(presetFunctionOf(rig.menu, 3, 0x2004), "preset_2_4_fm75");
    EXPECT_STREQ(presetFunctionOf(rig.menu, 2, 0x2004), "preset_2_4_fm50");
}

}  // namespace
}  // namespace brevant
