#include "presets/preset_application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/log/error_state.h"
#include "presets/engine_fields.h"
#include "presets/preset_library.h"
#include "tests/presets/preset_rig.h"

namespace brevant {
namespace {

using testing::PresetRig;

// Fixture data for a few preset functions.
constexpr PresetRow kWebRows[] = {{PresetOp::kFloat, 7, 0, 0, 0.94f},
                                  {PresetOp::kBool, 109, 0, 0, 1.0f},
                                  {PresetOp::kBool, 10, 0, 0, 1.0f}};
constexpr PresetRow kUsRows[] = {{PresetOp::kFloat, 8, 0, 0, 2.0f}, {PresetOp::kFloat, 443, 0, 0, 0.5f}};
constexpr PresetRow kBs412Rows[] = {{PresetOp::kBool, 422, 0, 0, 0.0f}, {PresetOp::kFloat, 7, 0, 0, 0.5f}};
constexpr PresetRow kCurveRows[] = {{PresetOp::kIndexed, 1548, 0, 255, -6.0f}};
constexpr PresetData kFixtures[] = {
    {"preset_2_23", kWebRows, 3, {}},
    {"preset_3_1_fm", kUsRows, 2, {}},
    {"preset_2_1_fm", kBs412Rows, 2, {}},
    {"preset_1_7_fm", kCurveRows, 1, {}},
};
constexpr PresetLibrary kFixtureLibrary{kFixtures, 4};

int32_t entryOf(const PresetMenu& menu, int32_t group, int32_t typeId) {
    const auto& items = menu.group(group)->items;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]->typeId == typeId) return static_cast<int32_t>(i);
    ADD_FAILURE() << "no entry " << std::hex << typeId << " in group " << group;
    return 0;
}

float floatOf(PresetRig& rig, int32_t id) {
    return rig.get<PFloat>(id)->getValue();
}
bool boolOf(PresetRig& rig, int32_t id) {
    return rig.get<PBool>(id)->getValue();
}

TEST(PresetApplication, EveryEntryAppliesAndReleasesTheList) {
    PresetRig rig;
    rig.menu.library = &kFixtureLibrary;
    reset_error_state();
    for (int32_t g = 0; g < rig.menu.groupCount(); ++g) {
        for (int32_t e = 0; e < static_cast<int32_t>(rig.menu.group(g)->items.size()); ++e) {
            applyMenuPreset(rig.menu, rig.list(), rig.target, g, e);
            ASSERT_EQ(rig.menu.currentList, nullptr) << g << "/" << e;
            const bool fm = g == 2 || g == 3;
            if (fm) {
                // The FM closing holds for every FM entry, rows or not.
                EXPECT_TRUE(boolOf(rig, 110)) << e;
                EXPECT_TRUE(boolOf(rig, 109)) << e;
                EXPECT_STREQ(rig.list().find(111)->valueToText(0), g == 3 ? "75" : "50") << e;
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
    struct Case {
        int32_t group;
        int32_t typeId;
        float post;     // element 7 after the load
        float clipper;  // element 107; < 0: not checked
        float bs412;    // element 424; < 0: not checked
        bool fmOn;      // element 109
    };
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
    for (const Case& c : cases) {
        applyMenuPreset(rig.menu, rig.list(), rig.target, c.group, entryOf(rig.menu, c.group, c.typeId));
        const std::string where = std::to_string(c.group) + "/" + std::to_string(c.typeId);
        if (c.post >= 0) {
            EXPECT_FLOAT_EQ(floatOf(rig, 7), c.post) << where;
        }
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
        EXPECT_STREQ(rig.list().find(263)->valueToText(0), "4096") << where;
    }
}

TEST(PresetApplication, WebAndGenericDifferInTheirClosingValues) {
    PresetRig rig;
    rig.menu.library = &kFixtureLibrary;
    // The function writes 7 = 0.94, 109 and 10 on.
    applyMenuPreset(rig.menu, rig.list(), rig.target, 1, entryOf(rig.menu, 1, 0x2017));
    EXPECT_FLOAT_EQ(floatOf(rig, 7), 0.95f);
    EXPECT_TRUE(boolOf(rig, 109));  // the web row has no 109 fix-up
    EXPECT_TRUE(boolOf(rig, 10));
    applyMenuPreset(rig.menu, rig.list(), rig.target, 0, entryOf(rig.menu, 0, 0x2017));
    EXPECT_FLOAT_EQ(floatOf(rig, 7), 0.92f);
    EXPECT_FALSE(boolOf(rig, 10));
    EXPECT_TRUE(boolOf(rig, 105));
    EXPECT_FLOAT_EQ(floatOf(rig, 107), 0.6f);
}

// Before the closing load the elements keep the preset's values while the
// engine fields hold the fix-ups.
TEST(PresetApplication, FixUpsGoStraightIntoTheEngine) {
    PresetRig rig;
    rig.menu.library = &kFixtureLibrary;
    EngineFields fields(rig.settings->engine(), Flavour::kConsole);
    applyFactoryPreset(rig.menu, rig.list(), rig.target, 0, 0x2017);
    EXPECT_FLOAT_EQ(floatOf(rig, 7), 0.94f);
    EXPECT_FLOAT_EQ(fields.getFloat(7), 0.92f);
    EXPECT_TRUE(boolOf(rig, 10));
    EXPECT_FALSE(fields.getSwitch(10));

    applyFactoryPreset(rig.menu, rig.list(), rig.target, 2, 0x2001);
    EXPECT_FLOAT_EQ(floatOf(rig, 7), 1.0f);  // the row's post amplifier before the store
    EXPECT_FLOAT_EQ(fields.getFloat(424), 0.47f);
    EXPECT_FALSE(fields.getSwitch(422));
    applyFactoryPreset(rig.menu, rig.list(), rig.target, 2, 0x2012);
    EXPECT_FALSE(boolOf(rig, 422));
    EXPECT_TRUE(fields.getSwitch(422));
    EXPECT_FLOAT_EQ(fields.getFloat(424), 0.47f);
}

TEST(PresetApplication, UsAdaptationOnlyInTheUsGroup) {
    PresetRig rig;
    rig.menu.library = &kFixtureLibrary;
    applyMenuPreset(rig.menu, rig.list(), rig.target, 3, entryOf(rig.menu, 3, 0x3001));
    EXPECT_FLOAT_EQ(floatOf(rig, 8), 2.0f * 0.86956525f);
    EXPECT_FLOAT_EQ(floatOf(rig, 443), 0.75f);
    EXPECT_STREQ(rig.list().find(111)->valueToText(0), "75");
    applyMenuPreset(rig.menu, rig.list(), rig.target, 2, entryOf(rig.menu, 2, 0x3001));
    EXPECT_FLOAT_EQ(floatOf(rig, 8), 2.0f);
    EXPECT_FLOAT_EQ(floatOf(rig, 443), 0.5f);
    EXPECT_STREQ(rig.list().find(111)->valueToText(0), "50");
}

TEST(PresetApplication, CurveDataReachesTheEngineAndBack) {
    PresetRig rig;
    rig.menu.library = &kFixtureLibrary;
    applyMenuPreset(rig.menu, rig.list(), rig.target, 2, entryOf(rig.menu, 2, 0x1007));
    Param* curve = rig.list().find(1548);
    for (int k : {0, 100, 255}) EXPECT_FLOAT_EQ(std::strtof(curve->valueToText(k), nullptr), -6.0f) << k;
}

TEST(PresetApplication, EngineOnlyGenericPresets) {
    for (int32_t code : {0x1001, 0x1002}) {
        PresetRig rig;
        applyMenuPreset(rig.menu, rig.list(), rig.target, 0, code == 0x1001 ? 0 : 1);
        EXPECT_EQ(boolOf(rig, 11), code == 0x1002);
        for (int32_t id : {25, 33, 87, 105, 225, 227}) EXPECT_TRUE(boolOf(rig, id)) << id;
        for (int32_t id = 45; id <= 54; ++id) EXPECT_FLOAT_EQ(floatOf(rig, id), 0.00005f) << id;
        for (int32_t id = 55; id <= 64; ++id) EXPECT_FLOAT_EQ(floatOf(rig, id), 0.0004f) << id;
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

TEST(PresetApplication, AmCodesFieldByField) {
    struct Case {
        int32_t entry;
        bool america, bass, soft;
    };
    const Case cases[] = {{0, false, false, false}, {1, false, true, false}, {2, true, false, false},
                          {3, true, true, false},   {6, false, false, true}, {7, true, false, true}};
    for (const Case& c : cases) {
        PresetRig rig;
        applyMenuPreset(rig.menu, rig.list(), rig.target, 4, c.entry);
        const std::string where = "code " + std::to_string(c.entry);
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
        EXPECT_FLOAT_EQ(floatOf(rig, 99), c.america ? 10000.0f : 4500.0f) << where;
        EXPECT_EQ(boolOf(rig, 257), !c.soft) << where;
        EXPECT_EQ(boolOf(rig, 225), c.america) << where;
        EXPECT_EQ(boolOf(rig, 226), c.america) << where;
        if (c.america) {
            EXPECT_FLOAT_EQ(floatOf(rig, 19), 0.0f) << where;
            EXPECT_FLOAT_EQ(floatOf(rig, 22), 0.0f) << where;
        }
        EXPECT_FALSE(boolOf(rig, 109)) << where;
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
    for (int32_t entry : {4, 5, 6, 7}) {
        PresetRig rig;
        applyMenuPreset(rig.menu, rig.list(), rig.target, 4, entry);
        for (int32_t id : {2787, 2791, 539, 287})
            EXPECT_EQ(boolOf(rig, id), boolOf(reference, id)) << entry << " " << id;
        EXPECT_FLOAT_EQ(floatOf(rig, 8), floatOf(reference, 8)) << entry;
        if (entry < 6) {
            EXPECT_FLOAT_EQ(floatOf(rig, 99), floatOf(reference, 99)) << entry;
        }
    }
}

TEST(PresetApplication, DataMissingMarksFunctionsWithoutData) {
    PresetRig rig;
    EXPECT_TRUE(presetDataMissing(rig.menu, 0, 5));   // 0x2017
    EXPECT_FALSE(presetDataMissing(rig.menu, 0, 0));  // 0x1001: engine only
    EXPECT_FALSE(presetDataMissing(rig.menu, 4, 0));  // AM code
    EXPECT_FALSE(presetDataMissing(rig.menu, 0, 3));  // separator
    rig.menu.library = &kFixtureLibrary;
    EXPECT_FALSE(presetDataMissing(rig.menu, 0, 5));
    EXPECT_STREQ(presetFunctionOf(rig.menu, 3, 0x2004), "preset_2_4_fm75");
    EXPECT_STREQ(presetFunctionOf(rig.menu, 2, 0x2004), "preset_2_4_fm50");
}

}  // namespace
}  // namespace brevant
